/*
 * Checks the tomato and maize strategies against results where each step adds one MPTU, so a step
 * number can be read directly as cumulative MPTU. Each fixture holds topology, allometry and
 * results, and make() builds a strategy from their current state. Tests therefore change the
 * fixture first and call make() afterwards. Strategies also carry state from call to call, such as
 * truss records and node counts, so the order of calls inside a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/modules/development_strategy/development_tomato.h"
#include "src/modules/development_strategy/maize_development_strategy.h"
#include "strategy_fixture.h"

namespace sylvara {
namespace {

using testing::HandResults;
using testing::make_metamer;
using testing::make_parent;

// ---------------------------------------------------------------- tomato

class Tomato : public ::testing::Test {
protected:
    // Age 1 gets three leaf nodes before its truss and age 2 gets two. The one stage entry at step
    // 0 keeps the whole run in "VS" unless a test replaces it.
    Tomato() : results(2000, 1.0) {
        topology.max_growth_units = {{1, 3}, {2, 2}};
        topology.female_flowers_per_gu.clear();  // 7 flowers per truss
        topology.phyllochron = {{1, 50.0}};
        results.stages = {{0, "VS"}};
    }
    TomatoDevelopmentStrategy make() { return TomatoDevelopmentStrategy(topology, results.view(), &allometry); }

    // What the topology model asks for a new metamer on an axis.
    FlowerCount create(TomatoDevelopmentStrategy& s, int t, int age, int position, int& leaves, bool& internode,
                       int& stems) {
        // The calls also record state: the flower count writes flower_truss_timing, and the leaf
        // count restarts the leaf clock that the next extension is measured from.
        const FlowerCount flowers = s.get_flower_count(t, age, position);
        leaves = s.get_leaf_count(t, age, position);
        internode = s.has_internode(t, age, position);
        stems = s.has_axillary_stem(t, age, position);
        return flowers;
    }

    TopologyParameters topology;
    AllometryParameters allometry;
    HandResults results;
};

// Walks one axis through its life by asking for an extension, then creating the metamer, as the
// two steps depend on each other's state. Leaf nodes come at 50, 100 and 150, flowers from 164 to
// 248.
TEST_F(Tomato, LeafNodesThenATrussOfSevenFlowersEveryFourteenMptu) {
    TomatoDevelopmentStrategy s = make();
    EXPECT_EQ(s.phyllochron, 50.0);
    int leaves = 0, stems = 0;
    bool internode = false;
    // Leaf nodes at positions 1 to 3, each 50 MPTU after the last.
    int t = 0;
    for (int position = 1; position <= 3; ++position) {
        // One MPTU short of the phyllochron must be refused, and the refusal must leave the clock
        // alone, or the request one step later would fail.
        EXPECT_FALSE(s.should_extend_main_axis(t + 49, make_metamer(0, 1, position - 1)));
        t += 50;
        EXPECT_TRUE(s.should_extend_main_axis(t, make_metamer(0, 1, position - 1)));
        EXPECT_EQ(create(s, t, 1, position, leaves, internode, stems), (FlowerCount{0, 0}));
        EXPECT_EQ(leaves, 1);
        EXPECT_TRUE(internode);
        EXPECT_EQ(stems, 1);
        EXPECT_EQ(s.mptu_cum_last_node, t);
    }
    // The last leaf node, at position 3, opens the truss record with its own MPTU. The first
    // flower is timed from this entry.
    ASSERT_EQ(s.flower_truss_timing.at(1), std::vector<double>{150.0});
    // Flowers at positions 4 to 10, one every 14 MPTU, then the axis stops.
    for (int position = 4; position <= 10; ++position) {
        EXPECT_FALSE(s.should_extend_main_axis(t + 13, make_metamer(0, 1, position - 1)));
        t += 14;
        EXPECT_TRUE(s.should_extend_main_axis(t, make_metamer(0, 1, position - 1)));
        EXPECT_EQ(create(s, t, 1, position, leaves, internode, stems), (FlowerCount{1, 0}));
        EXPECT_EQ(leaves, 0);
        EXPECT_FALSE(internode);
        EXPECT_EQ(stems, 0);
    }
    // One opening entry plus seven flowers makes eight. The record's length is thus one more than
    // the number of flowers borne.
    EXPECT_EQ(s.flower_truss_timing.at(1).size(), 8u);
    // Step 348 is far beyond the 14 MPTU interval, so only the full truss can be the reason for
    // the refusal.
    EXPECT_FALSE(s.should_extend_main_axis(t + 100, make_metamer(0, 1, 10)));
    EXPECT_EQ(s.get_flower_count(t + 100, 1, 11), (FlowerCount{0, 0}));
}

TEST_F(Tomato, TheLateralBranchStartsAtPositionGOnceThePhyllochronHasPassed) {
    TomatoDevelopmentStrategy s = make();
    // With the clock set at 150, step 199 has 49 MPTU behind it and step 200 has exactly 50, which
    // is enough.
    s.get_leaf_count(150, 1, 3);  // the node at G restarts the leaf clock
    EXPECT_FALSE(s.should_add_lateral_branches(199, make_metamer(150, 1, 3)));
    EXPECT_TRUE(s.should_add_lateral_branches(200, make_metamer(150, 1, 3)));
    EXPECT_FALSE(s.should_add_lateral_branches(200, make_metamer(150, 1, 2)));
    // The phyllochron table has an entry for age 1 only, yet age 2 branches after the same 50
    // MPTU.
    EXPECT_TRUE(s.should_add_lateral_branches(200, make_metamer(150, 2, 2)));  // G of age 2 is 2
}

// The record is keyed by physiological age, not by axis. A flower count at the last leaf position
// starts it afresh, and one beyond that position appends, so 10 and 30 are kept together until the
// call at 40 replaces both.
TEST_F(Tomato, TrussesOfOneAgeShareARecordAndTrussesWithoutFlowersStop) {
    topology.female_flowers_per_gu = {{1, 0}};
    TomatoDevelopmentStrategy s = make();
    s.get_flower_count(10, 2, 2);
    s.get_flower_count(30, 2, 3);
    EXPECT_EQ(s.flower_truss_timing.at(2), (std::vector<double>{10.0, 30.0}));
    s.get_flower_count(40, 2, 2);  // a second axis of age 2 restarts the record
    EXPECT_EQ(s.flower_truss_timing.at(2), std::vector<double>{40.0});
    // Opens the record of age 1 at 10. By step 100 the flower interval is long past, so the zero
    // flower count alone stops the axis.
    s.get_flower_count(10, 1, 3);
    EXPECT_FALSE(s.should_extend_main_axis(100, make_metamer(0, 1, 3)));  // F = 0 for age 1
    EXPECT_FALSE(s.should_extend_main_axis(100, make_metamer(0, 1, -1)));  // roots never extend
}

// Steps 100 and 600 lie on either side of "MS" at 500. Growth goes on through "FS" and ends after
// it, for leaves, flowers, extension and branches alike.
TEST_F(Tomato, NothingGrowsOutsideTheVegetativeAndFloweringStages) {
    results.stages = {{0, "Pre-emergence"}, {10, "VS"}, {100, "FS"}, {500, "MS"}};
    TomatoDevelopmentStrategy s = make();
    EXPECT_EQ(s.get_development_stage(5), "Pre-emergence");
    EXPECT_EQ(s.get_leaf_count(5, 1, 1), 0);
    EXPECT_EQ(s.get_leaf_count(100, 1, 1), 1);
    EXPECT_EQ(s.get_leaf_count(600, 1, 1), 0);
    EXPECT_EQ(s.get_flower_count(600, 1, 3), (FlowerCount{0, 0}));
    // 600 MPTU would satisfy the phyllochron many times over, which leaves the stage as the cause
    // of the refusal.
    EXPECT_FALSE(s.should_extend_main_axis(600, make_metamer(0, 1, 1)));
    EXPECT_FALSE(s.should_add_lateral_branches(700, make_metamer(0, 1, 3)));
    // With no stages at all the strategy answers "VS", so a run without stage records still grows.
    results.stages.clear();
    EXPECT_EQ(make().get_development_stage(5), "VS");
}

TEST_F(Tomato, LeavesSpiralByTheGoldenAngleAndRootsPointDown) {
    TomatoDevelopmentStrategy s = make();
    Metamer parent = make_parent(90, 300, true, false);
    // make_parent leaves the position at its default, so it is set by hand to mark a shoot here
    // and a root below.
    parent.position_on_axis = 4;
    const AxisAngles a = s.define_axillary_axis_angles(0, parent, 0);
    // 300 + 137.508 passes a full turn and wraps to about 77.508.
    EXPECT_NEAR(a.azimut, std::fmod(300 + 137.50776405003785, 360.0), 1e-9);
    EXPECT_EQ(a.theta, 90);
    Metamer root = make_parent(270, 20, false, true);
    root.position_on_axis = -1;
    // A root hands its own angles on unchanged: azimut 20 and theta 270, with no golden-angle
    // turn.
    EXPECT_EQ(s.define_axillary_axis_angles(0, root, 0), (AxisAngles{20, 270}));
}

// ---------------------------------------------------------------- maize

class Maize : public ::testing::Test {
protected:
    // VT and flowering share step 300, so tests at that step meet both the tassel rule and the
    // shared rule that stops shoots.
    Maize() : results(1000, 1.0) {
        results.stages = {{100, "VE"}, {300, "VT"}, {350, "R1"}};
        results.flowering_timestep = 300;
        topology.phyllochron = {{1, 50.0}};
        topology.max_growth_units = {{1, 21}, {2, 5}};
    }
    MaizeDevelopmentStrategy make() { return MaizeDevelopmentStrategy(topology, results.view(), &allometry); }

    TopologyParameters topology;
    AllometryParameters allometry;
    HandResults results;
};

// When a name occurs twice the later entry wins, so VT is 200 and not 100. A name that never
// occurs leaves its time empty, which callers must check before use.
TEST_F(Maize, ReproductiveTimingTakesTheLastEntryOfEachName) {
    MaizeDevelopmentStrategy s = make();
    EXPECT_EQ(s.vt_time, 300);
    EXPECT_EQ(s.r1_time, 350);
    results.stages = {{100, "VT"}, {200, "VT"}};
    MaizeDevelopmentStrategy twice = make();
    EXPECT_EQ(twice.vt_time, 200);
    EXPECT_FALSE(twice.r1_time.has_value());
}

TEST_F(Maize, InternodesOnlyOnShootsInTheVegetativePhase) {
    MaizeDevelopmentStrategy s = make();
    // Step 50 precedes the first entry at 100, and the first stage name is still returned. That is
    // why an internode is allowed this early.
    EXPECT_EQ(s.get_development_stage(50), "VE");
    EXPECT_TRUE(s.has_internode(50, 1, 3));
    EXPECT_TRUE(s.has_internode(299, 1, 3));
    EXPECT_FALSE(s.has_internode(300, 1, 3));
    EXPECT_FALSE(s.has_internode(50, 1, -2));  // never on roots
    EXPECT_FALSE(s.should_add_lateral_branches(50, make_metamer(0, 1, 3)));
}

// The node count goes up when an age 1 shoot is granted an extension, so the calls must run in
// this order. It rises by one per grant and is not taken from the position: the metamer at
// position 4 moves it from 2 to 3.
TEST_F(Maize, TheTasselStepAddsASuccessorAndOnlyShootNodesCount) {
    MaizeDevelopmentStrategy s = make();
    EXPECT_TRUE(s.should_extend_main_axis(10, make_metamer(0, 1, 1)));  // 10 >= 0.2 * 50
    EXPECT_EQ(s.main_branch_node_count, 2);
    EXPECT_TRUE(s.should_extend_main_axis(20, make_metamer(0, 1, -1, 0, false, true)));
    EXPECT_EQ(s.main_branch_node_count, 2);  // a root extension is no node
    EXPECT_TRUE(s.should_extend_main_axis(290, make_metamer(200, 1, 4)));
    // Only 9 MPTU have passed since the emergence at 290, and the refusal leaves the count at 3.
    EXPECT_FALSE(s.should_extend_main_axis(299, make_metamer(290, 1, 5)));
    EXPECT_EQ(s.main_branch_node_count, 3);
    EXPECT_TRUE(s.should_extend_main_axis(300, make_metamer(290, 1, 5)));  // refused by the shared rule, granted at VT
    EXPECT_EQ(s.main_branch_node_count, 4);
    // An axis of age 2 is also granted its step at VT, but it is not the main stem and adds
    // nothing to the count.
    EXPECT_TRUE(s.should_extend_main_axis(300, make_metamer(290, 2, 5)));
    EXPECT_EQ(s.main_branch_node_count, 4);
    EXPECT_EQ(s.get_leaf_count(300, 1, 6), 0);
    EXPECT_EQ(s.get_leaf_count(299, 1, 6), 1);
}

// The count is set directly here, so the flower rule is tested without growing the stem. At VT an
// age 1 shoot gets two male flowers in place of the female one, while age 2 and roots get none.
TEST_F(Maize, FemaleFlowersFromTheSixthNodeAndTheTasselAtVT) {
    MaizeDevelopmentStrategy s = make();
    s.main_branch_node_count = 5;
    EXPECT_EQ(s.get_flower_count(200, 1, 5), (FlowerCount{0, 0}));
    s.main_branch_node_count = 6;
    EXPECT_EQ(s.get_flower_count(200, 1, 6), (FlowerCount{1, 0}));
    EXPECT_EQ(s.get_flower_count(200, 1, -4), (FlowerCount{0, 0}));  // never on roots
    EXPECT_EQ(s.get_flower_count(300, 1, 7), (FlowerCount{0, 2}));
    EXPECT_EQ(s.get_flower_count(300, 2, 1), (FlowerCount{0, 0}));
    EXPECT_EQ(s.get_flower_count(300, 1, -3), (FlowerCount{0, 0}));
    // Another stage reached at the VT step: the node rule answers.
    results.stages = {{300, "VT"}, {300, "X"}};
    // Two entries share step 300. The tassel is not given, and a count of 6 yields one female
    // flower, but the leaf rule still treats the step as VT and returns 0.
    MaizeDevelopmentStrategy shared_step = make();
    shared_step.main_branch_node_count = 6;
    EXPECT_EQ(shared_step.get_flower_count(300, 1, 7), (FlowerCount{1, 0}));
    EXPECT_EQ(shared_step.get_leaf_count(300, 1, 7), 0);
}

// The expected values fit a peak at 1 + 0.4 × (n - 1), which is 9 for n 21 and 4.6 for n 10. Below
// the peak the factor is a cube, no less than 0.15: position 7 gives (6 / 8)³ = 0.4219. Above it a
// fourth power falls to a floor of 0.05: position 12 gives (1 - 3 / 12)⁴ = 0.3164.
TEST_F(Maize, BladeSizeFactorAlongTheStem) {
    struct Case {
        int n;
        int position;
        double factor;
    } cases[] = {
        {21, 1, 0.15},    {21, 5, 0.15},    {21, 6, 0.2441},  {21, 7, 0.4219},  {21, 8, 0.6699}, {21, 9, 1.0},
        {21, 10, 0.7061}, {21, 11, 0.4823}, {21, 12, 0.3164}, {21, 13, 0.1975}, {21, 14, 0.1158},
        {21, 15, 0.0625}, {21, 16, 0.05},   {21, 21, 0.05},   {21, 30, 0.3164},  // beyond n the power rises again
        {10, 1, 0.15},    {10, 3, 0.1715},  {10, 4, 0.5787},  {10, 5, 0.7350},  {10, 6, 0.3011},
        {10, 7, 0.0953},  {10, 8, 0.05},    {1, 1, 0.15},
    };
    for (const Case& c : cases) {
        topology.max_growth_units = {{1, c.n}};
        // The tolerance is half a unit in the fourth decimal, the precision of the table.
        EXPECT_NEAR(make().blade_size_factor(c.position), c.factor, 5e-5) << "n " << c.n << ", position " << c.position;
    }
    topology.max_growth_units.clear();  // 21 leaves by default
    EXPECT_NEAR(make().blade_size_factor(9), 1.0, 1e-12);
}

TEST_F(Maize, SinkStrengthsShapedByOrganAndPosition) {
    const struct {
        int position;
        double factor;
    } internodes[] = {{0, 0.2002}, {1, 0.2011}, {5, 0.6245}, {6, 1.7928}, {7, 4.3269}, {8, 6.5985},
                      {9, 7.4944}, {10, 7.7374}, {11, 7.9645}, {12, 7.9952}, {15, 8.0}};
    // The factor climbs steeply between positions 5 and 8 and levels off at 8.0, so upper
    // internodes draw far more than lower ones.
    for (const auto& c : internodes) {
        EXPECT_NEAR(MaizeDevelopmentStrategy::internode_factor(c.position), c.factor, 5e-5) << c.position;
    }
    MaizeDevelopmentStrategy s = make();
    // The base strength is 0.1. Position 9 is the peak with factor 1, so it stays 0.1, while the
    // petiole at position 1 gets 0.1 × 0.15 = 0.015.
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, make_metamer(0, 1, 9), OrganType::BLADE).first, 0.1, 1e-12);
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, make_metamer(0, 1, 1), OrganType::PETIOLE).first, 0.015, 1e-12);
    // Blade shaping applies to the main stem only: position 1 of age 2 keeps the full 0.1.
    // Internodes of age 2 are shaped all the same, as the next check shows.
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, make_metamer(0, 2, 1), OrganType::BLADE).first, 0.1, 1e-12);
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, make_metamer(0, 2, 8), OrganType::INTERNODE).first,
                0.1 * MaizeDevelopmentStrategy::internode_factor(8), 1e-12);
    const Metamer root = make_metamer(0, 1, -2, 0, false, true);
    // Roots draw a fifth more, 0.12, at six nodes and fall back to 0.1 at seven.
    s.main_branch_node_count = 6;
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, root, OrganType::ROOT).first, 0.12, 1e-12);
    s.main_branch_node_count = 7;
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, root, OrganType::ROOT).first, 0.1, 1e-12);
    EXPECT_NEAR(s.get_sink_strength_and_expansion(0, root, OrganType::LAYER).first, 0.1, 1e-12);
}

TEST_F(Maize, LeavesAreDistichousAndRootsPointDown) {
    MaizeDevelopmentStrategy s = make();
    Metamer parent = make_parent(90, 0, true, false);
    parent.position_on_axis = 2;
    const AxisAngles first = s.define_axillary_axis_angles(0, parent, 0);
    EXPECT_EQ(first, (AxisAngles{180, 90}));
    // Feeding the first result back as the parent's angle shows the alternation: 0 turns to 180,
    // and 180 + 180 wraps to 0.
    parent.axillary_stem_angles = first;
    EXPECT_EQ(s.define_axillary_axis_angles(0, parent, 0), (AxisAngles{0, 90}));
    Metamer root = make_parent(270, 0, false, true);
    root.position_on_axis = -2;
    EXPECT_EQ(s.define_axillary_axis_angles(0, root, 0), (AxisAngles{0, 270}));
}

}  // namespace
}  // namespace sylvara
