#pragma once
// The "Used constraints" table: every sheet of every constraints workbook
// the organisms sheet names (used organisms or not), each workbook read
// once, stacked under "##### '{sheet}' sheet of '{file}' file #####" with
// the file name as the organism row gives it.

#include <string>
#include <vector>

#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

class ParametersLoader;

// Constraints file name to model file name, in order of first appearance;
// a name given twice keeps its first place and its last model.
using ConstraintsFileNames = platform::OrderedMap<std::string, std::string>;
// Constraints file name to its sheets (name, table) in workbook order.
using ConstraintsDataCache =
    platform::OrderedMap<std::string, std::vector<std::pair<std::string, platform::Table>>>;

platform::Table add_constraints_to_results_as_dataframe(const ParametersLoader& parameters_loader);
ConstraintsFileNames get_constraints_file_names_to_model_file_names(const ParametersLoader& parameters_loader);
// Reads each workbook from the constraints folder; a missing or unreadable
// one raises the workbook facility's error.
ConstraintsDataCache preload_constraints_data(const ConstraintsFileNames& constraints_file_names_to_model_file_names);

}  // namespace morvex
