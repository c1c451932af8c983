// The gene knock-out screen of a parameters workbook's organism in the
// analyses' pool of worker processes: the wild type, the candidate genes,
// one run per candidate in a pool of N workers, and the grouping of equal
// runs (the saving of the groups' workbooks, plain I/O, is left out).
// A plain main printing `name value` lines; it carries the worker entry.
//
//   ko_bench PARAMETERS.xlsx [--workers N] [--compare]
//
// Each run simulates 150 h at a step of 0.02 h. per_run_ms is the worker
// time one knock-out run took in the pool (total_ms x workers / candidates);
// community_run_ms the time of one wild-type run in this process, the cost
// a knock-out run is measured against. With --compare the screen is run
// again on one worker and efficiency is T1 / (N x TN).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/analysis/high_throughput/ko/ko_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/process/process_pool.h"
#include "platform/process/worker.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Screen {
    std::size_t genes = 0;
    std::size_t candidates = 0;
    std::size_t groups = 0;
    int errors = 0;
    double total_ms = 0.0;
    double community_run_ms = 0.0;
};

Screen screen(const std::string& parameters_file, int workers) {
    auto parameters = morvex::load_parameters_workbook(parameters_file);
    morvex::ModelsLoader loader(*parameters);
    loader.load_models_and_set_constraints({}, {}, true);
    morvex::BasicInputs inputs;
    inputs.duration = 150.0;
    inputs.time_step = 0.02;
    morvex::KOAnalysis analysis(loader, inputs);
    Screen s;
    s.genes = loader.dfba_models().front().gene_count();
    const auto wild_type_start = Clock::now();
    analysis.run_wild_type_analysis();
    s.community_run_ms = ms_since(wild_type_start);
    s.candidates = analysis.get_model_genes_to_ko().size();
    const auto start = Clock::now();
    {
        platform::process::PoolOptions options;
        options.max_tasks_per_child = morvex::HighThroughputAnalysis::MAX_TASKS_PER_CHILD;
        platform::process::ProcessPool pool(static_cast<std::size_t>(workers), options);
        const auto partial_update = analysis.get_partial_update_analysis_end();
        for (const std::string& gene : analysis.model_genes_to_ko)
            analysis.submit_task(pool, morvex::KOAnalysis::RUN_KO_ANALYSIS_TASK, analysis.task_arguments(gene),
                                 partial_update);
        pool.close();
        pool.join();
    }
    analysis.extract_unique_results();
    s.total_ms = ms_since(start);
    s.groups = analysis.unique_results.size();
    s.errors = analysis.error_analysis;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    morvex::paths::load_settings();
    morvex::register_high_throughput_tasks();
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    std::string parameters_file;
    int workers = platform::process::get_threads_to_use();
    bool compare = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--workers" && i + 1 < argc) {
            workers = std::atoi(argv[++i]);
        } else if (arg == "--compare") {
            compare = true;
        } else if (parameters_file.empty() && arg.rfind("--", 0) != 0) {
            parameters_file = arg;
        } else {
            parameters_file.clear();
            break;
        }
    }
    if (parameters_file.empty() || workers < 1) {
        std::fprintf(stderr, "usage: ko_bench PARAMETERS.xlsx [--workers N] [--compare]\n");
        return 2;
    }
    // The runs' log lines (the workers log every step) go nowhere, as they
    // would under the application's window; the figures go to the real output.
    std::fflush(stdout);
    const int figures = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (figures < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "ko_bench: cannot set the output aside\n");
        return 1;
    }
    FILE* out = ::fdopen(figures, "w");
    try {
        const Screen s = screen(parameters_file, workers);
        double efficiency = std::nan("");
        if (compare) {
            const Screen one = screen(parameters_file, 1);
            efficiency = one.total_ms / (workers * s.total_ms);
        }
        std::fprintf(out, "genes %zu\n", s.genes);
        std::fprintf(out, "candidates %zu\n", s.candidates);
        std::fprintf(out, "groups %zu\n", s.groups);
        std::fprintf(out, "workers %d\n", workers);
        std::fprintf(out, "total_ms %.1f\n", s.total_ms);
        std::fprintf(out, "per_run_ms %.1f\n", s.candidates ? s.total_ms * workers / static_cast<double>(s.candidates) : 0.0);
        std::fprintf(out, "efficiency %.3f\n", efficiency);
        std::fprintf(out, "community_run_ms %.1f\n", s.community_run_ms);
        if (s.errors) std::fprintf(out, "failed_runs %d\n", s.errors);
        std::fflush(out);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ko_bench: %s\n", e.what());
        return 1;
    }
}
