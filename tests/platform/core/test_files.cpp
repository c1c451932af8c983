#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "tests/support/error_of.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::error_of;

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_files_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path folder_;
};

TEST_F(ReadFile, ReadsARegularFileWholeUpToItsLimit) {
    const std::string bytes = std::string("a\0b\n", 4) + std::string(100000, 'x');
    const fs::path path = write("data.bin", bytes);
    EXPECT_EQ(platform::read_file(path), bytes);
    EXPECT_EQ(platform::read_file(path, bytes.size()), bytes);
    EXPECT_EQ(platform::read_file(write("empty", ""), 0), "");
}

TEST_F(ReadFile, RefusesAFileLargerThanItsLimitNamingIt) {
    const fs::path path = write("big.yaml", std::string(11, 'x'));
    const std::string message = error_of<platform::IOError>([&] { platform::read_file(path, 10); });
    EXPECT_EQ(message, "'" + path.string() + "' is larger than the limit of 10 bytes for this kind of file");
}

// Whatever is not a regular file is refused by what it is, before a byte is
// read: a device that never ends, a FIFO without a writer (which would block
// a plain open for ever), a folder.
TEST_F(ReadFile, RefusesWhatIsNotARegularFileByWhatItIs) {
    const fs::path fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {"/dev/urandom", "'/dev/urandom' is not a regular file"},
        {fifo, "'" + fifo.string() + "' is not a regular file"},
        {folder_, "'" + folder_.string() + "' is a directory, not a file"},
    };
    for (const Case& c : cases) {
        // On its own thread, so that a reader that blocks fails the test
        // instead of hanging it.
        std::packaged_task<std::string()> task(
            [path = c.path] { return error_of<platform::IOError>([&] { platform::read_file(path); }); });
        auto result = task.get_future();
        std::thread(std::move(task)).detach();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.path;
        EXPECT_EQ(result.get(), c.message);
    }
}

TEST_F(ReadFile, AMissingFileIsFileNotFound) {
    for (const fs::path& path : {folder_ / "absent.yaml", folder_ / "absent" / "below.yaml"}) {
        const std::string message = error_of<platform::FileNotFoundError>([&] { platform::read_file(path); });
        EXPECT_EQ(message, "No such file or directory: '" + path.string() + "'");
    }
}

}  // namespace

namespace {

// The program folder is where the executable lies, not where the process
// stands: a change of working directory leaves it alone.
TEST(ProgramFolder, HoldsTheRunningExecutableWhateverTheWorkingDirectory) {
    const fs::path before = platform::program_folder();
    EXPECT_TRUE(before.is_absolute());
    EXPECT_TRUE(fs::exists(before / "test_platform_core")) << before;
    const fs::path cwd = fs::current_path();
    const fs::path elsewhere = test_support::fresh_test_folder("torvalin_program_folder_");
    fs::current_path(elsewhere);
    const fs::path after = platform::program_folder();
    fs::current_path(cwd);
    fs::remove_all(elsewhere);
    EXPECT_EQ(after, before);
    EXPECT_NE(after, elsewhere);
}

}  // namespace
