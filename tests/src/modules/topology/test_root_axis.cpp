// The default strategy grows its roots as one unbranched vertical axis: the
// bundled root parameters of the generic crop and of maize are sized on that
// (data/Zazed_Ezez/README.md), so a change that branches or tilts these roots
// must revisit them.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "src/modules/topology/topology_model.h"
#include "tests/src/modules/topology/default_plant.h"

namespace sylvara {
namespace {

TEST(DefaultRootAxis, DepthIsTheLengthOfEveryRootUnitAndTheTipLiesRightBelowTheBase) {
    DefaultPlant plant;
    PlantTopologyModel& model = plant.model;
    std::ostringstream quiet;
    model.out = &quiet;
    constexpr int LAST = 200;
    for (int t = 1; t <= LAST; ++t) model.update_structure(t, 0.002);

    double total_length = 0.0;
    int units = 0;
    for (const Metamer& m : model.metamer_registry) {
        for (const OrganState& root : m.organs(OrganType::ROOT)) {
            EXPECT_EQ(m.physiological_age, 1) << "a lateral root grew at position " << m.position_on_axis;
            total_length += root.length;
            ++units;
        }
    }
    ASSERT_GT(units, 10);
    ASSERT_GT(total_length, 0.0);
    EXPECT_NEAR(-model.root_depth, total_length, 1e-9 * total_length);
    // The coordinates agree: the deepest root end is the summed length down, on the axis.
    EXPECT_NEAR(-model.max_depth_roots.at(LAST), total_length, 1e-9 * total_length);
    EXPECT_LT(model.max_width_roots.at(LAST), 1e-9 * total_length);
}

}  // namespace
}  // namespace sylvara
