#pragma once
// Copies one step's model results into the run's arrays at index t, reducing
// the metamers' leaf areas and the per-layer soil values to one number each.
// Nothing is read from the arrays and no source is changed; each function
// writes only the series its source feeds.

#include <cstdint>

#include "src/modules/carbon_dynamic/carbon_dynamic_results.h"
#include "src/modules/topology/topology_model.h"
#include "src/modules/water_module/water_module.h"
#include "src/parameters/parameters.h"

namespace sylvara {

// Thirteen fields of the carbon step; carbon_balance_val, rgtot,
// carbon_transient and totdem are not kept.
void unpack_cdm_results(SimulationArrays& sylvara_arrays, std::int64_t t, const CarbonDynamicResults& results);

// Demand, biomasses, leaf areas (projected and functional; the healthy area
// is the driver's), height, the maintenance biomass of step t (0.0 when the
// model has none for t) and the demand of every organ type.
void unpack_topology_results(SimulationArrays& sylvara_arrays, std::int64_t t,
                             const PlantTopologyModel& topology_model);

// Stress factor, profile water (mm), rooting depth, root length density
// summed over the layers, uptake, transpiration, evaporation, drainage,
// stomatal resistance and the root-zone fraction of extractable water
// (rooted layers only, weighted by thickness, 1.0 without rooted layers,
// not capped at 1).
void unpack_water_results(SimulationArrays& sylvara_arrays, std::int64_t t, const WaterModuleResults& results,
                          const WaterModule& water_module);

// The leaf area of the plant (cm²): every metamer's, summed.
double total_leaf_area(const PlantTopologyModel& topology_model);

}  // namespace sylvara
