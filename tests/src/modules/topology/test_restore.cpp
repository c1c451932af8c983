// Rebuilding a plant from saved metamers and their parents.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/topology/topology_model.h"
#include "tests/src/modules/topology/default_plant.h"

namespace sylvara {
namespace {

// The metamers of a model as copies, and their parents.
std::pair<std::vector<Metamer>, std::vector<int>> saved(const PlantTopologyModel& model) {
    std::vector<Metamer> metamers(model.metamer_registry.begin(), model.metamer_registry.end());
    std::vector<int> parents;
    // A node's id is its index in the registry, so `parents[id]` belongs to `metamers[id]`. A node
    // without a parent, which is what the seeds are, is written as -1.
    for (int id = 0; id < static_cast<int>(metamers.size()); ++id) parents.push_back(model.get_parent(id).value_or(-1));
    return {std::move(metamers), std::move(parents)};
}

// The restored metamers point to the plant's parameters, so the plant has to outlive the returned
// model. The metamers are taken by value and moved on, which leaves a caller's moved-in vector
// unusable for later checks.
std::unique_ptr<PlantTopologyModel> restored(DefaultPlant& plant, std::vector<Metamer> metamers,
                                             const std::vector<int>& parents) {
    return PlantTopologyModel::restore(plant.topology, plant.allometry, plant.cum, plant.strategy, plant.stages,
                                       std::move(metamers), parents);
}

// Starts each test from a freshly grown plant. Growth stops at step 120, well before the flowering
// at step 300.
class TopologyRestoreFactory : public ::testing::Test {
protected:
    void SetUp() override {
        plant.model.out = &log;
        for (int t = 1; t <= 120; ++t) plant.model.update_structure(t, 0.002 * (1 + (t % 7)));
        // The tests address nodes up to 6 by id. A fatal failure in SetUp keeps the test body from
        // running, so those ids are known to exist.
        ASSERT_GT(plant.model.node_count(), 10u);
    }

    DefaultPlant plant;
    std::ostringstream log;
};

TEST_F(TopologyRestoreFactory, KeepsTheMetamersAsGivenAndLinksThemInCreationOrder) {
    auto [metamers, parents] = saved(plant.model);
    // Whatever the metamers carried, the factory loads the run's parameters
    // into them; their coordinates and organs it keeps, not recomputes.
    for (Metamer& m : metamers) m.n_si = -1.0;
    // Values that growth would not be expected to give, so a recomputed coordinate or organ would
    // show. Node 5 stays unmarked and is compared with the original instead.
    metamers[3].coordinates.altitude = 123.0;
    metamers[4].all_organs().front().biomass = 7.0;
    const auto model = restored(plant, std::move(metamers), parents);

    // `saved` made copies, so the original still holds the grown plant and serves as the reference
    // after `metamers` has been moved away.
    const PlantTopologyModel& original = plant.model;
    EXPECT_EQ(model->node_counter, original.node_counter);
    EXPECT_EQ(model->node_count(), original.node_count());
    EXPECT_EQ(model->edge_count(), original.edge_count());
    // Only the parents were handed over, so the children and edges have to come out of linking
    // each node to its parent again.
    for (int id = 0; id < static_cast<int>(original.node_count()); ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(model->get_parent(id), original.get_parent(id));
        EXPECT_EQ(model->get_children(id), original.get_children(id));
        EXPECT_EQ(model->get_children2(id), original.get_children2(id));
        EXPECT_EQ(model->is_terminal(id), original.is_terminal(id));
        EXPECT_EQ(model->get_metamer(id).n_si, plant.topology.n_si);
        EXPECT_EQ(model->get_metamer(id).allometry_params(), &plant.allometry);
        EXPECT_EQ(model->get_metamer(id).to_string(), original.get_metamer(id).to_string());
    }
    EXPECT_EQ(model->compute_subtree_root_counts(), original.compute_subtree_root_counts());
    EXPECT_EQ(model->get_metamer(3).coordinates.altitude, 123.0);
    EXPECT_EQ(model->get_metamer(4).all_organs().front().biomass, 7.0);
    EXPECT_EQ(model->get_metamer(5).coordinates, original.get_metamer(5).coordinates);
    // Nothing of the original's results comes along: those are the caller's.
    EXPECT_TRUE(model->above_ground_biomass.empty());
}

// Nodes 0 and 1 are the seeds and have no parent; each later node needs one with a lower id than
// its own. Besides that, there must be one parent entry per metamer and at least the two seeds.
TEST_F(TopologyRestoreFactory, RefusesAGraphThatGrowthCannotMake) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Metamer>&, std::vector<int>&)> change;
        const char* expected;
    };
    // Each change breaks one rule in an otherwise valid plant. The last one passes a fill value to
    // `resize` because the form without it requires a default constructor even when the vector
    // shrinks.
    const std::vector<Case> cases = {
        {"a_node_its_own_parent", [](auto&, auto& p) { p[4] = 4; }, "node 4 has parent 4"},
        {"a_later_parent", [](auto&, auto& p) { p[4] = 6; }, "node 4 has parent 6"},
        {"a_grown_node_without_parent", [](auto&, auto& p) { p[4] = -1; }, "node 4 has parent -1"},
        {"a_seed_with_a_parent", [](auto&, auto& p) { p[1] = 0; }, "node 1 has parent 0"},
        {"a_parent_short", [](auto&, auto& p) { p.pop_back(); }, "metamers with"},
        {"one_seed", [](auto& m, auto& p) { m.resize(1, m.front()), p.resize(1); }, "two seeds, not 1 metamers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, since the previous change altered the vectors and the call
        // below moves the metamers out.
        auto [metamers, parents] = saved(plant.model);
        c.change(metamers, parents);
        // Caught by hand instead of with EXPECT_THROW because the message is checked too: it has
        // to name the offending node or count, not merely be a ValueError.
        try {
            restored(plant, std::move(metamers), parents);
            ADD_FAILURE() << "restored";
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace sylvara
