#pragma once
// The tasks of the high-throughput analyses, registered in the pool's task
// registry by name. Every executable that starts an analysis pool calls
// register_high_throughput_tasks() before its worker entry, so its workers
// can run them (registration at static initialisation would be dropped by
// the linker from a static library).

#include <nlohmann/json.hpp>

namespace morvex {

// Registers every analysis's tasks; later calls do nothing.
void register_high_throughput_tasks();

// The saving task: {"morvex_results", "parameters_file", "results_path"}.
// The parameters loader is rebuilt from its workbook in the worker, the
// history extracted and its results workbook written at the path.
nlohmann::json save_results_task(const nlohmann::json& arguments);

}  // namespace morvex
