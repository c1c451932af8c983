// A community run of a parameters workbook from the bundled data folder.
//
//   community_bench PARAMETERS.xlsx [--steps N] [--time-step H]
//
// Prints "name value" lines: organisms, steps, final_time, the final biomass
// of each organism, final_volume, total_ms (the loop alone, not the set-up),
// per_organism_step_ms, glpk_share (the share of the loop spent inside
// GLPK's simplex), history_mb and peak_rss_mb.

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "bench/simplex_timer.h"
#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/sbml_reader.h"

namespace {

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

std::string identifier(std::string name) {
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '-' || c == '.') c = '_';
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: community_bench PARAMETERS.xlsx [--steps N] [--time-step H]\n");
        return 2;
    }
    int steps = 24;
    double time_step = 1.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--steps") steps = std::atoi(argv[i + 1]);
        else if (flag == "--time-step") time_step = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    try {
        morvex::paths::load_settings();
        morvex::logger().spdlog_logger().set_level(spdlog::level::off);
        auto parameters = morvex::load_parameters_workbook(argv[1]);
        morvex::ModelsLoader loader(*parameters);
        loader.load_models_and_set_constraints();
        morvex::BasicInputs inputs;
        inputs.duration = steps * time_step;
        inputs.time_step = time_step;
        morvex::MorvexAnalysis analysis(loader, inputs);

        // Reading a model hands its parsed document to a background thread
        // that frees it; a run timed while that goes on measures the heap
        // (lock contention, then the consolidation of the freed chunks at the
        // first large allocation) rather than the loop. Let it finish and
        // hand the memory back before the clock starts.
        platform::cbm::wait_for_released_documents();
        malloc_trim(0);
        bench::simplex_seconds = 0.0;
        const auto start = std::chrono::steady_clock::now();
        const auto results = analysis.run_analysis();
        const double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

        const std::size_t organisms = loader.dfba_models().size();
        const std::size_t done = results->size() - 1;
        std::printf("organisms %zu\n", organisms);
        std::printf("steps %zu\n", done);
        std::printf("final_time %.6g\n", results->last_time());
        for (const auto& [name, x] : results->last().biomass_concentration())
            std::printf("final_biomass_%s %.9g\n", identifier(name).c_str(), x);
        std::printf("final_volume %.9g\n", results->last().volume());
        std::printf("total_ms %.3f\n", total_ms);
        std::printf("per_organism_step_ms %.4f\n", total_ms / static_cast<double>(done * organisms));
        std::printf("glpk_share %.3f\n", bench::simplex_seconds * 1000.0 / total_ms);
        std::printf("history_mb %.3f\n", static_cast<double>(results->memory_bytes()) / (1024.0 * 1024.0));
        std::printf("history_values_mb %.3f\n", static_cast<double>(results->value_count()) * 8.0 / (1024.0 * 1024.0));
        std::printf("peak_rss_mb %.1f\n", peak_rss_mb());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "community_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
