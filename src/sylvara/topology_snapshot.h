#pragma once
// The topology model's part of the run's snapshot: the plant graph, every
// metamer with its organs, the plant totals and the per-step result maps,
// as plain data. The figure set and the results workbook read it back from
// the snapshot without re-running the plant.
//
// Layout under "/topology_model" (format version 1 of the snapshot):
//   attributes   t, total_biomass, root_biomass, leaf_biomass, plant_height,
//                root_depth, total_demand, total_leaf_area
//   metamers/    one dataset per field, one element per node id: parent
//                (-1 for the two seeds), creation_time, physiological_age,
//                position_on_axis, has_internode, has_root, n_leaves,
//                n_female_flowers, n_male_flowers, n_axillary_stems (int64);
//                radius, azimut, altitude, axis_azimut, axis_theta (float64)
//   organs/      one element per organ: node, type (int64, the organ
//                type's number), biomass, age, size, length, section_area,
//                demand (float64), is_functional (int64 0/1)
//   results/     one group per step result map: step (int64), value (float64)
//   organ_series/ one group per per-organ series: organ, step (int64),
//                value (float64)

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/hdf5/hdf5_file.h"
#include "src/modules/topology/topology_model.h"

namespace sylvara {

struct TopologySnapshot {
    struct Scalars {
        std::int64_t t = 0;
        double total_biomass = 0.0, root_biomass = 0.0, leaf_biomass = 0.0, plant_height = 0.0, root_depth = 0.0,
               total_demand = 0.0, total_leaf_area = 0.0;
        friend bool operator==(const Scalars&, const Scalars&) = default;
    } scalars;
    // By node id.
    std::vector<std::int64_t> parent, creation_time, physiological_age, position_on_axis, has_internode, has_root,
        n_leaves, n_female_flowers, n_male_flowers, n_axillary_stems;
    std::vector<double> radius, azimut, altitude, axis_azimut, axis_theta;
    // By organ, metamer by metamer in node order, organ types in their order.
    std::vector<std::int64_t> organ_node, organ_type, organ_functional;
    std::vector<double> organ_biomass, organ_age, organ_size, organ_length, organ_section_area, organ_demand;
    struct StepMap {
        std::string name;
        std::vector<std::int64_t> step;
        std::vector<double> value;
        friend bool operator==(const StepMap&, const StepMap&) = default;
    };
    std::vector<StepMap> results;
    struct OrganMap {
        std::string name;
        std::vector<std::int64_t> organ, step;
        std::vector<double> value;
        friend bool operator==(const OrganMap&, const OrganMap&) = default;
    };
    std::vector<OrganMap> organ_series;

    friend bool operator==(const TopologySnapshot&, const TopologySnapshot&) = default;

    static TopologySnapshot capture(const PlantTopologyModel& model);
    void write(platform::hdf5::Group& group) const;
    // Checks every size, id and name; anything else is refused through the
    // group, naming the file and the object.
    static TopologySnapshot read(const platform::hdf5::Group& group);
};

}  // namespace sylvara
