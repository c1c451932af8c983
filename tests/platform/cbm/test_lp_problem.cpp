#include <gtest/gtest.h>

#include <glpk.h>

#include <string>

#include "platform/cbm/lp_problem.h"
#include "platform/cbm/sbml_reader.h"
#include "tests/support/ecoli_core_states.h"

using namespace platform::cbm;

namespace {

// Fifteen reactions over eight metabolites with coefficients from 1e-5 to
// 1e4: the bases GLPK meets on it are badly conditioned.
Model badly_conditioned_model() {
    Model m;
    for (int i = 0; i < 8; ++i) {
        Metabolite met;
        met.id = "M" + std::to_string(i);
        met.compartment = "c";
        m.add_metabolite(met);
    }
    m.add_reaction("R0", "", {{"M6", 0.25}, {"M3", -2.8574380573601439}, {"M7", -9.7977576809157725}},
                   3.7317056219130595, 3.7317056219130595);
    m.add_reaction("R1", "", {{"M1", 10000}, {"M2", 1e-05}}, -41728.130705450436, 0.00088314273178913131);
    m.add_reaction("R2", "", {{"M0", 10}, {"M1", 3.7020898200218708}}, -18.856036090495707, 14.285476342697725);
    m.add_reaction("R3", "", {{"M3", -6.8515037248515531}, {"M2", -10}}, -3.8609808102047296, 4.8523092419499312);
    m.add_reaction("R4", "", {{"M5", 10}, {"M7", -3}}, -kInfinity, kInfinity);
    m.add_reaction("R5", "", {{"M6", -0.25}}, -1000, 1000);
    m.add_reaction("R6", "", {{"M7", -10000}, {"M3", 0.14894444488021277}}, -62745.956744867537,
                   0.00067123393825029162);
    m.add_reaction("R7", "", {{"M1", -0.25}}, -kInfinity, kInfinity);
    m.add_reaction("R8", "", {{"M1", 10000}, {"M4", 0.1}, {"M0", 6.7457597329807584}}, -kInfinity, kInfinity);
    m.add_reaction("R9", "", {{"M1", 10}}, -1000, 0);
    m.add_reaction("R10", "", {{"M3", 10000}, {"M6", 0.1}, {"M1", -2.7100590134105946}}, -kInfinity, kInfinity);
    m.add_reaction("R11", "", {{"M1", -2}}, -kInfinity, kInfinity);
    m.add_reaction("R12", "", {{"M7", 0.1}}, 0.33597267144991605, 0.33597267144991605);
    m.add_reaction("R13", "", {{"M3", 0.25}}, -0.50301408375245771, 11.131907599569688);
    m.add_reaction("R14", "", {{"M6", 1}, {"M1", 1e-05}}, -9.8995240235810851, 9.9642465565095382);
    m.set_objective("R5");
    return m;
}

}  // namespace

TEST(LpProblemSolve, AnIllConditionedBasisProvesNoInfeasibility) {
    // R5 is pushed a little further each run, as a time loop does, with
    // runs from GLPK's own starting basis among them. The last runs end on
    // a basis whose tableau rows are far off the true combination; they
    // "prove" infeasible a problem that a fresh solve finds optimal.
    const Model model = badly_conditioned_model();
    SolveSettings settings;
    settings.feasibility_tolerance = 1e-11;
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve(settings), SolveStatus::Optimal);
    const struct {
        double lower, upper;
        int method;
        bool fresh_basis;
    } runs[] = {
        {43.589111988651304, 44.589111988651304, GLP_DUALP, false},
        {43.589111988812363, 44.589111988812363, GLP_PRIMAL, false},
        {43.589111988674851, 1000, GLP_DUALP, true},
        {43.589111989212725, 43.589111989212725, GLP_DUALP, false},
        {43.589111989111956, 1000, GLP_DUALP, false},
        {43.589111989807989, 43.589111989807989, GLP_DUALP, false},
        {43.589111991259365, 43.589111991259365, GLP_DUALP, true},
    };
    for (const auto& run : runs) {
        glp_smcp parm;
        glp_init_smcp(&parm);
        parm.msg_lev = GLP_MSG_OFF;
        parm.presolve = GLP_OFF;
        parm.tol_bnd = settings.feasibility_tolerance;
        parm.meth = run.method;
        problem.set_bounds(5, run.lower, run.upper);
        if (run.fresh_basis) glp_adv_basis(problem.raw(), 0);
        glp_simplex(problem.raw(), &parm);
    }
    const double lower = 43.589112013112491, upper = 1000;
    problem.set_bounds(5, lower, upper);
    // The same objective set again: the warm run is a primal one.
    problem.set_objective_term(5, 1.0, -1.0);
    const SolveStatus warm = problem.solve(settings);

    Model held = model;
    held.set_feasibility_tolerance(settings.feasibility_tolerance);
    held.set_bounds(5, lower, upper);
    EXPECT_TRUE(held.optimize().is_optimal());
    EXPECT_EQ(warm, SolveStatus::Optimal);
}

TEST(LpProblemSolve, AnUnprovenInfeasibleAnswerIsConfirmedUnlessTheCallerTakesItAsItIs) {
    Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    test_support::set_state_where_a_cold_primal_gives_up(model);
    SolveSettings settings;
    settings.feasibility_tolerance = 1e-9;

    LpProblem confirmed(model, LpProblem::Form::Net, false);
    EXPECT_EQ(confirmed.solve(settings), SolveStatus::Optimal);

    settings.confirm_infeasible = false;
    LpProblem as_is(model, LpProblem::Form::Net, false);
    EXPECT_EQ(as_is.solve(settings), SolveStatus::Infeasible);
}

TEST(LpProblemSolve, AParsimoniousProblemStartsFromTheNetOptimum) {
    Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    model.set_bounds("EX_o2_e", -8.0, 1000.0);  // some reactions run backwards
    LpProblem net(model, LpProblem::Form::Net, false);
    LpProblem unsolved(model, LpProblem::Form::Net, false);
    LpProblem seeded(model, LpProblem::Form::Split, true), cold(model, LpProblem::Form::Split, true);
    EXPECT_FALSE(seeded.take_basis_of(unsolved));  // nothing to start from
    ASSERT_EQ(net.solve({}), SolveStatus::Optimal);
    const double optimum = net.objective_value();
    for (LpProblem* p : {&seeded, &cold}) p->set_hold_bounds(optimum - 1e-7, optimum);

    ASSERT_TRUE(seeded.take_basis_of(net));
    EXPECT_FALSE(seeded.take_basis_of(net));  // once, before its first solve
    // The net optimum is a feasible point of the held problem, at that basis.
    ASSERT_EQ(glp_warm_up(seeded.raw()), 0);
    EXPECT_EQ(glp_get_prim_stat(seeded.raw()), GLP_FEAS);
    const int before = glp_get_it_cnt(seeded.raw());
    ASSERT_EQ(seeded.solve({}), SolveStatus::Optimal);
    const int seeded_iterations = glp_get_it_cnt(seeded.raw()) - before;
    ASSERT_EQ(cold.solve({}), SolveStatus::Optimal);
    EXPECT_NEAR(seeded.objective_value(), cold.objective_value(), 1e-6 * cold.objective_value());
    EXPECT_LT(seeded_iterations, glp_get_it_cnt(cold.raw()));

    // A problem with another row count is left alone.
    Model capped = model;
    LinearConstraint cap;
    cap.expression.terms = {{-1, "PGI", 1.0}};
    cap.upper = 5.0;
    capped.add_constraint(cap);
    LpProblem other(capped, LpProblem::Form::Split, true);
    EXPECT_FALSE(other.take_basis_of(net));
}
