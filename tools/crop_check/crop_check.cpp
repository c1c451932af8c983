/*
 * Runs a bundled crop's simulation and sets its figures beside published ranges and an FAO-56
 * estimate of the crop's water use. run_and_measure runs the model silently on hourly steps and
 * hands the finished run to measure_run, which reads its series, metamers and water arrays into
 * one set of figures. The FAO-56 functions compute the reference demand from the weather the run
 * itself used, so model and reference face the same days. check_rows then pairs the figures with
 * units, ranges and sources, and table_text prints them with a verdict where a range is given.
 */
#include "tools/crop_check/crop_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <unistd.h>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/load_weather_data.h"
#include "tools/weather/weather_generator.h"

namespace torvalin_tools {

namespace fs = std::filesystem;

// --- FAO-56 ----------------------------------------------------------------------

double saturation_vapour_pressure(double t) { return 0.6108 * std::exp(17.27 * t / (t + 237.3)); }

// The daily Penman-Monteith equation for the grass reference, in mm/d, with the soil heat flux
// taken as zero over a day. It expects temperatures in °C, solar radiation in MJ/m2 per day,
// vapour pressure in kPa and wind in m/s; reference_days does the conversions.
double fao56_reference_et(const ReferenceDay& day, double latitude_deg, double elevation_m) {
    const double t = (day.tmax + day.tmin) / 2.0;
    const double slope = 4098.0 * saturation_vapour_pressure(t) / ((t + 237.3) * (t + 237.3));      // eq. 13
    const double pressure = 101.3 * std::pow((293.0 - 0.0065 * elevation_m) / 293.0, 5.26);           // eq. 7
    const double gamma = 0.000665 * pressure;                                                          // eq. 8
    // The mean of the two pressures, not the pressure at the mean temperature, because the curve
    // bends upwards: 30 and 20 °C give (4.24 + 2.34) / 2 = 3.29 kPa, while 25 °C gives 3.17.
    const double es = (saturation_vapour_pressure(day.tmax) + saturation_vapour_pressure(day.tmin)) / 2.0;
    const double ra = solar_day(latitude_deg, day.day_of_year).extraterrestrial;                      // eq. 21
    const double rso = (0.75 + 2e-5 * elevation_m) * ra;                                               // eq. 37
    const double rns = (1.0 - 0.23) * day.solar;                                                       // eq. 38
    // Measured radiation may exceed the clear-sky estimate, so the ratio stops at 1; a day without
    // sun gives 0 instead of a division by zero.
    const double relative = rso > 0.0 ? std::min(1.0, day.solar / rso) : 0.0;
    const double kmax = day.tmax + 273.16;
    const double kmin = day.tmin + 273.16;
    const double rnl = 4.903e-9 * (std::pow(kmax, 4) + std::pow(kmin, 4)) / 2.0 *
                       (0.34 - 0.14 * std::sqrt(std::max(0.0, day.vapour))) * (1.35 * relative - 0.35);  // eq. 39
    const double rn = rns - rnl;                                                                        // eq. 40
    const double numerator = 0.408 * slope * rn + gamma * 900.0 / (t + 273.0) * day.wind * (es - day.vapour);
    const double denominator = slope + gamma * (1.0 + 0.34 * day.wind);
    // A day that loses more energy than it gains would come out negative; it counts as 0, so it
    // takes nothing off the sums in measure_run.
    return std::max(0.0, numerator / denominator);
}

// Flat, rising, flat, falling, then constant, with the finished stage's length taken off d at each
// step. With coefficients 0.15, 1.10 and 0.70 and stages of 30, 40, 45 and 30 days, day 50 gives
// 0.15 + 0.95 * 20 / 40 = 0.625 and day 130 gives 1.10 - 0.40 * 15 / 30 = 0.90. Past a stage's end
// d is above 0, so a stage of length zero is skipped without dividing by it.
double basal_coefficient(const BasalCurve& c, double day) {
    if (day <= c.l_ini) return c.ini;
    double d = day - c.l_ini;
    if (d <= c.l_dev) return c.ini + (c.mid - c.ini) * d / c.l_dev;
    d -= c.l_dev;
    if (d <= c.l_mid) return c.mid;
    d -= c.l_mid;
    if (d <= c.l_late) return c.mid + (c.end - c.mid) * d / c.l_late;
    return c.end;
}

// --- the bundled crops -------------------------------------------------------------

const std::vector<BundledCrop>& bundled_crops() {
    // Basal coefficients: FAO-56 Table 17; stage lengths: FAO-56 Table 11.
    static const std::vector<BundledCrop> crops = {
        {"default crop", "simulation_config.yaml", Crop::generic, Pathway::c3,
         BasalCurve{0.15, 1.10, 0.30, 20.0, 35.0, 60.0, 25.0},
         "a closed field canopy at 7.5 plants/m2 (soybean, May, central USA)", false, 0.50},
        {"tomato", "simulation_config_tomato.yaml", Crop::tomato, Pathway::c3,
         BasalCurve{0.15, 1.10, 0.70, 30.0, 40.0, 45.0, 30.0},
         "a closed canopy at 2.5 plants/m2 (tomato, April/May, Mediterranean)", false, 0.40},
        {"maize", "simulation_config_maize.yaml", Crop::maize, Pathway::c4,
         BasalCurve{0.15, 1.15, 0.50, 30.0, 40.0, 50.0, 30.0},
         "a closed field canopy at 7.5 plants/m2 (grain maize, April, Spain)", false, 0.55},
        {"olive tree", "simulation_config_olive_tree.yaml", Crop::olive_tree, Pathway::c3,
         BasalCurve{0.65, 0.65, 0.65, 30.0, 90.0, 60.0, 90.0},
         "the plant's own cover of its pot, fc = 1 - exp(-0.5 LAI) (olive Kcb 0.65 at 40-60 % cover, x min(1, 2 fc))", true, 0.65},
    };
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid.
    return crops;
}

// --- measuring a run -------------------------------------------------------------

namespace {

// A series need not hold every step; the caller picks what a gap means, such as 0, the initial
// biomass or NaN.
double at_or(const sylvara::StepSeries& series, int step, double fallback) {
    return series.contains(step) ? series.at(step) : fallback;
}

// The names must match those in the run's stages_reached letter for letter, or measure_run finds
// no flowering day.
const char* flowering_stage(Crop crop) {
    switch (crop) {
        case Crop::maize: return "R1";
        case Crop::tomato: return "FS";
        case Crop::generic: return "flowering";
        case Crop::olive_tree: return "FS";
    }
    return "";
}

// The daily weather of the water balance, as FAO-56 takes it.
std::vector<ReferenceDay> reference_days(const sylvara::Sylvara& run) {
    // Needs a run with a water balance; measure_run has checked that before it calls.
    const sylvara::WaterBalanceSetup& wb = *run._wb;
    std::vector<double> doy;
    if (run.weather_data.water_balance_df) {
        const platform::Table& table = *run.weather_data.water_balance_df;
        if (const auto column = table.find_column("doy")) doy = sylvara::float_column(table, *column);
    }
    std::vector<ReferenceDay> days(wb.tmax.size());
    for (std::size_t d = 0; d < days.size(); ++d) {
        // The dew point and wind series may be shorter than the temperatures; their last value is
        // then held for the remaining days. Both are read at the same index, so wind must reach as
        // far as dew point.
        const std::size_t e = std::min(d, wb.extra_tdew.size() - 1);
        days[d].tmax = wb.tmax[d];
        days[d].tmin = wb.tmin[d];
        days[d].solar = wb.srad[d];
        // The saturation pressure at the dew point is the air's actual vapour pressure: 5 °C gives
        // 0.87 kPa.
        days[d].vapour = saturation_vapour_pressure(wb.extra_tdew[e]);
        // From km/d to m/s: 100 km/d is 1.16 m/s.
        days[d].wind = wb.extra_windsp[e] / 86.4;
        // Without a doy column, or past its end, the days are numbered from 1 at the start of the
        // run.
        days[d].day_of_year = d < doy.size() ? static_cast<int>(doy[d]) : static_cast<int>(d) + 1;
    }
    return days;
}

}  // namespace

// Reads a finished run as it stood at the last hour of the given day, counted from 1. The three
// checks at the top come first because everything below assumes hourly steps and follows the water
// balance and plant pointers.
RunFigures measure_run(const sylvara::Sylvara& run, const BundledCrop& crop, int day) {
    if (run.grid.is_day())
        throw platform::ValueError("crop check: " + crop.config +
                                   " runs on the grid 'day'; its transpiration is read hour by hour, so run it on "
                                   "the grid 'hour'");
    if (!run.water_balance_enabled || !run._wb || !run.topology_model)
        throw platform::ValueError("crop check: " + crop.config + " has no soil water balance to read");
    const sylvara::PlantTopologyModel& plant = *run.topology_model;
    const sylvara::SimulationArrays& a = run.arrays;
    const int last_step = static_cast<int>(run.input_size) - 1;
    const int steps_per_day = static_cast<int>(run.steps_per_day);
    // Day 120 on 24 steps ends at step 120 * 24 - 1 = 2879. A day past the end of the run falls
    // back to its last step.
    const int step = std::clamp(day * steps_per_day - 1, 0, last_step);
    const int emergence = static_cast<int>(run.emergence);

    RunFigures f;
    // Worked back from the step, so the tables name the day really measured: asking for day 120 of
    // a 60-day run gives 60.
    f.day = (step + 1) / steps_per_day;
    f.initial_biomass = run.initial_biomass;
    f.plants_per_m2 = run._wb->pltpop;
    f.biomass = at_or(plant.plant_biomass, step, 0.0);
    f.above_ground = at_or(plant.above_ground_biomass, step, 0.0);
    f.below_ground = at_or(plant.below_ground_biomass, step, 0.0);
    const auto i = static_cast<std::size_t>(step);
    f.leaf_area = a.functional_area[i];
    // The peak up to the day, since functional area can shrink again later. The + 1 takes in the
    // day's own step, as the end of the range is exclusive.
    f.max_leaf_area = *std::max_element(a.functional_area.begin(), a.functional_area.begin() + step + 1);
    f.height = a.plant_height[i];
    // The sign is turned so that depth is reported as a positive figure.
    f.root_depth = -plant.root_depth;

    // Organ counts on the day, from the metamers created by then.
    double blade_mass = 0.0;
    double blade_area = 0.0;
    std::map<int, int> flowers_by_age;
    int first_flower_position = -1;
    for (const sylvara::Metamer& m : plant.metamer_registry) {
        if (m.creation_time > step || m.position_on_axis < 0) continue;
        const auto blades = m.organs(sylvara::OrganType::BLADE);
        // Physiological age 1 is taken as the main stem, and its position 0 is not counted. Blades
        // that no longer function still count here, unlike in the mass and area sums below.
        if (m.physiological_age == 1 && m.position_on_axis >= 1) f.main_stem_leaves += static_cast<int>(blades.size());
        for (const sylvara::OrganState& blade : blades) {
            if (!blade.is_functional || blade.size <= 0) continue;
            blade_mass += blade.biomass;
            blade_area += blade.size;
        }
        const auto flowers = m.organs(sylvara::OrganType::FEMALE_FLOWER);
        if (!flowers.empty()) {
            // Flowers are grouped by the physiological age of their metamer, and each age that
            // bears any counts as one truss.
            flowers_by_age[m.physiological_age] += static_cast<int>(flowers.size());
            if (m.physiological_age == 1 &&
                (first_flower_position < 0 || m.position_on_axis < first_flower_position))
                first_flower_position = m.position_on_axis;
        }
        for (const sylvara::OrganState& flower : flowers)
            if (flower.is_functional) f.fruit_biomass += flower.biomass;
    }
    // From g/cm2 to g/m2: 2 g of blade on 100 cm2 is 200 g/m2.
    if (blade_area > 0) f.leaf_mass_per_area = blade_mass / blade_area * 10000.0;
    // A second pass, because the lowest flower's position is known only after the whole registry
    // has been read. With that flower at position 9, the blades at positions 1 to 8 count.
    for (const sylvara::Metamer& m : plant.metamer_registry) {
        if (m.creation_time > step || m.physiological_age != 1 || m.position_on_axis < 1) continue;
        if (first_flower_position < 0 || m.position_on_axis < first_flower_position)
            f.leaves_before_first_truss += static_cast<int>(m.organ_count(sylvara::OrganType::BLADE));
    }
    // Without a flower the loop above has counted every main-stem blade, which would pass for a
    // leaf number before a truss.
    if (first_flower_position < 0) f.leaves_before_first_truss = 0;
    f.trusses = static_cast<int>(flowers_by_age.size());
    int flowers = 0;
    for (const auto& [age, n] : flowers_by_age) flowers += n;
    f.first_truss_flowers = flowers_by_age.contains(1) ? flowers_by_age.at(1) : 0;
    // A mean over the trusses: 6, 5 and 4 flowers give 5.0.
    f.flowers_per_truss = f.trusses > 0 ? static_cast<double>(flowers) / f.trusses : 0.0;

    const std::string stage = flowering_stage(crop.crop);
    for (const auto& [s, name] : run.development_results.stages_reached) {
        // The first entry with the crop's stage name wins, and a stage reached after the measured
        // step is ignored.
        if (name != stage || s > step) continue;
        f.flowering_day = static_cast<double>(s) / steps_per_day;
        // A gap in the series becomes NaN, which the table prints as "-" where a 0 would look like
        // a measurement.
        f.biomass_at_flowering = at_or(plant.plant_biomass, static_cast<int>(s), std::nan(""));
        break;
    }

    // Water: one water step per hour, its rates in mm d⁻¹.
    for (int s = emergence + 1; s <= step; ++s) {
        const auto k = static_cast<std::size_t>(s);
        // A rate of 6 mm/d adds 0.25 mm for its hour.
        f.transpiration += a.wb_ep[k] / 24.0;
        f.potential_transpiration += a.wb_eop[k] / 24.0;
        f.soil_evaporation += a.wb_es[k];  // an amount of the hour, not a rate
    }
    const std::vector<ReferenceDay> days = reference_days(run);
    double normalised_transpiration = 0.0;  // sum of the days' transpiration / ET0
    for (int d = 0; d < f.day && d < static_cast<int>(days.size()); ++d) {
        const double et0 = fao56_reference_et(days[static_cast<std::size_t>(d)], SITE_LATITUDE_DEG, SITE_ELEVATION_M);
        double day_transpiration = 0.0;
        // On the day of emergence only the hours after it count, as in the total above: with
        // emergence at step 130, day index 5 (steps 120 to 143) starts at 131.
        for (int s = std::max(emergence + 1, d * steps_per_day); s < (d + 1) * steps_per_day && s <= step; ++s)
            day_transpiration += a.wb_ep[static_cast<std::size_t>(s)] / 24.0;
        // Each day is divided by its own ET0 before summing, so 3 mm at ET0 5 and 2 mm at ET0 4
        // give 0.6 + 0.5 = 1.1. A day with ET0 0 is left out, as it cannot be divided by.
        if (et0 > 0) normalised_transpiration += day_transpiration / et0;
        double kcb = basal_coefficient(crop.basal, d);
        if (crop.scale_by_cover) {
            // The day's last hour, but never past the measured step.
            const std::size_t h = std::min(static_cast<std::size_t>(d * steps_per_day + steps_per_day - 1), i);
            // The ground shaded by leaves of random orientation (extinction 0.5).
            const double cover = 1.0 - std::exp(-0.5 * a.functional_area[h] * f.plants_per_m2 / 10000.0);
            // The full coefficient is reached at half cover. A leaf area index of 1 covers 0.39 of
            // the ground, so a Kcb of 0.65 becomes 0.65 * 0.79 = 0.51.
            kcb *= std::min(1.0, 2.0 * cover);
        }
        // The share of the rooted layers' extractable water left at the end of the day.
        const double available = a.wb_sw_frac[std::min(static_cast<std::size_t>(d * steps_per_day + steps_per_day - 1), i)];
        // Stress starts once the depletion fraction p has been used up. With p = 0.55 that is at
        // 0.45 left; at 0.18 left Ks is 0.18 / 0.45 = 0.4. p must stay below 1.
        const double ks = std::clamp(available / (1.0 - crop.depletion_fraction), 0.0, 1.0);
        f.reference_et += et0;
        f.reference_transpiration += kcb * et0;
        f.stressed_reference_transpiration += ks * kcb * et0;
    }
    const double start_biomass = at_or(plant.plant_biomass, emergence, run.initial_biomass);
    // A millimetre on a square metre is a kilogram of water, so 150 mm at 7.5 plants/m2 is 20 kg
    // per plant.
    const double water_kg_per_plant = f.transpiration / f.plants_per_m2;
    f.water_use_efficiency = water_kg_per_plant > 0 ? (f.biomass - start_biomass) / water_kg_per_plant : 0.0;
    // Shoots alone, because the published productivities this is compared with are for
    // above-ground biomass; the efficiency above uses the whole plant.
    const double shoot_gain = f.above_ground - at_or(plant.above_ground_biomass, emergence, 0.0);
    if (normalised_transpiration > 0) {
        f.normalised_water_productivity = shoot_gain * f.plants_per_m2 / normalised_transpiration;
        // The mean ET0 the crop transpired under, with thirsty days counting more: 6 mm at ET0 6
        // and 2 mm at ET0 4 give 8 / 1.5 = 5.3 mm/d.
        f.transpiration_weighted_et0 = f.transpiration / normalised_transpiration;
    }

    // Carbon spent plus the change in the pools, over carbon gained; 1 means nothing was lost or
    // made up. For 100 assimilated, growth 60, respiration 35, exudation 3 and pools up by 2 close
    // at exactly 1.
    const sylvara::CarbonLedger& c = run.carbon;
    if (c.assimilated > 0)
        f.carbon_closure = (c.growth + c.respiration + c.exudation + c.final_pools - c.initial_pools) / c.assimilated;
    return f;
}

namespace {

// Swallows what the models write to the standard output while they run.
class NullBuffer : public std::streambuf {
protected:
    // The buffer has no storage, so every character comes here; handing it back reports it as
    // written, and the stream stays in a good state.
    int overflow(int c) override { return c; }
};

}  // namespace

// Runs the crop's configuration from data_dir with an override laid over it and measures its last
// whole day. With days at 0 or below, the configuration's own length stands.
RunFigures run_and_measure(const fs::path& data_dir, const BundledCrop& crop, int days) {
    // The process's own folder, as checks may run side by side; only the
    // figures are kept, so it goes once the run is measured.
    const fs::path results =
        fs::temp_directory_path() / ("torvalin_crop_check_" + std::to_string(::getpid()) + "_" + crop.config);
    // Deletes the folder on every way out, exceptions included. It refers to the path above, so it
    // must be declared after it. A failed deletion is ignored, since a destructor must not throw.
    struct Removed {
        const fs::path& folder;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removed{results};
    std::string text = "{data: {results_dir: '" + results.generic_string() + "/'}, output: {plot: false}";
    // Hourly steps are asked for because measure_run refuses the grid 'day'.
    text += ", simulation: {time_step_type: hour";
    // The length is given in hours: 120 days become 2880.
    if (days > 0) text += ", simulation_time: " + std::to_string(days * 24);
    text += "}}";
    const platform::Value override_ = platform::parse_yaml(text);

    NullBuffer sink;
    std::ostream quiet(&sink);
    // Redirected before the model is built, so that output from its construction is swallowed too.
    // The old buffer must be back before sink is destroyed, or std::cout would point at a dead
    // object; hence the restore on both paths.
    std::streambuf* saved = std::cout.rdbuf(&sink);
    std::unique_ptr<sylvara::Sylvara> run;
    try {
        run = sylvara::Sylvara::from_config((data_dir / crop.config).string(), std::nullopt, override_);
        run->out = &quiet;
        run->run_simulation();
    } catch (...) {
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    // Whole division, so hours beyond the last full day are not measured: 2890 steps give day 120.
    return measure_run(*run, crop, static_cast<int>(run->input_size / run->steps_per_day));
}

// --- the table ---------------------------------------------------------------------

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// About three significant digits, chosen by size whatever the sign: 123.4 prints as 123, 12.34 as
// 12.3 and 1.234 as 1.23. NaN, a figure the run did not reach, prints as "-".
std::string number(double value) {
    if (std::isnan(value)) return "-";
    char buffer[32];
    const double size = std::fabs(value);
    if (size >= 100 || value == 0)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else if (size >= 10)
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// An infinite bound marks an open side: 3000 to infinity prints as ">= 3000", and a range open on
// both sides as "-".
std::string range_text(const Range& r) {
    if (r.low == -INF && r.high == INF) return "-";
    if (r.high == INF) return ">= " + number(r.low);
    if (r.low == -INF) return "<= " + number(r.high);
    return number(r.low) + "-" + number(r.high);
}

}  // namespace

// Crop-specific rows come first, then the water and carbon rows shared by all crops. An empty
// range {} marks a figure shown for information, without a verdict.
std::vector<CheckRow> check_rows(const BundledCrop& crop, const RunFigures& f) {
    const std::string on_day = "day " + std::to_string(f.day);
    // A plant lacking roots or shoots gets 0 instead of a division by zero.
    const double ratio = f.below_ground > 0 && f.above_ground > 0 ? f.below_ground / f.above_ground : 0.0;
    const double root_fraction = f.biomass > 0 ? f.below_ground / f.biomass : 0.0;
    // From cm2 per plant to m2 per m2: 4000 cm2 at 7.5 plants/m2 is 3.0.
    const double lai = f.leaf_area * f.plants_per_m2 / 10000.0;
    std::vector<CheckRow> rows;
    switch (crop.crop) {
        case Crop::maize:
            rows.push_back({"starting plant (kernel)", "sowing", f.initial_biomass, "g", {0.25, 0.35},
                            "kernel mass, Ritchie, Hanway & Benson 1986"});
            rows.push_back({"biomass per plant", on_day, f.biomass, "g", {100, 300}, "issue range; 250-350 g at maturity"});
            rows.push_back({"leaf area per plant, maximum", "to " + on_day, f.max_leaf_area, "cm2", {3000, INF},
                            "5,000-7,000 cm2 at silking, Muchow, Sinclair & Bennett 1990"});
            rows.push_back({"root:shoot", on_day, ratio, "", {0.1, 0.3}, "0.1-0.2, Amos & Walters 2006"});
            rows.push_back({"leaves on the main stem", on_day, static_cast<double>(f.main_stem_leaves), "", {16, 22},
                            "18-21, Ritchie, Hanway & Benson 1986"});
            rows.push_back({"silking (R1)", "day after sowing", f.flowering_day, "d", {70, 95},
                            "near 900 Cd base 8 after sowing"});
            rows.push_back({"biomass per plant at silking", "R1", f.biomass_at_flowering, "g", {},
                            "150-200 g, Ritchie, Hanway & Benson 1986"});
            rows.push_back({"ear biomass per plant", on_day, f.fruit_biomass, "g", {}, "the one female flower kept at R1"});
            rows.push_back({"plant height", on_day, f.height, "cm", {}, "the main stem's internodes"});
            break;
        case Crop::tomato:
            rows.push_back({"biomass per plant", on_day, f.biomass, "g", {250, 700},
                            "400-600 g at 120 days, Heuvelink 1995"});
            rows.push_back({"leaf area index", on_day, lai, "m2/m2", {}, "3-4, Heuvelink 1995"});
            rows.push_back({"leaves before the first truss", on_day, static_cast<double>(f.leaves_before_first_truss),
                            "", {7, 10}, "7-9, Heuvelink 1997"});
            rows.push_back({"flowers on the first truss", on_day, static_cast<double>(f.first_truss_flowers), "",
                            {1, INF}, "5-8 per truss, de Koning 1994"});
            rows.push_back({"trusses", on_day, static_cast<double>(f.trusses), "", {}, "3 leaves per sympodial unit"});
            rows.push_back({"fruit biomass per plant", on_day, f.fruit_biomass, "g", {}, "growing once fruit set"});
            break;
        case Crop::generic:
            // Judged per square metre, so density matters: 120 g per plant at 7.5 plants/m2 is 900
            // g/m2.
            rows.push_back({"biomass per m2", on_day, f.biomass * f.plants_per_m2, "g/m2", {500, 1500},
                            "C3 annuals 800-1,500 g/m2 at 120 days"});
            rows.push_back({"root mass fraction", on_day, root_fraction, "", {0.15, 0.35},
                            "0.2-0.35 young herbs, Poorter et al. 2012"});
            rows.push_back({"leaf area index", on_day, lai, "m2/m2", {}, ""});
            break;
        case Crop::olive_tree:
            rows.push_back({"starting plant (rooted cutting)", "planting", f.initial_biomass, "g", {1, 5}, ""});
            rows.push_back({"leaf mass per area", on_day, f.leaf_mass_per_area, "g/m2", {150, 250},
                            "180-250, Bacelar et al. 2004"});
            rows.push_back({"biomass per plant", on_day, f.biomass, "g", {}, ""});
            break;
    }
    rows.push_back({"root:shoot", on_day, ratio, "", {}, ""});
    // Maize already has a root:shoot row with a range above, so the plain one goes again. This
    // removes the last row and must therefore directly follow the push.
    if (crop.crop == Crop::maize) rows.erase(rows.end() - 1);
    rows.push_back({"transpiration", "emergence to " + on_day, f.transpiration, "mm", {},
                    "potential " + number(f.potential_transpiration) + " mm, soil evaporation " +
                        number(f.soil_evaporation) + " mm"});
    // Judged against what FAO-56 gives the crop on the water the run's
    // soil holds (its ETc adj): a rain-fed crop that has used up its
    // profile cannot transpire the unstressed Kcb x ET0, which is printed
    // beside it. With water to spare Ks is 1 and the two are the same.
    rows.push_back({"  against FAO-56 Kcb x ET0", "same", f.reference_transpiration > 0
                                                            ? f.transpiration / f.reference_transpiration
                                                            : 0.0,
                    "", {}, "Kcb x ET0 = " + number(f.reference_transpiration) + " mm, ET0 " +
                                number(f.reference_et) + " mm; cover: " + crop.cover});
    // With no reference transpiration the ratio is set to 0, which lies outside the range.
    rows.push_back({"  against FAO-56 Ks x Kcb x ET0", "same", f.stressed_reference_transpiration > 0
                                                                 ? f.transpiration / f.stressed_reference_transpiration
                                                                 : 0.0,
                    "", {0.5, 1.5}, "Ks x Kcb x ET0 = " + number(f.stressed_reference_transpiration) +
                                        " mm, Ks from the run's root-zone water, p = " +
                                        number(crop.depletion_fraction)});
    // The efficiency grows as the air's demand falls (a greenhouse's ET0 is
    // two thirds of the field's), so its published ranges hold only for the
    // climates they were measured in; normalised for ET0 it carries over.
    const bool c4 = crop.pathway == Pathway::c4;
    rows.push_back({"water-use efficiency", "emergence to " + on_day, f.water_use_efficiency, "g/kg", {},
                    std::string(c4 ? "C4 3-6" : "C3 1.5-3") + " g/kg in the field, less as ET0 rises; here ET0 " +
                        number(f.transpiration_weighted_et0) + " mm/d, weighted by transpiration"});
    rows.push_back({"  normalised for ET0", "same", f.normalised_water_productivity, "g/m2",
                    c4 ? Range{30, 35} : Range{15, 20},
                    std::string("above ground over sum(T/ET0); ") + (c4 ? "C4 30-35" : "C3 15-20") +
                        ", Steduto, Hsiao & Fereres 2007"});
    // Allows one part in a million for rounding. The printed range reads 1.00-1.00, but the bounds
    // themselves are not rounded.
    rows.push_back({"carbon closure", "run", f.carbon_closure, "", {1 - 1e-6, 1 + 1e-6}, "spent / assimilated"});
    return rows;
}

std::string table_text(const BundledCrop& crop, const std::vector<CheckRow>& rows) {
    std::ostringstream out;
    out << "== " << crop.label << " (" << crop.config << ")\n";
    char line[512];
    for (const CheckRow& r : rows) {
        const std::string value = number(r.value) + (r.unit.empty() ? "" : " " + r.unit);
        // Rows without a range get no verdict, so "OUT" appears only where there was something to
        // miss.
        const std::string verdict = r.range.low == -INF && r.range.high == INF ? "" : r.within() ? "ok" : "OUT";
        // The widths pad short texts but do not cut long ones, which push later columns right. A
        // whole row, newline included, has to fit in 511 characters.
        std::snprintf(line, sizeof line, "  %-32s %-22s %14s  %-12s %-4s %s\n", r.quantity.c_str(), r.when.c_str(),
                      value.c_str(), range_text(r.range).c_str(), verdict.c_str(), r.source.c_str());
        out << line;
    }
    return out.str();
}

}  // namespace torvalin_tools
