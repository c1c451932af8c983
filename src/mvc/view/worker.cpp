/*
 * Runs the bound operation and turns whatever it throws into a record that is logged before it is
 * reported.
 */
#include "src/mvc/view/worker.h"

#include <exception>
#include <iostream>

namespace sylvara::mvc {

void Worker::run() {
    try {
        fn();
    } catch (...) {
        const SylvaraError record = error_record(std::current_exception());
        std::cerr << "Worker failed: " << record.kind << ": " << record.message << std::endl;
        if (error) {
            // A throwing reporter must not escape run() either.
            try {
                error(record);
            } catch (...) {
                std::cerr << "Worker could not report its failure" << std::endl;
            }
        }
    }
}

}  // namespace sylvara::mvc
