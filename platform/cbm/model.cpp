/*
 * Holds a metabolic network with its flux bounds, objective and added constraints, and solves it
 * by linear programming. A change goes into the model's own tables and is also replayed into
 * whichever GLPK problems exist: the main one, those parked for earlier objectives, and the split
 * one for parsimonious solves. Adding a metabolite or reaction drops them all instead, and the
 * next solve builds afresh from the tables. A problem owned by another thread is discarded, not
 * changed. While a scope is open, the setters of bounds, objectives, constraints and gene states
 * log what they replace, and closing the scope plays that log backwards.
 */
#include "platform/cbm/model.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <iostream>
#include <iterator>
#include <unordered_set>

#include "platform/cbm/lp_problem.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace platform::cbm {

namespace {

// A function-local static is built on first use, so a warning raised during another file's static
// initialisation still finds a handler. The reference lets set_warning_handler assign through it.
std::function<void(const std::string&)>& warning_handler() {
    static std::function<void(const std::string&)> handler = [](const std::string& message) {
        std::cerr << "Warning: " << message << '\n';
    };
    return handler;
}

std::string upper(const std::string& text) {
    std::string out = text;
    // std::toupper is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An SBO term outranks the id, and the prefix test ignores case: without a term, "dm_x" is a
// demand. A single-metabolite reaction that matches nothing counts as an exchange. The
// stoichiometry must already be merged, since the entry count decides whether this is a boundary
// reaction at all.
BoundaryKind classify(const Reaction& r) {
    if (r.stoichiometry.size() != 1) return BoundaryKind::None;
    if (r.sbo_term == "SBO:0000628") return BoundaryKind::Demand;
    if (r.sbo_term == "SBO:0000632") return BoundaryKind::Sink;
    if (r.sbo_term == "SBO:0000627") return BoundaryKind::Exchange;
    const std::string id = upper(r.id);
    if (starts_with(id, "DM_")) return BoundaryKind::Demand;
    if (starts_with(id, "SK_") || starts_with(id, "SINK_")) return BoundaryKind::Sink;
    return BoundaryKind::Exchange;
}

// Weights are compared exactly and in order, and the name is ignored. The same terms in another
// order count as different, which costs a reused problem but never gives a wrong one.
bool same_objective(const Objective& a, const Objective& b) {
    if (a.direction != b.direction || a.terms.size() != b.terms.size()) return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i) {
        const ObjectiveTerm& x = a.terms[i];
        const ObjectiveTerm& y = b.terms[i];
        if (x.reaction != y.reaction || x.forward != y.forward || x.reverse != y.reverse) return false;
    }
    return true;
}

}  // namespace

// An empty function silences warnings, as warn() tests the handler before it calls it.
void set_warning_handler(std::function<void(const std::string&)> handler) { warning_handler() = std::move(handler); }

void warn(const std::string& message) {
    if (warning_handler()) warning_handler()(message);
}

// --- Reaction ---

std::vector<int> Reaction::reactants() const {
    std::vector<int> out;
    for (const auto& [met, coefficient] : stoichiometry)
        if (coefficient < 0.0) out.push_back(met);
    return out;
}

std::vector<int> Reaction::products() const {
    std::vector<int> out;
    for (const auto& [met, coefficient] : stoichiometry)
        if (coefficient > 0.0) out.push_back(met);
    return out;
}

// --- uptake ---

UptakeRange uptake_range(const Reaction& reaction) {
    return uptake_range(takes_up_by_negative_flux(reaction), reaction.lower_bound, reaction.upper_bound);
}

// Both wrappers ask takes_up_by_negative_flux for the orientation, so a range read from a
// reaction, edited and turned back into bounds keeps the same sign convention.
std::pair<double, double> flux_bounds(const Reaction& reaction, const UptakeRange& range) {
    return flux_bounds(takes_up_by_negative_flux(reaction), range);
}

// --- solve status ---

const std::string& status_text(SolveStatus status) {
    // Static strings, because the function returns a reference that must outlive the call.
    static const std::string optimal = "optimal", infeasible = "infeasible", unbounded = "unbounded",
                             time_limit = "time_limit", iteration_limit = "iteration_limit", numeric = "numeric",
                             undefined = "undefined";
    switch (status) {
        case SolveStatus::Optimal: return optimal;
        case SolveStatus::Infeasible: return infeasible;
        case SolveStatus::Unbounded: return unbounded;
        case SolveStatus::TimeLimit: return time_limit;
        case SolveStatus::IterationLimit: return iteration_limit;
        case SolveStatus::Numeric: return numeric;
        // Leaving the switch here, with no default case, lets the compiler warn when a new status
        // is not handled; a value outside the enum also ends as "undefined".
        case SolveStatus::Undefined: break;
    }
    return undefined;
}

// --- expressions and objectives ---

std::string LinearExpression::text() const {
    // The first term carries its sign directly, while later ones use it as the operator between
    // terms, so magnitudes are printed through fabs. Coefficients -2 and 3 give a leading "-" and
    // then " + ". An empty sum prints as "0" so that messages quoting a constraint still read.
    if (terms.empty()) return "0";
    std::string out;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const double c = terms[i].coefficient;
        if (i == 0)
            out += c < 0 ? "-" : "";
        else
            out += c < 0 ? " - " : " + ";
        out += float_text(std::fabs(c)) + "*" + terms[i].reaction_id;
    }
    return out;
}

// With reverse equal to -forward, the cost depends on forward minus reverse flux alone, so one
// column per reaction is enough. Weights 1 and -1 on fluxes 5 and 2 give 3; weights 1 and 1 give
// 7, which needs the split form. An empty objective counts as net.
bool Objective::is_net() const {
    return std::all_of(terms.begin(), terms.end(), [](const ObjectiveTerm& t) { return t.reverse == -t.forward; });
}

// Weight 1 in both directions charges a flux by its size: -3 runs as 3 on the reverse side and
// costs 3. Such an objective is not net, so its problem takes the split form.
Objective Objective::minimal_total_flux(std::size_t reaction_count, std::string name) {
    Objective objective;
    objective.direction = Direction::Minimize;
    objective.name = std::move(name);
    objective.terms.reserve(reaction_count);
    for (std::size_t j = 0; j < reaction_count; ++j) objective.terms.push_back({static_cast<int>(j), 1.0, 1.0});
    return objective;
}

// --- Solution ---

double Solution::flux(const std::string& reaction_id) const {
    // A solution without fluxes still knows the model's reactions.
    if (index_ && !fluxes_.empty()) {
        // The index is shared with the model that was solved. The model copies it before adding to
        // it, so the positions found here keep matching fluxes_.
        auto it = index_->find(reaction_id);
        if (it != index_->end()) return fluxes_[static_cast<std::size_t>(it->second)];
    }
    throw KeyError("The solution has no flux for reaction '" + reaction_id + "'");
}

// True does not promise a number: a failed solve that was asked for fluxes fills them with NaN.
bool Solution::has_flux(const std::string& reaction_id) const {
    return index_ && index_->count(reaction_id) != 0 && !fluxes_.empty();
}

// --- Model: construction and copies ---

Model::Model() : reaction_index_(std::make_shared<std::unordered_map<std::string, int>>()) {}

// Defined here because LpProblem is complete in this file, which the unique_ptr members need in
// order to delete it. The moves below are defaulted here for the same reason.
Model::~Model() = default;

// GLPK problems, the undo log, saved objectives and open scopes are not copied: the copy takes the
// values in force now and builds its own problem at its first solve, on whichever thread that
// runs. The reaction index is shared until one side changes it. A new data member must be added to
// this list by hand, or copies silently get its default.
Model::Model(const Model& other)
    : id_(other.id_),
      name_(other.name_),
      compartments_(other.compartments_),
      reactions_(other.reactions_),
      lower_bounds_(other.lower_bounds_),
      upper_bounds_(other.upper_bounds_),
      metabolites_(other.metabolites_),
      genes_(other.genes_),
      reaction_index_(other.reaction_index_),
      metabolite_index_(other.metabolite_index_),
      gene_index_(other.gene_index_),
      objective_(other.objective_),
      constraints_(other.constraints_),
      exchanges_(other.exchanges_),
      demands_(other.demands_),
      sinks_(other.sinks_),
      structure_(other.structure_),
      solver_(other.solver_),
      feasibility_tolerance_(other.feasibility_tolerance_),
      time_limit_(other.time_limit_),
      verbosity_(other.verbosity_) {}

Model& Model::operator=(const Model& other) {
    if (this != &other) {
        // Copying first and moving after leaves this model untouched if the copy throws. The move
        // also replaces the problems and undo log held so far with the copy's empty ones.
        Model copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The problems move along with the tables. The source is left with a null reaction index, so it
// may only be assigned to or destroyed afterwards.
Model::Model(Model&& other) noexcept = default;
Model& Model::operator=(Model&& other) noexcept = default;

// The problem, or nothing when it belongs to another thread: then it is
// dropped and rebuilt on this thread at the next solve.
LpProblem* Model::live(std::unique_ptr<LpProblem>& problem) {
    if (problem && !problem->owned_by_this_thread()) {
        problem.reset();
        // The slot's address tells whether the parsimonious problem was dropped.
        if (&problem == &pfba_problem_) pfba_hold_stale_ = true;
    }
    return problem.get();
}

std::vector<Model::ParkedProblem>& Model::live_parked() {
    // Parked problems are only a cache: losing one costs a warm start later, not a result. What
    // remains may be changed on this thread.
    std::erase_if(parked_, [](const ParkedProblem& p) { return !p.problem->owned_by_this_thread(); });
    return parked_;
}

// Needed whenever a row or column is added to the network, because the problems number theirs by
// metabolite and reaction position. Genes and compartments have neither, so adding them does not
// come here.
void Model::drop_problems() {
    problem_.reset();
    parked_.clear();
    pfba_problem_.reset();
    pfba_hold_stale_ = true;
}

std::unordered_map<std::string, int>& Model::writable_reaction_index() {
    // Solutions and copies share the index; give this model its own before changing it.
    if (reaction_index_.use_count() > 1)
        reaction_index_ = std::make_shared<std::unordered_map<std::string, int>>(*reaction_index_);
    else
        // The count is read relaxed: the last other owner, perhaps on another
        // thread (a kept model's copies), is done reading before this writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *reaction_index_;
}

void Model::add_compartment(Compartment compartment) {
    compartments_.push_back(std::move(compartment));
    structure_.renew();
}

int Model::add_metabolite(Metabolite metabolite) {
    if (metabolite_index_.count(metabolite.id))
        throw ValueError("The model already has a metabolite '" + metabolite.id + "'");
    const int position = static_cast<int>(metabolites_.size());
    // The list holds reaction positions in this model and is filled by add_reaction; one brought
    // along by the caller would refer to something else. The same holds for genes.
    metabolite.reactions.clear();
    // The index entry is made first, since the push below moves the id away.
    metabolite_index_.emplace(metabolite.id, position);
    metabolites_.push_back(std::move(metabolite));
    structure_.renew();
    drop_problems();
    return position;
}

int Model::add_gene(Gene gene) {
    if (gene_index_.count(gene.id)) throw ValueError("The model already has a gene '" + gene.id + "'");
    const int position = static_cast<int>(genes_.size());
    gene.reactions.clear();
    gene_index_.emplace(gene.id, position);
    genes_.push_back(std::move(gene));
    structure_.renew();
    return position;
}

// Adds the gene when the id is new, so a gene rule may name genes the model has not met yet.
int Model::gene_position(const std::string& id) {
    auto it = gene_index_.find(id);
    if (it != gene_index_.end()) return it->second;
    Gene gene;
    gene.id = id;
    gene.sbml_id = id;
    return add_gene(std::move(gene));
}

int Model::add_reaction(const std::string& id, const std::string& name,
                        const std::vector<std::pair<std::string, double>>& stoichiometry, double lower_bound,
                        double upper_bound, const std::string& gene_rule, const std::string& sbo_term) {
    // Resolves ids to positions, then leaves the remaining checks and the merging to the overload
    // that takes a Reaction.
    Reaction r;
    r.id = id;
    r.sbml_id = id;
    r.name = name;
    r.sbo_term = sbo_term;
    r.lower_bound = lower_bound;
    r.upper_bound = upper_bound;
    for (const auto& [met_id, coefficient] : stoichiometry) {
        const int met = metabolite_index(met_id);
        if (met < 0) throw ValueError("Reaction '" + id + "' names an unknown metabolite '" + met_id + "'");
        r.stoichiometry.emplace_back(met, coefficient);
    }
    // Parsing the rule may add genes to the model, so it comes after the metabolites are resolved:
    // an unknown metabolite then throws before any gene is created. The stored text is written
    // back from the parsed rule, not copied from the input.
    if (!gene_rule.empty()) {
        r.rule = parse_gene_rule(gene_rule, [this](const std::string& g) { return gene_position(g); });
        r.gene_rule = gene_rule_text(r.rule, [this](int g) -> const std::string& { return genes_[g].id; });
        r.genes = r.rule.genes();
    }
    return add_reaction(std::move(r));
}

// The checks all come before the first change to the tables, so a refused reaction leaves them as
// they were. Keep new checks above the point where the position is taken.
int Model::add_reaction(Reaction reaction) {
    if (reaction_index_->count(reaction.id))
        throw ValueError("The model already has a reaction '" + reaction.id + "'");
    // The gene list is derived from the rule, whatever the caller put there, so the two cannot
    // disagree.
    reaction.genes = reaction.rule.genes();
    for (int g : reaction.genes)
        if (g < 0 || static_cast<std::size_t>(g) >= genes_.size())
            throw ValueError("The gene rule of reaction '" + reaction.id + "' names a gene outside the model");
    check_bounds(reaction, reaction.lower_bound, reaction.upper_bound);
    // One entry per metabolite: a metabolite on both sides counts by its net coefficient.
    std::vector<std::pair<int, double>> merged;
    for (const auto& [met, coefficient] : reaction.stoichiometry) {
        if (met < 0 || static_cast<std::size_t>(met) >= metabolites_.size())
            throw ValueError("Reaction '" + reaction.id + "' names a metabolite outside the model");
        if (!std::isfinite(coefficient) || beyond_model_magnitude(coefficient))
            throw ValueError("The stoichiometry " + float_text(coefficient) + " of reaction '" + reaction.id +
                             "' is not a finite number within " + float_text(MAX_MODEL_MAGNITUDE) +
                             " in magnitude");
        auto it = std::find_if(merged.begin(), merged.end(), [m = met](const auto& e) { return e.first == m; });
        if (it == merged.end())
            merged.emplace_back(met, coefficient);
        else
            it->second += coefficient;
    }
    // Must run before classify, which counts entries: A at -1 with B at -1 and again at +1 leaves
    // A alone, and the reaction becomes a boundary reaction.
    std::erase_if(merged, [](const auto& e) { return e.second == 0.0; });
    reaction.stoichiometry = std::move(merged);
    reaction.boundary = classify(reaction);
    const int position = static_cast<int>(reactions_.size());
    for (const auto& entry : reaction.stoichiometry)
        metabolites_[static_cast<std::size_t>(entry.first)].reactions.push_back(position);
    // Lets knock_out_genes go from a gene straight to the reactions it can affect.
    for (int g : reaction.genes) genes_[static_cast<std::size_t>(g)].reactions.push_back(position);
    writable_reaction_index().emplace(reaction.id, position);
    switch (reaction.boundary) {
        case BoundaryKind::Exchange: exchanges_.push_back(position); break;
        case BoundaryKind::Demand: demands_.push_back(position); break;
        case BoundaryKind::Sink: sinks_.push_back(position); break;
        case BoundaryKind::None: break;
    }
    // These two arrays repeat the reaction's bounds at the same position. apply_bounds writes both
    // places, and set_bounds compares against the arrays, so they must stay equal.
    lower_bounds_.push_back(reaction.lower_bound);
    upper_bounds_.push_back(reaction.upper_bound);
    reactions_.push_back(std::move(reaction));
    structure_.renew();
    drop_problems();
    return position;
}

// --- lookups ---

bool Model::has_reaction(const std::string& id) const { return reaction_index_->count(id) != 0; }
bool Model::has_metabolite(const std::string& id) const { return metabolite_index_.count(id) != 0; }
bool Model::has_gene(const std::string& id) const { return gene_index_.count(id) != 0; }

// The index lookups answer -1 for an unknown id, for callers that word their own error;
// reaction_position and the getters by id throw KeyError instead.
int Model::reaction_index(const std::string& id) const {
    auto it = reaction_index_->find(id);
    return it == reaction_index_->end() ? -1 : it->second;
}

int Model::metabolite_index(const std::string& id) const {
    auto it = metabolite_index_.find(id);
    return it == metabolite_index_.end() ? -1 : it->second;
}

int Model::gene_index(const std::string& id) const {
    auto it = gene_index_.find(id);
    return it == gene_index_.end() ? -1 : it->second;
}

int Model::reaction_position(const std::string& id) const {
    const int j = reaction_index(id);
    if (j < 0) throw KeyError("Reaction '" + id + "' is not in the model '" + name_ + "'");
    return j;
}

// The reference points into a vector, so adding a reaction may leave it dangling.
const Reaction& Model::reaction(const std::string& id) const {
    return reactions_[static_cast<std::size_t>(reaction_position(id))];
}

const Metabolite& Model::metabolite(const std::string& id) const {
    const int i = metabolite_index(id);
    if (i < 0) throw KeyError("Metabolite '" + id + "' is not in the model '" + name_ + "'");
    return metabolites_[static_cast<std::size_t>(i)];
}

const Gene& Model::gene(const std::string& id) const {
    const int g = gene_index(id);
    if (g < 0) throw KeyError("Gene '" + id + "' is not in the model '" + name_ + "'");
    return genes_[static_cast<std::size_t>(g)];
}

std::vector<int> Model::boundary() const {
    std::vector<int> out;
    for (std::size_t j = 0; j < reactions_.size(); ++j)
        if (reactions_[j].is_boundary()) out.push_back(static_cast<int>(j));
    return out;
}


LinearExpression Model::flux_expression(const std::string& reaction_id) const {
    const int j = reaction_position(reaction_id);
    LinearExpression expression;
    // The term carries both position and id, so validate_constraint can refuse an expression taken
    // from a model that orders its reactions differently.
    expression.terms.push_back({j, reaction_id, 1.0});
    return expression;
}

// --- bounds ---

void Model::refuse_bounds(const Reaction& reaction, double lower, double upper) const {
    // NaN is tested first because it fails every ordering comparison and would otherwise be
    // reported as crossed bounds. The last throw is unconditional, so this function is only for
    // bounds already found to be bad.
    if (std::isnan(lower) || std::isnan(upper))
        throw ValueError("A bound of reaction '" + reaction.id + "' is not a number");
    for (const double bound : {lower, upper})
        if (beyond_model_magnitude(bound))
            throw ValueError("The bound " + float_text(bound) + " of reaction '" + reaction.id +
                             "' is too large for the solver (more than " + float_text(MAX_MODEL_MAGNITUDE) +
                             " in magnitude)");
    throw ValueError("The lower bound " + float_text(lower) + " of reaction '" + reaction.id +
                     "' is above its upper bound " + float_text(upper));
}

// Inline into the bound setter, which a medium calls a score of times a step.
[[gnu::always_inline]] inline void Model::apply_bounds(std::size_t reaction, double lower, double upper) {
    // Neither checks nor logs. set_bounds does both beforehand, and end_scope comes here directly
    // so that undoing a change does not record a new one.
    Reaction& r = reactions_[reaction];
    r.lower_bound = lower;
    r.upper_bound = upper;
    lower_bounds_[reaction] = lower;
    upper_bounds_[reaction] = upper;
    // A medium sets a score of bounds a step: the thread is asked once, and
    // problems of another thread are dropped as live() drops them.
    const std::thread::id here = std::this_thread::get_id();
    const auto set_on = [&](std::unique_ptr<LpProblem>& problem) {
        // With no problem there is nothing to update: the next one built reads the tables written
        // above.
        if (!problem) return;
        if (problem->owner() == here)
            problem->set_bounds(static_cast<int>(reaction), lower, upper);
        else
            live(problem);
    };
    set_on(problem_);
    // Erasing inside the loop would invalidate its iterators, so foreign problems are only noted
    // here and removed afterwards.
    bool foreign = false;
    for (ParkedProblem& parked : parked_) {
        if (parked.problem->owner() == here)
            parked.problem->set_bounds(static_cast<int>(reaction), lower, upper);
        else
            foreign = true;
    }
    if (foreign) live_parked();
    set_on(pfba_problem_);
}

void Model::set_bounds(std::size_t reaction, double lower, double upper) {
    // at() throws for a position outside the model; the unchecked indexing further down, here and
    // in apply_bounds, relies on that.
    const Reaction& r = reactions_.at(reaction);
    // Bounds already held were checked when they were set.
    if (lower_bounds_[reaction] == lower && upper_bounds_[reaction] == upper) return;
    check_bounds(r, lower, upper);
    // r refers to the live reaction, so its old bounds have to be logged before apply_bounds
    // overwrites them.
    if (!scope_marks_.empty())
        undo_log_.push_back({Change::Kind::Bounds, static_cast<int>(reaction), r.lower_bound, r.upper_bound});
    apply_bounds(reaction, lower, upper);
}

void Model::set_bounds(const std::string& reaction_id, double lower, double upper) {
    set_bounds(static_cast<std::size_t>(reaction_position(reaction_id)), lower, upper);
}

void Model::set_lower_bound(std::size_t reaction, double lower) {
    // The new value is paired with the other bound in force. Going from [0, 10] to [20, 30] by
    // raising the lower bound first would form the crossed pair (20, 10); set both at once for
    // such a move.
    set_bounds(reaction, lower, reactions_.at(reaction).upper_bound);
}

void Model::set_lower_bound(const std::string& reaction_id, double lower) {
    set_lower_bound(static_cast<std::size_t>(reaction_position(reaction_id)), lower);
}

void Model::set_upper_bound(std::size_t reaction, double upper) {
    set_bounds(reaction, reactions_.at(reaction).lower_bound, upper);
}

void Model::set_upper_bound(const std::string& reaction_id, double upper) {
    set_upper_bound(static_cast<std::size_t>(reaction_position(reaction_id)), upper);
}

// --- medium ---

void Model::set_medium(const OrderedMap<std::string, double>& medium) {
    struct NewBounds {
        std::size_t reaction;
        double lower, upper;
    };
    // Changes are gathered first and applied at the end, so an unknown id, a non-boundary reaction
    // or a bad rate throws before a single bound has moved.
    std::vector<NewBounds> changes;
    std::vector<char> named(reactions_.size(), 0);
    for (const auto& [id, rate] : medium) {
        const std::size_t j = static_cast<std::size_t>(reaction_position(id));
        const Reaction& r = reactions_[j];
        if (!r.is_boundary()) throw ValueError("Reaction '" + id + "' of the medium is not a boundary reaction");
        if (std::isnan(rate)) throw ValueError("The medium's uptake rate of '" + id + "' is not a number");
        named[j] = 1;
        UptakeRange range = uptake_range(r);
        // Only the largest uptake is replaced; the other end of the range stays, so a limit on
        // secretion survives.
        range.most = rate;
        const auto [lower, upper] = flux_bounds(r, range);
        check_bounds(r, lower, upper);
        changes.push_back({j, lower, upper});
    }
    for (std::size_t j = 0; j < reactions_.size(); ++j) {
        const Reaction& r = reactions_[j];
        // An unnamed demand or sink keeps its bounds, although the medium may name one.
        if (named[j] || r.boundary != BoundaryKind::Exchange) continue;
        // Closed for uptake; a forced uptake becomes none.
        UptakeRange range = uptake_range(r);
        // In uptake terms, a range from -1000 to 10 becomes -1000 to 0, which leaves secretion
        // open, and a forced range from 2 to 10 becomes 0 to 0. Without lowering the least value,
        // the latter would cross at 2 and 0.
        range.most = 0.0;
        range.least = std::min(range.least, 0.0);
        const auto [lower, upper] = flux_bounds(r, range);
        changes.push_back({j, lower, upper});
    }
    // Going through set_bounds logs each change for an open scope and skips reactions whose bounds
    // do not change.
    for (const NewBounds& b : changes) set_bounds(b.reaction, b.lower, b.upper);
}

OrderedMap<std::string, double> Model::medium() const {
    OrderedMap<std::string, double> out;
    for (const Reaction& r : reactions_) {
        // Lists exchanges alone, so a rate that set_medium gave to a demand or sink does not come
        // back here. Exchanges that cannot take up are left out.
        if (r.boundary != BoundaryKind::Exchange) continue;
        const double uptake = uptake_range(r).most;
        if (uptake > 0.0) out.insert_or_assign(r.id, uptake);
    }
    return out;
}

// --- genes ---

std::vector<int> Model::knock_out_genes(const std::vector<std::string>& gene_ids) {
    // All ids are resolved before any gene is switched off, so an unknown one throws with the
    // model unchanged.
    std::vector<int> targets;
    for (const std::string& id : gene_ids) {
        const int g = gene_index(id);
        if (g < 0) throw KeyError("Gene '" + id + "' is not in the model '" + name_ + "'");
        targets.push_back(g);
    }
    std::vector<char> touched(reactions_.size(), 0);
    for (int g : targets) {
        Gene& gene = genes_[static_cast<std::size_t>(g)];
        // A gene that is already off, or named twice, gets no second entry. The first number is
        // the state to restore, 1.0 for functional, which end_scope reads back from the entry's
        // lower field.
        if (gene.functional && !scope_marks_.empty()) undo_log_.push_back({Change::Kind::GeneState, g, 1.0, 0.0});
        gene.functional = false;
        for (int j : gene.reactions) touched[static_cast<std::size_t>(j)] = 1;
    }
    // Rules are evaluated after all targets are off, with earlier knock-outs included. For "A or
    // B", losing A keeps the reaction open; losing both in one call, or one after the other,
    // closes it.
    std::vector<char> states(genes_.size());
    for (std::size_t g = 0; g < genes_.size(); ++g) states[g] = genes_[g].functional ? 1 : 0;
    std::vector<int> closed;
    for (std::size_t j = 0; j < reactions_.size(); ++j) {
        // Reactions without a target gene are not looked at, so one closed by an earlier call is
        // reported again only if a gene named now also belongs to it.
        if (!touched[j] || reactions_[j].rule.empty()) continue;
        if (!reactions_[j].rule.evaluate(states)) {
            set_bounds(j, 0.0, 0.0);
            closed.push_back(static_cast<int>(j));
        }
    }
    return closed;
}

// --- objective ---

void Model::set_objective(const std::string& reaction_id) {
    Objective objective;
    // The direction in force is kept. The weights 1 and -1 make the term count net flux.
    objective.direction = objective_.direction;
    objective.terms.push_back({reaction_position(reaction_id), 1.0, -1.0});
    set_objective(std::move(objective));
}

void Model::set_objective(const std::vector<std::pair<std::string, double>>& weighted_reactions) {
    Objective objective;
    objective.direction = objective_.direction;
    for (const auto& [id, weight] : weighted_reactions)
        objective.terms.push_back({reaction_position(id), weight, -weight});
    set_objective(std::move(objective));
}

void Model::set_objective(Objective objective) {
    for (const ObjectiveTerm& term : objective.terms) {
        if (term.reaction < 0 || static_cast<std::size_t>(term.reaction) >= reactions_.size())
            throw ValueError("An objective term names a reaction outside the model '" + name_ + "'");
        if (std::isnan(term.forward) || std::isnan(term.reverse))
            throw ValueError("An objective coefficient of reaction '" +
                             reactions_[static_cast<std::size_t>(term.reaction)].id + "' is not a number");
        if (std::isinf(term.forward) || std::isinf(term.reverse) || beyond_model_magnitude(term.forward) ||
            beyond_model_magnitude(term.reverse))
            throw ValueError("An objective coefficient of reaction '" +
                             reactions_[static_cast<std::size_t>(term.reaction)].id +
                             "' is not a finite number within " + float_text(MAX_MODEL_MAGNITUDE) + " in magnitude");
    }
    // Merge repeated reactions, keep the order of first appearance. A single
    // term, as the community loop sets twice a step, has nothing to merge.
    if (objective.terms.size() > 1) {
        std::vector<ObjectiveTerm> merged;
        merged.reserve(objective.terms.size());
        // Objectives of a few terms are merged without a hash.
        std::unordered_map<int, std::size_t> seen;
        const bool hashed = objective.terms.size() > 16;
        for (const ObjectiveTerm& term : objective.terms) {
            // The size of merged stands for "not seen yet", and both searches leave it in place
            // for a new reaction. With terms on reactions 4, 7 and 4, the third finds position 0
            // and its weights are added there.
            std::size_t at = merged.size();
            if (hashed) {
                at = seen.emplace(term.reaction, merged.size()).first->second;
            } else {
                for (std::size_t k = 0; k < merged.size(); ++k)
                    if (merged[k].reaction == term.reaction) at = k;
            }
            if (at == merged.size()) {
                merged.push_back(term);
            } else {
                merged[at].forward += term.forward;
                merged[at].reverse += term.reverse;
            }
        }
        objective.terms = std::move(merged);
    }
    // Compared after merging, so repeated terms can still match. A match keeps the problem with
    // its basis and writes no log entry.
    if (same_objective(objective, objective_)) {
        objective_.name = objective.name;
        return;
    }
    if (!scope_marks_.empty()) {
        // A copy is saved because apply_objective may move objective_ away. The log entry holds
        // its place in the stack of saved objectives; undo runs backwards, so that place is the
        // top again when it is needed.
        saved_objectives_.push_back(objective_);
        undo_log_.push_back({Change::Kind::Objective, static_cast<int>(saved_objectives_.size() - 1), 0.0, 0.0});
    }
    apply_objective(std::move(objective));
}

void Model::set_objective_direction(Direction direction) {
    // The direction is part of what identifies an objective, so a flip takes the full path and may
    // bring back a problem parked under the other direction.
    Objective objective = objective_;
    objective.direction = direction;
    set_objective(std::move(objective));
}

// Tries to keep a warm start: take back the problem parked for this objective, else rewrite the
// costs of the current one, else leave the slot empty for main_problem to fill. objective_ must
// hold the old objective until the end, as it labels the parked problem and names the costs to
// clear.
void Model::apply_objective(Objective objective) {
    std::vector<ParkedProblem>& parked = live_parked();
    const auto back = std::find_if(parked.begin(), parked.end(),
                                   [&](const ParkedProblem& p) { return same_objective(p.objective, objective); });
    if (back != parked.end()) {
        std::unique_ptr<LpProblem> returning = std::move(back->problem);
        // Taking one problem out before parking another keeps the number of parked ones from
        // growing.
        parked.erase(back);
        // The objective left goes with its problem: the new one replaces it below.
        if (live(problem_)) parked.push_back({std::move(objective_), std::move(problem_)});
        problem_ = std::move(returning);
    } else if (live(problem_)) {
        // The objective left keeps its solved problem, basis and all.
        const auto needed = objective.is_net() ? LpProblem::Form::Net : LpProblem::Form::Split;
        // New entries go to the back, so the front is the one parked longest ago. A problem
        // without a basis is not parked here, as it has no warm start to offer.
        if (problem_->has_basis() && parked.size() == kParkedProblems) parked.erase(parked.begin());
        // The two forms have different columns, so the costs cannot be rewritten in place. The old
        // problem is parked or dropped, and main_problem builds one of the needed form at the next
        // solve.
        if (problem_->form() != needed) {
            if (problem_->has_basis()) parked.push_back({std::move(objective_), std::move(problem_)});
            problem_.reset();
        } else {
            // A copy is parked because the original goes on under the new costs; both then start
            // from the same basis.
            if (problem_->has_basis()) parked.push_back({objective_, problem_->copy()});
            // Old costs are cleared before new ones are set: a reaction only in the old objective
            // would otherwise keep its cost, and in the reverse order a reaction in both would
            // lose its new one.
            for (const ObjectiveTerm& term : objective_.terms) problem_->set_objective_term(term.reaction, 0.0, 0.0);
            for (const ObjectiveTerm& term : objective.terms)
                problem_->set_objective_term(term.reaction, term.forward, term.reverse);
            problem_->set_direction(objective.direction);
        }
    }
    objective_ = std::move(objective);
    // The parsimonious problem still holds the old objective in its first row; pfba() rewrites
    // that row before using it.
    pfba_hold_stale_ = true;
}

// --- constraints ---

void Model::validate_constraint(LinearConstraint& constraint) const {
    std::vector<LinearTerm> merged;
    for (LinearTerm term : constraint.expression.terms) {
        // A term may give its reaction by id with a negative position, by position with an empty
        // id, or by both, which must then agree.
        if (term.reaction < 0) term.reaction = reaction_index(term.reaction_id);
        if (term.reaction < 0 || static_cast<std::size_t>(term.reaction) >= reactions_.size() ||
            (!term.reaction_id.empty() && reactions_[static_cast<std::size_t>(term.reaction)].id != term.reaction_id))
            throw ValueError("The constraint names reaction '" + term.reaction_id + "', which is not in the model '" +
                             name_ + "'");
        if (!std::isfinite(term.coefficient))
            throw ValueError("The constraint's coefficient of reaction '" + term.reaction_id + "' is not finite");
        if (beyond_model_magnitude(term.coefficient))
            throw ValueError("The constraint's coefficient " + float_text(term.coefficient) + " of reaction '" +
                             term.reaction_id + "' is too large for the solver (more than " +
                             float_text(MAX_MODEL_MAGNITUDE) + " in magnitude)");
        term.reaction_id = reactions_[static_cast<std::size_t>(term.reaction)].id;
        // GLPK takes a column only once per row, so repeated reactions are summed: 2 and 3 on the
        // same one become a single term of 5.
        auto it = std::find_if(merged.begin(), merged.end(), [&](const LinearTerm& t) { return t.reaction == term.reaction; });
        if (it == merged.end())
            merged.push_back(std::move(term));
        else
            it->coefficient += term.coefficient;
    }
    // Put in place before the bounds are checked, because those messages print the expression.
    constraint.expression.terms = std::move(merged);
    if (std::isnan(constraint.lower) || std::isnan(constraint.upper))
        throw ValueError("A bound of the constraint " + constraint.expression.text() + " is not a number");
    for (const double bound : {constraint.lower, constraint.upper})
        if (beyond_model_magnitude(bound))
            throw ValueError("The bound " + float_text(bound) + " of the constraint " + constraint.expression.text() +
                             " is too large for the solver (more than " + float_text(MAX_MODEL_MAGNITUDE) +
                             " in magnitude)");
    if (constraint.lower > constraint.upper)
        throw ValueError("The lower bound " + float_text(constraint.lower) + " of the constraint " +
                         constraint.expression.text() + " is above its upper bound " + float_text(constraint.upper));
}

void Model::add_constraint(LinearConstraint constraint) {
    std::vector<LinearConstraint> one;
    one.push_back(std::move(constraint));
    add_constraints(std::move(one));
}

void Model::add_constraints(std::vector<LinearConstraint> constraints) {
    // All or nothing: check every constraint before adding the first.
    for (LinearConstraint& constraint : constraints) validate_constraint(constraint);
    // Existing problems receive the constraint before it is moved into constraints_; later ones
    // read it from there. All therefore hold the same constraints in the same order, which
    // removing the last one on undo depends on. The log entry needs no index for that reason.
    for (LinearConstraint& constraint : constraints) {
        if (LpProblem* p = live(problem_)) p->add_constraint(constraint);
        for (ParkedProblem& parked : live_parked()) parked.problem->add_constraint(constraint);
        if (LpProblem* p = live(pfba_problem_)) p->add_constraint(constraint);
        constraints_.push_back(std::move(constraint));
        if (!scope_marks_.empty()) undo_log_.push_back({Change::Kind::ConstraintAdded, -1, 0.0, 0.0});
    }
}

// --- solver settings ---

void Model::set_solver(const std::string& name) {
    // Nothing is stored: the call only accepts the name, warns that another known solver is
    // replaced, or refuses.
    if (name == "glpk") return;
    if (name == "cplex" || name == "gurobi") {
        warn("The solver '" + name + "' is not available; the model '" + name_ + "' is solved with 'glpk'.");
        return;
    }
    throw ValueError("Unknown solver '" + name + "': expected 'glpk', 'cplex' or 'gurobi'");
}

void Model::set_feasibility_tolerance(double tolerance) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // value is passed along with each solve, so existing problems need no update.
    if (!(tolerance > 0.0 && tolerance < 1.0))
        throw ValueError("The feasibility tolerance must lie between 0 and 1, not " + float_text(tolerance));
    feasibility_tolerance_ = tolerance;
}

void Model::set_time_limit(double seconds) {
    // NaN needs its own test, as it is not below zero. Infinity passes and means no limit.
    if (std::isnan(seconds) || seconds < 0.0)
        throw ValueError("The solver time limit must not be negative, not " + float_text(seconds));
    time_limit_ = seconds;
}

// --- solving ---

LpProblem& Model::main_problem() {
    // Built only when a solve or a basis transfer needs it, from the tables as they stand, so
    // bounds, objective and constraints changed before then are included.
    if (!live(problem_)) {
        const auto form = objective_.is_net() ? LpProblem::Form::Net : LpProblem::Form::Split;
        problem_ = std::make_unique<LpProblem>(*this, form, false);
    }
    return *problem_;
}

Solution Model::optimize() { return solve_main(true); }

// Saves reading one value per reaction. Such a solution has a status and objective value, but
// flux() throws for any id.
Solution Model::optimize_without_fluxes() { return solve_main(true, false); }

// Lets this model's first solve start at the optimum the other model reached. False means a normal
// start, not an error; when the other has no usable problem, this model's is not built either.
bool Model::start_from_optimum_of(Model& other) {
    LpProblem* theirs = live(other.problem_);
    return theirs && main_problem().take_basis_of(*theirs);
}

Solution Model::optimize_unconfirmed() { return solve_main(false); }

// The objective value is set only at an optimum. After any other status the fluxes, if asked for,
// are all NaN, so reading one shows the failure without throwing.
Solution Model::solve_main(bool confirm_infeasible, bool with_fluxes) {
    LpProblem& problem = main_problem();
    Solution solution;
    solution.index_ = reaction_index_;
    solution.status_ = problem.solve({feasibility_tolerance_, time_limit_, verbosity_, confirm_infeasible});
    if (solution.is_optimal()) {
        solution.objective_value_ = problem.objective_value();
        if (with_fluxes) problem.read_fluxes(solution.fluxes_);
    } else if (with_fluxes) {
        solution.fluxes_.assign(reactions_.size(), std::numeric_limits<double>::quiet_NaN());
    }
    return solution;
}

// Skips building a Solution. NaN stands for any status but optimal, so a caller that must tell
// infeasible from a time limit needs optimize().
double Model::slim_optimize() {
    LpProblem& problem = main_problem();
    const SolveStatus status = problem.solve({feasibility_tolerance_, time_limit_, verbosity_});
    return status == SolveStatus::Optimal ? problem.objective_value() : std::numeric_limits<double>::quiet_NaN();
}

// Solves twice: first for the optimum, then for the smallest total flux with the objective held
// near that optimum. If the first solve fails, its solution is returned as it is.
Solution Model::pfba(double fraction_of_optimum) {
    if (!(fraction_of_optimum >= 0.0 && fraction_of_optimum <= 1.0))
        throw ValueError("The fraction of the optimum must lie between 0 and 1, not " + float_text(fraction_of_optimum));
    Solution first = optimize();
    if (!first.is_optimal()) return first;
    const double optimum = first.objective_value();

    if (!live(pfba_problem_)) {
        pfba_problem_ = std::make_unique<LpProblem>(*this, LpProblem::Form::Split, true);
        pfba_hold_stale_ = false;
        // The result can be ignored: when the main problem is not net, nothing is transferred and
        // the first parsimonious solve simply starts cold.
        pfba_problem_->take_basis_of(main_problem());
    }
    if (pfba_hold_stale_) {
        // A problem kept from an earlier call has followed changes of bounds and constraints, but
        // not of the objective.
        pfba_problem_->set_hold_expression(objective_);
        pfba_hold_stale_ = false;
    }
    // Held within (1 - fraction) of the optimum's size, on the side away from the optimum.
    const double slack = (1.0 - fraction_of_optimum) * std::fabs(optimum);
    Solution solution;
    solution.index_ = reaction_index_;
    // Each call of the lambda is one try with its own margin. `last` is passed as the confirm
    // flag, so an infeasible answer gets its costly cold confirmation only where no wider try
    // follows.
    solution.status_ = climb_hold_ladder(optimum, feasibility_tolerance_, [&](double margin, bool last) {
        // With an optimum of 10 and a fraction of 0.9 the slack is 1, and a maximum is held at 9
        // or more, less the margin. For an optimum of -10 the hold is -11; multiplying by the
        // fraction would ask for -9, better than the optimum, and be infeasible.
        if (objective_.direction == Direction::Maximize)
            pfba_problem_->set_hold_bounds(optimum - slack - margin, kInfinity);
        else
            pfba_problem_->set_hold_bounds(-kInfinity, optimum + slack + margin);
        return pfba_problem_->solve({feasibility_tolerance_, time_limit_, verbosity_, last});
    });
    if (solution.is_optimal()) {
        // This is the total flux that was minimised, not the value of the model's own objective.
        solution.objective_value_ = pfba_problem_->objective_value();
        pfba_problem_->read_fluxes(solution.fluxes_);
    } else {
        solution.fluxes_.assign(reactions_.size(), std::numeric_limits<double>::quiet_NaN());
    }
    return solution;
}

// --- scopes ---

void Model::begin_scope() { scope_marks_.push_back(undo_log_.size()); }

// Undoes what was logged since the matching begin_scope and leaves an outer scope's entries below
// the mark alone. Added reactions, metabolites and genes are not logged and stay. Without an open
// scope it does nothing.
void Model::end_scope() {
    if (scope_marks_.empty()) return;
    const std::size_t mark = scope_marks_.back();
    // Newest first: a bound taken from 10 to 5 and then to 0 goes back to 5 and ends at 10.
    while (undo_log_.size() > mark) {
        // A copy, since pop_back destroys the entry.
        const Change change = undo_log_.back();
        undo_log_.pop_back();
        switch (change.kind) {
            case Change::Kind::Bounds:
                // Uses the apply function, not the setter: the mark is still on the stack, so a
                // setter would log its own change and the log would not shrink.
                apply_bounds(static_cast<std::size_t>(change.index), change.lower, change.upper);
                break;
            case Change::Kind::GeneState:
                genes_[static_cast<std::size_t>(change.index)].functional = change.lower != 0.0;
                break;
            case Change::Kind::Objective:
                // If the old objective's problem is still parked, it comes back here with its
                // basis, so the next solve can start warm.
                apply_objective(std::move(saved_objectives_[static_cast<std::size_t>(change.index)]));
                saved_objectives_.pop_back();
                break;
            case Change::Kind::ConstraintAdded:
                // The last constraint is the right one, because constraints added after it have
                // already been undone. Each live problem drops its matching row to stay in step.
                constraints_.pop_back();
                if (LpProblem* p = live(problem_)) p->remove_last_constraint();
                for (ParkedProblem& parked : live_parked()) parked.problem->remove_last_constraint();
                if (LpProblem* p = live(pfba_problem_)) p->remove_last_constraint();
                break;
        }
    }
    scope_marks_.pop_back();
}

// Pairs the scope with a C++ block, so changes are undone on early returns and exceptions too. The
// model must outlive this object, and nested scopes must end innermost first, as local objects do.
ModelScope::ModelScope(Model& model) : model_(model) { model_.begin_scope(); }

ModelScope::~ModelScope() { model_.end_scope(); }

}  // namespace platform::cbm
