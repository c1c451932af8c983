#pragma once
// The regulatory network of the bundled microbial data set: a carbon-
// catabolite switch of e_coli_core (SBML-qual) with its initial-values
// workbook, in the regulatory networks folder, and a glucose-fructose batch
// whose "Regulatory network" sheet names it.

#include <string>
#include <vector>

#include "tools/morvex_data/morvex_data_generator.h"

namespace torvalin_tools {

// Under the data folder; REGNETS_FOLDER of the shipped settings.
inline constexpr const char* kRegulatoryNetworksFolder = "regulatory_networks";
inline constexpr const char* kCataboliteSwitchFile = "e_coli_core_catabolite_switch.xml";
inline constexpr const char* kCataboliteSwitchValuesFile = "e_coli_core_catabolite_switch_initial_values.xlsx";
inline constexpr const char* kCataboliteSwitchBatchFile = "e_coli_catabolite_switch_batch.xlsx";

// A bundled file written as text, byte for byte.
struct BundledTextFile {
    std::string file_name;  // under the data folder
    std::string text;
};

// The switch as SBML-qual: external glucose (on from 0.01 mmol/L) keeps the
// cAMP-CRP activator off; the activator opens the fructose uptake FRUpts2
// ([0,0] closed, [0,1000] open) and expresses its gene b1818 (manY).
std::vector<BundledTextFile> bundled_regulatory_networks();

// `books` with the switch's initial-values workbook and, after the glucose
// batch, its copy with 10 mmol/L fructose whose "Regulatory network" sheet
// names the switch.
std::vector<BundledWorkbook> with_regulatory_network(std::vector<BundledWorkbook> books);

}  // namespace torvalin_tools
