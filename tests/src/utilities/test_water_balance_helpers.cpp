/*
 * Checks how a soil configuration and weather become a water module with daily series, and how
 * these are turned into the inputs of one time step. Small builders supply a two-layer soil, roots
 * and constant weather, and setup_water_module reduces them to a WaterBalanceSetup. The weather,
 * irrigation and plant builders then read that setup, together with the hourly weather or the
 * simulation arrays. The last test runs the whole chain on bundled data: it builds the inputs for
 * a step, steps the module and hands the returned stress factor to the next step. The module
 * carries the soil water between steps, so they have to run in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/utilities/load_water_balance_params.h"
#include "src/utilities/water_balance_helpers.h"
#include "utilities_test_support.h"

namespace {

using namespace utilities_test;
using platform::Value;
using sylvara::WaterBalanceSetup;
using sylvara::WeatherData;

// One soil layer of 5 cm over one of 20 cm; ll 0.10, dul 0.30.
Value soil_cfg(const std::string& extra = "") {
    // The extra text is appended at column 0, so its keys become siblings of the soil section and
    // not members of it.
    return platform::parse_yaml("soil:\n"
                                "  nlayr: 2\n"
                                "  dlayr: [5, 20]\n"
                                "  ds: [5, 25]\n"
                                "  ll: [0.10, 0.12]\n"
                                "  dul: [0.30, 0.32]\n"
                                "  sat: [0.45, 0.45]\n"
                                "  swcn: [1.3, 0.5]\n"
                                "  swcon: 0.5\n"
                                "  cn: 75\n"
                                "  msalb: 0.13\n"
                                "  shf: [1.0, 0.6]\n" +
                                extra);
}

// The defaults give a cross-section mass of π × 0.1² × 0.5 = π / 200 per cm of root, the inverse
// of the 200 / π expected for rlwr.
sylvara::OrganParameters root_allometry(double radius = 0.1, double density = 0.5) {
    sylvara::OrganParameters root;
    root.mean_radius_cm = radius;
    root.density = density;
    return root;
}

// `hours` rows of temperature 20 and PAR `par`; a daily table of `days` rows.
WeatherData weather(std::size_t hours, std::size_t days, double par = 0.0, bool irrigation = true) {
    // The hourly rows and the daily table have separate lengths, so a test can make one run out
    // before the other.
    WeatherData w;
    for (std::size_t t = 0; t < hours; ++t) {
        w.hour.push_back(static_cast<std::int64_t>(t % 24));
        w.T.push_back(20.0);
        w.sunrise.push_back(6);
        w.sunset.push_back(20);
        w.CO2.push_back(40.0);
        w.PAR.push_back(par);
    }
    w.water_balance_df = daily_table(static_cast<int>(days), irrigation);
    return w;
}

TEST(WaterSetup, BuildsTheSoilAndSeedsTheRoots) {
    const WaterBalanceSetup wb = sylvara::setup_water_module(soil_cfg(), weather(48, 2), root_allometry());
    ASSERT_TRUE(wb.water_module);
    const auto& soil = wb.water_module->soil();
    EXPECT_EQ(soil.n_layers, 2);
    EXPECT_EQ(soil.layer_thickness, (std::vector<double>{5.0, 20.0}));
    EXPECT_EQ(soil.soil_hospitality_factor, (std::vector<double>{1.0, 0.6}));
    EXPECT_DOUBLE_EQ(soil.runoff_curve_number, 75.0);
    EXPECT_DOUBLE_EQ(soil.min_air_porosity, 0.02);
    // ll + 0.7 × (dul − ll)
    EXPECT_NEAR(wb.water_module->state.soil_water[0], 0.24, 1e-12);
    // 0.2 × pltpop 3 / 5 cm in the top layer only.
    EXPECT_NEAR(wb.water_module->state.root_length_density[0], 0.12, 1e-12);
    EXPECT_EQ(wb.water_module->state.root_length_density[1], 0.0);
    // The rooting depth starts at the bottom of the top layer, the one layer that was given roots.
    EXPECT_EQ(wb.water_module->state.rooting_depth, 5.0);
    EXPECT_NEAR(wb.rlwr, 200.0 / std::numbers::pi, 1e-9);
    EXPECT_EQ(wb.pltpop, 3.0);
    EXPECT_EQ(wb.rwumx, 0.03);
    EXPECT_EQ(wb.sw_stress_threshold, 0.9);
    EXPECT_EQ(wb.sw_stress_k, 5.0);
}

// The keys sit beside the soil section. An initial fraction of 1 fills the second layer to its dul
// of 0.32, and 0 leaves it at its ll of 0.12, which pins both ends of the interpolation.
TEST(WaterSetup, TakesTheOptionalKeysFromTheSection) {
    const Value cfg = soil_cfg("initial_sw_fraction: 1\npltpop: 25\nrwumx: 0.05\nsw_stress_threshold: 0.8\n"
                               "sw_stress_k: 3\n");
    const WaterBalanceSetup wb = sylvara::setup_water_module(cfg, weather(24, 1), root_allometry());
    EXPECT_NEAR(wb.water_module->state.soil_water[1], 0.32, 1e-12);
    EXPECT_EQ(wb.pltpop, 25.0);
    EXPECT_EQ(wb.rwumx, 0.05);
    EXPECT_EQ(wb.sw_stress_threshold, 0.8);
    EXPECT_EQ(wb.sw_stress_k, 3.0);
    const Value dry = soil_cfg("initial_sw_fraction: 0\n");
    EXPECT_NEAR(sylvara::setup_water_module(dry, weather(24, 1), root_allometry()).water_module->state.soil_water[1],
                0.12, 1e-12);
}

// The expected number of days is the number of hours over 24, rounded up.
struct AggregateCase {
    std::size_t hours;
    std::size_t days;
};

// With 49 hours the third day holds row 48 alone, so its maximum and minimum are both 48. The
// daily table has a single row in each case, so the number of days must come from the hourly rows.
TEST(WaterSetup, AggregatesTheHoursIntoDaysCountingAPartialLastDay) {
    for (const AggregateCase c : {AggregateCase{49, 3}, AggregateCase{48, 2}, AggregateCase{1, 1}}) {
        WeatherData w = weather(c.hours, 1);
        for (std::size_t t = 0; t < c.hours; ++t) w.T[t] = static_cast<double>(t);
        const WaterBalanceSetup wb = sylvara::setup_water_module(soil_cfg(), w, root_allometry());
        ASSERT_EQ(wb.tmax.size(), c.days);
        // T rises every hour: the last day spans its first hour to the last row.
        EXPECT_EQ(wb.tmax.back(), static_cast<double>(c.hours - 1));
        EXPECT_EQ(wb.tmin.back(), static_cast<double>(24 * (c.days - 1)));
    }
}

TEST(WaterSetup, SolarRadiationFromPar) {
    WeatherData w = weather(48, 2, 1000.0);
    // The second day alternates 500 and 0, a mean of 250. That is a quarter of the first day's
    // 1000, and the expected radiation is a quarter as well: 42.0131 / 4 = 10.5033.
    for (std::size_t h = 24; h < 48; ++h) w.PAR[h] = (h - 24) % 2 == 0 ? 500.0 : 0.0;
    const WaterBalanceSetup wb = sylvara::setup_water_module(soil_cfg(), w, root_allometry());
    EXPECT_NEAR(wb.srad[0], 42.0131, 5e-5);
    EXPECT_NEAR(wb.srad[1], 10.5033, 5e-5);
}

// One day of hours goes with three or four daily rows: the daily columns keep the length of their
// table. Without an irrigation column the series is still filled, with one zero per row, so later
// lookups need no special case.
TEST(WaterSetup, DailyColumnsWithAndWithoutIrrigation) {
    const WaterBalanceSetup with = sylvara::setup_water_module(soil_cfg(), weather(24, 3, 0.0, true), root_allometry());
    EXPECT_EQ(with.extra_rain, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(with.extra_irr, (std::vector<double>{0.0, 2.0, 4.0}));
    EXPECT_EQ(with.extra_tdew, (std::vector<double>{5.0, 5.0, 5.0}));
    EXPECT_EQ(with.extra_windsp, (std::vector<double>{100.0, 100.0, 100.0}));
    const WaterBalanceSetup without =
        sylvara::setup_water_module(soil_cfg(), weather(24, 4, 0.0, false), root_allometry());
    EXPECT_EQ(without.extra_irr, (std::vector<double>(4, 0.0)));
}

TEST(WaterSetup, EveryRequiredSoilKeyIsNamedWhenMissing) {
    for (const char* key : {"nlayr", "dlayr", "ds", "ll", "dul", "sat", "swcn", "swcon", "cn", "msalb", "shf"}) {
        // A fresh configuration per key, so that an earlier erase does not carry over.
        Value cfg = soil_cfg();
        cfg.as_map()["soil"].as_map().erase(key);
        try {
            sylvara::setup_water_module(cfg, weather(24, 1), root_allometry());
            ADD_FAILURE() << "accepted a soil without " << key;
        } catch (const platform::KeyError& e) {
            // The quotes are part of the search: a bare cn would also be found in a message about
            // swcn.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + key + "'"), std::string::npos) << e.what();
        }
    }
    // A configuration without any soil section ends in the same error type as a single missing
    // key.
    EXPECT_THROW(sylvara::setup_water_module(platform::parse_yaml("pltpop: 3\n"), weather(24, 1), root_allometry()),
                 platform::KeyError);
}

// Top-level keys are reported under water_balance, and a list entry with its zero-based index. The
// quoted '0x10' is text and must be refused, not read as 16.
TEST(WaterSetup, RefusesValuesThatAreNotNumbersNamingTheKey) {
    struct Case {
        const char* extra;
        const char* key;
    };
    for (const Case c : {Case{"pltpop: many\n", "water_balance.pltpop"}, Case{"rwumx: [1]\n", "water_balance.rwumx"},
                         Case{"pltpop: '0x10'\n", "water_balance.pltpop"}}) {
        try {
            sylvara::setup_water_module(soil_cfg(c.extra), weather(24, 1), root_allometry());
            ADD_FAILURE() << c.extra;
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
    Value cfg = soil_cfg();
    cfg.as_map()["soil"].as_map()["ll"] = Value(Value::List{Value(0.1), Value("dry")});
    try {
        sylvara::setup_water_module(cfg, weather(24, 1), root_allometry());
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("soil.ll[1]"), std::string::npos) << e.what();
    }
}

// Radius and density both multiply into the root cross-section that rlwr divides by, so a zero in
// either one has to be refused.
TEST(WaterSetup, RefusesWeatherWithoutItsDailySheetAndAZeroRootCrossSection) {
    WeatherData w = weather(24, 1);
    w.water_balance_df.reset();
    EXPECT_THROW(sylvara::setup_water_module(soil_cfg(), w, root_allometry()), platform::KeyError);
    EXPECT_THROW(sylvara::setup_water_module(soil_cfg(), weather(24, 1), root_allometry(0.0, 0.5)),
                 platform::ValueError);
    EXPECT_THROW(sylvara::setup_water_module(soil_cfg(), weather(24, 1), root_allometry(0.1, 0.0)),
                 platform::ValueError);
}

// Gives the hourly series 20 days and the daily sheet 10, so that days 10 to 19 exist in one and
// not in the other.
class WaterWeatherInputs : public ::testing::Test {
protected:
    // 20 days of hourly weather, 10 daily rows with rain 12 mm on day 3.
    void SetUp() override {
        w = weather(24 * 20, 10);
        // The whole part is the day and the hundredths are the hour: day 12 runs from 12.00 to
        // 12.23, so a wrong row can be read off the value.
        for (std::size_t t = 0; t < w.T.size(); ++t) w.T[t] = static_cast<double>(t / 24) + 0.01 * (t % 24);
        // Column 0 is the rain and column 1 the dew point. Both cells must be set before the setup
        // below, which takes its daily series from this table.
        w.water_balance_df->at(3, 0) = Cell::real(12.0);
        w.water_balance_df->at(9, 1) = Cell::real(7.5);
        wb = sylvara::setup_water_module(soil_cfg(), w, root_allometry());
    }
    WeatherData w;
    WaterBalanceSetup wb;
};

// Steps 72 to 95 are day 3, and 12 mm over 24 steps is 0.5 mm. A longer step takes a larger share
// of the day's rain, but the day is still t / 24: with a step of 0.5 days, step 72 gets half of
// day 3's 12 mm.
TEST_F(WaterWeatherInputs, SpreadsTheDaysRainOverItsSteps) {
    for (std::int64_t t = 72; t < 96; ++t) EXPECT_DOUBLE_EQ(sylvara::build_water_weather_inputs(t, wb, w).rain, 0.5);
    EXPECT_DOUBLE_EQ(sylvara::build_water_weather_inputs(72, wb, w, 1.0).rain, 12.0);
    EXPECT_DOUBLE_EQ(sylvara::build_water_weather_inputs(72, wb, w, 0.5).rain, 6.0);
    // Irrigation of day 2 is 4 mm.
    EXPECT_DOUBLE_EQ(sylvara::build_water_irrigation(50, wb), 4.0 / 24.0);
    EXPECT_DOUBLE_EQ(sylvara::build_water_irrigation(50, wb, 1.0), 4.0);
}

TEST_F(WaterWeatherInputs, ClampsEachDailyAxisOnItsOwn) {
    // Step 293 is hour 5 of day 12, inside the hourly series but past the daily sheet, whose last
    // row is 9.
    const std::int64_t t = 24 * 12 + 5;
    const sylvara::WeatherInputs in = sylvara::build_water_weather_inputs(t, wb, w);
    EXPECT_EQ(in.dew_point_temp, 7.5);               // row 9 of the daily sheet
    EXPECT_DOUBLE_EQ(in.rain, 9.0 / 24.0);            // rain of row 9
    EXPECT_DOUBLE_EQ(in.temp_max, 12.23);            // day 12 of the hourly series
    EXPECT_DOUBLE_EQ(in.temp_min, 12.0);
    EXPECT_DOUBLE_EQ(in.temp_avg, 12.05);            // the hour itself
    EXPECT_DOUBLE_EQ(sylvara::build_water_irrigation(t, wb), 18.0 / 24.0);
    // Past the hourly series is an error, not a clamp.
    EXPECT_THROW(sylvara::build_water_weather_inputs(24 * 20, wb, w), platform::IndexError);
}

// The CO2 input is proportional to the series until it meets a floor: 40 gives 394.77, so 10 would
// give about 99 and is raised to 200. The change made after the setup takes effect because the
// builder reads the hourly weather directly.
TEST_F(WaterWeatherInputs, Co2AndDayOfYear) {
    EXPECT_NEAR(sylvara::build_water_weather_inputs(0, wb, w).co2, 394.7693, 5e-5);
    w.CO2[1] = 10.0;
    EXPECT_EQ(sylvara::build_water_weather_inputs(1, wb, w).co2, 200.0);
    EXPECT_EQ(sylvara::build_water_weather_inputs(0, wb, w).day_of_year, 1);
    EXPECT_EQ(sylvara::build_water_weather_inputs(0, wb, w).latitude, 0.0);
    // Day index 364 is day 365 of the year and index 365 wraps to 1, so the calendar has no leap
    // day.
    WeatherData year = weather(24 * 366, 1);
    const WaterBalanceSetup ywb = sylvara::setup_water_module(soil_cfg(), year, root_allometry());
    EXPECT_EQ(sylvara::build_water_weather_inputs(24 * 364, ywb, year).day_of_year, 365);
    EXPECT_EQ(sylvara::build_water_weather_inputs(24 * 365, ywb, year).day_of_year, 1);
}

// Supplies a fixed leaf area without building a plant. Its height is 0, so a canopy height of 33
// in the inputs can only have come from the arrays.
class FixedLeafArea : public sylvara::PlantTopologyView {
public:
    explicit FixedLeafArea(double area) : area_(area) {}
    double total_leaf_area() const override { return area_; }
    double plant_height() const override { return 0.0; }

private:
    double area_;
};

// Height is set at step 4 and the thermal times at step 5, because the inputs of step 5 take the
// canopy height from the step before and the thermal times from the step itself.
class WaterPlantInputs : public ::testing::Test {
protected:
    void SetUp() override {
        w = weather(48, 2);
        wb = sylvara::setup_water_module(soil_cfg("pltpop: 25\n"), w, root_allometry());
        arrays.plant_height[4] = 33.0;
        arrays.Thrm[5] = 0.7;
        arrays.CumThrm[5] = 120.0;
    }
    // Shortcut with an hourly step, emergence at step 3 and a stress factor of 0.8; the tests vary
    // just what they are about.
    sylvara::PlantInputs at(std::int64_t t, double dt = 1.0 / 24.0, std::int64_t emergence = 3) {
        return sylvara::build_water_plant_inputs(t, wb, FixedLeafArea(800.0), arrays, 0.8, emergence, dt);
    }
    WeatherData w;
    WaterBalanceSetup wb;
    sylvara::SimulationArrays arrays{10};
};

// With 25 plants per m², each has 10000 / 25 = 400 cm² of ground. The healthy index is the leaf
// area index scaled by the healthy area of this step over the functional area of the previous one:
// 2 × 50 / 100 = 1. While the functional area is still 0 that ratio cannot be formed, and the
// plain index is used.
TEST_F(WaterPlantInputs, LeafAreaIndexFromTheGroundAreaPerPlant) {
    const sylvara::PlantInputs p = at(5);
    EXPECT_DOUBLE_EQ(p.leaf_area_index, 2.0);  // 800 cm² on 400 cm²
    EXPECT_DOUBLE_EQ(p.healthy_leaf_area_index, 2.0);  // no functional area yet
    EXPECT_EQ(p.canopy_height, 33.0);
    EXPECT_EQ(p.daily_thermal_time, 0.7);
    EXPECT_EQ(p.cumulative_thermal_time, 120.0);
    EXPECT_EQ(p.plant_population, 25.0);
    EXPECT_EQ(p.root_length_weight_ratio, wb.rlwr);
    EXPECT_EQ(p.max_root_water_uptake, wb.rwumx);
    EXPECT_EQ(p.water_stress_factor, 0.8);
    EXPECT_FALSE(p.no3.has_value());
    arrays.functional_area[4] = 100.0;
    arrays.healthy_functional_area[5] = 50.0;
    EXPECT_DOUBLE_EQ(at(5).healthy_leaf_area_index, 1.0);
    arrays.healthy_functional_area[5] = 150.0;  // no upper cap
    EXPECT_DOUBLE_EQ(at(5).healthy_leaf_area_index, 3.0);
}

TEST_F(WaterPlantInputs, RootGrowthRateFromTheRootMassSeries) {
    struct Case {
        double prev, now, dt, expected;
    };
    for (const Case c : {Case{2.0, 2.0, 1.0 / 24.0, 0.01}, Case{0.0, 0.0, 1.0 / 24.0, 1e-06},
                         Case{1.00, 1.01, 1.0 / 24.0, 0.24}, Case{3.0, 2.0, 1.0, 0.01}}) {
        arrays.root_mass[3] = c.prev;
        arrays.root_mass[4] = c.now;
        EXPECT_NEAR(at(5, c.dt).root_growth_rate, c.expected, 1e-9) << c.prev << " -> " << c.now;
    }
    // At step 1 the previous two steps are both step 0.
    arrays.root_mass[0] = 2.0;
    EXPECT_NEAR(at(1).root_growth_rate, 0.01, 1e-12);
}

// The seed's root mass appears at emergence, after steps that hold 0: the
// step after emergence sees no growth (the rate of an unchanged mass), and
// the next one the growth since emergence.
TEST_F(WaterPlantInputs, TheSeedRootMassIsNoGrowth) {
    arrays.root_mass[3] = 0.0;  // before emergence
    arrays.root_mass[4] = 0.1;  // the seed's, at emergence
    arrays.root_mass[5] = 0.101;
    // The earlier step is held at emergence, so both readings are step 4. One step later the
    // readings are steps 4 and 5, and 0.001 × 24 = 0.024 is real growth.
    EXPECT_NEAR(at(5, 1.0 / 24.0, 4).root_growth_rate, 0.1 * 0.005, 1e-12);
    EXPECT_NEAR(at(6, 1.0 / 24.0, 4).root_growth_rate, 0.001 * 24.0, 1e-12);
    // Before emergence the two previous steps are read as they stand.
    EXPECT_NEAR(at(5, 1.0 / 24.0, 7).root_growth_rate, 0.1 * 24.0, 1e-12);
}

// The stage switches at the emergence step itself. Step 0 has no step before it to read, and step
// 10 is past the end of arrays of length 10.
TEST_F(WaterPlantInputs, GrowthStageFromEmergenceOnAndStepBounds) {
    EXPECT_EQ(at(3, 1.0 / 24.0, 3).growth_stage, 9);
    EXPECT_EQ(at(2, 1.0 / 24.0, 3).growth_stage, 1);
    EXPECT_THROW(at(0), platform::IndexError);
    EXPECT_THROW(at(10), platform::IndexError);
}

// The bundled soils with the bundled weather: 120 days of hourly water steps
// keep every layer's water within its physical range and close the balance.
TEST(BundledWaterBalance, RunsA120DaySeasonOnEverySoil) {
    const std::filesystem::path shared = std::filesystem::path(TORVALIN_SOURCE_DIR) / "data/Zazed_Ezez/shared";
    struct Case {
        const char* soil;
        const char* weather;
    };
    for (const Case c : {Case{"field", "weather_field.xlsx"}, Case{"greenhouse", "weather_greenhouse.xlsx"},
                         Case{"pots", "weather_greenhouse.xlsx"}}) {
        SCOPED_TRACE(c.soil);
        const Value cfg =
            sylvara::load_water_balance_params(shared / ("parameters_water_balance_" + std::string(c.soil) + ".yml"));
        // One row more than the 2880 hours, because the loop starts at step 1 and reads the step
        // before.
        const std::int64_t input_size = 120 * 24 + 1;
        const WeatherData w = sylvara::load_weather_data(shared, c.weather, true, input_size);
        const WaterBalanceSetup wb = sylvara::setup_water_module(cfg, w, root_allometry(0.02, 0.15));
        sylvara::SimulationArrays arrays(input_size);
        const auto& soil = wb.water_module->soil();
        // Roots gain the same mass each step, so the uptake side sees a growing plant.
        for (std::int64_t t = 0; t < input_size; ++t) arrays.root_mass[static_cast<std::size_t>(t)] = 0.1 + 1e-4 * t;
        double swfac = 1.0;
        for (std::int64_t t = 1; t < input_size; ++t) {
            // Storage in mm, summed before the call to step() so that it can be compared with the
            // water content returned by it.
            const double before = [&] {
                double s = 0.0;
                for (std::int64_t l = 0; l < soil.n_layers; ++l)
                    s += wb.water_module->state.soil_water[l] * soil.layer_thickness[l] * 10.0;
                return s;
            }();
            const auto weather_in = sylvara::build_water_weather_inputs(t, wb, w);
            const auto plant_in = sylvara::build_water_plant_inputs(t, wb, FixedLeafArea(1500.0), arrays, swfac, 1,
                                                                    sylvara::HOUR_STEP_DAYS);
            const double irrigation = sylvara::build_water_irrigation(t, wb);
            const auto r = wb.water_module->step(weather_in, plant_in, irrigation, sylvara::HOUR_STEP_DAYS);
            // Fed back into the plant inputs of the next step, which makes the order of the steps
            // matter.
            swfac = r.water_stress_factor;
            double after = 0.0;
            for (std::int64_t l = 0; l < soil.n_layers; ++l) {
                const double sw = r.soil_water[l];
                ASSERT_GE(sw, 0.0) << t;
                ASSERT_LE(sw, soil.sat_water_content[l] + 1e-9) << t;
                after += sw * soil.layer_thickness[l] * 10.0;
            }
            const double in = weather_in.rain + irrigation;
            // Transpiration is a daily rate and is multiplied by the step length; the other terms
            // are already amounts for the step. The zero-floor gain is water that entered the
            // balance without rain or irrigation, so it is subtracted from the losses.
            const double out = r.runoff + r.total_drainage + r.actual_soil_evap +
                               r.actual_transpiration * sylvara::HOUR_STEP_DAYS - r.zero_floor_gain;
            ASSERT_NEAR(after - before, in - out, 1e-6) << "step " << t;
            ASSERT_GE(swfac, 0.0);
            ASSERT_LE(swfac, 1.0);
        }
    }
}

}  // namespace
