#pragma once
// Synthetic hourly weather for the bundled runs, from a stated physical model
// and a fixed random seed, so that the workbooks can be regenerated and
// checked value for value.
//
// Daily scale:
//   - solar declination, inverse relative Earth-Sun distance, sunset hour
//     angle, day length and extraterrestrial radiation Ra after FAO-56
//     (Allen et al. 1998) eqs. 21, 23, 24, 25 and 34;
//   - solar radiation from relative sunshine by the Angstrom formula,
//     FAO-56 eq. 35 (a_s = 0.25, b_s = 0.50);
//   - rain occurrence as a first-order two-state Markov chain and rain depth
//     exponentially distributed (Richardson 1981, WGEN);
//   - daily mean temperature as an annual cosine plus a first-order
//     autoregressive anomaly, the daily range shrinking on cloudy days;
//   - dew point below the daily minimum temperature on dry days
//     (FAO-56 Annex 6: Tdew ≈ Tmin − 0…2 °C), never above the coldest hour;
//   - wind speed at 2 m log-normal around a mean (FAO-56 default 2 m/s).
// Hourly scale (local solar time, solar noon at 12:00):
//   - the day's radiation spread over the hours in proportion to the
//     integral of the sine of the solar elevation over each hour (the
//     hourly form of FAO-56 eq. 28), PAR = 0.45 of it at 4.57 µmol/J;
//   - air temperature by Parton & Logan (1981): a sine from shortly after
//     sunrise to sunset, an exponential decay through the night
//     (a = 1.86 h, b = 2.20, c = −0.17 h for air at 1.5 m);
//   - CO2 constant at the given mole fraction (425 ppm, about today's
//     level), written as a partial pressure at 101.325 kPa.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/workbook/table.h"

namespace torvalin_tools {

struct WeatherSite {
    std::string name;                // file "weather_{name}.xlsx"
    double latitude_deg = 43.6;
    int start_doy = 105;             // day of year of the first day (15 April)
    int n_days = 130;
    std::uint64_t seed = 20260415;
    double mean_annual_temp = 14.5;  // °C
    double annual_amplitude = 8.5;   // °C, half the seasonal swing of the daily mean
    int warmest_doy = 205;           // day of year of the warmest daily mean
    double anomaly_sd = 2.0;         // °C, sd of the daily-mean anomaly
    double anomaly_lag1 = 0.7;       // day-to-day autocorrelation of the anomaly
    double clear_day_range = 13.0;   // °C, daily range of a cloudless day
    double p_wet_after_dry = 0.20;
    double p_wet_after_wet = 0.50;
    double mean_rain_mm = 7.0;       // mean depth of a wet day
    double mean_wind_ms = 2.0;       // at 2 m
    double wind_log_sd = 0.35;
    double co2_ppm = 425.0;
    double radiation_transmission = 1.0;  // share of outdoor radiation reaching the crop
    bool rain_reaches_crop = true;
    double irrigation_mm = 0.0;           // per day
    double temp_offset = 0.0;             // °C added to every hour
    double temp_floor = -100.0;           // °C, heating set point
    double temp_ceiling = 100.0;          // °C, ventilation set point
};

// Solar geometry of one day (FAO-56 eqs. 21, 23, 24, 25, 34).
struct SolarDay {
    double declination = 0.0;      // rad
    double inverse_distance = 0.0;  // d_r
    double sunset_angle = 0.0;     // rad
    double day_length = 0.0;       // h
    double extraterrestrial = 0.0;  // R_a, MJ m⁻² d⁻¹
};
SolarDay solar_day(double latitude_deg, int day_of_year);

// The bundled sites: "field" (rain-fed, outdoors) and "greenhouse" (covered,
// heated, vented and drip-irrigated).
std::vector<WeatherSite> bundled_sites();

struct GeneratedWeather {
    platform::Table hourly;         // sheet "weather"
    platform::Table water_balance;  // sheet "water_balance"
};

GeneratedWeather generate_weather(const WeatherSite& site);

}  // namespace torvalin_tools
