#pragma once
// The topology model's part of the run's snapshot: the plant graph, every
// metamer with its organs, the plant totals, the histories, the latest
// step's state and the per-step result maps, as plain data; and the model
// rebuilt live from it. The figure set and the results workbook read it
// back from the snapshot without re-running the plant.
//
// Layout under "/topology_model" (format version 1 of the snapshot):
//   attributes   t, total_biomass, available_biomass, root_biomass,
//                leaf_biomass, plant_height, root_depth, total_demand,
//                total_leaf_area, tot_layer_surface, tot_root_layer_surface,
//                new_biomass, allocated_biomass
//   metamers/    one dataset per field, one element per node id: parent
//                (-1 for the two seeds), creation_time, physiological_age,
//                position_on_axis, has_internode, has_root, n_leaves,
//                n_female_flowers, n_male_flowers, n_axillary_stems,
//                has_pending_expansion (int64); radius, azimut, altitude,
//                axis_azimut, axis_theta (float64)
//   organs/      one element per organ: node, type (int64, the organ
//                type's number), biomass, age, size, length, section_area,
//                demand (float64), is_functional (int64 0/1); is_aborted
//                (int64 0/1) only when some organ is aborted
//   history/     biomass, total_leaf_area (float64, one element per step)
//   latest/      what the next step reads of the latest one (float64):
//                organ_type_demand (one per organ type), f_flower_biomass
//                and m_flower_biomass (none before the first step, else
//                one), and the six mature-organ statistics (count, mean,
//                minimum, maximum) internode_length_stats,
//                root_length_stats, leaf_area_stats, petiole_length_stats,
//                m_flowers_biomass_stats, f_flowers_biomass_stats
//   results/     one group per step result map: step (int64), value (float64)
//   organ_series/ one group per per-organ series: organ, step (int64),
//                value (float64)
//   inputs/      optional: what rebuilds the model from the snapshot alone:
//                topology_parameters and allometry_parameters (the run's
//                parameter files as YAML text), development_strategy (the
//                configured strategy class); attribute steps_per_day

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/hdf5/hdf5_file.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/modules/photothermal/base_photothermal_model.h"
#include "src/modules/topology/topology_model.h"
#include "src/parameters/parameters.h"

namespace sylvara {

struct TopologySnapshot {
    struct Scalars {
        std::int64_t t = 0;
        double total_biomass = 0.0, available_biomass = 0.0, root_biomass = 0.0, leaf_biomass = 0.0,
               plant_height = 0.0, root_depth = 0.0, total_demand = 0.0, total_leaf_area = 0.0,
               tot_layer_surface = 0.0, tot_root_layer_surface = 0.0, new_biomass = 0.0, allocated_biomass = 0.0;
        friend bool operator==(const Scalars&, const Scalars&) = default;
    } scalars;
    // By node id.
    std::vector<std::int64_t> parent, creation_time, physiological_age, position_on_axis, has_internode, has_root,
        n_leaves, n_female_flowers, n_male_flowers, n_axillary_stems, has_pending_expansion;
    std::vector<double> radius, azimut, altitude, axis_azimut, axis_theta;
    // By organ, metamer by metamer in node order, organ types in their order.
    std::vector<std::int64_t> organ_node, organ_type, organ_functional, organ_aborted;
    std::vector<double> organ_biomass, organ_age, organ_size, organ_length, organ_section_area, organ_demand;
    // By step.
    std::vector<double> biomass_history, total_leaf_area_history;
    // The latest step's, as the model holds them.
    std::array<double, N_ORGAN_TYPES> organ_type_demand{};
    std::optional<double> f_flower_biomass, m_flower_biomass;
    OrganStats internode_length_stats{}, root_length_stats{}, leaf_area_stats{}, petiole_length_stats{},
        m_flowers_biomass_stats{}, f_flowers_biomass_stats{};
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
    // The run's inputs to the model, when the run used a configured strategy.
    struct SavedInputs {
        std::string topology_parameters;   // YAML text
        std::string allometry_parameters;  // YAML text
        std::string development_strategy;  // built-in or registered class name
        std::int64_t steps_per_day = 0;
        friend bool operator==(const SavedInputs&, const SavedInputs&) = default;
    };
    std::optional<SavedInputs> inputs;

    friend bool operator==(const TopologySnapshot&, const TopologySnapshot&) = default;

    static TopologySnapshot capture(const PlantTopologyModel& model);
    void write(platform::hdf5::Group& group) const;
    // Writes what capture(model), with `inputs`, would write, holding one
    // result map or per-organ series at a time instead of the whole copy.
    static void write_model(platform::hdf5::Group& group, const PlantTopologyModel& model,
                            const std::optional<SavedInputs>& inputs);
    // Checks every size, id and name, and that each metamer's organs are
    // the ones its structure gives; anything else is refused through the
    // group, naming the file and the object.
    static TopologySnapshot read(const platform::hdf5::Group& group);

    // The model as it was captured, on the run's inputs (see
    // PlantTopologyModel's constructor); they must outlive it. Its metamers,
    // links, totals, histories and result maps are the saved ones, so its
    // queries answer as the saved model's did, and it grows on as the saved
    // one would with `development_strategy` in the state it had then. An
    // inconsistent record, or one whose steps lie outside
    // `cum_thermal_time`, is a ValueError.
    std::unique_ptr<PlantTopologyModel> restore(const TopologyParameters& topology_params,
                                                const AllometryParameters& allometry_params,
                                                std::span<const double> cum_thermal_time,
                                                DevelopmentStrategy& development_strategy,
                                                const StageList& stages_reached) const;
};

// What a model read back from a snapshot needs that the snapshot does not
// hold: the run's parameter records, which must outlive the model, and its
// development strategy class (as the driver's StrategyFactory), built
// afresh on the snapshot's development results.
struct TopologyInputs {
    using StrategyFactory = std::function<std::unique_ptr<DevelopmentStrategy>(
        const TopologyParameters&, const DevelopmentResults&, AllometryParameters*, int steps_per_day)>;
    const TopologyParameters& topology;
    AllometryParameters& allometry;
    StrategyFactory make_strategy;
    // 0 tells it from the development results.
    int steps_per_day = 0;
};

// A topology model read back from a snapshot, with what it refers to: its
// own copies of the run's development results and cumulative thermal time,
// and the strategy built on them. The strategy starts afresh and does not
// know when the saved run's last metamers emerged (the snapshot does not
// hold a strategy's state): the model answers as the saved one did, but
// steps taken with it need not grow the same metamers as the saved run's.
class RestoredTopology {
public:
    RestoredTopology(const TopologySnapshot& record, const TopologyInputs& inputs,
                     const DevelopmentResults& development_results, std::vector<double> cum_thermal_time);
    // On the inputs the record holds itself (a ValueError when it holds none).
    RestoredTopology(const TopologySnapshot& record, const DevelopmentResults& development_results,
                     std::vector<double> cum_thermal_time);
    RestoredTopology(const RestoredTopology&) = delete;
    RestoredTopology& operator=(const RestoredTopology&) = delete;

    PlantTopologyModel& model() { return *model_; }
    const PlantTopologyModel& model() const { return *model_; }
    DevelopmentStrategy& strategy() { return *strategy_; }
    const DevelopmentResults& development_results() const { return development_results_; }

private:
    void build(const TopologySnapshot& record, const TopologyInputs& inputs);

    // The parameter records read from the snapshot, when it gave them.
    std::unique_ptr<TopologyParameters> own_topology_;
    std::unique_ptr<AllometryParameters> own_allometry_;
    DevelopmentResults development_results_;
    std::vector<double> cum_thermal_time_;
    std::unique_ptr<DevelopmentStrategy> strategy_;
    std::unique_ptr<PlantTopologyModel> model_;
};

}  // namespace sylvara
