// Runs one microbial parameters workbook through the facade, as the window
// would, and saves its results workbook: the microbial half of the bundled
// runs that scripts/compare_bundled_runs.sh compares between two builds.
//
//   run_microbial WORKBOOK RESULTS.xlsx DURATION_H TIME_STEP_H [ph]
//
// WORKBOOK is named as the window names it: within the data folder.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "morvex/config/paths.h"
#include "morvex/mvc/model/morvex_model.h"
#include "morvex/mvc/view/inputs/basic_inputs.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: run_microbial WORKBOOK RESULTS.xlsx DURATION_H TIME_STEP_H [ph]\n";
        return 2;
    }
    try {
        morvex::paths::load_settings();
        const bool ph = argc == 6 && std::string(argv[5]) == "ph";
        morvex::MorvexModel model;
        const morvex::mvc::BasicInputs inputs(std::string(argv[1]), std::atof(argv[3]), std::atof(argv[4]), 0.0001,
                                              0.0001, ph, false);
        model.start_analysis(inputs, {});
        model.save_results(std::filesystem::absolute(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << "run_microbial: " << argv[1] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
