#pragma once
// One data row of a sheet, its cells found by column name, and the place of
// the cell last read, so that a failure can name the workbook, sheet, row
// and column it came from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/workbook/table.h"

namespace morvex {

struct CellPlace {
    std::string sheet;
    std::int64_t row_number = 0;
    // Empty when the failure is the row's as a whole (a record check).
    std::string column;
    std::size_t column_position = 0;
};

class SheetRow {
public:
    // `index` counts the data rows from 0; `place`, when given, follows the reads.
    SheetRow(const platform::Table& table, std::size_t index, CellPlace* place = nullptr);

    // The row as the user sees it: the data row's position plus 2.
    std::int64_t number() const noexcept { return static_cast<std::int64_t>(index_) + 2; }
    bool has_column(std::string_view column) const { return table_.has_column(column); }
    // KeyError naming the column when the sheet has no column of that name.
    const platform::Cell& cell(std::string_view column) const;
    // Whether the cell is missing (empty).
    bool is_empty(std::string_view column) const { return cell(column).is_empty(); }
    // The failure that follows belongs to the row, not to its last cell.
    void clear_column() const;

private:
    const platform::Table& table_;
    std::size_t index_;
    CellPlace* place_;
};

// Rethrows the active error with its place appended on a line of its own:
// "In workbook '{file}', sheet '{sheet}', cell C4 (column 'rate (ml/l/h)')."
// or "..., row 4." Errors that are not the system's pass unchanged.
[[noreturn]] void rethrow_with_place(const std::string& workbook, const CellPlace& place);

}  // namespace morvex
