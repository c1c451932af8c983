/*
 * Overwrites the concentration of each metabolite of type "constant" with its initial value,
 * either in a copy of the new state's map or directly in the map passed in.
 */
#include "morvex/analysis/utilities/update_constant_metabolite_concentrations.h"

namespace morvex {

QuantityMap update_constant_metabolite_concentrations(const ParametersLoader& parameters_loader,
                                                      const MorvexResult& new_morvex_result) {
    QuantityMap concentrations = new_morvex_result.metabolite_concentration();
    hold_constant_metabolite_concentrations(parameters_loader, concentrations);
    return concentrations;
}

void hold_constant_metabolite_concentrations(const ParametersLoader& parameters_loader, QuantityMap& concentrations) {
    for (const ExternalMetaboliteParameters& metabolite : parameters_loader.external_environment_parameters()) {
        if (metabolite.type() != "constant") continue;
        // The lookup gives a pointer into the map, so the assignment changes the entry itself, and
        // an unheld metabolite is passed over.
        if (double* c = concentrations.find(metabolite.identifier())) *c = metabolite.initial_concentration();
    }
}

}  // namespace morvex
