#pragma once
// The "Used parameters" table: every sheet of the run's parameters workbook
// as it stands on disk at the time of saving (also the sheets the loader
// never reads), stacked under the title
// "##### '{sheet}' sheet of parameters file #####".

#include "platform/workbook/table.h"

namespace morvex {

class ParametersLoader;

// Reads the workbook at the loader's parameters_file_path; its errors reach
// the caller.
platform::Table add_parameters_to_results_as_dataframe(const ParametersLoader& parameters_loader);

}  // namespace morvex
