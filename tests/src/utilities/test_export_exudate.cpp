// The exudate feed arithmetic, the throttle and the exudate table of a
// finished run with its file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/core/errors.h"
#include "src/utilities/create_exudate_feeds.h"
#include "src/utilities/export_exudate.h"
#include "utilities_test_support.h"

namespace {

using sylvara::SimulationArrays;
using sylvara::StepSeries;

// Ten units of carbon give 10 / 12 / 12 * 1000 * 0.211 = 14.652778. The conversion is linear with
// no offset, so zero stays exactly zero, and the vector form must agree with the scalar one
// element by element.
TEST(ExudateArithmetic, CarbonToExudateEquivalents) {
    EXPECT_NEAR(sylvara::_exudate_equivalents(10.0), 14.652778, 1e-6);
    EXPECT_DOUBLE_EQ(sylvara::_exudate_equivalents(10.0), 10.0 / 12.0 / 12.0 * 1000.0 * 0.211);
    const std::vector<double> many = sylvara::_exudate_equivalents(std::vector<double>{0.0, 1.0, 10.0});
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[0], 0.0);
    EXPECT_NEAR(many[1], 1.4652778, 1e-7);
    EXPECT_EQ(many[2], sylvara::_exudate_equivalents(10.0));
}

// The carrier volume follows from the mass once the concentration would pass the cap of 10000
// mmol/L: 5 mmol then needs 5 / 10000 = 0.0005 L, which over 24 h is 0.0005 * 1000 / 24 mL/h.
// Multiplying rate, hours and concentration back must return the 5 mmol, so the cap changes the
// volume and never the mass.
TEST(ExudateArithmetic, CarrierCappedConservesMass) {
    const auto [rate, concentration] = sylvara::_carrier_rate_and_concentration(5.0, 1000.0, 24.0);
    EXPECT_DOUBLE_EQ(concentration, 10000.0);
    EXPECT_DOUBLE_EQ(rate, 0.0005 * 1000.0 / 24.0);
    EXPECT_NEAR(rate * 24.0 / 1000.0 * concentration, 5.0, 1e-12);
    // Uncapped: the token volume carries the whole mass.
    const auto [r2, c2] = sylvara::_carrier_rate_and_concentration(1e-6, 1000.0, 24.0);
    // The token volume is 1e-5 of the 1000 mL given, that is 1e-5 L. A mass of 1e-6 mmol in it
    // makes 0.1 mmol/L, far under the cap, so the rate does not depend on the mass here.
    EXPECT_DOUBLE_EQ(r2, 1e-5 * 1000.0 / 24.0);
    EXPECT_NEAR(r2 * 24.0 / 1000.0 * c2, 1e-6, 1e-18);
}

// A mass or a volume that is zero or negative yields a rate and a concentration of exactly zero,
// not a division by zero or a negative feed.
TEST(ExudateArithmetic, NothingToCarry) {
    struct Case {
        double mass, volume;
    };
    for (const Case c : {Case{5.0, 0.0}, Case{0.0, 1000.0}, Case{-1.0, 1000.0}, Case{1.0, -5.0}}) {
        const auto [rate, concentration] = sylvara::_carrier_rate_and_concentration(c.mass, c.volume, 24.0);
        EXPECT_EQ(rate, 0.0) << c.mass << " " << c.volume;
        EXPECT_EQ(concentration, 0.0) << c.mass << " " << c.volume;
    }
    // The vector form stretches inputs of length one over the longest input: both masses here
    // share the one volume and the one duration. Lengths 3 and 2 cannot be matched that way and
    // raise a ValueError.
    const auto [rates, concentrations] = sylvara::_carrier_rate_and_concentration({5.0, 0.0}, {1000.0}, {24.0});
    EXPECT_DOUBLE_EQ(concentrations[0], 10000.0);
    EXPECT_EQ(rates[1], 0.0);
    EXPECT_THROW(sylvara::_carrier_rate_and_concentration({1.0, 2.0, 3.0}, {1.0, 2.0}, {24.0}), platform::ValueError);
}

// A "current" rate is counted per litre of live volume, so 2 L and 5 L share the rate 0.01 / 24
// while the concentration falls with the volume. For 2 L the day adds 2 * 0.01 / 1000 = 2e-5 L,
// and 1e-6 mmol in that is 0.05 mmol/L.
TEST(ExudateArithmetic, CurrentCarrierRateIndependentOfVolume) {
    const auto [rate, concentration] = sylvara::_current_type_rate_and_concentration(1e-6, 2.0, 24.0);
    EXPECT_DOUBLE_EQ(rate, 0.01 / 24.0);
    EXPECT_DOUBLE_EQ(concentration, 1e-6 / 2e-5);
    const auto [rate5, c5] = sylvara::_current_type_rate_and_concentration(1e-6, 5.0, 24.0);
    EXPECT_DOUBLE_EQ(rate5, 0.01 / 24.0);
    EXPECT_DOUBLE_EQ(c5, 1e-6 / 5e-5);
    // Over the cap the added volume grows; the mass stays whole.
    const auto [rc, cc] = sylvara::_current_type_rate_and_concentration(5.0, 2.0, 24.0);
    EXPECT_DOUBLE_EQ(cc, 10000.0);
    // The live volume of 2 L enters the mass balance as a factor because the rate is per litre.
    // Leaving it out would give half the 5 mmol.
    EXPECT_NEAR(2.0 * rc * 24.0 / 1000.0 * cc, 5.0, 1e-12);
    // Without a live volume, or with one of zero, there is nothing to scale the rate by, and the
    // result is a pair of zeros.
    for (std::optional<double> v : {std::optional<double>{}, std::optional<double>{0.0}}) {
        const auto [r0, c0] = sylvara::_current_type_rate_and_concentration(1.0, v, 24.0);
        EXPECT_EQ(r0, 0.0);
        EXPECT_EQ(c0, 0.0);
    }
}

// The cap is a multiple of the live volume, so with none known, or one of zero or less, no cap can
// be formed. The day's feed then leaves unchanged and the backlog of 0.5 L at 3 mmol/L is carried
// on untouched, not released.
TEST(ExudateThrottle, NoLiveVolumePassesEverythingThrough) {
    for (std::optional<double> v : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-1.0}}) {
        const sylvara::ThrottledFeed out = sylvara::throttle_absolute_feed_dilution(125.0, 7.0, v, 0.5, 3.0);
        EXPECT_EQ(out.rate_out, 125.0);
        EXPECT_EQ(out.concentration_out, 7.0);
        EXPECT_EQ(out.new_backlog_volume, 0.5);
        EXPECT_EQ(out.new_backlog_concentration, 3.0);
    }
}

TEST(ExudateThrottle, CapsAtTwiceTheLiveVolumeThenReleasesTheBacklog) {
    // 125 mL/h for 24 h is 3 L into a 1 L community: 2 L now, 1 L later.
    const sylvara::ThrottledFeed day1 = sylvara::throttle_absolute_feed_dilution(125.0, 8.0, 1.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(day1.rate_out, 2000.0 / 24.0);
    EXPECT_DOUBLE_EQ(day1.concentration_out, 8.0);
    EXPECT_DOUBLE_EQ(day1.new_backlog_volume, 1.0);
    EXPECT_DOUBLE_EQ(day1.new_backlog_concentration, 8.0);
    // The next day the community holds 3 L: the whole 4 L pool goes, at the
    // pooled concentration.
    const sylvara::ThrottledFeed day2 = sylvara::throttle_absolute_feed_dilution(
        125.0, 4.0, 3.0, day1.new_backlog_volume, day1.new_backlog_concentration);
    // Three litres live allow 2 * 3 = 6 L, more than the pool of 1 L backlog and 3 L fresh feed.
    // All 4 L leave at (1 * 8 + 3 * 4) / 4 = 5 mmol/L, and the backlog is reset to zero in both
    // its volume and its concentration.
    EXPECT_DOUBLE_EQ(day2.rate_out, 4000.0 / 24.0);
    EXPECT_DOUBLE_EQ(day2.concentration_out, (1.0 * 8.0 + 3.0 * 4.0) / 4.0);
    EXPECT_EQ(day2.new_backlog_volume, 0.0);
    EXPECT_EQ(day2.new_backlog_concentration, 0.0);
    // A pool of exactly the cap is delivered whole.
    const sylvara::ThrottledFeed exact = sylvara::throttle_absolute_feed_dilution(2000.0 / 24.0, 5.0, 1.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(exact.rate_out, 2000.0 / 24.0);
    EXPECT_EQ(exact.new_backlog_volume, 0.0);
    EXPECT_EQ(exact.new_backlog_concentration, 0.0);
}

// Five hundred days run in a chain, each day's backlog being the next day's input, so a small loss
// per day would add up in the final balance. The fixed seed makes a failing day reproducible with
// the same standard library.
TEST(ExudateThrottle, DeliveredPlusBacklogMassIsConserved) {
    std::mt19937 rng(20261226);
    std::uniform_real_distribution<double> rate(0.0, 400.0), conc(0.0, 50.0), volume(0.0, 3.0);
    double backlog_v = 0.0, backlog_c = 0.0, fed = 0.0, delivered = 0.0;
    for (int day = 0; day < 500; ++day) {
        const double r = rate(rng), c = conc(rng);
        // Day 0 and every seventh day after it have no live volume, which puts the pass-through
        // branch in the middle of a chain that may already hold a backlog.
        const std::optional<double> live = day % 7 == 0 ? std::nullopt : std::optional<double>(volume(rng));
        // The backlog mass has to be taken before the call, since the variables are overwritten
        // with the new backlog at the end of the loop body.
        const double backlog_mass = backlog_v * backlog_c;
        const sylvara::ThrottledFeed out = sylvara::throttle_absolute_feed_dilution(r, c, live, backlog_v, backlog_c);
        const double day_mass = r * 24.0 / 1000.0 * c;
        const double out_mass = out.rate_out * 24.0 / 1000.0 * out.concentration_out;
        // The cap can be checked just on days with a positive live volume. The pass-through days
        // are still covered by the balance over the whole run after the loop.
        if (live && *live > 0.0) {
            EXPECT_NEAR(out_mass + out.new_backlog_volume * out.new_backlog_concentration, backlog_mass + day_mass,
                        1e-9 * (1.0 + backlog_mass + day_mass))
                << "day " << day;
            EXPECT_LE(out.rate_out * 24.0 / 1000.0, 2.0 * *live + 1e-12) << "day " << day;
        }
        fed += day_mass;
        delivered += out_mass;
        backlog_v = out.new_backlog_volume;
        backlog_c = out.new_backlog_concentration;
    }
    // The backlog starts empty, so what was fed must equal what was delivered plus what is still
    // held back after the last day. The tolerance scales with the total because rounding errors
    // grow with it.
    EXPECT_NEAR(delivered + backlog_v * backlog_c, fed, 1e-9 * fed);
}

// Arrays of `days` day-and-night days with exudate carbon per period and
// the root-microbiota volume (mL) at each night.
struct DayRun {
    // Two periods make a day: day d has its daytime at index 2d and its night at 2d + 1. The
    // carbon of a day is the sum of both periods, while its root volume is read at the night
    // index.
    SimulationArrays arrays;
    StepSeries volume;
    explicit DayRun(int days) : arrays(2 * days) {}
};

// On a growth day the feed volume is a tenth of the volume increase. From 100 to 340 mL is 240 mL,
// so the rate is 240 / 24 * 0.1 = 1.0 mL/h, or 0.024 L over the day, and 12 mmol in it make 500
// mmol/L.
TEST(ExudateDailyMetrics, GrowthDayFeedsTheVolumeIncrease) {
    DayRun run(3);
    // Day 1 (periods 2, 3): 240 mL of growth from the night of day 0.
    run.volume.set(1, 100.0);
    run.volume.set(3, 340.0);
    // Dividing by the equivalents of one unit of carbon inverts the linear conversion, so the two
    // halves set below add up to exactly the 12 mmol wanted.
    const double carbon = 12.0 / sylvara::_exudate_equivalents(1.0);  // 12 mmol over the day
    run.arrays.exudate_carbon[2] = carbon / 2.0;
    run.arrays.exudate_carbon[3] = carbon / 2.0;
    // Step 3 is the night of day 1. The live volume of 5 L has no effect on the type here: growth
    // is enough to make the feed "absolute".
    const sylvara::ExudateMetrics m = sylvara::build_one_day_exudate_metrics(run.arrays, run.volume, 3, 5.0);
    EXPECT_EQ(m.type, "absolute");
    EXPECT_DOUBLE_EQ(m.rate, 1.0);
    EXPECT_NEAR(m.concentration, 500.0, 1e-9);
    // First day: the whole standing volume is the increase.
    const sylvara::ExudateMetrics first = sylvara::build_one_day_exudate_metrics(run.arrays, run.volume, 1);
    EXPECT_DOUBLE_EQ(first.rate, 100.0 / 24.0 * 0.1);
}

// Equal volumes on both nights mean no growth, and the live volume then picks the type. The limit
// of 0.01 L is inclusive: 0.01 gives "current", while 0.0099 and an absent value fall back to
// "absolute" with the carrier computed from the standing root volume of 1000 mL.
TEST(ExudateDailyMetrics, NoGrowthDayByLiveVolume) {
    DayRun run(2);
    run.volume.set(1, 1000.0);
    run.volume.set(3, 1000.0);
    // The carbon is kept tiny so that the "current" cases stay under the concentration cap. Even
    // with 0.01 L live, about 2.9e-9 mmol in 1e-7 L is roughly 0.03 mmol/L. A capped case would
    // need a higher rate than the 0.01 / 24 expected below.
    run.arrays.exudate_carbon[2] = 1e-9;
    run.arrays.exudate_carbon[3] = 1e-9;
    const double mass = sylvara::_exudate_equivalents(2e-9);
    struct Case {
        std::optional<double> live;
        const char* type;
    };
    for (const Case c : {Case{0.01, "current"}, Case{2.0, "current"}, Case{0.0099, "absolute"},
                         Case{std::nullopt, "absolute"}}) {
        const sylvara::ExudateMetrics m = sylvara::build_one_day_exudate_metrics(run.arrays, run.volume, 3, c.live);
        EXPECT_EQ(m.type, c.type) << (c.live ? *c.live : -1.0);
        if (std::string(c.type) == "current") {
            EXPECT_DOUBLE_EQ(m.rate, 0.01 / 24.0);
        } else {
            const auto [rate, concentration] = sylvara::_carrier_rate_and_concentration(mass, 1000.0, 24.0);
            EXPECT_EQ(m.rate, rate);
            EXPECT_EQ(m.concentration, concentration);
        }
    }
}

// A fall from 1000 to 800 mL would give a rate below zero if the increase were used as it is. The
// day is handled like one without growth, so the rate is positive and the day's exudate mass still
// arrives whole.
TEST(ExudateDailyMetrics, ShrinkingRootsAreANoGrowthDayNotANegativeFeed) {
    DayRun run(2);
    run.volume.set(1, 1000.0);
    run.volume.set(3, 800.0);
    run.arrays.exudate_carbon[2] = 0.001;
    run.arrays.exudate_carbon[3] = 0.001;
    const sylvara::ExudateMetrics m = sylvara::build_one_day_exudate_metrics(run.arrays, run.volume, 3);
    EXPECT_EQ(m.type, "absolute");
    EXPECT_GT(m.rate, 0.0);
    EXPECT_NEAR(m.rate * 24.0 / 1000.0 * m.concentration, sylvara::_exudate_equivalents(0.002), 1e-12);
    // The feed record built from it is accepted.
    EXPECT_NO_THROW(sylvara::build_one_day_exudate_feed(run.arrays, run.volume, 3, 1));
}

// On the day grid two periods form one row of 24 h, so 6 periods give 3 rows. On the hour grid
// each step is a row of 1 h, so 49 steps give 49 rows and the last window runs from 48 to 49.
TEST(ExudateTable, RowsAndWindowsOfBothGrids) {
    DayRun day(3);
    const sylvara::ExudateTable t = sylvara::build_exudate_table(day.arrays, day.volume, "day", 3, 6);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.time_start, (std::vector<std::int64_t>{0, 24, 48}));
    EXPECT_EQ(t.time_end, (std::vector<std::int64_t>{24, 48, 72}));
    SimulationArrays hourly(49);
    const sylvara::ExudateTable h = sylvara::build_exudate_table(hourly, StepSeries(), "hour", 48, 49);
    ASSERT_EQ(h.size(), 49u);
    EXPECT_EQ(h.time_start.front(), 0);
    EXPECT_EQ(h.time_start.back(), 48);
    EXPECT_EQ(h.time_end.front(), 1);
    EXPECT_EQ(h.time_end.back(), 49);
    // Nothing grew and nothing was exuded: zeros.
    for (std::size_t r = 0; r < h.size(); ++r) {
        EXPECT_EQ(h.volume_increase[r], 0.0);
        EXPECT_EQ(h.exudate_concentration[r], 0.0);
    }
}

// The table and the single-day function must agree for growing, still and shrinking days alike.
// The nights hold 60, 300, 300 and 250 mL, so the increases are 60, 240, 0 and -50 mL. The live
// volume argument is left out because the table has none to work with.
TEST(ExudateTable, DayRowsMatchTheDailyMetricsWithoutLiveVolume) {
    DayRun run(4);
    const double volumes[] = {50.0, 60.0, 300.0, 300.0, 300.0, 300.0, 250.0, 250.0};  // grow, grow, still, shrink
    for (int s = 0; s < 8; ++s) run.volume.set(s, volumes[s]);
    // The carbon rises with each period, so all four days have a different mass and a row built
    // from the wrong periods would not match.
    for (int s = 0; s < 8; ++s) run.arrays.exudate_carbon[static_cast<std::size_t>(s)] = 0.01 * (s + 1);
    const sylvara::ExudateTable t = sylvara::build_exudate_table(run.arrays, run.volume, "day", 4, 8);
    ASSERT_EQ(t.size(), 4u);
    for (int d = 0; d < 4; ++d) {
        const sylvara::ExudateMetrics m = sylvara::build_one_day_exudate_metrics(run.arrays, run.volume, 2 * d + 1);
        EXPECT_NEAR(t.volume_increase[static_cast<std::size_t>(d)], m.rate, 1e-12 * std::fabs(m.rate)) << d;
        EXPECT_NEAR(t.exudate_concentration[static_cast<std::size_t>(d)], m.concentration,
                    1e-9 * std::fabs(m.concentration))
            << d;
        EXPECT_GE(t.volume_increase[static_cast<std::size_t>(d)], 0.0) << d;
    }
    // Day 3 shrank: the carrier's pair, carrying the day's mass.
    EXPECT_NEAR(t.volume_increase[3] * 24.0 / 1000.0 * t.exudate_concentration[3],
                sylvara::_exudate_equivalents(0.07 + 0.08), 1e-12);
}

// The numbers are chosen to print without a rounding tail: 240 mL of growth and 12 mmol make a
// rate of 1.0 and a concentration of 500.0. The whole text is compared, so column order, headings,
// number format and the final line break are all part of the contract.
TEST(ExudateTable, FileFirstLineAndReplacement) {
    const auto dir = utilities_test::fresh_dir("exudate");
    DayRun run(3);
    run.volume.set(1, 240.0);
    run.arrays.exudate_carbon[0] = 12.0 / sylvara::_exudate_equivalents(1.0);
    const sylvara::ExudateTable t = sylvara::build_exudate_table(run.arrays, run.volume, "day", 3, 6);
    const auto path = sylvara::write_exudate_table(t, dir);
    {
        // A line is appended to the finished file so that the second write has something to get
        // rid of. Appending, or overwriting in place without truncating, would leave it in the
        // text compared below.
        std::ofstream stale(path, std::ios::app);
        stale << "left over\n";
    }
    sylvara::write_exudate_table(t, dir);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "time_start [h],time_end [h],volume_increase[L/h],exudate_concentration [mmol/L]\n"
              "0,24,1.0,500.0\n"
              "24,48,0.0,0.0\n"
              "48,72,0.0,0.0\n");
    std::filesystem::remove_all(dir);
}

TEST(ExudateTable, WritingRemovesTheTemporariesOfKilledRunsOnly) {
    const auto dir = utilities_test::fresh_dir("exudate_stale");
    const pid_t child = fork();
    // The child leaves with _exit so that it neither flushes the output buffers copied from the
    // parent nor runs the test program's exit handlers a second time.
    if (child == 0) _exit(0);
    // Waiting also reaps the child. Until then it would remain as a zombie and its pid would still
    // belong to a process.
    waitpid(child, nullptr, 0);  // its pid now names no process
    const std::string prefix = std::string(".") + sylvara::EXUDATE_FILE_NAME + ".tmp";
    const auto stale = dir / (prefix + std::to_string(child) + "_0");
    // The parent of the test program serves as the running process, so this temporary could belong
    // to a write still in progress and has to stay.
    const auto live = dir / (prefix + std::to_string(getppid()) + "_0");
    for (const auto& p : {stale, live}) {
        std::ofstream(p) << "time_start [h],time_";
        // Both temporaries get the same age of one hour, so the pid in the name is the one thing
        // that can explain why one is removed and the other kept.
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    DayRun run(1);
    sylvara::write_exudate_table(sylvara::build_exudate_table(run.arrays, run.volume, "day", 1, 2), dir);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(dir / sylvara::EXUDATE_FILE_NAME));
    std::filesystem::remove_all(dir);
}

// The writer does not create a missing output folder. The failure reaches the caller as a
// platform::Error instead of leaving a run without its table unnoticed.
TEST(ExudateTable, FailedWriteRaises) {
    const auto dir = utilities_test::fresh_dir("exudate_missing");
    DayRun run(1);
    const sylvara::ExudateTable t = sylvara::build_exudate_table(run.arrays, run.volume, "day", 1, 2);
    EXPECT_THROW(sylvara::write_exudate_table(t, dir / "absent"), platform::Error);
    std::filesystem::remove_all(dir);
}

// The step t selects which day's exudate is read, while day_index alone places the feed in time: t
// = 1 with day index 5 is fed from hour 120 to 144. Ten days have the steps 0 to 19, so t = 19 is
// the last night.
TEST(ExudateFeeds, DailyWindowsFollowTheMicrobialClock) {
    DayRun run(10);
    run.volume.set(1, 100.0);
    for (std::int64_t day_index : {0, 1, 5}) {
        for (std::int64_t t : {1, 3, 19}) {
            const morvex::FeedParameters feed = sylvara::build_one_day_exudate_feed(run.arrays, run.volume, t, day_index);
            EXPECT_EQ(feed.start_time(), 24.0 * static_cast<double>(day_index));
            EXPECT_EQ(feed.end_time(), 24.0 * static_cast<double>(day_index) + 24.0);
            EXPECT_EQ(feed.name(), "root_exudate_e");
            ASSERT_EQ(feed.metabolite_concentrations().size(), 1u);
            EXPECT_TRUE(feed.metabolite_concentrations().contains("root_exudate_e"));
        }
    }
}

// Every row becomes a feed, including the rows of days 1 and 2 where nothing was exuded and rate
// and concentration are zero. The values are passed on exactly, without rounding or a change of
// unit.
TEST(ExudateFeeds, TableRowsBecomeAbsoluteFeeds) {
    DayRun run(3);
    run.volume.set(1, 240.0);
    run.arrays.exudate_carbon[0] = 0.5;
    const sylvara::ExudateTable t = sylvara::build_exudate_table(run.arrays, run.volume, "day", 3, 6);
    const std::vector<morvex::FeedParameters> feeds = sylvara::create_exudate_feeds(t);
    ASSERT_EQ(feeds.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(feeds[r].type(), "absolute");
        EXPECT_EQ(feeds[r].start_time(), static_cast<double>(t.time_start[r]));
        EXPECT_EQ(feeds[r].end_time(), static_cast<double>(t.time_end[r]));
        EXPECT_EQ(feeds[r].rate(), t.volume_increase[r]);
        EXPECT_EQ(*feeds[r].metabolite_concentrations().find("root_exudate_e"), t.exudate_concentration[r]);
    }
}

}  // namespace
