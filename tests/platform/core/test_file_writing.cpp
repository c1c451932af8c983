/*
 * Checks how files get written, cleaned up and removed in a folder that other processes or planted
 * links may disturb, using real files, links, child processes and resource limits. Each test
 * starts in its own fresh folder, sets up a hostile or failing state there, calls the platform
 * functions, then lists the folder to see what was left behind. The functions are exercised both
 * by path and through an open folder handle, which must keep working on the folder it opened even
 * when the path comes to name another. Work that changes signal handling or the file-size limit
 * runs in child processes, so the test runner keeps its own settings.
 */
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
#include "tests/support/file_size_limit.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// The test framework builds a new fixture object for every test, so no test sees another's files.
// Removing the folder at the end deletes links as links and never reaches through them.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_files_"); }
    void TearDown() override { fs::remove_all(folder_); }

    // The fixed contents let a test prove later that a file was left alone. The name may include a
    // sub-folder, which has to exist already: the stream would fail silently, and setting the time
    // would then throw.
    fs::path touch(const std::string& name, bool old = true) const {
        const fs::path file = folder_ / name;
        std::ofstream(file) << "partial snapshot";
        // Five minutes back is old enough to count as stale; passing false keeps the current time,
        // for a file that a writer might still be busy with.
        if (old) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        return file;
    }

    fs::path folder_;
};

// A process id that no process has: a child that has exited and been reaped.
pid_t dead_pid() {
    // The child leaves through _exit so that it runs none of the exit handlers or buffered output
    // inherited from the test runner. Waiting for it matters: until it is reaped, an exited child
    // still holds its process id and would look alive to a probe.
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
    // Asking for a name uses up one number, so the writer's next one is higher by one. If the
    // probe ends in _7, next is 8 and the loop plants links at _8 through _57, leaving room for a
    // writer that tries several names.
    const std::size_t underscore = probe.rfind('_');
    const unsigned next = static_cast<unsigned>(std::stoul(probe.substr(underscore + 1))) + 1;
    for (unsigned n = next; n < next + 50; ++n)
        fs::create_symlink(folder_ / ("elsewhere_" + std::to_string(n)),
                           folder_ / (probe.substr(0, underscore + 1) + std::to_string(n)));
    platform::write_file_atomically(target, "a,b\r\n");
    EXPECT_EQ(platform::read_file(target), "a,b\r\n");
    // The status is taken without following links, so a planted link renamed onto the target would
    // show up as a link and fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    // Searching backwards from position 0 tests for a prefix. The links themselves carry the
    // temporary names, so an entry starting with elsewhere_ can only be a file created through one
    // of them.
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().rfind("elsewhere_", 0), std::string::npos) << entry.path();
}

TEST_F(FilesTest, AFailedAtomicWriteLeavesTheTargetAndNoTemporary) {
    // The parent folder does not exist, so the write fails before any temporary can be made; the
    // second case below fails at the last step instead, when the temporary is already written.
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
    // Finding only sub shows both that the temporary of the failed rename is gone and that the
    // missing parent folder was not created along the way.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sub"});
}

TEST_F(FilesTest, OnlyTheStaleTemporariesOfDeadWritersAreRemoved) {
    const fs::path target = folder_ / "simulation_data.pkl";
    const std::string dead = std::to_string(dead_pid());
    const std::string prefix = ".simulation_data.pkl.tmp";
    const std::vector<std::string> removed = {prefix + dead + "_0", prefix + dead + "_17"};
    // Every name here is given an old time as well, so age cannot be what saves it: it must be the
    // process id, the exact spelling or the target's name. For example, _01 and a process id with
    // a leading zero are not how a number is printed, and 99999999999 does not fit a 32-bit
    // process id.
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
    // The link's target keeps its contents, so the sweep neither removed nor emptied what the link
    // points to.
    EXPECT_EQ(platform::read_file(victim), "partial snapshot");
    EXPECT_TRUE(fs::is_directory(folder_ / (prefix + dead + "_2")));
    EXPECT_TRUE(fs::exists(recent));

    // Once it has lain untouched for a while, the recent one goes too.
    fs::last_write_time(recent, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    // The count is exactly one because everything kept by the first sweep must survive this one
    // too. Together the two sweeps place the staleness limit somewhere between just written and
    // two minutes.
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
    // Runs only inside the child that EXPECT_EXIT starts, so the signal and limit changes end with
    // it. The exit code tells the outcomes apart: 0 for the exact expected message, 2 for another
    // message, 1 if the write did not fail.
    const auto write_past_the_limit = [&](bool set_aside) {
        // An ignored signal stays ignored across fork, so the default is restored first; otherwise
        // a runner started with SIGXFSZ ignored would survive the case that must be killed.
        std::signal(SIGXFSZ, SIG_DFL);
        if (set_aside) platform::ignore_file_size_signal();
        // The soft limit is 1024 bytes and the write is 4096. The system may accept the first 1024
        // bytes, and the attempt to go beyond them raises the signal or, when that is ignored,
        // fails with EFBIG.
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
    // A killed writer has no chance to clean up, so its leftovers are cleared here; otherwise the
    // check for an empty folder after the second run would blame the wrong writer.
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    EXPECT_EXIT(write_past_the_limit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(folder_));
}

// ---- Open folders -------------------------------------------------------------

TEST_F(FilesTest, ASubFolderIsCreatedOrReusedAndALinkOrAFileAtItsNameIsRefused) {
    const fs::path elsewhere = folder_ / "elsewhere";
    // Each case puts something different at the sub-folder's name before it is opened. The lambdas
    // capture nothing, which is what lets them convert to plain function pointers, so both paths
    // are passed in.
    const struct {
        const char* what;
        void (*prepare)(const fs::path& at, const fs::path& elsewhere);
        const char* error;  // none: the folder is opened
    } cases[] = {
        {"absent", [](const fs::path&, const fs::path&) {}, nullptr},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, nullptr},
        {"a link to a folder elsewhere",
         [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to, at); }, "is a symbolic link"},
        {"a dangling link",
         [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to / "gone", at); },
         "is a symbolic link"},
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }, "is a file, not a folder"},
    };
    const platform::OpenFolder parent = platform::OpenFolder::open(folder_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = folder_ / "Thermal_Time";
        // Whatever the previous case left is removed first, a link as a link, and the folder
        // elsewhere is made anew so that anything found in it comes from the current case.
        fs::remove_all(at);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        c.prepare(at, elsewhere);
        // Stays empty when both the opening and the write succeed, so one string serves the
        // accepted and the refused cases.
        std::string error;
        try {
            const platform::OpenFolder sub = parent.sub_folder("Thermal_Time");
            EXPECT_EQ(sub.path(), at);
            platform::write_file_atomically(sub, "a.jpg", "image");
        } catch (const platform::Error& e) {
            error = e.what();
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
        EXPECT_FALSE(fs::exists(elsewhere / "gone"));
        if (c.error == nullptr) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(platform::read_file(at / "a.jpg"), "image");
        } else {
            EXPECT_NE(error.find("'" + at.string() + "'"), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    EXPECT_THROW(platform::OpenFolder::open(folder_ / "absent"), platform::FileNotFoundError);
}

TEST_F(FilesTest, AFolderHeldOpenGetsItsFilesWhateverIsLinkedAtItsPathMeanwhile) {
    // The parent handle is a temporary that is gone after this statement, so the sub-folder's
    // handle has to work without it. The call also creates the folder that the next touch needs.
    const platform::OpenFolder held = platform::OpenFolder::open(folder_).sub_folder("figures");
    const std::string stale = ".a.jpg.tmp" + std::to_string(dead_pid()) + "_0";
    touch("figures/" + stale);
    // The folder moves away and a link to another one takes its name.
    fs::rename(folder_ / "figures", folder_ / "moved");
    fs::create_directory(folder_ / "elsewhere");
    // The same stale name in both folders makes the count below one whichever folder is swept, so
    // the checks at the end decide which file went.
    touch("elsewhere/" + stale);
    fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "figures");
    EXPECT_EQ(platform::remove_stale_temporaries(held, "a.jpg"), 1u);
    platform::write_file_atomically(held, "a.jpg", "image");
    EXPECT_EQ(platform::read_file(folder_ / "moved" / "a.jpg"), "image");
    EXPECT_FALSE(fs::exists(folder_ / "moved" / stale));
    EXPECT_EQ(platform::read_file(folder_ / "elsewhere" / stale), "partial snapshot");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere" / "a.jpg"));
}

TEST_F(FilesTest, RemovingAFileOfAFolderTakesALinkNotWhatItNamesAndLeavesAFolder) {
    const platform::OpenFolder folder = platform::OpenFolder::open(folder_);
    const fs::path victim = touch("victim.txt");
    touch("old.jpg");
    fs::create_symlink(victim, folder_ / "link.jpg");
    fs::create_directory(folder_ / "folder.jpg");
    EXPECT_TRUE(platform::remove_file(folder, "old.jpg"));
    EXPECT_TRUE(platform::remove_file(folder, "link.jpg"));
    EXPECT_FALSE(platform::remove_file(folder, "folder.jpg"));
    EXPECT_FALSE(platform::remove_file(folder, "absent.jpg"));
    EXPECT_FALSE(fs::exists(folder_ / "old.jpg"));
    // Looks at the link's own entry rather than at the file it names, which still exists and would
    // hide whether the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "link.jpg")));
    EXPECT_EQ(platform::read_file(victim), "partial snapshot");
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.jpg"));
}

TEST_F(FilesTest, AWritePastTheFileSizeLimitFailsNamingTheFileAndLeavesNoTemporaryNorAChangedFile) {
    const std::string big(64 * 1024, 'x');
    fs::create_directory(folder_ / "sub");
    const struct {
        const char* what;
        fs::path target;
        void (*write)(const fs::path& target, const std::string& contents);
    } cases[] = {
        {"by path", folder_ / "a.csv",
         [](const fs::path& target, const std::string& contents) { platform::write_file_atomically(target, contents); }},
        {"through an open folder", folder_ / "sub" / "b.jpg",
         [](const fs::path& target, const std::string& contents) {
             const platform::OpenFolder folder = platform::OpenFolder::open(target.parent_path());
             platform::write_file_atomically(folder, target.filename().string(), contents);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(c.target) << "earlier";
        // The callback itself returns 0, so the status of 1 expected below can only come from the
        // write failing, with its message arriving in the child's text. The 64 KiB of contents are
        // far beyond the limit of 4096 bytes.
        const test_support::ChildOutcome child = test_support::under_file_size_limit(4096, [&](std::string&) {
            c.write(c.target, big);
            return 0;
        });
        ASSERT_TRUE(child.exited) << "the limit killed the writer";
        EXPECT_EQ(child.status, 1);
        EXPECT_NE(child.text.find("'" + c.target.string() + "'"), std::string::npos) << child.text;
        EXPECT_NE(child.text.find("File too large"), std::string::npos) << child.text;
        // The earlier contents must survive whole: the failure has to come while the temporary is
        // being filled, before anything replaces the target.
        EXPECT_EQ(platform::read_file(c.target), "earlier");
        for (const auto& entry : fs::directory_iterator(c.target.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
