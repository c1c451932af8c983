/*
 * Checks that a simulation run written to a snapshot file comes back unchanged, and that a file
 * which is damaged, foreign or laid out differently is refused with a message naming the file.
 * Sample builders supply arrays and development results with recognisable values, which go through
 * write_snapshot and read_snapshot and are then compared exactly. For refusals, a test first puts
 * an unusual file at the fixture's path, by cutting or flipping bytes, by writing the layout
 * object by object, or by editing a good snapshot through the HDF5 C API. It then reads the file
 * and searches the error text. The tests share no files, since the fixture gives each one its own
 * folder and deletes it afterwards.
 */
#include "src/sylvara/snapshot.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/hdf5/hdf5_file.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using platform::hdf5::File;
using platform::hdf5::Group;
using sylvara::DevelopmentResults;
using sylvara::SimulationArrays;

namespace {

// Every series gets values that name the series and the step.
SimulationArrays sample_arrays(std::int64_t n) {
    // The value is k * 1000 + t / 7, with k counting series from 1, so the second series at step 3
    // holds 2000.428571. Series stay distinct while t / 7 is below 1000, far beyond the sizes used
    // here. Most sevenths have no exact binary form, so a loss of precision on the way to disk
    // would show in the exact comparisons.
    SimulationArrays arrays(n);
    int k = 0;
    for (const auto& field : SimulationArrays::series_fields()) {
        ++k;
        for (std::int64_t t = 0; t < n; ++t) (arrays.*field.member)[static_cast<std::size_t>(t)] = k * 1000.0 + t / 7.0;
    }
    // Demands are zero or negative while the series above are positive, so a demand stored in
    // place of a series, or the reverse, cannot compare equal.
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES)
        for (std::int64_t t = 0; t < n; ++t)
            arrays.demand_of(type)[static_cast<std::size_t>(t)] = -static_cast<double>(sylvara::organ_index(type)) - t;
    // The three strains have three points, none and one, which exercises splitting one flat list
    // of points by offsets, including an empty range. The slash in "empty/strain" would act as a
    // path separator in an HDF5 object name, so the round trip also shows that strain names
    // survive as plain text.
    arrays.microorganism_biomass["Pseudomonas putida"] = {{0.0, 0.1}, {24.0, 0.15}, {48.0, 0.125}};
    arrays.microorganism_biomass["empty/strain"] = {};
    arrays.microorganism_biomass["B. subtilis"] = {{24.0, 0.5}};
    return arrays;
}

DevelopmentResults sample_development() {
    // The series deliberately differ in length (two, one, three and zero elements), so the round
    // trip fails if one common length is assumed for all of them.
    DevelopmentResults r;
    r.emergence_timestep = 37;
    r.emergence_day = 1;
    r.flowering_timestep = 500;
    r.flowering_day = 20;
    r.final_mptu = 1234.5678;
    r.daily_mptu = {1.0, 2.5};
    r.daily_thermal_time = {0.5};
    // Two stages share step 2. Equal neighbouring steps must therefore be accepted and keep their
    // order, while a falling step is refused in a later test.
    r.stages_reached = {{0, "Pre-Emergence"}, {2, "VE"}, {2, "V1"}, {40, "R1"}};
    r.cumulative_mptu = {0.1, 0.2, 0.3};
    r.hourly_mptu = {};
    r.cumulative_thermal_time = {1.0, 2.0, 3.0};
    r.thermal_time = {1.0, 1.0, 1.0};
    r.thermal_cost_heat_stress = {0.0, 0.25};
    r.years_reached = {{0, 0}, {365, 1}};
    return r;
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to start out empty, because some tests compare its complete listing with
        // the single snapshot name.
        folder_ = test_support::fresh_test_folder("torvalin_snapshot_");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path snapshot_path() const { return folder_ / sylvara::SNAPSHOT_FILE_NAME; }

    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }

    // Runs the callable and returns the text of the ValueError it throws. Another standard
    // exception, or no exception at all, records a test failure and returns an empty text, so the
    // caller's search for its expected words fails too. The failures are non-fatal, which lets a
    // loop over cases carry on to the next one.
    template <class F>
    static std::string refusal_of(F&& read) {
        try {
            read();
        } catch (const platform::ValueError& e) {
            return e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected error kind: " << e.what();
            return {};
        }
        ADD_FAILURE() << "accepted";
        return {};
    }

    fs::path folder_;
};

// Compares doubles for exact equality, not within a tolerance, because storage must not alter a
// single value. This also means the sample data must not contain NaN, which never equals itself.
void expect_same_arrays(const SimulationArrays& a, const SimulationArrays& b) {
    EXPECT_EQ(a.input_size, b.input_size);
    for (const auto& field : SimulationArrays::series_fields()) {
        // Adds the series name to a failure message; the member pointer expression alone would not
        // tell which series differed.
        SCOPED_TRACE(std::string(field.name));
        EXPECT_EQ(a.*field.member, b.*field.member);
    }
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES) EXPECT_EQ(a.demand_of(type), b.demand_of(type));
    EXPECT_EQ(a.microorganism_biomass, b.microorganism_biomass);
}

// Compares field by field so that a failure points at the field, then compares the mappings as
// well. A new field needs its own line here and a value in sample_development to be covered
// directly.
void expect_same_development(const DevelopmentResults& a, const DevelopmentResults& b) {
    EXPECT_EQ(a.emergence_timestep, b.emergence_timestep);
    EXPECT_EQ(a.emergence_day, b.emergence_day);
    EXPECT_EQ(a.flowering_timestep, b.flowering_timestep);
    EXPECT_EQ(a.flowering_day, b.flowering_day);
    EXPECT_EQ(a.final_mptu, b.final_mptu);
    EXPECT_EQ(a.daily_mptu, b.daily_mptu);
    EXPECT_EQ(a.daily_thermal_time, b.daily_thermal_time);
    EXPECT_EQ(a.stages_reached, b.stages_reached);
    EXPECT_EQ(a.cumulative_mptu, b.cumulative_mptu);
    EXPECT_EQ(a.hourly_mptu, b.hourly_mptu);
    EXPECT_EQ(a.cumulative_thermal_time, b.cumulative_thermal_time);
    EXPECT_EQ(a.thermal_time, b.thermal_time);
    EXPECT_EQ(a.thermal_cost_heat_stress, b.thermal_cost_heat_stress);
    EXPECT_EQ(a.years_reached, b.years_reached);
    EXPECT_EQ(a.to_mapping(), b.to_mapping());
}

TEST_F(SnapshotTest, RoundTripRestoresArraysDevelopmentAndTheTopologyPart) {
    const SimulationArrays arrays = sample_arrays(25);
    const DevelopmentResults development = sample_development();
    const std::vector<std::int64_t> metamer_ids = {1, 2, 5, 9};
    // The topology part is passed through callbacks: the writer hands over a group to fill and the
    // reader hands the same group back. The ids 1, 2, 5, 9 have gaps, so they could not be
    // mistaken for plain indices.
    sylvara::write_snapshot(snapshot_path(), arrays, development,
                            [&](Group& topology) { topology.write_int64s("metamer_ids", metamer_ids); });

    std::vector<std::int64_t> restored_ids;
    const sylvara::Snapshot snapshot = sylvara::read_snapshot(
        snapshot_path(), [&](const Group& topology) { restored_ids = topology.read_int64s("metamer_ids"); });
    expect_same_arrays(snapshot.arrays, arrays);
    expect_same_development(snapshot.development_results, development);
    EXPECT_EQ(restored_ids, metamer_ids);
    // An exact listing also proves that a successful write leaves no temporary file beside the
    // snapshot.
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"simulation_data.pkl"}));
}

TEST_F(SnapshotTest, EmptyRunRoundTrips) {
    // Zero steps means that every series is an empty dataset, and no topology callbacks are
    // passed, so this covers the smallest snapshot that can be written.
    SimulationArrays arrays(0);
    sylvara::write_snapshot(snapshot_path(), arrays, DevelopmentResults{});
    const sylvara::Snapshot snapshot = sylvara::read_snapshot(snapshot_path());
    expect_same_arrays(snapshot.arrays, arrays);
    expect_same_development(snapshot.development_results, DevelopmentResults{});
}

TEST_F(SnapshotTest, TheFileIsPlainHdf5WithAFormatVersion) {
    sylvara::write_snapshot(snapshot_path(), sample_arrays(3), sample_development());
    const File file = File::open(snapshot_path());
    const Group root = file.root();
    EXPECT_EQ(root.text_attribute("format"), "torvalin.simulation_data");
    EXPECT_EQ(root.int_attribute("format_version"), 1);
    // The list is compared in order, and topology_model is expected even though this write passed
    // no topology callback.
    EXPECT_EQ(root.member_names(), (std::vector<std::string>{"arrays", "topology_model", "development_results"}));
    // At step 0 a sample value is just k * 1000, so 44000 means this is the 44th entry of
    // series_fields(). Adding or moving a series ahead of it changes the expected number.
    EXPECT_EQ(root.group("arrays").read_doubles("wb_stomatal_resistance", 3).front(), 44000.0);
    EXPECT_EQ(root.group("arrays").group("organ_type_demand").member_names().front(), "BLADE");
    EXPECT_EQ(root.group("development_results").int_attribute("emergence_timestep"), 37);
}

TEST_F(SnapshotTest, AFailedWriteKeepsTheEarlierSnapshot) {
    sylvara::write_snapshot(snapshot_path(), sample_arrays(3), sample_development());
    // The callback throws while the snapshot is being written. The second run has 4 steps and the
    // first 3, so the input_size read back below tells which of the two is on disk.
    EXPECT_THROW(sylvara::write_snapshot(snapshot_path(), sample_arrays(4), sample_development(),
                                         [](Group&) { throw platform::ValueError("topology failed"); }),
                 platform::ValueError);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"simulation_data.pkl"}));
    EXPECT_EQ(sylvara::read_snapshot(snapshot_path()).arrays.input_size, 3);

    SimulationArrays inconsistent = sample_arrays(3);
    // The series now has 4 elements while input_size is still 3. The writer has to notice the
    // mismatch itself and leave the earlier file as it was.
    inconsistent.rmtot.push_back(1.0);
    const std::string message = refusal_of([&] {
        sylvara::write_snapshot(snapshot_path(), inconsistent, sample_development());
    });
    EXPECT_NE(message.find("'rmtot' has 4 elements"), std::string::npos) << message;
    EXPECT_EQ(sylvara::read_snapshot(snapshot_path()).arrays.input_size, 3);
}

TEST_F(SnapshotTest, ForeignAndTruncatedFilesAreRefused) {
    std::ofstream(snapshot_path(), std::ios::binary) << "\x80\x04\x95\x10\x00\x00\x00 a pickle";
    EXPECT_NE(refusal_of([&] { sylvara::read_snapshot(snapshot_path()); }).find("not an HDF5 file"),
              std::string::npos);

    sylvara::write_snapshot(snapshot_path(), sample_arrays(200), sample_development());
    const std::string bytes = platform::read_file(snapshot_path());
    // The cuts leave only 100 bytes, about a third of the file, and all but the last 8 bytes. The
    // last one matters because nearly everything is still present, yet the file must be refused.
    for (const std::size_t keep : {std::size_t{100}, bytes.size() / 3, bytes.size() - 8}) {
        SCOPED_TRACE(keep);
        std::ofstream(snapshot_path(), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(keep));
        EXPECT_NE(refusal_of([&] { sylvara::read_snapshot(snapshot_path()); }).find(snapshot_path().string()),
                  std::string::npos);
    }
    // A file that does not exist is reported as FileNotFoundError, so callers can tell it from a
    // file that exists but cannot be accepted.
    EXPECT_THROW(sylvara::read_snapshot(folder_ / "absent.pkl"), platform::FileNotFoundError);
}

// --- files of another shape -------------------------------------------------------
// Written object by object, so that each case departs from the layout in
// one place only.

// The layout of a valid 2-step snapshot, with hooks to depart from it.
struct LayoutWriter {
    // An empty text leaves the attribute out altogether, which is how the no_format case is made.
    std::string format = sylvara::SNAPSHOT_FORMAT;
    std::int64_t version = 1;
    std::int64_t input_size = 2;
    // The three path hooks hold absolute paths such as "/arrays/swfac" and are compared with what
    // member_path returns. A mistyped path matches nothing and the file stays valid, in which case
    // the test fails with "accepted".
    std::string skip;       // member path left out
    std::string as_ints;    // member path written as int64
    std::string shorter;    // member path written one element short
    bool extra_series = false;
    std::vector<std::string> organisms = {"a"};
    // One entry more than there are organisms: organism i owns the points from offsets[i] up to,
    // but not including, offsets[i + 1]. With {0, 2} the single organism "a" owns both points.
    std::vector<std::int64_t> offsets = {0, 2};
    std::vector<std::int64_t> stage_steps = {0, 2};

    // Writes n ones under the name unless a hook matches its path: skip writes nothing, as_ints
    // keeps the length but changes the element type, and shorter writes n - 1 elements. For
    // "/arrays/swfac" with n = 2 that gives the 1 element the short_series case expects.
    void doubles(Group& g, const std::string& name, std::size_t n) const {
        const std::string path = g.member_path(name);
        if (path == skip) return;
        if (path == as_ints) return g.write_int64s(name, std::vector<std::int64_t>(n, 1));
        g.write_doubles(name, std::vector<double>(path == shorter ? n - 1 : n, 1.0));
    }

    void write(const fs::path& file_path) const {
        File file = File::create(file_path);
        Group root = file.root();
        if (!format.empty()) root.set_attribute("format", format);
        root.set_attribute("format_version", version);
        Group arrays = root.create_group("arrays");
        arrays.set_attribute("input_size", input_size);
        // Keeps at least 2 elements whatever size is declared. With input_size -1 the direct cast
        // to size_t would ask for an enormous vector; this way only the declared size is at fault.
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(input_size, 2));
        for (const auto& field : SimulationArrays::series_fields()) doubles(arrays, std::string(field.name), n);
        if (extra_series) arrays.write_doubles("surplus", std::vector<double>(n, 0.0));
        Group demand = arrays.create_group("organ_type_demand");
        for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES)
            doubles(demand, std::string(sylvara::organ_type_name(type)), n);
        Group biomass = arrays.create_group("microorganism_biomass");
        biomass.write_strings("organisms", organisms);
        biomass.write_int64s("offsets", offsets);
        // The number of points is fixed at 2, so valid offsets must end at 2. The case with {0, 3}
        // departs from exactly this.
        biomass.write_doubles("time", std::vector<double>{0.0, 24.0});
        biomass.write_doubles("biomass", std::vector<double>{0.1, 0.2});
        root.create_group("topology_model");
        Group dev = root.create_group("development_results");
        // These four are attributes rather than datasets, yet they are skipped by the same path
        // form, for instance "/development_results/flowering_day".
        for (const char* name : {"emergence_timestep", "emergence_day", "flowering_timestep", "flowering_day"})
            if (dev.member_path(name) != skip) dev.set_attribute(name, std::int64_t{0});
        dev.set_attribute("final_mptu", 0.0);
        for (const char* name : {"daily_mptu", "daily_thermal_time", "cumulative_mptu", "hourly_mptu",
                                 "cumulative_thermal_time", "thermal_time", "thermal_cost_heat_stress"})
            doubles(dev, name, 2);
        Group stages = dev.create_group("stages_reached");
        stages.write_int64s("step", stage_steps);
        // One name is written per step, so changing stage_steps alters the steps alone and never
        // makes the two lists differ in length.
        stages.write_strings("stage", std::vector<std::string>(stage_steps.size(), "VS"));
        Group years = dev.create_group("years_reached");
        years.write_int64s("step", std::vector<std::int64_t>{});
        years.write_int64s("year", std::vector<std::int64_t>{});
        file.commit();
    }
};

// Guards the table of cases that follows: if the unmodified writer produced an unreadable file,
// those cases could be refused for a reason other than their own departure.
TEST_F(SnapshotTest, TheLayoutWriterOfTheseTestsWritesAReadableSnapshot) {
    LayoutWriter{}.write(snapshot_path());
    const sylvara::Snapshot snapshot = sylvara::read_snapshot(snapshot_path());
    EXPECT_EQ(snapshot.arrays.input_size, 2);
    EXPECT_EQ(snapshot.arrays.microorganism_biomass.at("a").size(), 2u);
}

TEST_F(SnapshotTest, EveryDepartureFromTheLayoutIsRefusedNamingTheObject) {
    struct Case {
        const char* name;
        std::function<void(LayoutWriter&)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"other_format", [](LayoutWriter& w) { w.format = "something.else"; }, "not a Torvalin simulation snapshot"},
        {"no_format", [](LayoutWriter& w) { w.format.clear(); }, "not a Torvalin simulation snapshot"},
        {"newer_version", [](LayoutWriter& w) { w.version = 2; }, "snapshot format version 2"},
        {"missing_series", [](LayoutWriter& w) { w.skip = "/arrays/Thrm"; }, "'/arrays/Thrm' is missing"},
        {"short_series", [](LayoutWriter& w) { w.shorter = "/arrays/swfac"; },
         "'/arrays/swfac' has 1 elements, expected 2"},
        {"integer_series", [](LayoutWriter& w) { w.as_ints = "/arrays/CumThrm"; }, "'/arrays/CumThrm' holds 64-bit"},
        {"short_demand", [](LayoutWriter& w) { w.shorter = "/arrays/organ_type_demand/ROOT"; },
         "'/arrays/organ_type_demand/ROOT' has 1 elements"},
        {"missing_demand", [](LayoutWriter& w) { w.skip = "/arrays/organ_type_demand/BLADE"; },
         "'/arrays/organ_type_demand/BLADE' is missing"},
        {"surplus_series", [](LayoutWriter& w) { w.extra_series = true; },
         "'/arrays/surplus' is not part of a simulation snapshot"},
        {"negative_size", [](LayoutWriter& w) { w.input_size = -1; }, "negative input_size"},
        {"offsets_past_the_points", [](LayoutWriter& w) { w.offsets = {0, 3}; }, "offsets' does not span"},
        {"offsets_of_wrong_length", [](LayoutWriter& w) { w.offsets = {0, 1, 2}; }, "has 3 elements, expected 2"},
        {"offset_past_the_points_midway",
         [](LayoutWriter& w) {
             // Two organisms need three offsets, so the count is right, and the first and last
             // offsets still span the 2 points. Only the middle offset is wrong, which checks of
             // the length and the end points alone would let through to index far beyond the data.
             w.organisms = {"a", "b"};
             w.offsets = {0, std::int64_t{1} << 60, 2};
         },
         "offsets' is not ascending"},
        {"stages_out_of_order", [](LayoutWriter& w) { w.stage_steps = {4, 2}; }, "is not in ascending order"},
        {"negative_stage_step", [](LayoutWriter& w) { w.stage_steps = {-2}; }, "negative step"},
        {"missing_development_series", [](LayoutWriter& w) { w.skip = "/development_results/thermal_time"; },
         "'/development_results/thermal_time' is missing"},
        {"missing_development_step", [](LayoutWriter& w) { w.skip = "/development_results/flowering_day"; },
         "no attribute 'flowering_day'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh writer for each case keeps departures from adding up.
        LayoutWriter writer;
        c.change(writer);
        writer.write(snapshot_path());
        const std::string message = refusal_of([&] { sylvara::read_snapshot(snapshot_path()); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(snapshot_path().string()), std::string::npos) << message;
    }
}

// --- hostile and damaged files -------------------------------------------------------

bool same_snapshot(const sylvara::Snapshot& s, const SimulationArrays& arrays, const DevelopmentResults& development) {
    for (const auto& field : SimulationArrays::series_fields())
        if (s.arrays.*field.member != arrays.*field.member) return false;
    for (sylvara::OrganType type : sylvara::ALL_ORGAN_TYPES)
        if (s.arrays.demand_of(type) != arrays.demand_of(type)) return false;
    return s.arrays.input_size == arrays.input_size &&
           s.arrays.microorganism_biomass == arrays.microorganism_biomass &&
           s.development_results.to_mapping() == development.to_mapping();
}

TEST_F(SnapshotTest, ADamagedSnapshotIsRefusedNeverReadWithOtherValues) {
    const SimulationArrays arrays = sample_arrays(40);
    const DevelopmentResults development = sample_development();
    sylvara::write_snapshot(snapshot_path(), arrays, development);
    const std::string bytes = platform::read_file(snapshot_path());
    const fs::path damaged = folder_ / "damaged.pkl";
    // 600 changed bytes spread over the file: metadata and data alike.
    int refused = 0;
    for (std::size_t i = 0; i < 600; ++i) {
        // Spreads the positions evenly: in a file of 60000 bytes, i = 3 would give byte 300.
        const std::size_t at = i * bytes.size() / 600;
        std::string copy = bytes;
        // XOR with 0x10 flips one bit, so the byte is certain to differ from the original.
        copy[at] = static_cast<char>(copy[at] ^ 0x10);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc)
            .write(copy.data(), static_cast<std::streamsize>(copy.size()));
        try {
            // Two outcomes are allowed. Either the flipped byte carried nothing that matters and
            // all values are equal, or a ValueError names the file. An exception of another kind
            // is not caught here and fails the test.
            EXPECT_TRUE(same_snapshot(sylvara::read_snapshot(damaged), arrays, development))
                << "byte " << at << " changed values unseen";
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(damaged.string()), std::string::npos) << e.what();
            ++refused;
        }
    }
    // More than half of the flips must be refused; otherwise the loop could pass while hardly
    // touching checked content.
    EXPECT_GT(refused, 300);

    // A change in one series' data is reported against that series.
    const auto& first = SimulationArrays::series_fields().front();
    const std::vector<double>& values = arrays.*first.member;
    // Takes the 40 doubles as 320 raw bytes. Finding them in the file relies on the series being
    // stored uncompressed, in one piece and in the machine's byte order.
    const std::string pattern(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    const std::size_t at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    std::string copy = bytes;
    // Offset 13 is byte 5 of the second value, which on a little-endian machine lies in the
    // mantissa. Flipping its lowest bit turns 1000.142857 into 1000.017857, an ordinary number
    // that no range check would catch, so the refusal has to come from the checksum.
    copy[at + 13] = static_cast<char>(copy[at + 13] ^ 0x01);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc)
        .write(copy.data(), static_cast<std::streamsize>(copy.size()));
    const std::string message = refusal_of([&] { sylvara::read_snapshot(damaged); });
    EXPECT_NE(message.find("'/arrays/" + std::string(first.name) + "'"), std::string::npos) << message;
    EXPECT_NE(message.find("checksum"), std::string::npos) << message;
}

// Replaces a series of a written snapshot with a dataset made by `make`
// (location, name) through the HDF5 C API, as a hostile file would hold it.
void replace_series(const fs::path& snapshot, const std::string& name, const std::function<void(hid_t)>& make) {
    const hid_t file = H5Fopen(snapshot.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t arrays = H5Gopen2(file, "arrays", H5P_DEFAULT);
    // The old link has to go first, because HDF5 will not create a dataset under a name already in
    // use in the group. The callback must then create one with the same name.
    ASSERT_GE(H5Ldelete(arrays, name.c_str(), H5P_DEFAULT), 0);
    make(arrays);
    H5Gclose(arrays);
    H5Fclose(file);
}

// Creates a one-dimensional dataset of little-endian doubles without writing any data. The
// creation property list decides where the values live, which is the only thing the cases vary.
void create_doubles(hid_t location, const std::string& name, hsize_t length, hid_t dcpl) {
    const hid_t space = H5Screate_simple(1, &length, nullptr);
    H5Dclose(H5Dcreate2(location, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT));
    H5Sclose(space);
}

TEST_F(SnapshotTest, ASnapshotReadsNoOtherFileAndAllocatesNoMoreThanItHolds) {
    const fs::path secret = folder_ / "passwd";
    // 64 bytes are exactly 8 doubles, so the external dataset built on this file has the full
    // length of the series it replaces.
    std::ofstream(secret) << std::string(64, 'x');
    const fs::path other = folder_ / "other.h5";
    {
        File file = File::create(other);
        file.root().write_doubles("src", std::vector<double>(8, 5.0));
        file.commit();
    }
    // The position in the list is arbitrary. What matters is that the replacement has 8 elements
    // like the 8-step snapshot, so length and element type are right and only the storage differs.
    const std::string name(SimulationArrays::series_fields()[3].name);
    struct Case {
        const char* label;
        std::function<void(hid_t)> make;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"external",
         [&](hid_t arrays) {
             const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
             H5Pset_external(dcpl, secret.c_str(), 0, 64);
             create_doubles(arrays, name, 8, dcpl);
             H5Pclose(dcpl);
         },
         "keeps its data in another file"},
        {"virtual",
         [&](hid_t arrays) {
             const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
             const hsize_t length = 8;
             const hid_t space = H5Screate_simple(1, &length, nullptr);
             // Maps the whole of "/src" in the other file onto the whole dataset, so following the
             // mapping would yield eight values of 5.0.
             H5Pset_virtual(dcpl, space, other.c_str(), "/src", space);
             create_doubles(arrays, name, 8, dcpl);
             H5Sclose(space);
             H5Pclose(dcpl);
         },
         "is a virtual dataset"},
        {"sparse",
         [&](hid_t arrays) {
             const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
             // Chunked storage is allocated as chunks are written, so this dataset declares 8 * 8
             // = 64 bytes and holds none. HDF5 would otherwise fill such a gap with the fill value
             // on reading.
             const hsize_t chunk = 8;
             H5Pset_chunk(dcpl, 1, &chunk);
             H5Pset_fletcher32(dcpl);
             create_doubles(arrays, name, 8, dcpl);  // no chunk written
             H5Pclose(dcpl);
         },
         "holds 0 bytes of the 64 its length needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Writes a good snapshot again for each case, since the previous one has had its series
        // replaced.
        sylvara::write_snapshot(snapshot_path(), sample_arrays(8), sample_development());
        replace_series(snapshot_path(), name, c.make);
        const std::string message = refusal_of([&] { sylvara::read_snapshot(snapshot_path()); });
        EXPECT_NE(message.find("'/arrays/" + name + "' " + c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(snapshot_path().string()), std::string::npos) << message;
    }

    // A record that declares 3e8 steps and series of that length, never
    // written: refused before anything of that size is allocated.
    sylvara::write_snapshot(snapshot_path(), sample_arrays(2), sample_development());
    const hid_t file = H5Fopen(snapshot_path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t arrays = H5Gopen2(file, "arrays", H5P_DEFAULT);
    const std::int64_t huge = 300'000'000;
    const hid_t attribute = H5Aopen(arrays, "input_size", H5P_DEFAULT);
    // Overwrites the declared step count so that it agrees with the huge series below; otherwise a
    // plain length mismatch could be the reason for the refusal.
    H5Awrite(attribute, H5T_NATIVE_INT64, &huge);
    H5Aclose(attribute);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    // 300,000,000 elements in chunks of 1,000,000 make 300 chunks, none of which takes up space in
    // the file until it is written.
    const hsize_t chunk = 1'000'000;
    H5Pset_chunk(dcpl, 1, &chunk);
    for (const auto& field : SimulationArrays::series_fields()) {
        H5Ldelete(arrays, std::string(field.name).c_str(), H5P_DEFAULT);
        create_doubles(arrays, std::string(field.name), static_cast<hsize_t>(huge), dcpl);
    }
    H5Pclose(dcpl);
    H5Gclose(arrays);
    H5Fclose(file);
    // Confirms the premise that the file stays below 1 MiB while each series declares 300,000,000
    // * 8 = 2,400,000,000 bytes, the number looked for in the message.
    ASSERT_LT(fs::file_size(snapshot_path()), 1u << 20);
    const std::string message = refusal_of([&] { sylvara::read_snapshot(snapshot_path()); });
    EXPECT_NE(message.find("declares 2400000000 bytes of data"), std::string::npos) << message;
}

TEST_F(SnapshotTest, WritingRemovesTheTemporariesOfKilledRunsOnly) {
    const pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers or flushing the output
    // buffers it inherited from the test process.
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);  // its pid now names no process
    const fs::path stale = folder_ / (".simulation_data.pkl.tmp" + std::to_string(child) + "_0");
    // The parent process is certain to be a different process from this one, so keeping its file
    // shows that the writer spares more than its own temporaries.
    const fs::path live = folder_ / (".simulation_data.pkl.tmp" + std::to_string(getppid()) + "_0");
    for (const fs::path& p : {stale, live}) {
        std::ofstream(p) << "half a snapshot";
        // Both files are made one hour old, so age cannot explain why one is removed and the other
        // kept; the process id in the name is the only difference.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    sylvara::write_snapshot(snapshot_path(), sample_arrays(3), sample_development());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(sylvara::read_snapshot(snapshot_path()).arrays.input_size, 3);
}

}  // namespace
