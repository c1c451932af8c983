#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/process/deep_frame.h"

extern char** environ;

namespace {

// Runs this test executable in worker mode with `settings`; returns its exit code.
int start_worker(const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"/proc/self/exe", "--multiprocessing-fork"};
    args.insert(args.end(), settings.begin(), settings.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct HandleCase {
    const char* label;
    std::vector<std::string> settings;
};

class WorkerHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(WorkerHandle, WithoutAValidInheritedPipeTheWorkerRefusesToStart) {
    EXPECT_EQ(start_worker(GetParam().settings), 2) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WorkerHandle,
    ::testing::Values(HandleCase{"no settings", {}}, HandleCase{"standard streams", {"pipe_handle=0,1"}},
                      HandleCase{"not numbers", {"pipe_handle=a,b"}}, HandleCase{"one number", {"pipe_handle=5"}},
                      HandleCase{"closed descriptors", {"pipe_handle=900,901"}},
                      HandleCase{"not key=value", {"pipe_handle"}}));

TEST(WorkerHandle, PipeEndsOfTheWrongDirectionAreRefused) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);  // inherited: no close-on-exec
    // Read end given as the write end and the other way round.
    EXPECT_EQ(start_worker({"pipe_handle=" + std::to_string(p[1]) + "," + std::to_string(p[0])}), 2);
    // A regular file is no pipe.
    int file = open("/proc/self/exe", O_RDONLY);
    EXPECT_EQ(start_worker({"pipe_handle=" + std::to_string(file) + "," + std::to_string(p[1])}), 2);
    close(file);
    // The right ends: the worker starts, sees the end of its input and ends cleanly.
    close(p[1]);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    EXPECT_EQ(start_worker({"pipe_handle=" + std::to_string(p[0]) + "," + std::to_string(out[1])}), 0);
    close(p[0]);
    close(out[0]);
    close(out[1]);
}

// A task frame nesting a megabyte deep: the worker refuses it as damage and
// ends with its error exit, not with a signal from a stack overflow.
TEST(WorkerInput, ADeeplyNestedTaskEndsTheWorkerWithAnError) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::vector<unsigned char> frame = process_test::deep_frame();
    std::thread writer([&] {
        process_test::write_all(in[1], frame);
        close(in[1]);
    });
    // The child inherits the write end too; it reads to the frame's end, not to end of file.
    EXPECT_EQ(start_worker({"pipe_handle=" + std::to_string(in[0]) + "," + std::to_string(out[1])}), 1);
    writer.join();
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

}  // namespace
