/*
 * Advances the soil, root and evaporation state of one simulation by a time step, and sets that
 * state up at the start of a season. A step first computes potential root uptake and the water
 * fluxes from the soil water at its start, then evapotranspiration, and then integrates these into
 * new soil water, from which root growth, stress and the saturation counters follow. Results are
 * collected in locals and written to the shared state at the end. The evaporation model keeps
 * counters of its own, so they are restored when a component fails and copied into the state when
 * the step succeeds.
 */
#include "src/modules/water_module/water_module.h"

#include <algorithm>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

// The base class is built first and takes over the pointer, so the three component models are
// given the member `soil_`; the parameter `soil` is empty by then. All of them share one immutable
// soil record.
WaterModule::WaterModule(std::shared_ptr<const SoilLayerProperties> soil, const std::vector<double>& initial_sw,
                         PETMethod pet_method, SoilEvapMethod soilev_method, CropType crop_type,
                         double extinction_coeff_evap, double extinction_coeff_trans, double stage1_evap_limit)
    : BaseWaterModule(std::move(soil), initial_sw),
      watbal_(soil_),
      et_(soil_, pet_method, soilev_method, crop_type, extinction_coeff_evap, extinction_coeff_trans,
          stage1_evap_limit),
      roots_(soil_) {}

WaterModule::WaterModule(SoilLayerProperties soil, const std::vector<double>& initial_sw, PETMethod pet_method)
    : WaterModule(std::make_shared<const SoilLayerProperties>(std::move(soil)), initial_sw, pet_method) {}

WaterModuleResults WaterModule::step(const WeatherInputs& weather, const PlantInputs& plant,
                                     double irrigation_amount) {
    // Five arguments select the overload below; a call with three would come back to this function
    // and recurse.
    return step(weather, plant, irrigation_amount, 1.0, std::nullopt);
}

WaterModuleResults WaterModule::step(const WeatherInputs& weather, const PlantInputs& plant,
                                     double irrigation_amount, double dt, std::optional<double> aba_concentration) {
    WaterModuleState& st = state;
    // A copy, so every rate of the step is computed from the same starting contents.
    const std::vector<double> soil_water = st.soil_water;

    // Comes first because both the evapotranspiration and the stress factor need the potential
    // uptake. It uses the roots and saturation counters left by the previous step.
    const RootUptakeRates uptake_rates =
        roots_.compute_potential_uptake(soil_water, st.root_length_density, st.rooting_depth,
                                        plant.max_root_water_uptake, st.days_at_saturation);
    // Soil evaporation is passed as 0 because it is not known yet: the evapotranspiration below
    // needs this call's infiltration and drainage. The evaporation is taken out later, in
    // `integrate`.
    const WaterBalanceRates wb_rates =
        watbal_.compute_rates(soil_water, weather.rain, weather.temp_max, irrigation_amount, 0.0, st.snow, dt);

    // The evaporation model carries its own values across steps; keep them
    // so that a failure later in the step undoes its advance too.
    const double saved_stage1 = et_.cumul_evap_stage1;
    const double saved_stage2 = et_.cumul_evap_stage2;
    const double saved_time_index = et_.evap_time_index;
    const double saved_resistance = et_.last_stomatal_resistance;

    // Declared outside the try block so that the results outlive it.
    ETResults et_results;
    SoilWaterUpdate update;
    RootGrowthState root_state;
    double water_stress_factor = 1.0;
    std::vector<double> days_at_saturation_new;
    try {
        et_results = et_.compute_daily_et(weather, soil_water, wb_rates.sw_delta_drainage, plant.leaf_area_index,
                                          plant.healthy_leaf_area_index, plant.canopy_height,
                                          uptake_rates.total_potential_root_uptake, wb_rates.infiltration_water,
                                          &uptake_rates.root_water_uptake, dt, aba_concentration);
        // Puts drainage, capillary flow, root extraction and evaporation together into the new
        // contents. The calls after it read `update.soil_water`, not the starting values.
        update = watbal_.integrate(soil_water, wb_rates, et_results.sw_delta_extraction, et_results.actual_soil_evap);
        root_state = roots_.update_root_growth(update.soil_water, st.root_length_density, st.rooting_depth, plant, dt);
        // Compares demand with supply: the new root density and soil water are used, but the
        // potential uptake is still that of the start of the step.
        water_stress_factor =
            roots_.compute_water_stress(update.soil_water, root_state.root_length_density,
                                        uptake_rates.total_potential_root_uptake, et_results.potential_transpiration);
        days_at_saturation_new = _update_days_at_saturation(update.soil_water, st.days_at_saturation, dt);
    } catch (...) {
        et_.cumul_evap_stage1 = saved_stage1;
        et_.cumul_evap_stage2 = saved_stage2;
        et_.evap_time_index = saved_time_index;
        et_.last_stomatal_resistance = saved_resistance;
        // Rethrown after the restore, so the caller sees the original error. `st` needs no
        // undoing, as nothing has been written to it yet.
        throw;
    }

    // Two separate losses in mm: ordinary drainage, and the excess above saturation found during
    // integration. With 5.0 and 1.5 the step reports 6.5.
    const double total_drainage = wb_rates.total_drainage + update.saturation_excess_drainage;

    WaterModuleResults r;
    r.soil_water = update.soil_water;
    r.root_length_density = root_state.root_length_density;
    r.rooting_depth = root_state.rooting_depth;
    r.potential_et = et_results.potential_et;
    r.potential_transpiration = et_results.potential_transpiration;
    r.potential_soil_evap = et_results.potential_soil_evap;
    r.actual_transpiration = et_results.actual_transpiration;
    r.actual_soil_evap = et_results.actual_soil_evap;
    r.actual_et = et_results.actual_et;
    r.root_water_uptake = uptake_rates.root_water_uptake;
    // Transpiration is in mm and the uptake in cm, hence the division by 10. With a potential
    // uptake of 0.3 cm and a transpiration of 4 mm (0.4 cm) the result is 0.3; with 2 mm it is
    // 0.2.
    r.total_root_water_uptake =
        std::min(uptake_rates.total_potential_root_uptake, et_results.actual_transpiration / 10.0);
    r.total_potential_root_uptake = uptake_rates.total_potential_root_uptake;
    r.total_drainage = total_drainage;
    r.runoff = wb_rates.runoff;
    r.water_stress_factor = water_stress_factor;
    r.extractable_soil_water = root_state.extractable_soil_water;
    r.infiltration_water = wb_rates.infiltration_water;
    // The zero floor can add water in both phases, so a water budget over the step has to count
    // the sum.
    r.zero_floor_gain = wb_rates.zero_floor_gain + update.zero_floor_gain;

    // The record `r` already holds its own copies, so the vectors can be moved into the state. Do
    // not read `update.soil_water` or the root density of `root_state` after this.
    st.soil_water = std::move(update.soil_water);
    st.root_length_density = std::move(root_state.root_length_density);
    st.rooting_depth = root_state.rooting_depth;
    st.snow = wb_rates.snow;
    st.days_at_saturation = std::move(days_at_saturation_new);
    // Counts rain alone; irrigation is not included.
    st.cumulative_rainfall += weather.rain;
    st.cumulative_drainage += total_drainage;
    st.cumulative_runoff += wb_rates.runoff;
    st.cumul_evap_stage1 = et_.cumul_evap_stage1;
    st.cumul_evap_stage2 = et_.cumul_evap_stage2;
    st.evap_time_index = et_.evap_time_index;
    return r;
}

// Adds `dt` to the counter of a layer at or above 98 % of saturation and resets it to 0 otherwise.
// With a saturation of 0.45 the threshold is 0.441: at 0.442 an hourly step adds 1/24 day, while
// at 0.430 the whole count is lost.
std::vector<double> WaterModule::_update_days_at_saturation(const std::vector<double>& sw_new,
                                                            const std::vector<double>& days_at_saturation_old,
                                                            double dt) const {
    const std::int64_t n = soil_->n_layers;
    // Both arrays are checked before the loop indexes them by layer.
    check_layer_array(sw_new, n, "sw_new");
    check_layer_array(days_at_saturation_old, n, "days_at_saturation");
    std::vector<double> days = days_at_saturation_old;
    for (std::size_t l = 0; l < static_cast<std::size_t>(n); ++l) {
        if (sw_new[l] >= 0.98 * soil_->sat_water_content[l])
            days[l] += dt;
        else
            days[l] = 0.0;
    }
    return days;
}

void WaterModule::initialize_season(const std::vector<double>& initial_sw) {
    const std::int64_t n = soil_->n_layers;
    check_layer_array(initial_sw, n, "initial_sw");
    WaterModuleState fresh;
    // Takes the first `n` values; further ones are ignored.
    fresh.soil_water.assign(initial_sw.begin(), initial_sw.begin() + static_cast<std::ptrdiff_t>(n));
    fresh.root_length_density.assign(static_cast<std::size_t>(n), 0.0);
    fresh.rooting_depth = 0.0;
    fresh.days_at_saturation.assign(static_cast<std::size_t>(n), 0.0);
    // Replaces the whole record, so snow and the cumulative totals return to their defaults too.
    state = std::move(fresh);
    // The evaporation model holds its own counters, which replacing the state does not touch; left
    // alone, they would carry the last season's drying into the new one.
    et_.cumul_evap_stage1 = 0.0;
    et_.cumul_evap_stage2 = 0.0;
    et_.evap_time_index = 0.0;
}

PlantInputs WaterModule::plant_inputs_from_topology(const PlantTopologyView& topology, double daily_thermal_time,
                                                    double cumulative_thermal_time, double plant_population,
                                                    double root_length_weight_ratio, std::int64_t growth_stage,
                                                    double ground_area, double previous_water_stress_factor,
                                                    double max_root_water_uptake,
                                                    std::optional<std::vector<double>> no3,
                                                    std::optional<std::vector<double>> nh4) {
    // Both areas are in cm², so 3000 cm² of leaf on 10000 cm² of ground gives 0.3. The lower bound
    // avoids a division by a zero or negative area.
    const double leaf_area_index = topology.total_leaf_area() / std::max(ground_area, 1e-09);
    PlantInputs p;
    p.leaf_area_index = leaf_area_index;
    // The topology gives no separate healthy area, so all leaf area counts as healthy.
    p.healthy_leaf_area_index = leaf_area_index;
    p.canopy_height = topology.plant_height();
    p.daily_thermal_time = daily_thermal_time;
    p.cumulative_thermal_time = cumulative_thermal_time;
    p.root_growth_rate = topology.root_biomass_increment().value_or(DEFAULT_ROOT_GROWTH_RATE);
    p.plant_population = plant_population;
    p.root_length_weight_ratio = root_length_weight_ratio;
    p.water_stress_factor = previous_water_stress_factor;
    p.growth_stage = growth_stage;
    p.max_root_water_uptake = max_root_water_uptake;
    p.no3 = std::move(no3);
    p.nh4 = std::move(nh4);
    return p;
}

}  // namespace sylvara
