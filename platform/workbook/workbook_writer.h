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
#include <vector>

#include "platform/workbook/table.h"

namespace platform {

struct SheetToWrite {
    std::string name;
    const Table& table;
    // Write the table's header as the first row.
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
