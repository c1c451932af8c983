#pragma once
// The results record of one finished plant run, as the window shows it,
// the results workbook exports it and a loaded workbook gives it back for
// comparison.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ordered_map.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {

// Step -> value of the topology's result maps.
using StepMap = platform::OrderedMap<std::int64_t, double>;
// Metamer identifier -> its (step, value) pairs.
using OrganPairs = platform::OrderedMap<std::string, std::vector<std::pair<std::int64_t, double>>>;

struct SylvaraResults {
    // Series are by step. The pathogen, EPS and hormone series are the
    // signalling models' own amounts; no unit is fixed for them.
    std::vector<double> total_leaf_area;  // functional [cm2]
    std::vector<double> total_leaf_mass;  // [g]
    OrganPairs individual_leaf_area;      // [cm2]
    StepMap above_ground_biomass;         // [g]
    StepMap below_ground_biomass;         // [g]
    std::vector<double> root_mass;        // [g]
    // The eight series below are empty when a loaded workbook did not hold
    // them (one written without them): absent, not zero.
    std::vector<double> pathogen_concentration;
    std::int64_t simulation_end = 0;  // [steps]
    DevelopmentResults development_results;
    std::vector<double> sucrose_synthesis;  // made in the step [g C]
    std::vector<double> starch_synthesis;   // made in the step [g C]
    std::vector<double> plant_height;       // [cm]
    std::vector<double> leaf_biomass;       // [g]
    std::vector<double> EPS_concentration;
    std::vector<double> pathogen_effect;    // share of the leaf area lost [-]
    // Raw organ demands, whose terms share no unit.
    std::vector<double> total_demand;
    OrganPairs individual_female_flower;    // [g]
    std::vector<double> soil_water_fraction;  // [-]
    std::vector<double> ABA;
    std::vector<double> JA;
    std::vector<double> SA;
    std::vector<double> ET;
    // Organism -> (hours on the microbial clock -> gDCW/L).
    MicroorganismBiomass microorganism_biomass;
    // The plant day the microbial clock starts on; none when it never ran.
    std::optional<std::int64_t> morvex_start_day;
    std::vector<double> exudate_concentration;  // mmol/L
    std::int64_t steps_per_day = 24;
    std::optional<std::int64_t> simulation_days;
};

// A topology result map as step -> value, ascending.
StepMap step_map(const StepSeries& series);
// An organ collection by identifier (the organ's number as text).
OrganPairs organ_pairs(const OrganSeries& series);

// The record of a driver whose run_simulation has returned. A template so
// that this layer needs nothing of the driver's own library.
template <class Driver>
SylvaraResults extract_sylvara_results(const Driver& sylvara) {
    const SimulationArrays& arrays = sylvara.arrays;
    const PlantTopologyModel& topology = *sylvara.topology_model;
    SylvaraResults r;
    r.total_leaf_area = arrays.functional_area;
    r.total_leaf_mass = arrays.total_leaf_mass;
    r.individual_leaf_area = organ_pairs(topology.leaves_area);
    r.above_ground_biomass = step_map(topology.above_ground_biomass);
    r.below_ground_biomass = step_map(topology.below_ground_biomass);
    r.root_mass = arrays.root_mass;
    r.pathogen_concentration = arrays.pathogen_concentration;
    r.simulation_end = sylvara.input_size;
    r.development_results = sylvara.development_results;
    r.sucrose_synthesis = arrays.sucrose_synthesis;
    r.starch_synthesis = arrays.starch_synthesis;
    r.plant_height = arrays.plant_height;
    r.leaf_biomass = arrays.total_leaf_mass;
    r.EPS_concentration = arrays.EPS_concentration;
    r.pathogen_effect = arrays.pathogen_effect;
    r.total_demand = arrays.total_demand;
    r.individual_female_flower = organ_pairs(topology.female_flowers);
    r.soil_water_fraction = arrays.wb_sw_frac;
    r.ABA = arrays.ABA_concentration;
    r.JA = arrays.JA;
    r.SA = arrays.SA;
    r.ET = arrays.ET;
    r.microorganism_biomass = sylvara.microorganism_biomass;
    r.morvex_start_day = sylvara.morvex_start_day;
    r.exudate_concentration = sylvara.exudate_concentration;
    r.steps_per_day = sylvara.steps_per_day;
    r.simulation_days = sylvara.simulation_days;
    return r;
}

}  // namespace sylvara
