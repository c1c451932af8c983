/*
 * Grows each axis as a run of leaf nodes up to its growth-unit limit, then as a truss that gains
 * one flower at a time. A single leaf clock, restarted by the leaf count, gates both axis
 * extension and branching, so a leaf on one axis delays the others. Past the limit, extension and
 * flower count apply the same truss test, but only the flower count records the new flower.
 * Outside stages VS and FS these queries answer no or none.
 */
#include "src/modules/development_strategy/development_tomato.h"

#include <cmath>

#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

bool is_growing(std::string_view stage) { return stage == "VS" || stage == "FS"; }

}  // namespace

// The entry for age 1 alone is read, and its phyllochron serves axes of every age.
TomatoDevelopmentStrategy::TomatoDevelopmentStrategy(const TopologyParameters& topology_params,
                                                     const DevelopmentView& photothermal_results,
                                                     AllometryParameters* allometry_params, int steps_per_day)
    : DevelopmentStrategy(topology_params, photothermal_results, allometry_params, steps_per_day),
      phyllochron(age_entry_or(topology_params.phyllochron, 1, 55.0)) {}

int TomatoDevelopmentStrategy::gu(int age) const { return age_entry_or(topology_params_.max_growth_units, age, 1); }

int TomatoDevelopmentStrategy::flowers_per_truss(int age) const {
    return age_entry_or(topology_params_.female_flowers_per_gu, age, 7);
}

std::string_view TomatoDevelopmentStrategy::get_development_stage(int current_t) const {
    return stage_walk(current_t, "VS");
}

int TomatoDevelopmentStrategy::get_leaf_count(int t, int physiological_age, int position) {
    if (!is_growing(get_development_stage(t))) return 0;
    if (position <= gu(physiological_age)) {
        // Restarts the plant-wide leaf clock as a side effect, so asking for a leaf count without
        // creating the metamer would postpone the next node and branch.
        mptu_cum_last_node = mptu(t);
        return age_entry_or(topology_params_.leaves_per_gu, physiological_age, 1);
    }
    return 0;
}

bool TomatoDevelopmentStrategy::truss_flower_due(int t, int age) const {
    auto it = flower_truss_timing.find(age);
    if (it == flower_truss_timing.end()) return false;
    const auto& record = it->second;
    // The first entry is the truss start, not a flower. A truss started at MPTU 300 is due its
    // first flower at 314 and, if that is recorded at 314, the next at 328; with the default of 7
    // flowers it is full at 8 entries.
    const int flowers_so_far = static_cast<int>(record.size()) - 1;
    return flowers_so_far < flowers_per_truss(age) && mptu(t) - record.back() >= flower_timing;
}

FlowerCount TomatoDevelopmentStrategy::get_flower_count(int t, int physiological_age, int position) {
    if (!is_growing(get_development_stage(t))) return {};
    const int g = gu(physiological_age);
    if (position == g) {
        // The metamer at the limit bears no flower itself. Assigning a fresh list drops any
        // earlier truss record of the same age, so its flower count starts again from zero.
        flower_truss_timing[physiological_age] = {mptu(t)};
        return {};
    }
    if (position > g && truss_flower_due(t, physiological_age)) {
        flower_truss_timing[physiological_age].push_back(mptu(t));
        return {1, 0};
    }
    return {};
}

bool TomatoDevelopmentStrategy::should_extend_main_axis(int t, const Metamer& metamer) {
    if (metamer.position_on_axis < 0) return false;
    if (!is_growing(get_development_stage(t))) return false;
    const int age = metamer.physiological_age;
    if (metamer.position_on_axis < gu(age)) return mptu(t) - mptu_cum_last_node >= phyllochron;
    return truss_flower_due(t, age);
}

bool TomatoDevelopmentStrategy::should_add_lateral_branches(int t, const Metamer& metamer) {
    if (!is_growing(get_development_stage(t))) return false;
    if (metamer.position_on_axis != gu(metamer.physiological_age)) return false;
    return mptu(t) - mptu_cum_last_node >= phyllochron;
}

bool TomatoDevelopmentStrategy::has_internode(int, int physiological_age, int position) {
    return position <= gu(physiological_age);
}

int TomatoDevelopmentStrategy::has_axillary_stem(int, int physiological_age, int position) {
    return position <= gu(physiological_age) ? 1 : 0;
}

AxisAngles TomatoDevelopmentStrategy::define_axillary_axis_angles(int, const Metamer& parent_metamer, int) {
    const AxisAngles& parent = parent_metamer.axillary_stem_angles;
    if (parent_metamer.position_on_axis < 0) return {parent.azimut, 270.0};
    double azimut = std::fmod(parent.azimut + GOLDEN_ANGLE_DEGREES, 360.0);
    // fmod keeps the sign of its first argument, so a negative sum is brought back into 0 to 360
    // here.
    if (azimut < 0) azimut += 360.0;
    return {azimut, 90.0};
}

}  // namespace sylvara
