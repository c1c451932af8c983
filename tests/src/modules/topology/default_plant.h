#pragma once
// A plant on the default strategy for tests that grow it step by step: 400
// steps of 4 MPTU each from "VE", flowering at step 300, no reiteration, and
// a positive `a_a` for every organ type.

#include <cstddef>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/topology/topology_model.h"
#include "tests/src/modules/topology/test_plant_inputs.h"

namespace sylvara {

struct DefaultPlant : TestPlantInputs {
    static constexpr std::size_t STEPS = 400;

    DefaultPlant() : TestPlantInputs(STEPS, 4.0, {{0, "VE"}}) {}

    DevelopmentView development = view(300);
    DefaultDevelopmentStrategy strategy{topology, development, &allometry};
    PlantTopologyModel model{topology, allometry, cum, strategy, stages, 0.003};
};

}  // namespace sylvara
