/*
 * Runs one community analysis per workbook of a batch folder in a process pool. The parent lists
 * the workbooks, makes the shared results folder and queues one task per workbook with settings
 * and paths as JSON; the worker rebuilds the analysis from that JSON, loads the workbook,
 * simulates and saves the outcome itself. Only success or an error text comes back, and the pool
 * callbacks turn it into the counters and messages of the parent's object. The pool must be closed
 * and joined before the error log is written, because the messages are complete only then.
 */
#include "morvex/analysis/high_throughput/batch/batch_analysis.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "morvex/analysis/high_throughput/file_names/file_names.h"
#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/save/save_results.h"
#include "platform/core/errors.h"

namespace morvex {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction is unsigned: for "a" and ".xlsx" it would
    // wrap to a huge position and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Slices off the derived part, so that the base constructor receives the common settings without
// the folder name.
BasicInputs basic_part(const BatchAnalysisInputs& inputs) { return static_cast<const BasicInputs&>(inputs); }

}  // namespace

// The base gets no models loader because each run builds its own from its workbook. Inherited
// methods that need one, create_results_dir and save_unique_results, therefore throw a ValueError
// on a batch object.
BatchAnalysis::BatchAnalysis(const BatchAnalysisInputs& batch_analysis_inputs)
    : HighThroughputAnalysis(nullptr, basic_part(batch_analysis_inputs)),
      batch_folder(batch_analysis_inputs.batch_folder) {
    total_analysis = 0;
}

std::vector<std::string> BatchAnalysis::list_parameters_files(const std::string& batch_folder_path) {
    std::error_code error;
    fs::directory_iterator entries(batch_folder_path, error);
    // A missing folder, or a path that is a file, is told apart from a folder that exists but
    // cannot be opened, for example for lack of permission.
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            throw platform::FileNotFoundError("Batch folder not found: " + batch_folder_path);
        throw platform::IOError("Cannot list the batch folder " + batch_folder_path + ": " + error.message());
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Both tests are needed: the lock file "~$run.xlsx" also ends in ".xlsx" and would
        // otherwise be queued as a workbook.
        if (!ends_with(name, ".xlsx") || name.rfind("~$", 0) == 0) continue;
        // With an error code the query returns false instead of throwing, so an entry whose kind
        // cannot be read is skipped and the listing goes on.
        std::error_code kind_error;
        if (!entry.is_regular_file(kind_error)) continue;
        names.push_back(name);
    }
    return names;
}

std::pair<std::string, int> BatchAnalysis::run_all_analysis(const ProgressCallback& update_callback,
                                                            const WarningCallback& /*warning_callback*/) {
    // The name becomes a folder of the batch data and of the batch results:
    // a name with a folder part would reach outside both.
    checked_file_name_part(batch_folder, "Batch folder");
    const std::string batch_folder_path = (fs::path(paths::batch_data_dir()) / batch_folder).string();
    const std::vector<std::string> parameters_files = list_parameters_files(batch_folder_path);
    total_analysis = static_cast<int>(parameters_files.size());
    if (total_analysis == 0) throw platform::ValueError("No parameters files found in the batch folder.");
    notify_analysis_start("Starting batch analysis for " + std::to_string(total_analysis) + " files", update_callback);
    // Made once, here in the parent, and sent to each task. A worker making its own would get a
    // different time stamp or suffix and scatter the results.
    const std::string batch_results_dir = create_batch_results_dir();
    {
        // Leaving this scope, normally or by a failure, ends the pool and its workers.
        auto pool = create_new_pool();
        const ResultCallback partial_update = get_partial_update_analysis_end(update_callback);
        // The settings are the same for the whole batch, so they are converted once and copied
        // into each task's arguments.
        const json inputs = basic_inputs_to_json(basic_inputs);
        for (const std::string& name : parameters_files) {
            const std::string parameters_file = (fs::path(batch_folder_path) / name).string();
            json arguments{{"inputs", inputs},
                           {"batch_folder", batch_folder},
                           {"parameters_file", parameters_file},
                           {"batch_result_dir", batch_results_dir}};
            // A run returns nothing. A worker that crashed, was killed or ran
            // out of time could not name its workbook, so the log does it.
            const std::string named = "Error in " + parameters_file + ":\n";
            // Success passes a null record, which is enough because this class's
            // notify_update_analysis_end only counts. On failure, a message that run_analysis has
            // already prefixed is kept as it is, and one from the pool itself gets the prefix, so
            // the workbook is named exactly once.
            pool->apply_async(
                RUN_ANALYSIS_TASK, std::move(arguments), [partial_update](const json&) { partial_update(nullptr); },
                [this, named](const std::string& message) {
                    update_error_analysis(message.rfind(named, 0) == 0 ? message : named + message);
                });
        }
        // close ends the submitting and join waits for the queued runs. The callbacks hold this
        // object's address and fill error_messages, which the return statement below reads.
        pool->close();
        pool->join();
    }
    return {write_errors_to_log(batch_results_dir), error_analysis};
}

void BatchAnalysis::run_analysis(const std::string& parameters_file, const std::string& batch_result_dir) const {
    try {
        auto parameters_loader = std::make_shared<ParametersLoaderExcel>(parameters_file);
        parameters_loader->load_all_parameters();
        ModelsLoader models_loader(*parameters_loader);
        models_loader.load_models_and_set_constraints();
        const auto morvex_analysis = create_morvex_analysis(models_loader);
        const std::shared_ptr<const MorvexResults> morvex_results = morvex_analysis->run_analysis();
        // The loader is kept in the record together with the history, and the same loader is then
        // passed to the save, so the workbook is not read a second time.
        const BatchResult batch_result = create_batch_result(parameters_file, morvex_results, parameters_loader);
        // The workbook's extension stays in its name: run.xlsx gives result_run.xlsx.
        const std::string results_path = batch_result_dir + "/result_" + batch_result.parameters_file_name();
        save_final_results(extract_simulation_results(batch_result.morvex_results()), *parameters_loader,
                           results_path);
    } catch (const std::exception& e) {
        throw std::runtime_error("Error in " + parameters_file + ":\n" + e.what());
    }
}

// Failed runs do not pass through here, so the count can stop short of the total: with 5 workbooks
// and one failure the last report is "Finished 4/5 analysis" at 80 percent.
void BatchAnalysis::notify_update_analysis_end(const ResultRecord& /*result*/,
                                               const ProgressCallback& update_callback) {
    ++finished_analysis;
    if (update_callback)
        update_callback("Finished " + std::to_string(finished_analysis) + "/" + std::to_string(total_analysis) +
                            " analysis",
                        progress_percentage(finished_analysis, total_analysis));
}

std::string BatchAnalysis::create_batch_results_dir() const {
    const std::string path =
        (fs::path(paths::batch_results_dir()) / (batch_folder + "_" + current_date_time_text())).string();
    return create_fresh_dir(path);
}

BatchResult BatchAnalysis::create_batch_result(const std::string& parameters_file,
                                               std::shared_ptr<const MorvexResults> morvex_results,
                                               std::shared_ptr<const ParametersLoader> parameters_loader) {
    // Only the last path component is kept, because run_analysis joins it to the results folder.
    return BatchResult(std::move(morvex_results), fs::path(parameters_file).filename().string(),
                       std::move(parameters_loader));
}

std::string BatchAnalysis::write_errors_to_log(const std::string& batch_results_dir) const {
    if (error_messages.empty()) return "";
    const std::string path = batch_results_dir + "/" + ERRORS_LOG_NAME;
    std::ofstream out(path, std::ios::trunc);
    if (!out) throw platform::IOError("Cannot write the error log " + path);
    for (const std::string& message : error_messages) out << message << "\n\n";
    // Closing flushes the buffer, so a write that fails only at that point, as on a full disk, is
    // still caught by the test after it.
    out.close();
    if (!out) throw platform::IOError("Cannot write the error log " + path);
    return path;
}

json BatchAnalysis::run_analysis_task(const json& arguments) {
    if (!arguments.is_object()) throw platform::TypeError("The arguments of a batch run are not a mapping");
    BatchAnalysisInputs inputs;
    // Assigns just the base part of the inputs; the folder name travels as a separate argument and
    // is set on the next line.
    static_cast<BasicInputs&>(inputs) = basic_inputs_from_json(arguments.at("inputs"));
    inputs.batch_folder = arguments.at("batch_folder").get<std::string>();
    const BatchAnalysis analysis(inputs);
    analysis.run_analysis(arguments.at("parameters_file").get<std::string>(),
                          arguments.at("batch_result_dir").get<std::string>());
    // Null stands for "done": the parent's success callback ignores the value, and a failure
    // arrives as an exception instead.
    return nullptr;
}

}  // namespace morvex
