/*
 * Fills a view with pointers to the series inside the results, which must therefore outlive it.
 * The flowering step and the hourly length are copied, so later changes to the results do not
 * reach them.
 */
#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

DevelopmentView DevelopmentView::of(const DevelopmentResults& results) {
    DevelopmentView view;
    view.cumulative_mptu = &results.cumulative_mptu;
    view.stages_reached = &results.stages_reached;
    view.flowering_timestep = results.flowering_timestep;
    view.thermal_cost_heat_stress = &results.thermal_cost_heat_stress;
    view.years_reached = &results.years_reached;
    view.hourly_mptu = &results.hourly_mptu;
    view.hourly_steps = results.hourly_mptu.size();
    return view;
}

}  // namespace sylvara
