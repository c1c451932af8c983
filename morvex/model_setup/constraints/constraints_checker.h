#pragma once
// The checks of the organisms' constraints workbooks, run before any
// constraint is applied: every workbook exists, has the expected sheets and
// each of its four constraint sheets the expected columns. Expected names
// are settings, read at each call.

#include <memory>
#include <string>
#include <vector>

#include "morvex/model_setup/model_dfba.h"

namespace morvex {

class ConstraintsChecker {
public:
    virtual ~ConstraintsChecker() = default;

    // Paths of the workbooks that do not exist, in model order.
    virtual std::vector<std::string> check_constraints_files(const std::vector<ModelDFBA>& dfba_models) = 0;
    // FileNotFoundError listing every missing workbook; ValueError for a
    // missing sheet.
    virtual void check_constraints_structure(const std::vector<ModelDFBA>& dfba_models) = 0;
    // The structure, then the columns of every workbook's four sheets.
    virtual void check_all_constraints(const std::vector<ModelDFBA>& dfba_models) = 0;

    virtual std::unique_ptr<ConstraintsChecker> clone() const = 0;
};

// The organism's constraints workbook: the constraints folder, resolved now,
// joined with the record's file name.
std::string constraint_file_path(const ModelDFBA& model);

}  // namespace morvex
