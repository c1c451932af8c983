#pragma once
// Tomato: sympodial growth, leaf nodes then a flower truss per axis, with
// one plant-wide leaf clock and truss records per physiological age.

#include <map>
#include <string_view>
#include <vector>

#include "src/modules/development_strategy/development_strategy.h"

namespace sylvara {

class TomatoDevelopmentStrategy : public DevelopmentStrategy {
public:
    TomatoDevelopmentStrategy(const TopologyParameters& topology_params,
                              const DevelopmentView& photothermal_results,
                              AllometryParameters* allometry_params = nullptr, int steps_per_day = 0);
    TomatoDevelopmentStrategy(const TopologyParameters& topology_params, const DevelopmentResults& photothermal_results,
                                 AllometryParameters* allometry_params = nullptr, int steps_per_day = 0)
        : TomatoDevelopmentStrategy(topology_params, DevelopmentView::of(photothermal_results), allometry_params, steps_per_day) {}

    std::string_view get_development_stage(int current_t) const override;
    int get_leaf_count(int t, int physiological_age, int position) override;
    FlowerCount get_flower_count(int t, int physiological_age, int position) override;
    bool should_extend_main_axis(int t, const Metamer& metamer) override;
    bool should_add_lateral_branches(int t, const Metamer& metamer) override;
    bool has_internode(int t, int physiological_age, int position) override;
    int has_axillary_stem(int t, int physiological_age, int position) override;
    // Leaves spiral: each shoot metamer turns by the golden angle.
    AxisAngles define_axillary_axis_angles(int t, const Metamer& parent_metamer, int branch) override;

    double phyllochron;
    const double flower_timing = 14.0;
    double mptu_cum_last_node = 0.0;
    // Per age: the truss start, then one entry per flower added.
    std::map<int, std::vector<double>> flower_truss_timing;

private:
    int gu(int age) const;
    int flowers_per_truss(int age) const;
    bool truss_flower_due(int t, int age) const;
};

inline constexpr double GOLDEN_ANGLE_DEGREES = 137.50776405003785;

}  // namespace sylvara
