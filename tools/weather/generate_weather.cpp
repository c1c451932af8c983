// Writes the bundled weather workbooks, or checks that the workbooks in a
// folder hold exactly what the generator makes.
//
//   generate_weather write DIR   writes DIR/weather_{site}.xlsx for every site
//   generate_weather check DIR   compares them cell by cell, exit status 1 on
//                                the first difference

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"
#include "tools/weather/weather_generator.h"

namespace {

// Numbers must match exactly, without tolerance, and two numbers compare by value whatever their
// kinds. NaN is unequal to itself, so a pair of NaNs is accepted explicitly; otherwise such a cell
// would differ from its own copy.
bool same_cell(const platform::Cell& a, const platform::Cell& b) {
    if (a.is_number() && b.is_number())
        return a.as_number() == b.as_number() || (std::isnan(a.as_number()) && std::isnan(b.as_number()));
    // Outside the numeric case the kind counts as well as the text, so the number 5 and the text
    // "5" differ.
    return a.kind() == b.kind() && a.str() == b.str();
}

// Empty when equal, else where they first differ.
std::string difference(const platform::Table& expected, const platform::Table& found) {
    // The names and the row count are compared first, because the loops below take their limits
    // from the expected table and index the found one with them.
    if (expected.column_names() != found.column_names()) return "the column names differ";
    if (expected.row_count() != found.row_count())
        return std::to_string(found.row_count()) + " rows instead of " + std::to_string(expected.row_count());
    // Goes row by row, so the cell reported is the leftmost difference in the topmost differing
    // row.
    for (std::size_t r = 0; r < expected.row_count(); ++r)
        for (std::size_t c = 0; c < expected.column_count(); ++c)
            if (!same_cell(expected.at(r, c), found.at(r, c)))
                return "cell " + platform::cell_reference(r + 1, c) + " holds " + found.at(r, c).str() +
                       " instead of " + expected.at(r, c).str();
    return "";
}

// A mismatch is remembered in the status and the loop goes on, so one run reports on each site. An
// exception, by contrast, ends the run and is reported in main.
int check(const std::filesystem::path& dir) {
    int status = 0;
    for (const auto& site : torvalin_tools::bundled_sites()) {
        const auto path = dir / ("weather_" + site.name + ".xlsx");
        const auto generated = torvalin_tools::generate_weather(site);
        const auto workbook = platform::Workbook::open(path);
        const std::vector<std::string> sheets = {"weather", "water_balance"};
        std::string problem;
        // The order of the sheets counts too. This test precedes the table lookups, so they are
        // made only once both names are known to be there.
        if (workbook.sheet_names() != sheets) problem = "the sheets are not 'weather' and 'water_balance'";
        if (problem.empty()) problem = difference(generated.hourly, workbook.table("weather"));
        if (problem.empty()) {
            problem = difference(generated.water_balance, workbook.table("water_balance"));
            if (!problem.empty()) problem = "sheet 'water_balance': " + problem;
        } else if (problem.find("sheets") == std::string::npos) {
            problem = "sheet 'weather': " + problem;
        }
        if (problem.empty()) {
            std::cout << path.string() << ": matches the generator\n";
        } else {
            std::cerr << path.string() << ": " << problem << "\n";
            status = 1;
        }
    }
    return status;
}

// File names, sheet names and sheet order must stay in step with check, which looks for exactly
// these.
void write(const std::filesystem::path& dir) {
    for (const auto& site : torvalin_tools::bundled_sites()) {
        const auto path = dir / ("weather_" + site.name + ".xlsx");
        const auto generated = torvalin_tools::generate_weather(site);
        platform::write_workbook(path, {{"weather", generated.hourly}, {"water_balance", generated.water_balance}});
        std::cout << "wrote " << path.string() << " (" << generated.hourly.row_count() << " hours, "
                  << generated.water_balance.row_count() << " days)\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: generate_weather write|check DIR\n";
        return 2;
    }
    try {
        // Exit status 0 means written or all equal, 1 a difference or an exception, and 2 wrong
        // usage.
        if (std::string(argv[1]) == "check") return check(argv[2]);
        write(argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "generate_weather: " << e.what() << "\n";
        return 1;
    }
}
