// Parallel efficiency of the batch analysis: a batch of E. coli glucose
// batch workbooks run by the batch's own task on 1, 2, 4 and 8 worker
// processes, and the time from the frame's create_new_pool to the first task
// running in a worker. A plain main printing figures; it carries the worker
// entry itself. Beside each efficiency: busy_share, the share of the
// workers' time spent in a task, and task_cpu_share, the share of the tasks'
// time they had a processor (below 1 on a machine shared with other work).
// Then where the workers' idle time goes (idle_start_ms before a worker's
// first task, idle_between_ms between its tasks, idle_end_ms after its last
// one, each the mean per worker), the shortest and longest run, and
// run_slowdown, a run's mean wall time beside N-1 others over its wall time
// alone: what the machine's shared processors cost, which no scheduling
// takes back. efficiency = (busy_share at N / busy_share at 1) / run_slowdown.
// Last, what a worker process pays once: first_run_extra_ms, a process's
// first run over its later ones (the model read, memory touched for the
// first time), with the gap of a worker's replacement; worker_processes,
// how many processes ran the batch (each runs at most MAX_TASKS_PER_CHILD
// tasks); and efficiency_bound, the efficiency the one-worker figures allow
// N workers when no run is slower side by side and all end together:
// (R c + P1 F) / (R c + PN F) for R runs of c ms and processes of F ms.
//
//   batch_bench [--workbooks N] [--duration H] [--step H] [--workers 1,2,4,8]
//               [--workers-log FILE]
//
// The workbooks are copies of data/morvex/e_coli_glucose_batch.xlsx in a
// temporary root whose data folder links the bundled models and constraints.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "morvex/analysis/high_throughput/batch/batch_analysis.h"
#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/config/paths.h"
#include "platform/process/process_pool.h"
#include "platform/process/task_registry.h"
#include "platform/process/worker.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

json started(const json&) { return json(monotonic_ns()); }

std::int64_t cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The batch's own task, with when it ran and the processor time it took.
json timed_batch_run(const json& arguments) {
    const std::int64_t start = monotonic_ns(), cpu = cpu_ns();
    morvex::BatchAnalysis::run_analysis_task(arguments);
    return json{{"start", start}, {"end", monotonic_ns()}, {"cpu", cpu_ns() - cpu}, {"pid", ::getpid()}};
}

// The frame with nothing to run: its pool, as every analysis opens it.
class PoolOnly : public morvex::HighThroughputAnalysis {
public:
    PoolOnly() : HighThroughputAnalysis(nullptr, {}) {}
    void extract_unique_results() override {}
};

// A worker process's first run beside its later ones, over every process
// that ran more than one.
struct ProcessCosts {
    std::size_t processes = 0;
    double first_run_ms = 0, later_run_ms = 0;
};

ProcessCosts process_costs(const std::vector<json>& runs) {
    std::map<int, std::vector<std::pair<std::int64_t, double>>> by_process;
    for (const json& r : runs) {
        const std::int64_t start = r.at("start").get<std::int64_t>();
        by_process[r.at("pid").get<int>()].emplace_back(start, (r.at("end").get<std::int64_t>() - start) / 1e6);
    }
    ProcessCosts costs;
    costs.processes = by_process.size();
    double first = 0, later = 0;
    std::size_t firsts = 0, laters = 0;
    for (auto& [pid, process_runs] : by_process) {
        if (process_runs.size() < 2) continue;
        std::sort(process_runs.begin(), process_runs.end());
        first += process_runs.front().second;
        ++firsts;
        for (std::size_t k = 1; k < process_runs.size(); ++k, ++laters) later += process_runs[k].second;
    }
    if (firsts > 0) costs.first_run_ms = first / static_cast<double>(firsts);
    if (laters > 0) costs.later_run_ms = later / static_cast<double>(laters);
    return costs;
}

struct Options {
    int workbooks = 16;
    double duration = 150.0;
    double step = 0.01;
    std::vector<int> workers = {1, 2, 4, 8};
    std::string workers_log;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--workbooks") o.workbooks = std::stoi(value);
        else if (key == "--duration") o.duration = std::stod(value);
        else if (key == "--step") o.step = std::stod(value);
        else if (key == "--workers-log") o.workers_log = value;
        else if (key == "--workers") {
            o.workers.clear();
            std::stringstream list(value);
            for (std::string n; std::getline(list, n, ',');) o.workers.push_back(std::stoi(n));
        } else {
            std::fprintf(stderr, "batch_bench: unknown option %s\n", key.c_str());
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    morvex::paths::load_settings();
    morvex::register_high_throughput_tasks();
    platform::process::register_task("bench.started", started);
    platform::process::register_task("bench.timed_batch_run", timed_batch_run);
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    const Options options = parse(argc, argv);

    const fs::path source = fs::path(TORVALIN_SOURCE_DIR) / "data/morvex";
    const fs::path root = fs::temp_directory_path() / ("batch_bench_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data/batch/bench");
    fs::create_directory_symlink(source / "models", root / "data/models");
    fs::create_directory_symlink(source / "constraints", root / "data/constraints");
    for (int i = 0; i < options.workbooks; ++i)
        fs::copy_file(source / "e_coli_glucose_batch.xlsx",
                      root / "data/batch/bench" / ("batch_" + std::to_string(i) + ".xlsx"));
    ::setenv("MORVEX_ROOT", root.c_str(), 1);
    ::setenv("DATA_FOLDER", "data", 1);
    ::setenv("RESULTS_FOLDER", "results", 1);
    ::setenv("BATCH_FOLDER", "batch", 1);
    // The workers' log lines would drown the figures. One shared log file
    // makes the workers queue on its lock, which is not the analysis's cost,
    // so they are dropped unless --workers-log names a file.
    const std::string quiet = options.workers_log.empty() ? std::string("/dev/null") : options.workers_log;

    std::printf("machine: %u logical processors; %d workbooks, %.2f h in steps of %.3f h each\n",
                platform::process::logical_processor_count().value_or(0), options.workbooks, options.duration,
                options.step);

    {
        std::vector<double> first_ms;
        for (int round = 0; round < 5; ++round) {
            PoolOnly frame;
            const std::int64_t began = monotonic_ns();
            std::int64_t first = 0;
            auto pool = frame.create_new_pool();
            pool->apply_async("bench.started", json{}, [&](const json& r) { first = r.get<std::int64_t>(); }, nullptr);
            pool->close();
            pool->join();
            first_ms.push_back((first - began) / 1e6);
        }
        double sum = 0;
        for (double ms : first_ms) sum += ms;
        std::printf("create_new_pool to first task running: mean %.2f ms over 5 pools\n", sum / first_ms.size());
    }

    morvex::BatchAnalysisInputs inputs;
    inputs.batch_folder = "bench";
    inputs.duration = options.duration;
    inputs.time_step = options.step;
    const json task_inputs = morvex::basic_inputs_to_json(inputs);
    const std::string batch_path = (root / "data/batch/bench").string();
    const auto names = morvex::BatchAnalysis::list_parameters_files(batch_path);

    double one_worker_ms = 0, one_worker_run_ms = 0;
    // The one-worker batch's figures, for each bound: a run, a process's
    // own cost, its processes.
    double run_cost_ms = 0, process_cost_ms = 0;
    std::size_t one_worker_processes = 0;
    for (int workers : options.workers) {
        const morvex::BatchAnalysis batch(inputs);
        const std::string results_dir = batch.create_batch_results_dir();
        int failures = 0;
        std::string first_failure;
        std::vector<json> runs;  // filled by the pool's delivery thread, read after join
        fflush(stdout);
        const int saved_stdout = ::dup(STDOUT_FILENO);
        std::freopen(quiet.c_str(), "a", stdout);
        const auto t0 = std::chrono::steady_clock::now();
        const std::int64_t t0_ns = monotonic_ns();
        {
            platform::process::PoolOptions pool_options;
            pool_options.max_tasks_per_child = morvex::HighThroughputAnalysis::MAX_TASKS_PER_CHILD;
            platform::process::ProcessPool pool(static_cast<std::size_t>(workers), pool_options);
            for (const auto& name : names)
                pool.apply_async("bench.timed_batch_run",
                                 json{{"inputs", task_inputs},
                                      {"batch_folder", "bench"},
                                      {"parameters_file", batch_path + "/" + name},
                                      {"batch_result_dir", results_dir}},
                                 [&](const json& r) { runs.push_back(r); },
                                 [&](const std::string& m) {
                                     if (failures++ == 0) first_failure = m;
                                 });
            pool.close();
            pool.join();
        }
        const double total_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t t1_ns = monotonic_ns();
        fflush(stdout);
        ::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        if (workers == 1) one_worker_ms = total_ms;
        std::printf("workers %d\n", workers);
        std::printf("total_ms %.1f\n", total_ms);
        std::printf("per_run_ms %.1f\n", total_ms * workers / names.size());
        if (one_worker_ms > 0) std::printf("efficiency %.3f\n", one_worker_ms / (workers * total_ms));
        // Where the rest goes: workers without a task, and tasks waiting for
        // a processor (other processes of the machine among them).
        double task_ms = 0, task_cpu_ms = 0;
        for (const json& r : runs) {
            task_ms += (r.at("end").get<std::int64_t>() - r.at("start").get<std::int64_t>()) / 1e6;
            task_cpu_ms += r.at("cpu").get<std::int64_t>() / 1e6;
        }
        if (!runs.empty()) {
            std::printf("busy_share %.3f\n", task_ms / (workers * total_ms));
            std::printf("task_cpu_share %.3f\n", task_cpu_ms / task_ms);
            std::printf("cpu_per_run_ms %.1f\n", task_cpu_ms / runs.size());
            const double run_ms = task_ms / runs.size();
            if (workers == 1) one_worker_run_ms = run_ms;
            if (one_worker_run_ms > 0) std::printf("run_slowdown %.3f\n", run_ms / one_worker_run_ms);
            std::vector<double> run_lengths;
            for (const json& r : runs)
                run_lengths.push_back((r.at("end").get<std::int64_t>() - r.at("start").get<std::int64_t>()) / 1e6);
            const auto [shortest, longest] = std::minmax_element(run_lengths.begin(), run_lengths.end());
            std::printf("run_ms_shortest %.1f\nrun_ms_longest %.1f\n", *shortest, *longest);
            // Each worker's idle time: before its first task, after its last
            // one, and the rest between tasks (a worker process runs at most
            // MAX_TASKS_PER_CHILD tasks; its successor's start up is a gap).
            std::vector<std::int64_t> starts, ends;
            for (const json& r : runs) {
                starts.push_back(r.at("start").get<std::int64_t>());
                ends.push_back(r.at("end").get<std::int64_t>());
            }
            std::sort(starts.begin(), starts.end());
            std::sort(ends.begin(), ends.end(), std::greater<>());
            const std::size_t w = std::min<std::size_t>(static_cast<std::size_t>(workers), runs.size());
            double start_ms = 0, end_ms = 0;
            for (std::size_t k = 0; k < w; ++k) {
                start_ms += (starts[k] - t0_ns) / 1e6 / workers;
                end_ms += (t1_ns - ends[k]) / 1e6 / workers;
            }
            const double idle_ms = total_ms - task_ms / workers;
            std::printf("idle_start_ms %.1f\n", start_ms);
            std::printf("idle_between_ms %.1f\n", idle_ms - start_ms - end_ms);
            std::printf("idle_end_ms %.1f\n", end_ms);
            const ProcessCosts costs = process_costs(runs);
            std::printf("worker_processes %zu\n", costs.processes);
            if (costs.later_run_ms > 0) {
                std::printf("first_run_ms %.1f\nlater_run_ms %.1f\n", costs.first_run_ms, costs.later_run_ms);
                if (workers == 1 && costs.processes > 1) {
                    run_cost_ms = costs.later_run_ms;
                    one_worker_processes = costs.processes;
                    // A replacement's gap is a process's cost too.
                    const double gap_ms = (idle_ms - start_ms - end_ms) / static_cast<double>(costs.processes - 1);
                    process_cost_ms = costs.first_run_ms - costs.later_run_ms + gap_ms;
                    std::printf("first_run_extra_ms %.1f\n", process_cost_ms);
                }
            }
            if (process_cost_ms > 0 && workers > 1) {
                const double work = static_cast<double>(runs.size()) * run_cost_ms;
                std::printf("efficiency_bound %.3f\n",
                            (work + static_cast<double>(one_worker_processes) * process_cost_ms) /
                                (work + static_cast<double>(costs.processes) * process_cost_ms));
            }
        }
        if (failures) std::printf("failures %d (first: %s)\n", failures, first_failure.c_str());
        fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}
