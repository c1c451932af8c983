// The snapshot's three entries by name, with the microbial start day, and
// snapshots that lack the optional two.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/errors.h"
#include <hdf5.h>

#include "src/utilities/plot_tools/load_pickle.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// Tests here write a snapshot with write_snapshot, sometimes edit the file through the HDF5 C API,
// and read it back with load_pickle. The folder is made before a test and removed after it, so no
// snapshot carries over to the next.
class LoadPickle : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_load_pickle_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path path() const { return folder_ / sylvara::SNAPSHOT_FILE_NAME; }
    // Built anew on every call, so a test can compare what it loaded with a second call.
    sylvara::SimulationArrays arrays() const {
        sylvara::SimulationArrays a(4);
        a.root_mass = {0.1, 0.2, 0.3, 0.4};
        a.microorganism_biomass["org"] = {{0.0, 0.1}, {24.0, 0.2}};
        return a;
    }
    sylvara::DevelopmentResults development() const {
        sylvara::DevelopmentResults d;
        d.emergence_timestep = 3;
        d.flowering_day = 9;
        d.stages_reached = {{1, "VE"}};
        return d;
    }
    // Drops top-level groups of a written snapshot.
    void remove_groups(std::initializer_list<const char*> names) const {
        // H5F_ACC_RDWR opens the existing file without truncating it. A failed ASSERT returns from
        // this helper but not from the test that called it.
        const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        // EXPECT rather than ASSERT, so a failed delete still reaches H5Fclose and the file is not
        // left open for the load that follows.
        for (const char* name : names) EXPECT_GE(H5Ldelete(file, name, H5P_DEFAULT), 0) << name;
        H5Fclose(file);
    }
    fs::path folder_;
};

TEST_F(LoadPickle, CurrentFormGivesTheThreeEntriesAndTheStartDay) {
    // The empty fourth argument is there to reach the fifth, the start day.
    sylvara::write_snapshot(path(), arrays(), development(), {}, 15);
    const sylvara::SnapshotEntries entries = sylvara::load_pickle(path());
    EXPECT_EQ(entries.arrays.root_mass, arrays().root_mass);
    EXPECT_EQ(entries.arrays.microorganism_biomass, arrays().microorganism_biomass);
    EXPECT_EQ(entries.morvex_start_day, 15);
    // An empty topology group: no model.
    EXPECT_EQ(entries.topology_model, nullptr);
    ASSERT_TRUE(entries.development_results.has_value());
    // The loaded entry is a plain mapping, not a DevelopmentResults, so the expected value goes
    // through to_mapping first.
    EXPECT_EQ(*entries.development_results, development().to_mapping());
    ASSERT_TRUE(entries.development_results->is_map());
    // development() sets three fields, yet the mapping holds 14 entries.
    EXPECT_EQ(entries.development_results->as_map().size(), 14u);
}

TEST_F(LoadPickle, NoStartDayWhenTheMicrobesNeverRan) {
    // With the start day left out, both readers must report no value rather than a default such as
    // 0.
    sylvara::write_snapshot(path(), arrays(), development());
    EXPECT_FALSE(sylvara::load_pickle(path()).morvex_start_day.has_value());
    EXPECT_FALSE(sylvara::read_snapshot(path()).morvex_start_day.has_value());
}

TEST_F(LoadPickle, MissingOptionalEntriesAreNone) {
    sylvara::write_snapshot(path(), arrays(), development(), {}, 2);
    remove_groups({"development_results", "topology_model"});
    const sylvara::SnapshotEntries entries = sylvara::load_pickle(path());
    EXPECT_EQ(entries.arrays.root_mass, arrays().root_mass);
    EXPECT_EQ(entries.topology_model, nullptr);
    EXPECT_FALSE(entries.development_results.has_value());
}

TEST_F(LoadPickle, FurtherEntriesAreIgnored) {
    sylvara::write_snapshot(path(), arrays(), development(), {}, 4);
    {
        const hid_t file = H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        const hid_t extra = H5Gcreate2(file, "notes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        ASSERT_GE(extra, 0);
        // The group is closed before the file, because under HDF5's default settings an open
        // object keeps the file open after H5Fclose.
        H5Gclose(extra);
        H5Fclose(file);
    }
    const sylvara::SnapshotEntries entries = sylvara::load_pickle(path());
    EXPECT_EQ(entries.arrays.root_mass, arrays().root_mass);
    EXPECT_EQ(entries.morvex_start_day, 4);
    ASSERT_TRUE(entries.development_results.has_value());
    EXPECT_EQ(*entries.development_results, development().to_mapping());
}

TEST_F(LoadPickle, MissingArraysAndMissingFile) {
    sylvara::write_snapshot(path(), arrays(), development());
    remove_groups({"arrays"});
    try {
        sylvara::load_pickle(path());
        // Reached when nothing was thrown; without it a load that succeeds would pass unnoticed.
        FAIL();
    } catch (const platform::KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("arrays"), std::string::npos) << e.what();
    }
    EXPECT_THROW(sylvara::load_pickle(folder_ / "absent.pkl"), platform::FileNotFoundError);
}

}  // namespace
