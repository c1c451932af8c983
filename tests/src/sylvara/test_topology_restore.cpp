// A grown plant saved in the snapshot and read back as a live topology model.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include <hdf5.h>

#include "platform/hdf5/hdf5_file.h"
#include "src/modules/development_strategy/development_strategy.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/topology_snapshot.h"
#include "tests/src/sylvara/same_topology.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace sylvara {
namespace {

using testing_support::expect_same_model;

// The default rules, with axillary axes on every third shoot metamer of the
// first two ages and on every fourth root one, so that nodes have children
// of both kinds.
class BranchingStrategy : public DefaultDevelopmentStrategy {
public:
    using DefaultDevelopmentStrategy::DefaultDevelopmentStrategy;
    // Shoot positions are positive and root positions negative. Position 6 gives 2 at age 2 but 0
    // at age 3, position -8 gives 1, and -6 gives 0 because -6 % 4 is -2. The remainder of a
    // negative multiple of 4 is 0, so the root test needs no absolute value. Position 0 falls
    // through both tests and gets no stem.
    int has_axillary_stem(int, int age, int position) override {
        if (position > 0) return age < 3 && position % 3 == 0 ? 2 : 0;
        return position < 0 && position % 4 == 0 ? 1 : 0;
    }
    // Late enough for the axis to have grown on first: a node with a child
    // no longer extends its axis.
    bool should_add_lateral_branches(int t, const Metamer& metamer) override {
        // A metamer created at step 30 may branch from step 70 on. Metamers for which
        // has_axillary_stem gave 0 are meant to stay unbranched, hence the count test before the
        // delay.
        return metamer.n_axillary_stems > 0 && t >= metamer.creation_time + 40;
    }
    // Flowers age in the flowering after the dormancy, as the olive tree's do.
    FlowerAging flower_aging() const override { return FlowerAging::after_one_dormancy(); }
};

// A branching plant over 400 steps of 4 MPTU: dormant from step 120, in
// flower from 160 (so the flowers of the first metamers age), the surplus
// female flowers aborted at 180, shoot growth ending at 300.
struct BranchingPlant {
    // Valid steps run from 0 to 399. The tests that grow a plant to the end therefore stop at 399,
    // the last index of the cumulative arrays.
    static constexpr std::size_t STEPS = 400;

    // Fills the results and parameters first, then makes the strategy from them, then the model,
    // which is given a reference to the strategy. Changing that order would dereference an empty
    // strategy pointer.
    BranchingPlant() {
        // Step 50 stands at 200 and step 399 at 1596. The array already has STEPS entries from
        // blank_results, so indexing it here stays in bounds.
        for (std::size_t t = 0; t < STEPS; ++t) development.cumulative_mptu[t] = 4.0 * static_cast<double>(t);
        // A copy, so it has to follow the loop above. Taken earlier it would hold zeros, and the
        // model would be built on a time that never advances.
        development.cumulative_thermal_time = development.cumulative_mptu;
        development.stages_reached = {{0, "VE"}, {120, "DS"}, {160, "FS"}};
        development.flowering_timestep = 300;
        topology.reiteration_activity = {{1, false}};
        topology.female_flowers_per_gu = {{1, 1}, {2, 1}, {3, 0}};
        // Each organ type gets the same three values. At 4 units a step, a span of 200 is covered
        // in 50 steps, while 2000 lies beyond the 1596 that the cumulative time reaches at the
        // last step.
        for (OrganType type : ALL_ORGAN_TYPES) {
            OrganParameters& p = allometry.get_params(type);
            p.a_a = 0.1;
            p.t_exp = 200.0;
            p.tu_o = 2000;
        }
        strategy = make_strategy(topology, development, &allometry, 24);
        model = std::make_unique<PlantTopologyModel>(topology, allometry, development.cumulative_thermal_time,
                                                     *strategy, development.stages_reached, 0.003);
        // Sends what the model prints into the plant's own stream, which keeps the test output
        // quiet.
        model->out = &log;
    }
    // The model refers to this object's own topology parameters by address, so a copied or moved
    // plant would leave its model pointing into the original. Declaring the copy operations
    // deleted also leaves the class without move operations.
    BranchingPlant(const BranchingPlant&) = delete;
    BranchingPlant& operator=(const BranchingPlant&) = delete;

    // Static, so that inputs() can hand its address to the snapshot reader as the factory for the
    // restored model's strategy. The constructor uses the same function, which gives the saved and
    // the restored plant strategies with the same r1_time.
    static std::unique_ptr<DevelopmentStrategy> make_strategy(const TopologyParameters& topology,
                                                              const DevelopmentResults& results,
                                                              AllometryParameters* allometry, int steps_per_day) {
        auto strategy = std::make_unique<BranchingStrategy>(topology, results, allometry, steps_per_day);
        strategy->r1_time = 180;
        return strategy;
    }

    // Depends on the step alone and repeats after 7 steps: 0.002 at step 7, rising to 0.014 at
    // step 13. Two plants taken over the same steps thus receive identical supplies, which the
    // comparisons between them rely on.
    static double carbon(int t) { return 0.002 * (1 + (t % 7)); }

    // Structure steps from..to, each followed by the demands of the next
    // step as the driver asks for them.
    static void grow(PlantTopologyModel& model, int from, int to) {
        // Both ends are included, so a run that continues from grow(model, 1, 170) starts at 171.
        // Structure comes before demands within a step, because the demands are asked of the
        // organs as that step left them.
        for (int t = from; t <= to; ++t) {
            model.update_structure(t, carbon(t));
            model.calculate_organ_demands(t);
        }
    }

    // The run's arrays, of which the model reads the cumulative thermal time.
    SimulationArrays arrays() const {
        // The remaining arrays keep what the constructor gives them, sized for the same number of
        // steps as the plant's thermal time.
        SimulationArrays a(static_cast<std::int64_t>(STEPS));
        a.CumThrm = development.cumulative_thermal_time;
        return a;
    }

    // The restored model refers to this plant's topology parameters rather than to a copy, so the
    // plant must outlive a snapshot that was read with these inputs.
    TopologyInputs inputs() { return {topology, allometry, &BranchingPlant::make_strategy, 24}; }

    // Members are built in this order and destroyed in reverse. The development results are
    // therefore sized before the constructor body writes to them, and the model is gone before the
    // strategy and the parameters it refers to.
    DevelopmentResults development = blank_results();
    TopologyParameters topology;
    AllometryParameters allometry;
    std::unique_ptr<DevelopmentStrategy> strategy;
    std::unique_ptr<PlantTopologyModel> model;
    std::ostringstream log;

private:
    // Gives both series their full length before the constructor body runs. The heat-stress cost
    // is left at zero, while cumulative_mptu is overwritten there.
    static DevelopmentResults blank_results() {
        DevelopmentResults r;
        r.cumulative_mptu.assign(STEPS, 0.0);
        r.thermal_cost_heat_stress.assign(STEPS, 0.0);
        return r;
    }
};

// Gives each test a folder of its own with one snapshot file in it. Tests write through save() or
// directly with write_snapshot, and read back either a live model with read_snapshot or just the
// plain record with read_record().
class TopologyRestore : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("torvalin_topology_restore_");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path path() const { return folder_ / SNAPSHOT_FILE_NAME; }

    // Looks at the file's groups directly instead of through the snapshot reader, because the
    // reader's result would not show whether the flags were stored or filled in. The member is
    // left out for a plant without aborted flowers.
    bool file_keeps_aborted_flags() const {
        const platform::hdf5::File file = platform::hdf5::File::open(path());
        return file.root().group("topology_model").group("organs").has_member("is_aborted");
    }

    // The record is captured from the live model first. The callback then writes it into the group
    // that write_snapshot hands over, which file_keeps_aborted_flags finds under the name
    // topology_model.
    void save(const BranchingPlant& plant) const {
        const TopologySnapshot record = TopologySnapshot::capture(*plant.model);
        write_snapshot(path(), plant.arrays(), plant.development,
                       [&](platform::hdf5::Group& group) { record.write(group); });
    }

    // Stops at the record and builds no model, so it exercises the checks made while reading apart
    // from those made by restore(). An exception from TopologySnapshot::read passes through to the
    // caller.
    TopologySnapshot read_record() const {
        TopologySnapshot record;
        read_snapshot(path(), [&](const platform::hdf5::Group& group) { record = TopologySnapshot::read(group); });
        return record;
    }

    fs::path folder_;
};

TEST_F(TopologyRestore, TheGrownPlantHasWhatTheRoundTripMustCarry) {
    // The plant of these tests is worth restoring: branched axes on both
    // sides, dead and living flowers, organs still expanding and done.
    BranchingPlant plant;
    // Step 250 lies past the flowering at 160 and the abortion at 180 but before shoot growth ends
    // at 300. That is why dead flowers, living flowers and unfinished organs can be found side by
    // side.
    BranchingPlant::grow(*plant.model, 1, 250);
    const PlantTopologyModel& m = *plant.model;
    int branched = 0, dead_flowers = 0, living_flowers = 0, aborted_flowers = 0, pending = 0, roots = 0;
    for (int id = 0; id < static_cast<int>(m.node_count()); ++id) {
        const auto [axis, branches] = m.get_children2(id);
        // A node counts as branched when it has both a successor on its own axis and at least one
        // branch. The delay in should_add_lateral_branches is what lets the axis grow on before
        // the branch appears.
        branched += !axis.empty() && !branches.empty() ? 1 : 0;
        const Metamer& metamer = m.get_metamer(id);
        roots += metamer.position_on_axis < 0 ? 1 : 0;
        pending += metamer.has_pending_expansion ? 1 : 0;
        for (const OrganState& flower : metamer.organs(OrganType::FEMALE_FLOWER)) {
            (flower.is_functional ? living_flowers : dead_flowers) += 1;
            // Counted apart from the living and dead flowers, since is_aborted is a flag of its
            // own beside is_functional and has to survive the round trip separately.
            aborted_flowers += flower.is_aborted ? 1 : 0;
        }
    }
    // The bounds are deliberately loose. They guard against a plant so small or uniform that the
    // round-trip tests would pass without having compared anything of interest.
    EXPECT_GT(m.node_count(), 60u);
    EXPECT_GT(roots, 20);
    EXPECT_GT(branched, 3);
    EXPECT_GT(living_flowers, 0);
    EXPECT_GT(dead_flowers, 0);
    EXPECT_GT(aborted_flowers, 0);
    EXPECT_GT(pending, 0);
    // Together with the line above, this asks for metamers on both sides of the flag. A plant with
    // the flag set everywhere could not reveal a reader that ignores it.
    EXPECT_LT(pending, static_cast<int>(m.node_count()));
    EXPECT_GT(m.f_flowers_biomass_stats[0], 0.0);
}

TEST_F(TopologyRestore, TheReaderGivesBackTheSavedModelLive) {
    BranchingPlant plant;
    BranchingPlant::grow(*plant.model, 1, 250);
    save(plant);

    // A precondition for the comparison below: without aborted flowers the flags are not stored,
    // and their round trip would go untested.
    EXPECT_TRUE(file_keeps_aborted_flags());
    const Snapshot snapshot = read_snapshot(path(), plant.inputs());
    ASSERT_NE(snapshot.topology_model, nullptr);
    const PlantTopologyModel& restored = snapshot.topology_model->model();
    expect_same_model(*plant.model, restored);
    // What it refers to is its own, not the caller's.
    EXPECT_EQ(snapshot.topology_model->development_results().stages_reached, plant.development.stages_reached);
    EXPECT_NE(&restored.stages_reached, &plant.development.stages_reached);
    // Unlike the stages, the topology parameters are the very object passed in through inputs(),
    // which is why the plant has to stay alive while the restored model is used.
    EXPECT_EQ(&restored.topology_params, &plant.topology);
    EXPECT_EQ(&restored.development_strategy, &snapshot.topology_model->strategy());
    // And it saves as it was read.
    EXPECT_TRUE(TopologySnapshot::capture(restored) == TopologySnapshot::capture(*plant.model));
}

TEST_F(TopologyRestore, AFreshPlantRoundTripsBeforeItsFirstStep) {
    BranchingPlant plant;
    save(plant);
    EXPECT_FALSE(file_keeps_aborted_flags());  // the layout of a plant without aborted flowers
    const Snapshot snapshot = read_snapshot(path(), plant.inputs());
    ASSERT_NE(snapshot.topology_model, nullptr);
    expect_same_model(*plant.model, snapshot.topology_model->model());
    // The value is an optional that stays empty until the plant has grown. A reader that turned
    // the missing entry into 0.0 would fail here.
    EXPECT_FALSE(snapshot.topology_model->model().f_flower_biomass.has_value());
}

// The snapshot alone rebuilds a model only on a built-in strategy class and
// parameters it can read; anything else is refused, naming the file.
TEST_F(TopologyRestore, KeptInputsMustNameABuiltInStrategyAndReadableParameters) {
    BranchingPlant plant;
    BranchingPlant::grow(*plant.model, 1, 20);
    // Captures a fresh record on each call and replaces just its inputs, so the cases differ from
    // one another in nothing else. Each call writes to the same path, replacing the snapshot of
    // the case before.
    const auto save_with = [&](const std::optional<TopologySnapshot::SavedInputs>& inputs) {
        TopologySnapshot record = TopologySnapshot::capture(*plant.model);
        record.inputs = inputs;
        write_snapshot(path(), plant.arrays(), plant.development,
                       [&](platform::hdf5::Group& group) { record.write(group); });
    };
    // A record without kept inputs is not an error: load_snapshot, which has no caller's
    // parameters to fall back on, returns the snapshot with a null model instead of throwing.
    save_with(std::nullopt);
    EXPECT_EQ(load_snapshot(path()).topology_model, nullptr);

    struct Case {
        TopologySnapshot::SavedInputs inputs;
        const char* reason;
    };
    // Each row spoils one input and leaves the others acceptable, so the reason found in the
    // message can come from that input alone. The second row names a class that is known but of
    // the wrong kind, unlike the first.
    const Case cases[] = {
        {{"{}", "{}", "os.system", 24}, "Unknown model class 'os.system'"},
        {{"{}", "{}", "DefaultPhotothermalModel", 24}, "'DefaultPhotothermalModel' is not a development strategy"},
        {{"a: [", "{}", "DefaultDevelopmentStrategy", 24}, "topology_model/inputs/topology_parameters"},
        {{"{}", "{}", "DefaultDevelopmentStrategy", 99}, "steps_per_day 99 is not 0 to 24"},
    };
    for (const Case& c : cases) {
        save_with(c.inputs);
        try {
            load_snapshot(path());
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const platform::ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path().string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// The figure script's reader keeps the plant of a snapshot that lacks its
// development results: the topology is restored on none.
TEST_F(TopologyRestore, TheEntriesKeepTheTopologyOfASnapshotWithoutDevelopmentResults) {
    BranchingPlant plant;
    BranchingPlant::grow(*plant.model, 1, 20);
    TopologySnapshot record = TopologySnapshot::capture(*plant.model);
    const std::string bundled = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/parameters/default/reference/";
    // The record keeps the text of the two parameter files, not their paths. That text lets
    // read_snapshot_entries rebuild a model without parameters from the caller.
    record.inputs = TopologySnapshot::SavedInputs{platform::read_file(bundled + "topology.yml"),
                                                  platform::read_file(bundled + "allometry.yml"),
                                                  "DefaultDevelopmentStrategy", 24};
    write_snapshot(path(), plant.arrays(), plant.development, [&](platform::hdf5::Group& group) { record.write(group); });
    // The order matters: the second pass deletes the development results from the file that the
    // first pass has read, and the file is not written again in between.
    for (const bool with_development : {true, false}) {
        SCOPED_TRACE(with_development);
        if (!with_development) {
            // Edits the file through the HDF5 C interface, where a negative identifier or status
            // means failure. The file is closed again before the reader opens it.
            const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            ASSERT_GE(file, 0);
            EXPECT_GE(H5Ldelete(file, "development_results", H5P_DEFAULT), 0);
            H5Fclose(file);
        }
        const SnapshotEntries entries = read_snapshot_entries(path());
        EXPECT_EQ(entries.development_results.has_value(), with_development);
        ASSERT_NE(entries.topology_model, nullptr);
        // Both sides are captured from live models. The local record is not used for this, since
        // its inputs were set by hand after the capture.
        EXPECT_TRUE(TopologySnapshot::capture(entries.topology_model->model()) ==
                    TopologySnapshot::capture(*plant.model));
    }
}

TEST_F(TopologyRestore, ASnapshotWithoutATopologyModelGivesNone) {
    BranchingPlant plant;
    // Called without the callback that writes a topology group. The arrays must still be read when
    // the model is absent, as the last expectation checks.
    write_snapshot(path(), plant.arrays(), plant.development);
    const Snapshot snapshot = read_snapshot(path(), plant.inputs());
    EXPECT_EQ(snapshot.topology_model, nullptr);
    EXPECT_EQ(snapshot.arrays.CumThrm, plant.development.cumulative_thermal_time);
}

// The restored model grows on exactly as the saved one does, given a
// strategy in the state the saved run's had: the strategy's memory of the
// last emergences is not part of the model, so the twin of the saved plant,
// grown alike, lends its own.
TEST_F(TopologyRestore, ARestoredModelGrowsOnAsTheSavedOne) {
    BranchingPlant original, twin;
    // Step 170 lies after the flowering at 160 but before r1_time at 180 and the end of shoot
    // growth at 300, so the restored model has to carry both later events through by itself.
    BranchingPlant::grow(*original.model, 1, 170);
    BranchingPlant::grow(*twin.model, 1, 170);
    save(original);

    const TopologySnapshot record = read_record();
    // The restored model works on the twin's parameters, thermal time and strategy, so the twin is
    // not grown any further itself. Sharing the original's strategy would let each model's steps
    // disturb the other's.
    std::unique_ptr<PlantTopologyModel> restored =
        record.restore(twin.topology, twin.allometry, twin.development.cumulative_thermal_time, *twin.strategy,
                       twin.development.stages_reached);
    std::ostringstream log;
    restored->out = &log;
    expect_same_model(*original.model, *restored);

    BranchingPlant::grow(*original.model, 171, 399);
    BranchingPlant::grow(*restored, 171, 399);
    // Shows that nodes were added after the restore. Without growth, the comparison below would
    // merely repeat the one made at step 170.
    EXPECT_GT(restored->node_count(), record.parent.size());
    expect_same_model(*original.model, *restored);
}

// --- records that are not a saved plant ------------------------------------
// Each case departs from a grown plant's record in one place. Read from a
// file it is refused naming the file and the object; restored from memory
// it is a ValueError naming the object too.

TEST_F(TopologyRestore, ARecordThatIsNoSavedPlantIsRefused) {
    BranchingPlant plant;
    // Growing to step 200 gives a history of 201 steps, counted from step 0. The expected messages
    // below quote that number, so changing this step means changing them too.
    BranchingPlant::grow(*plant.model, 1, 200);
    const TopologySnapshot grown = TopologySnapshot::capture(*plant.model);
    ASSERT_GT(grown.organ_node.size(), 10u);
    // Returns the row of the first organ of the type in the parallel organ arrays, not the number
    // of its node. If there is none, it records a failure and returns row 0. The braces around
    // size_t keep both returns of one type, as the deduced return type requires.
    const auto node_of_type = [&](OrganType type) {
        for (std::size_t i = 0; i < grown.organ_type.size(); ++i)
            if (grown.organ_type[i] == static_cast<std::int64_t>(type)) return i;
        ADD_FAILURE() << "no organ of " << to_string(type);
        return std::size_t{0};
    };
    // Removes the same row from each of the ten parallel organ arrays. Their lengths still agree
    // afterwards, so the refusal must come from the missing organ and not from a mismatch in
    // length.
    const auto drop_organ = [](TopologySnapshot& s, std::size_t row) {
        const auto at = [row](auto& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(row)); };
        at(s.organ_node), at(s.organ_type), at(s.organ_functional), at(s.organ_aborted), at(s.organ_biomass);
        at(s.organ_age);
        at(s.organ_size), at(s.organ_length), at(s.organ_section_area), at(s.organ_demand);
    };

    // One departure from the grown record, with the object and the reason that the error must
    // mention. The object is a path below topology_model, except where the message speaks of the
    // record as a whole.
    struct Case {
        const char* name;
        std::function<void(TopologySnapshot&)> change;
        const char* object;
        const char* reason;
        bool in_file = true;  // false: only the thermal time of the restore shows it
    };
    const std::vector<Case> cases = {
        {"a_grown_node_without_parent", [](TopologySnapshot& s) { s.parent[5] = -1; }, "metamers/parent",
         "node 5 has parent -1"},
        {"a_seed_with_a_parent", [](TopologySnapshot& s) { s.parent[1] = 0; }, "metamers/parent",
         "node 1 has parent 0"},
        {"one_seed_only",
         [](TopologySnapshot& s) {
             // Cuts each of the 16 metamer arrays to one entry, again so that their lengths agree.
             // The organ rows are left alone, and the expected message shows that the metamer
             // count is what gets refused.
             const auto keep = [](auto& v) { v.resize(1); };
             keep(s.parent), keep(s.creation_time), keep(s.physiological_age), keep(s.position_on_axis);
             keep(s.has_internode), keep(s.has_root), keep(s.n_leaves), keep(s.n_female_flowers);
             keep(s.n_male_flowers), keep(s.n_axillary_stems), keep(s.has_pending_expansion), keep(s.radius);
             keep(s.azimut), keep(s.altitude), keep(s.axis_azimut), keep(s.axis_theta);
         },
         "metamers/parent", "holds 1 metamers"},
        {"pending_flag_not_a_flag", [](TopologySnapshot& s) { s.has_pending_expansion[3] = 2; },
         "metamers/has_pending_expansion", "holds 2 where 0 or 1 belongs"},
        {"aborted_flag_not_a_flag", [](TopologySnapshot& s) { s.organ_aborted[3] = 2; }, "organs/is_aborted",
         "holds 2 where 0 or 1 belongs"},
        {"a_count_beyond_an_int", [](TopologySnapshot& s) { s.n_leaves[4] = std::int64_t{1} << 40; },
         "metamers/n_leaves", "out of the range"},
        // Refused before the metamer's organs are made.
        {"a_count_past_the_organs", [](TopologySnapshot& s) { s.n_female_flowers[4] = 2'000'000'000; },
         "metamers/n_female_flowers", "counts 2000000000 organs of node 4"},
        {"a_missing_blade", [&](TopologySnapshot& s) { drop_organ(s, node_of_type(OrganType::BLADE)); }, "organs",
         "BLADE organs of node"},
        {"organ_types_swapped",
         [&](TopologySnapshot& s) {
             // The swap departs from the saved plant only if the next row holds another organ
             // type, because swapping two equal types would change nothing.
             const std::size_t internode = node_of_type(OrganType::INTERNODE);
             std::swap(s.organ_type[internode], s.organ_type[internode + 1]);
         },
         "organs", "where its structure gives them"},
        {"an_extra_organ",
         [](TopologySnapshot& s) {
             // Repeats the last organ's node and type, then adds one entry to each of the other
             // eight arrays, so that the extra row is complete and its node simply has one organ
             // too many.
             s.organ_node.push_back(s.organ_node.back()), s.organ_type.push_back(s.organ_type.back());
             s.organ_functional.push_back(1), s.organ_aborted.push_back(0), s.organ_biomass.push_back(0.0);
             s.organ_age.push_back(0.0);
             s.organ_size.push_back(0.0), s.organ_length.push_back(0.0), s.organ_section_area.push_back(0.0);
             s.organ_demand.push_back(0.0);
         },
         "organs", "hold more organs of node"},
        {"a_result_past_the_history", [](TopologySnapshot& s) { s.results[3].step.back() = 5000; },
         "results/vegetative_biomass/step", "holds step 5000 past the 201 steps"},
        {"results_out_of_order", [](TopologySnapshot& s) { std::swap(s.results[0].step[2], s.results[0].step[3]); },
         "results/above_ground_biomass/step", "ascending"},
        {"an_organ_number_past_the_metamers",
         [](TopologySnapshot& s) { s.organ_series[0].organ.back() = 1'000'000'000; },
         "organ_series/leaves_area/organ", "numbers organ 1000000000 of"},
        {"organ_numbers_out_of_order",
         [](TopologySnapshot& s) { std::swap(s.organ_series[4].organ.front(), s.organ_series[4].organ.back()); },
         "organ_series/internodes_length/organ", "is not in ascending order"},
        {"an_organ_series_step_past_the_history", [](TopologySnapshot& s) { s.organ_series[1].step[0] = -1; },
         "organ_series/leaves_biomass/step", "holds step -1 outside the 201 steps"},
        {"a_leaf_area_history_longer_than_the_biomass_one",
         [](TopologySnapshot& s) { s.total_leaf_area_history.push_back(1.0); }, "history/total_leaf_area",
         "more than the 201"},
        {"one_flower_biomass_of_two", [](TopologySnapshot& s) { s.m_flower_biomass.reset(); }, "latest",
         "one flower type only"},
        {"a_step_past_the_thermal_time", [](TopologySnapshot& s) { s.scalars.t = 400; }, "the record",
         "past the 400 steps of the thermal time", false},
        {"a_creation_past_the_thermal_time", [](TopologySnapshot& s) { s.creation_time.back() = 401; },
         "metamers/creation_time", "outside the 400 steps", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a copy of the good record, so changes do not build up from one
        // case to the next.
        TopologySnapshot record = grown;
        c.change(record);
        try {
            record.restore(plant.topology, plant.allometry, plant.development.cumulative_thermal_time,
                           *plant.strategy, plant.development.stages_reached);
            ADD_FAILURE() << "restored";
        } catch (const platform::ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.object), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }

        // Writing happens outside the try blocks, so the damaged record is expected to be written
        // without complaint. Refusing it is the task of the reader and of restore().
        write_snapshot(path(), plant.arrays(), plant.development,
                       [&](platform::hdf5::Group& group) { record.write(group); });
        try {
            const Snapshot snapshot = read_snapshot(path(), plant.inputs());
            ADD_FAILURE() << "read";
        } catch (const platform::ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path().string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // When in_file is false the full reader must still refuse the file, because it
            // restores against the thermal time. The object's path and the plain record reader are
            // checked for the other cases only.
            if (c.in_file) {
                EXPECT_NE(message.find("/topology_model/" + std::string(c.object)), std::string::npos) << message;
                // The plain record reader refuses it as well.
                EXPECT_THROW(read_record(), platform::ValueError);
            }
        }
    }
}

}  // namespace
}  // namespace sylvara
