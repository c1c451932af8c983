#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/core/errors.h"
#include "src/modules/water_module/evapotranspiration.h"
#include "water_test_support.h"

namespace {

using sylvara::_vpslop;
using sylvara::_vpsat;
using sylvara::CropType;
using sylvara::EvapotranspirationModel;
using sylvara::PETMethod;
using sylvara::SoilEvapMethod;
using sylvara::WeatherInputs;

WeatherInputs weather(double tmax, double tmin, double tavg, double srad, double tdew, double wind_km_d) {
    WeatherInputs w;
    w.temp_max = tmax;
    w.temp_min = tmin;
    w.temp_avg = tavg;
    w.solar_radiation = srad;
    w.dew_point_temp = tdew;
    w.wind_speed = wind_km_d;
    return w;
}

// Dew point whose saturation vapour pressure is `ea_kpa`.
double dew_point_for(double ea_kpa) {
    const double x = std::log(ea_kpa * 1000.0 / 610.8);
    return 237.3 * x / (17.27 - x);
}

// FAO-56 (Allen et al. 1998): Example 17, Bangkok, April (monthly), and
// Example 18, Brussels, 6 July (daily). Inputs as published; Rs is the
// published solar radiation derived from the sunshine hours.
struct FaoCase {
    const char* name;
    double tmax, tmin, tmean, ea_kpa, u2_ms, rs;
    double delta_kpa, gamma_kpa, vpd_kpa, rn, eto;
    double rn_tolerance;
    double vpd_rounding;  // the published value's rounding: half a unit of its last digit, or one unit where
                          // it is the difference of two rounded pressures
};

const FaoCase kFaoCases[] = {
    {"Bangkok", 34.8, 25.6, 30.2, 2.85, 2.0, 22.65, 0.246, 0.0674, 1.57, 14.33, 5.72, 0.01, 0.005},
    // The model's cloudiness factor takes a fixed clear-sky radiation of
    // 27.75 MJ/m²/d where FAO-56 uses 30.90 for Brussels in July, so its net
    // longwave loss is larger and its net radiation 4.9 % lower.
    {"Brussels", 21.5, 12.3, 16.9, 1.409, 2.078, 22.07, 0.122, 0.0666, 0.589, 13.28, 3.9, 0.05, 0.001},
};

class FaoExample : public testing::TestWithParam<FaoCase> {};

TEST_P(FaoExample, PenmanMonteithMatchesPublishedResults) {
    const FaoCase& c = GetParam();
    EvapotranspirationModel et(watertest::uniform_soil(1), PETMethod::PENMAN_MONTEITH);
    const WeatherInputs w = weather(c.tmax, c.tmin, c.tmean, c.rs, dew_point_for(c.ea_kpa), c.u2_ms * 86.4);

    const double eto = et._petpen(w);
    EXPECT_NEAR(eto, c.eto, 0.05 * c.eto) << c.name;

    // Where the model and the paper compute a term alike, it matches the
    // published value at the paper's rounding (half a unit of its last digit).
    const auto terms = et.penman_monteith_terms(w, 100.0);
    EXPECT_NEAR(_vpslop(c.tmean) / 1000.0, c.delta_kpa, 0.0005) << c.name;
    EXPECT_NEAR(terms.vapor_pressure_deficit / 1000.0, c.vpd_kpa, c.vpd_rounding) << c.name;
    // 2 m wind: 208 / u2 s/m; the grass surface rl / (0.5 LAI) with rl 100 s/m
    // and LAI 24 h = 2.88 is the paper's 70 s/m.
    EXPECT_NEAR(terms.aerodynamic_resistance, 208.0 / c.u2_ms, 0.5) << c.name;
    EXPECT_NEAR(terms.surface_resistance, 100.0 / (0.5 * 24 * 0.12), 1e-9) << c.name;
    EXPECT_NEAR(terms.surface_resistance, 70.0, 0.6) << c.name;
    // The equation itself averages the slopes at the two extremes, which
    // lies within 3 % of the slope at the mean temperature; its psychrometric
    // constant takes a fixed pressure; its net radiation a fixed clear-sky
    // radiation (above).
    EXPECT_NEAR(terms.slope / 1000.0, c.delta_kpa, 0.03 * c.delta_kpa) << c.name;
    EXPECT_NEAR(terms.psychrometric_constant / 1000.0, c.gamma_kpa, 0.01 * c.gamma_kpa) << c.name;
    EXPECT_NEAR(terms.net_radiation, c.rn, c.rn_tolerance * c.rn) << c.name;
    // With the model's own terms, the paper's equation 6 (Cn 900, Cd 0.34,
    // no soil heat flux) gives the model's result within 1 %: its full form
    // differs only in the air density and heat capacity it spells out.
    const double delta = terms.slope / 1000.0;
    const double gamma = terms.psychrometric_constant / 1000.0;
    const double fao = (0.408 * delta * terms.net_radiation +
                        gamma * 900.0 / (c.tmean + 273.0) * c.u2_ms * terms.vapor_pressure_deficit / 1000.0) /
                       (delta + gamma * (1.0 + 0.34 * c.u2_ms));
    EXPECT_NEAR(eto, fao, 0.01 * fao) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Fao56, FaoExample, testing::ValuesIn(kFaoCases),
                         [](const testing::TestParamInfo<FaoCase>& info) { return std::string(info.param.name); });

TEST(EvapotranspirationModel, DefaultsFromSoilAlone) {
    EvapotranspirationModel et(watertest::uniform_soil(2));
    EXPECT_EQ(et.pet_method, PETMethod::PRIESTLEY_TAYLOR);
    EXPECT_EQ(et.soilev_method, SoilEvapMethod::RITCHIE);
    EXPECT_EQ(et.crop_type, CropType::C4);
    EXPECT_EQ(et.extinction_coeff_evap, 0.4);
    EXPECT_EQ(et.extinction_coeff_trans, 0.4);
    EXPECT_EQ(et.stage1_evap_limit, 6.0);
    EXPECT_EQ(et.wind_measurement_height, 2.0);
    EXPECT_EQ(et.cumul_evap_stage1, 0.0);
    EXPECT_EQ(et.cumul_evap_stage2, 0.0);
    EXPECT_EQ(et.evap_time_index, 0.0);
    EXPECT_EQ(et.last_stomatal_resistance, 100.0);
    EXPECT_EQ(sylvara::value_text(PETMethod::PENMAN_MONTEITH), "F");
    EXPECT_EQ(sylvara::value_text(SoilEvapMethod::SULEIMAN_RITCHIE), "S");
    EXPECT_EQ(sylvara::value_text(CropType::C3), "C3");
}

TEST(VapourPressure, TetensAndSlope) {
    EXPECT_DOUBLE_EQ(_vpsat(0.0), 610.8);
    EXPECT_NEAR(_vpsat(20.0), 2337.8, 0.5);
    EXPECT_DOUBLE_EQ(_vpslop(20.0), 4098.0 * _vpsat(20.0) / (257.3 * 257.3));
}

TEST(PriestleyTaylor, TemperatureFactorsAndFloor) {
    const auto soil = watertest::uniform_soil(1);
    EvapotranspirationModel et(soil);
    const double lai = 1.5;
    const double albedo = 0.23 - (0.23 - soil.bare_soil_albedo) * std::exp(-0.75 * lai);
    struct Case {
        double tmax, factor;
    } cases[] = {{35.0, 1.1}, {5.0, 1.1}, {20.0, 1.1}, {40.0, 1.35}, {0.0, 0.01 * std::exp(3.6)}};
    for (const Case& c : cases) {
        const WeatherInputs w = weather(c.tmax, c.tmax - 10.0, c.tmax - 5.0, 20.0, 0.0, 100.0);
        const double td = 0.6 * c.tmax + 0.4 * (c.tmax - 10.0);
        const double eeq = 20.0 * 23.923 * (0.000204 - 0.000183 * albedo) * (td + 29.0);
        EXPECT_NEAR(et._petpt(w, lai), std::max(eeq * c.factor, 0.0001), 1e-12) << c.tmax;
    }
    EXPECT_EQ(et._petpt(weather(25.0, 15.0, 20.0, 0.0, 10.0, 100.0), lai), 0.0001);
    // A bare soil takes the soil's albedo.
    const WeatherInputs w = weather(25.0, 15.0, 20.0, 20.0, 10.0, 100.0);
    EXPECT_NEAR(et._petpt(w, 0.0), 20.0 * 23.923 * (0.000204 - 0.000183 * 0.15) * (21.0 + 29.0) * 1.1, 1e-12);
    // The method is chosen by the member; the stomatal resistance stays.
    EXPECT_EQ(et._compute_pet(w, 9.0, lai, 1.0, 1e-5), et._petpt(w, lai));
    EXPECT_EQ(et.last_stomatal_resistance, 100.0);
}

TEST(PenmanMonteith, StomatalResistanceFollowsAba) {
    EvapotranspirationModel et(watertest::uniform_soil(1), PETMethod::PENMAN_MONTEITH);
    const WeatherInputs w = weather(28.0, 16.0, 22.0, 20.0, 12.0, 150.0);
    struct Case {
        std::optional<double> aba;
        double resistance;
    } cases[] = {{std::nullopt, 100.0}, {5e-7, 100.0}, {1e-6, 100.0}, {7e-6, 300.0},
                 {1.3e-5, 500.0},       {1e-4, 500.0}};
    double previous_et = 1e9;
    for (const Case& c : cases) {
        const double pet = et._compute_pet(w, 2.0, 2.0, 0.5, c.aba);
        EXPECT_NEAR(et.last_stomatal_resistance, c.resistance, 1e-9);
        EXPECT_LE(pet, previous_et + 1e-12);  // more closure, less water
        previous_et = pet;
    }
}

TEST(PenmanMonteith, WindFloorDryAirAndDarkness) {
    EvapotranspirationModel et(watertest::uniform_soil(1), PETMethod::PENMAN_MONTEITH);
    EXPECT_DOUBLE_EQ(et._petpen(weather(25, 15, 20, 18, 10, 0.0)), et._petpen(weather(25, 15, 20, 18, 10, 43.2)));
    const auto humid = et.penman_monteith_terms(weather(25, 15, 20, 18, 30.0, 100), 100.0);
    EXPECT_EQ(humid.vapor_pressure_deficit, 0.0);
    const auto dark = et.penman_monteith_terms(weather(25, 15, 20, 0.0, 10, 100), 100.0);
    EXPECT_GT(dark.net_radiation, 0.0);
    // Saturated air in the dark loses longwave radiation: the equation goes
    // below zero and the floor holds.
    EXPECT_LT(et.penman_monteith_terms(weather(25, 15, 20, 0.0, 45, 100), 100.0).reference_et, 0.0);
    EXPECT_EQ(et._petpen(weather(25, 15, 20, 0.0, 45, 100)), 0.0001);
}

TEST(PenmanMonteith, WindHeightAtDisplacementIsRefused) {
    EvapotranspirationModel et(std::make_shared<const sylvara::SoilLayerProperties>(watertest::uniform_soil(1)),
                               PETMethod::PENMAN_MONTEITH, SoilEvapMethod::RITCHIE, CropType::C4, 0.4, 0.4, 6.0, 0.05);
    EXPECT_THROW(et._petpen(weather(25, 15, 20, 18, 10, 100), 1e-5), platform::ValueError);
    EXPECT_EQ(et.last_stomatal_resistance, 100.0);
}

TEST(SoilEvaporation, PotentialShareUnderCanopy) {
    EvapotranspirationModel et(watertest::uniform_soil(1));
    EXPECT_EQ(et._compute_pse(5.0, 0.0), 5.0);
    EXPECT_DOUBLE_EQ(et._compute_pse(5.0, 2.0), 5.0 * std::exp(-0.8));
    et.extinction_coeff_evap = 0.0;
    EXPECT_DOUBLE_EQ(et._compute_pse(5.0, 1.0), 5.0 * 0.61);
    EXPECT_DOUBLE_EQ(et._compute_pse(5.0, 2.0), 5.0 / 1.1 * std::exp(-0.8));
    EXPECT_DOUBLE_EQ(et._compute_pse(5.0, 3.0), 5.0 / 1.1 * std::exp(-1.2));
    EXPECT_EQ(et._compute_pse(-1.0, 0.0), 0.0);
}

TEST(SoilEvaporation, AirDryLimitOfTheTopLayer) {
    // 40 cm top layer: air-dry fraction 0.862; the layer can give
    // (sw − 0.862 wp) × 400 mm.
    EvapotranspirationModel deep(watertest::uniform_soil(1, 40.0));
    EXPECT_NEAR(deep._compute_soilev(100.0, {0.1}, {0.0}, 0.0), (0.1 - 0.0862) * 400.0, 1e-9);
    EvapotranspirationModel thin(watertest::uniform_soil(1, 30.0));
    EXPECT_NEAR(thin._compute_soilev(100.0, {0.1}, {0.0}, 0.0), (0.1 - 0.09) * 300.0, 1e-9);
}

TEST(SoilEvaporation, WettingResetsTheStages) {
    const auto soil = watertest::uniform_soil(1);  // fc 0.30, wp 0.10, 10 cm
    struct Case {
        double sw, infiltration, dt;
        double stage1, stage2, time_index;  // after wetting and this step's evaporation of 0
    } cases[] = {
        {0.30, 5.0, 1.0, 0.0, 0.0, 0.0},          // at field capacity: all reset
        {0.27, 5.0, 1.0, 3.0, 0.0, 0.0},          // deficit 3 mm ≤ U
        {0.20, 5.0, 1.0, 6.0, 4.0, (4.0 / 3.5) * (4.0 / 3.5) + 1.0},  // deficit 10 > U: stage 2 at once
        {0.27, 0.5, 1.0, 2.0, 7.0, 8.0},          // exactly 0.5 × dt is no wetting
    };
    for (const Case& c : cases) {
        EvapotranspirationModel et(soil);
        et.cumul_evap_stage1 = 2.0;
        et.cumul_evap_stage2 = 7.0;
        et.evap_time_index = 8.0;
        et._compute_soilev(0.0, {c.sw}, {0.0}, c.infiltration, c.dt);
        EXPECT_NEAR(et.cumul_evap_stage1, c.stage1, 1e-12) << c.sw;
        if (c.stage1 < 6.0 && c.infiltration > 0.5) {
            EXPECT_EQ(et.cumul_evap_stage2, 0.0);
            EXPECT_EQ(et.evap_time_index, 0.0);
        } else {
            EXPECT_NEAR(et.evap_time_index, c.time_index, 1e-12) << c.sw;
        }
    }
}

TEST(SoilEvaporation, DeficitEqualToLimitEvaporatesByStageTwo) {
    EvapotranspirationModel et(watertest::uniform_soil(1));
    // Deficit (0.30 − 0.24) × 100 = 6 mm = U.
    const double e = et._compute_soilev(10.0, {0.24}, {0.0}, 5.0, 1.0);
    EXPECT_EQ(et.cumul_evap_stage1, 6.0);
    EXPECT_EQ(et.evap_time_index, 1.0);
    EXPECT_DOUBLE_EQ(e, 3.5);
    EXPECT_DOUBLE_EQ(et.cumul_evap_stage2, 3.5);
}

TEST(SoilEvaporation, StageOneOverflowAndDryTopLayer) {
    EvapotranspirationModel et(watertest::uniform_soil(1));
    et.cumul_evap_stage1 = 5.0;
    EXPECT_NEAR(et._compute_soilev(3.0, {0.25}, {0.0}, 0.0, 1.0), 2.2, 1e-12);
    EXPECT_NEAR(et.cumul_evap_stage2, 1.2, 1e-12);
    EXPECT_NEAR(et.evap_time_index, (1.2 / 3.5) * (1.2 / 3.5), 1e-12);
    EXPECT_EQ(et.cumul_evap_stage1, 6.0);

    // Exactly reaching U stays stage 1 for this step.
    EvapotranspirationModel exact(watertest::uniform_soil(1));
    exact.cumul_evap_stage1 = 3.0;
    EXPECT_EQ(exact._compute_soilev(3.0, {0.25}, {0.0}, 0.0, 1.0), 3.0);
    EXPECT_EQ(exact.cumul_evap_stage2, 0.0);
    EXPECT_EQ(exact.evap_time_index, 0.0);

    // A top layer at the air-dry limit gives nothing; the totals still run.
    EvapotranspirationModel dry(watertest::uniform_soil(1));
    EXPECT_EQ(dry._compute_soilev(4.0, {0.09}, {0.0}, 0.0, 1.0), 0.0);
    EXPECT_EQ(dry.cumul_evap_stage1, 4.0);
    dry.cumul_evap_stage1 = 6.0;
    EXPECT_EQ(dry._compute_soilev(4.0, {0.05}, {0.0}, 0.0, 1.0), 0.0);
    EXPECT_EQ(dry.evap_time_index, 1.0);
    EXPECT_DOUBLE_EQ(dry.cumul_evap_stage2, 3.5);
}

TEST(Transpiration, Co2RatioTable) {
    EvapotranspirationModel c4(watertest::uniform_soil(1));
    EvapotranspirationModel c3(watertest::uniform_soil(1));
    c3.crop_type = CropType::C3;
    EXPECT_DOUBLE_EQ(c4._tratio(330.0, 20.0, 200.0), 1.0);
    EXPECT_DOUBLE_EQ(c3._tratio(330.0, 20.0, 200.0), 1.0);
    struct Case {
        double co2, c3_ratio, c4_ratio;
    } cases[] = {{380.0, 0.992, 0.988}, {660.0, 0.948, 0.905}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c3._tratio(c.co2, 20.0, 200.0), c.c3_ratio, 1e-3) << c.co2;
        EXPECT_NEAR(c4._tratio(c.co2, 20.0, 200.0), c.c4_ratio, 1e-3) << c.co2;
    }
    EXPECT_GT(c3._tratio(200.0, 20.0, 200.0), 1.0);
    EXPECT_LE(c4._tratio(1.0, 20.0, 200.0), 2.0);
    // No wind is raised to 0.1 m/s: the same as 8.64 km/d.
    EXPECT_DOUBLE_EQ(c4._tratio(600.0, 20.0, 0.0), c4._tratio(600.0, 20.0, 8.64));
}

TEST(Transpiration, InterceptedShare) {
    EvapotranspirationModel et(watertest::uniform_soil(1));
    WeatherInputs w = weather(25, 15, 20, 18, 10, 200);
    w.co2 = 330.0;
    EXPECT_EQ(et._compute_trans(5.0, 0.0, w), 0.0);
    EXPECT_DOUBLE_EQ(et._compute_trans(5.0, 2.0, w), 5.0 * (1.0 - std::exp(-0.8)));
}

TEST(RootExtraction, WithLayerUptake) {
    auto soil = watertest::uniform_soil(3);
    soil.layer_thickness[2] = 0.0;
    EvapotranspirationModel et(soil);
    const std::vector<double> sw = {0.25, 0.10, 0.25};
    const std::vector<double> rwu = {0.2, 0.2, 0.1};
    // Below the threshold of total uptake: nothing.
    for (double x : et._compute_xtract(sw, sw, 5.0, 1e-6, 3, &rwu, 1.0)) EXPECT_EQ(x, 0.0);
    // Demand 2 mm of a supply of 0.5 cm: fraction 0.4; the dry layer and the
    // zero-thickness layer give nothing.
    const auto d = et._compute_xtract(sw, sw, 2.0, 0.5, 3, &rwu, 1.0);
    EXPECT_DOUBLE_EQ(d[0], -0.2 * 0.4 / 10.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 0.0);
    // More demand than ten times the supply is capped by a fraction of 1.
    const auto capped = et._compute_xtract(sw, sw, 50.0, 0.5, 3, &rwu, 1.0);
    EXPECT_DOUBLE_EQ(capped[0], -0.02);
    // A layer's extraction stops at its wilting point.
    const std::vector<double> big = {5.0, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(et._compute_xtract(sw, sw, 50.0, 0.5, 3, &big, 1.0)[0], -0.15);
}

TEST(RootExtraction, WithoutLayerUptakeSharedByAvailableWater) {
    EvapotranspirationModel et(watertest::uniform_soil(3));
    const std::vector<double> sw = {0.20, 0.15, 0.10};
    const auto d = et._compute_xtract(sw, sw, 2.0, 1.0, 3, nullptr, 1.0);
    // 0.2 cm shared 2:1:0.
    EXPECT_NEAR(d[0] * 10.0, -0.2 * 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(d[1] * 10.0, -0.2 / 3.0, 1e-12);
    EXPECT_EQ(d[2], 0.0);
    // Limited to each layer's own available water.
    const std::vector<double> dryish = {0.1001, 0.10, 0.10};
    EXPECT_NEAR(et._compute_xtract(dryish, dryish, 20.0, 1.0, 3, nullptr, 1.0)[0], -0.0001, 1e-15);
    const std::vector<double> wilted = {0.10, 0.05, 0.10};
    for (double x : et._compute_xtract(wilted, wilted, 2.0, 1.0, 3, nullptr, 1.0)) EXPECT_EQ(x, 0.0);
}

TEST(DailyChain, JoinsTheParts) {
    EvapotranspirationModel et(watertest::uniform_soil(2), PETMethod::PENMAN_MONTEITH);
    const WeatherInputs w = weather(28, 16, 22, 20, 12, 150);
    const std::vector<double> sw = {0.25, 0.25};
    const std::vector<double> rwu = {0.1, 0.1};

    const auto no_roots = et.compute_daily_et(w, sw, {0, 0}, 2.0, 2.0, 0.5, 0.0, 0.0, &rwu, 1.0);
    EXPECT_GT(no_roots.potential_transpiration, 0.0);
    EXPECT_EQ(no_roots.actual_transpiration, 0.0);
    for (double x : no_roots.sw_delta_extraction) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(no_roots.actual_et, no_roots.actual_transpiration + no_roots.actual_soil_evap);

    EvapotranspirationModel hourly(watertest::uniform_soil(2), PETMethod::PENMAN_MONTEITH);
    const auto r = hourly.compute_daily_et(w, sw, {0, 0}, 2.0, 2.0, 0.5, 0.2, 0.0, &rwu, 1.0 / 24.0);
    EXPECT_DOUBLE_EQ(r.potential_et, no_roots.potential_et);  // still a daily rate
    EXPECT_DOUBLE_EQ(r.potential_soil_evap, r.potential_et * std::exp(-0.8));
    EXPECT_NEAR(r.actual_soil_evap, r.potential_soil_evap / 24.0, 1e-12);  // the hour's amount
    EXPECT_LE(r.actual_transpiration, r.potential_transpiration);
    double extracted_mm = 0.0;
    for (double x : r.sw_delta_extraction) extracted_mm -= x * 100.0;
    EXPECT_NEAR(extracted_mm, r.actual_transpiration / 24.0, 1e-12);
    // The total is a daily rate as well: over the hour it is the water that
    // left the soil, evaporated and extracted.
    ASSERT_GT(r.actual_soil_evap, 0.0);
    EXPECT_NEAR(r.actual_et / 24.0, r.actual_soil_evap + extracted_mm, 1e-12);
}

TEST(DailyChain, TranspirationIsTheWaterTheRootsTook) {
    // The top layer is at its wilting point: its share of the uptake finds
    // no water, so the plant transpires only what the second layer gives.
    EvapotranspirationModel et(watertest::uniform_soil(2));
    const WeatherInputs w = weather(30, 18, 24, 25, 10, 200);
    const std::vector<double> sw = {0.10, 0.25};
    const std::vector<double> rwu = {0.3, 0.1};
    const auto r = et.compute_daily_et(w, sw, {0, 0}, 4.0, 4.0, 0.5, 0.4, 0.0, &rwu, 1.0);
    ASSERT_GT(r.potential_transpiration, 1.0);
    const double demand = std::min(r.potential_transpiration, 4.0);
    EXPECT_EQ(r.sw_delta_extraction[0], 0.0);
    EXPECT_NEAR(r.actual_transpiration, -r.sw_delta_extraction[1] * 100.0, 1e-12);
    EXPECT_NEAR(r.actual_transpiration, demand * 0.25, 1e-12);
    EXPECT_EQ(r.actual_et, r.actual_transpiration + r.actual_soil_evap);
}

}  // namespace
