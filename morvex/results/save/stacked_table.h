#pragma once
// The stacked form of the used-inputs sheets: every sheet of a source
// workbook one below the other, each as a title row, its header row, its
// data rows and one empty row. The columns are positional; the table is
// as wide as its widest row and is written without a header row.

#include <string>
#include <vector>

#include "platform/workbook/table.h"

namespace morvex {

class StackedTable {
public:
    // Appends one sheet's block under `title`.
    void add_block(const std::string& title, const platform::Table& sheet);
    // The rows so far, padded to one width; no rows and no columns when
    // nothing was added.
    platform::Table build() &&;

private:
    std::vector<std::vector<platform::Cell>> rows_;
    std::size_t width_ = 0;
};

}  // namespace morvex
