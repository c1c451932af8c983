// The pool tests' executable is also the image its workers run.
#include <gtest/gtest.h>

#include "platform/process/worker.h"

int main(int argc, char** argv) {
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
