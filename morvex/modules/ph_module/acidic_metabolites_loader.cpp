/*
 * Turns the "ph" sheet into acid records by joining it with the "environment" sheet and with the
 * metabolites of the organism models. load_acidic_metabolites drives the work: sheet, columns,
 * values and identifiers are checked first, and the row loop starts once they have passed.
 * Presence is checked on the cells as written, while the loop works with converted identifiers, so
 * the loop looks the environment row up again. The workbook is opened twice, once per sheet, and
 * the environment table is handed on to the loop. A load stores nothing in the loader.
 */
#include "morvex/modules/ph_module/acidic_metabolites_loader.h"

#include <cstdint>
#include <optional>

#include "morvex/log/logger.h"
#include "morvex/parameter_setup/convert_value.h"
#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

const char* const kEnvironmentSheet = "environment";
const char* const kInitialConcentrationColumn = "Initial concentration (mmol/L)";

// Cells compared as values: a number written "5" equals one written "5.0".
bool same_value(const platform::Cell& a, const platform::Cell& b) {
    if (a.is_number() && b.is_number()) return a.as_number() == b.as_number();
    return a == b;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

std::vector<platform::Cell> identifier_cells(const platform::Table& sheet, const std::string& column) {
    return sheet.column_cells(sheet.column(column));
}

// One is added for the header row and one because worksheets count from 1: position 0 is row 2,
// position 3 is row 5.
std::int64_t row_number(std::size_t position) { return static_cast<std::int64_t>(position) + 2; }

}  // namespace

AcidicMetabolitesLoader::AcidicMetabolitesLoader(std::string parameters_file_path_,
                                                 std::vector<const platform::cbm::Model*> dfba_models_,
                                                 MessageCallback warning_callback_, MessageCallback error_callback_)
    : parameters_file_path(std::move(parameters_file_path_)),
      dfba_models(std::move(dfba_models_)),
      warning_callback(std::move(warning_callback_)),
      error_callback(std::move(error_callback_)) {}

// The order of the checks matters: the columns must be known to exist before identifier_cells
// looks one up by name, and empty cells are refused before identifiers are compared. The duplicate
// check keeps two records of one acid out of the result.
std::vector<AcidicMetabolite> AcidicMetabolitesLoader::load_acidic_metabolites() const {
    const platform::Table ph_sheet = _check_ph_sheet();
    _check_ph_sheet_columns(ph_sheet);
    _check_ph_sheet_values(ph_sheet);
    const platform::Table environment = _check_identifiers_present_in_environment(ph_sheet);
    _check_duplicate_identifiers(ph_sheet);
    const std::unordered_set<std::string> model_metabolites = _get_all_metabolites_in_models();

    const std::size_t identifier_column = ph_sheet.column(metabolite_column);
    const std::size_t pka_position = ph_sheet.column(pka_column);
    const std::vector<platform::Cell> environment_identifiers = identifier_cells(environment, metabolite_column);
    const std::size_t concentration_column = environment.column(kInitialConcentrationColumn);

    std::vector<AcidicMetabolite> acidic_metabolites;
    acidic_metabolites.reserve(ph_sheet.row_count());
    for (std::size_t r = 0; r < ph_sheet.row_count(); ++r) {
        const std::int64_t n = row_number(r);
        std::string identifier =
            convert_value(ph_sheet.at(r, identifier_column), as_text, metabolite_column, n, ph_sheet_name);
        const double pka = convert_value(ph_sheet.at(r, pka_position), as_real, pka_column, n, ph_sheet_name);

        std::optional<std::size_t> environment_row;
        // The first matching row wins, and is_text is asked before as_text so that number or empty
        // cells of the environment are passed over.
        for (std::size_t e = 0; e < environment_identifiers.size() && !environment_row; ++e)
            if (environment_identifiers[e].is_text() && environment_identifiers[e].as_text() == identifier)
                environment_row = e;
        // The presence check compares the cells as they stand: an identifier
        // with the same surrounding blanks in both sheets passes it.
        if (!environment_row)
            throw platform::ValueError("The identifier '" + identifier + "' in row " + std::to_string(n) +
                                       " of the " + ph_sheet_name + " sheet, without its surrounding blanks, is in "
                                       "no '" + metabolite_column + "' cell of the " + kEnvironmentSheet +
                                       " sheet.");
        // The row number here is that of the environment sheet, not n, so an error points at the
        // cell that was read.
        const double initial_concentration =
            convert_value(environment.at(*environment_row, concentration_column), as_real,
                          kInitialConcentrationColumn, row_number(*environment_row), kEnvironmentSheet);

        // An exact comparison of identifiers: a model's "ac_c" does not stand for "ac_e". With no
        // models, each acid counts as a buffer. Worked out before the push because identifier is
        // moved from there.
        const bool is_buffer = model_metabolites.count(identifier) == 0;
        acidic_metabolites.push_back(
            _create_acidic_metabolite(std::move(identifier), pka, initial_concentration, is_buffer));
    }
    return acidic_metabolites;
}

platform::Table AcidicMetabolitesLoader::_check_ph_sheet() const {
    const platform::Workbook workbook = platform::Workbook::open(parameters_file_path);
    if (!workbook.has_sheet(ph_sheet_name)) {
        const std::string message = "The " + ph_sheet_name + " sheet is not present in the parameters file.";
        logger().error(message);
        throw platform::ValueError(message);
    }
    platform::Table table = workbook.table(ph_sheet_name);
    logger().info("The " + ph_sheet_name + " sheet is present in the parameters file. pH simulation will be performed.");
    return table;
}

void AcidicMetabolitesLoader::_check_ph_sheet_columns(const platform::Table& ph_sheet) const {
    // Gathered before throwing, so one error names the whole set of missing columns.
    std::vector<std::string> missing;
    for (const auto& column : expected_ph_columns)
        if (!ph_sheet.has_column(column)) missing.push_back(platform::quoted_text(column));
    if (!missing.empty())
        throw platform::ValueError("Missing columns in the " + ph_sheet_name + " sheet: [" + joined(missing) + "]");
    logger().debug("All expected columns are present in the " + ph_sheet_name + " sheet.");
}

void AcidicMetabolitesLoader::_check_ph_sheet_values(const platform::Table& ph_sheet) {
    // Tested apart from the rows: with no rows the loop below finds nothing missing and the sheet
    // would pass.
    if (ph_sheet.empty())
        throw platform::ValueError("The ph sheet is empty. Please add some metabolites and their pKa values.");
    std::vector<std::string> rows_with_missing_values;
    for (std::size_t r = 0; r < ph_sheet.row_count(); ++r) {
        // Goes over the whole row, not just the expected columns: an empty cell in an extra
        // column, such as one for notes, refuses the sheet too.
        for (const auto& cell : ph_sheet.row(r)) {
            if (cell.is_empty()) {
                rows_with_missing_values.push_back(std::to_string(row_number(r)));
                break;
            }
        }
    }
    if (!rows_with_missing_values.empty())
        throw platform::ValueError("Rows with missing values in the ph sheet: [" + joined(rows_with_missing_values) +
                                   "]");
}

// Compares untrimmed cells, so "ac_e " in the ph sheet does not match "ac_e" in the environment.
// Unknown identifiers are collected so that the error lists them together, and the environment
// table is returned to save the caller another read of the workbook.
platform::Table AcidicMetabolitesLoader::_check_identifiers_present_in_environment(
    const platform::Table& ph_sheet) const {
    platform::Table environment = platform::Workbook::open(parameters_file_path).table(kEnvironmentSheet);
    const std::vector<platform::Cell> known = identifier_cells(environment, metabolite_column);
    std::vector<std::string> unknown;
    for (const auto& cell : identifier_cells(ph_sheet, metabolite_column)) {
        bool found = false;
        for (const auto& candidate : known) {
            if (same_value(cell, candidate)) {
                found = true;
                break;
            }
        }
        if (!found) unknown.push_back(cell.str());
    }
    if (!unknown.empty())
        throw platform::ValueError(
            "The following identifiers are not present in the environment and cannot be used for the pH "
            "simulation:\n- " +
            joined(unknown) + "\nPlease check the '" + ph_sheet_name +
            "' sheet in the parameters file and make sure that the identifiers are correct.");
    return environment;
}

void AcidicMetabolitesLoader::_check_duplicate_identifiers(const platform::Table& ph_sheet) const {
    const std::vector<platform::Cell> identifiers = identifier_cells(ph_sheet, metabolite_column);
    std::vector<std::string> duplicates;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        // Looks back at earlier rows alone and stops at the first match, so a repeat is listed
        // once per extra row: three rows of ac_e give "ac_e, ac_e".
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            // Blanks around a name are no part of it: "ac_e " is ac_e again.
            if (same_value(identifiers[i], identifiers[earlier]) ||
                (identifiers[i].is_text() && identifiers[earlier].is_text() &&
                 trim_cell_text(identifiers[i].as_text()) == trim_cell_text(identifiers[earlier].as_text()))) {
                duplicates.push_back(identifiers[i].str());
                break;
            }
        }
    }
    if (!duplicates.empty())
        throw platform::ValueError("Duplicate identifiers in the " + ph_sheet_name + " sheet:\n- " + joined(duplicates));
}

// The set joins the models, so a metabolite shared by two of them appears once. The pointers are
// followed here, which is why the models must still exist when a load runs.
std::unordered_set<std::string> AcidicMetabolitesLoader::_get_all_metabolites_in_models() const {
    std::unordered_set<std::string> identifiers;
    for (const platform::cbm::Model* model : dfba_models)
        for (const auto& metabolite : model->metabolites()) identifiers.insert(metabolite.id);
    return identifiers;
}

// The record's constructor has the last word: a negative concentration or a pKa out of range
// raises its ValueError here, and the records made so far are lost with it.
AcidicMetabolite AcidicMetabolitesLoader::_create_acidic_metabolite(std::string identifier, double pka,
                                                                    double initial_concentration, bool is_buffer) {
    return AcidicMetabolite(std::move(identifier), pka, initial_concentration, is_buffer);
}

}  // namespace morvex
