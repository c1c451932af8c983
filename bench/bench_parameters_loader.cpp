// Loading a microbial parameters workbook with 10,000 feed rows: half
// exudate feeds, half regular feeds spread over ten metabolite sheets. The
// goal is under a second for the whole set-up (checks and every sheet).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/workbook/workbook_writer.h"

namespace {

using platform::Cell;
using platform::Table;

// Writes one large workbook to the temporary folder, then times loading it again and again. The
// writer gathers named tables in memory and saves them in one go; the benchmark calls it before
// its loop, silences standard output while loading, and restores the output and deletes the file
// afterwards. Only the load, with the release of what it returned, falls inside the timed loop.
constexpr int kFeedRows = 10000;
constexpr int kFeedSheets = 10;

std::string write_workbook() {
    const auto path = std::filesystem::temp_directory_path() / ("morvex_bench_" + std::to_string(::getpid()) + ".xlsx");
    std::vector<std::pair<std::string, Table>> sheets;
    // Each row must hold its cells in the order of the columns given beside it, with an empty Cell
    // where a column does not apply.
    const auto add = [&](const std::string& name, const std::vector<std::string>& columns,
                         std::vector<std::vector<Cell>> rows) {
        Table t = Table::with_columns(columns);
        for (auto& row : rows) t.add_row(std::move(row));
        sheets.emplace_back(name, std::move(t));
    };
    add("Simulation", {"solver"}, {{Cell::text("glpk")}});
    add("environment", {"Metabolite", "Initial concentration (mmol/L)", "Type", "Target / Source"},
        {{Cell::text("root_exudate_e"), Cell::real(5.0), Cell::text("variable"), Cell::integer(2)},
         {Cell::text("o2_e"), Cell::real(0.25), Cell::text("constant"), Cell::integer(0)}});
    add("organisms",
        {"Organism Name", "Biomass_concentration (gDW/L)", "Growth_rate_max", "Death_rate", "NGAM (ATPM)",
         "Efflux factor", "Used", "Model file name", "Model constraints file name"},
        {{Cell::text("E. coli"), Cell::real(0.01), Cell::real(0.87), Cell::real(0.01), Cell::real(8.39),
          Cell::real(1.0), Cell::boolean(true), Cell::text("e_coli_core.xml"), Cell::text("e.xlsx")}});
    add("Initial volume", {"Initial volume (L)"}, {{Cell::real(1.0)}});
    std::vector<std::vector<Cell>> feeds;
    for (int i = 0; i < kFeedRows; ++i) {
        // Row i runs from hour i to hour i + 1, so feeds follow one another without overlapping.
        // Even rows leave the feed name empty and carry their own concentration and metabolite;
        // odd rows name a sheet instead, as row 13 does with "feed 3" (13 % 10).
        const double start = i;
        if (i % 2 == 0)
            feeds.push_back({Cell(), Cell::real(start), Cell::real(start + 1), Cell::real(0.5), Cell::text("absolute"),
                             Cell::real(3.0), Cell::text("root_exudate_e")});
        else
            feeds.push_back({Cell::text("feed " + std::to_string(i % kFeedSheets)), Cell::real(start),
                             Cell::real(start + 1), Cell::real(1.0), Cell::text("current"), Cell(), Cell()});
    }
    add("Feeds",
        {"Feed", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current", "Exudate concentration (mmol/L)",
         "Exudate name"},
        std::move(feeds));
    // These names must match the ones the odd feed rows build. The glucose value differs per
    // sheet: sheet 3 holds 10 + 3 = 13.
    for (int s = 0; s < kFeedSheets; ++s)
        add("feed " + std::to_string(s), {"Metabolite", "Metabolite concentration (mmol/L)"},
            {{Cell::text("glc__D_e"), Cell::real(10.0 + s)}, {Cell::text("nh4_e"), Cell::real(2.0)}});
    add("Effluxes", {"Efflux", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current"},
        {{Cell::text("out"), Cell::real(0.0), Cell::real(100.0), Cell::real(1.0), Cell::text("starting")}});
    // No rows are passed, so this sheet has its headings only.
    add("Regulatory network", {"Regulatory network file", "Initial values file"}, {});
    std::vector<platform::SheetToWrite> to_write;
    for (const auto& [name, table] : sheets) to_write.push_back({name, table});
    platform::write_workbook(path, to_write);
    return path.string();
}

void BM_LoadParametersWorkbookWith10000Feeds(benchmark::State& state) {
    morvex::paths::load_settings();
    const std::string path = write_workbook();
    // The loader logs every feed; the lines go nowhere while it is timed.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, so it can be put back after descriptor 1
    // points to /dev/null. The flush comes first, or text already buffered would be lost there
    // too.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::size_t feeds = 0;
    for (auto _ : state) {
        auto loader = morvex::load_parameters_workbook(path);
        // Overwritten on each pass; the last count is reported below, so a change in the number of
        // feeds loaded shows beside the time.
        feeds = loader->feeds().size();
        benchmark::DoNotOptimize(loader);
    }
    // Flushing before the restore sends lines still buffered to /dev/null; in the other order they
    // would appear among the results.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    // The library may call this function several times while it settles on an iteration count, and
    // each call writes and removes its own workbook.
    std::filesystem::remove(path);
    state.counters["feeds"] = static_cast<double>(feeds);
}
BENCHMARK(BM_LoadParametersWorkbookWith10000Feeds)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
