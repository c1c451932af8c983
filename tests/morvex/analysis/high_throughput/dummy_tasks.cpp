// A task of a test analysis: a one-state history whose volume is the
// task's value, or the failure the task asks for.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "morvex/analysis/high_throughput/high_throughput_result.h"
#include "platform/process/task_registry.h"

namespace {

nlohmann::json dummy_run(const nlohmann::json& arguments) {
    std::this_thread::sleep_for(std::chrono::milliseconds(arguments.value("sleep_ms", 0)));
    if (arguments.value("fail", false)) throw std::runtime_error(arguments.at("message").get<std::string>());
    auto results = std::make_shared<morvex::MorvexResults>();
    morvex::MorvexResult state;
    state.set_volume(arguments.at("value").get<double>());
    results->insert_or_assign(0.0, state);
    return morvex::HighThroughputResult(results).to_json();
}

}  // namespace

void register_test_tasks() { platform::process::register_task("test.dummy_run", dummy_run); }
