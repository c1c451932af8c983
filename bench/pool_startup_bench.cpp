// Start-up cost of the worker-process pool: the time from creating a pool to
// its first task running in a worker, and the round trip of small tasks.
// A plain main printing figures; it carries the worker entry itself.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/process/process_pool.h"
#include "platform/process/task_registry.h"
#include "platform/process/worker.h"

namespace {

using nlohmann::json;

// CLOCK_MONOTONIC is one clock for every process of the machine.
std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const platform::process::TaskRegistration started{"started", [](const json&) { return json(monotonic_ns()); }};

}  // namespace

int main(int argc, char** argv) {
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    const int workers = platform::process::get_threads_to_use();
    std::vector<double> first_ms;
    for (int round = 0; round < 10; ++round) {
        std::int64_t began_ns = 0;
        std::int64_t first = 0;
        {
            began_ns = monotonic_ns();
            platform::process::ProcessPool pool(static_cast<std::size_t>(workers));
            pool.apply_async("started", json{}, [&](const json& r) { first = r.get<std::int64_t>(); }, nullptr);
            pool.close();
            pool.join();
        }
        first_ms.push_back((first - began_ns) / 1e6);
    }
    double sum = 0, best = first_ms[0];
    for (double ms : first_ms) {
        sum += ms;
        best = std::min(best, ms);
    }
    std::printf("pool of %d workers: creation to first task running: mean %.2f ms, best %.2f ms (10 pools)\n",
                workers, sum / first_ms.size(), best);

    // Another image (the torvalin executable) has no "started" task: its
    // first reply is then a failure, timed on arrival in this process.
    if (argc > 1) {
        platform::process::PoolOptions options;
        options.executable = argv[1];
        double sum_other = 0;
        for (int round = 0; round < 5; ++round) {
            const std::int64_t began_ns = monotonic_ns();
            std::int64_t replied = 0;
            platform::process::ProcessPool pool(static_cast<std::size_t>(workers), options);
            pool.apply_async("started", json{}, nullptr, [&](const std::string&) { replied = monotonic_ns(); });
            pool.close();
            pool.join();
            sum_other += (replied - began_ns) / 1e6;
        }
        std::printf("image %s: creation to first reply: mean %.2f ms (5 pools)\n", argv[1], sum_other / 5);
    }

    const int tasks = 500;
    const auto t0 = std::chrono::steady_clock::now();
    {
        platform::process::ProcessPool pool(static_cast<std::size_t>(workers));
        for (int i = 0; i < tasks; ++i) pool.apply_async("started", json{}, nullptr, nullptr);
        pool.close();
        pool.join();
    }
    const double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d empty tasks (a fresh worker every 5): %.1f ms, %.3f ms per task\n", tasks, total_ms,
                total_ms / tasks);
    return 0;
}
