/*
 * Compares constraints workbooks with the names held in settings, from the coarse to the fine:
 * files first, then sheet names, then the columns of four sheets. check_all_constraints runs
 * check_constraints_structure, which itself starts with check_constraints_files, so a workbook is
 * opened only once all of them were found to exist. Each stage works out what is absent and what
 * is extra; the first absent sheet or column ends the run with an exception. The class holds no
 * state, and settings are read again on each call.
 */
#include "morvex/model_setup/constraints/constraints_checker_excel.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "morvex/config/json_list.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/checker/name_lists.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

std::string file_name_of(const ModelDFBA& model) {
    return model.organism_simulation_parameters().model_constraints_file_name();
}

// Pairs of setting keys, not of sheet names: the first key holds the name of a sheet, the second
// the JSON list of its columns. check_sheet_columns resolves both.
const std::pair<const char*, const char*> kSheets[] = {
    {"CONSTRAINTS_EXCHANGE_SHEET_NAME", "CONSTRAINTS_EXCHANGE_SHEET_COLUMNS"},
    {"CONSTRAINTS_REACTIONS_SHEET_NAME", "CONSTRAINTS_REACTIONS_SHEET_COLUMNS"},
    {"CONSTRAINTS_GENES_SHEET_NAME", "CONSTRAINTS_GENES_SHEET_COLUMNS"},
    {"CONSTRAINTS_EQUATIONS_SHEET_NAME", "CONSTRAINTS_EQUATIONS_SHEET_COLUMNS"},
};

}  // namespace

std::vector<std::string> ConstraintsCheckerExcel::check_constraints_files(const std::vector<ModelDFBA>& dfba_models) {
    logger().debug("Checking existing constraints files ...");
    std::vector<std::string> missing;
    for (const ModelDFBA& model : dfba_models) {
        const std::string path = constraint_file_path(model);
        std::error_code ec;
        // With the error code, a path that cannot be queried counts as missing instead of
        // throwing.
        if (!std::filesystem::exists(path, ec)) missing.push_back(path);
    }
    return missing;
}

void ConstraintsCheckerExcel::check_constraints_structure(const std::vector<ModelDFBA>& dfba_models) {
    const std::vector<std::string> missing = check_constraints_files(dfba_models);
    logger().debug("Checking constraints files structure ...");
    // All missing paths go into one message, and before the sheet setting is read, so absent files
    // are reported ahead of an unset setting.
    if (!missing.empty()) {
        std::string message = "The following constraints files are missing : \n";
        for (const auto& path : missing) message += "- " + path + "\n";
        throw platform::FileNotFoundError(message);
    }
    const std::vector<std::string> expected = decode_json_list(paths::env("CONSTRAINTS_FILES_SHEET_NAMES"));
    const std::set<std::string> expected_set(expected.begin(), expected.end());
    for (const ModelDFBA& model : dfba_models) {
        const std::string name = file_name_of(model);
        const std::vector<std::string> found = platform::read_sheet_names(constraint_file_path(model));
        const std::set<std::string> found_set(found.begin(), found.end());
        // Compared as sets, so neither the order of the sheets nor a name repeated in the setting
        // matters.
        if (found_set == expected_set) {
            logger().debug("All expected sheet names are present in '" + name + "'");
            continue;
        }
        const auto absent = names_missing_from(expected, found_set);
        if (!absent.empty()) throw platform::ValueError("Missing sheets in '" + name + "': " + joined_names(absent));
        // Nothing expected is absent here, so the two sets can differ only by extra sheets.
        logger().debug("Extra sheets in '" + name + "': " + joined_names(names_missing_from(found, expected_set)));
    }
}

void ConstraintsCheckerExcel::check_all_constraints(const std::vector<ModelDFBA>& dfba_models) {
    check_constraints_structure(dfba_models);
    logger().debug("Checking constraints files columns ...");
    for (const ModelDFBA& model : dfba_models) {
        const std::string name = file_name_of(model);
        const std::string path = constraint_file_path(model);
        for (const auto& [name_key, columns_key] : kSheets) check_sheet_columns(name_key, columns_key, name, path);
    }
}

std::unique_ptr<ConstraintsChecker> ConstraintsCheckerExcel::clone() const {
    // There are no members to carry over, so a new object equals a copy.
    return std::make_unique<ConstraintsCheckerExcel>();
}

void ConstraintsCheckerExcel::check_sheet_columns(const std::string& sheet_name_env, const std::string& sheet_columns_env,
                                                  const std::string& constraint_file_name,
                                                  const std::string& constraint_file_path) {
    const std::string sheet = paths::env(sheet_name_env);
    const std::vector<std::string> expected = decode_json_list(paths::env(sheet_columns_env));
    const platform::Table table = platform::read_sheet(constraint_file_path, sheet);
    // Only text labels can be column names: a number in the header row never
    // matches a name, even one of the same digits.
    std::set<std::string> labels;
    // Runs parallel to the header: entry i is the text of cell i, whatever its type, for the
    // message on extra columns.
    std::vector<std::string> label_texts;
    for (const platform::Cell& cell : table.header()) {
        if (cell.is_text()) labels.insert(cell.as_text());
        label_texts.push_back(cell.str());
    }
    // With "id" and "2020" expected and a header of the text id and the number 2020, "2020" is
    // absent and the sheet is refused.
    const auto absent = names_missing_from(expected, labels);
    const std::set<std::string> expected_set(expected.begin(), expected.end());
    std::vector<std::string> extra;
    for (std::size_t i = 0; i < label_texts.size(); ++i) {
        const platform::Cell& cell = table.header()[i];
        // A text label that is expected is not extra, even when the header repeats it.
        if (!(cell.is_text() && expected_set.count(cell.as_text()))) extra.push_back(label_texts[i]);
    }
    if (absent.empty() && extra.empty()) {
        logger().debug("All expected " + sheet + " sheet column names are present in '" + constraint_file_name + "'");
        return;
    }
    if (!absent.empty())
        throw platform::ValueError("Missing columns in " + sheet + " sheet of '" + constraint_file_name +
                                   "': " + joined_names(absent));
    logger().debug("Extra columns in " + sheet + " sheet of '" + constraint_file_name +
                   "': " + joined_names(names_missing_from(extra, expected_set)));
}

}  // namespace morvex
