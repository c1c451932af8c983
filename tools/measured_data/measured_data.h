#pragma once
// The bundled workbook of published measurements of young olive trees
// (data/Zazed_Ezez/validation/exp_data_zazed_ezez.xlsx), which the figure
// set lays over the simulated curves drawn against tree age.
//
// One sheet per measured quantity, named as the figures ask for it. Row 1
// is a header; below it one measurement a row, read by position: column 1
// the tree's age [years], column 2 the value in the unit of the figure's
// vertical axis (no conversion happens when it is drawn), column 3 the
// reference, the short label of its source that the legend shows. Only
// quantities with at least one sourced row get a sheet; a last sheet
// "sources" gives every reference's full citation, what was read where and
// its uncertainty, as the data README does.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/workbook/table.h"

namespace torvalin_tools {

// A sheet the figure set reads, with the unit of its values.
struct MeasuredQuantity {
    std::string sheet;         // sheet name the figure asks for
    std::string value_header;  // header of column 2, naming the unit
};

struct Source {
    std::string reference;    // label in column 3 ("Author et al. 2001")
    std::string citation;     // authors, year, title, journal, volume, pages
    std::string read_from;    // which table or figure, read how
    std::string uncertainty;  // of the values as read
};

struct Measurement {
    std::string sheet;
    double age;   // [years] since the start of the tree's growth as simulated
    double value; // in the unit of the sheet's value column
    std::string reference;
};

struct MeasuredData {
    std::vector<Source> sources;
    std::vector<Measurement> rows;
};

// The quantities the figures drawn against tree age read, in figure order.
const std::vector<MeasuredQuantity>& figure_quantities();

// What the bundled workbook holds; every number's source is one of its
// sources.
const MeasuredData& bundled_measured_data();

// Everything wrong with `data`, one text each; empty when it may be
// written: every row on a sheet the figures read, with a finite age and
// value not below 0 and a reference among the sources; every source with a
// citation, listed once and backing at least one row.
std::vector<std::string> data_problems(const MeasuredData& data);

struct NamedSheet {
    std::string name;
    platform::Table table;
};

// The workbook's sheets in order: the quantities with rows, in figure
// order, each sorted by age and reference; then "sources". Data with
// problems raise a ValueError listing them.
std::vector<NamedSheet> measured_data_sheets(const MeasuredData& data);

// Writes the workbook at `path` (a temporary file renamed over it).
void write_measured_data(const std::filesystem::path& path, const MeasuredData& data);

// Empty when the workbook at `path` holds exactly the sheets of `data`,
// else where it first differs.
std::string measured_data_difference(const std::filesystem::path& path, const MeasuredData& data);

}  // namespace torvalin_tools
