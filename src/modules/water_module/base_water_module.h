#pragma once
// Records of one water step (soil profile, weather, plant), the state carried
// from step to step, the results of a step, and the abstract water module.
//
// Units follow the DSSAT crop model: volumetric soil water (cm³/cm³), layer
// thickness and depth in cm, root length density in cm/cm³, temperatures in
// °C, radiation in MJ/m²/d, wind in km/d. Per-layer arrays hold one value per
// layer, the top layer first.
//
// Water convention (rain and irrigation alike): both are AMOUNTS OF THE STEP
// in mm. `WeatherInputs::rain` is the precipitation that falls during the
// step and `irrigation_amount` the irrigation applied during it; the module
// scales neither by the step length. A caller stepping hourly passes a 24th of
// the day's rain and a 24th of the day's irrigation; a caller stepping over a
// period of `dt` days passes the period's share (the daily depth × dt when the
// day's water is spread evenly). Soil evaporation, drainage, runoff and
// infiltration of a step are amounts of the step too; potential rates and
// transpiration stay rates in mm/d.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/value.h"

namespace sylvara {

// Length of the default saturation counter of a state built without one.
inline constexpr int MAX_LAYERS = 20;

// Soil profile, fixed for a run.
struct SoilLayerProperties {
    std::int64_t n_layers = 0;
    std::vector<double> layer_thickness;             // cm
    std::vector<double> cumulative_depth;            // cm, bottom of each layer
    std::vector<double> wilting_point;               // cm³/cm³
    std::vector<double> field_capacity;              // cm³/cm³
    std::vector<double> sat_water_content;           // cm³/cm³
    std::vector<double> sat_hydraulic_conductivity;  // cm/h
    double drainage_coefficient = 0.0;               // 1/d, whole profile
    double runoff_curve_number = 0.0;                // SCS curve number
    double bare_soil_albedo = 0.0;                   // fraction
    std::vector<double> soil_hospitality_factor;     // 0..1
    double min_air_porosity = 0.02;                  // cm³/cm³

    // Keyword construction; the first eleven fields are required.
    static SoilLayerProperties from_mapping(const platform::Value& mapping);
};

// Weather of one step.
struct WeatherInputs {
    double rain = 0.0;             // mm fallen during the step (see the water convention above)
    double temp_max = 0.0;         // °C, daily maximum
    double temp_min = 0.0;         // °C, daily minimum
    double temp_avg = 0.0;         // °C
    double solar_radiation = 0.0;  // MJ/m²/d
    double dew_point_temp = 0.0;   // °C
    double wind_speed = 0.0;       // km/d
    std::int64_t day_of_year = 1;
    double co2 = 380.0;            // ppm
    double latitude = 0.0;         // degrees
    double elevation = 0.0;        // m

    // Keyword construction; the first eight fields are required.
    static WeatherInputs from_mapping(const platform::Value& mapping);
};

// The plant's canopy and root state for one step.
struct PlantInputs {
    double leaf_area_index = 0.0;           // m²/m²
    double healthy_leaf_area_index = 0.0;   // m²/m²
    double canopy_height = 0.0;             // m
    double daily_thermal_time = 0.0;        // °C·d of the step
    double cumulative_thermal_time = 0.0;   // °C·d since sowing
    double root_growth_rate = 0.0;          // g dry root per plant per day
    double plant_population = 0.0;          // plants/m²
    double root_length_weight_ratio = 0.0;  // cm/g
    double water_stress_factor = 1.0;       // previous step's factor, 0..1
    std::int64_t growth_stage = 1;          // roots grow at 9 or above
    double max_root_water_uptake = 0.03;    // cm³ water per cm root per day
    std::optional<std::vector<double>> no3;  // ppm per layer; absent switches nitrogen off
    std::optional<std::vector<double>> nh4;  // ppm per layer

    // Keyword construction; the first ten fields are required, `no3` and
    // `nh4` may be absent or null.
    static PlantInputs from_mapping(const platform::Value& mapping);
};

// State carried from step to step.
struct WaterModuleState {
    std::vector<double> soil_water;           // cm³/cm³
    std::vector<double> root_length_density;  // cm/cm³
    double rooting_depth = 0.0;               // cm
    double snow = 0.0;                        // mm water equivalent
    double cumul_evap_stage1 = 0.0;           // mm, copy of the evaporation model's
    double cumul_evap_stage2 = 0.0;           // mm, copy of the evaporation model's
    double evap_time_index = 0.0;             // d, copy of the evaporation model's
    std::vector<double> days_at_saturation = std::vector<double>(MAX_LAYERS, 0.0);
    double cumulative_rainfall = 0.0;         // mm
    double cumulative_drainage = 0.0;         // mm
    double cumulative_runoff = 0.0;           // mm

    // Keyword construction; the first three fields are required.
    static WaterModuleState from_mapping(const platform::Value& mapping);
};

// Outputs of one step. Rates are per day; the amounts of the step are the
// water moved during the step (equal to the daily values for a one-day step).
struct WaterModuleResults {
    std::vector<double> soil_water;           // cm³/cm³ after the step
    std::vector<double> root_length_density;  // cm/cm³
    double rooting_depth = 0.0;               // cm
    double potential_et = 0.0;                // mm/d
    double potential_transpiration = 0.0;     // mm/d
    double potential_soil_evap = 0.0;         // mm/d
    double actual_transpiration = 0.0;        // mm/d
    double actual_soil_evap = 0.0;            // mm, amount of the step
    double actual_et = 0.0;                   // mm/d: actual_transpiration + actual_soil_evap / dt
    std::vector<double> root_water_uptake;    // cm/d per layer, potential
    double total_root_water_uptake = 0.0;     // cm/d
    double total_potential_root_uptake = 0.0;  // cm/d
    double total_drainage = 0.0;              // mm out of the profile bottom, amount of the step
    double runoff = 0.0;                      // mm, amount of the step
    double water_stress_factor = 1.0;         // 0 full stress .. 1 none
    std::vector<double> extractable_soil_water;  // cm per layer
    double infiltration_water = 0.0;          // mm offered to the soil in the step
    // Water added to the profile where a layer would have ended below zero
    // and was raised to zero (mm). Zero in all but extreme drying steps;
    // together with the fields above it closes the step's water balance:
    // Δ soil water = rain − Δ snow + irrigation − runoff − total_drainage
    //                − actual_soil_evap − actual_transpiration × dt + zero_floor_gain.
    double zero_floor_gain = 0.0;
};

// Consecutive steps of one length as one step of their total length: the
// amounts of the steps summed, their rates averaged, and the state the last
// step left (soil water, roots, stress factor, extractable water).
// ValueError for no steps.
WaterModuleResults combine_step_results(const std::vector<WaterModuleResults>& steps);

// Refuses a profile the water models cannot index: no layers, or a
// per-layer field shorter than `n_layers` (ValueError naming the field).
void check_soil_profile(const SoilLayerProperties& soil);
// Refuses a per-layer argument shorter than `n_layers` (IndexError naming it).
void check_layer_array(const std::vector<double>& values, std::int64_t n_layers, const char* name);

// Abstract soil-plant water balance module.
class BaseWaterModule {
public:
    // Stores the soil and builds the initial state: a copy of `initial_sw`,
    // no roots, zero counters and totals.
    BaseWaterModule(std::shared_ptr<const SoilLayerProperties> soil, const std::vector<double>& initial_sw);
    virtual ~BaseWaterModule() = default;

    BaseWaterModule(const BaseWaterModule&) = delete;
    BaseWaterModule& operator=(const BaseWaterModule&) = delete;

    // Advances the water balance by one day.
    virtual WaterModuleResults step(const WeatherInputs& weather, const PlantInputs& plant,
                                    double irrigation_amount = 0.0) = 0;
    // Restarts the state at the beginning of a new season.
    virtual void initialize_season(const std::vector<double>& initial_sw) = 0;

    const SoilLayerProperties& soil() const noexcept { return *soil_; }
    const std::shared_ptr<const SoilLayerProperties>& soil_ptr() const noexcept { return soil_; }

    WaterModuleState state;

protected:
    std::shared_ptr<const SoilLayerProperties> soil_;
};

}  // namespace sylvara
