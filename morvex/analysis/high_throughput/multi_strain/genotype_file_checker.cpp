/*
 * Compares a genotype workbook with lists held in the settings: first its sheet names, then the
 * column headings of four sheets. Both comparisons collect missing and extra names, throw
 * ValueError if something is missing and otherwise only log. The sheet check comes first because
 * the column check opens sheets by name. The object keeps just the file name and path, so each
 * check reads the workbook again.
 */
#include "morvex/analysis/high_throughput/multi_strain/genotype_file_checker.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

platform::ValueError not_defined(const std::string& key) {
    return platform::ValueError("'" + key + "' env parameter not defined in .env file");
}

}  // namespace

// The path is built from the member, not from the parameter, which has been moved from by then;
// this relies on genotype_file_name being declared before genotype_file_path in the class.
GenotypeFileChecker::GenotypeFileChecker(std::string file_name)
    : genotype_file_name(std::move(file_name)),
      genotype_file_path((std::filesystem::path(paths::genotypes_dir()) / genotype_file_name).string()) {}

void GenotypeFileChecker::check_genotype_file_structure() const {
    check_genotype_file_sheets();
    check_genotype_file_columns();
}

void GenotypeFileChecker::check_genotype_file_sheets() const {
    const std::vector<std::string> expected = paths::setting_list("GENOTYPE_FILE_SHEET_NAMES");
    const std::vector<std::string> found = platform::read_sheet_names(genotype_file_path);
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // The second test keeps a name that the setting lists twice from appearing twice in the
    // message.
    for (const std::string& name : expected)
        if (!contains(found, name) && !contains(missing, name)) missing.push_back(name);
    for (const std::string& name : found)
        if (!contains(expected, name) && !contains(extra, name)) extra.push_back(name);
    if (missing.empty() && extra.empty()) {
        logger().debug("All expected sheet names are present in the Genotype file.");
        return;
    }
    // The throw comes before the extras are logged, so with both kinds present only the missing
    // sheets are named.
    if (!missing.empty()) throw platform::ValueError("Missing sheets in Genotype file: " + joined(missing));
    logger().debug("Extra sheets in Genotype file: " + joined(extra));
}

void GenotypeFileChecker::check_genotype_sheet_columns(const std::string& sheet_name_env,
                                                       const std::string& sheet_columns_env) const {
    const auto sheet_name = paths::setting(sheet_name_env);
    if (!sheet_name || sheet_name->empty()) throw not_defined(sheet_name_env);
    if (!paths::setting(sheet_columns_env)) throw not_defined(sheet_columns_env);
    const std::vector<std::string> expected = paths::setting_list(sheet_columns_env);
    // An unset key and a key whose list comes out empty end in the same error; without this test
    // an empty list would let any sheet pass.
    if (expected.empty()) throw not_defined(sheet_columns_env);

    const platform::Table table = platform::read_sheet(genotype_file_path, *sheet_name);
    std::vector<std::string> headings;  // the text headings, as the file holds them
    std::vector<std::string> extra;
    for (const platform::Cell& cell : table.header()) {
        if (cell.is_text()) headings.push_back(cell.as_text());
        const std::string text = cell.str();
        // A cell that is not text counts as extra even when its text equals an expected name. With
        // "12" expected and the number 12 in the file, headings does not receive it, so the column
        // is reported missing.
        if (!(cell.is_text() && contains(expected, text)) && !contains(extra, text)) extra.push_back(text);
    }
    std::vector<std::string> missing;
    for (const std::string& name : expected)
        if (!contains(headings, name) && !contains(missing, name)) missing.push_back(name);
    if (missing.empty() && extra.empty()) {
        logger().debug("All expected " + *sheet_name + " sheet column names are present in Genotype file.");
        return;
    }
    if (!missing.empty())
        throw platform::ValueError("Missing columns in " + *sheet_name + " sheet of Genotype file: " + joined(missing));
    logger().debug("Extra columns in " + *sheet_name + " sheet of Genotype file: " + joined(extra));
}

void GenotypeFileChecker::check_genotype_file_columns() const {
    check_genotype_sheet_columns("GENOTYPE_TRANSLATION_SHEET_NAME", "GENOTYPE_TRANSLATION_SHEET_COLUMNS");
    check_genotype_sheet_columns("GENOTYPE_SHEET_NAME", "GENOTYPE_SHEET_COLUMNS");
    check_genotype_sheet_columns("PROMOTER_LOCUS_SHEET_NAME", "PROMOTER_LOCUS_SHEET_COLUMNS");
    check_genotype_sheet_columns("STRAINS_REACTIONS_CONSTRAINTS_SHEET_NAME",
                                 "STRAINS_REACTIONS_CONSTRAINTS_SHEET_COLUMNS");
}

}  // namespace morvex
