/*
 * Turns pairs of species id and starting level into a two-column table and saves tables as
 * "Sheet1" of a workbook. write_initial_values does both steps, while write_table takes a table
 * with other columns too.
 */
#include "qual_network_writer.h"

#include "platform/workbook/workbook_writer.h"

namespace rsa_test {

// Rows keep the order of the pairs, and repeated ids are not merged.
platform::Table initial_values_table(const std::vector<std::pair<std::string, int>>& rows) {
    platform::Table table = platform::Table::with_columns({"Id", "Initial Level"});
    for (const auto& [id, level] : rows) table.add_row({platform::Cell::text(id), platform::Cell::integer(level)});
    return table;
}

void write_table(const std::filesystem::path& path, const platform::Table& table) {
    platform::write_workbook(path, "Sheet1", table);
}

void write_initial_values(const std::filesystem::path& path, const std::vector<std::pair<std::string, int>>& rows) {
    write_table(path, initial_values_table(rows));
}

}  // namespace rsa_test
