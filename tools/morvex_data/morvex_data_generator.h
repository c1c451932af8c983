#pragma once
// The bundled microbial data set (data/morvex): the organisms' SBML models,
// each given the lumped root exudate "root_exudate_e", and the parameters
// workbooks of a rhizosphere community and of an E. coli glucose batch, and
// each organism's constraints workbook.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"

namespace torvalin_tools {

// One part of an exudate equivalent: so many molecules of a metabolite of
// the extracellular compartment.
struct ExudatePart {
    std::string metabolite;  // identifier without the "M_" prefix
    int count;
};

// 3 glucose + 1 fructose (sugars), 1 L-malate + 1 succinate (organic
// acids), 1 L-glutamate (amino acid).
const std::vector<ExudatePart>& exudate_mixture();

struct BundledModel {
    std::string file_name;       // under the models folder
    std::filesystem::path source;  // the source SBML file
    std::string biomass;         // SBML id of the reaction given the biomass SBO term
    std::string maintenance;     // SBML id of the maintenance reaction, renamed "R_ATPM_c"
};

// E. coli core from Debian's python-cobra-data, Salmonella from `shared_models`.
std::vector<BundledModel> bundled_models(const std::filesystem::path& shared_models);

// The source model with the identifiers the simulator relies on and the
// exudate's metabolite, exchange and split reaction, as SBML text. A split
// reaction that is not element- and charge-balanced is refused.
std::string prepare_model(const BundledModel& model);

struct BundledWorkbook {
    std::string file_name;  // under the data folder (constraints workbooks under "constraints/")
    std::vector<std::pair<std::string, platform::Table>> sheets;
};

std::vector<BundledWorkbook> bundled_workbooks();

}  // namespace torvalin_tools
