// Saving the results workbook of a 1,000-step run of two genome-scale
// organisms (about 2,700 reactions each, 300 of them exchanges, 150 medium
// metabolites): the time of a whole save, the file's size and the peak
// memory the save adds. The goal is a save under 5 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "morvex/results/save/save_results.h"

namespace {

namespace fs = std::filesystem;

// Makes a synthetic history, extracts it once outside the timing, and saves the extracted results
// three times to the same path. Each round first builds the sheets as tables and drops them, then
// resets the memory peak, takes a baseline and saves, so both ways are timed on the same data. The
// history's values are mostly fractions without a short decimal form, which gives the workbook
// long numbers to write.
constexpr std::size_t kSteps = 1000, kExchanges = 300, kInternal = 2400, kMetabolites = 150;

std::shared_ptr<morvex::MorvexResults> genome_scale_history() {
    auto h = std::make_shared<morvex::MorvexResults>();
    h->reserve(kSteps + 1);
    for (std::size_t step = 0; step <= kSteps; ++step) {
        morvex::MorvexResult r;
        // Over the run the volume goes from 1.0 to 2.0 and the pH from 7.0 to 6.5, so neither
        // series is constant.
        r.set_volume(1.0 + 0.001 * static_cast<double>(step));
        r.set_ph(7.0 - 0.0005 * static_cast<double>(step));
        // Values fall from 1/3 at the start for M0 to 1/1152 at the last step for M149.
        for (std::size_t m = 0; m < kMetabolites; ++m)
            r.metabolite_concentration().insert_or_assign("M" + std::to_string(m),
                                                          1.0 / static_cast<double>(step + m + 3));
        for (const char* name : {"Organism A", "Organism B"}) {
            r.biomass_concentration().insert_or_assign(name, 0.01 * static_cast<double>(step + 1));
            if (step == 0) continue;  // the start state has no flux results
            auto fba = std::make_shared<morvex::FBAResult>();
            fba->optimal_growth_rate = 0.5;
            fba->growth_status = "optimal";
            for (std::size_t k = 0; k < kExchanges; ++k) {
                // Gives thirds from -1 to 1. A zero goes into neither map, so every exchange is
                // missing at one step in seven.
                const double v = (static_cast<double>((k + step) % 7) - 3.0) / 3.0;
                if (v > 0) fba->uptake_fluxes.insert_or_assign("EX_" + std::to_string(k), v);
                else if (v < 0) fba->secretion_fluxes.insert_or_assign("EX_" + std::to_string(k), v);
            }
            // Changes with both reaction and step: k = 3 at step 4 gives 12 % 11 = 1, so -4/7. R_0
            // stays at -5/7, and zeros are stored.
            for (std::size_t k = 0; k < kInternal; ++k)
                fba->internal_fluxes.insert_or_assign("R_" + std::to_string(k),
                                                      (static_cast<double>((k * step) % 11) - 5.0) / 7.0);
            r.fba_results().insert_or_assign(name, fba);
        }
        h->insert_or_assign(static_cast<double>(step) * 0.1, r);
    }
    return h;
}

// The key must include its colon, as the number is parsed from right after it. The kernel counts
// in kB; a missing key gives 0.
std::size_t status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto h = genome_scale_history();
    const morvex::ExtractedSimulationResults e = morvex::extract_simulation_results(*h);
    // The process id keeps benches running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("torvalin_results_workbook_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "run.xlsx";

    // Counts rows times columns for each organism's two flux tables, whether or not a cell has a
    // flux.
    std::size_t cells = 0;
    for (const auto& [name, t] : e.exchange_fluxes) cells += t.size * t.columns.size();
    for (const auto& [name, t] : e.internal_fluxes) cells += t.size * t.columns.size();
    std::printf("results: %zu times, %zu flux cells\n", e.metabolites.size, cells);

    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t sheet_count = 0;
        {
            // The tables live only in this block, so they are destroyed before the memory baseline
            // is taken, and freeing them counts in their own time.
            const auto sheets = morvex::prepare_results_as_dataframes(e, morvex::ParameterSheets{});
            sheet_count = sheets.size();
        }
        // Ends the table timing and starts that of the save, which therefore includes resetting
        // the peak and reading the baseline.
        const auto prepared = std::chrono::steady_clock::now();
        reset_peak();
        // Read after the reset and before the save, since the memory added is the later peak minus
        // this.
        const std::size_t before = status_bytes("VmRSS:");
        morvex::save_final_results(e, morvex::ParameterSheets{}, path);
        const auto saved = std::chrono::steady_clock::now();
        const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        // The save makes the series' rows as it writes them; the same
        // sheets built whole as tables of cells are timed beside it.
        std::printf("save %.0f ms (the sheets as tables of cells %.0f ms), %zu sheets, file %.1f MB, "
                    "peak memory added %.0f MB%s\n",
                    ms(prepared, saved), ms(start, prepared), sheet_count,
                    static_cast<double>(fs::file_size(path)) / 1e6,
                    static_cast<double>(status_bytes("VmHWM:") - before) / 1e6,
                    ms(prepared, saved) < 5000.0 ? "" : "  -- over the 5 s goal");
    }
    fs::remove_all(dir);
    // A save over the goal is only marked in the printed line; the exit code stays 0.
    return 0;
}
