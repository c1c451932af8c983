/*
 * Compares the sheet names and column names listed in the settings with those the workbook really
 * has. Both checks take the same path: the setting is decoded, the file's existence is tested, and
 * then the workbook is read and the two lists are compared in both directions. Names found only in
 * the settings end in a ValueError, names found only in the workbook end in a debug line. The
 * checks share nothing but the file path, so neither depends on the other having run.
 */
#include "morvex/parameter_setup/checker/parameters_checker_excel.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "morvex/config/json_list.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/checker/name_lists.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

// The error_code overload of exists() reports a failed query as false instead of throwing, so a
// path that cannot be queried counts as missing too.
bool file_missing(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(path, ec);
}

}  // namespace

void ParametersCheckerExcel::check_parameters_structure() {
    const std::string text = paths::env("PARAMS_FILE_SHEET_NAMES");
    std::vector<std::string> expected;
    try {
        expected = decode_json_list(text);
    } catch (const platform::ValueError&) {
        logger().error("Wrong JSON format: " + text);
        return;
    }
    if (file_missing(parameters_file_path)) {
        logger().error("File not found: " + parameters_file_path);
        return;
    }
    const std::vector<std::string> found = platform::read_sheet_names(parameters_file_path);
    // The same helper is called twice with its arguments swapped: with A and B expected and B and
    // C found, `missing` is A and `extra` is C.
    const auto missing = names_missing_from(expected, found);
    const auto extra = names_missing_from(found, expected);
    if (missing.empty() && extra.empty()) {
        logger().debug("All expected sheet names are present in the Parameters file.");
        return;
    }
    // Missing names take precedence: when both lists are filled, the throw comes first and the
    // extra names are not logged.
    if (!missing.empty())
        throw platform::ValueError("Missing sheets in Parameters file: " + joined_names(missing) + "\nIn workbook '" +
                                   parameters_file_path + "'.");
    logger().debug("Extra sheets in Parameters file: " + joined_names(extra));
}

void ParametersCheckerExcel::check_specific_parameters(const std::string& sheet_name_env,
                                                       const std::string& sheet_columns_env) {
    // Both settings are read outside the try, so an error raised by paths::env reaches the caller
    // and is not logged as bad JSON.
    const std::string sheet_name = paths::env(sheet_name_env);
    const std::string columns_text = paths::env(sheet_columns_env);
    std::vector<std::string> expected;
    try {
        expected = decode_json_list(columns_text);
    } catch (const platform::ValueError&) {
        logger().error("Wrong JSON format: " + columns_text);
        return;
    }
    if (file_missing(parameters_file_path)) {
        logger().error("File not found: " + parameters_file_path);
        return;
    }
    const std::vector<std::string> found = platform::read_sheet(parameters_file_path, sheet_name).column_names();
    const auto missing = names_missing_from(expected, found);
    const auto extra = names_missing_from(found, expected);
    if (missing.empty() && extra.empty()) {
        logger().debug("All expected " + sheet_name + " sheet column names are present in Parameters file.");
        return;
    }
    if (!missing.empty())
        throw platform::ValueError("Missing columns in " + sheet_name + " sheet of Parameters file: " + joined_names(missing) +
                                   "\nIn workbook '" + parameters_file_path + "'.");
    logger().debug("Extra columns in " + sheet_name + " sheet of Parameters file: " + joined_names(extra));
}

void ParametersCheckerExcel::check_all_parameters() {
    // The pairs hold setting keys, not sheet names; check_specific_parameters looks both up. The
    // order decides which sheet is reported when several lack columns, because the first throw
    // ends the loop.
    static const std::pair<const char*, const char*> sheets[] = {
        {"SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"},
        {"ENVIRONMENT_SHEET_NAME", "ENVIRONMENT_SHEET_COLUMNS"},
        {"ORGANISMS_SHEET_NAME", "ORGANISMS_SHEET_COLUMNS"},
        {"INITIAL_VOLUME_SHEET_NAME", "INITIAL_VOLUME_SHEET_COLUMNS"},
        {"FEEDS_SHEET_NAME", "FEEDS_SHEET_COLUMNS"},
        {"EFFLUXES_SHEET_NAME", "EFFLUXES_SHEET_COLUMNS"},
        {"REGULATORY_SHEET_NAME", "REGULATORY_SHEET_COLUMNS"},
    };
    for (const auto& [name_key, columns_key] : sheets) check_specific_parameters(name_key, columns_key);
}

}  // namespace morvex
