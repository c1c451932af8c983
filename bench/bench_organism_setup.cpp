// Setting up an organism model from its parameters and constraints workbooks
// against the modelling layer's own load of the same SBML file: the bundled
// Salmonella model of the rhizosphere community, run from the repository
// root. The goal is a set-up of at most 1.5 times the layer's load.
//
// Prints "name value" lines: the model's size, the median times of both
// (over five runs each, alternating) and their ratio.

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/sbml_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main() {
    try {
        morvex::logger().spdlog_logger().set_level(spdlog::level::off);
        auto parameters = morvex::load_parameters_workbook("rhizosphere_community.xlsx");
        // Salmonella alone: the other organism is not read.
        auto& organisms = parameters->organism_simulation_parameters();
        std::erase_if(organisms, [](const morvex::OrganismParameters& o) { return o.model_file_name() != "salmonella.xml"; });
        const std::string path = morvex::paths::models_dir() + "/salmonella.xml";

        constexpr int kRuns = 5;
        std::vector<double> load, setup;
        std::size_t reactions = 0;
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            const auto model = platform::cbm::read_sbml_model(path);
            load.push_back(elapsed_ms(start));
            reactions = model.reaction_count();

            morvex::ModelsLoader loader(*parameters);
            start = Clock::now();
            loader.load_models_and_set_constraints();
            setup.push_back(elapsed_ms(start));
        }
        std::printf("reactions %zu\n", reactions);
        std::printf("layer_load_ms %.1f\n", median(load));
        std::printf("setup_ms %.1f\n", median(setup));
        std::printf("setup_over_load %.3f\n", median(setup) / median(load));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_organism_setup: %s\n", e.what());
        return 1;
    }
}
