#include "platform/core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_files_"); }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path touch(const std::string& name, bool old = true) const {
        const fs::path file = folder_ / name;
        std::ofstream(file) << "partial snapshot";
        if (old) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        return file;
    }

    fs::path folder_;
};

// A process id that no process has: a child that has exited and been reaped.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(FilesTest, AtomicWriteNeverFollowsALinkPlantedAtATemporaryName) {
    const fs::path target = folder_ / "results.csv";
    // The next temporary names this process would pick, each a dangling
    // link to a file elsewhere: writing through one would create it.
    const std::string probe = platform::temporary_sibling(target).filename().string();
    const std::size_t underscore = probe.rfind('_');
    const unsigned next = static_cast<unsigned>(std::stoul(probe.substr(underscore + 1))) + 1;
    for (unsigned n = next; n < next + 50; ++n)
        fs::create_symlink(folder_ / ("elsewhere_" + std::to_string(n)),
                           folder_ / (probe.substr(0, underscore + 1) + std::to_string(n)));
    platform::write_file_atomically(target, "a,b\r\n");
    EXPECT_EQ(platform::read_file(target), "a,b\r\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().rfind("elsewhere_", 0), std::string::npos) << entry.path();
}

TEST_F(FilesTest, AFailedAtomicWriteLeavesTheTargetAndNoTemporary) {
    const fs::path target = folder_ / "no_folder" / "x.yaml";
    EXPECT_THROW(platform::write_file_atomically(target, "x"), platform::IOError);
    const fs::path over_folder = folder_ / "sub";
    fs::create_directories(over_folder / "inner");
    try {
        platform::write_file_atomically(over_folder, "x");  // rename over a non-empty folder fails
        FAIL();
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find(over_folder.string()), std::string::npos) << e.what();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sub"});
}

TEST_F(FilesTest, OnlyTheStaleTemporariesOfDeadWritersAreRemoved) {
    const fs::path target = folder_ / "simulation_data.pkl";
    const std::string dead = std::to_string(dead_pid());
    const std::string prefix = ".simulation_data.pkl.tmp";
    const std::vector<std::string> removed = {prefix + dead + "_0", prefix + dead + "_17"};
    const std::vector<std::string> kept = {
        prefix + std::to_string(getpid()) + "_0",   // this process
        prefix + std::to_string(getppid()) + "_0",  // a running one
        prefix + "1_0",                             // init, running (perhaps another user's)
        prefix + dead + "_",                        // not the pattern exactly
        prefix + dead + "_01",
        prefix + "0" + dead + "_0",
        prefix + dead + "_0x",
        prefix + dead,
        prefix + "0_0",   // kill(0) would probe the process group
        prefix + "-1_0",  // and kill(-1) every process
        prefix + "99999999999_0",
        "simulation_data.pkl.tmp" + dead + "_0",
        ".other.pkl.tmp" + dead + "_0",
        ".simulation_data.pkl.tmp" + dead + "_0.bak",
        "simulation_data.pkl",
    };
    for (const std::string& name : removed) touch(name);
    for (const std::string& name : kept) touch(name);
    // Named as a stale temporary but a link, a folder, or written just now.
    const fs::path victim = touch("victim.txt");
    fs::create_symlink(victim, folder_ / (prefix + dead + "_1"));
    // The link itself as old as a stale temporary, so only its kind keeps it.
    const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 300, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / (prefix + dead + "_1")).c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
    fs::create_directory(folder_ / (prefix + dead + "_2"));
    const fs::path recent = touch(prefix + dead + "_3", false);

    EXPECT_EQ(platform::remove_stale_temporaries(target), removed.size());
    for (const std::string& name : removed) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    EXPECT_TRUE(fs::is_symlink(folder_ / (prefix + dead + "_1")));
    EXPECT_EQ(platform::read_file(victim), "partial snapshot");
    EXPECT_TRUE(fs::is_directory(folder_ / (prefix + dead + "_2")));
    EXPECT_TRUE(fs::exists(recent));

    // Once it has lain untouched for a while, the recent one goes too.
    fs::last_write_time(recent, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    EXPECT_EQ(platform::remove_stale_temporaries(target), 1u);
    EXPECT_FALSE(fs::exists(recent));
    // A folder that cannot be listed is no error.
    EXPECT_EQ(platform::remove_stale_temporaries(folder_ / "absent" / "simulation_data.pkl"), 0u);
}

// Past the file-size limit a write kills the process with SIGXFSZ, unless
// the signal is set aside; then the writer fails naming its file and
// removes its temporary.
TEST_F(FilesTest, PastTheFileSizeLimitAWriteFailsInsteadOfKilling) {
    const fs::path target = folder_ / "big.csv";
    const auto write_past_the_limit = [&](bool set_aside) {
        std::signal(SIGXFSZ, SIG_DFL);
        if (set_aside) platform::ignore_file_size_signal();
        const rlimit limit{1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            platform::write_file_atomically(target, std::string(4096, 'x'));
        } catch (const platform::IOError& e) {
            const std::string message = e.what();
            std::exit(message == "Cannot write file: '" + target.string() + "': File too large" ? 0 : 2);
        }
        std::exit(1);
    };
    EXPECT_EXIT(write_past_the_limit(false), ::testing::KilledBySignal(SIGXFSZ), "");
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    EXPECT_EXIT(write_past_the_limit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
