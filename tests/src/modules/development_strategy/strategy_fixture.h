/*
 * Builds the inputs the strategy tests start from. HandResults owns the made-up series and lends
 * them to a strategy through a DevelopmentView, while the two free functions build single metamers
 * from a spec. A test edits the public fields first and takes the view afterwards.
 */
#pragma once
// Hand-made development results and metamers for the strategy tests.

#include <cstdint>
#include <utility>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/topology/metamer.h"
#include "src/parameters/parameters.h"

namespace sylvara::testing {

// Development results with cumulative MPTU `rate` × step over `steps` steps.
struct HandResults {
    std::vector<double> cumulative_mptu;
    StageList stages;
    // Far past the default 200 steps, so no shoot is stopped by flowering unless a test sets an
    // earlier step.
    int flowering_timestep = 1000000;
    std::vector<double> heat_cost;
    std::vector<std::pair<std::int64_t, std::int64_t>> years{{0, 0}};
    std::size_t hourly_steps = 0;
    // The MPTU of each hour, when a test gives them.
    std::vector<double> hourly_mptu;

    explicit HandResults(int steps = 200, double rate = 1.0) {
        for (int t = 0; t < steps; ++t) cumulative_mptu.push_back(rate * t);
        heat_cost.assign(static_cast<std::size_t>(steps), 0.0);
        hourly_steps = static_cast<std::size_t>(steps);
    }

    // The view points into this object, which must outlive it. The flowering step and hourly_steps
    // are copied, so later changes to them need a new view.
    DevelopmentView view() const {
        DevelopmentView v;
        v.cumulative_mptu = &cumulative_mptu;
        v.stages_reached = &stages;
        v.flowering_timestep = flowering_timestep;
        v.thermal_cost_heat_stress = &heat_cost;
        v.years_reached = &years;
        v.hourly_steps = hourly_steps;
        if (!hourly_mptu.empty()) v.hourly_mptu = &hourly_mptu;
        return v;
    }
};

inline Metamer make_metamer(int creation_time, int age, int position, int n_leaves = 1, bool internode = true,
                            bool root = false) {
    MetamerSpec spec;
    spec.creation_time = creation_time;
    spec.physiological_age = age;
    spec.position_on_axis = position;
    spec.n_leaves = n_leaves;
    spec.has_internode = internode;
    spec.has_root = root;
    return Metamer(spec);
}

inline Metamer make_parent(double theta, double azimut, bool internode, bool root) {
    MetamerSpec spec;
    spec.has_internode = internode;
    spec.has_root = root;
    // AxisAngles takes the azimut first, the reverse of this function's parameters.
    spec.axillary_stem_angles = AxisAngles{azimut, theta};
    return Metamer(spec);
}

}  // namespace sylvara::testing
