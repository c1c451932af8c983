/*
 * Checks how convert_value turns one spreadsheet cell into a typed value and how it words a
 * failure. Each test passes a Cell together with a conversion, either a ready-made one or a
 * lambda, plus a column name, a row number and a sheet name. The conversion works on the cell's
 * text with the surrounding whitespace removed, so number and boolean cells go through their text
 * form as well. The location arguments show up only in error messages, and failing cases compare
 * the whole message, which makes its wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "morvex/parameter_setup/convert_value.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::convert_value;
using platform::Cell;
using test_support::error_of;

namespace {

std::string failure(const Cell& cell, auto conversion) {
    return error_of<platform::ValueError>([&] { convert_value(cell, conversion, "Growth_rate_max", 4, "organisms"); });
}

}  // namespace

TEST(ConvertValue, TextsKeepTheirTrimmedFormAndNumbersBecomeTheirText) {
    struct Case {
        Cell cell;
        std::string expected;
    };
    // A number goes on as the text Python would print for it: 2.0 keeps its decimal point and 1e-7
    // gets a two-digit exponent. An empty cell becomes the empty string, not an error.
    const std::vector<Case> cases = {
        {Cell::text("  glc__D_e \t"), "glc__D_e"}, {Cell(), ""},          {Cell::integer(5), "5"},
        {Cell::real(2.0), "2.0"},                  {Cell::real(0.1), "0.1"}, {Cell::boolean(true), "True"},
        {Cell::real(1e-7), "1e-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(convert_value(c.cell, morvex::as_text, "Metabolite", 2, "environment"), c.expected);
    }
}

TEST(ConvertValue, IntegersAndRealsReadDecimalTextOnly) {
    EXPECT_EQ(convert_value(Cell::text(" 3 "), morvex::as_integer, "Target / Source", 2, "environment"), 3);
    EXPECT_EQ(convert_value(Cell::text("-2"), morvex::as_integer, "Target / Source", 2, "environment"), -2);
    EXPECT_EQ(convert_value(Cell::integer(1), morvex::as_integer, "Target / Source", 2, "environment"), 1);
    EXPECT_DOUBLE_EQ(convert_value(Cell::text(" 1.5e-3 "), morvex::as_real, "rate", 2, "Feeds"), 1.5e-3);
    EXPECT_DOUBLE_EQ(convert_value(Cell::integer(7), morvex::as_real, "rate", 2, "Feeds"), 7.0);
    // A text may start with the decimal point. 1e308 still fits below the largest double of about
    // 1.8e308, while 1e400 in the table below does not and is refused.
    EXPECT_DOUBLE_EQ(convert_value(Cell::text(".5"), morvex::as_real, "rate", 2, "Feeds"), 0.5);
    EXPECT_DOUBLE_EQ(convert_value(Cell::text("1e308"), morvex::as_real, "rate", 2, "Feeds"), 1e308);

    // The column, row and sheet named here are the ones failure() passes on, so the two have to be
    // changed together.
    const std::string prefix = "Error converting 'Growth_rate_max' in row 4 on sheet 'organisms': ";
    // `integer` picks the conversion for the case: as_integer when true, as_real when false.
    struct Bad {
        Cell cell;
        bool integer;
        std::string reason;
    };
    // A real cell of 1.0 is refused as an integer because its text '1.0' is no integer literal;
    // nothing is rounded. The quoted part keeps the spelling of the input, as '-NaN' shows, and a
    // boolean cell is quoted as 'True'.
    const std::vector<Bad> cases = {
        {Cell::real(1.0), true, "invalid literal for int() with base 10: '1.0'"},
        {Cell::text("1.5"), true, "invalid literal for int() with base 10: '1.5'"},
        {Cell(), true, "invalid literal for int() with base 10: ''"},
        {Cell::text("abc"), false, "could not convert string to float: 'abc'"},
        {Cell(), false, "could not convert string to float: ''"},
        // Not finite: refused as such, whether named, written or overflowing.
        {Cell::text("nan"), false, "'nan' is not a finite number"},
        {Cell::text("-NaN"), false, "'-NaN' is not a finite number"},
        {Cell::real(NAN), false, "'nan' is not a finite number"},
        {Cell::text("inf"), false, "'inf' is not a finite number"},
        {Cell::text("-Infinity"), false, "'-Infinity' is not a finite number"},
        {Cell::real(INFINITY), false, "'inf' is not a finite number"},
        {Cell::text("1e400"), false, "'1e400' is not a finite number"},
        {Cell::text("-1e400"), false, "'-1e400' is not a finite number"},
        {Cell::text("0x10"), false, "could not convert string to float: '0x10'"},
        {Cell::text("1e"), false, "could not convert string to float: '1e'"},
        {Cell::text("1,5"), false, "could not convert string to float: '1,5'"},
        {Cell::boolean(true), false, "could not convert string to float: 'True'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string message = c.integer ? failure(c.cell, morvex::as_integer) : failure(c.cell, morvex::as_real);
        EXPECT_EQ(message, prefix + c.reason);
    }
}

TEST(ConvertValue, TruthValuesAreFalseForEmptyZeroFalseAndNo) {
    struct Case {
        Cell cell;
        bool expected;
    };
    // The decision is made on the text and not on a numeric value: '0' is false but '0.0' is true.
    // A word has to match as a whole, so 'No' is false and 'non' is true. A text of blanks is
    // empty after trimming and counts like an empty cell.
    const std::vector<Case> cases = {
        {Cell::text(" 0 "), false},       {Cell::integer(0), false},   {Cell(), false},
        {Cell::text("   "), false},       {Cell::boolean(false), false}, {Cell::text("false"), false},
        {Cell::text("No"), false},        {Cell::integer(1), true},    {Cell::boolean(true), true},
        {Cell::text("yes"), true},        {Cell::text("0.0"), true},   {Cell::text("non"), true},
    };
    for (const auto& c : cases) {
        // Many cases share the same expected value, so the cell's text is what identifies a
        // failing one.
        SCOPED_TRACE(c.cell.str());
        EXPECT_EQ(convert_value(c.cell, morvex::as_boolean, "Used", 2, "organisms"), c.expected);
    }
}

TEST(ConvertValue, ACustomConversionReportsKeyAndValueErrorsAndPassesOthers) {
    // The message of the KeyError, quotes included, becomes the reason after the usual prefix, and
    // the exception reaches the caller as a ValueError. The lookup compares with "one" exactly, so
    // the input " one" succeeds only because the text is trimmed first.
    const auto key_lookup = [](const std::string& text) -> int {
        if (text == "one") return 1;
        throw platform::KeyError("'" + text + "'");
    };
    EXPECT_EQ(convert_value(Cell::text(" one"), key_lookup, "Type", 3, "environment"), 1);
    EXPECT_EQ(error_of<platform::ValueError>([&] { convert_value(Cell::text("two"), key_lookup, "Type", 3, "environment"); }),
              "Error converting 'Type' in row 3 on sheet 'environment': 'two'");
    // An exception that is neither a key nor a value error keeps its type and its bare message,
    // without column, row and sheet.
    const auto other = [](const std::string&) -> int { throw platform::TypeError("not mine"); };
    EXPECT_EQ(error_of<platform::TypeError>([&] { convert_value(Cell::text("x"), other, "Type", 3, "environment"); }),
              "not mine");
}

TEST(ConvertValue, EveryKindOfWhitespaceAroundTheTextIsStripped) {
    // Pasted cells often end in a no-break space; a tab, a form feed or an
    // ideographic space around a value is no part of it either.
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", thin = "\xE2\x80\x89";
    EXPECT_EQ(convert_value(Cell::text(nbsp + "glc__D_e" + nbsp), morvex::as_text, "Metabolite", 2, "environment"),
              "glc__D_e");
    // Stripping works from the two ends only: the thin space between 'glc' and 'D' and the plain
    // space before 'e' stay, while the mixed run in front and the two characters at the end go.
    EXPECT_EQ(convert_value(Cell::text("\v\f glc" + thin + "D e" + ideographic + "\n"), morvex::as_text, "Metabolite", 2,
                            "environment"),
              "glc" + thin + "D e");
    EXPECT_EQ(convert_value(Cell::text(nbsp + "3" + nbsp), morvex::as_integer, "Target / Source", 2, "environment"), 3);
    EXPECT_EQ(convert_value(Cell::text("\f2.5" + ideographic), morvex::as_real, "rate", 2, "Feeds"), 2.5);
    // Trimming has to come before the truth test, since ' 0' followed by a no-break space is not
    // equal to '0'.
    EXPECT_FALSE(convert_value(Cell::text(" 0" + nbsp), morvex::as_boolean, "Used", 2, "organisms"));
    // Only whole characters are stripped: a lone continuation byte stays.
    EXPECT_EQ(convert_value(Cell::text("x\xA0"), morvex::as_text, "Metabolite", 2, "environment"), "x\xA0");
}
