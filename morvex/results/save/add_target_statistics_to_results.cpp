/*
 * Computes one row of statistics per target metabolite and lays the rows out as a table. Targets
 * and sources are picked from the environment parameters by their class number. Extremes, final
 * value and productivity come straight from the target's series, while the yields need a replay of
 * feeds and effluxes. That replay carries a volume and a set of concentrations from step to step,
 * and each step applies the feeds before the effluxes.
 */
#include "morvex/results/save/add_target_statistics_to_results.h"

#include <algorithm>
#include <cmath>

#include "morvex/analysis/utilities/calculate_volume_and_metabolite_concentrations_from_feeds.h"
#include "morvex/analysis/utilities/calculate_volume_from_effluxes.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

using platform::Cell;

// The order must match the cells create_target_statistics_df puts at the start of each row.
const std::vector<std::string> FIXED_COLUMNS = {"Identifier", "Final concentration (mmol/L)",
                                                "Maximum concentration (mmol/L)", "Minimum concentration (mmol/L)",
                                                "Productivity (mmol/L/h)"};

// Times carry two decimals; a hundredth of that absorbs the sums' error.
constexpr double TIME_TOLERANCE = 1e-4;

// Keeps the order of the environment parameters, which becomes the row order for targets and the
// yield column order for sources.
std::vector<std::string> identifiers_of_class(const ParametersLoader& loader, std::int64_t interest_class) {
    std::vector<std::string> ids;
    for (const auto& m : loader.external_environment_parameters())
        if (m.interest_class() == interest_class) ids.push_back(m.identifier());
    return ids;
}

}  // namespace

std::pair<MorvexResult, MorvexResult> initialize_morvex_results(const QuantityMap& initial_source_concentrations,
                                                                double initial_volume) {
    std::pair<MorvexResult, MorvexResult> states;
    states.first.set_volume(initial_volume);
    states.first.set_metabolite_concentration(initial_source_concentrations);
    // The new state gets concentrations but no volume here; the first replay step sets its volume
    // before the effluxes are computed.
    states.second.set_metabolite_concentration(initial_source_concentrations);
    return states;
}

QuantityMap calculate_consumed_source_concentrations(double final_time, double delta_t,
                                                     const std::vector<FeedParameters>& feeds,
                                                     const std::vector<EffluxParameters>& effluxes,
                                                     const QuantityMap& initial_source_concentrations,
                                                     double initial_volume) {
    auto [old_state, new_state] = initialize_morvex_results(initial_source_concentrations, initial_volume);
    // After the first step the previous state is the new one itself: each
    // step starts from the end of the one before.
    const MorvexResult* previous = &old_state;
    const auto step = [&](double time, double dt) {
        auto [volume, concentrations] = calculate_new_volume_and_metabolite_concentrations_from_feeds(
            feeds, initial_volume, new_state, *previous, time, dt);
        new_state.set_volume(volume);
        new_state.set_metabolite_concentration(std::move(concentrations));
        // Runs after the fed volume is stored, because the efflux call is given new_state and has
        // to find the volume with this step's feeds in it.
        new_state.set_volume(calculate_new_volume_from_effluxes(effluxes, initial_volume, new_state, *previous, time, dt));
        previous = &new_state;
    };
    // A step of zero would never move the loop forward, so the initial concentrations are returned
    // unchanged. The negated test also catches NaN.
    if (!(delta_t > 0.0)) return new_state.metabolite_concentration();
    double reached = 0.0;
    // Each time is rounded to two decimals so that binary error does not build up and drop or add
    // a step near the end. A step of 6.67 h in a 20 h run gives 6.67 and 13.34; 20.01 is past the
    // end, so `reached` stays at 13.34 and the closing step covers 6.66 h.
    for (double time = delta_t; time <= final_time; time = platform::round_half_even(time + delta_t, 2)) {
        step(time, delta_t);
        reached = time;
    }
    // The two-decimal grid can stop short of the end (10 h in steps of
    // 3.33 h stops at 9.99 h): the feeds of that last stretch count too.
    if (final_time - reached > TIME_TOLERANCE) step(final_time, final_time - reached);
    return new_state.metabolite_concentration();
}

Yields calculate_yields(double target_final_concentration, const std::vector<std::string>& source_ids,
                        const TimeSeries& final_volume_results, const ParametersLoader& parameters_loader,
                        double final_time) {
    const auto initial = parameters_loader.get_external_metabolites_initial_concentrations();
    QuantityMap initial_source_concentrations;
    for (const auto& id : source_ids) initial_source_concentrations.insert_or_assign(id, initial.at(id));

    QuantityMap consumed = initial_source_concentrations;
    // Tests the size before subtracting, as an unsigned 0 - 1 would wrap to a huge count.
    const std::size_t intervals = final_volume_results.size() > 0 ? final_volume_results.size() - 1 : 0;
    if (intervals > 0) {
        // n points span n - 1 intervals: 4 points over 10 h give 10 / 3, rounded to 3.33 h. The
        // replay's time grid has the same two decimals.
        const double delta_t = platform::round_half_even(final_time / static_cast<double>(intervals), 2);
        consumed = calculate_consumed_source_concentrations(final_time, delta_t, parameters_loader.feeds(),
                                                            parameters_loader.effluxes(),
                                                            initial_source_concentrations,
                                                            parameters_loader.initial_volume());
    }
    Yields yields;
    for (const auto& id : source_ids) {
        const double* c = consumed.find(id);
        // A source that the replay does not hold counts as zero, and a zero source gives a yield
        // of 0 instead of a division by zero. With a final concentration of 5 and a source of 20
        // the yield is 0.25.
        const double source = c ? *c : 0.0;
        yields.insert_or_assign(id, source != 0.0 ? target_final_concentration / source : 0.0);
    }
    return yields;
}

platform::Table create_target_statistics_df(const std::vector<TargetStatistics>& target_statistics_list) {
    std::vector<std::string> columns = FIXED_COLUMNS;
    // The yield columns are named from the first entry alone. This fits all rows as long as every
    // entry lists the same sources in the same order, which calculate_yields ensures by following
    // source_ids.
    if (!target_statistics_list.empty())
        for (const auto& entry : target_statistics_list.front().yields()) columns.push_back(entry.first + " yield");
    platform::Table table = platform::Table::with_columns(columns);
    for (const auto& s : target_statistics_list) {
        std::vector<Cell> row{Cell::text(s.identifier()), Cell::real(s.final_concentration()),
                              Cell::real(s.maximum_concentration()), Cell::real(s.minimum_concentration()),
                              Cell::real(s.productivity())};
        for (const auto& entry : s.yields()) row.push_back(Cell::real(entry.second));
        table.add_row(std::move(row));
    }
    return table;
}

platform::Table add_target_statistics_to_results_as_dataframe(
    const ParametersLoader& parameters_loader, const ExtractedSimulationResults& extracted_simulation_results) {
    const std::vector<std::string> targets = identifiers_of_class(parameters_loader, 1);
    if (targets.empty()) return platform::Table();
    const std::vector<std::string> sources = identifiers_of_class(parameters_loader, 2);
    const SeriesMap series = format_final_metabolite_results_for_plots(extracted_simulation_results.metabolites);
    const TimeSeries& volume = extracted_simulation_results.volume;
    // The run's length is taken from the last volume time, and serves both the productivity and
    // the replay.
    const double final_time = volume.empty() ? 0.0 : volume.time(volume.size() - 1);

    std::vector<TargetStatistics> statistics;
    for (const auto& target : targets) {
        const TimeSeries* concentrations = series.find(target);
        if (concentrations == nullptr || concentrations->empty()) {
            logger().warning("Target metabolite '" + target + "' not found in the final metabolite results.");
            continue;
        }
        // Both extremes start from the first value, not from zero, so a series that stays above
        // zero keeps its true minimum. The empty series was skipped above, so value(0) exists.
        double maximum = concentrations->value(0), minimum = maximum;
        for (std::size_t i = 1; i < concentrations->size(); ++i) {
            maximum = std::max(maximum, concentrations->value(i));
            minimum = std::min(minimum, concentrations->value(i));
        }
        const double final_concentration = concentrations->value(concentrations->size() - 1);
        // Averages over the whole run: a final 12 mmol/L after 24 h gives 0.5 mmol/L/h. A run that
        // ends at time 0 gives 0.
        const double productivity = final_time != 0.0 ? final_concentration / final_time : 0.0;
        Yields yields;
        // Without sources the yields stay empty and the table has just the fixed columns.
        if (!sources.empty())
            yields = calculate_yields(final_concentration, sources, volume, parameters_loader, final_time);
        statistics.emplace_back(target, final_concentration, maximum, minimum, productivity, std::move(yields));
    }
    return create_target_statistics_df(statistics);
}

}  // namespace morvex
