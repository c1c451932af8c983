/*
 * Checks the two tables that record a run's inputs beside its results: the sheets of the
 * parameters workbook stacked one under another, and those of the constraints workbooks its
 * organisms name. The fixture fills a folder with both kinds of workbook; each test loads the
 * parameters from it, builds a table and compares rows, titles or cells. Changes to the folder
 * come before the load that should see them, except in the last test, which rewrites the file
 * after loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/results/save/add_constraints_to_results.h"
#include "morvex/results/save/add_parameters_to_results.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"

namespace morvex {
namespace {

using platform::Cell;
using platform::Table;
using test_support::ConstraintsWorkbook;
using test_support::OrganismFolder;

std::vector<std::string> texts(const std::vector<Cell>& cells) {
    std::vector<std::string> out;
    for (const Cell& c : cells) out.push_back(c.str());
    return out;
}

std::vector<std::string> column_a(const Table& t) {
    std::vector<std::string> out;
    for (const auto& row : t.rows()) out.push_back(row.empty() ? "" : row[0].str());
    return out;
}

bool empty_row(const std::vector<Cell>& row) {
    for (const Cell& c : row)
        if (!c.is_empty()) return false;
    return true;
}

class UsedInputs : public testing::Test {
protected:
    // X.xlsx is named by A and again by C, with Y.xlsx between them, so the tests can tell
    // first-appearance order from last and see a repeat dropped.
    void SetUp() override {
        ConstraintsWorkbook x;
        x.bounds("R_EX", "EX_glc__D_e", -10, 1000).gene("b1852", 1);
        folder.constraints_workbook("X.xlsx", x);
        folder.constraints_workbook("Y.xlsx", ConstraintsWorkbook{});
        folder.organism("A", "a.xml", "X.xlsx").organism("B", "b.xml", "Y.xlsx").organism("C", "c.xml", "X.xlsx", false);
        // A sheet the loader never reads, with a blank cell inside.
        folder.parameters().add("notes", {"note", "value", "unit", "source"},
                                {{Cell::text("first"), Cell(), Cell::text("h"), Cell::boolean(true)}});
    }
    // GoogleTest builds a new fixture for each test, so sheets and organisms added in one are not
    // there in the next.
    OrganismFolder folder;
};

// Every sheet of the workbook in order: title, header, data rows, empty row;
// padded to the widest sheet.
TEST_F(UsedInputs, ParametersSheetsAreStackedInWorkbookOrder) {
    const auto loader = folder.load_parameters();
    const Table t = add_parameters_to_results_as_dataframe(*loader);
    const auto names = platform::read_sheet_names(loader->parameters_file_path);
    // organisms is the widest sheet (9 columns).
    EXPECT_EQ(t.column_count(), 9u);
    // r is the row of the current block's title. A sheet with 3 data rows has its header at r + 1,
    // its data at r + 2 to r + 4 and its empty row at r + 5, so the next title is at r + 6.
    std::size_t r = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Table sheet = platform::read_sheet(loader->parameters_file_path, name);
        // The index on the left is the block's closing empty row, the last one read in this pass;
        // asserting it first keeps the reads below inside the table.
        ASSERT_LT(r + 2 + sheet.row_count(), t.row_count() + 0u);
        EXPECT_EQ(t.at(r, 0).as_text(), "##### '" + name + "' sheet of parameters file #####");
        for (std::size_t c = 1; c < t.column_count(); ++c) EXPECT_TRUE(t.at(r, c).is_empty());
        for (std::size_t c = 0; c < sheet.column_count(); ++c) EXPECT_EQ(t.at(r + 1, c), sheet.header()[c]);
        for (std::size_t i = 0; i < sheet.row_count(); ++i)
            for (std::size_t c = 0; c < sheet.column_count(); ++c) EXPECT_EQ(t.at(r + 2 + i, c), sheet.at(i, c));
        r += 2 + sheet.row_count();
        EXPECT_TRUE(empty_row(t.row(r)));
        ++r;
    }
    EXPECT_EQ(r, t.row_count());
    // The notes sheet keeps its blank cell and its cell kinds.
    const std::size_t notes = t.row_count() - 4;
    // notes is the last sheet, and its block is a title, a header, one data row and an empty row,
    // hence the 4.
    EXPECT_EQ(t.at(notes, 0).as_text(), "##### 'notes' sheet of parameters file #####");
    EXPECT_EQ(texts(t.row(notes + 2)), (std::vector<std::string>{"first", "", "h", "True", "", "", "", "", ""}));
}

TEST_F(UsedInputs, SheetsWithoutRowsOrCells) {
    folder.parameters().add("header only", {"a", "b"}, {});
    folder.parameters().add("blank", {}, {});
    const auto loader = folder.load_parameters();
    const Table t = add_parameters_to_results_as_dataframe(*loader);
    // Both sheets come after notes and take three rows each, so their blocks are the last six rows
    // and are counted from the end.
    const std::size_t n = t.row_count();
    // header only: title, header, empty; blank: title, two empty rows.
    EXPECT_EQ(t.at(n - 6, 0).as_text(), "##### 'header only' sheet of parameters file #####");
    EXPECT_EQ(t.at(n - 5, 1).as_text(), "b");
    EXPECT_TRUE(empty_row(t.row(n - 4)));
    EXPECT_EQ(t.at(n - 3, 0).as_text(), "##### 'blank' sheet of parameters file #####");
    EXPECT_TRUE(empty_row(t.row(n - 2)));
    EXPECT_TRUE(empty_row(t.row(n - 1)));
}

// X, Y, X: X's blocks first and once, then Y's; the unused organism's
// workbook counts; titles carry the file name as the row gives it.
TEST_F(UsedInputs, ConstraintsWorkbooksInFirstAppearanceOrderEachOnce) {
    const auto loader = folder.load_parameters();
    const auto map = get_constraints_file_names_to_model_file_names(*loader);
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"X.xlsx", "Y.xlsx"}));
    // A put a.xml under X.xlsx first and C then replaced it, while the key kept its first place.
    EXPECT_EQ(map.at("X.xlsx"), "c.xml");  // the last organism's model

    const Table t = add_constraints_to_results_as_dataframe(*loader);
    std::vector<std::string> titles;
    for (const auto& a : column_a(t))
        if (a.rfind("#####", 0) == 0) titles.push_back(a);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "##### 'R_EX' sheet of 'X.xlsx' file #####", "##### 'Reactions' sheet of 'X.xlsx' file #####",
                          "##### 'Genes' sheet of 'X.xlsx' file #####", "##### 'Equations' sheet of 'X.xlsx' file #####",
                          "##### 'R_EX' sheet of 'Y.xlsx' file #####", "##### 'Reactions' sheet of 'Y.xlsx' file #####",
                          "##### 'Genes' sheet of 'Y.xlsx' file #####",
                          "##### 'Equations' sheet of 'Y.xlsx' file #####"}));
    // Row 0 is the title, so row 1 is the R_EX header and row 2 its one bound; the whole numbers
    // given in SetUp read back as reals.
    EXPECT_EQ(texts(t.row(1)), (std::vector<std::string>{"Name", "Lower_bound", "Upper_bound"}));
    EXPECT_EQ(texts(t.row(2)), (std::vector<std::string>{"EX_glc__D_e", "-10.0", "1000.0"}));
    EXPECT_TRUE(empty_row(t.row(t.row_count() - 1)));
}

TEST_F(UsedInputs, NoOrganismsGiveAnEmptyTableAndAMissingWorkbookFails) {
    folder.parameters().clear_rows("organisms");
    {
        const auto loader = folder.load_parameters();
        const Table t = add_constraints_to_results_as_dataframe(*loader);
        EXPECT_EQ(t.row_count(), 0u);
        EXPECT_EQ(t.column_count(), 0u);
    }
    // gone.xlsx is never created. The load on the next line still passes, even though an organism
    // names it; the error comes only when the table is built.
    folder.organism("A", "a.xml", "X.xlsx").organism("Unused", "u.xml", "gone.xlsx", false);
    const auto loader = folder.load_parameters();
    EXPECT_THROW(add_constraints_to_results_as_dataframe(*loader), platform::FileNotFoundError);
}

// The workbook as it stands at the time of saving, not at the load.
TEST_F(UsedInputs, ReadsTheWorkbookAsItIsNow) {
    const auto loader = folder.load_parameters();
    folder.parameters().add("added later", {"x"}, {{Cell::integer(7)}});
    // Overwrites the file the loader was read from without loading it again, so the new title can
    // only come from reading the file anew.
    folder.parameters().write(loader->parameters_file_path);
    const auto a = column_a(add_parameters_to_results_as_dataframe(*loader));
    EXPECT_NE(std::find(a.begin(), a.end(), "##### 'added later' sheet of parameters file #####"), a.end());
}

}  // namespace
}  // namespace morvex
