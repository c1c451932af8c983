#include "tools/weather/weather_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "platform/text/number_text.h"

namespace torvalin_tools {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double SOLAR_CONSTANT = 0.0820;  // MJ m⁻² min⁻¹
// Parton & Logan (1981), air temperature at 1.5 m.
constexpr double PL_A = 1.86;   // h, lag of the maximum after solar noon
constexpr double PL_B = 2.20;   // night-time decay coefficient
constexpr double PL_C = -0.17;  // h, lag of the minimum after sunrise

// mt19937_64 is fully specified by the standard; the distributions are not,
// so uniform and normal variates are drawn here from its raw output.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // In (0, 1).
    double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
    // Box-Muller, one variate per pair.
    double normal() {
        const double u1 = uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
    }

private:
    std::mt19937_64 engine_;
};

struct Day {
    int doy = 1;
    double declination = 0.0;   // rad
    double sunset_angle = 0.0;  // rad
    double day_length = 0.0;    // h
    double radiation = 0.0;     // MJ m⁻² d⁻¹ at the crop
    double tmax = 0.0;
    double tmin = 0.0;
    double rain = 0.0;          // mm
    double tdew = 0.0;
    double wind = 0.0;          // m/s
    double sunrise() const { return 12.0 - day_length / 2.0; }
    double sunset() const { return 12.0 + day_length / 2.0; }
};

int day_of_year(int start_doy, int offset) { return ((start_doy - 1 + offset) % 365 + 365) % 365 + 1; }

// Parton & Logan daytime sine, valid from sunrise + c to sunset.
double daytime_temp(const Day& day, double t) {
    const double m = t - day.sunrise() - PL_C;
    return day.tmin + (day.tmax - day.tmin) * std::sin(PI * m / (day.day_length + 2.0 * PL_A));
}

// Night after the sunset of `evening`, cooling toward the next day's minimum.
double night_temp(const Day& evening, const Day& morning, double hours_after_sunset) {
    const double tsn = daytime_temp(evening, evening.sunset());
    const double night_length = 24.0 - evening.day_length;
    return morning.tmin + (tsn - morning.tmin) * std::exp(-PL_B * hours_after_sunset / night_length);
}

// Integral of max(0, sin(elevation)) over [t0, t1] hours of solar time.
double elevation_integral(const Day& day, double latitude, double t0, double t1) {
    const double a = std::sin(latitude) * std::sin(day.declination);
    const double b = std::cos(latitude) * std::cos(day.declination);
    const double w0 = std::max(PI / 12.0 * (t0 - 12.0), -day.sunset_angle);
    const double w1 = std::min(PI / 12.0 * (t1 - 12.0), day.sunset_angle);
    if (w1 <= w0) return 0.0;
    return 12.0 / PI * (a * (w1 - w0) + b * (std::sin(w1) - std::sin(w0)));
}

double rounded(double value, int digits) { return platform::round_half_even(value, digits); }

}  // namespace

SolarDay solar_day(double latitude_deg, int day_of_year) {
    const double latitude = latitude_deg * PI / 180.0;
    const double j = 2.0 * PI * day_of_year / 365.0;
    SolarDay sun;
    sun.inverse_distance = 1.0 + 0.033 * std::cos(j);  // eq. 23
    sun.declination = 0.409 * std::sin(j - 1.39);     // eq. 24
    const double x = -std::tan(latitude) * std::tan(sun.declination);
    sun.sunset_angle = std::acos(std::clamp(x, -1.0, 1.0));  // eq. 25, polar day and night clamped
    sun.day_length = 24.0 / PI * sun.sunset_angle;           // eq. 34
    sun.extraterrestrial = 24.0 * 60.0 / PI * SOLAR_CONSTANT * sun.inverse_distance *
                           (sun.sunset_angle * std::sin(latitude) * std::sin(sun.declination) +
                            std::cos(latitude) * std::cos(sun.declination) * std::sin(sun.sunset_angle));  // eq. 21
    return sun;
}

std::vector<WeatherSite> bundled_sites() {
    WeatherSite field;
    field.name = "field";

    WeatherSite greenhouse;
    greenhouse.name = "greenhouse";
    greenhouse.seed = 20260416;
    greenhouse.radiation_transmission = 0.65;  // glass and structure
    greenhouse.rain_reaches_crop = false;
    greenhouse.irrigation_mm = 4.0;            // drip, every day
    greenhouse.mean_wind_ms = 0.3;             // still air under cover
    greenhouse.wind_log_sd = 0.15;
    greenhouse.temp_offset = 3.0;
    greenhouse.temp_floor = 14.0;
    greenhouse.temp_ceiling = 30.0;
    // The field site over five years and a few days, for the perennial
    // runs; the same seed, so its first days are the field's.
    WeatherSite field_five_years = field;
    field_five_years.name = "field_five_years";
    field_five_years.n_days = 1830;
    return {field, greenhouse, field_five_years};
}

GeneratedWeather generate_weather(const WeatherSite& site) {
    const double latitude = site.latitude_deg * PI / 180.0;
    Random random(site.seed);

    // Days -1 .. n_days: the nights at both ends need their neighbours.
    std::vector<Day> days(static_cast<std::size_t>(site.n_days) + 2);
    bool wet = false;
    double anomaly = 0.0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        Day& day = days[i];
        day.doy = day_of_year(site.start_doy, static_cast<int>(i) - 1);
        const SolarDay sun = solar_day(site.latitude_deg, day.doy);
        day.declination = sun.declination;
        day.sunset_angle = sun.sunset_angle;
        day.day_length = sun.day_length;
        const double ra = sun.extraterrestrial;

        // Every day draws the same variates, so the series do not shift.
        const double u_wet = random.uniform();
        const double u_depth = random.uniform();
        const double u_sun = random.uniform();
        const double z_temp = random.normal();
        const double z_wind = random.normal();

        wet = u_wet < (wet ? site.p_wet_after_wet : site.p_wet_after_dry);
        day.rain = wet ? -site.mean_rain_mm * std::log(u_depth) : 0.0;
        const double sunshine = wet ? 0.15 + 0.30 * u_sun : 0.60 + 0.35 * u_sun;  // n/N
        day.radiation = (0.25 + 0.50 * sunshine) * ra * site.radiation_transmission;  // eq. 35

        anomaly = site.anomaly_lag1 * anomaly +
                  site.anomaly_sd * std::sqrt(1.0 - site.anomaly_lag1 * site.anomaly_lag1) * z_temp;
        const double mean = site.mean_annual_temp +
                            site.annual_amplitude * std::cos(2.0 * PI * (day.doy - site.warmest_doy) / 365.0) +
                            anomaly;
        const double range = site.clear_day_range * (0.45 + 0.55 * sunshine);
        day.tmax = mean + range / 2.0;
        day.tmin = mean - range / 2.0;
        day.tdew = day.tmin - 2.0 * sunshine;
        day.wind = site.mean_wind_ms *
                   std::exp(site.wind_log_sd * z_wind - site.wind_log_sd * site.wind_log_sd / 2.0);
    }

    GeneratedWeather out;
    out.hourly = platform::Table::with_columns({"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"});
    out.water_balance =
        platform::Table::with_columns({"day", "doy", "rain_mm", "tdew_C", "windsp_km_d", "irrigation_mm"});
    const double co2_kpa = rounded(site.co2_ppm * 1e-6 * 101.325, 9);

    for (int d = 0; d < site.n_days; ++d) {
        const Day& yesterday = days[static_cast<std::size_t>(d)];
        const Day& day = days[static_cast<std::size_t>(d) + 1];
        const Day& tomorrow = days[static_cast<std::size_t>(d) + 2];
        const auto sunrise_hour = static_cast<std::int64_t>(std::lround(day.sunrise()));
        const auto sunset_hour = static_cast<std::int64_t>(std::lround(day.sunset()));
        const double day_integral = elevation_integral(day, latitude, 0.0, 24.0);
        double lowest = 1e9;  // the day's coldest hour as written

        for (int h = 0; h < 24; ++h) {
            double temp = 0.0;
            if (h < day.sunrise() + PL_C)
                temp = night_temp(yesterday, day, h + 24.0 - yesterday.sunset());
            else if (h <= day.sunset())
                temp = daytime_temp(day, h);
            else
                temp = night_temp(day, tomorrow, h - day.sunset());
            temp = rounded(std::clamp(temp + site.temp_offset, site.temp_floor, site.temp_ceiling), 2);
            lowest = std::min(lowest, temp);

            // Mean irradiance over the hour h .. h+1, W m⁻², and its PAR.
            const double share =
                day_integral > 0.0 ? elevation_integral(day, latitude, h, h + 1.0) / day_integral : 0.0;
            const double watts = day.radiation * share * 1e6 / 3600.0;
            const double par = watts * 0.45 * 4.57;

            out.hourly.add_row({platform::Cell::integer(h), platform::Cell::real(temp),
                                platform::Cell::integer(sunrise_hour), platform::Cell::integer(sunset_hour),
                                platform::Cell::real(co2_kpa), platform::Cell::real(rounded(par, 2))});
        }
        const double rain = site.rain_reaches_crop ? day.rain : 0.0;
        // The air never holds more water than saturates its coldest hour.
        const double tdew = std::min(rounded(day.tdew + site.temp_offset, 2), lowest);
        out.water_balance.add_row({platform::Cell::integer(d + 1), platform::Cell::integer(day.doy),
                                   platform::Cell::real(rounded(rain, 1)), platform::Cell::real(tdew),
                                   platform::Cell::real(rounded(day.wind * 86.4, 1)),
                                   platform::Cell::real(rounded(site.irrigation_mm, 1))});
    }
    return out;
}

}  // namespace torvalin_tools
