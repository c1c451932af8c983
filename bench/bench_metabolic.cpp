// Alternating photosynthesis and biosynthesis calls on the bundled leaf
// model, as a run makes them: time per call and the share of it spent
// outside GLPK's simplex.
//
// The simplex time is taken by interposing glp_simplex (simplex_timer.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/simplex_timer.h"
#include "src/modules/molecular_mechanisms/metabolic_model.h"

namespace {

// 1,000 calls per iteration: 500 lit photosynthesis calls with rates and
// limiting factors as a day gives them, each followed by a biosynthesis call.
void alternating_calls(benchmark::State& state, bool logging) {
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "torvalin_bench_metabolic";
    std::filesystem::remove_all(logs);
    sylvara::MetabolicModel model("data/Zazed_Ezez/GEM_FBA", "leaf_core.sbml",
                                  "data/Zazed_Ezez/GEM_FBA/bounds_fba_leaf.yml", logging, logs.string());
    double total_seconds = 0.0;
    double glpk_seconds = 0.0;
    long calls = 0;
    for (auto _ : state) {
        bench::simplex_seconds = 0.0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 500; ++i) {
            const double rate = 0.2 + 1.2 * ((i * 37) % 100) / 100.0;
            auto fluxes = model.calculate_photosynthesis_fluxes(rate, i % 3 == 0 ? "aj" : "av", true);
            benchmark::DoNotOptimize(fluxes);
            const double carbon = 0.01 + 0.001 * (i % 17);
            benchmark::DoNotOptimize(model.calculate_biosynthesis_flux(carbon, 0.5));
        }
        total_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        glpk_seconds += bench::simplex_seconds;
        calls += 1000;
    }
    state.counters["us_per_call"] = 1e6 * total_seconds / static_cast<double>(calls);
    state.counters["share_outside_glpk"] = 1.0 - glpk_seconds / total_seconds;
    state.counters["failed_solves"] = static_cast<double>(model.failed_solves().size());
    std::filesystem::remove_all(logs);
}

void BM_AlternatingCallsLoggingOn(benchmark::State& state) { alternating_calls(state, true); }
void BM_AlternatingCallsLoggingOff(benchmark::State& state) { alternating_calls(state, false); }

}  // namespace

BENCHMARK(BM_AlternatingCallsLoggingOn)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AlternatingCallsLoggingOff)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
