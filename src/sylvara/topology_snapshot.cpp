#include "src/sylvara/topology_snapshot.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/text/number_text.h"

namespace sylvara {

namespace {

using platform::hdf5::Group;

struct StepField {
    std::string_view name;
    StepSeries PlantTopologyModel::*member;
};

#define SYLVARA_STEP_FIELD(name) StepField{#name, &PlantTopologyModel::name}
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

struct OrganField {
    std::string_view name;
    OrganSeries PlantTopologyModel::*member;
};
#define SYLVARA_ORGAN_FIELD(name) OrganField{#name, &PlantTopologyModel::name}
const std::array ORGAN_FIELDS = {
    SYLVARA_ORGAN_FIELD(leaves_area),         SYLVARA_ORGAN_FIELD(leaves_biomass),
    SYLVARA_ORGAN_FIELD(female_flowers),      SYLVARA_ORGAN_FIELD(male_flowers),
    SYLVARA_ORGAN_FIELD(internodes_length),   SYLVARA_ORGAN_FIELD(internodes_diameter),
    SYLVARA_ORGAN_FIELD(internodes_relative_dimension),
};
#undef SYLVARA_ORGAN_FIELD

const char* const SCALAR_NAMES[] = {"total_biomass", "root_biomass", "leaf_biomass", "plant_height",
                                    "root_depth",    "total_demand", "total_leaf_area"};

std::array<double*, 7> scalar_fields(TopologySnapshot::Scalars& s) {
    return {&s.total_biomass, &s.root_biomass, &s.leaf_biomass, &s.plant_height,
            &s.root_depth,    &s.total_demand, &s.total_leaf_area};
}

std::int64_t as_int(bool b) { return b ? 1 : 0; }

// The members of `group` must be exactly `names`, in any order.
void expect_members(const Group& group, const std::vector<std::string>& names) {
    std::vector<std::string> found = group.member_names();
    std::vector<std::string> wanted = names;
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    if (found != wanted) {
        std::string text;
        for (const auto& n : group.member_names()) text += (text.empty() ? "" : ", ") + n;
        group.refuse("", "unexpected members (" + text + ")");
    }
}

void check_flags(const Group& group, const std::string& name, const std::vector<std::int64_t>& values) {
    for (std::int64_t v : values)
        if (v != 0 && v != 1) group.refuse(name, "holds " + platform::int_text(v) + " where 0 or 1 belongs");
}

}  // namespace

TopologySnapshot TopologySnapshot::capture(const PlantTopologyModel& model) {
    TopologySnapshot s;
    s.scalars = Scalars{model.t,          model.total_biomass, model.root_biomass, model.leaf_biomass,
                        model.plant_height, model.root_depth, model.total_demand, model.total_leaf_area};
    int id = 0;
    for (const Metamer& m : model.metamer_registry) {
        const std::optional<int> parent = model.get_parent(id);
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
        s.radius.push_back(m.coordinates.radius);
        s.azimut.push_back(m.coordinates.azimut);
        s.altitude.push_back(m.coordinates.altitude);
        s.axis_azimut.push_back(m.axillary_stem_angles.azimut);
        s.axis_theta.push_back(m.axillary_stem_angles.theta);
        for (OrganType type : ALL_ORGAN_TYPES) {
            for (const OrganState& o : m.organs(type)) {
                s.organ_node.push_back(id);
                s.organ_type.push_back(static_cast<std::int64_t>(type));
                s.organ_functional.push_back(as_int(o.is_functional));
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
    for (const StepField& f : STEP_FIELDS) {
        StepMap map{std::string(f.name), {}, {}};
        const StepSeries& series = model.*f.member;
        for (int step : series.steps()) {
            map.step.push_back(step);
            map.value.push_back(series.at(step));
        }
        s.results.push_back(std::move(map));
    }
    for (const OrganField& f : ORGAN_FIELDS) {
        OrganMap map{std::string(f.name), {}, {}, {}};
        const OrganSeries& series = model.*f.member;
        for (std::size_t organ = 1; organ <= series.size(); ++organ) {
            for (const auto& [step, value] : series.at(organ)) {
                map.organ.push_back(static_cast<std::int64_t>(organ));
                map.step.push_back(step);
                map.value.push_back(value);
            }
        }
        s.organ_series.push_back(std::move(map));
    }
    return s;
}

void TopologySnapshot::write(Group& group) const {
    group.set_attribute("t", scalars.t);
    Scalars copy = scalars;
    const auto fields = scalar_fields(copy);
    for (std::size_t i = 0; i < fields.size(); ++i) group.set_attribute(SCALAR_NAMES[i], *fields[i]);

    Group metamers = group.create_group("metamers");
    metamers.write_int64s("parent", parent);
    metamers.write_int64s("creation_time", creation_time);
    metamers.write_int64s("physiological_age", physiological_age);
    metamers.write_int64s("position_on_axis", position_on_axis);
    metamers.write_int64s("has_internode", has_internode);
    metamers.write_int64s("has_root", has_root);
    metamers.write_int64s("n_leaves", n_leaves);
    metamers.write_int64s("n_female_flowers", n_female_flowers);
    metamers.write_int64s("n_male_flowers", n_male_flowers);
    metamers.write_int64s("n_axillary_stems", n_axillary_stems);
    metamers.write_doubles("radius", radius);
    metamers.write_doubles("azimut", azimut);
    metamers.write_doubles("altitude", altitude);
    metamers.write_doubles("axis_azimut", axis_azimut);
    metamers.write_doubles("axis_theta", axis_theta);

    Group organs = group.create_group("organs");
    organs.write_int64s("node", organ_node);
    organs.write_int64s("type", organ_type);
    organs.write_int64s("is_functional", organ_functional);
    organs.write_doubles("biomass", organ_biomass);
    organs.write_doubles("age", organ_age);
    organs.write_doubles("size", organ_size);
    organs.write_doubles("length", organ_length);
    organs.write_doubles("section_area", organ_section_area);
    organs.write_doubles("demand", organ_demand);

    Group result_group = group.create_group("results");
    for (const StepMap& map : results) {
        Group g = result_group.create_group(map.name);
        g.write_int64s("step", map.step);
        g.write_doubles("value", map.value);
    }
    Group organ_group = group.create_group("organ_series");
    for (const OrganMap& map : organ_series) {
        Group g = organ_group.create_group(map.name);
        g.write_int64s("organ", map.organ);
        g.write_int64s("step", map.step);
        g.write_doubles("value", map.value);
    }
}

TopologySnapshot TopologySnapshot::read(const Group& group) {
    expect_members(group, {"metamers", "organs", "results", "organ_series"});
    TopologySnapshot s;
    s.scalars.t = group.int_attribute("t");
    const auto fields = scalar_fields(s.scalars);
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = group.real_attribute(SCALAR_NAMES[i]);

    const Group metamers = group.group("metamers");
    expect_members(metamers, {"parent", "creation_time", "physiological_age", "position_on_axis", "has_internode",
                              "has_root", "n_leaves", "n_female_flowers", "n_male_flowers", "n_axillary_stems",
                              "radius", "azimut", "altitude", "axis_azimut", "axis_theta"});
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
    s.radius = metamers.read_doubles("radius", n);
    s.azimut = metamers.read_doubles("azimut", n);
    s.altitude = metamers.read_doubles("altitude", n);
    s.axis_azimut = metamers.read_doubles("axis_azimut", n);
    s.axis_theta = metamers.read_doubles("axis_theta", n);
    check_flags(metamers, "has_internode", s.has_internode);
    check_flags(metamers, "has_root", s.has_root);
    // A parent is an earlier node: the graph is a forest grown from the seeds.
    for (std::size_t i = 0; i < n; ++i)
        if (s.parent[i] < -1 || s.parent[i] >= static_cast<std::int64_t>(i))
            metamers.refuse("parent", "node " + platform::int_text(static_cast<std::int64_t>(i)) +
                                          " has parent " + platform::int_text(s.parent[i]));

    const Group organs = group.group("organs");
    expect_members(organs, {"node", "type", "is_functional", "biomass", "age", "size", "length", "section_area",
                            "demand"});
    s.organ_node = organs.read_int64s("node");
    const std::size_t m = s.organ_node.size();
    s.organ_type = organs.read_int64s("type", m);
    s.organ_functional = organs.read_int64s("is_functional", m);
    s.organ_biomass = organs.read_doubles("biomass", m);
    s.organ_age = organs.read_doubles("age", m);
    s.organ_size = organs.read_doubles("size", m);
    s.organ_length = organs.read_doubles("length", m);
    s.organ_section_area = organs.read_doubles("section_area", m);
    s.organ_demand = organs.read_doubles("demand", m);
    check_flags(organs, "is_functional", s.organ_functional);
    for (std::size_t i = 0; i < m; ++i) {
        if (s.organ_node[i] < 0 || s.organ_node[i] >= static_cast<std::int64_t>(n))
            organs.refuse("node", "names node " + platform::int_text(s.organ_node[i]) + " of " +
                                      platform::int_text(static_cast<std::int64_t>(n)));
        if (s.organ_type[i] < 1 || s.organ_type[i] > static_cast<std::int64_t>(N_ORGAN_TYPES))
            organs.refuse("type", "holds " + platform::int_text(s.organ_type[i]) + ", no organ type");
    }

    const Group result_group = group.group("results");
    std::vector<std::string> names;
    for (const StepField& f : STEP_FIELDS) names.emplace_back(f.name);
    expect_members(result_group, names);
    for (const StepField& f : STEP_FIELDS) {
        const Group g = result_group.group(std::string(f.name));
        expect_members(g, {"step", "value"});
        StepMap map{std::string(f.name), g.read_int64s("step"), {}};
        map.value = g.read_doubles("value", map.step.size());
        for (std::size_t i = 0; i < map.step.size(); ++i)
            if (map.step[i] < 0 || (i > 0 && map.step[i] <= map.step[i - 1]))
                g.refuse("step", "steps must be ascending and not negative");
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
        map.step = g.read_int64s("step", map.organ.size());
        map.value = g.read_doubles("value", map.organ.size());
        for (std::int64_t organ : map.organ)
            if (organ < 1) g.refuse("organ", "organ numbers start at 1");
        s.organ_series.push_back(std::move(map));
    }
    return s;
}

}  // namespace sylvara
