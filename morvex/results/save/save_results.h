#pragma once
// The results workbook of a microbial run: the parameters and constraints
// it used, its target statistics, the organisms' code names and its series,
// one sheet each, in a fixed order that the results reader relies on.
//
// Every table is built before the file is opened, from a copy of the
// results that alone gets the unit suffixes; the caller's record keeps its
// plain names. The file is written under a temporary name in its folder and
// renamed at the end, so a failed save leaves no half file and any earlier
// file at the path intact.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "morvex/results/extract/extracted_simulation_results.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

class ParametersLoader;

// The sheets made from the run's parameters workbook rather than from its
// history: the stacked used-parameters and used-constraints tables (written
// without their header row) and the target statistics.
struct ParameterSheets {
    platform::Table used_parameters;
    platform::Table used_constraints;
    platform::Table target_statistics;
};

using SheetToResults = platform::OrderedMap<std::string, platform::Table>;

// A sheet holds at most this many columns, its time column included.
inline constexpr std::size_t MAX_SHEET_COLUMNS = 16384;

// Sheet name to table, in writing order. A series sheet that would pass
// MAX_SHEET_COLUMNS raises a ValueError naming it before any table is
// built; an organism with internal fluxes but no exchange fluxes has no
// code name and raises a KeyError naming it.
SheetToResults prepare_results_as_dataframes(const ExtractedSimulationResults& extracted_simulation_results,
                                             ParameterSheets parameter_sheets);

// Writes the workbook to `file_path`, or to get_new_results_file_path()
// when none is given. Failures reach the caller; nothing is left half
// written.
void save_final_results(const ExtractedSimulationResults& extracted_simulation_results,
                        ParameterSheets parameter_sheets,
                        const std::optional<std::filesystem::path>& file_path = std::nullopt);

// The entry point: the leading sheets are built from the run's parameters
// workbook (and the constraints workbooks its organisms name), read again
// from disk.
void save_final_results(const ExtractedSimulationResults& extracted_simulation_results,
                        const ParametersLoader& parameters_loader,
                        const std::optional<std::filesystem::path>& file_path = std::nullopt);

// The leading sheets of a run's results workbook: the used parameters and
// constraints re-read from disk, the target statistics from the results
// without units.
ParameterSheets build_parameter_sheets(const ParametersLoader& parameters_loader,
                                       const ExtractedSimulationResults& extracted_simulation_results);

// "morvex_2.5.0_results_{%d-%m-%Y_%H-%M-%S}.xlsx" in the results folder,
// which is created when it does not exist yet (IOError when it cannot be).
// Two saves in one second would share the name, so a name already taken
// gets "_2", "_3", ... before ".xlsx".
std::string get_new_results_file_path();
// The same for a given folder and local time.
std::string new_results_file_path(const std::filesystem::path& results_dir, const std::tm& local_time);

// "[lower, upper]" with each bound as its shortest round-trip text
// ("[0.0, 2.5]"), or "[]" for a species without bounds.
std::string bounds_text(const std::vector<double>& bounds);

}  // namespace morvex
