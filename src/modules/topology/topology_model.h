#pragma once
// The plant as two trees of metamers (shoot from node 0, roots from node 1):
// the registry by node id, the growth of the architecture step by step, the
// metamers' positions in space and the per-step result series.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/ordered_map.h"
#include "src/modules/topology/metamer.h"
#include "src/modules/water_module/water_module.h"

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
// An organ is measured at every step from its first one, so the steps are
// kept as runs of consecutive steps and only the values are stored, one
// double per step, in fixed blocks: a long hourly run of thousands of
// organs stays near 8 bytes per pair, without the slack of a doubling
// vector.
class OrganSeries {
public:
    static constexpr std::size_t BLOCK = 256;

    void append(std::size_t organ_number, int t, double value);
    std::size_t size() const { return series_.size(); }
    bool empty() const { return series_.empty(); }
    // The pairs of one organ, in the order appended.
    std::vector<std::pair<int, double>> at(std::size_t organ_number) const;
    // Number of pairs of one organ, and its i-th value.
    std::size_t length(std::size_t organ_number) const { return entry(organ_number).count; }
    double value(std::size_t organ_number, std::size_t i) const;
    // Pairs held over all organs.
    std::size_t pair_count() const;

private:
    struct Run {
        int first_step;
        std::uint32_t first_index;
    };
    struct Entry {
        std::vector<std::unique_ptr<double[]>> blocks;
        std::size_t count = 0;
        std::vector<Run> runs;
    };
    const Entry& entry(std::size_t organ_number) const;
    std::vector<Entry> series_;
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

// What the carbon allocation asks of the plant's metabolic model, when a run
// has one: the biomass formed per unit of leaf biomass from the carbon given
// to the blades (or cotyledons) and the current leaf biomass. The allocation
// takes a null pointer for a run without a metabolic model and then forms
// carbon / CARBON_PER_BIOMASS of biomass. The metabolic model implements this or is wrapped
// by a small adapter in the driver.
class BiosynthesisFluxSource {
public:
    virtual ~BiosynthesisFluxSource() = default;
    virtual double calculate_biosynthesis_flux(double available_carbon, double available_biomass) = 0;
};

// Demands by node id (the registry order), one number per organ type indexed
// by organ_index(type): shares of the total demand when it is positive.
using OrganDemands = std::vector<std::array<double, N_ORGAN_TYPES>>;

class PlantTopologyModel {
public:
    // Carbon needed per unit of biomass formed. The 1.3 is a glucose
    // requirement (g glucose per g dry mass, growth respiration included);
    // the carbon handed to the allocation is in g C, so it is taken at the
    // carbon share of glucose (72 / 180). Using 1.3 g C per g dry mass would
    // form 2.5 times too little biomass, and far less than the leaves' own
    // biosynthesis yields from the same carbon.
    static constexpr double GLUCOSE_PER_BIOMASS = 1.3;
    static constexpr double CARBON_PER_GLUCOSE = 72.0 / 180.0;
    static constexpr double CARBON_PER_BIOMASS = GLUCOSE_PER_BIOMASS * CARBON_PER_GLUCOSE;
    // Floor of the leaf biomass handed to the metabolic model.
    static constexpr double MIN_LEAF_BIOMASS = 1e-06;
    static constexpr double LAYER_DEMAND_FACTOR = 0.05;
    static constexpr double MAX_LAYER_ORGAN_BIOMASS = 1e10;
    static constexpr double MAX_TOTAL_LAYER_BIOMASS = 1e15;
    // Thickness (cm) of the soil shell around a root layer that the root
    // microbiota occupies.
    static constexpr double MAX_DISTANCE_ROOT_MICROBIOTA = 5.0;
    // Last main-stem position that counts as trunk.
    static constexpr int MAX_STEM_POSITION = 35;

    // Growth stops with an error beyond this many metamers, or organs in all;
    // both are checked before the metamers of a growth call are built.
    static constexpr int MAX_METAMERS = 1'000'000;
    static constexpr std::int64_t MAX_ORGANS = 10'000'000;
    int metamer_limit = MAX_METAMERS;
    std::int64_t organ_limit = MAX_ORGANS;

    PlantTopologyModel(const TopologyParameters& topology_params, const AllometryParameters& allometry_params,
                       std::span<const double> cum_thermal_time, DevelopmentStrategy& development_strategy,
                       const StageList& stages_reached, double initial_biomass = 1.0);
    PlantTopologyModel(const PlantTopologyModel&) = delete;
    PlantTopologyModel& operator=(const PlantTopologyModel&) = delete;

    // --- restoring a saved plant ---
    // The plant of saved metamers, in node order under their saved parents
    // (-1 for the two seeds, an earlier node for every other), each kept as
    // given: organs, flags, angles and coordinates. Nothing is grown or
    // recomputed; the parameters are loaded into the metamers as growth
    // does. The inputs are the run's, as for the constructor; the caller
    // then sets the totals, histories and result maps it saved.
    static std::unique_ptr<PlantTopologyModel> restore(const TopologyParameters& topology_params,
                                                       const AllometryParameters& allometry_params,
                                                       std::span<const double> cum_thermal_time,
                                                       DevelopmentStrategy& development_strategy,
                                                       const StageList& stages_reached, std::vector<Metamer> metamers,
                                                       std::span<const int> parents);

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
    std::int64_t organ_count() const { return organ_count_; }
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
    // Every female flower but the heaviest, for the rest of the run.
    void abort_non_dominant_female_flowers();

    // Ages, functional state and dimensions of every organ at step t.
    void update_all_organ_allometry();

    // --- the step ---
    // Grows the plant, allocates the step's carbon, records the histories,
    // brings the coordinates up to date and refreshes every measure of step
    // t. `layer_coefficient` defaults to the topology parameters'.
    void update_structure(int t, double available_carbon, std::optional<double> layer_coefficient = std::nullopt,
                          BiosynthesisFluxSource* metabolic_model = nullptr);

    // --- demands ---
    OrganDemands calculate_organ_demands(int t);
    double calculate_single_organ_demand(int t, int node_id, Metamer& metamer, OrganType organ_type,
                                         int total_leaves = 0);
    std::string_view get_development_stage(int current_t) const;
    double get_organ_sink_strength(OrganType organ_type, int physiological_age) const;

    // --- allocation ---
    // `layer_coefficient` is accepted and unused: the step does not
    // redistribute the layers.
    void allocate_carbon(int t, double new_carbon, std::optional<double> layer_coefficient = std::nullopt,
                         BiosynthesisFluxSource* metabolic_model = nullptr);
    void allocate_regular_organs(const OrganDemands& organ_demands, double available_carbon,
                                 BiosynthesisFluxSource* metabolic_model = nullptr);
    void redistribute_layer_biomass(double layer_coefficient);

    // --- measures of step t, in the order the step calls them ---
    void get_individual_leaves_area(int t);
    void get_leaf_biomass(int t);
    void get_individual_leaf_biomass(int t);
    void get_individual_female_flowers(int t);
    void get_respiration_maintenance_biomass(int t);
    void get_individual_male_flowers(int t);
    void get_above_ground_biomass(int t);
    void get_below_ground_biomass(int t);
    void get_plant_biomass(int t);
    void get_vegetative_biomass(int t);
    void get_stem_biomass(int t);
    void get_plant_height(int t);
    void get_root_depth(int t);
    void get_individual_internode_dimensions(int t);
    void get_layer_biomass(int t);
    void get_root_layer_biomass(int t);
    void get_root_unit_biomass(int t);
    void get_total_layer_surface(int t);
    void get_total_root_layer_surface(int t);
    void get_maximal_plant_dimensions(int t);
    void get_stem_diameter(int t);
    void get_petiole_biomass(int t);
    void get_branch_biomass_by_diameter(int t);

    // Sleeve geometry of one metamer's layer (shoot) or root layer (root).
    double get_layer_surface(const Metamer& metamer) const;
    double get_layer_diameter(const Metamer& metamer) const;
    double get_root_layer_surface(const Metamer& metamer) const;

    // --- reports ---
    // The ten summary lines of step t (each ending in a line break).
    std::string topology_summary(int t) const;
    void print_topology_summary(int t) const;
    platform::OrderedMap<std::string, double> get_plant_statistics() const;
    std::string plant_structure_text() const;
    void print_plant_structure() const;

    // Where the timing lines and the summaries go.
    std::ostream* out = nullptr;

    // Inputs, shared with the driver.
    const TopologyParameters& topology_params;
    const AllometryParameters& allometry_params;
    DevelopmentStrategy& development_strategy;
    const StageList& stages_reached;
    std::span<const double> cum_thermal_time;

    int t = 0;
    double total_biomass;      // [g]
    double available_biomass;  // [g]
    double root_biomass;       // [g]
    double leaf_biomass = 0.0;  // all leaves, functional or not [g]
    double plant_height = 0.0;  // internodes of the main axis [cm]
    double root_depth = 0.0;    // 0 or negative [cm]

    // Organ number to its (step, value) pairs.
    OrganSeries leaves_area;                    // [cm2]
    OrganSeries leaves_biomass;                 // [g]
    OrganSeries female_flowers;                 // [g]
    OrganSeries male_flowers;                   // [g]
    OrganSeries internodes_length;              // [cm]
    OrganSeries internodes_diameter;            // [cm]
    OrganSeries internodes_relative_dimension;  // length / diameter [-]
    double total_leaf_area = 0.0;         // [cm2]
    double tot_layer_surface = 0.0;       // [cm2]
    double tot_root_layer_surface = 0.0;  // [cm2]

    int node_counter = 0;
    MetamerRegistry metamer_registry;
    std::vector<double> biomass_history;          // total biomass by step [g]
    std::vector<double> total_leaf_area_history;  // by step [cm2]

    // Result maps, step to value.
    StepSeries above_ground_biomass;             // [g]
    StepSeries below_ground_biomass;             // [g]
    StepSeries plant_biomass;                    // [g]
    StepSeries vegetative_biomass;               // [g]
    StepSeries respiration_maintenance_biomass;  // [g]
    StepSeries internode_biomass;                // [g]
    StepSeries layer_biomass;                    // [g]
    StepSeries total_layer_surface;              // [cm2]
    StepSeries root_layer_biomass;               // [g]
    StepSeries root_unit_biomass;                // [g]
    StepSeries petiole_biomass;                  // [g]
    StepSeries total_root_layer_surface;         // [cm2]
    StepSeries max_depth_roots;                  // smallest root altitude, 0 or negative [cm]
    StepSeries max_height_plant;                 // [cm]
    StepSeries max_width_roots;                  // largest radius [cm]
    StepSeries max_width_plant;                  // largest radius [cm]
    StepSeries stem_diameter;                    // [cm]
    StepSeries total_root_microbiota_volume;     // [cm3]
    StepSeries total_leaf_biomass;               // [g]
    StepSeries max_root_diameter;                // [cm]
    StepSeries mean_length_mature_internode;     // [cm]
    StepSeries mean_area_mature_leaf;            // half the mean blade area [cm2]
    StepSeries mean_length_mature_petiole;       // [cm]
    StepSeries stem_and_branches_biomass;        // [g]
    StepSeries number_functional_leaves;         // [-]
    StepSeries number_functional_internodes;     // [-]
    StepSeries number_functional_root_units;     // [-]
    StepSeries functional_leaves_per_internodes;        // [-]
    StepSeries functional_leaves_per_root_units;        // [-]
    StepSeries functional_root_units_per_internodes;    // [-]
    StepSeries functional_leaves_per_layersurf;         // [1/cm2]
    StepSeries functional_leaves_per_rootlayersurf;     // [1/cm2]
    StepSeries functional_leafarea_per_layersurf;       // [cm2/cm2]
    StepSeries functional_leafarea_per_rootlayersurf;   // [cm2/cm2]
    StepSeries trunk_biomass;                    // [g]
    StepSeries branches_gt5_biomass;             // [g]
    StepSeries branches_lt5_biomass;             // [g]
    StepSeries twigs_and_leaves_biomass;         // [g]
    StepSeries stem_biomass;                     // [g]
    StepSeries primary_branches_biomass;         // [g]
    StepSeries np_branches_gt2_biomass;          // [g]
    StepSeries np_branches_lt2_biomass;          // [g]
    StepSeries BGB_to_AGB_ratio;                 // [g/g]

    // Number, mean, smallest and largest of the mature organs.
    OrganStats internode_length_stats{};   // [-, cm, cm, cm]
    OrganStats root_length_stats{};        // [-, cm, cm, cm]
    OrganStats leaf_area_stats{};          // [-, cm2, cm2, cm2]
    OrganStats petiole_length_stats{};     // [-, cm, cm, cm]
    OrganStats m_flowers_biomass_stats{};  // [-, g, g, g]
    OrganStats f_flowers_biomass_stats{};  // [-, g, g, g]

    // Functional flower biomass of the latest step; none before the first.
    std::optional<double> f_flower_biomass, m_flower_biomass;  // [g]

    // Raw organ demands: a sink strength times an expansion factor and an
    // allometric coefficient, or times a layer surface; the terms share no
    // unit, so none is given.
    double total_demand = 0.0;
    // Indexed by organ_index(type).
    std::array<double, N_ORGAN_TYPES> organ_type_demand{};
    // Biomass formed by the latest allocation, shares that no organ took
    // included.
    double new_biomass = 0.0;  // [g]
    // What the organs of the latest allocation actually gained; the totals
    // count this, not new_biomass, so that they stay what organs hold.
    double allocated_biomass = 0.0;  // [g]

private:
    // A lateral or reiterated metamer's organs as the strategy gives them.
    MetamerSpec organs_from_strategy(int age, int position);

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
    // Refuses, before anything is allocated, `metamers` more metamers of
    // `organs_each` organs.
    void check_room_for(std::int64_t metamers, std::int64_t organs_each) const;
    std::int64_t organ_count_ = 0;
    std::size_t checked(int node_id) const;
    bool is_unbranched(int node_id) const;
    double thermal_increment(int t) const;
    void compartment_total(int t, StepSeries& series, std::span<const OrganType> types) const;
    void compartment_totals(int t);

    std::vector<NodeLinks> links_;
};

// What the water module reads of the plant: the leaf area summed over the
// metamers as they are now, and the height of the latest structure step.
// The root growth of a step is not tracked, so the module uses its default.
class TopologyWaterView final : public PlantTopologyView {
public:
    explicit TopologyWaterView(const PlantTopologyModel& model) : model_(model) {}
    double total_leaf_area() const override {
        double area = 0.0;
        for (const Metamer& m : model_.metamer_registry) area += m.get_total_leaf_area();
        return area;
    }
    double plant_height() const override { return model_.plant_height; }

private:
    const PlantTopologyModel& model_;
};

}  // namespace sylvara
