/*
 * Builds the record of a run's tables by asking one extractor per quantity to read the same
 * history, and on request replaces four of those tables with unit-named ones.
 */
#include "morvex/results/extract/extracted_simulation_results.h"

#include "morvex/results/save/add_units.h"

namespace morvex {

void ExtractedSimulationResults::add_units() {
    biomass = add_units_to_biomass_results(biomass);
    metabolites = add_units_to_metabolite_results(metabolites);
    exchange_fluxes = add_units_to_fluxes_results(exchange_fluxes);
    internal_fluxes = add_units_to_fluxes_results(internal_fluxes);
}

ExtractedSimulationResults extract_simulation_results(const MorvexResults& morvex_results) {
    ExtractedSimulationResults r;
    // The history must not grow between these calls: each extractor takes its own copy of the
    // times and the size, so the tables would end up with different lengths.
    r.metabolites = get_final_metabolite_results(morvex_results);
    r.biomass = get_final_biomass_results(morvex_results);
    r.volume = get_final_volume_results(morvex_results);
    r.ph = get_final_ph_results(morvex_results);
    r.exchange_fluxes = get_final_exchange_fluxes_results(morvex_results);
    r.internal_fluxes = get_final_internal_fluxes_results(morvex_results);
    r.regulatory_network = get_final_rsa_results(morvex_results);
    return r;
}

}  // namespace morvex
