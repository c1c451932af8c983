/*
 * Walks two plant models side by side and reports differences as Google Test failures.
 * expect_same_model is the entry point: it checks the counts, goes through the nodes with
 * expect_same_metamer and the tree queries, compares the plant-wide fields, and then hands the
 * series named in two macro lists to a helper for their type. Scoped traces add the node, organ
 * type or series name to a failure. Numbers are compared exactly, so a difference in the last
 * digit fails, and so does NaN on both sides.
 */
#pragma once
// Field-by-field comparison of two topology models, and of the answers of
// their query methods, for the tests of a restored model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "src/modules/topology/topology_model.h"

namespace sylvara::testing_support {

// Every per-step result map of the model, by name.
#define SYLVARA_FOR_EACH_STEP_SERIES(X)                                                                                \
    X(above_ground_biomass) X(below_ground_biomass) X(plant_biomass) X(vegetative_biomass)                            \
    X(respiration_maintenance_biomass) X(internode_biomass) X(layer_biomass) X(total_layer_surface)                  \
    X(root_layer_biomass) X(root_unit_biomass) X(petiole_biomass) X(total_root_layer_surface) X(max_depth_roots)     \
    X(max_height_plant) X(max_width_roots) X(max_width_plant) X(stem_diameter) X(total_root_microbiota_volume)      \
    X(total_leaf_biomass) X(max_root_diameter) X(mean_length_mature_internode) X(mean_area_mature_leaf)             \
    X(mean_length_mature_petiole) X(stem_and_branches_biomass) X(number_functional_leaves)                         \
    X(number_functional_internodes) X(number_functional_root_units) X(functional_leaves_per_internodes)             \
    X(functional_leaves_per_root_units) X(functional_root_units_per_internodes) X(functional_leaves_per_layersurf)  \
    X(functional_leaves_per_rootlayersurf) X(functional_leafarea_per_layersurf)                                    \
    X(functional_leafarea_per_rootlayersurf) X(trunk_biomass) X(branches_gt5_biomass) X(branches_lt5_biomass)      \
    X(twigs_and_leaves_biomass) X(stem_biomass) X(primary_branches_biomass) X(np_branches_gt2_biomass)             \
    X(np_branches_lt2_biomass) X(BGB_to_AGB_ratio)

// The entries stand without separators, so the macro passed as X must supply its own semicolon. A
// series left out of these lists still compiles but is not compared by name, so a new member has
// to be added by hand.
#define SYLVARA_FOR_EACH_ORGAN_SERIES(X)                                                                               \
    X(leaves_area) X(leaves_biomass) X(female_flowers) X(male_flowers) X(internodes_length) X(internodes_diameter)     \
    X(internodes_relative_dimension)

inline void expect_same_step_series(const StepSeries& a, const StepSeries& b, const char* name) {
    SCOPED_TRACE(name);
    // Must hold before the loop, which asks b for the steps of a. The assertion leaves only this
    // helper, so the caller goes on to the next series.
    ASSERT_EQ(a.steps(), b.steps());
    for (int step : a.steps()) EXPECT_EQ(a.at(step), b.at(step)) << "step " << step;
}

inline void expect_same_organ_series(const OrganSeries& a, const OrganSeries& b, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.pair_count(), b.pair_count());
    // Organs are numbered from 1, and size() is itself a valid number: with size 3 the loop reads
    // 1, 2 and 3.
    for (std::size_t organ = 1; organ <= a.size(); ++organ) EXPECT_EQ(a.at(organ), b.at(organ)) << "organ " << organ;
}

inline void expect_same_metamer(const Metamer& a, const Metamer& b) {
    EXPECT_EQ(a.creation_time, b.creation_time);
    EXPECT_EQ(a.physiological_age, b.physiological_age);
    EXPECT_EQ(a.position_on_axis, b.position_on_axis);
    EXPECT_EQ(a.has_internode, b.has_internode);
    EXPECT_EQ(a.has_root, b.has_root);
    EXPECT_EQ(a.n_leaves, b.n_leaves);
    EXPECT_EQ(a.n_female_flowers, b.n_female_flowers);
    EXPECT_EQ(a.n_male_flowers, b.n_male_flowers);
    EXPECT_EQ(a.n_axillary_stems, b.n_axillary_stems);
    EXPECT_EQ(a.axillary_stem_angles, b.axillary_stem_angles);
    EXPECT_EQ(a.coordinates, b.coordinates);
    EXPECT_EQ(a.has_pending_expansion, b.has_pending_expansion);
    EXPECT_EQ(a.n_si, b.n_si);
    EXPECT_EQ(a.kp_si, b.kp_si);
    // Compares only whether both metamers have parameters; neither the addresses nor the contents
    // are looked at.
    EXPECT_EQ(a.allometry_params() != nullptr, b.allometry_params() != nullptr);
    // With both end iterators given, std::equal returns false for lists of different length
    // instead of reading past the shorter one.
    for (const auto& [x, y] : {std::pair{a.leaf_angles(), b.leaf_angles()},
                               std::pair{a.female_flower_angles(), b.female_flower_angles()},
                               std::pair{a.male_flower_angles(), b.male_flower_angles()}})
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end()));
    for (OrganType type : ALL_ORGAN_TYPES) {
        SCOPED_TRACE(to_string(type));
        const auto x = a.organs(type);
        const auto y = b.organs(type);
        // Guards y[i] below. On a mismatch the remaining organ types and the text comparison of
        // this metamer are skipped, but the caller continues with its other checks.
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].biomass, y[i].biomass);
            EXPECT_EQ(x[i].age, y[i].age);
            EXPECT_EQ(x[i].size, y[i].size);
            EXPECT_EQ(x[i].length, y[i].length);
            EXPECT_EQ(x[i].section_area, y[i].section_area);
            EXPECT_EQ(x[i].is_functional, y[i].is_functional);
            EXPECT_EQ(x[i].is_aborted, y[i].is_aborted);
            EXPECT_EQ(x[i].demand, y[i].demand);
        }
    }
    EXPECT_EQ(a.to_string(), b.to_string());
}

// The state of `b` is that of `a`, and so are the answers of the queries
// that leave a model as it is.
inline void expect_same_model(const PlantTopologyModel& a, const PlantTopologyModel& b) {
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.node_counter, b.node_counter);
    // Asserted, like the registry size below, because the loop uses the ids of a to look up nodes
    // in b. A mismatch ends the whole comparison here, since node-by-node results would mean
    // little.
    ASSERT_EQ(a.node_count(), b.node_count());
    EXPECT_EQ(a.edge_count(), b.edge_count());
    ASSERT_EQ(a.metamer_registry.size(), b.metamer_registry.size());
    // Ids are positions from 0 to size - 1. The cast matches the int loop variable and avoids
    // comparing signed with unsigned.
    for (int id = 0; id < static_cast<int>(a.metamer_registry.size()); ++id) {
        SCOPED_TRACE("node " + std::to_string(id));
        expect_same_metamer(a.get_metamer(id), b.get_metamer(id));
        EXPECT_EQ(a.get_parent(id), b.get_parent(id));
        EXPECT_EQ(a.get_children(id), b.get_children(id));
        EXPECT_EQ(a.get_children2(id), b.get_children2(id));
        EXPECT_EQ(a.is_terminal(id), b.is_terminal(id));
        EXPECT_EQ(a.get_leaves_above_node(id), b.get_leaves_above_node(id));
        EXPECT_EQ(a.get_roots_below_node(id), b.get_roots_below_node(id));
        // Each model is given its own metamer; handing that of a to both could hide a difference
        // stored in b.
        EXPECT_EQ(a.get_layer_surface(a.get_metamer(id)), b.get_layer_surface(b.get_metamer(id)));
        EXPECT_EQ(a.get_root_layer_surface(a.get_metamer(id)), b.get_root_layer_surface(b.get_metamer(id)));
    }
    EXPECT_EQ(a.compute_subtree_leaf_counts(), b.compute_subtree_leaf_counts());
    EXPECT_EQ(a.compute_subtree_root_counts(), b.compute_subtree_root_counts());

    // These plant-wide values are fields of their own, so equal nodes do not imply that they are
    // equal too.
    EXPECT_EQ(a.total_biomass, b.total_biomass);
    EXPECT_EQ(a.available_biomass, b.available_biomass);
    EXPECT_EQ(a.root_biomass, b.root_biomass);
    EXPECT_EQ(a.leaf_biomass, b.leaf_biomass);
    EXPECT_EQ(a.plant_height, b.plant_height);
    EXPECT_EQ(a.root_depth, b.root_depth);
    EXPECT_EQ(a.total_leaf_area, b.total_leaf_area);
    EXPECT_EQ(a.tot_layer_surface, b.tot_layer_surface);
    EXPECT_EQ(a.tot_root_layer_surface, b.tot_root_layer_surface);
    EXPECT_EQ(a.total_demand, b.total_demand);
    EXPECT_EQ(a.organ_type_demand, b.organ_type_demand);
    EXPECT_EQ(a.new_biomass, b.new_biomass);
    EXPECT_EQ(a.allocated_biomass, b.allocated_biomass);
    EXPECT_EQ(a.f_flower_biomass, b.f_flower_biomass);
    EXPECT_EQ(a.m_flower_biomass, b.m_flower_biomass);
    EXPECT_EQ(a.biomass_history, b.biomass_history);
    EXPECT_EQ(a.total_leaf_area_history, b.total_leaf_area_history);
    EXPECT_EQ(a.internode_length_stats, b.internode_length_stats);
    EXPECT_EQ(a.root_length_stats, b.root_length_stats);
    EXPECT_EQ(a.leaf_area_stats, b.leaf_area_stats);
    EXPECT_EQ(a.petiole_length_stats, b.petiole_length_stats);
    EXPECT_EQ(a.m_flowers_biomass_stats, b.m_flowers_biomass_stats);
    EXPECT_EQ(a.f_flowers_biomass_stats, b.f_flowers_biomass_stats);

// Expands to one call per listed name, with #name supplying the text for the trace. The helper
// macro is undefined after use, while the two list macros stay defined for files that include this
// header.
#define SYLVARA_SAME_STEP_SERIES(name) expect_same_step_series(a.name, b.name, #name);
    SYLVARA_FOR_EACH_STEP_SERIES(SYLVARA_SAME_STEP_SERIES)
#undef SYLVARA_SAME_STEP_SERIES
#define SYLVARA_SAME_ORGAN_SERIES(name) expect_same_organ_series(a.name, b.name, #name);
    SYLVARA_FOR_EACH_ORGAN_SERIES(SYLVARA_SAME_ORGAN_SERIES)
#undef SYLVARA_SAME_ORGAN_SERIES

    EXPECT_EQ(a.get_plant_statistics(), b.get_plant_statistics());
    EXPECT_EQ(a.plant_structure_text(), b.plant_structure_text());
    EXPECT_EQ(a.get_development_stage(a.t), b.get_development_stage(b.t));
    // The summary reads the step's compartment totals, present once a
    // structure step has run.
    if (a.above_ground_biomass.contains(a.t)) {
        // Only a is asked whether the step is present. If b lacks it, the comparison of
        // above_ground_biomass has already reported that.
        EXPECT_EQ(a.topology_summary(a.t), b.topology_summary(b.t));
    }
}

}  // namespace sylvara::testing_support
