#pragma once
// The bundled batch folder of the batch analysis, "batch/e_coli_glucose_trial"
// under the data folder: the E. coli glucose batch at 2 and at 4 mmol/L of
// glucose. Both run clean; a broken workbook is the tests' own fixture.

#include <vector>

#include "tools/morvex_data/morvex_data_generator.h"

namespace torvalin_tools {

inline constexpr const char* kBatchTrialFolder = "e_coli_glucose_trial";

std::vector<BundledWorkbook> bundled_batch_workbooks();

}  // namespace torvalin_tools
