#pragma once
// Shared by the tests: a scratch folder of the running test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// "{temp}/{prefix}{pid}_{test name}", emptied and created: tests that run
// side by side, in one process or several, never share it.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (std::string(prefix) + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace test_support
