/*
 * Drives a ProcessPool end to end with real child processes. Tasks go in by name with JSON
 * arguments through apply_async, and an Outcomes object gathers what comes back through callbacks
 * that run on another thread. The usual order is submit, close, join, then check, because the
 * gathered vectors may be read without a lock only once join has returned. Tests that need a
 * worker stuck in a task give wait_for_kill a file path and poll that file for the worker's pid.
 * The last tests check the arithmetic that turns a processor count into a number of threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/errors.h"
#include "platform/process/process_pool.h"
#include "platform/process/worker.h"

namespace {

using nlohmann::json;
using platform::process::PoolOptions;
using platform::process::ProcessPool;

// What the callbacks saw; written on the delivery thread, read after join().
struct Outcomes {
    std::mutex mutex;  // only to prove one thread at a time, never contended
    std::vector<json> results;
    std::vector<std::string> errors;  // as the analyses log them
    // A set, so a single entry after many tasks shows that one thread made all the deliveries.
    std::set<std::thread::id> threads;
    // Labels of results and errors mixed, in delivery order, so a test can tell which task ended
    // first.
    std::vector<std::string> order;

    // The callback keeps a pointer to this object, which must therefore live until the pool has
    // made its last delivery. It tries the lock instead of waiting for it: waiting would hide two
    // overlapping callbacks, while a failed try is reported.
    ProcessPool::ResultCallback on_result(std::string label = "") {
        return [this, label](const json& r) {
            std::unique_lock lock(mutex, std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock()) << "two callbacks at once";
            results.push_back(r);
            threads.insert(std::this_thread::get_id());
            order.push_back(label);
        };
    }
    ProcessPool::ErrorCallback on_error(std::string label = "") {
        return [this, label](const std::string& message) {
            std::unique_lock lock(mutex, std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock()) << "two callbacks at once";
            // The prefix is added here and not by the pool, so a failure with an empty message is
            // recorded as the bare prefix.
            errors.push_back("Error in analysis: " + message);
            threads.insert(std::this_thread::get_id());
            order.push_back(label);
        };
    }
};

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so true
// also means that the process has been reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The pid in the name keeps test runs that go on at the same time from sharing a file.
std::string temp_path(const std::string& stem) {
    return ::testing::TempDir() + stem + "_" + std::to_string(::getpid());
}

// Tries 1000 times with pauses of 10 ms, so it gives up with -1 after about 10 seconds. A file
// that is missing or still empty fails the extraction and is tried again.
pid_t wait_for_pid_file(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(ProcessPool, RunsEveryTaskOnNWorkersReplacedAfterFiveTasks) {
    Outcomes out;
    {
        // Default options: the limit of five tasks per worker checked below is the pool's own
        // default.
        ProcessPool pool(3);
        EXPECT_EQ(pool.processes(), 3u);
        for (int i = 0; i < 30; ++i)
            pool.apply_async("echo", json{{"value", i * 0.1}, {"ms", 5}}, out.on_result(), out.on_error());
        pool.close();
        pool.join();
    }
    ASSERT_EQ(out.results.size(), 30u);
    EXPECT_TRUE(out.errors.empty());
    std::map<pid_t, int> tasks_per_worker;
    // A multiset keeps duplicates, so a count of exactly 1 shows that a task was neither lost nor
    // run twice.
    std::multiset<double> values;
    for (const auto& r : out.results) {
        ++tasks_per_worker[r["pid"].get<pid_t>()];
        values.insert(r["value"].get<double>());
    }
    // The product is computed as it was at submission, so it is found only if the double came
    // through the worker and back unchanged.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(values.count(i * 0.1), 1u) << i;
    // Workers know what they are from the start (their logs batch from the
    // first line); this process is no worker.
    for (const auto& r : out.results) EXPECT_TRUE(r["worker_known_at_start"].get<bool>());
    EXPECT_FALSE(platform::process::in_worker_process());
    for (const auto& [pid, count] : tasks_per_worker) {
        EXPECT_LE(count, 5) << "worker " << pid;
        EXPECT_NE(pid, ::getpid());
    }
    EXPECT_GE(tasks_per_worker.size(), 6u);  // 30 tasks, at most 5 each
    ASSERT_EQ(out.threads.size(), 1u);
    EXPECT_NE(*out.threads.begin(), std::this_thread::get_id());
}

// The sanitizer's allocator keeps its own memory and ignores the setting.
#if !defined(__SANITIZE_ADDRESS__)
TEST(ProcessPool, AWorkerKeepsWhatATaskFreedForTheNext) {
    Outcomes out;
    {
        // One worker and three tasks, below the limit of five, so the same process runs them all
        // and their fault counts can be compared.
        ProcessPool pool(1);
        for (int i = 0; i < 3; ++i) pool.apply_async("touch_memory", json{}, out.on_result(), out.on_error());
        pool.close();
        pool.join();
    }
    ASSERT_EQ(out.results.size(), 3u);
    ASSERT_TRUE(out.errors.empty());
    // 256 blocks of 64 KiB plus 20 MiB make 36 MiB. With pages of 4 KiB that is 9216 pages, so the
    // first task must fault more than 4608 times and each later one fewer than 460.
    const long pages = (256 * 64 * 1024 + 20 * 1024 * 1024) / ::sysconf(_SC_PAGESIZE);
    // The first task faults its memory in; the next ones find it kept.
    EXPECT_GT(out.results[0]["faults"].get<long>(), pages / 2);
    for (std::size_t i = 1; i < out.results.size(); ++i) {
        EXPECT_EQ(out.results[i]["pid"], out.results[0]["pid"]);
        EXPECT_LT(out.results[i]["faults"].get<long>(), pages / 20) << "task " << i;
    }
}
#endif

TEST(ProcessPool, NeverRunsMoreWorkersThanAsked) {
    ProcessPool pool(2);
    Outcomes out;
    // Twelve tasks at five per worker need at least three processes, so the limit of two must hold
    // across a replacement as well.
    for (int i = 0; i < 12; ++i) pool.apply_async("echo", json{{"ms", 10}}, out.on_result(), out.on_error());
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(pool.worker_pids().size(), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pool.close();
    pool.join();
    EXPECT_EQ(out.results.size(), 12u);
}

TEST(ProcessPool, FailuresReachTheErrorCallbackAndTheRestFinish) {
    Outcomes out;
    ProcessPool pool(2);
    for (int i = 0; i < 10; ++i) {
        if (i == 3 || i == 7)
            pool.apply_async("fail", json{{"message", "bad workbook " + std::to_string(i)}}, out.on_result(),
                             out.on_error());
        else
            pool.apply_async("echo", json{{"value", i}}, out.on_result(), out.on_error());
    }
    // An unknown name must arrive as an error like that of a failing task, and must not stop the
    // pool.
    pool.apply_async("no_such_task", json{}, out.on_result(), out.on_error());
    // An empty message is still a failure and must not be taken for a result.
    pool.apply_async("fail", json{{"message", ""}}, out.on_result(), out.on_error());
    pool.close();
    pool.join();
    EXPECT_EQ(out.results.size(), 8u);
    // Two workers end their tasks in no fixed order, so the messages are counted and not compared
    // by position.
    std::multiset<std::string> errors(out.errors.begin(), out.errors.end());
    EXPECT_EQ(errors.count("Error in analysis: bad workbook 3"), 1u);
    EXPECT_EQ(errors.count("Error in analysis: bad workbook 7"), 1u);
    EXPECT_EQ(errors.count("Error in analysis: no task named 'no_such_task' in this executable"), 1u);
    EXPECT_EQ(errors.count("Error in analysis: "), 1u);
    EXPECT_EQ(errors.size(), 4u);
}

struct BrokenWorkerCase {
    const char* task;
    // Part of the message that must reach the error callback; the pid in that message changes from
    // run to run.
    const char* failure_text;
};

class BrokenWorker : public ::testing::TestWithParam<BrokenWorkerCase> {};

TEST_P(BrokenWorker, IsOneFailureAndThePoolGoesOn) {
    Outcomes out;
    ProcessPool pool(2);
    for (int i = 0; i < 4; ++i) pool.apply_async("echo", json{{"value", i}}, out.on_result(), out.on_error());
    pool.apply_async(GetParam().task, json{}, out.on_result(), out.on_error());
    // Queued behind the broken task, so the pool has to keep serving after it has lost a worker.
    for (int i = 4; i < 12; ++i) pool.apply_async("echo", json{{"value", i}}, out.on_result(), out.on_error());
    pool.close();
    pool.join();
    EXPECT_EQ(out.results.size(), 12u);
    ASSERT_EQ(out.errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(out.errors[0].rfind("Error in analysis: worker process ", 0), 0u) << out.errors[0];
    EXPECT_NE(out.errors[0].find(GetParam().failure_text), std::string::npos) << out.errors[0];
}

// Signal 6 is SIGABRT on Linux. Both kinds of damage must be reported in the same words.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenWorker,
                         ::testing::Values(BrokenWorkerCase{"crash", "signal 6"},
                                           BrokenWorkerCase{"damage", "sent a damaged message"},
                                           BrokenWorkerCase{"damage_deep", "sent a damaged message"}));

TEST(ProcessPool, AWorkerKilledMidTaskIsOneFailureWhileTheRestFinish) {
    Outcomes out;
    const std::string pid_file = temp_path("pool_kill");
    // A file left behind under the same name would hand the test a stale pid to kill, so it goes
    // before the task is submitted.
    std::remove(pid_file.c_str());
    ProcessPool pool(2);
    pool.apply_async("wait_for_kill", json{{"pid_file", pid_file}}, out.on_result("killed"), out.on_error("killed"));
    for (int i = 0; i < 9; ++i) pool.apply_async("echo", json{{"value", i}, {"ms", 20}}, out.on_result(), out.on_error());
    // The pid in the file shows that the task has started, so the kill hits a worker in the middle
    // of it.
    const pid_t victim = wait_for_pid_file(pid_file);
    ASSERT_GT(victim, 0);
    ASSERT_EQ(::kill(victim, SIGKILL), 0);
    pool.close();
    pool.join();
    std::remove(pid_file.c_str());
    EXPECT_EQ(out.results.size(), 9u);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("worker process " + std::to_string(victim) + " was ended by signal 9"),
              std::string::npos)
        << out.errors[0];
    EXPECT_NE(out.errors[0].find("'wait_for_kill'"), std::string::npos);
    // Holds only if the pool has reaped the killed worker by the time join returns.
    EXPECT_TRUE(process_gone(victim));
}

TEST(ProcessPool, ATaskPastItsTimeLimitFailsAndItsWorkerIsKilledAndReplaced) {
    Outcomes out;
    const std::string pid_file = temp_path("pool_limit");
    std::remove(pid_file.c_str());
    PoolOptions options;
    options.task_time_limit = std::chrono::milliseconds(2000);
    ProcessPool pool(2, options);
    pool.apply_async("wait_for_kill", json{{"pid_file", pid_file}}, out.on_result("hung"), out.on_error("hung"));
    for (int i = 0; i < 6; ++i) pool.apply_async("echo", json{{"value", i}, {"ms", 20}}, out.on_result(), out.on_error());
    // Read while the task hangs, because the expected message names this process. The check of the
    // pid waits until the pool is joined and the file removed.
    const pid_t hung = wait_for_pid_file(pid_file);
    pool.close();
    pool.join();
    std::remove(pid_file.c_str());
    ASSERT_GT(hung, 0);
    EXPECT_EQ(out.results.size(), 6u);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0], "Error in analysis: task 'wait_for_kill' ran past its time limit of 2000 ms; its worker "
                             "process " + std::to_string(hung) + " was killed");
    EXPECT_TRUE(process_gone(hung));
    EXPECT_TRUE(pool.worker_pids().empty());
}

TEST(ProcessPool, TheTimeLimitCountsFromTheTaskStartNotFromItsSubmission) {
    Outcomes out;
    PoolOptions options;
    options.task_time_limit = std::chrono::milliseconds(1500);
    // With one worker the tasks run in turn: the last starts after about 1800 ms and ends after
    // about 2400 ms. Counted from submission, the limit of 1500 ms would fail it.
    ProcessPool pool(1, options);
    // 2.4 s of work queued on one worker, each task well within its limit.
    for (int i = 0; i < 4; ++i) pool.apply_async("echo", json{{"value", i}, {"ms", 600}}, out.on_result(), out.on_error());
    pool.close();
    pool.join();
    EXPECT_EQ(out.results.size(), 4u);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(out.errors.empty()) << out.errors.front();
}

// A task ends once, by one callback: a result callback that throws loses
// its own notice but does not make its task a failure as well, and the
// deliveries after it still come.
TEST(ProcessPool, AThrowingCallbackIsNoSecondEndOfItsTask) {
    int results = 0;
    std::vector<std::string> errors;
    ProcessPool pool(2);
    for (int i = 0; i < 6; ++i)
        pool.apply_async(
            "echo", json{{"value", i}},
            [&](const json&) {
                // Counted before the throw, so the total shows that each result callback was
                // entered once. If the throw counted as a failure of the task, errors would hold
                // more than the one message expected below.
                ++results;
                throw std::runtime_error("the window is gone");
            },
            [&](const std::string& message) { errors.push_back(message); });
    pool.apply_async(
        "fail", json{{"message", "bad"}}, [&](const json&) { ++results; },
        [&](const std::string& message) {
            errors.push_back(message);
            throw std::runtime_error("the window is gone");
        });
    pool.close();
    pool.join();
    EXPECT_EQ(results, 6);
    EXPECT_EQ(errors, (std::vector<std::string>{"bad"}));
}

TEST(ProcessPool, CallbacksComeInTheOrderTasksEnd) {
    Outcomes out;
    ProcessPool pool(2);
    // Submitted first but 400 ms long, so with two workers the task submitted second ends before
    // it.
    pool.apply_async("echo", json{{"ms", 400}}, out.on_result("slow"), out.on_error("slow"));
    pool.apply_async("echo", json{{"ms", 0}}, out.on_result("fast"), out.on_error("fast"));
    pool.close();
    pool.join();
    EXPECT_EQ(out.order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(ProcessPool, WorkersGetTheirSettings) {
    Outcomes out;
    PoolOptions options;
    // The value contains a space and must still reach the worker in one piece.
    options.settings = {{"MORVEX_ROOT", "/data/morvex root"}};
    options.max_tasks_per_child = 2;
    ProcessPool pool(1, options);
    pool.apply_async("settings", json{}, out.on_result(), out.on_error());
    pool.close();
    pool.join();
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(out.results[0]["MORVEX_ROOT"], "/data/morvex root");
    EXPECT_EQ(out.results[0]["max_tasks"], "2");
}

TEST(ProcessPool, RefusesWhatCannotWork) {
    EXPECT_THROW(ProcessPool(0), platform::ValueError);
    PoolOptions reserved;
    // This key carries the pipe descriptors on a worker's command line, so callers may not set it
    // themselves.
    reserved.settings = {{"pipe_handle", "3,4"}};
    EXPECT_THROW(ProcessPool(1, reserved), platform::ValueError);
    PoolOptions spaced;
    // Spaces are refused in a key, though a value may hold them.
    spaced.settings = {{"a b", "1"}};
    EXPECT_THROW(ProcessPool(1, spaced), platform::ValueError);
    PoolOptions no_time;
    // Zero is refused, not read as having no limit.
    no_time.task_time_limit = std::chrono::milliseconds(0);
    EXPECT_THROW(ProcessPool(1, no_time), platform::ValueError);
    ProcessPool pool(1);
    EXPECT_THROW(pool.join(), platform::ValueError);  // still open
    pool.close();
    // Null callbacks are accepted on an open pool, so what is refused here is submitting after
    // close.
    EXPECT_THROW(pool.apply_async("echo", json{}, nullptr, nullptr), platform::ValueError);
    // The join refused earlier did no harm: after close it goes through.
    pool.join();
}

TEST(ProcessPool, AnImageWithoutWorkerEntryFailsTheTasksInsteadOfHanging) {
    Outcomes out;
    PoolOptions options;
    // This program exits at once with code 1 and runs no task. The pool must give each queued task
    // its own error instead of starting workers for ever.
    options.executable = "/bin/false";
    ProcessPool pool(2, options);
    for (int i = 0; i < 5; ++i) pool.apply_async("echo", json{}, out.on_result(), out.on_error());
    pool.close();
    pool.join();
    EXPECT_TRUE(out.results.empty());
    ASSERT_EQ(out.errors.size(), 5u);
    for (const auto& e : out.errors)
        EXPECT_TRUE(e.find("exited with code 1") != std::string::npos ||
                    e.find("end before running a task") != std::string::npos)
            << e;
}

TEST(ProcessPool, NoWorkerOutlivesThePool) {
    std::vector<pid_t> pids;
    const std::string pid_file = temp_path("pool_hang");
    std::remove(pid_file.c_str());
    {
        ProcessPool pool(3);
        pool.apply_async("wait_for_kill", json{{"pid_file", pid_file}}, nullptr, nullptr);
        // Makes sure that one worker is busy when the pool goes out of scope, not merely started.
        ASSERT_GT(wait_for_pid_file(pid_file), 0);
        pids = pool.worker_pids();
    }  // left with a task hanging: the destructor ends every worker
    std::remove(pid_file.c_str());
    // Only one task was submitted, so the idle workers are listed and must end too.
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) EXPECT_TRUE(process_gone(pid)) << pid;

    // The same check for a pool that ends through close and join instead of through its
    // destructor.
    ProcessPool joined(2);
    joined.apply_async("echo", json{}, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pids = joined.worker_pids();
    joined.close();
    joined.join();
    for (pid_t pid : pids) EXPECT_TRUE(process_gone(pid)) << pid;
    EXPECT_TRUE(joined.worker_pids().empty());
}

// A forked child owns the pool and is killed with SIGKILL, so no destructor can run there. Its
// workers must notice the loss and end by themselves.
TEST(ProcessPool, WorkersEndWhenTheirParentIsKilled) {
    // Orphans come back to this process, so their end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const std::string pid_file = temp_path("pool_parent");
    std::remove(pid_file.c_str());
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::close(report[0]);
        ProcessPool pool(2);
        pool.apply_async("wait_for_kill", json{{"pid_file", pid_file}}, nullptr, nullptr);
        wait_for_pid_file(pid_file);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto pids = pool.worker_pids();
        // A write this small enters the pipe in one piece, so the single read on the other side
        // gets both pids. That side checks the byte count.
        [[maybe_unused]] auto n = ::write(report[1], pids.data(), pids.size() * sizeof(pid_t));
        ::close(report[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::vector<pid_t> pids(2);
    // This side has closed its own write end, so read returns 0 instead of blocking once no
    // process holds that end any more.
    const ssize_t got = ::read(report[0], pids.data(), pids.size() * sizeof(pid_t));
    ::close(report[0]);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    std::remove(pid_file.c_str());
    // Checked only after the child is killed and reaped, because a failed ASSERT leaves the test
    // at once and would leave the child paused.
    ASSERT_EQ(got, static_cast<ssize_t>(2 * sizeof(pid_t)));
    for (pid_t pid : pids) {
        bool ended = false;
        // Allows each worker about 5 seconds, 500 tries of 10 ms.
        for (int i = 0; i < 500 && !ended; ++i) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            // Ended means reaped here, or not a child of this process and gone. ECHILD alone is
            // not enough, since the worker could still be alive under another parent.
            ended = r == pid || (r < 0 && errno == ECHILD && process_gone(pid));
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "worker " << pid << " outlived its parent";
        // Keeps a failed check from leaving a worker running after the tests.
        if (!ended) ::kill(pid, SIGKILL);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

struct ThreadsCase {
    std::optional<unsigned> processors;
    int pool_size;
};

class ThreadsToUse : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsToUse, IsHalfTheProcessorsAndAtLeastOne) {
    EXPECT_EQ(platform::process::threads_to_use(GetParam().processors), GetParam().pool_size);
}

// Half is rounded down, so 7 gives 3, and 1 is raised from 0 to 1. A count of zero or none at all
// gives 4, the same as eight processors.
INSTANTIATE_TEST_SUITE_P(Counts, ThreadsToUse,
                         ::testing::Values(ThreadsCase{8u, 4}, ThreadsCase{7u, 3}, ThreadsCase{2u, 1},
                                           ThreadsCase{1u, 1}, ThreadsCase{0u, 4}, ThreadsCase{std::nullopt, 4},
                                           ThreadsCase{64u, 32}));

// The real count differs between machines, so only the lower bound can be checked.
TEST(ThreadsToUse, ThisMachineGivesAtLeastOne) { EXPECT_GE(platform::process::get_threads_to_use(), 1); }

}  // namespace
