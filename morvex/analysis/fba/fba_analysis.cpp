/*
 * Computes one time step of flux balance for every organism of a community. The models carry their
 * bounds, knock-outs and earlier results from step to step, so order matters: knock-outs that no
 * longer hold are undone, media are set, regulatory bounds and knock-outs go on top, and then each
 * model is solved. A model is solved for growth first and, failing that, for maintenance; a
 * parsimonious solve on a copy of it then supplies the fluxes. An earlier result that matches is
 * returned in place of that last solve.
 */
#include "morvex/analysis/fba/fba_analysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "morvex/log/logger.h"
#include "platform/cbm/gene_rule.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

using platform::cbm::Direction;
using platform::cbm::Objective;
using platform::cbm::climb_hold_ladder;
using platform::cbm::Solution;

namespace {

// "R_" or "G_" in any letter case.
bool has_prefix(const std::string& id, char letter) {
    // Only the id's letter is raised to upper case, so the letter argument must be a capital. The
    // cast matters because toupper is undefined for negative char values.
    return id.size() >= 2 && std::toupper(static_cast<unsigned char>(id[0])) == letter && id[1] == '_';
}

// Makes one reaction the model's objective, and it stays so after the call: the maintenance solve
// has to call this again to replace the biomass objective.
void maximise(ModelDFBA& model, int reaction) {
    Objective objective;
    objective.direction = Direction::Maximize;
    objective.terms.push_back({reaction, 1.0, -1.0});
    model.set_objective(std::move(objective));
}

// The reactions a plan knocks out in a model; an empty plan knocks out none.
const std::vector<int>& knock_outs_of(const std::vector<std::vector<int>>& plan, std::size_t model) {
    // Static because a reference to it is returned, which must outlive the call.
    static const std::vector<int> none;
    return model < plan.size() ? plan[model] : none;
}

// An empty search text would be found at each position without end, so the text is returned as it
// is.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
        text.replace(at, from.size(), to);
        // Goes on behind the inserted text, so a replacement that contains the search text is not
        // replaced again.
        at += to.size();
    }
    return text;
}

// A pFBA attempt that ended without an optimum.
class FailedAttempt : public std::runtime_error {
public:
    explicit FailedAttempt(const std::string& status) : std::runtime_error("status " + status) {}
};

}  // namespace

// Trims the name, drops brackets and plus signs, and turns slash, hyphen, dot and space into
// underscores. Neighbouring underscores are not merged: " E. coli (K-12) " becomes "E__coli_K_12".
std::string organism_identifier_form(const std::string& name) {
    std::size_t begin = 0, end = name.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(name[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(name[end - 1]))) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = name[i];
        if (c == '(' || c == ')' || c == '+') continue;
        out += (c == '/' || c == '-' || c == '.' || c == ' ') ? '_' : c;
    }
    return out;
}

// Evaluates a rule given as text. The parser asks the callback for each gene's position; the
// callback looks up the state, appends it and answers with its index, so the tree and the states
// vector agree by construction. A gene without a state throws instead of counting as on or off.
bool evaluate_gene_rule(const std::string& rule, const platform::OrderedMap<std::string, bool>& gene_states) {
    std::vector<char> states;
    const platform::cbm::GeneRule tree = platform::cbm::parse_gene_rule(rule, [&](const std::string& gene) {
        const bool* state = gene_states.find(gene);
        if (!state) throw platform::ValueError("The gene '" + gene + "' of the rule '" + rule + "' has no state");
        states.push_back(*state ? 1 : 0);
        return static_cast<int>(states.size() - 1);
    });
    // An empty rule names no gene to decide by, so it is refused here; the caller gets an error,
    // not a default answer.
    if (tree.empty()) throw platform::ValueError("The gene rule '" + rule + "' is empty");
    return tree.evaluate(states);
}

// --- construction ---

FBAAnalysis::FBAAnalysis(const RegulatoryResults& rsa_results, std::vector<ModelDFBA*> dfba_models,
                         const CommunityMediumState& old_morvex_result, double fba_threshold, double delta_t,
                         const ExchangeMaxBounds& initial_exchange_max_bounds, bool unblock_sink_dm)
    : rsa_results(rsa_results),
      dfba_models(std::move(dfba_models)),
      old_morvex_result(old_morvex_result),
      fba_threshold(fba_threshold),
      delta_t(delta_t),
      initial_exchange_max_bounds(initial_exchange_max_bounds),
      unblock_sink_dm(unblock_sink_dm) {}

namespace {

// The pointers lead into the caller's vector: they hold only while it exists and is not
// reallocated.
std::vector<ModelDFBA*> pointers(std::vector<ModelDFBA>& models) {
    std::vector<ModelDFBA*> out;
    out.reserve(models.size());
    for (ModelDFBA& model : models) out.push_back(&model);
    return out;
}

}  // namespace

FBAAnalysis::FBAAnalysis(const RegulatoryResults& rsa_results, std::vector<ModelDFBA>& dfba_models,
                         const CommunityMediumState& old_morvex_result, double fba_threshold, double delta_t,
                         const ExchangeMaxBounds& initial_exchange_max_bounds, bool unblock_sink_dm)
    : FBAAnalysis(rsa_results, pointers(dfba_models), old_morvex_result, fba_threshold, delta_t,
                  initial_exchange_max_bounds, unblock_sink_dm) {}

// --- the step ---

FBAResults FBAAnalysis::run_fba_on_all_models() {
    logger().debug("updating models mediums");
    // Before the media: a restored exchange then gets this step's uptake bound.
    _restore_knocked_out_reactions();
    // Media go in before the regulatory bounds, so where both concern the same reaction the
    // regulatory pair is the one that stands. Every model is prepared before the first is solved.
    const std::vector<const ModelMedium*> media = _update_models_mediums();
    logger().debug("updating models reaction bounds");
    _update_reaction_bounds();
    // Keyed by model name: of two models with the same name, only the later one's result would
    // remain.
    FBAResults results;
    for (std::size_t i = 0; i < dfba_models.size(); ++i)
        results.insert_or_assign(dfba_models[i]->name(), _run_fba_on_model(*dfba_models[i], *media[i]));
    return results;
}

// Derives each model's medium for this step from the community state and applies it. The entries
// follow the order of dfba_models, which run_fba_on_all_models relies on when it pairs them by
// index. They are pointers to media held elsewhere, not copies.
std::vector<const ModelMedium*> FBAAnalysis::_update_models_mediums() {
    std::vector<const ModelMedium*> media;
    media.reserve(dfba_models.size());
    for (ModelDFBA* model : dfba_models) {
        media.push_back(&model->step_medium_from_global_medium(old_morvex_result, delta_t, initial_exchange_max_bounds));
        model->set_medium(*media.back());
    }
    return media;
}

// --- regulatory bounds and gene knock-outs ---

const std::vector<std::vector<int>>& FBAAnalysis::knock_out_plan() {
    // The plan is worked out once per object and used for both restoring and closing. A flag
    // records this because an empty plan is a valid result and could not be told from one not yet
    // made.
    if (knock_out_planned_) return knock_out_plan_;
    knock_out_planned_ = true;
    // Per model, the genes the network has off in every state of its attractor.
    std::vector<std::vector<int>> off;
    for (const auto& [species, bounds] : rsa_results) {
        // A gene counts as off only when both bounds are 0. With bounds 0 and 1 it is on in some
        // state, and it knocks out nothing.
        if (has_prefix(species, 'R') || !has_prefix(species, 'G') || bounds[0] != 0.0 || bounds[1] != 0.0) continue;
        const std::string gene = species.substr(2);
        for (std::size_t m = 0; m < dfba_models.size(); ++m) {
            const int g = dfba_models[m]->gene_index(gene);
            if (g < 0) continue;
            // Sized at the first gene found in some model, so an empty vector means that no model
            // is affected.
            if (off.empty()) off.resize(dfba_models.size());
            off[m].push_back(g);
        }
    }
    // Most steps have no gene off: their plan stays empty, made without allocating.
    if (off.empty()) return knock_out_plan_;
    knock_out_plan_.assign(dfba_models.size(), {});
    for (std::size_t m = 0; m < dfba_models.size(); ++m) {
        if (off[m].empty()) continue;
        const ModelDFBA& model = *dfba_models[m];
        // Only reactions whose rules name a gene that is off can fail.
        std::vector<char> states(model.gene_count(), 1);
        // Genes start as on, so one the network does not mention never closes a reaction.
        for (int g : off[m]) states[static_cast<std::size_t>(g)] = 0;
        // A reaction can be listed under several genes that are off; this mark has it evaluated
        // once and planned at most once.
        std::vector<char> seen(model.reaction_count(), 0);
        for (int g : off[m]) {
            for (int j : model.gene(static_cast<std::size_t>(g)).reactions) {
                if (seen[static_cast<std::size_t>(j)]) continue;
                seen[static_cast<std::size_t>(j)] = 1;
                // The rule sees all the genes that are off together: "a or b" survives the loss of
                // a alone but fails when b is off too.
                if (!model.reaction(static_cast<std::size_t>(j)).rule.evaluate(states)) knock_out_plan_[m].push_back(j);
            }
        }
    }
    return knock_out_plan_;
}

// Reopens reactions that an earlier step closed and this step's plan no longer does, with the
// bounds saved at closing. The list belongs to the model, which is how it reaches from one step to
// the next.
void FBAAnalysis::_restore_knocked_out_reactions() {
    const auto& plan = knock_out_plan();
    for (std::size_t m = 0; m < dfba_models.size(); ++m) {
        ModelDFBA& model = *dfba_models[m];
        auto& closed = model.regulatory_knock_outs();
        if (closed.empty()) continue;
        std::vector<char> still(model.reaction_count(), 0);
        for (int j : knock_outs_of(plan, m)) still[static_cast<std::size_t>(j)] = 1;
        std::vector<ModelDFBA::ClosedReaction> kept;
        for (const auto& c : closed) {
            if (still[static_cast<std::size_t>(c.reaction)])
                kept.push_back(c);
            else
                model.set_bounds(static_cast<std::size_t>(c.reaction), c.lower, c.upper);
        }
        // Reactions that stay closed keep their entry with the bounds first saved, ready for a
        // later step.
        closed = std::move(kept);
    }
}

void FBAAnalysis::_update_reaction_bounds() {
    for (const auto& [species, bounds] : rsa_results)
        if (has_prefix(species, 'R')) _update_reaction_bounds_from_reaction_species(species, bounds);
    // Knock-outs after every reaction species: a reaction both bound and
    // knocked out ends closed.
    const auto& plan = knock_out_plan();
    for (std::size_t m = 0; m < dfba_models.size(); ++m) {
        ModelDFBA& model = *dfba_models[m];
        auto& closed = model.regulatory_knock_outs();
        for (int j : knock_outs_of(plan, m)) {
            const auto position = static_cast<std::size_t>(j);
            // Bounds are saved only when a reaction is newly closed. Saving again at a later step
            // could record 0 and 0, and the reaction would then never reopen.
            const bool known = std::any_of(closed.begin(), closed.end(),
                                           [j](const ModelDFBA::ClosedReaction& c) { return c.reaction == j; });
            if (!known) closed.push_back({j, model.reaction(position).lower_bound, model.reaction(position).upper_bound});
            // Applied at each step, also to reactions already listed, since the medium or a
            // reaction species may have set other bounds on them in the meantime.
            model.set_bounds(position, 0.0, 0.0);
        }
    }
}

void FBAAnalysis::_update_reaction_bounds_from_reaction_species(const std::string& species_id,
                                                                const std::array<double, 2>& species_bounds) {
    // Cuts the two characters that has_prefix matched.
    const std::string reaction = species_id.substr(2);
    // The species is tried on every model, so an id without an organism's name bounds that
    // reaction wherever it occurs.
    for (ModelDFBA* model : dfba_models) {
        int j = model->reaction_index(reaction);
        // Second try, without the organism's suffix: for a model named "E coli", "PFK_E_coli"
        // loses "_E_coli" and is looked up as "PFK". The id as written goes first, so a reaction
        // whose own id contains that text is still found.
        if (j < 0) j = model->reaction_index(replaced_all(reaction, "_" + organism_identifier_form(model->name()), ""));
        if (j < 0) continue;
        try {
            model->set_bounds(static_cast<std::size_t>(j), species_bounds[0], species_bounds[1]);
        } catch (const platform::ValueError& e) {
            // Adds the species and the model to the message, as the bounds alone would not tell
            // where they came from.
            throw platform::ValueError(std::string(e.what()) + "\nFrom the regulatory species '" + species_id +
                                       "' on the model '" + model->name() + "'.");
        }
    }
}

// --- one organism ---

std::shared_ptr<FBAResult> FBAAnalysis::_create_fba_result() { return std::make_shared<FBAResult>(); }

// Carries just the two figures known before the parsimonious solve, growth rate and ATPM ratio;
// the fluxes are still missing at this point.
FBAResult FBAAnalysis::_create_temp_fba_result_for_comparison(const FBAResult& current_fba_result) {
    FBAResult temp;
    temp.atpm_ratio = current_fba_result.atpm_ratio;
    temp.optimal_growth_rate = current_fba_result.optimal_growth_rate;
    return temp;
}

// Solves one organism on its medium. Growth is tried first; if there is none, or no fluxes can be
// found for it, maintenance is tried. In either case an earlier result that matches ends the call
// before the parsimonious solve, and nothing new is stored.
std::shared_ptr<FBAResult> FBAAnalysis::_run_fba_on_model(ModelDFBA& model, const ModelMedium& new_model_medium) {
    const bool debugging = logger().spdlog_logger().should_log(spdlog::level::debug);
    if (debugging) logger().debug("running fba on model : " + model.name());
    std::shared_ptr<FBAResult> fba_result = _create_fba_result();
    // The maintenance branch below leaves this reaction's lower bound at 0, so its bounds are set
    // anew before each growth solve.
    model.set_atpm_boundaries();
    if (!unblock_sink_dm) _block_demand_and_sink_uptake(model, new_model_medium);
    maximise(model, model.biomass_position());
    model.set_verbosity(0);
    // The cap is applied only when it would tighten the bound. A biomass reaction already held
    // lower, for instance one knocked out at 0, keeps its bound.
    const double max_growth_rate = model.organism_simulation_parameters().max_growth_rate();
    if (model.reaction(static_cast<std::size_t>(model.biomass_position())).upper_bound > max_growth_rate)
        model.set_biomass_max_growth_rate();

    // Its fluxes are not reported: the parsimonious solution's are.
    const Solution solution = model.optimize_without_fluxes();
    fba_result->growth_status = solution.status_text();
    const double growth = solution.objective_value();
    // Growth exactly at the threshold counts as growth. NaN would pass the negated comparison, so
    // the status must be optimal as well.
    bool grows = !(growth < fba_threshold) && solution.is_optimal();
    if (grows) {
        logger().debug("organism grows");
        fba_result->optimal_growth_rate = growth;
        // A growing organism counts as fully maintained; fractions arise only in the maintenance
        // branch.
        fba_result->atpm_ratio = 1.0;
        if (auto previous = model.check_previous_fbas(_create_temp_fba_result_for_comparison(*fba_result),
                                                      new_model_medium))
            return previous;
        const Solution pfba = _run_pfba_on_model(model, model.biomass(), growth);
        if (pfba.is_optimal()) {
            _extract_fluxes(model, *fba_result, pfba);
        } else {
            // Without fluxes the growth cannot be reported: it would take
            // nothing from the medium.
            logger().error("no optimal flux distribution for the growth of model '" + model.name() + "' (status " +
                           pfba.status_text() + "): it counts as not growing");
            grows = false;
        }
    }
    // Not an else: a growth solve whose fluxes could not be found has cleared grows and arrives
    // here too.
    if (!grows) {
        logger().debug("organism does not grow");
        fba_result->optimal_growth_rate = 0.0;
        fba_result->atpm_ratio = 0.0;
        const int atpm = model.atpm_position();
        maximise(model, atpm);
        // With the lower bound at 0, a maintenance demand the medium cannot meet no longer makes
        // the problem infeasible; the solve tells how much of it can be met.
        model.set_lower_bound(static_cast<std::size_t>(atpm), 0.0);
        const Solution solution_atpm = model.optimize_without_fluxes();
        const double maintenance = solution_atpm.objective_value();
        // A solve that is not optimal has no value: NaN never passes.
        bool maintains = solution_atpm.status() != platform::cbm::SolveStatus::Infeasible && maintenance > 0.01;
        if (maintains) {
            logger().debug("organism can do atpm");
            // The share of the upper bound that was reached: 4.2 of 8.4 gives 0.5. Maintenance has
            // passed 0.01 here and is limited by that bound, so the divisor is not 0.
            fba_result->atpm_ratio = maintenance / model.reaction(static_cast<std::size_t>(atpm)).upper_bound;
            if (auto previous = model.check_previous_fbas(_create_temp_fba_result_for_comparison(*fba_result),
                                                          new_model_medium))
                return previous;
            const Solution pfba = _run_pfba_on_model(model, ModelDFBA::ATPM_REACTION, maintenance);
            if (pfba.is_optimal()) {
                _extract_fluxes(model, *fba_result, pfba);
            } else {
                logger().error("no optimal flux distribution for the maintenance of model '" + model.name() +
                               "' (status " + pfba.status_text() + "): it counts as not maintaining itself");
                // Back to 0, as a ratio without fluxes would report upkeep that takes nothing from
                // the medium.
                fba_result->atpm_ratio = 0.0;
                maintains = false;
            }
        }
        if (!maintains) logger().debug("organism can not do atpm");
    }
    // Stored last, because the key is made from the result and must see the final growth rate and
    // ratio. An organism that neither grows nor maintains itself is stored as well, with both at
    // 0.
    model.fba_results_by_conditions[fba_condition_key(*fba_result)].push_back(fba_result);
    return fba_result;
}

// Closes the uptake side of demand and sink reactions and leaves release open. The change is made
// on the uptake range, so it does not depend on which way a reaction is written: a range of -1000
// to 10 becomes -1000 to 0, and a forced 2 to 10 becomes 0 to 0.
void FBAAnalysis::_block_demand_and_sink_uptake(ModelDFBA& model, const ModelMedium& new_model_medium) {
    logger().debug("blocking demand and sink uptake");
    std::vector<std::size_t> blocked;
    for (const std::vector<int>* kind : {&model.demands(), &model.sinks()}) {
        for (int position : *kind) {
            const auto j = static_cast<std::size_t>(position);
            // What the medium names is left to the bounds the medium has set.
            if (new_model_medium.names(j)) continue;
            const auto& r = model.reaction(j);
            platform::cbm::UptakeRange range = platform::cbm::uptake_range(r);
            range.most = 0.0;
            // A forced uptake becomes none: bounds that crossed would stop the step.
            range.least = std::min(range.least, 0.0);
            const auto [lower, upper] = platform::cbm::flux_bounds(r, range);
            blocked.push_back(j);
            model.set_bounds(j, lower, upper);
        }
    }
    if (blocked.empty() || !logger().spdlog_logger().should_log(spdlog::level::debug)) return;
    std::string list = "[";
    for (std::size_t i = 0; i < blocked.size(); ++i) list += (i ? ", '" : "'") + model.reaction(blocked[i]).id + "'";
    logger().debug("blocked reactions : " + list + "]");
}

Solution FBAAnalysis::_run_pfba_on_model(ModelDFBA& model, const std::string& objective_reaction_identifier,
                                         double optimal) {
    logger().debug("running pfba");
    platform::cbm::Model& copy = model.pfba_model();
    // A reaction the copy has and the model lacks, or an objective the copy
    // lacks, is a fault of the set-up: it fails here with its name, as no
    // smaller fraction can mend it.
    const std::vector<int>& positions = model.pfba_positions();
    for (std::size_t j = 0; j < copy.reaction_count(); ++j)
        if (positions[j] < 0)
            throw platform::KeyError("Reaction '" + copy.reaction(j).id + "' is not in the model '" + model.name() +
                                     "'");
    const auto objective = static_cast<std::size_t>(copy.reaction_position(objective_reaction_identifier));
    double fraction_of_optimum = 1.0;
    for (;;) {
        if (fraction_of_optimum <= 0.9) {
            logger().error("pfba failed, returning FBA result");
            // Last resort: an ordinary solve of the model itself, with the objective the caller
            // has set. Its fluxes reach the optimum but are not the parsimonious ones.
            return model.optimize();
        }
        try {
            // Opened anew for each attempt and left before the next one begins, also when the
            // attempt throws.
            platform::cbm::ModelScope scope(copy);
            const std::vector<double>& lower = model.lower_bounds();
            const std::vector<double>& upper = model.upper_bounds();
            const std::vector<double>& copy_lower = copy.lower_bounds();
            const std::vector<double>& copy_upper = copy.upper_bounds();
            for (std::size_t j = 0; j < copy.reaction_count(); ++j) {
                // The copy may order its reactions differently, so j counts in the copy and p in
                // the model. Comparing first leaves unchanged bounds alone.
                const auto p = static_cast<std::size_t>(positions[j]);
                // Both at once: one after the other could cross for a moment.
                if (lower[p] != copy_lower[j] || upper[p] != copy_upper[j]) copy.set_bounds(j, lower[p], upper[p]);
            }
            // The first parsimonious solve starts from the optimum just found.
            copy.start_from_optimum_of(model);
            Solution solution;
            climb_hold_ladder(optimal, copy.feasibility_tolerance(), [&](double margin, bool last) {
                // The margin widens the hold downwards only. With an optimum of 0.8, a fraction of
                // 0.99 and a margin of 0.000001, the flux must lie between 0.791999 and 0.8.
                copy.set_bounds(objective, optimal * fraction_of_optimum - margin, optimal);
                // A narrower hold's "infeasible" only leads to a wider one, so
                // GLPK's warm answer is taken without a confirming cold run.
                solution = last ? copy.optimize() : copy.optimize_unconfirmed();
                return solution.status();
            });
            // Judges the last solve the ladder made. Throwing leaves the scope and leads to the
            // next, lower fraction.
            if (!solution.is_optimal()) throw FailedAttempt(solution.status_text());
            return solution;
        } catch (const FailedAttempt&) {
            // The solve ended without an optimum: a looser hold may have one.
        }
        fraction_of_optimum -= 0.01;
        logger().error("pFBA error, trying with fraction_of_optimum = " + platform::float_text(fraction_of_optimum));
    }
}

// Sorts a solution's fluxes into uptake, secretion and internal ones by each reaction's role.
// Uptakes are stored positive and secretions negative, whichever way the exchange is written; a
// zero exchange flux enters neither map.
void FBAAnalysis::_extract_fluxes(const ModelDFBA& model, FBAResult& fba_result, const Solution& solution) {
    const auto& roles = model.flux_roles();
    // A solution of the model itself, or of a copy laid out like it, is read
    // by position.
    const bool by_position = solution.fluxes().size() == model.reaction_count() && model.pfba_copy_laid_out_alike();
    const std::vector<double>& fluxes = solution.fluxes();
    // A fresh result takes the model's layout of internal reactions and its
    // values by position; a filled one has each key set on its own.
    const bool fresh = fba_result.internal_fluxes.empty();
    if (fresh) fba_result.internal_fluxes = PositionalFluxMap(model.internal_flux_layout());
    // The model keeps the result for as long as it lives: its exchange maps
    // get the room they need and no more, its internal fluxes lose their
    // zeros (at the end).
    if (fresh && by_position && fba_result.uptake_fluxes.empty() && fba_result.secretion_fluxes.empty()) {
        std::size_t uptakes = 0, secretions = 0;
        // A counting pass with the same sign tests as the filling loop below; the two must be
        // changed together. Each test adds 1 or 0.
        for (std::size_t j = 0; j < model.reaction_count(); ++j) {
            const bool release = roles[j] == ModelDFBA::FluxRole::Release;
            if (!release && roles[j] != ModelDFBA::FluxRole::Supply) continue;
            const double v = fluxes[j];
            uptakes += release ? v < 0 : v > 0;
            secretions += release ? v > 0 : v < 0;
        }
        fba_result.uptake_fluxes.reserve(uptakes);
        fba_result.secretion_fluxes.reserve(secretions);
    }
    // Taken after the map was replaced above; a reference from before would belong to the old
    // contents.
    std::vector<double>& internal_values = fba_result.internal_fluxes.values();
    std::size_t internal = 0;
    for (std::size_t j = 0; j < model.reaction_count(); ++j) {
        if (roles[j] == ModelDFBA::FluxRole::Skip) continue;
        const std::string& id = model.reaction(j).id;
        const double v = by_position ? fluxes[j] : solution.flux(id);
        if (fresh && roles[j] == ModelDFBA::FluxRole::Internal) {
            // The counter moves only on internal reactions, so the layout must list them in the
            // model's reaction order.
            internal_values[internal++] = v;
            continue;
        }
        switch (roles[j]) {
            case ModelDFBA::FluxRole::Release:
                // For a release reaction a negative flux is uptake: -5 is stored as an uptake of
                // 5, and 3 as a secretion of -3.
                if (v < 0) fba_result.uptake_fluxes.insert_or_assign(id, -v);
                if (v > 0) fba_result.secretion_fluxes.insert_or_assign(id, -v);
                break;
            case ModelDFBA::FluxRole::Supply:
                // A supply reaction runs the other way: 5 is an uptake of 5, and -3 a secretion of
                // -3, so no sign changes.
                if (v < 0) fba_result.secretion_fluxes.insert_or_assign(id, v);
                if (v > 0) fba_result.uptake_fluxes.insert_or_assign(id, v);
                break;
            case ModelDFBA::FluxRole::Internal: fba_result.internal_fluxes.insert_or_assign(id, v); break;
            case ModelDFBA::FluxRole::Skip: break;
        }
    }
    // Has to wait for the loop's end, because the values above are written by position in the full
    // layout.
    fba_result.internal_fluxes.compact();
}

}  // namespace morvex
