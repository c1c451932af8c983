#include "src/modules/topology/topology_model.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

}  // namespace

// --- result series ---

void StepSeries::set(int t, double value) {
    if (t < 0) throw platform::IndexError("a result step must not be negative, got " + std::to_string(t));
    const auto i = static_cast<std::size_t>(t);
    if (i >= values_.size()) {
        values_.resize(i + 1, 0.0);
        present_.resize(i + 1, 0);
    }
    values_[i] = value;
    if (!present_[i]) {
        present_[i] = 1;
        ++count_;
    }
}

double StepSeries::at(int t) const {
    if (!contains(t)) throw platform::KeyError("no result for step " + std::to_string(t));
    return values_[static_cast<std::size_t>(t)];
}

std::vector<int> StepSeries::steps() const {
    std::vector<int> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < present_.size(); ++i) {
        if (present_[i]) out.push_back(static_cast<int>(i));
    }
    return out;
}

void OrganSeries::append(std::size_t organ_number, int t, double value) {
    if (organ_number == 0) throw platform::IndexError("organ numbers start at 1");
    if (organ_number > series_.size()) series_.resize(organ_number);
    series_[organ_number - 1].emplace_back(t, value);
}

const std::vector<std::pair<int, double>>& OrganSeries::at(std::size_t organ_number) const {
    if (organ_number == 0 || organ_number > series_.size()) {
        throw platform::KeyError("no series for organ " + std::to_string(organ_number));
    }
    return series_[organ_number - 1];
}

// --- registry ---

Metamer& MetamerRegistry::at(int node_id) {
    if (!contains(node_id)) throw platform::KeyError("No metamer registered under node id " + std::to_string(node_id));
    return metamers_[static_cast<std::size_t>(node_id)];
}

const Metamer& MetamerRegistry::at(int node_id) const {
    if (!contains(node_id)) throw platform::KeyError("No metamer registered under node id " + std::to_string(node_id));
    return metamers_[static_cast<std::size_t>(node_id)];
}

// --- construction ---

PlantTopologyModel::PlantTopologyModel(const TopologyParameters& topology_params_in,
                                       const AllometryParameters& allometry_params_in,
                                       std::span<const double> cum_thermal_time_in,
                                       DevelopmentStrategy& development_strategy_in,
                                       const StageList& stages_reached_in, double initial_biomass)
    : topology_params(topology_params_in),
      allometry_params(allometry_params_in),
      development_strategy(development_strategy_in),
      stages_reached(stages_reached_in),
      cum_thermal_time(cum_thermal_time_in),
      total_biomass(initial_biomass),
      available_biomass(initial_biomass),
      root_biomass(initial_biomass / 3),
      biomass_history{initial_biomass} {
    check_allometry_divisors();
    create_initial_metamers();
    update_all_organ_allometry();
}

void PlantTopologyModel::check_allometry_divisors() const {
    // The allometry divides by these; a zero would give inf or NaN sizes.
    for (OrganType type : ALL_ORGAN_TYPES) {
        const OrganParameters& params = allometry_params.get_params(type);
        if (params.density == 0) {
            throw platform::ValueError("Allometry parameters of " + to_string(type) +
                                       ": density must not be 0 (an organ's size is its biomass divided by it)");
        }
        const bool segment = type == OrganType::PETIOLE || type == OrganType::INTERNODE || type == OrganType::ROOT;
        if (segment && params.a_a == 0) {
            throw platform::ValueError("Allometry parameters of " + to_string(type) +
                                       ": a_a must not be 0 (a segment's length is its volume divided by its "
                                       "cross-section)");
        }
    }
}

void PlantTopologyModel::create_initial_metamers() {
    MetamerSpec shoot;
    shoot.creation_time = 0;
    shoot.n_leaves = 0;
    shoot.has_internode = true;
    shoot.has_root = false;
    shoot.physiological_age = 1;
    shoot.position_on_axis = 0;
    shoot.axillary_stem_angles = AxisAngles{0.0, 90.0};
    shoot.coordinates = Coordinates{};
    MetamerSpec root = shoot;
    root.has_internode = false;
    root.has_root = true;
    root.position_on_axis = -1;
    root.axillary_stem_angles = AxisAngles{0.0, 270.0};

    Metamer shoot_seed(shoot);
    Metamer root_seed(root);
    for (Metamer* seed : {&shoot_seed, &root_seed}) {
        seed->load_allometry_parameters(allometry_params);
        seed->load_topology_parameters(topology_params);
    }
    const double seed_share = total_biomass / 3;
    for (auto [seed, type] : {std::pair{&shoot_seed, OrganType::COTYLEDON}, std::pair{&shoot_seed, OrganType::INTERNODE},
                              std::pair{&root_seed, OrganType::ROOT}}) {
        auto organs = seed->organs(type);
        if (!organs.empty()) organs.front().biomass = seed_share;
    }
    register_metamer(-1, std::move(shoot_seed));
    register_metamer(-1, std::move(root_seed));
}

int PlantTopologyModel::register_metamer(int parent_node_id, Metamer&& metamer) {
    if (node_counter >= metamer_limit) {
        throw platform::ValueError("The plant would exceed " + std::to_string(metamer_limit) + " metamers at step " +
                                   std::to_string(t) +
                                   "; check the reiteration settings (reiteration_order, reiteration_activity) "
                                   "of the topology parameters");
    }
    const int id = node_counter;
    NodeLinks links;
    links.parent = parent_node_id;
    if (parent_node_id >= 0) {
        NodeLinks& parent = links_[static_cast<std::size_t>(parent_node_id)];
        if (parent.last_child < 0) {
            parent.first_child = id;
        } else {
            links_[static_cast<std::size_t>(parent.last_child)].next_sibling = id;
        }
        parent.last_child = id;
        const int parent_age = metamer_registry[parent_node_id].physiological_age;
        if (metamer.physiological_age == parent_age + 1) {
            parent.has_branch_child = true;
        } else if (metamer.physiological_age != parent_age) {
            parent.has_infeasible_child = true;
        }
    }
    links_.push_back(links);
    metamer_registry.metamers_.push_back(std::move(metamer));
    ++node_counter;
    return id;
}

std::size_t PlantTopologyModel::checked(int node_id) const {
    if (node_id < 0 || static_cast<std::size_t>(node_id) >= links_.size()) {
        throw platform::KeyError("Node " + std::to_string(node_id) + " is not in the plant graph");
    }
    return static_cast<std::size_t>(node_id);
}

int PlantTopologyModel::add_metamer(int parent_node_id, Metamer new_metamer) {
    checked(parent_node_id);
    new_metamer.load_allometry_parameters(allometry_params);
    new_metamer.load_topology_parameters(topology_params);
    return register_metamer(parent_node_id, std::move(new_metamer));
}

// --- navigation ---

std::vector<int> PlantTopologyModel::get_children(int node_id) const {
    std::vector<int> children;
    for (int c = links_[checked(node_id)].first_child; c >= 0; c = links_[static_cast<std::size_t>(c)].next_sibling) {
        children.push_back(c);
    }
    return children;
}

std::pair<std::vector<int>, std::vector<int>> PlantTopologyModel::get_children2(int node_id) const {
    const int mother_age = get_metamer(node_id).physiological_age;
    std::pair<std::vector<int>, std::vector<int>> out;
    for (int c = links_[checked(node_id)].first_child; c >= 0; c = links_[static_cast<std::size_t>(c)].next_sibling) {
        const int child_age = metamer_registry[c].physiological_age;
        if (child_age == mother_age) {
            out.first.push_back(c);
        } else if (child_age == mother_age + 1) {
            out.second.push_back(c);
        } else {
            std::cout << "WARNING: Children with infeasible physiological age!\n"
                      << "mother PA: " << mother_age << ", child PA: " << child_age << std::endl;
        }
    }
    return out;
}

std::optional<int> PlantTopologyModel::get_parent(int node_id) const {
    const int parent = links_[checked(node_id)].parent;
    if (parent < 0) return std::nullopt;
    return parent;
}

int PlantTopologyModel::get_leaves_above_node(int node_id) const {
    get_metamer(node_id);
    int count = 0;
    std::vector<int> stack{node_id};
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        count += metamer_registry[id].get_living_leaf_count();
        for (int c = links_[static_cast<std::size_t>(id)].first_child; c >= 0;
             c = links_[static_cast<std::size_t>(c)].next_sibling) {
            stack.push_back(c);
        }
    }
    return count;
}

int PlantTopologyModel::get_roots_below_node(int node_id) const {
    checked(node_id);
    int count = 0;
    std::vector<int> stack{node_id};
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        ++count;
        for (int c = links_[static_cast<std::size_t>(id)].first_child; c >= 0;
             c = links_[static_cast<std::size_t>(c)].next_sibling) {
            stack.push_back(c);
        }
    }
    return count;
}

// Children always have larger ids than their parent, so descending id order
// visits every node after all of its children.
std::vector<int> PlantTopologyModel::compute_subtree_leaf_counts() const {
    std::vector<int> counts(links_.size(), 0);
    for (std::size_t i = links_.size(); i-- > 0;) {
        counts[i] += metamer_registry[static_cast<int>(i)].get_living_leaf_count();
        if (links_[i].parent >= 0) counts[static_cast<std::size_t>(links_[i].parent)] += counts[i];
    }
    return counts;
}

std::vector<int> PlantTopologyModel::compute_subtree_root_counts() const {
    std::vector<int> counts(links_.size(), 0);
    for (std::size_t i = links_.size(); i-- > 0;) {
        counts[i] += 1;
        if (links_[i].parent >= 0) counts[static_cast<std::size_t>(links_[i].parent)] += counts[i];
    }
    return counts;
}

// --- coordinates ---

std::pair<double, double> PlantTopologyModel::triangle_calculations(double a, double b, double gamma_deg) {
    const double gamma = gamma_deg * DEG;
    const double alpha_minus_beta = 2 * std::atan(((a - b) / (a + b)) / std::tan(gamma / 2));
    const double alpha_plus_beta = std::numbers::pi - gamma;
    const double alpha = (alpha_minus_beta + alpha_plus_beta) / 2;
    const double beta = alpha - alpha_minus_beta;
    const double c = a * std::sin(gamma) / std::sin(alpha);
    return {c, beta / DEG};
}

Coordinates PlantTopologyModel::get_new_coordinates(const Metamer& metamer,
                                                    const Coordinates& previous_coordinates) const {
    double length = 0.0;
    if (metamer.has_internode) {
        auto internodes = metamer.organs(OrganType::INTERNODE);
        if (internodes.empty()) throw platform::IndexError("A metamer flagged with an internode has no internode organ");
        length = internodes.front().length;
    } else if (metamer.has_root) {
        auto roots = metamer.organs(OrganType::ROOT);
        if (roots.empty()) throw platform::IndexError("A metamer flagged with a root has no root organ");
        length = roots.front().length;
    } else {
        return previous_coordinates;
    }
    const double theta = metamer.axillary_stem_angles.theta * DEG;
    const double length_proj_plane = length * std::fabs(std::cos(theta));
    const double length_proj_altitude = length * std::sin(theta);

    double raw_diff = std::fmod(metamer.axillary_stem_angles.azimut - previous_coordinates.azimut, 360.0);
    if (raw_diff < 0) raw_diff += 360.0;
    if (raw_diff >= 360.0) raw_diff -= 360.0;
    const double azimut_diff = std::min(raw_diff, 360.0 - raw_diff);
    const double azimut_sign = raw_diff <= 180 ? 1.0 : -1.0;
    const double gamma = 180 - azimut_diff;

    Coordinates out;
    out.altitude = previous_coordinates.altitude + length_proj_altitude;
    if (gamma == 180) {
        out.radius = previous_coordinates.radius + length_proj_plane;
        out.azimut = previous_coordinates.azimut;
    } else if (previous_coordinates.radius == 0) {
        out.radius = length_proj_plane;
        out.azimut = metamer.axillary_stem_angles.azimut;
    } else if (gamma == 0) {
        // The segment points straight back at the axis: the triangle is flat.
        const double a = previous_coordinates.radius;
        out.radius = std::fabs(a - length_proj_plane);
        out.azimut = a >= length_proj_plane ? previous_coordinates.azimut : previous_coordinates.azimut + 180.0;
    } else {
        const auto [c, beta] = triangle_calculations(previous_coordinates.radius, length_proj_plane, gamma);
        out.radius = c;
        out.azimut = previous_coordinates.azimut + azimut_sign * beta;
    }
    return out;
}

void PlantTopologyModel::update_coordinates() {
    const Coordinates origin{};
    std::vector<std::pair<int, Coordinates>> stack;
    for (int start : {0, 1}) {
        if (!metamer_registry.contains(start)) continue;
        stack.emplace_back(start, origin);
        while (!stack.empty()) {
            const auto [id, parent_coordinates] = stack.back();
            stack.pop_back();
            Metamer& metamer = metamer_registry.at(id);
            metamer.coordinates = get_new_coordinates(metamer, parent_coordinates);
            for (int c = links_[static_cast<std::size_t>(id)].first_child; c >= 0;
                 c = links_[static_cast<std::size_t>(c)].next_sibling) {
                stack.emplace_back(c, metamer.coordinates);
            }
        }
    }
}

// --- growth ---

bool PlantTopologyModel::is_unbranched(int node_id) const {
    const NodeLinks& links = links_[static_cast<std::size_t>(node_id)];
    // Only a node with a child of an unexpected age needs the full sort,
    // which reports that child.
    if (links.has_infeasible_child) return get_children2(node_id).second.empty();
    return !links.has_branch_child;
}

void PlantTopologyModel::update_topology() {
    const int examined = node_counter;
    const int max_age = topology_params.max_physiological_age;
    // One pass sorts the nodes present now by age, ascending ids within each.
    std::vector<std::vector<int>> by_age(static_cast<std::size_t>(std::max(max_age, 0)) + 1);
    for (int node = 0; node < examined; ++node) {
        const int age = metamer_registry[node].physiological_age;
        if (age >= 1 && age <= max_age) by_age[static_cast<std::size_t>(age)].push_back(node);
    }
    for (int p = max_age; p >= 1; --p) {
        // The reiteration rule looks at the age only, not at the node.
        const bool reiterate = should_add_reiteration(-1, p);
        for (int node : by_age[static_cast<std::size_t>(p)]) {
            const Metamer& metamer = metamer_registry[node];
            if (links_[static_cast<std::size_t>(node)].first_child < 0 &&
                development_strategy.should_extend_main_axis(t, metamer)) {
                add_main_axis_metamer(node, p);
            }
            if (is_unbranched(node) && development_strategy.should_add_lateral_branches(t, metamer)) {
                add_lateral_branches(node, p);
            }
            if (reiterate) add_reiteration(node, p);
        }
    }
    const std::optional<int> r1_time = development_strategy.r1_time;
    if (r1_time.has_value() && t == *r1_time) abort_non_dominant_female_flowers();
}

void PlantTopologyModel::add_main_axis_metamer(int parent_node_id, int) {
    const Metamer& parent = get_metamer(parent_node_id);
    const int age = parent.physiological_age;
    const int position = parent.position_on_axis >= 0 ? parent.position_on_axis + 1 : parent.position_on_axis - 1;
    DevelopmentStrategy& strategy = development_strategy;
    MetamerSpec spec;
    const FlowerCount flowers = strategy.get_flower_count(t, age, position);
    spec.n_leaves = strategy.get_leaf_count(t, age, position);
    spec.has_internode = strategy.has_internode(t, age, position);
    spec.has_root = strategy.has_root(t, age, position);
    spec.n_axillary_stems = strategy.has_axillary_stem(t, age, position);
    spec.axillary_stem_angles = strategy.define_axillary_axis_angles(t, parent, 0);
    spec.creation_time = t;
    spec.n_female_flowers = flowers.female;
    spec.n_male_flowers = flowers.male;
    spec.physiological_age = age;
    spec.position_on_axis = position;
    add_metamer(parent_node_id, Metamer(spec));
}

void PlantTopologyModel::add_lateral_branches(int parent_node_id, int physiological_age) {
    const int branch_age = physiological_age + 1;
    const int position = get_metamer(parent_node_id).position_on_axis >= 0 ? 1 : -1;
    const int n_branches = get_metamer(parent_node_id).n_axillary_stems;
    DevelopmentStrategy& strategy = development_strategy;
    MetamerSpec spec;
    spec.has_internode = strategy.has_internode(t, branch_age, position);
    spec.has_root = strategy.has_root(t, branch_age, position);
    spec.n_leaves = strategy.get_leaf_count(t, branch_age, position);
    spec.n_axillary_stems = strategy.has_axillary_stem(t, branch_age, position);
    const FlowerCount flowers = strategy.get_flower_count(t, branch_age, position);
    spec.n_female_flowers = flowers.female;
    spec.n_male_flowers = flowers.male;
    spec.creation_time = t;
    spec.physiological_age = branch_age;
    spec.position_on_axis = position;
    for (int i = 0; i < n_branches; ++i) {
        // The registry may grow between branches; look the parent up afresh.
        spec.axillary_stem_angles = strategy.define_axillary_axis_angles(t, get_metamer(parent_node_id), i);
        add_metamer(parent_node_id, Metamer(spec));
    }
}

bool PlantTopologyModel::should_add_reiteration(int, int physiological_age) const {
    const bool active = age_entry_or(topology_params.reiteration_activity, physiological_age, false);
    const auto order = age_entry_or(topology_params.reiteration_order, physiological_age, 0);
    return active && order > 0;
}

void PlantTopologyModel::add_reiteration(int parent_node_id, int physiological_age) {
    const Metamer& parent = get_metamer(parent_node_id);
    const auto repetitions = age_entry_or(topology_params.reiteration_order, physiological_age, 0);
    const int asked_age = parent.physiological_age + 1;
    const int position = parent.position_on_axis >= 0 ? 1 : -1;
    DevelopmentStrategy& strategy = development_strategy;
    for (int r = 0; r < repetitions; ++r) {
        MetamerSpec spec;
        spec.has_internode = strategy.has_internode(t, asked_age, position);
        spec.has_root = strategy.has_root(t, asked_age, position);
        spec.n_leaves = strategy.get_leaf_count(t, asked_age, position);
        spec.n_axillary_stems = strategy.has_axillary_stem(t, asked_age, position);
        const FlowerCount flowers = strategy.get_flower_count(t, asked_age, position);
        spec.n_female_flowers = flowers.female;
        spec.n_male_flowers = flowers.male;
        spec.creation_time = t;
        spec.physiological_age = physiological_age;
        spec.position_on_axis = position;
        add_metamer(parent_node_id, Metamer(spec));
    }
}

void PlantTopologyModel::abort_non_dominant_female_flowers() {
    OrganState* dominant = nullptr;
    for (Metamer& metamer : metamer_registry) {
        for (OrganState& flower : metamer.organs(OrganType::FEMALE_FLOWER)) {
            if (dominant == nullptr || flower.biomass > dominant->biomass) dominant = &flower;
        }
    }
    if (dominant == nullptr) return;
    for (Metamer& metamer : metamer_registry) {
        for (OrganState& flower : metamer.organs(OrganType::FEMALE_FLOWER)) {
            if (&flower != dominant) flower.is_functional = false;
        }
    }
}

void PlantTopologyModel::update_all_organ_allometry() {
    for (Metamer& metamer : metamer_registry) metamer.compute_all_allometry(t, cum_thermal_time, stages_reached);
}

}  // namespace sylvara
