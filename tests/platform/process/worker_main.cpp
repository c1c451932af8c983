// The pool tests' executable is also the image its workers run.
#include <gtest/gtest.h>

#include "platform/process/worker.h"

// What a worker knew of itself before run_worker, as the echo task reports it.
bool worker_known_at_start = false;

int main(int argc, char** argv) {
    worker_known_at_start = platform::process::in_worker_process();
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
