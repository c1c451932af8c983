// Extraction and formatting of a 1,000-step history of two genome-scale
// organisms (about 2,700 reactions each, 300 of them exchanges, 150 medium
// metabolites), with the peak memory the extraction adds over the history.
// Prints its figures; the Google Benchmark loop times extraction alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "morvex/results/format/formatted_simulation_results.h"

namespace {

// Makes a synthetic history in memory, measures one extraction and one formatting of it by hand,
// then lets the benchmark loop repeat the extraction on the same history. The hand measurement
// pairs the clock with the kernel's memory counters in /proc: the peak is reset, the resident size
// is read as a baseline, the work runs, and the peak is read again. That order must hold for the
// difference to mean anything.
constexpr std::size_t kSteps = 1000, kExchanges = 300, kInternal = 2400, kMetabolites = 150;

std::shared_ptr<morvex::MorvexResults> genome_scale_history() {
    auto h = std::make_shared<morvex::MorvexResults>();
    h->reserve(kSteps + 1);
    // Runs to kSteps inclusive: the start state and 1,000 steps, 1,001 points at times 0 to 100.
    for (std::size_t step = 0; step <= kSteps; ++step) {
        morvex::MorvexResult r;
        r.set_volume(1.0);
        for (std::size_t m = 0; m < kMetabolites; ++m)
            r.metabolite_concentration().insert_or_assign("M" + std::to_string(m), 1.0 + static_cast<double>(step));
        for (const char* name : {"Organism A", "Organism B"}) {
            r.biomass_concentration().insert_or_assign(name, 0.01 * static_cast<double>(step + 1));
            if (step == 0) continue;  // the start state has no flux results
            auto fba = std::make_shared<morvex::FBAResult>();
            fba->optimal_growth_rate = 0.5;
            fba->growth_status = "optimal";
            for (std::size_t k = 0; k < kExchanges; ++k) {
                // Cycles through -3 to 3. With k = 0 and step = 1 it is -2, a secretion, stored
                // with its sign; when (k + step) % 7 is 3 it is 0 and the exchange is in neither
                // map. Each exchange is thus missing at every seventh step, so the extraction
                // meets gaps in the series.
                const double v = static_cast<double>((k + step) % 7) - 3.0;
                if (v > 0) fba->uptake_fluxes.insert_or_assign("EX_" + std::to_string(k), v);
                else if (v < 0) fba->secretion_fluxes.insert_or_assign("EX_" + std::to_string(k), v);
            }
            // Depends on k alone, from -5 to 5, and zeros are stored too, so the internal fluxes
            // have no gaps.
            for (std::size_t k = 0; k < kInternal; ++k)
                fba->internal_fluxes.insert_or_assign("R_" + std::to_string(k), static_cast<double>(k % 11) - 5.0);
            r.fba_results().insert_or_assign(name, fba);
        }
        h->insert_or_assign(static_cast<double>(step) * 0.1, r);
    }
    return h;
}

// Peak resident memory since the last reset, in bytes (Linux).
std::size_t peak_bytes() {
    // The kernel gives the figure in kB, hence the 1024; stoull skips the blanks before the number
    // and stops at the unit. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
// Writing 5 makes Linux lower the peak to the present resident size. If the file cannot be opened
// the write is silently lost, and the peak still includes the building of the history.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void print_figures(const morvex::MorvexResults& h) {
    std::size_t flux_doubles = 0;
    for (const auto& [name, o] : h.organisms()) {
        for (const auto& [id, c] : o.exchange_fluxes) flux_doubles += c.size();
        for (const auto& [id, c] : o.internal_fluxes) flux_doubles += c.size();
    }
    reset_peak();
    const std::size_t before = resident_bytes();
    const auto start = std::chrono::steady_clock::now();
    const morvex::ExtractedSimulationResults e = morvex::extract_simulation_results(h);
    const auto extracted = std::chrono::steady_clock::now();
    const morvex::FormattedSimulationResults f = morvex::format_final_results_for_plots(e);
    const auto formatted = std::chrono::steady_clock::now();
    // Read while the extracted and formatted results are both alive, so the peak covers formatting
    // as well as extraction.
    const std::size_t peak = peak_bytes();
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("history: %zu points, %zu doubles (%zu of them fluxes, %.1f MB), %.1f MB held\n", h.size(),
                h.value_count(), flux_doubles, static_cast<double>(flux_doubles) * 8 / 1e6,
                static_cast<double>(h.memory_bytes()) / 1e6);
    std::printf("extraction %.1f ms, formatting %.1f ms; peak memory added %.1f MB (%.2f x the flux doubles)\n",
                ms(start, extracted), ms(extracted, formatted), static_cast<double>(peak - before) / 1e6,
                static_cast<double>(peak - before) / (static_cast<double>(flux_doubles) * 8));
    benchmark::DoNotOptimize(f.fluxes.size());
}

void BM_Extraction(benchmark::State& state, const morvex::MorvexResults* h) {
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        auto e = morvex::extract_simulation_results(*h);
        benchmark::DoNotOptimize(e.internal_fluxes.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto h = genome_scale_history();
    // Comes before the benchmark flags are parsed, so these figures are printed whatever filter is
    // given.
    print_figures(*h);
    // Passes a bare pointer; h must stay alive until the benchmarks have run.
    benchmark::RegisterBenchmark("extract_simulation_results/1000x2x2700", BM_Extraction, h.get())
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
