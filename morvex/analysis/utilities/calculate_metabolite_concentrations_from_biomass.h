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
#include <cstdint>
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
// Kept by position as well: each component's place in one table over all
// organisms and the place of its medium identifier, so that a step sums
// what died without building a map per organism.
class BiomassCompositions {
public:
    const PerModelQuantities& of(const std::vector<ModelDFBA>& dfba_models);

    // What died over the step, summed per component over the organisms in
    // order, then per medium identifier, as calculate_biomass_death_per_model
    // and calculate_total_released_metab_concentrations do: the same sums
    // in the same order, added to `concentrations`.
    void add_released(const std::vector<ModelDFBA>& dfba_models, const QuantityMap& old_biomass_concentrations,
                      const QuantityMap& new_biomass_concentrations, QuantityMap& concentrations);

private:
    struct Component {
        int component = -1;  // into components_
        double amount = 0.0;
    };
    // What each composition was worked out from: the organism's name and
    // its biomass reaction (metabolite identifier, coefficient).
    struct Source {
        std::string name;
        std::vector<std::pair<std::string, double>> biomass;
        // The model's structure and biomass reaction: the same pair is the
        // same biomass without comparing it.
        std::uint64_t structure = 0;
        int biomass_position = -1;
    };
    std::vector<Source> sources_;
    PerModelQuantities compositions_;
    bool unique_names_ = true;
    std::vector<std::vector<Component>> per_model_;
    std::vector<int> medium_of_;  // medium identifier of each component, into medium_ids_
    std::vector<std::string> medium_ids_;
    // Where each medium identifier stood in the last concentrations added to.
    std::vector<platform::PositionHint> medium_hints_;
    // Scratch of a step, kept to be reused.
    std::vector<double> summed_, total_;
    std::vector<int> summed_order_, total_order_;
    std::vector<char> summed_seen_, total_seen_;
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
