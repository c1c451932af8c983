#pragma once
// The plant as two trees of metamers (shoot from node 0, roots from node 1):
// the registry by node id, the growth of the architecture step by step, the
// metamers' positions in space and the per-step result series.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/modules/topology/metamer.h"

namespace sylvara {

class DevelopmentStrategy;

// A result map from step to one number, stored densely by step; a step is
// present once written.
class StepSeries {
public:
    void set(int t, double value);
    bool contains(int t) const {
        return t >= 0 && static_cast<std::size_t>(t) < present_.size() && present_[static_cast<std::size_t>(t)];
    }
    double at(int t) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The steps written, ascending.
    std::vector<int> steps() const;

private:
    std::vector<double> values_;
    std::vector<std::uint8_t> present_;
    std::size_t count_ = 0;
};

// Per-organ series: organ number 1, 2, ... to its (step, value) pairs.
class OrganSeries {
public:
    void append(std::size_t organ_number, int t, double value);
    std::size_t size() const { return series_.size(); }
    bool empty() const { return series_.empty(); }
    const std::vector<std::pair<int, double>>& at(std::size_t organ_number) const;

private:
    std::vector<std::vector<std::pair<int, double>>> series_;
};

// Count, mean, minimum and maximum of the mature organs at the latest step.
using OrganStats = std::array<double, 4>;

// The metamers by node id, in creation order. References stay valid as the
// plant grows.
class MetamerRegistry {
public:
    std::size_t size() const { return metamers_.size(); }
    bool contains(int node_id) const { return node_id >= 0 && static_cast<std::size_t>(node_id) < metamers_.size(); }
    Metamer& at(int node_id);
    const Metamer& at(int node_id) const;
    Metamer& operator[](int node_id) { return metamers_[static_cast<std::size_t>(node_id)]; }
    const Metamer& operator[](int node_id) const { return metamers_[static_cast<std::size_t>(node_id)]; }
    auto begin() { return metamers_.begin(); }
    auto end() { return metamers_.end(); }
    auto begin() const { return metamers_.begin(); }
    auto end() const { return metamers_.end(); }

private:
    friend class PlantTopologyModel;
    std::deque<Metamer> metamers_;
};

class PlantTopologyModel {
public:
    // Growth stops with an error beyond this many metamers.
    static constexpr int MAX_METAMERS = 1'000'000;
    int metamer_limit = MAX_METAMERS;

    PlantTopologyModel(const TopologyParameters& topology_params, const AllometryParameters& allometry_params,
                       std::span<const double> cum_thermal_time, DevelopmentStrategy& development_strategy,
                       const StageList& stages_reached, double initial_biomass = 1.0);
    PlantTopologyModel(const PlantTopologyModel&) = delete;
    PlantTopologyModel& operator=(const PlantTopologyModel&) = delete;

    // --- registry and graph ---
    Metamer& get_metamer(int node_id) { return metamer_registry.at(node_id); }
    const Metamer& get_metamer(int node_id) const { return metamer_registry.at(node_id); }
    int add_metamer(int parent_node_id, Metamer new_metamer);
    std::vector<int> get_children(int node_id) const;
    // Children continuing the node's axis, then children starting a branch.
    std::pair<std::vector<int>, std::vector<int>> get_children2(int node_id) const;
    std::optional<int> get_parent(int node_id) const;
    int get_leaves_above_node(int node_id) const;
    int get_roots_below_node(int node_id) const;
    bool is_terminal(int node_id) const { return links_.at(checked(node_id)).first_child < 0; }
    std::size_t node_count() const { return links_.size(); }
    std::size_t edge_count() const { return links_.empty() ? 0 : links_.size() - 2; }

    // --- subtree counts, for every node at once (indexed by node id) ---
    std::vector<int> compute_subtree_leaf_counts() const;
    std::vector<int> compute_subtree_root_counts() const;

    // --- coordinates ---
    // Third side and the angle opposite b (degrees) of the triangle with
    // sides a, b and the angle gamma between them.
    static std::pair<double, double> triangle_calculations(double a, double b, double gamma_deg);
    Coordinates get_new_coordinates(const Metamer& metamer, const Coordinates& previous_coordinates) const;
    void update_coordinates();

    // --- growth ---
    void update_topology();
    void add_main_axis_metamer(int parent_node_id, int physiological_age);
    void add_lateral_branches(int parent_node_id, int physiological_age);
    bool should_add_reiteration(int node_id, int physiological_age) const;
    void add_reiteration(int parent_node_id, int physiological_age);
    void abort_non_dominant_female_flowers();

    // Ages, functional state and dimensions of every organ at step t.
    void update_all_organ_allometry();

    // Inputs, shared with the driver.
    const TopologyParameters& topology_params;
    const AllometryParameters& allometry_params;
    DevelopmentStrategy& development_strategy;
    const StageList& stages_reached;
    std::span<const double> cum_thermal_time;

    int t = 0;
    double total_biomass;
    double available_biomass;
    double root_biomass;
    double leaf_biomass = 0.0;
    double plant_height = 0.0;
    double root_depth = 0.0;

    OrganSeries leaves_area, leaves_biomass, female_flowers, male_flowers, internodes_length, internodes_diameter,
        internodes_relative_dimension;
    double total_leaf_area = 0.0;
    double tot_layer_surface = 0.0;
    double tot_root_layer_surface = 0.0;

    int node_counter = 0;
    MetamerRegistry metamer_registry;
    std::vector<double> biomass_history;
    std::vector<double> total_leaf_area_history;

    StepSeries above_ground_biomass, below_ground_biomass, plant_biomass, vegetative_biomass,
        respiration_maintenance_biomass, internode_biomass, layer_biomass, total_layer_surface, root_layer_biomass,
        root_unit_biomass, petiole_biomass, total_root_layer_surface, max_depth_roots, max_height_plant,
        max_width_roots, max_width_plant, stem_diameter, total_root_microbiota_volume, total_leaf_biomass,
        m_flower_biomass, f_flower_biomass, max_root_diameter, mean_length_mature_internode, mean_area_mature_leaf,
        mean_length_mature_petiole, stem_and_branches_biomass, number_functional_leaves, number_functional_internodes,
        number_functional_root_units, functional_leaves_per_internodes, functional_leaves_per_root_units,
        functional_root_units_per_internodes, functional_leaves_per_layersurf, functional_leaves_per_rootlayersurf,
        functional_leafarea_per_layersurf, functional_leafarea_per_rootlayersurf, trunk_biomass,
        branches_gt5_biomass, branches_lt5_biomass, twigs_and_leaves_biomass, stem_biomass, primary_branches_biomass,
        np_branches_gt2_biomass, np_branches_lt2_biomass, BGB_to_AGB_ratio;

    OrganStats internode_length_stats{}, root_length_stats{}, leaf_area_stats{}, petiole_length_stats{},
        m_flowers_biomass_stats{}, f_flowers_biomass_stats{};

    double total_demand = 0.0;
    // Indexed by organ_index(type).
    std::array<double, N_ORGAN_TYPES> organ_type_demand{};

private:
    // Parent and children of a node; children are a list in creation order.
    struct NodeLinks {
        std::int32_t parent = -1;
        std::int32_t first_child = -1;
        std::int32_t last_child = -1;
        std::int32_t next_sibling = -1;
        bool has_branch_child = false;     // a child of the node's age + 1
        bool has_infeasible_child = false;  // a child of any other age but its own
    };

    void create_initial_metamers();
    void check_allometry_divisors() const;
    int register_metamer(int parent_node_id, Metamer&& metamer);
    std::size_t checked(int node_id) const;
    bool is_unbranched(int node_id) const;

    std::vector<NodeLinks> links_;
};

}  // namespace sylvara
