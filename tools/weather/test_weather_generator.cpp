/*
 * Tests the solar geometry against published figures and limiting cases, then the generated
 * weather against physical bounds. The parameterised tests run once per bundled site: each
 * generates the site's tables afresh and reads them back by position, with 24 hourly rows for each
 * row of the daily table. Columns are addressed by number, so a change in the generator's column
 * order must be followed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/weather/weather_generator.h"

namespace {

using torvalin_tools::bundled_sites;
using torvalin_tools::generate_weather;
using torvalin_tools::solar_day;

// FAO-56 examples 8 and 9: 20° S on 3 September (day 246).
TEST(SolarGeometry, MatchesTheWorkedExamplesOfFao56) {
    const auto sun = solar_day(-20.0, 246);
    // Each tolerance is half a unit of the last digit given: 5e-4 for three decimals, 0.05 for
    // one. For day 246 the distance term is 1 + 0.033 * cos(4.235) = 0.9848, which passes as
    // 0.985.
    EXPECT_NEAR(sun.inverse_distance, 0.985, 5e-4);
    EXPECT_NEAR(sun.declination, 0.120, 5e-4);
    EXPECT_NEAR(sun.sunset_angle, 1.527, 5e-4);
    EXPECT_NEAR(sun.extraterrestrial, 32.2, 0.05);
    EXPECT_NEAR(sun.day_length, 11.7, 0.05);
}

TEST(SolarGeometry, DayLengthAtTheSolsticesAndPolarLimits) {
    // At the equator the tangent of the latitude is 0, so the sunset angle is pi/2 and the day
    // lasts 12 hours on any date.
    EXPECT_NEAR(solar_day(0.0, 172).day_length, 12.0, 1e-9);
    EXPECT_GT(solar_day(43.6, 172).day_length, 15.0);
    EXPECT_LT(solar_day(43.6, 355).day_length, 9.0);
    // Here the cosine of the sunset angle would be about -2.46 in June and +2.46 in December.
    // Clamping to -1 and 1 gives exactly 24 and 0 hours; without it acos would return NaN.
    EXPECT_DOUBLE_EQ(solar_day(80.0, 172).day_length, 24.0);
    EXPECT_DOUBLE_EQ(solar_day(80.0, 355).day_length, 0.0);
}

// Each call seeds its own random engine from the site, so the tables must be equal to the last
// digit.
TEST(Generator, IsDeterministic) {
    const auto site = bundled_sites().front();
    const auto a = generate_weather(site);
    const auto b = generate_weather(site);
    EXPECT_EQ(a.hourly, b.hourly);
    EXPECT_EQ(a.water_balance, b.water_balance);
}

class BundledSite : public ::testing::TestWithParam<torvalin_tools::WeatherSite> {};

// Hourly PAR adds up to a daily radiation between the overcast and the
// clear-sky bounds of the Angström formula; no light outside the day.
TEST_P(BundledSite, RadiationStaysWithinTheAngstromBounds) {
    const auto& site = GetParam();
    const auto w = generate_weather(site);
    ASSERT_EQ(w.hourly.row_count(), 24u * static_cast<std::size_t>(site.n_days));
    for (int d = 0; d < site.n_days; ++d) {
        const int doy = static_cast<int>(w.water_balance.at(static_cast<std::size_t>(d), 1).as_number());
        const auto sun = solar_day(site.latitude_deg, doy);
        double srad = 0.0;
        for (int h = 0; h < 24; ++h) {
            const auto row = static_cast<std::size_t>(24 * d + h);
            const double par = w.hourly.at(row, 5).as_number();
            // Undoes the generator's conversion from irradiance to PAR and sums to MJ per square
            // metre: 100 W gives a PAR of 205.65, which turns back into 0.36 MJ for the hour.
            srad += par * 3600.0 / 4.57e6 / 0.45;
            const double t = h + 0.5;
            // t is the middle of the hour, so the extra 0.5 picks hours lying wholly outside
            // daylight. With a 10-hour day from 7 to 17, hour 5 is tested, while hour 6, which
            // ends right at sunrise, is not.
            if (std::fabs(t - 12.0) > sun.day_length / 2.0 + 0.5) {
                EXPECT_EQ(par, 0.0) << d << " " << h;
            }
        }
        const double ra = sun.extraterrestrial * site.radiation_transmission;
        // The sunshine fraction runs from 0.15 to 0.95, so the factors are 0.325 and 0.725; the
        // 0.01 absorbs the rounding of the hourly values.
        EXPECT_GE(srad, (0.25 + 0.5 * 0.15) * ra - 0.01) << d;
        EXPECT_LE(srad, (0.25 + 0.5 * 0.95) * ra + 0.01) << d;
    }
}

// Parton & Logan: the warmest hour falls in the early afternoon and nights
// run on smoothly across midnight.
TEST_P(BundledSite, TemperatureFollowsTheDiurnalCycle) {
    const auto& site = GetParam();
    const auto w = generate_weather(site);
    for (int d = 0; d < site.n_days; ++d) {
        int warmest = 0;
        double high = -1e9;
        for (int h = 0; h < 24; ++h) {
            const double t = w.hourly.at(static_cast<std::size_t>(24 * d + h), 1).as_number();
            if (t > high) {
                high = t;
                warmest = h;
            }
        }
        // On days that reach the ceiling several hours can tie, and the strict comparison above
        // keeps the earliest, which may fall before noon. Otherwise the sine peaks at 12 - 0.17 +
        // 1.86 = 13.69 h, whatever the day length.
        if (high < site.temp_ceiling) {
            EXPECT_GE(warmest, 12) << d;
            EXPECT_LE(warmest, 16) << d;
        }
        if (d > 0) {
            const double before = w.hourly.at(static_cast<std::size_t>(24 * d - 1), 1).as_number();
            const double after = w.hourly.at(static_cast<std::size_t>(24 * d), 1).as_number();
            EXPECT_LT(std::fabs(after - before), 3.0) << d;
        }
        // The generator caps the dew point at the lowest hourly value as written, after rounding,
        // so the comparison needs no tolerance.
        const double tdew = w.water_balance.at(static_cast<std::size_t>(d), 3).as_number();
        double low = 1e9;
        for (int h = 0; h < 24; ++h)
            low = std::min(low, w.hourly.at(static_cast<std::size_t>(24 * d + h), 1).as_number());
        EXPECT_LE(tdew, low) << d;  // never above the air temperature
    }
}

// The site name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sites, BundledSite, ::testing::ValuesIn(bundled_sites()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
