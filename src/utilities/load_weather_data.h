#pragma once
// The run's hourly weather, read from one workbook.
//
// The first sheet holds the hourly series by column position (hour, air
// temperature, sunrise hour, sunset hour, CO2 in kPa, PAR), whatever its
// headers say, except that a header naming one of these series (by the
// names of HOURLY_COLUMNS, in any letter case) in another series' position
// is refused. Every cell of these columns must be a finite number within
// its physical range: an hour of day from 0 to 23, an air temperature from
// -90 to 60 °C, sunrise and sunset hours from 0 to 24 with the sunset not
// before the sunrise, CO2 from 0 to 110 kPa, PAR from 0 to 3000
// µmol m⁻² s⁻¹. With the soil water balance on, the sheet
// "water_balance" holds one row per day with at least "rain_mm", "tdew_C"
// and "windsp_km_d" (and optionally "irrigation_mm"), found by header text;
// their cells are finite numbers too, and all but the dew point not
// negative.
//
// Every failure after the path is formed is reported as
// "Error loading weather data from {path}: {reason}", the reason naming the
// sheet and the column or cell at fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/workbook/table.h"

namespace sylvara {

struct WeatherData {
    std::vector<std::int64_t> hour;     // hour of day, 0..23
    std::vector<double> T;              // air temperature, °C
    std::vector<std::int64_t> sunrise;  // sunrise hour of the step's day
    std::vector<std::int64_t> sunset;   // sunset hour of the step's day
    std::vector<double> CO2;            // CO2 partial pressure, Pa
    std::vector<double> PAR;            // µmol m⁻² s⁻¹
    // The daily sheet as read, present only when loaded with the water
    // balance on.
    std::optional<platform::Table> water_balance_df;
};

// The names of the hourly series, in the order of their columns.
inline constexpr std::array<std::string_view, 6> HOURLY_COLUMNS = {"Hour",   "Temperature", "Sunrise",
                                                                   "Sunset", "CO2",         "Light"};

// Columns the daily sheet must have.
inline constexpr std::array<std::string_view, 3> WB_REQUIRED_COLUMNS = {"rain_mm", "tdew_C", "windsp_km_d"};

// Reads `file_weather` in `dir_input` (an absolute `file_weather` stands by
// itself). `input_size` > 0 requires ceil(input_size / 24) daily rows.
WeatherData load_weather_data(const std::filesystem::path& dir_input, const std::filesystem::path& file_weather,
                              bool water_balance_enabled = false, std::int64_t input_size = 0);

// A column of a table as 64-bit floats: numbers as they are, texts that
// spell a decimal number as that number. Any other cell (an empty one, a
// date or time of day too), a value that is not finite, and with
// `non_negative` a value below 0, raises a ValueError naming the table's
// source, the column and the cell.
std::vector<double> float_column(const platform::Table& table, std::size_t column, bool non_negative = false);

// A text that spells a decimal number (point as separator, optional sign and
// exponent, surrounding blanks allowed; "inf" and "nan" as Python reads
// them) into `out`. Hexadecimal and other forms the C library would also
// take are refused: returns false.
bool parse_decimal(std::string_view text, double& out);

}  // namespace sylvara
