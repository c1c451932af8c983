/*
 * Checks how a genotype workbook becomes three maps per strain: gene states, overexpression limits
 * and reaction constraints. A test fills the sheets row by row, then read() writes the workbook,
 * builds a reader on the toy model and returns the maps, while error() does the same and returns
 * the ValueError's message. The gene rows are checked against the model first, even when no strain
 * is selected. Messages end with a hint that names the sheet to look at, so the tests compare that
 * sheet too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/multi_strain/strain_constraints.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/morvex/analysis/high_throughput/multi_strain/genotype_workbook.h"
#include "tests/support/error_of.h"

using test_support::Cell;
using test_support::error_of;
using test_support::GenotypeWorkbook;

namespace {

// The toy organism: genes g1 (GLCt), g2 and g3 (ATPS, either); production
// reactions DM_atp_c and SK_glc_c.
class StrainConstraintsTest : public ::testing::Test {
protected:
    test_support::GenotypesFolder folder;
    morvex::ModelDFBA model =
        test_support::quiet_model(test_support::toy_organism(), test_support::toy_parameters("Toy"));
    // The output of the last read that succeeded. When get_constraints throws, the assignment
    // never happens and the older text stays.
    std::string log;

    // Each call writes to the same default file name, so a test can add rows to a book and read it
    // again.
    morvex::StrainConstraints read(const GenotypeWorkbook& book, const std::vector<std::string>& strains) {
        const morvex::StrainConstraintsReader reader(folder.write(book), strains, model);
        morvex::StrainConstraints maps;
        log = test_support::captured_output([&] { maps = reader.get_constraints(); });
        return maps;
    }
    std::string error(const GenotypeWorkbook& book, const std::vector<std::string>& strains) {
        return error_of<platform::ValueError>([&] { read(book, strains); });
    }
    static std::string translation_hint() {
        return "\nPlease check the genotype file in the 'Genotypes translation' sheet";
    }
};

}  // namespace

TEST_F(StrainConstraintsTest, DeletionCellsAreWholeNumbersZeroOrOne) {
    struct Case {
        Cell cell;
        int state;  // -1: refused
    };
    // Real numbers are cut to whole ones before the test for 0 or 1, so 0.7 gives 0 and 1.9 gives
    // 1. Text must itself be a whole number, with blanks around it allowed: " 0 " passes, while
    // "1.0" is refused although its value is 1.
    const std::vector<Case> cases = {
        {Cell::integer(1), 1},    {Cell::integer(0), 0},       {Cell::real(0.7), 0},
        {Cell::real(1.9), 1},     {Cell::text("1"), 1},        {Cell::text(" 0 "), 0},
        {Cell::integer(2), -1},   {Cell(), -1},                {Cell::text("abc"), -1},
        {Cell::integer(-1), -1},  {Cell::text("1.0"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.str());
        GenotypeWorkbook book({"S"});
        book.gene("g1", "", "deletion", "", {c.cell});
        if (c.state < 0) {
            EXPECT_EQ(error(book, {"S"}),
                      "Gene value for gene 'g1' in strain 'S' should be either 0 or 1." + translation_hint());
        } else {
            EXPECT_EQ(read(book, {"S"}).strain_to_genotype.at("S").at("g1"), c.state);
        }
    }
}

TEST_F(StrainConstraintsTest, GenesAreKeyedAsTheModelKnowsThemAndStrainsDoNotShareTheirMaps) {
    GenotypeWorkbook book({"A", "B"});
    // The id x2 is unknown to the model but its reference g2 is known, so the state is stored
    // under g2 and x2 never becomes a key.
    book.gene("x2", "g2", "deletion", "", {Cell::integer(0), Cell::integer(1)})
        .gene("g1", "", "Deletion", "", {Cell::integer(0), Cell::integer(0)})  // not a type: no change
        .gene("g3", "", "deletion", "", {Cell::integer(1), Cell::integer(0)})
        .gene("g3", "", "deletion", "", {Cell::integer(1), Cell::integer(1)});  // 1 never restores
    const auto maps = read(book, {"A", "B"});
    const morvex::GeneStates a = maps.strain_to_genotype.at("A");
    const morvex::GeneStates b = maps.strain_to_genotype.at("B");
    EXPECT_EQ(a.at("g2"), 0);
    EXPECT_EQ(b.at("g2"), 1);
    // Both g1 cells hold 0, but their row is ignored, so g1 keeps the value 1 of a gene that no
    // deletion has touched.
    EXPECT_EQ(a.at("g1"), 1);
    EXPECT_EQ(b.at("g1"), 1);
    EXPECT_EQ(a.at("g3"), 1);
    EXPECT_EQ(b.at("g3"), 0);
    EXPECT_FALSE(a.contains("x2"));
}

TEST_F(StrainConstraintsTest, GenesTheModelLacksAreWarnedThenTheFirstIsRefused) {
    GenotypeWorkbook book({"S"});
    book.gene("x1", "y1", "deletion", "", {Cell::integer(0)})
        .gene("g1", "", "deletion", "", {Cell::integer(0)})
        .gene("x2", "y2", "deletion", "", {Cell::integer(0)});
    // Calls the reader directly, because read() loses its captured output when the call throws.
    // Here the error is caught inside the capture, so the warnings logged before it can be
    // checked.
    const morvex::StrainConstraintsReader reader(folder.write(book), {"S"}, model);
    const std::string log = test_support::captured_output([&] {
        EXPECT_EQ(error_of<platform::ValueError>([&] { reader.get_constraints(); }),
                  "Gene 'x1' / 'y1' not found in the model." + translation_hint());
    });
    EXPECT_NE(log.find("WARNING : Gene x1 and y1 not found in the model"), std::string::npos) << log;
    // x2 comes after x1, whose error ends the call. Its warning shows that the unknown genes are
    // all logged before the first is refused.
    EXPECT_NE(log.find("WARNING : Gene x2 and y2 not found in the model"), std::string::npos) << log;
}

TEST_F(StrainConstraintsTest, OverexpressionCellsNameAPromoterAndALocus) {
    GenotypeWorkbook book({"S", "T", "U"}, {"L1", "L2"});
    book.promoter("P1", {Cell::real(5.0), Cell::real(7.0)})
        .promoter("P1", {Cell::real(50.0), Cell::real(70.0)})  // the first row counts
        .gene("g1", "", "surexpression", "DM_atp_c", {Cell::text("1 ( P1 * L2 )"), Cell::text("(P1*L1)"),
                                                        Cell::text(" 0 ")});
    const auto maps = read(book, {"S", "T", "U"});
    // The cell names P1 and L2, so the value is in the second locus column of the first P1 row:
    // 7.0, not 70.0. Blanks inside the cell do not matter, and T's cell shows that the leading 1
    // can be left out.
    EXPECT_EQ(maps.strain_to_overexpression_constraints.at("S").at("DM_atp_c"), 7.0);
    EXPECT_EQ(maps.strain_to_overexpression_constraints.at("T").at("DM_atp_c"), 5.0);
    EXPECT_EQ(maps.strain_to_genotype.at("S").at("g1"), 1);
    // A 0 in an overexpression row sets no limit and also switches the gene off. The strain still
    // has its own, empty, map.
    EXPECT_TRUE(maps.strain_to_overexpression_constraints.at("U").empty());
    EXPECT_EQ(maps.strain_to_genotype.at("U").at("g1"), 0);
    EXPECT_NE(log.find("Gene g1 is overexpressed in strain S with promoter P1 and locus L2"), std::string::npos);
    EXPECT_NE(log.find("Max expression value for P1 and L2: 7.0"), std::string::npos);
}

TEST_F(StrainConstraintsTest, EveryOverexpressionCellErrorNamesWhatIsWrong) {
    // Builds a book that is valid except for the cell or the production reaction passed in, so
    // each case fails for one reason.
    const auto with_cell = [](Cell cell, const std::string& production = "DM_atp_c") {
        GenotypeWorkbook book({"S"});
        book.promoter("P1", {Cell::real(5.0)}).gene("g1", "", "surexpression", production, {std::move(cell)});
        return book;
    };
    EXPECT_EQ(error(with_cell(Cell::text("1(P9*L1)")), {"S"}),
              "Promoter 'P9' for gene 'g1' not found in the model." + translation_hint());
    // The promoter is looked up first.
    EXPECT_EQ(error(with_cell(Cell::text("1(P9*L9)")), {"S"}),
              "Promoter 'P9' for gene 'g1' not found in the model." + translation_hint());
    // P1 exists, so the lookup gets past the promoter and stops at the locus.
    EXPECT_EQ(error(with_cell(Cell::text("1(P1*L9)")), {"S"}),
              "Locus 'L9' for gene 'g1' not found in the model." + translation_hint());
    EXPECT_EQ(error(with_cell(Cell::text("1(P1*L1)"), "NOPE"), {"S"}),
              "Production reaction 'NOPE' for gene 'g1' not found in the model." + translation_hint());
    // No '*', an empty cell and two '*': the cell must split into exactly two names.
    for (const Cell& cell : {Cell::text("1(P1L1)"), Cell(), Cell::text("1(P1*L1*X)")}) {
        const std::string message = error(with_cell(cell), {"S"});
        EXPECT_NE(message.find("for gene 'g1' in strain 'S' should be 0 or a promoter and a locus joined by '*'"),
                  std::string::npos)
            << message;
    }
    // Promoter and locus are both found, but the value where they meet is empty. The hint
    // therefore points to the promoter sheet and not to the translation sheet.
    GenotypeWorkbook empty_value({"S"});
    empty_value.promoter("P1", {Cell()}).gene("g1", "", "surexpression", "DM_atp_c", {Cell::text("1(P1*L1)")});
    EXPECT_EQ(error(empty_value, {"S"}),
              "Max expression value for promoter 'P1' and locus 'L1' should be a number."
              "\nPlease check the genotype file in the 'Promoter to locus burden' sheet");
}

TEST_F(StrainConstraintsTest, ReactionConstraintsAreRealNumbersPerStrainColumn) {
    GenotypeWorkbook book({"S", "12"});
    // A heading stored as the number 12 serves the strain named 12.
    book.replace("Reaction flux constraints", platform::Table({Cell::text("Reaction Name"), Cell::text("S"),
                                                               Cell::integer(12)}));
    // The text "1.5" must be accepted as a number even though the third row replaces it. Without
    // that row S would have 1.5 for GLCt; with it the result is -4.0.
    book.reaction("GLCt", {Cell::text("1.5"), Cell::real(-2.0)})
        .reaction("ATPS", {Cell::integer(3), Cell::real(0.5)})
        .reaction("GLCt", {Cell::real(-4.0), Cell::real(-2.0)});  // the later row wins
    const auto maps = read(book, {"S", "12"});
    EXPECT_EQ(maps.strain_to_reaction_constraints.at("S").at("GLCt"), -4.0);
    EXPECT_EQ(maps.strain_to_reaction_constraints.at("S").at("ATPS"), 3.0);
    EXPECT_EQ(maps.strain_to_reaction_constraints.at("12").at("GLCt"), -2.0);
    // The columns are logged once per data row: three rows give three lines, whatever the number
    // of strains. The search restarts one character after each hit so that it moves on.
    std::size_t lines = 0;
    for (auto at = log.find("WARNING : Reaction flux constraints columns: ['Reaction Name', 'S', '12']");
         at != std::string::npos; at = log.find("WARNING : Reaction flux constraints columns", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << log;

    const std::string hint = "\nPlease check the genotype file in the 'Reaction flux constraints' sheet";
    // A decimal comma, an empty cell, plain text and a boolean are refused; true is not read as 1.
    for (const Cell& cell : {Cell::text("1,5"), Cell(), Cell::text("x"), Cell::boolean(true)}) {
        GenotypeWorkbook bad({"S"});
        bad.reaction("GLCt", {cell});
        EXPECT_EQ(error(bad, {"S"}), "Reaction value for reaction 'GLCt' in strain 'S' should be a float." + hint);
    }
    GenotypeWorkbook missing({"S"});
    missing.reaction("GLCt", {Cell::real(1.0)});
    // S has a valid value in the only row, so the error is about T alone, which is selected but
    // has no column.
    EXPECT_EQ(error(missing, {"S", "T"}), "Strain 'T' not found in the constraints sheet." + hint);
    // Without data rows a strain needs no column.
    EXPECT_TRUE(read(GenotypeWorkbook({"S"}), {"S", "T"}).strain_to_reaction_constraints.at("T").empty());
}

TEST_F(StrainConstraintsTest, NoSelectedStrainGivesThreeEmptyMapsAfterTheGeneCheck) {
    GenotypeWorkbook book({"S"});
    book.gene("g1", "", "deletion", "", {Cell::integer(0)});
    const auto maps = read(book, {});
    EXPECT_TRUE(maps.strain_to_genotype.empty());
    EXPECT_TRUE(maps.strain_to_overexpression_constraints.empty());
    EXPECT_TRUE(maps.strain_to_reaction_constraints.empty());
    // The same book with one unknown gene added is refused, though still no strain is selected:
    // the gene check does not depend on the selection.
    book.gene("x", "y", "deletion", "", {Cell::integer(0)});
    EXPECT_EQ(error(book, {}), "Gene 'x' / 'y' not found in the model." + translation_hint());
}

TEST_F(StrainConstraintsTest, StrainNamesAreTheStrainsSheetsCellsAsText) {
    platform::Table sheet = platform::Table::with_columns({"Numéro de souche"});
    sheet.add_row({Cell::text("A")});
    sheet.add_row({Cell::integer(12)});
    // No such file is written. Creating the reader does not need it, and get_strain_names works on
    // the table it is given.
    const morvex::StrainConstraintsReader reader("unused.xlsx", {}, model);
    std::vector<std::string> names;
    const std::string log = test_support::captured_output([&] { names = reader.get_strain_names(sheet); });
    // The integer cell becomes "12" with no decimals, the same text under which a numeric heading
    // is found in the constraints sheet.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "12"}));
    EXPECT_NE(log.find("Strain names: ['A', '12']"), std::string::npos);
}
