#pragma once
// The GLPK problem behind a model (internal to the modelling layer).
//
// Columns: one per reaction (net form), or a forward and a reverse column per
// reaction (split form, for objectives on total flux). Rows: an optional
// objective-hold row first, then one balance row per metabolite, then one
// row per added constraint.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glpk.h>

#include "platform/cbm/model.h"

namespace platform::cbm {

struct SolveSettings {
    double feasibility_tolerance = 1e-7;
    double time_limit = kInfinity;  // seconds
    int verbosity = 0;
    // An "infeasible" answer that the final basis does not prove is confirmed
    // from a fresh basis, since GLPK's warm runs can answer it falsely. A
    // caller that tries a wider problem next can take the answer as it is.
    bool confirm_infeasible = true;
};

class LpProblem {
public:
    enum class Form { Net, Split };

    // Builds the problem from the model as it stands. With `hold_row`, row 1
    // holds the model's objective expression (for parsimonious FBA) and the
    // problem minimises the total flux.
    LpProblem(const Model& model, Form form, bool hold_row);
    ~LpProblem();
    LpProblem(const LpProblem&) = delete;
    LpProblem& operator=(const LpProblem&) = delete;
    // A copy with the same basis, built on this thread from a problem of
    // this thread; its first solve factorises the basis anew.
    std::unique_ptr<LpProblem> copy() const;
    // Gives this split problem, never solved, the basis of `net`'s optimum:
    // each reaction's forward or reverse column stands for its net column,
    // and the hold row is basic. That point is feasible for any hold the
    // optimum meets, so a parsimonious solve starts there, not from scratch.
    // False (and nothing changed) unless `net` is a net problem whose last
    // solve ended optimal, with this one's rows and reactions.
    bool take_basis_of(const LpProblem& net);

    Form form() const noexcept { return form_; }
    bool has_basis() const noexcept { return has_basis_; }
    // GLPK keeps each thread's memory apart: a problem may only be changed
    // or deleted on the thread that built it.
    bool owned_by_this_thread() const { return owner_ == std::this_thread::get_id(); }
    std::thread::id owner() const noexcept { return owner_; }
    glp_prob* raw() noexcept { return problem_; }

    void set_bounds(int reaction, double lower, double upper);
    void set_objective_term(int reaction, double forward, double reverse);
    void set_direction(Direction direction);
    void add_constraint(const LinearConstraint& constraint);
    void remove_last_constraint();
    void set_hold_expression(const Objective& objective);
    void set_hold_bounds(double lower, double upper);

    // Runs the simplex method, warm from the last basis when there is one,
    // cold when there is none or the warm run does not end cleanly. An
    // infeasible answer is confirmed by a cold run unless its final basis
    // proves it.
    //
    // A proof, once found, is kept: it holds whatever the bounds as long as
    // the matrix stays, so before GLPK runs it is checked at the new bounds,
    // a sum over its terms, and while it proves the answer is "infeasible"
    // without a run.
    //
    // After an optimum, a change of bounds alone leaves its basis dual
    // feasible: where the basis is still primal feasible at the new bounds it
    // is still optimal, and GLPK's run would end without an iteration. That
    // is checked first, on the factorisation GLPK keeps: one solve with the
    // basis in place of GLPK's rebuild of its working problem. Its values
    // agree with GLPK's to round-off; with no bound set since, the optimum
    // stands as it was, to the bit.
    SolveStatus solve(const SolveSettings& settings);

    double objective_value() const;
    void read_fluxes(std::vector<double>& out) const;

private:
    LpProblem() = default;
    SolveStatus run(const SolveSettings& settings);
    int column(int reaction) const { return form_ == Form::Net ? reaction + 1 : 2 * reaction + 1; }
    void set_row_bounds(int row, double lower, double upper);
    void starting_basis();
    // A valid non-basic status for a column of type `type` that sits at `value`.
    int nonbasic_status(int column, double value) const;
    // True when the current basis proves the problem infeasible even with
    // every bound widened by the solver's tolerance: a sum of tableau rows
    // of out-of-bound basic variables that no values of the non-basic ones
    // within their bounds can bring back.
    bool infeasibility_certified(double tolerance);
    // The kept proof at the current bounds, else a fresh one from the basis.
    bool proves_infeasible(double tolerance);
    // Bounds of GLPK's variable k (infinite where it has none).
    double variable_lower(int k) const;
    double variable_upper(int k) const;

    // After a clean optimum of GLPK's: what the check of its basis at new
    // bounds needs (statuses, costs, and the matrix and bounds once after
    // each change of the matrix).
    void keep_optimum();
    // The kept optimum's basis at the current bounds: true, with the
    // solution read from it, when every basic variable lies within its
    // bounds (at half GLPK's own tolerance).
    bool optimum_still_holds(double tolerance);
    // A variable's bounds changed in GLPK: keeps the check's copy in step,
    // and notes a non-basic variable that GLPK may have moved to another
    // bound, as a change of bound type does.
    void bounds_changed(int k, double lower, double upper);
    double column_value(int column) const;

    // A proof of infeasibility: the basic side, a signed sum of variables
    // held to their bounds, equals the other side, a combination of
    // variables, whatever their values (an identity over the matrix). It
    // proves when the other side's largest value within the widened bounds
    // stays below what the basic side needs.
    struct Certificate {
        std::vector<std::pair<int, double>> basic;
        std::vector<std::pair<int, double>> terms;
        bool holds = false;  // false once the matrix changes
    };
    bool certificate_proves(const Certificate& certificate, double tolerance) const;
    // The matrix changed: a kept proof and a kept optimum no longer hold.
    void matrix_changed();
    // Copies every variable's bounds, read from then on from the copies.
    void mirror_bounds();

    glp_prob* problem_ = nullptr;
    std::thread::id owner_ = std::this_thread::get_id();
    Form form_ = Form::Net;
    int reaction_count_ = 0;
    int first_metabolite_row_ = 1;
    int metabolite_count_ = 0;
    int constraint_count_ = 0;
    bool has_basis_ = false;
    bool objective_changed_ = false;
    SolveStatus last_status_ = SolveStatus::Undefined;

    Certificate certificate_;
    // Variables listed once each, in the order first added.
    struct VariableSet {
        std::vector<int> listed;
        std::vector<char> in;  // by variable
        // Empty, for variables 0..count-1.
        void reset(std::size_t count) {
            listed.clear();
            in.assign(count, 0);
        }
        void add(int k) {
            char& flag = in[static_cast<std::size_t>(k)];
            if (flag) return;
            flag = 1;
            listed.push_back(k);
        }
        bool contains(int k) const { return in[static_cast<std::size_t>(k)] != 0; }
    };
    // The check of a kept optimum's basis. Variables by GLPK's index k: rows
    // 1..m, then columns m+1..m+n. The matrix by column, 1-based rows.
    struct KeptOptimum {
        bool valid = false;           // the basis is an optimum's, its objective and matrix unchanged
        bool matrix_current = false;  // `start`, `row`, `value` match GLPK's
        bool bounds_current = false;  // `lower`, `upper` match GLPK's
        int rows = 0;                 // while `bounds_current`: GLPK's row count
        bool costs_current = false;
        bool bounds_set = false;  // since the optimum or its last check
        double tolerance = 0.0;   // the feasibility tolerance of that solve
        std::vector<int> start, row;
        std::vector<double> value, lower, upper, cost;
        std::vector<int> status;
        // Non-basic variables whose bounds were set since (GLPK may have
        // moved them to another bound).
        VariableSet moved;
        // Non-basic variables that may stand away from zero: the others add
        // nothing to the check's right-hand side.
        VariableSet shifted;
        // Read once per factorisation: GLPK's basis header, and the last
        // solve with it (a check whose right-hand side is the same to the
        // bit, as in a step whose non-basic variables did not move, takes
        // its answer, which GLPK would give again).
        std::vector<int> head;
        bool head_current = false;
        bool solved_current = false;
        std::vector<double> solved_rhs, solved_x;
        void factorisation_changed() {
            head_current = false;
            solved_current = false;
        }
        std::vector<double> work;
        std::vector<double> columns;  // the column values a check finds
    };
    KeptOptimum kept_;
    // The solution found by the check (column values by GLPK column), read
    // in place of GLPK's until GLPK runs again.
    bool checked_solution_ = false;
    std::vector<double> checked_columns_;
    double checked_objective_ = 0.0;
};

// GLPK column or row type for a pair of bounds (either may be infinite).
int glpk_bound_type(double lower, double upper);

}  // namespace platform::cbm
