#pragma once
// Leaf photosynthesis, the sucrose and starch pools and the carbon that each
// step gives to growth, respiration and root exudation.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "src/modules/carbon_dynamic/carbon_dynamic_results.h"
#include "src/parameters/parameters.h"

namespace sylvara {

// What the carbon balance needs of the plant's metabolic model: the leaf's
// sucrose export and starch fluxes for a lit step.
class PhotosynthesisFluxSource {
public:
    virtual ~PhotosynthesisFluxSource() = default;
    // Returns (sucrose flux, starch flux) per g of leaf and hour.
    virtual std::pair<double, double> calculate_photosynthesis_fluxes(double net_photosynthesis_rate,
                                                                      const std::string& limiting_factor,
                                                                      bool is_light) = 0;
};

// Named arguments of one carbon balance step. Exactly one of `hour` and
// `is_daytime` decides the light flag (`is_daytime` wins when both are set).
struct CarbonBalanceInputs {
    double temperature = 0.0;                      // degrees Celsius
    double CO2 = 0.0;                              // Pa
    double PAR = 0.0;                              // umol m-2 s-1
    double sunrise = 0.0;                          // hour of the day
    double sunset = 0.0;                           // hour of the day
    double functional_area = 0.0;                  // cm2
    double timestep = 0.0;                         // fraction of a day
    double respiration_maintenance_biomass = 0.0;  // g DW
    double total_demand = 0.0;                     // g C
    double leaf_thickness = 0.0;                   // g per cm2 of leaf
    double root_biomass = 0.0;                     // g DW, accepted and unused
    std::optional<double> hour;
    std::optional<bool> is_daytime;
};

class CarbonDynamicModel {
public:
    // `params` maps the carbon parameters' field names to their values.
    // Keys are read when they are needed, so a missing one fails there
    // with a KeyError naming it.
    CarbonDynamicModel(const platform::Value& params, double initial_area, double hour, double sunrise,
                       double sunset, PhotosynthesisFluxSource& metabolic_model);
    // The record's fields by name, every one present.
    CarbonDynamicModel(const CDMParameters& params, double initial_area, double hour, double sunrise,
                       double sunset, PhotosynthesisFluxSource& metabolic_model)
        : CarbonDynamicModel(params.to_mapping(), initial_area, hour, sunrise, sunset, metabolic_model) {}

    CarbonDynamicResults carbon_balance(const CarbonBalanceInputs& in);

    // Net leaf photosynthesis (umol CO2 m-2 s-1) and its limiting process,
    // "av" (Rubisco) or "aj" (RuBP regeneration).
    std::pair<double, std::string> _calculate_photosynthesis(double CO2, double temperature, double PAR,
                                                             double daylength) const;
    // (starch_synthesis, starch_use, sucrose_synthesis) of the step, g C.
    std::tuple<double, double, double> _calculate_assimilation(bool is_light, double daylength,
                                                               double result_sucrose, double result_starch,
                                                               double functional_biomass, double timestep) const;
    double _maintenance_respiration(double respiration_maintenance_biomass, double temperature,
                                    double timestep) const;
    double _update_carbon_pools(double starch_synthesis, double starch_use, double carbon_available,
                                double total_demand, double maint_resp, double exudate_carbon, double carbon_growth,
                                bool is_light, double locked_sucrose = 0.0);

    const platform::Value& params() const noexcept { return params_; }
    double sucrose_carbon() const noexcept { return sucrose_carbon_; }
    double starch_carbon() const noexcept { return starch_carbon_; }
    double starch_endday() const noexcept { return starch_endday_; }
    bool is_light_prev() const noexcept { return is_light_prev_; }
    const std::vector<double>& track_inhibition() const noexcept { return track_inhibition_; }

    // Carbon mass of one mmol of the model's sucrose (12 C) and starch unit (72 C).
    static constexpr double SUCROSE_CARBON_FACTOR = 12 * 12 * 0.001;
    static constexpr double STARCH_CARBON_FACTOR = 12 * 72 * 0.001;

private:
    // Every key the step reads, resolved once; absent keys stay empty.
    enum Key : int {
        R, Kc_25, Hc, Ko_25, Ho, Vcmax_25, HV, pO2, HJ, fspec, p1, p2, p3, p4, p5, p6, p7, STc, SSUmin,
        r_m, Q10, T_ref, sucrose_initial, starch_initial, C_total_half, C_total_n, mob_rate,
        end_product_inhibition, sucrose_mobilization_rate, demand_mobilization, exudate_fraction_of_carbon_pool,
        KEY_COUNT
    };
    double get(Key key) const;
    bool flag(Key key, bool fallback) const;
    double number_or(Key key, double fallback) const;

    platform::Value params_;
    std::vector<std::optional<double>> values_;
    PhotosynthesisFluxSource* metabolic_model_;
    double sucrose_carbon_ = 0.0;
    double starch_carbon_ = 0.0;
    double starch_endday_ = 0.0;
    bool is_light_prev_ = false;
    std::vector<double> track_inhibition_;
};

}  // namespace sylvara
