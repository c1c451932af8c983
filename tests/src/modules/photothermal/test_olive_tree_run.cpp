#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/modules/photothermal/photothermal_model_zazed_ezez.h"

namespace {

using namespace sylvara;

// Temperatures of the synthetic weather: a warm hour gains 0.5 degree-days
// and undoes 0.32 chilling units; a cold hour gains nothing and chills one
// unit; a cool hour (13 degrees) gains 0.125 degree-days and still chills.
constexpr double kWarm = 22.0;
constexpr double kCold = 5.0;
constexpr double kCool = 13.0;

struct Weather {
    explicit Weather(std::size_t n) : hour(n), temperature(n, kWarm), sunrise(n, 6.0), sunset(n, 18.0) {
        for (std::size_t i = 0; i < n; ++i) hour[i] = static_cast<double>(i % 24);
    }
    void set(std::size_t from, std::size_t to, double value) {
        for (std::size_t h = from; h < to; ++h) temperature[h] = value;
    }
    DevelopmentResults run(OliveTreePhotothermalModel& model, std::string* printed = nullptr) const {
        ::testing::internal::CaptureStdout();
        DevelopmentResults r = model.calculate_development(hour, temperature, sunrise, sunset);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return r;
    }
    std::vector<double> hour, temperature, sunrise, sunset;
};

TEST(OliveDormancy, ColdSpellStartsDormancyAndTheGapDelaysTheWakeUp) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 1.0}, {"VS", 100.0}};
    OliveTreePhotothermalModel model(p, 2400);
    Weather w(2400);
    w.set(1000, 1200, kCold);
    std::string printed;
    const DevelopmentResults r = w.run(model, &printed);

    // Emergence at step 1; 280 MPTU of vegetative growth take 560 hours, so
    // flowering begins at 561. The chilling of the trailing 168 hours first
    // reaches 160 after 162 cold hours (1.32 * 162 - 53.76 = 160.08): onset
    // at 1162. The 140 MPTU of the wake-up are there at 1479, but the 504 h
    // gap holds the plant dormant until 1666.
    const StagesReached expected = {{1, "VS"}, {561, "FS"}, {1162, "DS"}, {1666, "VS"}, {2227, "FS"}};
    EXPECT_EQ(r.stages_reached, expected);
    EXPECT_EQ(r.emergence_timestep, 1);
    EXPECT_EQ(r.flowering_timestep, 200);  // cumulative MPTU 0.5 * t reaches "VS" 100
    EXPECT_EQ(r.flowering_day, 8);

    // The wake-up restarts the cumulative MPTU.
    EXPECT_EQ(r.cumulative_mptu[1665], 0.5 * (1000 - 1) + 0.5 * (1665 - 1199));
    EXPECT_EQ(r.cumulative_mptu[1666], 0.0);
    EXPECT_EQ(r.cumulative_mptu[1667], 0.5);
    // Thermal time stands still while the previous step is dormant, the
    // wake-up step included.
    EXPECT_EQ(r.cumulative_thermal_time[1163], r.cumulative_thermal_time[1162]);
    EXPECT_EQ(r.cumulative_thermal_time[1666], r.cumulative_thermal_time[1162]);
    EXPECT_EQ(r.cumulative_thermal_time[1667], r.cumulative_thermal_time[1666] + 0.5);
    EXPECT_EQ(model.development_stage[1500], "DS");
    EXPECT_EQ(model.last_dormancy_transition_t, 1666);
    EXPECT_TRUE(model.dormancy_armed);  // re-armed at once: the week before the wake-up was warm

    const std::string expected_lines =
        "VS_tracker: [69]\n"
        "FS_tracker: [23, 92]\n"
        "DS_tracker: [48]\n"
        "vegetative stage periods: []\n"
        "flowering stage periods: []\n"
        "dormancy stage periods: []\n"
        "vegetative stage average period: 0\n"
        "flowering stage average period: 0\n"
        "dormancy stage average period: 0\n"
        "stages reached: [(1, 'VS'), (561, 'FS'), (1162, 'DS'), (1666, 'VS'), (2227, 'FS')]\n"
        "full_cycles_completed: [(69, 1)]\n"
        "calendar years reached: [(0, 0)]\n";
    EXPECT_EQ(printed, expected_lines);
}

TEST(OliveDormancy, NoOnsetInTheFirstGapAndNoNewDormancyBeforeReArming) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 1.0}};
    OliveTreePhotothermalModel model(p, 2600);
    Weather w(2600);
    w.set(0, 2200, kCool);
    w.set(2400, 2600, kCool);
    std::string printed;
    const DevelopmentResults r = w.run(model, &printed);

    // The chilling sum is 160 or more from step 160 on, but no transition
    // comes within 504 steps of step 0. The dormancy then needs 1120 cool
    // hours for its 140 MPTU. After the wake-up the cold goes on, yet the
    // plant stays vegetative until a warm spell has re-armed it (128 warm
    // hours bring the sum to -0.96 at step 2328); the next cold spell starts
    // a dormancy after 162 cold hours.
    const StagesReached expected = {{7, "VS"}, {504, "DS"}, {1624, "VS"}, {2562, "DS"}};
    EXPECT_EQ(r.stages_reached, expected);
    EXPECT_EQ(r.flowering_timestep, 2600);  // no "VS" threshold in the map
    EXPECT_EQ(r.flowering_day, 108);
    EXPECT_EQ(r.cumulative_mptu[1624], 0.0);
    // A dormancy entered from the vegetative stage is no full cycle, and it
    // takes its season off the vegetative tracker.
    EXPECT_NE(printed.find("VS_tracker: []\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("full_cycles_completed: []\n"), std::string::npos) << printed;
}

TEST(OliveDormancy, StatisticsOfThreeCycles) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 0.5}};
    p.predormancy_period = 24;
    p.dormancy_onset_threshold = 24;
    p.min_dormancy_transition_gap = 48;
    p.wakeup_threshold = 2;
    OliveTreePhotothermalModel model(p, 504);
    model.flowering_threshold = 12;  // 24 warm hours of vegetative growth
    Weather w(504);
    for (std::size_t cold_day : {3, 9, 16}) w.set(24 * cold_day, 24 * (cold_day + 1), kCold);
    std::string printed;
    const DevelopmentResults r = w.run(model, &printed);

    // Each cold day starts a dormancy at the next midnight; it ends 48 hours
    // later and flowering follows 25 hours after that.
    const StagesReached expected = {{0, "VS"},   {24, "FS"},  {96, "DS"},  {144, "VS"}, {169, "FS"}, {240, "DS"},
                                    {288, "VS"}, {313, "FS"}, {408, "DS"}, {456, "VS"}, {481, "FS"}};
    EXPECT_EQ(r.stages_reached, expected);
    const std::string expected_lines =
        "VS_tracker: [6, 12, 19]\n"
        "FS_tracker: [1, 7, 13, 20]\n"
        "DS_tracker: [4, 10, 17]\n"
        // The seasons between the first and the last: vegetative from day 6
        // to 7 and 12 to 13, flowering 7 to 10 and 13 to 17, dormant 4 to 6
        // and 10 to 12. The first season, begun at emergence, is in no
        // tracker but still pairs with the first flowering.
        "vegetative stage periods: [1, 1]\n"
        "flowering stage periods: [3, 4]\n"
        "dormancy stage periods: [2, 2]\n"
        "vegetative stage average period: 1.0\n"
        "flowering stage average period: 3.5\n"
        "dormancy stage average period: 2.0\n"
        "stages reached: [(0, 'VS'), (24, 'FS'), (96, 'DS'), (144, 'VS'), (169, 'FS'), (240, 'DS'), (288, 'VS'), "
        "(313, 'FS'), (408, 'DS'), (456, 'VS'), (481, 'FS')]\n"
        "full_cycles_completed: [(6, 1), (12, 2), (19, 3)]\n"
        "calendar years reached: [(0, 0)]\n";
    EXPECT_EQ(printed, expected_lines);
    // Emergence at step 0 is reported like none.
    EXPECT_EQ(r.emergence_timestep, 0);
}

TEST(OliveDormancy, PeriodsPairEachFloweringWithTheSeasonItEnds) {
    // Seasons that do not start with a flowering one: the plant emerges
    // into a dormancy, or its first season ends in one without flowering.
    // Either way the tracked seasons already line up with the flowerings.
    struct Case {
        const char* what;
        double emergence;
        std::vector<std::size_t> cold_hours;  // pairs: from, to
        const char* trackers_and_periods;
    };
    const Case cases[] = {
        {"emerges dormant", 72, {48, 72, 216, 240, 360, 384},
         "VS_tracker: [5, 12, 18]\nFS_tracker: [6, 13, 19]\nDS_tracker: [10, 16]\n"
         "vegetative stage periods: [1]\nflowering stage periods: [3]\ndormancy stage periods: [2]\n"},
        {"first season without flowering", 0, {0, 48, 192, 216, 336, 360},
         "VS_tracker: [4, 11, 17]\nFS_tracker: [5, 12, 18]\nDS_tracker: [9, 15]\n"
         "vegetative stage periods: [1]\nflowering stage periods: [3]\ndormancy stage periods: [2]\n"},
    };
    for (const Case& c : cases) {
        PTMParameters p;
        p.stage_thresholds = {{"ES", 0.5}};
        p.emergence = c.emergence;
        p.predormancy_period = 24;
        p.dormancy_onset_threshold = 24;
        p.min_dormancy_transition_gap = 48;
        p.wakeup_threshold = 2;
        OliveTreePhotothermalModel model(p, 480);
        model.flowering_threshold = 12;
        Weather w(480);
        for (std::size_t k = 0; k + 1 < c.cold_hours.size(); k += 2) w.set(c.cold_hours[k], c.cold_hours[k + 1], kCold);
        std::string printed;
        w.run(model, &printed);
        EXPECT_EQ(printed.substr(0, std::string(c.trackers_and_periods).size()), c.trackers_and_periods) << c.what;
    }
}

TEST(OliveDormancy, ChillingWindowFollowsTheModelsOwnField) {
    PTMParameters p;
    OliveTreePhotothermalModel model(p, 200);
    model.predormancy_period = 24;
    model.dormancy_onset_threshold = 30;
    model.min_dormancy_transition_gap = 0;
    const std::vector<double> chilling(200, 1.0);
    // 24 chilling hours in the window, short of 30 (the 168-hour window of
    // the parameter set would hold 100 and start a dormancy).
    EXPECT_EQ(model._calculate_stage(100, chilling, "VS"), "VS");
    model.predormancy_period = 40;
    EXPECT_EQ(model._calculate_stage(101, chilling, "VS"), "DS");
    model.predormancy_period = 23.5;
    EXPECT_THROW(model._calculate_stage(102, chilling, "VS"), platform::ValueError);
}

TEST(OliveDormancy, DisabledDormancyGoesFromVegetativeToFloweringOnly) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 1.0}};
    p.disable_dormancy = true;
    OliveTreePhotothermalModel model(p, 2400);
    Weather w(2400);
    w.set(1000, 1400, kCold);
    const DevelopmentResults r = w.run(model);
    EXPECT_EQ(r.stages_reached, (StagesReached{{1, "VS"}, {561, "FS"}}));
}

// The run records each hour's heat-stress cost and weights its MPTU by the
// photoperiod factor of the day: a sensitive cultivar on a 12-hour day gets
// (12.5 - 12) / (12.5 - 11) = 1/3; an hour at 41 degrees with the critical
// temperature at 37 costs 3 x 4 / 24 = 0.5 and gains 20 x 3 / 14 / 24.
TEST(OliveRun, RecordsTheHeatCostAndWeightsMptuByThePhotoperiod) {
    PTMParameters p;
    p.stage_thresholds = {{"ES", 0.1}};
    p.disable_dormancy = true;
    p.critical_temp = 37.0;
    p.photoperiod_sensitive = true;
    OliveTreePhotothermalModel model(p, 48);
    Weather w(48);
    w.set(10, 20, 41.0);
    const DevelopmentResults r = w.run(model);
    ASSERT_EQ(r.emergence_timestep, 0);
    for (std::size_t t = 0; t < 48; ++t) {
        const bool hot = t >= 10 && t < 20;
        const double thermal = hot ? 20.0 * 3 / 14 / 24 : (kWarm - 10) / 24;
        SCOPED_TRACE("hour " + std::to_string(t));
        EXPECT_DOUBLE_EQ(r.thermal_cost_heat_stress[t], hot ? 0.5 : 0.0);
        EXPECT_DOUBLE_EQ(r.thermal_time[t], thermal);
        EXPECT_DOUBLE_EQ(r.hourly_mptu[t], thermal / 3);
    }
}

TEST(OliveCalendar, NewYearsAtDayIndex306AndEvery365DaysAfter) {
    PTMParameters p;  // no "ES" in the default map: the plant never emerges
    OliveTreePhotothermalModel model(p, 24 * 1037 + 1);
    Weather w(24 * 1037 + 1);
    std::string printed;
    const DevelopmentResults r = w.run(model, &printed);
    EXPECT_EQ(r.years_reached, (YearsReached{{0, 0}, {306, 1}, {671, 2}, {1036, 3}}));
    EXPECT_EQ(r.emergence_timestep, 0);
    EXPECT_TRUE(r.stages_reached.empty());
    EXPECT_EQ(r.final_mptu, 0.0);
    EXPECT_EQ(r.flowering_timestep, 24 * 1037 + 1);
    EXPECT_EQ(r.cumulative_thermal_time[9], 5.0);  // thermal time still accumulates
    EXPECT_NE(printed.find("calendar years reached: [(0, 0), (306, 1), (671, 2), (1036, 3)]\n"), std::string::npos);

    // The first new year begins exactly at step 7344.
    PTMParameters q;
    OliveTreePhotothermalModel before(q, 7344);
    EXPECT_EQ(Weather(7344).run(before).years_reached, (YearsReached{{0, 0}}));
    PTMParameters s;
    OliveTreePhotothermalModel at(s, 7345);
    EXPECT_EQ(Weather(7345).run(at).years_reached, (YearsReached{{0, 0}, {306, 1}}));
}

TEST(OliveThresholds, GivenEmergenceLowersEveryThresholdByES) {
    PTMParameters p;
    p.emergence = 1.0;
    p.stage_thresholds = {{"ES", 100.0}, {"VS", 300.0}, {"FS", 450.0}};
    OliveTreePhotothermalModel model(p, 48);
    const DevelopmentResults r = Weather(48).run(model);
    EXPECT_EQ(p.stage_thresholds, (StageThresholds{{"ES", 0.0}, {"VS", 200.0}, {"FS", 350.0}}));
    EXPECT_EQ(r.emergence_timestep, 1);
    EXPECT_EQ(r.stages_reached.front(), (std::pair<Step, std::string>{1, "VS"}));
}

}  // namespace
