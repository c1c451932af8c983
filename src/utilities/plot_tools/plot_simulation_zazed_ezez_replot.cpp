// Redrawing the figure set of a saved run from its snapshot, for developers
// who change a figure; nothing in the window reaches it.
#include <exception>
#include <new>

#include "platform/core/errors.h"
#include "src/utilities/plot_tools/load_pickle.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fs = std::filesystem;

namespace {

// A snapshot that does not say its grid was written on the hourly one.
constexpr std::int64_t DEFAULT_STEPS_PER_DAY = 24;

}  // namespace

bool generate_plots_from_pickle(const fs::path& pickle_file_path, const std::optional<fs::path>& output_dir,
                                std::ostream& out) {
    const SnapshotEntries entries = load_pickle(pickle_file_path);
    // A bare file name lies in the working directory.
    const fs::path folder = output_dir ? *output_dir : pickle_file_path.parent_path();
    const fs::path target = folder.empty() ? fs::path(".") : folder;
    std::error_code error;
    fs::create_directories(target, error);
    if (error) {
        throw platform::IOError("Cannot create the output folder " + platform::quoted_text(target.string()) + ": " +
                                error.message());
    }
    if (!entries.topology_model) {
        out << "Error: No topology model found in pickle file. Cannot generate plots.\n";
        return false;
    }
    // Drawn on the run's own grid; the snapshot keeps no exudate table, so
    // the exudate and microbiota figures are left out.
    generate_plots(entries.arrays, target, entries.topology_model->model(), entries.development_results,
                   entries.steps_per_day.value_or(DEFAULT_STEPS_PER_DAY));
    out << "Plots generated and saved to: " << target.string() << '\n';
    return true;
}

int replot_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    constexpr const char* USAGE = "usage: replot_figures SNAPSHOT [OUTPUT_DIR]\n";
    if (argc < 2 || argc > 3) {
        err << USAGE;
        return 2;
    }
    // An empty folder name would put the set into the working directory.
    if (argc == 3 && argv[2][0] == '\0') {
        err << "replot_figures: OUTPUT_DIR is empty; leave it out to write beside the snapshot\n" << USAGE;
        return 2;
    }
    const fs::path snapshot = argv[1];
    std::optional<fs::path> output_dir;
    if (argc == 3) output_dir = fs::path(argv[2]);
    try {
        return generate_plots_from_pickle(snapshot, output_dir, out) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        out << "Error generating plots: out of memory while reading or drawing " << snapshot.string() << '\n';
    } catch (const std::exception& e) {
        out << "Error generating plots: " << e.what() << '\n';
    }
    return 1;
}

}  // namespace sylvara
