/*
 * Copies the results of one simulation step from the carbon, topology and water models into entry
 * t of the shared simulation arrays. Each unpack function validates the step before its first
 * write, so an out-of-range step throws and leaves the arrays as they were. The three write
 * separate fields and read none of each other's, so they need no particular order within a step.
 * Most values are copied directly; leaf area and the soil profile figures are summed here.
 */
#include "src/utilities/unpack.h"

#include <algorithm>
#include <cstddef>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

// Valid steps run from 0 to input_size - 1: with 24 steps, 23 passes and 24 throws. The arrays'
// own lengths are not checked, so each must hold at least input_size entries.
std::size_t index_of(const SimulationArrays& arrays, std::int64_t t) {
    if (t < 0 || t >= arrays.input_size)
        throw platform::IndexError("step " + platform::int_text(t) + " is outside the simulation arrays of " +
                                   platform::int_text(arrays.input_size) + " steps");
    return static_cast<std::size_t>(t);
}

// The first n entries of a per-layer series; fewer is an IndexError naming it.
void check_layers(const std::vector<double>& series, std::size_t n, const char* name) {
    // Extra layers are accepted and ignored by the callers' loops.
    if (series.size() < n)
        throw platform::IndexError(std::string("water results: ") + name + " has " +
                                   platform::int_text(static_cast<std::int64_t>(series.size())) +
                                   " layers, the soil " + platform::int_text(static_cast<std::int64_t>(n)));
}

}  // namespace

double total_leaf_area(const PlantTopologyModel& topology_model) {
    double area = 0.0;
    for (const Metamer& metamer : topology_model.metamer_registry) area += metamer.get_total_leaf_area();
    return area;
}

void unpack_cdm_results(SimulationArrays& a, std::int64_t t, const CarbonDynamicResults& r) {
    const std::size_t i = index_of(a, t);
    a.leaf_growth_resp[i] = r.growth_resp;
    a.rmtot[i] = r.rmtot;
    a.sucrose_carbon[i] = r.sucrose_carbon;
    a.starch_carbon[i] = r.starch_carbon;
    a.Total_carbon[i] = r.total_carbon;
    a.net_rate[i] = r.net_rate;
    a.A_transform[i] = r.a_transform;
    a.result_GEM_sucrose[i] = r.result_sucrose;
    a.result_GEM_starch[i] = r.result_starch;
    a.sucrose_synthesis[i] = r.sucrose_synthesis;
    a.starch_synthesis[i] = r.starch_synthesis;
    a.carbon_growth[i] = r.carbon_growth;
    a.exudate_carbon[i] = r.exudate_carbon;
}

void unpack_topology_results(SimulationArrays& a, std::int64_t t, const PlantTopologyModel& topology) {
    const std::size_t i = index_of(a, t);
    // Summed once over the metamers, then stored as both projected and functional area.
    const double area = total_leaf_area(topology);
    a.total_demand[i] = topology.total_demand;
    a.total_biomass[i] = topology.total_biomass;
    a.projected_area[i] = area;
    a.functional_area[i] = area;
    a.root_mass[i] = topology.root_biomass;
    const int step = static_cast<int>(t);
    // A step without an entry is recorded as 0.0 instead of making at() throw.
    a.respiration_maintenance_biomass[i] = topology.respiration_maintenance_biomass.contains(step)
                                               ? topology.respiration_maintenance_biomass.at(step)
                                               : 0.0;
    a.total_leaf_mass[i] = topology.leaf_biomass;
    a.plant_height[i] = topology.plant_height;
    // The organ type is the first index and the step the second.
    for (std::size_t k = 0; k < N_ORGAN_TYPES; ++k) a.organ_type_demand[k][i] = topology.organ_type_demand[k];
}

void unpack_water_results(SimulationArrays& a, std::int64_t t, const WaterModuleResults& r,
                          const WaterModule& water_module) {
    const std::size_t i = index_of(a, t);
    const SoilLayerProperties& soil = water_module.soil();
    // A negative layer count becomes 0, since casting it directly would give a huge unsigned size.
    const auto nl = static_cast<std::size_t>(std::max<std::int64_t>(soil.n_layers, 0));
    // All five series are checked before the first write, because the loops below index them
    // unchecked.
    check_layers(r.soil_water, nl, "soil_water");
    check_layers(r.root_length_density, nl, "root_length_density");
    check_layers(soil.layer_thickness, nl, "layer_thickness");
    check_layers(soil.field_capacity, nl, "field_capacity");
    check_layers(soil.wilting_point, nl, "wilting_point");

    a.swfac[i] = r.water_stress_factor;
    double profile = 0.0;
    double rlv_sum = 0.0;
    for (std::size_t l = 0; l < nl; ++l) {
        // Water content times thickness, summed over the layers: 0.3 over 10 and 0.2 over 20 give
        // 7, stored below as 70.
        profile += r.soil_water[l] * soil.layer_thickness[l];
        rlv_sum += r.root_length_density[l];
    }
    a.soil_water[i] = profile * 10.0;
    a.wb_rtdep[i] = r.rooting_depth;
    a.wb_rlv_sum[i] = rlv_sum;
    a.wb_trwup[i] = r.total_potential_root_uptake;
    a.wb_eop[i] = r.potential_transpiration;
    a.wb_ep[i] = r.actual_transpiration;
    // An amount of the water step (mm), beside the rates of wb_eop and wb_ep
    // (mm/d): on the hourly grid it is the hour's evaporation.
    a.wb_es[i] = r.actual_soil_evap;
    a.wb_drain[i] = r.total_drainage;
    a.wb_stomatal_resistance[i] = water_module.et().last_stomatal_resistance;

    double weighted = 0.0;
    double depth = 0.0;
    for (std::size_t l = 0; l < nl; ++l) {
        // Layers without roots count in neither sum, so the fraction describes the rooted soil
        // only.
        if (!(r.root_length_density[l] > 0.0)) continue;
        // The floor keeps the division defined when field capacity does not exceed the wilting
        // point.
        const double extractable = std::max(soil.field_capacity[l] - soil.wilting_point[l], 1e-09);
        // With capacity 0.3, wilting point 0.1 and water 0.2, the layer is half full. Water below
        // the wilting point counts as 0, but water above capacity gives more than 1.
        weighted += std::max(0.0, r.soil_water[l] - soil.wilting_point[l]) / extractable * soil.layer_thickness[l];
        depth += soil.layer_thickness[l];
    }
    // With no rooted layer there is nothing to average, and the fraction is set to 1.
    a.wb_sw_frac[i] = depth > 0.0 ? weighted / depth : 1.0;
}

}  // namespace sylvara
