/*
 * Checks the rules that crop strategies share, using DefaultDevelopmentStrategy on hand-made
 * results where each step adds 5 MPTU. The tests cover heat cost, sink strength, emergence timing,
 * organ counts, stages and axis angles, and a last test feeds in a real DevelopmentResults record.
 * Emergence timers live in the strategy and move when an extension is granted, so the order of the
 * requests matters. Series are handed over when make() is called, which is why results are changed
 * before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "platform/core/errors.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "strategy_fixture.h"

namespace sylvara {
namespace {

using testing::HandResults;
using testing::make_metamer;
using testing::make_parent;

class SharedRules : public ::testing::Test {
protected:
    // With 5 MPTU per step, the phyllochron of 50 takes 10 steps and the rhizochron of 20 takes 4.
    // Flowering at step 50 leaves room for several emergences before shoots stop.
    SharedRules() : results(200, 5.0) { results.flowering_timestep = 50; }
    DefaultDevelopmentStrategy make() { return DefaultDevelopmentStrategy(topology, results.view(), &allometry); }

    TopologyParameters topology;
    AllometryParameters allometry;
    HandResults results;
};

// --- heat-stress cost since creation ---

struct CostCase {
    // The creation step is included in the sum and step t is not.
    int creation;
    int t;
    double expected;
};

// The cost is prefix[t] - prefix[creation], with both indices clamped to the series. For creation
// 1 and t 3 that is 6 - 1 = 5. For t 10 the index is held at 4, giving 10 - 1 = 9. A metamer
// created at or after t costs 0, not a negative amount.
TEST_F(SharedRules, AccumulatedThermalCostIsAPrefixDifferenceClampedToTheSeries) {
    results.heat_cost = {1, 2, 3, 4};  // prefix 0 1 3 6 10
    const CostCase cases[] = {
        {1, 3, 5.0},   // steps 1 and 2
        {1, 1, 0.0},   // created at t itself
        {3, 1, 0.0},   // created after t
        {1, 10, 9.0},  // t beyond the series counts it all
        {-5, 3, 6.0},  // negative creation counts from step 0
        {0, -2, 0.0},  // negative step
    };
    for (const CostCase& c : cases) {
        DefaultDevelopmentStrategy strategy = make();
        const Metamer m = make_metamer(c.creation, 1, 1);
        EXPECT_DOUBLE_EQ(strategy.get_accumulated_thermal_cost(c.t, m), c.expected)
            << "creation " << c.creation << ", t " << c.t;
    }
}

// An empty series has no steps to add up and must give 0 without reading past its end. The second
// half asks one strategy for steps 2, 2, 4 and 2 again, so a value held for one step must not be
// returned for another.
TEST_F(SharedRules, AccumulatedThermalCostOfAnEmptySeriesIsZeroAndChangesWithTheStep) {
    results.heat_cost.clear();
    DefaultDevelopmentStrategy empty = make();
    const Metamer m = make_metamer(0, 1, 1);
    EXPECT_EQ(empty.get_accumulated_thermal_cost(5, m), 0.0);

    results.heat_cost = {1, 1, 1, 1, 1, 1};
    DefaultDevelopmentStrategy strategy = make();
    EXPECT_EQ(strategy.get_accumulated_thermal_cost(2, m), 2.0);
    EXPECT_EQ(strategy.get_accumulated_thermal_cost(2, m), 2.0);
    EXPECT_EQ(strategy.get_accumulated_thermal_cost(4, m), 4.0);
    EXPECT_EQ(strategy.get_accumulated_thermal_cost(2, m), 2.0);  // going back recomputes too
}

TEST_F(SharedRules, DayAndNightGridBringsFloweringAndHeatCostOntoPeriods) {
    // 2 days: 48 hours; the driver leaves 4 periods of cumulative MPTU.
    results = HandResults(4, 10.0);
    // 49 hourly points against 4 cumulative ones are what tell the strategy that it runs on two
    // periods a day.
    results.hourly_steps = 49;
    results.heat_cost.assign(49, 1.0);
    // A flowering hour belongs to the daytime period of its day, whether it
    // falls before or after noon; hour 48, in no day, stays past the end.
    const struct {
        std::int64_t hour;
        int period;
    } flowering[] = {{30, 2}, {40, 2}, {47, 2}, {23, 0}, {48, 4}};
    // A day has two periods and the daytime one comes first, so the period is twice the day index.
    // Hour 30 is in day 1 and gives 2, hour 23 is in day 0 and gives 0, and hour 48 gives 4, one
    // past the last period.
    for (const auto& f : flowering) {
        results.flowering_timestep = f.hour;
        EXPECT_EQ(make().flowering_time(), f.period) << "hour " << f.hour;
    }
    results.flowering_timestep = 30;
    DefaultDevelopmentStrategy strategy = make();
    EXPECT_EQ(strategy.steps_per_day(), 2);
    EXPECT_EQ(strategy.flowering_time(), 2);
    const Metamer m = make_metamer(1, 1, 1);
    EXPECT_DOUBLE_EQ(strategy.get_accumulated_thermal_cost(3, m), 24.0);  // periods 1 and 2, twelve hours each
}

// --- sink strength and expansion ---

TEST_F(SharedRules, SinkStrengthComesWithOneBetaFactorPerFunctionalOrgan) {
    // Only step 0 carries a cost, so a metamer created at 0 and asked at step 5 has gathered
    // exactly 2.
    results.heat_cost.assign(200, 0.0);
    results.heat_cost[0] = 2.0;
    DefaultDevelopmentStrategy strategy = make();
    Metamer m = make_metamer(0, 2, 3, 3);
    m.load_allometry_parameters(allometry);
    auto blades = m.organs(OrganType::BLADE);
    // Heat cost counts as extra age within a window of 10: (3 + 2) / 10 = 0.5. The edits to blades
    // have to reach the metamer itself for the expected factors to come out.
    blades[0].age = 3.0;  // with the cost of 2: x = 0.5
    blades[1].is_functional = false;
    blades[2].age = 8.0;  // 8 + 2 = 10: end of the window
    const auto [sink, factors] = strategy.get_sink_strength_and_expansion(5, m, OrganType::BLADE);
    EXPECT_DOUBLE_EQ(sink, 0.1);
    // Three blades give two factors because the non-functional one is skipped, not reported as
    // zero. Index 1 therefore belongs to the third blade.
    ASSERT_EQ(factors.size(), 2u);
    EXPECT_NEAR(factors[0], 0.15, 1e-12);
    EXPECT_EQ(factors[1], 0.0);

    // The sink strength comes from the parameters and not from the organs present, so a metamer
    // without female flowers still gets 0.1 with an empty factor list.
    const auto [flower_sink, none] = strategy.get_sink_strength_and_expansion(5, m, OrganType::FEMALE_FLOWER);
    EXPECT_DOUBLE_EQ(flower_sink, 0.1);
    EXPECT_TRUE(none.empty());

    // The strategy was built before this change and still sees it, so it reads the allometry at
    // each request.
    allometry.blade.sink_strength = {{1, 0.5}};
    EXPECT_EQ(strategy.get_sink_strength_and_expansion(5, m, OrganType::BLADE).first, 0.0);  // age 2 has no entry
}

// Building a strategy without allometry is allowed, and the error comes only when a sink strength
// is requested. Tests of timing alone could leave it out.
TEST_F(SharedRules, SinkStrengthWithoutAllometryParametersFails) {
    DefaultDevelopmentStrategy strategy(topology, results.view());
    const Metamer m = make_metamer(0, 1, 1);
    EXPECT_THROW(strategy.get_sink_strength_and_expansion(0, m, OrganType::BLADE), platform::ValueError);
}

// --- phytomer and rhizomer emergence (cumulative MPTU 5 per step) ---

TEST_F(SharedRules, PositionOneNeedsAFifthOfThePhyllochronLaterPositionsAllOfIt) {
    DefaultDevelopmentStrategy strategy = make();
    const Metamer first = make_metamer(0, 1, 1);
    EXPECT_FALSE(strategy.should_extend_main_axis(1, first));  // 5 < 10
    EXPECT_TRUE(strategy.should_extend_main_axis(2, first));   // 10 >= 0.2 * 50
    EXPECT_EQ(strategy.last_phytomer_emergence_t(), 2);
    const Metamer second = make_metamer(2, 1, 2);
    EXPECT_FALSE(strategy.should_extend_main_axis(11, second));  // 45 < 50
    EXPECT_TRUE(strategy.should_extend_main_axis(12, second));   // exactly 50
}

// Both tips have 100 MPTU behind them at step 20, but granting the first resets the timer they
// share. The order in which a caller visits the tips therefore decides which one grows.
TEST_F(SharedRules, OneTimerServesAllShootTipsSoOnlyTheFirstAskedEmergesPerStep) {
    DefaultDevelopmentStrategy strategy = make();
    const Metamer a = make_metamer(0, 1, 3);
    const Metamer b = make_metamer(0, 2, 3);
    EXPECT_TRUE(strategy.should_extend_main_axis(20, b));
    EXPECT_FALSE(strategy.should_extend_main_axis(20, a));
    EXPECT_FALSE(strategy.should_extend_main_axis(29, a));  // counted from step 20
    EXPECT_TRUE(strategy.should_extend_main_axis(30, a));
}

TEST_F(SharedRules, PositionLimitMissingAgesAndFloweringStopShoots) {
    // Age 4 has a position limit but no phyllochron, and age 3 has no limit at all. The two gaps
    // behave differently: the first refuses quietly, the second throws a KeyError.
    topology.max_growth_units = {{1, 10}, {4, 10}};
    DefaultDevelopmentStrategy strategy = make();
    EXPECT_FALSE(strategy.should_extend_main_axis(40, make_metamer(0, 1, 10)));
    EXPECT_FALSE(strategy.should_extend_main_axis(40, make_metamer(0, 4, 2)));  // no phyllochron for age 4
    EXPECT_THROW(strategy.should_extend_main_axis(40, make_metamer(0, 3, 2)), platform::KeyError);
    EXPECT_FALSE(strategy.should_extend_main_axis(50, make_metamer(0, 1, 9)));  // flowering step
    // Step 49 comes after the request at step 50 on purpose. Refused requests do not move the
    // timer, so 245 MPTU still count from step 0, and position 9 is just below the limit of 10.
    EXPECT_TRUE(strategy.should_extend_main_axis(49, make_metamer(0, 1, 9)));
}

TEST_F(SharedRules, RootsFollowTheRhizochronAloneAndKeepTheirOwnTimer) {
    topology.max_growth_units = {{1, 1}, {2, 1}};  // roots ignore the position limit
    DefaultDevelopmentStrategy strategy = make();
    // A negative position with the root flag set makes this a root, for which neither the limit of
    // 1 nor flowering applies.
    const Metamer root = make_metamer(0, 1, -5, 0, false, true);
    EXPECT_FALSE(strategy.should_extend_main_axis(3, root));  // 15 < 20
    EXPECT_TRUE(strategy.should_extend_main_axis(60, root));  // after flowering too
    EXPECT_EQ(strategy.last_rhizomer_emergence_t(), 60);
    // The grant at step 60 moved only the rhizomer timer. If roots and shoots shared one, root
    // growth would hold back the leaves.
    EXPECT_EQ(strategy.last_phytomer_emergence_t(), 0);
    EXPECT_FALSE(strategy.should_extend_main_axis(63, root));
    EXPECT_TRUE(strategy.should_extend_main_axis(64, root));  // exactly 20 since step 60
    // The age 2 root has waited since step 60, well over 20 MPTU. It is refused because its age
    // has no rhizochron, and no error is raised.
    EXPECT_FALSE(strategy.should_extend_main_axis(99, make_metamer(0, 2, -2, 0, false, true)));  // no rhizochron
}

// --- organ counts of a new metamer ---

struct OrganCountCase {
    // Each row pairs an age and position with all the organs that a new metamer there should bear.
    // A negative position means a root.
    int age;
    int position;
    int leaves;
    FlowerCount flowers;
    bool internode;
    bool root;
};

// Only the leaf table is set here, so the flowers come from the default topology: one female for
// age 2, one male for age 3. FlowerCount lists female before male.
TEST_F(SharedRules, OrganCountsByAgeAndPosition) {
    topology.leaves_per_gu = {{1, 2}, {2, 1}};
    DefaultDevelopmentStrategy strategy = make();
    const OrganCountCase cases[] = {
        {1, 0, 2, {0, 0}, true, false},   {1, 5, 2, {0, 0}, true, false}, {2, 1, 1, {1, 0}, true, false},
        {3, 1, 1, {0, 1}, true, false},   {7, 1, 1, {0, 0}, true, false},  // absent ages: 1 leaf, no flowers
        {1, -1, 0, {0, 0}, false, true},  {2, -3, 0, {0, 0}, false, true},  // roots bear no leaves or flowers
    };
    for (const OrganCountCase& c : cases) {
        SCOPED_TRACE("age " + std::to_string(c.age) + ", position " + std::to_string(c.position));
        EXPECT_EQ(strategy.get_leaf_count(0, c.age, c.position), c.leaves);
        EXPECT_EQ(strategy.get_flower_count(0, c.age, c.position), c.flowers);
        EXPECT_EQ(strategy.has_internode(0, c.age, c.position), c.internode);
        EXPECT_EQ(strategy.has_root(0, c.age, c.position), c.root);
        // The shared rule gives no axillary stem for any of these rows, so a crop that branches
        // has to supply its own.
        EXPECT_EQ(strategy.has_axillary_stem(0, c.age, c.position), 0);
    }
}

// --- default strategy ---

TEST_F(SharedRules, DefaultStageWalkStopsAtTheFirstLaterStage) {
    results.stages = {{120, "VE"}, {800, "VT"}};
    DefaultDevelopmentStrategy strategy = make();
    EXPECT_EQ(strategy.get_development_stage(0), "VE");
    EXPECT_EQ(strategy.get_development_stage(799), "VE");
    EXPECT_EQ(strategy.get_development_stage(800), "VT");
    results.stages = {{10, "A"}, {50, "B"}, {20, "C"}};
    DefaultDevelopmentStrategy unordered = make();
    // At step 30 the walk takes "A", meets "B" at 50 and stops, so "C" at 20 is never looked at.
    // Stage lists need to be in time order for each entry to count.
    EXPECT_EQ(unordered.get_development_stage(30), "A");
    results.stages.clear();
    // An empty list falls back to "VE".
    EXPECT_EQ(make().get_development_stage(5), "VE");
}

// The reduction needs age 1, position 1 and a blade together: 0.5 × 0.2 = 0.1. Changing any one of
// the three, as the other checks do, restores the full 0.5.
TEST_F(SharedRules, DefaultFirstMainStemBladeIsAFifthAsStrong) {
    allometry.blade.sink_strength = {{1, 0.5}, {2, 0.5}};
    allometry.petiole.sink_strength = {{1, 0.5}};
    DefaultDevelopmentStrategy strategy = make();
    EXPECT_DOUBLE_EQ(strategy.get_sink_strength_and_expansion(0, make_metamer(0, 1, 1), OrganType::BLADE).first, 0.1);
    EXPECT_DOUBLE_EQ(strategy.get_sink_strength_and_expansion(0, make_metamer(0, 1, 2), OrganType::BLADE).first, 0.5);
    EXPECT_DOUBLE_EQ(strategy.get_sink_strength_and_expansion(0, make_metamer(0, 1, 1), OrganType::PETIOLE).first,
                     0.5);
    EXPECT_DOUBLE_EQ(strategy.get_sink_strength_and_expansion(0, make_metamer(0, 2, 1), OrganType::BLADE).first, 0.5);
    EXPECT_FALSE(strategy.should_add_lateral_branches(0, make_metamer(0, 1, 1)));
}

struct AngleCase {
    double azimut;
    double theta;
    bool internode;
    bool root;
    // Number of the branch at this node, counted from 0. It decides the direction of the turn and
    // whether the message is printed.
    int branch;
    double expected_azimut;
    double expected_theta;
    bool message;
};

// Internode parents turn by +35 for branch 0 and -35 for branch 1, wrapped into 0 to 359: 340 + 35
// gives 15 and 10 - 35 gives 335. Branch 2 turns +35 and prints the message. Roots turn +35 for
// branch 1 but keep their azimut for branch 2. Results are cut to whole degrees, so 10.7 becomes
// 10 and 270.9 becomes 270.
TEST_F(SharedRules, DefaultAxisAnglesTurnThirtyFiveDegreesWithOneCorrection) {
    DefaultDevelopmentStrategy strategy = make();
    const AngleCase cases[] = {
        {340, 90, true, false, 0, 15, 90, false},  {10, 90, true, false, 1, 335, 90, false},
        {0, 270, false, true, 1, 35, 270, false},  {359, 90, true, false, 0, 34, 90, false},
        {325, 90, true, false, 0, 0, 90, false},   {10, 90, true, false, 2, 45, 90, true},
        {10.7, 270.9, false, true, 2, 10, 270, true}, {12.5, 45.5, false, false, 0, 12, 45, false},
        {20, 90, true, true, 1, 345, 90, false},  // the internode case wins
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE("azimut " + std::to_string(c.azimut) + ", branch " + std::to_string(c.branch));
        const Metamer parent = make_parent(c.theta, c.azimut, c.internode, c.root);
        ::testing::internal::CaptureStdout();
        const AxisAngles angles = strategy.define_axillary_axis_angles(0, parent, c.branch);
        // Ends the capture before the checks run. Only one capture may be open at a time, so each
        // round of the loop has to close its own.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(angles.azimut, c.expected_azimut);
        EXPECT_EQ(angles.theta, c.expected_theta);
        // Rows without a message require empty output, so a stray print in the ordinary cases
        // fails the test too.
        EXPECT_EQ(out, c.message ? std::string(MORE_THAN_TWO_BRANCHES_MESSAGE) + "\n" : "");
    }
}

}  // namespace
}  // namespace sylvara

namespace sylvara {
namespace {

// The hand-made stages and those of a real record must be one type, or the two ways of building a
// strategy could drift apart unnoticed.
static_assert(std::is_same_v<StageList, StagesReached>);

// Builds the strategy straight from a results record instead of a view. The address checks prove
// that the series are referred to and not copied, so the record has to outlive the strategy.
TEST(StrategyFromResults, ReadsTheRecordsOwnSeriesAndTellsTheGrid) {
    TopologyParameters topology;
    AllometryParameters allometry;
    DevelopmentResults results;
    results.cumulative_mptu = {0, 10, 20, 30};
    results.hourly_mptu.assign(49, 0.0);  // two days of hours: the day-and-night grid
    results.thermal_cost_heat_stress.assign(49, 0.0);
    results.stages_reached = {{2, "VT"}};
    results.flowering_timestep = 30;
    DefaultDevelopmentStrategy strategy(topology, results, &allometry);
    EXPECT_EQ(&strategy.cumulative_mptu(), &results.cumulative_mptu);
    EXPECT_EQ(&strategy.development_stages(), &results.stages_reached);
    EXPECT_EQ(strategy.steps_per_day(), 2);
    // Hour 30 falls in day 1, whose daytime period is 2.
    EXPECT_EQ(strategy.flowering_time(), 2);
    EXPECT_EQ(strategy.get_development_stage(3), "VT");
    // With as many hourly points as cumulative ones, the steps are hours and a day has 24 of them.
    // A new strategy is built to read the changed record.
    results.hourly_mptu.assign(4, 0.0);
    EXPECT_EQ(DefaultDevelopmentStrategy(topology, results, &allometry).steps_per_day(), 24);
}

}  // namespace
}  // namespace sylvara
