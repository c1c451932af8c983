/*
 * Copies a plant topology model into plain arrays, writes them to an HDF5 group, reads them back
 * and rebuilds a model from them. capture_state takes the metamers, organs, histories and latest
 * values, while the per-step and per-organ maps are either kept in the record or made one by one
 * during writing; both ways go through write_record and so share one layout. read and restore run
 * check_metamers, build_metamers and check_steps in that order, because the later ones index by
 * what the earlier ones have proved. The field tables at the top give these functions their names
 * and order. RestoredTopology keeps the strategy and the thermal time beside the model built from
 * them.
 */
#include "src/sylvara/topology_snapshot.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "src/sylvara/sylvara.h"

namespace sylvara {

namespace {

using platform::hdf5::Group;

// Joins a stored name to a pointer to member. The same entry reads the series out of a model when
// it is captured and fills it in another model on restore, so one table serves both directions.
struct StepField {
    std::string_view name;
    StepSeries PlantTopologyModel::*member;
};

// The text of the member's name becomes the name of its group in the file. Renaming such a member
// in the model therefore changes the file layout, and files with the former name are refused by
// expect_members.
#define SYLVARA_STEP_FIELD(name) StepField{#name, &PlantTopologyModel::name}
// Position counts as well as name: results[k] of a record belongs to entry k here, which
// check_steps verifies and restore relies on. Adding an entry makes read demand its group, so
// files without it are no longer accepted.
const std::array STEP_FIELDS = {
    SYLVARA_STEP_FIELD(above_ground_biomass), SYLVARA_STEP_FIELD(below_ground_biomass),
    SYLVARA_STEP_FIELD(plant_biomass), SYLVARA_STEP_FIELD(vegetative_biomass),
    SYLVARA_STEP_FIELD(respiration_maintenance_biomass), SYLVARA_STEP_FIELD(internode_biomass),
    SYLVARA_STEP_FIELD(layer_biomass), SYLVARA_STEP_FIELD(total_layer_surface), SYLVARA_STEP_FIELD(root_layer_biomass),
    SYLVARA_STEP_FIELD(root_unit_biomass), SYLVARA_STEP_FIELD(petiole_biomass),
    SYLVARA_STEP_FIELD(total_root_layer_surface), SYLVARA_STEP_FIELD(max_depth_roots),
    SYLVARA_STEP_FIELD(max_height_plant), SYLVARA_STEP_FIELD(max_width_roots), SYLVARA_STEP_FIELD(max_width_plant),
    SYLVARA_STEP_FIELD(stem_diameter), SYLVARA_STEP_FIELD(total_root_microbiota_volume),
    SYLVARA_STEP_FIELD(total_leaf_biomass), SYLVARA_STEP_FIELD(max_root_diameter),
    SYLVARA_STEP_FIELD(mean_length_mature_internode), SYLVARA_STEP_FIELD(mean_area_mature_leaf),
    SYLVARA_STEP_FIELD(mean_length_mature_petiole), SYLVARA_STEP_FIELD(stem_and_branches_biomass),
    SYLVARA_STEP_FIELD(number_functional_leaves), SYLVARA_STEP_FIELD(number_functional_internodes),
    SYLVARA_STEP_FIELD(number_functional_root_units), SYLVARA_STEP_FIELD(functional_leaves_per_internodes),
    SYLVARA_STEP_FIELD(functional_leaves_per_root_units), SYLVARA_STEP_FIELD(functional_root_units_per_internodes),
    SYLVARA_STEP_FIELD(functional_leaves_per_layersurf), SYLVARA_STEP_FIELD(functional_leaves_per_rootlayersurf),
    SYLVARA_STEP_FIELD(functional_leafarea_per_layersurf), SYLVARA_STEP_FIELD(functional_leafarea_per_rootlayersurf),
    SYLVARA_STEP_FIELD(trunk_biomass), SYLVARA_STEP_FIELD(branches_gt5_biomass),
    SYLVARA_STEP_FIELD(branches_lt5_biomass), SYLVARA_STEP_FIELD(twigs_and_leaves_biomass),
    SYLVARA_STEP_FIELD(stem_biomass), SYLVARA_STEP_FIELD(primary_branches_biomass),
    SYLVARA_STEP_FIELD(np_branches_gt2_biomass), SYLVARA_STEP_FIELD(np_branches_lt2_biomass),
    SYLVARA_STEP_FIELD(BGB_to_AGB_ratio),
};
#undef SYLVARA_STEP_FIELD

// Works like StepField, but for series that hold step and value pairs for each organ number. Their
// flattened form therefore needs a third column that says which organ a row belongs to.
struct OrganField {
    std::string_view name;
    OrganSeries PlantTopologyModel::*member;
};
#define SYLVARA_ORGAN_FIELD(name) OrganField{#name, &PlantTopologyModel::name}
// organ_series[k] of a record belongs to entry k here, by the same rule as for the per-step table
// above.
const std::array ORGAN_FIELDS = {
    SYLVARA_ORGAN_FIELD(leaves_area),         SYLVARA_ORGAN_FIELD(leaves_biomass),
    SYLVARA_ORGAN_FIELD(female_flowers),      SYLVARA_ORGAN_FIELD(male_flowers),
    SYLVARA_ORGAN_FIELD(internodes_length),   SYLVARA_ORGAN_FIELD(internodes_diameter),
    SYLVARA_ORGAN_FIELD(internodes_relative_dimension),
};
#undef SYLVARA_ORGAN_FIELD

// Must agree with scalar_fields below position by position, since attribute i takes its value
// through pointer i. A swap in just one of the two lists stores values under the wrong names, and
// as they are all doubles nothing reports it.
const char* const SCALAR_NAMES[] = {
    "total_biomass",     "available_biomass",      "root_biomass", "leaf_biomass",
    "plant_height",      "root_depth",             "total_demand", "total_leaf_area",
    "tot_layer_surface", "tot_root_layer_surface", "new_biomass",  "allocated_biomass",
};

// The pointers lead into `s` and hold only while that object stays where it is. read assigns
// through them and write_record reads through them. The step t is left out because it is an
// integer and is stored as an attribute of its own.
std::array<double*, 12> scalar_fields(TopologySnapshot::Scalars& s) {
    return {&s.total_biomass,     &s.available_biomass,      &s.root_biomass, &s.leaf_biomass,
            &s.plant_height,      &s.root_depth,             &s.total_demand, &s.total_leaf_area,
            &s.tot_layer_surface, &s.tot_root_layer_surface, &s.new_biomass,  &s.allocated_biomass};
}

// Holds two pointers to member, one for the record and one for the model, because both classes
// have a field of this name. Capture copies from model to record, restore from record to model,
// each with one loop over the table.
struct StatsField {
    std::string_view name;
    OrganStats TopologySnapshot::*record;
    OrganStats PlantTopologyModel::*model;
};
#define SYLVARA_STATS_FIELD(name) StatsField{#name, &TopologySnapshot::name, &PlantTopologyModel::name}
const std::array STATS_FIELDS = {
    SYLVARA_STATS_FIELD(internode_length_stats),  SYLVARA_STATS_FIELD(root_length_stats),
    SYLVARA_STATS_FIELD(leaf_area_stats),         SYLVARA_STATS_FIELD(petiole_length_stats),
    SYLVARA_STATS_FIELD(m_flowers_biomass_stats), SYLVARA_STATS_FIELD(f_flowers_biomass_stats),
};
#undef SYLVARA_STATS_FIELD

// Flags are stored in integer columns. These two values are also the only ones check_flags lets
// back in.
std::int64_t as_int(bool b) { return b ? 1 : 0; }

// Names the object (a path below the topology group) and the fault; never
// returns.
using Refuse = std::function<void(const std::string& object, const std::string& reason)>;

std::string text(std::int64_t v) { return platform::int_text(v); }
std::string text(std::size_t v) { return platform::int_text(static_cast<std::int64_t>(v)); }

// The members of `group` must be exactly `names`, in any order.
void expect_members(const Group& group, const std::vector<std::string>& names) {
    // Both lists are sorted as copies, so the order in the file does not matter. A member too many
    // is refused just as one too few, so unknown data is not silently dropped. Attributes such as
    // t are not part of these lists and are read separately.
    std::vector<std::string> found = group.member_names();
    std::vector<std::string> wanted = names;
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    if (found != wanted) {
        std::string listed;
        // Asks for the names again, because `found` has been sorted by now and the message shows
        // them in the group's own order.
        for (const auto& n : group.member_names()) listed += (listed.empty() ? "" : ", ") + n;
        group.refuse("", "unexpected members (" + listed + ")");
    }
}

// The flags are later turned into bools with a test against 0, so a 2 would pass as true and be
// written back as 1. Refusing it keeps what is read equal to what is written.
void check_flags(const Refuse& refuse, const std::string& name, const std::vector<std::int64_t>& values) {
    for (std::int64_t v : values)
        if (v != 0 && v != 1) refuse(name, "holds " + text(v) + " where 0 or 1 belongs");
}

// The columns hold 64-bit integers, but build_metamers casts them to int. Without this check
// 4294967296 would typically become 0 there and give a different plant without an error.
void check_ints(const Refuse& refuse, const std::string& name, const std::vector<std::int64_t>& values) {
    for (std::int64_t v : values)
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            refuse(name, "holds " + text(v) + ", out of the range of a metamer's numbers");
}

// Later loops use one index for several arrays side by side. Equal lengths are what keeps those
// accesses within bounds, so this check has to come before them.
void check_size(const Refuse& refuse, const std::string& name, std::size_t size, std::size_t expected) {
    if (size != expected) refuse(name, "has " + text(size) + " elements, expected " + text(expected));
}

// The graph, the metamers' numbers and flags.
void check_metamers(const TopologySnapshot& s, const Refuse& refuse) {
    // The parent column sets the number of metamers, and the other columns are measured against
    // it. restore calls this as well, on a record that need not have come from a file.
    const std::size_t n = s.parent.size();
    for (const auto& [name, field] :
         {std::pair{"creation_time", &s.creation_time}, std::pair{"physiological_age", &s.physiological_age},
          std::pair{"position_on_axis", &s.position_on_axis}, std::pair{"has_internode", &s.has_internode},
          std::pair{"has_root", &s.has_root}, std::pair{"n_leaves", &s.n_leaves},
          std::pair{"n_female_flowers", &s.n_female_flowers}, std::pair{"n_male_flowers", &s.n_male_flowers},
          std::pair{"n_axillary_stems", &s.n_axillary_stems},
          std::pair{"has_pending_expansion", &s.has_pending_expansion}}) {
        check_size(refuse, std::string("metamers/") + name, field->size(), n);
        check_ints(refuse, std::string("metamers/") + name, *field);
    }
    for (const auto& [name, field] : {std::pair{"radius", &s.radius}, std::pair{"azimut", &s.azimut},
                                      std::pair{"altitude", &s.altitude}, std::pair{"axis_azimut", &s.axis_azimut},
                                      std::pair{"axis_theta", &s.axis_theta}})
        check_size(refuse, std::string("metamers/") + name, field->size(), n);
    check_flags(refuse, "metamers/has_internode", s.has_internode);
    check_flags(refuse, "metamers/has_root", s.has_root);
    check_flags(refuse, "metamers/has_pending_expansion", s.has_pending_expansion);
    // The loop below takes nodes 0 and 1 to be the seeds, so a smaller record has no valid form.
    // The upper limit is the model's own, applied before the metamers are built.
    if (n < 2 || n > static_cast<std::size_t>(PlantTopologyModel::MAX_METAMERS))
        refuse("metamers/parent", "holds " + text(n) + " metamers, not the two seeds and at most " +
                                      text(static_cast<std::int64_t>(PlantTopologyModel::MAX_METAMERS)));
    // The two seeds have no parent; every other node grew from an earlier one.
    for (std::size_t i = 0; i < n; ++i) {
        // Node 5 may have a parent from 0 to 4, while 5 itself or 7 is refused. As each parent
        // comes before its child, the graph can hold no cycle, and the nodes can be added in
        // ascending order with the parent already there.
        const bool seed = i < 2;
        if (seed ? s.parent[i] != -1 : (s.parent[i] < 0 || s.parent[i] >= static_cast<std::int64_t>(i)))
            refuse("metamers/parent", "node " + text(i) + " has parent " + text(s.parent[i]));
    }
    // The model is given this step as an int, so the range is checked here, ahead of the cast in
    // restore. Whether the thermal time reaches that far can be judged only in restore.
    if (s.scalars.t < 0 || s.scalars.t > std::numeric_limits<int>::max())
        refuse("", "has the step t = " + text(s.scalars.t));
}

// The metamers of the record with their organs; every metamer must carry
// exactly the organs its structure gives, in node and organ type order.
std::vector<Metamer> build_metamers(const TopologySnapshot& s, const Refuse& refuse) {
    const std::size_t n = s.parent.size();
    // The node column sets the number of organ rows, as the parent column does for the metamers.
    const std::size_t m = s.organ_node.size();
    for (const auto& [name, size] : {std::pair{"type", s.organ_type.size()},
                                     std::pair{"is_functional", s.organ_functional.size()},
                                     std::pair{"is_aborted", s.organ_aborted.size()},
                                     std::pair{"biomass", s.organ_biomass.size()}, std::pair{"age", s.organ_age.size()},
                                     std::pair{"size", s.organ_size.size()}, std::pair{"length", s.organ_length.size()},
                                     std::pair{"section_area", s.organ_section_area.size()},
                                     std::pair{"demand", s.organ_demand.size()}})
        check_size(refuse, std::string("organs/") + name, size, m);
    check_flags(refuse, "organs/is_functional", s.organ_functional);
    check_flags(refuse, "organs/is_aborted", s.organ_aborted);
    // These ranges must hold before the counting below, which uses the node number directly as an
    // index. Organ types are numbered from 1, so 0 is no type.
    for (std::size_t i = 0; i < m; ++i) {
        if (s.organ_node[i] < 0 || s.organ_node[i] >= static_cast<std::int64_t>(n))
            refuse("organs/node", "names node " + text(s.organ_node[i]) + " of " + text(n));
        if (s.organ_type[i] < 1 || s.organ_type[i] > static_cast<std::int64_t>(N_ORGAN_TYPES))
            refuse("organs/type", "holds " + text(s.organ_type[i]) + ", no organ type");
    }

    // A metamer holds an organ per leaf and flower it counts: no count may
    // pass the rows of its node, nor make the metamer larger than the file.
    std::vector<std::size_t> rows_of(n, 0);
    // Counts the rows each node has. A node with 4 rows can claim at most 4 leaves; a claim of
    // 1000000 is refused here, before a metamer of that size is constructed.
    for (std::int64_t node : s.organ_node) ++rows_of[static_cast<std::size_t>(node)];
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& [name, count] : {std::pair{"n_leaves", s.n_leaves[i]},
                                          std::pair{"n_female_flowers", s.n_female_flowers[i]},
                                          std::pair{"n_male_flowers", s.n_male_flowers[i]}})
            if (count > static_cast<std::int64_t>(rows_of[i]))
                refuse(std::string("metamers/") + name, "counts " + text(count) + " organs of node " + text(i) +
                                                            ", which has " + text(rows_of[i]) + " organ rows");

    std::vector<Metamer> metamers;
    metamers.reserve(n);
    // One cursor runs over the organ rows for the whole plant and moves on by one per organ. If
    // node 0 has 2 organs and node 1 has 3, they take rows 0 to 1 and 2 to 4.
    std::size_t row = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The casts to int below keep their values because check_metamers, which has to run first,
        // has already tested the ranges with check_ints.
        MetamerSpec spec;
        spec.creation_time = static_cast<int>(s.creation_time[i]);
        spec.n_leaves = static_cast<int>(s.n_leaves[i]);
        spec.n_female_flowers = static_cast<int>(s.n_female_flowers[i]);
        spec.n_male_flowers = static_cast<int>(s.n_male_flowers[i]);
        spec.n_axillary_stems = static_cast<int>(s.n_axillary_stems[i]);
        spec.has_root = s.has_root[i] != 0;
        spec.has_internode = s.has_internode[i] != 0;
        spec.axillary_stem_angles = AxisAngles{s.axis_azimut[i], s.axis_theta[i]};
        spec.physiological_age = static_cast<int>(s.physiological_age[i]);
        spec.position_on_axis = static_cast<int>(s.position_on_axis[i]);
        spec.coordinates = Coordinates{s.radius[i], s.azimut[i], s.altitude[i]};
        // Building from the spec also creates the metamer's organs, which the loop below then
        // fills with their saved values. The pending expansion flag is not in the spec and is set
        // afterwards.
        Metamer& metamer = metamers.emplace_back(spec);
        metamer.has_pending_expansion = s.has_pending_expansion[i] != 0;
        for (OrganType type : ALL_ORGAN_TYPES) {
            for (OrganState& organ : metamer.organs(type)) {
                // The test for the end of the rows comes first, so that the two reads after it
                // stay in bounds. A missing organ shows up as a row that already belongs to the
                // next node or type, and the refusal ends the build before wrong values are
                // assigned.
                if (row >= m || s.organ_node[row] != static_cast<std::int64_t>(i) ||
                    s.organ_type[row] != static_cast<std::int64_t>(type))
                    refuse("organs", "do not hold the " + text(metamer.organ_count(type)) + " " + to_string(type) +
                                         " organs of node " + text(i) + " where its structure gives them");
                organ.biomass = s.organ_biomass[row];
                organ.age = s.organ_age[row];
                organ.size = s.organ_size[row];
                organ.length = s.organ_length[row];
                organ.section_area = s.organ_section_area[row];
                organ.is_functional = s.organ_functional[row] != 0;
                organ.is_aborted = s.organ_aborted[row] != 0;
                organ.demand = s.organ_demand[row];
                ++row;
            }
        }
        // The cursor now stands on the first row this node did not use. If that row still names
        // the node, the file holds more organs than the counts and flags allow; without this test
        // the next node would be blamed for it.
        if (row < m && s.organ_node[row] == static_cast<std::int64_t>(i))
            refuse("organs", "hold more organs of node " + text(i) + " than its structure gives");
    }
    // Rows left after the last node are out of order. With two nodes of one organ each, rows for
    // nodes 0, 1, 0 leave the third one unread: it is not an extra row of node 1, so the test
    // above lets it pass to here.
    if (row < m) refuse("organs", "hold organs out of node order at row " + text(row));
    return metamers;
}

// Histories, the latest step's state and the result maps. A step's results
// are written only after the histories reach that step, so their length
// bounds every step.
void check_steps(const TopologySnapshot& s, const Refuse& refuse) {
    // With at least one entry the history always has a step 0, so `steps` below is 1 or more.
    if (s.biomass_history.empty()) refuse("history/biomass", "is empty; it starts with the initial biomass");
    // A shorter leaf area history is accepted, and so is an empty one; only running ahead of the
    // biomass is refused.
    if (s.total_leaf_area_history.size() > s.biomass_history.size())
        refuse("history/total_leaf_area", "has " + text(s.total_leaf_area_history.size()) +
                                              " elements, more than the " + text(s.biomass_history.size()) +
                                              " of history/biomass");
    // The two flower values are both there or both missing; a record with just one of them is
    // refused.
    if (s.f_flower_biomass.has_value() != s.m_flower_biomass.has_value())
        refuse("latest", "holds the functional biomass of one flower type only");
    const auto steps = static_cast<std::int64_t>(s.biomass_history.size());

    // Comes before the loop, which takes an entry of results for each entry of the table.
    check_size(refuse, "results", s.results.size(), STEP_FIELDS.size());
    for (std::size_t k = 0; k < STEP_FIELDS.size(); ++k) {
        const TopologySnapshot::StepMap& map = s.results[k];
        const std::string name = "results/" + std::string(STEP_FIELDS[k].name);
        // Names are compared position by position. A record with the right maps in another order
        // would otherwise put a series into the wrong field of the model, since restore goes by
        // position alone.
        if (map.name != STEP_FIELDS[k].name) refuse("results", "holds " + map.name + " where " + name + " belongs");
        check_size(refuse, name + "/value", map.value.size(), map.step.size());
        // Steps must rise strictly: 0, 2, 5 passes with its gaps, while 0, 2, 2 is refused because
        // one step would have two values.
        for (std::size_t i = 0; i < map.step.size(); ++i)
            if (map.step[i] < 0 || (i > 0 && map.step[i] <= map.step[i - 1]))
                refuse(name + "/step", "steps must be ascending and not negative");
        // The steps are known to ascend here, so comparing the last one is enough. A history of 10
        // entries allows steps up to 9.
        if (!map.step.empty() && map.step.back() >= steps)
            refuse(name + "/step", "holds step " + text(map.step.back()) + " past the " + text(steps) +
                                       " steps of the history");
    }
    check_size(refuse, "organ_series", s.organ_series.size(), ORGAN_FIELDS.size());
    for (std::size_t k = 0; k < ORGAN_FIELDS.size(); ++k) {
        const TopologySnapshot::OrganMap& map = s.organ_series[k];
        const std::string name = "organ_series/" + std::string(ORGAN_FIELDS[k].name);
        if (map.name != ORGAN_FIELDS[k].name)
            refuse("organ_series", "holds " + map.name + " where " + name + " belongs");
        // Both columns are measured against the organ column, because the loop below reads organ
        // and step with one index.
        check_size(refuse, name + "/step", map.step.size(), map.organ.size());
        check_size(refuse, name + "/value", map.value.size(), map.organ.size());
        // An organ is numbered among the metamers and its pairs follow each other.
        for (std::size_t i = 0; i < map.organ.size(); ++i) {
            // As the numbers start at 1, the number of metamers is itself allowed: 5 metamers
            // permit organs 1 to 5.
            if (map.organ[i] < 1) refuse(name + "/organ", "organ numbers start at 1");
            if (map.organ[i] > static_cast<std::int64_t>(s.parent.size()))
                refuse(name + "/organ", "numbers organ " + text(map.organ[i]) + " of " + text(s.parent.size()) +
                                            " metamers");
            // Equal neighbours are accepted, since an organ has one row for each of its steps and
            // repeats its number in all of them.
            if (i > 0 && map.organ[i] < map.organ[i - 1])
                refuse(name + "/organ", "is not in ascending order");
            // Each row is compared, not just the last as for the results, because the steps start
            // over with each organ and the largest can stand anywhere.
            if (map.step[i] < 0 || map.step[i] >= steps)
                refuse(name + "/step", "holds step " + text(map.step[i]) + " outside the " + text(steps) +
                                           " steps of the history");
        }
    }
}

}  // namespace

namespace {

// All of the model's record but its per-step maps and per-organ series.
TopologySnapshot capture_state(const PlantTopologyModel& model) {
    using Scalars = TopologySnapshot::Scalars;
    TopologySnapshot s;
    // The values are assigned by position, so this list has to follow the order in which Scalars
    // declares its fields. Nearly all of them are doubles, and a swapped pair would compile
    // without complaint.
    s.scalars = Scalars{model.t,
                        model.total_biomass,
                        model.available_biomass,
                        model.root_biomass,
                        model.leaf_biomass,
                        model.plant_height,
                        model.root_depth,
                        model.total_demand,
                        model.total_leaf_area,
                        model.tot_layer_surface,
                        model.tot_root_layer_surface,
                        model.new_biomass,
                        model.allocated_biomass};
    // A node's number is its position in the registry. The same number asks for the parent here
    // and marks the organ rows further down.
    int id = 0;
    for (const Metamer& m : model.metamer_registry) {
        const std::optional<int> parent = model.get_parent(id);
        // A node without a parent is stored as -1, the value check_metamers demands for the two
        // seeds and refuses for the other nodes.
        s.parent.push_back(parent ? *parent : -1);
        s.creation_time.push_back(m.creation_time);
        s.physiological_age.push_back(m.physiological_age);
        s.position_on_axis.push_back(m.position_on_axis);
        s.has_internode.push_back(as_int(m.has_internode));
        s.has_root.push_back(as_int(m.has_root));
        s.n_leaves.push_back(m.n_leaves);
        s.n_female_flowers.push_back(m.n_female_flowers);
        s.n_male_flowers.push_back(m.n_male_flowers);
        s.n_axillary_stems.push_back(m.n_axillary_stems);
        s.has_pending_expansion.push_back(as_int(m.has_pending_expansion));
        s.radius.push_back(m.coordinates.radius);
        s.azimut.push_back(m.coordinates.azimut);
        s.altitude.push_back(m.coordinates.altitude);
        s.axis_azimut.push_back(m.axillary_stem_angles.azimut);
        s.axis_theta.push_back(m.axillary_stem_angles.theta);
        // Rows are written node by node and, within a node, in the order of ALL_ORGAN_TYPES.
        // build_metamers walks the same order and refuses another one, so the two loops have to
        // change together.
        for (OrganType type : ALL_ORGAN_TYPES) {
            for (const OrganState& o : m.organs(type)) {
                s.organ_node.push_back(id);
                s.organ_type.push_back(static_cast<std::int64_t>(type));
                s.organ_functional.push_back(as_int(o.is_functional));
                s.organ_aborted.push_back(as_int(o.is_aborted));
                s.organ_biomass.push_back(o.biomass);
                s.organ_age.push_back(o.age);
                s.organ_size.push_back(o.size);
                s.organ_length.push_back(o.length);
                s.organ_section_area.push_back(o.section_area);
                s.organ_demand.push_back(o.demand);
            }
        }
        ++id;
    }
    s.biomass_history = model.biomass_history;
    s.total_leaf_area_history = model.total_leaf_area_history;
    s.organ_type_demand = model.organ_type_demand;
    s.f_flower_biomass = model.f_flower_biomass;
    s.m_flower_biomass = model.m_flower_biomass;
    // Copies from model to record; restore runs the same table in the other direction.
    for (const StatsField& f : STATS_FIELDS) s.*f.record = model.*f.model;
    return s;
}

// Flattens one series into two columns whose rows belong together. Steps without a value get no
// row, so values at steps 3 and 7 give the steps 3, 7 and two values, and the gap between them
// survives the round trip.
TopologySnapshot::StepMap step_map(const PlantTopologyModel& model, const StepField& f) {
    TopologySnapshot::StepMap map{std::string(f.name), {}, {}};
    const StepSeries& series = model.*f.member;
    map.step.reserve(series.size());
    map.value.reserve(series.size());
    for (int step : series.steps()) {
        map.step.push_back(step);
        map.value.push_back(series.at(step));
    }
    return map;
}

// Flattens a series of organs into three columns, organ by organ. If organ 1 has steps 4 and 5,
// organ 2 has none and organ 3 has step 5, the organ column is 1, 1, 3 and the step column 4, 5,
// 5. An organ without pairs leaves no trace in the columns.
TopologySnapshot::OrganMap organ_map(const PlantTopologyModel& model, const OrganField& f) {
    TopologySnapshot::OrganMap map{std::string(f.name), {}, {}, {}};
    const OrganSeries& series = model.*f.member;
    const std::size_t pairs = series.pair_count();
    map.organ.reserve(pairs);
    map.step.reserve(pairs);
    map.value.reserve(pairs);
    // Organs are numbered from 1, so the size of the series is itself a valid number and the loop
    // includes it. Going upward yields the ascending order that check_steps asks for.
    for (std::size_t organ = 1; organ <= series.size(); ++organ) {
        for (const auto& [step, value] : series.at(organ)) {
            map.organ.push_back(static_cast<std::int64_t>(organ));
            map.step.push_back(step);
            map.value.push_back(value);
        }
    }
    return map;
}

// The record's layout; the per-step maps and the per-organ series come from
// `for_each_result` and `for_each_series`, which hand each to the callable
// they are given.
template <typename ForEachResult, typename ForEachSeries>
void write_record(Group& group, const TopologySnapshot& s, const ForEachResult& for_each_result,
                  const ForEachSeries& for_each_series) {
    using Scalars = TopologySnapshot::Scalars;
    using StepMap = TopologySnapshot::StepMap;
    using OrganMap = TopologySnapshot::OrganMap;
    group.set_attribute("t", s.scalars.t);
    // scalar_fields hands out pointers that can be written through and so does not take a const
    // record. The copy provides them and leaves the record untouched.
    Scalars copy = s.scalars;
    const auto fields = scalar_fields(copy);
    for (std::size_t i = 0; i < fields.size(); ++i) group.set_attribute(SCALAR_NAMES[i], *fields[i]);

    // read lists these column names once more and refuses a group that differs. A column added or
    // removed here has to be changed there too.
    Group metamers = group.create_group("metamers");
    metamers.write_int64s("parent", s.parent);
    metamers.write_int64s("creation_time", s.creation_time);
    metamers.write_int64s("physiological_age", s.physiological_age);
    metamers.write_int64s("position_on_axis", s.position_on_axis);
    metamers.write_int64s("has_internode", s.has_internode);
    metamers.write_int64s("has_root", s.has_root);
    metamers.write_int64s("n_leaves", s.n_leaves);
    metamers.write_int64s("n_female_flowers", s.n_female_flowers);
    metamers.write_int64s("n_male_flowers", s.n_male_flowers);
    metamers.write_int64s("n_axillary_stems", s.n_axillary_stems);
    metamers.write_int64s("has_pending_expansion", s.has_pending_expansion);
    metamers.write_doubles("radius", s.radius);
    metamers.write_doubles("azimut", s.azimut);
    metamers.write_doubles("altitude", s.altitude);
    metamers.write_doubles("axis_azimut", s.axis_azimut);
    metamers.write_doubles("axis_theta", s.axis_theta);

    // One row per organ in the order capture_state produced, which is also the order
    // build_metamers expects when the rows come back.
    Group organs = group.create_group("organs");
    organs.write_int64s("node", s.organ_node);
    organs.write_int64s("type", s.organ_type);
    organs.write_int64s("is_functional", s.organ_functional);
    // Only a plant with aborted flowers writes the flags, so that other
    // files keep the layout they had before flowers could stay aborted.
    if (std::any_of(s.organ_aborted.begin(), s.organ_aborted.end(), [](std::int64_t v) { return v != 0; }))
        organs.write_int64s("is_aborted", s.organ_aborted);
    organs.write_doubles("biomass", s.organ_biomass);
    organs.write_doubles("age", s.organ_age);
    organs.write_doubles("size", s.organ_size);
    organs.write_doubles("length", s.organ_length);
    organs.write_doubles("section_area", s.organ_section_area);
    organs.write_doubles("demand", s.organ_demand);

    Group history = group.create_group("history");
    history.write_doubles("biomass", s.biomass_history);
    history.write_doubles("total_leaf_area", s.total_leaf_area_history);

    Group latest = group.create_group("latest");
    // The demands have a fixed length, one per organ type, and read asks for exactly that many.
    latest.write_doubles("organ_type_demand",
                         std::vector<double>(s.organ_type_demand.begin(), s.organ_type_demand.end()));
    // An optional value becomes an array of one element or of none. This keeps a missing value
    // apart from a stored 0.0, which a plain number could not do.
    const auto optional_values = [](const std::optional<double>& v) {
        return v ? std::vector<double>{*v} : std::vector<double>{};
    };
    latest.write_doubles("f_flower_biomass", optional_values(s.f_flower_biomass));
    latest.write_doubles("m_flower_biomass", optional_values(s.m_flower_biomass));
    for (const StatsField& f : STATS_FIELDS) {
        const OrganStats& stats = s.*f.record;
        latest.write_doubles(std::string(f.name), std::vector<double>(stats.begin(), stats.end()));
    }

    Group result_group = group.create_group("results");
    // The map is passed by reference and may be a temporary that ends with the call, so it is
    // written completely before the callable returns.
    for_each_result([&](const StepMap& map) {
        Group g = result_group.create_group(map.name);
        g.write_int64s("step", map.step);
        g.write_doubles("value", map.value);
    });
    Group organ_group = group.create_group("organ_series");
    for_each_series([&](const OrganMap& map) {
        Group g = organ_group.create_group(map.name);
        g.write_int64s("organ", map.organ);
        g.write_int64s("step", map.step);
        g.write_doubles("value", map.value);
    });
    // The group exists only when the record has inputs. read accepts a file with or without it,
    // but the RestoredTopology constructor that takes no parameters needs it.
    if (const auto& inputs = s.inputs) {
        Group g = group.create_group("inputs");
        g.write_string("topology_parameters", inputs->topology_parameters);
        g.write_string("allometry_parameters", inputs->allometry_parameters);
        g.write_string("development_strategy", inputs->development_strategy);
        g.set_attribute("steps_per_day", inputs->steps_per_day);
    }
}

}  // namespace

// Holds all maps in memory together with the rest, pushed in the order of the tables as
// check_steps requires. The inputs stay empty, since they are not part of the model; write_model
// is the one that is given them.
TopologySnapshot TopologySnapshot::capture(const PlantTopologyModel& model) {
    TopologySnapshot s = capture_state(model);
    for (const StepField& f : STEP_FIELDS) s.results.push_back(step_map(model, f));
    for (const OrganField& f : ORGAN_FIELDS) s.organ_series.push_back(organ_map(model, f));
    return s;
}

// Writes the maps the record already holds, in their stored order and without checking them. The
// record is tested when it is read or restored.
void TopologySnapshot::write(Group& group) const {
    write_record(
        group, *this, [&](const auto& write_map) {
            for (const StepMap& map : results) write_map(map);
        },
        [&](const auto& write_map) {
            for (const OrganMap& map : organ_series) write_map(map);
        });
}

// Gives the same layout as capture followed by write, with the inputs added when there are some.
// Each map is built, written and released before the next is made, so the long organ series are
// never in memory together. The model is read throughout and must not change meanwhile.
void TopologySnapshot::write_model(Group& group, const PlantTopologyModel& model,
                                   const std::optional<SavedInputs>& inputs) {
    TopologySnapshot s = capture_state(model);
    s.inputs = inputs;
    write_record(
        group, s, [&](const auto& write_map) {
            for (const StepField& f : STEP_FIELDS) write_map(step_map(model, f));
        },
        [&](const auto& write_map) {
            for (const OrganField& f : ORGAN_FIELDS) write_map(organ_map(model, f));
        });
}

// Loads the record group by group and checks each part before the next depends on it. The lengths
// of the first columns size the later ones, and the steps are tested last, when the histories are
// there to bound them. A record that comes back has passed the same checks that restore makes on
// the record itself.
TopologySnapshot TopologySnapshot::read(const Group& group) {
    std::vector<std::string> members{"metamers", "organs", "history", "latest", "results", "organ_series"};
    // Adds the optional group to the expected names only when it is there, so that expect_members
    // can stay exact for files of both kinds.
    if (group.has_member("inputs")) members.emplace_back("inputs");
    expect_members(group, members);
    const Refuse refuse = [&](const std::string& object, const std::string& reason) { group.refuse(object, reason); };
    TopologySnapshot s;
    s.scalars.t = group.int_attribute("t");
    const auto fields = scalar_fields(s.scalars);
    // Assigns straight into the record through the pointers of scalar_fields, pairing them with
    // the names by position just as write_record does.
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = group.real_attribute(SCALAR_NAMES[i]);

    const Group metamers = group.group("metamers");
    expect_members(metamers, {"parent", "creation_time", "physiological_age", "position_on_axis", "has_internode",
                              "has_root", "n_leaves", "n_female_flowers", "n_male_flowers", "n_axillary_stems",
                              "has_pending_expansion", "radius", "azimut", "altitude", "axis_azimut", "axis_theta"});
    // Read without an expected length, because this column defines the number of metamers. The
    // reads below pass it on as the length they expect.
    s.parent = metamers.read_int64s("parent");
    const std::size_t n = s.parent.size();
    s.creation_time = metamers.read_int64s("creation_time", n);
    s.physiological_age = metamers.read_int64s("physiological_age", n);
    s.position_on_axis = metamers.read_int64s("position_on_axis", n);
    s.has_internode = metamers.read_int64s("has_internode", n);
    s.has_root = metamers.read_int64s("has_root", n);
    s.n_leaves = metamers.read_int64s("n_leaves", n);
    s.n_female_flowers = metamers.read_int64s("n_female_flowers", n);
    s.n_male_flowers = metamers.read_int64s("n_male_flowers", n);
    s.n_axillary_stems = metamers.read_int64s("n_axillary_stems", n);
    s.has_pending_expansion = metamers.read_int64s("has_pending_expansion", n);
    s.radius = metamers.read_doubles("radius", n);
    s.azimut = metamers.read_doubles("azimut", n);
    s.altitude = metamers.read_doubles("altitude", n);
    s.axis_azimut = metamers.read_doubles("axis_azimut", n);
    s.axis_theta = metamers.read_doubles("axis_theta", n);
    // Has to run before build_metamers further down, which casts these columns and indexes them by
    // node without testing them again.
    check_metamers(s, refuse);

    const Group organs = group.group("organs");
    std::vector<std::string> organ_members{"node", "type", "is_functional", "biomass", "age", "size", "length",
                                           "section_area", "demand"};
    // The column is optional in the file, so the expected names depend on it, as they do for the
    // inputs. When it is absent, no organ counts as aborted.
    const bool aborted_kept = organs.has_member("is_aborted");
    if (aborted_kept) organ_members.emplace_back("is_aborted");
    expect_members(organs, organ_members);
    s.organ_node = organs.read_int64s("node");
    const std::size_t m = s.organ_node.size();
    s.organ_type = organs.read_int64s("type", m);
    s.organ_functional = organs.read_int64s("is_functional", m);
    // Files written before flowers could stay aborted hold none.
    s.organ_aborted = aborted_kept ? organs.read_int64s("is_aborted", m) : std::vector<std::int64_t>(m, 0);
    s.organ_biomass = organs.read_doubles("biomass", m);
    s.organ_age = organs.read_doubles("age", m);
    s.organ_size = organs.read_doubles("size", m);
    s.organ_length = organs.read_doubles("length", m);
    s.organ_section_area = organs.read_doubles("section_area", m);
    s.organ_demand = organs.read_doubles("demand", m);
    // The metamers built here are thrown away; the call is made for its checks, so that organs
    // that do not fit the structure are refused while the group can still be named. restore builds
    // them once more for the model.
    build_metamers(s, refuse);

    const Group history = group.group("history");
    expect_members(history, {"biomass", "total_leaf_area"});
    s.biomass_history = history.read_doubles("biomass");
    s.total_leaf_area_history = history.read_doubles("total_leaf_area");

    const Group latest = group.group("latest");
    std::vector<std::string> names = {"organ_type_demand", "f_flower_biomass", "m_flower_biomass"};
    for (const StatsField& f : STATS_FIELDS) names.emplace_back(f.name);
    expect_members(latest, names);
    // The expected length matters for the copy that follows, whose target is a fixed array and
    // does not grow.
    const std::vector<double> demand = latest.read_doubles("organ_type_demand", N_ORGAN_TYPES);
    std::copy(demand.begin(), demand.end(), s.organ_type_demand.begin());
    // The second part of each pair points into the record, so assigning through it sets the field
    // itself. An empty array leaves the optional without a value.
    for (auto [name, value] : {std::pair{"f_flower_biomass", &s.f_flower_biomass},
                               std::pair{"m_flower_biomass", &s.m_flower_biomass}}) {
        const std::vector<double> values = latest.read_doubles(name);
        if (values.size() > 1) latest.refuse(name, "has " + text(values.size()) + " elements, expected 0 or 1");
        if (!values.empty()) *value = values.front();
    }
    for (const StatsField& f : STATS_FIELDS) {
        // Four values are asked for because they are copied into a fixed record without a further
        // test of the length.
        const std::vector<double> values = latest.read_doubles(std::string(f.name), 4);
        std::copy(values.begin(), values.end(), (s.*f.record).begin());
    }

    const Group result_group = group.group("results");
    names.clear();
    for (const StepField& f : STEP_FIELDS) names.emplace_back(f.name);
    expect_members(result_group, names);
    // Follows the table and not the order in the file. This puts the map of entry k at results[k],
    // where check_steps and restore look for it.
    for (const StepField& f : STEP_FIELDS) {
        const Group g = result_group.group(std::string(f.name));
        expect_members(g, {"step", "value"});
        StepMap map{std::string(f.name), g.read_int64s("step"), {}};
        map.value = g.read_doubles("value", map.step.size());
        s.results.push_back(std::move(map));
    }
    const Group organ_group = group.group("organ_series");
    names.clear();
    for (const OrganField& f : ORGAN_FIELDS) names.emplace_back(f.name);
    expect_members(organ_group, names);
    for (const OrganField& f : ORGAN_FIELDS) {
        const Group g = organ_group.group(std::string(f.name));
        expect_members(g, {"organ", "step", "value"});
        OrganMap map{std::string(f.name), g.read_int64s("organ"), {}, {}};
        // The organ column, read first, gives the number of rows for the other two.
        map.step = g.read_int64s("step", map.organ.size());
        map.value = g.read_doubles("value", map.organ.size());
        s.organ_series.push_back(std::move(map));
    }
    // Compares the maps with the biomass history and the organ numbers with the number of
    // metamers, so it has to wait until these have been read.
    check_steps(s, refuse);
    if (group.has_member("inputs")) {
        const Group g = group.group("inputs");
        // steps_per_day does not appear among the names because it is an attribute and not a
        // member of the group.
        expect_members(g, {"topology_parameters", "allometry_parameters", "development_strategy"});
        s.inputs = SavedInputs{g.read_string("topology_parameters"), g.read_string("allometry_parameters"),
                               g.read_string("development_strategy"), g.int_attribute("steps_per_day")};
        // The values of the two time grids, 24 and 2, lie within this range. The limit also makes
        // the later cast to int in RestoredTopology exact.
        if (s.inputs->steps_per_day < 0 || s.inputs->steps_per_day > 24)
            g.refuse("", "steps_per_day " + std::to_string(s.inputs->steps_per_day) + " is not 0 to 24");
    }
    return s;
}

// Rebuilds a model in two stages: PlantTopologyModel::restore receives the metamers and their
// parents, then the saved values are laid over it. The thermal time must reach the saved step and
// the creation of each metamer, which is checked before anything is built. The record itself stays
// unchanged and can be restored again.
std::unique_ptr<PlantTopologyModel> TopologySnapshot::restore(const TopologyParameters& topology_params,
                                                              const AllometryParameters& allometry_params,
                                                              std::span<const double> cum_thermal_time,
                                                              DevelopmentStrategy& development_strategy,
                                                              const StageList& stages_reached) const {
    // There is no file group to report through here, so the fault is thrown directly. The checks
    // rely on this call never returning, because the code after a refusal already uses what was
    // being tested.
    const Refuse refuse = [](const std::string& object, const std::string& reason) {
        throw platform::ValueError("Cannot restore the topology model: " +
                                   (object.empty() ? std::string("the record") : platform::quoted_text(object)) + " " +
                                   reason);
    };
    // Runs the checks again although read has made them, because the record may also come from
    // capture or have been changed since. The order is the same as in read, for the same reason.
    check_metamers(*this, refuse);
    std::vector<Metamer> metamers = build_metamers(*this, refuse);
    check_steps(*this, refuse);
    // Growth and allometry read the thermal time at the step and at each
    // metamer's creation.
    const auto steps = static_cast<std::int64_t>(cum_thermal_time.size());
    // A thermal time of 100 entries allows t up to 99.
    if (scalars.t >= steps)
        refuse("", "has the step t = " + text(scalars.t) + " past the " + text(steps) + " steps of the thermal time");
    // A negative creation step passes check_metamers, which tests only the range of an int, and is
    // caught here, where the length of the thermal time is known too.
    for (std::size_t i = 0; i < creation_time.size(); ++i)
        if (creation_time[i] < 0 || creation_time[i] >= steps)
            refuse("metamers/creation_time", "holds step " + text(creation_time[i]) + " of node " + text(i) +
                                                 ", outside the " + text(steps) + " steps of the thermal time");

    // Narrows the 64-bit parents to the int the model takes; the seeds keep their -1.
    // check_metamers has already held each other parent below its own node's number.
    const std::vector<int> parents(parent.begin(), parent.end());
    std::unique_ptr<PlantTopologyModel> model =
        PlantTopologyModel::restore(topology_params, allometry_params, cum_thermal_time, development_strategy,
                                    stages_reached, std::move(metamers), parents);
    PlantTopologyModel& p = *model;
    // These assignments follow the construction, so the saved values replace whatever it has set.
    // A new scalar field needs a line here as well as entries in scalar_fields, SCALAR_NAMES and
    // capture_state.
    p.t = static_cast<int>(scalars.t);
    p.total_biomass = scalars.total_biomass;
    p.available_biomass = scalars.available_biomass;
    p.root_biomass = scalars.root_biomass;
    p.leaf_biomass = scalars.leaf_biomass;
    p.plant_height = scalars.plant_height;
    p.root_depth = scalars.root_depth;
    p.total_demand = scalars.total_demand;
    p.total_leaf_area = scalars.total_leaf_area;
    p.tot_layer_surface = scalars.tot_layer_surface;
    p.tot_root_layer_surface = scalars.tot_root_layer_surface;
    p.new_biomass = scalars.new_biomass;
    p.allocated_biomass = scalars.allocated_biomass;
    p.biomass_history = biomass_history;
    p.total_leaf_area_history = total_leaf_area_history;
    p.organ_type_demand = organ_type_demand;
    p.f_flower_biomass = f_flower_biomass;
    p.m_flower_biomass = m_flower_biomass;
    for (const StatsField& f : STATS_FIELDS) p.*f.model = this->*f.record;
    // The lookup by position is sound only because check_steps has compared number and names with
    // the table. The casts to int keep their values when the steps fit, as they do for steps that
    // came from a model.
    for (std::size_t k = 0; k < STEP_FIELDS.size(); ++k) {
        StepSeries& series = p.*STEP_FIELDS[k].member;
        const StepMap& map = results[k];
        for (std::size_t i = 0; i < map.step.size(); ++i) series.set(static_cast<int>(map.step[i]), map.value[i]);
    }
    // Appending an organ's pairs in their saved order rebuilds its runs of
    // steps as they were.
    for (std::size_t k = 0; k < ORGAN_FIELDS.size(); ++k) {
        // Works by position like the loop above. check_steps has made sure that the organ numbers
        // start at 1 and ascend, so each organ is completed before the next one begins.
        OrganSeries& series = p.*ORGAN_FIELDS[k].member;
        const OrganMap& map = organ_series[k];
        for (std::size_t i = 0; i < map.organ.size(); ++i)
            series.append(static_cast<std::size_t>(map.organ[i]), static_cast<int>(map.step[i]), map.value[i]);
    }
    return model;
}

// For a caller that has the parameters and the strategy factory at hand. own_topology_ and
// own_allometry_ are not set in this case, and inputs saved in the record are ignored. The thermal
// time is moved into the object before build passes it on.
RestoredTopology::RestoredTopology(const TopologySnapshot& record, const TopologyInputs& inputs,
                                   const DevelopmentResults& development_results,
                                   std::vector<double> cum_thermal_time)
    : development_results_(development_results), cum_thermal_time_(std::move(cum_thermal_time)) {
    build(record, inputs);
}

// For a snapshot that carries its own parameters: the saved texts are parsed and the strategy is
// looked up by its saved name, then the same build runs as for given inputs. A record without
// inputs, such as one from capture, is refused first.
RestoredTopology::RestoredTopology(const TopologySnapshot& record, const DevelopmentResults& development_results,
                                   std::vector<double> cum_thermal_time)
    : development_results_(development_results), cum_thermal_time_(std::move(cum_thermal_time)) {
    if (!record.inputs)
        throw platform::ValueError("Cannot restore the topology model: the snapshot holds no parameters of it");
    const TopologySnapshot::SavedInputs& saved = *record.inputs;
    // Only a built-in or registered class is built, as for a configuration.
    TopologyInputs::StrategyFactory make_strategy = Sylvara::_get_model_class(saved.development_strategy).strategy;
    // A name can be known and still belong to another kind of model class. Such an entry has no
    // strategy factory and is refused here with its name.
    if (!make_strategy)
        throw platform::ValueError("Cannot restore the topology model: " +
                                   platform::quoted_text(saved.development_strategy) +
                                   " is not a development strategy");
    // The parameters are kept in members, so they last as long as the object and do not end with
    // the constructor, while the strategy and the model are handed them in build.
    own_topology_ = std::make_unique<TopologyParameters>(TopologyParameters::from_mapping(
        platform::parse_yaml(saved.topology_parameters, "topology_model/inputs/topology_parameters")));
    // Uses the loader of the configuration class, so a saved text is turned into parameters in the
    // same way as that class does it.
    own_allometry_ = std::make_unique<AllometryParameters>(SylvaraConfig::_load_allometry_parameters(
        platform::parse_yaml(saved.allometry_parameters, "topology_model/inputs/allometry_parameters")));
    build(record, TopologyInputs{*own_topology_, *own_allometry_, std::move(make_strategy),
                                 static_cast<int>(saved.steps_per_day)});
}

// Shared last step of both constructors. The strategy comes first because restoring the model
// needs a reference to it, and both receive the same topology and allometry parameters. An error
// leaves the constructor, so no object with half of its parts remains.
void RestoredTopology::build(const TopologySnapshot& record, const TopologyInputs& inputs) {
    if (!inputs.make_strategy) throw platform::ValueError("Cannot restore the topology model: no strategy class");
    strategy_ = inputs.make_strategy(inputs.topology, development_results_, &inputs.allometry, inputs.steps_per_day);
    // A factory may return nothing, and the next statement dereferences the pointer, so this has
    // to be tested in between.
    if (!strategy_) throw platform::ValueError("Cannot restore the topology model: the strategy class built none");
    // The stages come from the same development results the strategy was built with, so that the
    // strategy and the model agree on them.
    model_ = record.restore(inputs.topology, inputs.allometry, cum_thermal_time_, *strategy_,
                            development_results_.stages_reached);
}

}  // namespace sylvara
