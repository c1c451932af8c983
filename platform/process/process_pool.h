#pragma once
// A pool of worker processes of this same executable. Each worker is the
// executable re-started with "--multiprocessing-fork", talks to the pool
// over two inherited pipes, runs at most `max_tasks_per_child` tasks and is
// then replaced. Results and failures reach the callbacks on the pool's one
// delivery thread, in the order tasks end.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::process {

struct PoolOptions {
    std::size_t max_tasks_per_child = 5;
    // The image the workers run; it must have the worker entry.
    std::string executable = "/proc/self/exe";
    // Extra key=value settings on every worker's command line.
    std::map<std::string, std::string> settings;
    // A task still running this long after it was handed to its worker
    // fails, and its worker is killed and replaced; none when absent.
    std::optional<std::chrono::milliseconds> task_time_limit;
};

class ProcessPool {
public:
    using ResultCallback = std::function<void(const nlohmann::json& result)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    // `processes` must be at least 1 (ValueError otherwise).
    explicit ProcessPool(std::size_t processes, PoolOptions options = {});
    // Terminates: running workers are killed, queued tasks dropped.
    ~ProcessPool();
    ProcessPool(const ProcessPool&) = delete;
    ProcessPool& operator=(const ProcessPool&) = delete;

    // Queues the registered task `name`; returns at once. A task that cannot
    // end normally (its worker crashed, was killed, sent a damaged message or
    // ran past the time limit) reaches `on_error`; one that ended well reaches
    // `on_result` only. A callback that throws loses only its own notice.
    void apply_async(const std::string& name, nlohmann::json arguments, ResultCallback on_result,
                     ErrorCallback on_error);
    // No more tasks after this.
    void close();
    // After close(): waits until every task has ended, every callback has
    // run and every worker has exited.
    void join();
    // Kills every worker at once and drops tasks not yet ended.
    void terminate();

    std::size_t processes() const;
    // The workers alive now.
    std::vector<pid_t> worker_pids() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The pool size for this machine: half the logical processors the system
// reports, truncated, 4 when it reports none, and never less than 1.
int threads_to_use(std::optional<unsigned> logical_processors);
// Same, with the count the operating system reports now.
int get_threads_to_use();
// The count the operating system reports, absent when it reports none.
std::optional<unsigned> logical_processor_count();

}  // namespace platform::process
