/*
 * Runs the default, maize and tomato models over synthetic hourly weather and compares whole
 * results with values worked out by hand. The weather object passes its four series to a model,
 * which fills its own hourly arrays and returns the results; the daily and day-and-night sums are
 * then taken from the same model, so the run has to come first. A model works on the caller's
 * parameter record itself, and a given emergence step changes the thresholds in that record. For
 * this reason each test builds fresh parameters and keeps them alive as long as the model.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/photothermal/photothermal_model_tomato.h"
#include "src/modules/photothermal/photothermal_mz_model.h"

namespace {

using namespace sylvara;

// Hourly weather of constant temperature, sunrise 6 and sunset 18.
struct Weather {
    // In the initialiser list the argument temperature hides the member of the same name, so the
    // member is filled from the argument. All four series get length n, which must match the
    // number of steps the model was built with.
    explicit Weather(std::size_t n, double temperature = 22.0)
        : hour(n), temperature(n, temperature), sunrise(n, 6.0), sunset(n, 18.0) {
        // Step 0 is midnight, so step / 24 is the day index and step % 24 the hour of the day.
        for (std::size_t i = 0; i < n; ++i) hour[i] = static_cast<double>(i % 24);
    }
    template <class Model>
    DevelopmentResults run(Model& model) const {
        // All four arguments have the same type, so a swapped sunrise and sunset would still
        // compile; keep this order.
        return model.calculate_development(hour, temperature, sunrise, sunset);
    }
    std::vector<double> hour, temperature, sunrise, sunset;
};

// At 22 degrees every hour gains exactly 0.5 degree-days with the defaults.
constexpr double kHalf = 0.5;

TEST(TemplateRun, EmergenceStagesAndNoFloweringWithTheDefaults) {
    PTMParameters p;
    DefaultPhotothermalModel model(p, 2000);
    const DevelopmentResults r = Weather(2000).run(model);

    // Cumulative thermal time 0.5 * (t + 1) reaches VE 120 at step 239;
    // cumulative MPTU 0.5 * (t - 238) reaches VE at 478 and VT 800 at 1838.
    EXPECT_EQ(r.emergence_timestep, 239);
    // Day numbers are the step divided by 24 and cut to a whole number: 239 / 24 = 9.96 gives day
    // 9.
    EXPECT_EQ(r.emergence_day, 9);
    // Each pair holds the first step that carries the label. R1 follows from its threshold of 850:
    // 0.5 * (1938 - 238) = 850.
    const StagesReached expected = {{239, "Pre-Emergence"}, {478, "VE"}, {1838, "VT"}, {1938, "R1"}};
    EXPECT_EQ(r.stages_reached, expected);
    // The default model names no flowering stage, so the run length stands for "no flowering" even
    // though VT is reached, and the day becomes 2000 / 24 = 83.
    EXPECT_EQ(r.flowering_timestep, 2000);
    EXPECT_EQ(r.flowering_day, 83);
    EXPECT_EQ(r.final_mptu, kHalf * (1999 - 238));
    // Emergence is inclusive: step 239 itself already earns MPTU, while step 238 still has none.
    EXPECT_EQ(r.cumulative_mptu[238], 0.0);
    EXPECT_EQ(r.cumulative_mptu[239], kHalf);
    EXPECT_EQ(r.hourly_mptu[100], 0.0);
    EXPECT_EQ(r.hourly_mptu[239], kHalf);
    EXPECT_EQ(r.cumulative_thermal_time[99], 50.0);
    EXPECT_EQ(r.thermal_time[5], kHalf);
    EXPECT_EQ(r.thermal_cost_heat_stress, std::vector<double>(2000, 0.0));
    EXPECT_TRUE(r.years_reached.empty());
    // Before emergence the label is empty; "Pre-Emergence" begins only at the emergence step and
    // lasts until the MPTU reach VE.
    EXPECT_EQ(model.development_stage[238], "");
    EXPECT_EQ(model.development_stage[477], "Pre-Emergence");
    EXPECT_EQ(model.development_stage[478], "VE");
    // Only whole days are summed: 83 * 24 = 1992, and the last 8 hours of the run belong to no
    // day.
    EXPECT_EQ(r.daily_thermal_time.size(), 83u);
    EXPECT_EQ(r.daily_thermal_time[0], 12.0);
    // Day 9 covers steps 216 to 239, of which only the last lies at or after emergence.
    EXPECT_EQ(r.daily_mptu[9], kHalf * (240 - 239));
    EXPECT_EQ(r.daily_mptu[10], 12.0);
}

// With emergence given, the VE threshold of 120 is taken off every threshold, so VT falls from 800
// to 680. The change is made in the caller's record, which is why p is read after the run. VE then
// sits at 0 and is reached at the emergence step itself, with no "Pre-Emergence" entry before it.
TEST(TemplateRun, GivenEmergenceShiftsTheRecordsOwnThresholds) {
    PTMParameters p;
    p.emergence = 1.0;
    DefaultPhotothermalModel model(p, 48);
    const DevelopmentResults r = Weather(48).run(model);
    const std::vector<double> shifted = {0, 680, 730, 930, 1130, 1330, 1530, 1780};
    std::size_t i = 0;
    for (const auto& [name, threshold] : p.stage_thresholds) EXPECT_EQ(threshold, shifted[i++]) << name;
    EXPECT_EQ(r.emergence_timestep, 1);
    EXPECT_EQ(r.emergence_day, 0);
    EXPECT_EQ(r.hourly_mptu[0], 0.0);
    ASSERT_FALSE(r.stages_reached.empty());
    EXPECT_EQ(r.stages_reached.front(), (std::pair<Step, std::string>{1, "VE"}));
}

TEST(TemplateRun, ThresholdMapsWithoutVE) {
    // An emergence step without VE: no shift, emergence is the given step.
    PTMParameters given;
    given.emergence = 5.0;
    given.stage_thresholds = {{"A", 1.0}};
    DefaultPhotothermalModel with_step(given, 30);
    const DevelopmentResults a = Weather(30).run(with_step);
    EXPECT_EQ(given.stage_thresholds.at("A"), 1.0);
    EXPECT_EQ(a.emergence_timestep, 5);
    // Step 5 earns the first 0.5 MPTU, short of the threshold of 1.0; step 6 brings the sum to
    // exactly 1.0, and reaching a threshold is enough.
    EXPECT_EQ(a.stages_reached, (StagesReached{{5, "Pre-Emergence"}, {6, "A"}}));

    // Neither: the plant never emerges.
    PTMParameters none;
    none.stage_thresholds = {{"A", 1.0}};
    DefaultPhotothermalModel never(none, 30);
    const DevelopmentResults b = Weather(30).run(never);
    // No emergence is reported as step 0, the same value as an emergence at step 0; the empty
    // stage list and the zero MPTU tell the two apart.
    EXPECT_EQ(b.emergence_timestep, 0);
    EXPECT_EQ(b.emergence_day, 0);
    EXPECT_TRUE(b.stages_reached.empty());
    EXPECT_EQ(b.final_mptu, 0.0);
    EXPECT_EQ(b.cumulative_mptu, std::vector<double>(30, 0.0));
    EXPECT_EQ(b.flowering_timestep, 30);
    EXPECT_EQ(b.flowering_day, 1);
}

TEST(TemplateRun, AlphaScalesEveryHourlyUnit) {
    PTMParameters p;
    // Without a given emergence, 24 hours bring only 12 degree-days, far short of VE, and the sum
    // would be zero whatever alpha is.
    p.emergence = 0.0;
    p.alpha = 0.0;
    DefaultPhotothermalModel model(p, 24);
    EXPECT_EQ(Weather(24).run(model).final_mptu, 0.0);
}

// The rule follows the insertion order of the map and not the size of the thresholds. At 120 both
// A and B are reached, and B wins because it was inserted later.
TEST(TemplateRun, StageRuleTakesTheLastInsertedThresholdReached) {
    PTMParameters p;
    p.stage_thresholds = {{"A", 100.0}, {"B", 50.0}};
    DefaultPhotothermalModel model(p, 1);
    EXPECT_EQ(model._calculate_stage(120.0), "B");
    EXPECT_EQ(model._calculate_stage(70.0), "B");
    EXPECT_EQ(model._calculate_stage(50.0), "B");
    EXPECT_EQ(model._calculate_stage(40.0), "Pre-Emergence");
    // Comparing addresses shows that the model hands out the record's own map and not a copy.
    EXPECT_EQ(&model.get_stage_thresholds(), &p.stage_thresholds);
}

// Same weather and thresholds as the default run, but this model takes VT as flowering: step 1838
// and day 1838 / 24 = 76.
TEST(TemplateRun, MaizeFlowersAtVT) {
    PTMParameters p;
    MaizePhotothermalModel model(p, 2000);
    const DevelopmentResults r = Weather(2000).run(model);
    EXPECT_EQ(r.emergence_timestep, 239);
    EXPECT_EQ(r.flowering_timestep, 1838);
    EXPECT_EQ(r.flowering_day, 76);
}

// Both thresholds are 0, so VT is reached in the very first hour. Step 0 counts as "not found" for
// flowering, and the run length of 30 is reported instead, which gives day 1.
TEST(TemplateRun, FloweringAtStepZeroIsReportedAsNone) {
    PTMParameters p;
    p.emergence = 0.0;
    p.stage_thresholds = {{"VE", 0.0}, {"VT", 0.0}};
    MaizePhotothermalModel model(p, 30);
    const DevelopmentResults r = Weather(30).run(model);
    EXPECT_EQ(r.flowering_timestep, 30);
    EXPECT_EQ(r.flowering_day, 1);
    EXPECT_EQ(r.emergence_timestep, 0);
}

TEST(TemplateRun, WeatherShorterThanTheRunIsAValueErrorNamingTheSeries) {
    PTMParameters p;
    DefaultPhotothermalModel model(p, 10);
    Weather w(10);
    w.sunset.resize(9);
    try {
        w.run(model);
        // Without this line a run that accepts the short series would pass the test.
        FAIL() << "no error";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'sunset'"), std::string::npos) << e.what();
    }
    PTMParameters q;
    // Emergence is stored as a double but is used as a step index, so it has to be a whole number.
    q.emergence = 2.5;
    DefaultPhotothermalModel fractional(q, 10);
    EXPECT_THROW(Weather(10).run(fractional), platform::ValueError);
    PTMParameters r;
    // A model of zero steps can be built and fails only when it is run; a negative step count is
    // already refused by the constructor.
    DefaultPhotothermalModel empty(r, 0);
    EXPECT_THROW(Weather(0).run(empty), platform::ValueError);
    EXPECT_THROW(DefaultPhotothermalModel(r, -1), platform::ValueError);
}

// --- daily and day-and-night sums ------------------------------------------------

TEST(Accumulation, DaysAndPeriodsOfAThreeDayRun) {
    PTMParameters p;
    p.emergence = 0.0;
    DefaultPhotothermalModel model(p, 73);
    Weather w(73);
    for (std::size_t h = 0; h < 73; ++h) {
        const std::size_t day = h / 24;
        // Sunrise and sunset are cut to whole hours, and daytime runs from the sunrise hour up to
        // but not including the sunset hour. On day 2 both 5.2 and 5.9 become 5, which leaves no
        // daytime hour.
        w.sunrise[h] = day == 0 ? 6.7 : day == 1 ? 0.0 : 5.2;
        w.sunset[h] = day == 0 ? 19.9 : day == 1 ? 24.0 : 5.9;
    }
    const DevelopmentResults r = w.run(model);
    EXPECT_EQ(r.daily_thermal_time, (std::vector<double>{12.0, 12.0, 12.0}));
    EXPECT_EQ(r.daily_mptu, (std::vector<double>{12.0, 12.0, 12.0}));

    // Periods alternate, with daytime of day d at index 2d and its night at 2d + 1. The night
    // joins the hours before sunrise and after sunset of the same calendar day.
    const PeriodAccumulation periods = model.get_period_accumulation(w.sunrise, w.sunset);
    // Day 0: daytime hours 6..18 (13 h), night 11 h; day 1 all daytime;
    // day 2 an empty daytime. Hour 72 is in no period.
    const std::vector<double> per_period = {6.5, 5.5, 12.0, 0.0, 0.0, 12.0};
    const std::vector<double> running = {6.5, 12.0, 24.0, 24.0, 24.0, 36.0};
    EXPECT_EQ(periods.thermal_time, per_period);
    EXPECT_EQ(periods.cumulative_thermal_time, running);
    EXPECT_EQ(periods.mptu, per_period);
    EXPECT_EQ(periods.cumulative_mptu, running);
}

// Splitting a day must neither lose nor double an hour, whatever the sunrise and sunset. The fixed
// seed makes the weather the same in each run, so a failure can be repeated.
TEST(Accumulation, DaytimeAndNightAddUpToTheDayForAnySunriseAndSunset) {
    constexpr std::size_t kDays = 40;
    PTMParameters p;
    p.emergence = 0.0;
    DefaultPhotothermalModel model(p, 24 * kDays + 1);
    Weather w(24 * kDays + 1);
    std::uint64_t state = 12345;
    auto next = [&state] {  // small deterministic generator in [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53, so the
        // result stays below 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    // From 5 to 45 degrees the hours fall below the base, on both sides of the optimum and above
    // the maximum.
    for (std::size_t h = 0; h < w.temperature.size(); ++h) w.temperature[h] = 5.0 + 40.0 * next();
    for (std::size_t d = 0; d < kDays; ++d) {
        const double sunrise = 24.0 * next();
        // Sunset is drawn between sunrise and 24, so the pair is valid by construction: draws of
        // 0.25 and 0.5 give 6 and 15.
        const double sunset = sunrise + (24.0 - sunrise) * next();
        for (std::size_t h = 24 * d; h < 24 * (d + 1); ++h) {
            w.sunrise[h] = sunrise;
            w.sunset[h] = sunset;
        }
    }
    const DevelopmentResults r = w.run(model);
    const PeriodAccumulation periods = model.get_period_accumulation(w.sunrise, w.sunset);
    ASSERT_EQ(periods.thermal_time.size(), 2 * kDays);
    double total = 0.0;
    for (std::size_t d = 0; d < kDays; ++d) {
        // The two sums add the same hours in a different order, so they may differ by rounding;
        // the running total over 40 days gets a wider tolerance below.
        EXPECT_NEAR(periods.thermal_time[2 * d] + periods.thermal_time[2 * d + 1], r.daily_thermal_time[d], 1e-12);
        EXPECT_NEAR(periods.mptu[2 * d] + periods.mptu[2 * d + 1], r.daily_mptu[d], 1e-12);
        total += r.daily_thermal_time[d];
    }
    EXPECT_NEAR(periods.cumulative_thermal_time.back(), total, 1e-9);
}

TEST(Accumulation, ShortRunsAndHoursOutsideTheDay) {
    PTMParameters p;
    DefaultPhotothermalModel model(p, 23);
    Weather w(23);
    w.run(model);
    EXPECT_TRUE(model.get_daily_accumulation().first.empty());
    EXPECT_TRUE(model.get_period_accumulation(w.sunrise, w.sunset).cumulative_mptu.empty());

    PTMParameters q;
    DefaultPhotothermalModel day(q, 24);
    Weather v(24);
    v.run(day);
    // Changing only the first hour is enough, because the sunrise and sunset of a day are read
    // from there.
    v.sunset[0] = 25.0;
    EXPECT_THROW(day.get_period_accumulation(v.sunrise, v.sunset), platform::ValueError);
    // A sunset hour before the sunrise hour would count the hours between
    // them twice in the night.
    v.sunrise[0] = 7.0;
    v.sunset[0] = 5.9;
    EXPECT_THROW(day.get_period_accumulation(v.sunrise, v.sunset), platform::ValueError);
    v.sunset[0] = 7.9;  // the same truncated hour: an empty daytime
    EXPECT_EQ(day.get_period_accumulation(v.sunrise, v.sunset).thermal_time, (std::vector<double>{0.0, 12.0}));
    // The series must cover the run: 23 values for 24 steps are refused, although the one used
    // here is still present.
    v.sunset.resize(23);
    EXPECT_THROW(day.get_period_accumulation(v.sunrise, v.sunset), platform::ValueError);
}

TEST(Accumulation, TwoDaysOnTheDayAndNightGrid) {
    PTMParameters p;
    DefaultPhotothermalModel model(p, 49);
    Weather w(49);
    w.temperature[48] = 30.0;  // the extra hour is in no day and no period
    DevelopmentResults r = w.run(model);
    // These stages are set by hand to try the conversion: step 30 is in the daytime of day 1 and
    // step 47 in its night, yet both become 2, the first period of that day.
    r.stages_reached = {{0, "Pre-Emergence"}, {30, "VE"}, {47, "VT"}};
    r.convert_to_periods(model.get_period_accumulation(w.sunrise, w.sunset));
    EXPECT_EQ(r.daily_thermal_time.size(), 2u);
    EXPECT_EQ(r.thermal_time, (std::vector<double>{6.0, 6.0, 6.0, 6.0}));
    EXPECT_EQ(r.cumulative_thermal_time, (std::vector<double>{6.0, 12.0, 18.0, 24.0}));
    EXPECT_EQ(r.cumulative_mptu.size(), 4u);
    EXPECT_EQ(r.stages_reached, (StagesReached{{0, "Pre-Emergence"}, {2, "VE"}, {2, "VT"}}));
    // The hourly MPTU keep their 49 steps and the daily sums their 2 days; only the thermal time,
    // the cumulative series and the stage steps move to the period grid.
    EXPECT_EQ(r.hourly_mptu.size(), 49u);
}

// The mapping keeps the order of FIELD_NAMES, so a new result field has to be added there and to
// the count of 14. Each stage pair turns into a two-element list of step and label.
TEST(Results, FieldsAreListedByNameInOrder) {
    PTMParameters p;
    DefaultPhotothermalModel model(p, 300);
    const DevelopmentResults r = Weather(300).run(model);
    const platform::Value m = r.to_mapping();
    ASSERT_EQ(m.as_map().size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(m.as_map().item_at(i).first, DevelopmentResults::FIELD_NAMES[i]);
    EXPECT_EQ(m.at("emergence_timestep").as_int(), 239);
    EXPECT_EQ(m.at("flowering_timestep").as_int(), 300);
    EXPECT_EQ(m.at("thermal_time").as_list().size(), 300u);
    const platform::Value& first_stage = m.at("stages_reached").as_list().at(0);
    EXPECT_EQ(first_stage.as_list().at(0).as_int(), 239);
    EXPECT_EQ(first_stage.as_list().at(1).as_text(), "Pre-Emergence");
}

// --- tomato ----------------------------------------------------------------------

TEST(Tomato, StageLabelsWithMissingThresholds) {
    struct Case {
        StageThresholds thresholds;
        double cumulative;
        const char* expected;
    } cases[] = {
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}, {"MS", 40}}, 9.9, "Pre-emergence"},
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}, {"MS", 40}}, 10.0, "Emergence"},
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}, {"MS", 40}}, 20.0, "VS"},
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}, {"MS", 40}}, 30.0, "FS"},
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}, {"MS", 40}}, 40.0, "MS"},
        {{{"VS", 20}}, 0.0, "Emergence"},      // no ES counts as 0
        {{{"VS", 20}}, -1.0, "Pre-emergence"},
        {{{"ES", 10}, {"FS", 30}}, 1e9, "Emergence"},  // no VS: never vegetative
        {{{"ES", 10}, {"VS", 20}}, 1e9, "VS"},
        {{{"ES", 10}, {"VS", 20}, {"FS", 30}}, 1e9, "FS"},
        {{}, 0.0, "Emergence"},
    };
    // Tomato labels are tested by stage name, not by insertion order, and "Pre-emergence" is spelt
    // differently from the default model's "Pre-Emergence".
    for (const Case& c : cases) {
        PTMParameters p;
        p.stage_thresholds = c.thresholds;
        const TomatoPhotothermalModel model(p, 1);
        EXPECT_EQ(model._calculate_stage(c.cumulative), c.expected) << c.cumulative;
    }
}

TEST(Tomato, GivenEmergenceShiftsThresholdsAndFloweringIsVS) {
    PTMParameters p;
    p.emergence = 100.0;
    p.stage_thresholds = {{"ES", 50}, {"VS", 250}, {"FS", 600}, {"MS", 900}};
    TomatoPhotothermalModel model(p, 1800);
    Weather w(1800);
    // The hot hour lies before emergence at step 100, so it adds a heat-stress cost without
    // changing the MPTU steps below.
    w.temperature[0] = 41.0;
    const DevelopmentResults r = w.run(model);
    EXPECT_EQ(p.stage_thresholds, (StageThresholds{{"ES", 0}, {"VS", 200}, {"FS", 550}, {"MS", 850}}));
    EXPECT_EQ(r.emergence_timestep, 100);
    // Cumulative MPTU is 0.5 * (t - 99) from step 100 on.
    EXPECT_EQ(r.stages_reached, (StagesReached{{100, "Emergence"}, {499, "VS"}, {1199, "FS"}, {1799, "MS"}}));
    EXPECT_EQ(r.flowering_timestep, 499);
    EXPECT_EQ(r.flowering_day, 20);
    EXPECT_EQ(r.thermal_cost_heat_stress[0], 0.125);
    EXPECT_EQ(r.thermal_cost_heat_stress[1], 0.0);
    EXPECT_TRUE(r.years_reached.empty());
}

TEST(Tomato, EmergenceFromThermalTimeThenLabelsFromMptu) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 50}, {"VS", 250}};
    TomatoPhotothermalModel model(p, 400);
    const DevelopmentResults r = Weather(400).run(model);
    // Thermal time 0.5 * (t + 1) reaches 50 at step 99, which already
    // carries MPTU; the MPTU reach 50 at step 198.
    EXPECT_EQ(r.emergence_timestep, 99);
    EXPECT_EQ(r.hourly_mptu[99], kHalf);
    // Emergence found from thermal time leaves the thresholds unshifted, so the MPTU have to reach
    // ES = 50 a second time, 99 steps later. VS at 250 would need step 598, beyond the run.
    EXPECT_EQ(r.stages_reached, (StagesReached{{99, "Pre-emergence"}, {198, "Emergence"}}));
    EXPECT_EQ(r.flowering_timestep, 400);

    PTMParameters none;
    // The label rule counts a missing ES as 0, but the run does not: without ES no emergence is
    // found and the labels stay empty.
    none.stage_thresholds = {{"VS", 1}};
    TomatoPhotothermalModel never(none, 50);
    const DevelopmentResults n = Weather(50).run(never);
    EXPECT_EQ(n.emergence_timestep, 0);
    EXPECT_TRUE(n.stages_reached.empty());
    EXPECT_EQ(n.final_mptu, 0.0);
    EXPECT_EQ(never.development_stage[49], "");
}

}  // namespace
