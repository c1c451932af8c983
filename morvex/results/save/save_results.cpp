#include "morvex/results/save/save_results.h"

#include <array>
#include <cmath>
#include <cstdio>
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

Cell number_cell(double value) { return std::isnan(value) ? Cell() : Cell::real(value); }

// One row per time that holds a value in some column; a table without
// columns is the header alone.
Table series_table(const ResultColumns& columns) {
    std::vector<Cell> header{Cell::text(TIME_HEADER)};
    header.reserve(columns.columns.size() + 1);
    std::vector<const Column*> values;
    values.reserve(columns.columns.size());
    for (const auto& [name, column] : columns.columns) {
        header.push_back(Cell::text(name));
        values.push_back(column.get());
    }
    Table table(std::move(header));
    if (values.empty()) return table;
    for (std::size_t i = 0; i < columns.size; ++i) {
        std::vector<Cell> row;
        row.reserve(values.size() + 1);
        row.push_back(Cell::real(columns.time(i)));
        bool any = false;
        for (const Column* column : values) {
            const double v = (*column)[i];
            any = any || !std::isnan(v);
            row.push_back(number_cell(v));
        }
        if (any) table.add_row(std::move(row));
    }
    return table;
}

Table single_series_table(const TimeSeries& series, const char* value_header) {
    Table table(std::vector<Cell>{Cell::text(TIME_HEADER), Cell::text(value_header)});
    for (std::size_t i = 0; i < series.size(); ++i)
        table.add_row({Cell::real(series.time(i)), number_cell(series.value(i))});
    return table;
}

// Every time holds every species (the empty list where it has no bounds),
// so only a network without species leaves the rows out.
Table bounds_table(const BoundsColumns& network) {
    std::vector<Cell> header{Cell::text(TIME_HEADER)};
    std::vector<const std::array<SharedColumn, 2>*> bounds;
    for (const auto& [species, columns] : network.species) {
        header.push_back(Cell::text(species));
        bounds.push_back(&columns);
    }
    Table table(std::move(header));
    if (bounds.empty()) return table;
    for (std::size_t i = 0; i < network.size; ++i) {
        std::vector<Cell> row;
        row.reserve(bounds.size() + 1);
        row.push_back(Cell::real(network.time(i)));
        for (const auto* b : bounds) {
            const double lower = (*(*b)[0])[i], upper = (*(*b)[1])[i];
            row.push_back(Cell::text(std::isnan(lower) && std::isnan(upper) ? std::string("[]")
                                                                            : bounds_text({lower, upper})));
        }
        table.add_row(std::move(row));
    }
    return table;
}

void check_width(const std::string& sheet, std::size_t names) {
    if (names + 1 > MAX_SHEET_COLUMNS)
        throw platform::ValueError("Cannot save the results: sheet '" + sheet + "' would have " +
                                   std::to_string(names + 1) + " columns (time included), more than the " +
                                   std::to_string(MAX_SHEET_COLUMNS) + " an xlsx sheet holds");
}

bool any_positive(const TimeSeries& series) {
    for (std::size_t i = 0; i < series.size(); ++i)
        if (series.value(i) > 0.0) return true;
    return false;
}

}  // namespace

std::string bounds_text(const std::vector<double>& bounds) {
    if (bounds.size() < 2) return "[]";
    std::string text = "[";
    platform::append_float_text(text, bounds[0]);
    text += ", ";
    platform::append_float_text(text, bounds[1]);
    text += "]";
    return text;
}

SheetToResults prepare_results_as_dataframes(const ExtractedSimulationResults& extracted_simulation_results,
                                             ParameterSheets parameter_sheets) {
    const ExtractedSimulationResults& r = extracted_simulation_results;

    // Code names follow the exchange-flux organisms; internal fluxes only
    // look theirs up.
    platform::OrderedMap<std::string, std::string> org_names_to_coded_names;
    for (const auto& entry : r.exchange_fluxes)
        org_names_to_coded_names.insert_or_assign(entry.first,
                                                  "org " + std::to_string(org_names_to_coded_names.size()));
    for (const auto& entry : r.internal_fluxes)
        if (!org_names_to_coded_names.contains(entry.first))
            throw platform::KeyError("Cannot save the results: organism '" + entry.first +
                                     "' has internal fluxes but no exchange fluxes, so no code name");

    // Refuse an over-wide sheet before building anything.
    check_width("Metabolite concentrations", r.metabolites.columns.size());
    check_width("Biomass concentrations", r.biomass.columns.size());
    check_width("Regulatory network", r.regulatory_network.species.size());
    for (const auto& [organism, table] : r.exchange_fluxes)
        check_width("External fluxes " + org_names_to_coded_names.at(organism), table.columns.size());
    for (const auto& [organism, table] : r.internal_fluxes)
        check_width("Internal fluxes " + org_names_to_coded_names.at(organism), table.columns.size());

    SheetToResults sheet_to_results;
    sheet_to_results.insert_or_assign("Used parameters", std::move(parameter_sheets.used_parameters));
    sheet_to_results.insert_or_assign("Used constraints", std::move(parameter_sheets.used_constraints));
    sheet_to_results.insert_or_assign("Target Statistics", std::move(parameter_sheets.target_statistics));

    // The copy shares the columns; only its names change.
    ExtractedSimulationResults with_units = r;
    with_units.add_units();

    Table code_names = Table::with_columns({"Original Name", "Code Name"});
    for (const auto& [organism, code] : org_names_to_coded_names)
        code_names.add_row({Cell::text(organism), Cell::text(code)});
    sheet_to_results.insert_or_assign("Model code names", std::move(code_names));
    sheet_to_results.insert_or_assign("Metabolite concentrations", series_table(with_units.metabolites));
    sheet_to_results.insert_or_assign("Biomass concentrations", series_table(with_units.biomass));
    sheet_to_results.insert_or_assign("Volume", single_series_table(with_units.volume, "Volume (L)"));
    sheet_to_results.insert_or_assign("Regulatory network", bounds_table(with_units.regulatory_network));
    if (any_positive(with_units.ph)) sheet_to_results.insert_or_assign("pH", single_series_table(with_units.ph, "pH"));
    for (const auto& [organism, table] : with_units.exchange_fluxes)
        sheet_to_results.insert_or_assign("External fluxes " + org_names_to_coded_names.at(organism),
                                          series_table(table));
    for (const auto& [organism, table] : with_units.internal_fluxes)
        sheet_to_results.insert_or_assign("Internal fluxes " + org_names_to_coded_names.at(organism),
                                          series_table(table));
    return sheet_to_results;
}

namespace {

// The save once the path is settled and "Preparing data for saving" logged.
void write_results(const ExtractedSimulationResults& extracted_simulation_results, ParameterSheets parameter_sheets,
                   const fs::path& path) {
    const Logger& log = logger();
    const SheetToResults sheet_to_results =
        prepare_results_as_dataframes(extracted_simulation_results, std::move(parameter_sheets));
    log.debug("Writing all sheets to results file");

    std::vector<platform::SheetToWrite> sheets;
    sheets.reserve(sheet_to_results.size());
    for (const auto& [name, table] : sheet_to_results) {
        const bool stacked = name == "Used parameters" || name == "Used constraints";
        sheets.push_back({name, table, !stacked});
    }
    platform::write_workbook(path, sheets);
    for (const auto& entry : sheet_to_results) log.debug("Finished writing sheet: " + entry.first);
    log.debug("Final results saved to " + path.string());
}

}  // namespace

void save_final_results(const ExtractedSimulationResults& extracted_simulation_results,
                        ParameterSheets parameter_sheets, const std::optional<fs::path>& file_path) {
    const fs::path path = file_path ? *file_path : fs::path(get_new_results_file_path());
    logger().debug("Preparing data for saving");
    write_results(extracted_simulation_results, std::move(parameter_sheets), path);
}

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
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H-%M-%S", &local_time);
    const std::string stem = std::string("morvex_2.5.0_results_") + stamp;
    fs::path path = results_dir / (stem + ".xlsx");
    std::error_code ec;
    for (int n = 2; fs::exists(path, ec); ++n) path = results_dir / (stem + "_" + std::to_string(n) + ".xlsx");
    return path.string();
}

std::string get_new_results_file_path() {
    const std::string folder = paths::results_dir();
    // A fresh checkout has no results folder yet.
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec) && !fs::is_directory(folder))
        throw platform::IOError("Cannot create the results folder " + folder + ": " + ec.message());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return new_results_file_path(folder, local);
}

}  // namespace morvex
