/*
 * Keeps one process-wide table of task functions by name, filled by registration and read by
 * lookup under one mutex.
 */
#include "platform/process/task_registry.h"

#include <map>
#include <mutex>

#include "platform/core/errors.h"

namespace platform::process {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, TaskFunction> tasks;
};

// Built on first use, so registrations during static initialisation find it ready.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void register_task(const std::string& name, TaskFunction function) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!function) throw ValueError("task '" + name + "' registered without a function");
    if (!r.tasks.emplace(name, std::move(function)).second) throw ValueError("task '" + name + "' registered twice");
}

// The pointer outlives the lock: map nodes never move and nothing here erases one.
const TaskFunction* find_task(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.tasks.find(name);
    return it == r.tasks.end() ? nullptr : &it->second;
}

}  // namespace platform::process
