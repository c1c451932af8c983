/*
 * Exercises `File` and `Group` against real HDF5 files on disk, in three strands: values written
 * and committed come back unchanged, an uncommitted or failed write leaves the folder as it was,
 * and files that are damaged, foreign or unusually stored are refused with a message naming the
 * cause. The fixture gives each test its own folder and can write a sample file, which tests
 * reopen, cut, corrupt or extend through the HDF5 C API. A file has to be committed before it can
 * be opened for reading. The library's count of open objects is process-wide, so a test that
 * expects zero must first let its `File` and `Group` objects go out of scope.
 */
#include "platform/hdf5/hdf5_file.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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

// Opens a committed file with the HDF5 C API for writing, to add what this
// layer never writes itself (as a file made elsewhere would hold it).
void edit_with_c_api(const fs::path& file, const std::function<void(hid_t)>& edit) {
    // The callback must close every id it opens: by default `H5Fclose` succeeds while such ids
    // exist, but the library then keeps the file open behind them. A failed `ASSERT` returns from
    // this helper only, so the calling test carries on.
    const hid_t id = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(id, 0) << file;
    edit(id);
    ASSERT_GE(H5Fclose(id), 0);
}

// A 1-D float64 dataset of `values` with the given creation properties.
void add_doubles(hid_t location, const char* name, const std::vector<double>& values, hid_t dcpl = H5P_DEFAULT,
                 bool write = true) {
    // With the default creation properties the dataset is contiguous and has no filters. Passing
    // `write` as false leaves it without stored bytes, because HDF5 allocates contiguous space
    // only at the first write.
    const hsize_t dims[1] = {values.size()};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t dataset = H5Dcreate2(location, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(dataset, 0) << name;
    if (write) {
        ASSERT_GE(H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    H5Dclose(dataset);
    H5Sclose(space);
}

// HDF5 objects of any file still open in the library.
ssize_t open_hdf5_objects() { return H5Fget_obj_count(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_ALL); }

// Fixture that gives each test a folder of its own, so checks on the folder's whole contents see
// only what that test created. `folder_` is empty until `SetUp` has run.
class Hdf5FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("torvalin_hdf5_");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path path(const std::string& name) const { return folder_ / name; }

    // Entries of the folder, to see that no temporary file stays behind.
    std::vector<std::string> folder_entries() const {
        // The order of directory iteration is unspecified, so comparing this list with a literal
        // is dependable only for folders holding at most one entry, as the callers do.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }

    // A small file with one dataset of each kind and attributes.
    fs::path write_sample(const std::string& name = "sample.h5") {
        // The path is returned only after `commit`, so callers can reopen the file at once. The
        // groups are declared after `file` and therefore destroyed before it.
        const fs::path target = path(name);
        File file = File::create(target);
        Group root = file.root();
        root.set_attribute("format_version", std::int64_t{3});
        root.set_attribute("scale", 0.25);
        root.set_attribute("producer", "torvalin");
        Group series = root.create_group("series");
        // `z_values` is created before `a_steps`, so creation order differs from alphabetical
        // order and a reader that sorted its members would be noticed. The NaN makes plain `==`
        // useless for comparing this dataset as a whole.
        series.write_doubles("z_values", std::vector<double>{1.5, -2.0, 1e-300, std::nan("")});
        // The largest int64, 2^63 - 1, has no exact double; a detour through floating point would
        // turn it into 2^63, so it comes back intact only if kept as an integer.
        series.write_int64s("a_steps", std::vector<std::int64_t>{0, -7, std::numeric_limits<std::int64_t>::max()});
        // The texts differ in length, one is empty, and the last takes 12 bytes for its 8
        // characters in UTF-8. A width counted in characters, or an empty entry dropped on the
        // way, would show up on reading.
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
    // The three root attributes do not appear here: `member_names` lists only the group and the
    // dataset, in the order they were created.
    EXPECT_EQ(root.member_names(), (std::vector<std::string>{"series", "note"}));

    Group series = root.group("series");
    EXPECT_EQ(series.path(), "/series");
    // Creation order, not alphabetical order.
    EXPECT_EQ(series.member_names(), (std::vector<std::string>{"z_values", "a_steps", "names", "empty", "nested"}));
    // The second argument is the length the caller expects. A different stored length is refused,
    // as the case asking for 5 of these 4 values shows further down.
    const std::vector<double> values = series.read_doubles("z_values", 4);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.0);
    EXPECT_EQ(values[2], 1e-300);
    // NaN compares unequal to itself, so this element needs `isnan` while the others are compared
    // exactly.
    EXPECT_TRUE(std::isnan(values[3]));
    EXPECT_EQ(series.read_int64s("a_steps"),
              (std::vector<std::int64_t>{0, -7, std::numeric_limits<std::int64_t>::max()}));
    EXPECT_EQ(series.read_strings("names"), (std::vector<std::string>{"VS", "", "FS (ROS active)", "µmol m⁻²"}));
    EXPECT_TRUE(series.read_doubles("empty", 0).empty());
    EXPECT_EQ(series.group("nested").int_attribute("count"), -1);

    // The `has_` queries answer false for a member of another kind or an absent name instead of
    // throwing, so callers can probe before they read.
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
        // By default HDF5 moves a group's links, and an object's attributes, from compact to dense
        // storage once there are more than 8. The 300 members and 40 attributes go well past that,
        // unlike the small sample file.
        Group many = root.create_group("many");
        for (int i = 0; i < 300; ++i) {
            // Names count down while values count up: `i` = 0 writes `series_299` with 0.0, and
            // `i` = 299 writes `series_0` with 299.0, the value checked after reopening. Creation
            // order is thus the reverse of the numbering.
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
        // The inner block ends the life of `file` without a commit, so the checks after it see
        // what its destruction leaves. The second check covers the whole folder, which would also
        // reveal a temporary file under another name.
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
        // The exception unwinds `file` before the handler runs, so the folder and handle checks
        // after the `try` see the state after clean-up. The message has to give the full object
        // path, `/x`, and not just the bare name.
        file.root().write_doubles("x", std::vector<double>{2.0});  // duplicate name: refused
        FAIL() << "duplicate name accepted";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'/x'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"keep.h5"}));
    // The temporary `File` lives until the end of this statement, so it is already closed when the
    // open objects are counted on the next line.
    EXPECT_EQ(File::open(target).root().int_attribute("format_version"), 3);
    EXPECT_EQ(open_hdf5_objects(), 0);
}

TEST_F(Hdf5FileTest, AFullDiskFailsTheCommitCleanlyAndKeepsTheOldFile) {
    // A file size limit stands in for a full disk: writes past it fail with
    // EFBIG. The child exits normally, through the library's termination,
    // which a file left open after a failed write crashes.
    const fs::path target = write_sample("keep.h5");
    const std::string before = platform::read_file(target);
    // 200,000 doubles take 1,600,000 bytes, more than the largest limit of 1,500,000, so no limit
    // in the list lets the write finish. The smaller limits make it fail at earlier points, down
    // to the very first byte.
    const std::vector<double> values(200'000, 0.5);
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1000}, rlim_t{100'000}, rlim_t{1'500'000}}) {
        SCOPED_TRACE(limit);
        // The limit holds for the captured stderr too, so the child tells
        // its outcome by its exit status: 0 for the expected refusal.
        const auto write_past_the_limit = [&] {
            // By default SIGXFSZ ends the process. Ignoring it makes the write return EFBIG, which
            // the layer can then report as an `IOError`.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size_limit{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size_limit);
            // Exit codes: 0 is the expected refusal, 1 a commit that went through, 2 an `IOError`
            // whose message lacks the target path or the system's reason, and 3 HDF5 objects still
            // open, which overrides the others.
            int status = 1;  // committed
            try {
                File file = File::create(target);
                Group root = file.root();
                root.set_attribute("format_version", std::int64_t{4});
                root.create_group("g").write_doubles("big", values);
                file.commit();
            } catch (const platform::IOError& e) {
                const std::string message = e.what();
                status = message.find("'" + target.string() + "'") != std::string::npos &&
                                 message.find("File too large") != std::string::npos
                             ? 0
                             : 2;
            }
            // `file` and `root` were destroyed when their `try` block was left, so anything
            // counted here was left open by the failed write. `std::exit` runs the exit handlers,
            // HDF5's own shutdown among them, which `_exit` would skip.
            std::exit(open_hdf5_objects() == 0 ? status : 3);
        };
        // The statement runs in a child process, so the ignored signal and the size limit never
        // reach the parent. The next round can therefore set a higher limit, and the checks below
        // can read the folder normally.
        EXPECT_EXIT(write_past_the_limit(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(platform::read_file(target), before);
        EXPECT_EQ(folder_entries(), (std::vector<std::string>{"keep.h5"}));
    }
}

TEST_F(Hdf5FileTest, CommitReplacesAnExistingFile) {
    const fs::path target = write_sample("replace.h5");
    // The new file starts empty instead of extending the old one: after the commit the old
    // `series` group is gone and only the new attribute remains.
    File file = File::create(target);
    file.root().set_attribute("format_version", std::int64_t{4});
    file.commit();
    EXPECT_EQ(File::open(target).root().int_attribute("format_version"), 4);
    EXPECT_FALSE(File::open(target).root().has_member("series"));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"replace.h5"}));
}

TEST_F(Hdf5FileTest, AGroupUsedAfterCommitIsRefused) {
    File file = File::create(path("closed.h5"));
    // The group is taken before the commit and outlives it. Committing ends writing for groups
    // already handed out as well as for the file, so both the late write and the second commit
    // throw `IOError`.
    Group root = file.root();
    file.commit();
    EXPECT_THROW(root.write_doubles("x", std::vector<double>{1.0}), platform::IOError);
    EXPECT_THROW(file.commit(), platform::IOError);
}

TEST_F(Hdf5FileTest, WritingIntoAMissingFolderIsAnIOErrorNamingThePath) {
    const fs::path target = path("no_such_folder") / "x.h5";
    try {
        // The error has to come from `create` itself, before anything is written, so a caller
        // learns of a bad path before spending work on the contents.
        File::create(target);
        FAIL();
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
}

TEST_F(Hdf5FileTest, InvalidNamesAndNulTextsAreRefusedOnWrite) {
    File file = File::create(path("names.h5"));
    Group root = file.root();
    // HDF5 uses the slash to separate the steps of a path, so a member name containing one would
    // be read back as a member of a group `a`.
    EXPECT_THROW(root.write_doubles("a/b", std::vector<double>{1.0}), platform::ValueError);
    EXPECT_THROW(root.create_group(""), platform::ValueError);
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone, it
    // would stop at the NUL and hold just `a`, which is a valid text.
    EXPECT_THROW(root.write_string("t", std::string("a\0b", 3)), platform::ValueError);
    EXPECT_THROW(root.write_strings("t", {std::string("a\0b", 3)}), platform::ValueError);
}

// --- refused files ------------------------------------------------------------

// What a refusal message must name: the file and the object.
void expect_refused(const std::function<void()>& read, const fs::path& file, const std::string& object,
                    const std::string& reason) {
    // Only `ValueError` counts as a refusal. Any other exception leaves this helper and fails the
    // test, so an I/O error cannot pass for a rejected file. The three searches are separate,
    // leaving the rest of the message free to change.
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
    // A scalar text, as files written before texts were checksummed hold.
    edit_with_c_api(target, [](hid_t id) {
        // `H5T_C_S1` is a predefined type that cannot be modified, hence the copy. Size 3 is
        // exactly the length of `old`, so the stored text has no room for a terminator and a
        // reader must take its length from the type.
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, 3);
        H5Tset_cset(type, H5T_CSET_UTF8);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t dataset = H5Dcreate2(id, "scalar_note", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, "old");
        H5Dclose(dataset);
        H5Sclose(space);
        H5Tclose(type);
    });
    File file = File::open(target);
    // `read_string` accepts this rank 0 dataset, while `read_strings` refuses it in the cases
    // below because it expects a list.
    EXPECT_EQ(file.root().read_string("scalar_note"), "old");
    Group root = file.root();
    Group series = root.group("series");
    struct Case {
        std::function<void()> read;
        std::string object;
        std::string reason;
    };
    // The lambdas capture `series` and `root` by reference, so both, and the open file, must
    // outlive the loop. Datasets and groups are expected under their full path, such as
    // `/series/z_values`, while attributes are matched by their name alone.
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
        {[&] { root.read_strings("scalar_note"); }, "'/scalar_note'", "has rank 0"},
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
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before `File::open` reads them. Truncating replaces the cut file of the previous
        // round.
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
        try {
            File file = File::open(cut);
            // Should the library accept the cut file, every read must
            // still fail cleanly rather than crash.
            Group series = file.root().group("series");
            series.read_doubles("z_values");
            series.read_strings("names");
            // `ADD_FAILURE` records the failure without returning, so the remaining lengths are
            // still tried.
            ADD_FAILURE() << "truncated file read whole";
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(cut.string()), std::string::npos) << e.what();
        }
    }
}

// Everything the sample holds, read back as one text (floats by their bits).
std::string read_sample(const fs::path& target) {
    // Flattens the sample into one string so that two files can be compared with a single `==`.
    // Floats go in as raw bytes, which lets the NaN compare equal to itself and reveals a change
    // in any bit.
    File file = File::open(target);
    Group root = file.root();
    std::string out = std::to_string(root.int_attribute("format_version")) + "|" + root.text_attribute("producer") +
                      "|" + root.read_string("note");
    const double scale = root.real_attribute("scale");
    out.append(reinterpret_cast<const char*>(&scale), sizeof scale);
    Group series = root.group("series");
    // Walking the listed names, instead of a fixed set, makes a lost, renamed or reordered member
    // change the text too.
    for (const std::string& name : series.member_names()) {
        out += "|" + name + ":";
        if (series.has_group(name)) {
            out += std::to_string(series.group(name).int_attribute("count"));
        } else if (name == "a_steps") {
            for (std::int64_t v : series.read_int64s(name)) out += std::to_string(v) + ",";
        } else if (name == "names") {
            for (const std::string& v : series.read_strings(name)) out += v + ",";
        } else {
            // This branch takes the members not handled above, `z_values` and `empty`; the latter
            // adds its name but no bytes.
            const std::vector<double> values = series.read_doubles(name);
            out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
        }
    }
    return out;
}

TEST_F(Hdf5FileTest, ADamagedByteAnywhereIsRefusedOrChangesNothing) {
    // Metadata and data both carry checksums: a changed byte is either
    // refused or lies where nothing is read from.
    const fs::path target = write_sample();
    const std::string original = read_sample(target);
    const std::string bytes = platform::read_file(target);
    const fs::path damaged = path("damaged.h5");
    int refused = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string copy = bytes;
        // XOR with a non-zero constant changes the byte whatever its value, so no round tests an
        // undamaged copy. Each round starts again from `bytes`, so exactly one byte differs.
        copy[at] = static_cast<char>(copy[at] ^ 0x5A);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc).write(copy.data(),
                                                                          static_cast<std::streamsize>(copy.size()));
        try {
            EXPECT_EQ(read_sample(damaged), original) << "byte " << at << " changed a value unseen";
        } catch (const platform::Error&) {
            ++refused;
        }
    }
    // Without this the test would also pass if no damage were ever noticed because the altered
    // bytes were never read.
    EXPECT_GT(refused, 0);
}

TEST_F(Hdf5FileTest, DamagedDataIsRefusedNamingTheDataset) {
    const fs::path target = path("data.h5");
    const std::vector<double> values(500, 1234.5678);
    {
        File file = File::create(target);
        Group root = file.root();
        root.create_group("g").write_doubles("series", values);
        file.commit();
    }
    std::string bytes = platform::read_file(target);
    // The first 64 bytes, eight doubles, serve to find where the 4,000 bytes of data begin in the
    // file.
    const std::string pattern(reinterpret_cast<const char*>(values.data()), 64);
    const std::size_t at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    // Byte 100 of the data lies in the element at index 12 (100 / 8 = 12, remainder 4), so one
    // flipped bit damages a value and leaves the metadata alone. `File::open` must therefore still
    // succeed, and the refusal comes only when the dataset is read.
    bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 1);
    std::ofstream(target, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                    static_cast<std::streamsize>(bytes.size()));
    File file = File::open(target);
    expect_refused([&] { file.root().group("g").read_doubles("series"); }, target, "'/g/series'", "Fletcher32");
}

TEST_F(Hdf5FileTest, ForeignFilesAreRefusedAsNotHdf5) {
    const fs::path text = path("simulation_data.pkl");
    std::ofstream(text) << "\x80\x04\x95 this is a pickle, not HDF5\n";
    expect_refused([&] { File::open(text); }, text, "", "not an HDF5 file");
    const fs::path empty = path("empty.h5");
    std::ofstream{empty};
    expect_refused([&] { File::open(empty); }, empty, "", "not an HDF5 file");
    // The library's oldest format, whose structures carry no checksums.
    const fs::path old_format = path("old.h5");
    // Default access properties make HDF5 write superblock version 0, the format this refusal
    // names.
    const hid_t id = H5Fcreate(old_format.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    add_doubles(id, "x", {1.0, 2.0});
    H5Fclose(id);
    expect_refused([&] { File::open(old_format); }, old_format, "", "older HDF5 format (superblock version 0)");
}

// Datasets kept other than this layer writes them: their data elsewhere,
// through other filters, or not there at all.
TEST_F(Hdf5FileTest, DataNotStoredWholeInsideTheFileIsRefused) {
    const fs::path target = write_sample();
    const fs::path outside = path("outside.txt");
    std::ofstream(outside) << "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:\n";
    const fs::path source = path("source.h5");
    {
        File file = File::create(source);
        file.root().write_doubles("src", std::vector<double>(10, 7.0));
        file.commit();
    }
    const std::vector<double> ten(10, 1.0);
    edit_with_c_api(target, [&](hid_t id) {
        const hid_t root = H5Gopen2(id, "/", H5P_DEFAULT);
        hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        // The 80 bytes are ten doubles of 8 bytes each. The dataset is created without writing,
        // since a write would go into the outside file.
        H5Pset_external(dcpl, outside.c_str(), 0, 80);
        add_doubles(root, "external", ten, dcpl, false);
        H5Pclose(dcpl);

        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        const hsize_t dims[1] = {10};
        const hid_t space = H5Screate_simple(1, dims, nullptr);
        // The same dataspace describes both sides, so all ten elements of `/src` map one to one
        // onto the virtual dataset. It is left unwritten because a write would pass through to the
        // source file.
        H5Pset_virtual(dcpl, space, source.c_str(), "/src", space);
        add_doubles(root, "virtual", ten, dcpl, false);
        H5Sclose(space);
        H5Pclose(dcpl);

        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_layout(dcpl, H5D_COMPACT);
        add_doubles(root, "compact", ten, dcpl);
        H5Pclose(dcpl);

        const hsize_t chunk[1] = {5};
        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        // HDF5 applies filters only to chunked data, so compression needs a chunk size; ten
        // elements in chunks of 5 make two chunks.
        H5Pset_chunk(dcpl, 1, chunk);
        H5Pset_deflate(dcpl, 6);
        add_doubles(root, "deflated", ten, dcpl);
        H5Pclose(dcpl);

        // Chunks wider than the dataset (possible when it may grow).
        const hsize_t wide[1] = {64}, ten_dims[1] = {10}, unlimited[1] = {H5S_UNLIMITED};
        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 1, wide);
        // `add_doubles` makes only fixed-size dataspaces, for which HDF5 refuses chunks of 64 over
        // a length of 10, so this dataset is built by hand.
        const hid_t growing = H5Screate_simple(1, ten_dims, unlimited);
        const hid_t wide_chunks = H5Dcreate2(root, "wide_chunks", H5T_IEEE_F64LE, growing, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        H5Dwrite(wide_chunks, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, ten.data());
        H5Dclose(wide_chunks);
        H5Sclose(growing);
        H5Pclose(dcpl);

        // Declared far beyond the file and never written: a sparse dataset.
        const hsize_t huge_chunk[1] = {1'000'000};
        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        // The length declared below is 300,000,000 elements of 8 bytes, the 2,400,000,000 bytes
        // quoted in the expected message. Chunks are allocated as they are written, so the file
        // itself stays small.
        H5Pset_chunk(dcpl, 1, huge_chunk);
        H5Pset_fletcher32(dcpl);
        const hsize_t huge[1] = {300'000'000};
        const hid_t huge_space = H5Screate_simple(1, huge, nullptr);
        H5Dclose(H5Dcreate2(root, "sparse", H5T_IEEE_F64LE, huge_space, H5P_DEFAULT, dcpl, H5P_DEFAULT));
        H5Sclose(huge_space);
        H5Pclose(dcpl);

        // Contiguous, never written: no bytes stored.
        add_doubles(root, "unwritten", ten, H5P_DEFAULT, false);

        // 1000 elements in chunks of 100, only the first chunk written;
        // the padding makes the file large enough for its declared length.
        add_doubles(root, "padding", std::vector<double>(4000, 2.0));
        // The padding takes 32,000 bytes, more than the 8,000 that `partial` declares, so a
        // comparison with the file size alone cannot catch it. Only the 800 bytes stored for its
        // first chunk give it away.
        const hsize_t part_chunk[1] = {100};
        dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, 1, part_chunk);
        const hsize_t thousand[1] = {1000};
        const hid_t part_space = H5Screate_simple(1, thousand, nullptr);
        const hid_t partial = H5Dcreate2(root, "partial", H5T_IEEE_F64LE, part_space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        const hsize_t start[1] = {0}, count[1] = {100};
        // The selection limits the file side of the write to elements 0 to 99, and `memory`
        // describes a matching buffer of 100. Without it the library would expect 1,000 values
        // from `first`.
        H5Sselect_hyperslab(part_space, H5S_SELECT_SET, start, nullptr, count, nullptr);
        const hid_t memory = H5Screate_simple(1, count, nullptr);
        const std::vector<double> first(100, 3.0);
        H5Dwrite(partial, H5T_NATIVE_DOUBLE, memory, part_space, H5P_DEFAULT, first.data());
        H5Sclose(memory);
        H5Dclose(partial);
        H5Sclose(part_space);
        H5Pclose(dcpl);
        H5Gclose(root);
    });
    struct Case {
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"external", "keeps its data in another file"},
        {"virtual", "is a virtual dataset"},
        {"compact", "compact layout"},
        {"deflated", "filter other than the Fletcher-32 checksum"},
        {"wide_chunks", "chunks of another shape"},
        {"sparse", "declares 2400000000 bytes of data, more than the"},
        {"unwritten", "holds 0 bytes of the 80 its length needs"},
        {"partial", "bytes of the 8000 its length needs"},
    };
    {
        // The block closes the file before the open objects are counted, so that count shows
        // whether any of the refused reads left a handle behind.
        File file = File::open(target);
        Group root = file.root();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expect_refused([&] { root.read_doubles(c.name); }, target, "'/" + c.name + "'", c.reason);
        }
        // The file's own datasets still read, the same one more than once.
        EXPECT_EQ(root.read_doubles("padding").size(), 4000u);
        EXPECT_EQ(root.read_doubles("padding").size(), 4000u);
    }
    EXPECT_EQ(open_hdf5_objects(), 0);
}

TEST_F(Hdf5FileTest, MissingFileAndFolderAreReportedByKind) {
    // An absent path has its own error type, so callers can tell it from a path that exists but
    // cannot be opened as a file.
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
    // Opening succeeds because the container itself is valid. A mismatch in kind or type is found
    // only when the object concerned is accessed, so callers must expect refusals after `open` as
    // well.
    File file = File::open(target);
    expect_refused([&] { file.root().group("series"); }, target, "'/series'", "is not a group");
    expect_refused([&] { file.root().int_attribute("format_version"); }, target, "'format_version'",
                   "fixed-length texts");
}

}  // namespace
