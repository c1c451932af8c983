/*
 * Moves a plant's sucrose and starch pools forward one time step at a time. The constructor
 * resolves the parameters and sets the starting pools; each carbon_balance call then works out
 * photosynthesis, has the metabolic model split it into sucrose and starch fluxes, and shares the
 * carbon at hand between base use, exudation, respiration and growth. The pools, the end-of-day
 * starch and the previous light flag carry over between calls, so steps must run in time order.
 */
#include "src/modules/carbon_dynamic/carbon_dynamic_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

// Indexed by Key, so the order must match the enum exactly. The static_assert in the constructor
// compares only the sizes and would not notice two names swapped.
constexpr std::array<const char*, 31> KEY_NAMES = {
    "R", "Kc_25", "Hc", "Ko_25", "Ho", "Vcmax_25", "HV", "pO2", "HJ", "fspec", "p1", "p2", "p3", "p4", "p5", "p6",
    "p7", "STc", "SSUmin", "r_m", "Q10", "T_ref", "sucrose_initial", "starch_initial", "C_total_half", "C_total_n",
    "mob_rate", "end_product_inhibition", "sucrose_mobilization_rate", "demand_mobilization",
    "exudate_fraction_of_carbon_pool"};

// The averaging in carbon_balance divides by a literal 50, so the two must change together.
constexpr std::size_t INHIBITION_WINDOW = 50;

}  // namespace

// Keeps a bare pointer to metabolic_model, which must outlive this object.
CarbonDynamicModel::CarbonDynamicModel(const platform::Value& params, double initial_area, double hour,
                                       double sunrise, double sunset, PhotosynthesisFluxSource& metabolic_model)
    : params_(params), values_(KEY_COUNT), metabolic_model_(&metabolic_model) {
    static_assert(KEY_NAMES.size() == KEY_COUNT);
    if (!params_.is_map()) throw platform::TypeError("params must be a mapping, not " + params_.type_name());
    for (int k = 0; k < KEY_COUNT; ++k) {
        const platform::Value* value = params_.find(KEY_NAMES[k]);
        // A None value counts as absent: get() raises for it later, while flag() and number_or()
        // use their fallback.
        if (value == nullptr || value->is_none()) continue;
        if (value->is_bool()) {
            values_[k] = value->as_bool() ? 1.0 : 0.0;
        } else if (value->is_number()) {
            values_[k] = value->as_real();
        } else {
            throw platform::TypeError(std::string("carbon parameter '") + KEY_NAMES[k] + "' must be a number, not " +
                                      value->type_name());
        }
    }

    sucrose_carbon_ = get(sucrose_initial) * initial_area;
    // starch_initial is a ratio to the sucrose pool, not to the area, so the sucrose pool must be
    // set first.
    starch_carbon_ = get(starch_initial) * sucrose_carbon_;
    // The end-of-day starch that, used up evenly over the night, leaves the
    // starting pool at the starting hour.
    if (hour < sunrise || hour > sunset) {
        const double stc = get(STc);
        // The share of the night still to come, with one form for each side of midnight. With
        // sunrise 6 and sunset 18, hour 2 gives 4/12 and hour 22 gives 8/12.
        const double f = hour < sunrise ? (sunrise - hour) / ((sunrise + 24) - sunset)
                                        : ((24 - hour) + sunrise) / ((24 - sunset) + sunrise);
        // Solves pool = endday * (stc * f + 1 - stc) for endday. With a pool of 4, stc 0.9 and f
        // 1/3 the divisor is 0.4 and endday is 10: the night uses 9 in 12 hours, so 6 are gone
        // after 8 hours and 4 remain.
        starch_endday_ = starch_carbon_ / (stc * f + 1 - stc);
    } else {
        starch_endday_ = 0.0;
    }
}

double CarbonDynamicModel::get(Key key) const {
    if (!values_[key]) throw platform::KeyError(platform::quoted_text(KEY_NAMES[key]));
    return *values_[key];
}

bool CarbonDynamicModel::flag(Key key, bool fallback) const {
    return values_[key] ? *values_[key] != 0.0 : fallback;
}

double CarbonDynamicModel::number_or(Key key, double fallback) const {
    return values_[key] ? *values_[key] : fallback;
}

std::pair<double, std::string> CarbonDynamicModel::_calculate_photosynthesis(double CO2, double temperature,
                                                                             double PAR, double daylength) const {
    const double r = get(R);
    const double kc25 = get(Kc_25);
    const double ko25 = get(Ko_25);
    const double po2 = get(pO2);
    const double hc = get(Hc);
    const double ho = get(Ho);
    const double hv = get(HV);
    const double hj = get(HJ);
    const double T = temperature;

    // Jmax/Vcmax at 25 degrees follows the photoperiod, not the temperature.
    const double jv_ratio = daylength <= 8 ? 2.1 : daylength <= 12 ? 1.7 : daylength <= 14 ? 1.4 : 1.2;

    // Shared divisor of the temperature responses. At 25 degrees each exponent is 0, so the rates
    // equal their 25-degree parameters.
    const double d = 298 * r * (T + 273);
    const double kc_temp = kc25 * std::exp(hc * (T - 25) / d);
    const double ko_temp = ko25 * std::exp(ho * (T - 25) / d);
    const double vlmax_temp = get(Vcmax_25) * std::exp(hv * (T - 25) / d);
    const double kprim_effective = kc_temp * (1 + po2 / ko_temp);
    const double co2_comp_point = get(p2) + get(p3) * (T - 25) + get(p4) * ((T - 25) * (T - 25));
    const double int_co2 = get(p1) * CO2;
    // Turns negative once the internal CO2 falls below the compensation point.
    const double av_rub = vlmax_temp * ((int_co2 - co2_comp_point) / (int_co2 + kprim_effective));

    const double jm25_pot = jv_ratio * get(Vcmax_25);
    const double term1 = std::exp(hj * (T - 25) / (298 * r * (T + 273)));
    const double term2 = 1 + std::exp((get(p5) * 298 - get(p6)) / (r * 298));
    const double term3 = 1 + std::exp((get(p5) * (273 + T) - get(p6)) / (r * (273 + T)));
    // At 25 degrees term2 and term3 are equal and cancel, leaving jm25_pot.
    const double jm_pot = jm25_pot * term1 * term2 / term3;

    const double ile_par = PAR * (1 - get(fspec)) / 2;
    const double a = get(p7);
    const double b = -1 * (ile_par + jm_pot);
    const double c = ile_par * jm_pot;
    const double rho = b * b - 4 * a * c;
    // Leaving here keeps a negative rho out of the square root, where it would give NaN, and a
    // zero b out of the division used for curvature 0.
    if (rho <= 0) return {av_rub, "av"};
    // The smaller root; a straight line (non-rectangular hyperbola of
    // curvature 0) has the one root -c / b.
    const double j = a == 0 ? -c / b : (-1 * b - std::pow(rho, 0.5)) / (2 * a);
    const double aj = j * (int_co2 - co2_comp_point) / (4 * (int_co2 + 2 * co2_comp_point));
    if (av_rub < aj) return {av_rub, "av"};
    return {aj, "aj"};
}

std::tuple<double, double, double> CarbonDynamicModel::_calculate_assimilation(bool is_light, double daylength,
                                                                               double result_sucrose,
                                                                               double result_starch,
                                                                               double functional_biomass,
                                                                               double timestep) const {
    const double stc = get(STc);
    if (is_light) {
        // timestep is a fraction of a day, so timestep * 24 turns the hourly flux into the step's
        // amount.
        const double starch_synthesis = result_starch * 12 * 72 * 0.001 * functional_biomass * timestep * 24;
        const double sucrose_synthesis = result_sucrose * 12 * 12 * 0.001 * functional_biomass * timestep * 24;
        return {starch_synthesis, 0.0, sucrose_synthesis};
    }
    const double night_length = 24 - daylength;
    // A day without night degrades nothing.
    const double starch_use = night_length > 0 ? starch_endday_ * stc / night_length * timestep * 24 : 0.0;
    return {0.0, starch_use, 0.0};
}

double CarbonDynamicModel::_maintenance_respiration(double respiration_maintenance_biomass, double temperature,
                                                    double timestep) const {
    // Respiration grows by the factor Q10 for every 10 degrees above T_ref and shrinks likewise
    // below it.
    return get(r_m) * respiration_maintenance_biomass * std::pow(get(Q10), (temperature - get(T_ref)) / 10.0) *
           timestep;
}

double CarbonDynamicModel::_update_carbon_pools(double starch_synthesis, double starch_use, double carbon_available,
                                                double total_demand, double maint_resp, double exudate_carbon,
                                                double /*carbon_growth*/, bool is_light, double locked_sucrose) {
    double starch = starch_carbon_ + starch_synthesis - starch_use;
    // Taking off the whole demand and stopping at zero leaves the same as taking off
    // carbon_growth, which is the demand capped at what remains. Locked sucrose is added outside
    // the clamp, so no use can reach it.
    double sucrose = locked_sucrose + std::max(0.0, carbon_available - maint_resp - exudate_carbon - total_demand);
    starch_carbon_ = std::max(0.0, starch);
    sucrose_carbon_ = std::max(0.0, sucrose);
    // Taken only on the first dark step after a lit one, then held as the base of the even nightly
    // use. is_light_prev_ must be updated after this test. It starts false, so a run that begins
    // in the dark keeps the constructor's estimate until the next dusk.
    if (!is_light && is_light != is_light_prev_) starch_endday_ = starch_carbon_;
    is_light_prev_ = is_light;
    return sucrose_carbon_ + starch_carbon_;
}

CarbonDynamicResults CarbonDynamicModel::carbon_balance(const CarbonBalanceInputs& in) {
    bool is_light;
    if (in.is_daytime) {
        is_light = *in.is_daytime;
    } else if (in.hour) {
        // Sunrise itself counts as light, sunset as dark.
        is_light = *in.hour >= in.sunrise && *in.hour < in.sunset;
    } else {
        throw platform::TypeError("'>=' not supported between instances of 'NoneType' and 'float'");
    }
    const double daylength = in.sunset - in.sunrise;
    // No living leaf area: nothing photosynthesises.
    const bool has_leaves = in.functional_area > 0;

    double net_rate = 0.0;
    std::string a_choice = "av";
    if (is_light && has_leaves) std::tie(net_rate, a_choice) = _calculate_photosynthesis(in.CO2, in.temperature,
                                                                                         in.PAR, daylength);
    const double A_transform = net_rate * 3600 / 1000;
    // umol per second becomes mmol per hour, then per g of leaf: a rate of 10 is 36 per m2, and
    // with 0.002 g per cm2 (20 g per m2) it is 1.8 per g.
    const double A_transform_g_leaf = net_rate * 3600 / 1000 / (in.leaf_thickness * 10000);

    double inhibition = 0.0;
    if (flag(end_product_inhibition, true) && has_leaves) {
        const double c_total = (sucrose_carbon_ + starch_carbon_) / in.functional_area;
        const double n = get(C_total_n);
        // Rises from 0 towards 1 with the carbon per leaf area and is 0.5 at C_total_half. At
        // twice that level with C_total_n 2 it is 4 / (1 + 4) = 0.8. It uses the pools as the last
        // step left them.
        inhibition = std::pow(c_total, n) / (std::pow(get(C_total_half), n) + std::pow(c_total, n));
    }
    if (track_inhibition_.size() == INHIBITION_WINDOW) {
        double sum = 0.0;
        for (double v : track_inhibition_) sum += v;
        std::cout << "average inihibion = " << platform::float_text(sum / 50) << '\n';
        track_inhibition_.clear();
    } else {
        track_inhibition_.push_back(inhibition);
    }

    double result_sucrose = 0.0;
    double result_starch = 0.0;
    if (is_light && has_leaves) {
        std::tie(result_sucrose, result_starch) =
            metabolic_model_->calculate_photosynthesis_fluxes(A_transform_g_leaf, a_choice, is_light);
        // Only the fluxes are reduced; the reported net_rate and a_transform stay uninhibited.
        result_sucrose *= (1.0 - inhibition);
        result_starch *= (1.0 - inhibition);
    }

    const double total_leaf_biomass = in.functional_area * in.leaf_thickness;
    const double area_in_m2 = in.functional_area * 0.0001;
    auto [starch_synthesis, starch_use, sucrose_synthesis] =
        _calculate_assimilation(is_light, daylength, result_sucrose, result_starch, total_leaf_biomass, in.timestep);
    // A step cannot use more starch than the pool holds plus what it makes.
    const double starch_at_hand = starch_carbon_ + starch_synthesis;
    starch_use = std::min(starch_use, starch_at_hand);
    const double maint_resp = _maintenance_respiration(in.respiration_maintenance_biomass, in.temperature,
                                                       in.timestep);

    const double r = number_or(sucrose_mobilization_rate, 1.0);
    const double mobilizable_sucrose = sucrose_carbon_ * r;
    // The locked part skips this step's spending and returns to the pool in _update_carbon_pools.
    // With 4 g and a rate of 0.25, 1 g is mobilizable and 3 g are locked.
    const double locked_sucrose = sucrose_carbon_ - mobilizable_sucrose;
    const double sucrose_equi = get(SSUmin);
    const double m = sucrose_equi * area_in_m2 * in.timestep * 24;

    // A trial balance finds how much demand would go unmet, and extra starch covers the share
    // mob_rate of it. With 1 g mobilizable, 0.5 starch use, no synthesis, m 0.2 and respiration
    // 0.3, 1.0 is available. A demand of 3 falls short by 2, so mob_rate 0.5 adds 1.0 if the pool
    // still holds that much.
    if (flag(demand_mobilization, false)) {
        const double carbon_transient_base = mobilizable_sucrose + starch_use + sucrose_synthesis;
        const double carbon_available_base = std::max(0.0, carbon_transient_base - m - maint_resp);
        const double shortfall = std::max(0.0, in.total_demand - carbon_available_base);
        const double extra_starch = std::min(shortfall * get(mob_rate), std::max(0.0, starch_carbon_ - starch_use));
        starch_use = std::min(starch_use + extra_starch, starch_at_hand);
    }

    // Summed again because starch_use may have grown above.
    const double carbon_transient = mobilizable_sucrose + starch_use + sucrose_synthesis;
    const double carbon_available = std::max(0.0, carbon_transient - m);
    const double exudate_carbon = number_or(exudate_fraction_of_carbon_pool, 0.15) * carbon_available;
    // Respiration is paid from the carbon at hand, never beyond it.
    const double paid_resp = std::min(maint_resp, std::max(0.0, carbon_available - exudate_carbon));
    // The order sets the priority: base use, exudation, respiration, then growth. Continuing the
    // example, 2.5 less 0.2 leaves 2.3; the default 0.15 exudes 0.345, respiration takes 0.3, and
    // growth gets the remaining 1.655.
    const double carbon_available_for_growth = std::max(0.0, carbon_available - paid_resp - exudate_carbon);
    const double carbon_growth = std::min(in.total_demand, carbon_available_for_growth);

    // Must follow every calculation that needs the pools as they stood at the start of the step;
    // the results below report them as updated.
    const double total_carbon =
        _update_carbon_pools(starch_synthesis, starch_use, carbon_available, in.total_demand, paid_resp,
                             exudate_carbon, carbon_growth, is_light, locked_sucrose);

    CarbonDynamicResults out;
    out.growth_resp = 0.0;
    out.carbon_balance_val = 0.0;
    out.sucrose_carbon = sucrose_carbon_;
    out.starch_carbon = starch_carbon_;
    out.rgtot = 0.0;
    out.rmtot = paid_resp;
    out.total_carbon = total_carbon;
    out.net_rate = net_rate;
    out.a_transform = A_transform;
    out.result_sucrose = result_sucrose;
    out.result_starch = result_starch;
    out.carbon_growth = carbon_growth;
    out.carbon_transient = carbon_transient;
    out.sucrose_synthesis = sucrose_synthesis;
    out.starch_synthesis = starch_synthesis;
    // Holds the carbon left after base use, not the demand passed in.
    out.totdem = carbon_available;
    out.exudate_carbon = exudate_carbon;
    // Capped at the carbon there was: with m 0.2 and only 0.15 in transit, 0.15 is reported and
    // nothing was available for other uses.
    out.base_sucrose_use = std::max(0.0, std::min(m, carbon_transient));
    return out;
}

}  // namespace sylvara
