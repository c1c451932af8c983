/*
 * Reads workbooks through Workbook::open and read_sheet and checks the resulting tables or the
 * errors raised. The inputs are fixture files under kData, archives assembled from XML by the test
 * support, and damaged bytes. Opening and reading a sheet are separate steps: some faults must
 * show at the first, others only when a table is asked for, and the hostile cases record which.
 * Tests that make files put them in a scratch directory and remove it at their end.
 */
#include <cmath>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/workbook.h"
#include "workbook_test_support.h"

namespace platform {
namespace {

const std::string kData = TORVALIN_TEST_DATA;

// kinds.xlsx (inline strings, as openpyxl writes) and shared.xlsx (the same
// with shared strings and rich text runs) must read alike.
class OpenpyxlKinds : public ::testing::TestWithParam<const char*> {};

TEST_P(OpenpyxlKinds, CellsKeepTheirKindsAndTexts) {
    const auto wb = Workbook::open(kData + "/" + GetParam());
    EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"Data", "Sparse", "Résumé 2"}));
    const Table t = wb.table("Data");
    std::vector<std::string> names = t.column_names();
    // Cutting the names to seven lets both fixtures share one expected list; the two extra columns
    // have a test of their own.
    names.resize(7);  // shared.xlsx adds two formula columns
    EXPECT_EQ(names, (std::vector<std::string>{"name", "int", "real", "flag", "when", "empty", "note"}));
    ASSERT_EQ(t.row_count(), 5u);  // the empty fourth data row stays

    EXPECT_EQ(t.at(0, 0), Cell::text("alpha"));  // rich text runs joined, phonetic run left out
    // Cell equality includes the integral flag, so this also proves that 42 was read as an integer
    // and not as 42.0.
    EXPECT_EQ(t.at(0, 1), Cell::integer(42));
    EXPECT_EQ(t.at(0, 2), Cell::real(2.5));
    EXPECT_EQ(t.at(0, 3), Cell::boolean(true));
    EXPECT_TRUE(t.at(0, 4).is_date());
    EXPECT_EQ(t.at(0, 4).str(), "2024-03-01 12:30:00");
    EXPECT_TRUE(t.at(0, 5).is_empty());
    EXPECT_EQ(t.at(0, 6), Cell::text(" padded "));

    EXPECT_EQ(t.at(1, 1).str(), "-7");
    EXPECT_EQ(t.at(1, 2).str(), "0.1");
    EXPECT_EQ(t.at(1, 3), Cell::boolean(false));
    EXPECT_EQ(t.at(1, 4).str(), "2023-12-31 00:00:00");
    EXPECT_EQ(t.at(1, 6), Cell::text("line\nbreak"));

    EXPECT_EQ(t.at(2, 1), Cell::integer(0));
    EXPECT_EQ(t.at(2, 2).str(), "1e-06");
    EXPECT_TRUE(t.at(2, 3).is_empty());
    EXPECT_EQ(t.at(2, 6), Cell::error("#N/A"));

    // A blank row is kept when data follows it, so that later rows keep their positions; trailing
    // blank rows are dropped, as the sparse sheet shows.
    for (std::size_t c = 0; c < t.column_count(); ++c) EXPECT_TRUE(t.at(3, c).is_empty());

    // This value does not fit in 32 bits, so a reader going through int would change it.
    EXPECT_EQ(t.at(4, 1).str(), "12345678901");
    EXPECT_EQ(t.at(4, 4).str(), "1900-01-01 00:00:00");
    EXPECT_EQ(t.at(4, 6), Cell::text("ünïcödé €"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenpyxlKinds, ::testing::Values("kinds.xlsx", "shared.xlsx"));

TEST(WorkbookReader, FormulasGiveTheirCachedValues) {
    const Table t = read_sheet(kData + "/shared.xlsx", "Data");
    // Seven named columns plus two that have cells only below the header row. Their header cells
    // are filled in as empty, which the next line checks.
    ASSERT_EQ(t.column_count(), 9u);  // data beyond the header widens the table
    EXPECT_TRUE(t.header()[7].is_empty());
    EXPECT_EQ(t.at(0, 7), Cell::integer(84));
    EXPECT_EQ(t.at(0, 8), Cell::text("alpha!"));
    EXPECT_TRUE(t.at(1, 7).is_empty());
}

TEST(WorkbookReader, SparseCellsLandOnTheirReferencesAndTrailingEmptyRowsGo) {
    const Table t = read_sheet(kData + "/kinds.xlsx", std::size_t{1}, Header::None);
    // Without a header, table row 0 is sheet row 1. The last value sits in E6, which gives six
    // rows and five columns.
    ASSERT_EQ(t.row_count(), 6u);  // row 12 holds only a styled empty cell
    ASSERT_EQ(t.column_count(), 5u);
    EXPECT_EQ(t.at(0, 0), Cell::text("key"));
    EXPECT_TRUE(t.at(0, 1).is_empty());
    EXPECT_EQ(t.at(0, 2), Cell::text("value"));
    EXPECT_TRUE(t.at(1, 0).is_empty());
    EXPECT_EQ(t.at(3, 2), Cell::integer(3));
    EXPECT_EQ(t.at(5, 4), Cell::real(1.5));
    // With Header::None the table still has a header as wide as its rows, made of empty cells.
    for (const auto& cell : t.header()) EXPECT_TRUE(cell.is_empty());
}

TEST(WorkbookReader, SheetsByNameAndPosition) {
    const auto wb = Workbook::open(kData + "/kinds.xlsx");
    EXPECT_EQ(wb.table(2), wb.table("Résumé 2"));
    EXPECT_EQ(wb.table(std::size_t{0}).at(0, 0), Cell::text("alpha"));
    EXPECT_TRUE(wb.has_sheet("Sparse"));
    // Sheet names are matched with regard to case on reading, while the writer refuses two names
    // that differ only in case.
    EXPECT_FALSE(wb.has_sheet("sparse"));
    EXPECT_EQ(wb.tables().size(), 3u);
    try {
        (void)wb.table("sparse");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "Worksheet named 'sparse' not found in '" + kData + "/kinds.xlsx'");
    }
    // With three sheets the positions run from 0 to 2, so 3 is the first one out of range. A bad
    // position and a bad name raise different error types.
    EXPECT_THROW((void)wb.table(3), IndexError);
    EXPECT_EQ(wb.table("Data").source(), kData + "/kinds.xlsx, sheet 'Data'");
}

TEST(WorkbookReader, Date1904System) {
    const Table t = read_sheet(kData + "/date1904.xlsx", "Mac");
    EXPECT_TRUE(t.at(0, 0).is_date());
    // The text comes out right only if the date system declared by the workbook reaches the cell:
    // taken in the 1900 system the same serial would fall 1462 days earlier.
    EXPECT_EQ(t.at(0, 0).str(), "2024-03-01 06:00:00");
}

// XML forms that other writers use: prefixed names, comments, CDATA,
// entities and character references, escaped control characters, CRLF in
// text, rows and cells without references, self-closing rows, ISO dates.
TEST(WorkbookReader, XmlFormsOfOtherWriters) {
    // The text starts with a UTF-8 byte order mark. The first row and its cells carry no
    // references and so take A1, B1 and C1 by counting. In row 4 the first cell names B4 and the
    // following ones go on from there to C4, D4 and E4, which is why the table is five columns
    // wide.
    const std::string sheet =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- written by hand -->\n"
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\r\n"
        "  <x:sheetData>\n"
        "    <x:row><x:c t='inlineStr'><x:is><x:t>a &amp; b &#x41;&#66;</x:t></x:is></x:c>"
        "<x:c t=\"str\"><x:v><![CDATA[<raw> & ]]>tail</x:v></x:c><x:c><x:v> 7 </x:v></x:c></x:row>\n"
        "    <x:row r=\"3\"/>\n"
        "    <x:row r=\"4\"><x:c r=\"B4\" t=\"inlineStr\"><x:is><x:t>line\r\nnext_x000D_</x:t></x:is></x:c>"
        "<x:c t=\"d\"><x:v>2024-03-01T12:30:00</x:v></x:c><!-- between cells --><x:c t=\"e\"><x:v>#REF!</x:v></x:c>"
        "<x:c t=\"b\"><x:v>0</x:v></x:c></x:row>\n"
        "  </x:sheetData>\n"
        "</x:worksheet>\n";
    const auto dir = test::scratch_dir();
    const auto path = dir / "forms.xlsx";
    test::write_zip(path, test::package(sheet));
    const Table t = read_sheet(path, std::size_t{0}, Header::None);
    ASSERT_EQ(t.row_count(), 4u);
    ASSERT_EQ(t.column_count(), 5u);
    EXPECT_EQ(t.at(0, 0), Cell::text("a & b AB"));
    EXPECT_EQ(t.at(0, 1), Cell::text("<raw> & tail"));
    // The blanks around the 7 are not part of the number, and without a decimal point it is read
    // as an integer.
    EXPECT_EQ(t.at(0, 2), Cell::integer(7));
    // Row 2 is absent from the XML and row 3 is self-closing; both must still take their place as
    // blank rows, or the values of row 4 would move up.
    for (std::size_t c = 0; c < 5; ++c) EXPECT_TRUE(t.at(1, c).is_empty() && t.at(2, c).is_empty());
    // The raw CR LF becomes a single line feed, as XML requires of a parser, while _x000D_ is
    // decoded to a carriage return afterwards. Decoding it before the line ends are normalised
    // would lose that character.
    EXPECT_EQ(t.at(3, 1), Cell::text("line\nnext\r"));
    EXPECT_TRUE(t.at(3, 2).is_date());
    EXPECT_EQ(t.at(3, 2).str(), "2024-03-01 12:30:00");
    EXPECT_EQ(t.at(3, 3), Cell::error("#REF!"));
    EXPECT_EQ(t.at(3, 4), Cell::boolean(false));
    std::filesystem::remove_all(dir);
}

// Sheets are scanned piece by piece: text and tags longer than a piece, and
// a sheet large enough to be inflated ahead on a second thread.
TEST(WorkbookReader, TokensLongerThanAPieceOfTheScan) {
    // One text run of 700000 characters, and below it a tag stretched by 400000 blanks between two
    // attributes, so that a token must be carried over from one piece to the next in text as well
    // as inside a tag.
    const std::string long_text(700000, 'x');
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + long_text + "</t></is></c>" +
                       "<c r=\"B1\" " + std::string(400000, ' ') + "t=\"b\"><v>1</v></c></row>";
    // Row r holds the number r in column A, so a row lost or read twice at the border of two
    // pieces shows in the row count or in the last value.
    for (int r = 2; r <= 60000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c></row>";
    const auto dir = test::scratch_dir();
    const auto path = dir / "long.xlsx";
    test::write_zip(path, test::package(test::sheet_xml(rows)));
    const Table t = read_sheet(path, std::size_t{0}, Header::None);
    ASSERT_EQ(t.row_count(), 60000u);
    EXPECT_EQ(t.at(0, 0).as_text().size(), long_text.size());
    EXPECT_EQ(t.at(0, 1), Cell::boolean(true));
    EXPECT_EQ(t.at(59999, 0), Cell::integer(60000));
    std::filesystem::remove_all(dir);
}

TEST(WorkbookReader, MissingFileIsFileNotFound) {
    // An absent file has its own error type, while a file that exists but cannot be understood
    // raises ValueError.
    EXPECT_THROW(Workbook::open(kData + "/no_such.xlsx"), FileNotFoundError);
}

// Files that are malformed or built to hurt the reader: each must end in a
// ValueError whose message names the file (and the sheet where one is read).
struct HostileCase {
    const char* name;
    std::map<std::string, std::string> parts;  // empty: the bytes below are the file
    std::string bytes;
    // Text that must occur somewhere in the error message, not the whole message.
    std::string message_part;
    // True when Workbook::open itself must refuse the file; false when opening has to succeed and
    // the error comes from reading a sheet.
    bool at_open;
    // With 0 the file keeps the size it was written with.
    std::uint64_t sparse_size = 0;  // the file grown to this size with holes
};

// Builds the list in memory; the test below writes the files. Each case is meant to have one fault
// in an otherwise acceptable workbook, so that the expected message can come from that fault.
std::vector<HostileCase> hostile_cases() {
    using test::package;
    using test::sheet_xml;
    std::vector<HostileCase> out;

    // 64 MiB of blanks deflate at far more than 200 to 1. The row before them is valid, so the
    // ratio alone is the reason for refusal.
    out.push_back({"zip_bomb", package(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" +
                                                 std::string(64u << 20, ' '))),
                   "", "compressed more than 200 to 1", false});
    // The declarations must be refused where they stand, before the reference to lol2 in the cell
    // is expanded.
    out.push_back({"entity_expansion",
                   package("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                           "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>" +
                           sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol2;</t></is></c></row>")),
                   "", "document type and entity declarations are not allowed", false});
    out.push_back({"not_xml", package("this is <not xml"), "", "is not valid XML", false});
    const std::string whole = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
    // Half of a well-formed sheet leaves elements open at the end of the input.
    out.push_back({"truncated_xml", package(whole.substr(0, whole.size() / 2)), "", "is not valid XML", false});
    // Large enough to be inflated ahead while the scan fails early.
    out.push_back({"malformed_large_sheet",
                   package(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</c></row>" + std::string(3u << 20, ' '))), "",
                   "mismatched end tag", false});
    out.push_back({"mismatched_tags", package(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</c></v></row>")), "",
                   "mismatched end tag", false});
    out.push_back({"undefined_entity",
                   package(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol;</t></is></c></row>")), "",
                   "undefined entity", false});
    // The cell asks for shared string 0 while the workbook has none, so even the first index is
    // out of range and must be checked.
    out.push_back({"missing_shared_strings",
                   package(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), true), "",
                   "cell A1: shared string '0' does not exist (the workbook has 0)", false});
    std::string deep = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    deep.insert(deep.find("<sheetData>"), std::string(200 * 3, ' '));
    std::string nest;
    // The 200 elements are opened and closed correctly, which leaves the depth beyond 64 as the
    // only fault.
    for (int i = 0; i < 200; ++i) nest += "<x>";
    for (int i = 0; i < 200; ++i) nest += "</x>";
    out.push_back({"deep_nesting", package(sheet_xml(nest)), "", "nested deeper than 64 levels", false});
    out.push_back({"bad_reference", package(sheet_xml("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")), "",
                   "cell reference '1A' is not valid", false});
    // 1048577 is one past the last permitted row, so the case tests the border itself. The column
    // case after it does the same: XFE follows XFD, the column with index 16383.
    out.push_back({"too_many_rows", package(sheet_xml("<row r=\"1048577\"><c><v>1</v></c></row>")), "",
                   "beyond the limit of 1048576 rows", false});
    out.push_back({"too_many_columns", package(sheet_xml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")), "",
                   "beyond the limit of 16384 columns", false});
    // The usual C and C++ number parsers accept "inf", so the reader has to turn it down
    // explicitly; the message names the cell.
    out.push_back({"not_a_number", package(sheet_xml("<row r=\"1\"><c r=\"B1\"><v>inf</v></c></row>")), "",
                   "cell B1: 'inf' is not a number", false});
    // The rest of the package still refers to the sheet, so the workbook opens and the gap is
    // found only when the sheet is read.
    auto no_sheet_part = package(sheet_xml(""));
    no_sheet_part.erase("xl/worksheets/sheet1.xml");
    out.push_back({"missing_sheet_part", no_sheet_part, "", "the archive has no part 'xl/worksheets/sheet1.xml'",
                   false});

    const std::string good = read_file(kData + "/kinds.xlsx");
    // A zip archive keeps its directory at the end, so the first half of a file has no directory
    // to open.
    out.push_back({"truncated_archive", {}, good.substr(0, good.size() / 2), "no readable zip archive", true});
    out.push_back({"not_a_zip", {}, "name,value\n1,2\n", "no readable zip archive", true});
    out.push_back({"empty_file", {}, "", "no readable zip archive", true});
    // Damage the compressed data of the first sheet.
    std::string corrupted = good;
    // Local headers come before the archive's directory, so the first match is the name in the
    // entry's own header. The name is 24 characters long, which makes entry the offset just behind
    // it.
    const std::size_t entry = corrupted.find("xl/worksheets/sheet1.xml") + 24;
    // Starting 20 bytes further on keeps clear of the header. An exclusive or with a value other
    // than zero changes each of the 100 bytes, and the archive's directory stays whole, so opening
    // still works.
    for (std::size_t i = entry + 20; i < entry + 120; ++i) corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5A);
    // Damaged data may fail in inflating, in the checksum or as XML, so only the general beginning
    // of the message is expected.
    out.push_back({"corrupted_entry", {}, corrupted, "Cannot read", false});
    // A sparse file of two gigabytes: refused by its size, not read into memory.
    out.push_back({"sparse_two_gigabytes", {}, good, "the file is larger than the limit of 536870912 bytes", true,
                   2ull << 30});
    return out;
}

TEST(WorkbookReaderHostile, CleanErrorsNamingTheFile) {
    const auto dir = test::scratch_dir();
    for (const auto& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".xlsx");
        // An empty map means the case is given as raw bytes. This also covers the empty file,
        // where both are empty.
        if (!c.parts.empty()) {
            test::write_zip(path, c.parts);
        } else {
            // The stream is a temporary and closes at the end of this statement, so the bytes are
            // on file before the size is changed and the workbook opened.
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        if (c.sparse_size) std::filesystem::resize_file(path, c.sparse_size);
        try {
            const auto wb = Workbook::open(path);
            // The fatal checks leave the function by return and not by an exception, so the
            // handler below cannot swallow them.
            ASSERT_FALSE(c.at_open) << "opened";
            // Sheets are parsed when their table is asked for, so each one has to be read to bring
            // out the faults that opening does not see.
            for (std::size_t i = 0; i < wb.sheet_names().size(); ++i) (void)wb.table(i);
            FAIL() << "no error";
        } catch (const ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            // Errors from reading must name the sheet as well as the file; the corrupted entry is
            // exempt from this.
            if (!c.at_open && c.message_part != "Cannot read" && message.find("Sheet1") == std::string::npos &&
                std::string(c.name) != "corrupted_entry")
                ADD_FAILURE() << "sheet not named: " << message;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(WorkbookReaderHostile, LimitsAreSettable) {
    const auto dir = test::scratch_dir();
    const auto path = dir / "cells.xlsx";
    // One stored cell, but it spans 1000 rows by 26 columns, or 26000 cells of table. The limit
    // therefore has to count the area a sheet takes and not the cells written in it.
    test::write_zip(path, test::package(test::sheet_xml("<row r=\"1000\"><c r=\"Z1000\"><v>1</v></c></row>")));
    WorkbookLimits limits;
    limits.max_cells = 1000;
    // The same file passes under the default limits, so the refusal below comes from the changed
    // limit.
    EXPECT_NO_THROW((void)Workbook::open(path).table(0));
    try {
        (void)Workbook::open(path, limits).table(0);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1000 cells"), std::string::npos) << e.what();
    }
    // Restores the defaults so that the cell limit cannot cause the next error in place of the
    // entry size.
    limits = {};
    limits.max_entry_size = 100;
    EXPECT_THROW((void)Workbook::open(path, limits).table(0), ValueError);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
