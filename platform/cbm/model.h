#pragma once
// Constraint-based metabolic model: reactions, metabolites, genes, bounds,
// objective and added linear constraints, solved by flux balance analysis
// over GLPK.
//
// Speed: every model keeps one GLPK problem that follows each change as it is
// made (a bound change touches only that column, an objective change only the
// columns whose coefficient changed), so a re-solve starts from the last
// basis. It also keeps the problems of the last two objectives it switched
// away from, each following every change too, so switching back re-solves
// from that objective's own basis. Parsimonious FBA keeps a further
// persistent problem in the same way.
// Solutions carry fluxes as a dense vector indexed by reaction position.
//
// Threads: a model belongs to one thread at a time; it holds no lock and even
// a solve changes it. Different models (copies included) may be solved on
// different threads at the same time: each owns its GLPK problems, and the
// GLPK environment (memory, terminal switch) is thread-local in the GLPK
// builds this system uses (glp_config("TLS") reports it). GLPK memory must
// be freed by the thread that allocated it, so a model handed to another
// thread leaves its problems behind and rebuilds them there at the next
// solve (one cold solve); the old ones are released with their thread's
// environment. Terminal output is switched off on the calling thread at
// each solve. A thread that ends after using GLPK should destroy its models
// and then call glp_free_env().

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cbm/gene_rule.h"
#include "platform/core/ordered_map.h"
#include "platform/core/version_token.h"

namespace platform::cbm {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The largest finite magnitude of a bound or coefficient given to the
// solver. GLPK aborts on magnitudes near the largest double (1e308), and
// its tolerances, relative to the numbers it holds, give wrong optima long
// before that (a bound of 1e19 on a six-reaction model already does).
// Real models stay far below (bounds of 1000 or 1e6, coefficients under
// 1e4); the cap leaves a margin on both sides.
inline constexpr double MAX_MODEL_MAGNITUDE = 1e15;

// A finite value past MAX_MODEL_MAGNITUDE (an infinite bound is open, not
// large).
inline bool beyond_model_magnitude(double value) {
    return value != kInfinity && value != -kInfinity && (value > MAX_MODEL_MAGNITUDE || value < -MAX_MODEL_MAGNITUDE);
}

struct Compartment {
    std::string id;
    std::string name;
};

struct Metabolite {
    std::string id;        // without the "M_" prefix
    std::string sbml_id;   // as written in the file
    std::string name;
    std::string compartment;
    std::string formula;
    double charge = 0.0;
    bool has_charge = false;
    std::string sbo_term;
    std::vector<int> reactions;  // positions of the reactions it takes part in, in model order
};

struct Gene {
    std::string id;       // without the "G_" prefix
    std::string sbml_id;
    std::string name;
    bool functional = true;
    std::vector<int> reactions;  // positions of the reactions whose rule names it
};

enum class BoundaryKind { None, Exchange, Demand, Sink };

struct Reaction {
    std::string id;       // without the "R_" prefix
    std::string sbml_id;
    std::string name;
    std::string sbo_term;
    // Metabolite position and coefficient: negative consumed, positive produced.
    std::vector<std::pair<int, double>> stoichiometry;
    double lower_bound = 0.0;
    double upper_bound = kInfinity;
    std::string gene_rule;  // text form, empty without genes
    GeneRule rule;
    std::vector<int> genes;  // positions of the genes the rule names
    BoundaryKind boundary = BoundaryKind::None;

    // Inline: the flux balance step asks them of every exchange at every step.
    bool has_reactants() const {
        for (const auto& entry : stoichiometry)
            if (entry.second < 0.0) return true;
        return false;
    }
    bool has_products() const {
        for (const auto& entry : stoichiometry)
            if (entry.second > 0.0) return true;
        return false;
    }
    std::vector<int> reactants() const;
    std::vector<int> products() const;
    bool reversible() const { return lower_bound < 0.0 && upper_bound > 0.0; }
    bool is_boundary() const { return boundary != BoundaryKind::None; }
};

// --- the uptake sign of a boundary reaction ---
// A release-form reaction (A ->) takes its metabolite up by a negative flux,
// a supply-form one (-> A) by a positive one. Every rule about uptake goes
// through this one function.
inline bool takes_up_by_negative_flux(const Reaction& reaction) { return reaction.has_reactants(); }

// A boundary reaction's bounds as uptake rates, in the unit of its flux:
// the most it may take up and the least (negative: a release it must make).
struct UptakeRange {
    double most = 0.0;
    double least = 0.0;
};
UptakeRange uptake_range(const Reaction& reaction);
// The flux bounds (lower, upper) that hold the reaction to `range`.
std::pair<double, double> flux_bounds(const Reaction& reaction, const UptakeRange& range);
// The same from the reaction's side (takes_up_by_negative_flux) and bounds,
// for callers that keep both by position.
inline UptakeRange uptake_range(bool by_negative_flux, double lower, double upper) {
    if (by_negative_flux) return {-lower, -upper};
    return {upper, lower};
}
inline std::pair<double, double> flux_bounds(bool by_negative_flux, const UptakeRange& range) {
    if (by_negative_flux) return {-range.most, -range.least};
    return {range.least, range.most};
}
// The uptake a flux of the reaction makes (negative: a release).
inline double uptake_of_flux(const Reaction& reaction, double flux) {
    return takes_up_by_negative_flux(reaction) ? -flux : flux;
}

// Net flux terms: coefficient × (forward − reverse) of a reaction.
struct LinearTerm {
    int reaction = -1;
    std::string reaction_id;
    double coefficient = 0.0;
};

struct LinearExpression {
    std::vector<LinearTerm> terms;
    // "1.0*R1 + 2.0*R2 - 1.0*R3"; "0" without terms.
    std::string text() const;
};

// lower <= expression <= upper; an infinite bound leaves that side open.
struct LinearConstraint {
    LinearExpression expression;
    double lower = -kInfinity;
    double upper = kInfinity;
    std::string name;
};

enum class Direction { Maximize, Minimize };

// Objective over the forward and reverse parts of reactions. A net term
// (reverse == -forward) weighs the net flux; other terms (the total flux
// forward + reverse) are solved on a problem with split variables.
struct ObjectiveTerm {
    int reaction = -1;
    double forward = 0.0;
    double reverse = 0.0;
};

struct Objective {
    std::vector<ObjectiveTerm> terms;  // at most one term per reaction
    Direction direction = Direction::Maximize;
    std::string name;

    bool is_net() const;
    // Sum of forward and reverse flux of every reaction, weight 1, minimised.
    static Objective minimal_total_flux(std::size_t reaction_count, std::string name = "");
};

// How a solve ended.
enum class SolveStatus { Optimal, Infeasible, Unbounded, TimeLimit, IterationLimit, Numeric, Undefined };
// "optimal", "infeasible", "unbounded", "time_limit", "iteration_limit",
// "numeric" or "undefined": the text logs and stored results hold.
const std::string& status_text(SolveStatus status);

// --- the hold ladder of parsimonious FBA ---
// The optimum is known only to the solver's tolerance: held exactly, it can
// lie a hair beyond what the second problem reaches. An infeasible hold is
// widened by growing multiples of that tolerance, 0, s, 10 s and 100 s with
// s = tolerance × (1 + |optimum|), before "infeasible" is believed.
// `solve_at(margin, last)` sets the hold widened by `margin` and solves; the
// ladder stops at the first answer that is not infeasible and returns it.
// Only the last rung's "infeasible" is reported, so only it needs a
// confirmed answer (`last`).
template <class SolveAt>
SolveStatus climb_hold_ladder(double optimum, double tolerance, SolveAt&& solve_at) {
    const double step = tolerance * (1.0 + std::fabs(optimum));
    const double margins[] = {0.0, step, 10.0 * step, 100.0 * step};
    SolveStatus status = SolveStatus::Undefined;
    for (std::size_t rung = 0; rung < std::size(margins); ++rung) {
        status = solve_at(margins[rung], rung + 1 == std::size(margins));
        if (status != SolveStatus::Infeasible) break;
    }
    return status;
}

class Solution {
public:
    Solution() = default;

    SolveStatus status() const noexcept { return status_; }
    const std::string& status_text() const noexcept { return cbm::status_text(status_); }
    bool is_optimal() const noexcept { return status_ == SolveStatus::Optimal; }
    // NaN unless optimal: values of a failed solve are never handed out.
    double objective_value() const noexcept { return objective_value_; }
    const std::vector<double>& fluxes() const noexcept { return fluxes_; }
    double flux(std::size_t reaction) const { return fluxes_.at(reaction); }
    // KeyError when the model has no reaction of that identifier, or the
    // solution no fluxes (optimize_without_fluxes).
    double flux(const std::string& reaction_id) const;
    bool has_flux(const std::string& reaction_id) const;

private:
    friend class Model;
    SolveStatus status_ = SolveStatus::Undefined;
    double objective_value_ = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> fluxes_;
    std::shared_ptr<const std::unordered_map<std::string, int>> index_;
};

class LpProblem;

class Model {
public:
    Model();
    // Virtual: models of other layers derive from this one.
    virtual ~Model();
    // Deep copy: data, bounds, gene states, objective, constraints and solver
    // settings; no open scope and a fresh solver problem.
    Model(const Model& other);
    Model& operator=(const Model& other);
    Model(Model&& other) noexcept;
    Model& operator=(Model&& other) noexcept;
    Model copy() const { return *this; }

    const std::string& id() const noexcept { return id_; }
    const std::string& name() const noexcept { return name_; }
    void set_id(std::string id) { id_ = std::move(id); }
    void set_name(std::string name) { name_ = std::move(name); }

    // --- building (reader and tests) ---
    void add_compartment(Compartment compartment);
    int add_metabolite(Metabolite metabolite);
    int add_gene(Gene gene);
    // Stoichiometry by metabolite identifier; the gene rule text creates the
    // genes it names that the model lacks. ValueError for duplicate ids,
    // unknown metabolites or crossing bounds.
    int add_reaction(const std::string& id, const std::string& name,
                     const std::vector<std::pair<std::string, double>>& stoichiometry, double lower_bound,
                     double upper_bound, const std::string& gene_rule = "", const std::string& sbo_term = "");
    int add_reaction(Reaction reaction);  // positions in `stoichiometry` and `genes` already resolved
    // Gene position for an identifier, creating the gene when absent.
    int gene_position(const std::string& id);

    // --- content ---
    const std::vector<Compartment>& compartments() const noexcept { return compartments_; }
    std::size_t reaction_count() const noexcept { return reactions_.size(); }
    std::size_t metabolite_count() const noexcept { return metabolites_.size(); }
    std::size_t gene_count() const noexcept { return genes_.size(); }
    const std::vector<Reaction>& reactions() const noexcept { return reactions_; }
    // Names the compartments, metabolites, genes and reactions as they stand
    // (identifiers, stoichiometry, rules; not bounds or gene states): a copy
    // shares it, adding any of them draws a fresh one, a model moved from
    // and an empty one have 0.
    std::uint64_t structure() const noexcept { return structure_.value(); }
    const std::vector<Metabolite>& metabolites() const noexcept { return metabolites_; }
    const std::vector<Gene>& genes() const noexcept { return genes_; }
    const Reaction& reaction(std::size_t position) const { return reactions_.at(position); }
    const Metabolite& metabolite(std::size_t position) const { return metabolites_.at(position); }
    const Gene& gene(std::size_t position) const { return genes_.at(position); }
    // Every reaction's bounds by position, as its record holds them: a step
    // that compares all of them reads two arrays instead of every record.
    const std::vector<double>& lower_bounds() const noexcept { return lower_bounds_; }
    const std::vector<double>& upper_bounds() const noexcept { return upper_bounds_; }

    bool has_reaction(const std::string& id) const;
    bool has_metabolite(const std::string& id) const;
    bool has_gene(const std::string& id) const;
    // Position, or -1.
    int reaction_index(const std::string& id) const;
    int metabolite_index(const std::string& id) const;
    int gene_index(const std::string& id) const;
    // KeyError naming the identifier when absent.
    const Reaction& reaction(const std::string& id) const;
    const Metabolite& metabolite(const std::string& id) const;
    const Gene& gene(const std::string& id) const;
    int reaction_position(const std::string& id) const;

    // Boundary reactions (one metabolite, one side) and their kinds:
    // demands by "DM_" or SBO:0000628, sinks by "SK_"/"SINK_" or SBO:0000632,
    // the others exchanges. The lists of each kind are kept as reactions are
    // added (a flux balance step reads them for every organism).
    std::vector<int> boundary() const;
    const std::vector<int>& exchanges() const noexcept { return exchanges_; }
    const std::vector<int>& demands() const noexcept { return demands_; }
    const std::vector<int>& sinks() const noexcept { return sinks_; }

    // Net flux expression of one reaction (coefficient 1).
    LinearExpression flux_expression(const std::string& reaction_id) const;

    // --- bounds: ValueError when the lower would be above the upper or a bound is NaN ---
    void set_bounds(std::size_t reaction, double lower, double upper);
    void set_bounds(const std::string& reaction_id, double lower, double upper);
    void set_lower_bound(std::size_t reaction, double lower);
    void set_lower_bound(const std::string& reaction_id, double lower);
    void set_upper_bound(std::size_t reaction, double upper);
    void set_upper_bound(const std::string& reaction_id, double upper);

    // --- medium: exchange identifier -> maximum uptake rate ---
    // Each named boundary reaction may take its metabolite up at that rate at
    // most; every exchange not named is closed for uptake.
    void set_medium(const OrderedMap<std::string, double>& medium);
    OrderedMap<std::string, double> medium() const;

    // --- genes ---
    // Marks the genes as not functional and closes (0, 0) every reaction whose
    // rule becomes false; returns the positions of those reactions.
    // KeyError for an unknown gene.
    std::vector<int> knock_out_genes(const std::vector<std::string>& gene_ids);

    // --- objective: the direction stays the one the model declares ---
    const Objective& objective() const noexcept { return objective_; }
    void set_objective(const std::string& reaction_id);
    void set_objective(const std::vector<std::pair<std::string, double>>& weighted_reactions);
    void set_objective(Objective objective);
    void set_objective_direction(Direction direction);

    // --- added linear constraints ---
    const std::vector<LinearConstraint>& constraints() const noexcept { return constraints_; }
    void add_constraint(LinearConstraint constraint);
    void add_constraints(std::vector<LinearConstraint> constraints);

    // --- solver settings ---
    // "glpk"; "cplex" and "gurobi" fall back to GLPK with a warning; anything
    // else is a ValueError.
    void set_solver(const std::string& name);
    const std::string& solver() const noexcept { return solver_; }
    void set_feasibility_tolerance(double tolerance);
    double feasibility_tolerance() const noexcept { return feasibility_tolerance_; }
    // Seconds; infinity means none.
    void set_time_limit(double seconds);
    double time_limit() const noexcept { return time_limit_; }
    // 0: silent.
    void set_verbosity(int level) { verbosity_ = level; }
    int verbosity() const noexcept { return verbosity_; }

    // --- solving ---
    Solution optimize();
    // As optimize(), for a caller that needs the status and the objective
    // value only: the solution has no fluxes.
    Solution optimize_without_fluxes();
    // As optimize(), but a warm "infeasible" that the final basis does not
    // prove is not confirmed from a fresh basis: for a caller whose next try
    // is a wider problem, to which a false answer costs one step.
    Solution optimize_unconfirmed();
    // For a model with `other`'s reactions, metabolites and constraints and a
    // total-flux objective, never solved: its first solve starts from
    // `other`'s last optimum instead of from scratch. False when that cannot
    // be done; the solve then starts as it would have.
    bool start_from_optimum_of(Model& other);
    // Status and objective value only, without the flux vector.
    double slim_optimize();
    // Parsimonious FBA: optimise, hold the objective at `fraction_of_optimum`
    // of its optimum, minimise the total absolute flux. The solution's
    // objective value is that total; a failed first solve is returned as it is.
    Solution pfba(double fraction_of_optimum = 1.0);

    // --- scopes (see ModelScope) ---
    std::size_t open_scopes() const noexcept { return scope_marks_.size(); }

private:
    friend class ModelScope;
    friend class LpProblem;

    struct Change {
        enum class Kind { Bounds, GeneState, Objective, ConstraintAdded };
        Kind kind;
        int index = -1;
        double lower = 0.0;
        double upper = 0.0;
    };

    // A loop that goes back and forth between a few objectives (growth,
    // then maintenance) re-solves each warm from its own last basis: a dual
    // run after the step's bound changes, not a primal one from another's.
    struct ParkedProblem {
        Objective objective;
        std::unique_ptr<LpProblem> problem;
    };
    static constexpr std::size_t kParkedProblems = 2;

    // Bounds in order and within the solver's magnitude pass one test (NaN
    // fails it), inline as a medium sets a score of bounds a step; the rest
    // tells what is wrong.
    void check_bounds(const Reaction& reaction, double lower, double upper) const {
        if (lower <= upper && !beyond_model_magnitude(lower) && !beyond_model_magnitude(upper)) [[likely]]
            return;
        refuse_bounds(reaction, lower, upper);
    }
    [[noreturn]] void refuse_bounds(const Reaction& reaction, double lower, double upper) const;
    void apply_bounds(std::size_t reaction, double lower, double upper);
    void apply_objective(Objective objective);
    void validate_constraint(LinearConstraint& constraint) const;
    void index_reaction(const Reaction& reaction, int position);
    std::unordered_map<std::string, int>& writable_reaction_index();
    void drop_problems();
    void begin_scope();
    void end_scope();
    LpProblem& main_problem();
    Solution solve_main(bool confirm_infeasible, bool with_fluxes = true);
    LpProblem* live(std::unique_ptr<LpProblem>& problem);
    // The parked problems that belong to this thread; others are dropped.
    std::vector<ParkedProblem>& live_parked();

    std::string id_;
    std::string name_;
    std::vector<Compartment> compartments_;
    std::vector<Reaction> reactions_;
    std::vector<double> lower_bounds_;
    std::vector<double> upper_bounds_;
    std::vector<Metabolite> metabolites_;
    std::vector<Gene> genes_;
    std::shared_ptr<std::unordered_map<std::string, int>> reaction_index_;
    std::unordered_map<std::string, int> metabolite_index_;
    std::unordered_map<std::string, int> gene_index_;
    Objective objective_;
    std::vector<LinearConstraint> constraints_;
    std::vector<int> exchanges_;
    std::vector<int> demands_;
    std::vector<int> sinks_;
    platform::VersionToken structure_;

    std::string solver_ = "glpk";
    double feasibility_tolerance_ = 1e-7;
    double time_limit_ = kInfinity;
    int verbosity_ = 0;

    std::unique_ptr<LpProblem> problem_;
    // Problems of objectives switched away from, newest last (see ParkedProblem).
    std::vector<ParkedProblem> parked_;
    std::unique_ptr<LpProblem> pfba_problem_;
    bool pfba_hold_stale_ = true;

    std::vector<Change> undo_log_;
    std::vector<Objective> saved_objectives_;
    std::vector<std::size_t> scope_marks_;
};

// Records every bound, gene-state, objective and constraint change made to
// the model while it lives and undoes them, newest first, when it ends,
// also when it ends by an exception. Scopes nest.
class ModelScope {
public:
    explicit ModelScope(Model& model);
    ~ModelScope();
    ModelScope(const ModelScope&) = delete;
    ModelScope& operator=(const ModelScope&) = delete;

private:
    Model& model_;
};

// Where the layer's warnings go (default: standard error). Set it once at
// start-up, before models are used on other threads.
void set_warning_handler(std::function<void(const std::string&)> handler);
void warn(const std::string& message);

}  // namespace platform::cbm
