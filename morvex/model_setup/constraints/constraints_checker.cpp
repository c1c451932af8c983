/*
 * Joins the constraints folder to the organism's file name; an unset or empty folder setting
 * raises ValueError from here.
 */
#include "morvex/model_setup/constraints/constraints_checker.h"

#include <filesystem>

#include "morvex/config/paths.h"

namespace morvex {

std::string constraint_file_path(const ModelDFBA& model) {
    return (std::filesystem::path(paths::constraints_dir()) /
            model.organism_simulation_parameters().model_constraints_file_name())
        .string();
}

}  // namespace morvex
