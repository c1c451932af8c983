#pragma once
// The frame the batch, knock-out and multi-strain analyses share: the
// counters and lists that follow their tasks, the pool of worker processes
// their tasks run in, the creation of one community run, the notices to the
// caller's callbacks and the log, and the results folder and parallel saving
// of the unique results.
//
// Every analysis runs the same way: count the tasks, give the start notice,
// open a pool, submit one task per run, close and join the pool, then its
// own closing steps. A task runs in a worker process on what its message
// carries (workbook paths, inputs, the gene or strain), never on the parent's
// objects; only its result record or its failure's message comes back.
//
// The result and error callbacks run in the calling process, one at a time,
// on the pool's delivery thread; they are the only writers of the counters
// and lists while the pool runs, and the caller reads them after the join,
// so no lock is taken. The object keeps no callback of its own.
//
// `run_all_analysis` is each analysis's own: they return different things
// (the batch its error log and failure count, the multi-strain analysis its
// workbook paths), so the frame cannot declare one signature for them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/analysis/basic_inputs.h"
#include "morvex/analysis/high_throughput/high_throughput_result.h"
#include "morvex/analysis/morvex_analysis.h"
#include "morvex/model_setup/models_loader.h"
#include "platform/core/ordered_map.h"
#include "platform/process/process_pool.h"

namespace morvex {

class HighThroughputAnalysis {
public:
    using ResultRecord = std::shared_ptr<const HighThroughputResult>;
    // A task's result record (null for a task that returns nothing).
    using ResultCallback = std::function<void(const ResultRecord&)>;
    using SaveResultCallback = std::function<void(const std::optional<std::string>&)>;

    // One distinct run result and the analysis entities (genes, "WT") whose
    // runs gave it.
    struct UniqueResult {
        std::shared_ptr<const MorvexResults> morvex_results;
        std::set<std::string> analysis_entities;
    };
    // Result file name to the entities of one unique result, in file order.
    using ResultsFileToAnalysisEntities = platform::OrderedMap<std::string, std::set<std::string>>;

    // Tasks a worker runs at most before a fresh one takes its place.
    static constexpr std::size_t MAX_TASKS_PER_CHILD = 5;
    // The pool task that writes one unique result's workbook.
    static constexpr const char* SAVE_RESULTS_TASK = "high_throughput.save_results";

    // `models_loader` may be null (the batch builds one per task) and is not
    // owned. A relative MORVEX_ROOT is made absolute here, once, so the
    // workers resolve the folders the parent does whatever their start.
    HighThroughputAnalysis(ModelsLoader* models_loader, BasicInputs basic_inputs);
    virtual ~HighThroughputAnalysis() = default;
    HighThroughputAnalysis(const HighThroughputAnalysis&) = delete;
    HighThroughputAnalysis& operator=(const HighThroughputAnalysis&) = delete;

    ModelsLoader* models_loader;
    BasicInputs basic_inputs;
    int total_analysis = 0;
    int finished_analysis = 0;
    int error_analysis = 0;
    std::vector<std::string> error_messages;
    std::vector<ResultRecord> results;
    int generated_results = 0;
    int error_generated_results = 0;
    // In the order the distinct results were first met.
    std::vector<UniqueResult> unique_results;
    int generated_unique_results = 0;
    // A task running longer fails and its worker is killed and replaced;
    // none by default.
    std::optional<std::chrono::milliseconds> task_time_limit;

    // Groups `results` into `unique_results` where the analysis groups them.
    virtual void extract_unique_results() = 0;

    // A community run on `models_loader` (not the field) with the frame's
    // inputs, and a fresh pH calculator when they ask for pH: the sheet "ph"
    // is read again for each run, and its value errors pass.
    std::unique_ptr<MorvexAnalysis> create_morvex_analysis(ModelsLoader& models_loader) const;

    // A pool of get_threads_to_use() workers, each replaced after
    // MAX_TASKS_PER_CHILD tasks.
    std::unique_ptr<platform::process::ProcessPool> create_new_pool() const;
    // Half the logical processors, truncated, 4 when none are reported,
    // never less than 1; logs "Found {max_threads} threads, using
    // {threads_to_use} threads.".
    int get_threads_to_use() const;
    // The same for a given count ("None" in the log when absent).
    static int threads_to_use_for(std::optional<unsigned> max_threads);

    ResultsFileToAnalysisEntities get_results_file_to_analysis_entities(const std::string& prefix) const;
    // {results_dir}/{workbook name without ".xlsx"}_{%Y-%m-%d_%H-%M-%S}{suffix},
    // created with its parents; a folder already there (another analysis in
    // the same second) gets "_2", "_3", ... so no two analyses share one.
    std::string create_results_dir(const std::string& suffix) const;
    // One saving task per file in a pool of its own; returns once every file
    // is written or has failed.
    void save_unique_results(const ResultsFileToAnalysisEntities& results_file_to_analysis_entities,
                             const std::string& results_dir, const ProgressCallback& update_callback = {});
    SaveResultCallback get_partial_update_save_results(const ProgressCallback& update_callback = {});
    void notify_update_save_results(const std::optional<std::string>& result,
                                    const ProgressCallback& update_callback = {});

    ResultCallback get_partial_update_analysis_end(const ProgressCallback& update_callback = {});
    virtual void notify_update_analysis_end(const ResultRecord& result, const ProgressCallback& update_callback = {});
    void notify_analysis_start(const std::string& message, const ProgressCallback& update_callback = {}) const;
    void notify_analysis_end_errors(const WarningCallback& warning_callback = {}) const;
    void update_error_analysis(const std::string& exception);
    void notify_error_save_results(const std::string& exception);

    // Submits the registered task `task_name`: its record, decoded by
    // decode_task_result, reaches `partial_update`; its failure reaches
    // update_error_analysis.
    void submit_task(platform::process::ProcessPool& pool, const std::string& task_name, nlohmann::json arguments,
                     const ResultCallback& partial_update);
    // The record a task sent back; a plain HighThroughputResult here, null
    // for a task that returns nothing. The analyses decode their own kinds.
    virtual ResultRecord decode_task_result(const nlohmann::json& result) const;

    // done / total in double precision, times 100, truncated: 29 of 100 gives 28.
    static int progress_percentage(int done, int total);
};

// The inputs record as a task carries it, and back (TypeError or KeyError
// naming the field).
nlohmann::json basic_inputs_to_json(const BasicInputs& inputs);
BasicInputs basic_inputs_from_json(const nlohmann::json& message);

// The local time now as "%Y-%m-%d_%H-%M-%S".
std::string current_date_time_text();
// Creates `path` with its parents; when something is already there, the
// first free "{path}_2", "{path}_3", ... instead. Returns the folder made.
std::string create_fresh_dir(const std::string& path);

// A relative MORVEX_ROOT becomes absolute against the working directory.
void make_morvex_root_absolute();

}  // namespace morvex
