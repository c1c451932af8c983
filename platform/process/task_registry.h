#pragma once
// The tasks a worker can run, registered by name in the executable. A task
// message names one of these; nothing else is ever run in a worker.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::process {

using TaskFunction = std::function<nlohmann::json(const nlohmann::json& arguments)>;

// Registers `function` under `name`; a second registration of a name is a ValueError.
void register_task(const std::string& name, TaskFunction function);
// The task of that name, or nullptr.
const TaskFunction* find_task(const std::string& name);

// Registers at static initialisation: `const TaskRegistration r{"name", fn};`
struct TaskRegistration {
    TaskRegistration(const std::string& name, TaskFunction function) { register_task(name, std::move(function)); }
};

}  // namespace platform::process
