#pragma once
// The worker entry: what this executable runs when a pool starts it with
// "--multiprocessing-fork" and its key=value settings.

#include <map>
#include <string>

namespace platform::process {

inline constexpr const char* kWorkerFlag = "--multiprocessing-fork";

// True when the command line asks for the worker entry.
bool is_worker_command_line(int argc, char** argv);

// Runs tasks read from the inherited pipes until the parent closes them or
// the task limit is reached. Returns the process exit code: 0 after a clean
// end, 2 when the command line carries no valid inherited pipe handle.
int run_worker(int argc, char** argv);

// The settings this worker was started with (empty outside a worker).
const std::map<std::string, std::string>& worker_settings();

// Whether this process was started as a pool worker, known from its command
// line before run_worker has run.
bool in_worker_process();

}  // namespace platform::process
