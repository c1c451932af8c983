/*
 * Turns the configuration's water section and the hourly weather into a water module, daily series
 * and plant constants, then derives the inputs of each water step from them. Set-up runs first,
 * and the builders only read the WaterBalanceSetup it returns. They map hour t to day t / 24 and
 * clamp that day to the daily series, while hourly series must really contain t. The plant inputs
 * combine state of step t - 1 with healthy leaf area and thermal time of step t, so those must be
 * written before the call.
 */
#include "src/utilities/water_balance_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

// A number of the configuration (an int, a real, or a text spelling one).
double to_float(const platform::Value& value, const std::string& key) {
    if (value.is_number()) return value.as_real();
    if (value.is_text()) {
        double out = 0.0;
        if (parse_decimal(value.as_text(), out)) return out;
        throw platform::ValueError("water_balance." + key + ": could not convert text " + value.repr() +
                                   " to a number");
    }
    throw platform::TypeError("water_balance." + key + " must be a number, not " + value.type_name());
}

// The fallback covers an absent key alone; a key that is present but not numeric still raises
// through to_float.
double float_or(const platform::Value& cfg, const std::string& key, double fallback) {
    const platform::Value* value = cfg.find(key);
    return value ? to_float(*value, key) : fallback;
}

std::vector<double> float_list(const platform::Value& soil, const std::string& key) {
    const platform::Value& value = soil.at(key);
    if (!value.is_list())
        throw platform::TypeError("water_balance.soil." + key + " must be a list of numbers, not " +
                                  value.type_name());
    std::vector<double> out;
    out.reserve(value.as_list().size());
    for (std::size_t i = 0; i < value.as_list().size(); ++i) {
        const platform::Value& item = value.as_list()[i];
        // An empty entry becomes NaN instead of being dropped, so later values keep their layer
        // index. The key passed on carries the zero-based position, as in soil.ll[2].
        out.push_back(item.is_none() ? std::nan("") : to_float(item, "soil." + key + "[" + std::to_string(i) + "]"));
    }
    return out;
}

std::int64_t to_integer(const platform::Value& value, const std::string& key) {
    if (value.is_int()) return value.as_int();
    const double number = to_float(value, key);
    // The limit sits just below 2^63 (about 9.223e18), beyond which the cast is undefined; NaN and
    // infinities fail the first test.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        throw platform::ValueError("water_balance." + key + ": " + value.repr() + " is not a whole number");
    return static_cast<std::int64_t>(number);
}

// The length must not be 0, or length - 1 wraps round and nothing is clamped; check_day_axis rules
// that out first. A negative day would turn into a huge index and land on the last day, so callers
// refuse negative steps beforehand. Day 12 on a 10-day axis gives index 9.
std::size_t day_clamp(std::int64_t day, std::size_t length) {
    // Days past the end of a daily axis reuse its last day.
    return std::min(static_cast<std::size_t>(day), length - 1);
}

void check_step(std::int64_t t, std::size_t length, const char* what) {
    if (t < 0 || static_cast<std::size_t>(t) >= length)
        throw platform::IndexError(std::string(what) + ": step " + platform::int_text(t) + " is outside the " +
                                   std::to_string(length) + " values of the series");
}

void check_day_axis(const std::vector<double>& axis, const char* name) {
    if (axis.empty()) throw platform::IndexError(std::string("WaterBalanceSetup.") + name + " has no day");
}

}  // namespace

WaterBalanceSetup setup_water_module(const platform::Value& cfg, const WeatherData& weather_data,
                                     const OrganParameters& allometry_root) {
    const platform::Value& soil_cfg = cfg.at("soil");
    auto soil = std::make_shared<SoilLayerProperties>();
    soil->n_layers = to_integer(soil_cfg.at("nlayr"), "soil.nlayr");
    soil->layer_thickness = float_list(soil_cfg, "dlayr");
    soil->cumulative_depth = float_list(soil_cfg, "ds");
    soil->wilting_point = float_list(soil_cfg, "ll");
    soil->field_capacity = float_list(soil_cfg, "dul");
    soil->sat_water_content = float_list(soil_cfg, "sat");
    soil->sat_hydraulic_conductivity = float_list(soil_cfg, "swcn");
    soil->drainage_coefficient = to_float(soil_cfg.at("swcon"), "soil.swcon");
    soil->runoff_curve_number = to_float(soil_cfg.at("cn"), "soil.cn");
    soil->bare_soil_albedo = to_float(soil_cfg.at("msalb"), "soil.msalb");
    soil->soil_hospitality_factor = float_list(soil_cfg, "shf");

    const double sw_frac = float_or(cfg, "initial_sw_fraction", 0.7);
    // The loop below indexes both lists by the length of ll, so a shorter dul would be read past
    // its end.
    if (soil->wilting_point.size() != soil->field_capacity.size())
        throw platform::ValueError("water_balance.soil: ll has " + std::to_string(soil->wilting_point.size()) +
                                   " layers but dul has " + std::to_string(soil->field_capacity.size()));
    std::vector<double> initial_sw(soil->wilting_point.size());
    // Each layer starts at a fraction of the way from wilting point to field capacity: with 0.10,
    // 0.30 and the default 0.7 it holds 0.10 + 0.7 × 0.20 = 0.24. A NaN limit carries through to
    // that layer's water.
    for (std::size_t i = 0; i < initial_sw.size(); ++i)
        initial_sw[i] = soil->wilting_point[i] + sw_frac * (soil->field_capacity[i] - soil->wilting_point[i]);

    // Checks the profile against n_layers before anything indexes it.
    auto water_module =
        std::make_shared<WaterModule>(std::shared_ptr<const SoilLayerProperties>(soil), initial_sw,
                                      PETMethod::PENMAN_MONTEITH);

    WaterBalanceSetup wb;
    // The population is read before the roots are seeded because their density depends on it: 3
    // plants and a top layer of 15 give 0.2 × 3 / 15 = 0.04.
    wb.pltpop = float_or(cfg, "pltpop", 3.0);
    // Roots start by filling the top layer.
    water_module->state.root_length_density.at(0) = 0.2 * wb.pltpop / soil->layer_thickness.at(0);
    water_module->state.rooting_depth = soil->layer_thickness.at(0);
    // The move empties the local pointer, so the seeding above has to come first.
    wb.water_module = std::move(water_module);

    if (!weather_data.water_balance_df)
        throw platform::KeyError("'rain_mm': the weather was loaded without its 'water_balance' sheet");
    const platform::Table& extra_df = *weather_data.water_balance_df;
    wb.extra_rain = float_column(extra_df, extra_df.column("rain_mm"));
    wb.extra_tdew = float_column(extra_df, extra_df.column("tdew_C"));
    wb.extra_windsp = float_column(extra_df, extra_df.column("windsp_km_d"));
    // Irrigation is the one optional column. The zeros run to one per row, so a step looks them up
    // just like real values.
    if (const auto irrigation = extra_df.find_column("irrigation_mm"))
        wb.extra_irr = float_column(extra_df, *irrigation);
    else
        wb.extra_irr.assign(extra_df.row_count(), 0.0);

    const std::vector<double>& T = weather_data.T;
    const std::vector<double>& PAR = weather_data.PAR;
    // The daily loop indexes PAR by the hours of T, so a shorter PAR would be read past its end;
    // extra PAR hours are ignored.
    if (PAR.size() < T.size())
        throw platform::IndexError("weather: PAR has " + std::to_string(PAR.size()) + " hours but T has " +
                                   std::to_string(T.size()));
    const std::size_t n_hours = T.size();
    // Rounds up: 48 hours make 2 days, 49 make 3, the last with a single hour. Each day therefore
    // has at least one hour to start from.
    const std::size_t n_days = (n_hours + 23) / 24;
    wb.tmax.assign(n_days, 0.0);
    wb.tmin.assign(n_days, 0.0);
    wb.srad.assign(n_days, 0.0);
    for (std::size_t d = 0; d < n_days; ++d) {
        const std::size_t h0 = 24 * d;
        const std::size_t h1 = std::min(h0 + 24, n_hours);
        // Starting from the day's first hour instead of 0 keeps the maximum right on a day wholly
        // below freezing, and the minimum on one wholly above.
        double high = T[h0];
        double low = T[h0];
        double par_energy = 0.0;  // MJ m⁻² of PAR over the day
        for (std::size_t h = h0; h < h1; ++h) {
            high = std::max(high, T[h]);
            low = std::min(low, T[h]);
            // µmol m⁻² s⁻¹ × 3600 s ÷ 4.57 µmol/J ÷ 10⁶ J/MJ
            par_energy += PAR[h] * 3600.0 / 4570000.0;
        }
        wb.tmax[d] = high;
        wb.tmin[d] = low;
        // Twelve hours at 500 µmol m⁻² s⁻¹ sum to about 4.73 MJ of PAR, hence about 10.5 MJ of
        // solar radiation. A partial last day is not scaled up to 24 hours.
        wb.srad[d] = par_energy / 0.45;  // PAR is 45 % of solar radiation
    }

    // Grams per cm of root, as circle area times density; its reciprocal is the length per gram. A
    // radius of 0.02 and a density of 0.1 give about 0.000126 g/cm, or 7958 cm/g.
    const double cross_section = std::numbers::pi * allometry_root.mean_radius_cm * allometry_root.mean_radius_cm *
                                 allometry_root.density;
    if (cross_section == 0.0)
        throw platform::ValueError("allometry root: mean_radius_cm (" +
                                   platform::float_text(allometry_root.mean_radius_cm) + ") and density (" +
                                   platform::float_text(allometry_root.density) +
                                   ") must not be 0 for the root length-to-weight ratio");
    wb.rlwr = 1.0 / cross_section;
    wb.rwumx = float_or(cfg, "rwumx", 0.03);
    wb.sw_stress_threshold = float_or(cfg, "sw_stress_threshold", 0.9);
    wb.sw_stress_k = float_or(cfg, "sw_stress_k", 5.0);
    return wb;
}

WeatherInputs build_water_weather_inputs(std::int64_t t, const WaterBalanceSetup& wb,
                                         const WeatherData& weather_data, double dt) {
    check_step(t, std::min(weather_data.T.size(), weather_data.CO2.size()), "weather");
    check_day_axis(wb.tmax, "tmax");
    check_day_axis(wb.extra_rain, "extra_rain");
    const std::int64_t day = t / 24;
    const std::size_t d_clamp = day_clamp(day, wb.tmax.size());
    // The sheet's days and the hourly days may differ in number, so each axis is clamped by its
    // own length: hour 250 is day 10, which reads index 10 of 11 hourly days but index 4 of 5
    // sheet rows.
    const std::size_t e_clamp = day_clamp(day, wb.extra_rain.size());
    const auto row = static_cast<std::size_t>(t);
    // Pa at 101325 Pa total pressure as a mole fraction in ppm.
    const double co2_ppm = std::max(200.0, weather_data.CO2[row] / 101325.0 * 1000000.0);

    WeatherInputs w;
    w.rain = wb.extra_rain[e_clamp] * dt;
    w.temp_max = wb.tmax[d_clamp];
    w.temp_min = wb.tmin[d_clamp];
    w.temp_avg = weather_data.T[row];
    w.solar_radiation = wb.srad[d_clamp];
    // Only the rain series had its length checked, so these two use at(), which throws if they are
    // shorter.
    w.dew_point_temp = wb.extra_tdew.at(e_clamp);
    w.wind_speed = wb.extra_windsp.at(e_clamp);
    // Day 364 gives 365 and day 365 gives 1 again; leap years are not counted.
    w.day_of_year = day % 365 + 1;  // counted from the first day of the series
    // 40.53 Pa becomes 400 ppm; anything under about 20.3 Pa is raised to the floor of 200.
    w.co2 = co2_ppm;
    return w;
}

double build_water_irrigation(std::int64_t t, const WaterBalanceSetup& wb, double dt) {
    // Without this test, division towards zero would count step -5 as day 0, and step -30 would
    // wrap to the last day.
    if (t < 0) throw platform::IndexError("irrigation: step " + platform::int_text(t) + " is negative");
    check_day_axis(wb.extra_irr, "extra_irr");
    return wb.extra_irr[day_clamp(t / 24, wb.extra_irr.size())] * dt;
}

PlantInputs build_water_plant_inputs(std::int64_t t, const WaterBalanceSetup& wb, const PlantTopologyView& topology,
                                     const SimulationArrays& arrays, double swfac_prev, std::int64_t emergence,
                                     double dt) {
    if (t < 1) throw platform::IndexError("water plant inputs: step " + platform::int_text(t) +
                                          " has no previous step");
    // The shortest of the six series sets the limit, so one check covers every index used below.
    const std::size_t n = std::min({arrays.functional_area.size(), arrays.healthy_functional_area.size(),
                                    arrays.root_mass.size(), arrays.plant_height.size(), arrays.Thrm.size(),
                                    arrays.CumThrm.size()});
    check_step(t, n, "simulation arrays");
    const auto now = static_cast<std::size_t>(t);

    // Ground per plant: 3 plants/m² leave 3333 cm² each, so 6000 cm² of leaf gives an index of
    // 1.8. The floor avoids a division by zero; a population of 0 yields an index near 0.
    const double ground_area_cm2 = 10000.0 / std::max(wb.pltpop, 1e-09);
    const double total_leaf_area = topology.total_leaf_area();
    const double leaf_area_index = total_leaf_area / std::max(ground_area_cm2, 1e-09);

    // This step's healthy area against the previous step's functional area.
    const double fa = arrays.functional_area[now - 1];
    const double hfa = arrays.healthy_functional_area[now];
    // Scales the index by the healthy share: 1.8 with 4500 of 5000 cm² healthy gives 1.62. With no
    // functional area yet there is no ratio to take, and the whole index counts as healthy.
    const double healthy_leaf_area_index =
        fa > 0.0 ? std::max(0.0, leaf_area_index * hfa / std::max(fa, 1e-09)) : leaf_area_index;

    // Nothing before emergence is growth: the seed's own root mass appears
    // at emergence, and the series holds 0 before it.
    std::size_t prev = now >= 2 ? now - 2 : 0;
    // For step 10, emergence at 5 leaves prev at 8, while emergence at 9 lifts it to 9, the same
    // element as root_now, so the difference is 0. The strict comparison keeps prev at or below
    // now - 1.
    if (emergence >= 0 && static_cast<std::size_t>(emergence) < now)
        prev = std::max(prev, static_cast<std::size_t>(emergence));
    const double root_now = arrays.root_mass[now - 1];
    const double root_prev = arrays.root_mass[prev];
    // Dividing by the step length gives a daily rate: 0.01 g gained in one hour is 0.24 g per day.
    // A loss of root mass counts as no growth, and dt must not be 0.
    double root_growth_rate = std::max(0.0, root_now - root_prev) / dt;
    // Stalled growth is replaced by 0.5 % of the root mass, at least 1e-06, so the module still
    // gets a positive rate; 2 g of root gives 0.01. This substitute is already a rate and is not
    // divided by dt.
    if (root_growth_rate < 1e-09) root_growth_rate = std::max(root_now * 0.005, 1e-06);

    PlantInputs p;
    p.leaf_area_index = leaf_area_index;
    p.healthy_leaf_area_index = healthy_leaf_area_index;
    p.canopy_height = arrays.plant_height[now - 1];
    p.daily_thermal_time = arrays.Thrm[now];
    p.cumulative_thermal_time = arrays.CumThrm[now];
    p.root_growth_rate = root_growth_rate;
    p.plant_population = wb.pltpop;
    p.root_length_weight_ratio = wb.rlwr;
    p.max_root_water_uptake = wb.rwumx;
    p.water_stress_factor = swfac_prev;
    p.growth_stage = t >= emergence ? 9 : 1;
    return p;
}

}  // namespace sylvara
