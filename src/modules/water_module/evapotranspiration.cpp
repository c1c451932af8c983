/*
 * Turns the weather, canopy and soil water of a step into potential evapotranspiration, derives
 * potential soil evaporation and transpiration from it, and limits both by the water available.
 * compute_daily_et runs the chain in a fixed order, because later stages use the results of
 * earlier ones. The two stage totals and evap_time_index carry the drying history of the soil
 * surface from call to call, so steps must be run once each and in time order. Soil water is only
 * read: evaporation is returned as an amount and root extraction as a change in water content per
 * layer.
 */
#include "src/modules/water_module/evapotranspiration.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

// In these three functions a value other than the one tested gets the second code, so a new
// enumerator needs its own case.
std::string value_text(PETMethod method) { return method == PETMethod::PENMAN_MONTEITH ? "F" : "R"; }
std::string value_text(SoilEvapMethod method) { return method == SoilEvapMethod::SULEIMAN_RITCHIE ? "S" : "R"; }
std::string value_text(CropType crop) { return crop == CropType::C3 ? "C3" : "C4"; }

// Saturation vapour pressure in Pa for t in °C: 610.8 Pa at 0 °C and about 2338 Pa at 20 °C.
double _vpsat(double t) { return 610.8 * std::exp(17.27 * t / (t + 237.3)); }

// Derivative of _vpsat in Pa per °C, where 4098 is 17.27 × 237.3 rounded. At 20 °C it is about
// 145. Change it together with _vpsat.
double _vpslop(double t) { return 4098.0 * _vpsat(t) / ((t + 237.3) * (t + 237.3)); }

EvapotranspirationModel::EvapotranspirationModel(std::shared_ptr<const SoilLayerProperties> soil,
                                                 PETMethod pet_method_, SoilEvapMethod soilev_method_,
                                                 CropType crop_type_, double extinction_coeff_evap_,
                                                 double extinction_coeff_trans_, double stage1_evap_limit_,
                                                 double wind_measurement_height_)
    : pet_method(pet_method_),
      soilev_method(soilev_method_),
      crop_type(crop_type_),
      extinction_coeff_evap(extinction_coeff_evap_),
      extinction_coeff_trans(extinction_coeff_trans_),
      stage1_evap_limit(stage1_evap_limit_),
      wind_measurement_height(wind_measurement_height_),
      soil_(std::move(soil)) {
    // The null test has to precede the dereference below. After both checks the profile has at
    // least one layer and its per-layer fields reach n_layers, which the indexing in the other
    // methods relies on.
    if (!soil_) throw platform::ValueError("EvapotranspirationModel: no soil profile given");
    check_soil_profile(*soil_);
}

EvapotranspirationModel::EvapotranspirationModel(SoilLayerProperties soil, PETMethod pet_method_)
    : EvapotranspirationModel(std::make_shared<const SoilLayerProperties>(std::move(soil)), pet_method_) {}

// Abscisic acid matters only to the Penman-Monteith branch; the other branch ignores it and leaves
// last_stomatal_resistance at its earlier value.
double EvapotranspirationModel::_compute_pet(const WeatherInputs& weather, double /*leaf_area_index*/,
                                             double healthy_leaf_area_index, double /*canopy_height*/,
                                             std::optional<double> aba_concentration) {
    if (pet_method == PETMethod::PENMAN_MONTEITH) return _petpen(weather, aba_concentration);
    return _petpt(weather, healthy_leaf_area_index);
}

double EvapotranspirationModel::_petpt(const WeatherInputs& weather, double healthy_leaf_area_index) const {
    const double td = 0.6 * weather.temp_max + 0.4 * weather.temp_min;
    // Albedo moves from the bare soil value without leaves towards 0.23 under a dense canopy. With
    // bare soil at 0.13 and a leaf area index of 2 it is about 0.208.
    const double albedo = 0.23 - (0.23 - soil_->bare_soil_albedo) * std::exp(-0.75 * healthy_leaf_area_index);
    const double radiation_langleys = weather.solar_radiation * 23.923;
    // With 20 MJ/m²/d, albedo 0.2 and td = 24 °C this gives about 4.24 mm/d, or 4.67 after the
    // usual factor of 1.1.
    const double equilibrium_evaporation = radiation_langleys * (0.000204 - 0.000183 * albedo) * (td + 29.0);
    double pet;
    // The factor is 1.1 from 5 to 35 °C. Heat raises it linearly, to 1.35 at 40 °C, and cold
    // lowers it exponentially, to about 0.37 at 0 °C.
    if (weather.temp_max > 35.0)
        pet = equilibrium_evaporation * ((weather.temp_max - 35.0) * 0.05 + 1.1);
    else if (weather.temp_max < 5.0)
        pet = equilibrium_evaporation * 0.01 * std::exp(0.18 * (weather.temp_max + 20.0));
    else
        pet = equilibrium_evaporation * 1.1;
    // Below -29 °C the term td + 29 turns negative; the floor keeps the result positive.
    return std::max(pet, 0.0001);
}

// Linear between the two thresholds and constant outside them, so the result stays within the two
// resistances. Halfway between ABA_LOW and ABA_HIGH gives their mean; no concentration counts as
// unstressed.
double EvapotranspirationModel::stomatal_resistance_for(std::optional<double> aba_concentration) {
    if (!aba_concentration) return RESISTANCE_LOW;
    const double aba = *aba_concentration;
    if (aba <= ABA_LOW) return RESISTANCE_LOW;
    if (aba >= ABA_HIGH) return RESISTANCE_HIGH;
    return RESISTANCE_LOW + (aba - ABA_LOW) * (RESISTANCE_HIGH - RESISTANCE_LOW) / (ABA_HIGH - ABA_LOW);
}

double EvapotranspirationModel::_petpen(const WeatherInputs& weather, std::optional<double> aba_concentration) {
    const double stomatal_resistance = stomatal_resistance_for(aba_concentration);
    const PenmanMonteithTerms terms = penman_monteith_terms(weather, stomatal_resistance);
    // Stored only after the terms are computed, so a call that throws leaves the previous value in
    // place.
    last_stomatal_resistance = stomatal_resistance;
    return std::max(terms.reference_et, 0.0001);
}

// Changes no state and applies no floor: reference_et may be negative here, and _petpen raises it
// to 0.0001.
PenmanMonteithTerms EvapotranspirationModel::penman_monteith_terms(const WeatherInputs& weather,
                                                                   double stomatal_resistance) const {
    const double tmax = weather.temp_max;
    const double tmin = weather.temp_min;
    const double tavg = weather.temp_avg;
    const double srad = weather.solar_radiation;
    PenmanMonteithTerms t;

    // 86.4 km/d equals 1 m/s.
    const double windsp_ms = weather.wind_speed / 86.4;
    // In J/kg. At 20 °C it is about 2.45 million, which makes the psychrometric constant below
    // about 66.7 Pa per °C.
    t.latent_heat_vaporization = (2501.0 - 2.373 * tavg) * 1000.0;
    t.psychrometric_constant = 101.8065 / (0.622 * t.latent_heat_vaporization) * 1000000.0;

    // Averages the pressures at the two extremes because the curve is convex: 10 and 30 °C give
    // about 2735 Pa, while their mean of 20 °C gives only 2338 Pa.
    const double sat_vapor_pressure = (_vpsat(tmax) + _vpsat(tmin)) / 2.0;
    const double actual_vapor_pressure = _vpsat(weather.dew_point_temp);
    // A dew point above the day's saturation level counts as saturated air, not as a negative
    // deficit.
    t.vapor_pressure_deficit = std::max(0.0, sat_vapor_pressure - actual_vapor_pressure);
    t.slope = (_vpslop(tmax) + _vpslop(tmin)) / 2.0;
    const double air_density = 0.028966 * (101300.0 - 0.387 * actual_vapor_pressure) / (8.314 * (tavg + 273.0));

    // Grass reference 0.12 m high.
    const double d = 2.0 / 3.0 * 0.12;
    const double zom = 0.123 * 0.12;
    const double zoh = 0.1 * zom;
    const double zm = wind_measurement_height;
    // At or below the displacement height the logarithms below have no valid argument. The negated
    // comparison refuses NaN as well.
    if (!(zm > d))
        throw platform::ValueError(
            "wind_measurement_height must be above the zero-plane displacement of 0.08 m, got " +
            platform::float_text(zm));
    // The floor of 0.5 m/s keeps the resistance finite in calm air. For a sensor at 2 m the next
    // line comes to about 208 / wind.
    const double wind = std::max(windsp_ms, 0.5);
    t.aerodynamic_resistance = std::log((zm - d) / zom) * std::log((zm - d) / zoh) / (0.1681 * wind);

    t.surface_resistance = stomatal_resistance / 1.44;
    // Resistances are converted from s/m to d/m because the radiation is per day.
    const double rs = t.surface_resistance / 86400.0;  // d/m
    // Radiation of 27.75 or more counts as a clear sky. The last factor of the longwave term falls
    // from 1.0 there to 0.325 at half that radiation, and to -0.35 with none.
    const double clouds = 1.0 - std::min(1.0, srad / 27.75);
    const double tk4 = (std::pow(tmax + 273.0, 4) + std::pow(tmin + 273.0, 4)) / 2.0;
    const double longwave_radiation_balance =
        4.903e-09 * tk4 * (0.34 - 0.14 * std::sqrt(std::max(0.0, actual_vapor_pressure / 1000.0))) *
        (1.35 * (1.0 - clouds) - 0.35);
    // 0.77 is the share absorbed at an albedo of 0.23.
    t.net_radiation = 0.77 * srad - longwave_radiation_balance;
    const double ra_day = t.aerodynamic_resistance / 86400.0;

    const double numerator = t.slope * t.net_radiation + air_density * 0.001005 * t.vapor_pressure_deficit / ra_day;
    const double denominator = t.slope + t.psychrometric_constant * (1.0 + rs / ra_day);
    // Dividing MJ/m²/d by the latent heat in MJ/kg gives kg/m²/d, which is mm/d of water.
    t.reference_et = numerator / denominator / (t.latent_heat_vaporization / 1000000.0);
    return t;
}

// A positive coefficient selects a single exponential, and zero or less the two-part curve. Its
// parts nearly meet at a leaf area index of 1, with factors of 0.61 and 0.609.
double EvapotranspirationModel::_compute_pse(double potential_et, double leaf_area_index) const {
    double pse;
    if (extinction_coeff_evap > 0.0)
        pse = potential_et * std::exp(-extinction_coeff_evap * leaf_area_index);
    else if (leaf_area_index <= 1.0)
        pse = potential_et * (1.0 - 0.39 * leaf_area_index);
    else
        pse = potential_et / 1.1 * std::exp(-0.4 * leaf_area_index);
    return std::max(pse, 0.0);
}

// Two-stage drying of the top layer, returned in mm for the step. Stage 1 evaporates at the
// potential rate until u mm are lost; after that the cumulative loss follows 3.5 × sqrt(days).
// Each call advances the stored totals.
double EvapotranspirationModel::_compute_soilev(double potential_soil_evap, const std::vector<double>& soil_water,
                                                const std::vector<double>& /*sw_delta_drainage*/,
                                                double infiltration_water, double dt) {
    check_layer_array(soil_water, 1, "soil_water");
    const double u = stage1_evap_limit;
    const double thick0 = soil_->layer_thickness[0];
    const double wp0 = soil_->wilting_point[0];
    const double fc0 = soil_->field_capacity[0];
    const double sw0 = soil_water[0];

    const double deep = std::max(0.0, thick0 - 30.0);
    // The air-dry limit is 0.9 of the wilting point for a top layer of up to 30 cm and falls for
    // thicker ones: 50 cm gives 0.748.
    const double air_dry_fraction = 0.9 - 0.00038 * deep * deep;
    // Factor 10 turns cm into mm. Water content 0.20, wilting point 0.10 and 10 cm leave 11 mm, so
    // evaporation may dry the layer below its wilting point.
    const double top_layer_evap_water = std::max(0.0, (sw0 - wp0 * air_dry_fraction) * thick0 * 10.0);

    // Rewetting restarts the stages from the top layer's present deficit, not from the amount of
    // water added. Scaling the threshold by dt gives an hourly step with a 24th of the water the
    // same outcome as the whole day.
    if (infiltration_water > 0.5 * dt) {
        const double saturation_ratio = (sw0 - wp0) / std::max(1e-06, fc0 - wp0);
        const double deficit = (fc0 - sw0) * thick0 * 10.0;
        if (saturation_ratio >= 1.0) {
            cumul_evap_stage1 = 0.0;
            cumul_evap_stage2 = 0.0;
            evap_time_index = 0.0;
        } else if (deficit <= u) {
            cumul_evap_stage1 = deficit;
            cumul_evap_stage2 = 0.0;
            evap_time_index = 0.0;
        } else {
            cumul_evap_stage1 = u;
            cumul_evap_stage2 = deficit - u;
            // Inverts the stage 2 curve so that the time index matches the total. With u = 6 and a
            // deficit of 13 mm, stage 1 is full, stage 2 holds 7 mm and the index is 4 days.
            evap_time_index = (cumul_evap_stage2 / 3.5) * (cumul_evap_stage2 / 3.5);
        }
    }

    double evaporation;
    if (cumul_evap_stage1 < u) {
        const double es_dt = potential_soil_evap * dt;
        cumul_evap_stage1 += es_dt;
        evaporation = es_dt;
        if (cumul_evap_stage1 > u) {
            // The step crosses into stage 2, where only 0.6 of the excess evaporates. With u = 6,
            // a total of 5 and a demand of 3 mm, the excess is 2, evaporation is 2.2 mm and stage
            // 2 starts at 1.2 mm.
            const double overflow = cumul_evap_stage1 - u;
            evaporation = es_dt - 0.4 * overflow;
            cumul_evap_stage2 = 0.6 * overflow;
            evap_time_index = (cumul_evap_stage2 / 3.5) * (cumul_evap_stage2 / 3.5);
            cumul_evap_stage1 = u;
        }
    } else {
        evap_time_index += dt;
        // The step yields the rise of the curve over what is already lost: going from day 4 to day
        // 5 with 7 mm lost gives about 0.83 mm, unless the potential is lower.
        const double evap_stage2_raw = std::max(0.0, 3.5 * std::sqrt(evap_time_index) - cumul_evap_stage2);
        evaporation = std::min(evap_stage2_raw, potential_soil_evap * dt);
        cumul_evap_stage2 += evaporation;
    }
    evaporation = std::min(evaporation, top_layer_evap_water);
    return std::max(evaporation, 0.0);
}

double EvapotranspirationModel::_compute_trans(double potential_et, double healthy_leaf_area_index,
                                               const WeatherInputs& weather) const {
    // Share of radiation caught by the green canopy: a coefficient of 0.5 and an index of 3 give
    // about 0.78. No leaves give zero transpiration.
    const double fraction_intercepted_radiation = 1.0 - std::exp(-extinction_coeff_trans * healthy_leaf_area_index);
    double potential_transpiration = potential_et * fraction_intercepted_radiation;
    potential_transpiration *= _tratio(weather.co2, weather.temp_avg, weather.wind_speed);
    return std::max(potential_transpiration, 0.0);
}

// Inverse of a quadratic conductance, about 56 s/m at 330 ppm. The resistance peaks near 927 ppm
// and falls again beyond it.
double EvapotranspirationModel::stomatal_c4(double c) {
    return 1.0 / std::max(1e-09, 0.0328 - 5.49e-05 * c + 2.96e-08 * c * c);
}

// Ratio of transpiration at the given CO2 to that at 330 ppm. Both crop types give 1 at 330 ppm;
// for C3, 9.72 + 0.0757 × 330 + 10 is the constant 44.701. Changing a coefficient therefore means
// changing the reference too.
double EvapotranspirationModel::_tratio(double co2, double temp_avg, double wind_speed) const {
    const double avg_wind_speed = std::max(wind_speed / 86.4, 0.1);
    constexpr double boundary_layer_resistance = 10.0;
    double ref_stomatal_resistance;
    double stomatal_resistance_at_co2;
    if (crop_type == CropType::C4) {
        ref_stomatal_resistance = stomatal_c4(330.0) + boundary_layer_resistance;
        stomatal_resistance_at_co2 = stomatal_c4(co2) + boundary_layer_resistance;
    } else {
        ref_stomatal_resistance = 44.701;
        stomatal_resistance_at_co2 = 9.72 + 0.0757 * co2 + boundary_layer_resistance;
    }
    const double aerodynamic_resistance = 208.0 / avg_wind_speed;
    const double rl = ref_stomatal_resistance / 1.44;
    const double rlc = stomatal_resistance_at_co2 / 1.44;
    // Divided by 100 to get hPa per °C, the unit of gamma below.
    const double delta = _vpslop(temp_avg) / 100.0;
    const double latent_heat_vaporization = 2500.9 - 2.345 * temp_avg;
    const double gamma = 1018.0649999999999 / (latent_heat_vaporization * 0.622);
    const double numerator = delta + gamma * (1.0 + rl / aerodynamic_resistance);
    const double denominator = delta + gamma * (1.0 + rlc / aerodynamic_resistance);
    if (denominator <= 0.0) return 1.0;
    return std::max(0.01, std::min(2.0, numerator / denominator));
}

// Returns changes in water content, zero or negative, for the first nl layers. With rwu the
// extraction follows the roots' uptake per layer; without it, the water above the wilting point.
std::vector<double> EvapotranspirationModel::_compute_xtract(const std::vector<double>& soil_water,
                                                             const std::vector<double>& /*sw_delta_drainage*/,
                                                             double actual_transpiration,
                                                             double total_potential_root_uptake, std::int64_t nl,
                                                             const std::vector<double>* rwu, double dt) const {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(nl, 0));
    const std::vector<double>& thick = soil_->layer_thickness;
    const std::vector<double>& wp = soil_->wilting_point;
    // nl is an argument and may exceed the profile, so it is checked before the loops index the
    // soil arrays.
    if (n > thick.size() || n > wp.size())
        throw platform::IndexError("_compute_xtract: nl " + platform::int_text(nl) + " exceeds the soil's layers");
    check_layer_array(soil_water, nl, "soil_water");

    // Share of the potential uptake that is needed, with cm turned into mm: 4 mm/d against 0.8
    // cm/d gives 0.5. Negligible uptake gives zero, which avoids the division and ends in no
    // extraction.
    const double water_uptake_fraction = total_potential_root_uptake > 1e-06
                                             ? std::min(1.0, actual_transpiration / (total_potential_root_uptake * 10.0))
                                             : 0.0;
    std::vector<double> sw_delta_extraction(n, 0.0);
    if (!(water_uptake_fraction > 0.0)) return sw_delta_extraction;

    if (rwu != nullptr) {
        check_layer_array(*rwu, nl, "rwu");
        for (std::size_t l = 0; l < n; ++l) {
            if (!(thick[l] > 0.0)) continue;
            double root_uptake_raw = (*rwu)[l] * water_uptake_fraction * dt;
            // The cap keeps roots from drying a layer below its wilting point. What a layer cannot
            // supply is not moved to others; compute_daily_et lowers the transpiration instead.
            const double sw_avail_l = std::max(0.0, soil_water[l] - wp[l]) * thick[l];
            root_uptake_raw = std::min(root_uptake_raw, sw_avail_l);
            // Depth back to water content: 0.15 cm out of a 15 cm layer is a change of -0.01.
            sw_delta_extraction[l] = -root_uptake_raw / thick[l];
        }
        return sw_delta_extraction;
    }

    std::vector<double> sw_avail(n);
    double total_avail = 0.0;
    for (std::size_t l = 0; l < n; ++l) {
        sw_avail[l] = std::max(0.0, soil_water[l] - wp[l]);
        total_avail += sw_avail[l];
    }
    if (total_avail > 1e-09) {
        const double demand_cm = actual_transpiration * 0.1 * dt;
        for (std::size_t l = 0; l < n; ++l) {
            // Shares follow water content, not depth of water. Contents of 0.1 and 0.3 above the
            // wilting point split a demand of 0.4 cm into 0.1 and 0.3 cm, each capped by what its
            // layer holds.
            const double frac = sw_avail[l] / total_avail;
            const double extraction = std::min(frac * demand_cm, sw_avail[l] * thick[l]);
            sw_delta_extraction[l] = -extraction / std::max(thick[l], 1e-09);
        }
    }
    return sw_delta_extraction;
}

ETResults EvapotranspirationModel::compute_daily_et(const WeatherInputs& weather, const std::vector<double>& soil_water,
                                                    const std::vector<double>& sw_delta_drainage,
                                                    double leaf_area_index, double healthy_leaf_area_index,
                                                    double canopy_height, double total_potential_root_uptake,
                                                    double infiltration_water, const std::vector<double>* rwu,
                                                    double dt, std::optional<double> aba_concentration) {
    const std::int64_t nl = soil_->n_layers;
    // Lengths are checked before _compute_soilev advances the stage totals, so a short array
    // throws with the drying history unchanged.
    check_layer_array(soil_water, nl, "soil_water");
    if (rwu != nullptr) check_layer_array(*rwu, nl, "rwu");

    ETResults r;
    r.potential_et = _compute_pet(weather, leaf_area_index, healthy_leaf_area_index, canopy_height, aba_concentration);
    r.potential_soil_evap = _compute_pse(r.potential_et, leaf_area_index);
    r.actual_soil_evap = _compute_soilev(r.potential_soil_evap, soil_water, sw_delta_drainage, infiltration_water, dt);
    r.potential_transpiration = _compute_trans(r.potential_et, healthy_leaf_area_index, weather);
    // The smaller of canopy demand and root supply, the latter turned from cm/d into mm/d.
    r.actual_transpiration = std::min(r.potential_transpiration, total_potential_root_uptake * 10.0);
    r.sw_delta_extraction = _compute_xtract(soil_water, sw_delta_drainage, r.actual_transpiration,
                                            total_potential_root_uptake, nl, rwu, dt);
    // Layers drier than their share cap the extraction; the plant then
    // transpires only the water that was taken.
    if (dt > 0.0) {
        double extracted_mm = 0.0;
        // Extraction is zero or negative, so subtracting it builds a positive depth in mm.
        for (std::size_t l = 0; l < r.sw_delta_extraction.size(); ++l)
            extracted_mm -= r.sw_delta_extraction[l] * soil_->layer_thickness[l] * 10.0;
        const double demand_mm = r.actual_transpiration * dt;
        // The tolerance keeps rounding noise from altering the rate. If a half-day step wants 2 mm
        // and gets 1.5, the rate drops from 4 to 3 mm/d.
        if (demand_mm - extracted_mm > 1e-12 * std::max(1.0, demand_mm)) r.actual_transpiration = extracted_mm / dt;
    }
    // A rate like the transpiration: the step's evaporated amount per day.
    r.actual_et = r.actual_transpiration + (dt > 0.0 ? r.actual_soil_evap / dt : r.actual_soil_evap);
    return r;
}

}  // namespace sylvara
