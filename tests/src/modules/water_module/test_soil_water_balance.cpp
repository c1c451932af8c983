#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/errors.h"
#include "src/modules/water_module/soil_water_balance.h"
#include "water_test_support.h"

namespace {

using sylvara::SoilWaterBalance;
using sylvara::WaterBalanceRates;

double profile_mm(const sylvara::SoilLayerProperties& s, const std::vector<double>& sw) {
    double mm = 0.0;
    for (std::size_t l = 0; l < static_cast<std::size_t>(s.n_layers); ++l) mm += sw[l] * s.layer_thickness[l] * 10.0;
    return mm;
}

TEST(SoilWaterBalance, RefusesProfilesItCannotIndex) {
    auto none = watertest::uniform_soil(1);
    none.n_layers = 0;
    EXPECT_THROW(SoilWaterBalance{none}, platform::ValueError);
    auto short_field = watertest::uniform_soil(3);
    short_field.field_capacity.pop_back();
    try {
        SoilWaterBalance wb(short_field);
        FAIL();
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("field_capacity"), std::string::npos);
    }
    auto flat = watertest::uniform_soil(2);
    flat.layer_thickness[1] = 0.0;
    EXPECT_THROW(SoilWaterBalance{flat}, platform::ValueError);
    for (double cn : {0.0, 100.5, 780.0}) {
        auto bad_cn = watertest::uniform_soil(2);
        bad_cn.runoff_curve_number = cn;
        EXPECT_THROW(SoilWaterBalance{bad_cn}, platform::ValueError) << cn;
    }
}

TEST(Snow, AccumulationAndMelt) {
    SoilWaterBalance wb(watertest::uniform_soil(1));
    struct Case {
        double rain, tmax, snow, dt, water, snow_new;
    } cases[] = {
        {10.0, 1.0, 3.0, 1.0, 0.0, 13.0},   // at 1 °C everything stays as snow
        {10.0, 5.0, 3.0, 1.0, 13.0, 0.0},   // melt of 9 mm limited to the 3 mm pack
        {4.0, 12.0, 0.0, 1.0, 4.0, 0.0},    // no pack: the rain
        {0.0, 5.0, 10.0, 0.5, 2.5, 7.5},    // half a day melts half the daily 5 mm
        {2.0, 5.0, 10.0, 0.5, 5.3, 6.7},    // rain of the step adds 0.4 × rain
    };
    for (const Case& c : cases) {
        const auto [water, snow_new] = wb._compute_snowfall(c.rain, c.tmax, c.snow, c.dt);
        EXPECT_NEAR(water, c.water, 1e-12) << c.tmax << " " << c.dt;
        EXPECT_NEAR(snow_new, c.snow_new, 1e-12) << c.tmax << " " << c.dt;
        EXPECT_NEAR(c.rain - (snow_new - c.snow), water, 1e-12);
    }
}

// Soil water that sets the initial abstraction ratio to exactly 0.2 (two top
// layers each with a term of 2/3), so the runoff is the textbook SCS one.
TEST(Runoff, CurveNumberEquationTable) {
    const double cns[] = {55.0, 70.0, 75.0, 85.0, 95.0};
    const double rains[] = {2.0, 10.0, 25.0, 60.0, 150.0};
    for (double cn : cns) {
        auto soil = watertest::uniform_soil(3);
        soil.runoff_curve_number = cn;
        SoilWaterBalance wb(soil);
        const double sw_term = 0.45 - (2.0 / 3.0) * (0.45 - 0.05);
        const std::vector<double> sw = {sw_term, sw_term, 0.05};
        const double s = 25400.0 / cn - 254.0;
        for (double p : rains) {
            const double expected = p > 0.2 * s ? (p - 0.2 * s) * (p - 0.2 * s) / (p + 0.8 * s) : 0.0;
            EXPECT_NEAR(wb._compute_runoff(sw, p), expected, 1e-9 * std::max(1.0, expected)) << cn << " " << p;
        }
    }
}

TEST(Runoff, WorkedExampleAndLimits) {
    auto soil = watertest::uniform_soil(2);
    SoilWaterBalance wb(soil);
    const std::vector<double> sw = {0.30, 0.30};
    EXPECT_NEAR(wb._compute_runoff(sw, 40.0), 8.0659, 5e-5);
    EXPECT_EQ(wb._compute_runoff(sw, 9.0), 0.0);
    EXPECT_EQ(wb._compute_runoff(sw, 0.0), 0.0);

    soil.runoff_curve_number = 100.0;
    EXPECT_DOUBLE_EQ(SoilWaterBalance(soil)._compute_runoff(sw, 12.0), 12.0);

    // One layer: only layer 0 sets the ratio (0.15 × 0.375).
    auto one = watertest::uniform_soil(1);
    const double s = 254.0 * (100.0 / 75.0 - 1.0);
    const double ia = 0.15 * 0.375 * s;
    EXPECT_NEAR(SoilWaterBalance(one)._compute_runoff({0.30}, 40.0),
                (40.0 - ia) * (40.0 - ia) / (40.0 + (1.0 - 0.15 * 0.375) * s), 1e-12);

    // A layer whose saturation is not above half its wilting point adds 0:
    // with a zero ratio every drop above 0 runs off by P² / (P + S).
    auto odd = watertest::uniform_soil(1, 10.0, 0.5, 0.5, 0.2);
    EXPECT_NEAR(SoilWaterBalance(odd)._compute_runoff({0.1}, 40.0), 1600.0 / (40.0 + s), 1e-12);
}

TEST(Infiltration, WetStepWorkedExample) {
    auto soil = watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45, 0.5);
    SoilWaterBalance wb(soil);
    const auto r = wb._compute_infil({0.20}, 3.0, 1.0);
    EXPECT_NEAR(r.drainage_flux[0], 1.175, 1e-12);
    EXPECT_NEAR(0.20 + r.sw_delta_drainage[0], 0.3825, 1e-12);
    EXPECT_NEAR(r.total_drainage, 11.75, 1e-12);
    EXPECT_EQ(r.excess_water, 0.0);
}

TEST(Infiltration, ThresholdsFactorsAndConductivity) {
    auto soil = watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.45, 0.5);
    SoilWaterBalance wb(soil);
    // W equal to the top layer's room: it takes all and then drains from
    // saturation with the 0.9 factor; layer 2 drains what passes on.
    const auto r = wb._compute_infil({0.25, 0.303}, 2.0, 1.0);
    EXPECT_NEAR(r.drainage_flux[0], (0.45 - 0.30) * 0.5 * 10.0 * 0.9, 1e-12);
    EXPECT_GT(r.drainage_flux[1], 0.0);

    // Exactly field capacity + 0.003 drains, just below does not (layer 2
    // gets no water from above).
    const auto at = wb._compute_infil({0.20, 0.303}, 0.01, 1.0);
    EXPECT_NEAR(at.drainage_flux[1], 0.003 * 0.5 * 10.0, 1e-12);
    const auto below = wb._compute_infil({0.20, 0.3029}, 0.01, 1.0);
    EXPECT_EQ(below.drainage_flux[1], 0.0);
    EXPECT_EQ(below.total_drainage, 0.0);

    // The conductivity limit: 0.001 cm/h lets 0.024 cm through in a day;
    // what the layer cannot hold is excess water out of the profile.
    soil.sat_hydraulic_conductivity = {0.001, 0.0};
    SoilWaterBalance limited(soil);
    const auto lim = limited._compute_infil({0.40, 0.20}, 3.0, 1.0);
    EXPECT_NEAR(lim.drainage_flux[0], 0.024, 1e-15);
    EXPECT_NEAR(0.40 + lim.sw_delta_drainage[0], 0.45, 1e-15);
    EXPECT_NEAR(lim.excess_water, 3.0 - 0.024 - 0.5, 1e-12);
    EXPECT_NEAR(0.20 + lim.sw_delta_drainage[1], 0.20 + 0.024 / 10.0, 1e-15);
    EXPECT_NEAR(lim.total_drainage, lim.excess_water * 10.0, 1e-12);
    // Water is conserved: in = change + out.
    const double change = (lim.sw_delta_drainage[0] + lim.sw_delta_drainage[1]) * 100.0;
    EXPECT_NEAR(30.0, change + lim.total_drainage, 1e-9);
}

TEST(SaturatedFlow, DryStepWorkedExamples) {
    auto soil = watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.45, 0.5);
    SoilWaterBalance wb(soil);
    const auto r = wb._compute_satflo({0.40, 0.44}, 1.0);
    EXPECT_NEAR(r.drainage_flux[0], 0.5, 1e-12);
    EXPECT_NEAR(r.drainage_flux[1], 1.1, 1e-12);
    EXPECT_NEAR(0.40 + r.sw_delta_drainage[0], 0.35, 1e-12);
    EXPECT_NEAR(0.44 + r.sw_delta_drainage[1], 0.38, 1e-12);
    EXPECT_NEAR(r.total_drainage, 11.0, 1e-12);

    soil.sat_hydraulic_conductivity = {0.0, 0.001};
    SoilWaterBalance limited(soil);
    const auto l = limited._compute_satflo({0.44, 0.449}, 1.0);
    EXPECT_NEAR(l.drainage_flux[1], 0.024, 1e-15);
    EXPECT_NEAR(0.449 + l.sw_delta_drainage[1], 0.45, 1e-15);
    EXPECT_NEAR(l.drainage_flux[0], 0.034, 1e-12);
    EXPECT_NEAR(0.44 + l.sw_delta_drainage[0], 0.4366, 1e-12);
    EXPECT_NEAR(l.total_drainage, 0.24, 1e-12);
    EXPECT_NEAR(-(l.sw_delta_drainage[0] + l.sw_delta_drainage[1]) * 100.0, l.total_drainage, 1e-12);

    // One layer: drains by its drainable water, no conductivity limit.
    auto one = watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45, 0.5);
    one.sat_hydraulic_conductivity = {0.001};
    const auto o = SoilWaterBalance(one)._compute_satflo({0.40}, 1.0);
    EXPECT_NEAR(o.total_drainage, 5.0, 1e-12);
}

TEST(SaturatedFlow, NoWaterVanishesAtTheLimits) {
    // A lower layer that starts above saturation with nothing flowing in:
    // its excess leaves with the drainage.
    auto soil = watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.45, 0.1);
    const auto r = SoilWaterBalance(soil)._compute_satflo({0.20, 0.60}, 1.0);
    EXPECT_NEAR(0.60 + r.sw_delta_drainage[1], 0.45, 1e-15);
    EXPECT_NEAR(r.total_drainage, 15.0, 1e-12);
    EXPECT_NEAR(-(r.sw_delta_drainage[0] + r.sw_delta_drainage[1]) * 100.0, r.total_drainage, 1e-12);
    EXPECT_EQ(r.zero_floor_gain, 0.0);

    // A drainage coefficient above 1 per day drains the top layer past
    // zero: it is floored and the water that added is reported.
    auto fast = watertest::uniform_soil(1, 10.0, 0.10, 0.30, 0.45, 5.0);
    const auto f = SoilWaterBalance(fast)._compute_satflo({0.40}, 1.0);
    EXPECT_EQ(0.40 + f.sw_delta_drainage[0], 0.0);
    EXPECT_NEAR(f.total_drainage, 50.0, 1e-12);
    EXPECT_NEAR(f.zero_floor_gain, 10.0, 1e-12);
    const auto rates = SoilWaterBalance(fast).compute_rates({0.40}, 0.0, 20.0, 0.0, 0.0, 0.0, 1.0);
    EXPECT_NEAR(rates.zero_floor_gain, 10.0, 1e-12);
}

TEST(CapillaryFlow, WorkedExampleAndCap) {
    auto soil = watertest::uniform_soil(2, 10.0, 0.10, 0.30, 0.45);
    SoilWaterBalance wb(soil);
    const auto r = wb._compute_upflow({0.15, 0.30}, 1.0);
    const double diffusivity = 0.88 * std::exp(35.4 * 0.0625);
    EXPECT_NEAR(diffusivity, 8.0419, 5e-5);
    EXPECT_NEAR(r.upward_flow[0], diffusivity * 0.15 / 10.0, 1e-12);
    EXPECT_NEAR(r.upward_flow[0], 0.12063, 5e-6);
    EXPECT_NEAR(r.sw_delta_upflow[0], 0.012063, 5e-7);
    EXPECT_NEAR(r.sw_delta_upflow[1], -0.012063, 5e-7);
    EXPECT_EQ(r.upward_flow[1], 0.0);

    // Both at field capacity: no gradient.
    EXPECT_EQ(wb._compute_upflow({0.30, 0.30}, 1.0).upward_flow[0], 0.0);
    // A wilted upper layer gives no downward flow.
    EXPECT_EQ(wb._compute_upflow({0.10, 0.09}, 1.0).upward_flow[0], 0.0);
    // Downward flow from a wet upper layer into a dry lower one.
    const auto down = wb._compute_upflow({0.28, 0.12}, 1.0);
    EXPECT_LT(down.upward_flow[0], 0.0);
    EXPECT_NEAR(down.sw_delta_upflow[0] * 10.0 + down.sw_delta_upflow[1] * 10.0, 0.0, 1e-15);

    // A pair with no extractable water has no flow; one layer has no pairs.
    auto flat = watertest::uniform_soil(2, 10.0, 0.30, 0.30, 0.45);
    EXPECT_EQ(SoilWaterBalance(flat)._compute_upflow({0.1, 0.4}, 1.0).upward_flow[0], 0.0);
    const auto one = SoilWaterBalance(watertest::uniform_soil(1))._compute_upflow({0.2}, 1.0);
    EXPECT_EQ(one.upward_flow[0], 0.0);
    EXPECT_EQ(one.sw_delta_upflow[0], 0.0);
}

TEST(CapillaryFlow, DiffusivityCapReached) {
    // Avg available water (0.2 + 0.2)/2 × 0.5 × ... chosen above 0.1337:
    // unequal layers give a gradient, and the rate follows the cap of 100.
    auto soil = watertest::uniform_soil(2, 10.0, 0.0, 0.40, 0.45);
    SoilWaterBalance wb(soil);
    const auto r = wb._compute_upflow({0.30, 0.39}, 1.0e-4);
    const double gradient = (0.39 / 0.40 - 0.30 / 0.40) * 0.40;
    EXPECT_NEAR(r.upward_flow[0], 100.0 * gradient / 10.0 * 1e-4, 1e-15);
}

TEST(Rates, DryAndTinySteps) {
    auto soil = watertest::uniform_soil(2);
    SoilWaterBalance wb(soil);
    const std::vector<double> sw = {0.25, 0.25};
    const WaterBalanceRates dry = wb.compute_rates(sw, 0.0, 20.0, 0.0, 0.0, 0.0, 1.0);
    EXPECT_EQ(dry.runoff, 0.0);
    EXPECT_EQ(dry.infiltration_water, 0.0);
    EXPECT_EQ(dry.total_drainage, 0.0);
    EXPECT_EQ(dry.sw_delta_drainage[0], 0.0);

    // 0.0005 mm is below the routing threshold; it is reported and it
    // still wets the top layer rather than vanishing.
    const WaterBalanceRates tiny = wb.compute_rates(sw, 0.0005, 20.0, 0.0, 0.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(tiny.infiltration_water, 0.0005);
    EXPECT_NEAR(tiny.sw_delta_drainage[0] * 100.0, 0.0005, 1e-15);

    // Irrigation neither runs off nor waits in the snow; rain is the
    // step's amount and is not scaled again.
    const WaterBalanceRates cold = wb.compute_rates(sw, 5.0, -2.0, 3.0, 0.0, 1.0, 0.5);
    EXPECT_EQ(cold.snow, 6.0);
    EXPECT_EQ(cold.runoff, 0.0);
    EXPECT_EQ(cold.infiltration_water, 3.0);
    const WaterBalanceRates warm = wb.compute_rates(sw, 5.0, 20.0, 0.0, 0.0, 0.0, 1.0 / 24.0);
    EXPECT_EQ(warm.infiltration_water, 5.0);
}

TEST(Rates, StepLengthScalesDrainageAndUpflow) {
    auto soil = watertest::uniform_soil(2);
    SoilWaterBalance wb(soil);
    const std::vector<double> sw = {0.40, 0.15};
    const auto day = wb.compute_rates(sw, 0.0, 20.0, 0.0, 0.0, 0.0, 1.0);
    const auto half = wb.compute_rates(sw, 0.0, 20.0, 0.0, 0.0, 0.0, 0.5);
    EXPECT_NEAR(half.drainage_flux[0], day.drainage_flux[0] / 2.0, 1e-12);
}

TEST(Integrate, AppliesChangesAndKeepsEveryDrop) {
    auto soil = watertest::uniform_soil(3, 10.0, 0.10, 0.30, 0.45);
    SoilWaterBalance wb(soil);
    const std::vector<double> sw = {0.30, 0.30, 0.30};
    WaterBalanceRates rates;
    rates.sw_delta_drainage = {0.01, -0.02, 0.0};
    rates.sw_delta_upflow = {0.005, -0.005, 0.0};
    const auto u = wb.integrate(sw, rates, {-0.01, 0.0, -0.001}, 2.0);
    EXPECT_NEAR(u.soil_water[0], 0.30 + 0.01 + 0.005 - 0.01 - 0.02, 1e-15);
    EXPECT_NEAR(u.soil_water[1], 0.275, 1e-15);
    EXPECT_NEAR(u.soil_water[2], 0.299, 1e-15);
    EXPECT_EQ(u.saturation_excess_drainage, 0.0);
    EXPECT_EQ(u.zero_floor_gain, 0.0);

    // Above saturation: the excess drains into the next layer and, from the
    // bottom one, out of the profile.
    rates.sw_delta_drainage = {0.20, 0.0, 0.16};
    rates.sw_delta_upflow = {0.0, 0.0, 0.0};
    const auto wet = wb.integrate(sw, rates, {0.0, 0.0, 0.0}, 0.0);
    EXPECT_EQ(wet.soil_water[0], 0.45);
    EXPECT_NEAR(wet.soil_water[1], 0.35, 1e-15);
    EXPECT_EQ(wet.soil_water[2], 0.45);
    EXPECT_NEAR(wet.saturation_excess_drainage, 1.0, 1e-12);
    EXPECT_NEAR(profile_mm(soil, sw) + 36.0, profile_mm(soil, wet.soil_water) + wet.saturation_excess_drainage, 1e-12);

    // Evaporation larger than the top layer's water: the layer ends at 0
    // and the water that took is reported.
    rates.sw_delta_drainage = {0.0, 0.0, 0.0};
    const auto dry = wb.integrate(sw, rates, {-0.1, 0.0, 0.0}, 25.0);
    EXPECT_EQ(dry.soil_water[0], 0.0);
    EXPECT_NEAR(dry.zero_floor_gain, 25.0 + 10.0 - 30.0, 1e-12);
}

}  // namespace
