// Step results copied into the arrays: the carbon fields, the plant's
// reductions and the soil's profile water and root-zone fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/utilities/unpack.h"

namespace {

using sylvara::SimulationArrays;

// Seventeen result fields get the values 1 to 17, and the first thirteen stand in the same order
// as the series list further down. Series k must therefore hold k + 1 at step 2: net_rate is sixth
// in both lists and must read 6. Keep the two lists in step when a field is added. The last four
// values, 14 to 17, have no series here to be compared with.
TEST(UnpackCarbon, CopiesThirteenFieldsAtTheStepOnly) {
    SimulationArrays a(4);
    sylvara::CarbonDynamicResults r;
    double v = 1.0;
    for (double* field : {&r.growth_resp, &r.rmtot, &r.sucrose_carbon, &r.starch_carbon, &r.total_carbon, &r.net_rate,
                          &r.a_transform, &r.result_sucrose, &r.result_starch, &r.sucrose_synthesis,
                          &r.starch_synthesis, &r.carbon_growth, &r.exudate_carbon, &r.carbon_balance_val, &r.rgtot,
                          &r.carbon_transient, &r.totdem})
        *field = v++;
    sylvara::unpack_cdm_results(a, 2, r);
    const std::vector<double>* series[] = {&a.leaf_growth_resp,   &a.rmtot,           &a.sucrose_carbon,
                                           &a.starch_carbon,      &a.Total_carbon,    &a.net_rate,
                                           &a.A_transform,        &a.result_GEM_sucrose, &a.result_GEM_starch,
                                           &a.sucrose_synthesis,  &a.starch_synthesis, &a.carbon_growth,
                                           &a.exudate_carbon};
    for (std::size_t k = 0; k < std::size(series); ++k) {
        EXPECT_EQ((*series[k])[2], static_cast<double>(k + 1)) << k;
        EXPECT_EQ((*series[k])[1], 0.0) << k;
        EXPECT_EQ((*series[k])[3], 0.0) << k;
    }
    // The arrays hold steps 0 to 3, so step 4 is the first index past the end and must throw
    // instead of writing.
    EXPECT_THROW(sylvara::unpack_cdm_results(a, 4, r), platform::IndexError);
}

// A two-layer (or three-layer) soil and water results set by each case.
struct WaterCase {
    const char* name;
    // One entry per layer, so the five vectors of a case need the same length.
    std::vector<double> thickness, wp, fc, sw, rlv;
    // Sum over the layers of water content × thickness in cm × 10, rooted or not.
    double soil_water_mm;
    // Thickness-weighted mean of (sw − wp) / (fc − wp) over the layers that have roots.
    double sw_frac;
};

class UnpackWater : public ::testing::TestWithParam<WaterCase> {};

// The results are filled in by hand and the module is not stepped, so the case's numbers test the
// unpacking alone.
TEST_P(UnpackWater, ProfileWaterAndRootZoneFraction) {
    const WaterCase& c = GetParam();
    sylvara::SoilLayerProperties soil;
    soil.n_layers = static_cast<std::int64_t>(c.thickness.size());
    soil.layer_thickness = c.thickness;
    double depth = 0.0;
    // Pushes the running sum: thicknesses 10 and 20 give cumulative depths 10 and 30.
    for (double dz : c.thickness) soil.cumulative_depth.push_back(depth += dz);
    soil.wilting_point = c.wp;
    soil.field_capacity = c.fc;
    for (double f : c.fc) soil.sat_water_content.push_back(f + 0.1);
    soil.sat_hydraulic_conductivity.assign(c.thickness.size(), 1.0);
    soil.drainage_coefficient = 0.5;
    soil.runoff_curve_number = 75.0;
    soil.bare_soil_albedo = 0.13;
    soil.soil_hospitality_factor.assign(c.thickness.size(), 1.0);
    // The module is built from c.wp while the results carry c.sw, so the expected water must come
    // from the results. For two_layers c.sw gives 0.3 × 100 + 0.2 × 200 = 70 mm, where c.wp would
    // give 30.
    const sylvara::WaterModule module(soil, c.wp);

    sylvara::WaterModuleResults r;
    r.soil_water = c.sw;
    r.root_length_density = c.rlv;
    // The scalars from here on all differ, so a value copied into the wrong series shows up.
    r.water_stress_factor = 0.7;
    r.rooting_depth = 12.0;
    r.total_potential_root_uptake = 0.3;
    r.potential_transpiration = 2.0;
    r.actual_transpiration = 1.5;
    r.actual_soil_evap = 0.4;
    r.total_drainage = 0.1;
    SimulationArrays a(3);
    sylvara::unpack_water_results(a, 1, r, module);
    EXPECT_NEAR(a.soil_water[1], c.soil_water_mm, 1e-9);  // mm
    EXPECT_NEAR(a.wb_sw_frac[1], c.sw_frac, 1e-6);
    EXPECT_EQ(a.swfac[1], 0.7);
    EXPECT_EQ(a.wb_rtdep[1], 12.0);
    // Takes the actual transpiration of 1.5, not the potential 2.0.
    EXPECT_EQ(a.wb_ep[1], 1.5);
    EXPECT_EQ(a.wb_drain[1], 0.1);
    // The resistance has no field set in the results; it is compared with the last value held by
    // the module's et().
    EXPECT_EQ(a.wb_stomatal_resistance[1], module.et().last_stomatal_resistance);
    double rlv = 0.0;
    for (double x : c.rlv) rlv += x;
    EXPECT_EQ(a.wb_rlv_sum[1], rlv);
    EXPECT_EQ(a.wb_sw_frac[0], 1.0);  // other steps keep their initial values
    EXPECT_EQ(a.soil_water[2], 0.0);
}

// A layer below the wilting point counts as 0, not as negative: 0.5 and 0 over two equal layers
// give 0.25. Above field capacity there is no cap, so 0.25 / 0.2 gives 1.25. An unrooted layer
// drops out of the fraction but still adds its 20 mm to the 40 mm total. With no rooted layer the
// fraction is 1, and a zero range between wilting point and field capacity must give a finite
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackWater,
    ::testing::Values(
        WaterCase{"two_layers", {10, 20}, {0.1, 0.1}, {0.3, 0.3}, {0.3, 0.2}, {1.0, 1.0}, 70.0, (10 + 0.5 * 20) / 30.0},
        WaterCase{"half_full", {10}, {0.1}, {0.3}, {0.2}, {1.0}, 20.0, 0.5},
        WaterCase{"wetter_than_field_capacity", {10}, {0.1}, {0.3}, {0.35}, {1.0}, 35.0, 1.25},
        WaterCase{"unrooted_layer_skipped", {10, 20}, {0.1, 0.1}, {0.3, 0.3}, {0.2, 0.1}, {1.0, 0.0}, 40.0, 0.5},
        WaterCase{"drier_than_wilting_point", {10, 10}, {0.1, 0.1}, {0.3, 0.3}, {0.2, 0.05}, {1.0, 1.0}, 25.0, 0.25},
        WaterCase{"no_rooted_layer", {10}, {0.1}, {0.3}, {0.2}, {0.0}, 20.0, 1.0},
        WaterCase{"no_extractable_range", {10}, {0.2}, {0.2}, {0.2 + 1e-10}, {1.0}, 20.0 + 1e-8, 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

// The initial plant of the default topology, unpacked at two steps.
TEST(UnpackTopology, ReducesLeafAreaAndCopiesTheMeasures) {
    sylvara::TopologyParameters topology;
    sylvara::AllometryParameters allometry;
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES) allometry.get_params(type).a_a = 0.1;
    allometry.cotyledon.tu_o = 1000;
    sylvara::DevelopmentResults results;
    results.cumulative_mptu.assign(10, 0.0);
    results.cumulative_thermal_time.assign(10, 0.0);
    // Both series rise by one per step, from 0 to 9.
    for (int i = 0; i < 10; ++i) results.cumulative_mptu[i] = results.cumulative_thermal_time[i] = i;
    // Step 10 lies past the ten steps, so steps 0 and 3 both come before flowering.
    results.flowering_timestep = 10;
    results.thermal_cost_heat_stress.assign(10, 0.0);
    results.stages_reached = {{0, "VE"}};
    sylvara::DefaultDevelopmentStrategy strategy(topology, results, &allometry, 24);
    sylvara::PlantTopologyModel model(topology, allometry, results.cumulative_thermal_time, strategy,
                                      results.stages_reached, 0.003);
    // The model keeps a pointer to this stream, so the stream has to exist for as long as the
    // model may write to it.
    std::ostringstream quiet;
    model.out = &quiet;
    model.calculate_organ_demands(0);

    SimulationArrays a(10);
    // A marker value: if unpacking wrote this series, the 7 would be gone.
    a.healthy_functional_area[0] = 7.0;
    sylvara::unpack_topology_results(a, 0, model);
    EXPECT_EQ(a.projected_area[0], sylvara::total_leaf_area(model));
    EXPECT_EQ(a.functional_area[0], a.projected_area[0]);
    EXPECT_EQ(a.healthy_functional_area[0], 7.0);  // the driver's
    EXPECT_EQ(a.total_biomass[0], model.total_biomass);
    EXPECT_EQ(a.root_mass[0], model.root_biomass);
    EXPECT_EQ(a.total_demand[0], model.total_demand);
    EXPECT_EQ(a.respiration_maintenance_biomass[0], 0.0);  // none for step 0
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES)
        EXPECT_EQ(a.demand_of(type)[0], model.organ_type_demand[sylvara::organ_index(type)]);

    // The structure is advanced before the demands are overwritten below, so that the update
    // cannot replace the marker values.
    model.update_structure(3, 0.0);
    // A distinct demand per organ type, so that each series must get its own.
    for (std::size_t k = 0; k < sylvara::N_ORGAN_TYPES; ++k) model.organ_type_demand[k] = 0.25 + static_cast<double>(k);
    sylvara::unpack_topology_results(a, 3, model);
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES) {
        const std::size_t k = sylvara::organ_index(type);
        EXPECT_EQ(a.demand_of(type)[3], 0.25 + static_cast<double>(k)) << k;
        EXPECT_EQ(a.demand_of(type)[2], 0.0) << k;  // no other step
    }
    // Stops the test here if step 3 has no entry, since at(3) on the next line would throw.
    ASSERT_TRUE(model.respiration_maintenance_biomass.contains(3));
    EXPECT_EQ(a.respiration_maintenance_biomass[3], model.respiration_maintenance_biomass.at(3));
    // Guards against a plant without leaves, for which comparisons of zero with zero would pass.
    EXPECT_GT(a.functional_area[3], 0.0);
    EXPECT_EQ(a.plant_height[3], model.plant_height);
    EXPECT_EQ(a.total_leaf_mass[3], model.leaf_biomass);
}

}  // namespace
