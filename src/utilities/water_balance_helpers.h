#pragma once
// The adapter between the hourly plant run and the daily-style water
// module: set-up once per run (soil profile, module, seeded roots, daily
// aggregates of the hourly weather) and the weather and plant inputs of each
// water step.
//
// Water reaches the module as amounts of the step in mm (the module's
// convention): the step's share of the day's rain and irrigation is the
// daily depth × dt, a 24th of it on the hourly grid.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/value.h"
#include "src/modules/water_module/water_module.h"
#include "src/parameters/parameters.h"
#include "src/utilities/load_weather_data.h"

namespace sylvara {

// Precomputed water balance state shared across simulation steps.
struct WaterBalanceSetup {
    std::shared_ptr<WaterModule> water_module;
    double pltpop = 0.0;  // plants/m²
    double rlwr = 0.0;    // cm of root per g of root
    double rwumx = 0.0;   // cm³ water per cm root per day
    // One element per row of the weather workbook's daily sheet.
    std::vector<double> extra_rain;    // mm/d
    std::vector<double> extra_tdew;    // °C
    std::vector<double> extra_windsp;  // km/d
    std::vector<double> extra_irr;     // mm/d, zeros without an irrigation column
    // One element per day of the hourly series (a last partial day counts).
    std::vector<double> tmax;  // °C
    std::vector<double> tmin;  // °C
    std::vector<double> srad;  // MJ m⁻² d⁻¹
    double sw_stress_threshold = 0.9;
    double sw_stress_k = 5.0;
};

// Hourly step length in days.
inline constexpr double HOUR_STEP_DAYS = 1.0 / 24.0;

// `cfg` is the run's water_balance section (soil profile and plant values);
// `weather_data` must hold the daily sheet; `allometry_root` gives the root
// radius and density of the length-to-weight ratio. Missing keys raise a
// KeyError naming them; values that are not numbers a TypeError or
// ValueError naming the key.
WaterBalanceSetup setup_water_module(const platform::Value& cfg, const WeatherData& weather_data,
                                     const OrganParameters& allometry_root);

// Weather of the water step at hour `t` of the run (an hour whatever the
// grid: a step over day d passes an hour of that day). The daily axes are
// clamped to their last day; `temp_avg` is the temperature of hour `t`
// itself. `dt` is the step length in days: the step gets the day's rain × dt,
// a 24th on the hourly grid, the whole day for a one-day step.
WeatherInputs build_water_weather_inputs(std::int64_t t, const WaterBalanceSetup& wb,
                                         const WeatherData& weather_data, double dt = HOUR_STEP_DAYS);

// Irrigation of the water step at hour `t` (mm): the day's irrigation × dt,
// the daily axis clamped as for the weather.
double build_water_irrigation(std::int64_t t, const WaterBalanceSetup& wb, double dt = HOUR_STEP_DAYS);

// Plant inputs of the water step `t` (at least 1): leaf area index from the
// topology, root growth from the root mass series, stage 9 from emergence on.
PlantInputs build_water_plant_inputs(std::int64_t t, const WaterBalanceSetup& wb, const PlantTopologyView& topology,
                                     const SimulationArrays& arrays, double swfac_prev, std::int64_t emergence,
                                     double dt);

}  // namespace sylvara
