#pragma once
// Evapotranspiration of one water step: potential evapotranspiration
// (Priestley-Taylor, or FAO-56 Penman-Monteith for a grass reference whose
// stomatal resistance follows the plant's ABA), two-stage Ritchie soil
// evaporation, CO2-corrected transpiration and root extraction per layer
// (after the DSSAT routines SPAM, PETPT, PETPEN, SOILEV, TRANS, TRATIO, XTRACT).
//
// Vapour pressures in Pa, evapotranspiration and transpiration in mm/d, soil
// evaporation of a step in mm.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/modules/water_module/base_water_module.h"

namespace sylvara {

enum class PETMethod { PRIESTLEY_TAYLOR, PENMAN_MONTEITH };
enum class SoilEvapMethod { RITCHIE, SULEIMAN_RITCHIE };
enum class CropType { C3, C4 };

// The members' text values ("R", "F"; "R", "S"; "C3", "C4").
std::string value_text(PETMethod method);
std::string value_text(SoilEvapMethod method);
std::string value_text(CropType crop);

// Saturation vapour pressure (Pa) at `t` °C (Tetens).
double _vpsat(double t);
// Slope of the saturation vapour pressure curve (Pa/°C) at `t` °C.
double _vpslop(double t);

// The terms of one Penman-Monteith computation.
struct PenmanMonteithTerms {
    double latent_heat_vaporization = 0.0;  // J/kg
    double psychrometric_constant = 0.0;    // Pa/°C
    double vapor_pressure_deficit = 0.0;    // Pa
    double slope = 0.0;                     // Pa/°C, mean of the slopes at temp_max and temp_min
    double aerodynamic_resistance = 0.0;    // s/m
    double surface_resistance = 0.0;        // s/m, of the grass reference
    double net_radiation = 0.0;             // MJ/m²/d
    double reference_et = 0.0;              // mm/d, before the floor
};

// One step's evapotranspiration results.
struct ETResults {
    double potential_et = 0.0;             // mm/d
    double potential_transpiration = 0.0;  // mm/d
    double potential_soil_evap = 0.0;      // mm/d
    double actual_transpiration = 0.0;     // mm/d
    double actual_soil_evap = 0.0;         // mm evaporated during the step
    double actual_et = 0.0;                // mm/d: actual_transpiration + actual_soil_evap / dt
    std::vector<double> sw_delta_extraction;  // cm³/cm³ per layer, never positive
};

class EvapotranspirationModel {
public:
    // Leaf stomatal resistance (s/m) from the ABA concentration: linear
    // between these points, held at the end values outside them.
    static constexpr double ABA_LOW = 1e-06;
    static constexpr double ABA_HIGH = 1.3e-05;
    static constexpr double RESISTANCE_LOW = 100.0;
    static constexpr double RESISTANCE_HIGH = 500.0;

    explicit EvapotranspirationModel(std::shared_ptr<const SoilLayerProperties> soil,
                                     PETMethod pet_method = PETMethod::PRIESTLEY_TAYLOR,
                                     SoilEvapMethod soilev_method = SoilEvapMethod::RITCHIE,
                                     CropType crop_type = CropType::C4, double extinction_coeff_evap = 0.4,
                                     double extinction_coeff_trans = 0.4, double stage1_evap_limit = 6.0,
                                     double wind_measurement_height = 2.0);
    explicit EvapotranspirationModel(SoilLayerProperties soil, PETMethod pet_method = PETMethod::PRIESTLEY_TAYLOR);

    // The whole chain of one step. Both soil evaporation and root extraction
    // start from `soil_water`, the content at the start of the step.
    // The actual transpiration is the water the roots really extract: where a
    // layer holds less available water than its share, the transpiration is
    // lowered to what was taken, so that transpired and extracted water agree.
    ETResults compute_daily_et(const WeatherInputs& weather, const std::vector<double>& soil_water,
                               const std::vector<double>& sw_delta_drainage, double leaf_area_index,
                               double healthy_leaf_area_index, double canopy_height,
                               double total_potential_root_uptake, double infiltration_water,
                               const std::vector<double>* rwu = nullptr, double dt = 1.0,
                               std::optional<double> aba_concentration = std::nullopt);

    // Potential evapotranspiration (mm/d) by the configured method.
    double _compute_pet(const WeatherInputs& weather, double leaf_area_index, double healthy_leaf_area_index,
                        double canopy_height, std::optional<double> aba_concentration = std::nullopt);
    double _petpt(const WeatherInputs& weather, double healthy_leaf_area_index) const;
    // Sets last_stomatal_resistance.
    double _petpen(const WeatherInputs& weather, std::optional<double> aba_concentration = std::nullopt);
    static double stomatal_resistance_for(std::optional<double> aba_concentration);
    PenmanMonteithTerms penman_monteith_terms(const WeatherInputs& weather, double stomatal_resistance) const;

    // Potential soil evaporation (mm/d) under a canopy of `leaf_area_index`.
    double _compute_pse(double potential_et, double leaf_area_index) const;
    // Actual soil evaporation of the step (mm) from the top layer; advances
    // the Ritchie members.
    double _compute_soilev(double potential_soil_evap, const std::vector<double>& soil_water,
                           const std::vector<double>& sw_delta_drainage, double infiltration_water, double dt = 1.0);

    double _compute_trans(double potential_et, double healthy_leaf_area_index, const WeatherInputs& weather) const;
    // Ratio of transpiration at `co2` to that at 330 ppm, in 0.01..2.0.
    double _tratio(double co2, double temp_avg, double wind_speed) const;
    static double stomatal_c4(double c);
    // Change of water content per layer (cm³/cm³) by root extraction.
    std::vector<double> _compute_xtract(const std::vector<double>& soil_water,
                                        const std::vector<double>& sw_delta_drainage, double actual_transpiration,
                                        double total_potential_root_uptake, std::int64_t nl,
                                        const std::vector<double>* rwu = nullptr, double dt = 1.0) const;

    const SoilLayerProperties& soil() const noexcept { return *soil_; }

    PETMethod pet_method;
    SoilEvapMethod soilev_method;  // stored only: evaporation is always two-stage Ritchie
    CropType crop_type;
    double extinction_coeff_evap;
    double extinction_coeff_trans;
    double stage1_evap_limit;  // Ritchie U (mm)
    double wind_measurement_height;  // m

    double cumul_evap_stage1 = 0.0;  // mm
    double cumul_evap_stage2 = 0.0;  // mm
    double evap_time_index = 0.0;    // d
    double last_stomatal_resistance = 100.0;  // s/m

private:
    std::shared_ptr<const SoilLayerProperties> soil_;
};

}  // namespace sylvara
