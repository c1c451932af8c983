#pragma once
// The checker of a parameters loader that is not the workbook loader. No
// JSON constraints format is defined, so it examines nothing.

#include "morvex/model_setup/constraints/constraints_checker.h"

namespace morvex {

class ConstraintsCheckerJson : public ConstraintsChecker {
public:
    std::vector<std::string> check_constraints_files(const std::vector<ModelDFBA>&) override { return {}; }
    void check_constraints_structure(const std::vector<ModelDFBA>&) override {}
    void check_all_constraints(const std::vector<ModelDFBA>&) override {}
    std::unique_ptr<ConstraintsChecker> clone() const override { return std::make_unique<ConstraintsCheckerJson>(); }
};

}  // namespace morvex
