/*
 * Gathers rows of uneven length, tracking the widest as blocks arrive, and pads them all to that
 * width once at the end.
 */
#include "morvex/results/save/stacked_table.h"

#include <algorithm>
#include <utility>

namespace morvex {

void StackedTable::add_block(const std::string& title, const platform::Table& sheet) {
    rows_.push_back({platform::Cell::text(title)});
    rows_.push_back(sheet.header());
    for (const auto& row : sheet.rows()) rows_.push_back(row);
    rows_.emplace_back();
    // The title fills one cell, so a block without columns still needs width 1.
    width_ = std::max({width_, std::size_t{1}, sheet.column_count()});
}

platform::Table StackedTable::build() && {
    for (auto& row : rows_) row.resize(width_);
    return platform::TableBuilder::build(std::move(rows_), width_, false, "");
}

}  // namespace morvex
