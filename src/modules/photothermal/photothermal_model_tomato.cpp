/*
 * Turns each hour's temperature and day length into tomato's thermal time, heat-stress cost and
 * photoperiod factor, and names the stage the cumulative MPTU has reached. calculate_development
 * leaves the hourly loop to develop_by_cumulative_mptu and hands it a callback for the stage. That
 * callback and _calculate_stage both go through stage_of, so they cut the stages at the same
 * bounds.
 */
#include "src/modules/photothermal/photothermal_model_tomato.h"

#include <optional>

#include <limits>

namespace sylvara {

double TomatoPhotothermalModel::_calculate_thermal(double temperature) const {
    return linear_thermal_time(temperature);
}

// The cost is one hour's share of a daily rate: with critical_temp 30 and f_crit 0.5, an hour at
// 36 °C costs 0.5 * 6 / 24 = 0.125.
double TomatoPhotothermalModel::_calculate_heat_str(double T) const {
    if (T > params.critical_temp) return params.f_crit * (T - params.critical_temp) / 24.0;
    return 0.0;
}

double TomatoPhotothermalModel::_calculate_photoperiod(double, double sunrise, double sunset) const {
    return short_day_factor(sunrise, sunset);
}

std::string TomatoPhotothermalModel::_get_flowering_stage() const { return "VS"; }

TomatoPhotothermalModel::StageBounds TomatoPhotothermalModel::stage_bounds() const {
    const StageThresholds& thresholds = get_stage_thresholds();
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto value_or = [&](const char* name, double fallback) {
        const double* v = thresholds.find(name);
        return v ? *v : fallback;
    };
    return {value_or("ES", 0.0), value_or("VS", inf), value_or("FS", inf), value_or("MS", inf)};
}

// The first bound above c decides, so a value equal to a bound is already in the next stage: with
// vs at 200 and fs at 500, 200 gives "VS". An infinite vs holds the plant at "Emergence" even when
// fs and ms are finite.
const char* TomatoPhotothermalModel::stage_of(double c, const StageBounds& b) {
    if (c < b.es) return "Pre-emergence";
    if (c < b.vs) return "Emergence";
    if (c < b.fs) return "VS";
    if (c < b.ms) return "FS";
    return "MS";
}

std::string TomatoPhotothermalModel::_calculate_stage(double cumulative) const {
    return stage_of(cumulative, stage_bounds());
}

DevelopmentResults TomatoPhotothermalModel::calculate_development(std::span<const double> hour,
                                                                  std::span<const double> temperature,
                                                                  std::span<const double> sunrise,
                                                                  std::span<const double> sunset) {
    // The stage bounds are taken once per run, not by name every hour: at the
    // first stage asked, after the thresholds were shifted to a given emergence.
    std::optional<StageBounds> bounds;
    // The callback refers to the local `bounds`, so it must not be kept beyond this call.
    return develop_by_cumulative_mptu(hour, temperature, sunrise, sunset, "ES", [this, &bounds](double cumulative) {
        if (!bounds) bounds = stage_bounds();
        return std::string(stage_of(cumulative, *bounds));
    });
}

}  // namespace sylvara
