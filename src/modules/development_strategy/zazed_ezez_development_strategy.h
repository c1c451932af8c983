#pragma once
// The olive tree: seasons within calendar years, per-axis emergence clocks,
// juvenile leaf expansion, gated branching and axes turned in space.

#include <string_view>
#include <utility>

#include "src/modules/development_strategy/development_strategy.h"

namespace sylvara {

class OliveTreeDevelopmentStrategy : public DevelopmentStrategy {
public:
    static constexpr int n_juvenile_leaves = 4;

    OliveTreeDevelopmentStrategy(const TopologyParameters& topology_params,
                                 const DevelopmentView& photothermal_results,
                                 AllometryParameters* allometry_params, int steps_per_day = 0);
    OliveTreeDevelopmentStrategy(const TopologyParameters& topology_params, const DevelopmentResults& photothermal_results,
                                 AllometryParameters* allometry_params, int steps_per_day = 0)
        : OliveTreeDevelopmentStrategy(topology_params, DevelopmentView::of(photothermal_results), allometry_params, steps_per_day) {}

    // The stage alone; the stage with its calendar year is get_stage_and_year.
    std::string_view get_development_stage(int current_t) const override;
    std::pair<std::string_view, int> get_stage_and_year(int current_t) const;

    bool should_extend_main_axis(int t, const Metamer& metamer) override;
    int get_leaf_count(int t, int physiological_age, int position) override;
    FlowerCount get_flower_count(int t, int physiological_age, int position) override;
    int has_axillary_stem(int t, int physiological_age, int position) override;
    double sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                       std::vector<double>& factors) override;
    bool should_add_lateral_branches(int t, const Metamer& metamer) override;
    // Flowers wait for the flowering that follows the winter's dormancy.
    FlowerAging flower_aging() const override { return FlowerAging::after_one_dormancy(); }
    AxisAngles define_axillary_axis_angles(int t, const Metamer& parent_metamer, int branch) override;

    const int first_leaf_gdd = 5;
    const int first_leaves_t_exp = 94;
    double shoot_branching_delay() const { return shoot_branching_delay_; }
    double root_branching_delay() const { return root_branching_delay_; }

protected:
    // The shared rule the juvenile ramp wraps.
    virtual double shared_sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                                      std::vector<double>& factors) {
        return DevelopmentStrategy::sink_strength_and_expansion(t, metamer, organ_type, factors);
    }

private:
    double elapsed_mptu(int t, const Metamer& metamer) const;
    bool root_position_qualifies(int age, int position, int year) const;

    double shoot_branching_delay_;
    double root_branching_delay_;
    // On the hourly grid, the running sum of the hourly MPTU over the whole
    // run: the cumulative series restarts at every wake-up, so differences of
    // it do not tell the MPTU gained across a dormancy. Empty otherwise.
    std::vector<double> run_mptu_;
};

// The direction of a new axis turned by `alpha` from the parent's direction,
// on the side chosen by `omega` (degrees), as integer theta and azimut in [0, 360).
AxisAngles rotate_axis_direction(const AxisAngles& parent, double alpha, double omega);

}  // namespace sylvara
