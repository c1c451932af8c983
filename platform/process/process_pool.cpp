/*
 * Runs named tasks in worker processes and reports their outcomes through callbacks. Callers queue
 * work under a mutex and wake the supervisor thread, which alone forks, feeds, polls, kills and
 * reaps the workers. The callback of an ended task is queued for a second thread, so that a slow
 * callback does not hold up the workers. An orderly end is close() followed by join();
 * terminate(), which the destructor also runs, drops what is unfinished. Separate helpers at the
 * end derive a thread count from the processors online.
 */
#include "platform/process/process_pool.h"

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/errors.h"
#include "platform/process/messages.h"
#include "platform/process/worker.h"

namespace platform::process {

namespace {

// A task is moved from the queue to its worker and on into the delivery call, so one place at a
// time owns its callbacks.
struct Task {
    std::uint64_t id = 0;
    std::string name;
    nlohmann::json arguments;
    ProcessPool::ResultCallback on_result;
    ProcessPool::ErrorCallback on_error;
};

// A slot for one process. When no replacement can be started the slot stays in the list with pid
// -1, and the supervisor's loops pass over it.
struct Worker {
    pid_t pid = -1;
    int to_child = -1;    // tasks go out here
    int from_child = -1;  // results come back here (non-blocking)
    // Bytes received but not yet handled; they may end in the middle of a frame.
    std::vector<std::uint8_t> buffer;
    std::optional<Task> task;  // the task it runs now
    std::chrono::steady_clock::time_point deadline;  // of that task, with a time limit
    std::size_t tasks_done = 0;
};

// `status` is the raw word from waitpid(), readable only through these macros. A worker killed
// with SIGKILL gives "was ended by signal 9 (Killed)"; a number without a description is printed
// alone.
std::string exit_text(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::sigdescr_np(sig);
        return "was ended by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// The -1 makes a second call harmless. That matters because `to_child` is closed after a worker's
// last task and again in reap(), when the number could already belong to another descriptor.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A key becomes the left side of a key=value argument in spawn(), so '=' and blanks are refused.
// The two names excluded at the end are arguments spawn() writes itself.
bool valid_setting_key(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return key != "pipe_handle" && key != "max_tasks";
}

}  // namespace

struct ProcessPool::State {
    std::size_t processes = 0;
    PoolOptions options;

    // Guards the members from `queued` down to `delivery_stop`. `wake_fd` is set before the
    // threads start, and `workers`, `failed_starts` and `broken` are used by the supervisor alone.
    mutable std::mutex mutex;
    // Both the delivery thread and join() wait on this with different conditions, hence notify_all
    // throughout: notify_one could wake the wrong one.
    std::condition_variable changed;
    std::deque<Task> queued;
    std::uint64_t next_id = 1;
    std::size_t unfinished = 0;  // submitted tasks whose callback has not yet run
    bool closed = false;
    bool stopping = false;      // terminate: leave at once
    bool supervisor_done = false;
    std::vector<pid_t> pids;    // mirror of the live workers, for worker_pids()

    std::deque<std::function<void()>> deliveries;
    bool delivery_stop = false;

    int wake_fd = -1;
    std::vector<Worker> workers;  // supervisor thread only
    // Workers lost before they ever held a task, counted since a task last ended; replace() gives
    // up at three.
    int failed_starts = 0;
    std::string broken;  // why no worker can be started; set by the supervisor

    std::thread delivery;
    std::thread supervisor;

    // Adds 1 to the eventfd's counter, which makes poll() return. A wake sent while the supervisor
    // is busy is kept until its next poll, and several are cleared by one read.
    void wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    // Called by the supervisor: the task has ended; its callback is queued.
    void deliver(std::function<void()> call) {
        std::lock_guard lock(mutex);
        deliveries.push_back(std::move(call));
        changed.notify_all();
    }

    void deliver_result(Task task, nlohmann::json result) {
        // The task has ended well: a result callback that throws loses its
        // own notice (delivery_loop) and is not made a failure of the task
        // too, so each task still reaches exactly one of its callbacks.
        deliver([task = std::move(task), result = std::move(result)]() {
            if (task.on_result) task.on_result(result);
        });
    }

    void deliver_failure(Task task, std::string message) {
        deliver([task = std::move(task), message = std::move(message)]() {
            if (task.on_error) task.on_error(message);
        });
    }

    void delivery_loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return delivery_stop || !deliveries.empty(); });
            // The queue is tested, not the flag, so calls still queued when `delivery_stop` is set
            // would run before the thread ends.
            if (deliveries.empty()) return;
            auto call = std::move(deliveries.front());
            deliveries.pop_front();
            // The callback runs without the lock, so it may itself call apply_async() or close(),
            // which take the same mutex.
            lock.unlock();
            try {
                call();
            } catch (...) {
                // A callback that throws loses only its own notice.
            }
            lock.lock();
            // Lowered only after the callback has returned, so join() cannot see 0 while one is
            // still running.
            --unfinished;
            changed.notify_all();
        }
    }

    // Copies the ids under the lock, so that worker_pids() never has to touch `workers`, which has
    // no lock.
    void publish_pids() {
        std::lock_guard lock(mutex);
        pids.clear();
        for (const auto& w : workers)
            if (w.pid > 0) pids.push_back(w.pid);
    }

    // Runs on the supervisor thread only: the death signal of a worker
    // follows the thread that forked it, and this thread lives as long as the pool.
    bool spawn(Worker& worker) {
        // O_CLOEXEC keeps these ends out of workers forked later. A sibling holding a copy of the
        // write end would stop this worker from seeing the end of its input when the pool closes
        // it.
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0) return false;
        if (::pipe2(from_child, O_CLOEXEC) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            return false;
        }
        // Everything that allocates is done before fork(): in the child, the heap's lock could be
        // held by a thread that does not exist there.
        std::vector<std::string> args = {options.executable, kWorkerFlag,
                                         "pipe_handle=" + std::to_string(to_child[0]) + "," +
                                             std::to_string(from_child[1]),
                                         "max_tasks=" + std::to_string(options.max_tasks_per_child)};
        for (const auto& [key, value] : options.settings) args.push_back(key + "=" + value);
        std::vector<char*> argv;
        // A second loop, because the pointers lead into the strings of `args`, which push_back
        // could still have moved.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        // The child inherits the supervisor's blocked SIGPIPE, and a signal mask survives exec, so
        // it is reset to empty there.
        sigset_t none;
        sigemptyset(&none);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the pool's process ended between fork() and prctl(), no death signal will follow;
            // the changed parent id reveals it.
            if (::getppid() != parent) ::_exit(1);
            ::fcntl(to_child[0], F_SETFD, 0);
            ::fcntl(from_child[1], F_SETFD, 0);
            ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        if (pid < 0) {
            ::close(to_child[1]);
            ::close(from_child[0]);
            return false;
        }
        ::fcntl(from_child[0], F_SETFL, ::fcntl(from_child[0], F_GETFL) | O_NONBLOCK);
        // The slot is reset only after success, which also clears the predecessor's buffer and
        // task count. After a failure it keeps the pid of -1 that reap() left.
        worker = Worker{};
        worker.pid = pid;
        worker.to_child = to_child[1];
        worker.from_child = from_child[0];
        return true;
    }

    // Closing the pipes first gives the worker the end of its input. Without `kill_first` the wait
    // blocks until the process ends by itself. A slot without a process returns status 0.
    int reap(Worker& worker, bool kill_first) {
        close_fd(worker.to_child);
        close_fd(worker.from_child);
        int status = 0;
        if (worker.pid > 0) {
            if (kill_first) ::kill(worker.pid, SIGKILL);
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        worker.pid = -1;
        return status;
    }

    // The worker has ended or must end; its task (if any) fails with `why`
    // and a fresh worker takes its place.
    void replace(Worker& worker, bool kill_first, const std::string& why) {
        // Saved for the message, because reap() sets the slot's pid to -1.
        const pid_t pid = worker.pid;
        const int status = reap(worker, kill_first);
        if (worker.task) {
            const std::string name = worker.task->name;
            std::string message = why.empty() ? "worker process " + std::to_string(pid) + " " + exit_text(status) +
                                                    " while running task '" + name + "'"
                                              : why;
            deliver_failure(std::move(*worker.task), std::move(message));
            worker.task.reset();
            // A worker that held a task did start properly, so the run of failed starts is over
            // even though the task was lost.
            failed_starts = 0;
        } else if (worker.tasks_done == 0) {
            ++failed_starts;
        }
        // Without this limit a program that ends at once would be forked again without end. The
        // slot stays empty, and supervise() fails the queued tasks with the text set here.
        if (failed_starts >= 3) {
            broken = "worker processes of " + options.executable + " end before running a task (last one " +
                     exit_text(status) + ")";
            return;
        }
        if (!spawn(worker)) broken = std::string("a worker process could not be started: ") + std::strerror(errno);
    }

    void handle_frames(Worker& worker) {
        // One read may bring several frames or a part of one. With 10 bytes buffered and a prefix
        // of 20, the frame needs 24, so the bytes stay for the next call.
        while (worker.buffer.size() >= 4) {
            const std::uint32_t size = frame_length(worker.buffer.data());
            // Checked before waiting for the body, so that a damaged length does not make the
            // buffer collect data for a frame that never completes.
            if (size > kMaxFrameBytes) throw ProtocolError("message length " + std::to_string(size) + " is too large");
            if (worker.buffer.size() < 4 + static_cast<std::size_t>(size)) return;
            Message message = decode_message(worker.buffer.data() + 4, size);
            worker.buffer.erase(worker.buffer.begin(), worker.buffer.begin() + 4 + size);
            // A worker holds one task at a time, so a second reply, or one with another id, means
            // the two sides are out of step.
            if (!worker.task || message.task_id != worker.task->id)
                throw ProtocolError("reply for task " + std::to_string(message.task_id) + " it was not given");
            if (message.kind == MessageKind::result)
                deliver_result(std::move(*worker.task), std::move(message.payload));
            else if (message.kind == MessageKind::failure)
                deliver_failure(std::move(*worker.task), std::move(message.failure));
            else
                throw ProtocolError("a task message sent back by a worker");
            // Moving out of the optional leaves it engaged, so it needs the reset to mark the
            // worker idle. When a throw above skips this, the task has not been moved and
            // replace() can still fail it.
            worker.task.reset();
            ++worker.tasks_done;
            failed_starts = 0;
            // Its last task: the end of its input makes it leave even if it would not.
            if (worker.tasks_done >= options.max_tasks_per_child) close_fd(worker.to_child);
        }
    }

    // Reads what the worker sent; false when it is gone and was replaced.
    bool service(Worker& worker) {
        std::uint8_t chunk[65536];
        for (;;) {
            ssize_t n = ::read(worker.from_child, chunk, sizeof chunk);
            if (n > 0) {
                worker.buffer.insert(worker.buffer.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The pipe is drained but still open; the frames collected so far are handled below
            // the loop.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // End of file: the worker closed its end, so it has ended.
            try {
                // The last reply may have arrived just before the end of file, so complete frames
                // are handled before a task is judged lost.
                handle_frames(worker);
            } catch (const std::exception& e) {
                damaged(worker, e.what());
                return false;
            }
            // A worker that served its full count and left no stray bytes ended as planned: it is
            // waited for without a kill and does not count as a failed start.
            if (!worker.task && worker.tasks_done >= options.max_tasks_per_child && worker.buffer.empty()) {
                reap(worker, false);
                if (!spawn(worker))
                    broken = std::string("a worker process could not be started: ") + std::strerror(errno);
            } else {
                // Killed first because a process can close its pipe and live on, and waitpid()
                // would then block the supervisor.
                replace(worker, true, "");
            }
            return false;
        }
        try {
            handle_frames(worker);
        } catch (const std::exception& e) {
            damaged(worker, e.what());
            return false;
        }
        return true;
    }

    // Frames carry no marker to find the next one by, so after damage the stream cannot be picked
    // up again and the worker is replaced. The text is built before replace() clears the pid.
    void damaged(Worker& worker, const std::string& what) {
        replace(worker, true, "worker process " + std::to_string(worker.pid) + " sent a damaged message: " + what);
    }

    // Hands a queued task to each idle worker.
    void dispatch() {
        for (auto& worker : workers) {
            // A worker that has served its count may still be alive, but its input is closed;
            // service() replaces it once it ends.
            if (worker.pid < 0 || worker.task || worker.tasks_done >= options.max_tasks_per_child) continue;
            Task task;
            {
                // The lock covers only the removal from the queue, since writing to the pipe below
                // may block.
                std::lock_guard lock(mutex);
                if (queued.empty()) return;
                task = std::move(queued.front());
                queued.pop_front();
            }
            Message message;
            message.kind = MessageKind::task;
            message.task_id = task.id;
            message.task_name = task.name;
            message.payload = task.arguments;
            try {
                write_message(worker.to_child, message);
                // Assigned only after the whole frame is written, so when the write fails `task`
                // still holds it and can go back to the queue.
                worker.task = std::move(task);
                // The limit runs from the handover to the worker, not from apply_async().
                if (options.task_time_limit) worker.deadline = std::chrono::steady_clock::now() + *options.task_time_limit;
            } catch (const IOError&) {
                // The worker died before taking it: the task waits for the next one.
                {
                    std::lock_guard lock(mutex);
                    // Put back at the front, the task keeps its place before those submitted
                    // later.
                    queued.push_front(std::move(task));
                }
                replace(worker, true, "");
            } catch (const std::exception& e) {
                // A message that cannot be encoded fails before any byte is written, so only this
                // task is lost and the worker is kept.
                deliver_failure(std::move(task), e.what());
            }
        }
    }

    // Milliseconds until the nearest deadline of a running task, -1 for none.
    int poll_timeout() const {
        if (!options.task_time_limit) return -1;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> nearest;
        for (const auto& w : workers)
            if (w.pid > 0 && w.task && (!nearest || w.deadline < *nearest)) nearest = w.deadline;
        if (!nearest) return -1;
        if (*nearest <= now) return 0;
        // Rounded up, so the wake-up never comes before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - now).count();
        // A rest of 1.2 ms becomes 2. The cap, about 12 days, keeps the value within int; after
        // such a wait the supervisor just polls again.
        return left > 1 << 30 ? 1 << 30 : static_cast<int>(left);
    }

    // A task past its time: its worker is killed and replaced, the task fails.
    void expire_overdue() {
        if (!options.task_time_limit) return;
        const auto now = std::chrono::steady_clock::now();
        for (auto& w : workers) {
            if (w.pid <= 0 || !w.task || w.deadline > now) continue;
            replace(w, true,
                    "task '" + w.task->name + "' ran past its time limit of " +
                        std::to_string(options.task_time_limit->count()) + " ms; its worker process " +
                        std::to_string(w.pid) + " was killed");
        }
    }

    void fail_queued(const std::string& why) {
        // The tasks are taken out first because deliver_failure() locks the same mutex, which is
        // not recursive.
        std::deque<Task> left;
        {
            std::lock_guard lock(mutex);
            left.swap(queued);
        }
        for (auto& task : left) deliver_failure(std::move(task), why);
    }

    void supervise() {
        // Writes to a dead worker fail with EPIPE instead of raising SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        // A failed start here only makes the pool smaller; it counts as broken when not a single
        // worker came up.
        for (std::size_t i = 0; i < processes; ++i) {
            Worker worker;
            if (spawn(worker)) workers.push_back(std::move(worker));
        }
        if (workers.empty()) broken = "no worker process could be started";
        publish_pids();
        std::vector<pollfd> fds;
        std::vector<std::size_t> owner;  // the worker of each descriptor after the first
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
            }
            // Repeated in every round because apply_async() still accepts tasks: these get their
            // error callback instead of waiting for a worker.
            if (!broken.empty()) fail_queued(broken);
            dispatch();
            publish_pids();
            bool busy = false;
            for (const auto& w : workers) busy = busy || w.task.has_value();
            {
                std::lock_guard lock(mutex);
                // `closed` and the queue are read under one lock. No task can be added once
                // `closed` is set, so none is left behind by this exit.
                if (closed && queued.empty() && !busy) break;
            }
            // Rebuilt in every round, as replaced workers have new descriptors and empty slots
            // have none.
            fds.clear();
            owner.clear();
            fds.push_back({wake_fd, POLLIN, 0});
            for (std::size_t i = 0; i < workers.size(); ++i)
                if (workers[i].pid > 0) {
                    fds.push_back({workers[i].from_child, POLLIN, 0});
                    owner.push_back(i);
                }
            if (::poll(fds.data(), fds.size(), poll_timeout()) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                // Resets the counter to 0; otherwise every following poll() would return at once.
                [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
            }
            // Entry 0 is the wake-up descriptor, hence the shift by one. service() may put a new
            // process into a slot, but a slot has at most one entry, so no old descriptor is used
            // afterwards.
            for (std::size_t k = 1; k < fds.size(); ++k)
                if (fds[k].revents) service(workers[owner[k - 1]]);
            // Comes after the replies, so a result that poll() reported is still taken when its
            // deadline has passed meanwhile.
            expire_overdue();
        }
        bool kill_all;
        {
            std::lock_guard lock(mutex);
            // Read again because terminate() may have been called after the loop was left for
            // another reason.
            kill_all = stopping;
        }
        // Every worker is told to leave before the first is waited for, so
        // they wind down (free their memory, end) side by side.
        for (auto& w : workers) {
            if (kill_all && w.pid > 0) ::kill(w.pid, SIGKILL);
            close_fd(w.to_child);
        }
        for (auto& w : workers) reap(w, false);
        workers.clear();
        publish_pids();
        std::lock_guard lock(mutex);
        // Set last: whoever waits for it finds all workers reaped and the list of pids empty.
        supervisor_done = true;
        changed.notify_all();
    }
};

ProcessPool::ProcessPool(std::size_t processes, PoolOptions options) : state_(std::make_unique<State>()) {
    // All arguments are checked before the descriptor and the threads exist, so a refusal has
    // nothing to undo.
    if (processes < 1) throw ValueError("Number of processes must be at least 1");
    if (options.max_tasks_per_child < 1) throw ValueError("max_tasks_per_child must be at least 1");
    if (options.task_time_limit && options.task_time_limit->count() <= 0)
        throw ValueError("task_time_limit must be positive");
    for (const auto& entry : options.settings)
        if (!valid_setting_key(entry.first)) throw ValueError("worker setting key '" + entry.first + "' is not allowed");
    state_->processes = processes;
    state_->options = std::move(options);
    state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake_fd < 0) throw IOError(std::string("pool wake-up descriptor: ") + std::strerror(errno));
    // The threads keep a plain pointer to the state, which stays valid because the destructor
    // joins both before the state is released.
    state_->delivery = std::thread([s = state_.get()] { s->delivery_loop(); });
    state_->supervisor = std::thread([s = state_.get()] { s->supervise(); });
}

ProcessPool::~ProcessPool() {
    // Both threads have ended when this returns, so the wake-up descriptor can be closed after it
    // but not before.
    terminate();
    ::close(state_->wake_fd);
}

void ProcessPool::apply_async(const std::string& name, nlohmann::json arguments, ResultCallback on_result,
                              ErrorCallback on_error) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed || state_->stopping) throw ValueError("Pool not running");
        Task task{state_->next_id++, name, std::move(arguments), std::move(on_result), std::move(on_error)};
        state_->queued.push_back(std::move(task));
        // Raised under the same lock that queues the task, so the delivery thread cannot lower the
        // count before it was raised.
        ++state_->unfinished;
    }
    state_->wake();
}

void ProcessPool::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    // An idle supervisor sits in poll() and would not notice the flag without this.
    state_->wake();
}

void ProcessPool::join() {
    {
        std::unique_lock lock(state_->mutex);
        // Without close() or terminate() the supervisor has no reason to leave, and the wait below
        // would not end.
        if (!state_->closed && !state_->stopping) throw ValueError("Pool is still running");
        state_->changed.wait(lock, [&] {
            // terminate() drops tasks without lowering `unfinished`, so `stopping` has to end the
            // wait as well. Not to be called from a callback: that callback is itself still
            // counted.
            return state_->supervisor_done && (state_->unfinished == 0 || state_->stopping);
        });
    }
    if (state_->supervisor.joinable()) state_->supervisor.join();
}

void ProcessPool::terminate() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->closed = true;
        state_->changed.notify_all();
    }
    state_->wake();
    // The supervisor must be gone before the deliveries are cleared, as it could otherwise add new
    // ones afterwards.
    if (state_->supervisor.joinable()) state_->supervisor.join();
    {
        std::lock_guard lock(state_->mutex);
        // Tasks that never ended get no callback once the pool is gone.
        state_->deliveries.clear();
        state_->queued.clear();
        state_->delivery_stop = true;
        state_->changed.notify_all();
    }
    // Waits for a callback that is already running. On a second call neither thread is joinable
    // any more, so terminate() may be repeated.
    if (state_->delivery.joinable()) state_->delivery.join();
}

std::size_t ProcessPool::processes() const { return state_->processes; }

std::vector<pid_t> ProcessPool::worker_pids() const {
    std::lock_guard lock(state_->mutex);
    return state_->pids;
}

std::optional<unsigned> logical_processor_count() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() gives -1 when the number cannot be determined; the caller then gets no value
    // rather than a wrong one.
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

// Half the processors, rounded down but at least one: 8 gives 4, 7 gives 3 and 1 gives 1. An
// unknown or zero count gives 4.
int threads_to_use(std::optional<unsigned> logical_processors) {
    if (!logical_processors || *logical_processors == 0) return 4;
    const int half = static_cast<int>(*logical_processors / 2.0);
    return half < 1 ? 1 : half;
}

int get_threads_to_use() { return threads_to_use(logical_processor_count()); }

}  // namespace platform::process
