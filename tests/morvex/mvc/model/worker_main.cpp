// The facade's tests: this executable is also the image the high-throughput
// analyses' pool workers run.
#include "tests/support/pool_worker_main.h"

int main(int argc, char** argv) { return test_support::run_tests_or_pool_worker(argc, argv); }
