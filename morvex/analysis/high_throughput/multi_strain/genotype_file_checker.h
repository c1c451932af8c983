#pragma once
// The structure check of a genotype workbook (in the genotypes folder):
// its sheet names and each named sheet's column headings against the lists
// of the settings. Missing sheets or columns are errors; further ones are
// accepted and named at debug level. Headings match as the workbook holds
// them: a heading stored as a number is not the text of its digits.
//
// The workbook's sheets:
// - "Genotypes translation": "gene id", "ref gene id", "type" ("deletion"
//   or "surexpression"), "production reac", one column per strain;
// - the strains sheet (GENOTYPE_SHEET_NAME): "Numéro de souche";
// - "Promoter to locus burden": "Promoter", one column per locus;
// - "Reaction flux constraints": "Reaction Name", one column per strain.

#include <string>

namespace morvex {

class GenotypeFileChecker {
public:
    // Resolves the genotypes folder now: a missing folder setting fails here.
    explicit GenotypeFileChecker(std::string genotype_file_name);

    std::string genotype_file_name;
    std::string genotype_file_path;

    void check_genotype_file_structure() const;
    // ValueError "Missing sheets in Genotype file: ..." naming only the
    // missing ones.
    void check_genotype_file_sheets() const;
    // Both arguments are settings keys: the one holding the sheet's name and
    // the one holding its column list. ValueError "'{key}' env parameter not
    // defined in .env file" for a missing or empty one, then "Missing columns
    // in {sheet} sheet of Genotype file: ...".
    void check_genotype_sheet_columns(const std::string& sheet_name_env, const std::string& sheet_columns_env) const;
    // The translation, strains, promoter and constraints sheets, in this
    // order, stopping at the first error.
    void check_genotype_file_columns() const;
};

}  // namespace morvex
