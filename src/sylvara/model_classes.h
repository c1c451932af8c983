#pragma once
// The model classes a master configuration names under
// models.photothermal.class and models.development_strategy.class.
//
// The built-in classes answer to their class names. An add-on class is code
// linked into the executable that registers itself, at start-up, under its
// qualified name "module.Class" with a ModelClassRegistration object at
// namespace scope:
//
//     const sylvara::ModelClassRegistration my_strategy{
//         "my_models.MyStrategy", sylvara::strategy_factory<MyStrategy>()};
//
// Nothing is ever loaded from a path: a name that is neither built in nor
// registered is refused. The object file holding the registration must be
// linked into the executable itself (an unreferenced member of a static
// library is dropped by the linker, and its registration with it).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {

using PhotothermalFactory = std::function<std::unique_ptr<PhotothermalModel>(PTMParameters&, Step)>;
using StrategyFactory = std::function<std::unique_ptr<DevelopmentStrategy>(
    const TopologyParameters&, const DevelopmentResults&, AllometryParameters*, int steps_per_day)>;

// A model class by its name: exactly one of the factories is set.
struct ModelClass {
    std::string name;
    PhotothermalFactory photothermal;
    StrategyFactory strategy;
};

// Factories of a class constructed as the built-in ones are.
template <class Model>
PhotothermalFactory photothermal_factory() {
    return [](PTMParameters& params, Step input_size) -> std::unique_ptr<PhotothermalModel> {
        return std::make_unique<Model>(params, input_size);
    };
}
template <class Strategy>
StrategyFactory strategy_factory() {
    return [](const TopologyParameters& topology, const DevelopmentResults& results, AllometryParameters* allometry,
              int steps_per_day) -> std::unique_ptr<DevelopmentStrategy> {
        return std::make_unique<Strategy>(topology, results, allometry, steps_per_day);
    };
}

// The class of a configured name: a built-in class name (exact, case
// counts), else a registered qualified name. A name without "." is a
// ValueError listing the built-in names; a qualified name that nothing
// registered is a ValueError naming it and saying add-ons must be linked in.
ModelClass find_model_class(const std::string& class_spec);

// Registers an add-on class. Its name must be qualified, "module.Class",
// each dot-separated part an identifier (so never a built-in name), and not
// registered before; no factory or both is refused too (ValueError). Safe
// to call from any thread and during static initialisation.
void register_model_class(ModelClass model_class);

// The registered add-on names, sorted.
std::vector<std::string> registered_model_class_names();

// Registers at static initialisation; see the header comment.
struct ModelClassRegistration {
    ModelClassRegistration(std::string name, PhotothermalFactory factory);
    ModelClassRegistration(std::string name, StrategyFactory factory);
};

}  // namespace sylvara
