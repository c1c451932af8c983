#pragma once
// The two time grids of a run and the weather of the day-and-night grid.
//
// Grid "hour": step t is hour t of the run and reads weather row t; a run of
// N hours has N + 1 steps. Grid "day": period 2d is the daytime of day d and
// period 2d + 1 its night, made of the same calendar day's hours before
// sunrise and from sunset on. The weather stays hourly; on the grid "day" it
// is condensed once into one value per period, split by the sunrise and
// sunset of each day's first row (truncated to whole hours), the same split
// the photothermal model's period accumulation uses.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/utilities/load_weather_data.h"

namespace sylvara {

// The longest run whose hour count, simulation_time * 24 + 1, is still a
// 64-bit integer; longer ones are refused before any arithmetic.
inline constexpr std::int64_t MAX_SIMULATION_TIME = (INT64_MAX - 1) / 24;

struct TimeGrid {
    std::string time_step_type;      // "hour" or "day"
    std::int64_t simulation_time = 0;  // hours on the grid "hour", days on "day"
    double timestep = 1.0 / 24.0;    // nominal step length, days
    std::int64_t input_size = 1;     // number of steps
    std::int64_t steps_per_day = 24;
    std::int64_t simulation_days = 0;  // whole simulated days

    // Any type other than exactly "hour" or "day" is the ValueError
    // "Invalid time_step_type '{value}': must be 'hour' or 'day'"; a
    // simulation time outside 0 to MAX_SIMULATION_TIME is a ValueError too.
    static TimeGrid from(std::int64_t simulation_time, const std::string& time_step_type);

    bool is_day() const noexcept { return time_step_type == "day"; }
    // Hours the photothermal model covers: the run's hours plus one.
    std::int64_t hourly_size() const noexcept { return is_day() ? simulation_time * 24 + 1 : input_size; }
    // The step of an hourly event: the hour itself on the grid "hour", the
    // daytime period of its day, 2 * (hour / 24), on the grid "day".
    std::int64_t step_of_hour(std::int64_t hour) const noexcept;
};

// Refuses a simulation time outside 0 to MAX_SIMULATION_TIME (ValueError
// naming the key and `where`).
void check_simulation_time(std::int64_t simulation_time, const std::string& where);

// The daytime period of the day of hour `hour`: 2 * (hour // 24), rounding
// down also for negative hours.
std::int64_t period_of_hour(std::int64_t hour) noexcept;

// One value per period of the day-and-night grid, 2 * days of each.
struct PeriodWeather {
    std::vector<double> T;        // mean air temperature of the period's hours, 0.0 when it has none
    std::vector<double> PAR;      // daytime mean PAR; 0.0 at night
    std::vector<double> CO2;      // mean CO2 (Pa) of the period's hours, 0.0 when it has none
    std::vector<std::int64_t> sunrise;  // the day's sunrise hour, on both periods
    std::vector<std::int64_t> sunset;   // the day's sunset hour, on both periods
    std::vector<bool> daytime;    // true on even periods
    std::vector<double> timestep;  // period length in days

    std::size_t size() const noexcept { return T.size(); }
};

// Condenses `days` days of hourly weather. The daytime of day d is rows
// 24d + sr .. 24d + ss - 1, its night rows 24d .. 24d + sr - 1 and
// 24d + ss .. 24d + 23. A series shorter than 24 * days rows is an
// IndexError naming it; a sunrise or sunset outside 0 to 24 a ValueError
// naming the day, since it would take rows of other days, and so is a
// sunrise after the sunset, which would make the daytime's length negative.
PeriodWeather build_period_weather(std::int64_t days, std::span<const double> T, std::span<const double> PAR,
                                   std::span<const double> CO2, std::span<const std::int64_t> sunrise,
                                   std::span<const std::int64_t> sunset);
PeriodWeather build_period_weather(std::int64_t days, const WeatherData& weather);

}  // namespace sylvara
