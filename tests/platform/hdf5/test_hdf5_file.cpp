#include "platform/hdf5/hdf5_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "tests/support/test_folder.h"

// The HDF5 library of this system keeps some buffers when it refuses a
// damaged file; those are its own, not this facility's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

namespace fs = std::filesystem;
using platform::hdf5::File;
using platform::hdf5::Group;

namespace {

class Hdf5FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("torvalin_hdf5_");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path path(const std::string& name) const { return folder_ / name; }

    // Entries of the folder, to see that no temporary file stays behind.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }

    // A small file with one dataset of each kind and attributes.
    fs::path write_sample(const std::string& name = "sample.h5") {
        const fs::path target = path(name);
        File file = File::create(target);
        Group root = file.root();
        root.set_attribute("format_version", std::int64_t{3});
        root.set_attribute("scale", 0.25);
        root.set_attribute("producer", "torvalin");
        Group series = root.create_group("series");
        series.write_doubles("z_values", std::vector<double>{1.5, -2.0, 1e-300, std::nan("")});
        series.write_int64s("a_steps", std::vector<std::int64_t>{0, -7, std::numeric_limits<std::int64_t>::max()});
        series.write_strings("names", {"VS", "", "FS (ROS active)", "µmol m⁻²"});
        series.write_doubles("empty", std::vector<double>{});
        root.write_string("note", "a\nmulti-line text");
        Group nested = series.create_group("nested");
        nested.set_attribute("count", std::int64_t{-1});
        file.commit();
        return target;
    }

    fs::path folder_;
};

TEST_F(Hdf5FileTest, RoundTripKeepsValuesTypesAndMemberOrder) {
    const fs::path target = write_sample();
    File file = File::open(target);
    Group root = file.root();
    EXPECT_EQ(root.int_attribute("format_version"), 3);
    EXPECT_DOUBLE_EQ(root.real_attribute("scale"), 0.25);
    EXPECT_EQ(root.text_attribute("producer"), "torvalin");
    EXPECT_EQ(root.read_string("note"), "a\nmulti-line text");
    EXPECT_EQ(root.member_names(), (std::vector<std::string>{"series", "note"}));

    Group series = root.group("series");
    EXPECT_EQ(series.path(), "/series");
    // Creation order, not alphabetical order.
    EXPECT_EQ(series.member_names(), (std::vector<std::string>{"z_values", "a_steps", "names", "empty", "nested"}));
    const std::vector<double> values = series.read_doubles("z_values", 4);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.0);
    EXPECT_EQ(values[2], 1e-300);
    EXPECT_TRUE(std::isnan(values[3]));
    EXPECT_EQ(series.read_int64s("a_steps"),
              (std::vector<std::int64_t>{0, -7, std::numeric_limits<std::int64_t>::max()}));
    EXPECT_EQ(series.read_strings("names"), (std::vector<std::string>{"VS", "", "FS (ROS active)", "µmol m⁻²"}));
    EXPECT_TRUE(series.read_doubles("empty", 0).empty());
    EXPECT_EQ(series.group("nested").int_attribute("count"), -1);

    EXPECT_TRUE(series.has_dataset("names"));
    EXPECT_FALSE(series.has_group("names"));
    EXPECT_TRUE(series.has_group("nested"));
    EXPECT_FALSE(series.has_member("absent"));
    EXPECT_TRUE(root.has_attribute("scale"));
    EXPECT_FALSE(root.has_attribute("absent"));
}

TEST_F(Hdf5FileTest, LargeGroupsKeepTheirMembersListableInOrder) {
    const fs::path target = path("large.h5");
    std::vector<std::string> names;
    {
        File file = File::create(target);
        Group root = file.root();
        Group many = root.create_group("many");
        for (int i = 0; i < 300; ++i) {
            names.push_back("series_" + std::to_string(299 - i));
            many.write_doubles(names.back(), std::vector<double>{static_cast<double>(i)});
        }
        for (int i = 0; i < 40; ++i) many.set_attribute("attribute_" + std::to_string(i), std::int64_t{i});
        file.commit();
    }
    File file = File::open(target);
    Group many = file.root().group("many");
    EXPECT_EQ(many.member_names(), names);
    EXPECT_EQ(many.read_doubles("series_0", 1).front(), 299.0);
    EXPECT_EQ(many.int_attribute("attribute_39"), 39);
}

TEST_F(Hdf5FileTest, NothingAppearsBeforeCommitAndAnAbandonedWriteLeavesNothing) {
    const fs::path target = path("out.h5");
    {
        File file = File::create(target);
        file.root().write_doubles("x", std::vector<double>{1.0});
        EXPECT_FALSE(fs::exists(target));
        // Dropped without commit, as when an error interrupts the writer.
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(folder_entries().empty());
}

TEST_F(Hdf5FileTest, AnAbandonedRewriteKeepsTheOldFile) {
    const fs::path target = write_sample("keep.h5");
    try {
        File file = File::create(target);
        file.root().write_doubles("x", std::vector<double>{1.0});
        file.root().write_doubles("x", std::vector<double>{2.0});  // duplicate name: refused
        FAIL() << "duplicate name accepted";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'/x'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"keep.h5"}));
    EXPECT_EQ(File::open(target).root().int_attribute("format_version"), 3);
}

TEST_F(Hdf5FileTest, CommitReplacesAnExistingFile) {
    const fs::path target = write_sample("replace.h5");
    File file = File::create(target);
    file.root().set_attribute("format_version", std::int64_t{4});
    file.commit();
    EXPECT_EQ(File::open(target).root().int_attribute("format_version"), 4);
    EXPECT_FALSE(File::open(target).root().has_member("series"));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"replace.h5"}));
}

TEST_F(Hdf5FileTest, AGroupUsedAfterCommitIsRefused) {
    File file = File::create(path("closed.h5"));
    Group root = file.root();
    file.commit();
    EXPECT_THROW(root.write_doubles("x", std::vector<double>{1.0}), platform::IOError);
    EXPECT_THROW(file.commit(), platform::IOError);
}

TEST_F(Hdf5FileTest, WritingIntoAMissingFolderIsAnIOErrorNamingThePath) {
    const fs::path target = path("no_such_folder") / "x.h5";
    try {
        File::create(target);
        FAIL();
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
}

TEST_F(Hdf5FileTest, InvalidNamesAndNulTextsAreRefusedOnWrite) {
    File file = File::create(path("names.h5"));
    Group root = file.root();
    EXPECT_THROW(root.write_doubles("a/b", std::vector<double>{1.0}), platform::ValueError);
    EXPECT_THROW(root.create_group(""), platform::ValueError);
    EXPECT_THROW(root.write_string("t", std::string("a\0b", 3)), platform::ValueError);
    EXPECT_THROW(root.write_strings("t", {std::string("a\0b", 3)}), platform::ValueError);
}

// --- refused files ------------------------------------------------------------

// What a refusal message must name: the file and the object.
void expect_refused(const std::function<void()>& read, const fs::path& file, const std::string& object,
                    const std::string& reason) {
    try {
        read();
        FAIL() << "accepted " << object;
    } catch (const platform::ValueError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(object), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
}

TEST_F(Hdf5FileTest, WrongTypeRankSizeOrKindIsRefusedNamingFileAndObject) {
    const fs::path target = write_sample();
    File file = File::open(target);
    Group root = file.root();
    Group series = root.group("series");
    struct Case {
        std::function<void()> read;
        std::string object;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {[&] { series.read_int64s("z_values"); }, "'/series/z_values'", "64-bit floats, expected 64-bit signed"},
        {[&] { series.read_doubles("a_steps"); }, "'/series/a_steps'", "64-bit integers, expected 64-bit floats"},
        {[&] { series.read_doubles("names"); }, "'/series/names'", "fixed-length texts"},
        {[&] { series.read_strings("z_values"); }, "'/series/z_values'", "expected fixed-length texts"},
        {[&] { series.read_doubles("z_values", 5); }, "'/series/z_values'", "has 4 elements, expected 5"},
        {[&] { series.read_doubles("absent"); }, "'/series/absent'", "is missing"},
        {[&] { series.read_doubles("nested"); }, "'/series/nested'", "is not a dataset"},
        {[&] { series.group("z_values"); }, "'/series/z_values'", "is not a group"},
        {[&] { root.group("absent"); }, "'/absent'", "is missing"},
        {[&] { root.read_strings("note"); }, "'/note'", "has rank 0"},
        {[&] { series.read_string("names"); }, "'/series/names'", "not a single text"},
        {[&] { root.int_attribute("scale"); }, "'scale'", "expected 64-bit signed integers"},
        {[&] { root.real_attribute("producer"); }, "'producer'", "expected 64-bit floats"},
        {[&] { root.text_attribute("missing"); }, "'missing'", "is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object + " " + c.reason);
        expect_refused(c.read, target, c.object, c.reason);
    }
}

TEST_F(Hdf5FileTest, TruncatedFilesAreRefusedAtEveryLength) {
    const fs::path target = write_sample();
    const std::string bytes = platform::read_file(target);
    // Cut at several points: inside the signature, the superblock, the
    // object headers and the data.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{4}, std::size_t{40}, std::size_t{300},
                                   bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const fs::path cut = path("cut.h5");
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
        try {
            File file = File::open(cut);
            // Should the library accept the cut file, every read must
            // still fail cleanly rather than crash.
            Group series = file.root().group("series");
            series.read_doubles("z_values");
            series.read_strings("names");
            ADD_FAILURE() << "truncated file read whole";
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(cut.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(Hdf5FileTest, DamagedBytesAreRefusedOrReadNeverACrash) {
    // A byte changed anywhere: in checksummed metadata the file is refused;
    // in data it may read with other values, but nothing crashes.
    const fs::path target = write_sample();
    const std::string bytes = platform::read_file(target);
    const fs::path damaged = path("damaged.h5");
    int refused = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        std::string copy = bytes;
        copy[at] = static_cast<char>(copy[at] ^ 0x5A);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc).write(copy.data(),
                                                                          static_cast<std::streamsize>(copy.size()));
        try {
            File file = File::open(damaged);
            Group root = file.root();
            root.int_attribute("format_version");
            root.text_attribute("producer");
            root.read_string("note");
            Group series = root.group("series");
            for (const std::string& name : series.member_names()) {
                if (series.has_group(name)) continue;
                if (name == "a_steps") series.read_int64s(name);
                else if (name == "names") series.read_strings(name);
                else series.read_doubles(name);
            }
            series.group("nested").int_attribute("count");
        } catch (const platform::Error&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(Hdf5FileTest, ForeignFilesAreRefusedAsNotHdf5) {
    const fs::path text = path("simulation_data.pkl");
    std::ofstream(text) << "\x80\x04\x95 this is a pickle, not HDF5\n";
    expect_refused([&] { File::open(text); }, text, "", "not an HDF5 file");
    const fs::path empty = path("empty.h5");
    std::ofstream{empty};
    expect_refused([&] { File::open(empty); }, empty, "", "not an HDF5 file");
}

TEST_F(Hdf5FileTest, MissingFileAndFolderAreReportedByKind) {
    EXPECT_THROW(File::open(path("absent.h5")), platform::FileNotFoundError);
    EXPECT_THROW(File::open(folder_), platform::IOError);
}

TEST_F(Hdf5FileTest, AnHdf5FileOfAnotherShapeIsRefusedObjectByObject) {
    // A valid HDF5 file written by someone else: the same names, other kinds.
    const fs::path target = path("other.h5");
    {
        File file = File::create(target);
        Group root = file.root();
        root.write_doubles("series", std::vector<double>{1.0});
        root.set_attribute("format_version", "three");
        file.commit();
    }
    File file = File::open(target);
    expect_refused([&] { file.root().group("series"); }, target, "'/series'", "is not a group");
    expect_refused([&] { file.root().int_attribute("format_version"); }, target, "'format_version'",
                   "fixed-length texts");
}

}  // namespace
