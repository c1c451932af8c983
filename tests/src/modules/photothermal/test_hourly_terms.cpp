/*
 * Checks the formulas for a single hour by calling the models' term methods directly, mostly
 * without a run: degree-days, photoperiod factor, heat-stress cost, chilling units and their
 * product, the MPTU. A small factory builds the model for a kind, so one table of cases can cover
 * several models through the common base class. Parameters are set before the call that reads them
 * and must outlive the model. Settings that would make a formula divide by zero or change sign are
 * expected to end in a ValueError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/core/errors.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/photothermal/photothermal_model_tomato.h"
#include "src/modules/photothermal/photothermal_model_zazed_ezez.h"
#include "src/modules/photothermal/photothermal_mz_model.h"

namespace {

using namespace sylvara;

// MaizeBeta is not a model of its own but the maize model with its thermal response switched to
// the beta form.
enum class Kind { Default, Maize, MaizeBeta, Olive, Tomato };

// The model refers to p and does not own it, so the caller keeps p alive. For MaizeBeta the
// function also writes to p, which is why p is not const and should not be shared between kinds.
std::unique_ptr<PhotothermalModel> make(Kind kind, PTMParameters& p, Step n = 24) {
    switch (kind) {
        case Kind::Default: return std::make_unique<DefaultPhotothermalModel>(p, n);
        case Kind::Maize: return std::make_unique<MaizePhotothermalModel>(p, n);
        case Kind::MaizeBeta:
            p.thermal_response = "beta";
            return std::make_unique<MaizePhotothermalModel>(p, n);
        case Kind::Olive: return std::make_unique<OliveTreePhotothermalModel>(p, n);
        case Kind::Tomato: return std::make_unique<TomatoPhotothermalModel>(p, n);
    }
    // Reached only for a value outside the enumeration, since each kind returns above.
    return nullptr;
}

// The expected value is for one hour, a 24th of the daily degree-days: 20 degrees over a base of
// 10 gives 10 / 24.
struct ThermalCase {
    Kind kind;
    double temperature;
    double expected;
};

// The fixture holds no state and only carries the case type. Its instantiated tests are registered
// under the prefixes Linear and Beta, so the plain tests of the same name below do not clash with
// them.
class HourlyThermalTime : public ::testing::TestWithParam<ThermalCase> {};

TEST_P(HourlyThermalTime, MatchesHandComputedValues) {
    const ThermalCase& c = GetParam();
    PTMParameters p;
    const auto model = make(c.kind, p);
    // Some expected values are written with only four or five decimals, such as 0.5307, and the
    // tolerance of 5e-5 allows for that rounding.
    EXPECT_NEAR(model->_calculate_thermal(c.temperature), c.expected, 5e-5) << "T = " << c.temperature;
}

// Defaults: base 10, optimum 30, maximum 44 degrees.
INSTANTIATE_TEST_SUITE_P(
    Linear, HourlyThermalTime,
    ::testing::Values(ThermalCase{Kind::Default, 5.0, 0.0}, ThermalCase{Kind::Default, 10.0, 0.0},
                      ThermalCase{Kind::Default, 20.0, 10.0 / 24}, ThermalCase{Kind::Default, 30.0, 20.0 / 24},
                      ThermalCase{Kind::Default, 37.0, 20.0 * 7 / 14 / 24}, ThermalCase{Kind::Default, 40.0, 0.23810},
                      ThermalCase{Kind::Default, 44.0, 0.0}, ThermalCase{Kind::Default, 50.0, 0.0},
                      ThermalCase{Kind::Olive, 10.0, 0.0}, ThermalCase{Kind::Olive, 30.0, 20.0 / 24},
                      ThermalCase{Kind::Olive, 43.999, 20.0 * 0.001 / 14 / 24}, ThermalCase{Kind::Olive, 44.0, 0.0},
                      ThermalCase{Kind::Tomato, 10.0, 0.0}, ThermalCase{Kind::Tomato, 30.0, 20.0 / 24},
                      ThermalCase{Kind::Tomato, 44.0, 0.0}, ThermalCase{Kind::Maize, 11.0, 1.0 / 24},
                      ThermalCase{Kind::Maize, 20.0, 10.0 / 24}, ThermalCase{Kind::Maize, 40.0, 20.0 / 24 * 4 / 14}));

// Beta: a = 20 / 14, f(T) = ((44 - T) / 14) * ((T - 10) / 20)^a, times 20 / 24.
INSTANTIATE_TEST_SUITE_P(Beta, HourlyThermalTime,
                         ::testing::Values(ThermalCase{Kind::MaizeBeta, 10.0, 0.0},
                                           ThermalCase{Kind::MaizeBeta, 44.0, 0.0},
                                           ThermalCase{Kind::MaizeBeta, 30.0, 20.0 / 24},
                                           ThermalCase{Kind::MaizeBeta, 20.0, 0.5307},
                                           ThermalCase{Kind::MaizeBeta, 11.0, 0.0272},
                                           ThermalCase{Kind::MaizeBeta, 40.0, 0.4249}));

// The response name is compared exactly, and another spelling falls back to the linear form
// without an error. At 20 degrees the two forms differ clearly, 0.4167 against 0.5307, so the
// second check shows which one ran.
TEST(HourlyThermalTime, BetaIsOneAtTheOptimumAndOnlyLowerCaseBetaSelectsIt) {
    PTMParameters p;
    p.thermal_response = "beta";
    MaizePhotothermalModel beta(p, 1);
    // At the optimum the beta factor is exactly 1.
    EXPECT_DOUBLE_EQ(beta._calculate_thermal(30.0), 20.0 / 24);
    PTMParameters q;
    q.thermal_response = "Beta";
    MaizePhotothermalModel linear(q, 1);
    EXPECT_DOUBLE_EQ(linear._calculate_thermal(20.0), 10.0 / 24);
}

// The exponent is (optimum - base) / (maximum - optimum). With both upper temperatures at 44 it
// would be 34 / 0.
TEST(HourlyThermalTime, BetaWithCoincidingCardinalTemperaturesIsAValueError) {
    PTMParameters p;
    p.thermal_response = "beta";
    p.opt_temp = 44.0;
    MaizePhotothermalModel model(p, 1);
    EXPECT_THROW(model._calculate_thermal(20.0), platform::ValueError);
}

TEST(HourlyThermalTime, BetaWithCardinalTemperaturesOutOfOrderIsAValueError) {
    // Out of order, the beta function gives NaN or negative degree-days
    // between the base and the maximum instead of a clear error.
    struct Cardinal {
        double base, opt, max;
    };
    // The first case has the base above the optimum: at 25 degrees (25 - 20) / (15 - 20) = -1
    // would be raised to a fractional power, which is NaN. The second has the optimum above the
    // maximum: at 30 degrees (44 - 30) / (44 - 50) is negative. All three temperatures lie between
    // base and maximum in both cases.
    for (const Cardinal c : {Cardinal{20.0, 15.0, 44.0}, Cardinal{10.0, 50.0, 44.0}}) {
        PTMParameters p;
        p.thermal_response = "beta";
        p.base_temp = c.base;
        p.opt_temp = c.opt;
        p.max_temp = c.max;
        MaizePhotothermalModel model(p, 1);
        for (double t : {25.0, 30.0, 40.0}) {
            if (t <= c.base || t >= c.max) continue;
            EXPECT_THROW(model._calculate_thermal(t), platform::ValueError) << c.base << " " << c.opt << " " << c.max;
        }
    }
}

TEST(HourlyThermalTime, LinearWithCardinalTemperaturesOutOfOrderIsAValueError) {
    // A base above the optimum gave negative degree-days, an optimum above
    // the maximum gave degree-days above the maximum.
    struct Case {
        double base, opt, max, temperature;
    };
    for (Kind kind : {Kind::Default, Kind::Maize, Kind::Olive, Kind::Tomato}) {
        // Each temperature is picked to hit the wrong branch. In the first case 20 is above the
        // optimum, where the falling line starts from 10 - 12 = -2 degree-days; in the second 47
        // is above the maximum but still on the rising line, which would give 37 / 24.
        for (const Case c : {Case{12.0, 10.0, 44.0, 20.0}, Case{10.0, 50.0, 44.0, 47.0}}) {
            PTMParameters p;
            p.base_temp = c.base;
            p.opt_temp = c.opt;
            p.max_temp = c.max;
            const auto model = make(kind, p);
            EXPECT_THROW(model->_calculate_thermal(c.temperature), platform::ValueError)
                << static_cast<int>(kind) << ": " << c.base << " " << c.opt << " " << c.max;
        }
    }
    // Coinciding cardinal temperatures stay allowed in the linear form.
    PTMParameters p;
    // Here the falling part has no width. Below the optimum the rising line needs no division by
    // maximum - optimum, and above it the result is 0.
    p.opt_temp = 44.0;
    DefaultPhotothermalModel model(p, 1);
    EXPECT_DOUBLE_EQ(model._calculate_thermal(50.0), 0.0);
    EXPECT_DOUBLE_EQ(model._calculate_thermal(20.0), 10.0 / 24);
}

struct PhotoperiodCase {
    Kind kind;
    double day_length;
    double expected;
};

class PhotoperiodFactor : public ::testing::TestWithParam<PhotoperiodCase> {};

// The default cultivars are insensitive, so the flag has to be set or each case would give 1.
TEST_P(PhotoperiodFactor, SensitiveCultivarWithDefaultDayLengths) {
    const PhotoperiodCase& c = GetParam();
    PTMParameters p;
    p.photoperiod_sensitive = true;
    const auto model = make(c.kind, p);
    // Only the day length counts, not the hour or where the day lies.
    EXPECT_NEAR(model->_calculate_photoperiod(3.0, 6.0, 6.0 + c.day_length), c.expected, 1e-12);
    // The same day length with another hour and another sunrise must give the same factor.
    EXPECT_NEAR(model->_calculate_photoperiod(17.0, 4.5, 4.5 + c.day_length), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoperiodFactor,
    ::testing::Values(PhotoperiodCase{Kind::Default, 10.5, 1.0}, PhotoperiodCase{Kind::Default, 11.0, 1.0},
                      PhotoperiodCase{Kind::Default, 11.75, 0.5}, PhotoperiodCase{Kind::Default, 12.5, 0.0},
                      PhotoperiodCase{Kind::Default, 13.0, 0.0}, PhotoperiodCase{Kind::Maize, 10.9, 1.0},
                      PhotoperiodCase{Kind::Maize, 11.75, 0.5}, PhotoperiodCase{Kind::Maize, 12.5, 0.0},
                      PhotoperiodCase{Kind::Olive, 11.0, 1.0}, PhotoperiodCase{Kind::Olive, 12.5, 0.0},
                      PhotoperiodCase{Kind::Olive, 13.0, 0.0}, PhotoperiodCase{Kind::Tomato, 11.0, 1.0},
                      PhotoperiodCase{Kind::Tomato, 12.125, 0.25}, PhotoperiodCase{Kind::Tomato, 12.5, 0.0}));

TEST(PhotoperiodFactor, InsensitiveCultivarIsAlwaysOne) {
    for (Kind kind : {Kind::Default, Kind::Maize, Kind::Olive, Kind::Tomato}) {
        PTMParameters p;
        const auto model = make(kind, p);
        // Sunrise is 0, so the third argument is the day length itself. A sensitive cultivar would
        // get 0.5 at 11.75 hours and 0 at 16.
        for (double day : {0.0, 11.75, 16.0, 24.0}) EXPECT_EQ(model->_calculate_photoperiod(0.0, 0.0, day), 1.0);
    }
}

// With both limits at 12 the line between them has no width. Days of 11 and 13 hours are still
// decided by comparison, but exactly 12 hours would come to 0 / 0.
TEST(PhotoperiodFactor, EqualCriticalAndOptimalDayLengthsAtThatLengthIsAValueError) {
    PTMParameters p;
    p.photoperiod_sensitive = true;
    p.critical_photoperiod = 12.0;
    p.optimal_photoperiod = 12.0;
    DefaultPhotothermalModel model(p, 1);
    EXPECT_EQ(model._calculate_photoperiod(0.0, 6.0, 17.0), 1.0);
    EXPECT_EQ(model._calculate_photoperiod(0.0, 6.0, 19.0), 0.0);
    EXPECT_THROW(model._calculate_photoperiod(0.0, 6.0, 18.0), platform::ValueError);
}

TEST(HeatStressAndChilling, HandComputedValues) {
    PTMParameters p;
    TomatoPhotothermalModel tomato(p, 1);
    OliveTreePhotothermalModel olive(p, 1);
    // The casts give both pointers the base type; a braced list of two different pointer types
    // would not compile here.
    for (const PhotothermalModel* model : {static_cast<PhotothermalModel*>(&tomato), static_cast<PhotothermalModel*>(&olive)}) {
        EXPECT_EQ(model->_calculate_heat_str(40.0), 0.0);
        // The cost starts above 40 degrees and grows by 3 / 24 = 0.125 per degree and hour.
        EXPECT_EQ(model->_calculate_heat_str(41.0), 0.125);
        EXPECT_EQ(model->_calculate_heat_str(20.0), 0.0);
    }
    // The limit of 14.5 degrees still counts as chilling, and there is no lower limit. Just above
    // it an hour takes 0.32 units back instead of adding nothing.
    EXPECT_EQ(olive._calculate_chilling(14.5), 1.0);
    EXPECT_EQ(olive._calculate_chilling(-3.0), 1.0);
    EXPECT_EQ(olive._calculate_chilling(14.6), -0.32);
    // The template run never uses a heat-stress cost.
    DefaultPhotothermalModel plain(p, 1);
    EXPECT_EQ(plain._calculate_heat_str(45.0), 0.0);
}

TEST(Mptu, IsAlphaTimesPhotoperiodFactorTimesThermalTime) {
    PTMParameters p;
    p.alpha = 1.5;
    DefaultPhotothermalModel model(p, 3);
    // The hourly arrays are filled by hand, so the product is tested apart from the formulas that
    // normally supply its factors. In the last hour a photoperiod factor of 0 cancels 0.75
    // degree-days.
    model.Phot = {0.5, 1.0, 0.0};
    model.Thrm = {0.25, 0.5, 0.75};
    EXPECT_EQ(model._calculate_mptu(0), 1.5 * 0.5 * 0.25);
    EXPECT_EQ(model._calculate_mptu(1), 0.75);
    EXPECT_EQ(model._calculate_mptu(2), 0.0);
}

TEST(OliveParameters, DefaultsAndTheWholeHourWindow) {
    PTMParameters p;
    const OliveTreePhotothermalModel model(p, 1);
    EXPECT_EQ(model.chilling_max_T, 14.5);
    EXPECT_EQ(model.reverse_chilling_factor, -0.32);
    EXPECT_FALSE(model.disable_dormancy);
    EXPECT_EQ(model.predormancy_period, 168.0);
    EXPECT_EQ(model.dormancy_onset_threshold, 160.0);
    EXPECT_EQ(model.wakeup_threshold, 140.0);
    EXPECT_EQ(model.cum_gdd_DS, 0.0);
    EXPECT_EQ(model.min_dormancy_transition_gap, 504.0);
    // The gap is measured from this step, so starting at 0 also keeps a dormancy from beginning in
    // the first 504 hours of a run.
    EXPECT_EQ(model.last_dormancy_transition_t, 0);
    EXPECT_EQ(model.dormancy_rearm_ceiling, 0.0);
    // A new model starts armed: its first dormancy needs no warm spell beforehand, while later
    // ones wait until the chilling sum has dropped to the ceiling above.
    EXPECT_TRUE(model.dormancy_armed);
    EXPECT_EQ(model.flowering_threshold, 280.0);
    EXPECT_EQ(model.cum_mptu_VS, 0.0);
    EXPECT_EQ(model._get_flowering_stage(), "VS");

    PTMParameters fractional;
    // The chilling sum runs over a window of hourly steps, so half an hour has no meaning and the
    // constructor refuses it.
    fractional.predormancy_period = 167.5;
    EXPECT_THROW(OliveTreePhotothermalModel(fractional, 1), platform::ValueError);
}

}  // namespace
