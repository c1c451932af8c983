#include "src/utilities/load_weather_data.h"

#include <cmath>
#include <exception>
#include <string>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"
#include "platform/workbook/workbook.h"

namespace sylvara {

namespace {

// An optional sign, then "inf", "infinity" or "nan" in any letter case, or
// a number in decimal notation.
bool is_decimal_syntax(std::string_view text) {
    std::string_view word = text;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
    std::string lower;
    for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
    return platform::is_decimal_notation(text);
}

enum class Sign { Any, NonNegative };

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string column_label(const platform::Table& table, std::size_t column) {
    const std::string name = table.header()[column].str();
    std::string label = "column " + platform::column_letters(column);
    if (!name.empty()) label += " ('" + name + "')";
    return label;
}

[[noreturn]] void bad_cell(const platform::Table& table, std::size_t row, std::size_t column,
                           const platform::Cell& cell, const std::string& wanted) {
    // Data row `row` sits one row below the header in the sheet.
    std::string what = cell.is_date() ? "date" : cell.kind_name();
    if (!cell.is_empty()) what += " '" + cell.str() + "'";
    throw platform::ValueError(table.source() + ", " + column_label(table, column) + ", cell " +
                               platform::cell_reference(row + 1, column) + ": expected " + wanted + ", found " +
                               what);
}

// A cell of a column the run reads as numbers: a number or a text that
// spells one, finite, and not below 0 where the quantity cannot be. A blank
// cell is no number either: it would reach the models as NaN.
double cell_float(const platform::Table& table, std::size_t row, std::size_t column, Sign sign,
                  const char* wanted = "a number") {
    const platform::Cell& cell = table.at(row, column);
    double value = 0.0;
    // A date or time of day is no number of these columns: 06:00 would
    // otherwise read as the serial 0.25 and an hour of 0.
    if (cell.is_number() && !cell.is_date()) {
        value = cell.as_number();
    } else if (!(cell.is_text() && parse_decimal(cell.as_text(), value))) {
        bad_cell(table, row, column, cell, wanted);
    }
    if (!std::isfinite(value)) bad_cell(table, row, column, cell, "a finite number");
    if (sign == Sign::NonNegative && value < 0) bad_cell(table, row, column, cell, "a number of 0 or more");
    return value;
}

std::vector<std::int64_t> integer_column(const platform::Table& table, std::size_t column) {
    std::vector<std::int64_t> out;
    out.reserve(table.row_count());
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        const double value = cell_float(table, row, column, Sign::Any, "a whole number");
        // Whole hours are stored; anything else is truncated toward zero.
        if (std::fabs(value) >= 9.2e18) bad_cell(table, row, column, table.at(row, column), "a whole number");
        out.push_back(static_cast<std::int64_t>(value));
    }
    return out;
}

// The hourly sheet is read by position, whatever its headers say; but a
// header that names one of the series in another series' place means the
// columns are not where they are read from.
void check_hourly_headers(const platform::Table& hourly) {
    for (std::size_t column = 0; column < hourly.column_count(); ++column) {
        const platform::Cell& header = hourly.header()[column];
        if (!header.is_text()) continue;
        const std::string text = platform::trimmed(header.as_text());
        for (std::size_t known = 0; known < HOURLY_COLUMNS.size(); ++known) {
            if (known == column || !same_letters(text, HOURLY_COLUMNS[known])) continue;
            throw platform::ValueError(
                hourly.source() + ": column " + platform::column_letters(column) + " is headed '" + header.as_text() +
                "', but the " + std::string(HOURLY_COLUMNS[known]) + " series is read from column " +
                platform::column_letters(known) + " (the hourly columns are read by position: Hour, Temperature, "
                "Sunrise, Sunset, CO2, Light)");
        }
    }
}

// Physical ranges of the hourly series: a value outside its range is a
// typing or unit error (ppm for kPa, a day's hour 99) that would otherwise
// run to the end. Temperatures span the extremes ever measured in air
// (-89.2 °C at Vostok, 56.7 °C at Furnace Creek); CO2 cannot exceed the
// air's own pressure (108.4 kPa, the highest sea-level pressure measured);
// PAR cannot exceed that of the sun above the atmosphere (1361 W m⁻², 45 %
// of it PAR at 4.57 µmol J⁻¹: about 2800 µmol m⁻² s⁻¹).
constexpr double kLowestAirTemperature = -90.0;
constexpr double kHighestAirTemperature = 60.0;
constexpr double kHighestCO2Pressure = 110.0;  // kPa
constexpr double kHighestPAR = 3000.0;

template <class T>
void check_range(const platform::Table& table, std::size_t column, const std::vector<T>& values, double lowest,
                 double highest, const std::string& wanted) {
    for (std::size_t row = 0; row < values.size(); ++row) {
        const double value = static_cast<double>(values[row]);
        if (!(value >= lowest && value <= highest)) bad_cell(table, row, column, table.at(row, column), wanted);
    }
}

void check_hourly_ranges(const platform::Table& hourly, const WeatherData& data) {
    check_range(hourly, 0, data.hour, 0, 23, "an hour of day from 0 to 23");
    check_range(hourly, 1, data.T, kLowestAirTemperature, kHighestAirTemperature,
                "an air temperature from -90 to 60 °C");
    check_range(hourly, 2, data.sunrise, 0, 24, "a sunrise hour from 0 to 24");
    check_range(hourly, 3, data.sunset, 0, 24, "a sunset hour from 0 to 24");
    check_range(hourly, 4, data.CO2, 0, kHighestCO2Pressure, "a CO2 partial pressure from 0 to 110 kPa");
    check_range(hourly, 5, data.PAR, 0, kHighestPAR, "a PAR from 0 to 3000 µmol m⁻² s⁻¹");
    for (std::size_t row = 0; row < data.sunset.size(); ++row)
        if (data.sunset[row] < data.sunrise[row])
            bad_cell(hourly, row, 3, hourly.at(row, 3),
                     "a sunset hour not before the row's sunrise hour " + platform::int_text(data.sunrise[row]));
}

// Ranges of the daily series, on the same grounds: no day has brought more
// rain than 1825 mm (Foc-Foc, Réunion, 1966), and no irrigation gives a
// field more; a dew point is an air temperature; the fastest wind measured
// at the surface (408 km/h) blowing a whole day runs under 10000 km.
constexpr double kHighestDailyRain = 2000.0;  // mm
constexpr double kHighestDailyWindRun = 10000.0;  // km

void check_daily_ranges(const platform::Table& daily) {
    auto check = [&](std::string_view name, double lowest, double highest, const std::string& wanted) {
        const std::size_t column = daily.column(name);
        check_range(daily, column, float_column(daily, column), lowest, highest, wanted);
    };
    check("rain_mm", 0, kHighestDailyRain, "a day's rain from 0 to 2000 mm");
    check("tdew_C", kLowestAirTemperature, kHighestAirTemperature, "a dew point from -90 to 60 °C");
    check("windsp_km_d", 0, kHighestDailyWindRun, "a day's wind run from 0 to 10000 km");
    if (daily.has_column("irrigation_mm"))
        check("irrigation_mm", 0, kHighestDailyRain, "a day's irrigation from 0 to 2000 mm");
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "'" + names[i] + "'";
    }
    return out + "]";
}

WeatherData read_weather(const std::filesystem::path& weather_path, bool water_balance_enabled,
                         std::int64_t input_size) {
    const platform::Workbook workbook = platform::Workbook::open(weather_path);
    if (workbook.sheet_names().empty())
        throw platform::ValueError("the workbook has no sheet");
    const platform::Table hourly = workbook.table(std::size_t{0});
    if (hourly.column_count() < 6)
        throw platform::ValueError(hourly.source() + " has " + std::to_string(hourly.column_count()) +
                                   " columns, but the hourly series needs 6 (hour, temperature, sunrise, sunset, "
                                   "CO2, PAR)");

    check_hourly_headers(hourly);

    WeatherData data;
    data.hour = integer_column(hourly, 0);
    data.T = float_column(hourly, 1);
    data.sunrise = integer_column(hourly, 2);
    data.sunset = integer_column(hourly, 3);
    data.CO2 = float_column(hourly, 4, /*non_negative=*/true);
    data.PAR = float_column(hourly, 5, /*non_negative=*/true);
    check_hourly_ranges(hourly, data);
    for (double& value : data.CO2) value *= 1000.0;  // kPa -> Pa
    if (!water_balance_enabled) return data;

    if (!workbook.has_sheet("water_balance"))
        throw platform::ValueError("Water balance is enabled but sheet 'water_balance' not found in " +
                                   weather_path.string() + ". Available sheets: " +
                                   quoted_list(workbook.sheet_names()));
    platform::Table daily = workbook.table("water_balance");
    std::string missing;
    for (std::string_view name : WB_REQUIRED_COLUMNS) {
        if (daily.has_column(name)) continue;
        missing += missing.empty() ? "{" : ", ";
        missing += "'" + std::string(name) + "'";
    }
    if (!missing.empty())
        throw platform::ValueError("Sheet 'water_balance' is missing required columns: " + missing + "}");
    if (input_size > 0) {
        const std::int64_t n_days_needed = (input_size + 23) / 24;
        const auto rows = static_cast<std::int64_t>(daily.row_count());
        if (rows < n_days_needed)
            throw platform::ValueError("Sheet 'water_balance' has " + platform::int_text(rows) +
                                       " rows but the simulation needs at least " +
                                       platform::int_text(n_days_needed) +
                                       " days (input_size=" + platform::int_text(input_size) + ").");
    }
    // The water module reads these columns as numbers every day of the run;
    // a cell it cannot read stops the load here rather than mid-run.
    // Rain, wind and irrigation are amounts; the dew point may be below 0.
    for (std::string_view name : WB_REQUIRED_COLUMNS) float_column(daily, daily.column(name), name != "tdew_C");
    if (const auto irrigation = daily.find_column("irrigation_mm")) float_column(daily, *irrigation, true);
    check_daily_ranges(daily);
    data.water_balance_df = std::move(daily);
    return data;
}

}  // namespace

bool parse_decimal(std::string_view text, double& out) {
    const std::string trimmed = platform::trimmed(text);
    return is_decimal_syntax(trimmed) && platform::parse_double(trimmed, out);
}

std::vector<double> float_column(const platform::Table& table, std::size_t column, bool non_negative) {
    const Sign sign = non_negative ? Sign::NonNegative : Sign::Any;
    std::vector<double> out;
    out.reserve(table.row_count());
    for (std::size_t row = 0; row < table.row_count(); ++row) out.push_back(cell_float(table, row, column, sign));
    return out;
}

WeatherData load_weather_data(const std::filesystem::path& dir_input, const std::filesystem::path& file_weather,
                              bool water_balance_enabled, std::int64_t input_size) {
    const std::filesystem::path weather_path = dir_input / file_weather;
    try {
        return read_weather(weather_path, water_balance_enabled, input_size);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            platform::Error("Error loading weather data from " + weather_path.string() + ": " + e.what()));
    }
}

}  // namespace sylvara
