// figure_check DATA_DIR [--days N]: runs every bundled master configuration
// (DATA_DIR/simulation_config*.yaml) for N days (default 20) on the hourly
// and on the day-and-night grid, each into a temporary results folder with
// the figure set installed, and checks that each writes its set: every
// figure but the microbiota (drawn only on the day-and-night grid with the
// microbiota on) and the water-balance diagnostics (only with the water
// balance on). One line per run; a failure prints "figure_check: " and why,
// and the exit status is 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/yaml_io.h"
#include "platform/figure/gui_application.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace fs = std::filesystem;

namespace {

// A missing section, a section that is not a map, a missing key and a value that is not a boolean
// all count as switched off. The order of the tests matters, as each one guards the access after
// it.
bool enabled(const platform::Value& config, const char* section) {
    const platform::Value* s = config.find(section);
    if (s == nullptr || !s->is_map()) return false;
    const platform::Value* e = s->find("enabled");
    return e != nullptr && e->is_bool() && e->as_bool();
}

// Paths are relative to `folder` with forward slashes, the same form check() builds for the
// expected files, so the two sets compare as plain strings. A folder that does not exist makes the
// iterator throw, which check() reports as the run's problem.
std::set<std::string> images_below(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jpg")
            out.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return out;
}

// The check of one configuration on one grid; empty when it holds.
std::string check(const fs::path& config_file, const std::string& grid, int days, std::size_t& files) {
    const platform::Value config = platform::load_yaml_file(config_file);
    const bool microbiota = grid == "day" && enabled(config, "morvex");
    const bool water = enabled(config, "water_balance");
    // Process id, configuration and grid in the name keep runs apart. The folder is cleared first
    // because an image left by an earlier process with the same id could hide a missing figure or
    // show up as an unexpected one.
    const fs::path folder = fs::temp_directory_path() / ("torvalin_figure_check_" + std::to_string(getpid()) + "_" +
                                                         config_file.stem().string() + "_" + grid);
    fs::remove_all(folder);
    // The simulation time counts hours on the hourly grid and days on the other: 20 days become
    // 480 or 20.
    const int length = grid == "day" ? days : days * 24;
    const platform::Value override_ = platform::parse_yaml(
        "{simulation: {simulation_time: " + std::to_string(length) + ", time_step_type: " + grid +
        "}, output: {plot: true}, data: {results_dir: '" + folder.string() + "/'}}");
    std::string problem;
    try {
        auto driver = sylvara::Sylvara::from_config(config_file.string(), std::nullopt, override_);
        std::ostringstream console;
        driver->out = &console;
        // The overlay's warnings about the measured data are not the point.
        std::streambuf* const saved = std::cout.rdbuf(console.rdbuf());
        try {
            driver->run_simulation();
        } catch (...) {
            // std::cout has to get its own buffer back on both ways out, since `console` is
            // destroyed at the end of the outer try block and std::cout would be left writing to a
            // dead buffer. The exception goes on to the outer handler.
            std::cout.rdbuf(saved);
            throw;
        }
        std::cout.rdbuf(saved);
        std::set<std::string> expected;
        for (const sylvara::FigureSpec& spec : sylvara::figure_set()) {
            // Figures 2 and 14 are the conditional ones, so these numbers must stay in step with
            // figure_set().
            if (spec.number == 2 && !microbiota) continue;
            if (spec.number == 14 && !water) continue;
            const std::string sub(sylvara::folder_name(spec.folder));
            // A figure without a subfolder gets no slash in front, as "/name" would never equal a
            // relative path.
            expected.insert(sub.empty() ? std::string(spec.file) : sub + "/" + std::string(spec.file));
        }
        const std::set<std::string> written = images_below(folder);
        files = written.size();
        // Comparing in both directions catches a figure drawn when its module is off as well as
        // one that was not drawn. The findings add up in one string, each starting with a space
        // because main() prints it straight after a colon.
        for (const std::string& file : expected) {
            if (!written.count(file)) problem += " missing " + file + ";";
        }
        for (const std::string& file : written) {
            if (!expected.count(file)) problem += " unexpected " + file + ";";
        }
    } catch (const std::exception& e) {
        problem = std::string(" ") + e.what();
    }
    // Reached after failures too; the findings are already text, so the images are no longer
    // needed.
    fs::remove_all(folder);
    return problem;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    const auto app = platform::figure::make_offscreen_gui_application(argc, argv);
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: figure_check DATA_DIR [--days N]\n";
        return 2;
    }
    int days = 20;
    if (argc == 4) {
        // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" are all turned away
        // by the one comparison.
        if (std::string(argv[2]) != "--days" || std::atoi(argv[3]) < 1) {
            std::cerr << "usage: figure_check DATA_DIR [--days N]\n";
            return 2;
        }
        days = std::atoi(argv[3]);
    }
    std::vector<fs::path> configs;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("simulation_config") && entry.path().extension() == ".yaml") configs.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the report the same from run to run.
    std::sort(configs.begin(), configs.end());
    // No configurations counts as a failure, otherwise a mistyped folder would pass with nothing
    // checked.
    if (configs.empty()) {
        std::cout << "figure_check: no simulation_config*.yaml in " << argv[1] << '\n';
        return 1;
    }
    sylvara::install_figure_set();
    int failures = 0;
    for (const fs::path& config : configs) {
        for (const std::string grid : {"hour", "day"}) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t files = 0;
            const std::string problem = check(config, grid, days, files);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (problem.empty()) {
                std::printf("%-48s %-4s %2zu files  %.1f s\n", config.filename().c_str(), grid.c_str(), files, seconds);
            } else {
                std::printf("figure_check: %s on the grid %s:%s\n", config.filename().c_str(), grid.c_str(),
                            problem.c_str());
                // A failure is counted and the loop goes on, so one call reports on every
                // configuration and grid before the exit status is set.
                ++failures;
            }
            // Flushed after each run so that progress shows at once through a pipe and finished
            // results survive a crash in a later run.
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
