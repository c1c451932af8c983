#pragma once
// Shared by the facade's tests: a controller that records every call, and
// the inputs of short runs of the bundled E. coli glucose batch.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/mvc/controller/morvex_model_controller.h"
#include "morvex/mvc/view/inputs/basic_inputs.h"

namespace facade_test {

class RecordingController : public morvex::MorvexModelController {
public:
    void update_view_status(const std::string& message, int percentage) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            statuses.emplace_back(message, percentage);
            hook = on_status;
        }
        if (hook) hook(message);
    }
    void update_view_results(const morvex::FormattedSimulationResults& results) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown.push_back(results);
    }
    void display_warning(const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        warnings.push_back(message);
    }
    void set_view_success(const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        successes.push_back(message);
    }

    std::size_t calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses.size() + shown.size() + warnings.size() + successes.size();
    }

    std::vector<std::pair<std::string, int>> statuses;
    std::vector<morvex::FormattedSimulationResults> shown;
    std::vector<std::string> warnings;
    std::vector<std::string> successes;
    // Called after a status is recorded, on the caller's thread.
    std::function<void(const std::string&)> on_status;

private:
    mutable std::mutex mutex_;
};

inline morvex::mvc::BasicInputs batch_inputs(double duration, double time_step,
                                             const std::string& file = "e_coli_glucose_batch.xlsx") {
    return morvex::mvc::BasicInputs(file, duration, time_step, 0.0001, 0.0001, false, false);
}

}  // namespace facade_test

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/captured_output.h"

namespace facade_test {

// Runs `run` with standard output (the logger's lines) captured; returns them.
template <class F>
std::string quietly(F&& run) {
    return test_support::captured_output(std::forward<F>(run));
}

}  // namespace facade_test
