/*
 * Turns a run's length and grid name into step counts, and condenses hourly weather into one
 * daytime and one night value per day. TimeGrid::from checks both inputs before it computes the
 * counts, and step_of_hour then places hourly events on the chosen grid with the help of
 * period_of_hour. build_period_weather numbers its periods the same way, 2d and 2d + 1 for day d,
 * so a step found by the one indexes the arrays of the other. Nothing is kept between calls.
 */
#include "src/sylvara/time_grid.h"

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

constexpr std::int64_t HOURS_PER_DAY = 24;

}  // namespace

// Both ends of the range are accepted, so a run of length 0 passes. The same limit holds for hours
// and for days, although it is sized for days, the unit that is later multiplied by 24.
void check_simulation_time(std::int64_t simulation_time, const std::string& where) {
    if (simulation_time < 0 || simulation_time > MAX_SIMULATION_TIME)
        throw platform::ValueError("'simulation.simulation_time' of " + where + " must be from 0 to " +
                                   platform::int_text(MAX_SIMULATION_TIME) + ", got " +
                                   platform::int_text(simulation_time));
}

TimeGrid TimeGrid::from(std::int64_t simulation_time, const std::string& time_step_type) {
    if (time_step_type != "hour" && time_step_type != "day")
        throw platform::ValueError("Invalid time_step_type '" + time_step_type + "': must be 'hour' or 'day'");
    check_simulation_time(simulation_time, "the simulation configuration");
    TimeGrid grid;
    grid.time_step_type = time_step_type;
    grid.simulation_time = simulation_time;
    if (time_step_type == "hour") {
        grid.timestep = 1.0 / 24.0;
        // Step 0 and step N both count: 48 hours give 49 steps and 48 / 24 = 2 days. A started day
        // is dropped by the integer division, so 47 hours give 48 steps but 1 day.
        grid.input_size = simulation_time + 1;
        grid.steps_per_day = HOURS_PER_DAY;
        grid.simulation_days = simulation_time / HOURS_PER_DAY;
    } else {
        grid.timestep = 1.0;
        // There is no closing step here, unlike on the hourly grid: 10 days give 20 periods, and 0
        // days give a grid without steps.
        grid.input_size = 2 * simulation_time;
        grid.steps_per_day = 2;
        grid.simulation_days = simulation_time;
    }
    return grid;
}

std::int64_t period_of_hour(std::int64_t hour) noexcept {
    // Integer division rounds toward zero, so hour -1 first gives day 0 with remainder -1 and is
    // then moved down to day -1, period -2. Hour -24 has remainder 0 and stays on day -1; hour 30
    // is day 1, period 2.
    std::int64_t day = hour / HOURS_PER_DAY;
    if (hour % HOURS_PER_DAY < 0) --day;
    return 2 * day;
}

std::int64_t TimeGrid::step_of_hour(std::int64_t hour) const noexcept {
    return is_day() ? period_of_hour(hour) : hour;
}

PeriodWeather build_period_weather(std::int64_t days, std::span<const double> T, std::span<const double> PAR,
                                   std::span<const double> CO2, std::span<const std::int64_t> sunrise,
                                   std::span<const std::int64_t> sunset) {
    if (days < 0) throw platform::ValueError("The day-and-night grid needs a non-negative number of days");
    const auto rows = static_cast<std::size_t>(HOURS_PER_DAY * days);
    auto check = [&](std::size_t size, const char* name) {
        // A series longer than needed is accepted and its further rows stay unread. The five
        // checks run before the loops, which index the rows without a test of their own.
        if (size < rows)
            throw platform::IndexError("The hourly weather series '" + std::string(name) + "' has " +
                                       platform::int_text(static_cast<std::int64_t>(size)) +
                                       " rows, but the day-and-night grid of " + platform::int_text(days) +
                                       " days needs " + platform::int_text(static_cast<std::int64_t>(rows)));
    };
    check(T.size(), "T");
    check(PAR.size(), "PAR");
    check(CO2.size(), "CO2");
    check(sunrise.size(), "sunrise");
    check(sunset.size(), "sunset");

    const auto size = static_cast<std::size_t>(2 * days);
    PeriodWeather pw;
    // The zeros are final for a period without hours and for the PAR of each night, which the loop
    // below never assigns.
    pw.T.assign(size, 0.0);
    pw.PAR.assign(size, 0.0);
    pw.CO2.assign(size, 0.0);
    pw.sunrise.assign(size, 0);
    pw.sunset.assign(size, 0);
    pw.daytime.assign(size, false);
    pw.timestep.assign(size, 0.0);

    auto hour_of_day = [](std::int64_t value, const char* name, std::int64_t day) {
        // Hours outside the day would take rows of the days around it.
        if (value < 0 || value > HOURS_PER_DAY)
            throw platform::ValueError("The hourly series '" + std::string(name) + "' holds " +
                                       platform::int_text(value) + " on day " + platform::int_text(day) +
                                       ", outside 0 to 24");
        return value;
    };

    for (std::int64_t d = 0; d < days; ++d) {
        const std::int64_t h0 = HOURS_PER_DAY * d;
        const std::int64_t sr = hour_of_day(sunrise[static_cast<std::size_t>(h0)], "sunrise", d);
        const std::int64_t ss = hour_of_day(sunset[static_cast<std::size_t>(h0)], "sunset", d);
        // A sunrise after the sunset would give the daytime a negative length
        // and count the hours between them twice at night.
        if (sr > ss)
            throw platform::ValueError("The hourly series 'sunrise' holds " + platform::int_text(sr) + " on day " +
                                       platform::int_text(d) + ", after the sunset " + platform::int_text(ss));
        const std::int64_t day_len = ss - sr;
        const std::int64_t night_len = HOURS_PER_DAY - day_len;

        // Sums over the daytime rows, then over the night rows (before
        // sunrise, then from sunset on).
        double day_T = 0.0, day_PAR = 0.0, day_CO2 = 0.0;
        std::int64_t n_day = 0;
        // On day 1 (h0 = 24) with sunrise 6 and sunset 20, the daytime is rows 30 to 43, 14 hours,
        // and the night is rows 24 to 29 and 44 to 47, 10 hours.
        for (std::int64_t h = h0 + sr; h < h0 + ss; ++h, ++n_day) {
            const auto row = static_cast<std::size_t>(h);
            day_T += T[row];
            day_PAR += PAR[row];
            day_CO2 += CO2[row];
        }
        double night_T = 0.0, night_CO2 = 0.0;
        std::int64_t n_night = 0;
        // The sums and n_night are captured by reference, so the two calls below add up to one
        // mean over both parts of the night.
        auto add_night = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t h = from; h < to; ++h, ++n_night) {
                night_T += T[static_cast<std::size_t>(h)];
                night_CO2 += CO2[static_cast<std::size_t>(h)];
            }
        };
        add_night(h0, h0 + sr);
        add_night(h0 + ss, h0 + HOURS_PER_DAY);

        const auto day = static_cast<std::size_t>(2 * d);
        const auto night = day + 1;
        // Equal sunrise and sunset leave no daytime rows; the test avoids 0 / 0, and the period's
        // length below becomes 0.
        if (n_day > 0) {
            pw.T[day] = day_T / static_cast<double>(n_day);
            pw.PAR[day] = day_PAR / static_cast<double>(n_day);
            pw.CO2[day] = day_CO2 / static_cast<double>(n_day);
        }
        if (n_night > 0) {
            pw.T[night] = night_T / static_cast<double>(n_night);
            pw.CO2[night] = night_CO2 / static_cast<double>(n_night);
        }
        pw.sunrise[day] = pw.sunrise[night] = sr;
        pw.sunset[day] = pw.sunset[night] = ss;
        pw.daytime[day] = true;
        pw.daytime[night] = false;
        // The two lengths add up to one day, 14 / 24 and 10 / 24 in the example above.
        pw.timestep[day] = static_cast<double>(day_len) / 24.0;
        pw.timestep[night] = static_cast<double>(night_len) / 24.0;
    }
    return pw;
}

PeriodWeather build_period_weather(std::int64_t days, const WeatherData& weather) {
    return build_period_weather(days, weather.T, weather.PAR, weather.CO2, weather.sunrise, weather.sunset);
}

}  // namespace sylvara
