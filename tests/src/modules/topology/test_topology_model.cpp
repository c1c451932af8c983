/*
 * Exercises the plant topology model against a strategy whose answers each test sets, so the
 * expected metamers, counts and coordinates can be worked out by hand. A test makes a model, which
 * starts with a shoot seed as node 0 and a root seed as node 1, adds metamers directly or through
 * growth steps, then reads the registry back. Node ids run on from 2 in order of creation, and
 * many expectations depend on that order. Growth and flower abortion read the model's step, so
 * tests that skip the full structure update set it by hand first. The last tests use real crop
 * strategies over hundreds of steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/development_strategy/development_tomato.h"
#include "src/modules/development_strategy/maize_development_strategy.h"
#include "src/modules/development_strategy/zazed_ezez_development_strategy.h"
#include "src/modules/topology/topology_model.h"
#include "tests/src/modules/topology/default_plant.h"
#include "tests/src/modules/topology/test_plant_inputs.h"
#include "src/parameters/parameters.h"

namespace sylvara {
namespace {

// A strategy whose answers the test sets, recording what it is asked.
class ScriptedStrategy : public DevelopmentStrategy {
public:
    using DevelopmentStrategy::DevelopmentStrategy;

    // Both questions are answered with no by default, so a model grows nothing until a test
    // replaces one of them. Tests also replace them after the model is built and see the effect,
    // so the model has to consult this very object.
    std::function<bool(int, const Metamer&)> extend = [](int, const Metamer&) { return false; };
    std::function<bool(int, const Metamer&)> branch = [](int, const Metamer&) { return false; };
    int leaves = 1;
    FlowerCount flowers;
    int axillary_stems = 0;
    // An entry reads as name, age, position: "leaves 1 -2" is the leaf question for age 1 at
    // position -2. Tests compare entries in order, so a change in the order of the model's calls
    // shows up here.
    std::vector<std::string> asked;          // organ questions, with age and position
    // Addresses are kept instead of copies, so a test can tell which registry entry was asked
    // about. They are read after further growth, so adding metamers must leave existing ones where
    // they are in memory.
    std::vector<const Metamer*> extend_asked;  // metamers asked about extension, in order

    std::string_view get_development_stage(int) const override { return "VS"; }
    bool should_extend_main_axis(int t, const Metamer& m) override {
        extend_asked.push_back(&m);
        return extend(t, m);
    }
    bool should_add_lateral_branches(int t, const Metamer& m) override { return branch(t, m); }
    // The comma operator logs the question first and then yields the scripted answer; the organ
    // questions below use the same form.
    int get_leaf_count(int, int age, int position) override { return note("leaves", age, position), leaves; }
    FlowerCount get_flower_count(int, int age, int position) override {
        return note("flowers", age, position), flowers;
    }
    // The sign of the position separates shoot from root: 0 and above has an internode, below 0
    // has a root, so the shoot seed at 0 counts as shoot and the root seed at -1 as root.
    bool has_internode(int, int age, int position) override { return note("internode", age, position), position >= 0; }
    bool has_root(int, int age, int position) override { return note("root", age, position), position < 0; }
    int has_axillary_stem(int, int age, int position) override {
        return note("stems", age, position), axillary_stems;
    }
    // The azimuth moves on by 10 degrees per branch while theta passes through unchanged. From a
    // parent at {100, 60}, branch 0 gets {110, 60} and branch 1 gets {120, 60}, which lets a test
    // recognise the branch index from the angles.
    AxisAngles define_axillary_axis_angles(int, const Metamer& parent, int branch_index) override {
        return {parent.axillary_stem_angles.azimut + 10.0 * (branch_index + 1), parent.axillary_stem_angles.theta};
    }

private:
    void note(const char* what, int age, int position) {
        asked.push_back(std::string(what) + " " + std::to_string(age) + " " + std::to_string(position));
    }
};

// The inputs are a base class because bases are constructed before members: the topology and the
// view already exist when the strategy member is built from them.
class TopologyModel : public ::testing::Test, protected TestPlantInputs {
protected:
    TopologyModel() : TestPlantInputs(1000, 2.0), strategy(topology, view()) {}
    // The model is built from the fixture's own inputs, so a test that needs other topology or
    // allometry values changes them before calling this.
    PlantTopologyModel make(double initial_biomass = 1.0) {
        return PlantTopologyModel(topology, allometry, cum, strategy, stages, initial_biomass);
    }
    // Adds a plain metamer under `parent`, as the growth loop would.
    static int grow(PlantTopologyModel& model, int parent, int age, int position, int leaves = 1, int female = 0) {
        // The strategy is bypassed here, so nothing is logged and no limit comes from a scripted
        // answer. The number of axillary stems stays at its default; tests about branching set it
        // on the metamer afterwards. The returned value is the new node's id.
        MetamerSpec spec;
        spec.creation_time = model.t;
        spec.physiological_age = age;
        spec.position_on_axis = position;
        spec.n_leaves = leaves;
        spec.n_female_flowers = female;
        spec.has_internode = position >= 0;
        spec.has_root = position < 0;
        return model.add_metamer(parent, Metamer(spec));
    }

    ScriptedStrategy strategy;
};

// ------------------------------------------------------------ construction

TEST_F(TopologyModel, ANewModelHoldsTheShootAndRootSeeds) {
    // The starting biomass is shared equally by three seed organs, 0.003 / 3 = 0.001 each for the
    // cotyledon, the internode and the root. The two layer organs start at exactly 0.
    PlantTopologyModel model = make(0.003);
    EXPECT_EQ(model.node_counter, 2);
    EXPECT_EQ(model.node_count(), 2u);
    EXPECT_EQ(model.edge_count(), 0u);
    ASSERT_EQ(model.metamer_registry.size(), 2u);
    const Metamer& shoot = model.get_metamer(0);
    const Metamer& root = model.get_metamer(1);
    EXPECT_EQ(shoot.position_on_axis, 0);
    EXPECT_EQ(shoot.axillary_stem_angles, (AxisAngles{0, 90}));
    EXPECT_TRUE(shoot.has_internode);
    EXPECT_FALSE(shoot.has_root);
    EXPECT_EQ(shoot.n_leaves, 0);
    EXPECT_EQ(root.position_on_axis, -1);
    EXPECT_EQ(root.axillary_stem_angles, (AxisAngles{0, 270}));
    EXPECT_TRUE(root.has_root);
    EXPECT_FALSE(root.has_internode);
    EXPECT_EQ(shoot.physiological_age, 1);
    EXPECT_EQ(root.physiological_age, 1);
    EXPECT_DOUBLE_EQ(shoot.organs(OrganType::COTYLEDON)[0].biomass, 0.001);
    EXPECT_DOUBLE_EQ(shoot.organs(OrganType::INTERNODE)[0].biomass, 0.001);
    EXPECT_EQ(shoot.organs(OrganType::LAYER)[0].biomass, 0.0);
    EXPECT_DOUBLE_EQ(root.organs(OrganType::ROOT)[0].biomass, 0.001);
    EXPECT_EQ(root.organs(OrganType::ROOT_LAYER)[0].biomass, 0.0);
    // Comparing addresses shows that the metamer points to the allometry given to the model and
    // holds no copy of its own.
    EXPECT_EQ(shoot.allometry_params(), &allometry);
    // The first allometry already ran: sizes from the seed biomass.
    EXPECT_DOUBLE_EQ(shoot.organs(OrganType::COTYLEDON)[0].size, 0.001);
    EXPECT_FALSE(model.get_parent(0).has_value());
    EXPECT_FALSE(model.get_parent(1).has_value());
    EXPECT_TRUE(model.get_children(0).empty());
    const auto [same, next] = model.get_children2(0);
    EXPECT_TRUE(same.empty());
    EXPECT_TRUE(next.empty());
}

TEST_F(TopologyModel, InitialBiomassAndEmptyResults) {
    PlantTopologyModel model = make();
    EXPECT_EQ(model.total_biomass, 1.0);
    // The root seed holds one of the three equal shares of the starting biomass.
    EXPECT_DOUBLE_EQ(model.root_biomass, 1.0 / 3);
    EXPECT_EQ(model.biomass_history, std::vector<double>{1.0});
    EXPECT_TRUE(model.total_leaf_area_history.empty());
    EXPECT_EQ(model.t, 0);
    EXPECT_EQ(model.total_demand, 0.0);
    // One entry for every organ type, each 0.
    for (OrganType type : ALL_ORGAN_TYPES) EXPECT_EQ(model.organ_type_demand.at(organ_index(type)), 0.0);
    EXPECT_TRUE(model.plant_biomass.empty());
    // These results stay empty until a step is run; the biomass history differs in that it already
    // holds the starting value.
    EXPECT_TRUE(model.BGB_to_AGB_ratio.empty());
    EXPECT_TRUE(model.leaves_area.empty());
    EXPECT_EQ(model.leaf_area_stats, (OrganStats{0, 0, 0, 0}));
}

TEST_F(TopologyModel, ZeroDivisorsOfTheAllometryAreRefusedAtConstruction) {
    const struct {
        OrganType type;
        bool density;  // else a_a
        const char* text;
    } cases[] = {
        {OrganType::FEMALE_FLOWER, true, "OrganType.FEMALE_FLOWER: density"},
        {OrganType::BLADE, true, "OrganType.BLADE: density"},
        {OrganType::PETIOLE, false, "OrganType.PETIOLE: a_a"},
        {OrganType::ROOT, false, "OrganType.ROOT: a_a"},
    };
    for (const auto& c : cases) {
        // The whole set is copied and put back after the case, so one zero is present at a time
        // and the error text must name that organ and that parameter.
        AllometryParameters saved = allometry;
        (c.density ? allometry.get_params(c.type).density : allometry.get_params(c.type).a_a) = 0.0;
        try {
            make();
            // This records a failure without leaving the test, so the restore below still runs and
            // the next case starts from valid values.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const platform::ValueError& error) {
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
        allometry = saved;
    }
    allometry.blade.a_a = 0.0;  // a blade has no segment to divide
    EXPECT_NO_THROW(make());
}

// ------------------------------------------------------------ registry and navigation

TEST_F(TopologyModel, RegistryAndChildQueries) {
    PlantTopologyModel model = make();
    // The two seeds hold ids 0 and 1, so these become 2, 3 and 4. The middle one has age 2, which
    // under a mother of age 1 makes it a branch and not a continuation of the axis.
    const int a = grow(model, 0, 1, 1);
    const int b = grow(model, 0, 2, 1);
    const int c = grow(model, 0, 1, 1);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(model.node_counter, 5);
    EXPECT_EQ(model.get_children(0), (std::vector<int>{2, 3, 4}));
    // The first list holds children of the mother's own age and the second those exactly one age
    // higher, both in order of creation.
    const auto [same, next] = model.get_children2(0);
    EXPECT_EQ(same, (std::vector<int>{2, 4}));
    EXPECT_EQ(next, std::vector<int>{3});
    EXPECT_EQ(model.get_parent(3), 0);
    EXPECT_EQ(model.get_metamer(3).allometry_params(), &allometry);
    EXPECT_THROW(model.get_metamer(99), platform::KeyError);
    EXPECT_THROW(model.get_children(-1), platform::KeyError);
    EXPECT_THROW(model.get_roots_below_node(5), platform::KeyError);
    // The parent is looked up before an id is used: the failed call leaves the counter at 5, so
    // ids stay in step with the registry.
    EXPECT_THROW(grow(model, 42, 1, 1), platform::KeyError);
    EXPECT_EQ(model.node_counter, 5);

    grow(model, 3, 4, 1);  // age 2 + 2: neither axis nor branch
    // The warning goes to the model's own output, like its other lines.
    std::ostringstream warnings;
    model.out = &warnings;
    // The infeasible child is reported and left out of both lists, but the query itself does not
    // fail.
    const auto [axis, branches] = model.get_children2(3);
    EXPECT_EQ(warnings.str(), "WARNING: Children with infeasible physiological age!\nmother PA: 2, child PA: 4\n");
    EXPECT_TRUE(axis.empty());
    EXPECT_TRUE(branches.empty());
}

TEST_F(TopologyModel, SubtreeCountsEqualABruteForceCount) {
    PlantTopologyModel model = make();
    // A forked shoot and a forked root, some leaves dead.
    int tip = 0;
    // The leaf counts run 1, 2, 0, 1, 2, 0 along nodes 2 to 7, so bare metamers lie between leafy
    // ones. The fork is then attached to node 3, in the middle of the axis.
    for (int i = 1; i <= 6; ++i) tip = grow(model, tip, 1, i, i % 3);
    const int fork = grow(model, 3, 2, 1, 2);
    grow(model, fork, 2, 2, 1);
    grow(model, fork, 3, 1, 4);
    int rtip = 1;
    for (int i = 2; i <= 5; ++i) rtip = grow(model, rtip, 1, -i, 0);
    // The id before the last root tip is that tip's parent, so this root forks one metamer above
    // its end.
    grow(model, rtip - 1, 2, -1, 0);
    // Node 5 was grown with 4 % 3 = 1 leaf and loses it, while the fork keeps one of its two. A
    // count taken from the number of leaves at creation would therefore differ from the living
    // count.
    model.get_metamer(5).organs(OrganType::BLADE)[0].is_functional = false;
    model.get_metamer(fork).organs(OrganType::BLADE)[1].is_functional = false;

    // The reference count recurses over the children and starts from the node itself, so a node
    // without children gives its own living leaves and a node count of 1. The function captures
    // itself by reference, which is why it needs a named std::function.
    const std::function<std::pair<int, int>(int)> brute = [&](int node) {
        std::pair<int, int> count{model.get_metamer(node).get_living_leaf_count(), 1};
        for (int child : model.get_children(node)) {
            const auto sub = brute(child);
            count.first += sub.first;
            count.second += sub.second;
        }
        return count;
    };
    // Two routes to the same numbers are compared: these vectors hold results for the whole plant,
    // indexed by node id, while the two queries in the loop answer for one node. They have to
    // agree for shoot nodes as well as root nodes.
    const std::vector<int> leaves = model.compute_subtree_leaf_counts();
    const std::vector<int> nodes = model.compute_subtree_root_counts();
    ASSERT_EQ(leaves.size(), model.node_count());
    for (int node = 0; node < model.node_counter; ++node) {
        const auto [brute_leaves, brute_nodes] = brute(node);
        EXPECT_EQ(leaves[static_cast<std::size_t>(node)], brute_leaves) << "node " << node;
        EXPECT_EQ(model.get_leaves_above_node(node), brute_leaves) << "node " << node;
        EXPECT_EQ(nodes[static_cast<std::size_t>(node)], brute_nodes) << "node " << node;
        EXPECT_EQ(model.get_roots_below_node(node), brute_nodes) << "node " << node;
    }
    // The root seed, its four successors and the one lateral root make six; the count covers
    // metamers and includes the starting node.
    EXPECT_EQ(nodes[1], 6);
    EXPECT_EQ(model.get_roots_below_node(tip), 1);
}

// ------------------------------------------------------------ growth

TEST_F(TopologyModel, TheFirstStepExtendsBothMainAxes) {
    // With extension granted everywhere and branching still refused, each terminal metamer yields
    // exactly one successor, which keeps the ids predictable.
    strategy.extend = [](int, const Metamer&) { return true; };
    strategy.leaves = 2;
    strategy.flowers = {1, 3};
    strategy.axillary_stems = 1;
    PlantTopologyModel model = make();
    // The step is set by hand because the topology update is called directly; it reappears below
    // as the creation time of the new metamer.
    model.t = 7;
    model.update_topology();
    ASSERT_EQ(model.node_counter, 4);
    const Metamer& shoot = model.get_metamer(2);
    EXPECT_EQ(model.get_parent(2), 0);
    EXPECT_EQ(shoot.position_on_axis, 1);
    EXPECT_EQ(shoot.physiological_age, 1);
    EXPECT_EQ(shoot.creation_time, 7);
    EXPECT_EQ(shoot.n_leaves, 2);
    EXPECT_EQ(shoot.n_female_flowers, 1);
    EXPECT_EQ(shoot.n_male_flowers, 3);
    EXPECT_EQ(shoot.n_axillary_stems, 1);
    EXPECT_TRUE(shoot.has_internode);
    EXPECT_EQ(shoot.axillary_stem_angles, (AxisAngles{10, 90}));  // branch 0 of the shoot seed
    const Metamer& root = model.get_metamer(3);
    EXPECT_EQ(model.get_parent(3), 1);
    EXPECT_EQ(root.position_on_axis, -2);
    EXPECT_TRUE(root.has_root);
    EXPECT_FALSE(root.has_internode);
    EXPECT_EQ(root.axillary_stem_angles, (AxisAngles{10, 270}));
    // The order is part of the expectation because a strategy may keep state between questions.
    // Extension asks for flowers first and stems last, and finishes the shoot metamer before it
    // starts on the root one.
    EXPECT_EQ(strategy.asked, (std::vector<std::string>{"flowers 1 1", "leaves 1 1", "internode 1 1", "root 1 1",
                                                        "stems 1 1", "flowers 1 -2", "leaves 1 -2", "internode 1 -2",
                                                        "root 1 -2", "stems 1 -2"}));
    // The seeds bear a child now: only the new tips are asked next step.
    strategy.extend_asked.clear();
    model.update_topology();
    ASSERT_EQ(strategy.extend_asked.size(), 2u);
    EXPECT_EQ(strategy.extend_asked[0], &model.get_metamer(2));
    EXPECT_EQ(strategy.extend_asked[1], &model.get_metamer(3));
    EXPECT_EQ(model.get_metamer(4).position_on_axis, 2);
    EXPECT_EQ(model.get_metamer(5).position_on_axis, -3);
}

// Branches are checked on a shoot metamer, a root metamer and one that the strategy approves but
// that has no stems. The seeds at 0 and -1 are refused, so they do not disturb the counts.
TEST_F(TopologyModel, LateralBranchesTakeTheNextAgeAndStartTheirAxis) {
    PlantTopologyModel model = make();
    const int shoot = grow(model, 0, 1, 4);
    const int root = grow(model, 1, 1, -3);
    const int bare = grow(model, shoot, 1, 5);
    // Two stems on the shoot metamer, one on the root metamer, none on the tip.
    model.get_metamer(shoot).n_axillary_stems = 2;
    model.get_metamer(root).n_axillary_stems = 1;
    model.get_metamer(shoot).axillary_stem_angles = {100, 60};
    strategy.branch = [&](int, const Metamer& m) { return m.position_on_axis == 4 || m.position_on_axis == -3 ||
                                                           m.position_on_axis == 5; };
    model.t = 3;
    model.update_topology();
    // The second list is the one for children an age above the mother, so finding the branches
    // there already confirms how they are classified.
    const std::vector<int> branches = model.get_children2(shoot).second;
    ASSERT_EQ(branches.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Metamer& b = model.get_metamer(branches[i]);
        EXPECT_EQ(b.physiological_age, 2);
        EXPECT_EQ(b.position_on_axis, 1);
        EXPECT_EQ(b.creation_time, 3);
        // The scripted angles start from the mother's {100, 60}, so the two branches stand at
        // azimuths 110 and 120 with theta 60.
        EXPECT_EQ(b.axillary_stem_angles, (AxisAngles{110.0 + 10.0 * static_cast<double>(i), 60}));
    }
    const std::vector<int> root_branches = model.get_children2(root).second;
    ASSERT_EQ(root_branches.size(), 1u);
    // A lateral axis restarts at 1 on a shoot and at -1 on a root, whatever position its mother
    // has; here the mother sits at -3.
    EXPECT_EQ(model.get_metamer(root_branches[0]).position_on_axis, -1);
    EXPECT_EQ(model.get_metamer(root_branches[0]).physiological_age, 2);
    EXPECT_TRUE(model.get_children2(bare).second.empty());  // no stems: nothing added
    // Each call asked the organ questions once, in its own order, stems or not.
    EXPECT_EQ(std::count(strategy.asked.begin(), strategy.asked.end(), "internode 2 1"), 2);
    EXPECT_EQ(std::count(strategy.asked.begin(), strategy.asked.end(), "internode 2 -1"), 1);
    // Lateral growth asks in another order than extension: the internode question comes first and
    // the flower question is the fifth.
    EXPECT_EQ(strategy.asked[0], "internode 2 1");
    EXPECT_EQ(strategy.asked[4], "flowers 2 1");
    // A branched metamer is not asked again.
    int asked_again = 0;
    // The lambda adds 1 when it meets the branched metamer and then answers no, so the counter
    // stays at 0 as long as existing branches keep that metamer out of the questions.
    strategy.branch = [&](int, const Metamer& m) { return asked_again += (&m == &model.get_metamer(shoot)), false; };
    model.update_topology();
    EXPECT_EQ(asked_again, 0);
}

TEST_F(TopologyModel, OlderAxesAreAskedFirstAndNewMetamersWaitForTheNextStep) {
    // The limit is set before the model is made. Metamers of age 3 can still be added by hand, but
    // the growth step passes them over.
    topology.max_physiological_age = 2;
    PlantTopologyModel model = make();
    const int young = grow(model, 0, 2, 1);  // node 2, age 2
    const int older_shoot = grow(model, 1, 1, -2);  // node 3, age 1
    const int too_old = grow(model, young, 3, 1);  // node 4: above the highest age examined
    (void)older_shoot;
    strategy.extend = [](int, const Metamer&) { return true; };
    model.update_topology();
    std::vector<int> ages;
    for (const Metamer* m : strategy.extend_asked) ages.push_back(m->physiological_age);
    // Terminal nodes: 3 (age 1) and 4 (age 3, never examined); node 2 bears a child.
    EXPECT_EQ(ages, std::vector<int>{1});
    // Before the step the ids ended at 4, so the single extension becomes node 5. It has no child
    // itself: a metamer made in a step is not extended again within that step.
    EXPECT_EQ(model.node_counter, 6);  // node 3 extended; nothing under node 4
    EXPECT_TRUE(model.get_children(too_old).empty());
    EXPECT_EQ(model.get_children(5).size(), 0u);
    strategy.extend_asked.clear();
    grow(model, 2, 2, 2);  // node 6: a terminal of age 2 and node 5 of age 1
    model.update_topology();
    // Both terminals can be extended, and the order of the questions shows that age 2 is handled
    // before age 1 even though node 5 was created before node 6.
    ASSERT_GE(strategy.extend_asked.size(), 2u);
    EXPECT_EQ(strategy.extend_asked[0]->physiological_age, 2);
    EXPECT_EQ(strategy.extend_asked[1]->physiological_age, 1);
}

// Extension and branching are both refused here, so the whole growth comes from reiteration. Two
// repetitions per bearer turn n metamers into n + 2n: 2 become 6, and 6 become 18.
TEST_F(TopologyModel, ReiterationTriplesTheActiveAgeEveryStep) {
    topology.reiteration_activity = {{1, true}};
    topology.reiteration_order = {{1, 2}};
    PlantTopologyModel model = make();
    model.update_topology();
    EXPECT_EQ(model.node_counter, 6);
    // Every repetition asks the strategy anew: its answers can carry state.
    EXPECT_EQ(std::count(strategy.asked.begin(), strategy.asked.end(), "leaves 2 1"), 2);
    EXPECT_EQ(std::count(strategy.asked.begin(), strategy.asked.end(), "leaves 2 -1"), 2);
    model.update_topology();
    EXPECT_EQ(model.node_counter, 18);
    const Metamer& reiterated = model.get_metamer(2);
    EXPECT_EQ(reiterated.physiological_age, 1);  // the bearer's own age
    EXPECT_EQ(reiterated.position_on_axis, 1);
    // Reiterated metamers do not get their angles from the strategy, which would have returned an
    // azimuth above 0 for a seed.
    EXPECT_EQ(reiterated.axillary_stem_angles, (AxisAngles{0, 0}));
    // The shoot seed's two copies take ids 2 and 3, so node 4 is the first copy on the root seed
    // and starts at -1.
    EXPECT_EQ(model.get_metamer(4).position_on_axis, -1);
    EXPECT_EQ(strategy.asked[0], "internode 2 1");  // asked about the next age
    // The seed gains two children in each of the two steps, since a bearer that already has
    // children keeps reiterating. They share its age and so appear in the first list.
    EXPECT_EQ(model.get_children2(0).first.size(), 4u);

    // Two ways to switch reiteration off follow: an active age with an order of 0, and an order of
    // 2 with no activity entry for the age. Both leave the two seeds alone.
    topology.reiteration_order = {{1, 0}};
    PlantTopologyModel none = make();
    none.update_topology();
    EXPECT_EQ(none.node_counter, 2);
    topology.reiteration_order = {{1, 2}};
    topology.reiteration_activity.clear();
    PlantTopologyModel inactive = make();
    inactive.update_topology();
    EXPECT_EQ(inactive.node_counter, 2);
}

TEST_F(TopologyModel, GrowthStopsWithAnErrorBeyondTheMetamerLimit) {
    EXPECT_EQ(PlantTopologyModel::MAX_METAMERS, 1000000);
    topology.reiteration_activity = {{1, true}};
    topology.reiteration_order = {{1, 2}};
    PlantTopologyModel model = make();
    // The limit can be lowered on one model, so the error is reached after a few steps and without
    // a million metamers.
    model.metamer_limit = 50;
    // Two steps give 2 * 3 * 3 = 18 metamers. A third would triple that to 54 and so has to fail.
    model.update_topology();
    model.update_topology();
    model.t = 3;
    try {
        model.update_topology();
        FAIL() << "no error";
    } catch (const platform::ValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The plant would exceed 50 metamers at step 3; check the reiteration settings (reiteration_order, "
                  "reiteration_activity) of the topology parameters");
    }
    // The failing step is not rolled back: sixteen bearers add two each, 18 + 32 = 50, which still
    // fits, and the seventeenth would bring 52. Callers must expect a partly grown plant after
    // this error.
    EXPECT_EQ(model.node_counter, 50);
}

// The limits are checked before a growth call builds its metamers: a refused
// call adds nothing, and a metamer too large to hold is never allocated.
TEST_F(TopologyModel, GrowthLimitsActBeforeTheMetamersAreBuilt) {
    EXPECT_EQ(PlantTopologyModel::MAX_ORGANS, 10000000);
    const std::string metamers = "The plant would exceed 1000 metamers at step 0";
    const std::string organs = "The plant would exceed 10000000 organs at step 0; check the organ counts per growth "
                               "unit (leaves_per_gu, female_flowers_per_gu, male_flowers_per_gu) of the topology "
                               "parameters";
    // The arrange function runs on a finished model, so it can read the organ count or add a
    // metamer; settings of the topology have to be in place before that.
    struct Case {
        const char* what;
        std::function<void(ScriptedStrategy&, PlantTopologyModel&)> arrange;
        std::string message;  // its start
    };
    const std::vector<Case> cases = {
        {"one metamer with 2^31 - 1 leaves",
         [](ScriptedStrategy& s, PlantTopologyModel&) {
             // With this many leaves on one metamer, a sum of organs kept in an int would
             // overflow, so the total has to be wider. Only the shoot seed at position 0 is
             // extended, which leaves a single call to refuse.
             s.leaves = std::numeric_limits<int>::max();
             s.extend = [](int, const Metamer& m) { return m.position_on_axis == 0; };
         },
         organs},
        {"the organs of all metamers past the limit",
         [](ScriptedStrategy& s, PlantTopologyModel& model) {
             // The limit becomes 5 + 3 = 8, and 5 + 4 = 9 organs would pass it. No single metamer
             // is large here; it is the running total that is tested.
             model.organ_limit = model.organ_count() + 3;  // a new metamer has 4: blade, petiole, internode, layer
             s.extend = [](int, const Metamer& m) { return m.position_on_axis == 0; };
         },
         "The plant would exceed 8 organs at step 0"},  // the seeds hold 5
        {"5000 lateral branches at one node",
         [](ScriptedStrategy& s, PlantTopologyModel& model) {
             // The metamer with 5000 stems is added by hand, so it is already part of the counts
             // taken before the step. The step then asks for 5000 branches against a limit of 1000
             // metamers.
             MetamerSpec spec;
             spec.n_axillary_stems = 5000;
             model.add_metamer(0, Metamer(spec));
             s.branch = [](int, const Metamer& m) { return m.n_axillary_stems > 0; };
         },
         metamers},
        {"5000 reiterations of one node", [](ScriptedStrategy&, PlantTopologyModel&) {}, metamers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The strategy is shared by the cases, so the previous case's script is cleared before the
        // next one is arranged.
        strategy.leaves = 1;
        strategy.extend = [](int, const Metamer&) { return false; };
        strategy.branch = [](int, const Metamer&) { return false; };
        // The case is recognised by its label, so rewording that label would turn reiteration off
        // for it.
        const bool reiterate = std::string(c.what).find("reiterations") != std::string::npos;
        topology.reiteration_activity = {{1, reiterate}};
        topology.reiteration_order = {{1, 5000}};
        PlantTopologyModel model = make();
        model.metamer_limit = 1000;
        c.arrange(strategy, model);
        // These are read after the arrangement, since one case adds a metamer there. Equality
        // after the error then shows that the refused call added neither metamers nor organs.
        const int nodes = model.node_counter;
        const std::int64_t organ_total = model.organ_count();
        try {
            model.update_topology();
            ADD_FAILURE() << "no error";
        } catch (const platform::ValueError& error) {
            // Only the start of the message is compared, which lets a case leave out the advice
            // that follows the limit and the step.
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << error.what();
        }
        EXPECT_EQ(model.node_counter, nodes);
        EXPECT_EQ(model.organ_count(), organ_total);
    }
}

// One female flower in the whole plant survives R1: the heaviest, with a tie going to the earlier
// one. At 0.2, 0.5 and 0.5 the second flower of the first metamer wins, and the equal one on the
// next metamer is lost.
TEST_F(TopologyModel, NonDominantFemaleFlowersAbortAtR1) {
    PlantTopologyModel model = make();
    const int a = grow(model, 0, 1, 1, 1, 2);
    const int b = grow(model, a, 1, 2, 1, 1);
    const int c = grow(model, b, 1, 3, 1, 1);
    model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[0].biomass = 0.2;
    model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[1].biomass = 0.5;
    model.get_metamer(b).organs(OrganType::FEMALE_FLOWER)[0].biomass = 0.5;  // ties: the earlier wins
    model.get_metamer(c).organs(OrganType::FEMALE_FLOWER)[0].is_functional = false;
    // Three updates separate the conditions: no R1 step known, R1 known but not yet reached, and
    // the step equal to R1. Flowers are aborted in the third.
    model.t = 4;
    model.update_topology();  // no r1_time
    EXPECT_TRUE(model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[0].is_functional);
    strategy.r1_time = 5;
    model.update_topology();  // not the R1 step
    EXPECT_TRUE(model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[0].is_functional);
    model.t = 5;
    model.update_topology();
    EXPECT_FALSE(model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[0].is_functional);
    EXPECT_TRUE(model.get_metamer(a).organs(OrganType::FEMALE_FLOWER)[1].is_functional);
    EXPECT_FALSE(model.get_metamer(b).organs(OrganType::FEMALE_FLOWER)[0].is_functional);
    EXPECT_FALSE(model.get_metamer(c).organs(OrganType::FEMALE_FLOWER)[0].is_functional);
    EXPECT_EQ(model.get_metamer(c).get_living_fflowers_count(), 1);  // aborted flowers stay in place
}

// Once aborted, a flower neither counts nor asks for carbon nor grows in the
// steps that follow, however young it is; the dominant one grows on.
TEST_F(TopologyModel, AbortedFemaleFlowersStayAbortedInTheStepsAfterR1) {
    // These values must be large enough that age does not end the flower's growth within the steps
    // run here; otherwise the dominant flower would stop too and could not serve as the contrast.
    allometry.female_flower.t_exp = 100;
    allometry.female_flower.tu_o = 1000;
    ScriptedStrategy scripted(topology, view(), &allometry);
    scripted.r1_time = 3;
    PlantTopologyModel model(topology, allometry, cum, scripted, stages, 1.0);
    const int a = grow(model, 0, 1, 1, 1, 2);
    const int b = grow(model, a, 1, 2, 1, 1);
    // The full structure update is used, so flowers gain biomass on steps 1 and 2 before step 3
    // brings R1 and the abortion.
    for (int t = 1; t <= 3; ++t) model.update_structure(t, 0.5);
    // The flower is looked up again on each use, so the checks read its present state.
    auto flower = [&](int node, std::size_t i) -> const OrganState& {
        return model.get_metamer(node).organs(OrganType::FEMALE_FLOWER)[i];
    };
    const double dominant_at_r1 = flower(a, 0).biomass;
    const double aborted_at_r1 = flower(b, 0).biomass;
    ASSERT_GT(aborted_at_r1, 0.0);  // it had grown before R1
    for (int t = 4; t <= 8; ++t) {
        model.update_structure(t, 0.5);
        // Demands are also requested for the following step, since an aborted flower could
        // otherwise come back to life through the demand calculation while its biomass stayed put.
        model.calculate_organ_demands(t + 1);
    }
    EXPECT_TRUE(flower(a, 0).is_functional);
    EXPECT_GT(flower(a, 0).biomass, dominant_at_r1);
    for (const auto& [node, i] : {std::pair{a, std::size_t{1}}, std::pair{b, std::size_t{0}}}) {
        SCOPED_TRACE(std::to_string(node) + "/" + std::to_string(i));
        EXPECT_FALSE(flower(node, i).is_functional);
        EXPECT_TRUE(flower(node, i).is_aborted);
        EXPECT_EQ(flower(node, i).demand, 0.0);
        EXPECT_GT(flower(node, i).age, 0.0);  // it still ages, as a dead organ does
    }
    // The comparison is exact: after R1 the aborted flower must not receive even a rounding-sized
    // share of carbon.
    EXPECT_EQ(flower(b, 0).biomass, aborted_at_r1);
    EXPECT_GT(flower(a, 0).demand, 0.0);
    EXPECT_FALSE(flower(a, 0).is_aborted);
}

// ------------------------------------------------------------ coordinates

TEST_F(TopologyModel, TriangleSolverFollowsTheLawsOfCosinesAndSines) {
    // The arguments are two sides and the angle between them in degrees; the result is the third
    // side and the angle opposite the second argument. Two sides of 1 at 90 degrees give the root
    // of 2 and 45 degrees.
    const auto [c, beta] = PlantTopologyModel::triangle_calculations(1, 1, 90);
    EXPECT_NEAR(c, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(beta, 45, 1e-12);
    const struct {
        double a, b, gamma;
    } cases[] = {{3, 4, 60}, {5, 1, 120}, {0.7, 2.5, 10}, {2, 2, 170}};
    for (const auto& t : cases) {
        // For sides 3 and 4 at 60 degrees the third side is sqrt(9 + 16 - 12) = 3.606. The angle
        // is checked through the law of sines, where its sine over b equals the sine of gamma over
        // that side.
        const auto [side, angle] = PlantTopologyModel::triangle_calculations(t.a, t.b, t.gamma);
        const double g = t.gamma * std::numbers::pi / 180;
        EXPECT_NEAR(side, std::sqrt(t.a * t.a + t.b * t.b - 2 * t.a * t.b * std::cos(g)), 1e-9);
        EXPECT_NEAR(std::sin(angle * std::numbers::pi / 180) / t.b, std::sin(g) / side, 1e-9);
    }
}

// The lengths and angles are set by hand after the metamers are added, and the coordinates are
// computed last from them. Each segment starts at its parent's end, so an error low on the axis
// would carry on to those above.
TEST_F(TopologyModel, CoordinatesOfAThreeMetamerAxisMatchAHandTriangle) {
    PlantTopologyModel model = make();
    const int first = grow(model, 0, 1, 1);
    const int second = grow(model, first, 1, 2);
    const int bare = grow(model, second, 1, 3);
    model.get_metamer(0).organs(OrganType::INTERNODE)[0].length = 2.0;
    model.get_metamer(first).organs(OrganType::INTERNODE)[0].length = 3.0;
    model.get_metamer(first).axillary_stem_angles = {0, 45};
    model.get_metamer(second).organs(OrganType::INTERNODE)[0].length = 4.0;
    model.get_metamer(second).axillary_stem_angles = {90, 30};
    model.get_metamer(bare).has_internode = false;
    model.get_metamer(1).organs(OrganType::ROOT)[0].length = 1.5;
    model.update_coordinates();

    const double d2r = std::numbers::pi / 180;
    const Coordinates& base = model.get_metamer(0).coordinates;
    EXPECT_NEAR(base.altitude, 2.0, 1e-12);
    EXPECT_GT(base.radius, 0.0);  // 2 |cos 90|: tiny, not exactly 0
    EXPECT_LT(base.radius, 1e-15);
    EXPECT_EQ(base.azimut, 0.0);
    const Coordinates& c1 = model.get_metamer(first).coordinates;
    // A length of 3 at theta 45 gives 2.121 both outward and upward, so the first metamer ends at
    // radius 2.121 and altitude 4.121.
    const double r1 = base.radius + 3 * std::cos(45 * d2r);  // same heading: the radius just grows
    EXPECT_NEAR(c1.radius, r1, 1e-12);
    EXPECT_EQ(c1.azimut, 0.0);
    EXPECT_NEAR(c1.altitude, 2 + 3 * std::sin(45 * d2r), 1e-12);
    // Turning 90 degrees: a right triangle with legs r1 and the new projection.
    const double b = 4 * std::cos(30 * d2r);
    const Coordinates& c2 = model.get_metamer(second).coordinates;
    // The new projection is 4 cos 30 = 3.464 at a right angle to the old radius 2.121. The radius
    // becomes sqrt(4.5 + 12) = 4.062, the azimuth about 58.5 degrees, and the altitude rises by 4
    // sin 30 = 2.
    EXPECT_NEAR(c2.radius, std::hypot(r1, b), 1e-12);
    EXPECT_NEAR(c2.azimut, std::atan2(b, r1) / d2r, 1e-9);
    EXPECT_NEAR(c2.altitude, c1.altitude + 2.0, 1e-12);
    EXPECT_EQ(model.get_metamer(bare).coordinates, c2);  // no segment: the parent's end
    // The root seed has theta 270, whose sine is -1, so its length of 1.5 leads straight down from
    // 0.
    EXPECT_NEAR(model.get_metamer(1).coordinates.altitude, -1.5, 1e-12);
}

// A turn to either side moves the azimuth that way by the triangle's angle at
// the axis; a theta past 90 degrees still projects a positive length on the
// plane, and one past 180 points below it.
TEST_F(TopologyModel, CoordinatesTurnEitherWayAndLeanPastTheVertical) {
    PlantTopologyModel model = make();
    // The probe is a copy, so its length and angles can change from case to case without touching
    // the model's registry.
    Metamer probe = model.get_metamer(0);
    probe.organs(OrganType::INTERNODE)[0].length = 2.0;
    const double d2r = std::numbers::pi / 180;
    // The fields are radius, azimuth and altitude, so the parent ends 3 from the axis, at 100
    // degrees and height 1.
    const Coordinates parent{3.0, 100.0, 1.0};
    struct Case {
        double azimut, theta;
        double turn;  // expected sign of the azimuth change
    } cases[] = {
        {170, 0, +1},   // 70 degrees one way
        {30, 0, -1},    // 70 degrees the other: (30 - 100) mod 360 = 290
        {390, 0, -1},   // the same heading written past 360
        {170, 120, +1}, // leaning back past the vertical
        {30, 200, -1},  // below the horizontal plane
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("azimut " + std::to_string(c.azimut) + ", theta " + std::to_string(c.theta));
        probe.axillary_stem_angles = {c.azimut, c.theta};
        const Coordinates out = model.get_new_coordinates(probe, parent);
        // The absolute value keeps the side of the triangle positive: at theta 120 the cosine is
        // -0.5 and the projection is 2 * 0.5 = 1. The heading is not reversed by the lean, so the
        // expected turn still follows the azimuth.
        const double b = 2.0 * std::fabs(std::cos(c.theta * d2r));
        const double gamma = 110 * d2r;  // 180 - 70
        const double side = std::sqrt(9 + b * b - 2 * 3 * b * std::cos(gamma));
        // The arcsine gives the right angle here because gamma is obtuse, which leaves beta below
        // 90. In the first case the side is 4.136 and beta about 27.0, so the azimuth goes from
        // 100 to about 127.0.
        const double beta = std::asin(b * std::sin(gamma) / side) / d2r;
        EXPECT_NEAR(out.radius, side, 1e-9);
        EXPECT_NEAR(out.azimut, 100 + c.turn * beta, 1e-9);
        // The sine keeps its sign, unlike the projection: theta 120 lifts the end to 2.732, while
        // theta 200 lowers it to 0.316.
        EXPECT_NEAR(out.altitude, 1.0 + 2.0 * std::sin(c.theta * d2r), 1e-12);
    }
}

TEST_F(TopologyModel, CoordinatesOnTheAxisAndTurningBack) {
    PlantTopologyModel model = make();
    // The root seed ends on the axis (radius |cos 270| * L is tiny but not 0), so
    // use a shoot child of a parent placed exactly on the axis.
    Metamer probe = model.get_metamer(0);
    probe.axillary_stem_angles = {250, 0};
    probe.organs(OrganType::INTERNODE)[0].length = 2.0;
    // At radius 0 the parent's azimuth of 30 gives no direction and there is no triangle to solve,
    // so the child's own heading of 250 has to be taken as it is.
    const Coordinates from_axis = model.get_new_coordinates(probe, Coordinates{0, 30, 1});
    EXPECT_NEAR(from_axis.radius, 2.0, 1e-12);
    EXPECT_EQ(from_axis.azimut, 250);  // its own heading
    EXPECT_EQ(from_axis.altitude, 1.0);
    probe.axillary_stem_angles = {210, 0};  // straight back toward the axis
    // Heading 210 is exactly opposite 30, so the lengths subtract: 5 - 2 = 3, still on the
    // parent's side of the axis with its azimuth.
    const Coordinates back = model.get_new_coordinates(probe, Coordinates{5, 30, 0});
    EXPECT_NEAR(back.radius, 3.0, 1e-12);
    EXPECT_EQ(back.azimut, 30);
    // Here 1 - 2 = -1 would be a negative radius. The segment passes through the axis and ends 1
    // beyond it, so the azimuth flips to 210.
    const Coordinates across = model.get_new_coordinates(probe, Coordinates{1, 30, 0});
    EXPECT_NEAR(across.radius, 1.0, 1e-12);
    EXPECT_EQ(across.azimut, 210);
}

}  // namespace
}  // namespace sylvara

namespace sylvara {
namespace {

TEST(ResultSeries, StepSeriesAndOrganSeriesKeepWhatIsWritten) {
    StepSeries series;
    EXPECT_TRUE(series.empty());
    series.set(5, 1.5);
    series.set(2, 0.5);
    series.set(5, 2.5);  // overwritten in place
    EXPECT_EQ(series.size(), 2u);
    EXPECT_EQ(series.at(5), 2.5);
    EXPECT_FALSE(series.contains(3));
    EXPECT_THROW(series.at(3), platform::KeyError);
    // The steps come back in ascending order although 5 was written before 2, and the step written
    // twice is listed once.
    EXPECT_EQ(series.steps(), (std::vector<int>{2, 5}));
    OrganSeries organs;
    organs.append(2, 7, 0.25);
    organs.append(2, 8, 0.5);
    EXPECT_EQ(organs.size(), 2u);
    // Writing at step 2 also makes the earlier steps readable as empty lists, whereas a step past
    // the last one written is an error.
    EXPECT_TRUE(organs.at(1).empty());
    EXPECT_EQ(organs.at(2), (std::vector<std::pair<int, double>>{{7, 0.25}, {8, 0.5}}));
    EXPECT_THROW(organs.at(3), platform::KeyError);
}

TEST(DefaultStrategyGrowth, AtMostOnePhytomerAndOneRacinomerPerStepAndRootsWithoutLeaves) {
    DefaultPlant plant;
    PlantTopologyModel& model = plant.model;
    int previous = model.node_counter;
    for (int t = 1; t < 400; ++t) {
        // The topology update is called without the structure update, so the loop has to advance
        // the model's step itself for the strategy to see time pass.
        model.t = t;
        model.update_topology();
        // Two is the sum of one metamer on the shoot and one on the root; a step may also add
        // fewer.
        EXPECT_LE(model.node_counter - previous, 2) << "step " << t;
        previous = model.node_counter;
    }
    int shoots = 0, roots = 0;
    for (const Metamer& m : model.metamer_registry) {
        if (m.position_on_axis < 0) {
            ++roots;
            EXPECT_EQ(m.n_leaves, 0);
            EXPECT_TRUE(m.has_root);
            EXPECT_EQ(m.axillary_stem_angles.theta, 270);
        } else {
            ++shoots;
            EXPECT_EQ(m.axillary_stem_angles.theta, 90);
        }
    }
    EXPECT_EQ(shoots, 11);  // the seed and positions 1 to 10 (max_growth_units 10)
    EXPECT_GT(roots, 10);   // roots go on past flowering, whatever the position
    EXPECT_EQ(model.get_metamer(2).axillary_stem_angles.azimut, 35);
}

// Crops without a dormancy cycle: once flowering is reached their flowers
// become functional, ask for carbon and gain biomass.
TEST(CropsWithoutDormancy, FlowersBecomeFunctionalAndGrow) {
    struct Case {
        const char* crop;
        StageList stages;
        std::int64_t flowering_step;
    };
    const Case cases[] = {
        {"default", {{0, "VE"}, {150, "flowering"}}, 150},
        {"maize", {{0, "VE"}, {150, "VT"}, {160, "R1"}}, 150},
        {"tomato", {{0, "VS"}, {100, "FS"}}, 5},  // the tomato model's flowering step is its "VS"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crop);
        // The inputs are made afresh for each crop, because the lines below change the growth and
        // flower settings that the previous crop used.
        TestPlantInputs inputs(260, 4.0, c.stages);
        inputs.topology.female_flowers_per_gu = {{1, 3}, {2, 3}, {3, 0}};
        inputs.topology.max_growth_units = {{1, 3}, {2, 3}, {3, 3}};
        // With these values the flowers are still within their lifespan at the last step, which
        // the count of functional flowers relies on.
        inputs.allometry.female_flower.t_exp = 200.0;
        inputs.allometry.female_flower.tu_o = 3000;
        const DevelopmentView view = inputs.view(c.flowering_step);
        std::unique_ptr<DevelopmentStrategy> strategy;
        if (std::string(c.crop) == "default") {
            strategy = std::make_unique<DefaultDevelopmentStrategy>(inputs.topology, view, &inputs.allometry);
        } else if (std::string(c.crop) == "maize") {
            // Maize gets one entry, for age 1, in place of the three above, and it is set before
            // the strategy is constructed.
            inputs.topology.max_growth_units = {{1, 21}};
            strategy = std::make_unique<MaizeDevelopmentStrategy>(inputs.topology, view, &inputs.allometry);
        } else {
            strategy = std::make_unique<TomatoDevelopmentStrategy>(inputs.topology, view, &inputs.allometry);
        }
        EXPECT_FALSE(strategy->flower_aging().after_dormancy);
        EXPECT_EQ(strategy->flower_aging().flowering_step, strategy->flowering_time());
        // The strategy is handed over by reference while the unique pointer keeps ownership; it is
        // declared before the model and so is destroyed after it.
        PlantTopologyModel model(inputs.topology, inputs.allometry, inputs.cum, *strategy, inputs.stages, 0.003);
        std::ostringstream log;
        // The model's output goes to a local stream, so its messages stay out of the test log.
        model.out = &log;
        double flower_demand = 0.0;
        for (int t = 1; t < 260; ++t) {
            model.update_structure(t, 0.01);
            // The result holds one entry per node, indexed by organ type. The demand is summed
            // over nodes and steps, so a flower that asks for carbon at some step is enough to
            // make the total positive.
            for (const auto& node : model.calculate_organ_demands(t))
                flower_demand += node[organ_index(OrganType::FEMALE_FLOWER)];
        }
        int flowers = 0, functional = 0;
        double flower_biomass = 0.0;
        for (const Metamer& m : model.metamer_registry) {
            for (const OrganState& flower : m.organs(OrganType::FEMALE_FLOWER)) {
                ++flowers;
                functional += flower.is_functional ? 1 : 0;
                flower_biomass += flower.biomass;
            }
        }
        EXPECT_GT(flowers, 1);
        // All within their lifespan; maize keeps only its ear from R1 on.
        EXPECT_EQ(functional, std::string(c.crop) == "maize" ? 1 : flowers);
        EXPECT_GT(flower_demand, 0.0);
        EXPECT_GT(flower_biomass, 0.0);
    }
    // The olive tree's flowers keep waiting for the flowering after a dormancy.
    TestPlantInputs inputs(10, 4.0, {{0, "VS"}});
    inputs.years = {{0, 0}};
    // A flowering step of 5 is supplied here too, yet the flag must stay set: for this crop,
    // knowing the flowering step does not replace the wait for dormancy.
    OliveTreeDevelopmentStrategy olive(inputs.topology, inputs.view(5), &inputs.allometry);
    EXPECT_TRUE(olive.flower_aging().after_dormancy);
}

}  // namespace
}  // namespace sylvara
