/*
 * Adapts the shared rules to a crop whose main stem ends in male flowers at stage VT. The
 * constructor looks up the VT and R1 steps, and axis extension counts the main stem's new nodes.
 * That count later decides on female flowers and on the stronger root sink, so extension must be
 * asked before the flower count of the same metamer.
 */
#include "src/modules/development_strategy/maize_development_strategy.h"

#include <algorithm>
#include <cmath>

#include "src/parameters/parameters.h"

namespace sylvara {

MaizeDevelopmentStrategy::MaizeDevelopmentStrategy(const TopologyParameters& topology_params,
                                                   const DevelopmentView& photothermal_results,
                                                   AllometryParameters* allometry_params, int steps_per_day)
    : DevelopmentStrategy(topology_params, photothermal_results, allometry_params, steps_per_day) {
    initialize_reproductive_timing();
}

// A stage that is not listed leaves its time empty, which turns off the VT special cases. If a
// name occurs twice, the later entry wins.
void MaizeDevelopmentStrategy::initialize_reproductive_timing() {
    for (const auto& [step, name] : development_stages_) {
        if (name == "VT") {
            vt_time = static_cast<int>(step);
        } else if (name == "R1") {
            r1_time = static_cast<int>(step);
        }
    }
}

std::string_view MaizeDevelopmentStrategy::get_development_stage(int current_t) const {
    return stage_walk(current_t, "VE");
}

bool MaizeDevelopmentStrategy::has_internode(int t, int, int position) {
    // Roots never carry an internode.
    return position >= 0 && get_development_stage(t) == "VE";
}

bool MaizeDevelopmentStrategy::should_extend_main_axis(int t, const Metamer& metamer) {
    bool answer = DevelopmentStrategy::should_extend_main_axis(t, metamer);
    // At the VT step every metamer asked may extend, even one past its growth-unit limit or the
    // flowering step. The shared rule is asked first because it also keeps the emergence clocks.
    if (!answer) answer = vt_time.has_value() && t == *vt_time;
    // Only the main stem's nodes count; root extensions are not nodes.
    if (answer && metamer.physiological_age == 1 && metamer.position_on_axis >= 0) ++main_branch_node_count;
    return answer;
}

int MaizeDevelopmentStrategy::get_leaf_count(int t, int physiological_age, int position) {
    if (vt_time.has_value() && t == *vt_time) return 0;
    return DevelopmentStrategy::get_leaf_count(t, physiological_age, position);
}

FlowerCount MaizeDevelopmentStrategy::get_flower_count(int t, int physiological_age, int position) {
    if (position < 0) return {};  // no flowers on roots
    // The metamer added at the VT step gets two male flowers on axes of age 1 and none on others;
    // get_leaf_count gives it no leaves.
    if (get_development_stage(t) == "VT" && vt_time.has_value() && *vt_time == t) {
        return physiological_age == 1 ? FlowerCount{0, 2} : FlowerCount{0, 0};
    }
    return main_branch_node_count >= 6 ? FlowerCount{1, 0} : FlowerCount{0, 0};
}

bool MaizeDevelopmentStrategy::should_add_lateral_branches(int, const Metamer&) { return false; }

// Rises with a cube to 1 at 40 percent of the stem, then falls with a fourth power. With 21 units,
// position 1 gives the floor 0.15, position 9 gives 1, position 15 gives 0.0625 and position 21
// the floor 0.05. The inner max avoids dividing by zero for a single unit.
double MaizeDevelopmentStrategy::blade_size_factor(int position_on_axis) const {
    const int n = age_entry_or(topology_params_.max_growth_units, 1, 21);
    const double x = static_cast<double>(position_on_axis - 1) / std::max(n - 1, 1);
    if (x <= 0.4) return std::max(0.15, std::pow(x / 0.4, 3));
    return std::max(0.05, std::pow((1.0 - x) / 0.6, 4));
}

// A logistic rise up to position 9, then an exponential approach to 8: about 0.2 at position 1,
// 7.49 at 9 and 7.74 at 10.
double MaizeDevelopmentStrategy::internode_factor(int pos) {
    if (pos <= 9) return 0.2 + 7.6 / (1 + std::exp(-1.5 * (pos - 6.885)));
    return 8.0 - 1.94 * std::exp(-2.0 * (pos - 9));
}

double MaizeDevelopmentStrategy::sink_strength_and_expansion(int t, const Metamer& metamer, OrganType organ_type,
                                                             std::vector<double>& factors) {
    double sink_strength = DevelopmentStrategy::sink_strength_and_expansion(t, metamer, organ_type, factors);
    if (organ_type == OrganType::BLADE || organ_type == OrganType::PETIOLE) {
        if (metamer.physiological_age == 1) sink_strength *= blade_size_factor(metamer.position_on_axis);
    } else if (organ_type == OrganType::ROOT) {
        // The root bonus still holds at a count of 6, the same count at which female flowers
        // begin.
        if (main_branch_node_count <= 6) sink_strength *= 1.2;
    } else if (organ_type == OrganType::INTERNODE) {
        sink_strength *= internode_factor(metamer.position_on_axis);
    }
    return sink_strength;
}

AxisAngles MaizeDevelopmentStrategy::define_axillary_axis_angles(int, const Metamer& parent_metamer, int) {
    const AxisAngles& parent = parent_metamer.axillary_stem_angles;
    if (parent_metamer.position_on_axis < 0) return {parent.azimut, 270.0};
    // Successive metamers face opposite sides: a parent azimut of 200 gives 380, reduced to 20.
    double azimut = std::fmod(parent.azimut + 180.0, 360.0);
    if (azimut < 0) azimut += 360.0;
    return {azimut, 90.0};
}

}  // namespace sylvara
