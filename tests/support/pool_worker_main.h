#pragma once

// The main of a test executable that is also the image its pool workers run:
// a worker command line runs the worker, anything else the tests.

#include <gtest/gtest.h>

#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/config/paths.h"
#include "platform/process/worker.h"

namespace test_support {

// Tasks a test registers of its own must be registered before this runs.
inline int run_tests_or_pool_worker(int argc, char** argv) {
    morvex::paths::load_settings();
    morvex::register_high_throughput_tasks();
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace test_support
