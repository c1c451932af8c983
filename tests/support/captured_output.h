#pragma once
// Runs a piece of a test with standard output (the logger's lines) captured.

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Runs `run` and returns what it wrote to standard output; the capture ends
// also when `run` throws.
template <class F>
std::string captured_output(F&& run) {
    testing::internal::CaptureStdout();
    try {
        run();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace test_support
