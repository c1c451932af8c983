/*
 * Simulates small regulatory networks and checks three things: the states a run passes through,
 * the attractor it ends in and the pair of bounds it gives per species. A test describes a network
 * as data, set_up turns it and optional start levels into an RSAAnalysis, and run fills the state
 * list and the attractor that the analysis keeps. The tests read those back as strings with one
 * digit per species in network order, so "10" means A is 1 and B is 0. Some tests call the reset
 * and stepping methods directly, and there the start state has to be pushed into the list between
 * the two calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "platform/core/errors.h"
#include "rsa_test_support.h"
#include "tests/support/error_of.h"

using morvex::RSAAnalysis;
using morvex::RSAResults;
using rsa_test::digits;
using rsa_test::LogCapture;
using rsa_test::QualNetwork;
using rsa_test::run;
using test_support::error_of;

namespace {

using Pair = std::array<double, 2>;

// A' = not B, B' = not A.
QualNetwork toggle_switch() {
    // A species entry gives its id, initial level and maximum level. A transition gives its id,
    // inputs, outputs, a list of result levels with their conditions, and last the default level
    // used when no condition holds. Here both species switch in the same step, so 00 goes to 11
    // and back, while 10 and 01 stay as they are.
    return {"toggle",
            {{"A", 0, 1}, {"B", 0, 1}},
            {{"tA", {"B"}, {"A"}, {{1, "B == 0"}}, 0}, {"tB", {"A"}, {"B"}, {{1, "A == 0"}}, 0}}};
}

// A' = not C, B' = not A, C' = not B.
QualNetwork negative_ring() {
    // An odd number of negations around a ring leaves no steady state. From 100 the next state is
    // A = not 0 = 1, B = not 1 = 0, C = not 0 = 1, that is 101.
    return {"ring",
            {{"A", 0, 1}, {"B", 0, 1}, {"C", 0, 1}},
            {{"tA", {"C"}, {"A"}, {{1, "C == 0"}}, 0},
             {"tB", {"A"}, {"B"}, {{1, "A == 0"}}, 0},
             {"tC", {"B"}, {"C"}, {{1, "B == 0"}}, 0}}};
}

// A holds its state; B' = A, C' = B.
QualNetwork cascade() {
    // A has no transition, so its start level decides where the other two settle. From 100 the 1
    // moves on by one species per step: 110, then 111.
    return {"cascade",
            {{"A", 0, 1}, {"B", 0, 1}, {"C", 0, 1}},
            {{"tB", {"A"}, {"B"}, {{1, "A == 1"}}, 0}, {"tC", {"B"}, {"C"}, {{1, "B == 1"}}, 0}}};
}

// Pairs the k-th digit with the k-th species of the network, so the string must not be longer than
// the species list and a level must fit in one digit. "01" on the toggle gives A = 0 and B = 1.
std::vector<std::pair<std::string, int>> start(const QualNetwork& network, const std::string& states) {
    std::vector<std::pair<std::string, int>> rows;
    for (std::size_t k = 0; k < states.size(); ++k) rows.emplace_back(network.species[k].id, states[k] - '0');
    return rows;
}

// The network field is a key that the test maps to one of the builders above, and the two lists
// hold the expected digit strings in the order of the steps.
struct AttractorCase {
    std::string network;
    std::string start;
    std::vector<std::string> states_list;
    std::vector<std::string> attractor;
};

}  // namespace

using RegulatoryRun = rsa_test::NetworkTest;

// The starts cover all four states of the toggle and all eight of the ring, so each cycle is
// entered at each of its states. The attractor is expected in the order in which the run met its
// states, not in a sorted one: the toggle gives 00, 11 from 00 but 11, 00 from 11.
TEST_F(RegulatoryRun, ReachesTheExactAttractorFromEachStart) {
    const std::vector<AttractorCase> cases = {
        {"toggle", "10", {"10"}, {"10"}},
        {"toggle", "01", {"01"}, {"01"}},
        {"toggle", "00", {"00", "11"}, {"00", "11"}},
        {"toggle", "11", {"11", "00"}, {"11", "00"}},
        {"ring", "000", {"000", "111"}, {"000", "111"}},
        {"ring", "111", {"111", "000"}, {"111", "000"}},
        {"ring", "100", {"100", "101", "001", "011", "010", "110"}, {"100", "101", "001", "011", "010", "110"}},
        {"ring", "101", {"101", "001", "011", "010", "110", "100"}, {"101", "001", "011", "010", "110", "100"}},
        {"ring", "001", {"001", "011", "010", "110", "100", "101"}, {"001", "011", "010", "110", "100", "101"}},
        {"ring", "011", {"011", "010", "110", "100", "101", "001"}, {"011", "010", "110", "100", "101", "001"}},
        {"ring", "010", {"010", "110", "100", "101", "001", "011"}, {"010", "110", "100", "101", "001", "011"}},
        {"ring", "110", {"110", "100", "101", "001", "011", "010"}, {"110", "100", "101", "001", "011", "010"}},
        // A start outside the attractor stays in the list but not in the attractor.
        {"cascade", "100", {"100", "110", "111"}, {"111"}},
        {"cascade", "011", {"011", "001", "000"}, {"000"}},
    };
    for (const AttractorCase& c : cases) {
        SCOPED_TRACE(c.network + " from " + c.start);
        const QualNetwork network = c.network == "toggle" ? toggle_switch()
                                    : c.network == "ring" ? negative_ring()
                                                          : cascade();
        // A new analysis per case keeps the state list and attractor of one start out of the next.
        RSAAnalysis analysis = set_up(network, start(network, c.start));
        const RSAResults results = run(analysis);
        EXPECT_EQ(digits(analysis.result_states_list()), c.states_list);
        EXPECT_EQ(digits(analysis.attractor()), c.attractor);
        // Without translations a species' bounds are its mean state.
        ASSERT_EQ(results.size(), network.species.size());
        // The expected bounds are worked out from the attractor alone, so states before the cycle
        // must not count: the cascade from 100 passes 100 and 110, yet B and C must get 1. The
        // ring's six-state cycle has A at 1 in three states, which gives 3 / 6 = 0.5. The means
        // here are 0, 0.5 or 1, which a double holds exactly, so the pairs can be compared with
        // ==.
        for (std::size_t k = 0; k < network.species.size(); ++k) {
            double sum = 0;
            for (const std::string& states : c.attractor) sum += states[k] - '0';
            const double mean = sum / static_cast<double>(c.attractor.size());
            EXPECT_EQ(results.item_at(k).first, network.species[k].id);
            EXPECT_EQ(results.item_at(k).second, (Pair{mean, mean})) << network.species[k].id;
        }
    }
}

// Lower and upper bounds are averaged separately. X alternates between 0 and 1, so its lower bound
// is (0 + 0) / 2 = 0 and its upper bound (0 + 10) / 2 = 5.
TEST_F(RegulatoryRun, BoundsAreTheMeansOfTheTranslatedIntervalsOverTheAttractor) {
    // X' = not X, with 0 -> [0,0] and 1 -> [0,10]; Y holds 1 and has no translations.
    const QualNetwork network{
        "blink", {{"X", 0, 2, {"0:[0,0]", "1:[0,10]"}}, {"Y", 1, 1}}, {{"tX", {"X"}, {"X"}, {{1, "X == 0"}}, 0}}};
    // From 2 the condition X == 0 is false and the default 0 applies, so the run goes 21, 01, 11
    // and then meets 01 again. State 2 lies outside the attractor, and its lack of a translation
    // must therefore not matter.
    struct Case {
        int x_start;
        std::vector<std::string> states_list;
        std::vector<std::string> attractor;
    };
    // From 2, which has no translation, the list has three entries and the
    // attractor the last two.
    for (const Case& c : std::vector<Case>{{0, {"01", "11"}, {"01", "11"}}, {2, {"21", "01", "11"}, {"01", "11"}}}) {
        SCOPED_TRACE(c.x_start);
        RSAAnalysis analysis = set_up(network, {{"X", c.x_start}});
        const RSAResults results = run(analysis);
        EXPECT_EQ(digits(analysis.result_states_list()), c.states_list);
        EXPECT_EQ(digits(analysis.attractor()), c.attractor);
        ASSERT_EQ(results.keys(), (std::vector<std::string>{"X", "Y"}));
        EXPECT_EQ(results.at("X"), (Pair{0.0, 5.0}));
        EXPECT_EQ(results.at("Y"), (Pair{1.0, 1.0}));
    }
}

// A run must not continue from the last state or append to the previous list. If it did, the
// second list would be longer than the first six states or begin elsewhere in the cycle.
TEST_F(RegulatoryRun, EveryRunStartsAgainFromTheInitialValues) {
    RSAAnalysis analysis = set_up(negative_ring(), start(negative_ring(), "100"));
    run(analysis);
    const std::vector<std::string> first = digits(analysis.result_states_list());
    run(analysis);
    EXPECT_EQ(digits(analysis.result_states_list()), first);
    EXPECT_EQ(digits(analysis.initial_values()), "100");

    // A new initial value of a species is what the next run starts from.
    analysis.species().find("B")->set_initial_value(1);
    // The level was changed on the species itself, without another set-up, so the run has to take
    // the start from the species and not from a copy made earlier.
    run(analysis);
    EXPECT_EQ(digits(analysis.result_states_list().front()), "110");
    EXPECT_EQ(digits(analysis.initial_values()), "110");
}

// A stays at 0, so neither A == 3 nor A == 2 holds and B takes the default 3 in the first step.
// The second step gives 03 again, which makes it a one-state attractor.
TEST_F(RegulatoryRun, AllFalseRulesGiveTheDefaultFromTheFirstStep) {
    const QualNetwork network{
        "defaults", {{"A", 0, 3}, {"B", 2, 3}}, {{"tB", {"A"}, {"B"}, {{1, "A == 3"}, {2, "A == 2"}}, 3}}};
    RSAAnalysis analysis = set_up(network);
    run(analysis);
    EXPECT_EQ(digits(analysis.result_states_list()), (std::vector<std::string>{"02", "03"}));
    EXPECT_EQ(digits(analysis.attractor()), (std::vector<std::string>{"03"}));
}

// With no species the only state is the empty one, and it repeats at once, so the attractor has
// one entry while the results have none.
TEST_F(RegulatoryRun, AnEmptyNetworkGivesOneEmptyStateAndNoBounds) {
    RSAAnalysis analysis = set_up(QualNetwork{"empty", {}, {}});
    LogCapture log;
    const RSAResults results = run(analysis);
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(analysis.result_states_list().size(), 1u);
    EXPECT_TRUE(analysis.result_states_list()[0].empty());
    ASSERT_EQ(analysis.attractor().size(), 1u);
    EXPECT_NE(log.text().find("DEBUG : running rsa\n"), std::string::npos);
    EXPECT_NE(log.text().find("DEBUG : rsa done\n"), std::string::npos);
}

// The refusal depends on how many conditions hold, not on whether their levels agree, and it
// applies across the transitions of a species as well as within one.
TEST_F(RegulatoryRun, TwoTrueRulesOfOneSpeciesAreRefusedWhateverTheirValues) {
    const std::string message =
        "RSA error:\n- Multiple update rules are valid for species B at the same time.\n- Please check the "
        "transitions for this species in the sbml file.";
    struct Case {
        std::string what;
        QualNetwork network;
        bool refused;
    };
    // A is 1 and has no transition, so A == 1, A >= 1 and A > 0 are true throughout, and A == 0 is
    // false. That fixes how many rules of B hold in each case.
    const std::vector<Case> cases = {
        {"two terms, different values",
         {"n", {{"A", 1, 1}, {"B", 0, 2}}, {{"tB", {"A"}, {"B"}, {{1, "A == 1"}, {2, "A >= 1"}}, 0}}},
         true},
        {"two transitions, different values",
         {"n",
          {{"A", 1, 1}, {"B", 0, 2}},
          {{"t1", {"A"}, {"B"}, {{1, "A == 1"}}, 0}, {"t2", {"A"}, {"B"}, {{2, "A == 1"}}, 0}}},
         true},
        {"two terms, same value",
         {"n", {{"A", 1, 1}, {"B", 0, 2}}, {{"tB", {"A"}, {"B"}, {{2, "A == 1"}, {2, "A >= 1"}}, 0}}},
         true},
        {"two transitions, same value",
         {"n",
          {{"A", 1, 1}, {"B", 0, 2}},
          {{"t1", {"A"}, {"B"}, {{2, "A == 1"}}, 0}, {"t2", {"A"}, {"B"}, {{2, "A >= 1"}}, 0}}},
         true},
        {"two terms, only one true",
         {"n", {{"A", 1, 1}, {"B", 0, 2}}, {{"tB", {"A"}, {"B"}, {{2, "A == 1"}, {1, "A == 0"}}, 0}}},
         false},
        {"same value, then a third true rule with another",
         {"n", {{"A", 1, 1}, {"B", 0, 2}}, {{"tB", {"A"}, {"B"}, {{2, "A == 1"}, {2, "A >= 1"}, {1, "A > 0"}}, 0}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RSAAnalysis analysis = set_up(c.network);
        if (!c.refused) {
            // Only the rule for level 2 holds, so B goes from 0 to 2 and stays there, and its mean
            // over the attractor is 2.
            EXPECT_EQ(run(analysis).at("B"), (Pair{2.0, 2.0}));
            continue;
        }
        LogCapture log;
        EXPECT_EQ(error_of<platform::ValueError>([&] { run(analysis); }), message);
        EXPECT_NE(log.text().find("ERROR : " + message + "\n"), std::string::npos);
        // The error comes in the first step, so the list holds just the start state and no
        // attractor has been set.
        EXPECT_TRUE(analysis.attractor().empty());
        EXPECT_EQ(analysis.result_states_list().size(), 1u);
    }
}

// A starts at 1, its one condition A == 2 is false, and the default takes it to 0, where it stays.
// Translations are looked up after the steps are done, so the state list and the attractor remain
// readable after the error.
TEST_F(RegulatoryRun, AnAttractorStateWithoutTranslationFailsAfterTheRun) {
    // Translations for 1 and 2 only; the rules leave the species at 0.
    const QualNetwork network{"gap", {{"A", 1, 2, {"1:[0,1]", "2:[1,2]"}}}, {{"tA", {"A"}, {"A"}, {{2, "A == 2"}}, 0}}};
    RSAAnalysis analysis = set_up(network);
    LogCapture log;
    EXPECT_EQ(error_of<platform::KeyError>([&] { run(analysis); }),
              "The species 'A' has no state translation for the state 0 that it takes in the attractor");
    EXPECT_NE(log.text().find("rsa done"), std::string::npos);
    EXPECT_EQ(digits(analysis.result_states_list()), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(digits(analysis.attractor()), (std::vector<std::string>{"0"}));
}

// The limit is one more than the product of the distinct levels each species can take, capped by
// the ceiling. The toggle gives 2 * 2 + 1 = 5 and the ring 2 * 2 * 2 + 1 = 9. The start may lie
// outside these states, but the states after it cannot, so that many steps must bring a repeat.
TEST_F(RegulatoryRun, StepsAreBoundedByTheDistinctStatesAndTheCeiling) {
    RSAAnalysis toggle = set_up(toggle_switch());
    EXPECT_EQ(toggle._synchronous_step_limit(), 5u);
    RSAAnalysis ring = set_up(negative_ring());
    EXPECT_EQ(ring._synchronous_step_limit(), 9u);

    // Three values for B (two rules and the default), A without rules.
    RSAAnalysis three = set_up(QualNetwork{
        "three", {{"A", 0, 3}, {"B", 0, 3}}, {{"tB", {"A"}, {"B"}, {{1, "A == 1"}, {3, "A == 3"}, {1, "A == 2"}}, 0}}});
    // The rules give B the levels 1 and 3, with 1 counted once, and the default adds 0. A can only
    // keep its level, so the limit is 3 * 1 + 1 = 4.
    EXPECT_EQ(three._synchronous_step_limit(), 4u);

    // 2^20 possible states: the ceiling decides.
    QualNetwork wide{"wide", {}, {}};
    for (int k = 0; k < 20; ++k) {
        const std::string id = "S" + std::to_string(k);
        wide.species.push_back({id, 0, 1});
        wide.transitions.push_back({"t" + id, {id}, {id}, {{1, id + " == 0"}}, 0});
    }
    RSAAnalysis many = set_up(wide);
    // The product is 1,048,576, just above the ceiling of 1,000,000.
    EXPECT_EQ(many._synchronous_step_limit(), RSAAnalysis::MAX_SYNCHRONOUS_STEPS);
    EXPECT_EQ(RSAAnalysis::MAX_SYNCHRONOUS_STEPS, 1'000'000u);
}

TEST_F(RegulatoryRun, ARunPastItsStepLimitIsRefusedClearly) {
    // From 100 the ring needs six steps to repeat a state.
    RSAAnalysis analysis = set_up(negative_ring(), start(negative_ring(), "100"));
    run(analysis);
    // The full run before this has filled the list, so it must be cleared. The start state is then
    // pushed by hand, since the steps go on from what the list holds.
    analysis._reset_results();
    analysis.result_states_list().push_back(analysis.initial_values());
    LogCapture log;
    const std::string message = error_of<platform::ValueError>([&] { analysis._run_update_steps(5); });
    EXPECT_EQ(message,
              "RSA error:\n- No state of the regulatory network repeated within 5 synchronous steps, so no attractor "
              "was found.\n- A run stops after at most 1000000 steps.");
    EXPECT_NE(log.text().find("ERROR : " + message), std::string::npos);
    // The start and the five states reached from it stay in the list after the refusal.
    EXPECT_EQ(analysis.result_states_list().size(), 6u);
    EXPECT_TRUE(analysis.attractor().empty());

    analysis._reset_results();
    analysis.result_states_list().push_back(analysis.initial_values());
    // The sixth step leads from 110 back to 100, so this limit is just enough and the whole cycle
    // of six states becomes the attractor.
    analysis._run_update_steps(6);
    EXPECT_EQ(analysis.attractor().size(), 6u);
}
