/*
 * Checks CSV in both directions: text parsed into a Table of typed cells, and a Table formatted as
 * text. parse_csv and format_csv work on strings, while read_csv and write_csv go through files.
 * Without a given delimiter the reader works it out from the text. The last test joins both sides
 * by reading back the file it has written.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/csv.h"
#include "workbook_test_support.h"

namespace platform {
namespace {

struct SniffCase {
    const char* text;
    char delimiter;
};

TEST(CsvRead, DelimiterSniffedBetweenSemicolonAndComma) {
    // In the first two texts the header decides: the comma in "2,5" and the semicolon in "1;2"
    // must not win. Text without either delimiter is read as with a comma.
    const SniffCase cases[] = {
        {"a;b;c\n1;2,5;3\n", ';'},
        {"a,b,c\n1;2,3,4\n", ','},
        {"\"x;y\",b\n1,2\n", ','},  // delimiters inside quotes do not count
        {"single\n1\n", ','},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The guess is judged by its effect: where a text holds both delimiters, a wrong one would
        // split the fields differently and the tables would not match.
        const Table sniffed = parse_csv(c.text);
        CsvOptions given;
        given.delimiter = c.delimiter;
        EXPECT_EQ(sniffed, parse_csv(c.text, given));
    }
}

TEST(CsvRead, QuotesBomCrlfAndTypedFields) {
    // Starts with a UTF-8 byte order mark, which must not end up in the first column name.
    const std::string text =
        "\xEF\xBB\xBFHour;Temperature;Note;Empty\r\n"
        "0;12.5;\"a;b\";\r\n"
        "\r\n"
        "1;2;\"say \"\"hi\"\"\r\nbye\";\"\"\r\n"
        "2;1e-3;-;x\r\n";
    const Table t = parse_csv(text, {}, "weather.csv");
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Hour", "Temperature", "Note", "Empty"}));
    ASSERT_EQ(t.row_count(), 3u);  // the blank line is skipped
    EXPECT_EQ(t.at(0, 0), Cell::integer(0));
    EXPECT_EQ(t.at(0, 1), Cell::real(12.5));
    EXPECT_EQ(t.at(0, 2), Cell::text("a;b"));
    EXPECT_TRUE(t.at(0, 3).is_empty());
    EXPECT_EQ(t.at(1, 1), Cell::integer(2));
    // A doubled quote becomes one, and a line break inside quotes is kept as CRLF.
    EXPECT_EQ(t.at(1, 2), Cell::text("say \"hi\"\r\nbye"));
    EXPECT_EQ(t.at(1, 3), Cell::text(""));  // a quoted empty field is an empty text
    EXPECT_EQ(t.at(2, 1).str(), "0.001");
    EXPECT_EQ(t.at(2, 2), Cell::text("-"));
    EXPECT_EQ(t.source(), "weather.csv");

    CsvOptions as_text;
    as_text.numbers = false;
    EXPECT_EQ(parse_csv(text, as_text).at(0, 1), Cell::text("12.5"));
}

TEST(CsvRead, ErrorsNameTheFileAndLine) {
    try {
        (void)parse_csv("a,b\n1,2\n1,2,3\n", {}, "x.csv");
        FAIL();
    } catch (const ValueError& e) {
        // Lines are counted from 1 with the header included.
        EXPECT_STREQ(e.what(), "Cannot read CSV file 'x.csv': line 3 has 3 fields, the header has 2");
    }
    try {
        (void)parse_csv("a,b\n\"open,2\n", {}, "x.csv");
        FAIL();
    } catch (const ValueError& e) {
        // Names the line where the field opens, not the end of the text where the missing quote
        // shows.
        EXPECT_STREQ(e.what(), "Cannot read CSV file 'x.csv': the quoted field that starts on line 2 is never closed");
    }
    EXPECT_THROW((void)read_csv("/no/such/file.csv"), FileNotFoundError);
}

TEST(CsvRead, WithoutHeaderEveryRecordIsData) {
    CsvOptions options;
    options.header = Header::None;
    const Table t = parse_csv("1,2\n3\n4,5,6\n", options);
    ASSERT_EQ(t.row_count(), 3u);
    // The widest record sets the column count and shorter ones are filled with empty cells. With a
    // header, a record that is too long is an error instead.
    ASSERT_EQ(t.column_count(), 3u);
    EXPECT_TRUE(t.at(1, 1).is_empty());
    EXPECT_EQ(t.at(2, 2), Cell::integer(6));
}

TEST(CsvWrite, RoundTripAndQuoting) {
    Table t = Table::with_columns({"name", "value", "flag"});
    t.add_row({Cell::text("a,b"), Cell::real(2.0), Cell::boolean(true)});
    // NaN and an empty cell are both written as nothing, so NaN comes back as an empty cell.
    t.add_row({Cell::text("say \"x\"\nnext"), Cell::real(std::nan("")), Cell()});
    t.add_row({Cell::text("plain"), Cell::integer(7), Cell::boolean(false)});
    const std::string text = format_csv(t);
    EXPECT_EQ(text, "name,value,flag\n\"a,b\",2.0,True\n\"say \"\"x\"\"\nnext\",,\nplain,7,False\n");
    // With a semicolon as delimiter "a,b" needs no quotes, while a quote or line break inside a
    // field still does.
    EXPECT_EQ(format_csv(t, ';', Header::None), "a,b;2.0;True\n\"say \"\"x\"\"\nnext\";;\nplain;7;False\n");

    const auto dir = test::scratch_dir();
    const auto path = dir / "t.csv";
    write_csv(path, t, ';');
    // No delimiter is given, so the semicolon must be found although "a,b" now stands unquoted in
    // the data.
    const Table back = read_csv(path);
    EXPECT_EQ(back.at(0, 0), Cell::text("a,b"));
    EXPECT_EQ(back.at(0, 1), Cell::real(2.0));
    EXPECT_EQ(back.at(0, 2), Cell::text("True"));  // CSV carries no kinds but numbers
    EXPECT_EQ(back.at(1, 0), Cell::text("say \"x\"\nnext"));
    EXPECT_TRUE(back.at(1, 1).is_empty());
    EXPECT_EQ(back.at(2, 1), Cell::integer(7));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
