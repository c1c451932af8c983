/*
 * Runs the worker side of the pool. run_worker turns the command line into a settings map, checks
 * the two pipe ends named there, then answers task messages one at a time until the input ends or
 * the task limit is reached. worker_settings shows that same map, so it is empty until run_worker
 * has parsed the arguments; in_worker_process asks /proc instead and needs no such order. A task
 * that throws costs only a failure reply, while an exception outside the task ends the process
 * with code 1.
 */
#include "platform/process/worker.h"

#include <fstream>
#include <string>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/memory.h"
#include "platform/process/messages.h"
#include "platform/process/task_registry.h"

namespace platform::process {

namespace {

std::map<std::string, std::string>& settings_store() {
    static std::map<std::string, std::string> settings;
    return settings;
}

// Succeeds only when the whole text is a number: "12x" stops at the x, and an overflowing number
// sets errno.
bool parse_int(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// An inherited handle is valid when it is an open pipe end of the right direction.
bool valid_pipe_end(long fd, int access_mode) {
    // Descriptors 0 to 2 are the standard streams. The -1 that run_worker starts from fails here
    // too, so a missing pipe_handle setting needs no check of its own.
    if (fd <= STDERR_FILENO || fd > 1 << 20) return false;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == access_mode;
}

}  // namespace

bool is_worker_command_line(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], kWorkerFlag) == 0;
}

const std::map<std::string, std::string>& worker_settings() { return settings_store(); }

bool in_worker_process() {
    // Read from the command line, not from run_worker's settings, so that it
    // is already right for whatever runs before run_worker (settings, logs).
    static const bool worker = [] {
        // The kernel ends each argument with a NUL byte, so these two reads yield the program and
        // then its first argument; with no argument the second read fails and the answer is false.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string program, first;
        return std::getline(in, program, '\0') && std::getline(in, first, '\0') && first == kWorkerFlag;
    }();
    return worker;
}

int run_worker(int argc, char** argv) {
    auto& settings = settings_store();
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "worker: setting '" << arg << "' is not key=value\n";
            return 2;
        }
        // Split at the first '=', so a=b=c gives key a and value b=c; a repeated key keeps its
        // last value.
        settings[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    long in_fd = -1, out_fd = -1, max_tasks = 0;
    auto handle = settings.find("pipe_handle");
    if (handle != settings.end()) {
        const auto comma = handle->second.find(',');
        if (comma != std::string::npos) {
            parse_int(handle->second.substr(0, comma), in_fd);
            parse_int(handle->second.substr(comma + 1), out_fd);
        }
    }
    if (!valid_pipe_end(in_fd, O_RDONLY) || !valid_pipe_end(out_fd, O_WRONLY)) {
        std::cerr << "worker: no valid inherited pipe handle; a worker is started only by its pool\n";
        return 2;
    }
    auto limit = settings.find("max_tasks");
    if (limit != settings.end() && (!parse_int(limit->second, max_tasks) || max_tasks < 0)) {
        std::cerr << "worker: max_tasks '" << limit->second << "' is not a count\n";
        return 2;
    }
    // A parent gone away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Tasks of much the same size follow one another.
    platform::keep_freed_memory();
    const int in = static_cast<int>(in_fd);
    const int out = static_cast<int>(out_fd);
    try {
        // A max_tasks of 0, also the value when the setting is absent, means no limit. Failed
        // tasks count towards the limit like successful ones.
        for (long done = 0; max_tasks == 0 || done < max_tasks; ++done) {
            auto message = read_message(in);
            if (!message) return 0;
            // Thrown outside the inner try, so no reply is sent and the worker exits with 1.
            if (message->kind != MessageKind::task) throw ProtocolError("worker received a message that is not a task");
            Message reply;
            reply.task_id = message->task_id;
            try {
                const TaskFunction* task = find_task(message->task_name);
                if (!task) throw ValueError("no task named '" + message->task_name + "' in this executable");
                reply.payload = (*task)(message->payload);
                reply.kind = MessageKind::result;
            } catch (const std::exception& e) {
                reply.kind = MessageKind::failure;
                reply.failure = e.what();
            } catch (...) {
                reply.kind = MessageKind::failure;
                reply.failure = "unknown failure";
            }
            write_message(out, reply);
        }
    } catch (const std::exception& e) {
        std::cerr << "worker: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace platform::process
