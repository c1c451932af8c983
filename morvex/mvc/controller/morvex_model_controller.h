#pragma once
// What the microbial facade reports to an interactive front end: status
// with a percentage, results to show, warnings and success. The facade
// calls it from the thread of its operation and, during a high-throughput
// analysis, from the pool's result thread, without a lock: an
// implementation hands the calls to its own display thread itself.

#include <string>

#include "morvex/results/format/formatted_simulation_results.h"

namespace morvex {

class MorvexModelController {
public:
    virtual ~MorvexModelController() = default;

    virtual void update_view_status(const std::string& message, int percentage) = 0;
    virtual void update_view_results(const FormattedSimulationResults& results) = 0;
    virtual void display_warning(const std::string& message) = 0;
    virtual void set_view_success(const std::string& message) = 0;
};

}  // namespace morvex
