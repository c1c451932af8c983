/*
 * Checks a metabolic network model end to end: its content lists, bounds, media, gene knock-outs,
 * scopes, copies, constraints, solver settings and the solves themselves. Nearly every test builds
 * the same seven-reaction network afresh, changes it, solves it and compares the optimum with a
 * value that can be worked out by hand. Several tests solve one model again and again, because the
 * solver's problem is kept between solves and must follow each change; a fresh copy then serves as
 * the cold reference. Reactions are often checked by position, so the order in which the shared
 * network adds them matters to the expected lists.
 */
#include <gtest/gtest.h>

#include <glpk.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using namespace platform::cbm;

namespace {

// Builds a metabolite whose sbml_id is its id with M_ in front, so "A" gives "M_A". The
// compartment is "c" unless the caller names another, as small_model does for A.
Metabolite met(const std::string& id, const std::string& compartment = "c") {
    Metabolite m;
    m.id = id;
    m.sbml_id = "M_" + id;
    m.compartment = compartment;
    return m;
}

// A_e is taken up (at most 10) and turned into B by one of two routes:
// R1 needs g1 and g2, R2 needs g1 or g3. GROW consumes B. B can also become
// C through a reversible step that a demand drains.
//
//   EX_A: A ->        (-10, 1000)
//   R1:   A -> B      g1 and g2
//   R2:   A -> B      g1 or g3
//   GROW: B ->        objective
//   R4:   B <=> C     (-1000, 1000)
//   DM_C: C ->
//   SK_B: B <=>       (0, 0), a sink
Model small_model() {
    Model m;
    m.set_id("small");
    m.set_name("small");
    m.add_metabolite(met("A", "e"));
    m.add_metabolite(met("B"));
    m.add_metabolite(met("C"));
    // The order of these calls fixes the positions the tests use as plain numbers: EX_A 0, R1 1,
    // R2 2, GROW 3, R4 4, DM_C 5, SK_B 6. Put a new reaction at the end, or the expected lists and
    // the reads by index go wrong. The uptake limit of 10 on EX_A is what sets the usual optimum,
    // since the other open reactions allow 1000.
    m.add_reaction("EX_A", "A exchange", {{"A", -1}}, -10, 1000);
    m.add_reaction("R1", "route 1", {{"A", -1}, {"B", 1}}, 0, 1000, "g1 and g2");
    m.add_reaction("R2", "route 2", {{"A", -1}, {"B", 1}}, 0, 1000, "g1 or g3");
    m.add_reaction("GROW", "growth", {{"B", -1}}, 0, 1000, "", "SBO:0000629");
    m.add_reaction("R4", "B to C", {{"B", -1}, {"C", 1}}, -1000, 1000);
    m.add_reaction("DM_C", "C demand", {{"C", -1}}, 0, 1000);
    // Bounds of (0, 0) keep this reaction shut, so it is there to be listed as a sink and to link
    // to B without altering any optimum.
    m.add_reaction("SK_B", "B sink", {{"B", -1}}, 0, 0);
    m.set_objective("GROW");
    return m;
}

// Takes the bounds from the reaction records, in position order, as pairs that compare with ==.
// This gives a snapshot to hold against a later state or against the model's separate arrays of
// bounds.
std::vector<std::pair<double, double>> all_bounds(const Model& m) {
    std::vector<std::pair<double, double>> out;
    for (const Reaction& r : m.reactions()) out.emplace_back(r.lower_bound, r.upper_bound);
    return out;
}

}  // namespace

TEST(ModelContent, ClassifiesBoundaryReactionsAndLinksGenes) {
    const Model m = small_model();
    // GROW has one metabolite and no demand or sink mark, so it counts as an exchange.
    EXPECT_EQ(m.exchanges(), (std::vector<int>{0, 3}));
    // DM_C and SK_B also have a single metabolite, but they are kept out of the exchanges. Each
    // boundary reaction appears in one of the three lists, and boundary() gives them together in
    // position order.
    EXPECT_EQ(m.demands(), (std::vector<int>{5}));
    EXPECT_EQ(m.sinks(), (std::vector<int>{6}));
    EXPECT_EQ(m.boundary(), (std::vector<int>{0, 3, 5, 6}));
    // The kept lists follow later reactions and travel with copies and moves.
    Model grown = m.copy();
    // The seven reactions present take positions 0 to 6, so these three become 7, 8 and 9, and
    // each must land in a different list.
    grown.add_reaction("DM_A", "A demand", {{"A", -1}}, 0, 1000);
    grown.add_reaction("SINK_C", "C sink", {{"C", -1}}, -1000, 1000);
    grown.add_reaction("EX_C", "C exchange", {{"C", -1}}, 0, 1000);
    const Model moved = std::move(grown);
    EXPECT_EQ(moved.exchanges(), (std::vector<int>{0, 3, 9}));
    EXPECT_EQ(moved.demands(), (std::vector<int>{5, 7}));
    EXPECT_EQ(moved.sinks(), (std::vector<int>{6, 8}));
    // The original still has its one demand, so growing the copy did not write into lists shared
    // with it.
    EXPECT_EQ(m.demands(), (std::vector<int>{5}));
    EXPECT_EQ(m.gene_count(), 3u);
    // g1 stands in the rules of both R1 and R2, so it links to positions 1 and 2. Likewise B lists
    // each reaction that makes or uses it, including the closed SK_B at 6.
    EXPECT_EQ(m.gene("g1").reactions, (std::vector<int>{1, 2}));
    EXPECT_EQ(m.metabolite("B").reactions, (std::vector<int>{1, 2, 3, 4, 6}));
    EXPECT_EQ(m.reaction("R1").gene_rule, "g1 and g2");
    EXPECT_TRUE(m.reaction("R4").reversible());
    // EX_A is written A -> nothing, so it has a reactant and no product even though its flux runs
    // backwards during uptake. The sides come from the stoichiometry, not from the direction of
    // flow.
    EXPECT_FALSE(m.reaction("EX_A").has_products());
    EXPECT_TRUE(m.reaction("R1").has_reactants() && m.reaction("R1").has_products());
}

TEST(ModelContent, LookupsOfMissingItemsAreKeyErrors) {
    const Model m = small_model();
    EXPECT_FALSE(m.has_reaction("X"));
    // A missing id is reported in three ways: has_reaction gives false, reaction_index gives -1,
    // and the calls that return a record throw. A caller that uses the index must test for -1
    // first.
    EXPECT_EQ(m.reaction_index("X"), -1);
    EXPECT_THROW(m.reaction("X"), platform::KeyError);
    EXPECT_THROW(m.metabolite("X"), platform::KeyError);
    EXPECT_THROW(m.gene("X"), platform::KeyError);
    Model copy = m;
    EXPECT_THROW(copy.set_bounds("X", 0, 1), platform::KeyError);
}

TEST(ModelBounds, CrossingOrNanBoundsAreRefusedAndLeaveTheReaction) {
    Model m = small_model();
    EXPECT_THROW(m.set_bounds("R1", 5, 1), platform::ValueError);
    // A single-sided change is checked against the bound already there: 2000 is above R1's upper
    // bound of 1000, and on the next line -20 is below EX_A's lower bound of -10.
    EXPECT_THROW(m.set_lower_bound("R1", 2000), platform::ValueError);
    EXPECT_THROW(m.set_upper_bound("EX_A", -20), platform::ValueError);
    EXPECT_THROW(m.set_bounds("R1", std::nan(""), 1), platform::ValueError);
    EXPECT_EQ(m.reaction("R1").lower_bound, 0);
    EXPECT_EQ(m.reaction("R1").upper_bound, 1000);
    EXPECT_THROW(m.add_reaction("BAD", "", {{"A", -1}}, 3, 2), platform::ValueError);
    EXPECT_FALSE(m.has_reaction("BAD"));
    // Solving after the refusals shows that neither the records nor the problem given to the
    // solver took over a part of a refused change.
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

// Every way a number reaches the solver refuses a finite magnitude past
// MAX_MODEL_MAGNITUDE, naming the reaction, and leaves the model as it was.
TEST(ModelBounds, MagnitudesTheSolverCannotHoldAreRefusedNamingTheReaction) {
    // One way of passing a number to the model, with the reaction id its refusal must contain. The
    // change runs on a fresh model each time, so the cases cannot influence one another.
    struct Case {
        const char* label;
        std::function<void(Model&)> change;
        const char* reaction;
    };
    const double huge = 1e308;
    const std::vector<Case> cases = {
        {"upper bound", [&](Model& m) { m.set_upper_bound("R1", huge); }, "R1"},
        // A bound of -1e19 here already makes GLPK report 1000 for the optimum of 10.
        {"lower bound just past the limit", [](Model& m) { m.set_lower_bound("R4", -1.0000001e15); }, "R4"},
        {"medium rate", [&](Model& m) { m.set_medium({{"EX_A", huge}}); }, "EX_A"},
        {"stoichiometry", [&](Model& m) { m.add_reaction("BIG", "", {{"A", -huge}}, 0, 1); }, "BIG"},
        {"objective coefficient", [&](Model& m) { m.set_objective({{"GROW", huge}}); }, "GROW"},
        {"constraint coefficient",
         [&](Model& m) { m.add_constraint({LinearExpression{{{-1, "R1", huge}}}, 0, 1, "c"}); }, "R1"},
        {"constraint bound", [&](Model& m) { m.add_constraint({LinearExpression{{{-1, "R2", 1}}}, 0, huge, "c"}); },
         "R2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Model m = small_model();
        // The change is wrapped in a lambda so that error_of can run it and hand back the text of
        // the ValueError. The text is then searched for the reaction id alone, which leaves the
        // wording free; the next test pins the wording for bounds.
        const std::string message = test_support::error_of<platform::ValueError>([&] { c.change(m); });
        EXPECT_NE(message.find(c.reaction), std::string::npos) << message;
        EXPECT_FALSE(m.has_reaction("BIG"));
        EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    }
    // At the limit, and infinite bounds, are taken.
    Model m = small_model();
    // The limit itself is allowed, only values beyond it are refused, and infinity is exempt
    // because it means an open bound. The optimum stays 10, since the uptake limit and not R4 or
    // DM_C holds it.
    m.set_bounds("R4", -MAX_MODEL_MAGNITUDE, kInfinity);
    m.set_upper_bound("DM_C", MAX_MODEL_MAGNITUDE);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

// A refused pair of bounds is told by its first fault: not a number, then a
// magnitude (the lower bound's first), then the crossing; a reaction added
// with them is told alike.
TEST(ModelBounds, ARefusalTellsTheFirstFaultOfThePair) {
    const double nan = std::nan("");
    const std::string limit = "' is too large for the solver (more than 1000000000000000.0 in magnitude)";
    struct Case {
        const char* label;
        double lower, upper;
        // Of a reaction `id`; empty when the bounds are taken.
        std::function<std::string(const std::string& id)> message;
    };
    // The pairs with two faults fix the order of the checks. With 1e20 and NaN the NaN is told,
    // with -2e20 and 3e20 the lower bound is named, and with 1e20 and 1 the size is told before
    // the crossing. Infinite bounds pass the size check, so inf above -inf is told as a crossing
    // while inf with inf is accepted.
    const std::vector<Case> cases = {
        {"lower not a number", nan, 1, [](auto& id) { return "A bound of reaction '" + id + "' is not a number"; }},
        {"upper not a number", 0, nan, [](auto& id) { return "A bound of reaction '" + id + "' is not a number"; }},
        {"too large and not a number", 1e20, nan,
         [](auto& id) { return "A bound of reaction '" + id + "' is not a number"; }},
        {"upper too large", 0, 1e20, [&](auto& id) { return "The bound 1e+20 of reaction '" + id + limit; }},
        {"both too large", -2e20, 3e20, [&](auto& id) { return "The bound -2e+20 of reaction '" + id + limit; }},
        {"too large and crossing", 1e20, 1, [&](auto& id) { return "The bound 1e+20 of reaction '" + id + limit; }},
        {"crossing", 5, 1,
         [](auto& id) { return "The lower bound 5.0 of reaction '" + id + "' is above its upper bound 1.0"; }},
        {"crossing from infinity", kInfinity, -kInfinity,
         [](auto& id) { return "The lower bound inf of reaction '" + id + "' is above its upper bound -inf"; }},
        {"open and equal at infinity", kInfinity, kInfinity, nullptr},
        {"at the limit", -MAX_MODEL_MAGNITUDE, MAX_MODEL_MAGNITUDE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Model m = small_model();
        Model added = small_model();
        // Both calls are held back as lambdas so the same pair can be tried through set_bounds and
        // through add_reaction, each on its own model. The two paths must give the same text apart
        // from the reaction id.
        const auto set = [&] { m.set_bounds("R1", c.lower, c.upper); };
        const auto add = [&] { added.add_reaction("NEW", "", {{"A", -1}}, c.lower, c.upper); };
        // A case built with nullptr holds an empty std::function, which tests as false. It must be
        // handled here, because calling an empty one would throw std::bad_function_call.
        if (!c.message) {
            EXPECT_NO_THROW(set());
            EXPECT_NO_THROW(add());
            continue;
        }
        EXPECT_EQ(test_support::error_of<platform::ValueError>(set), c.message("R1"));
        EXPECT_EQ(m.reaction("R1").upper_bound, 1000);
        EXPECT_EQ(test_support::error_of<platform::ValueError>(add), c.message("NEW"));
        EXPECT_FALSE(added.has_reaction("NEW"));
    }
}

// The arrays of bounds by position hold what the records hold after every
// kind of change, an undone or refused one too, and in a copy.
TEST(ModelBounds, TheArraysOfBoundsFollowTheRecords) {
    // Reads the two arrays into pairs shaped like those of all_bounds, after checking that both
    // have one entry per reaction. A failed size check is then reported by itself and not only as
    // a mismatch of pairs.
    const auto arrays = [](const Model& m) {
        std::vector<std::pair<double, double>> out;
        EXPECT_EQ(m.lower_bounds().size(), m.reaction_count());
        EXPECT_EQ(m.upper_bounds().size(), m.reaction_count());
        for (std::size_t j = 0; j < m.lower_bounds().size(); ++j) out.emplace_back(m.lower_bounds()[j], m.upper_bounds()[j]);
        return out;
    };
    Model m = small_model();
    EXPECT_EQ(arrays(m), all_bounds(m));
    {
        ModelScope scope(m);
        m.set_bounds("EX_A", -3, 3);
        m.set_lower_bound("R4", -5);
        m.set_upper_bound("DM_C", 7);
        m.knock_out_genes({"g1"});
        // The medium is set last and replaces the -3 given above: a rate of 2.0 is stored as a
        // lower bound of -2.0, since uptake is negative flux. Leaving the scope must bring
        // position 0 back to -10.
        m.set_medium({{"EX_A", 2.0}});
        EXPECT_EQ(arrays(m), all_bounds(m));
        EXPECT_EQ(m.lower_bounds()[0], -2.0);
    }
    EXPECT_EQ(arrays(m), all_bounds(m));
    EXPECT_EQ(m.lower_bounds()[0], -10.0);
    EXPECT_THROW(m.set_bounds("R4", 2, 1), platform::ValueError);
    EXPECT_EQ(arrays(m), all_bounds(m));
    // R1 is narrowed before the copy and R2 after it, in the copy alone. So the copy must show 5
    // at position 1, while the original keeps 1000 at position 2.
    m.set_bounds("R1", 0, 5);
    Model copy = m.copy();
    copy.set_bounds("R2", 0, 4);
    copy.add_reaction("EX_C", "C exchange", {{"C", -1}}, -1, 2);
    EXPECT_EQ(arrays(copy), all_bounds(copy));
    EXPECT_EQ(arrays(m), all_bounds(m));
    EXPECT_EQ(copy.upper_bounds()[1], 5.0);
    EXPECT_EQ(m.upper_bounds()[2], 1000.0);
}

// Each step changes one thing and solves the same model again, so a change that failed to reach
// the kept problem would show as the previous optimum.
TEST(ModelSolve, FollowsEveryKindOfChangeBetweenWarmSolves) {
    Model m = small_model();
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    m.set_lower_bound("EX_A", -4);
    EXPECT_NEAR(m.optimize().objective_value(), 4.0, 1e-9);
    m.set_objective("DM_C");
    EXPECT_NEAR(m.optimize().objective_value(), 4.0, 1e-9);
    m.set_bounds("R4", -1000, 1.5);
    EXPECT_NEAR(m.optimize().objective_value(), 1.5, 1e-9);
    // With 4 units of uptake and R4 limited to 1.5, the doubled weight makes C worth filling
    // first: 1.5 goes to DM_C and the remaining 2.5 to GROW, which gives 2.5 + 2 * 1.5 = 5.5.
    m.set_objective({{"GROW", 1.0}, {"DM_C", 2.0}});
    EXPECT_NEAR(m.optimize().objective_value(), 2.5 + 2 * 1.5, 1e-9);
    m.set_objective_direction(Direction::Minimize);
    EXPECT_NEAR(m.optimize().objective_value(), 0.0, 1e-9);
    // Every step agrees with a fresh copy solved from scratch.
    EXPECT_NEAR(m.copy().optimize().objective_value(), m.optimize().objective_value(), 1e-9);
}

TEST(ModelObjective, RepeatedReactionsAreMergedInTheOrderFirstNamed) {
    // Short lists and long ones (past the length where the merge hashes).
    for (const int repeats : {1, 12}) {
        SCOPED_TRACE(repeats);
        Model m = small_model();
        std::vector<std::pair<std::string, double>> terms;
        for (int r = 0; r < repeats; ++r) {
            terms.emplace_back("DM_C", 1.0);
            terms.emplace_back("GROW", 0.5);
        }
        terms.emplace_back("DM_C", 2.0);
        m.set_objective(terms);
        const Objective& objective = m.objective();
        ASSERT_EQ(objective.terms.size(), 2u);
        // DM_C comes first although GROW has the lower position, so the merge keeps the order of
        // naming and does not sort.
        EXPECT_EQ(objective.terms[0].reaction, m.reaction_index("DM_C"));
        EXPECT_DOUBLE_EQ(objective.terms[0].forward, repeats + 2.0);
        // A reaction's flux is its forward part less its reverse part, so a plain coefficient goes
        // onto the reverse variable with its sign turned.
        EXPECT_DOUBLE_EQ(objective.terms[0].reverse, -(repeats + 2.0));
        EXPECT_EQ(objective.terms[1].reaction, m.reaction_index("GROW"));
        EXPECT_DOUBLE_EQ(objective.terms[1].forward, repeats * 0.5);
    }
}

TEST(ModelSolve, AnObjectiveSwitchedBackToSeesEveryChangeMadeMeanwhile) {
    // Growth and the demand take turns as the objective, as growth and
    // maintenance do in a time loop; each returns to its own earlier
    // problem, which must have followed every change made under the other.
    Model m = small_model();
    // R2 needs g1 or g3, so losing g3 closes nothing yet. It does leave R2 hanging on g1 alone,
    // which the knock-out inside the scope below relies on to bring the optimum to 0.
    m.knock_out_genes({"g3"});
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    m.set_objective("DM_C");
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    m.set_objective({{"GROW", 1.0}, {"DM_C", 0.5}});
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);

    m.set_lower_bound("EX_A", -6);
    m.knock_out_genes({"g2"});  // R1 closes; R2 stays open through g1
    m.set_objective("GROW");
    EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
    {
        ModelScope scope(m);
        // The cap on R4 limits only the way to C, so the demand drops to 2.5 while growth still
        // gets the full 6. The two objectives must see the same added row, each in its own
        // problem.
        LinearConstraint cap;
        cap.expression.terms = {{-1, "R4", 1.0}};
        cap.upper = 2.5;
        m.add_constraint(cap);
        m.set_objective("DM_C");
        EXPECT_NEAR(m.optimize().objective_value(), 2.5, 1e-9);
        m.set_objective("GROW");
        EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
        m.knock_out_genes({"g1"});
        m.set_objective("DM_C");
        EXPECT_NEAR(m.optimize().objective_value(), 0.0, 1e-9);
    }
    // The scope took back the cap, g1 and the objective.
    EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
    m.set_objective({{"GROW", 1.0}, {"DM_C", 0.5}});
    EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
    m.set_objective("DM_C");
    EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
    EXPECT_NEAR(m.copy().optimize().objective_value(), 6.0, 1e-9);
}

TEST(ModelSolve, AnObjectiveSwitchedBackToAfterAReactionWasAddedSolvesTheGrownModel) {
    // The problem kept for growth was built before the new supply of B
    // existed: it must not come back.
    Model m = small_model();
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    m.set_objective("DM_C");
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    // IN_B makes up to 5 of B without using A, so growth rises from 10 to 15. A problem kept from
    // before has no column for it and would still answer 10.
    m.add_reaction("IN_B", "B supply", {{"B", 1}}, 0, 5);
    m.set_objective("GROW");
    const Solution grown = m.optimize();
    EXPECT_NEAR(grown.objective_value(), 15.0, 1e-9);
    EXPECT_NEAR(grown.flux("IN_B"), 5.0, 1e-9);
}

TEST(ModelSolve, SolutionGivesFluxesByPositionAndById) {
    Model m = small_model();
    const Solution s = m.optimize();
    ASSERT_TRUE(s.is_optimal());
    ASSERT_EQ(s.fluxes().size(), m.reaction_count());
    EXPECT_NEAR(s.flux("GROW"), 10.0, 1e-9);
    // Position 0 is EX_A, whose flux is negative because A is being taken up.
    EXPECT_NEAR(s.flux(0), -10.0, 1e-9);
    EXPECT_TRUE(s.has_flux("R1"));
    EXPECT_FALSE(s.has_flux("nope"));
    EXPECT_THROW(s.flux("nope"), platform::KeyError);
}

TEST(ModelSolve, FailedSolvesReportTheirStatusAndNoNumbers) {
    Model m = small_model();
    ASSERT_TRUE(m.optimize().is_optimal());
    m.set_bounds("GROW", 20, 1000);  // more than the uptake allows
    // The status tells why a solve failed, and the numbers are all NaN so that they cannot pass
    // for a result. The flux vector still has one entry per reaction, so reading it by position
    // stays within range.
    Solution s = m.optimize();
    EXPECT_EQ(s.status(), SolveStatus::Infeasible);
    EXPECT_TRUE(std::isnan(s.objective_value()));
    ASSERT_EQ(s.fluxes().size(), m.reaction_count());
    for (double v : s.fluxes()) EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::isnan(m.slim_optimize()));
    EXPECT_EQ(m.pfba().status(), SolveStatus::Infeasible);
    // The next warm solve recovers.
    m.set_bounds("GROW", 0, 1000);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);

    // The whole path from uptake through R2 to GROW has to be open. A finite bound left on any one
    // of the three would cap growth and give an optimum instead of Unbounded.
    m.set_bounds("EX_A", -kInfinity, 1000);
    m.set_bounds("R2", 0, kInfinity);
    m.set_bounds("GROW", 0, kInfinity);
    EXPECT_EQ(m.optimize().status(), SolveStatus::Unbounded);
}

// For a caller that reads only the status and the value: the same solve,
// without the fluxes.
TEST(ModelSolve, ASolveWithoutFluxesGivesTheStatusAndTheValueOnly) {
    // Lacking fluxes, the solution must refuse both kinds of read: by id it throws KeyError, by
    // position std::out_of_range. The full solve afterwards shows that skipping the fluxes once
    // does not affect later solves.
    Model m = small_model();
    const Solution slim = m.optimize_without_fluxes();
    ASSERT_TRUE(slim.is_optimal());
    EXPECT_NEAR(slim.objective_value(), 10.0, 1e-9);
    EXPECT_TRUE(slim.fluxes().empty());
    // A flux it does not hold is refused, not read from beyond its values.
    EXPECT_FALSE(slim.has_flux("GROW"));
    EXPECT_THROW(slim.flux("GROW"), platform::KeyError);
    EXPECT_THROW(slim.flux(0), std::out_of_range);
    EXPECT_NEAR(m.optimize().flux("GROW"), 10.0, 1e-9);
    m.set_bounds("GROW", 20, 1000);
    const Solution failed = m.optimize_without_fluxes();
    EXPECT_EQ(failed.status(), SolveStatus::Infeasible);
    EXPECT_TRUE(std::isnan(failed.objective_value()));
    EXPECT_TRUE(failed.fluxes().empty());
}

TEST(ModelMedium, NamedExchangesTakeUpAtTheRateOthersAreClosed) {
    Model m = small_model();
    platform::OrderedMap<std::string, double> medium;
    medium.insert_or_assign("EX_A", 4.0);
    m.set_medium(medium);
    EXPECT_EQ(m.reaction("EX_A").lower_bound, -4.0);
    // Reading the medium back gives just EX_A. GROW is an exchange too, but its lower bound of 0
    // means it takes nothing up, so it is not listed.
    EXPECT_EQ(m.medium(), medium);
    EXPECT_NEAR(m.optimize().objective_value(), 4.0, 1e-9);
    m.set_medium({});
    EXPECT_EQ(m.reaction("EX_A").lower_bound, 0.0);
    EXPECT_TRUE(m.medium().empty());
    EXPECT_NEAR(m.optimize().objective_value(), 0.0, 1e-9);

    platform::OrderedMap<std::string, double> bad;
    // R1 exists but is not an exchange, so it is a ValueError, whereas an id the model does not
    // have is a KeyError.
    bad.insert_or_assign("R1", 1.0);
    EXPECT_THROW(m.set_medium(bad), platform::ValueError);
    platform::OrderedMap<std::string, double> unknown;
    unknown.insert_or_assign("EX_Z", 1.0);
    EXPECT_THROW(m.set_medium(unknown), platform::KeyError);
}

TEST(ModelGenes, KnockOutClosesOnlyReactionsWhoseRuleFails) {
    struct Case {
        std::vector<std::string> genes;
        std::vector<int> closed;
        double optimum;
    };
    // R1 fails as soon as g1 or g2 is gone, while R2 fails only when g1 and g3 both are. Hence
    // losing g1 alone closes position 1 and growth stays at 10 through R2; only g1 with g3 closes
    // both routes and brings it to 0.
    const Case cases[] = {
        {{"g2"}, {1}, 10.0},
        {{"g3"}, {}, 10.0},
        {{"g1"}, {1}, 10.0},
        {{"g1", "g3"}, {1, 2}, 0.0},
        {{"g2", "g3"}, {1}, 10.0},
    };
    for (const Case& c : cases) {
        Model m = small_model();
        EXPECT_EQ(m.knock_out_genes(c.genes), c.closed);
        EXPECT_NEAR(m.optimize().objective_value(), c.optimum, 1e-9);
        for (const std::string& g : c.genes) EXPECT_FALSE(m.gene(g).functional);
    }
    Model m = small_model();
    // The known gene is named first on purpose: g1 staying functional shows that the ids are
    // checked before any gene is switched off.
    EXPECT_THROW(m.knock_out_genes({"g1", "nope"}), platform::KeyError);
    EXPECT_TRUE(m.gene("g1").functional);
}

TEST(ModelScopes, RevertEveryChangeAlsoOnFailure) {
    Model m = small_model();
    const auto bounds = all_bounds(m);
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    try {
        // The scope undoes the changes when it is destroyed, so leaving by an exception reverts
        // them just as a normal exit does. The try block matters here, because unwinding to its
        // handler is what ends the scope.
        ModelScope scope(m);
        m.set_bounds("EX_A", -3, 3);
        m.knock_out_genes({"g1"});
        m.set_objective("DM_C");
        LinearConstraint c;
        c.expression.terms.push_back({-1, "R4", 1.0});
        c.upper = 1.0;
        m.add_constraint(c);
        {
            ModelScope inner(m);
            m.set_upper_bound("DM_C", 0.5);
            // Scopes nest. The inner limit of 0.5 on DM_C is tighter than the outer cap of 1.0 on
            // R4, so it decides the optimum; when the inner scope ends only its own change goes,
            // and DM_C is back at 1000.
            EXPECT_NEAR(m.optimize().objective_value(), 0.5, 1e-9);
        }
        EXPECT_EQ(m.reaction("DM_C").upper_bound, 1000);
        throw std::runtime_error("leave the scope by a failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(all_bounds(m), bounds);
    EXPECT_TRUE(m.gene("g1").functional);
    EXPECT_TRUE(m.constraints().empty());
    ASSERT_EQ(m.objective().terms.size(), 1u);
    EXPECT_EQ(m.objective().terms[0].reaction, m.reaction_index("GROW"));
    EXPECT_EQ(m.open_scopes(), 0u);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

TEST(ModelCopies, ShareNothing) {
    Model m = small_model();
    // Solving first means the model already holds a solver problem when it is copied, so the test
    // also covers that the copy does not work on the original's problem.
    m.optimize();
    Model copy = m.copy();
    copy.set_name("copy");
    copy.knock_out_genes({"g1", "g3"});
    copy.set_objective("DM_C");
    EXPECT_NEAR(copy.optimize().objective_value(), 0.0, 1e-9);
    EXPECT_EQ(m.name(), "small");
    EXPECT_TRUE(m.gene("g1").functional);
    EXPECT_EQ(m.reaction("R2").upper_bound, 1000);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

TEST(ModelCopies, ShareTheirStructureUntilEitherGrows) {
    // structure() is a number that stands for the model's set of compartments, metabolites, genes
    // and reactions. Zero is kept for a model that has none, and equal nonzero numbers mean the
    // same structure, so anything worked out from it can be shared between copies.
    EXPECT_EQ(Model().structure(), 0u);
    Model m = small_model();
    ASSERT_NE(m.structure(), 0u);
    Model copy = m;
    Model assigned;
    assigned = m;
    EXPECT_EQ(copy.structure(), m.structure());
    EXPECT_EQ(assigned.structure(), m.structure());
    // Bounds, objectives, names and gene states are not the structure.
    copy.set_bounds("EX_A", -5.0, 1000.0);
    copy.set_objective("DM_C");
    copy.set_name("copy");
    copy.knock_out_genes({"g3"});
    EXPECT_EQ(copy.structure(), m.structure());

    // One addition of each kind the structure covers. Despite its name, gene_position is not a
    // pure lookup: asked for an id the model lacks, it adds the gene and so changes the structure.
    const struct {
        const char* what;
        std::function<void(Model&)> grow;
    } additions[] = {
        {"compartment", [](Model& g) { g.add_compartment({"p", "periplasm"}); }},
        {"metabolite", [](Model& g) { g.add_metabolite(met("D")); }},
        {"gene", [](Model& g) { g.gene_position("g9"); }},
        {"reaction", [](Model& g) { g.add_reaction("R5", "C to B", {{"C", -1}, {"B", 1}}, 0, 1000); }},
    };
    for (const auto& addition : additions) {
        SCOPED_TRACE(addition.what);
        Model grown = m;
        addition.grow(grown);
        EXPECT_NE(grown.structure(), m.structure());
        EXPECT_NE(grown.structure(), 0u);
        // The same addition to another copy is another version all the same.
        Model again = m;
        addition.grow(again);
        EXPECT_NE(again.structure(), grown.structure());
    }

    // A move hands the number on with the content, both by construction and by assignment, and
    // leaves the source at 0 like an empty model.
    Model moved = std::move(copy);
    EXPECT_EQ(moved.structure(), m.structure());
    EXPECT_EQ(copy.structure(), 0u);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    assigned = std::move(moved);
    EXPECT_EQ(assigned.structure(), m.structure());
    EXPECT_EQ(moved.structure(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(ModelConstraints, AddedConstraintsBindAndAreCheckedFirst) {
    Model m = small_model();
    m.optimize();
    LinearConstraint cap;  // R1 + R2 <= 6
    // The -1 stands where a reaction's position would go, and the reaction is found by its id
    // instead. Capping the sum of both routes limits the supply of B to 6, and growth with it.
    cap.expression.terms = {{-1, "R1", 1.0}, {-1, "R2", 1.0}};
    cap.upper = 6;
    m.add_constraint(cap);
    EXPECT_NEAR(m.optimize().objective_value(), 6.0, 1e-9);
    EXPECT_EQ(m.constraints().back().expression.text(), "1.0*R1 + 1.0*R2");

    LinearConstraint unknown;
    unknown.expression.terms = {{-1, "NOPE", 1.0}};
    LinearConstraint crossing;
    crossing.expression.terms = {{-1, "R1", 1.0}};
    crossing.lower = 2;
    crossing.upper = 1;
    // A list of constraints is taken whole or not at all: cap is valid and comes first, yet the
    // count below stays at 1. An unknown reaction is a ValueError here, unlike in set_bounds,
    // where it is a KeyError.
    EXPECT_THROW(m.add_constraints({cap, unknown}), platform::ValueError);
    EXPECT_THROW(m.add_constraint(crossing), platform::ValueError);
    EXPECT_EQ(m.constraints().size(), 1u);
}

TEST(ModelPfba, MinimisesTotalFluxAtTheOptimum) {
    Model m = small_model();
    // The objective value of pfba is the total of the absolute fluxes, not the growth. Growth is
    // held at its optimum while that total is minimised, so R4 carries nothing.
    Solution s = m.pfba();
    ASSERT_TRUE(s.is_optimal());
    EXPECT_NEAR(s.objective_value(), 30.0, 1e-7);  // uptake, one route, growth
    EXPECT_NEAR(s.flux("GROW"), 10.0, 1e-7);
    EXPECT_NEAR(s.flux("R4"), 0.0, 1e-9);
    // Half the optimum: half the flux.
    EXPECT_NEAR(m.pfba(0.5).objective_value(), 15.0, 1e-7);
    // A change after the first run reaches the second problem too.
    m.set_lower_bound("EX_A", -2);
    // With an uptake of 2 three reactions carry 2 each, which makes 6. For DM_C the path has four
    // steps, EX_A, a route, R4 and DM_C, which makes 8.
    EXPECT_NEAR(m.pfba().objective_value(), 6.0, 1e-7);
    m.set_objective("DM_C");
    Solution d = m.pfba();
    EXPECT_NEAR(d.flux("DM_C"), 2.0, 1e-7);
    EXPECT_NEAR(d.objective_value(), 8.0, 1e-7);  // EX_A, route, R4, DM_C
    // The argument is the fraction of the optimum to be kept, and 1.5 asks for more than the model
    // can reach.
    EXPECT_THROW(m.pfba(1.5), platform::ValueError);
}

TEST(ModelObjective, TotalFluxObjectiveSolvesOnSplitVariables) {
    Model m = small_model();
    // Minimising total flux without a demand on growth would give zero everywhere, so GROW is
    // fixed at 10 to force flux through the network.
    m.set_bounds("GROW", 10, 10);
    m.set_objective(Objective::minimal_total_flux(m.reaction_count(), "_pfba_objective"));
    EXPECT_EQ(m.objective().direction, Direction::Minimize);
    EXPECT_EQ(m.objective().name, "_pfba_objective");
    Solution s = m.optimize();
    ASSERT_TRUE(s.is_optimal());
    EXPECT_NEAR(s.objective_value(), 30.0, 1e-7);
    // The total counts this uptake as 10, but the reported flux keeps its sign: the two split
    // parts are joined again before the solution is given out.
    EXPECT_NEAR(s.flux("EX_A"), -10.0, 1e-7);
    {
        ModelScope scope(m);
        m.set_bounds("GROW", 4, 4);
        EXPECT_NEAR(m.optimize().objective_value(), 12.0, 1e-7);
    }
    EXPECT_NEAR(m.optimize().objective_value(), 30.0, 1e-7);
    m.set_objective("GROW");
    // The total flux objective was a minimisation, so the direction is set outright before growth
    // is expected at its maximum of 10.
    m.set_objective_direction(Direction::Maximize);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

TEST(ModelSolver, AcceptsTheThreeSolverNamesAndChecksSettings) {
    Model m = small_model();
    std::vector<std::string> warnings;
    // The handler is not tied to the model and refers to the local vector, so it must be taken out
    // again before the vector goes out of scope.
    set_warning_handler([&](const std::string& text) { warnings.push_back(text); });
    m.set_solver("glpk");
    m.set_solver("cplex");
    m.set_solver("gurobi");
    set_warning_handler(nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("'cplex'"), std::string::npos);
    // The names cplex and gurobi are accepted with one warning each, but GLPK remains the solver
    // in use. An unknown name is refused instead.
    EXPECT_EQ(m.solver(), "glpk");
    EXPECT_THROW(m.set_solver("mosek"), platform::ValueError);
    EXPECT_THROW(m.set_time_limit(-1), platform::ValueError);
    EXPECT_THROW(m.set_feasibility_tolerance(0), platform::ValueError);
    m.set_feasibility_tolerance(1e-9);
    m.set_time_limit(10);
    EXPECT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
}

TEST(ModelThreads, CopiesSolveOnDifferentThreadsAtOnce) {
    const Model base = small_model();
    std::vector<double> results(4, -1.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            {
                Model m = base.copy();
                double last = 0;
                for (int k = 0; k < 200; ++k) {
                    m.set_lower_bound("EX_A", -1.0 - static_cast<double>((k + t) % 9));
                    last = m.optimize().objective_value();
                }
                // Each thread writes only its own element, so no lock is needed. The starting
                // value of -1 can never match, as the expected optima are at least 1.
                results[t] = last;
            }
            glp_free_env();
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The last round has k = 199, so thread 0 ends with an uptake limit of 1 + 199 % 9 = 2, and
    // threads 1 to 3 with 3, 4 and 5.
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_NEAR(results[t], 1.0 + static_cast<double>((199 + t) % 9), 1e-9);
}

TEST(ModelThreads, ModelHandedToAnotherThreadRebuildsItsProblemThere) {
    // GLPK keeps its environment per thread, so problems built here cannot be used by the worker.
    // Solving with both objectives and with pfba first makes sure there are kept problems of each
    // kind to be replaced.
    Model m = small_model();
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    ASSERT_NEAR(m.pfba().objective_value(), 30.0, 1e-7);
    m.set_objective("DM_C");  // leaves a problem of this thread for each objective
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    m.set_objective("GROW");
    ASSERT_NEAR(m.optimize().objective_value(), 10.0, 1e-9);
    double optimum = 0, total = 0, drained = 0;
    std::thread worker([&] {
        {
            ModelScope scope(m);
            m.set_objective("DM_C");
            m.set_lower_bound("EX_A", -4);
            drained = m.optimize().objective_value();
        }
        {
            ModelScope scope(m);
            m.set_lower_bound("EX_A", -3);
            LinearConstraint cap;
            cap.expression.terms = {{-1, "GROW", 1.0}};
            cap.upper = 2;
            m.add_constraint(cap);
            optimum = m.optimize().objective_value();
            // GROW is capped at 2 although 3 could be taken up, so the optimum is 2, and pfba
            // counts 2 each for uptake, route and growth, which makes 6.
            total = m.pfba().objective_value();
        }
        {
            Model moved = std::move(m);  // destroyed on this thread, with the problems built here
            moved.optimize();
        }
        glp_free_env();
    });
    // The join comes before the results are read. It makes the worker's plain writes visible here,
    // so the three doubles need no atomics.
    worker.join();
    EXPECT_NEAR(drained, 4.0, 1e-9);
    EXPECT_NEAR(optimum, 2.0, 1e-9);
    EXPECT_NEAR(total, 6.0, 1e-7);
}

TEST(ModelSolve, DegenerateModelsStillSolve) {
    Model empty;
    const Solution nothing = empty.optimize();
    EXPECT_TRUE(nothing.is_optimal());
    EXPECT_EQ(nothing.objective_value(), 0.0);
    EXPECT_TRUE(nothing.fluxes().empty());

    // With no metabolites there are no balances to keep, and the flux is held by its own bounds
    // alone. R1 goes to its upper limit of 7, which is also the total flux that pfba reports.
    Model no_metabolites;
    no_metabolites.add_reaction("R1", "", {}, 0, 7);
    no_metabolites.set_objective("R1");
    EXPECT_NEAR(no_metabolites.optimize().objective_value(), 7.0, 1e-12);
    EXPECT_NEAR(no_metabolites.pfba().objective_value(), 7.0, 1e-12);
}

TEST(ModelSolve, InfeasibilityWithinTheToleranceIsNotReported) {
    // GROW is held a little above the 10 the uptake allows. An excess the
    // solver's tolerance absorbs stays optimal, warm or cold; a larger one
    // is infeasible.
    const struct {
        double excess;
        SolveStatus status;
    } cases[] = {
        {1e-9, SolveStatus::Optimal},     {2e-8, SolveStatus::Optimal},     {1e-5, SolveStatus::Infeasible},
        {1e-3, SolveStatus::Infeasible}, {1.0, SolveStatus::Infeasible},
    };
    for (const auto& c : cases) {
        // Each excess is tried from a warm start of both kinds and from a cold copy, and the
        // status has to be the same in all of them. Otherwise the answer would depend on what had
        // been solved before.
        for (const bool objective_changed : {false, true}) {
            Model m = small_model();
            ASSERT_TRUE(m.optimize().is_optimal());
            // A changed objective makes the warm run a primal one, bounds alone a dual one.
            if (objective_changed) m.set_objective("R4");
            m.set_bounds("GROW", 10.0 + c.excess, 1000);
            EXPECT_EQ(m.optimize().status(), c.status) << c.excess << " " << objective_changed;
            EXPECT_EQ(m.copy().optimize().status(), c.status) << c.excess << " cold";
        }
    }
}
