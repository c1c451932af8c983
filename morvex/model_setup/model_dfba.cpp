/*
 * Keeps one organism's flux model ready for repeated flux balance steps. Construction picks the
 * biomass reaction, lists the exchanges and takes a second model, pfba_model_, whose objective is
 * the minimal total flux. fill_new_medium turns community concentrations into uptake rates,
 * set_medium writes them into the reaction bounds, and check_previous_fbas looks for a kept result
 * that fits a medium and the bounds as they then stand. Plans, sides, roles, layouts and position
 * tables are built on demand inside const methods and reused until the model's structure or
 * reaction count changes; no lock is taken around them.
 */
#include "morvex/model_setup/model_dfba.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

using platform::cbm::LinearConstraint;
using platform::cbm::Model;

namespace {

// The Systems Biology Ontology term for biomass production. find_biomass goes by this term alone,
// not by reaction names or identifiers.
constexpr const char* kBiomassSbo = "SBO:0000629";
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A bound below it is no uptake at all.
constexpr double kSmallestBound = 1e-10;

using platform::find_hinted;

// Positions of identifiers that come in model order (the flux maps of a
// result), found by walking the model's reactions; one out of order is
// looked up.
class ReactionCursor {
public:
    explicit ReactionCursor(const Model& model) : model_(model) {}

    // Looks at up to 64 reactions from the one after the last hit, then falls back on the index.
    // After a hit at 9 the walk covers 10 to 73; an identifier at 3 is then found by the index and
    // the next walk starts at 4. An unknown identifier gives a negative result and leaves the
    // place as it was.
    int find(const std::string& id) {
        const auto& reactions = model_.reactions();
        const std::size_t end = std::min(reactions.size(), next_ + kWalk);
        for (std::size_t j = next_; j < end; ++j)
            if (reactions[j].id == id) {
                next_ = j + 1;
                return static_cast<int>(j);
            }
        const int j = model_.reaction_index(id);
        if (j >= 0) next_ = static_cast<std::size_t>(j) + 1;
        return j;
    }

private:
    static constexpr std::size_t kWalk = 64;
    // A reference, so a cursor must not outlive its model; the checks below create one for a
    // single pass.
    const Model& model_;
    std::size_t next_ = 0;
};

// Accepts EX_, ex_, Ex_ and eX_. The casts matter because toupper is undefined for negative char
// values.
bool starts_with_exchange_prefix(const std::string& id) {
    return id.size() >= 3 && std::toupper(static_cast<unsigned char>(id[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(id[1])) == 'X' && id[2] == '_';
}

// The compartment decides when it is given, and the suffix of the identifier only when it is
// empty: "glc_e" in compartment "c" is not in the medium.
bool in_medium(const platform::cbm::Metabolite& metabolite) {
    if (!metabolite.compartment.empty()) return metabolite.compartment == "e";
    return metabolite.id.size() >= 2 && metabolite.id.compare(metabolite.id.size() - 2, 2, "_e") == 0;
}

}  // namespace

// --- ModelMedium ---

ModelMedium ModelMedium::from_map(const Model& model, const UptakeMap& medium) {
    ModelMedium out(model.reaction_count());
    for (const auto& [id, rate] : medium) {
        const int j = model.reaction_position(id);
        out.set(j, model.reaction(static_cast<std::size_t>(j)).id, rate);
    }
    return out;
}

// Keeps one entry per reaction. entry_at_ maps a reaction's position to its index in entries_,
// with -1 for none: on an empty medium, setting reaction 5 grows entry_at_ to six places and
// stores 0 in the last. Setting reaction 5 again changes only the rate, so the entry keeps its
// place.
void ModelMedium::set(int reaction, const std::string& id, double rate) {
    const auto position = static_cast<std::size_t>(reaction);
    if (position >= entry_at_.size()) entry_at_.resize(position + 1, -1);
    if (entry_at_[position] >= 0) {
        entries_[static_cast<std::size_t>(entry_at_[position])].rate = rate;
        return;
    }
    entry_at_[position] = static_cast<int>(entries_.size());
    entries_.push_back({id, reaction, rate});
}

bool ModelMedium::contains(const std::string& id) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

// Walks the entries, since they are indexed by reaction position and not by identifier; code that
// knows the position uses rate_at instead.
double ModelMedium::at(const std::string& id) const {
    for (const Entry& e : entries_)
        if (e.id == id) return e.rate;
    throw platform::KeyError("The medium has no reaction '" + id + "'");
}

UptakeMap ModelMedium::as_map() const {
    UptakeMap out;
    for (const Entry& e : entries_) out.insert_or_assign(std::string(e.id), e.rate);
    return out;
}

// Rounding puts nearly equal conditions into one bucket of fba_results_by_conditions: growth rates
// 0.1234561 and 0.1234564 both give 0.123456. The key only narrows the search; check_previous_fbas
// still compares the unrounded values.
FBAConditionKey fba_condition_key(double optimal_growth_rate, double atpm_ratio) {
    return {platform::round_half_even(optimal_growth_rate, 6), platform::round_half_even(atpm_ratio, 2)};
}

std::string ModelDFBA::find_biomass(const Model& model, const std::string& name, const WarningCallback& warning_callback) {
    logger().debug(name + ": ... searching for biomass reaction(s):");
    std::vector<std::string> found;
    for (const auto& reaction : model.reactions()) {
        if (reaction.sbo_term != kBiomassSbo) continue;
        logger().debug(" - " + reaction.id);
        found.push_back(reaction.id);
    }
    // No match is an error, while several are only a warning: the first in model order is used,
    // and the message also goes to the callback if one was given.
    if (found.empty()) throw platform::ValueError("The model for '" + name + "' does not have a biomass reaction.");
    if (found.size() > 1) {
        const std::string message = "The model for '" + name + "' has more than one biomass reaction.\nThe biomass '" +
                                    found.front() + "' will be used for the simulation.";
        logger().warning(message);
        if (warning_callback) warning_callback(message);
    }
    return found.front();
}

ModelDFBA::ModelDFBA(Model model, OrganismParameters organism_simulation_parameters,
                     const WarningCallback& warning_callback)
    : Model(std::move(model)), organism_simulation_parameters_(std::move(organism_simulation_parameters)) {
    // The name comes first because find_biomass puts it in its messages. The pFBA copy is taken
    // last, from the model as it then stands.
    set_name(organism_simulation_parameters_.organism_name());
    biomass_ = find_biomass(*this, name(), warning_callback);
    biomass_position_ = reaction_index(biomass_);
    uptake_ = exchanges();
    // Runs parallel to uptake_: entry i holds the parameters of the exchange at position
    // uptake_[i].
    reactions_kinetic_parameters_.reserve(uptake_.size());
    for (int position : uptake_) reactions_kinetic_parameters_.emplace_back(reaction(static_cast<std::size_t>(position)).name);
    init_pfba_model();
}

// The pFBA copy is duplicated, so the source must still hold one, which a moved-from model does
// not. The flux layout stays shared by both models, which is possible because a layout is replaced
// and not altered. step_medium_ starts empty, as it is refilled before each use.
ModelDFBA::ModelDFBA(const ModelDFBA& other)
    : Model(other),
      organism_simulation_parameters_(other.organism_simulation_parameters_),
      biomass_(other.biomass_),
      biomass_position_(other.biomass_position_),
      uptake_(other.uptake_),
      reactions_kinetic_parameters_(other.reactions_kinetic_parameters_),
      pfba_model_(std::make_unique<Model>(*other.pfba_model_)),
      regulatory_knock_outs_(other.regulatory_knock_outs_),
      medium_plan_(other.medium_plan_),
      flux_roles_(other.flux_roles_),
      boundary_sides_(other.boundary_sides_),
      internal_flux_layout_(other.internal_flux_layout_),
      internal_flux_positions_(other.internal_flux_positions_),
      internal_flux_layout_for_(other.internal_flux_layout_for_),
      pfba_positions_(other.pfba_positions_),
      pfba_positions_for_(other.pfba_positions_for_),
      pfba_laid_out_alike_(other.pfba_laid_out_alike_) {
    // Results are duplicated too: with shared pointers, a change to a result of one model would
    // show in the other.
    for (const auto& [key, results] : other.fba_results_by_conditions) {
        auto& copies = fba_results_by_conditions[key];
        for (const auto& result : results) copies.push_back(std::make_shared<FBAResult>(*result));
    }
}

ModelDFBA& ModelDFBA::operator=(const ModelDFBA& other) {
    if (this != &other) {
        // The copy is completed before anything is moved in, so an exception while copying leaves
        // this model as it was.
        ModelDFBA copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ModelDFBA::ModelDFBA(ModelDFBA&&) noexcept = default;
ModelDFBA& ModelDFBA::operator=(ModelDFBA&&) noexcept = default;
ModelDFBA::~ModelDFBA() = default;

// Copies only the Model part, with the bounds and constraints of this moment. Later changes to
// this model do not reach the copy by themselves, which is why add_flux_constraint adds to both.
void ModelDFBA::init_pfba_model() {
    pfba_model_ = std::make_unique<Model>(static_cast<const Model&>(*this));
    pfba_model_->set_objective(platform::cbm::Objective::minimal_total_flux(pfba_model_->reaction_count(), "_pfba_objective"));
    pfba_model_->set_time_limit(PFBA_TIME_LIMIT);
}

int ModelDFBA::atpm_position() const { return reaction_index(ATPM_REACTION); }

void ModelDFBA::set_atpm_boundaries() {
    const int atpm = atpm_position();
    if (atpm < 0) throw platform::ValueError("The model for " + name() + " does not have an ATPM reaction.");
    // Both bounds take the same value, so the flux is fixed: a setting of 3.15 leaves exactly 3.15
    // as the only allowed flux.
    const double v = organism_simulation_parameters_.ngam_atpm();
    set_bounds(static_cast<std::size_t>(atpm), v, v);
}

void ModelDFBA::set_biomass_max_growth_rate() {
    const auto biomass = static_cast<std::size_t>(biomass_position_);
    const double max_growth_rate = organism_simulation_parameters_.max_growth_rate();
    const double lower = reaction(biomass).lower_bound;
    // The layer's own refusal would name neither the organism nor the rate.
    if (lower > max_growth_rate)
        throw platform::ValueError("The maximum growth rate " + platform::float_text(max_growth_rate) +
                                   " of the organism '" + name() + "' is below the lower bound " +
                                   platform::float_text(lower) + " of its biomass reaction '" + biomass_ + "'");
    // Only the upper bound moves. With a lower bound of 0.1, a maximum of 0.1 is accepted and
    // fixes the growth rate, while 0.05 was refused above.
    set_upper_bound(biomass, max_growth_rate);
}

void ModelDFBA::add_flux_constraint(LinearConstraint constraint) {
    // The copy may lack a reaction added to the model after it was taken:
    // resolve every term there first, so that a refused constraint reaches
    // neither model.
    LinearConstraint for_copy = constraint;
    for (auto& term : for_copy.expression.terms) {
        // A term may name its reaction by position alone. That position counts in this model only,
        // so it is turned into an identifier and then into the copy's own position.
        const std::string& id =
            term.reaction_id.empty() && term.reaction >= 0 && static_cast<std::size_t>(term.reaction) < reaction_count()
                ? reaction(static_cast<std::size_t>(term.reaction)).id
                : term.reaction_id;
        term.reaction = pfba_model_->reaction_index(id);
        term.reaction_id = id;
        if (term.reaction < 0)
            throw platform::ValueError("The constraint names reaction '" + id + "', which is not in the pFBA copy of the model '" +
                                       name() + "'");
    }
    add_constraint(std::move(constraint));
    pfba_model_->add_constraint(std::move(for_copy));
}

// --- per-step uptake bounds ---

const UptakeMap* ModelDFBA::find_own_initial_exchange_max_bounds(
    const ExchangeMaxBounds& initial_exchange_max_bounds) const {
    // Both names are the same after construction. If the model is renamed later, bounds recorded
    // under its new name win over those of the organism.
    if (const UptakeMap* own = initial_exchange_max_bounds.find(name())) return own;
    return initial_exchange_max_bounds.find(organism_simulation_parameters_.organism_name());
}

const UptakeMap& ModelDFBA::own_initial_exchange_max_bounds(const ExchangeMaxBounds& initial_exchange_max_bounds) const {
    if (const UptakeMap* own = find_own_initial_exchange_max_bounds(initial_exchange_max_bounds)) return *own;
    throw platform::ValueError("No initial maximum uptakes were recorded for the model '" + name() +
                               "' nor for its organism '" + organism_simulation_parameters_.organism_name() + "'");
}

// Returns the medium's reactions that this model has, each with its metabolites and the lookup
// hints that fill_new_medium updates. The plan is kept between steps because the names rarely need
// resolving again: it holds as long as the structure and the medium's names do.
ModelDFBA::MediumPlan& ModelDFBA::medium_plan(const CommunityMediumState& state) const {
    MediumPlan& plan = medium_plan_;
    const std::vector<std::string>& global_medium = state.medium;
    const SharedMedium* shared = state.shared_medium && *state.shared_medium ? state.shared_medium : nullptr;
    // A structure number of zero never counts as a match, so the plan is then built at each call.
    if (plan.structure == structure() && structure() != 0 && is_same_medium(plan.seen, shared, global_medium)) {
        if (shared && *shared != plan.seen) plan.seen = *shared;
        return plan;
    }
    plan = MediumPlan{};
    // Without a shared medium the plan keeps its own copy of the names, so the next comparison
    // does not depend on the caller's vector.
    plan.seen = shared ? *shared : std::make_shared<const Medium>(global_medium);
    plan.structure = structure();
    std::vector<char> seen(reaction_count(), 0);
    for (const std::string& id : global_medium) {
        const int j = reaction_index(id);
        // Names the model lacks are skipped and a repeated name counts once: "EX_a", "EX_b",
        // "EX_a" give two items. fill_new_medium adds one entry per item and relies on this.
        if (j < 0 || seen[static_cast<std::size_t>(j)]) continue;
        seen[static_cast<std::size_t>(j)] = 1;
        MediumPlan::Item item;
        item.reaction = j;
        for (const auto& [metabolite, coefficient] : reaction(static_cast<std::size_t>(j)).stoichiometry)
            item.metabolites.push_back({metabolite, 0});
        plan.items.push_back(std::move(item));
    }
    return plan;
}

ModelMedium ModelDFBA::get_new_medium_from_global_medium(const CommunityMediumState& morvex_result, double delta_t,
                                                         const ExchangeMaxBounds& initial_exchange_max_bounds) const {
    ModelMedium medium;
    fill_new_medium(morvex_result, delta_t, initial_exchange_max_bounds, medium);
    return medium;
}

const ModelMedium& ModelDFBA::step_medium_from_global_medium(const CommunityMediumState& morvex_result, double delta_t,
                                                             const ExchangeMaxBounds& initial_exchange_max_bounds) {
    // Refills one kept object instead of building a new one, so the returned reference shows the
    // new rates after the next call.
    fill_new_medium(morvex_result, delta_t, initial_exchange_max_bounds, step_medium_);
    return step_medium_;
}

// Gives each planned reaction an uptake rate from the concentrations, this organism's share of
// them, its biomass and the step. Take biomasses 0.2 (this one) and 0.6: the share 0.25 is raised
// to the floor 1/3. A concentration of 3 makes 1 available, and over a step of 0.5 the rate is 1 /
// (0.2 x 0.5) = 10, before the cap.
void ModelDFBA::fill_new_medium(const CommunityMediumState& morvex_result, double delta_t,
                                const ExchangeMaxBounds& initial_exchange_max_bounds, ModelMedium& medium) const {
    medium.clear(reaction_count());
    const UptakeMap& uptakes = own_initial_exchange_max_bounds(initial_exchange_max_bounds);
    MediumPlan& plan = medium_plan(morvex_result);

    const QuantityMap& biomass = morvex_result.biomass_concentration;
    double total = 0.0;
    for (const auto& [organism, concentration] : biomass) total += concentration;
    // The floor for n organisms is 1 / (n + 1), so 1/3 for two and 1/4 for three. It keeps a
    // scarce organism from being left with almost nothing.
    const double min_share = biomass.empty() ? 0.0 : 1.0 / (static_cast<double>(biomass.size()) + 1.0);
    // The hint belongs to the name it was found under, so a renamed model starts again without
    // one.
    if (plan.biomass_of != name()) {
        plan.biomass_of = name();
        plan.biomass_hint = {};
    }
    const double* own = find_hinted(biomass, name(), plan.biomass_hint);
    const double x = own ? *own : 0.0;
    // An organism absent from the map, or a total of zero, gets no share; the test on the total
    // also prevents a division by zero.
    const double share = total > 0.0 && own ? std::max(x / total, min_share) : 0.0;

    medium.reserve(plan.items.size());
    for (MediumPlan::Item& item : plan.items) {
        const std::string& id = reaction(static_cast<std::size_t>(item.reaction)).id;
        const double* cap = find_hinted(uptakes, id, item.cap_hint);
        // A forced secretion is not offered for uptake.
        if (cap && *cap < 0.0) continue;
        double bound = 0.0;
        for (MediumPlan::Metabolite& m : item.metabolites) {
            const std::string& metabolite = this->metabolite(static_cast<std::size_t>(m.position)).id;
            const double* c = find_hinted(morvex_result.metabolite_concentration, metabolite, m.hint);
            if (!c) continue;
            // The organism's share of what is there, spread over its biomass
            // and the step: flux x biomass x time is what it may remove.
            const double available = *c * share;
            // An organism listed with zero biomass beside living ones still has the floor share,
            // but cannot be divided by. Whatever is there is then offered without limit, and only
            // the cap below, if there is one, bounds it.
            if (x > 0.0)
                bound = available / (x * delta_t);
            else
                bound = available > 0.0 ? kInfinity : 0.0;
        }
        if (cap) {
            // The cap shrinks as the organism's own biomass grows: full at zero, half when x
            // equals BIOMASS_SELF_LIMITING_REF, a quarter at three times that. A cap of 10 becomes
            // 10, 5 and 2.5.
            const double effective_cap = *cap / (1.0 + x / BIOMASS_SELF_LIMITING_REF);
            if (bound > effective_cap) bound = effective_cap;
        }
        // Written as a negation so that a bound that is not a number also becomes zero; 3e-11 does
        // too, while 1e-10 stays.
        if (!(bound >= kSmallestBound)) bound = 0.0;
        // A rate of zero is entered as well. The reaction is then named by the medium, and
        // set_medium treats it in its first loop and not among the exchanges the medium lacks.
        medium.add(item.reaction, id, bound);
    }
}

const std::vector<ModelDFBA::BoundarySide>& ModelDFBA::boundary_sides() const {
    // The table counts as current while its length equals the number of reactions, so adding a
    // reaction makes the next call rebuild it.
    if (boundary_sides_.size() == reaction_count()) return boundary_sides_;
    boundary_sides_.assign(reaction_count(), BoundarySide::None);
    for (std::size_t j = 0; j < reaction_count(); ++j) {
        const platform::cbm::Reaction& r = reaction(j);
        if (r.is_boundary())
            boundary_sides_[j] = platform::cbm::takes_up_by_negative_flux(r) ? BoundarySide::Release : BoundarySide::Supply;
    }
    return boundary_sides_;
}

void ModelDFBA::set_medium(const ModelMedium& medium) {
    // The step sets every exchange of every organism: each boundary
    // reaction's side is known and its bounds are read by position.
    const std::vector<BoundarySide>& sides = boundary_sides();
    const std::vector<double>& lower = lower_bounds();
    const std::vector<double>& upper = upper_bounds();
    for (const ModelMedium::Entry& entry : medium.entries()) {
        const auto j = static_cast<std::size_t>(entry.reaction);
        if (j >= sides.size() || sides[j] == BoundarySide::None)
            throw platform::ValueError("Reaction '" + reaction(j).id + "' of the medium is not a boundary reaction");
        // Up to the rate; a forced release larger than it gives way.
        const bool release = sides[j] == BoundarySide::Release;
        platform::cbm::UptakeRange range = platform::cbm::uptake_range(release, lower[j], upper[j]);
        // In uptake terms, a rate of 5 turns the range -1000 to 10 into -1000 to 5. Had the least
        // been 8, it would drop to 5 with the most, so the range never runs backwards.
        range.most = entry.rate;
        range.least = std::min(range.least, range.most);
        const auto [new_lower, new_upper] = platform::cbm::flux_bounds(release, range);
        // Most steps leave some bounds as they were: nothing to set then.
        if (new_lower != lower[j] || new_upper != upper[j]) set_bounds(j, new_lower, new_upper);
    }
    // Closes the exchanges left out of the medium, among them the forced secretions that
    // fill_new_medium skipped. Without this pass they would keep the uptake allowed by an earlier
    // medium.
    for (int position : uptake_) {
        const auto j = static_cast<std::size_t>(position);
        if (medium.names(j)) continue;
        // No uptake of what the medium lacks; a forced release stays.
        const bool release = sides[j] == BoundarySide::Release;
        platform::cbm::UptakeRange range = platform::cbm::uptake_range(release, lower[j], upper[j]);
        // The range -1000 to 10 becomes -1000 to 0, while -1000 to -2, a forced release of at
        // least 2, stays as it is.
        range.most = std::min(range.most, 0.0);
        range.least = std::min(range.least, range.most);
        const auto [new_lower, new_upper] = platform::cbm::flux_bounds(release, range);
        if (new_lower != lower[j] || new_upper != upper[j]) set_bounds(j, new_lower, new_upper);
    }
}

// --- reuse of earlier results ---

std::shared_ptr<FBAResult> ModelDFBA::check_previous_fbas(const FBAResult& current_solution_fba_result,
                                                          const ModelMedium& new_model_medium) const {
    // Only the bucket with the same rounded growth rate and ATPM ratio is searched, in the order
    // its results were kept.
    const auto it = fba_results_by_conditions.find(fba_condition_key(current_solution_fba_result));
    const std::size_t candidates = it == fba_results_by_conditions.end() ? 0 : it->second.size();
    // Every step asks: the messages are built only for a log that shows them.
    const spdlog::logger& log = logger().spdlog_logger();
    if (log.should_log(spdlog::level::warn))
        logger().warning("Checking " + std::to_string(candidates) + " previous FBA results for model '" + name() +
                         "' matching growth rate " +
                         platform::float_text(current_solution_fba_result.optimal_growth_rate) + " and atpm ratio " +
                         platform::float_text(current_solution_fba_result.atpm_ratio) + ".");
    const bool debugging = log.should_log(spdlog::level::debug);
    if (candidates > 0) {
        for (const auto& previous : it->second) {
            // The two number comparisons come first and the walks over the fluxes after them, so
            // most of the work is spared when an early test fails.
            if (_check_previous_growth_rate_equals_current_growth_rate(*previous, current_solution_fba_result, EPSILON) &&
                _check_previous_atpm_ratio_equals_current_atpm_ratio(*previous, current_solution_fba_result) &&
                _check_previous_medium_matches_new_medium(*previous, new_model_medium, EPSILON) &&
                _check_previous_internal_fluxes_match_current_reactions_bounds(*previous, EPSILON) &&
                _check_previous_secretion_fluxes_match_current_reaction_bounds(*previous)) {
                if (debugging)
                    logger().debug("Found previous FBA result for model '" + name() +
                                   "' matching current medium and reaction constraints.");
                // The first fit is returned as the kept object itself, not a copy: a change
                // through this pointer changes what later steps find.
                return previous;
            }
        }
    }
    if (debugging)
        logger().debug("No previous FBA result found for model '" + name() +
                       "' matching current medium and reaction constraints.");
    return nullptr;
}

bool ModelDFBA::_check_previous_growth_rate_equals_current_growth_rate(const FBAResult& prev_fba_result,
                                                                       const FBAResult& current_solution_fba_result,
                                                                       double epsilon) {
    // The limit itself still counts as equal. A rate that is not a number compares false and so
    // never matches.
    return std::fabs(prev_fba_result.optimal_growth_rate - current_solution_fba_result.optimal_growth_rate) <= epsilon;
}

bool ModelDFBA::_check_previous_atpm_ratio_equals_current_atpm_ratio(const FBAResult& prev_fba_result,
                                                                     const FBAResult& current_solution_fba_result) {
    // Needed besides the key: ratios 0.996 and 1.004 share the key 1.00 although they are 0.008
    // apart.
    return std::fabs(prev_fba_result.atpm_ratio - current_solution_fba_result.atpm_ratio) <= ATPM_RATIO_TOLERANCE;
}

bool ModelDFBA::_check_previous_medium_matches_new_medium(const FBAResult& prev_fba_result,
                                                          const ModelMedium& new_model_medium, double epsilon) const {
    ReactionCursor cursor(*this);
    for (const auto& [id, rate] : prev_fba_result.uptake_fluxes) {
        if (!starts_with_exchange_prefix(id)) continue;
        const int j = cursor.find(id);
        // The medium must name each exchange the result took up, even one stored with a zero flux.
        if (j < 0 || !new_model_medium.names(static_cast<std::size_t>(j))) return false;
        // The test is one-sided: an earlier uptake of 4 fits a new limit of 5, since the limit is
        // only a maximum, while 5.5 fits only if epsilon is 0.5 or more.
        if (rate - new_model_medium.rate_at(static_cast<std::size_t>(j)) > epsilon) return false;
    }
    return true;
}

bool ModelDFBA::_check_previous_internal_fluxes_match_current_reactions_bounds(const FBAResult& prev_fba_result,
                                                                               double epsilon) const {
    // A result laid out by this model is read by position.
    const bool laid_out = prev_fba_result.internal_fluxes.layout() == internal_flux_layout();
    // Filled together with the layout, so positions[k] is the reaction whose identifier is the
    // layout's ids[k].
    const std::vector<int>& positions = internal_flux_positions();
    const std::vector<double>& lower = lower_bounds();
    const std::vector<double>& upper = upper_bounds();
    // Epsilon widens the bounds on both sides: with 0 to 10 and an epsilon of 0.001, a flux of
    // 10.0005 is inside and 10.002 outside.
    const auto outside = [&](const std::string& id, double flux, std::size_t j) {
        if (!(lower[j] > flux + epsilon || upper[j] < flux - epsilon)) return false;
        logger().debug("Internal " + id + " prev flux: " + platform::float_text(flux) +
                       " bounds: " + platform::float_text(lower[j]) + " " + platform::float_text(upper[j]));
        return true;
    };
    if (laid_out) {
        // By position, zeros included: the identifiers are read only for the log.
        const std::vector<std::string>& ids = prev_fba_result.internal_fluxes.layout()->ids;
        return prev_fba_result.internal_fluxes.visit([&](std::size_t k, double flux) {
            return positions[k] >= 0 && !outside(ids[k], flux, static_cast<std::size_t>(positions[k]));
        });
    }
    ReactionCursor cursor(*this);
    // A result with another layout is matched by identifier, and a reaction this model lacks rules
    // the result out.
    for (const auto& [id, flux] : prev_fba_result.internal_fluxes) {
        const int j = cursor.find(id);
        if (j < 0 || outside(id, flux, static_cast<std::size_t>(j))) return false;
    }
    return true;
}

bool ModelDFBA::_check_previous_secretion_fluxes_match_current_reaction_bounds(const FBAResult& prev_fba_result) const {
    ReactionCursor cursor(*this);
    for (const auto& [id, stored] : prev_fba_result.secretion_fluxes) {
        const int j = cursor.find(id);
        if (j < 0) return false;
        const auto& r = reaction(static_cast<std::size_t>(j));
        // Stored as an uptake (minus the secreted rate): the flux of a
        // supply-form exchange (-> A) has that sign, a release form's the other.
        const double v = platform::cbm::takes_up_by_negative_flux(r) ? -stored : stored;
        // These bounds are compared without a tolerance. A stored -3 is a secretion of 3: in
        // release form the flux is 3 and fits bounds of -10 to 1000, in supply form it is -3 and
        // needs a lower bound of -3 or less.
        if (r.lower_bound > v || r.upper_bound < v) return false;
    }
    return true;
}

// --- what the flux balance step keeps ---

const std::vector<ModelDFBA::FluxRole>& ModelDFBA::flux_roles() const {
    if (flux_roles_.size() == reaction_count()) return flux_roles_;
    flux_roles_.assign(reaction_count(), FluxRole::Internal);
    for (std::size_t j = 0; j < reaction_count(); ++j) {
        const platform::cbm::Reaction& r = reaction(j);
        // The order of the cases below matters. The biomass reaction is internal even if it has
        // one side only, as is a reaction with both sides or none. A demand is internal when its
        // first metabolite lies outside the medium, so draining a cell metabolite is not taken for
        // an exchange with the surroundings.
        const bool reactants = r.has_reactants();
        const bool products = r.has_products();
        // One side only from here on: a boundary reaction or one like it.
        if (r.id == "prot_pool_exchange")
            flux_roles_[j] = FluxRole::Skip;
        else if (static_cast<int>(j) == biomass_position_ || reactants == products)
            flux_roles_[j] = FluxRole::Internal;
        else if (r.boundary == platform::cbm::BoundaryKind::Demand &&
                 !in_medium(metabolite(static_cast<std::size_t>(r.stoichiometry.front().first))))
            flux_roles_[j] = FluxRole::Internal;
        else
            flux_roles_[j] = platform::cbm::takes_up_by_negative_flux(r) ? FluxRole::Release : FluxRole::Supply;
    }
    return flux_roles_;
}

const std::shared_ptr<const FluxLayout>& ModelDFBA::internal_flux_layout() const {
    if (internal_flux_layout_for_ == reaction_count()) return internal_flux_layout_;
    // Fetched before the positions are cleared, since the roles decide which reactions enter the
    // layout.
    const std::vector<FluxRole>& roles = flux_roles();
    auto fresh = std::make_shared<FluxLayout>();
    internal_flux_positions_.clear();
    for (std::size_t j = 0; j < reaction_count(); ++j) {
        if (roles[j] != FluxRole::Internal) continue;
        fresh->add(reaction(j).id);
        internal_flux_positions_.push_back(static_cast<int>(j));
    }
    // A new layout, never the old one changed: results made with it keep it.
    internal_flux_layout_ = std::move(fresh);
    // Recorded last: if the build above throws, the count does not match and the next call builds
    // again.
    internal_flux_layout_for_ = reaction_count();
    return internal_flux_layout_;
}

const std::vector<int>& ModelDFBA::internal_flux_positions() const {
    // Called for its effect: it brings the positions up to date with the layout.
    internal_flux_layout();
    return internal_flux_positions_;
}

const std::vector<int>& ModelDFBA::pfba_positions() const {
    const Model& copy = *pfba_model_;
    // Both counts are checked because a reaction added to either model can shift what the table
    // says.
    if (pfba_positions_.size() == copy.reaction_count() && pfba_positions_for_ == reaction_count())
        return pfba_positions_;
    pfba_positions_.assign(copy.reaction_count(), -1);
    for (std::size_t j = 0; j < copy.reaction_count(); ++j) {
        const std::string& id = copy.reaction(j).id;
        // Entry j is the place in this model of the copy's reaction j, or negative if it has none.
        // The same place is tried first, as the copy starts out in the same order, and the index
        // is asked only where the two differ.
        pfba_positions_[j] = j < reaction_count() && reaction(j).id == id ? static_cast<int>(j) : reaction_index(id);
    }
    pfba_positions_for_ = reaction_count();
    // Alike means equal counts and each reaction at its own place: a table of 0, 1, 2 qualifies,
    // 0, 2, 1 does not.
    pfba_laid_out_alike_ = copy.reaction_count() == reaction_count();
    for (std::size_t j = 0; pfba_laid_out_alike_ && j < pfba_positions_.size(); ++j)
        pfba_laid_out_alike_ = pfba_positions_[j] == static_cast<int>(j);
    return pfba_positions_;
}

bool ModelDFBA::pfba_copy_laid_out_alike() const {
    // The flag is set while the table is built, so the table has to be brought up to date before
    // the flag is read.
    pfba_positions();
    return pfba_laid_out_alike_;
}

}  // namespace morvex
