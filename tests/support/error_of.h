#pragma once
// Shared by the tests: the message of the error a call raises.

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace test_support {

// Runs `build` and returns the message of the error of kind E it raises;
// a test failure when it raises another kind or nothing.
template <class E, class F>
std::string error_of(F&& build) {
    try {
        build();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error kind: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no error raised";
    return {};
}

}  // namespace test_support
