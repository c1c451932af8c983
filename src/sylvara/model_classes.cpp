/*
 * Turns a configured class name into a record holding one factory, for a photothermal model or for
 * a development strategy. A lookup goes first through a fixed table of built-in classes, then
 * through a mutex-guarded map that add-on code fills by registering itself, possibly before main
 * runs. Registration accepts only dotted names and no built-in name has a dot, so the two sets
 * cannot overlap. Both tables are function-local statics, built when first asked for.
 */
#include "src/sylvara/model_classes.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "src/modules/development_strategy/development_tomato.h"
#include "src/modules/development_strategy/maize_development_strategy.h"
#include "src/modules/development_strategy/zazed_ezez_development_strategy.h"
#include "src/modules/photothermal/photothermal_model_tomato.h"
#include "src/modules/photothermal/photothermal_model_zazed_ezez.h"
#include "src/modules/photothermal/photothermal_mz_model.h"

namespace sylvara {

namespace {

// Each row sets one factory and leaves the other empty, the same rule register_model_class()
// enforces for add-ons; a new row must keep it and must have no dot in its name.
const std::vector<ModelClass>& built_in_classes() {
    static const std::vector<ModelClass> table = {
        {"MaizePhotothermalModel", photothermal_factory<MaizePhotothermalModel>(), {}},
        {"DefaultPhotothermalModel", photothermal_factory<DefaultPhotothermalModel>(), {}},
        {"TomatoPhotothermalModel", photothermal_factory<TomatoPhotothermalModel>(), {}},
        {"MaizeDevelopmentStrategy", {}, strategy_factory<MaizeDevelopmentStrategy>()},
        {"DefaultDevelopmentStrategy", {}, strategy_factory<DefaultDevelopmentStrategy>()},
        {"TomatoDevelopmentStrategy", {}, strategy_factory<TomatoDevelopmentStrategy>()},
        {"OliveTreeDevelopmentStrategy", {}, strategy_factory<OliveTreeDevelopmentStrategy>()},
        {"OliveTreePhotothermalModel", photothermal_factory<OliveTreePhotothermalModel>(), {}},
    };
    return table;
}

// Built on first use, so that registrations from other translation units'
// static initialisers find it whatever their order.
struct Registry {
    // Held by each function that touches `classes`. It is not recursive, so none of them may call
    // another while holding it.
    std::mutex mutex;
    // An ordered map, which is what makes registered_model_class_names() return sorted names.
    std::map<std::string, ModelClass> classes;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string built_in_names() {
    std::string names;
    for (const ModelClass& c : built_in_classes()) names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

// Tests ASCII ranges directly, so the answer does not depend on the locale: "v2" passes, "2v" and
// the empty text fail.
bool is_identifier(const std::string& part) {
    if (part.empty()) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

bool is_qualified_name(const std::string& name) {
    // Without this test the loop below would accept a single identifier such as "MyStrategy".
    if (name.find('.') == std::string::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        if (!is_identifier(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos) return true;
        // After a trailing dot, as in "a.", `start` equals the size; substr() then gives an empty
        // part, which is_identifier() refuses. "a..B" and ".B" fail the same way.
        start = dot + 1;
    }
}

}  // namespace

// Returns a copy, so the caller holds nothing that points into the registry once the lock is
// released.
ModelClass find_model_class(const std::string& class_spec) {
    for (const ModelClass& c : built_in_classes())
        if (class_spec == c.name) return c;
    // A name without a dot can never have been registered, so the map is not searched.
    if (class_spec.find('.') == std::string::npos)
        throw platform::ValueError("Unknown model class " + platform::quoted_text(class_spec) +
                                   ": it is not a built-in class (" + built_in_names() +
                                   ") nor a qualified add-on name 'module.Class'");
    {
        // The lock must end with this block: the failure path below calls
        // registered_model_class_names(), which locks the same mutex.
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (const auto found = r.classes.find(class_spec); found != r.classes.end()) return found->second;
    }
    std::string registered;
    for (const std::string& name : registered_model_class_names()) registered += (registered.empty() ? "" : ", ") + name;
    throw platform::ValueError("Unknown model class " + platform::quoted_text(class_spec) +
                               ": no add-on class is registered under that name (registered: " +
                               (registered.empty() ? std::string("none") : registered) +
                               "); add-on classes are not loaded from files, they must be linked into the "
                               "executable and registered. The built-in classes are " +
                               built_in_names());
}

void register_model_class(ModelClass model_class) {
    const std::string& name = model_class.name;
    if (!is_qualified_name(name))
        throw platform::ValueError("Cannot register the model class " + platform::quoted_text(name) +
                                   ": an add-on class is registered under a qualified name 'module.Class'");
    // Equal truth values mean that both factories are set or both are empty.
    if (static_cast<bool>(model_class.photothermal) == static_cast<bool>(model_class.strategy))
        throw platform::ValueError("Cannot register the model class " + platform::quoted_text(name) +
                                   ": it must be either a photothermal model or a development strategy");
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // Tested under the same lock as the insertion, so two threads cannot both pass with one name.
    // emplace() alone would silently keep the first class.
    if (r.classes.contains(name))
        throw platform::ValueError("Cannot register the model class " + platform::quoted_text(name) +
                                   ": a class is registered under that name already");
    // `name` refers into `model_class`. The map's pair builds its key before its value, so the key
    // is copied before the move empties the name.
    r.classes.emplace(name, std::move(model_class));
}

std::vector<std::string> registered_model_class_names() {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> names;
    names.reserve(r.classes.size());
    for (const auto& entry : r.classes) names.push_back(entry.first);
    return names;
}

// For an object at namespace scope, a refused registration throws during static initialisation,
// which ends the program through std::terminate.
ModelClassRegistration::ModelClassRegistration(std::string name, PhotothermalFactory factory) {
    register_model_class(ModelClass{std::move(name), std::move(factory), {}});
}

ModelClassRegistration::ModelClassRegistration(std::string name, StrategyFactory factory) {
    register_model_class(ModelClass{std::move(name), {}, std::move(factory)});
}

}  // namespace sylvara
