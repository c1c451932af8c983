#pragma once
// The batch analysis: one community run per parameters workbook of a batch
// folder, each a task of the frame's pool. Every successful run writes its
// results workbook "result_{workbook}" into one time-stamped batch results
// folder, inside its worker; the failed runs' messages go to "1.errors.log"
// in that folder. Nothing of a run comes back but its failure's message.
//
// The workbooks are the regular files of the folder, one level deep, whose
// names end in ".xlsx" (exactly so: ".XLSX" does not count), in the order
// the file system lists them; sub-folders and office lock files ("~$...")
// are no workbooks and are passed over.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/high_throughput/batch/batch_result.h"
#include "morvex/analysis/high_throughput/high_throughput_analysis.h"

namespace morvex {

// The inputs of a batch: every run's settings, and the name of the batch
// folder inside the batch data folder.
struct BatchAnalysisInputs : BasicInputs {
    std::string batch_folder;
};

class BatchAnalysis : public HighThroughputAnalysis {
public:
    // The pool task of one run: {"inputs", "batch_folder", "parameters_file", "batch_result_dir"}.
    static constexpr const char* RUN_ANALYSIS_TASK = "batch_analysis.run_analysis";
    static constexpr const char* ERRORS_LOG_NAME = "1.errors.log";

    explicit BatchAnalysis(const BatchAnalysisInputs& batch_analysis_inputs);

    std::string batch_folder;

    // Runs the batch; returns the error log's path ("" when no run failed)
    // and the number of failed runs. ValueError "No parameters files found
    // in the batch folder." before any notice or folder when there is no
    // workbook. `warning_callback` is never called.
    std::pair<std::string, int> run_all_analysis(const ProgressCallback& update_callback = {},
                                                 const WarningCallback& warning_callback = {});
    // One run, in a worker: loads the workbook, runs the community and saves
    // its results workbook. Any failure becomes a RuntimeError
    // "Error in {parameters_file}:\n{message}".
    void run_analysis(const std::string& parameters_file, const std::string& batch_result_dir) const;
    // Counts the run and reports "Finished {k}/{n} analysis"; keeps no result.
    void notify_update_analysis_end(const ResultRecord& result, const ProgressCallback& update_callback = {}) override;
    // {batch results}/{batch_folder}_{%Y-%m-%d_%H-%M-%S}, made fresh: a
    // folder already there gets "_2", "_3", ...
    std::string create_batch_results_dir() const;
    static BatchResult create_batch_result(const std::string& parameters_file,
                                           std::shared_ptr<const MorvexResults> morvex_results,
                                           std::shared_ptr<const ParametersLoader> parameters_loader);
    void extract_unique_results() override {}
    // Writes every failed run's message followed by "\n\n"; returns the
    // log's path, or "" without a file when no run failed.
    std::string write_errors_to_log(const std::string& batch_results_dir) const;

    // The batch folder's workbook names, in listing order. FileNotFoundError
    // naming a folder that does not exist.
    static std::vector<std::string> list_parameters_files(const std::string& batch_folder_path);
    // The worker side of RUN_ANALYSIS_TASK.
    static nlohmann::json run_analysis_task(const nlohmann::json& arguments);
};

}  // namespace morvex
