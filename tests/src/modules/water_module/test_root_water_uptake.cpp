/*
 * Checks the root model against hand-worked numbers in three groups: potential uptake per layer,
 * the stress factor, and root growth with the advance of the rooting front. The tests build a
 * model from a small uniform profile and pass water contents and root densities in as arguments,
 * so the expected values follow from the literals beside them. Water contents are volume
 * fractions, depth and uptake are in cm and transpiration demand is in mm, which puts a factor of
 * 10 between supply and demand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/errors.h"
#include "src/modules/water_module/root_water_uptake.h"
#include "water_test_support.h"

namespace {

using sylvara::PlantInputs;
using sylvara::RootWaterUptakeModel;

TEST(PotentialUptake, WorkedExamples) {
    RootWaterUptakeModel roots(watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45));
    // At the wilting point the exponential is exp(0) = 1 and ln(1) drops out of the denominator,
    // which leaves 0.00132 / 7.01 times the 10 cm thickness.
    const auto dry = roots.compute_potential_uptake({0.10}, {1.0}, 10.0, 0.03, {0.0});
    EXPECT_NEAR(dry.root_water_uptake[0], 0.00132 / 7.01 * 10.0, 1e-15);
    EXPECT_NEAR(dry.root_water_uptake[0], 1.883e-3, 1e-6);
    EXPECT_EQ(dry.total_potential_root_uptake, dry.root_water_uptake[0]);
    const auto wet = roots.compute_potential_uptake({0.20}, {1.0}, 10.0, 0.03, {0.0});
    EXPECT_NEAR(wet.root_water_uptake[0], 0.3, 1e-15);
    // Uncapped value behind the wet case: 120 − 250 × 0.10 = 95, and 0.1 above wilting gives
    // 2.516, far over the limit of 0.03, so the uptake is 0.03 × 10 cm = 0.3.
    EXPECT_NEAR(0.00132 * std::exp(95.0 * 0.1) / 7.01, 2.516, 1e-3);
}

TEST(PotentialUptake, RootedLayersOnly) {
    RootWaterUptakeModel roots(watertest::uniform_soil(3));
    const std::vector<double> sw(3, 0.2), rlv(3, 1.0), sat(3, 0.0);
    for (double x : roots.compute_potential_uptake(sw, rlv, 0.0, 0.03, sat).root_water_uptake) EXPECT_EQ(x, 0.0);
    const auto r = roots.compute_potential_uptake(sw, rlv, 10.0, 0.03, sat);  // front on the top of layer 1
    EXPECT_GT(r.root_water_uptake[0], 0.0);
    EXPECT_EQ(r.root_water_uptake[1], 0.0);
    EXPECT_EQ(r.root_water_uptake[2], 0.0);
    // The front lies at 30 cm, so it is the density that excludes layers 1 and 2; neither zero nor
    // a negative value has a finite logarithm.
    const auto no_roots = roots.compute_potential_uptake(sw, {1.0, 0.0, -1.0}, 30.0, 0.03, sat);
    EXPECT_EQ(no_roots.root_water_uptake[1], 0.0);
    EXPECT_EQ(no_roots.root_water_uptake[2], 0.0);
}

TEST(PotentialUptake, DrainageCoefficientBranches) {
    // 120 − 250 × 0.30 = 45: both branches meet.
    for (double wp : {0.30, 0.35}) {
        RootWaterUptakeModel roots(watertest::uniform_soil(1, 10.0, wp, 0.40, 0.45));
        // The limit is raised to 1.0 so that the exponential decides. At 0.35 the sloped formula
        // would give 120 − 250 × 0.35 = 32.5, yet 45 is expected there too.
        const auto r = roots.compute_potential_uptake({wp + 0.01}, {1.0}, 10.0, 1.0, {0.0});
        EXPECT_NEAR(r.root_water_uptake[0], 0.00132 * std::exp(45.0 * 0.01) / 7.01 * 10.0, 1e-14) << wp;
    }
}

TEST(PotentialUptake, WaterloggingAndDensityCap) {
    RootWaterUptakeModel roots(watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45));
    const auto two_days = roots.compute_potential_uptake({0.45}, {1.0}, 10.0, 0.03, {2.0});
    EXPECT_NEAR(two_days.root_water_uptake[0], 0.3, 1e-15);
    EXPECT_EQ(roots.compute_potential_uptake({0.45}, {1.0}, 10.0, 0.03, {2.5}).root_water_uptake[0], 0.0);
    // Half the minimum air porosity left: half the cap.
    EXPECT_NEAR(roots.compute_potential_uptake({0.44}, {1.0}, 10.0, 0.03, {3.0}).root_water_uptake[0], 0.15, 1e-12);
    // A density beyond e^7.01 floors the denominator; the cap decides and
    // the layer uptake scales with the full density.
    const double dense = std::exp(7.01) * 2.0;
    // ln(dense) is 7.01 + 0.69, so the plain denominator would be about −0.69 and the uptake
    // negative. With the floor the result is 0.03 × 10 × 2215, about 665.
    EXPECT_NEAR(roots.compute_potential_uptake({0.10}, {dense}, 10.0, 0.03, {0.0}).root_water_uptake[0],
                0.03 * 10.0 * dense, 1e-9);
}

TEST(WaterStress, SupplyAndAvailability) {
    RootWaterUptakeModel roots(watertest::uniform_soil(2));
    const std::vector<double> moist = {0.25, 0.25};
    const std::vector<double> rlv = {1.0, 1.0};
    // Supply is 0.3 cm = 3 mm against a demand of 5 mm, so 0.6; with 2 mm demanded the ratio 1.5
    // is held at 1. Zero demand counts as fully supplied.
    EXPECT_NEAR(roots.compute_water_stress(moist, rlv, 0.3, 5.0), 0.6, 1e-15);
    EXPECT_EQ(roots.compute_water_stress(moist, rlv, 0.3, 2.0), 1.0);
    EXPECT_EQ(roots.compute_water_stress(moist, rlv, 0.0, 0.0), 1.0);
    // The layers hold 0.02 + 0.04 of an available range of 2 × 0.20, a share of 0.15. Stress
    // begins below one half, so 0.15 / 0.5 = 0.3. The next line adds a supply ratio of 0.02, and
    // the smaller of the two wins.
    EXPECT_NEAR(roots.compute_water_stress({0.12, 0.14}, rlv, 0.0, 0.0), 0.3, 1e-12);
    EXPECT_NEAR(roots.compute_water_stress({0.12, 0.14}, rlv, 0.01, 5.0), 0.02, 1e-12);
    EXPECT_EQ(roots.compute_water_stress({0.10, 0.10}, {0.0, 0.0}, 0.3, 0.0), 1.0);
    // Only rooted layers count, contiguous or not.
    EXPECT_NEAR(roots.compute_water_stress({0.12, 0.25}, {1.0, 0.0}, 0.0, 0.0), 0.2, 1e-12);
}

PlantInputs plant_at(std::int64_t stage) {
    PlantInputs p;
    p.growth_stage = stage;
    p.plant_population = 4.0;
    p.root_growth_rate = 0.0;
    p.root_length_weight_ratio = 100.0;
    p.water_stress_factor = 1.0;
    p.cumulative_thermal_time = 100.0;
    p.daily_thermal_time = 10.0;
    return p;
}

sylvara::SoilLayerProperties growth_soil() { return watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.40); }

TEST(RootGrowth, WorkedExample) {
    RootWaterUptakeModel roots(growth_soil());
    // From zero density the top layer gets 0.2 × 4 plants / 10 cm = 0.08, then loses 0.5 % to give
    // 0.0796. The front moves 10 × 0.1 = 1 cm. Extractable water is (0.30 − 0.10) × 10 = 2 cm, set
    // by the soil limits and not by the 0.25 present.
    const auto g = roots.update_root_growth({0.25, 0.25}, {0.0, 0.0}, 0.0, plant_at(9), 1.0);
    EXPECT_NEAR(g.root_length_density[0], 0.0796, 1e-15);
    EXPECT_EQ(g.root_length_density[1], 0.0);
    EXPECT_NEAR(g.rooting_depth, 1.0, 1e-15);
    EXPECT_NEAR(g.extractable_soil_water[0], 2.0, 1e-15);
    EXPECT_NEAR(g.extractable_soil_water[1], 2.0, 1e-15);
}

TEST(RootGrowth, BeforeEmergenceNothingGrows) {
    RootWaterUptakeModel roots(growth_soil());
    const std::vector<double> rlv = {0.3, 0.1, 7.0};  // longer than the profile
    const auto g = roots.update_root_growth({0.25, 0.25}, rlv, 12.0, plant_at(1), 1.0);
    EXPECT_EQ(g.root_length_density, rlv);
    EXPECT_EQ(g.rooting_depth, 12.0);
    EXPECT_EQ(g.extractable_soil_water.size(), 2u);
}

TEST(RootGrowth, FrontAdvance) {
    RootWaterUptakeModel roots(growth_soil());
    const std::vector<double> rlv = {0.5, 0.2};
    // The advance is thermal time × rate × √factor. A water content of 0.11 gives the factor 0.2,
    // four times its 0.05 share of the range; a stress of 0.2 gives 0.4, twice its value. A front
    // at exactly 10 cm still takes its water from layer 0.
    struct Case {
        double depth, sw0, sw1, stress, cum_tt, expected;
    } cases[] = {
        {5.0, 0.25, 0.25, 1.0, 275.0, 5.0 + 10.0 * 0.2},   // fast rate from 275 on
        {5.0, 0.25, 0.25, 1.0, 274.9, 5.0 + 10.0 * 0.1},
        {19.5, 0.25, 0.25, 1.0, 300.0, 20.0},              // stops at the bottom
        {20.0, 0.25, 0.25, 1.0, 300.0, 20.0},
        {10.0, 0.11, 0.25, 1.0, 100.0, 10.0 + std::sqrt(0.2)},  // boundary: stress of the upper layer
        {5.0, 0.10, 0.25, 1.0, 100.0, 5.0},                // wilted front layer stops it
        {5.0, 0.25, 0.25, 0.0, 100.0, 5.0},                // so does full stress
        {5.0, 0.25, 0.25, 0.2, 100.0, 5.0 + std::sqrt(0.4)},
    };
    for (const Case& c : cases) {
        PlantInputs p = plant_at(9);
        p.water_stress_factor = c.stress;
        p.cumulative_thermal_time = c.cum_tt;
        const auto g = roots.update_root_growth({c.sw0, c.sw1}, rlv, c.depth, p, 1.0);
        EXPECT_NEAR(g.rooting_depth, c.expected, 1e-12) << c.depth << " " << c.sw0 << " " << c.stress;
    }
    EXPECT_EQ(roots._find_root_front_layer(0.0), 0u);
    EXPECT_EQ(roots._find_root_front_layer(10.0), 0u);
    EXPECT_EQ(roots._find_root_front_layer(10.5), 1u);
    EXPECT_EQ(roots._find_root_front_layer(50.0), 1u);
}

TEST(RootGrowth, NewLengthDistributionAndLosses) {
    RootWaterUptakeModel roots(growth_soil());
    PlantInputs p = plant_at(9);
    p.root_growth_rate = 0.5;  // 0.5 g × 100 cm/g × 4 / 10⁴ = 0.02 cm/cm²
    p.daily_thermal_time = 0.0;
    const auto g = roots.update_root_growth({0.25, 0.25}, {0.5, 0.2}, 20.0, p, 1.0);
    // Equal factors: 0.01 cm/cm² per layer = 0.001 cm/cm³, then senescence.
    EXPECT_NEAR(g.root_length_density[0], (0.5 + 0.001) * 0.995, 1e-15);
    EXPECT_NEAR(g.root_length_density[1], (0.2 + 0.001) * 0.995, 1e-15);

    // Nitrogen: little nitrate in layer 0 gives it the floor 0.01.
    p.no3 = std::vector<double>{1.0, 40.0};
    // For 1.0 the nitrogen term 1 − 1.17 × exp(−0.15) is about −0.007, hence the floor; layer 1
    // has about 0.997 and receives nearly all new length.
    const auto n = roots.update_root_growth({0.25, 0.25}, {0.5, 0.2}, 20.0, p, 1.0);
    const double f1 = 1.0 - 1.17 * std::exp(-0.15 * 40.0);
    const double added0 = 0.02 * 0.01 / (0.01 + f1) / 10.0;
    EXPECT_NEAR(n.root_length_density[0], (0.5 + added0) * 0.995, 1e-15);
    p.no3 = std::vector<double>{1.0};
    EXPECT_THROW(roots.update_root_growth({0.25, 0.25}, {0.5, 0.2}, 20.0, p, 1.0), platform::IndexError);
    p.no3.reset();

    // Saturated layer: 10 % mortality on top of senescence; the cap of 4.
    p.root_growth_rate = 0.0;
    // 5.0 × 0.995 × 0.9 = 4.48 still exceeds the limit, so 4.0 comes out even after the losses.
    const auto wet = roots.update_root_growth({0.40, 0.25}, {5.0, 1.0}, 20.0, p, 1.0);
    EXPECT_EQ(wet.root_length_density[0], 4.0);
    const auto wet2 = roots.update_root_growth({0.40, 0.25}, {1.0, 1.0}, 20.0, p, 1.0);
    EXPECT_NEAR(wet2.root_length_density[0], 0.995 * 0.9, 1e-15);
    EXPECT_NEAR(wet2.root_length_density[1], 0.995, 1e-15);

    // dt 0: no growth, no losses, but the front still moves.
    p.root_growth_rate = 0.5;
    p.daily_thermal_time = 10.0;
    // Thermal time is not scaled by dt: 10 × 0.1 still moves the front from 5 to 6 cm.
    const auto still = roots.update_root_growth({0.25, 0.25}, {0.5, 0.2}, 5.0, p, 0.0);
    EXPECT_EQ(still.root_length_density[0], 0.5);
    EXPECT_EQ(still.root_length_density[1], 0.2);
    EXPECT_NEAR(still.rooting_depth, 6.0, 1e-15);
}

TEST(RootGrowth, ProfileWithoutLayersIsRefused) {
    auto soil = growth_soil();
    soil.n_layers = 0;
    EXPECT_THROW(RootWaterUptakeModel{soil}, platform::ValueError);
}

}  // namespace
