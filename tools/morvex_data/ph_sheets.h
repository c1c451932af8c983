#pragma once
// The pH sheets of the bundled microbial data set: the "ph" sheet of the
// rhizosphere community and a pH variant of the E. coli glucose batch.

#include <vector>

#include "tools/morvex_data/morvex_data_generator.h"

namespace torvalin_tools {

// The acids of the pH sheets: pKa, and the starting concentration (mmol/L)
// they are given in an environment that lacks them.
struct BundledAcid {
    const char* metabolite;
    double pka;
    double concentration;
};

// Acetic 4.76, lactic 3.86, succinic 4.21 (its first pKa) and the medium's
// phosphate as a buffer, H2PO4- at 7.20.
const std::vector<BundledAcid>& bundled_acids();

// `books` with the community's "ph" sheet and, after the glucose batch, its
// pH variant "e_coli_glucose_batch_ph.xlsx". Each environment gains the
// acids it lacks.
std::vector<BundledWorkbook> with_ph_sheets(std::vector<BundledWorkbook> books);

}  // namespace torvalin_tools
