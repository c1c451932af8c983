#pragma once
// Shared by the tests: a scratch folder of the running test's own, removed
// once the test has passed. A failed test's folder stays, to be looked at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

namespace detail {

// Removes, as each passed test ends, the folders made for it.
class FolderSweeper : public ::testing::EmptyTestEventListener {
public:
    static FolderSweeper& installed() {
        static FolderSweeper* const sweeper = [] {
            auto* made = new FolderSweeper;  // owned by the listener list
            ::testing::UnitTest::GetInstance()->listeners().Append(made);
            return made;
        }();
        return *sweeper;
    }

    void add(const std::filesystem::path& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        folders_.push_back(folder);
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::vector<std::filesystem::path> folders;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            folders.swap(folders_);
        }
        if (!test.result()->Passed()) return;
        for (const std::filesystem::path& folder : folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
};

}  // namespace detail

// "{temp}/{prefix}{pid}_{test name}", emptied and created: tests that run
// side by side, in one process or several, never share it. A death test's
// child, which ends without reaching the test's end, gets a folder of its
// own inside its parent's, which goes with the parent's.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    // A parameterised test's name ends in "/N", which is no file name.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    // A child run again from the start (the "threadsafe" style) has not yet
    // set that style when it makes its folders: its flag tells it.
    const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty() || ::testing::internal::InDeathTestChild();
    const std::filesystem::path own =
        std::filesystem::temp_directory_path() /
        (std::string(prefix) + std::to_string(child ? ::getppid() : ::getpid()) + "_" + name);
    const std::filesystem::path folder = child ? own / ("death_test_" + std::to_string(::getpid())) : own;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!child) detail::FolderSweeper::installed().add(folder);
    return folder;
}

}  // namespace test_support
