// A 120-day hourly run of the default crop through the driver: wall time,
// the share of it spent in the metabolic model's calls (bounds, solves and
// flux log) and in GLPK's simplex alone, and the process's peak resident
// memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "bench/memory_use.h"
#include "bench/simplex_timer.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/sylvara.h"

namespace {

using bench::peak_rss_mb;

void BM_DefaultSeasonHourly(benchmark::State& state) {
    // Run from the repository root, like the console program.
    const std::string master = sylvara::DEFAULT_CONFIG_FILE;
    if (!std::filesystem::exists(master)) {
        state.SkipWithError("data/Zazed_Ezez/simulation_config.yaml not found: run from the repository root");
        return;
    }
    const std::string results = (std::filesystem::temp_directory_path() / "torvalin_bench_driver").string() + "/";
    const platform::Value override_ = platform::parse_yaml("{data: {results_dir: '" + results + "'}}");
    double metabolic = 0.0;
    double total = 0.0;
    double setup = 0.0;
    bench::simplex_seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto driver = sylvara::Sylvara::from_config(master, std::nullopt, override_);
        setup += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ostringstream log;
        driver->out = &log;
        driver->run_simulation();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        metabolic += driver->metabolic_seconds;
        benchmark::DoNotOptimize(driver->arrays.total_biomass.back());
    }
    state.counters["lp_share"] = total > 0.0 ? metabolic / total : 0.0;
    state.counters["outside_lp_share"] = total > 0.0 ? 1.0 - metabolic / total : 0.0;
    state.counters["simplex_share"] = total > 0.0 ? bench::simplex_seconds / total : 0.0;
    // Loading the inputs and the leaf model, before the first step.
    state.counters["setup_share"] = total > 0.0 ? setup / total : 0.0;
    state.counters["peak_rss_MB"] = peak_rss_mb();
    std::filesystem::remove_all(results);
}
BENCHMARK(BM_DefaultSeasonHourly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
