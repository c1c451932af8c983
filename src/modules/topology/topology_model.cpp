/*
 * Grows the plant as a graph of metamers and, step by step, turns carbon into organ biomass, sizes
 * and recorded measurements. Node ids are positions in two parallel stores, the metamer registry
 * and the child links, and one registration method extends both. A step runs in a fixed order: new
 * metamers, then demands, allocation and allometry, then coordinates, and last the measurements.
 * Demands read the leaf area and layer surfaces measured in the step before, so the measurements
 * feed the next allocation. The sign of a metamer's position on its axis tells shoot from root
 * throughout. The rest of the code stores the results by step or by organ, prints reports and
 * rebuilds a saved plant.
 */
#include "src/modules/topology/topology_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <string>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/parameters/parameters.h"

namespace sylvara {

namespace {

// Multiply by this to go from degrees to radians and divide to go back. Angles are stored in
// degrees and converted only around the trigonometric calls; 90 * DEG is pi / 2.
constexpr double DEG = std::numbers::pi / 180.0;

}  // namespace

// --- result series ---

void StepSeries::set(int t, double value) {
    // Values lie densely by step, with a parallel flag for the steps that were really set. A
    // negative step is refused before the cast, which would otherwise turn it into a huge index.
    if (t < 0) throw platform::IndexError("a result step must not be negative, got " + std::to_string(t));
    const auto i = static_cast<std::size_t>(t);
    if (i >= values_.size()) {
        // A jump leaves a gap of 0.0 values flagged as absent. Setting step 5 in an empty series
        // makes six slots, of which only the last is present.
        values_.resize(i + 1, 0.0);
        present_.resize(i + 1, 0);
    }
    values_[i] = value;
    // The count holds distinct steps, so setting a step a second time replaces its value and
    // leaves the count alone. steps() uses the count to reserve its result.
    if (!present_[i]) {
        present_[i] = 1;
        ++count_;
    }
}

// A step without a result raises KeyError instead of returning 0. Code that may ask too early has
// to test contains() first, as allocate_carbon does for the step before.
double StepSeries::at(int t) const {
    if (!contains(t)) throw platform::KeyError("no result for step " + std::to_string(t));
    return values_[static_cast<std::size_t>(t)];
}

// The steps come out in ascending order whatever the order in which they were set, because the
// flags are scanned by index.
std::vector<int> StepSeries::steps() const {
    std::vector<int> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < present_.size(); ++i) {
        if (present_[i]) out.push_back(static_cast<int>(i));
    }
    return out;
}

// Stores one value for a 1-based organ number. The step is not kept beside each value: runs of
// consecutive steps are recorded instead. Steps 3, 4, 5 and 8 give two runs, one starting at step
// 3 with value index 0 and one at step 8 with value index 3. A number beyond the present ones
// creates empty series for those in between.
void OrganSeries::append(std::size_t organ_number, int t, double value) {
    if (organ_number == 0) throw platform::IndexError("organ numbers start at 1");
    if (organ_number > series_.size()) series_.resize(organ_number);
    Entry& e = series_[organ_number - 1];
    const auto index = static_cast<std::uint32_t>(e.count);
    // The last run continues if its first step plus the number of values since its start equals t.
    // After steps 3, 4 and 5 the expected step is 3 + (3 - 0) = 6, so 6 extends the run and 8
    // opens a new one. The sum is taken in 64 bits so that it cannot overflow int.
    const bool continues = !e.runs.empty() &&
                           static_cast<std::int64_t>(e.runs.back().first_step) + (index - e.runs.back().first_index) ==
                               static_cast<std::int64_t>(t);
    if (!continues) e.runs.push_back(Run{t, index});
    // A new block is opened whenever the count is a multiple of BLOCK, so stored values stay where
    // they are as the series grows. The block is left uninitialised; slots at or beyond the count
    // hold no value and must not be read.
    if (e.count % BLOCK == 0) e.blocks.push_back(std::make_unique_for_overwrite<double[]>(BLOCK));
    e.blocks.back()[e.count % BLOCK] = value;
    ++e.count;
}

// Turns the 1-based organ number into its series and refuses numbers never reached. An organ
// number skipped by append has an empty series here, not an error.
const OrganSeries::Entry& OrganSeries::entry(std::size_t organ_number) const {
    if (organ_number == 0 || organ_number > series_.size()) {
        throw platform::KeyError("no series for organ " + std::to_string(organ_number));
    }
    return series_[organ_number - 1];
}

// The index i counts the values appended for this organ, starting at 0; it is not a step. For an
// organ first measured at step 40, i = 0 is the value of step 40.
double OrganSeries::value(std::size_t organ_number, std::size_t i) const {
    const Entry& e = entry(organ_number);
    if (i >= e.count) throw platform::IndexError("organ " + std::to_string(organ_number) + " has no value " +
                                                 std::to_string(i));
    return e.blocks[i / BLOCK][i % BLOCK];
}

// Rebuilds the (step, value) pairs from the runs. Within a run the step is the first step plus the
// offset from the run's first index; runs (3, 0) and (8, 3) with four values give steps 3, 4, 5
// and 8.
std::vector<std::pair<int, double>> OrganSeries::at(std::size_t organ_number) const {
    const Entry& e = entry(organ_number);
    std::vector<std::pair<int, double>> out;
    out.reserve(e.count);
    for (std::size_t r = 0; r < e.runs.size(); ++r) {
        // A run ends where the next one begins, and the last run ends at the value count.
        const std::size_t end = r + 1 < e.runs.size() ? e.runs[r + 1].first_index : e.count;
        for (std::size_t i = e.runs[r].first_index; i < end; ++i) {
            out.emplace_back(e.runs[r].first_step + static_cast<int>(i - e.runs[r].first_index),
                             e.blocks[i / BLOCK][i % BLOCK]);
        }
    }
    return out;
}

std::size_t OrganSeries::pair_count() const {
    std::size_t n = 0;
    for (const Entry& e : series_) n += e.count;
    return n;
}

// --- registry ---

Metamer& MetamerRegistry::at(int node_id) {
    // Ids and positions in metamers_ are the same thing, because register_metamer appends in id
    // order and no single metamer is removed. Removing or reordering entries would break every
    // link.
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
    // The stream is set first so that later steps can write to it. The divisors are checked before
    // any organ exists, the seeds then receive their biomass, and the allometry update finally
    // turns that biomass into sizes.
    out = &std::cout;
    check_allometry_divisors();
    create_initial_metamers();
    update_all_organ_allometry();
}

// Runs once, at construction, and covers each organ type even if the plant never grows one. A bad
// parameter set therefore fails at once with the name of the type instead of in the middle of a
// run.
void PlantTopologyModel::check_allometry_divisors() const {
    // The allometry divides by these; a zero would give inf or NaN sizes.
    for (OrganType type : ALL_ORGAN_TYPES) {
        const OrganParameters& params = allometry_params.get_params(type);
        if (params.density == 0) {
            throw platform::ValueError("Allometry parameters of " + to_string(type) +
                                       ": density must not be 0 (an organ's size is its biomass divided by it)");
        }
        // Only these three types have a length computed from volume and cross-section, so only for
        // them is a zero a_a refused.
        const bool segment = type == OrganType::PETIOLE || type == OrganType::INTERNODE || type == OrganType::ROOT;
        if (segment && params.a_a == 0) {
            throw platform::ValueError("Allometry parameters of " + to_string(type) +
                                       ": a_a must not be 0 (a segment's length is its volume divided by its "
                                       "cross-section)");
        }
    }
}

// Makes the two seeds from which everything grows: a shoot at position 0 pointing up and a root at
// position -1 pointing down. Neither has a parent, so the plant is a graph with two separate
// trees.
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
    // The root seed starts as a copy of the shoot seed and changes only the organs, the position
    // and the direction. A setting meant for both seeds belongs above this line.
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
    // Cotyledon, internode and root each start with a third of the initial biomass; 0.3 gives 0.1
    // each. The constructor sets root_biomass to the same third, so the two have to change
    // together.
    const double seed_share = total_biomass / 3;
    for (auto [seed, type] : {std::pair{&shoot_seed, OrganType::COTYLEDON},
                              std::pair{&shoot_seed, OrganType::INTERNODE},
                              std::pair{&root_seed, OrganType::ROOT}}) {
        auto organs = seed->organs(type);
        if (!organs.empty()) organs.front().biomass = seed_share;
    }
    // The order decides the ids: the shoot seed becomes node 0 and the root seed node 1.
    // update_coordinates starts from both numbers and get_stem_diameter from node 0. A parent of
    // -1 means no parent.
    register_metamer(-1, std::move(shoot_seed));
    register_metamer(-1, std::move(root_seed));
}

void PlantTopologyModel::check_room_for(std::int64_t metamers, std::int64_t organs_each) const {
    // Throws before anything is changed, so callers run it ahead of building metamers. The count
    // of new metamers is added in 64 bits to keep the sum from overflowing.
    if (static_cast<std::int64_t>(node_counter) + metamers > metamer_limit) {
        throw platform::ValueError("The plant would exceed " + std::to_string(metamer_limit) + " metamers at step " +
                                   std::to_string(t) +
                                   "; check the reiteration settings (reiteration_order, reiteration_activity) "
                                   "of the topology parameters");
    }
    // Divided rather than multiplied: the product could overflow.
    const std::int64_t room = organ_limit - organ_count_;
    // With room for 10 organs and 3 metamers the quotient is 3, so 3 organs each pass and 4 are
    // refused. Negative room needs its own test, because -1 / 3 is cut to 0 and metamers without
    // organs would slip through. No metamers means no division, which covers a node with no
    // branches to add.
    if (metamers > 0 && (room < 0 || organs_each > room / metamers)) {
        throw platform::ValueError("The plant would exceed " + std::to_string(organ_limit) + " organs at step " +
                                   std::to_string(t) +
                                   "; check the organ counts per growth unit (leaves_per_gu, female_flowers_per_gu, "
                                   "male_flowers_per_gu) of the topology parameters");
    }
}

// The single place where a metamer gets its id and its links. The limits are checked first, so a
// refusal leaves links, counters and registry as they were. The parent must already be registered,
// which makes its id smaller than that of the child; the subtree counts rely on this.
int PlantTopologyModel::register_metamer(int parent_node_id, Metamer&& metamer) {
    check_room_for(1, static_cast<std::int64_t>(metamer.all_organs().size()));
    const int id = node_counter;
    NodeLinks links;
    links.parent = parent_node_id;
    if (parent_node_id >= 0) {
        // Children form a linked list in creation order, and last_child lets a new one be appended
        // without walking it. This reference points into links_ and must not be used after the
        // push_back below, which may move the elements.
        NodeLinks& parent = links_[static_cast<std::size_t>(parent_node_id)];
        if (parent.last_child < 0) {
            parent.first_child = id;
        } else {
            links_[static_cast<std::size_t>(parent.last_child)].next_sibling = id;
        }
        parent.last_child = id;
        // The two flags record at registration what is_unbranched would otherwise have to find by
        // walking the children. A child of the parent's own age continues the axis and sets
        // neither.
        const int parent_age = metamer_registry[parent_node_id].physiological_age;
        if (metamer.physiological_age == parent_age + 1) {
            parent.has_branch_child = true;
        } else if (metamer.physiological_age != parent_age) {
            parent.has_infeasible_child = true;
        }
    }
    links_.push_back(links);
    // Read before the next statement moves the metamer into the registry, since afterwards its
    // organ list can no longer be relied on.
    organ_count_ += static_cast<std::int64_t>(metamer.all_organs().size());
    metamer_registry.metamers_.push_back(std::move(metamer));
    ++node_counter;
    return id;
}

// Validates an id and converts it to an index in one go, so that public navigation calls fail with
// KeyError instead of reading outside the links. Internal walks skip it because they follow ids
// that came from the links themselves.
std::size_t PlantTopologyModel::checked(int node_id) const {
    if (node_id < 0 || static_cast<std::size_t>(node_id) >= links_.size()) {
        throw platform::KeyError("Node " + std::to_string(node_id) + " is not in the plant graph");
    }
    return static_cast<std::size_t>(node_id);
}

// The parent is checked before it is used as an index, and the parameters are attached before
// registration so that the metamer can take part in demands and allometry. Registration may move
// the stored metamers; do not hold on to a reference obtained earlier.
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

// Splits the children by age: the same age as the mother means continuation of the axis, one more
// means a lateral branch. Any other age is reported on the output stream and left out of both
// lists.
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
            *this->out << "WARNING: Children with infeasible physiological age!\n"
                       << "mother PA: " << mother_age << ", child PA: " << child_age << std::endl;
        }
    }
    return out;
}

// The seeds store -1 as parent, which is returned here as an empty optional.
std::optional<int> PlantTopologyModel::get_parent(int node_id) const {
    const int parent = links_[checked(node_id)].parent;
    if (parent < 0) return std::nullopt;
    return parent;
}

// Counts the living leaves of the node itself and of all its descendants. An explicit stack
// replaces recursion, so a long axis cannot exhaust the call stack. Each call walks the whole
// subtree; for every node at once, compute_subtree_leaf_counts needs only one pass.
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

// Counts the metamers of the subtree, the node itself included. The organs are not looked at, so a
// leaf of the graph gives 1.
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
    // Each node adds its own leaves to the sum already passed up by its children and hands the
    // total to its parent. In a chain 0, 2, 3 with one leaf each, node 3 gets 1, node 2 gets 2 and
    // node 0 gets 3, the same as get_leaves_above_node for each of them.
    std::vector<int> counts(links_.size(), 0);
    // The index is unsigned, so the test comes before the decrement: the last round runs with i =
    // 0 and the loop ends without wrapping round.
    for (std::size_t i = links_.size(); i-- > 0;) {
        counts[i] += metamer_registry[static_cast<int>(i)].get_living_leaf_count();
        if (links_[i].parent >= 0) counts[static_cast<std::size_t>(links_[i].parent)] += counts[i];
    }
    return counts;
}

// The same upward pass as for the leaves, with each metamer counting as 1; it agrees with
// get_roots_below_node for every node.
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
    // Solves a triangle from sides a and b and the angle gamma between them by the law of
    // tangents. Returns the third side and beta, the angle opposite b, in degrees. For a = b = 1
    // and gamma = 90 the difference of the angles is 0 and their sum 90, so beta is 45 and c is 1
    // / sin(45) = 1.414. Gamma must lie strictly between 0 and 180; get_new_coordinates handles
    // both limits itself.
    const double gamma = gamma_deg * DEG;
    const double alpha_minus_beta = 2 * std::atan(((a - b) / (a + b)) / std::tan(gamma / 2));
    const double alpha_plus_beta = std::numbers::pi - gamma;
    const double alpha = (alpha_minus_beta + alpha_plus_beta) / 2;
    const double beta = alpha - alpha_minus_beta;
    // The law of sines gives the third side. If b is 0 while a is positive, alpha comes out as 180
    // - gamma, so c equals a and beta is 0: a segment without length leaves the point where it
    // was.
    const double c = a * std::sin(gamma) / std::sin(alpha);
    return {c, beta / DEG};
}

// Adds one segment to the end point of its parent, in cylindrical coordinates. The segment is
// split into a vertical part, which is simply added, and a horizontal part, which forms a triangle
// with the parent's radius. A metamer with neither internode nor root has no length and ends where
// its parent does.
Coordinates PlantTopologyModel::get_new_coordinates(const Metamer& metamer,
                                                    const Coordinates& previous_coordinates) const {
    double length = 0.0;
    if (metamer.has_internode) {
        auto internodes = metamer.organs(OrganType::INTERNODE);
        if (internodes.empty()) {
            throw platform::IndexError("A metamer flagged with an internode has no internode organ");
        }
        length = internodes.front().length;
    } else if (metamer.has_root) {
        auto roots = metamer.organs(OrganType::ROOT);
        if (roots.empty()) throw platform::IndexError("A metamer flagged with a root has no root organ");
        length = roots.front().length;
    } else {
        return previous_coordinates;
    }
    // Elevation splits the length: with length 2 and theta 30 the horizontal part is 1.73 and the
    // rise is 1. The horizontal part is taken as a positive length, while the sine keeps its sign,
    // so a root at 270 degrees goes down.
    const double theta = metamer.axillary_stem_angles.theta * DEG;
    const double length_proj_plane = length * std::fabs(std::cos(theta));
    const double length_proj_altitude = length * std::sin(theta);

    // Reduces the turn between the two headings to 0..180 degrees plus a sign. From 350 to 10 fmod
    // gives -340, corrected to 20, hence a turn of 20 with sign +1. From 10 to 350 it is 340,
    // hence 20 with sign -1.
    double raw_diff = std::fmod(metamer.axillary_stem_angles.azimut - previous_coordinates.azimut, 360.0);
    if (raw_diff < 0) raw_diff += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which has to count as no
    // turn.
    if (raw_diff >= 360.0) raw_diff -= 360.0;
    const double azimut_diff = std::min(raw_diff, 360.0 - raw_diff);
    const double azimut_sign = raw_diff <= 180 ? 1.0 : -1.0;
    // Gamma is the inner angle of the triangle at the parent's end point: 180 when the segment
    // runs straight outwards, 0 when it points straight back to the axis. Both make the triangle
    // flat and are taken out before triangle_calculations would divide by zero.
    const double gamma = 180 - azimut_diff;

    Coordinates out;
    out.altitude = previous_coordinates.altitude + length_proj_altitude;
    if (gamma == 180) {
        out.radius = previous_coordinates.radius + length_proj_plane;
        out.azimut = previous_coordinates.azimut;
    } else if (previous_coordinates.radius == 0) {
        // On the axis itself the previous heading has no meaning, so radius and heading are those
        // of the segment alone.
        out.radius = length_proj_plane;
        out.azimut = metamer.axillary_stem_angles.azimut;
    } else if (gamma == 0) {
        // The segment points straight back at the axis: the triangle is flat.
        const double a = previous_coordinates.radius;
        // A segment longer than the way back crosses the axis and comes out on the other side. A
        // parent radius of 3 and a horizontal length of 5 give radius 2 with the heading turned by
        // 180 degrees.
        out.radius = std::fabs(a - length_proj_plane);
        out.azimut = a >= length_proj_plane ? previous_coordinates.azimut : previous_coordinates.azimut + 180.0;
    } else {
        // Beta is the angle at the axis, so it is the amount by which the heading turns towards
        // the segment. From radius 1 at heading 0, a horizontal length of 1 towards 90 gives
        // radius 1.41 at heading 45.
        const auto [c, beta] = triangle_calculations(previous_coordinates.radius, length_proj_plane, gamma);
        out.radius = c;
        out.azimut = previous_coordinates.azimut + azimut_sign * beta;
    }
    return out;
}

// Walks both trees from the seeds and passes each metamer's new end point down to its children, so
// a parent is placed before its children. Lengths must be up to date, hence the call after the
// allocation in update_structure.
void PlantTopologyModel::update_coordinates() {
    const Coordinates origin{};
    std::vector<std::pair<int, Coordinates>> stack;
    for (int start : {0, 1}) {
        if (!metamer_registry.contains(start)) continue;
        stack.emplace_back(start, origin);
        while (!stack.empty()) {
            // The entry is copied, not referenced, because pop_back destroys it on the next line.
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
    // Answered from the flag set at registration, without walking the children. A reiteration
    // carries the age of its parent and therefore does not count as a branch.
    return !links.has_branch_child;
}

// Lets the nodes grow, oldest physiological age first. The order matters twice: it fixes the ids
// of the new metamers, and it fixes the sequence in which the strategy is asked, whose answers can
// carry state.
void PlantTopologyModel::update_topology() {
    // Only nodes present at the start are examined. A metamer added during this step gets its
    // first chance to extend, branch or reiterate in the next one, which also keeps the growth of
    // a single step finite.
    const int examined = node_counter;
    const int max_age = topology_params.max_physiological_age;
    // One pass sorts the nodes present now by age, ascending ids within each.
    std::vector<std::vector<int>> by_age(static_cast<std::size_t>(std::max(max_age, 0)) + 1);
    for (int node = 0; node < examined; ++node) {
        const int age = metamer_registry[node].physiological_age;
        // Ages outside 1 to max_age go into no list, so such metamers stay in the plant but do not
        // grow on.
        if (age >= 1 && age <= max_age) by_age[static_cast<std::size_t>(age)].push_back(node);
    }
    for (int p = max_age; p >= 1; --p) {
        // The reiteration rule looks at the age only, not at the node.
        const bool reiterate = should_add_reiteration(-1, p);
        for (int node : by_age[static_cast<std::size_t>(p)]) {
            const Metamer& metamer = metamer_registry[node];
            // A node extends its axis only while it has no child at all. A lateral branch or a
            // reiteration added earlier therefore also closes it, and the strategy is then not
            // even asked.
            if (links_[static_cast<std::size_t>(node)].first_child < 0 &&
                development_strategy.should_extend_main_axis(t, metamer)) {
                add_main_axis_metamer(node, p);
            }
            // Evaluated after the extension above, whose child has the same age and so leaves the
            // node unbranched. One node can thus extend and branch in the same step. The strategy
            // is asked only if the node has no branch yet.
            if (is_unbranched(node) && development_strategy.should_add_lateral_branches(t, metamer)) {
                add_lateral_branches(node, p);
            }
            if (reiterate) add_reiteration(node, p);
        }
    }
    // The flowers are thinned on exactly this one step and after the growth, so flowers created in
    // the same step take part in the comparison. If the step is never passed to update_structure,
    // no flower is aborted.
    const std::optional<int> r1_time = development_strategy.r1_time;
    if (r1_time.has_value() && t == *r1_time) abort_non_dominant_female_flowers();
}

// Adds the next metamer of the same axis, with the physiological age of its parent. The reference
// to the parent is last used before add_metamer, which may move the stored metamers.
void PlantTopologyModel::add_main_axis_metamer(int parent_node_id, int) {
    const Metamer& parent = get_metamer(parent_node_id);
    const int age = parent.physiological_age;
    // Positions move away from zero in both trees: 0, 1, 2 along the shoot and -1, -2, -3 along
    // the root. The sign is therefore inherited and keeps telling shoot from root.
    const int position = parent.position_on_axis >= 0 ? parent.position_on_axis + 1 : parent.position_on_axis - 1;
    DevelopmentStrategy& strategy = development_strategy;
    MetamerSpec spec;
    // Flowers are asked for first here, unlike in organs_from_strategy. Since the answers of a
    // strategy can depend on earlier questions, the order of these calls is part of the result and
    // must stay.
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
    // Uses the organ count predicted from the spec, so that an excessive count is refused before
    // memory for the organs is requested. register_metamer checks again with the real count.
    check_room_for(1, Metamer::organ_total(spec));
    add_metamer(parent_node_id, Metamer(spec));
}

// A new metamer's organs as the strategy gives them for `age` at `position`,
// asked in the order the strategies count on (their answers can carry state).
MetamerSpec PlantTopologyModel::organs_from_strategy(int age, int position) {
    // Leaves physiological_age and axillary_stem_angles at their defaults. Callers must set the
    // age themselves, since it need not be the age the organs were asked for.
    DevelopmentStrategy& strategy = development_strategy;
    MetamerSpec spec;
    spec.has_internode = strategy.has_internode(t, age, position);
    spec.has_root = strategy.has_root(t, age, position);
    spec.n_leaves = strategy.get_leaf_count(t, age, position);
    spec.n_axillary_stems = strategy.has_axillary_stem(t, age, position);
    const FlowerCount flowers = strategy.get_flower_count(t, age, position);
    spec.n_female_flowers = flowers.female;
    spec.n_male_flowers = flowers.male;
    spec.creation_time = t;
    spec.position_on_axis = position;
    return spec;
}

// Adds all lateral branches of a node at once. They are one physiological age older than the node
// and start at position 1 or -1, depending on the tree. Their number was stored in the node when
// it was created, and 0 adds nothing.
void PlantTopologyModel::add_lateral_branches(int parent_node_id, int physiological_age) {
    const int branch_age = physiological_age + 1;
    const int position = get_metamer(parent_node_id).position_on_axis >= 0 ? 1 : -1;
    const int n_branches = get_metamer(parent_node_id).n_axillary_stems;
    // The strategy is asked once and all branches of the node share the answer; only the angles
    // are asked for each branch.
    MetamerSpec spec = organs_from_strategy(branch_age, position);
    spec.physiological_age = branch_age;
    // Checks the whole group before the first branch is added, so a refusal does not leave a node
    // with half of its branches. A negative count is treated as none.
    check_room_for(std::max(n_branches, 0), Metamer::organ_total(spec));
    for (int i = 0; i < n_branches; ++i) {
        // The registry may grow between branches; look the parent up afresh.
        spec.axillary_stem_angles =
            development_strategy.define_axillary_axis_angles(t, get_metamer(parent_node_id), i);
        add_metamer(parent_node_id, Metamer(spec));
    }
}

// The answer depends on the age alone, so update_topology asks once per age instead of once per
// node. Both settings are needed: an active age with an order of 0 adds nothing.
bool PlantTopologyModel::should_add_reiteration(int, int physiological_age) const {
    const bool active = age_entry_or(topology_params.reiteration_activity, physiological_age, false);
    const auto order = age_entry_or(topology_params.reiteration_order, physiological_age, 0);
    return active && order > 0;
}

// Adds the configured number of metamers of the given age as further children of the node.
// Everything needed from the parent is read before the loop, because adding a metamer may move it.
// Unlike lateral branches, each repetition asks the strategy anew, so the organs can differ
// between repetitions.
void PlantTopologyModel::add_reiteration(int parent_node_id, int physiological_age) {
    const Metamer& parent = get_metamer(parent_node_id);
    const auto repetitions = age_entry_or(topology_params.reiteration_order, physiological_age, 0);
    // The organs are those the strategy gives for one age more than the parent's, while the new
    // metamer itself is given physiological_age below.
    const int asked_age = parent.physiological_age + 1;
    const int position = parent.position_on_axis >= 0 ? 1 : -1;
    // The organs are not known until the strategy has been asked, so this first check covers only
    // the number of metamers. The loop then checks the organs of each one.
    check_room_for(std::max<std::int64_t>(repetitions, 0), 0);
    for (int r = 0; r < repetitions; ++r) {
        MetamerSpec spec = organs_from_strategy(asked_age, position);
        spec.physiological_age = physiological_age;
        check_room_for(1, Metamer::organ_total(spec));
        add_metamer(parent_node_id, Metamer(spec));
    }
}

// Keeps the single heaviest female flower of the whole plant and aborts all others. The first pass
// finds it and the second compares addresses, which works because no metamer is added in between.
void PlantTopologyModel::abort_non_dominant_female_flowers() {
    OrganState* dominant = nullptr;
    for (Metamer& metamer : metamer_registry) {
        for (OrganState& flower : metamer.organs(OrganType::FEMALE_FLOWER)) {
            // The comparison is strict, so among equals the first in node order stays: of the
            // masses 2, 5 and 5 the second flower is kept.
            if (dominant == nullptr || flower.biomass > dominant->biomass) dominant = &flower;
        }
    }
    if (dominant == nullptr) return;
    for (Metamer& metamer : metamer_registry) {
        for (OrganState& flower : metamer.organs(OrganType::FEMALE_FLOWER)) {
            if (&flower == dominant) continue;
            // For good: the allometry update would otherwise make it
            // functional again from its age, and it would grow on.
            flower.is_functional = false;
            flower.is_aborted = true;
            flower.demand = 0.0;
        }
    }
}

// The rule for flower aging is fetched once and applied to every metamer, so one update treats all
// of them alike. Run it after any change of biomass, since the sizes and lengths follow from it.
void PlantTopologyModel::update_all_organ_allometry() {
    const FlowerAging flower_aging = development_strategy.flower_aging();
    for (Metamer& metamer : metamer_registry)
        metamer.compute_all_allometry(t, cum_thermal_time, stages_reached, flower_aging);
}


// --- the step ---

namespace {

using Clock = std::chrono::steady_clock;

void write_timing(std::ostream& out, const char* what, Clock::time_point since) {
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    out << what << " completed in " << buffer << " seconds\n";
}

// Inverts area = pi * d * d / 4; an area of pi gives a diameter of 2.
double circle_diameter(double area) { return 2 * std::sqrt(area / std::numbers::pi); }

// The pointer leads into the metamer's own organ buffer. Use it only while the registry is
// unchanged. Null means that the metamer has no organ of this type, which is normal.
const OrganState* first_organ(const Metamer& metamer, OrganType type) {
    auto organs = metamer.organs(type);
    return organs.empty() ? nullptr : &organs.front();
}

// The leaf of a metamer: its cotyledon, else its first blade.
const OrganState* leaf_of(const Metamer& metamer) {
    if (const OrganState* cotyledon = first_organ(metamer, OrganType::COTYLEDON)) return cotyledon;
    return first_organ(metamer, OrganType::BLADE);
}

// Running count, total, minimum and maximum of the mature organs of a step.
struct MatureStats {
    // The minimum starts at a fixed value and not at the first measurement. If every value is
    // above the start, the minimum stays there: lengths of 1200 and 1500 report 1000.
    explicit MatureStats(double min_start) : smallest(min_start) {}
    int count = 0;
    double total = 0.0;
    double smallest;
    double largest = 0.0;
    void add(double value) {
        ++count;
        total += value;
        if (value > largest) largest = value;
        if (value < smallest) smallest = value;
    }
    // Overwrites the record only on a step with a mature organ.
    bool write(OrganStats& record) const {
        if (count == 0) return false;
        // The order is count, mean, minimum, maximum; stats_text reads the elements by these
        // positions.
        record = {static_cast<double>(count), total / count, smallest, largest};
        return true;
    }
};

// Starting values for the minima. stats_text recognises an untouched minimum by comparing it with
// the same constant, so a measurement and its line in the summary must use the same one.
constexpr double LEAF_MIN_START = 10000.0;
constexpr double LENGTH_MIN_START = 1000.0;
constexpr double FLOWER_MIN_START = 1000.0;

constexpr std::array<OrganType, 7> ABOVE_GROUND = {
    OrganType::COTYLEDON, OrganType::BLADE,         OrganType::PETIOLE,     OrganType::INTERNODE,
    OrganType::LAYER,     OrganType::FEMALE_FLOWER, OrganType::MALE_FLOWER};
constexpr std::array<OrganType, 2> BELOW_GROUND = {OrganType::ROOT, OrganType::ROOT_LAYER};
constexpr std::array<OrganType, 9> WHOLE_PLANT = {
    OrganType::COTYLEDON,   OrganType::BLADE, OrganType::PETIOLE, OrganType::INTERNODE,  OrganType::LAYER,
    OrganType::FEMALE_FLOWER, OrganType::MALE_FLOWER, OrganType::ROOT, OrganType::ROOT_LAYER};
// All the types except the two flowers, above and below ground together.
constexpr std::array<OrganType, 7> VEGETATIVE = {OrganType::COTYLEDON, OrganType::BLADE, OrganType::PETIOLE,
                                                 OrganType::INTERNODE, OrganType::LAYER, OrganType::ROOT,
                                                 OrganType::ROOT_LAYER};
constexpr std::array<OrganType, 2> STEM = {OrganType::INTERNODE, OrganType::LAYER};
constexpr std::array<OrganType, 1> LAYER_ONLY = {OrganType::LAYER};
constexpr std::array<OrganType, 1> ROOT_LAYER_ONLY = {OrganType::ROOT_LAYER};

// Tells the summary whether a compartment total had anything to sum. It stops at the first
// functional organ.
bool any_functional(const MetamerRegistry& registry, std::span<const OrganType> types) {
    for (const Metamer& m : registry) {
        for (OrganType type : types) {
            for (const OrganState& organ : m.organs(type)) {
                if (organ.is_functional) return true;
            }
        }
    }
    return false;
}

}  // namespace

// Runs one complete step. The demands read total_leaf_area, leaf_biomass and the layer surfaces as
// the previous step left them, because the measurements follow the allocation. Moving a
// measurement ahead of it would change how the plant grows, not just what is reported.
void PlantTopologyModel::update_structure(int t_in, double available_carbon, std::optional<double> layer_coefficient,
                                          BiosynthesisFluxSource* metabolic_model) {
    if (t_in < 0) throw platform::IndexError("a structure step must not be negative, got " + std::to_string(t_in));
    t = t_in;
    // Timings and the summary are printed on steps 0, 50, 100 and so on.
    const bool report = t % 50 == 0;
    Clock::time_point start = Clock::now();
    update_topology();
    if (report) write_timing(*out, "update_topology", start);

    start = Clock::now();
    allocate_carbon(t, available_carbon, layer_coefficient.value_or(topology_params.layer_coefficient),
                    metabolic_model);
    if (report) write_timing(*out, "allocate_carbon", start);

    start = Clock::now();
    // The histories are indexed by step, so step 7 needs eight elements. Steps that were skipped
    // hold 0.0.
    const auto steps = static_cast<std::size_t>(t) + 1;
    if (biomass_history.size() < steps) biomass_history.resize(steps, 0.0);
    if (total_leaf_area_history.size() < steps) total_leaf_area_history.resize(steps, 0.0);
    biomass_history[steps - 1] = total_biomass;
    double leaf_area = 0.0;
    for (const Metamer& m : metamer_registry) leaf_area += m.get_total_leaf_area();
    // Stored as a member because the layer demand of the next step scales with it.
    total_leaf_area = leaf_area;
    total_leaf_area_history[steps - 1] = total_leaf_area;

    // Plant extents read the coordinates, which follow the new lengths.
    update_coordinates();

    // The order of these calls matters. The maintenance biomass reads leaf_biomass and the female
    // flower mass, so get_leaf_biomass and get_individual_female_flowers have to run before it.
    get_individual_leaves_area(t);
    get_leaf_biomass(t);
    get_individual_leaf_biomass(t);
    get_individual_female_flowers(t);
    get_respiration_maintenance_biomass(t);
    get_individual_male_flowers(t);
    // One pass for the seven compartment totals of the get_*_biomass calls.
    compartment_totals(t);
    get_plant_height(t);
    get_root_depth(t);
    get_individual_internode_dimensions(t);
    get_root_unit_biomass(t);
    get_total_layer_surface(t);
    get_total_root_layer_surface(t);
    get_maximal_plant_dimensions(t);
    get_stem_diameter(t);
    get_petiole_biomass(t);
    get_branch_biomass_by_diameter(t);

    // The ratios read back what the calls above stored for this step; at() would throw if one of
    // them had not written its value. A ratio whose denominator is 0 is recorded as 0.0, so that
    // the series has no gaps and no infinities.
    const double agb = above_ground_biomass.at(t);
    BGB_to_AGB_ratio.set(t, agb > 0 ? below_ground_biomass.at(t) / agb : 0.0);
    const double leaves = number_functional_leaves.at(t);
    const double internodes = number_functional_internodes.at(t);
    const double root_units = number_functional_root_units.at(t);
    functional_leaves_per_internodes.set(t, internodes > 0 ? leaves / internodes : 0.0);
    functional_root_units_per_internodes.set(t, internodes > 0 ? root_units / internodes : 0.0);
    functional_leaves_per_root_units.set(t, root_units > 0 ? leaves / root_units : 0.0);
    const double layer_surface = total_layer_surface.at(t);
    // The two ratios per layer surface stay at 0.0 up to and including step 200, even if there is
    // a surface already. Those per root layer surface have no such delay.
    const bool layer_ratios = layer_surface > 0 && t > 200;
    functional_leaves_per_layersurf.set(t, layer_ratios ? leaves / layer_surface : 0.0);
    functional_leafarea_per_layersurf.set(t, layer_ratios ? total_leaf_area / layer_surface : 0.0);
    const double root_layer_surface = total_root_layer_surface.at(t);
    const bool root_ratios = root_layer_surface > 0;
    functional_leaves_per_rootlayersurf.set(t, root_ratios ? leaves / root_layer_surface : 0.0);
    functional_leafarea_per_rootlayersurf.set(t, root_ratios ? total_leaf_area / root_layer_surface : 0.0);

    if (report) {
        write_timing(*out, "calculate metrics", start);
        // Comes last because the summary looks up the series of this very step.
        print_topology_summary(t);
    }
}

// --- demands ---

std::string_view PlantTopologyModel::get_development_stage(int current_t) const {
    // The stage is the last one whose step is not after current_t, and VS before the first entry.
    // With entries at steps 10 and 40, step 9 gives VS and steps 10 to 39 give the first entry.
    // Stopping early relies on the list being in step order. The returned view points into that
    // list.
    std::string_view stage = "VS";
    for (const auto& [step, name] : stages_reached) {
        if (step > current_t) break;
        stage = name;
    }
    return stage;
}

double PlantTopologyModel::get_organ_sink_strength(OrganType organ_type, int physiological_age) const {
    return allometry_params.get_sink_strength(organ_type, physiological_age);
}

double PlantTopologyModel::thermal_increment(int step) const {
    // Step 0 has no earlier step and so no thermal time of its own.
    if (step == 0) return 0.0;
    // Past step 0 the difference needs both this entry and the one before, so checking the upper
    // bound is enough. Cumulative values of 10 and 22 give an increment of 12 for the later step.
    if (step < 0 || static_cast<std::size_t>(step) >= cum_thermal_time.size()) {
        throw platform::IndexError("step " + std::to_string(step) + " is outside the cumulative thermal time of " +
                                   std::to_string(cum_thermal_time.size()) + " steps");
    }
    const auto i = static_cast<std::size_t>(step);
    return cum_thermal_time[i] - cum_thermal_time[i - 1];
}

// Returns one row per node with a share for each organ type; all shares together add up to 1. Raw
// demands of 2, 3 and 5 become 0.2, 0.3 and 0.5, while total_demand keeps the raw sum of 10. In
// the dormant stage DS every demand is 0.
OrganDemands PlantTopologyModel::calculate_organ_demands(int step) {
    int total_leaves = 0;
    for (const Metamer& m : metamer_registry) total_leaves += m.get_living_leaf_count();
    const bool dormant = get_development_stage(step) == "DS";
    OrganDemands demands(metamer_registry.size());
    double total = 0.0;
    for (std::size_t node = 0; node < metamer_registry.size(); ++node) {
        const int node_id = static_cast<int>(node);
        Metamer& metamer = metamer_registry[node_id];
        // A metamer that has finished expanding is spared the computation for the types in
        // PRUNABLE_ORGAN_TYPES. Its flowers and layers are still asked, since the flag says
        // nothing about them.
        const bool skip_prunable = !metamer.has_pending_expansion;
        for (OrganType type : ALL_ORGAN_TYPES) {
            double demand = 0.0;
            if (!dormant && !(skip_prunable && is_prunable(type))) {
                demand = calculate_single_organ_demand(step, node_id, metamer, type, total_leaves);
            }
            demands[node][organ_index(type)] = demand;
            total += demand;
        }
    }
    total_demand = total;
    // With no demand at all the rows stay at 0; dividing would fill them with NaN and spread it
    // into every biomass.
    if (total > 0) {
        for (auto& row : demands) {
            for (double& value : row) value /= total;
        }
    }
    return demands;
}

// Returns the summed demand of all organs of one type in a metamer and stores the raw demand of
// each in the organ itself. The caller turns only the sums into shares.
double PlantTopologyModel::calculate_single_organ_demand(int step, int, Metamer& metamer, OrganType organ_type,
                                                         int total_leaves) {
    if (metamer.allometry_params() == nullptr) return 0.0;
    auto organs = metamer.organs(organ_type);
    // Without a functional organ of this type the demand is 0 whatever the
    // strategy says; most (metamer, type) pairs are like that, so skip it.
    if (std::none_of(organs.begin(), organs.end(), [](const OrganState& o) { return o.is_functional; })) return 0.0;
    // The buffer is kept between calls to avoid an allocation for every metamer and type. The
    // strategy writes into it one expansion factor per functional organ, in stored order.
    thread_local std::vector<double> factors;
    const double sink_strength = development_strategy.sink_strength_and_expansion(step, metamer, organ_type, factors);

    // The base of the two sleeve types is the same for every organ.
    double layer_base = 0.0;
    if (organ_type == OrganType::LAYER || organ_type == OrganType::ROOT_LAYER) {
        const bool shoot = organ_type == OrganType::LAYER;
        const double surface = shoot ? get_layer_surface(metamer) : get_root_layer_surface(metamer);
        // These plant surfaces were stored by the measurements of the previous step and are 0
        // before the first.
        const double plant_surface = shoot ? tot_layer_surface : tot_root_layer_surface;
        // Without a living leaf the shoot layer demands nothing. The root layer is not subject to
        // this rule.
        if (shoot && total_leaves == 0) {
            layer_base = 0.0;
        } else if (surface > 0 && total_leaf_area > 0 && step > 0 && plant_surface > 0) {
            // A zero plant surface beside a positive own surface would divide
            // by zero; the plain sleeve formula holds then.
            layer_base = sink_strength * total_leaf_area / plant_surface * surface * LAYER_DEMAND_FACTOR;
        } else {
            // The plain form leaves out the leaf area per plant surface. It applies as long as
            // there is no earlier measurement to scale with, such as on step 0.
            layer_base = sink_strength * surface * LAYER_DEMAND_FACTOR;
        }
    }

    double sum = 0.0;
    std::size_t k = 0;
    bool have_increment = false;
    double increment = 0.0;
    for (OrganState& organ : organs) {
        // Only functional organs use up a factor, so k must not move for the others. The layers
        // ignore the value of their factor but still need one each: running out of factors ends
        // the loop and leaves the remaining organs without demand.
        if (!organ.is_functional) continue;
        if (k >= factors.size()) break;
        const double factor = factors[k++];
        double base;
        switch (organ_type) {
            case OrganType::LAYER:
            case OrganType::ROOT_LAYER: base = layer_base; break;
            case OrganType::MALE_FLOWER: base = factor * sink_strength * allometry_params.male_flower.a_a; break;
            case OrganType::FEMALE_FLOWER: base = factor * sink_strength * allometry_params.female_flower.a_a; break;
            default: base = factor * sink_strength; break;
        }
        // The increment is fetched only when an organ needs it, and once for all of them. A call
        // without any factor never touches the thermal time and so cannot fail on a step outside
        // it.
        if (!have_increment) {
            increment = thermal_increment(step);
            have_increment = true;
        }
        const double demand = base * increment;
        organ.demand = demand;
        sum += demand;
    }
    return sum;
}

// --- allocation ---

void PlantTopologyModel::allocate_carbon(int step, double new_carbon, std::optional<double>,
                                         BiosynthesisFluxSource* metabolic_model) {
    // Demands are computed for the plant as it is after growth but before any biomass changes, so
    // the order of the organs cannot influence their shares.
    const OrganDemands organ_demands = calculate_organ_demands(step);
    allocate_regular_organs(organ_demands, new_carbon, metabolic_model);
    // Emergence after step 1 leaves no compartments of the step before the
    // first allocation; the running total stands in for them.
    if (step > 1 && above_ground_biomass.contains(step - 1) && below_ground_biomass.contains(step - 1)) {
        // The compartment series count functional organs only. Building the total from them lets
        // the biomass of organs that stopped functioning drop out, which adding to a running total
        // would not do.
        total_biomass = above_ground_biomass.at(step - 1) + below_ground_biomass.at(step - 1) + allocated_biomass;
    } else {
        total_biomass = total_biomass + allocated_biomass;
    }
    // Sizes, lengths and ages must follow the new biomass, since coordinates and measurements read
    // them next.
    update_all_organ_allometry();
}

// Splits the carbon over the organ types by their share of the demand, and within a type over the
// metamers. new_biomass sums what the carbon yields, allocated_biomass what the organs really took
// up; the two can differ, for example when a flower is too young to take anything.
void PlantTopologyModel::allocate_regular_organs(const OrganDemands& organ_demands, double available_carbon,
                                                 BiosynthesisFluxSource* metabolic_model) {
    new_biomass = 0.0;
    allocated_biomass = 0.0;
    // A metamer missing from the demands (grown after they were computed)
    // has a share of 0.
    const std::size_t n = std::min(organ_demands.size(), metamer_registry.size());
    const auto share_of = [&](std::size_t node, std::size_t ti) { return node < n ? organ_demands[node][ti] : 0.0; };
    for (OrganType type : ALL_ORGAN_TYPES) {
        const std::size_t ti = organ_index(type);
        double type_share = 0.0;
        for (std::size_t node = 0; node < n; ++node) type_share += organ_demands[node][ti];
        organ_type_demand[ti] = type_share;
        const double carbon = available_carbon * type_share;
        double type_biomass = carbon / CARBON_PER_BIOMASS;
        // With a metabolic model the leaves are built at the rate the model gives for this carbon
        // and the present leaf mass, and not by the fixed carbon content. That mass was measured
        // in the previous step and is raised to MIN_LEAF_BIOMASS so that a leafless plant does not
        // pass 0.
        if (is_leaf_type(type) && metabolic_model != nullptr && carbon > 0) {
            const double leaf = std::max(leaf_biomass, MIN_LEAF_BIOMASS);
            type_biomass = metabolic_model->calculate_biosynthesis_flux(carbon, leaf) * leaf;
        }
        new_biomass += type_biomass;
        const bool flower = type == OrganType::FEMALE_FLOWER || type == OrganType::MALE_FLOWER;
        for (std::size_t node = 0; node < metamer_registry.size(); ++node) {
            auto organs = metamer_registry[static_cast<int>(node)].organs(type);
            if (organs.empty()) continue;
            const double fraction = share_of(node, ti);
            // Dividing by the type's share gives the metamer's part of the type. With a share of
            // 0.4 for the type, 0.1 for the metamer and 8 of biomass, the metamer gets 2. The
            // second form avoids a division by zero when nothing of this type is in demand.
            const double metamer_biomass = type_share > 0 ? fraction * type_biomass / type_share
                                                          : fraction * available_carbon / CARBON_PER_BIOMASS;
            const double amount = metamer_biomass / static_cast<double>(organs.size());
            for (OrganState& organ : organs) {
                if (!organ.is_functional) continue;
                if (flower) {
                    // A flower starts afresh at age 1 and grows from then on.
                    if (organ.age == 1) {
                        // At age 1 the new amount replaces the old biomass, so only the difference
                        // counts as allocated: going from 0.2 to 0.5 adds 0.3. Ages come from the
                        // last allometry update, and a flower below age 1 takes nothing yet.
                        allocated_biomass += amount - organ.biomass;
                        organ.biomass = amount;
                    } else if (organ.age > 1) {
                        organ.biomass += amount;
                        allocated_biomass += amount;
                    }
                } else {
                    organ.biomass += amount;
                    allocated_biomass += amount;
                    // A running total for the maintenance biomass, begun with the seed's third. It
                    // covers the root organs but not the root layers.
                    if (type == OrganType::ROOT) root_biomass += amount;
                }
            }
        }
    }
}

void PlantTopologyModel::redistribute_layer_biomass(double layer_coefficient) {
    double total = 0.0;
    for (Metamer& m : metamer_registry) {
        for (OrganState& organ : m.organs(OrganType::LAYER)) {
            if (!organ.is_functional) continue;
            if (organ.biomass > MAX_LAYER_ORGAN_BIOMASS) {
                *out << "Warning: Organ biomass overflow detected: " << platform::float_text(organ.biomass)
                     << ", capping at 1e10\n";
                organ.biomass = MAX_LAYER_ORGAN_BIOMASS;
            }
            total += organ.biomass;
            if (total > MAX_TOTAL_LAYER_BIOMASS) {
                *out << "Warning: Total layer biomass overflow detected: " << platform::float_text(total) << "\n";
                total = MAX_TOTAL_LAYER_BIOMASS;
                break;
            }
        }
    }
    if (total <= 0) return;
    int living_leaves = 0;
    std::size_t internodes = 0;
    for (const Metamer& m : metamer_registry) {
        living_leaves += m.get_living_leaf_count();
        internodes += m.organ_count(OrganType::INTERNODE);
    }
    for (std::size_t node = 0; node < metamer_registry.size(); ++node) {
        auto layers = metamer_registry[static_cast<int>(node)].organs(OrganType::LAYER);
        for (OrganState& organ : layers) {
            if (!organ.is_functional) continue;
            const int above = get_leaves_above_node(static_cast<int>(node));
            const double hydraulic =
                living_leaves > 0 ? layer_coefficient * (static_cast<double>(above) / living_leaves) * total : 0.0;
            const double uniform =
                internodes > 0 ? (1 - layer_coefficient) * total / static_cast<double>(internodes) : 0.0;
            organ.biomass = hydraulic + uniform;
        }
    }
}

// --- leaf metrics ---

void PlantTopologyModel::get_individual_leaves_area(int step) {
    // Records one leaf per metamer, the cotyledon if there is one and otherwise the first blade.
    // Only blades enter the count of functional leaves and the statistics. A blade is mature once
    // its age exceeds the expansion time t_exp.
    const double t_exp = allometry_params.blade.t_exp;
    std::size_t counter = 0;
    int functional = 0;
    MatureStats mature(LEAF_MIN_START);
    for (const Metamer& m : metamer_registry) {
        const OrganState* leaf = first_organ(m, OrganType::COTYLEDON);
        if (leaf == nullptr) {
            leaf = first_organ(m, OrganType::BLADE);
            if (leaf == nullptr) continue;
            if (leaf->is_functional) {
                ++functional;
                if (leaf->age > t_exp && leaf->size > 0) mature.add(leaf->size);
            }
        }
        // A leaf that no longer functions is still appended, with 0. Skipping it would shift the
        // numbers of all later leaves, and each series would mix different leaves.
        leaves_area.append(++counter, step, leaf->is_functional ? leaf->size : 0.0);
    }
    // The mean of this map is half that of the statistics record.
    if (mature.write(leaf_area_stats)) {
        mean_area_mature_leaf.set(step, mature.total / 2 / mature.count);
    } else {
        mean_area_mature_leaf.set(step, 0.0);
    }
    number_functional_leaves.set(step, functional);
}

void PlantTopologyModel::get_leaf_biomass(int step) {
    double sum = 0.0;
    for (const Metamer& m : metamer_registry) {
        // The mass counts whether or not the leaf still functions. The result is used twice: for
        // the maintenance biomass of this step and for the metabolic model in the next allocation.
        if (const OrganState* leaf = leaf_of(m)) sum += leaf->biomass;
    }
    leaf_biomass = sum;
    total_leaf_biomass.set(step, sum);
}

void PlantTopologyModel::get_individual_leaf_biomass(int step) {
    std::size_t counter = 0;
    for (const Metamer& m : metamer_registry) {
        const OrganState* leaf = leaf_of(m);
        if (leaf == nullptr) continue;
        // Leaves are numbered by the same rule as in leaves_area, so a number means the same leaf
        // in both series.
        leaves_biomass.append(++counter, step, leaf->is_functional ? leaf->biomass : 0.0);
    }
}

// --- flower metrics ---

namespace {

// Serves both flower types. Every metamer with a flower gets an entry, 0 if the flower does not
// function, which keeps the numbering stable. The functional mass is overwritten on each call,
// while the statistics keep their last record when no flower is mature.
void flower_metrics(const MetamerRegistry& registry, OrganType type, double t_exp, int step, OrganSeries& series,
                    std::optional<double>& functional_mass, OrganStats& stats) {
    std::size_t counter = 0;
    double mass_sum = 0.0;
    MatureStats mature(FLOWER_MIN_START);
    for (const Metamer& m : registry) {
        const OrganState* flower = first_organ(m, type);
        if (flower == nullptr) continue;
        double mass = 0.0;
        if (flower->is_functional) {
            mass = flower->biomass;
            mass_sum += mass;
            if (flower->age > t_exp && flower->biomass > 0) mature.add(flower->biomass);
        }
        series.append(++counter, step, mass);
    }
    functional_mass = mass_sum;
    mature.write(stats);
}

}  // namespace

void PlantTopologyModel::get_individual_female_flowers(int step) {
    flower_metrics(metamer_registry, OrganType::FEMALE_FLOWER, allometry_params.female_flower.t_exp, step,
                   female_flowers, f_flower_biomass, f_flowers_biomass_stats);
}

void PlantTopologyModel::get_individual_male_flowers(int step) {
    flower_metrics(metamer_registry, OrganType::MALE_FLOWER, allometry_params.male_flower.t_exp, step, male_flowers,
                   m_flower_biomass, m_flowers_biomass_stats);
}

// --- biomass by compartment ---

void PlantTopologyModel::compartment_total(int step, StepSeries& series, std::span<const OrganType> types) const {
    // Sums one compartment from scratch with its own walk over the plant. update_structure uses
    // compartment_totals instead, which fills all seven series in a single walk; both must count
    // functional organs only.
    double total = 0.0;
    for (const Metamer& m : metamer_registry) {
        for (OrganType type : types) {
            for (const OrganState& organ : m.organs(type)) {
                if (organ.is_functional) total += organ.biomass;
            }
        }
    }
    series.set(step, total);
}

void PlantTopologyModel::compartment_totals(int step) {
    // Every compartment's types follow the order of WHOLE_PLANT, so each total
    // adds the same organs in the same order as compartment_total would.
    constexpr std::size_t N = 7;
    // The two arrays are matched by position: sets[k] lists the organ types summed into series[k].
    // A new compartment needs an entry in both and a larger N.
    const std::array<std::span<const OrganType>, N> sets = {ABOVE_GROUND, BELOW_GROUND, WHOLE_PLANT, VEGETATIVE,
                                                            STEM,         LAYER_ONLY,   ROOT_LAYER_ONLY};
    const std::array<StepSeries*, N> series = {&above_ground_biomass, &below_ground_biomass, &plant_biomass,
                                               &vegetative_biomass,   &stem_and_branches_biomass, &layer_biomass,
                                               &root_layer_biomass};
    // Turns the lists round, so that for each organ type it is known which compartments it belongs
    // to. An internode, for instance, adds to above ground, plant, vegetative and stem.
    std::array<std::array<bool, N>, N_ORGAN_TYPES> member{};
    for (std::size_t k = 0; k < N; ++k) {
        for (OrganType type : sets[k]) member[organ_index(type)][k] = true;
    }
    std::array<double, N> totals{};
    for (const Metamer& m : metamer_registry) {
        for (OrganType type : WHOLE_PLANT) {
            const auto& in = member[organ_index(type)];
            for (const OrganState& organ : m.organs(type)) {
                if (!organ.is_functional) continue;
                for (std::size_t k = 0; k < N; ++k) {
                    if (in[k]) totals[k] += organ.biomass;
                }
            }
        }
    }
    for (std::size_t k = 0; k < N; ++k) series[k]->set(step, totals[k]);
}

void PlantTopologyModel::get_above_ground_biomass(int step) {
    compartment_total(step, above_ground_biomass, ABOVE_GROUND);
}
void PlantTopologyModel::get_below_ground_biomass(int step) {
    compartment_total(step, below_ground_biomass, BELOW_GROUND);
}
void PlantTopologyModel::get_plant_biomass(int step) { compartment_total(step, plant_biomass, WHOLE_PLANT); }
void PlantTopologyModel::get_vegetative_biomass(int step) { compartment_total(step, vegetative_biomass, VEGETATIVE); }
void PlantTopologyModel::get_stem_biomass(int step) { compartment_total(step, stem_and_branches_biomass, STEM); }
void PlantTopologyModel::get_layer_biomass(int step) { compartment_total(step, layer_biomass, LAYER_ONLY); }
void PlantTopologyModel::get_root_layer_biomass(int step) {
    compartment_total(step, root_layer_biomass, ROOT_LAYER_ONLY);
}

// Sums the first root of each metamer as it is now and, unlike the running total root_biomass,
// loses the mass of roots that no longer function. Lengths enter the statistics only after the
// expansion time.
void PlantTopologyModel::get_root_unit_biomass(int step) {
    const double t_exp = allometry_params.root.t_exp;
    double biomass = 0.0;
    int functional = 0;
    MatureStats mature(LENGTH_MIN_START);
    for (const Metamer& m : metamer_registry) {
        const OrganState* root = first_organ(m, OrganType::ROOT);
        if (root == nullptr || !root->is_functional) continue;
        ++functional;
        biomass += root->biomass;
        if (root->age > t_exp && root->length > 0) mature.add(root->length);
    }
    root_unit_biomass.set(step, biomass);
    mature.write(root_length_stats);
    number_functional_root_units.set(step, functional);
}

void PlantTopologyModel::get_petiole_biomass(int step) {
    const double t_exp = allometry_params.petiole.t_exp;
    double biomass = 0.0;
    MatureStats mature(LENGTH_MIN_START);
    for (const Metamer& m : metamer_registry) {
        const OrganState* petiole = first_organ(m, OrganType::PETIOLE);
        if (petiole == nullptr || !petiole->is_functional) continue;
        biomass += petiole->biomass;
        if (petiole->age > t_exp && petiole->length > 0) mature.add(petiole->length);
    }
    petiole_biomass.set(step, biomass);
    // On a step without a mature petiole the mean series gets 0.0, while the statistics record
    // keeps its last values. The two can therefore disagree.
    if (mature.write(petiole_length_stats)) {
        mean_length_mature_petiole.set(step, mature.total / mature.count);
    } else {
        mean_length_mature_petiole.set(step, 0.0);
    }
}

void PlantTopologyModel::get_respiration_maintenance_biomass(int step) {
    // Uses members filled earlier in the same step. A plant whose female flowers were never
    // measured counts as having none.
    respiration_maintenance_biomass.set(step, leaf_biomass + root_biomass + f_flower_biomass.value_or(0.0));
}

// --- internode and plant dimensions ---

void PlantTopologyModel::get_plant_height(int) {
    // Adds up the internode lengths of all metamers of physiological age 1, without regard to
    // their direction. max_height_plant is the measure that follows the angles, through the
    // coordinates.
    double height = 0.0;
    for (const Metamer& m : metamer_registry) {
        const OrganState* internode = first_organ(m, OrganType::INTERNODE);
        if (internode != nullptr && m.physiological_age == 1) height += internode->length;
    }
    plant_height = height;
}

void PlantTopologyModel::get_root_depth(int) {
    double depth = 0.0;
    for (const Metamer& m : metamer_registry) {
        const OrganState* root = first_organ(m, OrganType::ROOT);
        // Depth is negative, counted downwards from the soil: root lengths of 2 and 3 give -5.
        if (root != nullptr && m.physiological_age == 1) depth -= root->length;
    }
    root_depth = depth;
}

void PlantTopologyModel::get_individual_internode_dimensions(int step) {
    const double t_exp = allometry_params.internode.t_exp;
    std::size_t counter = 0;
    double mass = 0.0;
    int functional = 0;
    MatureStats mature(LENGTH_MIN_START);
    for (const Metamer& m : metamer_registry) {
        const OrganState* internode = first_organ(m, OrganType::INTERNODE);
        if (internode == nullptr) continue;
        // Each internode keeps its number for the whole run, because it is counted even when it no
        // longer functions. Its length and diameter are then recorded as 0, yet its mass still
        // goes into internode_biomass.
        ++counter;
        mass += internode->biomass;
        const double length = internode->is_functional ? internode->length : 0.0;
        const double diameter = internode->is_functional ? circle_diameter(internode->section_area) : 0.0;
        internodes_length.append(counter, step, length);
        internodes_diameter.append(counter, step, diameter);
        // Length over diameter; the test covers an internode that does not function or has no
        // section yet.
        internodes_relative_dimension.append(counter, step, diameter > 0 ? length / diameter : 0.0);
        if (internode->is_functional) {
            ++functional;
            if (internode->age > t_exp && internode->length > 0) mature.add(internode->length);
        }
    }
    if (mature.write(internode_length_stats)) {
        mean_length_mature_internode.set(step, mature.total / mature.count);
    } else {
        mean_length_mature_internode.set(step, 0.0);
    }
    internode_biomass.set(step, mass);
    number_functional_internodes.set(step, functional);
}

// Finds the extremes of the end points, separately for roots and shoots by the sign of the
// position. The search starts at 0, so the depth is never above the soil and the height never
// below it. The coordinates must have been updated in this step.
void PlantTopologyModel::get_maximal_plant_dimensions(int step) {
    double shoot_height = 0.0, shoot_width = 0.0, depth = 0.0, root_width = 0.0;
    for (const Metamer& m : metamer_registry) {
        if (m.position_on_axis < 0) {
            if (m.coordinates.altitude < depth) depth = m.coordinates.altitude;
            if (m.coordinates.radius > root_width) root_width = m.coordinates.radius;
        } else {
            if (m.coordinates.altitude > shoot_height) shoot_height = m.coordinates.altitude;
            if (m.coordinates.radius > shoot_width) shoot_width = m.coordinates.radius;
        }
    }
    max_depth_roots.set(step, depth);
    max_height_plant.set(step, shoot_height);
    max_width_roots.set(step, root_width);
    max_width_plant.set(step, shoot_width);
}

void PlantTopologyModel::get_stem_diameter(int step) {
    if (!metamer_registry.contains(0)) return;
    // The stem is measured at the first metamer above the shoot seed that continues its axis.
    // Before that one exists nothing is recorded, so stem_diameter can lack a value for early
    // steps.
    const std::vector<int> main_axis = get_children2(0).first;
    if (main_axis.empty()) return;
    const Metamer& m = get_metamer(main_axis.front());
    const OrganState* internode = first_organ(m, OrganType::INTERNODE);
    const OrganState* layer = first_organ(m, OrganType::LAYER);
    // Without an internode or a layer there is no stem section to measure.
    if (internode == nullptr || layer == nullptr || !(internode->length > 0)) {
        stem_diameter.set(step, 0.0);
        return;
    }
    // The layer's size is a volume; spread over the length of the internode it adds a ring to the
    // section. A volume of 6 on a length of 3 adds 2, which with a section of 1.14 makes 3.14 and
    // a diameter of 2.
    const double section = layer->size / internode->length + internode->section_area;
    stem_diameter.set(step, circle_diameter(section));
}

// --- layer and root-layer surfaces ---

namespace {

// Outer radius of a sleeve of volume `volume` around a carrier of the given
// length and section; only for a positive length.
double sleeve_radius(const OrganState& carrier, double volume) {
    // Volume over length is the section of the sleeve; added to the carrier's section it gives the
    // area of the outer disc. Length 2, section pi and volume 6 pi give 4 pi, hence a radius of 2.
    return std::sqrt((volume / carrier.length + carrier.section_area) / std::numbers::pi);
}

// Carrier and sleeve of a metamer, or nulls when either is missing.
std::pair<const OrganState*, const OrganState*> sleeve(const Metamer& m, bool shoot) {
    // Either both pointers are set or neither is, so callers need to test only the carrier before
    // using the cover.
    const OrganState* carrier = first_organ(m, shoot ? OrganType::INTERNODE : OrganType::ROOT);
    const OrganState* cover = first_organ(m, shoot ? OrganType::LAYER : OrganType::ROOT_LAYER);
    if (carrier == nullptr || cover == nullptr) return {nullptr, nullptr};
    return {carrier, cover};
}

}  // namespace

// The lateral surface of the sleeve without its two ends: radius 2 and length 2 give 25.1. The
// shoot seed at position 0 and all roots count as 0, as does a carrier without length, by which
// sleeve_radius would divide.
double PlantTopologyModel::get_layer_surface(const Metamer& metamer) const {
    if (metamer.position_on_axis <= 0) return 0.0;
    const auto [carrier, cover] = sleeve(metamer, true);
    if (carrier == nullptr || !(carrier->length > 0)) return 0.0;
    return (2 * std::numbers::pi) * sleeve_radius(*carrier, cover->size) * carrier->length;
}

double PlantTopologyModel::get_layer_diameter(const Metamer& metamer) const {
    if (metamer.position_on_axis <= 0) return 0.0;
    const auto [carrier, cover] = sleeve(metamer, true);
    if (carrier == nullptr || !(carrier->length > 0)) return 0.0;
    return 2 * sleeve_radius(*carrier, cover->size);
}

// The counterpart for roots. Here the root seed takes part, because its position is -1.
double PlantTopologyModel::get_root_layer_surface(const Metamer& metamer) const {
    if (metamer.position_on_axis >= 0) return 0.0;
    const auto [carrier, cover] = sleeve(metamer, false);
    if (carrier == nullptr || !(carrier->length > 0)) return 0.0;
    return (2 * std::numbers::pi) * sleeve_radius(*carrier, cover->size) * carrier->length;
}

void PlantTopologyModel::get_total_layer_surface(int step) {
    double total = 0.0;
    for (const Metamer& m : metamer_registry) {
        if (m.position_on_axis > 0) total += get_layer_surface(m);
    }
    total_layer_surface.set(step, total);
    // Kept beside the series because the layer demand of the next step divides by it. The root
    // version below does the same.
    tot_layer_surface = total;
}

void PlantTopologyModel::get_total_root_layer_surface(int step) {
    constexpr double d = MAX_DISTANCE_ROOT_MICROBIOTA;
    double max_diameter = 0.0, surface = 0.0, volume = 0.0;
    for (const Metamer& m : metamer_registry) {
        if (m.position_on_axis >= 0) continue;
        const auto [carrier, cover] = sleeve(m, false);
        double s = 0.0, w = 0.0, diameter = 0.0;
        if (carrier != nullptr && carrier->length > 0) {
            const double length = carrier->length;
            const double r = sleeve_radius(*carrier, cover->size);
            s = (2 * std::numbers::pi) * r * length;
            // The volume of soil around the root up to distance d from its surface: a larger
            // cylinder less the root itself. With r = 1, d = 1 and length 1 it would be pi * (4 -
            // 1) = 9.4. Neighbouring roots are simply added, even where their zones would overlap.
            w = (std::numbers::pi * length) * ((r + d) * (r + d) - r * r);
            diameter = 2 * r;
        }
        surface += s;
        volume += w;
        if (diameter > max_diameter) max_diameter = diameter;
    }
    total_root_layer_surface.set(step, surface);
    tot_root_layer_surface = surface;
    total_root_microbiota_volume.set(step, volume);
    max_root_diameter.set(step, max_diameter);
}

// --- branch biomass by diameter class ---

void PlantTopologyModel::get_branch_biomass_by_diameter(int step) {
    // Sorts the wood of the functional shoot metamers in two independent ways: by trunk, twigs and
    // diameter, and by physiological age. Each metamer can count once in either grouping, so the
    // eight totals must not be added together.
    double trunk = 0.0, gt5 = 0.0, lt5 = 0.0, twigs = 0.0, stem = 0.0, primary = 0.0, np_gt2 = 0.0, np_lt2 = 0.0;
    for (const Metamer& m : metamer_registry) {
        if (m.position_on_axis <= 0) continue;
        const OrganState* internode = first_organ(m, OrganType::INTERNODE);
        const OrganState* layer = first_organ(m, OrganType::LAYER);
        // A shoot metamer without wood belongs to no class.
        if (internode == nullptr || layer == nullptr) continue;
        const OrganState* leaf = first_organ(m, OrganType::BLADE);
        const double d = get_layer_diameter(m);
        const double wood = internode->biomass + layer->biomass;
        if (!internode->is_functional) continue;
        // The order of the tests decides the class. The lower main axis is trunk even if it bears
        // a leaf, and any other metamer with a living blade is a twig whatever its diameter. Only
        // leafless wood is split at 5. With a diameter of 0, for want of length, it falls into
        // none of these classes.
        if (m.physiological_age == 1 && m.position_on_axis <= MAX_STEM_POSITION) {
            trunk += wood;
        } else if (leaf != nullptr && leaf->is_functional) {
            // The only class that includes leaf mass; the others hold internode and layer alone.
            twigs += wood + leaf->biomass;
        } else if (d > 0 && d < 5) {
            lt5 += wood;
        } else if (d >= 5) {
            gt5 += wood;
        }
        // The second grouping ignores leaves and position. A leafless metamer of age 3 with a
        // diameter of 4 counts as lt5 above and as np_gt2 here.
        if (m.physiological_age == 1) {
            stem += wood;
        } else if (m.physiological_age == 2) {
            primary += wood;
        } else if (m.physiological_age > 2) {
            (d >= 2 ? np_gt2 : np_lt2) += wood;
        }
    }
    trunk_biomass.set(step, trunk);
    branches_gt5_biomass.set(step, gt5);
    branches_lt5_biomass.set(step, lt5);
    twigs_and_leaves_biomass.set(step, twigs);
    stem_biomass.set(step, stem);
    primary_branches_biomass.set(step, primary);
    np_branches_gt2_biomass.set(step, np_gt2);
    np_branches_lt2_biomass.set(step, np_lt2);
}

// --- reports ---

namespace {

// The format must hold exactly one conversion for a double. Text longer than 63 characters is cut
// off.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The format must use a long long conversion such as %5lld, whatever the type of the value passed
// in.
std::string formatted_int(const char* format, long long value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A value rounded to `digits` decimals in its shortest form; a value that
// was never more than a whole-number start stays a whole number.
std::string rounded(double value, int digits, bool whole) {
    // Lets a total that summed nothing print as a whole number while a computed one goes through
    // rounding, so the reader can tell the two apart.
    if (whole) return platform::int_text(static_cast<std::int64_t>(value));
    return platform::float_text(platform::round_half_even(value, digits));
}

// "n=..; \t mean=..; \t min=..; \t max=.." of a statistics record. Before
// its first mature organ every element is the whole number 0; afterwards
// only a minimum that kept its start value is still a whole number.
std::string stats_text(const OrganStats& stats, double min_start, int digits) {
    // The first element is the number of mature organs, and MatureStats writes a record only when
    // that is above 0. A count of 0 therefore means that the record was never written.
    const bool written = stats[0] > 0;
    std::string s = "n=" + platform::int_text(static_cast<std::int64_t>(stats[0]));
    s += "; \t mean=" + rounded(stats[1], digits, !written);
    s += "; \t min=" + rounded(stats[2], digits, !written || stats[2] == min_start);
    s += "; \t max=" + rounded(stats[3], digits, !written);
    return s;
}

}  // namespace

// Builds the text from the series of the given step and from members such as plant_height and
// total_biomass, which hold the latest state whatever the step. Ask for the current step only,
// after its measurements: a step without results makes at() throw.
std::string PlantTopologyModel::topology_summary(int step) const {
    const int max_age = topology_params.max_physiological_age;
    // Indexed directly by physiological age, so element 0 stays unused. Metamers with an age out
    // of range count as nodes but appear in no age list.
    std::vector<int> shoot_ages(static_cast<std::size_t>(std::max(max_age, 0)) + 1, 0);
    std::vector<int> root_ages(shoot_ages.size(), 0);
    int shoot_nodes = 0, root_nodes = 0, leaves = 0, flowers = 0;
    for (const Metamer& m : metamer_registry) {
        const bool shoot = m.position_on_axis >= 0;
        (shoot ? shoot_nodes : root_nodes) += 1;
        if (shoot) {
            leaves += m.get_living_leaf_count();
            flowers += m.get_living_fflowers_count();
        }
        if (m.physiological_age >= 1 && m.physiological_age <= max_age) {
            (shoot ? shoot_ages : root_ages)[static_cast<std::size_t>(m.physiological_age)] += 1;
        }
    }
    const auto age_list = [&](const std::vector<int>& counts) {
        std::string s;
        // Gives text such as PA1:12  PA2:4 and leaves out ages without metamers.
        for (int p = 1; p <= max_age; ++p) {
            const int n = counts[static_cast<std::size_t>(p)];
            if (n <= 0) continue;
            if (!s.empty()) s += "  ";
            s += "PA" + std::to_string(p) + ":" + std::to_string(n);
        }
        return s;
    };

    // A total with no organ to sum is the whole number 0 of its start.
    bool any_internode = false, any_leaf = false, any_root_unit = false;
    for (const Metamer& m : metamer_registry) {
        // Each flag repeats the condition under which its total takes in an organ. Internode and
        // leaf masses include organs that no longer function, so existence is enough, whereas the
        // root unit total needs a functional root.
        any_internode = any_internode || first_organ(m, OrganType::INTERNODE) != nullptr;
        any_leaf = any_leaf || leaf_of(m) != nullptr;
        const OrganState* root = first_organ(m, OrganType::ROOT);
        any_root_unit = any_root_unit || (root != nullptr && root->is_functional);
    }
    const auto r2 = [](double value, bool whole) { return rounded(value, 2, whole); };

    std::string s;
    s += "[t=" + formatted_int("%5lld", step) + "]  SHOOT  nodes=" + formatted_int("%4lld", shoot_nodes) +
         "  leaves=" + formatted_int("%4lld", leaves) + " flowers=" + formatted_int("%4lld", flowers) +
         " height=" + formatted("%7.3f", plant_height) + " cm width= ND,  biomass=" +
         formatted("%8.3f", total_biomass) + " g   |  " + age_list(shoot_ages) + "\n";
    s += "         ROOT   nodes=" + formatted_int("%4lld", root_nodes) + "  depth=" + formatted("%7.3f", root_depth) +
         " cm  width= ND   root_biomass=" + formatted("%8.3f", root_biomass) + " g   |  " + age_list(root_ages) + "\n";
    s += "         INTERNODE length: \t " + stats_text(internode_length_stats, LENGTH_MIN_START, 2) + "\n";
    s += "         ROOT UNIT length: \t " + stats_text(root_length_stats, LENGTH_MIN_START, 2) + "\n";
    s += "         LEAF area: \t \t " + stats_text(leaf_area_stats, LEAF_MIN_START, 2) + "\n";
    s += "         PETIOLE length: \t " + stats_text(petiole_length_stats, LENGTH_MIN_START, 2) + "\n";
    s += "         FLOWER mass: \t " + stats_text(m_flowers_biomass_stats, FLOWER_MIN_START, 3) + "\n";
    s += "         FRUIT mass: \t " + stats_text(f_flowers_biomass_stats, FLOWER_MIN_START, 2) + "\n";
    s += "         AGB total=" + r2(above_ground_biomass.at(step), !any_functional(metamer_registry, ABOVE_GROUND)) +
         " \t internode=" + r2(internode_biomass.at(step), !any_internode) +
         " \t layer=" + r2(layer_biomass.at(step), !any_functional(metamer_registry, LAYER_ONLY)) +
         " \t leaf = " + r2(total_leaf_biomass.at(step), !any_leaf) + "\n";
    s += "         BGB total=" + r2(below_ground_biomass.at(step), !any_functional(metamer_registry, BELOW_GROUND)) +
         " \t root unit=" + r2(root_unit_biomass.at(step), !any_root_unit) +
         " \t root layer=" + r2(root_layer_biomass.at(step), !any_functional(metamer_registry, ROOT_LAYER_ONLY)) +
         "\n";
    return s;
}

void PlantTopologyModel::print_topology_summary(int step) const { *out << topology_summary(step) << std::flush; }

// Computes areas and counts from the metamers themselves, not from the recorded series, so it also
// works on a plant that has not run a step. Every value is stored as a double, counts included.
platform::OrderedMap<std::string, double> PlantTopologyModel::get_plant_statistics() const {
    platform::OrderedMap<std::string, double> stats;
    double leaf_area = 0.0;
    int living = 0;
    for (const Metamer& m : metamer_registry) {
        leaf_area += m.get_total_leaf_area();
        living += m.get_living_leaf_count();
    }
    stats.insert_or_assign("total_biomass", total_biomass);
    stats.insert_or_assign("total_nodes", static_cast<double>(metamer_registry.size()));
    stats.insert_or_assign("total_leaf_area", leaf_area);
    stats.insert_or_assign("living_leaves", static_cast<double>(living));
    stats.insert_or_assign("current_t", static_cast<double>(t));
    // Walks the whole registry once per age, so the cost grows with the number of ages. Ages
    // without metamers get entries of 0, and the set of keys depends only on the parameters.
    for (int p = 1; p <= topology_params.max_physiological_age; ++p) {
        int nodes = 0;
        double biomass = 0.0;
        for (const Metamer& m : metamer_registry) {
            if (m.physiological_age != p) continue;
            ++nodes;
            biomass += m.get_total_biomass();
        }
        stats.insert_or_assign("nodes_p" + std::to_string(p), static_cast<double>(nodes));
        stats.insert_or_assign("biomass_p" + std::to_string(p), biomass);
    }
    return stats;
}

std::string PlantTopologyModel::plant_structure_text() const {
    std::string s = "\nPlant Structure (Time step " + std::to_string(t) + "):\n";
    s += "Total Nodes: " + std::to_string(metamer_registry.size()) + "\n";
    s += "Total Biomass: " + formatted("%.3f", total_biomass) + "\n";
    for (int p = 1; p <= topology_params.max_physiological_age; ++p) {
        // The heading is written when the first metamer of the age turns up, so ages without
        // metamers leave no empty section.
        bool heading = false;
        for (std::size_t node = 0; node < metamer_registry.size(); ++node) {
            const int id = static_cast<int>(node);
            if (metamer_registry[id].physiological_age != p) continue;
            if (!heading) {
                s += "\nPhysiological Age " + std::to_string(p) + ":\n";
                heading = true;
            }
            s += "  Node " + std::to_string(id) + ": " + get_metamer(id).to_string() + "\n";
        }
    }
    return s;
}

void PlantTopologyModel::print_plant_structure() const { *out << plant_structure_text() << std::flush; }

// --- restoring a saved plant ---

std::unique_ptr<PlantTopologyModel> PlantTopologyModel::restore(
    const TopologyParameters& topology_params_in, const AllometryParameters& allometry_params_in,
    std::span<const double> cum_thermal_time_in, DevelopmentStrategy& development_strategy_in,
    const StageList& stages_reached_in, std::vector<Metamer> metamers, std::span<const int> parents) {
    // Every refusal throws, so the code after a check can rely on it. All checks of the saved data
    // come before the model is built.
    const auto refuse = [](const std::string& why) {
        throw platform::ValueError("Cannot restore the plant topology: " + why);
    };
    if (parents.size() != metamers.size()) {
        refuse(std::to_string(metamers.size()) + " metamers with " + std::to_string(parents.size()) + " parents");
    }
    if (metamers.size() < 2) refuse("a plant has its two seeds, not " + std::to_string(metamers.size()) + " metamers");
    if (metamers.size() > static_cast<std::size_t>(MAX_METAMERS)) {
        refuse(std::to_string(metamers.size()) + " metamers, more than " + std::to_string(MAX_METAMERS));
    }
    // The first two entries must be the seeds, without a parent; any later node needs a parent
    // with a smaller index. Node 2 may hang on 0 or 1 but not on itself. This rules out cycles,
    // guarantees that the parent is registered first and keeps the id order the subtree counts
    // depend on.
    for (std::size_t i = 0; i < parents.size(); ++i) {
        const bool seed = i < 2;
        if (seed ? parents[i] != -1 : (parents[i] < 0 || static_cast<std::size_t>(parents[i]) >= i)) {
            refuse("node " + std::to_string(i) + " has parent " + std::to_string(parents[i]));
        }
    }
    // The constructor's checks of the inputs hold for a restored plant too;
    // its seeds are then replaced by the saved ones.
    auto model = std::make_unique<PlantTopologyModel>(topology_params_in, allometry_params_in, cum_thermal_time_in,
                                                      development_strategy_in, stages_reached_in);
    // Registry, links, node counter and organ count describe the same metamers and have to be
    // reset together. A forgotten counter would give wrong ids or count the replaced seeds against
    // the limit.
    model->metamer_registry.metamers_.clear();
    model->links_.clear();
    model->links_.reserve(metamers.size());
    model->node_counter = 0;
    model->organ_count_ = 0;
    // Registering in saved order gives every metamer its old id and rebuilds the child lists and
    // branch flags from the parents alone. The organ states stay as saved, since no allometry
    // update follows. The step, the total biomass and the result series keep their values from the
    // constructor.
    for (std::size_t i = 0; i < metamers.size(); ++i) {
        Metamer& metamer = metamers[i];
        // A metamer holds only a pointer to its allometry parameters, so it is attached to the
        // caller's record here. That record has to outlive the plant.
        metamer.load_allometry_parameters(allometry_params_in);
        metamer.load_topology_parameters(topology_params_in);
        model->register_metamer(parents[i], std::move(metamer));
    }
    return model;
}

}  // namespace sylvara
