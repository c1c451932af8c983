#pragma once
// Writing tables as the sheets of an xlsx workbook.
//
// Cells keep their kind: numbers (with their integral text "2" or "2.0",
// and the shortest text that reads back to the same double), texts,
// booleans, error values and dates (as numbers in a date format). Empty
// cells, empty texts and NaN numbers are written as blank cells; infinite
// numbers, which the format cannot hold, as the texts "inf" and "-inf".
// Large workbooks are written in constant-memory mode.
//
// The workbook is written to a temporary file beside `path` and renamed
// over it at the end, so a failed write leaves any earlier file untouched
// and no half-written workbook behind.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"

namespace platform {

// The rows of a sheet made one at a time as it is written, for sheets too
// large to hold as cells all at once. A source is read from one thread and
// may be asked for a row more than once.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The header cells; as many as the sheet has columns.
    virtual const std::vector<Cell>& header() const = 0;
    virtual std::size_t row_count() const = 0;
    // Sets `cells`, as wide as the header, to data row `index`.
    virtual void fill_row(std::size_t index, std::vector<Cell>& cells) const = 0;

    // Every row made, as one table.
    Table to_table() const;
};

// A sheet's cells: a table, or a source of rows, which must outlive the
// write.
struct SheetToWrite {
    SheetToWrite(std::string sheet_name, const Table& sheet_table, bool with_header = true)
        : name(std::move(sheet_name)), table(&sheet_table), header(with_header) {}
    SheetToWrite(std::string sheet_name, const RowSource& sheet_rows, bool with_header = true)
        : name(std::move(sheet_name)), rows(&sheet_rows), header(with_header) {}

    std::string name;
    const Table* table = nullptr;
    const RowSource* rows = nullptr;
    // Write the header as the first row.
    bool header = true;
};

// Writes the sheets in the given order. An invalid or repeated sheet name,
// a text longer than a cell holds or a sheet beyond 1,048,576 rows or
// 16,384 columns raises a ValueError naming the file and the sheet; a file
// that cannot be written raises an IOError.
void write_workbook(const std::filesystem::path& path, const std::vector<SheetToWrite>& sheets);

// Shorthand for a workbook of one sheet.
void write_workbook(const std::filesystem::path& path, const std::string& sheet, const Table& table,
                    bool header = true);

}  // namespace platform
