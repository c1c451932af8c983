/*
 * Turns the extracted results and the parameter tables into the sheets of one workbook and writes
 * it. Both save overloads settle the path first and meet in write_results, which has result_sheets
 * build an ordered map of sheets and hands them to the workbook writer. Small sheets are finished
 * tables; the long series are row sources that produce cells on demand from shared columns.
 * prepare_results_as_dataframes takes the same map but expands the row sources into tables.
 * Organisms appear in sheet names by a code name, with one sheet mapping the codes back.
 */
#include "morvex/results/save/save_results.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/results/save/add_constraints_to_results.h"
#include "morvex/results/save/add_parameters_to_results.h"
#include "morvex/results/save/add_target_statistics_to_results.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook_writer.h"

namespace morvex {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;

namespace {

constexpr const char* TIME_HEADER = "Time (h)";

// NaN marks a time without a value and becomes an empty cell, not a number.
Cell number_cell(double value) { return std::isnan(value) ? Cell() : Cell::real(value); }

// The series sheets are as long as the run and as wide as a model's
// reactions: their rows are made from the shared columns as they are
// written, not held as cells.

// One row per time that holds a value in some column; a table without
// columns is the header alone.
class SeriesRows final : public platform::RowSource {
public:
    explicit SeriesRows(const ResultColumns& columns) : times_(columns.times) {
        header_.reserve(columns.columns.size() + 1);
        header_.push_back(Cell::text(TIME_HEADER));
        values_.reserve(columns.columns.size());
        for (const auto& [name, column] : columns.columns) {
            header_.push_back(Cell::text(name));
            values_.push_back(column);
        }
        // Leaves kept_ empty, so row_count is 0 and just the header is written.
        if (values_.empty()) return;
        std::vector<char> any(columns.size, 0);
        // One pass per column marks the times that have a value. Columns {1, NaN, 2} and {NaN,
        // NaN, 3} mark positions 0 and 2, so kept_ is {0, 2} and the second row written is that of
        // position 2.
        for (const auto& column : values_)
            for (std::size_t i = 0; i < columns.size; ++i) any[i] |= std::isnan((*column)[i]) ? 0 : 1;
        for (std::size_t i = 0; i < columns.size; ++i)
            if (any[i]) kept_.push_back(i);
    }

    const std::vector<Cell>& header() const override { return header_; }
    std::size_t row_count() const override { return kept_.size(); }
    // `index` counts written rows and kept_ turns it into a position in the columns. Cells are
    // assigned in place, so the caller must pass a vector at least as long as the header.
    void fill_row(std::size_t index, std::vector<Cell>& cells) const override {
        const std::size_t i = kept_[index];
        cells[0] = Cell::real((*times_)[i]);
        for (std::size_t c = 0; c < values_.size(); ++c) cells[c + 1] = number_cell((*values_[c])[i]);
    }

private:
    std::vector<Cell> header_;
    // Held as a shared column because the table given to the constructor is a local of
    // result_sheets and is gone by the time the rows are written.
    SharedColumn times_;
    std::vector<SharedColumn> values_;
    std::vector<std::size_t> kept_;  // positions of the times written
};

class SingleSeriesRows final : public platform::RowSource {
public:
    // Unlike SeriesRows this keeps each time, also one whose value is NaN, which shows as an empty
    // cell. The series is stored by value so that the rows do not depend on the caller's copy.
    SingleSeriesRows(TimeSeries series, const char* value_header)
        : header_{Cell::text(TIME_HEADER), Cell::text(value_header)}, series_(std::move(series)) {}

    const std::vector<Cell>& header() const override { return header_; }
    std::size_t row_count() const override { return series_.size(); }
    void fill_row(std::size_t index, std::vector<Cell>& cells) const override {
        cells[0] = Cell::real(series_.time(index));
        cells[1] = number_cell(series_.value(index));
    }

private:
    std::vector<Cell> header_;
    TimeSeries series_;
};

// Every time holds every species (the empty list where it has no bounds),
// so only a network without species leaves the rows out.
class BoundsRows final : public platform::RowSource {
public:
    explicit BoundsRows(const BoundsColumns& network) : times_(network.times) {
        header_.push_back(Cell::text(TIME_HEADER));
        for (const auto& [species, columns] : network.species) {
            header_.push_back(Cell::text(species));
            // Index 0 holds the lower bounds and index 1 the upper bounds, as fill_row reads them.
            bounds_.push_back(columns);
        }
        rows_ = bounds_.empty() ? 0 : network.size;
    }

    const std::vector<Cell>& header() const override { return header_; }
    std::size_t row_count() const override { return rows_; }
    void fill_row(std::size_t index, std::vector<Cell>& cells) const override {
        cells[0] = Cell::real((*times_)[index]);
        for (std::size_t c = 0; c < bounds_.size(); ++c) {
            const double lower = (*bounds_[c][0])[index], upper = (*bounds_[c][1])[index];
            // Both sides must be NaN for the empty list; with just one of them NaN the pair is
            // still written out through bounds_text.
            cells[c + 1] =
                Cell::text(std::isnan(lower) && std::isnan(upper) ? std::string("[]") : bounds_text({lower, upper}));
        }
    }

private:
    std::vector<Cell> header_;
    SharedColumn times_;
    std::vector<std::array<SharedColumn, 2>> bounds_;
    std::size_t rows_ = 0;
};

// A results sheet: a table built whole, or rows made as it is written.
struct ResultSheet {
    Table table;
    // Null means that `table` holds the sheet; otherwise `table` is empty and the rows are the
    // content. Readers of a ResultSheet must test this first.
    std::unique_ptr<platform::RowSource> rows;
};

using ResultSheets = platform::OrderedMap<std::string, ResultSheet>;

ResultSheet whole(Table table) { return ResultSheet{std::move(table), nullptr}; }

template <class Rows, class... Args>
ResultSheet made_as_written(Args&&... args) {
    // The row source is owned by the sheet, so it lives as long as the map that holds the sheet.
    return ResultSheet{Table(), std::make_unique<Rows>(std::forward<Args>(args)...)};
}

// `names` leaves out the time column, hence the + 1: a table with exactly MAX_SHEET_COLUMNS names
// is already one too wide.
void check_width(const std::string& sheet, std::size_t names) {
    if (names + 1 > MAX_SHEET_COLUMNS)
        throw platform::ValueError("Cannot save the results: sheet '" + sheet + "' would have " +
                                   std::to_string(names + 1) + " columns (time included), more than the " +
                                   std::to_string(MAX_SHEET_COLUMNS) + " an xlsx sheet holds");
}

// False for an empty series and for one of zeros or NaN, since NaN > 0 is false. The pH sheet is
// left out in these cases.
bool any_positive(const TimeSeries& series) {
    for (std::size_t i = 0; i < series.size(); ++i)
        if (series.value(i) > 0.0) return true;
    return false;
}

}  // namespace

std::string bounds_text(const std::vector<double>& bounds) {
    // Covers an empty list as well as a lone value, so the two reads below stay in range.
    if (bounds.size() < 2) return "[]";
    std::string text = "[";
    platform::append_float_text(text, bounds[0]);
    text += ", ";
    platform::append_float_text(text, bounds[1]);
    text += "]";
    return text;
}

namespace {

// Sheet name to sheet, in writing order.
ResultSheets result_sheets(const ExtractedSimulationResults& extracted_simulation_results,
                           ParameterSheets parameter_sheets) {
    const ExtractedSimulationResults& r = extracted_simulation_results;

    // Code names follow the exchange-flux organisms; internal fluxes only
    // look theirs up.
    platform::OrderedMap<std::string, std::string> org_names_to_coded_names;
    // The size is read before the entry goes in, so numbering starts at 0: the first organism is
    // "org 0", the second "org 1".
    for (const auto& entry : r.exchange_fluxes)
        org_names_to_coded_names.insert_or_assign(entry.first,
                                                  "org " + std::to_string(org_names_to_coded_names.size()));
    // Done up front so that the lookups of internal flux organisms further down cannot miss.
    for (const auto& entry : r.internal_fluxes)
        if (!org_names_to_coded_names.contains(entry.first))
            throw platform::KeyError("Cannot save the results: organism '" + entry.first +
                                     "' has internal fluxes but no exchange fluxes, so no code name");

    // Refuse an over-wide sheet before building anything.
    check_width("Metabolite concentrations", r.metabolites.columns.size());
    // The volume and pH sheets are left out of these checks, as they have two columns whatever the
    // model.
    check_width("Biomass concentrations", r.biomass.columns.size());
    check_width("Regulatory network", r.regulatory_network.species.size());
    for (const auto& [organism, table] : r.exchange_fluxes)
        check_width("External fluxes " + org_names_to_coded_names.at(organism), table.columns.size());
    for (const auto& [organism, table] : r.internal_fluxes)
        check_width("Internal fluxes " + org_names_to_coded_names.at(organism), table.columns.size());

    ResultSheets sheets;
    sheets.insert_or_assign("Used parameters", whole(std::move(parameter_sheets.used_parameters)));
    sheets.insert_or_assign("Used constraints", whole(std::move(parameter_sheets.used_constraints)));
    sheets.insert_or_assign("Target Statistics", whole(std::move(parameter_sheets.target_statistics)));

    // The copy shares the columns; only its names change, and the rows
    // hold the columns themselves.
    ExtractedSimulationResults with_units = r;
    // Code names were keyed by the organism names of `r`, so the lookups below rely on these names
    // staying as they are when units are added.
    with_units.add_units();

    Table code_names = Table::with_columns({"Original Name", "Code Name"});
    // Flux sheets are titled by code, so this sheet is the reader's way back to the organism
    // names.
    for (const auto& [organism, code] : org_names_to_coded_names)
        code_names.add_row({Cell::text(organism), Cell::text(code)});
    sheets.insert_or_assign("Model code names", whole(std::move(code_names)));
    sheets.insert_or_assign("Metabolite concentrations", made_as_written<SeriesRows>(with_units.metabolites));
    sheets.insert_or_assign("Biomass concentrations", made_as_written<SeriesRows>(with_units.biomass));
    sheets.insert_or_assign("Volume", made_as_written<SingleSeriesRows>(with_units.volume, "Volume (L)"));
    sheets.insert_or_assign("Regulatory network", made_as_written<BoundsRows>(with_units.regulatory_network));
    // Tests the values, not the presence of the series: a single positive value is enough for the
    // whole series to be written.
    if (any_positive(with_units.ph))
        sheets.insert_or_assign("pH", made_as_written<SingleSeriesRows>(with_units.ph, "pH"));
    for (const auto& [organism, table] : with_units.exchange_fluxes)
        sheets.insert_or_assign("External fluxes " + org_names_to_coded_names.at(organism),
                                made_as_written<SeriesRows>(table));
    for (const auto& [organism, table] : with_units.internal_fluxes)
        sheets.insert_or_assign("Internal fluxes " + org_names_to_coded_names.at(organism),
                                made_as_written<SeriesRows>(table));
    return sheets;
}

}  // namespace

SheetToResults prepare_results_as_dataframes(const ExtractedSimulationResults& extracted_simulation_results,
                                             ParameterSheets parameter_sheets) {
    SheetToResults tables;
    // The loop keeps the temporary map alive until it ends, and the non-const reference lets
    // finished tables be moved out. Row sources are expanded here into full tables, so this holds
    // each cell in memory, which write_results avoids.
    for (auto& [name, sheet] : result_sheets(extracted_simulation_results, std::move(parameter_sheets)))
        tables.insert_or_assign(name, sheet.rows ? sheet.rows->to_table() : std::move(sheet.table));
    return tables;
}

namespace {

// The save once the path is settled and "Preparing data for saving" logged.
void write_results(const ExtractedSimulationResults& extracted_simulation_results, ParameterSheets parameter_sheets,
                   const fs::path& path) {
    const Logger& log = logger();
    // Owns the tables and row sources that the entries of `sheets` are made from, so it has to
    // outlive the write_workbook call.
    const ResultSheets result = result_sheets(extracted_simulation_results, std::move(parameter_sheets));
    log.debug("Writing all sheets to results file");

    std::vector<platform::SheetToWrite> sheets;
    sheets.reserve(result.size());
    for (const auto& [name, sheet] : result) {
        // The two stacked sheets are recognised by name and get the opposite flag from the others.
        // Renaming either one in result_sheets means changing it here too.
        const bool stacked = name == "Used parameters" || name == "Used constraints";
        if (sheet.rows) sheets.emplace_back(name, *sheet.rows, !stacked);
        else sheets.emplace_back(name, sheet.table, !stacked);
    }
    platform::write_workbook(path, sheets);
    // Logged after the whole workbook is written, so if the write throws, no sheet is reported as
    // finished.
    for (const auto& entry : result) log.debug("Finished writing sheet: " + entry.first);
    log.debug("Final results saved to " + path.string());
}

}  // namespace

// For callers that already hold the parameter sheets; no loader is needed and no input workbook is
// read here. Without a file path a new name in the results folder is made.
void save_final_results(const ExtractedSimulationResults& extracted_simulation_results,
                        ParameterSheets parameter_sheets, const std::optional<fs::path>& file_path) {
    const fs::path path = file_path ? *file_path : fs::path(get_new_results_file_path());
    logger().debug("Preparing data for saving");
    write_results(extracted_simulation_results, std::move(parameter_sheets), path);
}

// The first two sheets are read from workbooks on disk, so their errors end the save before the
// results file is written. The statistics are computed from the loader and the results in memory.
ParameterSheets build_parameter_sheets(const ParametersLoader& parameters_loader,
                                       const ExtractedSimulationResults& extracted_simulation_results) {
    ParameterSheets sheets;
    sheets.used_parameters = add_parameters_to_results_as_dataframe(parameters_loader);
    sheets.used_constraints = add_constraints_to_results_as_dataframe(parameters_loader);
    sheets.target_statistics = add_target_statistics_to_results_as_dataframe(parameters_loader, extracted_simulation_results);
    return sheets;
}

void save_final_results(const ExtractedSimulationResults& extracted_simulation_results,
                        const ParametersLoader& parameters_loader, const std::optional<fs::path>& file_path) {
    // The path is settled first: a missing results folder setting fails
    // before any workbook is read.
    const fs::path path = file_path ? *file_path : fs::path(get_new_results_file_path());
    logger().debug("Preparing data for saving");
    write_results(extracted_simulation_results, build_parameter_sheets(parameters_loader, extracted_simulation_results),
                  path);
}

std::string new_results_file_path(const fs::path& results_dir, const std::tm& local_time) {
    // The stamp takes 19 characters and a terminating null, so 32 bytes are enough.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H-%M-%S", &local_time);
    const std::string stem = std::string("morvex_2.5.0_results_") + stamp;
    fs::path path = results_dir / (stem + ".xlsx");
    std::error_code ec;
    // A second save within the same second finds the plain name taken and tries "_2", then "_3",
    // until a name is free. With an error code exists() returns false on failure instead of
    // throwing, so a folder that cannot be examined ends the loop with the current name.
    for (int n = 2; fs::exists(path, ec); ++n) path = results_dir / (stem + "_" + std::to_string(n) + ".xlsx");
    return path.string();
}

std::string get_new_results_file_path() {
    const std::string folder = paths::results_dir();
    // A fresh checkout has no results folder yet.
    std::error_code ec;
    // create_directories also returns false when the folder was already there, for instance
    // because another process made it in between, so the folder is tested again before giving up.
    // That last test does not touch `ec`, which keeps the creation error for the message.
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec) && !fs::is_directory(folder))
        throw platform::IOError("Cannot create the results folder " + folder + ": " + ec.message());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, where plain localtime would return a buffer shared across the
    // process.
    localtime_r(&now, &local);
    return new_results_file_path(folder, local);
}

}  // namespace morvex
