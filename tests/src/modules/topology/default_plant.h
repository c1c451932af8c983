#pragma once
// A plant on the default strategy for tests that grow it step by step: 400
// steps of 4 MPTU each from "VE", flowering at step 300, no reiteration, and
// a positive `a_a` for every organ type.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {

struct DefaultPlant {
    static constexpr std::size_t STEPS = 400;

    std::vector<double> cum = cumulative(STEPS);
    StageList stages{{0, "VE"}};
    std::vector<double> heat = std::vector<double>(STEPS, 0.0);
    std::vector<std::pair<std::int64_t, std::int64_t>> years;
    TopologyParameters topology = no_reiteration();
    AllometryParameters allometry = positive_allometry();
    DevelopmentView view = development_view();
    DefaultDevelopmentStrategy strategy{topology, view, &allometry};
    PlantTopologyModel model{topology, allometry, cum, strategy, stages, 0.003};

    // The members point at each other.
    DefaultPlant() = default;
    DefaultPlant(const DefaultPlant&) = delete;
    DefaultPlant& operator=(const DefaultPlant&) = delete;

private:
    static std::vector<double> cumulative(std::size_t n) {
        std::vector<double> out(n);
        for (std::size_t t = 0; t < n; ++t) out[t] = 4.0 * static_cast<double>(t);
        return out;
    }
    static TopologyParameters no_reiteration() {
        TopologyParameters p;
        p.reiteration_activity = {{1, false}};
        return p;
    }
    static AllometryParameters positive_allometry() {
        AllometryParameters a;
        for (OrganType type : ALL_ORGAN_TYPES) a.get_params(type).a_a = 0.1;
        return a;
    }
    DevelopmentView development_view() {
        DevelopmentView v;
        v.cumulative_mptu = &cum;
        v.stages_reached = &stages;
        v.flowering_timestep = 300;
        v.thermal_cost_heat_stress = &heat;
        v.years_reached = &years;
        return v;
    }
};

}  // namespace sylvara
