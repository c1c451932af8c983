/*
 * Pins the behaviour of cells and tables held in memory, without reading or writing a file. The
 * cell tests fix the text form, the error messages of the accessors and what counts as equal, and
 * the workbook tests lean on these when they compare whole tables. The table tests cover column
 * lookup, padding of short rows and refusal of bad indexes. No state is shared between the tests,
 * so they can run in any order.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/workbook/table.h"

namespace platform {
namespace {

struct TextCase {
    Cell cell;
    std::string text;
};

TEST(CellText, EachKindHasTheTextFormOfItsFile) {
    // A date serial counts days and its fraction is the time of day: 45352.52083333334 is 1 March
    // 2024 plus 0.52083 * 24 = 12.5 hours. With the second argument true the same day has a serial
    // 1462 lower (43890 + 1462 = 45352), as in the 1904 date system.
    const TextCase cases[] = {
        {Cell(), ""},
        {Cell::integer(5), "5"},
        {Cell::integer(-17), "-17"},
        {Cell::real(2.0), "2.0"},
        {Cell::number(2.0, true), "2"},
        {Cell::real(0.1), "0.1"},
        {Cell::real(1e-06), "1e-06"},
        {Cell::real(0.1 + 0.2), "0.30000000000000004"},
        {Cell::boolean(true), "True"},
        {Cell::boolean(false), "False"},
        {Cell::text(" x "), " x "},
        {Cell::error("#DIV/0!"), "#DIV/0!"},
        {Cell::date(45352.52083333334), "2024-03-01 12:30:00"},
        {Cell::date(45291), "2023-12-31 00:00:00"},
        {Cell::date(1), "1900-01-01 00:00:00"},      // serials below 60 skip the phantom 29 February
        {Cell::date(61), "1900-03-01 00:00:00"},
        {Cell::date(0.5), "12:00:00"},               // a time of day alone
        {Cell::date(45352.5 + 0.25 / 86400), "2024-03-01 12:00:00.250000"},
        {Cell::date(43890.25, true), "2024-03-01 06:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cell.str(), c.text) << c.cell.kind_name();
}

TEST(CellAccess, WrongKindRaisesTypeErrorNamingWhatWasFound) {
    try {
        (void)Cell::text("abc").as_number();
        FAIL();
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "Expected a number cell, got text (abc)");
    }
    EXPECT_THROW((void)Cell::integer(1).as_text(), TypeError);
    EXPECT_THROW((void)Cell().as_bool(), TypeError);
    // An empty cell counts as an absent number and gives NaN, but a text that looks like a number
    // is still refused: nothing is parsed on access.
    EXPECT_TRUE(std::isnan(Cell().number_or_nan()));
    EXPECT_EQ(Cell::real(1.5).number_or_nan(), 1.5);
    EXPECT_THROW((void)Cell::text("1").number_or_nan(), TypeError);
}

// Each accessor names the kind it wanted, the kind found and its text.
TEST(CellAccess, EachAccessorTellsTheKindWantedAndFound) {
    // The accessors return different types, so each call is wrapped in a function returning
    // nothing to fit one list.
    struct Case {
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {[] { (void)Cell::integer(1).as_text(); }, "Expected a text cell, got number (1)"},
        {[] { (void)Cell::date(45291).as_text(); }, "Expected a text cell, got number (2023-12-31 00:00:00)"},
        {[] { (void)Cell().as_bool(); }, "Expected a bool cell, got empty ()"},
        {[] { (void)Cell::boolean(true).error_code(); }, "Expected a error cell, got bool (True)"},
        {[] { (void)Cell::error("#N/A").as_number(); }, "Expected a number cell, got error (#N/A)"},
        {[] { (void)Cell::text("1").number_or_nan(); }, "Expected a number cell, got text (1)"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const TypeError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(CellEquality, KindIntegralTextAndDateFlagCount) {
    // Both sides hold 2.0 with the integral flag set; the next line differs in that flag alone.
    EXPECT_EQ(Cell::integer(2), Cell::number(2.0, true));
    EXPECT_NE(Cell::integer(2), Cell::real(2.0));
    EXPECT_NE(Cell::real(45000), Cell::date(45000));
    EXPECT_NE(Cell::text("True"), Cell::boolean(true));
    EXPECT_NE(Cell::text("1"), Cell::integer(1));
    EXPECT_NE(Cell::text(""), Cell());
    // A plain comparison of doubles would call two NaNs unequal, so cell equality has to treat
    // them as a case of its own.
    EXPECT_EQ(Cell::real(std::nan("")), Cell::real(std::nan("")));
}

TEST(CellReference, LettersAndRows) {
    EXPECT_EQ(column_letters(0), "A");
    EXPECT_EQ(column_letters(25), "Z");
    EXPECT_EQ(column_letters(26), "AA");
    // Column indexes start at 0 while letters have no zero digit: XFD is 24 * 676 + 6 * 26 + 4 =
    // 16384, hence index 16383.
    EXPECT_EQ(column_letters(16383), "XFD");
    EXPECT_EQ(cell_reference(2, 1), "B3");
}

TEST(TableColumns, FoundByTextOrByHeaderCell) {
    Table t({Cell::text("Time (h)"), Cell::integer(0), Cell(), Cell::text("Time (h)")});
    t.set_source("run.xlsx, sheet 'Volume'");
    EXPECT_EQ(t.find_column("Time (h)"), 0u);  // the first of two equal headers
    EXPECT_EQ(t.find_column(Cell::integer(0)), 1u);
    // Lookup by a number cell goes by value, so 0.0 finds the integer header 0 although cell
    // equality tells the two kinds apart.
    EXPECT_EQ(t.find_column(Cell::real(0.0)), 1u);
    EXPECT_FALSE(t.find_column("0").has_value());  // a number header is not the text "0"
    EXPECT_FALSE(t.find_column("time (h)").has_value());
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Time (h)", "0", "", "Time (h)"}));
    try {
        (void)t.column("Volume (L)");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "'Volume (L)' (no such column in run.xlsx, sheet 'Volume')");
    }
}

TEST(TableRows, ShortRowsArePaddedLongRowsRefused) {
    Table t = Table::with_columns({"a", "b", "c"});
    t.add_row({Cell::integer(1)});
    ASSERT_EQ(t.row(0).size(), 3u);
    EXPECT_TRUE(t.at(0, 2).is_empty());
    EXPECT_THROW(t.add_row({Cell(), Cell(), Cell(), Cell()}), ValueError);
    EXPECT_THROW((void)t.at(1, 0), IndexError);
    EXPECT_THROW((void)t.at(0, 3), IndexError);
    // The refused row of four cells must have added nothing, so the column still holds a single
    // cell.
    EXPECT_EQ(t.column_cells(0), std::vector<Cell>{Cell::integer(1)});
}

}  // namespace
}  // namespace platform
