#pragma once
// The pH sheets of the bundled microbial data set: the "ph" sheet of the
// rhizosphere community and a pH variant of the E. coli glucose batch.

#include <vector>

#include "tools/morvex_data/morvex_data_generator.h"

namespace torvalin_tools {

// An acid of a pH sheet: pKa, and the starting concentration (mmol/L) it is
// given in an environment that lacks it.
struct BundledAcid {
    const char* metabolite;
    double pka;
    double concentration;
};

// Acetic 4.76, lactic 3.86 and succinic 4.21 (its first pKa), then the
// medium's phosphate, H2PO4- at 7.20: the community's own pi_e, the
// batch variant's a buffer species of its own.
std::vector<BundledAcid> bundled_acids(bool phosphate_buffer);

// `books` with the community's "ph" sheet and, after the glucose batch, its
// pH variant "e_coli_glucose_batch_ph.xlsx". Each environment gains the
// acids it lacks.
std::vector<BundledWorkbook> with_ph_sheets(std::vector<BundledWorkbook> books);

}  // namespace torvalin_tools
