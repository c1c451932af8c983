#pragma once
// The medium's concentrations after one step's exchange fluxes: every
// exchange or sink reaction with a nonzero stored flux changes each of its
// metabolites by -flux x the organism's biomass x the step (uptakes are
// stored positive, secretions negative), summed over organisms and added to
// the previous concentrations. Only exchange and sink reactions count: a
// flux of the biomass reaction, or of any internal reaction, that a result
// happens to carry among its uptakes or secretions moves nothing in or out
// of the medium.
//
// A sum that drives a nearly empty metabolite just below zero
// (|change / (old + 1e-6)| <= 0.2) is damped to old / (1 - change / (old +
// 1e-6)); larger overshoots stay negative for the correction that follows.
//
// Result order: the metabolites touched, as first met (models, reactions in
// model order, metabolites in reaction order), then the untouched ones of
// the old state in its order.

#include <string>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/model_setup/model_dfba.h"

namespace morvex {

// KeyError naming an organism without a result or an old biomass.
QuantityMap calculate_new_metabolite_concentrations_from_fba_results(const std::vector<ModelDFBA>& dfba_models,
                                                                     const FBAResults& fba_results,
                                                                     const MorvexResult& old_morvex_result,
                                                                     double delta_t);

// Sorted identifiers with a nonzero uptake or secretion.
std::vector<std::string> get_model_exchanges_with_fluxes(const FBAResult& model_fba_results);
// The uptake entry when there is one, else the secretion entry (0 without).
double get_current_reac_flux_value(const FBAResult& model_fba_results, const std::string& current_reac_id);
// The damped value of a small overshoot below zero, or old + change.
double damped_concentration(double old_concentration, double delta_c);

}  // namespace morvex
