/*
 * Builds a header-only table for each sheet from the settings, then writes them together as one
 * workbook.
 */
#include "morvex/template/generate_parameters_template.h"

#include <vector>

#include "morvex/config/paths.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"

namespace morvex {

void generate_parameters_excel_template(const std::string& file_path) {
    static const char* const SHEETS[] = {"ORGANISMS", "ENVIRONMENT", "SIMULATION", "INITIAL_VOLUME",
                                         "FEEDS",     "EFFLUXES",    "REGULATORY"};
    // Two keys naming one sheet give it once, at the first place, with the
    // later columns.
    platform::OrderedMap<std::string, platform::Table> sheets;
    for (const char* sheet : SHEETS) {
        // "FEEDS" leads to the keys "FEEDS_SHEET_NAME" and "FEEDS_SHEET_COLUMNS".
        const std::string prefix = std::string(sheet) + "_SHEET_";
        // An unset name falls back to an empty text, whereas the columns key has no fallback here.
        const std::string name = paths::setting(prefix + "NAME").value_or("");
        sheets.insert_or_assign(name, platform::Table::with_columns(paths::setting_list(prefix + "COLUMNS")));
    }
    std::vector<platform::SheetToWrite> to_write;
    for (const auto& [name, table] : sheets) to_write.push_back({name, table});
    platform::write_workbook(file_path, to_write);
}

}  // namespace morvex
