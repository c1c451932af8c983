#pragma once
// Biomass over one step from each organism's flux balance result: growth
// X0 e^(mu dt) when mu > 0; otherwise death at the organism's death rate,
// lessened by the share of its maintenance demand it met (none when it met
// all of it); then every concentration below the run's biomass threshold
// raised to it. Exact solutions over the step, no Euler step.

#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

// Organism name to gDCW/L, one entry per model in model order, floored.
// KeyError naming an organism without an old biomass or a result;
// ValueError for a growth too large for a double.
QuantityMap calculate_new_biomass_using_fba_results(const std::vector<ModelDFBA>& dfba_models, double delta_t,
                                                    double biomass_threshold, const MorvexResult& old_morvex_result,
                                                    const MorvexResult& new_morvex_result);
// 0 for a growing organism, its parameters' death rate otherwise.
QuantityMap calculate_death_rates(const std::vector<ModelDFBA>& dfba_models, const FBAResults& new_fba_results);
// Every value below the threshold becomes the threshold, in place.
void check_new_biomass_concentrations(QuantityMap& new_biomass_concentrations, double biomass_threshold);

}  // namespace morvex
