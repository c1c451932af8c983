#pragma once
// Maize: one leafy main stem up to the tassel at VT, ear flowers from the
// sixth node, no branching, and sink strengths shaped along the stem.

#include <optional>
#include <string_view>

#include "src/modules/development_strategy/development_strategy.h"

namespace sylvara {

class MaizeDevelopmentStrategy : public DevelopmentStrategy {
public:
    MaizeDevelopmentStrategy(const TopologyParameters& topology_params,
                             const DevelopmentView& photothermal_results,
                             AllometryParameters* allometry_params = nullptr, int steps_per_day = 0);
    MaizeDevelopmentStrategy(const TopologyParameters& topology_params, const DevelopmentResults& photothermal_results,
                                 AllometryParameters* allometry_params = nullptr, int steps_per_day = 0)
        : MaizeDevelopmentStrategy(topology_params, DevelopmentView::of(photothermal_results), allometry_params, steps_per_day) {}

    std::string_view get_development_stage(int current_t) const override;
    double sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                       std::vector<double>& factors) override;
    int get_leaf_count(int t, int physiological_age, int position) override;
    FlowerCount get_flower_count(int t, int physiological_age, int position) override;
    bool should_extend_main_axis(int t, const Metamer& metamer) override;
    bool should_add_lateral_branches(int t, const Metamer& metamer) override;
    bool has_internode(int t, int physiological_age, int position) override;
    // Leaves are distichous: each shoot metamer turns 180 degrees.
    AxisAngles define_axillary_axis_angles(int t, const Metamer& parent_metamer, int branch) override;

    double blade_size_factor(int position_on_axis) const;
    static double internode_factor(int position_on_axis);

    int main_branch_node_count = 1;
    std::optional<int> vt_time;

private:
    void initialize_reproductive_timing();
};

}  // namespace sylvara
