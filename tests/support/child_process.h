#pragma once
// Shared by the tests of writers that a process may be killed in: a call
// run in a child process, its text brought back through a pipe, and a
// process id that no process has (what a killed writer's leftovers name).
// Free of any test framework, so Qt Test and GoogleTest suites both use it.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace test_support {

// A process id that no process has: a child that has exited and been reaped.
inline pid_t dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

struct ChildEnd {
    int status = 0;  // as waitpid gives it
    std::string text;
};

// Runs `work` in a child process and returns the text it gave back;
// `while_running` gets the child's id meanwhile (to kill it).
inline ChildEnd in_child(const std::function<std::string()>& work,
                         const std::function<void(pid_t)>& while_running = {}) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {-1, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string text;
        try {
            text = work();
        } catch (const std::exception& e) {
            text = std::string("escaped: ") + e.what();
        }
        const ssize_t ignored = ::write(pipe_ends[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    if (while_running) while_running(child);
    ChildEnd end;
    char block[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], block, sizeof block)) > 0;) end.text.append(block, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

}  // namespace test_support
