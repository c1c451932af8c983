#include "src/modules/photothermal/photothermal_model_tomato.h"

#include <limits>

namespace sylvara {

double TomatoPhotothermalModel::_calculate_thermal(double temperature) const {
    return linear_thermal_time(temperature);
}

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
    check_weather(hour, temperature, sunrise, sunset);
    std::optional<Step> emergence = given_emergence_step();
    shift_thresholds_at_emergence(emergence, "ES");

    const FixedThreshold es_threshold = fixed_threshold("ES");
    const FixedThreshold flowering_threshold = fixed_threshold(_get_flowering_stage());
    const StageBounds bounds = stage_bounds();

    std::optional<Step> flowering;
    StagesReached stages;
    std::string previous_stage;
    std::vector<double> cumulative_thermal(static_cast<std::size_t>(input_size), 0.0);

    for (Step t = 0; t < input_size; ++t) {
        const auto i = static_cast<std::size_t>(t);
        Thrm_cost_heat_stress[i] = _calculate_heat_str(temperature[i]);
        Thrm[i] = _calculate_thermal(temperature[i]);
        cumulative_thermal[i] = t == 0 ? Thrm[0] : cumulative_thermal[i - 1] + Thrm[i];
        if (!emergence && es_threshold.reached(cumulative_thermal[i])) emergence = t;
        if (!emergence || t < *emergence) continue;

        Phot[i] = _calculate_photoperiod(hour[i], sunrise[i], sunset[i]);
        mptu[i] = _calculate_mptu(t);
        cumulative_mptu[i] = t == 0 ? mptu[0] : cumulative_mptu[i - 1] + mptu[i];
        const char* stage = stage_of(cumulative_mptu[i], bounds);
        development_stage[i] = stage;
        if (previous_stage != stage) {
            stages.emplace_back(t, stage);
            previous_stage = stage;
        }
        if (!flowering && flowering_threshold.reached(cumulative_mptu[i])) flowering = t;
    }
    return make_results(emergence, flowering, std::move(stages), std::move(cumulative_thermal), {});
}

}  // namespace sylvara
