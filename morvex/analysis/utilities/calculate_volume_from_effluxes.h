#pragma once
// The effluxes of one step: each draws off reference volume x rate x hours
// / 1000 litres (the reference the volume at the start of the step for
// "current" effluxes, the initial volume for "starting" ones) at the
// medium's composition, so only the volume changes; never below 0.
//
// An efflux counts by the overlap of its window with the step, also a
// window that lies wholly inside the step.

#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/parameter_setup/parameters/efflux_parameters.h"

namespace morvex {

double calculate_new_volume_from_effluxes(const std::vector<EffluxParameters>& effluxes, double initial_volume,
                                          const MorvexResult& new_morvex_result, const MorvexResult& old_morvex_result,
                                          double current_time, double delta_t);
bool efflux_takes_part(const EffluxParameters& efflux, double current_time, double delta_t);
double calculate_efflux_delta_t(const EffluxParameters& efflux, double current_time, double delta_t);
double get_efflux_reference_volume(const EffluxParameters& efflux, double current_volume, double initial_volume);
double calculate_efflux_removed_volume(const EffluxParameters& efflux, double efflux_delta_t,
                                       double efflux_reference_volume);

}  // namespace morvex
