/*
 * Pins down how a run's length and step type become a grid, and how hourly weather is reduced to
 * two periods per day. The grid tests compare sizes with worked tables and check that bad types
 * and lengths raise ValueError. The weather tests build synthetic hourly rows whose values reveal
 * their row, so a wrong split between day and night shows up as a wrong mean. Daytime periods sit
 * at even indices and the night of the same day at the next odd one, the layout period_of_hour
 * also relies on.
 */
#include "src/sylvara/time_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "src/sylvara/run_configuration.h"

using sylvara::build_period_weather;
using sylvara::period_of_hour;
using sylvara::PeriodWeather;
using sylvara::TimeGrid;

namespace {

// --- grids ------------------------------------------------------------------

struct GridCase {
    // Counted in hours on the grid "hour" and in days on the grid "day", so 48 and 10 in the table
    // are not the same unit.
    std::int64_t simulation_time;
    const char* type;
    // On "hour" input_size is simulation_time + 1, so 48 hours give 49 points; on "day" it is two
    // periods per day with no extra point, so 10 days give 20. simulation_days drops a partial
    // day: 50 hours still count as 2.
    std::int64_t input_size, steps_per_day, simulation_days;
    double timestep;
    // Number of hourly points behind the grid: equal to input_size on "hour", and 24 per day plus
    // one on "day", so 10 days give 241 and 0 days still give 1.
    std::int64_t hourly_size;
};

TEST(TimeGrid, SizesOfBothGrids) {
    const GridCase cases[] = {
        {48, "hour", 49, 24, 2, 0.041666666666666664, 49},
        {50, "hour", 51, 24, 2, 0.041666666666666664, 51},
        {0, "hour", 1, 24, 0, 0.041666666666666664, 1},
        {10, "day", 20, 2, 10, 1.0, 241},
        {0, "day", 0, 2, 0, 1.0, 1},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.simulation_time));
        const TimeGrid grid = TimeGrid::from(c.simulation_time, c.type);
        EXPECT_EQ(grid.input_size, c.input_size);
        EXPECT_EQ(grid.steps_per_day, c.steps_per_day);
        EXPECT_EQ(grid.simulation_days, c.simulation_days);
        // Compared exactly, without a tolerance: 1/24 of a day on "hour" must be the very double
        // written in the table.
        EXPECT_EQ(grid.timestep, c.timestep);
        EXPECT_EQ(grid.hourly_size(), c.hourly_size);
        EXPECT_EQ(grid.is_day(), std::string(c.type) == "day");
    }
}

TEST(TimeGrid, OnlyHourAndDayAreGridTypes) {
    // The type must match exactly: a capital, a plural or a trailing space is refused rather than
    // normalised.
    for (const char* type : {"Hour", "days", "", "hour "}) {
        try {
            TimeGrid::from(10, type);
            FAIL() << type;
        } catch (const platform::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid time_step_type '" + std::string(type) +
                                                 "': must be 'hour' or 'day'");
        }
    }
    EXPECT_THROW(TimeGrid::from(-1, "hour"), platform::ValueError);
}

// The run's hour count, simulation_time * 24 + 1 on the grid "day", must
// stay a 64-bit integer: a longer run is refused before the arithmetic.
TEST(TimeGrid, ARunTooLongToCountItsHoursIsRefused) {
    // The limit itself must still be accepted; the first refused value is one above it.
    constexpr std::int64_t longest = sylvara::MAX_SIMULATION_TIME;
    EXPECT_EQ(TimeGrid::from(longest, "day").hourly_size(), longest * 24 + 1);
    EXPECT_EQ(sylvara::hourly_input_size(longest, "day"), longest * 24 + 1);
    for (const std::int64_t bad : {longest + 1, INT64_MAX, INT64_MIN, std::int64_t{-1}}) {
        // The same limit holds for both types, although only "day" multiplies the count by 24.
        for (const char* type : {"hour", "day"}) {
            SCOPED_TRACE(std::to_string(bad) + " " + type);
            // Both entry points must refuse the same lengths, so neither can be used to get past
            // the limit. The lambdas capture by reference and are called within the same
            // iteration, while bad and type are alive.
            for (const std::function<void()>& call :
                 {std::function<void()>([&] { TimeGrid::from(bad, type); }),
                  std::function<void()>([&] { sylvara::hourly_input_size(bad, type); })}) {
                try {
                    call();
                    ADD_FAILURE() << "accepted";
                } catch (const platform::ValueError& e) {
                    // The message has to name the configuration key, so that a user can find the
                    // setting to change.
                    EXPECT_NE(std::string(e.what()).find("'simulation.simulation_time'"), std::string::npos)
                        << e.what();
                }
            }
        }
    }
}

TEST(TimeGrid, HourlyEventsFallOnTheDaytimePeriodOfTheirDay) {
    EXPECT_EQ(period_of_hour(0), 0);
    EXPECT_EQ(period_of_hour(23), 0);
    EXPECT_EQ(period_of_hour(37), 2);
    EXPECT_EQ(period_of_hour(47), 2);  // night hours of day 1 too
    EXPECT_EQ(period_of_hour(48), 4);
    // Plain integer division truncates towards zero and would put hour -1 in period 0; flooring
    // gives day -1, hence period -2.
    EXPECT_EQ(period_of_hour(-1), -2);  // rounds down
    // Hour 37 lies in day 1, whose daytime period is 2; on the hourly grid a step is the hour
    // itself.
    EXPECT_EQ(TimeGrid::from(10, "day").step_of_hour(37), 2);
    EXPECT_EQ(TimeGrid::from(48, "hour").step_of_hour(37), 37);
}

// --- period weather ---------------------------------------------------------------

// Hourly weather whose values name their row: T = 10 * day + hour of day,
// CO2 = 40 + hour of day, PAR = 100 * hour of day (light at night too).
struct Hourly {
    // One entry per hour in every vector, sunrise and sunset included, although these two are
    // daily values repeated over 24 rows.
    std::vector<double> T, PAR, CO2;
    std::vector<std::int64_t> sunrise, sunset;

    Hourly(int days, std::int64_t sr, std::int64_t ss) {
        for (int d = 0; d < days; ++d)
            for (int h = 0; h < 24; ++h) {
                T.push_back(10.0 * d + h);
                CO2.push_back(40.0 + h);
                PAR.push_back(100.0 * h);
                sunrise.push_back(sr);
                sunset.push_back(ss);
            }
    }
    // Changes only the day's first row, 24 * d; the other 23 keep the constructor's hours.
    void set_day(int d, std::int64_t sr, std::int64_t ss) {
        sunrise[static_cast<std::size_t>(24 * d)] = sr;
        sunset[static_cast<std::size_t>(24 * d)] = ss;
    }
    // days may be smaller than the number of days held, which lets a test pass surplus rows.
    PeriodWeather build(std::int64_t days) const { return build_period_weather(days, T, PAR, CO2, sunrise, sunset); }
};

TEST(PeriodWeather, MeansOfTheDaytimeAndNightRows) {
    Hourly w(2, 6, 20);
    // Only the first row of each day counts: rows 25..47 say otherwise.
    w.set_day(1, 7, 19);
    // Were these rows read, day 1 would be all daytime, with a mean T of 21.5 and a length of 1
    // instead of 22.5 and 0.5.
    for (std::size_t row = 25; row < 48; ++row) {
        w.sunrise[row] = 0;
        w.sunset[row] = 24;
    }
    const PeriodWeather pw = w.build(2);
    ASSERT_EQ(pw.size(), 4u);
    // Day 0 daytime: hours 6..19, T 6..19 -> 12.5, CO2 52.5, PAR 1250.
    EXPECT_DOUBLE_EQ(pw.T[0], 12.5);
    EXPECT_DOUBLE_EQ(pw.CO2[0], 52.5);
    EXPECT_DOUBLE_EQ(pw.PAR[0], 1250.0);
    EXPECT_DOUBLE_EQ(pw.timestep[0], 14.0 / 24.0);
    // Day 0 night: hours 0..5 and 20..23: (15 + 86) / 10.
    EXPECT_DOUBLE_EQ(pw.T[1], 10.1);
    EXPECT_DOUBLE_EQ(pw.CO2[1], 50.1);
    // The rows themselves do hold light at night, 2000 to 2300 in hours 20 to 23, so a plain mean
    // would not be zero.
    EXPECT_EQ(pw.PAR[1], 0.0);  // never the night rows' light
    EXPECT_DOUBLE_EQ(pw.timestep[1], 10.0 / 24.0);
    // Day 1 (sunrise 7, sunset 19): daytime hours 7..18 -> 10 + 12.5;
    // night hours 0..6 and 19..23: (21 + 105) / 12 = 10.5 -> 20.5.
    EXPECT_DOUBLE_EQ(pw.T[2], 22.5);
    EXPECT_DOUBLE_EQ(pw.T[3], 20.5);
    EXPECT_DOUBLE_EQ(pw.CO2[3], 50.5);
    EXPECT_DOUBLE_EQ(pw.timestep[2], 0.5);
    EXPECT_DOUBLE_EQ(pw.timestep[3], 0.5);
    // Both periods of a day carry that day's hours.
    EXPECT_EQ(pw.sunrise, (std::vector<std::int64_t>{6, 6, 7, 7}));
    EXPECT_EQ(pw.sunset, (std::vector<std::int64_t>{20, 20, 19, 19}));
    EXPECT_EQ(pw.daytime, (std::vector<bool>{true, false, true, false}));
}

struct SplitCase {
    const char* name;
    std::int64_t sr, ss;
    // Lengths are fractions of a day, and the two of each case add up to 1.
    double day_T, night_T, day_length, night_length;
};

TEST(PeriodWeather, EdgesOfTheDaySplit) {
    const SplitCase cases[] = {
        // No daytime row: zeros and length 0; the night takes all 24 rows.
        {"sunrise_equals_sunset", 12, 12, 0.0, 11.5, 0.0, 1.0},
        // Sunrise 0: the night is only the evening rows 20..23.
        {"sunrise_at_midnight", 0, 20, 9.5, 21.5, 20.0 / 24.0, 4.0 / 24.0},
        // Sunset 24: the night is only the rows before sunrise 0..5.
        {"sunset_at_midnight", 6, 24, 14.5, 2.5, 18.0 / 24.0, 6.0 / 24.0},
        {"all_day", 0, 24, 11.5, 0.0, 1.0, 0.0},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PeriodWeather pw = Hourly(1, c.sr, c.ss).build(1);
        EXPECT_DOUBLE_EQ(pw.T[0], c.day_T);
        EXPECT_DOUBLE_EQ(pw.T[1], c.night_T);
        EXPECT_DOUBLE_EQ(pw.timestep[0], c.day_length);
        EXPECT_DOUBLE_EQ(pw.timestep[1], c.night_length);
        // A zero mean marks a period without rows, since no other case in the table averages to 0.
        // CO2 is at least 40 in every row, so a zero there can only come from the empty period,
        // not from the data.
        if (c.day_T == 0.0) {
            EXPECT_EQ(pw.PAR[0], 0.0);
            EXPECT_EQ(pw.CO2[0], 0.0);
        }
        if (c.night_T == 0.0) {
            EXPECT_EQ(pw.CO2[1], 0.0);
        }
    }
}

TEST(PeriodWeather, LengthOfTheSeries) {
    // Zero days: seven empty series.
    const PeriodWeather none = Hourly(0, 6, 20).build(0);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(none.daytime.empty() && none.sunrise.empty() && none.timestep.empty());
    // Exactly 24 rows per day suffice; rows past the run are not read.
    EXPECT_EQ(Hourly(3, 6, 20).build(3).size(), 6u);
    // The third day's 24 rows are surplus here, and the result still has only two periods for each
    // of the 2 days asked for.
    EXPECT_EQ(Hourly(3, 6, 20).build(2).size(), 4u);

    Hourly short_weather(3, 6, 20);
    // Three days need 3 * 24 = 72 rows, without the extra point that hourly_size() counts.
    // Shortening PAR alone shows that each series' length matters, not just that of T.
    short_weather.PAR.pop_back();
    try {
        short_weather.build(3);
        FAIL();
    } catch (const platform::IndexError& e) {
        EXPECT_NE(std::string(e.what()).find("'PAR' has 71 rows"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("needs 72"), std::string::npos) << e.what();
    }
}

TEST(PeriodWeather, HoursOutsideTheDayAreRefusedNamingTheDay) {
    struct Case {
        std::int64_t sr, ss;
        const char* message;
    };
    // A sunrise after the sunset would give the daytime a negative length
    // (and so negative respiration) and count the night's rows twice.
    const Case cases[] = {{-1, 20, "on day 2, outside 0 to 24"},
                          {6, 25, "on day 2, outside 0 to 24"},
                          {20, 6, "'sunrise' holds 20 on day 2, after the sunset 6"},
                          {13, 12, "'sunrise' holds 13 on day 2, after the sunset 12"}};
    for (const Case& c : cases) {
        Hourly w(3, 6, 20);
        // Days 0 and 1 stay valid, so the message must come from the faulty day and count days
        // from 0.
        w.set_day(2, c.sr, c.ss);
        try {
            w.build(3);
            FAIL() << c.sr << " " << c.ss;
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PeriodWeather, ReadsTheWeatherRecord) {
    sylvara::WeatherData weather;
    const Hourly w(1, 6, 20);
    weather.T = w.T;
    weather.PAR = w.PAR;
    weather.CO2 = w.CO2;
    weather.sunrise = w.sunrise;
    weather.sunset = w.sunset;
    // Every hour entry is 0, yet the means below are those of rows 6 to 19: a row's position gives
    // its hour, not this column.
    weather.hour.assign(24, 0);
    const PeriodWeather pw = build_period_weather(1, weather);
    EXPECT_DOUBLE_EQ(pw.T[0], 12.5);
    EXPECT_DOUBLE_EQ(pw.PAR[0], 1250.0);
}

}  // namespace
