#pragma once
// Biomass lost over a step returns to the medium as what it is made of: the
// fall of each organism's biomass (gDCW/L) times its biomass composition
// (mmol/gDCW, the metabolites its biomass reaction consumes, ATP net of the
// ADP it gives back) is a concentration (mmol/L), released under the medium
// identifier (a final "_c" made "_e").
//
// Two components that land on one medium identifier (a metabolite consumed
// both inside and outside the cell) add up: all the mass returns.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"
#include "platform/core/ordered_map.h"

namespace morvex {

using BiomassComposition = QuantityMap;
using PerModelQuantities = platform::OrderedMap<std::string, QuantityMap>;

// The new state's concentrations plus everything dead biomass released.
QuantityMap calculate_new_metabolite_concentrations_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                                      const MorvexResult& new_morvex_result,
                                                                      const MorvexResult& old_morvex_result);
QuantityMap calculate_metabolite_concentrations_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                                          const QuantityMap& old_biomass_concentrations,
                                                                          const QuantityMap& new_biomass_concentrations);

// The organisms' compositions, worked out on first need and kept: they
// depend only on the models' biomass reactions, so a run needs them once.
class BiomassCompositions {
public:
    const PerModelQuantities& of(const std::vector<ModelDFBA>& dfba_models);

private:
    std::vector<std::pair<const ModelDFBA*, std::size_t>> models_;  // model, reaction count
    PerModelQuantities compositions_;
};

// What dead biomass released, added to `concentrations` in place (the new
// state's own map, for the loop).
void add_metabolites_released_from_dead_biomass(const std::vector<ModelDFBA>& dfba_models,
                                                const QuantityMap& old_biomass_concentrations,
                                                const QuantityMap& new_biomass_concentrations,
                                                BiomassCompositions& compositions, QuantityMap& concentrations);
QuantityMap calculate_total_released_metab_concentrations(const PerModelQuantities& biomass_death_per_model);
// Only organisms whose biomass fell have an entry.
PerModelQuantities calculate_biomass_death_per_model(const std::vector<ModelDFBA>& dfba_models,
                                                     const QuantityMap& old_biomass_concentrations,
                                                     const QuantityMap& new_biomass_concentrations,
                                                     const PerModelQuantities& biomass_composition_per_model);
PerModelQuantities calculate_biomass_composition_per_model(const std::vector<ModelDFBA>& dfba_models);

// "x_c" -> "x_e"; any other identifier unchanged.
std::string medium_identifier(const std::string& identifier);

}  // namespace morvex
