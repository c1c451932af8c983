#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glpk.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
    //
    // Either way the answer is "optimal", also when a proof kept from an
    // earlier, truly infeasible solve (R5 far beyond its reach) is at hand:
    // at the new bounds it proves nothing.
    const Model model = badly_conditioned_model();
    SolveSettings settings;
    settings.feasibility_tolerance = 1e-11;
    for (const bool kept_proof : {false, true}) {
        SCOPED_TRACE(kept_proof ? "with a kept proof" : "without a kept proof");
        LpProblem problem(model, LpProblem::Form::Net, false);
        ASSERT_EQ(problem.solve(settings), SolveStatus::Optimal);
        if (kept_proof) {
            problem.set_bounds(5, 500.0, 1000.0);
            ASSERT_EQ(problem.solve(settings), SolveStatus::Infeasible);
    }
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

namespace {

// Atomic: tests of copies solve on several threads at once.
std::atomic<int> simplex_runs{0};

}  // namespace

// Counts the runs of GLPK's simplex in this executable: this definition
// wins over the shared library's and forwards to it.
extern "C" int glp_simplex(glp_prob* problem, const glp_smcp* parameters) {
    using SimplexFn = int (*)(glp_prob*, const glp_smcp*);
    static const SimplexFn real = reinterpret_cast<SimplexFn>(dlsym(RTLD_NEXT, "glp_simplex"));
    if (real == nullptr) std::abort();
    ++simplex_runs;
    return real(problem, parameters);
}

namespace {
std::atomic<int> forward_solves{0};
}  // namespace

// Counts the solves with GLPK's factorisation, as glp_simplex above.
extern "C" void glp_ftran(glp_prob* problem, double x[]) {
    using FtranFn = void (*)(glp_prob*, double[]);
    static const FtranFn real = reinterpret_cast<FtranFn>(dlsym(RTLD_NEXT, "glp_ftran"));
    if (real == nullptr) std::abort();
    ++forward_solves;
    real(problem, x);
}

namespace {

// A problem held infeasible by a forced flux: ATPM at least `atpm`.
LpProblem& forced(LpProblem& problem, const Model& model, double atpm) {
    problem.set_bounds(model.reaction_index("ATPM"), atpm, 1000.0);
    return problem;
}

}  // namespace

TEST(LpProblemSolve, AProvenInfeasibleProblemIsRunAgainOnlyOnceItsProofNoLongerHolds) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    const int atpm = model.reaction_index("ATPM");
    const int glucose = model.reaction_index("EX_glc__D_e");
    const struct {
        const char* change;
        double atpm_lower;
        double glucose_lower;  // set, then set back to -10 before the solve when `back`
        bool back;
        SolveStatus status;
        bool runs;
    } steps[] = {
        {"forced beyond what glucose pays for", 300.0, -10.0, false, SolveStatus::Infeasible, true},
        {"nothing", 300.0, -10.0, false, SolveStatus::Infeasible, false},
        {"a bound changed and set back", 300.0, -20.0, true, SolveStatus::Infeasible, false},
        {"still too little glucose", 300.0, -12.0, false, SolveStatus::Infeasible, false},
        {"more glucose", 300.0, -40.0, false, SolveStatus::Optimal, true},
        {"glucose as it was", 300.0, -10.0, false, SolveStatus::Infeasible, false},
        {"the objective set again", 300.0, -10.0, false, SolveStatus::Infeasible, false},
        {"less forced", 8.39, -10.0, false, SolveStatus::Optimal, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        forced(problem, model, step.atpm_lower);
        problem.set_bounds(glucose, step.glucose_lower, 1000.0);
        if (step.back) problem.set_bounds(glucose, -10.0, 1000.0);
        if (std::string(step.change) == "the objective set again") problem.set_objective_term(atpm, 0.0, 0.0);
        const int before = simplex_runs;
        EXPECT_EQ(problem.solve({}), step.status);
        EXPECT_EQ(simplex_runs > before, step.runs);
        // The verdict of a fresh problem at the same bounds.
        Model fresh = model;
        fresh.set_bounds(static_cast<std::size_t>(atpm), step.atpm_lower, 1000.0);
        fresh.set_bounds(static_cast<std::size_t>(glucose), step.back ? -10.0 : step.glucose_lower, 1000.0);
        EXPECT_EQ(fresh.optimize().status(), step.status);
    }
}

TEST(LpProblemSolve, ACopyTriesTheProofItCarriesAtItsOwnBounds) {
    // The copy takes the proof but not the original's bookkeeping of bounds:
    // bounds set on it before and after its first solve must both count.
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int glucose = model.reaction_index("EX_glc__D_e");
    LpProblem original(model, LpProblem::Form::Net, false);
    ASSERT_EQ(forced(original, model, 300.0).solve({}), SolveStatus::Infeasible);
    const struct {
        const char* change;
        double glucose_lower;
        SolveStatus status;
        bool runs;
    } steps[] = {
        {"more glucose before the first solve", -40.0, SolveStatus::Optimal, true},
        {"glucose as it was", -10.0, SolveStatus::Infeasible, false},
        {"a little more glucose, still too little", -12.0, SolveStatus::Infeasible, false},
        {"more glucose again", -40.0, SolveStatus::Optimal, false},
        {"glucose as it was again", -10.0, SolveStatus::Infeasible, false},
    };
    for (const bool change_first : {true, false}) {
        SCOPED_TRACE(change_first ? "bounds set before the copy's first solve" : "the copy solved first");
        std::unique_ptr<LpProblem> copy = original.copy();
        if (!change_first) {
            const int before = simplex_runs;
            ASSERT_EQ(copy->solve({}), SolveStatus::Infeasible);
            EXPECT_EQ(simplex_runs, before);
        }
        for (const auto& step : steps) {
            SCOPED_TRACE(step.change);
            copy->set_bounds(glucose, step.glucose_lower, 1000.0);
            const int before = simplex_runs;
            EXPECT_EQ(copy->solve({}), step.status);
            if (change_first) {
                EXPECT_EQ(simplex_runs > before, step.runs);
            }
        }
        // The original, left as it was, is still proven infeasible.
        const int before = simplex_runs;
        EXPECT_EQ(original.solve({}), SolveStatus::Infeasible);
        EXPECT_EQ(simplex_runs, before);
    }
}

namespace {

std::vector<double> fluxes_of(const LpProblem& problem) {
    std::vector<double> fluxes;
    problem.read_fluxes(fluxes);
    return fluxes;
}

// The problem's optimum as GLPK's own run from its current basis finds it.
std::vector<double> glpk_fluxes_from_the_basis(LpProblem& problem, double& objective) {
    glp_smcp parm;
    glp_init_smcp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    parm.meth = GLP_DUALP;
    EXPECT_EQ(glp_simplex(problem.raw(), &parm), 0);
    EXPECT_EQ(glp_get_status(problem.raw()), GLP_OPT);
    objective = glp_get_obj_val(problem.raw());
    std::vector<double> fluxes;
    for (int j = 1; j <= glp_get_num_cols(problem.raw()); ++j) fluxes.push_back(glp_get_col_prim(problem.raw(), j));
    return fluxes;
}

}  // namespace

TEST(LpProblemSolve, AnInfeasibleAnswerOfTheKeptProofHandsNoBasisOn) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int atpm = model.reaction_index("ATPM");
    LpProblem net(model, LpProblem::Form::Net, false);
    ASSERT_EQ(net.solve({}), SolveStatus::Optimal);
    net.set_bounds(atpm, 300.0, 1000.0);
    ASSERT_EQ(net.solve({}), SolveStatus::Infeasible);  // found by a run, its proof kept
    net.set_bounds(atpm, 8.39, 1000.0);
    ASSERT_EQ(net.solve({}), SolveStatus::Optimal);
    net.set_bounds(atpm, 300.0, 1000.0);
    const int before = simplex_runs;
    ASSERT_EQ(net.solve({}), SolveStatus::Infeasible);
    ASSERT_EQ(simplex_runs, before);  // the kept proof's answer: GLPK still holds its optimum
    LpProblem split(model, LpProblem::Form::Split, true);
    EXPECT_FALSE(split.take_basis_of(net));
    net.set_bounds(atpm, 8.39, 1000.0);
    ASSERT_EQ(net.solve({}), SolveStatus::Optimal);
    EXPECT_TRUE(split.take_basis_of(net));
}

TEST(LpProblemSolve, ABoundChangeThatLeavesTheOptimalBasisIsAnsweredFromItWithoutARun) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    const std::vector<double> first = fluxes_of(problem);
    const double first_objective = problem.objective_value();

    // Nothing changed: the optimum as it was, to the bit.
    int before = simplex_runs;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    EXPECT_EQ(simplex_runs, before);
    EXPECT_EQ(fluxes_of(problem), first);
    EXPECT_EQ(problem.objective_value(), first_objective);

    // Less glucose: the same basis, the values of the new bounds.
    const int glucose = model.reaction_index("EX_glc__D_e");
    problem.set_bounds(glucose, -9.0, 1000.0);
    before = simplex_runs;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    EXPECT_EQ(simplex_runs, before);
    const std::vector<double> checked = fluxes_of(problem);
    const double checked_objective = problem.objective_value();
    EXPECT_LT(checked_objective, 0.95 * first_objective);
    double glpk_objective = 0.0;
    const std::vector<double> glpk = glpk_fluxes_from_the_basis(problem, glpk_objective);
    EXPECT_NEAR(checked_objective, glpk_objective, 1e-12);
    ASSERT_EQ(checked.size(), glpk.size());
    for (std::size_t j = 0; j < glpk.size(); ++j) EXPECT_NEAR(checked[j], glpk[j], 1e-9) << model.reaction(j).id;

    // No oxygen: another basis, found by a run.
    problem.set_bounds(model.reaction_index("EX_o2_e"), 0.0, 1000.0);
    before = simplex_runs;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    EXPECT_GT(simplex_runs, before);
    Model fresh = model;
    fresh.set_bounds("EX_glc__D_e", -9.0, 1000.0);
    fresh.set_bounds("EX_o2_e", 0.0, 1000.0);
    EXPECT_NEAR(problem.objective_value(), fresh.optimize().objective_value(), 1e-9);
}

TEST(LpProblemSolve, ACheckWhoseNonBasicVariablesStayPutReusesTheLastSolveWithTheFactorisation) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    const int glucose = model.reaction_index("EX_glc__D_e");
    problem.set_bounds(glucose, -9.0, 1000.0);
    int runs = simplex_runs, solves = forward_solves;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    ASSERT_EQ(simplex_runs, runs);
    EXPECT_EQ(forward_solves, solves + 1);
    const std::vector<double> at_nine = fluxes_of(problem);

    // A basic flux's bound moved, well clear of its value: no non-basic
    // variable moved, so the basic values are those of the last solve.
    int basic = -1;
    for (std::size_t j = 0; j < model.reaction_count() && basic < 0; ++j)
        if (at_nine[j] > 1.0 && model.reaction(j).upper_bound >= 1000.0) basic = static_cast<int>(j);
    ASSERT_GE(basic, 0);
    problem.set_bounds(basic, model.reaction(static_cast<std::size_t>(basic)).lower_bound, 999.0);
    runs = simplex_runs;
    solves = forward_solves;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    EXPECT_EQ(simplex_runs, runs);
    EXPECT_EQ(forward_solves, solves);
    EXPECT_EQ(fluxes_of(problem), at_nine);

    // The glucose bound moved again: a solve of its own, with new values.
    problem.set_bounds(glucose, -8.0, 1000.0);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    EXPECT_EQ(simplex_runs, runs);
    EXPECT_EQ(forward_solves, solves + 1);
    EXPECT_NE(fluxes_of(problem), at_nine);
}

TEST(LpProblemSolve, AnOptimumReachedWithoutAnIterationFromAnInfeasibleRunsBasisIsCheckedOnThatBasis) {
    // A warm run ends infeasible on another basis; with maintenance eased,
    // that basis is optimal as it stands and GLPK ends without an
    // iteration. The check of the next bound change must start from that
    // basis, not from the optimum's before the infeasible run: forcing
    // GND a little is then infeasible, as a fresh solve finds.
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int atpm = model.reaction_index("ATPM");
    const int glucose = model.reaction_index("EX_glc__D_e");
    const int gnd = model.reaction_index("GND");
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    problem.set_bounds(glucose, -9.0, 1000.0);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    problem.set_bounds(atpm, 200.0, 1000.0);
    ASSERT_EQ(problem.solve({}), SolveStatus::Infeasible);
    problem.set_bounds(atpm, 157.5, 1000.0);
    const int iterations = glp_get_it_cnt(problem.raw());
    int before = simplex_runs;
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    ASSERT_GT(simplex_runs, before);
    ASSERT_EQ(glp_get_it_cnt(problem.raw()), iterations);  // the fixture's point: no iteration

    Model fresh = model;
    fresh.set_bounds(static_cast<std::size_t>(glucose), -9.0, 1000.0);
    fresh.set_bounds(static_cast<std::size_t>(atpm), 157.5, 1000.0);
    for (const double lower : {0.0, 0.5}) {
        SCOPED_TRACE(lower);
        problem.set_bounds(gnd, lower, 1000.0);
        fresh.set_bounds(static_cast<std::size_t>(gnd), lower, 1000.0);
        const Solution cold = fresh.optimize();
        ASSERT_EQ(status_text(problem.solve({})), cold.status_text());
        if (!cold.is_optimal()) continue;
        EXPECT_NEAR(problem.objective_value(), cold.objective_value(), 1e-9);
        const std::vector<double> fluxes = fluxes_of(problem);
        for (std::size_t j = 0; j < fluxes.size(); ++j)
            EXPECT_LE(std::fabs(fluxes[j] - cold.fluxes()[j]), 1e-6 * (1.0 + std::fabs(cold.fluxes()[j]))) << model.reaction(j).id;
    }
    EXPECT_EQ(problem.solve({}), SolveStatus::Infeasible);
}

TEST(LpProblemSolve, EachSolveIsCheckedAtItsOwnTolerance) {
    // Growth held above its reach by four tenths of the looser tolerance:
    // the kept basis answers there, but the same bounds are infeasible at
    // the tighter one, whether or not a bound was set since. The proof of
    // that, kept, proves nothing at the looser tolerance again.
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int biomass = model.objective().terms.front().reaction;
    for (const double looser : {1e-7, 1e-6}) {
        SCOPED_TRACE(looser);
        SolveSettings loose, tight;
        loose.feasibility_tolerance = looser;
        tight.feasibility_tolerance = looser / 100.0;
        LpProblem problem(model, LpProblem::Form::Net, false);
        ASSERT_EQ(problem.solve(tight), SolveStatus::Optimal);
        const double growth = problem.objective_value();
        problem.set_bounds(biomass, growth + 0.4 * looser, 1000.0);
        const int before = simplex_runs;
        EXPECT_EQ(status_text(problem.solve(loose)), "optimal");
        EXPECT_EQ(simplex_runs, before);
        EXPECT_EQ(status_text(problem.solve(tight)), "infeasible");
        EXPECT_EQ(status_text(problem.solve(loose)), "optimal");
    }
}

TEST(LpProblemSolve, AnOptimumCheckedAtOneToleranceStandsThereWhenAnotherFoundItInfeasible) {
    // Growth held a little above its reach at less glucose: optimal at the
    // looser tolerance (from the kept basis), infeasible at the tighter one
    // (by the proof kept from a hold far beyond reach). Back at the looser
    // tolerance the optimum is the one at these bounds, not GLPK's last.
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int biomass = model.objective().terms.front().reaction;
    const int glucose = model.reaction_index("EX_glc__D_e");
    SolveSettings loose, tight;
    loose.feasibility_tolerance = 1e-5;
    tight.feasibility_tolerance = 1e-9;
    LpProblem problem(model, LpProblem::Form::Net, false);
    problem.set_bounds(biomass, 10.0, 1000.0);
    ASSERT_EQ(problem.solve(loose), SolveStatus::Infeasible);
    problem.set_bounds(biomass, 0.0, 1000.0);
    ASSERT_EQ(problem.solve(loose), SolveStatus::Optimal);
    problem.set_bounds(glucose, -9.5, 1000.0);
    int before = simplex_runs;
    ASSERT_EQ(problem.solve(loose), SolveStatus::Optimal);
    const double growth = problem.objective_value();
    problem.set_bounds(biomass, growth + 4e-6, 1000.0);
    ASSERT_EQ(problem.solve(loose), SolveStatus::Optimal);
    const std::vector<double> held = fluxes_of(problem);
    ASSERT_EQ(problem.solve(tight), SolveStatus::Infeasible);
    ASSERT_EQ(simplex_runs, before);  // the fixture's point: all answered without GLPK
    ASSERT_EQ(problem.solve(loose), SolveStatus::Optimal);
    EXPECT_EQ(problem.objective_value(), growth);
    EXPECT_EQ(fluxes_of(problem), held);
    EXPECT_EQ(held[static_cast<std::size_t>(glucose)], -9.5);
}

TEST(LpProblemSolve, ConstraintsAddedAndRemovedAreInTheCheckedProblem) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int glucose = model.reaction_index("EX_glc__D_e");
    LinearConstraint limit;
    limit.expression.terms.push_back({model.reaction_index("PGI"), "PGI", 1.0});
    limit.upper = 3.0;
    for (const LpProblem::Form form : {LpProblem::Form::Net, LpProblem::Form::Split}) {
        SCOPED_TRACE(form == LpProblem::Form::Net ? "net" : "split");
        LpProblem problem(model, form, false);
        ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
        Model fresh = model;
        const struct {
            const char* change;
            double uptake;
            bool checked;
        } steps[] = {{"the limit added", -10.0, false},
                     {"less glucose", -9.0, true},
                     {"the limit removed", -9.0, false},
                     {"less glucose again", -8.0, true}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.change);
            const std::string change = step.change;
            if (change == "the limit added") {
                problem.add_constraint(limit);
                fresh.add_constraint(limit);
            } else if (change == "the limit removed") {
                problem.remove_last_constraint();
                fresh = model;
            }
            problem.set_bounds(glucose, step.uptake, 1000.0);
            fresh.set_bounds(static_cast<std::size_t>(glucose), step.uptake, 1000.0);
            const Solution cold = fresh.optimize();
            const int before = simplex_runs;
            ASSERT_EQ(status_text(problem.solve({})), cold.status_text());
            // A change of bounds alone is answered from the kept basis.
            EXPECT_EQ(simplex_runs == before, step.checked);
            EXPECT_NEAR(problem.objective_value(), cold.objective_value(), 1e-9);
            const std::vector<double> fluxes = fluxes_of(problem);
            const double pgi = fluxes[static_cast<std::size_t>(model.reaction_index("PGI"))];
            if (change == "the limit added" || change == "less glucose") {
                EXPECT_LE(pgi, 3.0 + 1e-9);
            }
        }
    }
}

TEST(LpProblemSolve, AKeptProofDiesWithTheRowsItWasFoundOn) {
    // Growth of at least 1 is beyond reach; twice the growth at least 1 is
    // not, though the new row takes the old one's place and bounds.
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int biomass = model.objective().terms.front().reaction;
    const std::string& id = model.reaction(static_cast<std::size_t>(biomass)).id;
    LinearConstraint growth;
    growth.expression.terms.push_back({biomass, id, 1.0});
    growth.lower = 1.0;
    LinearConstraint doubled = growth;
    doubled.expression.terms.front().coefficient = 2.0;
    LpProblem problem(model, LpProblem::Form::Net, false);
    ASSERT_EQ(problem.solve({}), SolveStatus::Optimal);
    const double optimum = problem.objective_value();
    problem.add_constraint(growth);
    ASSERT_EQ(problem.solve({}), SolveStatus::Infeasible);
    problem.remove_last_constraint();
    problem.add_constraint(doubled);
    ASSERT_EQ(status_text(problem.solve({})), "optimal");
    EXPECT_NEAR(problem.objective_value(), optimum, 1e-9);
}

TEST(LpProblemSolve, AParsimoniousHoldFixedAndFreedAgainKeepsItsBasisChecked) {
    // The pattern of a parsimonious step: the held flux fixed at its optimum
    // (a fixed bound: GLPK moves a non-basic variable to it), then freed.
    Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const int biomass = model.objective().terms.front().reaction;
    const int glucose = model.reaction_index("EX_glc__D_e");
    LpProblem net(model, LpProblem::Form::Net, false);
    LpProblem split(model, LpProblem::Form::Split, false);
    split.set_direction(Direction::Minimize);
    for (int j = 0; j < static_cast<int>(model.reaction_count()); ++j) split.set_objective_term(j, 1.0, 1.0);
    int runs_without_glpk = 0;
    for (const double uptake : {-10.0, -9.5, -9.0, -8.5, -8.0, -7.5}) {
        SCOPED_TRACE(uptake);
        net.set_bounds(glucose, uptake, 1000.0);
        ASSERT_EQ(net.solve({}), SolveStatus::Optimal);
        const double growth = net.objective_value();
        split.set_bounds(glucose, uptake, 1000.0);
        split.set_bounds(biomass, growth, growth);
        const int before = simplex_runs;
        ASSERT_EQ(split.solve({}), SolveStatus::Optimal);
        runs_without_glpk += simplex_runs == before;
        Model fresh = model;
        fresh.set_bounds(static_cast<std::size_t>(glucose), uptake, 1000.0);
        fresh.set_bounds(static_cast<std::size_t>(biomass), growth, growth);
        fresh.set_objective(Objective::minimal_total_flux(fresh.reaction_count(), "total"));
        EXPECT_NEAR(split.objective_value(), fresh.optimize().objective_value(), 1e-7);
        split.set_bounds(biomass, 0.0, 1000.0);
    }
    EXPECT_GE(runs_without_glpk, 4);
}

namespace {

// The largest amount by which fluxes break the model's balances or bounds.
double largest_violation(const Model& model, const std::vector<double>& fluxes) {
    std::vector<double> balance(model.metabolite_count(), 0.0);
    double worst = 0.0;
    for (std::size_t j = 0; j < model.reaction_count(); ++j) {
        const Reaction& r = model.reaction(j);
        for (const auto& [met, coefficient] : r.stoichiometry) balance[static_cast<std::size_t>(met)] += coefficient * fluxes[j];
        worst = std::max({worst, r.lower_bound - fluxes[j], fluxes[j] - r.upper_bound});
    }
    for (const double b : balance) worst = std::max(worst, std::fabs(b));
    return worst;
}

struct VerdictTally {
    int optimal = 0, infeasible = 0, mismatches = 0;
};

// Random bound changes, one at a time, on a model re-solved warm with its
// kept proofs, each verdict set beside a fresh model's cold solve at the
// same bounds: exchanges opened and closed, forced maintenance and growth,
// changes set back, re-solves of an unchanged model and objective switches.
// An optimum's fluxes must also meet the balances and bounds.
VerdictTally compare_verdicts(const Model& start, int rounds, double tolerance, unsigned seed) {
    Model model = start;
    model.set_feasibility_tolerance(tolerance);
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const std::vector<int>& exchanges = model.exchanges();
    const int atpm = model.reaction_index("ATPM");
    const int biomass = model.objective().terms.front().reaction;
    struct Saved {
        int reaction;
        double lower, upper;
    };
    std::vector<Saved> saved;
    VerdictTally tally;
    for (int round = 0; round < rounds; ++round) {
        const double choice = uniform(0.0, 1.0);
        const auto set = [&](int j, double lower, double upper) {
            const Reaction& r = model.reaction(static_cast<std::size_t>(j));
            saved.push_back({j, r.lower_bound, r.upper_bound});
            model.set_bounds(static_cast<std::size_t>(j), lower, upper);
        };
        if (choice < 0.3) {
            const int j = exchanges[std::uniform_int_distribution<std::size_t>(0, exchanges.size() - 1)(random)];
            set(j, -uniform(0.0, 20.0) * (uniform(0.0, 1.0) < 0.3 ? 0.0 : 1.0), 1000.0);
        } else if (choice < 0.42) {
            set(atpm, uniform(0.0, 120.0), 1000.0);
        } else if (choice < 0.5) {
            set(biomass, uniform(0.0, 0.9), 1000.0);
        } else if (choice < 0.8 && !saved.empty()) {
            const Saved back = saved.back();
            saved.pop_back();
            model.set_bounds(static_cast<std::size_t>(back.reaction), back.lower, back.upper);
        } else if (choice < 0.88) {
            model.set_objective(model.reaction(static_cast<std::size_t>(uniform(0.0, 1.0) < 0.5 ? atpm : biomass)).id);
        }  // else: the model as it is, solved again
        const Solution warm = model.optimize();
        Model fresh = model;
        const Solution cold = fresh.optimize();
        const bool same = warm.status() == cold.status() &&
                          (!warm.is_optimal() || (std::fabs(warm.objective_value() - cold.objective_value()) <=
                                                      1e-6 * (1.0 + std::fabs(cold.objective_value())) &&
                                                  largest_violation(model, warm.fluxes()) < 1e-6));
        if (!same) {
            ++tally.mismatches;
            ADD_FAILURE() << "round " << round << ": warm " << warm.status_text() << " " << warm.objective_value()
                          << " (fluxes off by " << (warm.is_optimal() ? largest_violation(model, warm.fluxes()) : 0.0)
                          << "), fresh " << cold.status_text() << " " << cold.objective_value();
        }
        (cold.is_optimal() ? tally.optimal : tally.infeasible) += cold.is_optimal() || cold.status() == SolveStatus::Infeasible;
    }
    return tally;
}

}  // namespace

TEST(LpProblemSolve, WarmVerdictsWithKeptProofsAreThoseOfFreshSolvesOverRandomBoundChanges) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    for (const double tolerance : {1e-7, 1e-9}) {
        SCOPED_TRACE(tolerance);
        const VerdictTally tally = compare_verdicts(model, 400, tolerance, 48u);
        EXPECT_EQ(tally.mismatches, 0);
        // Both verdicts are met often enough for the kept proofs to matter.
        EXPECT_GT(tally.optimal, 60);
        EXPECT_GT(tally.infeasible, 60);
    }
}

namespace {

struct OptimumTally {
    int rounds_without_glpk = 0, optimal = 0, mismatches = 0;
};

// Random bound changes, bound types among them (fixed fluxes, bounds opened
// to infinity), on a model re-solved warm by FBA and by parsimonious FBA,
// each optimum set beside a fresh model's at the same bounds.
OptimumTally compare_optima(const Model& start, int rounds, unsigned seed) {
    Model model = start;
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const std::vector<int>& exchanges = model.exchanges();
    const auto any_reaction = [&] {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, model.reaction_count() - 1)(random));
    };
    struct Saved {
        int reaction;
        double lower, upper;
    };
    std::vector<Saved> saved;
    std::vector<double> last_fluxes(model.reaction_count(), 0.0);
    OptimumTally tally;
    for (int round = 0; round < rounds; ++round) {
        const auto set = [&](int j, double lower, double upper) {
            const Reaction& r = model.reaction(static_cast<std::size_t>(j));
            saved.push_back({j, r.lower_bound, r.upper_bound});
            model.set_bounds(static_cast<std::size_t>(j), lower, upper);
        };
        const double choice = uniform(0.0, 1.0);
        if (choice < 0.35) {
            const int j = exchanges[std::uniform_int_distribution<std::size_t>(0, exchanges.size() - 1)(random)];
            set(j, -uniform(0.0, 20.0) * (uniform(0.0, 1.0) < 0.2 ? 0.0 : 1.0), 1000.0);
        } else if (choice < 0.5) {
            // A flux fixed where the last optimum had it, or a little off.
            const int j = any_reaction();
            const double at = last_fluxes[static_cast<std::size_t>(j)] * (uniform(0.0, 1.0) < 0.75 ? 1.0 : uniform(0.98, 1.0));
            set(j, at, at);
        } else if (choice < 0.6) {
            const int j = any_reaction();
            const Reaction& r = model.reaction(static_cast<std::size_t>(j));
            if (uniform(0.0, 1.0) < 0.5)
                set(j, r.lower_bound < 0.0 ? -kInfinity : r.lower_bound, r.upper_bound);
            else
                set(j, r.lower_bound, kInfinity);
        } else if (choice < 0.9) {
            // One change set back, or all of them once they pile up.
            for (std::size_t n = saved.size() > 5 ? saved.size() : std::min<std::size_t>(saved.size(), 1); n > 0; --n) {
                const Saved back = saved.back();
                saved.pop_back();
                model.set_bounds(static_cast<std::size_t>(back.reaction), back.lower, back.upper);
            }
        }  // else: the model as it is, solved again
        const int before = simplex_runs;
        const Solution warm = model.optimize();
        const Solution warm_pfba = model.pfba();
        tally.rounds_without_glpk += simplex_runs == before;
        Model fresh = model;
        const Solution cold = fresh.optimize();
        const Solution cold_pfba = fresh.pfba();
        const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * (1.0 + std::fabs(b)); };
        bool same = warm.status() == cold.status() && warm_pfba.status() == cold_pfba.status();
        if (same && cold.is_optimal()) {
            same = near(warm.objective_value(), cold.objective_value()) && largest_violation(model, warm.fluxes()) < 1e-6;
            ++tally.optimal;
            last_fluxes = warm.fluxes();
        }
        if (same && cold_pfba.is_optimal())
            same = near(warm_pfba.objective_value(), cold_pfba.objective_value()) &&
                   largest_violation(model, warm_pfba.fluxes()) < 1e-6;
        if (!same) {
            ++tally.mismatches;
            ADD_FAILURE() << "round " << round << ": warm " << warm.status_text() << " " << warm.objective_value()
                          << " / " << warm_pfba.objective_value() << ", fresh " << cold.status_text() << " "
                          << cold.objective_value() << " / " << cold_pfba.objective_value();
        }
    }
    return tally;
}

}  // namespace

TEST(LpProblemSolve, OptimaFromTheKeptBasisAreThoseOfFreshSolvesOverRandomBoundChanges) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    for (const unsigned seed : {7u, 48u}) {
        SCOPED_TRACE(seed);
        const OptimumTally tally = compare_optima(model, 300, seed);
        EXPECT_EQ(tally.mismatches, 0);
        // Enough optima, and enough of them answered from the kept basis
        // alone, for the check to matter.
        EXPECT_GT(tally.optimal, 150);
        EXPECT_GT(tally.rounds_without_glpk, 30);
    }
}

namespace {

// What GLPK itself makes of the problem's basis at its bounds: a copy warmed
// up (factorised and its basic values computed) without an iteration.
struct GlpkAtTheBasis {
    std::vector<double> columns;
    double objective = 0.0;
    bool primal_feasible = false, dual_feasible = false;
};

GlpkAtTheBasis glpk_at_the_basis(LpProblem& problem) {
    glp_prob* copy = glp_create_prob();
    glp_copy_prob(copy, problem.raw(), GLP_OFF);
    GlpkAtTheBasis out;
    EXPECT_EQ(glp_warm_up(copy), 0);
    for (int j = 1; j <= glp_get_num_cols(copy); ++j) out.columns.push_back(glp_get_col_prim(copy, j));
    out.objective = glp_get_obj_val(copy);
    out.primal_feasible = glp_get_prim_stat(copy) == GLP_FEAS;
    out.dual_feasible = glp_get_dual_stat(copy) == GLP_FEAS;
    glp_delete_prob(copy);
    return out;
}

struct CheckTally {
    int checked = 0, reused = 0, runs = 0, mismatches = 0;
};

// Random bound changes on one problem, among them many on basic variables
// alone (which leave the check's right-hand side as it was), changes on
// non-basic ones and on the hold row, changes set back, GLPK runs forced by
// an infeasible demand or a changed objective, and a constraint added and
// removed. Every optimum the problem hands out is set beside GLPK's own
// values from the basis the problem holds: the same to round-off, and that
// basis primal and dual feasible, so optimal.
CheckTally compare_checks_with_glpk(const Model& model, LpProblem::Form form, bool hold_row, int rounds,
                                    unsigned seed) {
    LpProblem problem(model, form, hold_row);
    const int atpm = model.reaction_index("ATPM");
    const int biomass = model.objective().terms.front().reaction;
    const std::vector<int>& exchanges = model.exchanges();
    const int reactions = static_cast<int>(model.reaction_count());
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::vector<double> lower(model.reaction_count()), upper(model.reaction_count());
    for (std::size_t j = 0; j < model.reaction_count(); ++j) {
        lower[j] = model.reaction(j).lower_bound;
        upper[j] = model.reaction(j).upper_bound;
    }
    // The held problem's growth, as a parsimonious solve holds it: a share
    // of the optimum at the same bounds.
    LpProblem net(model, LpProblem::Form::Net, false);
    const auto hold = [&] {
        if (net.solve({}) == SolveStatus::Optimal)
            problem.set_hold_bounds(std::uniform_real_distribution<double>(0.9, 1.0)(random) * net.objective_value(),
                                    kInfinity);
    };
    LinearConstraint limit;
    limit.expression.terms.push_back({model.reaction_index("PGI"), "PGI", 1.0});
    limit.upper = 4.0;
    bool limited = false;
    if (hold_row) hold();
    struct Saved {
        int reaction;
        double lower, upper;
    };
    std::vector<Saved> saved;
    const auto bound = [&](int j, double l, double u) {
        lower[static_cast<std::size_t>(j)] = l;
        upper[static_cast<std::size_t>(j)] = u;
        problem.set_bounds(j, l, u);
        net.set_bounds(j, l, u);
    };
    const auto set = [&](int j, double l, double u) {
        saved.push_back({j, lower[static_cast<std::size_t>(j)], upper[static_cast<std::size_t>(j)]});
        bound(j, l, u);
    };
    // A reaction whose column (forward column, in the split form) GLPK holds
    // basic, or -1.
    const auto basic_reaction = [&]() {
        std::vector<int> basic;
        for (int j = 0; j < reactions; ++j) {
            const int column = form == LpProblem::Form::Net ? j + 1 : 2 * j + 1;
            if (glp_get_col_stat(problem.raw(), column) == GLP_BS) basic.push_back(j);
        }
        return basic.empty() ? -1 : basic[std::uniform_int_distribution<std::size_t>(0, basic.size() - 1)(random)];
    };
    std::vector<double> fluxes;
    bool held = true;
    CheckTally tally;
    for (int round = 0; round < rounds; ++round) {
        const double choice = uniform(0.0, 1.0);
        if (choice < 0.4) {
            // A basic flux's bounds moved, mostly well clear of its value
            // (the right-hand side stays), now and then across it.
            const int j = basic_reaction();
            if (j >= 0 && !fluxes.empty()) {
                const double v = fluxes[static_cast<std::size_t>(j)];
                const bool across = uniform(0.0, 1.0) < 0.15;
                const double width = uniform(0.5, 50.0);
                if (v >= 0.0) {
                    const double l = std::max(lower[static_cast<std::size_t>(j)], 0.0);
                    set(j, l, across ? std::max(l, 0.5 * v) : v + width);
                } else {
                    const double u = std::min(upper[static_cast<std::size_t>(j)], 0.0);
                    set(j, across ? std::min(u, 0.5 * v) : v - width, u);
                }
            }
        } else if (choice < 0.55) {
            const int j = exchanges[std::uniform_int_distribution<std::size_t>(0, exchanges.size() - 1)(random)];
            set(j, -uniform(0.0, 20.0) * (uniform(0.0, 1.0) < 0.2 ? 0.0 : 1.0), 1000.0);
        } else if (choice < 0.62) {
            set(atpm, uniform(0.0, uniform(0.0, 1.0) < 0.3 ? 300.0 : 30.0), 1000.0);
        } else if (choice < 0.85 && !saved.empty()) {
            const Saved back = saved.back();
            saved.pop_back();
            bound(back.reaction, back.lower, back.upper);
        } else if (choice < 0.89 && !hold_row) {
            const double weight = uniform(0.5, 1.5);
            problem.set_objective_term(biomass, weight, -weight);
        } else if (choice < 0.92) {
            for (LpProblem* p : {&problem, &net}) {
                if (limited)
                    p->remove_last_constraint();
                else
                    p->add_constraint(limit);
            }
            limited = !limited;
        }  // else: solved again as it is
        // The hold follows the optimum now and then, and after bounds that
        // left the held problem infeasible.
        if (hold_row && (uniform(0.0, 1.0) < 0.15 || !held)) hold();
        const int runs = simplex_runs, solves = forward_solves;
        const SolveStatus status = problem.solve({});
        const bool ran = simplex_runs != runs;
        tally.runs += ran;
        held = status == SolveStatus::Optimal;
        if (status != SolveStatus::Optimal) continue;
        if (!ran) {
            ++tally.checked;
            tally.reused += forward_solves == solves;
        }
        const std::vector<double> found = fluxes_of(problem);
        const GlpkAtTheBasis glpk = glpk_at_the_basis(problem);
        const double objective = problem.objective_value();
        bool same = glpk.primal_feasible && glpk.dual_feasible &&
                    std::fabs(objective - glpk.objective) <= 1e-9 * (1.0 + std::fabs(glpk.objective));
        for (int j = 0; j < reactions && same; ++j) {
            const std::size_t forward = form == LpProblem::Form::Net ? static_cast<std::size_t>(j)
                                                                     : static_cast<std::size_t>(2 * j);
            const double x = form == LpProblem::Form::Net ? glpk.columns[forward]
                                                          : glpk.columns[forward] - glpk.columns[forward + 1];
            same = std::fabs(found[static_cast<std::size_t>(j)] - x) <= 1e-9 * (1.0 + std::fabs(x));
        }
        if (!same) {
            ++tally.mismatches;
            ADD_FAILURE() << "round " << round << (ran ? " (a run)" : " (checked)") << ": objective " << objective
                          << ", GLPK's at the basis " << glpk.objective
                          << (glpk.primal_feasible ? "" : ", not primal feasible")
                          << (glpk.dual_feasible ? "" : ", not dual feasible");
        }
        fluxes = found;
    }
    return tally;
}

}  // namespace

TEST(LpProblemSolve, OptimaFromTheKeptBasisAreGlpksOwnAtThatBasisOverRandomBoundChanges) {
    const Model model = read_sbml_model("/usr/share/python-cobra/data/e_coli_core.xml");
    const struct {
        const char* name;
        LpProblem::Form form;
        bool hold_row;
    } forms[] = {{"net", LpProblem::Form::Net, false}, {"split, held", LpProblem::Form::Split, true}};
    for (const auto& f : forms) {
        for (const unsigned seed : {3u, 91u}) {
            SCOPED_TRACE(std::string(f.name) + ", seed " + std::to_string(seed));
            const CheckTally tally = compare_checks_with_glpk(model, f.form, f.hold_row, 600, seed);
            EXPECT_EQ(tally.mismatches, 0);
            // Every path met often: checks with a solve and without one,
            // between GLPK runs.
            EXPECT_GT(tally.checked - tally.reused, 30);
            EXPECT_GT(tally.reused, 30);
            EXPECT_GT(tally.runs, 30);
        }
    }
}
