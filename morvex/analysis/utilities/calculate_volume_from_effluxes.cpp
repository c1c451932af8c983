/*
 * Subtracts what each active efflux draws off from the new state's volume and returns the result
 * without storing it. Reference volumes come from the old state or the initial volume, not from
 * the running total, so one efflux does not change what another draws.
 */
#include "morvex/analysis/utilities/calculate_volume_from_effluxes.h"

#include <algorithm>

#include "morvex/analysis/utilities/time_window.h"

namespace morvex {

bool efflux_takes_part(const EffluxParameters& efflux, double current_time, double delta_t) {
    return window_takes_part(efflux.start_time(), efflux.end_time(), current_time, delta_t);
}

double calculate_efflux_delta_t(const EffluxParameters& efflux, double current_time, double delta_t) {
    return window_overlap(efflux.start_time(), efflux.end_time(), current_time, delta_t);
}

double get_efflux_reference_volume(const EffluxParameters& efflux, double current_volume, double initial_volume) {
    // Any type other than "current" uses the initial volume.
    return efflux.type() == "current" ? std::max(current_volume, 0.0) : initial_volume;
}

double calculate_efflux_removed_volume(const EffluxParameters& efflux, double efflux_delta_t,
                                       double efflux_reference_volume) {
    // Reference 2 L, rate 100 and 0.5 h draw off 2 x 100 x 0.5 / 1000 = 0.1 L.
    return efflux_reference_volume * efflux.rate() * efflux_delta_t / 1000.0;
}

double calculate_new_volume_from_effluxes(const std::vector<EffluxParameters>& effluxes, double initial_volume,
                                          const MorvexResult& new_morvex_result, const MorvexResult& old_morvex_result,
                                          double current_time, double delta_t) {
    const double current_volume = old_morvex_result.volume();
    double new_volume = new_morvex_result.volume();
    for (const EffluxParameters& efflux : effluxes) {
        if (!efflux_takes_part(efflux, current_time, delta_t)) continue;
        const double hours = calculate_efflux_delta_t(efflux, current_time, delta_t);
        const double reference = get_efflux_reference_volume(efflux, current_volume, initial_volume);
        new_volume -= calculate_efflux_removed_volume(efflux, hours, reference);
    }
    // Clamped once after the last efflux, so the total drawn is what counts.
    return new_volume < 0.0 ? 0.0 : new_volume;
}

}  // namespace morvex
