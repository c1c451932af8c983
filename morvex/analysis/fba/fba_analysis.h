#pragma once
// The flux balance step of one time point of a community run. For every
// organism model, in order: its uptake bounds from the previous state of the
// community; then the regulatory network's reaction bounds and gene
// knock-outs on all models; then each organism solved in turn: growth is
// maximised, and when the organism does not grow its maintenance reaction
// "ATPM_c" instead; the reported fluxes come from a parsimonious solution on
// the model's pFBA copy, unless an earlier result of the model still holds,
// which is then reused as it is. One FBAResult per organism, by name.
//
// A step is one object: build it with the step's inputs and call
// run_fba_on_all_models once. The models keep every change the step makes
// (medium, bounds, objective, store of results) into the next step.
//
// Only solutions with the status "optimal" provide fluxes: a pFBA attempt
// that ends otherwise is a failed attempt, and fluxes of an infeasible or
// timed-out solve never reach a result, the store or the medium.
//
// A reaction that a regulatory gene knock-out closed gets its bounds back at
// the start of the first step in which no gene species knocks it out any
// more.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_result.h"
#include "morvex/model_setup/model_dfba.h"
#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"

namespace morvex {

// Regulatory species identifier to [lower, upper], in the network's order.
using RegulatoryResults = platform::OrderedMap<std::string, std::array<double, 2>>;
// Organism name to its result of the step, in the order of the models.
using FBAResults = platform::OrderedMap<std::string, std::shared_ptr<FBAResult>>;

class FBAAnalysis {
public:
    // The regulatory results are copied (a few pairs); the models, the
    // state and the maximum uptakes are not: they must outlive the step.
    FBAAnalysis(const RegulatoryResults& rsa_results, std::vector<ModelDFBA*> dfba_models,
                const CommunityMediumState& old_morvex_result, double fba_threshold, double delta_t,
                const ExchangeMaxBounds& initial_exchange_max_bounds, bool unblock_sink_dm);
    FBAAnalysis(const RegulatoryResults& rsa_results, std::vector<ModelDFBA>& dfba_models,
                const CommunityMediumState& old_morvex_result, double fba_threshold, double delta_t,
                const ExchangeMaxBounds& initial_exchange_max_bounds, bool unblock_sink_dm);

    const RegulatoryResults rsa_results;
    const std::vector<ModelDFBA*> dfba_models;
    const CommunityMediumState old_morvex_result;
    const double fba_threshold;
    const double delta_t;
    const ExchangeMaxBounds& initial_exchange_max_bounds;
    const bool unblock_sink_dm;

    // The step: every organism's result, by name, in model order.
    FBAResults run_fba_on_all_models();

    // Sets and returns each model's medium of the step, in model order.
    // Each is the model's own medium of the step, valid through the step.
    std::vector<const ModelMedium*> _update_models_mediums();
    // Gives back their bounds to reactions that a knock-out closed and that
    // no gene species of this step knocks out.
    void _restore_knocked_out_reactions();
    // The regulatory results on all models: reaction species set their
    // reactions' bounds, in order, then the reactions of the genes off in
    // every state ([0, 0]) whose rules fail are closed.
    void _update_reaction_bounds();
    void _update_reaction_bounds_from_reaction_species(const std::string& species_id,
                                                       const std::array<double, 2>& species_bounds);
    std::shared_ptr<FBAResult> _run_fba_on_model(ModelDFBA& model, const ModelMedium& new_model_medium);

    static std::shared_ptr<FBAResult> _create_fba_result();
    // The growth rate and ATPM ratio the store's look-up compares.
    static FBAResult _create_temp_fba_result_for_comparison(const FBAResult& current_fba_result);
    // Closes the uptake of demand and sink reactions the medium does not name.
    static void _block_demand_and_sink_uptake(ModelDFBA& model, const ModelMedium& new_model_medium);
    // The parsimonious solution with the objective reaction held within a
    // fraction of `optimal` (1, then 0.99, ... down to 0.91 after failed
    // attempts), on the pFBA copy with the model's bounds; after ten failed
    // attempts the model's own solution, whatever its status.
    static platform::cbm::Solution _run_pfba_on_model(ModelDFBA& model, const std::string& objective_reaction_identifier,
                                                      double optimal);
    // Uptakes positive, secretions negative, internal fluxes as solved.
    static void _extract_fluxes(const ModelDFBA& model, FBAResult& fba_result, const platform::cbm::Solution& solution);

private:
    // Per model: the reactions this step's gene knock-outs close; empty when
    // no gene is off.
    const std::vector<std::vector<int>>& knock_out_plan();

    std::vector<std::vector<int>> knock_out_plan_;
    bool knock_out_planned_ = false;
};

// The organism's name as regulatory species carry it: blanks trimmed, "/",
// "-", "." and " " made "_", "(", ")" and "+" removed.
std::string organism_identifier_form(const std::string& name);

// Evaluates a gene rule text ("g1 and (g2 or g3)"; "and" binds tighter) with
// each gene's state. ValueError for a rule that breaks the grammar or names
// a gene without a state.
bool evaluate_gene_rule(const std::string& rule, const platform::OrderedMap<std::string, bool>& gene_states);

}  // namespace morvex
