#include "platform/cbm/lp_problem.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/errors.h"

namespace platform::cbm {

namespace {

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

void set_column_bounds(glp_prob* problem, int column, double lower, double upper) {
    glp_set_col_bnds(problem, column, glpk_bound_type(lower, upper), finite_or_zero(lower), finite_or_zero(upper));
}

struct Range {
    double lower, upper;
};

// Bounds of the forward and reverse columns of a reaction with net bounds
// (lower, upper): forward in [max(lower, 0), max(upper, 0)], reverse in
// [max(-upper, 0), max(-lower, 0)].
std::array<Range, 2> split_ranges(double lower, double upper) {
    return {Range{std::max(lower, 0.0), std::max(upper, 0.0)}, Range{std::max(-upper, 0.0), std::max(-lower, 0.0)}};
}

void set_split_bounds(glp_prob* problem, int forward_column, double lower, double upper) {
    const auto [forward, reverse] = split_ranges(lower, upper);
    set_column_bounds(problem, forward_column, forward.lower, forward.upper);
    set_column_bounds(problem, forward_column + 1, reverse.lower, reverse.upper);
}

// Where GLPK holds a non-basic variable of that status.
double nonbasic_value(int status, double lower, double upper) {
    switch (status) {
        case GLP_NL:
        case GLP_NS: return lower;
        case GLP_NU: return upper;
        default: return 0.0;
    }
}

int milliseconds(double seconds) {
    if (!std::isfinite(seconds)) return INT_MAX;
    const double ms = std::ceil(seconds * 1000.0);
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::max(ms, 0.0));
}

}  // namespace

int glpk_bound_type(double lower, double upper) {
    const bool has_lower = std::isfinite(lower);
    const bool has_upper = std::isfinite(upper);
    if (has_lower && has_upper) return lower == upper ? GLP_FX : GLP_DB;
    if (has_lower) return GLP_LO;
    if (has_upper) return GLP_UP;
    return GLP_FR;
}

LpProblem::LpProblem(const Model& model, Form form, bool hold_row) : form_(form) {
    glp_term_out(GLP_OFF);
    problem_ = glp_create_prob();
    reaction_count_ = static_cast<int>(model.reaction_count());
    metabolite_count_ = static_cast<int>(model.metabolite_count());
    first_metabolite_row_ = hold_row ? 2 : 1;
    const int columns = form == Form::Net ? reaction_count_ : 2 * reaction_count_;
    const int rows = (hold_row ? 1 : 0) + metabolite_count_;

    if (columns > 0) glp_add_cols(problem_, columns);
    // GLPK refuses a problem without rows; an empty free row stands in.
    glp_add_rows(problem_, rows > 0 ? rows : 1);
    if (rows == 0) glp_set_row_bnds(problem_, 1, GLP_FR, 0, 0);
    for (int m = 0; m < metabolite_count_; ++m) glp_set_row_bnds(problem_, first_metabolite_row_ + m, GLP_FX, 0, 0);
    if (hold_row) glp_set_row_bnds(problem_, 1, GLP_FR, 0, 0);

    // Matrix in triplets, 1-based as GLPK wants.
    std::vector<int> ia(1, 0), ja(1, 0);
    std::vector<double> ar(1, 0.0);
    std::size_t entries = 0;
    for (const Reaction& r : model.reactions()) entries += r.stoichiometry.size();
    const std::size_t per_entry = form == Form::Net ? 1 : 2;
    ia.reserve(1 + entries * per_entry);
    ja.reserve(1 + entries * per_entry);
    ar.reserve(1 + entries * per_entry);
    for (int j = 0; j < reaction_count_; ++j) {
        const Reaction& r = model.reactions()[static_cast<std::size_t>(j)];
        const int col = column(j);
        for (const auto& [met, coefficient] : r.stoichiometry) {
            if (coefficient == 0.0) continue;
            const int row = first_metabolite_row_ + met;
            ia.push_back(row);
            ja.push_back(col);
            ar.push_back(coefficient);
            if (form == Form::Split) {
                ia.push_back(row);
                ja.push_back(col + 1);
                ar.push_back(-coefficient);
            }
        }
        if (form == Form::Net)
            set_column_bounds(problem_, col, r.lower_bound, r.upper_bound);
        else
            set_split_bounds(problem_, col, r.lower_bound, r.upper_bound);
    }
    if (ia.size() > 1) glp_load_matrix(problem_, static_cast<int>(ia.size() - 1), ia.data(), ja.data(), ar.data());

    if (hold_row) {
        // Parsimonious problem: minimise forward + reverse of every reaction.
        glp_set_obj_dir(problem_, GLP_MIN);
        for (int c = 1; c <= columns; ++c) glp_set_obj_coef(problem_, c, 1.0);
        set_hold_expression(model.objective());
    } else {
        const Objective& objective = model.objective();
        set_direction(objective.direction);
        for (const ObjectiveTerm& term : objective.terms) set_objective_term(term.reaction, term.forward, term.reverse);
    }
    for (const LinearConstraint& constraint : model.constraints()) add_constraint(constraint);
    objective_changed_ = false;
}

std::unique_ptr<LpProblem> LpProblem::copy() const {
    std::unique_ptr<LpProblem> copy(new LpProblem());
    copy->problem_ = glp_create_prob();
    glp_copy_prob(copy->problem_, problem_, GLP_OFF);
    copy->form_ = form_;
    copy->reaction_count_ = reaction_count_;
    copy->first_metabolite_row_ = first_metabolite_row_;
    copy->metabolite_count_ = metabolite_count_;
    copy->constraint_count_ = constraint_count_;
    copy->has_basis_ = has_basis_;
    copy->objective_changed_ = objective_changed_;
    copy->certificate_ = certificate_;
    copy->last_status_ = last_status_;
    copy->checked_solution_ = checked_solution_;
    copy->checked_columns_ = checked_columns_;
    copy->checked_objective_ = checked_objective_;
    return copy;
}

bool LpProblem::take_basis_of(const LpProblem& net) {
    if (form_ != Form::Split || net.form_ != Form::Net || has_basis_ || net.reaction_count_ != reaction_count_ ||
        net.metabolite_count_ != metabolite_count_ || net.constraint_count_ != constraint_count_ ||
        net.first_metabolite_row_ != 1 || net.last_status_ != SolveStatus::Optimal)
        return false;
    const int net_rows = glp_get_num_rows(net.problem_);
    if (glp_get_num_rows(problem_) != net_rows + first_metabolite_row_ - 1) return false;
    if (first_metabolite_row_ == 2) glp_set_row_stat(problem_, 1, GLP_BS);
    for (int i = 1; i <= net_rows; ++i)
        glp_set_row_stat(problem_, i + first_metabolite_row_ - 1, glp_get_row_stat(net.problem_, i));
    for (int j = 0; j < reaction_count_; ++j) {
        const double v = net.column_value(j + 1);
        const int forward = column(j), reverse = forward + 1;
        const double forward_value = std::max(v, 0.0), reverse_value = std::max(-v, 0.0);
        if (glp_get_col_stat(net.problem_, j + 1) == GLP_BS) {
            const int basic = v >= 0.0 ? forward : reverse, other = v >= 0.0 ? reverse : forward;
            glp_set_col_stat(problem_, basic, GLP_BS);
            glp_set_col_stat(problem_, other, nonbasic_status(other, 0.0));
        } else {
            glp_set_col_stat(problem_, forward, nonbasic_status(forward, forward_value));
            glp_set_col_stat(problem_, reverse, nonbasic_status(reverse, reverse_value));
        }
    }
    has_basis_ = true;
    kept_.valid = false;
    // Feasible but not optimal for this objective: a primal run.
    objective_changed_ = true;
    return true;
}

int LpProblem::nonbasic_status(int column, double value) const {
    switch (glp_get_col_type(problem_, column)) {
        case GLP_FX: return GLP_NS;
        case GLP_LO: return GLP_NL;
        case GLP_UP: return GLP_NU;
        case GLP_DB: {
            const double lower = glp_get_col_lb(problem_, column), upper = glp_get_col_ub(problem_, column);
            return std::fabs(value - upper) < std::fabs(value - lower) ? GLP_NU : GLP_NL;
        }
        default: return GLP_NF;
    }
}

LpProblem::~LpProblem() {
    // Another thread's problem cannot be freed from here; its memory goes
    // back when that thread's GLPK environment is freed.
    if (problem_ && owned_by_this_thread()) glp_delete_prob(problem_);
}

void LpProblem::set_bounds(int reaction, double lower, double upper) {
    const int j = column(reaction);
    if (form_ == Form::Net) {
        set_column_bounds(problem_, j, lower, upper);
        if (kept_.bounds_current) bounds_changed(kept_.rows + j, lower, upper);
    } else {
        set_split_bounds(problem_, j, lower, upper);
        if (kept_.bounds_current) {
            const auto [forward, reverse] = split_ranges(lower, upper);
            bounds_changed(kept_.rows + j, forward.lower, forward.upper);
            bounds_changed(kept_.rows + j + 1, reverse.lower, reverse.upper);
        }
    }
}

void LpProblem::bounds_changed(int k, double lower, double upper) {
    if (!kept_.bounds_current) return;
    const auto at = static_cast<std::size_t>(k);
    kept_.lower[at] = lower;
    kept_.upper[at] = upper;
    kept_.bounds_set = true;
    if (!kept_.valid || kept_.status[at] == GLP_BS) return;
    if (!kept_.shifted.contains(k) && nonbasic_value(kept_.status[at], lower, upper) != 0.0) kept_.shifted.add(k);
    // A change of bound type moves a non-basic variable to another bound
    // (GLPK's choice), which may turn its reduced cost's sign against it;
    // the check declines unless it is back where it was by then.
    kept_.moved.add(k);
}

void LpProblem::matrix_changed() {
    certificate_.holds = false;
    kept_.valid = false;
    kept_.matrix_current = false;
    kept_.costs_current = false;
}

void LpProblem::set_objective_term(int reaction, double forward, double reverse) {
    if (form_ == Form::Net) {
        glp_set_obj_coef(problem_, column(reaction), forward);
    } else {
        glp_set_obj_coef(problem_, column(reaction), forward);
        glp_set_obj_coef(problem_, column(reaction) + 1, reverse);
    }
    objective_changed_ = true;
    kept_.valid = false;
    kept_.costs_current = false;
}

void LpProblem::set_direction(Direction direction) {
    const int dir = direction == Direction::Maximize ? GLP_MAX : GLP_MIN;
    if (glp_get_obj_dir(problem_) != dir) {
        glp_set_obj_dir(problem_, dir);
        objective_changed_ = true;
        kept_.valid = false;
    }
}

void LpProblem::set_row_bounds(int row, double lower, double upper) {
    glp_set_row_bnds(problem_, row, glpk_bound_type(lower, upper), finite_or_zero(lower), finite_or_zero(upper));
    bounds_changed(row, lower, upper);
}

void LpProblem::add_constraint(const LinearConstraint& constraint) {
    matrix_changed();
    kept_.bounds_current = false;  // a new row renumbers the columns
    const int row = glp_add_rows(problem_, 1);
    std::vector<int> index(1, 0);
    std::vector<double> value(1, 0.0);
    for (const LinearTerm& term : constraint.expression.terms) {
        if (term.coefficient == 0.0) continue;
        index.push_back(column(term.reaction));
        value.push_back(term.coefficient);
        if (form_ == Form::Split) {
            index.push_back(column(term.reaction) + 1);
            value.push_back(-term.coefficient);
        }
    }
    glp_set_mat_row(problem_, row, static_cast<int>(index.size() - 1), index.data(), value.data());
    set_row_bounds(row, constraint.lower, constraint.upper);
    ++constraint_count_;
}

void LpProblem::remove_last_constraint() {
    if (constraint_count_ == 0) return;
    matrix_changed();
    kept_.bounds_current = false;
    int rows[2] = {0, glp_get_num_rows(problem_)};
    // Dropping a basic row leaves a valid basis; dropping a non-basic one
    // does not, and the next solve starts cold.
    if (glp_get_row_stat(problem_, rows[1]) != GLP_BS) has_basis_ = false;
    glp_del_rows(problem_, 1, rows);
    --constraint_count_;
}

void LpProblem::set_hold_expression(const Objective& objective) {
    matrix_changed();
    std::vector<int> index(1, 0);
    std::vector<double> value(1, 0.0);
    for (const ObjectiveTerm& term : objective.terms) {
        if (form_ == Form::Net) {
            if (term.forward == 0.0) continue;
            index.push_back(column(term.reaction));
            value.push_back(term.forward);
        } else {
            if (term.forward != 0.0) {
                index.push_back(column(term.reaction));
                value.push_back(term.forward);
            }
            if (term.reverse != 0.0) {
                index.push_back(column(term.reaction) + 1);
                value.push_back(term.reverse);
            }
        }
    }
    glp_set_mat_row(problem_, 1, static_cast<int>(index.size() - 1), index.data(), value.data());
}

void LpProblem::set_hold_bounds(double lower, double upper) { set_row_bounds(1, lower, upper); }

SolveStatus LpProblem::solve(const SolveSettings& settings) {
    last_status_ = run(settings);
    return last_status_;
}

SolveStatus LpProblem::run(const SolveSettings& settings) {
    using Clock = std::chrono::steady_clock;
    glp_term_out(settings.verbosity > 0 ? GLP_ON : GLP_OFF);
    glp_smcp parm;
    glp_init_smcp(&parm);
    parm.msg_lev = settings.verbosity > 0 ? GLP_MSG_ALL : GLP_MSG_OFF;
    parm.presolve = GLP_OFF;
    parm.tol_bnd = settings.feasibility_tolerance;
    parm.tm_lim = milliseconds(settings.time_limit);

    if (glp_get_num_cols(problem_) == 0) return SolveStatus::Optimal;  // nothing to choose; GLPK refuses it

    // The last optimum's basis, still optimal at the new bounds; with no
    // bound set since, the optimum as it stands, to the bit.
    if (has_basis_ && kept_.valid && !objective_changed_ &&
        ((!kept_.bounds_set && kept_.tolerance == parm.tol_bnd) || optimum_still_holds(parm.tol_bnd))) {
        kept_.bounds_set = false;
        kept_.tolerance = parm.tol_bnd;
        if (settings.verbosity > 0) glp_term_out(GLP_OFF);
        return SolveStatus::Optimal;
    }
    // The kept proof holds at these bounds: GLPK's run would end infeasible.
    // The optimum's values stay, for a solve at its tolerance again.
    if (certificate_.holds) {
        // Tried at every solve while it holds: its bounds from the copies.
        if (!kept_.bounds_current) mirror_bounds();
        if (certificate_proves(certificate_, parm.tol_bnd)) {
            if (settings.verbosity > 0) glp_term_out(GLP_OFF);
            return SolveStatus::Infeasible;
        }
    }
    checked_solution_ = false;
    // Whatever GLPK ends with, its basis is read afresh at its next optimum:
    // an infeasible run may leave another basis, which a later run finds
    // optimal as it stands, without an iteration.
    kept_.valid = false;

    const auto start = Clock::now();
    const bool warm = has_basis_;
    int result;
    if (warm) {
        // After bound changes the old basis stays dual feasible; after an
        // objective change it stays primal feasible.
        parm.meth = objective_changed_ ? GLP_PRIMAL : GLP_DUALP;
        // A warm run needs few iterations; one that runs far longer has
        // stalled and gives way to a cold run.
        parm.it_lim = std::max(5000, 5 * (glp_get_num_rows(problem_) + glp_get_num_cols(problem_)));
        result = glp_simplex(problem_, &parm);
        parm.it_lim = INT_MAX;
    } else {
        starting_basis();
        parm.meth = GLP_PRIMAL;
        result = glp_simplex(problem_, &parm);
    }
    int status = glp_get_status(problem_);
    const bool clean = result == 0 && status == GLP_OPT;
    // An infeasible answer that the final basis proves needs no confirmation,
    // nor one that the caller takes as it is.
    const bool taken_as_is = !settings.confirm_infeasible && result == 0 && status == GLP_NOFEAS;
    bool proven = !taken_as_is && result == 0 && status == GLP_NOFEAS && proves_infeasible(parm.tol_bnd);
    if (warm && !clean && !proven && !taken_as_is && result != GLP_ETMLIM) {
        // The warm run stalled or ended without an optimum: confirm from a
        // fresh basis with whatever time remains.
        if (parm.tm_lim != INT_MAX) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            parm.tm_lim = std::max(0, parm.tm_lim - static_cast<int>(spent));
        }
        starting_basis();
        parm.meth = GLP_PRIMAL;
        result = glp_simplex(problem_, &parm);
        status = glp_get_status(problem_);
        proven = result == 0 && status == GLP_NOFEAS && proves_infeasible(parm.tol_bnd);
    }
    if (result == 0 && status == GLP_NOFEAS && parm.meth == GLP_PRIMAL && !proven && settings.confirm_infeasible) {
        // At tight feasibility tolerances GLPK's primal phase one can give up
        // on a feasible problem; the dual simplex from a fresh basis confirms
        // before "infeasible" is reported.
        if (parm.tm_lim != INT_MAX) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            parm.tm_lim = std::max(0, milliseconds(settings.time_limit) - static_cast<int>(spent));
        }
        starting_basis();
        parm.meth = GLP_DUALP;
        result = glp_simplex(problem_, &parm);
        status = glp_get_status(problem_);
    }
    if (settings.verbosity > 0) glp_term_out(GLP_OFF);
    objective_changed_ = false;
    has_basis_ = glp_get_status(problem_) != GLP_UNDEF;

    if (result == GLP_ETMLIM) return SolveStatus::TimeLimit;
    if (result == GLP_EITLIM) return SolveStatus::IterationLimit;
    if (result != 0) {
        has_basis_ = false;
        return SolveStatus::Numeric;
    }
    if (status == GLP_OPT) {
        keep_optimum();
        kept_.tolerance = parm.tol_bnd;
    }
    switch (status) {
        case GLP_OPT: return SolveStatus::Optimal;
        case GLP_NOFEAS: return SolveStatus::Infeasible;
        case GLP_UNBND: return SolveStatus::Unbounded;
        default: return SolveStatus::Undefined;
    }
}

double LpProblem::variable_lower(int k) const {
    if (kept_.bounds_current) return kept_.lower[static_cast<std::size_t>(k)];
    const int rows = glp_get_num_rows(problem_);
    const int type = k <= rows ? glp_get_row_type(problem_, k) : glp_get_col_type(problem_, k - rows);
    if (type == GLP_FR || type == GLP_UP) return -kInfinity;
    return k <= rows ? glp_get_row_lb(problem_, k) : glp_get_col_lb(problem_, k - rows);
}

double LpProblem::variable_upper(int k) const {
    if (kept_.bounds_current) return kept_.upper[static_cast<std::size_t>(k)];
    const int rows = glp_get_num_rows(problem_);
    const int type = k <= rows ? glp_get_row_type(problem_, k) : glp_get_col_type(problem_, k - rows);
    if (type == GLP_FR || type == GLP_LO) return kInfinity;
    return k <= rows ? glp_get_row_ub(problem_, k) : glp_get_col_ub(problem_, k - rows);
}

bool LpProblem::proves_infeasible(double tolerance) {
    return (certificate_.holds && certificate_proves(certificate_, tolerance)) || infeasibility_certified(tolerance);
}

bool LpProblem::certificate_proves(const Certificate& certificate, double tolerance) const {
    const auto widening = [tolerance](double bound) { return tolerance * (1.0 + std::fabs(bound)); };
    double need = 0.0;
    for (const auto& [k, sign] : certificate.basic) {
        const double bound = sign > 0.0 ? variable_lower(k) : variable_upper(k);
        if (!std::isfinite(bound)) return false;
        need += sign * bound - widening(bound);
    }
    double most = 0.0, scale = std::fabs(need);
    for (const auto& [k, d] : certificate.terms) {
        const double bound = d > 0.0 ? variable_upper(k) : variable_lower(k);
        if (!std::isfinite(bound)) return false;
        most += d * bound + std::fabs(d) * widening(bound);
        scale += std::fabs(d) * (1.0 + std::fabs(bound));
    }
    // Rounding in the rows lies far below a thousandth of the tolerance.
    return most < need - 1e-3 * tolerance * scale;
}

bool LpProblem::infeasibility_certified(double tolerance) {
    const int rows = glp_get_num_rows(problem_);
    const int columns = glp_get_num_cols(problem_);
    if (rows == 0 || columns == 0) return false;
    if (!glp_bf_exists(problem_) && glp_factorize(problem_) != 0) return false;
    const auto widening = [tolerance](double bound) { return tolerance * (1.0 + std::fabs(bound)); };

    // Basic variables outside their bounds by more than the tolerance. For
    // one below its lower bound b, every feasible point has x >= b - w: the
    // sign +1 turns each into sign * x >= sign * b - w.
    struct OutOfBound {
        int variable;
        double sign;
    };
    std::vector<OutOfBound> out;
    for (int i = 1; i <= rows; ++i) {
        const int k = glp_get_bhead(problem_, i);
        const double value = k <= rows ? glp_get_row_prim(problem_, k) : glp_get_col_prim(problem_, k - rows);
        const double lower = variable_lower(k), upper = variable_upper(k);
        if (value < lower - widening(lower))
            out.push_back({k, 1.0});
        else if (value > upper + widening(upper))
            out.push_back({k, -1.0});
    }
    if (out.empty()) return false;

    // Each basic variable is a fixed combination of the non-basic ones (its
    // tableau row), whatever the bounds. A signed sum of rows whose largest
    // value over the widened non-basic bounds stays below the sum of the
    // needs proves that no point within the tolerance exists.
    //
    // The rows come from the factorised basis and are only as good as its
    // condition: an ill-conditioned one gives rows far off the true
    // combination. So the identity is checked against the matrix itself:
    // written over the columns, the basic side minus the row leaves a
    // residual that the largest value must also cover.
    std::vector<int> row_index(static_cast<std::size_t>(columns) + 1);
    std::vector<double> row_value(row_index.size());
    std::vector<double> residual(row_index.size()), magnitude(row_index.size());
    Certificate certificate;
    const auto proves = [&](const std::vector<std::pair<int, double>>& basic,
                            const std::vector<std::pair<int, double>>& row) {
        certificate.basic = basic;
        certificate.terms.clear();
        for (const auto& [k, d] : row) {
            if (d == 0.0) continue;
            if (!std::isfinite(d > 0.0 ? variable_upper(k) : variable_lower(k))) return false;
            certificate.terms.emplace_back(k, d);
        }
        std::fill(residual.begin(), residual.end(), 0.0);
        std::fill(magnitude.begin(), magnitude.end(), 0.0);
        const auto add = [&](int k, double coefficient) {
            if (k > rows) {
                residual[static_cast<std::size_t>(k - rows)] += coefficient;
                magnitude[static_cast<std::size_t>(k - rows)] += std::fabs(coefficient);
                return;
            }
            const int length = glp_get_mat_row(problem_, k, row_index.data(), row_value.data());
            for (int t = 1; t <= length; ++t) {
                const auto c = static_cast<std::size_t>(row_index[static_cast<std::size_t>(t)]);
                const double term = coefficient * row_value[static_cast<std::size_t>(t)];
                residual[c] += term;
                magnitude[c] += std::fabs(term);
            }
        };
        for (const auto& [k, sign] : basic) add(k, sign);
        for (const auto& [k, d] : row) add(k, -d);
        for (int c = 1; c <= columns; ++c) {
            const double r = residual[static_cast<std::size_t>(c)];
            // What the sums themselves may have rounded away is no residual.
            if (std::fabs(r) <= 64.0 * std::numeric_limits<double>::epsilon() * magnitude[static_cast<std::size_t>(c)])
                continue;
            certificate.terms.emplace_back(rows + c, r);
        }
        if (!certificate_proves(certificate, tolerance)) return false;
        certificate_ = std::move(certificate);
        certificate_.holds = true;
        return true;
    };
    // A dual run leaves one row that proves it alone, and GLPK names its
    // variable; a primal phase one leaves the sum over all of them. Rows are
    // evaluated only when tried: each costs a solve with the basis, and a
    // day's bound changes can leave a hundred variables out of bounds.
    std::vector<int> index(static_cast<std::size_t>(rows + columns) + 1);
    std::vector<double> value(index.size());
    std::vector<std::vector<std::pair<int, double>>> tableau(out.size());
    std::vector<bool> evaluated(out.size(), false);
    const auto row_of = [&](std::size_t r) -> const std::vector<std::pair<int, double>>& {
        if (!evaluated[r]) {
            const int length = glp_eval_tab_row(problem_, out[r].variable, index.data(), value.data());
            tableau[r].reserve(static_cast<std::size_t>(length));
            for (int t = 1; t <= length; ++t)
                tableau[r].emplace_back(index[static_cast<std::size_t>(t)], out[r].sign * value[static_cast<std::size_t>(t)]);
            evaluated[r] = true;
        }
        return tableau[r];
    };
    const auto proves_alone = [&](std::size_t r) { return proves({{out[r].variable, out[r].sign}}, row_of(r)); };

    const int named = glp_get_unbnd_ray(problem_);
    std::size_t first = out.size();
    for (std::size_t r = 0; r < out.size(); ++r)
        if (out[r].variable == named) first = r;
    if (first < out.size() && proves_alone(first)) return true;
    for (std::size_t r = 0; r < out.size(); ++r)
        if (r != first && proves_alone(r)) return true;
    if (out.size() == 1) return false;

    std::vector<double> sum(index.size(), 0.0);
    std::vector<std::pair<int, double>> basic;
    for (std::size_t r = 0; r < out.size(); ++r) {
        for (const auto& [k, d] : row_of(r)) sum[static_cast<std::size_t>(k)] += d;
        basic.emplace_back(out[r].variable, out[r].sign);
    }
    std::vector<std::pair<int, double>> summed;
    for (std::size_t k = 1; k < sum.size(); ++k)
        if (sum[k] != 0.0) summed.emplace_back(static_cast<int>(k), sum[k]);
    return proves(basic, summed);
}

void LpProblem::mirror_bounds() {
    kept_.rows = glp_get_num_rows(problem_);
    const auto variables = static_cast<std::size_t>(kept_.rows + glp_get_num_cols(problem_)) + 1;
    kept_.bounds_current = false;
    kept_.lower.resize(variables);
    kept_.upper.resize(variables);
    for (int k = 1; k < static_cast<int>(variables); ++k) {
        kept_.lower[static_cast<std::size_t>(k)] = variable_lower(k);
        kept_.upper[static_cast<std::size_t>(k)] = variable_upper(k);
    }
    kept_.bounds_current = true;
}

void LpProblem::keep_optimum() {
    const int rows = glp_get_num_rows(problem_);
    const int columns = glp_get_num_cols(problem_);
    const auto variables = static_cast<std::size_t>(rows + columns) + 1;
    if (!kept_.matrix_current) {
        kept_.start.assign(static_cast<std::size_t>(columns) + 2, 0);
        kept_.row.clear();
        kept_.value.clear();
        std::vector<int> index(static_cast<std::size_t>(rows) + 1);
        std::vector<double> value(index.size());
        for (int j = 1; j <= columns; ++j) {
            kept_.start[static_cast<std::size_t>(j)] = static_cast<int>(kept_.row.size());
            const int length = glp_get_mat_col(problem_, j, index.data(), value.data());
            kept_.row.insert(kept_.row.end(), index.begin() + 1, index.begin() + 1 + length);
            kept_.value.insert(kept_.value.end(), value.begin() + 1, value.begin() + 1 + length);
        }
        kept_.start[static_cast<std::size_t>(columns) + 1] = static_cast<int>(kept_.row.size());
        kept_.matrix_current = true;
    }
    if (!kept_.bounds_current) mirror_bounds();
    // The basis GLPK ended on, whatever basis the check knew before.
    kept_.moved.reset(variables);
    kept_.bounds_set = false;
    kept_.status.resize(variables);
    for (int i = 1; i <= rows; ++i) kept_.status[static_cast<std::size_t>(i)] = glp_get_row_stat(problem_, i);
    for (int j = 1; j <= columns; ++j) kept_.status[static_cast<std::size_t>(rows + j)] = glp_get_col_stat(problem_, j);
    kept_.shifted.reset(variables);
    for (std::size_t k = 1; k < variables; ++k)
        if (kept_.status[k] != GLP_BS && nonbasic_value(kept_.status[k], kept_.lower[k], kept_.upper[k]) != 0.0)
            kept_.shifted.add(static_cast<int>(k));
    kept_.factorisation_changed();
    if (!kept_.costs_current) {
        kept_.cost.resize(static_cast<std::size_t>(columns) + 1);
        for (int j = 0; j <= columns; ++j) kept_.cost[static_cast<std::size_t>(j)] = glp_get_obj_coef(problem_, j);
        kept_.costs_current = true;
    }
    kept_.valid = true;
}

bool LpProblem::optimum_still_holds(double tolerance) {
    const int rows = glp_get_num_rows(problem_);
    const int columns = glp_get_num_cols(problem_);
    for (const int k : kept_.moved.listed) {
        const int status = k <= rows ? glp_get_row_stat(problem_, k) : glp_get_col_stat(problem_, k - rows);
        if (status != kept_.status[static_cast<std::size_t>(k)]) return false;
    }
    if (!glp_bf_exists(problem_)) {
        if (glp_factorize(problem_) != 0) return false;
        kept_.factorisation_changed();
    }
    if (!kept_.head_current) {
        kept_.head.resize(static_cast<std::size_t>(rows) + 1);
        for (int p = 1; p <= rows; ++p) kept_.head[static_cast<std::size_t>(p)] = glp_get_bhead(problem_, p);
        kept_.head_current = true;
    }
    // The basic variables solve B x_B = -N x_N, the non-basic ones held at
    // their bounds (rows are GLPK's auxiliary variables, x_R = A x_S).
    std::vector<double>& rhs = kept_.work;
    rhs.assign(static_cast<std::size_t>(rows) + 1, 0.0);
    // Found apart from the values in use: a basis that fails leaves them.
    std::vector<double>& found = kept_.columns;
    found.assign(static_cast<std::size_t>(columns) + 1, 0.0);
    for (const int variable : kept_.shifted.listed) {
        const auto k = static_cast<std::size_t>(variable);
        const double x = nonbasic_value(kept_.status[k], kept_.lower[k], kept_.upper[k]);
        if (x == 0.0) continue;
        if (variable <= rows) {
            rhs[k] -= x;
            continue;
        }
        const auto j = static_cast<std::size_t>(variable - rows);
        found[j] = x;
        for (int t = kept_.start[j]; t < kept_.start[j + 1]; ++t)
            rhs[static_cast<std::size_t>(kept_.row[static_cast<std::size_t>(t)])] += x * kept_.value[static_cast<std::size_t>(t)];
    }
    // Compared bit for bit: a zero's sign can reach a flux.
    if (!kept_.solved_current || rhs.size() != kept_.solved_rhs.size() ||
        std::memcmp(rhs.data(), kept_.solved_rhs.data(), rhs.size() * sizeof(double)) != 0) {
        kept_.solved_rhs = rhs;
        glp_ftran(problem_, rhs.data());
        kept_.solved_x.swap(rhs);
        kept_.solved_current = true;
    }
    const std::vector<double>& basic = kept_.solved_x;
    // Half of what GLPK's own test allows (the tolerance, plus a thousandth
    // of it per unit of the bound): room for the round-off between this
    // solve and GLPK's, so that GLPK too would end at once on what passes.
    const auto margin = [tolerance](double bound) { return 0.5 * tolerance * (1.0 + 1e-3 * std::fabs(bound)); };
    for (int p = 1; p <= rows; ++p) {
        const int k = kept_.head[static_cast<std::size_t>(p)];
        const double x = basic[static_cast<std::size_t>(p)];
        const double lower = kept_.lower[static_cast<std::size_t>(k)], upper = kept_.upper[static_cast<std::size_t>(k)];
        if (!(x >= lower - margin(lower) && x <= upper + margin(upper))) return false;
        if (k > rows) found[static_cast<std::size_t>(k - rows)] = x;
    }
    double objective = kept_.cost[0];
    for (int j = 1; j <= columns; ++j)
        objective += kept_.cost[static_cast<std::size_t>(j)] * found[static_cast<std::size_t>(j)];
    checked_columns_.swap(found);
    checked_objective_ = objective;
    checked_solution_ = true;
    return true;
}

double LpProblem::column_value(int column) const {
    return checked_solution_ ? checked_columns_[static_cast<std::size_t>(column)] : glp_get_col_prim(problem_, column);
}

void LpProblem::starting_basis() {
    if (glp_get_num_rows(problem_) > 0 && glp_get_num_cols(problem_) > 0)
        glp_adv_basis(problem_, 0);
    else
        glp_std_basis(problem_);
}

double LpProblem::objective_value() const {
    return checked_solution_ ? checked_objective_ : glp_get_obj_val(problem_);
}

void LpProblem::read_fluxes(std::vector<double>& out) const {
    out.resize(static_cast<std::size_t>(reaction_count_));
    if (form_ == Form::Net) {
        for (int j = 0; j < reaction_count_; ++j) out[static_cast<std::size_t>(j)] = column_value(j + 1);
    } else {
        for (int j = 0; j < reaction_count_; ++j)
            out[static_cast<std::size_t>(j)] = column_value(2 * j + 1) - column_value(2 * j + 2);
    }
}

}  // namespace platform::cbm
