#pragma once
// Constraints workbook templates: for each SBML model a workbook
// "{model_name} model constraints.xlsx" with the sheets the organism set-up
// reads: "R_EX" (reactions whose identifier begins with "EX_" in any case),
// "Reactions" (all others), each reaction at regular bounds (-1000 when the
// model has it reversible, else 0; and 1000), "Genes" (each gene at 1) and
// an empty "Equations".
//
// Models are read, with the organism set-up's own SBML reading, from copies
// in the simulator's temporary folder, removed once every workbook is
// written. The model name is the file name without ".xml" and ".sbml".

#include <string>
#include <utility>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

using ModelsByName = platform::OrderedMap<std::string, platform::cbm::Model>;
// Sheet name to table, in writing order.
using ConstraintsSheets = platform::OrderedMap<std::string, platform::Table>;
// Workbook path to its sheets.
using ConstraintsPerModel = platform::OrderedMap<std::string, ConstraintsSheets>;

void generate_constraints_files_from_models(const std::vector<std::string>& model_files_paths,
                                            const std::string& constraints_files_path);

ModelsByName read_models(const std::vector<std::string>& model_files_paths);
ConstraintsPerModel generate_constraints_per_model(const ModelsByName& models, const std::string& constraints_files_path);
// (exchange reactions, other reactions).
std::pair<platform::Table, platform::Table> get_reactions_dataframes_for_model(const platform::cbm::Model& model);
platform::Table get_genes_dataframe(const platform::cbm::Model& model);
platform::Table get_equations_dataframe();
platform::Table generate_dataframe(const platform::cbm::Reaction& reaction,
                                   const std::vector<std::string>& reaction_constraints_columns);
void write_constraints(const ConstraintsPerModel& constraints_per_model);
std::vector<std::string> upload_temp_files(const std::vector<std::string>& model_files_paths);
void clean_temp_files(const std::vector<std::string>& model_files_paths);

// The file name of a path: what follows its last slash or backslash.
std::string last_path_component(const std::string& path);
std::string model_name_of(const std::string& model_file_path);

}  // namespace morvex
