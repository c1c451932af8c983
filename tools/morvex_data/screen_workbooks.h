#pragma once
// The bundled inputs of the high-throughput screens on E. coli core: a
// genotype workbook of three strains for the multi-strain analysis and a
// fed-batch parameters workbook for the gene knock-out screen.

#include <vector>

#include "tools/morvex_data/morvex_data_generator.h"

namespace torvalin_tools {

// "genotypes/e_coli_core_strains.xlsx" and "e_coli_core_ko_screen.xlsx".
std::vector<BundledWorkbook> screen_workbooks();

}  // namespace torvalin_tools
