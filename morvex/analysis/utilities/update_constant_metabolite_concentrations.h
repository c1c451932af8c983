#pragma once
// Metabolites the environment sheet marks "constant" end every step at
// their initial concentration, whatever the step did to them; one that the
// state does not hold is not added.

#include "morvex/analysis/morvex_result.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"

namespace morvex {

QuantityMap update_constant_metabolite_concentrations(const ParametersLoader& parameters_loader,
                                                      const MorvexResult& new_morvex_result);
// The same on `concentrations` in place.
void hold_constant_metabolite_concentrations(const ParametersLoader& parameters_loader, QuantityMap& concentrations);

}  // namespace morvex
