// The analyses' tests: this executable is also the image their pool workers run.
#include "tests/support/pool_worker_main.h"

void register_test_tasks();

int main(int argc, char** argv) {
    register_test_tasks();
    return test_support::run_tests_or_pool_worker(argc, argv);
}
