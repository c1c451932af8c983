// Feeds arbitrary bytes to the xlsx reader: every outcome must be a table
// or a platform error, within the limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::WorkbookLimits limits;
    limits.max_entry_size = 32u << 20;
    limits.max_total_size = 64u << 20;
    limits.ratio_threshold = 1u << 20;
    limits.max_cells = 2'000'000;
    try {
        auto workbook = platform::Workbook::from_bytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        for (std::size_t i = 0; i < workbook.sheet_names().size(); ++i) {
            try {
                const auto table = workbook.table(i);
                for (const auto& row : table.rows())
                    for (const auto& cell : row) (void)cell.str();
                for (const auto& cell : table.header()) (void)cell.str();
            } catch (const platform::Error&) {
            }
        }
    } catch (const platform::Error&) {
    }
    return 0;
}
