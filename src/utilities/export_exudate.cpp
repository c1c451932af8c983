/*
 * Converts exudate carbon to mmol and packs it into a volume rate and a concentration whose
 * product over the period gives that amount back. A period with root growth uses a share of the
 * volume increase as the carrying volume; one without growth uses a tiny carrier volume, capped in
 * concentration. The same split serves a single day of a coupled run and the rows of a finished
 * run's table, but only the single day can choose a "current" feed. The throttle works separately
 * on a feed already sized, with the backlog passed in and handed back by value.
 */
#include "src/utilities/export_exudate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"
#include "platform/workbook/csv.h"
#include "platform/workbook/table.h"

namespace sylvara {

namespace fs = std::filesystem;

// For example, 1.44 gC is 0.12 mol C, 0.01 mol or 10 mmol of sucrose, and so 2.11 mmol of exudate
// equivalents.
double _exudate_equivalents(double exudate_carbon_gc) {
    // gC -> mol C -> mol sucrose (12 C) -> mmol -> exudate equivalents.
    return exudate_carbon_gc / 12.0 / 12.0 * 1000.0 * SUCROSE_TO_EXUDATE;
}

std::vector<double> _exudate_equivalents(const std::vector<double>& exudate_carbon_gc) {
    std::vector<double> out(exudate_carbon_gc.size());
    std::transform(exudate_carbon_gc.begin(), exudate_carbon_gc.end(), out.begin(),
                   [](double x) { return _exudate_equivalents(x); });
    return out;
}

// The volume is worked out in litres so that mmol divided by it gives mmol/L, and is turned into
// mL only in the returned rate. With 1000 mL standing and 0.5 mmol, the token volume is 1e-05 L
// and would need 50000 mmol/L. The cap enlarges it to 5e-05 L at 10000 mmol/L, which still holds
// 0.5 mmol.
std::pair<double, double> _carrier_rate_and_concentration(double exudate_mass, double volume_now, double delta_t) {
    const bool can_deliver = volume_now > 0.0 && exudate_mass > 0.0;
    double epsilon = can_deliver ? EPSILON_VOLUME_FRACTION * volume_now / 1000.0 : 0.0;
    // The test on epsilon also guards the division when nothing can be delivered.
    double concentration = epsilon > 0.0 ? exudate_mass / epsilon : 0.0;
    if (can_deliver && concentration > MAX_CARRIER_CONCENTRATION) {
        epsilon = exudate_mass / MAX_CARRIER_CONCENTRATION;
        concentration = MAX_CARRIER_CONCENTRATION;
    }
    return {epsilon * 1000.0 / delta_t, concentration};
}

std::pair<std::vector<double>, std::vector<double>> _carrier_rate_and_concentration(
    const std::vector<double>& exudate_mass, const std::vector<double>& volume_now,
    const std::vector<double>& delta_t) {
    // The longest input sets the length, so a vector of another length is refused unless it holds
    // exactly one value. Three empty vectors give an empty result.
    const std::size_t n = std::max({exudate_mass.size(), volume_now.size(), delta_t.size()});
    // A single value stands for every element.
    const auto element = [n](const std::vector<double>& v, std::size_t i, const char* name) {
        if (v.size() == 1) return v[0];
        if (v.size() != n)
            throw platform::ValueError(std::string("The carrier's ") + name + " has " +
                                       platform::int_text(static_cast<std::int64_t>(v.size())) +
                                       " values, the others " + platform::int_text(static_cast<std::int64_t>(n)));
        return v[i];
    };
    std::pair<std::vector<double>, std::vector<double>> out;
    out.first.resize(n);
    out.second.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [rate, concentration] = _carrier_rate_and_concentration(
            element(exudate_mass, i, "exudate mass"), element(volume_now, i, "volume"), element(delta_t, i, "period"));
        out.first[i] = rate;
        out.second[i] = concentration;
    }
    return out;
}

// Same token volume and cap as the absolute carrier, but the live volume is already in litres and
// the rate is also divided by it. For 2 L and 0.1 mmol, 2e-05 L is added at 5000 mmol/L, a rate of
// about 0.000417 mL/(L h) over 24 h.
std::pair<double, double> _current_type_rate_and_concentration(double exudate_mass,
                                                               std::optional<double> current_volume, double delta_t) {
    if (!current_volume || *current_volume <= 0.0 || exudate_mass <= 0.0) return {0.0, 0.0};
    double added_volume = EPSILON_VOLUME_FRACTION * *current_volume;
    double concentration = exudate_mass / added_volume;
    if (concentration > MAX_CARRIER_CONCENTRATION) {
        added_volume = exudate_mass / MAX_CARRIER_CONCENTRATION;
        concentration = MAX_CARRIER_CONCENTRATION;
    }
    return {added_volume * 1000.0 / (*current_volume * delta_t), concentration};
}

double MixedPool::mix_in(double rate, double feed_concentration, double hours) {
    const double added_volume = rate * hours / 1000.0;
    const double new_volume = volume + added_volume;
    // The concentration must be updated before the volume, since the weighted mean needs the old
    // volume. Mixing 1 L at 30 mmol/L into 1 L at 10 gives 2 L at 20.
    concentration = new_volume > 0.0 ? (volume * concentration + added_volume * feed_concentration) / new_volume : 0.0;
    volume = new_volume;
    return added_volume;
}

ThrottledFeed throttle_absolute_feed_dilution(double rate, double concentration,
                                              std::optional<double> current_volume, double backlog_volume,
                                              double backlog_concentration, double delta_t) {
    // Without a live volume there is no limit to measure against, so the feed passes through and
    // the backlog is handed back unmixed.
    if (!current_volume || *current_volume <= 0.0)
        return {rate, concentration, backlog_volume, backlog_concentration};
    MixedPool pool{backlog_volume, backlog_concentration};
    pool.mix_in(rate, concentration, delta_t);
    const double pool_volume = pool.volume;
    const double pool_concentration = pool.concentration;
    const double max_deliverable = MAX_DAILY_VOLUME_GROWTH_RATIO * *current_volume;
    // Delivered and retained parts share the pool's concentration, so their amounts add up to the
    // pool's. With 0.5 L live, at most 1 L goes out: a pool of 1.5 L gives about 41.7 mL/h over 24
    // h and leaves 0.5 L for the next call.
    const double deliver_volume = std::min(pool_volume, max_deliverable);
    const double new_backlog_volume = pool_volume - deliver_volume;
    return {deliver_volume * 1000.0 / delta_t, deliver_volume > 0.0 ? pool_concentration : 0.0, new_backlog_volume,
            new_backlog_volume > 0.0 ? pool_concentration : 0.0};
}

namespace {

double volume_at(const StepSeries& volume, std::int64_t step) {
    // A step before the run or absent from the map counts as volume 0, which lets the first day
    // measure its growth from nothing. The upper bound protects the narrowing to the map's int
    // key.
    if (step < 0 || step > std::numeric_limits<int>::max()) return 0.0;
    const int s = static_cast<int>(step);
    return volume.contains(s) ? volume.at(s) : 0.0;
}

double carbon_at(const SimulationArrays& arrays, std::int64_t step) {
    // Unlike a missing volume, missing carbon is an error. The sign is tested first because a
    // negative step would turn into a huge index in the cast.
    if (step < 0 || static_cast<std::size_t>(step) >= arrays.exudate_carbon.size())
        throw platform::IndexError("The exudate carbon has no step " + platform::int_text(step) + " (the run has " +
                                   platform::int_text(static_cast<std::int64_t>(arrays.exudate_carbon.size())) +
                                   " steps)");
    return arrays.exudate_carbon[static_cast<std::size_t>(step)];
}

}  // namespace

ExudateMetrics build_one_day_exudate_metrics(const SimulationArrays& arrays, const PlantTopologyModel& topology_model,
                                             std::int64_t t, std::optional<double> current_morvex_volume) {
    return build_one_day_exudate_metrics(arrays, topology_model.total_root_microbiota_volume, t,
                                         current_morvex_volume);
}

ExudateMetrics build_one_day_exudate_metrics(const SimulationArrays& arrays, const StepSeries& root_microbiota_volume,
                                             std::int64_t t, std::optional<double> current_morvex_volume) {
    // The day consists of periods t - 1 and t, and growth is measured from the end of the previous
    // night, t - 2. For t = 3, carbon comes from steps 2 and 3 and the volume change from step 1
    // to step 3. For t = 0 the carbon lookup throws.
    const std::int64_t t_day = t - 1;
    const std::int64_t t_night = t;
    const double exudate_total = _exudate_equivalents(carbon_at(arrays, t_day) + carbon_at(arrays, t_night));
    const double volume_now = volume_at(root_microbiota_volume, t_night);
    const double volume_before = volume_at(root_microbiota_volume, t_day - 1);
    // Shrinking roots add no medium: the day is fed as a day without growth.
    const double volume_increase_rate = std::max(0.0, (volume_now - volume_before) / 24.0);
    // The rate was clamped at 0, so this means real growth and the division below is by a positive
    // number. Growth of 240 mL gives 10 mL/h, scaled to 1 mL/h; 24 mmol is then 1 mmol/h, so the
    // concentration is 1000 mmol/L. Dividing by the scaled rate keeps the full exudate amount
    // although only a share of the volume enters.
    if (volume_increase_rate != 0.0) {
        const double exudate_export = exudate_total / 24.0;
        const double scaled_rate = volume_increase_rate * REAL_GROWTH_VOLUME_FRACTION;
        return {scaled_rate, exudate_export * 1000.0 / scaled_rate, "absolute"};
    }
    // The microbial volume matters only on a day without growth. If it is absent or below the
    // threshold, the carrier is sized on the plant-side volume instead.
    if (current_morvex_volume && *current_morvex_volume >= MIN_MORVEX_VOLUME_FOR_CURRENT_TYPE) {
        const auto [rate, concentration] =
            _current_type_rate_and_concentration(exudate_total, current_morvex_volume, 24.0);
        return {rate, concentration, "current"};
    }
    const auto [rate, concentration] = _carrier_rate_and_concentration(exudate_total, volume_now, 24.0);
    return {rate, concentration, "absolute"};
}

ExudateTable build_exudate_table(const SimulationArrays& arrays, const StepSeries& root_microbiota_volume,
                                 const std::string& time_step_type, std::int64_t simulation_time,
                                 std::int64_t input_size) {
    // This check must precede the copy below, whose end iterator would otherwise run past the
    // carbon. A shorter input_size is allowed and leaves the later steps out.
    if (input_size < 0 || static_cast<std::size_t>(input_size) > arrays.exudate_carbon.size())
        throw platform::ValueError("The exudate table needs " + platform::int_text(input_size) +
                                   " steps of exudate carbon, the run has " +
                                   platform::int_text(static_cast<std::int64_t>(arrays.exudate_carbon.size())));
    const auto n_steps = static_cast<std::size_t>(input_size);
    const std::vector<double> total_exudate_equivalents = _exudate_equivalents(
        std::vector<double>(arrays.exudate_carbon.begin(), arrays.exudate_carbon.begin() + input_size));
    // Steps missing from the map keep 0, as in volume_at, while a step outside the range is
    // refused rather than dropped.
    std::vector<double> volume(n_steps, 0.0);
    for (int step : root_microbiota_volume.steps()) {
        if (step < 0 || static_cast<std::size_t>(step) >= n_steps)
            throw platform::ValueError("The root-microbiota volume has a step " + platform::int_text(step) +
                                       " outside the run's " + platform::int_text(input_size) + " steps");
        volume[static_cast<std::size_t>(step)] = root_microbiota_volume.at(step);
    }
    std::vector<double> increase(n_steps, 0.0);
    // The first step's whole volume counts as increase, since the run starts from 0.
    for (std::size_t i = 0; i < n_steps; ++i) increase[i] = volume[i] - (i == 0 ? 0.0 : volume[i - 1]);

    std::vector<double> exudate_total, volume_total, volume_now;
    ExudateTable table;
    if (time_step_type == "day") {
        if (simulation_time < 0 || 2 * simulation_time > input_size)
            throw platform::ValueError("The exudate table of " + platform::int_text(simulation_time) +
                                       " days needs " + platform::int_text(2 * simulation_time) +
                                       " periods, the run has " + platform::int_text(input_size));
        const auto n_days = static_cast<std::size_t>(simulation_time);
        for (std::size_t d = 0; d < n_days; ++d) {
            // Periods 2d and 2d + 1 form day d. Their two increases sum to the change since the
            // previous night: volumes 10, 30, 25, 70 give 40 for day 1, so a dip within the day is
            // offset by its later growth. Periods beyond 2 * simulation_time get no row.
            exudate_total.push_back(total_exudate_equivalents[2 * d] + total_exudate_equivalents[2 * d + 1]);
            volume_total.push_back(increase[2 * d] + increase[2 * d + 1]);
            volume_now.push_back(volume[2 * d + 1]);
            table.time_start.push_back(static_cast<std::int64_t>(24 * d));
            table.time_end.push_back(static_cast<std::int64_t>(24 * d + 24));
        }
    } else {
        // On any other grid each step is a row one hour long, and simulation_time is not used.
        exudate_total = total_exudate_equivalents;
        volume_total = increase;
        volume_now = volume;
        for (std::size_t i = 0; i < n_steps; ++i) {
            table.time_start.push_back(static_cast<std::int64_t>(i));
            table.time_end.push_back(static_cast<std::int64_t>(i + 1));
        }
    }
    const std::size_t rows = table.time_start.size();
    std::vector<double> period_hours(rows);
    for (std::size_t r = 0; r < rows; ++r)
        period_hours[r] = static_cast<double>(table.time_end[r] - table.time_start[r]);
    // Carriers are computed for all rows up front, but only rows without growth use them below.
    const auto [carrier_rate, carrier_concentration] =
        _carrier_rate_and_concentration(exudate_total, volume_now, period_hours);
    table.volume_increase.resize(rows);
    table.exudate_concentration.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // A period whose roots shrank adds no medium: it is written as one
        // without growth.
        const double volume_export = std::max(0.0, volume_total[r] / period_hours[r]);
        if (volume_export == 0.0) {
            table.volume_increase[r] = carrier_rate[r];
            table.exudate_concentration[r] = carrier_concentration[r];
            continue;
        }
        const double scaled = volume_export * REAL_GROWTH_VOLUME_FRACTION;
        table.volume_increase[r] = scaled;
        // Rate times hours times concentration, divided by 1000 for mL to L, returns the row's
        // exudate_total.
        table.exudate_concentration[r] = exudate_total[r] / period_hours[r] * 1000.0 / scaled;
    }
    return table;
}

fs::path write_exudate_table(const ExudateTable& table, const fs::path& dir_results) {
    platform::Table out =
        platform::Table::with_columns({EXUDATE_TIME_START, EXUDATE_TIME_END, EXUDATE_RATE, EXUDATE_CONCENTRATION});
    // Cells must follow the column order given above; the times stay integers.
    for (std::size_t r = 0; r < table.size(); ++r)
        out.add_row({platform::Cell::integer(table.time_start[r]), platform::Cell::integer(table.time_end[r]),
                     platform::Cell::real(table.volume_increase[r]),
                     platform::Cell::real(table.exudate_concentration[r])});
    const fs::path path = dir_results / EXUDATE_FILE_NAME;
    // Killed runs leave their half-written tables beside this one.
    platform::remove_stale_temporaries(path);
    platform::write_csv(path, out, ',');
    return path;
}

ExudateTable export_exudate_fluxes(const SimulationArrays& arrays, const fs::path& dir_results,
                                   const PlantTopologyModel& topology_model, const std::string& time_step_type,
                                   std::int64_t simulation_time, std::int64_t input_size, std::ostream& out) {
    ExudateTable table = build_exudate_table(arrays, topology_model.total_root_microbiota_volume, time_step_type,
                                             simulation_time, input_size);
    // The message comes after the write, so an exception there leaves nothing printed.
    const fs::path path = write_exudate_table(table, dir_results);
    out << "Exudate results saved to " << path.string() << '\n';
    return table;
}

}  // namespace sylvara
