/*
 * Holds the task that writes one result's workbook in a worker, and ties each task name of the
 * three analyses to the function that runs it. A task gets only JSON, so the saving task rebuilds
 * the history and the parameters from its arguments before it extracts and saves.
 */
#include "morvex/analysis/high_throughput/high_throughput_tasks.h"

#include <mutex>

#include "morvex/analysis/high_throughput/batch/batch_analysis.h"
#include "morvex/analysis/high_throughput/high_throughput_analysis.h"
#include "morvex/analysis/high_throughput/ko/ko_analysis.h"
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_analysis.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/save/save_results.h"
#include "platform/core/errors.h"
#include "platform/process/task_registry.h"

namespace morvex {

namespace {

// A missing argument and one of the wrong kind give the same TypeError. The reference points into
// `arguments`, which must outlive it.
const std::string& text_argument(const nlohmann::json& arguments, const char* key) {
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string())
        throw platform::TypeError(std::string("The task argument '") + key + "' should be a text");
    return it->get_ref<const std::string&>();
}

}  // namespace

nlohmann::json save_results_task(const nlohmann::json& arguments) {
    if (!arguments.is_object()) throw platform::TypeError("The arguments of a saving task are not a mapping");
    auto it = arguments.find("morvex_results");
    if (it == arguments.end()) throw platform::KeyError("A saving task has no morvex_results");
    const auto morvex_results = morvex_results_from_json(*it);
    const auto parameters_loader = load_parameters_workbook(text_argument(arguments, "parameters_file"));
    save_final_results(extract_simulation_results(*morvex_results), *parameters_loader,
                       text_argument(arguments, "results_path"));
    // The workbook on disk is the whole outcome, so there is no record to send back.
    return nullptr;
}

void register_high_throughput_tasks() {
    static std::once_flag once;
    // Callers that arrive together wait until the registration is finished. If it throws, the flag
    // stays unset and the next call tries again.
    std::call_once(once, [] {
        platform::process::register_task(HighThroughputAnalysis::SAVE_RESULTS_TASK, save_results_task);
        platform::process::register_task(BatchAnalysis::RUN_ANALYSIS_TASK, BatchAnalysis::run_analysis_task);
        platform::process::register_task(KOAnalysis::RUN_KO_ANALYSIS_TASK, KOAnalysis::run_ko_analysis_task);
        platform::process::register_task(KOAnalysis::SAVE_KO_RUN_TASK, KOAnalysis::save_ko_run_task);
        platform::process::register_task(MultiStrainAnalysis::RUN_STRAIN_ANALYSIS_TASK,
                                         MultiStrainAnalysis::run_strain_analysis_task);
    });
}

}  // namespace morvex
