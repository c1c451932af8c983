/*
 * Turns hourly weather into crop development. For each hour, temperature gives thermal time, and
 * from emergence on this is multiplied by a photoperiod factor and summed, and the running sum
 * selects the stage. The hourly series are members sized in the constructor and filled by
 * develop_by_cumulative_mptu, so the daily and period sums mean something only after a run. Stage
 * thresholds sit in the parameters and are rewritten in place when the emergence step is given.
 * DefaultPhotothermalModel supplies the two hourly responses from the shared linear temperature
 * and short-day helpers.
 */
#include "src/modules/photothermal/base_photothermal_model.h"

#include <functional>

#include <cmath>
#include <type_traits>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

constexpr Step HOURS_PER_DAY = 24;

// Floor division, as the day index of a step.
Step day_of(Step t) { return t >= 0 ? t / HOURS_PER_DAY : -((-t + HOURS_PER_DAY - 1) / HOURS_PER_DAY); }

platform::Value reals(const std::vector<double>& series) {
    platform::Value::List out;
    out.reserve(series.size());
    for (double v : series) out.emplace_back(v);
    return platform::Value(std::move(out));
}

// Each pair becomes a two-element list, so the order of the items and repeated steps survive,
// which a map keyed by step would not keep.
template <class Second>
platform::Value pairs(const std::vector<std::pair<Step, Second>>& items) {
    platform::Value::List out;
    out.reserve(items.size());
    for (const auto& [first, second] : items)
        out.emplace_back(platform::Value::List{platform::Value(first), platform::Value(second)});
    return platform::Value(std::move(out));
}

}  // namespace

// visit_fields passes each field with its name, and the field's type picks the conversion at
// compile time. A field of a new container type needs its own branch here unless platform::Value
// can be built from it directly.
platform::Value DevelopmentResults::to_mapping() const {
    platform::Value::Map m;
    visit_fields(*this, [&](std::string_view name, const auto& field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::vector<double>>) {
            m.insert_or_assign(std::string(name), reals(field));
        } else if constexpr (std::is_same_v<T, StagesReached> || std::is_same_v<T, YearsReached>) {
            m.insert_or_assign(std::string(name), pairs(field));
        } else {
            m.insert_or_assign(std::string(name), platform::Value(field));
        }
    });
    return platform::Value(std::move(m));
}

// Swaps the hourly series for those of get_period_accumulation, with two entries a day. A stage
// step becomes the index of its day's daylight entry, even if it was reached at night: step 30 is
// on day 1 and becomes 2. Call it once per result, since a second call would read the period index
// as an hour. The emergence and flowering steps and hourly_mptu stay hourly.
void DevelopmentResults::convert_to_periods(const PeriodAccumulation& periods) {
    thermal_time = periods.thermal_time;
    cumulative_thermal_time = periods.cumulative_thermal_time;
    cumulative_mptu = periods.cumulative_mptu;
    for (auto& stage : stages_reached) stage.first = 2 * day_of(stage.first);
}

// ---------------------------------------------------------------------------

PhotothermalModel::PhotothermalModel(PTMParameters& parameters, Step size) : params(parameters), input_size(size) {
    // Must come before the cast below, which would turn a negative size into a huge unsigned one.
    // Zero passes here but is refused by check_weather when a run starts.
    if (size < 0)
        throw platform::ValueError("input_size must not be negative, got " + platform::int_text(size));
    const auto n = static_cast<std::size_t>(size);
    Phot.assign(n, 0.0);
    Thrm.assign(n, 0.0);
    mptu.assign(n, 0.0);
    cumulative_mptu.assign(n, 0.0);
    Thrm_cost_heat_stress.assign(n, 0.0);
    development_stage.assign(n, std::string());
}

double PhotothermalModel::_calculate_heat_str(double) const { return 0.0; }

std::string PhotothermalModel::_calculate_stage(double cumulative) const {
    const StageThresholds& thresholds = get_stage_thresholds();
    // Scans from the last threshold down, so the first match is the furthest stage reached; this
    // relies on the thresholds being stored in ascending order. With thresholds 0, 10 and 25, a
    // sum of 12 gives the second stage.
    for (std::size_t i = thresholds.size(); i-- > 0;) {
        const auto& [name, threshold] = thresholds.item_at(i);
        if (threshold <= cumulative) return name;
    }
    return "Pre-Emergence";
}

// Hands out a writable reference although the method is const; shift_thresholds_at_emergence
// changes the parameters through it.
StageThresholds& PhotothermalModel::get_stage_thresholds() const { return params.stage_thresholds; }

// Reads Phot and Thrm at step t, so both must be filled for that hour first. With alpha 1, a
// photoperiod factor of 0.5 and thermal time of 0.4, the hour yields 0.2.
double PhotothermalModel::_calculate_mptu(Step t) const {
    const auto i = static_cast<std::size_t>(t);
    return params.alpha * Phot[i] * Thrm[i];
}

std::string PhotothermalModel::_get_flowering_stage() const { return "flowering"; }

// Copies the threshold so that the hourly loop need not search by name. Later changes to the
// thresholds do not reach the copy, so take it after any shift.
PhotothermalModel::FixedThreshold PhotothermalModel::fixed_threshold(const std::string& stage) const {
    const double* value = get_stage_thresholds().find(stage);
    return value ? FixedThreshold{true, *value} : FixedThreshold{};
}

void PhotothermalModel::check_series(std::span<const double> series, const char* name) const {
    // A longer series is accepted, and the run ignores its values past input_size.
    if (static_cast<Step>(series.size()) < input_size)
        throw platform::ValueError("The hourly series '" + std::string(name) + "' has " +
                                   platform::int_text(static_cast<std::int64_t>(series.size())) +
                                   " values, fewer than the " + platform::int_text(input_size) +
                                   " hourly steps of the run");
}

void PhotothermalModel::check_weather(std::span<const double> hour, std::span<const double> temperature,
                                      std::span<const double> sunrise, std::span<const double> sunset) const {
    // A run of no steps would leave cumulative_mptu empty, and make_results takes its last
    // element.
    if (input_size < 1)
        throw platform::ValueError("input_size must be at least 1 for a development run, got " +
                                   platform::int_text(input_size));
    check_series(hour, "hour");
    check_series(temperature, "temperature");
    check_series(sunrise, "sunrise");
    check_series(sunset, "sunset");
}

std::optional<Step> PhotothermalModel::given_emergence_step() const {
    if (!params.emergence) return std::nullopt;
    const double e = *params.emergence;
    // The finiteness test is needed for infinity, which equals its own floor and would otherwise
    // reach the integer cast.
    if (!std::isfinite(e) || e != std::floor(e))
        throw platform::ValueError("PTMParameters field 'emergence' must be a whole number of hours, got " +
                                   platform::float_text(e));
    return static_cast<Step>(e);
}

// Moves the thresholds so that the given stage sits at zero, matching a sum that starts at
// emergence: 5 and 30 become 0 and 25. Does nothing without a given emergence step or when the
// stage is absent. Repeating it on the same parameters is harmless, as the stage's threshold is
// then already zero.
void PhotothermalModel::shift_thresholds_at_emergence(const std::optional<Step>& emergence, const std::string& stage) {
    StageThresholds& thresholds = get_stage_thresholds();
    const double* found = thresholds.find(stage);
    if (!emergence || !found) return;
    // Copied before the loop, which overwrites the stage's own entry along with the others.
    const double shift = *found;
    for (auto& entry : thresholds) entry.second -= shift;
}

DevelopmentResults PhotothermalModel::make_results(std::optional<Step> emergence, std::optional<Step> flowering,
                                                   StagesReached stages, std::vector<double> cumulative_thermal_time,
                                                   YearsReached years) const {
    DevelopmentResults r;
    // A stage reached at step 0 is reported like one never reached.
    const bool emerged = emergence && *emergence != 0;
    const bool flowered = flowering && *flowering != 0;
    r.emergence_timestep = emerged ? *emergence : 0;
    r.emergence_day = emerged ? day_of(*emergence) : 0;
    // Without flowering the end of the run stands in, while a missing emergence is reported as 0.
    // A run of 240 steps then gives flowering step 240 and day 10.
    r.flowering_timestep = flowered ? *flowering : input_size;
    r.flowering_day = flowered ? day_of(*flowering) : input_size / HOURS_PER_DAY;
    r.final_mptu = cumulative_mptu.back();
    auto [daily_mptu, daily_thermal] = get_daily_accumulation();
    r.daily_mptu = std::move(daily_mptu);
    r.daily_thermal_time = std::move(daily_thermal);
    r.stages_reached = std::move(stages);
    // The member series are copied, not moved, because get_period_accumulation still reads Thrm
    // and mptu after the results are made.
    r.cumulative_mptu = cumulative_mptu;
    r.hourly_mptu = mptu;
    r.cumulative_thermal_time = std::move(cumulative_thermal_time);
    r.thermal_time = Thrm;
    r.thermal_cost_heat_stress = Thrm_cost_heat_stress;
    r.years_reached = std::move(years);
    return r;
}

DevelopmentResults PhotothermalModel::calculate_development(std::span<const double> hour,
                                                            std::span<const double> temperature,
                                                            std::span<const double> sunrise,
                                                            std::span<const double> sunset) {
    return develop_by_cumulative_mptu(hour, temperature, sunrise, sunset, "VE",
                                      [this](double cumulative) { return _calculate_stage(cumulative); });
}

DevelopmentResults PhotothermalModel::develop_by_cumulative_mptu(
    std::span<const double> hour, std::span<const double> temperature, std::span<const double> sunrise,
    std::span<const double> sunset, const std::string& emergence_stage,
    const std::function<std::string(double)>& stage_at) {
    check_weather(hour, temperature, sunrise, sunset);
    std::optional<Step> emergence = given_emergence_step();
    shift_thresholds_at_emergence(emergence, emergence_stage);

    // Both thresholds are read after the shift above; taken earlier, they would hold the unshifted
    // values.
    const FixedThreshold emergence_threshold = fixed_threshold(emergence_stage);
    const FixedThreshold flowering_threshold = fixed_threshold(_get_flowering_stage());

    std::optional<Step> flowering;
    StagesReached stages;
    // Starts empty so that the first hour from emergence on records its stage as a change.
    std::string previous_stage;
    std::vector<double> cumulative_thermal(static_cast<std::size_t>(input_size), 0.0);

    for (Step t = 0; t < input_size; ++t) {
        const auto i = static_cast<std::size_t>(t);
        Thrm_cost_heat_stress[i] = _calculate_heat_str(temperature[i]);
        Thrm[i] = _calculate_thermal(temperature[i]);
        cumulative_thermal[i] = t == 0 ? Thrm[0] : cumulative_thermal[i - 1] + Thrm[i];
        // Emergence is judged by thermal time, which accumulates from the first hour; the
        // photothermal sum cannot serve, as it does not grow until emergence.
        if (!emergence && emergence_threshold.reached(cumulative_thermal[i])) emergence = t;
        // On a fresh model the skipped hours keep the constructor's zeros, so the photothermal sum
        // starts from zero at emergence. The emergence hour itself is counted.
        if (!emergence || t < *emergence) continue;

        Phot[i] = _calculate_photoperiod(hour[i], sunrise[i], sunset[i]);
        mptu[i] = _calculate_mptu(t);
        cumulative_mptu[i] = t == 0 ? mptu[0] : cumulative_mptu[i - 1] + mptu[i];
        std::string stage = stage_at(cumulative_mptu[i]);
        if (stage != previous_stage) {
            stages.emplace_back(t, stage);
            previous_stage = stage;
        }
        // The move comes last because the stage text is still needed for the comparison and the
        // record above.
        development_stage[i] = std::move(stage);
        if (!flowering && flowering_threshold.reached(cumulative_mptu[i])) flowering = t;
    }
    return make_results(emergence, flowering, std::move(stages), std::move(cumulative_thermal), {});
}

std::pair<std::vector<double>, std::vector<double>> PhotothermalModel::get_daily_accumulation() const {
    // Only whole days are summed: a run of 50 steps gives 2 days, and its last 2 hours are left
    // out.
    const Step n_days = input_size / HOURS_PER_DAY;
    std::vector<double> daily_mptu(static_cast<std::size_t>(n_days), 0.0);
    std::vector<double> daily_thermal(static_cast<std::size_t>(n_days), 0.0);
    for (Step d = 0; d < n_days; ++d) {
        double m = 0.0;
        double th = 0.0;
        for (Step h = d * HOURS_PER_DAY; h < (d + 1) * HOURS_PER_DAY; ++h) {
            m += mptu[static_cast<std::size_t>(h)];
            // Includes the hours before emergence, where thermal time is already filled while mptu
            // is still zero.
            th += Thrm[static_cast<std::size_t>(h)];
        }
        daily_mptu[static_cast<std::size_t>(d)] = m;
        daily_thermal[static_cast<std::size_t>(d)] = th;
    }
    return {std::move(daily_mptu), std::move(daily_thermal)};
}

// Splits each whole day into two entries, daylight at 2d and night at 2d + 1. The night joins the
// hours before sunrise and after sunset of the same calendar day, so the two entries together
// cover its 24 hours. Call it after a run has filled Thrm and mptu.
PeriodAccumulation PhotothermalModel::get_period_accumulation(std::span<const double> sunrise,
                                                              std::span<const double> sunset) const {
    check_series(sunrise, "sunrise");
    check_series(sunset, "sunset");
    const Step n_days = input_size / HOURS_PER_DAY;
    const auto n_periods = static_cast<std::size_t>(2 * n_days);
    PeriodAccumulation out;
    out.thermal_time.assign(n_periods, 0.0);
    out.mptu.assign(n_periods, 0.0);

    auto hour_of = [&](std::span<const double> series, const char* name, Step h0) {
        // The day's first row stands for the whole day; sunrise and sunset in its other rows are
        // not read.
        const double value = series[static_cast<std::size_t>(h0)];
        // Hours outside the day would sum rows of other days or past the run.
        if (!(value >= 0.0 && value <= 24.0))
            throw platform::ValueError("The hourly series '" + std::string(name) + "' holds " +
                                       platform::float_text(value) + " on day " +
                                       platform::int_text(h0 / HOURS_PER_DAY) + ", outside 0 to 24");
        // Dropping the fraction assigns whole hours: sunrise 6.4 and sunset 18.9 make hours 6 to
        // 17 daylight and the other 12 night.
        return static_cast<Step>(std::trunc(value));
    };
    // The end is exclusive, so a sunset of 24 stops at the day's last hour and equal bounds add
    // nothing.
    auto sum = [](const std::vector<double>& series, Step from, Step to) {
        double total = 0.0;
        for (Step h = from; h < to; ++h) total += series[static_cast<std::size_t>(h)];
        return total;
    };

    for (Step d = 0; d < n_days; ++d) {
        const Step h0 = HOURS_PER_DAY * d;
        const Step sr = hour_of(sunrise, "sunrise", h0);
        const Step ss = hour_of(sunset, "sunset", h0);
        // Otherwise the hours between them would count twice in the night.
        if (ss < sr)
            throw platform::ValueError("The hourly series 'sunset' holds " +
                                       platform::float_text(sunset[static_cast<std::size_t>(h0)]) + " on day " +
                                       platform::int_text(d) + ", an hour before its sunrise " +
                                       platform::float_text(sunrise[static_cast<std::size_t>(h0)]));
        const auto day = static_cast<std::size_t>(2 * d);
        out.thermal_time[day] = sum(Thrm, h0 + sr, h0 + ss);
        out.mptu[day] = sum(mptu, h0 + sr, h0 + ss);
        out.thermal_time[day + 1] = sum(Thrm, h0, h0 + sr) + sum(Thrm, h0 + ss, h0 + HOURS_PER_DAY);
        out.mptu[day + 1] = sum(mptu, h0, h0 + sr) + sum(mptu, h0 + ss, h0 + HOURS_PER_DAY);
    }

    auto running = [](const std::vector<double>& series) {
        std::vector<double> total(series.size(), 0.0);
        double acc = 0.0;
        for (std::size_t p = 0; p < series.size(); ++p) total[p] = acc += series[p];
        return total;
    };
    out.cumulative_thermal_time = running(out.thermal_time);
    out.cumulative_mptu = running(out.mptu);
    return out;
}

void PhotothermalModel::check_cardinal_order() const {
    // Out of order, the linear response gives negative degree-days (base
    // above the optimum) or degree-days above the maximum (optimum above it).
    if (!(params.base_temp <= params.opt_temp && params.opt_temp <= params.max_temp))
        throw platform::ValueError("The thermal response needs base_temp <= opt_temp <= max_temp, got " +
                                   platform::float_text(params.base_temp) + ", " +
                                   platform::float_text(params.opt_temp) + " and " +
                                   platform::float_text(params.max_temp));
}

// Hourly share of a day's degree-days, rising from the base to the optimum and falling back to
// zero at the maximum. With cardinals 10, 30 and 40, both 20 and 35 degrees give 10 / 24, about
// 0.417.
double PhotothermalModel::linear_thermal_time(double T) const {
    const double tb = params.base_temp;
    const double to = params.opt_temp;
    const double tm = params.max_temp;
    check_cardinal_order();
    if (T <= tb) return 0.0;
    if (T <= to) return (T - tb) / 24.0;
    // The divisor cannot be zero: if optimum and maximum are equal, a temperature above the
    // optimum is not below the maximum and falls through to zero.
    if (T < tm) return (to - tb) * (tm - T) / (tm - to) / 24.0;
    return 0.0;
}

// Full rate below the optimal day length, none above the critical one, and a straight line
// between. With 12 and 14 hours, a 13-hour day gives (14 - 13) / (14 - 12) = 0.5. Insensitive
// crops get 1 for any day length.
double PhotothermalModel::short_day_factor(double sunrise, double sunset) const {
    if (!params.photoperiod_sensitive) return 1.0;
    const double day_length = sunset - sunrise;
    const double pc = params.critical_photoperiod;
    const double po = params.optimal_photoperiod;
    if (day_length < po) return 1.0;
    if (day_length <= pc) {
        // Reached with equal limits only when the day length matches them exactly; shorter and
        // longer days still get 1 and 0.
        if (pc == po)
            throw platform::ValueError("critical_photoperiod and optimal_photoperiod are both " +
                                       platform::float_text(pc) + ": the photoperiod factor of a " +
                                       platform::float_text(day_length) + " h day is undefined");
        return (pc - day_length) / (pc - po);
    }
    return 0.0;
}

// ---------------------------------------------------------------------------

double DefaultPhotothermalModel::_calculate_thermal(double temperature) const {
    return linear_thermal_time(temperature);
}

// The hour is ignored, so hours with the same sunrise and sunset get the same factor, at night
// too.
double DefaultPhotothermalModel::_calculate_photoperiod(double, double sunrise, double sunset) const {
    return short_day_factor(sunrise, sunset);
}

}  // namespace sylvara
