/*
 * Runs the genotype file check on small workbooks written to a folder of the test's own. A test
 * builds a workbook, often with a sheet removed or replaced, and hands it to check(), which writes
 * the file, runs the check and returns one string: the log on success, the error's text on a
 * ValueError. Cases about settings change the environment through a local ScopedEnv, so that a
 * change ends with its case.
 */
#include <gtest/gtest.h>

#include <string>

#include "morvex/analysis/high_throughput/multi_strain/genotype_file_checker.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/high_throughput/multi_strain/genotype_workbook.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"

using test_support::Cell;
using test_support::error_of;
using test_support::GenotypeWorkbook;

namespace {

class GenotypeChecker : public ::testing::Test {
protected:
    test_support::GenotypesFolder folder;

    // The check's log, or the error's message prefixed "error: ".
    std::string check(const GenotypeWorkbook& book) {
        // Created outside the try block: a ValueError from the constructor is not turned into text
        // but escapes and fails the test. The creation error has its own test, which does not use
        // check().
        const morvex::GenotypeFileChecker checker(folder.write(book));
        try {
            return test_support::captured_output([&] { checker.check_genotype_file_structure(); });
        } catch (const platform::ValueError& e) {
            return std::string("error: ") + e.what();
        }
    }
};

}  // namespace

TEST_F(GenotypeChecker, SheetsAreComparedAsSetsAndOnlyMissingOnesFail) {
    GenotypeWorkbook book({"A"});
    std::string log = check(book);
    EXPECT_NE(log.find("All expected sheet names are present in the Genotype file."), std::string::npos) << log;

    // Another order passes the same way.
    GenotypeWorkbook reordered({"A"});
    // Held by value, so the table outlives the removal of its sheet on the next line.
    platform::Table strains = reordered.sheet("Strains");
    reordered.remove("Strains").add_sheet("Strains", strains);
    log = check(reordered);
    EXPECT_NE(log.find("All expected sheet names are present in the Genotype file."), std::string::npos) << log;

    book.add_sheet("Notes", platform::Table::with_columns({"x"}));
    log = check(book);
    EXPECT_NE(log.find("DEBUG : Extra sheets in Genotype file: Notes"), std::string::npos) << log;

    // With Notes added and Strains gone the book has four sheets again, so a check that only
    // counted sheets would pass it.
    book.remove("Strains");
    EXPECT_EQ(check(book), "error: Missing sheets in Genotype file: Strains");
}

TEST_F(GenotypeChecker, ColumnsBeyondTheListAreAcceptedAndMissingOnesNamed) {
    const std::string log = check(GenotypeWorkbook({"A", "B"}));
    EXPECT_NE(log.find("DEBUG : Extra columns in Genotypes translation sheet of Genotype file: A, B"), std::string::npos)
        << log;
    EXPECT_NE(log.find("All expected Strains sheet column names are present in Genotype file."), std::string::npos);

    GenotypeWorkbook book({"A", "B"});
    // A and B are still extra columns here, and the error names the missing column alone.
    book.replace("Genotypes translation",
                 platform::Table::with_columns({"gene id", "ref gene id", "production reac", "A", "B"}));
    EXPECT_EQ(check(book), "error: Missing columns in Genotypes translation sheet of Genotype file: type");
}

TEST_F(GenotypeChecker, EmptySettingsAreRefusedByKeyInTheirOrder) {
    {
        test_support::ScopedEnv env;
        env.set("GENOTYPE_TRANSLATION_SHEET_COLUMNS", "[]");
        EXPECT_EQ(check(GenotypeWorkbook({"A"})),
                  "error: 'GENOTYPE_TRANSLATION_SHEET_COLUMNS' env parameter not defined in .env file");
    }
    {
        test_support::ScopedEnv env;
        // Name and columns are both absent, and the error names the sheet name's key: within a
        // pair the name is checked first.
        env.set("PROMOTER_LOCUS_SHEET_NAME", "").unset("PROMOTER_LOCUS_SHEET_COLUMNS");
        EXPECT_EQ(check(GenotypeWorkbook({"A"})),
                  "error: 'PROMOTER_LOCUS_SHEET_NAME' env parameter not defined in .env file");
    }
    {
        // The first pair's error comes before the strains sheet is looked at.
        test_support::ScopedEnv env;
        env.set("GENOTYPE_SHEET_NAME", "");
        GenotypeWorkbook book({"A"});
        book.replace("Genotypes translation", platform::Table::with_columns({"gene id"}));
        // rfind with position 0 matches only at the start of the string, so this is a prefix test;
        // the list of missing columns after it is left open.
        EXPECT_EQ(check(book).rfind("error: Missing columns in Genotypes translation sheet", 0), 0u);
    }
}

TEST_F(GenotypeChecker, AHeadingStoredAsANumberIsNotTheTextOfItsDigits) {
    test_support::ScopedEnv env;
    env.set("GENOTYPE_SHEET_COLUMNS", "[\"12\"]");
    GenotypeWorkbook book({"A"});
    // The heading is an integer cell while the setting lists the text "12", and the two do not
    // match. The constraints reader differs: there a heading stored as the number 12 does serve
    // the strain named "12".
    book.replace("Strains", platform::Table({Cell::integer(12)}));
    EXPECT_EQ(check(book), "error: Missing columns in Strains sheet of Genotype file: 12");
}

TEST_F(GenotypeChecker, AMissingGenotypesFolderSettingFailsAtCreation) {
    // Undoes what the fixture's folder has just set. No g.xlsx is ever written, so the error comes
    // from the setting and not from a failed read.
    folder.env().unset("GENOTYPES_FOLDER");
    EXPECT_EQ(error_of<platform::ValueError>([] { morvex::GenotypeFileChecker checker("g.xlsx"); }),
              "GENOTYPES_FOLDER env parameter not defined in .env file");
}
