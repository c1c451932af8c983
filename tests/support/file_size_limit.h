#pragma once
// Shared by the tests: a file-size limit, as under `ulimit -f`, with
// SIGXFSZ ignored the way every executable sets it, so that a write past
// the limit fails with EFBIG instead of killing the writer: on a call in a
// child process, or on this process while it renders.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "tests/support/child_process.h"

namespace test_support {

struct ChildOutcome {
    bool exited = false;  // ended by _exit, not by a signal
    int status = -1;      // the call's int, or 1 when it threw
    std::string text;     // what the call returned as text, or the error's message
};

// Runs `call` (returning an int status and filling a text) in a child whose
// files may grow to `limit_bytes` at most. The child never returns into the
// test.
template <class F>
ChildOutcome under_file_size_limit(rlim_t limit_bytes, F&& call) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limit_bytes, limit_bytes};
        std::string text;
        int status = 1;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            text = "setrlimit failed";
        } else {
            try {
                status = call(text);
            } catch (const std::exception& e) {
                status = 1;
                text = e.what();
            }
        }
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(pipe_fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    outcome.exited = WIFEXITED(wait_status);
    if (outcome.exited) outcome.status = WEXITSTATUS(wait_status);
    return outcome;
}

// The same limit on this process for as long as it lives, for calls that
// render: Qt's painting hands work to a thread pool that a forked child
// does not have, so a child would wait for it forever. Only the soft limit
// is lowered, so the old one can be put back; no other thread of a test
// may write a file meanwhile.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t limit_bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limit_bytes, saved_.rlim_max};
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!active_) ADD_FAILURE() << "setrlimit failed";
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, saved_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t saved_handler_ = SIG_DFL;
    bool active_ = false;
};

}  // namespace test_support
