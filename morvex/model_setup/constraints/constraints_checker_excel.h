#pragma once
// The checks of constraints workbooks (xlsx). Missing workbooks, sheets and
// columns stop the set-up with an error naming them; extra sheets and
// columns are only written to the debug log. Every workbook is opened anew
// for its sheet names and for each of its four sheets.

#include "morvex/model_setup/constraints/constraints_checker.h"

namespace morvex {

class ConstraintsCheckerExcel : public ConstraintsChecker {
public:
    std::vector<std::string> check_constraints_files(const std::vector<ModelDFBA>& dfba_models) override;
    void check_constraints_structure(const std::vector<ModelDFBA>& dfba_models) override;
    void check_all_constraints(const std::vector<ModelDFBA>& dfba_models) override;
    std::unique_ptr<ConstraintsChecker> clone() const override;

    // One sheet of one workbook; the first two arguments are setting keys.
    // ValueError "{key} env parameter not defined in .env file" for a key
    // that is unset or empty; ValueError "Missing columns in {sheet} sheet
    // of '{file}': {names}".
    static void check_sheet_columns(const std::string& sheet_name_env, const std::string& sheet_columns_env,
                                    const std::string& constraint_file_name, const std::string& constraint_file_path);
};

}  // namespace morvex
