/*
 * Writes tables to workbooks and checks the result in three ways: by reading it back, by comparing
 * the XML inside the archive, and by loading it in openpyxl where that is installed. The tables
 * are chosen so that sheets take the different routes of the writer: cells written by the writer
 * itself, libxlsxwriter followed by a correcting copy, libxlsxwriter alone, and its
 * constant-memory mode. The failure tests first put a good file in place or count open
 * descriptors, then check that a failed write changed nothing. Tests work in a directory of their
 * own, so counting its files shows whether a temporary was left.
 */
#include <sys/resource.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unzip.h>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"
#include "workbook_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory named after it, made before the body and removed after it even when
// a fatal check ended the body early.
class WorkbookWriter : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::scratch_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name(); fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts the direct entries of the directory, not those of subdirectories. A value of 1 after
    // a write means the workbook alone, with no temporary beside it.
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

// Every cell kind, awkward doubles, gaps in rows and columns.
Table every_kind() {
    // Eight columns, of which the seventh has an empty header but a value further down, and the
    // last has a number as its header. Several tests depend on the positions used here, such as
    // the dates in column 4.
    Table t({Cell::text("text"), Cell::text("int"), Cell::text("real"), Cell::text("bool"), Cell::text("date"),
             Cell::text("error"), Cell(), Cell::integer(0)});
    // 2.0 is a real that must not come back as the integer 2, and 0.1 + 0.2 needs 17 digits to
    // survive being written as text.
    t.add_row({Cell::text("alpha"), Cell::integer(42), Cell::real(2.0), Cell::boolean(true),
               Cell::date(45352.52083333334), Cell::error("#DIV/0!"), Cell(), Cell::real(0.1 + 0.2)});
    t.add_row({});  // an empty row inside the table
    // 5e-324 is the smallest positive double and 1.7976931348623157e308 the largest finite one, so
    // both ends of the range are covered.
    t.add_row({Cell::text(" spaced \"quoted\" <&> ünï\n"), Cell::integer(-123456789012345), Cell::real(1e-300),
               Cell::boolean(false), Cell::date(45291.0), Cell::error("#N/A"), Cell::real(5e-324),
               Cell::real(1.7976931348623157e308)});
    // The text in the last column also ties the row to the full width of the table. The cells left
    // empty between values must not be closed up.
    t.add_row({Cell(), Cell::integer(0), Cell::real(-0.5), Cell(), Cell(), Cell(), Cell(), Cell::text("last")});
    return t;
}

TEST_F(WorkbookWriter, EveryKindReadsBackIdentically) {
    const Table first = every_kind();
    Table second = Table::with_columns({"x"});
    second.add_row({Cell::text("only")});
    // The header is empty because that is what Header::None yields on reading, so the table can be
    // compared as a whole.
    Table no_header({Cell(), Cell()});
    no_header.add_row({Cell::integer(1), Cell::text("b")});
    const auto path = dir_ / "out.xlsx";
    // The third member of a sheet says whether its header row is written. Left out, as for the
    // first two, the header is written.
    write_workbook(path, {{"First", first}, {"Second", second}, {"Third sheet", no_header, false}});

    const auto wb = Workbook::open(path);
    EXPECT_EQ(wb.sheet_names(), (std::vector<std::string>{"First", "Second", "Third sheet"}));
    // Table equality compares kinds and the integral and date flags of the cells too, so a value
    // that merely looks the same would fail.
    EXPECT_EQ(wb.table("First"), first);
    EXPECT_EQ(wb.table("First").at(0, 7).str(), "0.30000000000000004");
    EXPECT_EQ(wb.table("First").at(0, 2).str(), "2.0");
    EXPECT_EQ(wb.table("Second"), second);
    EXPECT_EQ(wb.table("Third sheet", Header::None), no_header);
    EXPECT_EQ(files_in_dir(), 1u);  // no temporary file stays
}

TEST_F(WorkbookWriter, LargeSheetsUseConstantMemoryAndReadBack) {
    Table t = Table::with_columns({"i", "x", "name"});
    // i / 7.0 mostly needs the full digits, but for multiples of 7 it is whole: 7 / 7.0 must come
    // back as the real 1.0 and not as the integer 1. The names repeat after 100 rows.
    for (int i = 0; i < 80000; ++i)
        t.add_row({Cell::integer(i), Cell::real(i / 7.0), Cell::text("row " + std::to_string(i % 100))});
    const auto path = dir_ / "large.xlsx";
    write_workbook(path, "Data", t);
    EXPECT_EQ(read_sheet(path, "Data"), t);
}

TEST_F(WorkbookWriter, AbsentAndInfiniteNumbers) {
    // A numeric cell has no form for NaN or infinity, and the reader refuses "inf" as a number.
    // NaN is therefore left out as an empty cell, and infinities are stored as text.
    Table t = Table::with_columns({"v"});
    t.add_row({Cell::real(std::nan(""))});
    t.add_row({Cell::real(std::numeric_limits<double>::infinity())});
    t.add_row({Cell::real(-std::numeric_limits<double>::infinity())});
    t.add_row({Cell::text("")});
    // A value in the last row keeps the blank row of the empty text from being trailing and
    // dropped, so the count of five holds.
    t.add_row({Cell::integer(1)});
    const auto path = dir_ / "inf.xlsx";
    write_workbook(path, "S", t);
    const Table back = read_sheet(path, "S");
    ASSERT_EQ(back.row_count(), 5u);
    EXPECT_TRUE(back.at(0, 0).is_empty());
    EXPECT_EQ(back.at(1, 0), Cell::text("inf"));
    EXPECT_EQ(back.at(2, 0), Cell::text("-inf"));
    EXPECT_TRUE(back.at(3, 0).is_empty());
}

TEST_F(WorkbookWriter, FailedWriteLeavesTheEarlierFileAndNoTemporary) {
    const auto path = dir_ / "keep.xlsx";
    Table t = Table::with_columns({"a"});
    t.add_row({Cell::integer(1)});
    write_workbook(path, "Old", t);
    // The bytes of the good file, against which the state after each failed write is compared.
    const std::string before = read_file(path);

    struct Bad {
        const char* what;
        std::string sheet;
        Table table;
        // Part of the message that must appear beside the path of the file.
        std::string message;
    };
    Table long_text = Table::with_columns({"a"});
    // Excel allows 32767 characters in a cell, so 40000 are too many. The expected cell is A2
    // because the header takes row 1.
    long_text.add_row({Cell::text(std::string(40000, 'x'))});
    const Bad cases[] = {
        {"bad name", "a[b]", t, "sheet 'a[b]': invalid sheet name"},
        {"long name", std::string(40, 'n'), t, "invalid sheet name"},
        {"long text", "Text", long_text, "sheet 'Text': cell A2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The faulty sheet comes second, behind a good one, so the writer must give up the
            // whole workbook and not leave the first sheet in place.
            write_workbook(path, {{"Fine", t}, {c.sheet, c.table}});
            FAIL() << "no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(files_in_dir(), 1u);
    }
    // Spreadsheets treat sheet names that differ only in case as the same name, so such a pair is
    // a duplicate.
    EXPECT_THROW(write_workbook(path, {{"Same", t}, {"same", t}}), ValueError);
    EXPECT_THROW(write_workbook(path, {}), ValueError);
    EXPECT_EQ(read_file(path), before);
    // A directory that does not exist is a fault of the file system and not of the data, hence the
    // other error type.
    EXPECT_THROW(write_workbook(dir_ / "missing" / "x.xlsx", "S", t), IOError);
    EXPECT_EQ(files_in_dir(), 1u);
}

// A disk that fills (here a file size limit, as a full disk fails the same
// way) is named with the system's reason, on libxlsxwriter's write and on the
// correcting copy after it; the earlier file stays and no temporary is left.
TEST_F(WorkbookWriter, AFullDiskIsReportedWithTheSystemsReason) {
    const auto path = dir_ / "keep.xlsx";
    Table small = Table::with_columns({"a"});
    small.add_row({Cell::integer(1)});
    write_workbook(path, "Old", small);
    const std::string before = read_file(path);

    // Numbers that compress badly: whole ones go through libxlsxwriter as
    // they are, ones of 17 digits are written by the correcting copy.
    Table whole = Table::with_columns({"n"});
    Table fine = Table::with_columns({"x"});
    // A fixed start value makes the sequence, and with it the size of the files, the same on each
    // run.
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 60000; ++i) {
        // A xorshift step on 64 bits. It never reaches zero from a start other than zero, so the
        // numbers do not run dry.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        // The remainder stays below 10^14, far under 2^53, so the double holds it exactly and no
        // digits need correcting.
        whole.add_row({Cell::integer(static_cast<std::int64_t>(state % 100000000000000ull))});
        fine.add_row({Cell::real(0.1 + static_cast<double>(state % 1000000007ull) / 3.0)});
    }
    // libxlsxwriter does not check the writes of its temporary files: a
    // part cut short is found in the written archive.
    const std::string efbig = std::string("cannot write the file: ") + std::strerror(EFBIG);
    // The tables are held by reference, to spare copying 60000 rows; they are locals of this test
    // and outlive the list.
    const struct {
        const char* what;
        const Table& table;
        std::string reason;
    } cases[] = {{"written by libxlsxwriter", whole,
                  "cannot write the file: the part 'xl/worksheets/sheet1.xml' was cut short: "},
                 {"written by the correcting copy", fine, efbig}};

    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead and the error can be reported.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rlimit limit = old_limit;
        // 16 KiB is far less than either sheet needs. Only the soft limit is lowered, so the
        // process may raise it again without privileges.
        limit.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string message;
        try {
            write_workbook(path, "New", c.table);
        } catch (const IOError& e) {
            message = e.what();
        }
        // The limit holds for the whole process, so it is lifted before the checks, which may have
        // to write output of their own. The message is kept outside the try block for that reason.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(files_in_dir(), 1u);
    }
    std::signal(SIGXFSZ, old_handler);
    // Without the limit both are written.
    for (const auto& c : cases) {
        // Shows that the limit was the cause of the failures: the same tables now replace the
        // earlier file and come back with their full row count.
        write_workbook(path, "New", c.table);
        EXPECT_EQ(read_sheet(path, "New").row_count(), c.table.row_count());
    }
}

// The files we write must open in another program with the same values.
TEST_F(WorkbookWriter, OpenpyxlReadsTheSameValues) {
    // The import ends with a status other than 0 when Python or the module is absent, and the test
    // is then skipped rather than failed.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const auto path = dir_ / "for_openpyxl.xlsx";
    const Table t = every_kind();
    write_workbook(path, {{"First", t}, {"Other", t, false}});
    const auto script = dir_ / "dump.py";
    // Values are printed with repr, so 2.0 and 2 or a text and a number stay distinguishable, and
    // empty cells print as nothing.
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "print('|'.join(wb.sheetnames))\n"
                             "for row in wb['First'].iter_rows(values_only=True):\n"
                             "    print('|'.join('' if v is None else repr(v) for v in row))\n";
    const auto out = dir_ / "dump.txt";
    // The paths are put in single quotes for the shell. A status of 0 shows that openpyxl loaded
    // the file without raising.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() +
                           "'").c_str()),
              0);
    // Eight columns give seven separators, so the blank row appears as seven bars. Dates arrive as
    // datetime objects, which shows that the cells carry a date format and not a bare serial.
    const std::string expected =
        "First|Other\n"
        "'text'|'int'|'real'|'bool'|'date'|'error'||0\n"
        "'alpha'|42|2.0|True|datetime.datetime(2024, 3, 1, 12, 30)|'#DIV/0!'||0.30000000000000004\n"
        "|||||||\n"
        "' spaced \"quoted\" <&> ünï\\n'|-123456789012345|1e-300|False|datetime.datetime(2023, 12, 31, 0, 0)|'#N/A'|"
        "5e-324|1.7976931348623157e+308\n"
        "|0|-0.5|||||'last'\n";
    EXPECT_EQ(read_file(out), expected);
}

// Every kind but dates, with numbers libxlsxwriter would write inexactly:
// such sheets get their cells written by the writer itself.
Table every_kind_but_dates() {
    // Starts from the same table and swaps the two dates for reals, because a single date sends a
    // sheet through libxlsxwriter.
    Table t = every_kind();
    // The dates stand in rows 0 and 2 and become 0.1 * 1 = 0.1 and 0.1 * 3 = 0.30000000000000004,
    // the second needing 17 digits.
    for (std::size_t r = 0; r < t.row_count(); ++r)
        if (t.at(r, 4).is_date()) t.at(r, 4) = Cell::real(0.1 * static_cast<double>(r + 1));
    // Becomes data row 4, which later tests address by that index to replace the infinity and the
    // NaN. 4503599627370497 is 2^52 + 1, still exact in a double.
    t.add_row({Cell::text("ends with a space "), Cell::real(std::numeric_limits<double>::infinity()),
               Cell::real(std::nan("")), Cell::text("a&b<c>d"), Cell::integer(4503599627370497), Cell(), Cell(),
               Cell::text("\ttab")});
    return t;
}

// Returns one part of the archive as text, through minizip and not through the project's reader,
// so the layout tests see the bytes as stored. An archive that cannot be opened or a part that is
// not found gives an empty string, which fails the comparisons of the callers.
std::string sheet_xml(const fs::path& path, const char* entry) {
    const std::string bytes = read_file(path);
    Workbook::from_bytes(bytes, "check");  // a readable workbook
    std::string xml;
    if (unzFile zip = unzOpen64(path.string().c_str())) {
        // The third argument asks for a match that respects case.
        if (unzLocateFile(zip, entry, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[4096];
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) xml.append(buffer, static_cast<std::size_t>(n));
            unzCloseCurrentFile(zip);
        }
        unzClose(zip);
    }
    return xml;
}

TEST_F(WorkbookWriter, SheetsWrittenDirectlyReadBackIdentically) {
    const Table t = every_kind_but_dates();
    // XML 1.0 has no way to hold the character 7, so this sheet cannot be written directly and
    // goes through libxlsxwriter. The second row still needs its exact digits there.
    Table fallback = Table::with_columns({"control"});
    fallback.add_row({Cell::text("bell\x07")});
    fallback.add_row({Cell::real(1.0 / 3.0)});
    const auto path = dir_ / "direct.xlsx";
    write_workbook(path, {{"First", t}, {"Bare", t, false}, {"Fallback", fallback}});
    // Infinities come back as their texts, NaN as an empty cell.
    Table expected = t;
    expected.at(4, 1) = Cell::text("inf");
    expected.at(4, 2) = Cell();
    const auto wb = Workbook::open(path);
    EXPECT_EQ(wb.table("First"), expected);
    // Without its header row the sheet starts with the first data row.
    EXPECT_EQ(wb.table("Bare", Header::None).rows(), expected.rows());
    EXPECT_EQ(wb.table("First").at(4, 0).as_text(), "ends with a space ");
    EXPECT_EQ(wb.table("Fallback").at(1, 0).as_number(), 1.0 / 3.0);
    // Inline strings mark a sheet whose cells the writer laid out itself; libxlsxwriter would have
    // put references to shared strings here.
    const std::string xml = sheet_xml(path, "xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find("t=\"inlineStr\""), std::string::npos);
    // Eight columns end at H, and the header plus five data rows end at row 6.
    EXPECT_NE(xml.find("<dimension ref=\"A1:H6\"/>"), std::string::npos) << xml.substr(0, 400);
}

// Every entry of the archive but the one holding the time of writing.
std::map<std::string, std::string> archive_parts(const fs::path& path) {
    std::map<std::string, std::string> parts;
    unzFile zip = unzOpen64(path.string().c_str());
    if (!zip) return parts;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        std::string& data = parts[name];
        char buffer[1 << 16];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    parts.erase("docProps/core.xml");
    return parts;
}

// A table's rows handed out one at a time, as a writer of a large sheet
// would make them.
class TableRows : public RowSource {
public:
    // Keeps a reference, so the table has to outlive the adapter.
    explicit TableRows(const Table& table) : table_(table) {}
    const std::vector<Cell>& header() const override { return table_.header(); }
    std::size_t row_count() const override { return table_.row_count(); }
    // The assignment replaces whatever an earlier row left in the vector. The result depends on
    // the index alone, so rows may be asked for repeatedly, as the writer does in its several
    // passes.
    void fill_row(std::size_t index, std::vector<Cell>& cells) const override { cells = table_.row(index); }

private:
    const Table& table_;
};

// Each way a sheet is written, once from a table and once from a source of
// the same rows: the same archive, part for part.
TEST_F(WorkbookWriter, RowSourcesWriteTheSameArchiveAsTheirTables) {
    Table plain = Table::with_columns({"n", "name"});  // nothing to correct: libxlsxwriter alone
    for (int i = 0; i < 5; ++i) plain.add_row({Cell::integer(i), Cell::text("row <" + std::to_string(i) + ">")});
    Table many = Table::with_columns({"n", "name", "flag"});  // past the constant-memory limit
    for (int i = 0; i < 70000; ++i)
        many.add_row({Cell::integer(i), Cell::text("r" + std::to_string(i % 10)), Cell::boolean(i % 2 == 0)});
    Table control = Table::with_columns({"text", "x"});  // a text only libxlsxwriter writes
    control.add_row({Cell::text("bell\x07"), Cell::real(1.0 / 3.0)});
    const Table header_only = Table::with_columns({"a", "b"});
    struct Case {
        const char* what;
        const Table& table;
        bool header;
    };
    // The same data without and with dates: the first is written by the writer itself, the second
    // goes through libxlsxwriter and the correcting copy.
    const Table direct = every_kind_but_dates(), dated = every_kind();
    const Case cases[] = {
        {"written here", direct, true},    {"written here without header", direct, false},
        {"corrected, with dates", dated, true}, {"corrected, a control character", control, true},
        {"nothing to correct", plain, true},    {"constant memory", many, true},
        {"header only", header_only, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TableRows rows(c.table);
        // A source turned back into a table must equal the original, which tests the interface
        // itself before it is used for writing.
        EXPECT_EQ(rows.to_table(), c.table);
        // A second sheet of each kind shows that each sheet gets its own rows.
        write_workbook(dir_ / "table.xlsx", {{"S", c.table, c.header}, {"Other", direct}});
        // The adapter made in this call is a temporary that lives until the call returns, which is
        // long enough for the write.
        write_workbook(dir_ / "rows.xlsx", {{"S", rows, c.header}, {"Other", TableRows(direct)}});
        const auto from_table = archive_parts(dir_ / "table.xlsx");
        // Two unreadable archives would both give empty maps and compare equal, so that is ruled
        // out first.
        ASSERT_FALSE(from_table.empty());
        EXPECT_EQ(archive_parts(dir_ / "rows.xlsx"), from_table);
    }
}

// The sheets' XML byte for byte as the writer has always laid it out, for
// a sheet written here (with and without its header) and one corrected
// after libxlsxwriter (a date keeps it there): exact number texts, escapes,
// gaps, infinities and NaN, booleans, error values.
TEST_F(WorkbookWriter, SheetXmlIsLaidOutAsBefore) {
    const double inf = std::numeric_limits<double>::infinity();
    Table t({Cell::text("name"), Cell::text("x"), Cell(), Cell::integer(7)});
    // The blanks at both ends of the text call for xml:space="preserve", and the three characters
    // between a and b have to be escaped.
    t.add_row({Cell::text(" a<&>b "), Cell::real(0.1 + 0.2), Cell::real(2.0), Cell::integer(4503599627370497)});
    t.add_row({Cell::text("cr\r lit _x0041_"), Cell::real(inf), Cell::real(std::nan("")), Cell::boolean(true)});
    // An empty row gets no row element, so the expected XML goes from row 3 straight to row 5.
    t.add_row({});
    t.add_row({Cell(), Cell::real(5e-324), Cell::error("#N/A"), Cell::real(-1e-300)});
    // An empty text is not written, so row 6 starts at column B. 1e16 is the magnitude at which
    // the text changes to an exponent.
    t.add_row({Cell::text(""), Cell::real(-inf), Cell::boolean(false), Cell::real(1e16)});
    // The copy is taken before the date is added, so the first table stays free of dates and keeps
    // its direct route.
    Table dated = t;
    dated.add_row({Cell::date(45352.52083333334), Cell::real(-0.5), Cell::integer(-3), Cell::text("end")});
    const auto path = dir_ / "layout.xlsx";
    write_workbook(path, {{"Direct", t}, {"Bare", t, false}, {"Dated", dated}});

    const std::string head =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    const std::string tail =
        R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" )"
        R"(footer="0.3"/></worksheet>)";
    // Shared by the first two sheets. The carriage return becomes &#13; because a raw one would be
    // read as a line feed. The literal _x0041_ has its first underscore written as _x005F_, or it
    // would be read as the letter A. The NaN leaves a gap at C3.
    const std::string data_rows =
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve"> a&lt;&amp;&gt;b </t></is></c>)"
        R"(<c r="B2"><v>0.30000000000000004</v></c><c r="C2"><v>2.0</v></c><c r="D2"><v>4503599627370497</v></c>)"
        R"(</row><row r="3"><c r="A3" t="inlineStr"><is><t>cr&#13; lit _x005F_x0041_</t></is></c>)"
        R"(<c r="B3" t="inlineStr"><is><t>inf</t></is></c><c r="D3" t="b"><v>1</v></c></row>)"
        R"(<row r="5"><c r="B5"><v>5e-324</v></c><c r="C5" t="e"><v>#N/A</v></c><c r="D5"><v>-1e-300</v></c>)"
        R"(</row><row r="6"><c r="B6" t="inlineStr"><is><t>-inf</t></is></c><c r="C6" t="b"><v>0</v></c>)"
        R"(<c r="D6"><v>1e+16</v></c></row>)";
    // The empty third header cell leaves out C1. tabSelected appears on the first sheet only,
    // which is why the opening differs from that of the other two.
    EXPECT_EQ(sheet_xml(path, "xl/worksheets/sheet1.xml"),
              head +
                  R"(<dimension ref="A1:D6"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"/>)"
                  R"(</sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData><row r="1">)"
                  R"(<c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="B1" t="inlineStr"><is><t>x</t></is></c>)"
                  R"(<c r="D1"><v>7</v></c></row>)" +
                  data_rows + tail);
    // Without the header the rows move up by one.
    std::string bare_rows = data_rows;
    // The order must be ascending: row 2 becomes 1 before row 3 becomes 2. The other way round,
    // the former row 3 would be found again as row 2 and moved twice.
    for (const char* from : {"2", "3", "5", "6"}) {
        const std::string to = std::to_string(std::stoi(from) - 1);
        // The patterns cover the row numbers and the references in columns A to D. The digit must
        // be followed by the closing quote, so no cell value can match, and that quote is left in
        // place.
        for (const std::string pattern : {"r=\"", "r=\"A", "r=\"B", "r=\"C", "r=\"D"})
            for (std::size_t at = 0; (at = bare_rows.find(pattern + from + "\"", at)) != std::string::npos;)
                bare_rows.replace(at, pattern.size() + 1, pattern + to);
    }
    // Without the header the dimension ends at row 5 instead of 6.
    EXPECT_EQ(sheet_xml(path, "xl/worksheets/sheet2.xml"),
              head +
                  R"(<dimension ref="A1:D5"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
                  R"(<sheetFormatPr defaultRowHeight="15"/><sheetData>)" +
                  bare_rows + tail);
    // Here texts are indexes into the shared strings, numbered from 0 in order of first use: name,
    // x, the escaped text, the one with the carriage return, inf, -inf and end, so 6 is the last.
    // The date keeps its serial and gets style 1, while the numbers have the same exact texts as
    // on the direct route.
    EXPECT_EQ(
        sheet_xml(path, "xl/worksheets/sheet3.xml"),
        head +
            R"(<dimension ref="A1:D7"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
            R"(<sheetFormatPr defaultRowHeight="15"/><sheetData><row r="1" spans="1:4"><c r="A1" t="s"><v>0</v></c>)"
            R"(<c r="B1" t="s"><v>1</v></c><c r="D1"><v>7</v></c></row><row r="2" spans="1:4"><c r="A2" t="s">)"
            R"(<v>2</v></c><c r="B2"><v>0.30000000000000004</v></c><c r="C2"><v>2.0</v></c><c r="D2">)"
            R"(<v>4503599627370497</v></c></row><row r="3" spans="1:4"><c r="A3" t="s"><v>3</v></c>)"
            R"(<c r="B3" t="s"><v>4</v></c><c r="D3" t="b"><v>1</v></c></row><row r="5" spans="1:4">)"
            R"(<c r="B5"><v>5e-324</v></c><c r="C5" t="e"><v>#N/A</v></c><c r="D5"><v>-1e-300</v></c></row>)"
            R"(<row r="6" spans="1:4"><c r="B6" t="s"><v>5</v></c><c r="C6" t="b"><v>0</v></c><c r="D6">)"
            R"(<v>1e+16</v></c></row><row r="7" spans="1:4"><c r="A7" s="1"><v>45352.52083333334</v></c>)"
            R"(<c r="B7"><v>-0.5</v></c><c r="C7"><v>-3</v></c><c r="D7" t="s"><v>6</v></c></row>)" +
            tail);
}

// A column that holds a number for many rows writes each row's own text:
// the same value as a float and as an integer, a zero and a negative zero,
// with gaps, other kinds and another column between them.
TEST_F(WorkbookWriter, RepeatedNumbersKeepTheirOwnTexts) {
    Table t({Cell::text("a"), Cell::text("b")});
    // The first rows alternate the integral flag over one value, so a text kept from the row above
    // must not be reused on equal value alone: 2.0 and 2 need different texts.
    t.add_row({Cell::real(2.0), Cell::integer(2)});
    t.add_row({Cell::integer(2), Cell::real(2.0)});
    t.add_row({Cell::real(2.0), Cell::real(2.0)});
    // -0.0 and 0.0 compare equal as doubles, so reusing a text after a plain comparison would give
    // the next row -0.0 as well.
    t.add_row({Cell::real(-0.0), Cell::boolean(true)});
    t.add_row({Cell::real(0.0), Cell::real(2.0)});
    // The NaN writes no cell in column A, and the zero after it must still get its text.
    t.add_row({Cell::real(std::nan("")), Cell::integer(2)});
    t.add_row({Cell::real(0.0), Cell::error("#N/A")});
    t.add_row({Cell::real(0.1 + 0.2), Cell::real(2.0)});
    const auto path = dir_ / "repeats.xlsx";
    write_workbook(path, {{"Repeats", t}});
    const std::string xml = sheet_xml(path, "xl/worksheets/sheet1.xml");
    const std::string rows =
        R"(<row r="2"><c r="A2"><v>2.0</v></c><c r="B2"><v>2</v></c></row>)"
        R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3"><v>2.0</v></c></row>)"
        R"(<row r="4"><c r="A4"><v>2.0</v></c><c r="B4"><v>2.0</v></c></row>)"
        R"(<row r="5"><c r="A5"><v>-0.0</v></c><c r="B5" t="b"><v>1</v></c></row>)"
        R"(<row r="6"><c r="A6"><v>0.0</v></c><c r="B6"><v>2.0</v></c></row>)"
        R"(<row r="7"><c r="B7"><v>2</v></c></row>)"
        R"(<row r="8"><c r="A8"><v>0.0</v></c><c r="B8" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="9"><c r="A9"><v>0.30000000000000004</v></c><c r="B9"><v>2.0</v></c></row>)";
    // Including the closing tag proves that no row follows the expected ones.
    EXPECT_NE(xml.find(rows + "</sheetData>"), std::string::npos) << xml;
    const auto wb = Workbook::open(path);
    Table expected = t;
    // Data row 5 is sheet row 7, the header being sheet row 1.
    expected.at(5, 0) = Cell();  // NaN is an empty cell
    EXPECT_EQ(wb.table("Repeats"), expected);
}

// Awkward numbers, each held for a few rows and then by its twin of the
// other integral flag, with a NaN of another payload between: every cell
// holds the text it would have alone, from a table and from a source.
TEST_F(WorkbookWriter, HeldNumbersWriteTheTextsTheyHaveAlone) {
    // Pairs with the same value and another flag stand next to each other, so the change of text
    // falls between neighbouring rows. 1e19 is beyond the largest 64-bit integer, about 9.22e18,
    // so converting it to an integer for its text is not possible.
    const Cell cases[] = {
        Cell::real(2.0),
        Cell::integer(2),
        Cell::real(-0.0),
        Cell::number(-0.0, true),
        Cell::number(1e19, true),  // past the integer texts
        Cell::real(1e19),
        Cell::number(-9.1e18, true),
        Cell::integer(std::numeric_limits<std::int64_t>::min()),
        Cell::real(-2.2250738585072014e-308),  // the longest text
        Cell::real(5e-324),
        Cell::real(0.1 + 0.2),
        Cell::real(1e16),
        Cell::real(1e15),
    };
    // A quiet NaN whose bits differ from those of std::nan(""), so a test for NaN by comparing
    // bits with one known pattern would miss it.
    const double other_nan = std::bit_cast<double>(std::uint64_t{0x7ff8dead0000beefu});
    Table t = Table::with_columns({"x", "y"});
    std::vector<std::string> texts;
    for (const Cell& c : cases) {
        // Each case takes four rows: the number twice, the NaN, then the number again, so its text
        // is needed right after a repeat and after an interruption.
        for (const Cell& cell : {c, c, Cell::real(other_nan), c}) {
            t.add_row({cell, Cell::integer(2)});
            // The NaN has no cell in the XML, so it adds no expected text. The 13 cases therefore
            // give 39 texts from 52 rows.
            if (!std::isnan(cell.as_number())) texts.push_back(cell.str());
        }
    }
    const TableRows source(t);
    const auto path = dir_ / "held.xlsx";
    write_workbook(path, {{"Table", t}, {"Source", source}});
    // The first sheet came from the table and the second from the row source; both must hold the
    // same texts.
    for (const char* entry : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        const std::string xml = sheet_xml(path, entry);
        std::vector<std::string> written;
        // Starts at row 2 to pass over the header, whose cell in column A is a text. The position
        // then moves to the end of each value found, so every step goes forward and the loop ends
        // when no further cell of column A exists.
        for (std::size_t at = xml.find("<row r=\"2\""); (at = xml.find("<c r=\"A", at)) != std::string::npos;) {
            const std::size_t v = xml.find("<v>", at) + 3;
            at = xml.find("</v>", v);
            written.push_back(xml.substr(v, at - v));
        }
        EXPECT_EQ(written, texts) << entry;
        // The 52 data rows and the header end at row 53. Column B holds the same integer
        // throughout, so its last cell shows that holding a number over the whole sheet works too.
        EXPECT_NE(xml.find("<c r=\"B53\"><v>2</v></c>"), std::string::npos) << entry;
    }
}

// A source whose row is not as wide as its header is refused before any
// file is left behind.
TEST_F(WorkbookWriter, ASourceRowOfTheWrongWidthIsRefused) {
    // Two rows match the header of two cells, and the third has three.
    class Ragged : public RowSource {
    public:
        const std::vector<Cell>& header() const override { return header_; }
        std::size_t row_count() const override { return 3; }
        void fill_row(std::size_t index, std::vector<Cell>& cells) const override {
            // Index 2 is the third data row, which the message counts from 1 and without the
            // header.
            cells.assign(index == 2 ? 3 : 2, Cell::real(0.5));
        }

    private:
        std::vector<Cell> header_{Cell::text("a"), Cell::text("b")};
    };
    const auto path = dir_ / "ragged.xlsx";
    Table t = Table::with_columns({"a"});
    t.add_row({Cell::integer(1)});
    write_workbook(path, "Old", t);
    const std::string before = read_file(path);
    try {
        // A good sheet stands first, so the refusal must also discard what was prepared for it.
        write_workbook(path, {{"Fine", t}, {"Ragged", Ragged()}});
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("sheet 'Ragged': data row 3 has 3 cells, not 2"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(files_in_dir(), 1u);
}

// A source that fails only when its sheet is written at last (after the
// passes that size and check it) leaves no file, no temporary and no open
// archive behind.
TEST_F(WorkbookWriter, ASourceFailingAsItsSheetIsWrittenLeavesNothingOpen) {
    class FailsLate : public RowSource {
    public:
        const std::vector<Cell>& header() const override { return header_; }
        std::size_t row_count() const override { return 4; }
        void fill_row(std::size_t, std::vector<Cell>& cells) const override {
            // Two passes over four rows make 8 calls, so the ninth call is the first row of a
            // third pass. If the number of passes before the final writing changes, this threshold
            // has to change with it, or the source fails at another stage.
            if (++calls_ > 8) throw ValueError("the source gave out");
            cells.assign(1, Cell::real(0.1 + 0.2));  // a number that needs its exact text
        }

    private:
        std::vector<Cell> header_{Cell::text("a")};
        // Mutable because fill_row is const in the interface, yet the count must go on from one
        // pass to the next.
        mutable int calls_ = 0;
    };
    // Counts the entries Linux lists for the open descriptors of this process. The listing itself
    // holds one open, but it does so in both counts, so the comparison stays fair.
    const auto open_descriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const auto path = dir_ / "late.xlsx";
    const std::size_t before = open_descriptors();
    EXPECT_THROW(write_workbook(path, {{"Late", FailsLate()}}), ValueError);
    EXPECT_EQ(open_descriptors(), before);
    // There was no earlier file at this path, so a failed write must leave the directory empty.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(WorkbookWriter, OpenpyxlReadsSheetsWrittenDirectly) {
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const auto path = dir_ / "direct_openpyxl.xlsx";
    // The table has no dates and holds numbers that need exact texts, so the writer lays out this
    // sheet itself.
    write_workbook(path, "First", every_kind_but_dates());
    const auto script = dir_ / "dump.py";
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "for row in wb['First'].iter_rows(values_only=True):\n"
                             "    print('|'.join('' if v is None else repr(v) for v in row))\n";
    const auto out = dir_ / "dump.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() +
                           "'").c_str()),
              0);
    // The former dates print as 0.1 and 0.30000000000000004, the infinity as the text 'inf', and
    // the NaN as nothing between its bars.
    const std::string expected =
        "'text'|'int'|'real'|'bool'|'date'|'error'||0\n"
        "'alpha'|42|2.0|True|0.1|'#DIV/0!'||0.30000000000000004\n"
        "|||||||\n"
        "' spaced \"quoted\" <&> ünï\\n'|-123456789012345|1e-300|False|0.30000000000000004|'#N/A'|"
        "5e-324|1.7976931348623157e+308\n"
        "|0|-0.5|||||'last'\n"
        "'ends with a space '|'inf'||'a&b<c>d'|4503599627370497|||'\\ttab'\n";
    EXPECT_EQ(read_file(out), expected);
}

// Texts a spreadsheet would otherwise read differently: a carriage return
// (an XML reader turns a raw one into a line feed) and a literal "_xHHHH_"
// (read as the character HHHH). Each read back unchanged whichever way the
// sheet is written: cells written here (a number needing its exact text),
// through libxlsxwriter's shared strings, or its constant-memory mode.
TEST_F(WorkbookWriter, AwkwardTextsReadBackUnchangedOnEveryPath) {
    // Some of these look like escapes without being one, such as the one with ZZ or the one
    // lacking its last underscore. "_x005F_x0041_" is itself the escaped form of "_x0041_" and
    // needs escaping once more. In the last text the underscore closing the first escape also
    // opens the second.
    const std::vector<std::string> texts = {"cr\rhere",       "crlf\r\nhere",  "lit _x0041_ here", "_x005F_x0041_",
                                            "_x00ZZ_ not hex", "ends _x0041_", "_x0041",
                                            "_x0041_x0042_"};
    struct Path {
        const char* what;
        // Placed beside each text to steer the route: a number of 17 digits makes the writer lay
        // out the sheet itself, while the integer 1 leaves it to libxlsxwriter.
        Cell number;
        int repeat;
    };
    // The eight texts repeated 15000 times make 120000 rows, which takes the last case into the
    // constant-memory mode.
    const Path paths[] = {{"direct", Cell::real(0.1 + 0.2), 1},
                          {"shared strings", Cell::integer(1), 1},
                          {"constant memory", Cell::integer(1), 15000}};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.what);
        Table t = Table::with_columns({"text", "n"});
        for (int k = 0; k < p.repeat; ++k)
            for (const auto& text : texts) t.add_row({Cell::text(text), p.number});
        const auto path = dir_ / "awkward.xlsx";
        write_workbook(path, "S", t);
        const Table back = read_sheet(path, "S");
        ASSERT_EQ(back.row_count(), t.row_count());
        // The first round of texts is compared; the later repeats are covered by the row count.
        for (std::size_t r = 0; r < texts.size(); ++r) EXPECT_EQ(back.at(r, 0), Cell::text(texts[r])) << r;
    }
}

TEST_F(WorkbookWriter, OpenpyxlReadsCarriageReturnsOfSheetsWrittenDirectly) {
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    Table t = Table::with_columns({"text"});
    t.add_row({Cell::text("cr\rhere")});
    t.add_row({Cell::text("crlf\r\nhere")});
    // Needs 17 digits and so sends the whole sheet, including the two texts above, down the direct
    // route.
    t.add_row({Cell::real(0.1 + 0.2)});
    const auto path = dir_ / "cr.xlsx";
    write_workbook(path, "S", t);
    const auto script = dir_ / "dump.py";
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "for row in wb['S'].iter_rows(values_only=True):\n"
                             "    print(repr(row[0]))\n";
    const auto out = dir_ / "dump.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() +
                           "'").c_str()),
              0);
    // repr prints a carriage return as \r, so one turned into a line feed, or a CR LF pair reduced
    // to a single character, would show here.
    EXPECT_EQ(read_file(out), "'text'\n'cr\\rhere'\n'crlf\\r\\nhere'\n0.30000000000000004\n");
}

}  // namespace
}  // namespace platform
