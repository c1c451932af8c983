#pragma once
// The structure check of a parameters workbook.
//
// check_parameters_structure compares the workbook's sheet names with the
// JSON list PARAMS_FILE_SHEET_NAMES; check_all_parameters compares the
// columns of the simulation, environment, organisms, initial volume, feeds,
// effluxes and regulatory network sheets, in this order, with their column
// settings, and stops at the first sheet that lacks one. Missing sheets or
// columns raise one ValueError naming all of them, and the workbook on a
// line of its own; extra ones are only
// logged at debug level. A setting that is not valid JSON, and a workbook
// file that does not exist, are logged at error level and let the check
// pass: the loads that follow report them. Each check reads the file anew.

#include <string>

#include "morvex/parameter_setup/checker/parameters_checker.h"

namespace morvex {

class ParametersCheckerExcel : public ParametersChecker {
public:
    using ParametersChecker::ParametersChecker;

    void check_parameters_structure() override;
    // `sheet_name_env` and `sheet_columns_env` are setting keys
    // ("SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS").
    void check_specific_parameters(const std::string& sheet_name_env, const std::string& sheet_columns_env);
    void check_all_parameters() override;
};

}  // namespace morvex
