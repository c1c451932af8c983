#pragma once
// Correction of concentrations that one step's uptakes drove below zero:
// every organism that took up such a metabolite has its maximum uptake of
// it capped at uptake x old / (old - new), the share that would have
// emptied the medium exactly, and is solved again; the concentrations are
// then recomputed from the old state with the new results. At most three
// such runs per step; what is still negative afterwards is set to 0, with
// a warning naming the metabolite and the mass removed.
//
// The cap is the step's bound itself: the organism's uptake bounds divide
// maximum uptakes by the self-limiting factor 1 + X / X_ref, so the cap is
// written multiplied by that factor and the re-run's bound is the capped
// uptake, not a second time lowered.
//
// Caps go into a copy of the initial maximum uptakes made for the call
// when a concentration is negative; the caller's map never changes. The re-runs' results replace the
// concerned organisms' entries of the new state's fba_results in place.

#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

// Organisms concerned in a pass, as positions in the model list, in the
// order first recorded, each with the metabolites that recorded it.
using ModelsToNegativeMetabs = std::vector<std::pair<std::size_t, std::vector<std::string>>>;

// The corrected concentrations, none negative.
QuantityMap check_new_metabolites_negative_concentrations(const MorvexResult& old_morvex_result,
                                                          MorvexResult& new_morvex_result,
                                                          std::vector<ModelDFBA>& dfba_models, double fba_threshold,
                                                          double delta_t,
                                                          const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                          bool unblock_sink_dm);

// The same correction on `concentrations` in place (the new state's own
// map, for the loop): the new state's concentrations are not read.
void correct_negative_metabolite_concentrations(const MorvexResult& old_morvex_result, MorvexResult& new_morvex_result,
                                                QuantityMap& concentrations, std::vector<ModelDFBA>& dfba_models,
                                                double fba_threshold, double delta_t,
                                                const ExchangeMaxBounds& initial_exchange_max_bounds,
                                                bool unblock_sink_dm);
// Records the organisms that took `metabolite_id` up and caps their
// maximum uptake of it in `initial_exchange_max_bounds_fba`. ValueError for
// an old concentration equal to the new one (no factor exists).
void set_reaction_lower_bound_for_metab_with_negative_concentration(
    const FBAResults& fba_results, const std::vector<ModelDFBA>& dfba_models,
    ModelsToNegativeMetabs& models_to_negative_metabs, const std::string& metabolite_id,
    const QuantityMap& old_metabolite_concentrations, double new_metabolite_concentration,
    const QuantityMap& old_biomass_concentrations, ExchangeMaxBounds& initial_exchange_max_bounds_fba);
bool results_contain_negative_metabs(const ModelsToNegativeMetabs& models_to_negative_metabs);
void update_fba_results(const FBAResults& concerned_fba_results, FBAResults& fba_results);
// Sets every negative entry to 0; `volume` (L) gives the mass removed.
void reset_negative_metab_concentrations_to_zero(QuantityMap& new_metabolite_concentrations, double volume);

}  // namespace morvex
