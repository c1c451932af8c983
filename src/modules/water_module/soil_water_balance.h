#pragma once
// Layered soil water balance of one water step (after the DSSAT WATBAL with
// SNOWFALL, RNOFF, INFIL, SATFLO, UP_FLOW and INTEGR): a rates phase that
// computes every flux and changes nothing, and an integration phase that
// applies them with root extraction and soil evaporation.
//
// Rain, irrigation and the snowpack are amounts in mm (see the water
// convention in base_water_module.h); the daily rates of drainage, capillary
// flow and snowmelt are scaled by the step length `dt` (days). Inside the
// flow routines amounts are cm of water; in the record's scalars, mm.

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "src/modules/water_module/base_water_module.h"

namespace sylvara {

struct WaterBalanceRates {
    std::vector<double> sw_delta_drainage;  // cm³/cm³ per layer, infiltration and drainage
    std::vector<double> sw_delta_upflow;    // cm³/cm³ per layer, capillary flow
    std::vector<double> drainage_flux;      // cm out of the bottom of each layer
    double total_drainage = 0.0;            // mm out of the bottom of the profile
    double runoff = 0.0;                    // mm
    double infiltration_water = 0.0;        // mm offered to the soil surface
    double snow = 0.0;                      // mm, snowpack after the step
    std::vector<double> upward_flow;        // cm across the interface below each layer, positive upwards
    // Water added where the dry-step drainage would have taken the top
    // layer below zero (mm); zero unless drainage_coefficient × dt exceeds 1.
    double zero_floor_gain = 0.0;
};

// The new soil water of a step, with the water the limits moved.
struct SoilWaterUpdate {
    std::vector<double> soil_water;  // cm³/cm³ per layer
    // Water above saturation that drained out of the bottom of the profile
    // (mm); a layer's excess first drains into the layer below.
    double saturation_excess_drainage = 0.0;
    // Water added by raising layers that would end below zero to zero (mm).
    double zero_floor_gain = 0.0;
};

class SoilWaterBalance {
public:
    static constexpr double MAX_UNSATURATED_DIFFUSIVITY = 100.0;
    // Declared beside the diffusivity cap; no operation reads it.
    static constexpr double MAX_INITIAL_ABSTRACTION = 0.6;

    // Refuses a profile without layers, with short per-layer fields, with a
    // layer not thicker than 0 or a curve number not above 0.
    explicit SoilWaterBalance(std::shared_ptr<const SoilLayerProperties> soil);
    explicit SoilWaterBalance(SoilLayerProperties soil);

    WaterBalanceRates compute_rates(const std::vector<double>& soil_water, double rain, double temp_max,
                                    double irrigation_amount, double actual_soil_evap, double snow,
                                    double dt = 1.0) const;

    // Applies the rates, the extraction and the evaporation (mm, removed
    // from the top layer unchanged) to `soil_water`. Contents end between 0
    // and saturation; nothing is lost on the way: excess above saturation
    // drains downwards and out of the profile, and water added at the zero
    // floor is reported.
    SoilWaterUpdate integrate(const std::vector<double>& soil_water, const WaterBalanceRates& rates,
                              const std::vector<double>& sw_delta_extraction, double actual_soil_evap) const;

    // (water_available, snow_new) in mm from the step's rain (mm).
    std::pair<double, double> _compute_snowfall(double rain, double temp_max, double snow, double dt = 1.0) const;
    double _compute_runoff(const std::vector<double>& soil_water, double water_available) const;

    struct InfilResult {
        std::vector<double> sw_delta_drainage;
        std::vector<double> drainage_flux;  // cm
        double total_drainage = 0.0;        // mm
        double excess_water = 0.0;          // cm
    };
    struct SatfloResult {
        std::vector<double> sw_delta_drainage;
        std::vector<double> drainage_flux;  // cm
        double total_drainage = 0.0;        // mm
        double zero_floor_gain = 0.0;       // mm added by flooring the top layer at 0
    };
    struct UpflowResult {
        std::vector<double> sw_delta_upflow;
        std::vector<double> upward_flow;  // cm
    };
    InfilResult _compute_infil(const std::vector<double>& soil_water, double water_to_infiltrate,
                               double dt = 1.0) const;
    SatfloResult _compute_satflo(const std::vector<double>& soil_water, double dt = 1.0) const;
    UpflowResult _compute_upflow(const std::vector<double>& sw_avail, double dt = 1.0) const;

    const SoilLayerProperties& soil() const noexcept { return *soil_; }

private:
    std::shared_ptr<const SoilLayerProperties> soil_;
    std::size_t n_;
};

}  // namespace sylvara
