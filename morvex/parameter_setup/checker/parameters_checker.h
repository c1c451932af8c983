#pragma once
// The structure check of a microbial parameters file, run when a parameters
// loader is created: the expected sheets, then the expected columns of the
// seven parameter sheets. The expectations are settings.

#include <string>

namespace morvex {

class ParametersChecker {
public:
    explicit ParametersChecker(std::string parameters_file_path)
        : parameters_file_path(std::move(parameters_file_path)) {}
    virtual ~ParametersChecker() = default;

    // Every expected sheet is present; ValueError when a setting it needs is
    // not defined or a sheet is missing.
    virtual void check_parameters_structure() = 0;
    // Every parameter sheet holds its expected columns.
    virtual void check_all_parameters() = 0;

    std::string parameters_file_path;
};

}  // namespace morvex
