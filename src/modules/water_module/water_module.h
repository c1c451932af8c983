#pragma once
// The water module the plant simulator steps once per time step when its
// soil water balance is on: potential root uptake, soil water balance rates,
// the evapotranspiration chain, integration of the soil water, root growth
// and the water-stress factor, rate-then-integrate as in the DSSAT crop
// model. This header also brings in the records of base_water_module.h.
//
// Water convention for callers: `WeatherInputs::rain` and
// `irrigation_amount` are both amounts of the step in mm, never scaled by
// `dt` inside the module. On the hourly grid pass a 24th of the day's rain
// and of the day's irrigation; over a step of `dt` days pass that step's
// share (daily depth × dt for water spread evenly over the day).
//
// A step either completes or leaves the module as it was: when a component
// fails, the state and the evaporation model's carried values are those of
// before the step.

#include <memory>
#include <optional>
#include <vector>

#include "src/modules/water_module/base_water_module.h"
#include "src/modules/water_module/evapotranspiration.h"
#include "src/modules/water_module/root_water_uptake.h"
#include "src/modules/water_module/soil_water_balance.h"

namespace sylvara {

// What the water module reads of the plant's architecture; the plant
// topology model provides it. Read-only.
class PlantTopologyView {
public:
    virtual ~PlantTopologyView() = default;
    // Leaf area of the whole plant (cm²): the sum over every metamer of its
    // total leaf area (blades and cotyledons); 0 without metamers.
    virtual double total_leaf_area() const = 0;
    // Current plant height (cm).
    virtual double plant_height() const = 0;
    // Root biomass growth of the step (g dry root per plant per day), for a
    // topology that tracks it; absent otherwise.
    virtual std::optional<double> root_biomass_increment() const { return std::nullopt; }
};

class WaterModule : public BaseWaterModule {
public:
    // Root growth rate used when the topology does not report one
    // (g dry root per plant per day).
    static constexpr double DEFAULT_ROOT_GROWTH_RATE = 0.02;
    // One plant per square metre, in the unit of the leaf area (cm²).
    static constexpr double DEFAULT_GROUND_AREA_CM2 = 10000.0;

    WaterModule(std::shared_ptr<const SoilLayerProperties> soil, const std::vector<double>& initial_sw,
                PETMethod pet_method = PETMethod::PRIESTLEY_TAYLOR, SoilEvapMethod soilev_method = SoilEvapMethod::RITCHIE,
                CropType crop_type = CropType::C4, double extinction_coeff_evap = 0.4,
                double extinction_coeff_trans = 0.4, double stage1_evap_limit = 6.0);
    WaterModule(SoilLayerProperties soil, const std::vector<double>& initial_sw,
                PETMethod pet_method = PETMethod::PRIESTLEY_TAYLOR);

    // One day without ABA.
    WaterModuleResults step(const WeatherInputs& weather, const PlantInputs& plant,
                            double irrigation_amount = 0.0) override;
    // One step of `dt` days; `irrigation_amount` and `weather.rain` are mm
    // of the step.
    WaterModuleResults step(const WeatherInputs& weather, const PlantInputs& plant, double irrigation_amount,
                            double dt, std::optional<double> aba_concentration = std::nullopt);

    void initialize_season(const std::vector<double>& initial_sw) override;

    // One step's plant inputs from the plant's architecture. `ground_area`
    // is the ground area per plant in cm², the unit of the leaf area.
    // `canopy_height` takes the plant height as the topology reports it (cm);
    // no part of the module reads it.
    static PlantInputs plant_inputs_from_topology(const PlantTopologyView& topology, double daily_thermal_time,
                                                  double cumulative_thermal_time, double plant_population,
                                                  double root_length_weight_ratio, std::int64_t growth_stage,
                                                  double ground_area = DEFAULT_GROUND_AREA_CM2,
                                                  double previous_water_stress_factor = 1.0,
                                                  double max_root_water_uptake = 0.03,
                                                  std::optional<std::vector<double>> no3 = std::nullopt,
                                                  std::optional<std::vector<double>> nh4 = std::nullopt);

    // Counter of consecutive days at or above 98 % of saturation per layer.
    std::vector<double> _update_days_at_saturation(const std::vector<double>& sw_new,
                                                   const std::vector<double>& days_at_saturation_old,
                                                   double dt = 1.0) const;

    // The component models; the plant simulator reads
    // et().last_stomatal_resistance after each step.
    const SoilWaterBalance& watbal() const noexcept { return watbal_; }
    const EvapotranspirationModel& et() const noexcept { return et_; }
    EvapotranspirationModel& et() noexcept { return et_; }
    const RootWaterUptakeModel& roots() const noexcept { return roots_; }

private:
    SoilWaterBalance watbal_;
    EvapotranspirationModel et_;
    RootWaterUptakeModel roots_;
};

}  // namespace sylvara
