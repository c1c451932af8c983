#pragma once
// Reading xlsx workbooks (Office Open XML spreadsheets) into tables.
//
// The reader takes what spreadsheet programs write: sheets in workbook
// order, shared strings (rich text runs joined), inline strings, numbers,
// booleans, error values, the cached results of formulas, sparse rows and
// cells placed by their "A1" references with the gaps kept as empty cells,
// and numbers in date formats flagged as dates. Trailing empty rows and
// columns are dropped; empty rows inside a sheet stay.
//
// Files come from users, so reading is bounded (see WorkbookLimits) and
// refuses DTDs and entity declarations; a malformed, truncated or hostile
// file raises a ValueError naming the file (and the sheet), never more.
//
// A Workbook holds the file's bytes and reads a sheet each time one is
// asked for; sheets are scanned as they inflate, a large one with the
// inflating done ahead on a second thread. A Workbook is not for use from
// several threads at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/table.h"

namespace platform {

struct WorkbookLimits {
    // Size of the file itself. The workbooks of this system hold a few
    // megabytes; a file of gigabytes (a sparse one among them) is refused
    // before it is read into memory.
    std::uint64_t max_file_size = 512ull << 20;
    // Uncompressed size of one part of the archive (a sheet's XML).
    std::uint64_t max_entry_size = 512ull << 20;
    // Uncompressed size of all parts read from one workbook.
    std::uint64_t max_total_size = 2048ull << 20;
    // Uncompressed / compressed size of a part, checked once a part has
    // grown past `ratio_threshold` bytes.
    std::uint64_t max_compression_ratio = 200;
    std::uint64_t ratio_threshold = 4ull << 20;
    // The spreadsheet format's own bounds.
    std::size_t max_rows = 1048576;
    std::size_t max_columns = 16384;
    // Rows x columns of one sheet once its gaps are filled (a cell takes
    // about 48 bytes).
    std::uint64_t max_cells = 20'000'000;
    std::size_t max_xml_depth = 64;
    std::size_t max_archive_entries = 10000;
};

class Workbook {
public:
    // Opens the workbook at `path` and reads its sheet list, shared strings
    // and styles; sheets are read on demand. A missing file raises
    // FileNotFoundError; anything that is not a readable workbook raises a
    // ValueError naming the file.
    static Workbook open(const std::filesystem::path& path, const WorkbookLimits& limits = {});
    // The same from the bytes of a file; `name` stands for the file in
    // messages.
    static Workbook from_bytes(std::string bytes, std::string name, const WorkbookLimits& limits = {});

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // Worksheet names in workbook order.
    const std::vector<std::string>& sheet_names() const noexcept;
    bool has_sheet(std::string_view name) const;
    // The file's name as messages show it.
    const std::string& name() const noexcept;

    // A sheet by exact, case-sensitive name: a missing one raises a
    // ValueError "Worksheet named '{name}' not found in '{file}'".
    Table table(std::string_view sheet, Header header = Header::FirstRow) const;
    // A sheet by position in workbook order: out of range raises an
    // IndexError.
    Table table(std::size_t position, Header header = Header::FirstRow) const;
    // Every sheet, in workbook order.
    std::vector<Table> tables(Header header = Header::FirstRow) const;

private:
    struct State;
    explicit Workbook(std::unique_ptr<State> state);
    Table read_sheet(std::size_t position, Header header) const;
    std::unique_ptr<State> state_;
};

// Shorthands that open the file for one read.
std::vector<std::string> read_sheet_names(const std::filesystem::path& path);
Table read_sheet(const std::filesystem::path& path, std::string_view sheet, Header header = Header::FirstRow);
Table read_sheet(const std::filesystem::path& path, std::size_t position, Header header = Header::FirstRow);

}  // namespace platform
