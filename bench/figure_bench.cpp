// figure_bench SNAPSHOT [OUTPUT_DIR]: writes the whole figure set of a saved
// run, as the driver does at the end of it, and prints
//   files, total_ms, slowest_file, slowest_ms, second_file, second_ms,
//   third_file, third_ms, snapshot_rss_mb, peak_rss_mb
// as "name value" lines: snapshot_rss_mb is what the process holds with the
// snapshot loaded, peak_rss_mb the most it held at any time. The set is drawn on the run's grid with its
// microbial biomass and start day, and with the exudate table
// "Results_for_Exudate.csv" when it lies beside the snapshot. Without
// OUTPUT_DIR a temporary folder takes the figures and is removed after.
// A plain main: one set is one measurement.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/memory_use.h"
#include "platform/figure/gui_application.h"
#include "platform/workbook/csv.h"
#include "src/utilities/export_exudate.h"
#include "src/utilities/plot_tools/load_pickle.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace fs = std::filesystem;

namespace {

using bench::peak_rss_mb;
using bench::current_rss_mb;

// The exudate table as the run wrote it.
std::optional<sylvara::ExudateTable> read_exudate_table(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    const platform::Table csv = platform::read_csv(path);
    sylvara::ExudateTable table;
    const std::size_t start = csv.column(sylvara::EXUDATE_TIME_START), end = csv.column(sylvara::EXUDATE_TIME_END),
                      rate = csv.column(sylvara::EXUDATE_RATE), conc = csv.column(sylvara::EXUDATE_CONCENTRATION);
    for (std::size_t r = 0; r < csv.row_count(); ++r) {
        table.time_start.push_back(static_cast<std::int64_t>(csv.at(r, start).as_number()));
        table.time_end.push_back(static_cast<std::int64_t>(csv.at(r, end).as_number()));
        table.volume_increase.push_back(csv.at(r, rate).as_number());
        table.exudate_concentration.push_back(csv.at(r, conc).as_number());
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const auto app = platform::figure::make_offscreen_gui_application(argc, argv);
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: figure_bench SNAPSHOT [OUTPUT_DIR]\n";
        return 2;
    }
    const fs::path snapshot = argv[1];
    const bool temporary = argc < 3;
    const fs::path output =
        temporary ? fs::temp_directory_path() / ("torvalin_figure_bench_" + std::to_string(getpid())) : fs::path(argv[2]);
    std::streambuf* const console = std::cout.rdbuf();
    try {
        const sylvara::SnapshotEntries entries = sylvara::load_pickle(snapshot);
        if (!entries.topology_model) {
            std::cerr << "figure_bench: " << snapshot.string() << " holds no topology model\n";
            return 1;
        }
        const std::optional<sylvara::ExudateTable> exudate =
            read_exudate_table(snapshot.parent_path() / sylvara::EXUDATE_FILE_NAME);
        // The loaded snapshot as it stays in memory; the reading's own peak
        // is gone by then.
        const double snapshot_rss = current_rss_mb();

        std::vector<std::pair<std::string, double>> times;
        // The overlay's warnings about a missing measured-data sheet would
        // mix with the "name value" lines.
        std::ostringstream warnings;
        std::cout.rdbuf(warnings.rdbuf());
        const auto start = std::chrono::steady_clock::now();
        sylvara::_generate_plots_reporting(
            [&](const sylvara::FigureSpec&, const fs::path& path, double ms) {
                times.emplace_back(fs::relative(path, output).string(), ms);
            },
            entries.arrays, output, entries.topology_model->model(), entries.development_results,
            entries.steps_per_day.value_or(24), exudate ? &*exudate : nullptr, &entries.arrays.microorganism_biomass,
            entries.morvex_start_day);
        const double total_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::cout.rdbuf(console);

        std::sort(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::printf("files %zu\n", times.size());
        std::printf("total_ms %.1f\n", total_ms);
        const char* names[] = {"slowest", "second", "third"};
        for (std::size_t i = 0; i < 3 && i < times.size(); ++i) {
            std::printf("%s_file %s\n", names[i], times[i].first.c_str());
            std::printf("%s_ms %.1f\n", names[i], times[i].second);
        }
        std::printf("snapshot_rss_mb %.1f\n", snapshot_rss);
        std::printf("peak_rss_mb %.1f\n", peak_rss_mb());
    } catch (const std::exception& e) {
        std::cout.rdbuf(console);
        std::cerr << "figure_bench: " << e.what() << '\n';
        if (temporary) fs::remove_all(output);
        return 1;
    }
    if (temporary) fs::remove_all(output);
    return 0;
}
