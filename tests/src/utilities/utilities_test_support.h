#pragma once
// Workbooks written per test into a fresh folder, so every fixture is built
// from the cells the test names.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"

namespace utilities_test {

using platform::Cell;
using platform::Table;

inline std::filesystem::path fresh_dir(const std::string& tag) {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("torvalin_utilities_" + tag + "_" + std::to_string(::getpid()) + "_" +
                      std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline Table table(const std::vector<std::string>& header, const std::vector<std::vector<Cell>>& rows) {
    Table t = Table::with_columns(header);
    for (const auto& row : rows) t.add_row(row);
    return t;
}

// `days` days of hourly rows: hour, temperature 10 + hour, sunrise 6,
// sunset 20, CO2 0.04 kPa, PAR 500 in daytime.
inline Table hourly_table(int days) {
    Table t = Table::with_columns({"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"});
    for (int d = 0; d < days; ++d)
        for (int h = 0; h < 24; ++h)
            t.add_row({Cell::integer(h), Cell::real(10.0 + h), Cell::integer(6), Cell::integer(20), Cell::real(0.04),
                       Cell::real(h >= 6 && h < 20 ? 500.0 : 0.0)});
    return t;
}

// `rows` days of rain d mm, dew point 5, wind 100 km/d.
inline Table daily_table(int rows, bool irrigation = false) {
    std::vector<std::string> header = {"rain_mm", "tdew_C", "windsp_km_d"};
    if (irrigation) header.push_back("irrigation_mm");
    Table t = Table::with_columns(header);
    for (int d = 0; d < rows; ++d) {
        std::vector<Cell> row = {Cell::real(d), Cell::real(5.0), Cell::real(100.0)};
        if (irrigation) row.push_back(Cell::real(2.0 * d));
        t.add_row(row);
    }
    return t;
}

}  // namespace utilities_test
