/*
 * Derives the two workbooks of the batch trial folder from the bundled E. coli glucose batch: the
 * low one is a plain copy under a new name, the high one differs only in its starting glucose.
 */
#include "tools/morvex_data/batch_folder.h"

#include <stdexcept>
#include <string>

namespace torvalin_tools {

std::vector<BundledWorkbook> bundled_batch_workbooks() {
    BundledWorkbook glucose_batch;
    for (auto& book : bundled_workbooks())
        if (book.file_name == "e_coli_glucose_batch.xlsx") glucose_batch = std::move(book);
    // No sheets means that the loop found no book of that name.
    if (glucose_batch.sheets.empty()) throw std::logic_error("the E. coli glucose batch workbook is not bundled");
    const std::string folder = std::string("batch/") + kBatchTrialFolder + "/";

    BundledWorkbook low = glucose_batch;
    low.file_name = folder + "glucose_2mM.xlsx";

    BundledWorkbook high = glucose_batch;
    high.file_name = folder + "glucose_4mM.xlsx";
    // Column 0 holds the metabolite id and column 1 its initial concentration, so only the glucose
    // row changes.
    for (auto& [name, sheet] : high.sheets) {
        if (name != "environment") continue;
        for (std::size_t row = 0; row < sheet.row_count(); ++row)
            if (sheet.at(row, 0).str() == "glc__D_e") sheet.at(row, 1) = platform::Cell::real(4.0);
    }

    return {low, high};
}

}  // namespace torvalin_tools
