#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/modules/carbon_dynamic/carbon_dynamic_model.h"

using platform::Value;
using sylvara::CarbonBalanceInputs;
using sylvara::CarbonDynamicModel;
using sylvara::CarbonDynamicResults;

namespace {

// Fluxes proportional to the rate it is given; counts its calls.
class FakeFluxes : public sylvara::PhotosynthesisFluxSource {
public:
    double sucrose_per_rate = 0.05;
    double starch_per_rate = 0.005;
    int calls = 0;
    std::string last_factor;
    std::pair<double, double> calculate_photosynthesis_fluxes(double rate, const std::string& factor,
                                                              bool) override {
        ++calls;
        last_factor = factor;
        return {sucrose_per_rate * rate, starch_per_rate * rate};
    }
};

// The same export whatever the rate: the pool arithmetic alone is followed.
class ConstantFluxes : public sylvara::PhotosynthesisFluxSource {
public:
    std::pair<double, double> calculate_photosynthesis_fluxes(double, const std::string&, bool) override {
        return {0.1, 0.01};
    }
};

// Parameters chosen so that the leaf model's numbers can be followed by hand:
// at 25 degrees every temperature term is 1, Kc (1 + O/Ko) = 40, Ci = CO2
// and Gamma = 0.
Value::Map hand_params() {
    Value::Map p;
    for (auto [k, v] : std::initializer_list<std::pair<const char*, double>>{
             {"R", 8.314}, {"Kc_25", 20.0}, {"Hc", 79430.0}, {"Ko_25", 21000.0}, {"Ho", 36380.0},
             {"Vcmax_25", 10.0}, {"HV", 65330.0}, {"pO2", 21000.0}, {"HJ", 37000.0}, {"fspec", 0.0},
             {"p1", 1.0}, {"p2", 0.0}, {"p3", 0.0}, {"p4", 0.0}, {"p5", 710.0}, {"p6", 220000.0}, {"p7", 0.5},
             {"STc", 0.5}, {"SSUmin", 0.0}, {"r_m", 0.01}, {"Q10", 2.0}, {"T_ref", 25.0},
             {"sucrose_initial", 0.001}, {"starch_initial", 0.5}, {"C_total_half", 1.0}, {"C_total_n", 3.0},
             {"mob_rate", 0.5}, {"sucrose_mobilization_rate", 1.0}, {"exudate_fraction_of_carbon_pool", 0.15}})
        p.insert_or_assign(k, Value(v));
    p.insert_or_assign("end_product_inhibition", Value(false));
    p.insert_or_assign("demand_mobilization", Value(false));
    return p;
}

Value with(Value::Map p, const std::string& key, Value v) {
    p.insert_or_assign(key, std::move(v));
    return Value(std::move(p));
}

CarbonBalanceInputs lit_step() {
    CarbonBalanceInputs in;
    in.temperature = 25.0;
    in.CO2 = 40.0;
    in.PAR = 800.0;
    in.sunrise = 6.0;
    in.sunset = 20.0;
    in.functional_area = 100.0;
    in.timestep = 1.0 / 24;
    in.respiration_maintenance_biomass = 0.5;
    in.total_demand = 0.01;
    in.leaf_thickness = 0.005;
    in.root_biomass = 0.2;
    in.hour = 12.0;
    return in;
}

}  // namespace

// ---------------------------------------------------------------- Farquhar step

struct RatioCase {
    double daylength;
    double ratio;
};

class JvRatio : public ::testing::TestWithParam<RatioCase> {};

// With a saturating light and a large Rubisco capacity the RuBP-limited rate
// tends to Jmax / 4 = ratio * Vcmax_25 / 4.
TEST_P(JvRatio, ChosenByDayLengthWithEqualityOnTheLowerSide) {
    Value::Map p = hand_params();
    p.insert_or_assign("Kc_25", Value(1e-3));
    p.insert_or_assign("Vcmax_25", Value(100.0));
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(p), 1.0, 12, 6, 20, fluxes);
    auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 1e9, GetParam().daylength);
    EXPECT_EQ(choice, "aj");
    EXPECT_NEAR(rate, GetParam().ratio * 100.0 / 4, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(DayLengths, JvRatio,
                         ::testing::Values(RatioCase{6, 2.1}, RatioCase{8, 2.1}, RatioCase{8.5, 1.7},
                                           RatioCase{12, 1.7}, RatioCase{14, 1.4}, RatioCase{14.5, 1.2},
                                           RatioCase{16, 1.2}));

TEST(Photosynthesis, RubiscoLimitedRateAtTwentyFiveIsExact) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 1.0, 12, 6, 20, fluxes);
    // Vcmax * Ci / (Ci + Kc (1 + O/Ko)) = 10 * 40 / 80; Jmax / 4 = 5.25 is higher.
    auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 1e9, 8);
    EXPECT_EQ(choice, "av");
    EXPECT_EQ(rate, 5.0);
    // Gamma = 4 and Kc (1 + O/Ko) = 80: 10 * 36 / 120, below Aj = 21 * 36 / 192.
    Value::Map p = hand_params();
    p.insert_or_assign("p2", Value(4.0));
    p.insert_or_assign("Kc_25", Value(40.0));
    CarbonDynamicModel with_gamma(Value(p), 1.0, 12, 6, 20, fluxes);
    EXPECT_EQ(with_gamma._calculate_photosynthesis(40.0, 25.0, 1e9, 8), std::make_pair(3.0, std::string("av")));
}

TEST(Photosynthesis, EdgeCasesOfTheLightResponse) {
    FakeFluxes fluxes;
    // PAR 0: no electron transport, so a RuBP-limited rate of 0.
    {
        CarbonDynamicModel model(Value(hand_params()), 1.0, 12, 6, 20, fluxes);
        auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 0.0, 12);
        EXPECT_EQ(choice, "aj");
        EXPECT_NEAR(rate, 0.0, 1e-12);
    }
    // Curvature 1 and I = Jmax = 21 give a zero discriminant: the Rubisco
    // rate (5) is returned although the root would give 2.625.
    {
        CarbonDynamicModel model(with(hand_params(), "p7", Value(1.0)), 1.0, 12, 6, 20, fluxes);
        auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 42.0, 8);
        EXPECT_EQ(choice, "av");
        EXPECT_EQ(rate, 5.0);
    }
    // Curvature 0.5, I = 220, Jmax = 21: J = 20 exactly, so Aj = 5 = Av.
    {
        CarbonDynamicModel model(Value(hand_params()), 1.0, 12, 6, 20, fluxes);
        auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 440.0, 8);
        EXPECT_EQ(choice, "aj");
        EXPECT_EQ(rate, 5.0);
    }
    // Ci equal to Gamma.
    {
        CarbonDynamicModel model(with(hand_params(), "p2", Value(40.0)), 1.0, 12, 6, 20, fluxes);
        auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 800.0, 12);
        EXPECT_EQ(choice, "aj");
        EXPECT_EQ(rate, 0.0);
    }
    // Curvature 0: the light response is the rectangular hyperbola I Jm / (I + Jm).
    {
        CarbonDynamicModel model(with(hand_params(), "p7", Value(0.0)), 1.0, 12, 6, 20, fluxes);
        auto [rate, choice] = model._calculate_photosynthesis(40.0, 25.0, 42.0, 8);
        EXPECT_EQ(choice, "aj");
        EXPECT_DOUBLE_EQ(rate, 21.0 * 21.0 / 42.0 / 4);
    }
}

TEST(Photosynthesis, BundledParametersAwayFromTwentyFive) {
    FakeFluxes fluxes;
    // The bundled file loads as the parameter record, every key known.
    const sylvara::CDMParameters record =
        sylvara::CDMParameters::from_mapping(platform::load_yaml_file("data/Zazed_Ezez/parameters_carbon_dynamic.yml"));
    CarbonDynamicModel model(record, 1.0, 12, 6, 20, fluxes);
    struct Case {
        double CO2, T, PAR, daylength, rate;
        const char* choice;
    };
    // Hand-checked against the equations, term by term.
    for (const Case& c : {Case{40, 30, 1500, 14, 22.18339498532137, "aj"},
                          Case{40, 30, 200, 14, 10.332997180890821, "aj"},
                          Case{40, 18, 1500, 10, 19.788565767918783, "av"}}) {
        auto [rate, choice] = model._calculate_photosynthesis(c.CO2, c.T, c.PAR, c.daylength);
        EXPECT_EQ(choice, c.choice) << c.T << " " << c.PAR;
        EXPECT_NEAR(rate, c.rate, 1e-12 * c.rate) << c.T << " " << c.PAR;
    }
}

TEST(Photosynthesis, MissingKeyNamesIt) {
    FakeFluxes fluxes;
    Value::Map p = hand_params();
    p.erase("HJ");
    CarbonDynamicModel model(Value(p), 1.0, 12, 6, 20, fluxes);
    try {
        model._calculate_photosynthesis(40, 25, 800, 12);
        FAIL() << "no error";
    } catch (const platform::KeyError& e) {
        EXPECT_STREQ(e.what(), "'HJ'");
    }
}

// ---------------------------------------------------------------- assimilation

TEST(Assimilation, CarbonFactorsOfSucroseAndStarch) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 1.0, 12, 6, 20, fluxes);
    auto [starch, use, sucrose] = model._calculate_assimilation(true, 14, 1.0, 1.0, 1.0, 1.0 / 24);
    EXPECT_DOUBLE_EQ(starch, 0.864);
    EXPECT_DOUBLE_EQ(sucrose, 0.144);
    EXPECT_EQ(use, 0.0);
    auto [s2, u2, c2] = model._calculate_assimilation(true, 14, 0.0, 0.0, 3.0, 1.0 / 24);
    EXPECT_EQ(s2, 0.0);
    EXPECT_EQ(c2, 0.0);
    EXPECT_EQ(u2, 0.0);
    // 2 g of leaf over a 12-h period.
    auto [s3, u3, c3] = model._calculate_assimilation(true, 12, 0.5, 0.25, 2.0, 0.5);
    EXPECT_DOUBLE_EQ(s3, 0.25 * 0.864 * 2 * 12);
    EXPECT_DOUBLE_EQ(c3, 0.5 * 0.144 * 2 * 12);
    (void)u3;
}

TEST(Assimilation, NightUseOfTheEndOfDayStarch) {
    FakeFluxes fluxes;
    // Starting at hour 3 (sunrise 6, sunset 20): f = 0.3, so the end-of-day
    // starch is the pool / 0.65.
    CarbonDynamicModel model(Value(hand_params()), 100.0, 3, 6, 20, fluxes);
    const double pool = 0.001 * 100 * 0.5;
    ASSERT_DOUBLE_EQ(model.starch_carbon(), pool);
    ASSERT_DOUBLE_EQ(model.starch_endday(), pool / 0.65);
    // A 10-hour day: each dark hour uses endday * 0.5 / 14.
    auto [s, use, c] = model._calculate_assimilation(false, 10, 9.0, 9.0, 1.0, 1.0 / 24);
    EXPECT_DOUBLE_EQ(use, model.starch_endday() * 0.5 / 14);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 0.0);
    // One dark step as long as the night uses STc of it at once.
    EXPECT_DOUBLE_EQ(std::get<1>(model._calculate_assimilation(false, 10, 0, 0, 1, 14.0 / 24)),
                     0.5 * model.starch_endday());
    // A 24-hour day has no night to spread the use over.
    EXPECT_EQ(std::get<1>(model._calculate_assimilation(false, 24, 0, 0, 1, 1.0 / 24)), 0.0);
}

TEST(Construction, EndOfDayStarchFromTheStartingHour) {
    FakeFluxes fluxes;
    const double pool = 0.001 * 100 * 0.5;
    struct Case {
        double hour, expected;
    };
    for (const Case& c : {Case{22, pool / 0.9}, Case{3, pool / 0.65}, Case{6, 0.0}, Case{20, 0.0}, Case{12, 0.0}}) {
        CarbonDynamicModel model(Value(hand_params()), 100.0, c.hour, 6, 20, fluxes);
        EXPECT_DOUBLE_EQ(model.starch_endday(), c.expected) << c.hour;
        EXPECT_DOUBLE_EQ(model.sucrose_carbon(), 0.1);
        EXPECT_FALSE(model.is_light_prev());
    }
}

// ---------------------------------------------------------------- carbon balance

TEST(CarbonBalance, LightFlagFromTheHourOrTheGivenFlag) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.hour = 6.0;
    EXPECT_GT(model.carbon_balance(in).net_rate, 0.0);
    EXPECT_EQ(fluxes.calls, 1);
    in.hour = 20.0;
    CarbonDynamicResults dark = model.carbon_balance(in);
    EXPECT_EQ(fluxes.calls, 1);
    for (double v : {dark.net_rate, dark.a_transform, dark.result_sucrose, dark.result_starch,
                     dark.sucrose_synthesis, dark.starch_synthesis})
        EXPECT_EQ(v, 0.0);
    in.is_daytime = true;  // wins over the hour
    EXPECT_GT(model.carbon_balance(in).net_rate, 0.0);
    in.hour.reset();
    in.is_daytime.reset();
    const double sucrose = model.sucrose_carbon();
    EXPECT_THROW(model.carbon_balance(in), platform::TypeError);
    EXPECT_EQ(model.sucrose_carbon(), sucrose);
}

TEST(CarbonBalance, LitStepPassesRatePerGramOfLeafAndScalesByInhibition) {
    FakeFluxes fluxes;
    // 100 cm2 holding 0.1 + 0.05 g C: 0.0015 g C per cm2 is the half level.
    Value::Map p = hand_params();
    p.insert_or_assign("end_product_inhibition", Value(true));
    p.insert_or_assign("C_total_half", Value(0.0015));
    CarbonDynamicModel model(Value(p), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    CarbonDynamicResults r = model.carbon_balance(in);
    const double net = model._calculate_photosynthesis(40, 25, 800, 14).first;
    EXPECT_EQ(r.net_rate, net);
    EXPECT_DOUBLE_EQ(r.a_transform, net * 3.6);
    const double per_gram = net * 3600 / 1000 / (0.005 * 10000);
    EXPECT_DOUBLE_EQ(r.result_sucrose, 0.5 * 0.05 * per_gram);
    EXPECT_DOUBLE_EQ(r.result_starch, 0.5 * 0.005 * per_gram);
    EXPECT_EQ(fluxes.last_factor, "aj");
    EXPECT_EQ(r.growth_resp, 0.0);
    EXPECT_EQ(r.rgtot, 0.0);
    EXPECT_EQ(r.carbon_balance_val, 0.0);
    EXPECT_EQ(r.totdem, std::max(0.0, r.carbon_transient));
}

TEST(CarbonBalance, DiagnosticLineEveryFiftyFirstCall) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.is_daytime = false;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 50; ++i) model.carbon_balance(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(model.track_inhibition().size(), 50u);
    testing::internal::CaptureStdout();
    model.carbon_balance(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "average inihibion = 0.0\n");
    EXPECT_TRUE(model.track_inhibition().empty());
    testing::internal::CaptureStdout();
    for (int i = 0; i < 50; ++i) model.carbon_balance(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    model.carbon_balance(in);  // the 102nd call
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "average inihibion = 0.0\n");
}

TEST(CarbonBalance, LockedSucroseIsCarriedOverUntouched) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(with(hand_params(), "sucrose_mobilization_rate", Value(0.25)), 100.0, 12, 6, 20,
                             fluxes);
    CarbonBalanceInputs in = lit_step();
    in.is_daytime = false;
    in.total_demand = 1.0;  // takes everything that is released
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_DOUBLE_EQ(r.sucrose_carbon, 0.075);
    EXPECT_GT(r.carbon_growth, 0.0);
}

TEST(CarbonBalance, ZeroDemandReturnsTheRestToSucrose) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.total_demand = 0.0;
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_EQ(r.carbon_growth, 0.0);
    EXPECT_DOUBLE_EQ(r.sucrose_carbon, r.totdem - r.rmtot - r.exudate_carbon);
}

TEST(CarbonBalance, RespirationBeyondTheCarbonAtHandIsNotPaid) {
    FakeFluxes fluxes;
    CarbonDynamicModel model(Value(hand_params()), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.is_daytime = false;
    in.respiration_maintenance_biomass = 1e4;  // asks far more than the pools hold
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_EQ(r.carbon_growth, 0.0);
    EXPECT_DOUBLE_EQ(r.rmtot, r.totdem - r.exudate_carbon);
    EXPECT_EQ(r.sucrose_carbon, 0.0);
}

TEST(CarbonBalance, NightStarchUseIsCappedAtThePool) {
    FakeFluxes fluxes;
    // STc 1 and a one-hour night use all of the end-of-day starch, which the
    // construction at hour 22 sets above the pool.
    Value::Map p = hand_params();
    p.insert_or_assign("STc", Value(1.0));
    CarbonDynamicModel model(Value(p), 100.0, 23.5, 6, 20, fluxes);
    ASSERT_GT(model.starch_endday(), model.starch_carbon());
    CarbonBalanceInputs in = lit_step();
    in.is_daytime = false;
    in.sunrise = 0.5;
    in.sunset = 23.5;
    in.total_demand = 0.0;
    const double before = model.sucrose_carbon() + model.starch_carbon();
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_EQ(r.starch_carbon, 0.0);
    // Nothing made, nothing created: what left equals what the pools lost.
    EXPECT_NEAR(before - r.total_carbon, r.rmtot + r.exudate_carbon + r.carbon_growth, 1e-15);
}

TEST(CarbonBalance, DemandMobilisationDrawsAtMostTheStarchLeft) {
    FakeFluxes fluxes;
    Value::Map p = hand_params();
    p.insert_or_assign("demand_mobilization", Value(true));
    p.insert_or_assign("mob_rate", Value(1.0));
    CarbonDynamicModel model(Value(p), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.total_demand = 100.0;
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_NEAR(r.starch_carbon, r.starch_synthesis, 1e-15);  // the old pool is used up, not more
    EXPECT_LE(r.carbon_growth, in.total_demand);
}

TEST(CarbonBalance, NoLeavesMeansNoPhotosynthesis) {
    FakeFluxes fluxes;
    Value::Map p = hand_params();
    p.insert_or_assign("end_product_inhibition", Value(true));
    CarbonDynamicModel model(Value(p), 100.0, 12, 6, 20, fluxes);
    CarbonBalanceInputs in = lit_step();
    in.functional_area = 0.0;
    CarbonDynamicResults r = model.carbon_balance(in);
    EXPECT_EQ(fluxes.calls, 0);
    EXPECT_EQ(r.net_rate, 0.0);
    EXPECT_EQ(r.sucrose_synthesis, 0.0);
    EXPECT_FALSE(std::isnan(r.total_carbon));
    EXPECT_EQ(model.track_inhibition().back(), 0.0);
}

// A scripted day and night of 48 half-hour steps with the fake fluxes, under
// mobilisation, inhibition and a demand that sometimes exceeds the supply.
TEST(CarbonBalance, ScriptedDayAndNightConservesCarbon) {
    FakeFluxes fluxes;
    fluxes.sucrose_per_rate = 0.4;
    fluxes.starch_per_rate = 0.03;
    Value::Map p = hand_params();
    p.insert_or_assign("end_product_inhibition", Value(true));
    p.insert_or_assign("C_total_half", Value(0.004));
    p.insert_or_assign("demand_mobilization", Value(true));
    p.insert_or_assign("sucrose_mobilization_rate", Value(0.6));
    p.insert_or_assign("SSUmin", Value(0.01));
    p.insert_or_assign("STc", Value(0.95));
    CarbonDynamicModel model(Value(p), 100.0, 0.0, 6, 20, fluxes);
    double assimilated = 0, spent = 0;
    const double start = model.sucrose_carbon() + model.starch_carbon();
    double pools = start;
    for (int step = 0; step < 48; ++step) {
        CarbonBalanceInputs in = lit_step();
        in.timestep = 1.0 / 48;
        in.hour = step * 0.5;
        in.PAR = std::max(0.0, 1500 * std::sin((*in.hour - 6) / 14 * M_PI));
        in.temperature = 18 + 8 * std::sin((*in.hour - 9) / 24 * 2 * M_PI);
        in.total_demand = step % 7 == 0 ? 0.0 : 0.002 * (1 + step % 5);
        in.respiration_maintenance_biomass = step % 11 == 0 ? 50.0 : 0.8;
        CarbonDynamicResults r = model.carbon_balance(in);
        ASSERT_GE(r.sucrose_carbon, 0.0) << step;
        ASSERT_GE(r.starch_carbon, 0.0) << step;
        ASSERT_LE(r.carbon_growth, in.total_demand) << step;
        const double made = r.sucrose_synthesis + r.starch_synthesis;
        // The base sucrose use the step returns is what the available carbon lost to it.
        EXPECT_NEAR(r.base_sucrose_use, r.carbon_transient - r.totdem, 1e-12) << step;
        const double out = r.carbon_growth + r.rmtot + r.exudate_carbon + r.base_sucrose_use;
        EXPECT_NEAR(made, out + (r.total_carbon - pools), 1e-9 * std::max(made, pools)) << step;
        assimilated += made;
        spent += out;
        pools = r.total_carbon;
    }
    EXPECT_GT(assimilated, 0.0);
    EXPECT_NEAR(assimilated, spent + pools - start, 1e-9 * assimilated);
}

// A day of six-hour steps (light, dark, dark, light, dark, dark) at 35
// degrees, 0.5 g of leaf and of active biomass, demand 0.02, computed by
// hand. Each step pays maintenance r_m 0.01 x 0.5 x 2^((35 - 25) / 10) x
// 0.25 = 0.0025 and the base sucrose use SSUmin 0.002 x 0.01 m2 x 6 h =
// 0.00012; the first dark step after a light one degrades from the reference
// of the night before and then renews it, the second keeps it.
TEST(CarbonBalance, HandComputedDayPinsEachTerm) {
    ConstantFluxes fluxes;
    Value::Map p = hand_params();
    p.insert_or_assign("STc", Value(0.8));
    p.insert_or_assign("SSUmin", Value(0.002));
    CarbonDynamicModel model(Value(p), 100.0, 12, 6, 18, fluxes);
    struct Step {
        bool light;
        double starch_use, available, exudate, sucrose, starch, endday;
    };
    const Step steps[] = {
        {true, 0.0, 0.14308, 0.021462, 0.099118, 0.07592, 0.0},  // makes 0.0432 sucrose, 0.02592 starch
        {false, 0.0, 0.098998, 0.0148497, 0.0616483, 0.07592, 0.07592},
        {false, 0.030368, 0.0918963, 0.013784445, 0.055611855, 0.045552, 0.07592},  // 0.07592 x 0.8 / 12 x 6
        {true, 0.0, 0.098691855, 0.01480377825, 0.06138807675, 0.071472, 0.07592},
        {false, 0.030368, 0.09163607675, 0.0137454115125, 0.0553906652375, 0.041104, 0.041104},
        {false, 0.0164416, 0.0717122652375, 0.010756839785625, 0.038455425451875, 0.0246624, 0.041104},
    };
    double starch_before = model.starch_carbon();
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Step& e = steps[k];
        SCOPED_TRACE("step " + std::to_string(k + 1));
        CarbonBalanceInputs in = lit_step();
        in.temperature = 35.0;
        in.sunrise = 6.0;
        in.sunset = 18.0;
        in.timestep = 0.25;
        in.total_demand = 0.02;
        in.is_daytime = e.light;
        const CarbonDynamicResults r = model.carbon_balance(in);
        EXPECT_NEAR(r.rmtot, 0.0025, 1e-15);
        EXPECT_NEAR(r.carbon_transient - r.totdem, 0.00012, 1e-15);
        EXPECT_NEAR(r.base_sucrose_use, 0.00012, 1e-15);
        EXPECT_NEAR(r.sucrose_synthesis, e.light ? 0.0432 : 0.0, 1e-15);
        EXPECT_NEAR(r.starch_synthesis, e.light ? 0.02592 : 0.0, 1e-15);
        EXPECT_NEAR(starch_before + r.starch_synthesis - r.starch_carbon, e.starch_use, 1e-15);
        EXPECT_NEAR(r.totdem, e.available, 1e-15);
        EXPECT_NEAR(r.exudate_carbon, e.exudate, 1e-15);
        EXPECT_NEAR(r.carbon_growth, 0.02, 1e-15);
        EXPECT_NEAR(r.sucrose_carbon, e.sucrose, 1e-15);
        EXPECT_NEAR(r.starch_carbon, e.starch, 1e-15);
        EXPECT_NEAR(model.starch_endday(), e.endday, 1e-15);
        starch_before = r.starch_carbon;
    }
}

// The fallbacks of the four optional keys, on one lit step of the hand day.
TEST(CarbonBalance, OptionalKeysFallBackToTheirDefaults) {
    struct Case {
        const char* key;
        std::optional<Value> value;  // absent: the key is removed
        double result_sucrose, exudate_fraction;
        bool starch_drawn;
    };
    // 0.15 g C on 100 cm2 is the half level of inhibition: it halves the export.
    const Case cases[] = {
        {"end_product_inhibition", std::nullopt, 0.05, 0.15, false},
        {"end_product_inhibition", Value(false), 0.1, 0.15, false},
        {"exudate_fraction_of_carbon_pool", std::nullopt, 0.1, 0.15, false},
        {"exudate_fraction_of_carbon_pool", Value(0.3), 0.1, 0.3, false},
        {"demand_mobilization", std::nullopt, 0.1, 0.15, false},
        {"demand_mobilization", Value(true), 0.1, 0.15, true},
        {"sucrose_mobilization_rate", std::nullopt, 0.1, 0.15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.value ? " given" : " absent"));
        ConstantFluxes fluxes;
        Value::Map p = hand_params();
        p.insert_or_assign("C_total_half", Value(0.0015));
        if (c.value) {
            p.insert_or_assign(c.key, *c.value);
        } else {
            p.erase(c.key);
        }
        CarbonDynamicModel model(Value(p), 100.0, 12, 6, 18, fluxes);
        CarbonBalanceInputs in = lit_step();
        in.timestep = 0.25;
        in.sunset = 18.0;
        in.total_demand = 1.0;  // more than the step has
        const CarbonDynamicResults r = model.carbon_balance(in);
        EXPECT_NEAR(r.result_sucrose, c.result_sucrose, 1e-15);
        EXPECT_NEAR(r.exudate_carbon, c.exudate_fraction * r.totdem, 1e-15);
        // Without demand mobilisation a lit step uses no starch; with it, the
        // whole old pool of 0.05 goes to the shortfall (mob_rate 0.5 of it
        // is more than the pool).
        EXPECT_NEAR(0.05 + r.starch_synthesis - r.starch_carbon, c.starch_drawn ? 0.05 : 0.0, 1e-15);
        // The whole sucrose pool is mobilised: none is carried over.
        EXPECT_EQ(r.sucrose_carbon, 0.0);
    }
}
