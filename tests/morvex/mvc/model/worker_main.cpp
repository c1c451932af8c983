// The facade's tests: this executable is also the image the high-throughput
// analyses' pool workers run.
#include <gtest/gtest.h>

#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/config/paths.h"
#include "platform/process/worker.h"

int main(int argc, char** argv) {
    morvex::paths::load_settings();
    morvex::register_high_throughput_tasks();
    if (platform::process::is_worker_command_line(argc, argv)) return platform::process::run_worker(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
