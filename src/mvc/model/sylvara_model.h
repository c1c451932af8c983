#pragma once
// The GUI model: one window run of the simulation driver from the window's
// inputs, the results record of the last successful run, and the results
// workbook written and read back for comparison.
//
// Threads: run_simulation runs on the view's pool thread, one run at a
// time; everything else on the GUI thread. last_results is replaced on the
// pool thread and read on the GUI thread, so it is an atomic shared
// pointer: a reader sees the previous record or the new one, never a torn
// pointer. request_stop may be called from any thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/value.h"
#include "src/mvc/controller/sylvara_model_controller.h"
#include "src/mvc/view/sylvara_window.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/extract_results.h"

namespace sylvara::mvc {

using ResultsPtr = std::shared_ptr<const SylvaraResults>;

inline constexpr const char* NO_RESULTS_TO_EXPORT = "No simulation results available to export.";
inline constexpr const char* RUN_STOPPED = "The simulation was stopped before it finished.";

class SylvaraModel {
public:
    // Progress as the controller takes it: message, whole percentage, colour.
    using UpdateCallback = std::function<void(const std::string&, int, const std::string&)>;
    // A run's results and the comparison results, always none after a run.
    using RunResults = std::pair<ResultsPtr, ResultsPtr>;

    explicit SylvaraModel(SylvaraModelController& controller);

    // Reads the master file named by inputs.config_file, writes the inputs
    // into it (update_simulation_config), builds the driver from it, runs
    // it and extracts its record, which then replaces last_results. Any
    // failure propagates and leaves last_results as it was; a stop ends the
    // run with a CancelledError. The master file is never written.
    RunResults run_simulation(const SylvaraInputs& inputs);

    // Writes one run's inputs into the parsed master configuration, in
    // place. Time grid: simulation.simulation_time in days on the grid
    // "day", in hours otherwise. The infection time, the priming times and
    // the water-stress days are written as whole step indices of that grid
    // (hours on the hourly grid, half-day periods on the grid "day").
    // Missing pathogen, priming, water_stress, water_balance (and, when the
    // switch is ticked, morvex) sections are added; one that is present but
    // no mapping is a TypeError naming it; no simulation section, or no data
    // section when a weather file or regulatory output is asked for, is a
    // KeyError. The window can only switch regulatory output on and the
    // microbiota off.
    void update_simulation_config(platform::Value& simulation_config, const SylvaraInputs& inputs) const;

    // Writes `results`, or else the last results, to a results workbook;
    // with neither, a ValueError NO_RESULTS_TO_EXPORT and nothing written.
    void export_results_to_excel(const std::string& file_path, ResultsPtr results = nullptr) const;
    // The record of a results workbook; last_results is not touched.
    ResultsPtr load_comparison_results(const std::string& file_path) const;

    // Stops the run under way, or the next one to start, at its next step.
    // The request is cleared when that run ends.
    void request_stop() noexcept;

    SylvaraModelController& controller;
    // The controller's update_view_status; the driver reaches it through
    // the stop check, which also makes its percentages whole.
    const UpdateCallback update_callback;
    // None until a run has succeeded.
    std::atomic<ResultsPtr> last_results;
    // Where the driver's timing lines and the workbook writer's lines go.
    std::ostream* out;

private:
    ProgressCallback driver_progress();

    std::atomic<bool> stop_requested_{false};
};

// The driver's percentage made whole by truncation toward zero: 99.9 -> 99.
// Values outside 0-100 pass on unchanged but truncated; beyond the range of
// an int they saturate, and a NaN gives -1.
int whole_percentage(double percent) noexcept;

// The results folder of regulatory output stamped `stamp`, against the
// master file's folder: "../../Results/Zazed_Ezez_<stamp>", or the first of
// "<that>_2", "<that>_3", ... that does not exist yet, so that a second run
// within the same second keeps the first one's files.
std::string regulatory_results_dir(const std::filesystem::path& master_folder, const std::string& stamp);

// This moment in local time as "%Y%m%d_%H%M%S".
std::string local_timestamp();

}  // namespace sylvara::mvc
