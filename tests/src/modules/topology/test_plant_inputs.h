#pragma once
// What the topology tests' plants are built from: an MPTU series of `steps`
// equal steps with no heat cost, the stages given, years as a test sets them,
// the view of them a strategy takes, and parameters with reiteration off
// and a positive `a_a` for every organ type (an `a_a` of 0 is refused).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/parameters/parameters.h"

namespace sylvara {

struct TestPlantInputs {
    TestPlantInputs(std::size_t steps, double mptu_per_step, StageList stages_in = {})
        : cum(steps), stages(std::move(stages_in)), heat(steps, 0.0) {
        for (std::size_t t = 0; t < steps; ++t) cum[t] = mptu_per_step * static_cast<double>(t);
        topology.reiteration_activity = {{1, false}};
        for (OrganType type : ALL_ORGAN_TYPES) allometry.get_params(type).a_a = 0.1;
    }
    // Strategies keep pointers to the series.
    TestPlantInputs(const TestPlantInputs&) = delete;
    TestPlantInputs& operator=(const TestPlantInputs&) = delete;

    DevelopmentView view(std::int64_t flowering_timestep = 0) {
        DevelopmentView v;
        v.cumulative_mptu = &cum;
        v.stages_reached = &stages;
        v.flowering_timestep = flowering_timestep;
        v.thermal_cost_heat_stress = &heat;
        v.years_reached = &years;
        return v;
    }

    std::vector<double> cum;
    StageList stages;
    std::vector<double> heat;
    std::vector<std::pair<std::int64_t, std::int64_t>> years;
    TopologyParameters topology;
    AllometryParameters allometry;
};

}  // namespace sylvara
