/*
 * Drives a Morvex model day by day and keeps its growing results in the model itself.
 * start_first_day has to run first; advance_one_day then adds one feed at a time, continuing from
 * the stored results, until the volume runs out. finalize extracts and formats what has
 * accumulated, and biomass_of turns the formatted series into maps from time to value for each
 * organism.
 */
#include "src/utilities/morvex_incremental_runner.h"

#include <utility>
#include <vector>

#include "morvex/results/extract/extracted_simulation_results.h"

namespace sylvara {

IncrementalMorvexRunner::IncrementalMorvexRunner(morvex::MorvexModel& model) : morvex_model(model) {}

void IncrementalMorvexRunner::start_first_day(const morvex::mvc::BasicInputs& basic_inputs,
                                              morvex::FeedParameters first_feed) {
    std::vector<morvex::FeedParameters> feeds;
    feeds.push_back(std::move(first_feed));
    morvex_model.start_analysis(basic_inputs, std::move(feeds));
    // Set only after start_analysis returns, so a start that throws leaves the runner not started.
    _started = true;
}

std::optional<double> IncrementalMorvexRunner::current_volume() const {
    if (!_started || !morvex_model.morvex_results || morvex_model.morvex_results->empty()) return std::nullopt;
    return morvex_model.morvex_results->last().volume();
}

bool IncrementalMorvexRunner::advance_one_day(morvex::FeedParameters feed, double added_duration) {
    if (!_started || _stopped) return false;
    const std::shared_ptr<morvex::MorvexResults> results = morvex_model.morvex_results;
    // A medium that has run dry (or below) takes no more feeds.
    if (!results || results->empty() || results->last().volume() <= 0.0) {
        // Nothing here clears this flag, so later calls return false at once.
        _stopped = true;
        return false;
    }
    morvex_model.parameters_loader->feeds().push_back(std::move(feed));
    morvex_model.morvex_results = morvex_model.morvex_analysis()->run_analysis({}, {}, true, added_duration, results);
    return true;
}

std::shared_ptr<const morvex::FormattedSimulationResults> IncrementalMorvexRunner::finalize() {
    if (!_started) return nullptr;
    auto extracted =
        std::make_shared<const morvex::ExtractedSimulationResults>(morvex::extract_simulation_results(*morvex_model.morvex_results));
    auto formatted = std::make_shared<const morvex::FormattedSimulationResults>(
        morvex::format_final_results_for_plots(*extracted));
    // formatted is copied rather than moved below because the caller receives it too; model and
    // caller then share one object.
    morvex_model.extracted_simulation_results = std::move(extracted);
    morvex_model.final_formatted_results = formatted;
    return formatted;
}

MicroorganismBiomass IncrementalMorvexRunner::biomass_of(const morvex::FormattedSimulationResults& results) {
    MicroorganismBiomass out;
    for (const auto& [organism, series] : results.biomass) {
        auto& points = out[organism];
        // If a time occurs twice, the later value replaces the earlier one.
        for (std::size_t i = 0; i < series.size(); ++i) points.insert_or_assign(series.time(i), series.value(i));
    }
    return out;
}

}  // namespace sylvara
