/*
 * Runs the whole water module step by step and checks how records are read, how state is carried
 * from step to step, and that water is conserved. Helpers supply a soil, a day of weather and a
 * crop; step then updates m.state and returns the results of that step. Rain, irrigation, runoff,
 * drainage and soil evaporation are amounts in mm over the step, while transpiration is a rate per
 * day, and the balances depend on that difference. Later tests cover inputs derived from a plant
 * topology and the merging of several steps into one record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/modules/water_module/water_module.h"
#include "water_test_support.h"

namespace {

using sylvara::PlantInputs;
using sylvara::SoilLayerProperties;
using sylvara::WaterModule;
using sylvara::WaterModuleResults;
using sylvara::WaterModuleState;
using sylvara::WeatherInputs;

SoilLayerProperties layered_soil() {
    return SoilLayerProperties::from_mapping(
        platform::load_yaml_file(std::filesystem::path(TORVALIN_TEST_DATA) / "layered_soil.yml"));
}

// Fraction 0 is the wilting point and 1 is field capacity. With limits 0.18 and 0.34, a fraction
// of 0.5 gives 0.18 + 0.5 × 0.16 = 0.26.
std::vector<double> initial_water(const SoilLayerProperties& s, double fraction) {
    std::vector<double> sw;
    for (std::size_t l = 0; l < static_cast<std::size_t>(s.n_layers); ++l)
        sw.push_back(s.wilting_point[l] + fraction * (s.field_capacity[l] - s.wilting_point[l]));
    return sw;
}

// Water fraction × thickness in cm × 10 gives mm: 0.30 in a 10 cm layer is 30 mm.
double profile_mm(const SoilLayerProperties& s, const std::vector<double>& sw) {
    double mm = 0.0;
    for (std::size_t l = 0; l < static_cast<std::size_t>(s.n_layers); ++l) mm += sw[l] * s.layer_thickness[l] * 10.0;
    return mm;
}

WeatherInputs summer_day(double rain) {
    WeatherInputs w;
    w.rain = rain;
    w.temp_max = 27.0;
    w.temp_min = 14.0;
    w.temp_avg = 20.5;
    w.solar_radiation = 21.0;
    w.dew_point_temp = 11.0;
    w.wind_speed = 160.0;
    w.day_of_year = 180;
    return w;
}

PlantInputs crop(double lai = 2.5) {
    PlantInputs p;
    p.leaf_area_index = lai;
    p.healthy_leaf_area_index = lai;
    p.canopy_height = 0.8;
    p.daily_thermal_time = 12.0;
    p.cumulative_thermal_time = 400.0;
    p.root_growth_rate = 0.3;
    p.plant_population = 6.0;
    p.root_length_weight_ratio = 6000.0;
    p.water_stress_factor = 1.0;
    // Stage 9 lets roots grow during a step; tests that need the roots held still set stage 1.
    p.growth_stage = 9;
    return p;
}

// Set up as the plant simulator does: Penman-Monteith, roots seeded in the
// top layer down to its bottom.
std::unique_ptr<WaterModule> seeded_module(const SoilLayerProperties& soil, double fraction = 0.7) {
    // The components refer to the module's own soil, so the module is built on the heap and keeps
    // one address when it is handed to the test.
    auto m = std::make_unique<WaterModule>(soil, initial_water(soil, fraction), sylvara::PETMethod::PENMAN_MONTEITH);
    // Seed density is 0.2 × population / thickness, with the 6 plants of crop(); the root model
    // gives an empty top layer a seed of the same form.
    m->state.root_length_density[0] = 0.2 * 6.0 / soil.layer_thickness[0];
    m->state.rooting_depth = soil.layer_thickness[0];
    return m;
}

TEST(Records, DefaultsAndKeywordConstruction) {
    // Three keys are enough; the rest take defaults. The default saturation counter has MAX_LAYERS
    // entries, whereas a constructed module has one per soil layer.
    const WaterModuleState st = WaterModuleState::from_mapping(
        platform::parse_yaml("soil_water: [0.2, 0.3]\nroot_length_density: [0, 0]\nrooting_depth: 0\n"));
    EXPECT_EQ(st.snow, 0.0);
    EXPECT_EQ(st.cumul_evap_stage1 + st.cumul_evap_stage2 + st.evap_time_index, 0.0);
    EXPECT_EQ(st.cumulative_rainfall + st.cumulative_drainage + st.cumulative_runoff, 0.0);
    EXPECT_EQ(st.days_at_saturation, std::vector<double>(sylvara::MAX_LAYERS, 0.0));

    const WeatherInputs w = WeatherInputs::from_mapping(platform::parse_yaml(
        "{rain: 1, temp_max: 20, temp_min: 10, temp_avg: 15, solar_radiation: 18, dew_point_temp: 8, "
        "wind_speed: 100, day_of_year: 3}"));
    EXPECT_EQ(w.co2, 380.0);
    EXPECT_EQ(w.latitude, 0.0);
    EXPECT_EQ(w.elevation, 0.0);

    const PlantInputs p = PlantInputs::from_mapping(platform::parse_yaml(
        "{leaf_area_index: 1, healthy_leaf_area_index: 1, canopy_height: 1, daily_thermal_time: 1, "
        "cumulative_thermal_time: 1, root_growth_rate: 1, plant_population: 1, root_length_weight_ratio: 1, "
        "water_stress_factor: 1, growth_stage: 9, no3: [1, 2]}"));
    EXPECT_EQ(p.max_root_water_uptake, 0.03);
    ASSERT_TRUE(p.no3.has_value());
    EXPECT_EQ(*p.no3, (std::vector<double>{1.0, 2.0}));
    EXPECT_FALSE(p.nh4.has_value());

    EXPECT_EQ(layered_soil().min_air_porosity, 0.02);
    EXPECT_EQ(layered_soil().layer_thickness.size(), 5u);

    try {
        // Layer properties such as wilting_point are missing here as well, yet the unknown key is
        // what gets reported. The expected texts follow Python's keyword-argument errors, so a
        // change of wording breaks these checks.
        SoilLayerProperties::from_mapping(platform::parse_yaml("n_layers: 1\nlayer_thickness: [5]\nbogus: 1\n"));
        FAIL();
    } catch (const platform::TypeError& e) {
        EXPECT_STREQ(e.what(), "SoilLayerProperties.__init__() got an unexpected keyword argument 'bogus'");
    }
    try {
        WeatherInputs::from_mapping(platform::parse_yaml("{rain: 1, temp_max: 20, temp_min: 10, temp_avg: 15, "
                                                         "solar_radiation: 18, dew_point_temp: 8, wind_speed: 1}"));
        FAIL();
    } catch (const platform::TypeError& e) {
        EXPECT_STREQ(e.what(), "WeatherInputs.__init__() missing 1 required positional argument: 'day_of_year'");
    }
    EXPECT_THROW(PlantInputs::from_mapping(platform::parse_yaml(
                     "{leaf_area_index: 1, healthy_leaf_area_index: 1, canopy_height: 1, daily_thermal_time: 1, "
                     "cumulative_thermal_time: 1, root_growth_rate: 1, plant_population: 1, "
                     "root_length_weight_ratio: 1, water_stress_factor: 1, growth_stage: 9, no3: [a]}")),
                 platform::TypeError);
}

TEST(WaterModule, ConstructionBuildsTheInitialState) {
    const auto soil = watertest::uniform_soil(4);
    std::vector<double> initial = {0.2, 0.21, 0.22, 0.23};
    WaterModule m(soil, initial);
    // Changing the caller's vector after construction must not reach the state: the module keeps
    // its own copy.
    initial[0] = 0.9;
    EXPECT_EQ(m.state.soil_water, (std::vector<double>{0.2, 0.21, 0.22, 0.23}));
    EXPECT_EQ(m.state.root_length_density, std::vector<double>(4, 0.0));
    EXPECT_EQ(m.state.days_at_saturation, std::vector<double>(4, 0.0));
    EXPECT_EQ(m.state.rooting_depth, 0.0);
    EXPECT_EQ(m.et().pet_method, sylvara::PETMethod::PRIESTLEY_TAYLOR);
    // Compares addresses, not values: the evaporation and balance models share the module's soil
    // record, so they cannot drift apart from it.
    EXPECT_EQ(&m.et().soil(), &m.soil());
    EXPECT_EQ(&m.watbal().soil(), &m.soil());
}

TEST(WaterModule, SaturationCounter) {
    auto soil = watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.45);
    WaterModule m(soil, {0.3, 0.3});
    // The threshold 0.98 × 0.45 = 0.441 itself counts as saturated: 3.0 + 0.5 = 3.5. The next
    // smaller double is below it, and that layer's count goes back to 0 rather than pausing.
    const double at = 0.98 * 0.45;
    const auto d = m._update_days_at_saturation({at, std::nextafter(at, 0.0)}, {3.0, 3.0}, 0.5);
    EXPECT_EQ(d, (std::vector<double>{3.5, 0.0}));

    // Twenty counters for two layers: entries 2 to 19 belong to no layer and must come back as 7.
    // Layer 1 is dry and loses its 7 in the first step, while layer 0 adds 24 × 1/24 day to reach
    // 1.
    std::vector<double> counter(20, 7.0);
    counter[0] = 0.0;
    for (int h = 0; h < 24; ++h) counter = m._update_days_at_saturation({0.45, 0.2}, counter, 1.0 / 24.0);
    EXPECT_NEAR(counter[0], 1.0, 1e-12);
    EXPECT_EQ(counter[1], 0.0);
    for (std::size_t l = 2; l < 20; ++l) EXPECT_EQ(counter[l], 7.0);
    counter = m._update_days_at_saturation({0.2, 0.2}, counter, 1.0 / 24.0);
    EXPECT_EQ(counter[0], 0.0);
}

// Uptake is cut for waterlogging only after more than two days at
// saturation, however the days are made of steps: the counter summed from
// steps of 1/24 d reads a little above 2 after exactly two days.
TEST(WaterModule, WaterloggingWaitsForTwoFullDaysOnAnyStep) {
    auto soil = watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45);
    WaterModule m(soil, {0.45});
    // Summed steps such as 1/24 carry rounding, so the two-day limit needs a small margin. It must
    // stay below the shortest step here, 1/96 or about 0.0104 day, because one more step has to
    // stop the uptake entirely.
    for (const int steps_per_day : {1, 6, 10, 24, 48, 96}) {
        const double dt = 1.0 / steps_per_day;
        std::vector<double> counter{0.0};
        for (int k = 0; k < 2 * steps_per_day; ++k) counter = m._update_days_at_saturation({0.45}, counter, dt);
        const auto two_days = m.roots().compute_potential_uptake({0.45}, {1.0}, 10.0, 0.03, counter);
        EXPECT_NEAR(two_days.root_water_uptake[0], 0.3, 1e-15) << steps_per_day << " steps a day";
        counter = m._update_days_at_saturation({0.45}, counter, dt);
        const auto longer = m.roots().compute_potential_uptake({0.45}, {1.0}, 10.0, 0.03, counter);
        EXPECT_EQ(longer.root_water_uptake[0], 0.0) << steps_per_day << " steps a day";
    }
}

TEST(WaterModule, StepWiresTheComponents) {
    const auto soil = layered_soil();
    const auto m_owner = seeded_module(soil);
    WaterModule& m = *m_owner;
    m.state.days_at_saturation.assign(20, 0.0);  // a longer counter is carried through
    m.state.days_at_saturation[10] = 4.0;
    // The fifth argument reaches the evaporation model, where 7e-6 yields a stomatal resistance of
    // 300; leaving it out yields 100, as the test of the defaults shows.
    const WaterModuleResults r = m.step(summer_day(2.0), crop(), 1.5, 1.0, 7e-6);

    EXPECT_EQ(r.soil_water, m.state.soil_water);
    EXPECT_EQ(r.root_length_density, m.state.root_length_density);
    EXPECT_EQ(r.rooting_depth, m.state.rooting_depth);
    EXPECT_GT(r.rooting_depth, soil.layer_thickness[0]);
    EXPECT_EQ(m.et().last_stomatal_resistance, 300.0);
    // Plain addition holds because dt is 1; on other steps evaporation, an amount, must first be
    // divided by dt to become a rate.
    EXPECT_EQ(r.actual_et, r.actual_transpiration + r.actual_soil_evap);
    // Uptake is the smaller of what the roots can supply and what the canopy asks for; the demand
    // in mm is divided by 10 to match cm.
    EXPECT_EQ(r.total_root_water_uptake, std::min(r.total_potential_root_uptake, r.actual_transpiration / 10.0));
    EXPECT_EQ(r.root_water_uptake.size(), 5u);
    EXPECT_EQ(r.extractable_soil_water[3], (0.34 - 0.18) * 30.0);
    EXPECT_EQ(m.state.days_at_saturation.size(), 20u);
    EXPECT_EQ(m.state.days_at_saturation[10], 4.0);
    EXPECT_EQ(m.state.cumul_evap_stage1, m.et().cumul_evap_stage1);
    EXPECT_EQ(m.state.evap_time_index, m.et().evap_time_index);

    // Results are the caller's own copies.
    WaterModuleResults copy = r;
    copy.soil_water[0] = 99.0;
    copy.root_length_density[0] = 99.0;
    EXPECT_NE(m.state.soil_water[0], 99.0);
    EXPECT_NE(m.state.root_length_density[0], 99.0);
}

TEST(WaterModule, DefaultsOfStepAndCarriedValues) {
    const auto soil = layered_soil();
    const auto a_owner = seeded_module(soil);
    WaterModule& a = *a_owner;
    const auto b_owner = seeded_module(soil);
    WaterModule& b = *b_owner;
    const auto ra = a.step(summer_day(0.0), crop());
    const auto rb = b.step(summer_day(0.0), crop(), 0.0, 1.0, std::nullopt);
    EXPECT_EQ(ra.soil_water, rb.soil_water);
    EXPECT_EQ(ra.potential_et, rb.potential_et);
    EXPECT_EQ(a.et().last_stomatal_resistance, 100.0);

    // Writing the state's evaporation copies changes nothing.
    a.state.cumul_evap_stage1 = 123.0;
    // The evaporation model holds the working values and step copies them into the state
    // afterwards, so the 123 written above has no effect and is replaced. Module b is the
    // undisturbed control.
    const auto ra2 = a.step(summer_day(0.0), crop());
    const auto rb2 = b.step(summer_day(0.0), crop());
    EXPECT_EQ(ra2.actual_soil_evap, rb2.actual_soil_evap);
    EXPECT_EQ(a.state.cumul_evap_stage1, b.state.cumul_evap_stage1);
}

TEST(WaterModule, SeasonalTotals) {
    const auto soil = layered_soil();
    const auto m_owner = seeded_module(soil, 0.95);
    WaterModule& m = *m_owner;
    const auto r1 = m.step(summer_day(2.0), crop());
    const auto r2 = m.step(summer_day(3.0), crop());
    EXPECT_DOUBLE_EQ(m.state.cumulative_rainfall, 5.0);
    EXPECT_DOUBLE_EQ(m.state.cumulative_drainage, r1.total_drainage + r2.total_drainage);
    EXPECT_DOUBLE_EQ(m.state.cumulative_runoff, r1.runoff + r2.runoff);
}

TEST(WaterModule, InitializeSeason) {
    const auto soil = watertest::uniform_soil(5);
    WaterModule m(soil, std::vector<double>(5, 0.25));
    m.state.root_length_density[0] = 0.5;
    m.state.rooting_depth = 10.0;
    m.state.snow = 4.0;
    m.state.cumulative_rainfall = 40.0;
    m.step(summer_day(20.0), crop());
    // Six values for five layers are accepted and the last is dropped; two values throw
    // IndexError.
    m.initialize_season({0.2, 0.21, 0.22, 0.23, 0.24, 0.25});
    EXPECT_EQ(m.state.soil_water, (std::vector<double>{0.2, 0.21, 0.22, 0.23, 0.24}));
    EXPECT_EQ(m.state.root_length_density, std::vector<double>(5, 0.0));
    EXPECT_EQ(m.state.days_at_saturation, std::vector<double>(5, 0.0));
    EXPECT_EQ(m.state.rooting_depth, 0.0);
    EXPECT_EQ(m.state.snow + m.state.cumulative_rainfall + m.state.cumulative_drainage + m.state.cumulative_runoff,
              0.0);
    // The evaporation model's own counters must be cleared along with the copies in the state, or
    // the next step would carry last season's values back in.
    EXPECT_EQ(m.et().cumul_evap_stage1 + m.et().cumul_evap_stage2 + m.et().evap_time_index, 0.0);
    EXPECT_EQ(m.state.cumul_evap_stage1 + m.state.cumul_evap_stage2 + m.state.evap_time_index, 0.0);
    EXPECT_THROW(m.initialize_season({0.2, 0.2}), platform::IndexError);
}

TEST(WaterModule, FailedStepLeavesEverythingAsItWas) {
    const auto soil = layered_soil();
    const auto m_owner = seeded_module(soil);
    WaterModule& m = *m_owner;
    m.step(summer_day(8.0), crop());
    m.step(summer_day(0.0), crop());
    // The evaporation model's counters are saved separately because the state holds just copies of
    // them; restoring m.state alone would miss them.
    const WaterModuleState before = m.state;
    const double stage1 = m.et().cumul_evap_stage1;
    const double stage2 = m.et().cumul_evap_stage2;
    const double time_index = m.et().evap_time_index;

    // The nitrate array is short: root growth fails after the evaporation
    // model has run.
    PlantInputs bad = crop();
    bad.no3 = std::vector<double>{10.0, 10.0};
    // Two nitrate values for five layers make root growth throw. The changes already made in the
    // evaporation model must then be undone, so that a caller can catch the error and carry on
    // from the same state.
    EXPECT_THROW(m.step(summer_day(12.0), bad, 0.0, 1.0, 1.3e-5), platform::IndexError);
    EXPECT_EQ(m.state.soil_water, before.soil_water);
    EXPECT_EQ(m.state.root_length_density, before.root_length_density);
    EXPECT_EQ(m.state.rooting_depth, before.rooting_depth);
    EXPECT_EQ(m.state.days_at_saturation, before.days_at_saturation);
    EXPECT_EQ(m.state.cumulative_rainfall, before.cumulative_rainfall);
    EXPECT_EQ(m.state.snow, before.snow);
    EXPECT_EQ(m.et().cumul_evap_stage1, stage1);
    EXPECT_EQ(m.et().cumul_evap_stage2, stage2);
    EXPECT_EQ(m.et().evap_time_index, time_index);
    EXPECT_EQ(m.et().last_stomatal_resistance, 100.0);

    // A short state array fails before anything runs.
    m.state.root_length_density.resize(2);
    EXPECT_THROW(m.step(summer_day(0.0), crop()), platform::IndexError);
}

// One weather day of a season with dry spells, storms, a cold snap with
// snow and its melt, and irrigation.
struct Day {
    WeatherInputs weather;
    double irrigation;
};

// Deterministic weather made from sines and a repeating table, so a failing day can be reproduced
// from its number alone.
Day season_day(int d) {
    Day day{summer_day(0.0), 0.0};
    WeatherInputs& w = day.weather;
    w.day_of_year = 100 + d;
    w.temp_max = 22.0 + 8.0 * std::sin(d * 0.21);
    w.temp_min = w.temp_max - 11.0;
    w.temp_avg = w.temp_max - 5.5;
    w.solar_radiation = 14.0 + 9.0 * std::fabs(std::sin(d * 0.37));
    w.dew_point_temp = w.temp_min - 1.5;
    w.wind_speed = 90.0 + 60.0 * std::fabs(std::cos(d * 0.5));
    const double storms[] = {0.0, 0.0, 3.5, 0.0, 0.0, 0.0, 0.4, 0.0, 22.0, 0.0, 0.0, 65.0, 1.2};
    // The 13-entry table repeats: 22 mm falls when d % 13 is 8 and 65 mm when it is 11. Day 37,
    // for instance, gives 37 % 13 = 11 and the 65 mm storm.
    w.rain = storms[d % 13];
    // Has to follow the general formulas because it replaces their temperatures and rain. A
    // maximum of −1 on days 20 to 22 keeps the precipitation as snow; day 23 at 4 °C starts the
    // melt.
    if (d >= 20 && d < 24) {  // cold snap: snow, then melt
        w.temp_max = (d < 23) ? -1.0 : 4.0;
        w.temp_min = w.temp_max - 6.0;
        w.temp_avg = w.temp_max - 3.0;
        w.rain = 6.0;
    }
    // Irrigates on days 4, 13, 22 and so on; day 22 lies in the cold snap, so irrigation also
    // meets a snow pack.
    if (d % 9 == 4) day.irrigation = 15.0;
    return day;
}

// Checks one step's water balance: soil water change = rain − snow gained + irrigation − runoff −
// drainage − evaporation − transpiration + floor gain. With 6 mm of rain kept as snow, the pack
// grows by 6 and the inflow from rain is 0.
void expect_closed(const SoilLayerProperties& soil, const WaterModuleState& before, const WaterModuleState& after,
                   const WaterModuleResults& r, const WeatherInputs& w, double irrigation, double dt,
                   const std::string& where) {
    const double change = profile_mm(soil, after.soil_water) - profile_mm(soil, before.soil_water);
    const double inflow = w.rain - (after.snow - before.snow) + irrigation;
    // Transpiration is the one daily rate in this sum and needs dt: 2.4 mm per day over one hour
    // removes 0.1 mm.
    const double outflow = r.runoff + r.total_drainage + r.actual_soil_evap + r.actual_transpiration * dt;
    EXPECT_NEAR(change, inflow - outflow + r.zero_floor_gain, 1e-9) << where;
    // This assertion limits the helper to runs that stay above zero water; the zero-floor test
    // therefore writes out its own balance.
    EXPECT_EQ(r.zero_floor_gain, 0.0) << where;  // no water is ever created on this soil
    // The evapotranspiration is a daily rate on any step: over the step it
    // is the water that evaporated and was transpired.
    EXPECT_NEAR(r.actual_et * dt, r.actual_soil_evap + r.actual_transpiration * dt, 1e-12) << where;
}

TEST(WaterConservation, SixtyDailySteps) {
    const auto soil = layered_soil();
    const auto m_owner = seeded_module(soil, 0.6);
    WaterModule& m = *m_owner;
    double rain_total = 0.0, runoff_total = 0.0, drainage_total = 0.0, transpiration_total = 0.0;
    double swfac = 1.0;
    for (int d = 0; d < 60; ++d) {
        const Day day = season_day(d);
        PlantInputs p = crop(0.5 + 0.05 * d);
        // The stress of the previous day feeds this one: step takes it as a plant input and
        // reports the new value in its results.
        p.water_stress_factor = swfac;
        const WaterModuleState before = m.state;
        const WaterModuleResults r = m.step(day.weather, p, day.irrigation, 1.0, 2e-6 * (d % 8));
        expect_closed(soil, before, m.state, r, day.weather, day.irrigation, 1.0, "day " + std::to_string(d));
        swfac = r.water_stress_factor;
        rain_total += day.weather.rain;
        runoff_total += r.runoff;
        drainage_total += r.total_drainage;
        transpiration_total += r.actual_transpiration;
    }
    // The run exercised what it is meant to.
    EXPECT_GT(runoff_total, 1.0);
    // Without these lower limits the balance could close on a run with no runoff or drainage at
    // all and prove little.
    EXPECT_GT(drainage_total, 1.0);
    EXPECT_GT(transpiration_total, 10.0);
    // Rain is counted on the day it falls, even where it lies as snow, so the total matches the
    // weather and not the melt.
    EXPECT_DOUBLE_EQ(m.state.cumulative_rainfall, rain_total);
    EXPECT_NEAR(m.state.cumulative_runoff, runoff_total, 1e-9);
    EXPECT_NEAR(m.state.cumulative_drainage, drainage_total, 1e-9);
}

TEST(WaterConservation, ThreeDaysHourly) {
    const auto soil = layered_soil();
    const auto m_owner = seeded_module(soil, 0.5);
    WaterModule& m = *m_owner;
    // An initial pack of 3 mm gives the hourly steps something to melt, which tests the snow term
    // with dt = 1/24.
    m.state.snow = 3.0;
    const double dt = 1.0 / 24.0;
    double snow_in = 0.0;
    for (int h = 0; h < 72; ++h) {
        Day day = season_day(8 + h / 24);  // 22 mm storm day, then dry days
        day.weather.temp_avg = day.weather.temp_min + 8.0 * std::sin(h * 3.14159 / 24.0);
        // Rain and irrigation are amounts per step, so the daily sums are split over 24 steps: 22
        // mm becomes 0.917 and 30 mm becomes 1.25.
        day.weather.rain /= 24.0;
        const double irrigation = (h / 24 == 1) ? 30.0 / 24.0 : 0.0;
        const WaterModuleState before = m.state;
        const WaterModuleResults r = m.step(day.weather, crop(), irrigation, dt, 5e-6);
        expect_closed(soil, before, m.state, r, day.weather, irrigation, dt, "hour " + std::to_string(h));
        // snow_in adds up the rain of the steps. The 3 mm already in the pack are not in it, so
        // their melt must not raise the rainfall total.
        snow_in += day.weather.rain;
    }
    EXPECT_NEAR(m.state.cumulative_rainfall, snow_in, 1e-9);
}

TEST(WaterConvention, ADaysRainReachesTheSoilOnEitherGrid) {
    const auto soil = layered_soil();
    const auto daily_owner = seeded_module(soil, 0.5);
    WaterModule& daily = *daily_owner;
    const auto hourly_owner = seeded_module(soil, 0.5);
    WaterModule& hourly = *hourly_owner;
    const double rain = 12.0;  // too little to run off on this dry soil
    const auto rd = daily.step(summer_day(rain), crop(), 6.0, 1.0);
    double infiltrated = 0.0;
    // Each hourly call passes 0.5 mm of rain and 0.25 mm of irrigation. If step scaled them by dt
    // once more, the day would deliver 18 / 24 = 0.75 mm instead of 18.
    for (int h = 0; h < 24; ++h) infiltrated += hourly.step(summer_day(rain / 24.0), crop(), 6.0 / 24.0, 1.0 / 24.0).infiltration_water;
    EXPECT_EQ(rd.runoff, 0.0);
    EXPECT_DOUBLE_EQ(rd.infiltration_water, 18.0);
    EXPECT_NEAR(infiltrated, 18.0, 1e-12);
    EXPECT_NEAR(hourly.state.cumulative_rainfall, 12.0, 1e-12);
    EXPECT_EQ(daily.state.cumulative_rainfall, 12.0);
}

TEST(WaterConservation, WaterPushedAboveSaturationDrainsOut) {
    // Thin layers without gravity drainage: capillary flow pushes the
    // bottom layer past saturation; the excess leaves as drainage.
    auto soil = watertest::uniform_soil(3, 1.0, 0.10, 0.30, 0.45, 0.0);
    WaterModule m(soil, {0.40, 0.20, 0.45});
    // There are no leaves, and stage 1 keeps roots from forming, so transpiration takes no water
    // and drainage is the main way out.
    PlantInputs bare = crop(0.0);
    bare.growth_stage = 1;
    WeatherInputs dark = summer_day(0.0);
    dark.solar_radiation = 0.0;  // next to no evaporation
    const WaterModuleState before = m.state;
    const WaterModuleResults r = m.step(dark, bare);
    EXPECT_EQ(r.soil_water[2], 0.45);
    EXPECT_GT(r.total_drainage, 1.0);
    expect_closed(soil, before, m.state, r, dark, 0.0, 1.0, "saturated");
    EXPECT_EQ(m.state.cumulative_drainage, r.total_drainage);
}

TEST(WaterConservation, WaterRaisedAtTheZeroFloorIsReported) {
    // A 1 cm top layer loses both its evaporable water and its roots'
    // share in one hot day: more than it holds. It ends at 0 and the
    // shortfall is reported.
    auto soil = watertest::uniform_soil(1, 1.0, 0.10, 0.30, 0.45, 0.0);
    WaterModule m(soil, {0.30}, sylvara::PETMethod::PENMAN_MONTEITH);
    // Uptake runs at its limit: 0.03 × 1 cm × density 4 = 0.12 cm, which is the 1.2 mm of
    // transpiration asserted below.
    m.state.root_length_density = {4.0};
    m.state.rooting_depth = 1.0;
    WeatherInputs hot = summer_day(0.0);
    hot.temp_max = 36.0;
    hot.temp_min = 22.0;
    hot.temp_avg = 29.0;
    hot.solar_radiation = 30.0;
    hot.dew_point_temp = 5.0;
    hot.wind_speed = 400.0;
    PlantInputs p = crop(1.0);
    // Stage 1 leaves density 4 and depth 1 as set, yet the existing roots still take up water.
    p.growth_stage = 1;
    const WaterModuleState before = m.state;
    const WaterModuleResults r = m.step(hot, p);
    // The layer holds 0.30 × 1 cm × 10 = 3.0 mm and loses 2.1 + 1.2 = 3.3, so 0.3 mm is missing.
    // ASSERT stops the test here because the later checks rest on these two amounts.
    ASSERT_NEAR(r.actual_soil_evap, 2.1, 1e-12);
    ASSERT_NEAR(r.actual_transpiration, 1.2, 1e-12);
    EXPECT_EQ(r.soil_water[0], 0.0);
    EXPECT_NEAR(r.zero_floor_gain, 0.3, 1e-12);
    const double change = profile_mm(soil, m.state.soil_water) - profile_mm(soil, before.soil_water);
    EXPECT_NEAR(change, -r.actual_soil_evap - r.actual_transpiration + r.zero_floor_gain, 1e-12);
}

// A topology stand-in: the view the plant model will provide.
class FakeTopology : public sylvara::PlantTopologyView {
public:
    // With no root increment given, the optional stays empty, which selects the fallback growth
    // rate of 0.02 in plant_inputs_from_topology.
    FakeTopology(std::vector<double> metamer_areas, double height, std::optional<double> root_increment = {})
        : areas_(std::move(metamer_areas)), height_(height), root_(root_increment) {}
    double total_leaf_area() const override {
        double sum = 0.0;
        for (double a : areas_) sum += a;
        return sum;
    }
    double plant_height() const override { return height_; }
    std::optional<double> root_biomass_increment() const override { return root_; }

private:
    std::vector<double> areas_;
    double height_;
    std::optional<double> root_;
};

TEST(PlantInputsFromTopology, LeafAreaIndexAndDefaults) {
    const FakeTopology empty({}, 3.0);
    const PlantInputs e = WaterModule::plant_inputs_from_topology(empty, 10.0, 200.0, 4.0, 5000.0, 9);
    EXPECT_EQ(e.leaf_area_index, 0.0);
    EXPECT_EQ(e.healthy_leaf_area_index, 0.0);
    EXPECT_EQ(e.water_stress_factor, 1.0);
    EXPECT_EQ(e.max_root_water_uptake, 0.03);
    EXPECT_FALSE(e.no3.has_value());
    EXPECT_FALSE(e.nh4.has_value());
    EXPECT_EQ(e.root_growth_rate, 0.02);
    EXPECT_EQ(e.canopy_height, 3.0);
    EXPECT_EQ(e.daily_thermal_time, 10.0);
    EXPECT_EQ(e.cumulative_thermal_time, 200.0);
    EXPECT_EQ(e.plant_population, 4.0);
    EXPECT_EQ(e.root_length_weight_ratio, 5000.0);
    EXPECT_EQ(e.growth_stage, 9);

    // The default ground area is one square metre in cm², the unit of the
    // leaf area: 50 cm² of leaves on it is an index of 0.005.
    const FakeTopology two({30.0, 20.0}, 12.0, 0.5);
    const PlantInputs d = WaterModule::plant_inputs_from_topology(two, 1.0, 1.0, 1.0, 1.0, 1);
    EXPECT_DOUBLE_EQ(d.leaf_area_index, 0.005);
    EXPECT_EQ(d.healthy_leaf_area_index, d.leaf_area_index);
    EXPECT_EQ(d.root_growth_rate, 0.5);
    // 50 cm² of leaves on 25 cm² gives 2. Zero and negative areas are replaced by 1e-9, so the
    // division stays finite, though the index is then a huge 5e10.
    EXPECT_DOUBLE_EQ(WaterModule::plant_inputs_from_topology(two, 1, 1, 1, 1, 1, 25.0).leaf_area_index, 2.0);
    EXPECT_DOUBLE_EQ(WaterModule::plant_inputs_from_topology(two, 1, 1, 1, 1, 1, 0.0).leaf_area_index, 50.0 / 1e-9);
    EXPECT_DOUBLE_EQ(WaterModule::plant_inputs_from_topology(two, 1, 1, 1, 1, 1, -3.0).leaf_area_index, 50.0 / 1e-9);

    const PlantInputs n = WaterModule::plant_inputs_from_topology(two, 1, 1, 1, 1, 9, 400.0, 0.4, 0.05,
                                                                  std::vector<double>{1, 2}, std::vector<double>{3, 4});
    EXPECT_EQ(n.water_stress_factor, 0.4);
    EXPECT_EQ(n.max_root_water_uptake, 0.05);
    EXPECT_EQ(*n.no3, (std::vector<double>{1, 2}));
    EXPECT_EQ(*n.nh4, (std::vector<double>{3, 4}));
}

}  // namespace

// A period of several equal steps recorded as one step of their length.
TEST(WaterStepResults, StepsCombineAsOneStepOfTheirTotalLength) {
    // The varying fields are linear in k, so last, mean and sum can be told apart: for a drainage
    // of 0.5 × k over k = 1, 2, 3 they are 1.5, 1.0 and 3.0.
    const auto step = [](double k) {
        WaterModuleResults r;
        r.soil_water = {0.2 + k, 0.3 + k};
        r.root_length_density = {1.0 + k, 0.5 + k};
        r.extractable_soil_water = {k, 2 * k};
        r.rooting_depth = 10.0 + k;
        r.water_stress_factor = 1.0 - 0.1 * k;
        r.potential_et = 4.0 * k;
        r.potential_transpiration = 3.0 * k;
        r.potential_soil_evap = 1.0 * k;
        r.actual_transpiration = 2.0 * k;
        r.actual_et = 2.5 * k;
        r.total_root_water_uptake = 0.2 * k;
        r.total_potential_root_uptake = 0.3 * k;
        r.root_water_uptake = {0.1 * k, 0.2 * k};
        // Actual soil evaporation is an amount over the step and gets summed, while the potential
        // value above is a rate and gets averaged.
        r.actual_soil_evap = 0.05 * k;
        r.total_drainage = 0.5 * k;
        r.runoff = 0.25 * k;
        r.infiltration_water = 1.5 * k;
        r.zero_floor_gain = 0.125 * k;
        return r;
    };
    // Order matters: the last element supplies the state, here 10 + 3 = 13 for the rooting depth.
    const WaterModuleResults period = sylvara::combine_step_results({step(1), step(2), step(3)});
    // The state the last step left.
    EXPECT_EQ(period.soil_water, step(3).soil_water);
    EXPECT_EQ(period.root_length_density, step(3).root_length_density);
    EXPECT_EQ(period.extractable_soil_water, step(3).extractable_soil_water);
    EXPECT_EQ(period.rooting_depth, 13.0);
    EXPECT_DOUBLE_EQ(period.water_stress_factor, 0.7);
    // Rates averaged over the steps (mean k = 2).
    EXPECT_DOUBLE_EQ(period.potential_et, 8.0);
    EXPECT_DOUBLE_EQ(period.potential_transpiration, 6.0);
    EXPECT_DOUBLE_EQ(period.potential_soil_evap, 2.0);
    EXPECT_DOUBLE_EQ(period.actual_transpiration, 4.0);
    EXPECT_DOUBLE_EQ(period.actual_et, 5.0);
    EXPECT_DOUBLE_EQ(period.total_root_water_uptake, 0.4);
    EXPECT_DOUBLE_EQ(period.total_potential_root_uptake, 0.6);
    ASSERT_EQ(period.root_water_uptake.size(), 2u);
    EXPECT_DOUBLE_EQ(period.root_water_uptake[0], 0.2);
    EXPECT_DOUBLE_EQ(period.root_water_uptake[1], 0.4);
    // Amounts summed (sum of k = 6).
    EXPECT_DOUBLE_EQ(period.actual_soil_evap, 0.3);
    EXPECT_DOUBLE_EQ(period.total_drainage, 3.0);
    EXPECT_DOUBLE_EQ(period.runoff, 1.5);
    EXPECT_DOUBLE_EQ(period.infiltration_water, 9.0);
    EXPECT_DOUBLE_EQ(period.zero_floor_gain, 0.75);

    const WaterModuleResults one = sylvara::combine_step_results({step(2)});
    EXPECT_EQ(one.total_drainage, step(2).total_drainage);
    EXPECT_EQ(one.actual_transpiration, step(2).actual_transpiration);
    // An empty list has no last state and no mean, so it is refused.
    EXPECT_THROW(sylvara::combine_step_results({}), platform::ValueError);
}
