/*
 * Checks the olive tree's growth rules against hand-built simulation results: stage and year
 * lookup, axis extension, organ counts, blade expansion, branching and branch angles. The fixture
 * holds the topology, allometry and result series, each test adjusts these first, and make() then
 * builds the strategy that is queried. With one MPTU gained per step, elapsed MPTU is a difference
 * of step numbers, so thresholds can be tested at the exact step and one short of it. Stage tables
 * are keyed by step but year tables by day, so the number of steps per day decides when a year
 * begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "src/modules/development_strategy/zazed_ezez_development_strategy.h"
#include "strategy_fixture.h"

namespace sylvara {
namespace {

using testing::HandResults;
using testing::make_metamer;
using testing::make_parent;

class OliveTree : public ::testing::Test {
protected:
    // The two delays differ so that swapped shoot and root getters would show. Stage keys are
    // steps and year keys are days: on the default grid of 2 steps per day, year 1 starts at step
    // 730, while FS starts at step 100 itself.
    OliveTree() : results(3000, 1.0) {
        results.stages = {{0, "VS"}, {100, "FS"}, {200, "DS"}};
        results.years = {{0, 0}, {365, 1}};
        allometry.internode.t_delay = 2;
        allometry.root.t_delay = 3;
    }
    // Call it after the fixture's members are set, because the view of the results is taken here.
    // The allometry goes in by address, so it has to outlive the strategy. Passing 0 for the steps
    // per day asks the strategy to infer the grid from the results.
    OliveTreeDevelopmentStrategy make(int steps_per_day = 2) {
        return OliveTreeDevelopmentStrategy(topology, results.view(), &allometry, steps_per_day);
    }

    TopologyParameters topology;
    AllometryParameters allometry;
    HandResults results;
};

TEST_F(OliveTree, StageAndCalendarYearOfAStep) {
    OliveTreeDevelopmentStrategy strategy = make();
    EXPECT_EQ(strategy.get_stage_and_year(99).first, "VS");
    EXPECT_EQ(strategy.get_stage_and_year(100).first, "FS");
    // Step 250 lies past the last stage entry; a stage holds until the next entry, and the last
    // one holds from then on.
    EXPECT_EQ(strategy.get_stage_and_year(250).first, "DS");
    EXPECT_EQ(strategy.get_stage_and_year(729).second, 0);  // day 364.5
    EXPECT_EQ(strategy.get_stage_and_year(730).second, 1);
    EXPECT_EQ(strategy.shoot_branching_delay(), 2);
    EXPECT_EQ(strategy.root_branching_delay(), 3);
}

TEST_F(OliveTree, BothGridsGiveTheSameCalendar) {
    // Ten steps beyond a full hourly year, so that step 8760, the first of day 365, exists in the
    // series. The step before it is still on day 364 and must read year 0.
    results = HandResults(365 * 24 + 10);
    results.years = {{0, 0}, {365, 1}};
    OliveTreeDevelopmentStrategy hourly = make(24);
    EXPECT_EQ(hourly.get_stage_and_year(365 * 24 - 1).second, 0);
    EXPECT_EQ(hourly.get_stage_and_year(365 * 24).second, 1);
    // Told from the results: equal hourly and cumulative lengths mean hours.
    OliveTreeDevelopmentStrategy inferred = make(0);
    EXPECT_EQ(inferred.steps_per_day(), 24);
    EXPECT_EQ(inferred.get_stage_and_year(365 * 24).second, 1);
}

TEST_F(OliveTree, StageQueriesFailWithoutCalendarYears) {
    // An empty year table must raise an error and not pass for year 0, even for queries that seem
    // to need only the stage, since stage and year are looked up together.
    results.years.clear();
    OliveTreeDevelopmentStrategy strategy = make();
    EXPECT_THROW(strategy.get_development_stage(0), platform::ValueError);
    EXPECT_THROW(strategy.get_flower_count(0, 1, 1), platform::ValueError);
    EXPECT_THROW(strategy.should_add_lateral_branches(0, make_metamer(0, 1, 35)), platform::ValueError);
    EXPECT_EQ(strategy.get_leaf_count(0, 1, -2), 0);  // a root position never asks the stage
}

struct ExtendCase {
    const char* what;
    int t;
    int creation;
    int age;
    int position;
    bool expected;
};

// Shoots and roots treat their limits differently. A shoot tip at position 10 with a maximum of 10
// still extends, whereas a root at -10 with a maximum of 10 does not. Reaching the threshold
// exactly is enough: from step 10 to 60 is 50 MPTU, which meets a phyllochron of 50, and step 59
// gives only 49.
TEST_F(OliveTree, EachAxisKeepsItsOwnEmergenceClock) {
    topology.max_growth_units = {{1, 10}, {2, 5}, {3, 3}};
    topology.max_growth_units_roots = {{1, 10}, {2, 1}};
    // Age 3 is missing from both tables, with opposite effects: a shoot gets a threshold of 0 and
    // extends in the very step it was created, while a root is refused however long it waits.
    topology.phyllochron = {{1, 50.0}, {2, 60.0}};
    topology.rhizochron = {{1, 20.0}, {2, 20.0}};
    const ExtendCase cases[] = {
        {"elapsed equals the phyllochron", 60, 10, 1, 3, true},
        {"elapsed just below", 59, 10, 1, 3, false},
        {"position 0 waits 5 only", 15, 10, 1, 0, true},
        {"position 0 before 5", 14, 10, 1, 0, false},
        {"age without phyllochron: threshold 0", 10, 10, 3, 2, true},
        {"terminal at gu_max still extends", 80, 10, 1, 10, true},
        {"beyond gu_max", 80, 10, 1, 11, false},
        {"dormancy stops shoots", 250, 10, 1, 3, false},
        {"roots grow in dormancy", 250, 200, 1, -3, true},
        {"root before its rhizochron", 219, 200, 1, -3, false},
        {"root at gu_roots_max", 250, 200, 1, -10, false},
        {"gu_roots_max 1 keeps the first root alone", 250, 10, 2, -1, false},
        {"age without rhizochron never extends roots", 250, 10, 3, -2, false},
    };
    OliveTreeDevelopmentStrategy strategy = make();
    for (const ExtendCase& c : cases) {
        EXPECT_EQ(strategy.should_extend_main_axis(c.t, make_metamer(c.creation, c.age, c.position)), c.expected)
            << c.what;
    }
}

TEST_F(OliveTree, ElapsedMptuCountsAcrossTheWakeUpThatRestartsTheCumulativeSeries) {
    // An hour of 1 MPTU each; the cumulative series restarts at the wake-up
    // of step 200, as the olive-tree run leaves it.
    results = HandResults(300, 1.0);
    results.hourly_mptu.assign(300, 1.0);
    // Differences of this series are negative across the restart: step 210 holds 10 and step 90
    // holds 90. The hourly series stays at 1 throughout, so the elapsed amount can still be
    // recovered as 120.
    for (int t = 200; t < 300; ++t) results.cumulative_mptu[static_cast<std::size_t>(t)] = t - 200;
    results.stages = {{0, "VS"}, {100, "DS"}, {200, "VS"}};
    results.years = {{0, 0}, {1, 2}};  // year 2 from day 1: branching open
    topology.phyllochron = {{1, 50.0}};
    topology.rhizochron = {{1, 20.0}};
    allometry.internode.t_delay = 2;
    allometry.root.t_delay = 2;
    OliveTreeDevelopmentStrategy strategy = make(24);
    // A shoot tip created at step 90 has gained 120 MPTU by step 210, not -80.
    EXPECT_TRUE(strategy.should_extend_main_axis(210, make_metamer(90, 1, 3)));
    // The delay is 2 phyllochrons of 50, so 100 MPTU are needed and 120 have passed. The root on
    // the next line needs 2 rhizochrons of 20, or 40.
    EXPECT_TRUE(strategy.should_add_lateral_branches(210, make_metamer(90, 1, 35)));
    EXPECT_TRUE(strategy.should_add_lateral_branches(210, make_metamer(90, 1, -2, 0, false, true)));
    // Within one season nothing changes: 49 MPTU since step 150 are short of 50.
    EXPECT_FALSE(strategy.should_extend_main_axis(199, make_metamer(150, 1, 3)));
    // The restart falls right after creation here: steps 199 to 249 give exactly 50 MPTU, enough
    // to extend, and one step less gives 49.
    EXPECT_TRUE(strategy.should_extend_main_axis(249, make_metamer(199, 1, 3)));
    EXPECT_FALSE(strategy.should_extend_main_axis(248, make_metamer(199, 1, 3)));
}

// Leaf counts depend on position, stage and age together: roots and dormant shoots get none, and
// with the default topology position 10 still bears a leaf but 11 does not.
TEST_F(OliveTree, LeavesFlowersAndStemsOfANewMetamer) {
    OliveTreeDevelopmentStrategy strategy = make();
    EXPECT_EQ(strategy.get_leaf_count(0, 1, -1), 0);
    EXPECT_EQ(strategy.get_leaf_count(50, 1, 10), 1);
    EXPECT_EQ(strategy.get_leaf_count(50, 1, 11), 0);
    EXPECT_EQ(strategy.get_leaf_count(250, 1, 3), 0);  // dormancy
    EXPECT_EQ(strategy.get_leaf_count(50, 9, 1), 1);   // absent age: G 1, one leaf
    EXPECT_EQ(strategy.get_flower_count(150, 2, 3), (FlowerCount{0, 0}));
    EXPECT_EQ(strategy.has_axillary_stem(0, 1, -4), 1);
    EXPECT_EQ(strategy.has_axillary_stem(0, 3, 7), 1);
    EXPECT_TRUE(strategy.has_internode(0, 1, 0));
    EXPECT_TRUE(strategy.has_root(0, 1, -1));
}

// The shared rule, watched: records the blade expansion time it saw and
// fails on request.
class WatchedOlive : public OliveTreeDevelopmentStrategy {
public:
    using OliveTreeDevelopmentStrategy::OliveTreeDevelopmentStrategy;
    // Starts at -1, a value no expansion time takes, so a hook that was never reached cannot pass
    // for one that saw a real time.
    double seen_t_exp = -1;
    bool fail = false;

protected:
    double shared_sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                              std::vector<double>& factors) override {
        // Read before the possible throw, so the failing run also reports which time was in force
        // when the rule was entered.
        seen_t_exp = allometry_params()->blade.t_exp;
        if (fail) throw platform::ValueError("shared rule failed");
        return OliveTreeDevelopmentStrategy::shared_sink_strength_and_expansion(t, metamer, organ_type, factors);
    }
};

TEST_F(OliveTree, JuvenileBladesExpandWithARampedTimeThatIsAlwaysRestored) {
    allometry.blade.t_exp = 200;
    allometry.petiole.t_exp = 30;
    struct Case {
        int age;
        int position;
        OrganType type;
        double t_exp;
    } cases[] = {
        {1, 1, OrganType::BLADE, 94},    {1, 2, OrganType::BLADE, 120.5}, {1, 3, OrganType::BLADE, 147},
        {1, 4, OrganType::BLADE, 173.5}, {1, 5, OrganType::BLADE, 200},   {1, 0, OrganType::BLADE, 200},
        {2, 2, OrganType::BLADE, 200},   {1, 4, OrganType::PETIOLE, 200},
    };
    for (const Case& c : cases) {
        WatchedOlive strategy(topology, results.view(), &allometry, 2);
        Metamer m = make_metamer(0, c.age, c.position);
        m.load_allometry_parameters(allometry);
        m.organs(OrganType::BLADE)[0].age = 50;
        std::vector<double> factors;
        strategy.sink_strength_and_expansion(5, m, c.type, factors);
        EXPECT_DOUBLE_EQ(strategy.seen_t_exp, c.t_exp) << "position " << c.position;
        // The same allometry serves each following case, so a ramped time left behind would
        // distort the next blade's ramp.
        EXPECT_EQ(allometry.blade.t_exp, 200);
        if (c.type == OrganType::BLADE && c.position == 4) {
            // The factor is a beta density over the ramped time, not over 200. At organ age 50, x
            // is about 0.288 and the factor about 0.0071.
            const double x = 50 / 173.5;
            ASSERT_EQ(factors.size(), 1u);
            EXPECT_NEAR(factors[0], 6 * x * (1 - x) / 173.5, 1e-12);  // B(2, 2) = 1/6
        }
    }
    WatchedOlive failing(topology, results.view(), &allometry, 2);
    failing.fail = true;
    std::vector<double> factors;
    // An exception must not skip the restoring step. The 147 seen below proves that the ramp was
    // in force when the rule threw, so the final 200 really was put back.
    EXPECT_THROW(failing.sink_strength_and_expansion(5, make_metamer(0, 1, 3), OrganType::BLADE, factors),
                 platform::ValueError);
    EXPECT_DOUBLE_EQ(failing.seen_t_exp, 147);
    EXPECT_EQ(allometry.blade.t_exp, 200);
}

// --- branching gates (elapsed MPTU equals the step for a metamer created at 0) ---

struct BranchCase {
    const char* what;
    int t;  // 730 * year + offset, on the day-and-night grid
    int age;
    int position;
    bool expected;
};

// Each case isolates one gate. Shoots branch at set positions, from year 2 at age 1, by year 5 at
// age 2 and from year 9 at age 3. Roots have their own positions, and some of these open later
// than others: -30 is closed in year 2 but open in year 3, while -120 is already open in year 2.
TEST_F(OliveTree, BranchingOpensBySeasonYearAgeAndPosition) {
    results = HandResults(730 * 10 + 10);
    results.years = {{0, 0}};
    // Year y starts on day 365 * y, which is step 730 * y, the same arithmetic the cases use for
    // their steps.
    for (int y = 1; y <= 9; ++y) results.years.emplace_back(365 * y, y);
    results.stages = {{0, "VS"}, {730 * 2 + 300, "DS"}, {730 * 2 + 400, "VS"}};
    // Age 5 has a phyllochron on purpose, so its refusal as a shoot comes from the age itself and
    // not from a missing entry.
    topology.phyllochron = {{1, 50.0}, {2, 60.0}, {3, 70.0}, {4, 10.0}, {5, 10.0}};
    topology.rhizochron = {{1, 20.0}, {2, 20.0}, {3, 20.0}, {4, 20.0}};
    // Zero delays take waiting out of the picture, leaving season, year, age and position to
    // decide.
    allometry.internode.t_delay = 0;
    allometry.root.t_delay = 0;
    const int y2 = 730 * 2 + 10, y3 = 730 * 3 + 10, y5 = 730 * 5 + 10, y8 = 730 * 8 + 10, y9 = 730 * 9 + 10;
    const BranchCase cases[] = {
        {"year 1", 730 + 10, 1, 35, false},
        {"year 2 in dormancy", 730 * 2 + 350, 1, 35, false},
        {"shoot age 1 at 35", y2, 1, 35, true},
        {"shoot age 1 at 55", y2, 1, 55, true},
        {"shoot age 1 at 34", y2, 1, 34, false},
        {"shoot age 1 at 36", y2, 1, 36, false},
        {"age 2 waits for year 5", y3, 2, 15, false},
        {"age 2 in year 5", y5, 2, 15, true},
        {"age 2 at 30", y5, 2, 30, true},
        {"age 3 through year 8", y8, 3, 10, false},
        {"age 3 in year 9", y9, 3, 20, true},
        {"age 4 at 5", y5, 4, 5, true},
        {"age 5 never", y9, 5, 5, false},
        {"root -2 in year 2", y2, 1, -2, true},
        {"root -3 in year 2", y2, 1, -3, true},
        {"root -30 in year 2", y2, 1, -30, false},
        {"root -60 in year 2", y2, 1, -60, false},
        {"root -30 in year 3", y3, 1, -30, true},
        {"root -33 in year 3", y3, 1, -33, true},
        {"root -60 in year 3", y3, 1, -60, true},
        {"root -61", y3, 1, -61, false},
        {"root -90", y3, 1, -90, false},
        {"root -120", y2, 1, -120, true},
        {"shoot base takes the root rules", y3, 1, 0, false},
        {"root age 2 at -59", y5, 2, -59, false},
        {"root age 2 at -60", y5, 2, -60, true},
        {"root age 2 at -105", y5, 2, -105, true},
        {"root age 2 at -75", y5, 2, -75, false},
        {"root age 2 in year 4", 730 * 4 + 10, 2, -60, false},
        {"root age 3 at -30", y9, 3, -30, true},
        {"root age 4 at -15", y5, 4, -15, true},
        {"root age 5 never", y9, 5, -15, false},
    };
    OliveTreeDevelopmentStrategy strategy = make();
    for (const BranchCase& c : cases) {
        EXPECT_EQ(strategy.should_add_lateral_branches(c.t, make_metamer(0, c.age, c.position)), c.expected)
            << c.what;
    }
}

TEST_F(OliveTree, BranchingWaitsForTheDelayInPhyllochronsOrRhizochrons) {
    results = HandResults(730 * 3 + 500);
    results.years = {{0, 0}, {365, 1}, {730, 2}};
    allometry.internode.t_delay = 2;  // 2 phyllochrons of age 1: 100 MPTU
    allometry.root.t_delay = 0;
    topology.rhizochron = {{1, 20.0}};
    topology.rhizochron.erase(2);
    // Step 1560 is day 780, inside year 2, so the year gate is open for age 1 and the delay
    // decides: a shoot created 100 steps earlier passes and one created 99 steps earlier does not.
    const int t = 730 * 2 + 100;
    OliveTreeDevelopmentStrategy strategy = make();
    EXPECT_TRUE(strategy.should_add_lateral_branches(t, make_metamer(t - 100, 1, 35)));
    EXPECT_FALSE(strategy.should_add_lateral_branches(t, make_metamer(t - 99, 1, 35)));
    EXPECT_TRUE(strategy.should_add_lateral_branches(t, make_metamer(t, 1, -2)));  // no delay on roots
    EXPECT_FALSE(strategy.should_add_lateral_branches(t, make_metamer(t, 2, -60)));  // no rhizochron for age 2
}

// --- axis angles in space ---

TEST_F(OliveTree, AxesTurnThirtyFiveDegreesInSpace) {
    struct Case {
        double theta;
        double azimut;
        bool internode;
        bool root;
        int branch;
        double expected_theta;
        double expected_azimut;
        bool message;
    } cases[] = {
        // Straight up: lean outward toward the heading, then the opposite side.
        {90, 0, true, false, 0, 55, 0, false},
        {90, 0, true, false, 1, 55, 180, false},
        // Straight down: -55 is stored as 305; branch 1 of a root is branch 0.
        {270, 0, false, true, 0, 305, 0, false},
        {270, 0, false, true, 1, 305, 0, false},
        // Elevation 10 turns down to -25; elevation 8 is nearly horizontal and
        // turns up to 43 (42.99999..., truncated).
        {10, 0, true, false, 0, 335, 0, false},
        {8, 0, true, false, 0, 42, 0, false},
        // Third branches: a message, then branch 0 (shoot) or the parent's own direction (root).
        {90, 0, true, false, 2, 55, 0, true},
        // (straight down, whose heading reads 180 from cos 270 = -1.8e-16)
        {270, 0, false, true, 2, 270, 180, true},
        // Neither flag: the parent's direction in normal form.
        {120, 0, false, false, 0, 60, 180, false},
    };
    OliveTreeDevelopmentStrategy strategy = make();
    for (const Case& c : cases) {
        SCOPED_TRACE("theta " + std::to_string(c.theta) + ", branch " + std::to_string(c.branch));
        ::testing::internal::CaptureStdout();
        const AxisAngles angles =
            strategy.define_axillary_axis_angles(0, make_parent(c.theta, c.azimut, c.internode, c.root), c.branch);
        // The capture ends before the checks, since a failure reported while it was running would
        // be swallowed with the strategy's own output.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(angles.theta, c.expected_theta);
        EXPECT_EQ(angles.azimut, c.expected_azimut);
        EXPECT_EQ(out, c.message ? std::string(MORE_THAN_TWO_BRANCHES_MESSAGE) + "\n" : "");
    }
}

TEST_F(OliveTree, RotationMatchesAHandComputedTiltedParent) {
    // Parent at elevation 40, heading 30. With omega 0 the new axis lies in
    // the vertical plane of the parent's heading, 35 degrees lower: elevation
    // 5, heading 30. With omega 90 it leaves that plane: by hand,
    // d_new = cos35 d + sin35 e2 with e2 = d x e1 horizontal (-sin30, cos30, 0).
    // Exact results sit on whole degrees, where truncation may take one off.
    const AxisAngles low = rotate_axis_direction({30, 40}, 35, 0);
    // The tolerance around 4.5 accepts both 4 and 5, because rounding just below a whole degree is
    // truncated to the one beneath.
    EXPECT_NEAR(low.theta, 4.5, 0.5);
    EXPECT_NEAR(low.azimut, 29.5, 0.5);
    const double d2r = std::numbers::pi / 180;
    const double c35 = std::cos(35 * d2r), s35 = std::sin(35 * d2r);
    const double x = c35 * std::cos(40 * d2r) * std::cos(30 * d2r) - s35 * std::sin(30 * d2r);
    const double y = c35 * std::cos(40 * d2r) * std::sin(30 * d2r) + s35 * std::cos(30 * d2r);
    // Only the parent's share counts here, as e2 is horizontal. The new direction comes to about
    // elevation 31.8 and heading 72.4, so 31 and 72 are expected; both are positive and need no
    // wrapping.
    const double z = c35 * std::sin(40 * d2r);
    const AxisAngles side = rotate_axis_direction({30, 40}, 35, 90);
    EXPECT_EQ(side.theta, std::trunc(std::atan2(z, std::hypot(x, y)) / d2r));
    EXPECT_EQ(side.azimut, std::trunc(std::atan2(y, x) / d2r));
    // Normal form: every result lies in [0, 360).
    for (double theta = 0; theta < 360; theta += 17) {
        // Headings up to two full turns either way, negative ones included, make sure that the
        // result is wrapped completely and not merely shifted by one turn.
        for (double azimut = -720; azimut < 720; azimut += 53) {
            const AxisAngles a = rotate_axis_direction({azimut, theta}, 35, 180);
            EXPECT_GE(a.theta, 0);
            EXPECT_LT(a.theta, 360);
            EXPECT_GE(a.azimut, 0);
            EXPECT_LT(a.azimut, 360);
        }
    }
}

}  // namespace
}  // namespace sylvara
