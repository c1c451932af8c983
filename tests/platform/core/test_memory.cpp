#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/memory.h"
#include "tests/support/resident_memory.h"

namespace {

// The sanitizer's allocator keeps its own memory and gives none back here.
#if !defined(__SANITIZE_ADDRESS__)
using test_support::resident_mb;

// A thread that fills 64 MB in blocks of 4 KB and frees fifteen of every
// sixteen: the free runs lie between blocks still held, so freeing gives
// nothing back on its own. The held blocks are returned.
std::vector<std::unique_ptr<char[]>> leave_freed_blocks_in_a_threads_arena() {
    std::vector<std::unique_ptr<char[]>> held;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> blocks(16'384);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].reset(new char[4096]);
            for (int b = 0; b < 4096; b += 512) blocks[i][b] = static_cast<char>(i);
        }
        for (std::size_t i = 0; i < blocks.size(); i += 16) held.push_back(std::move(blocks[i]));
    }).join();
    return held;
}

// Exit status: 0 when the resident set after the call is as `given_back`
// expects, 1 when not, 2 when the blocks stayed resident to begin with.
[[noreturn]] void free_in_a_thread_then_return(bool keep, bool given_back) {
    if (keep) platform::keep_freed_memory();
    const double before = resident_mb();
    const std::vector<std::unique_ptr<char[]>> held = leave_freed_blocks_in_a_threads_arena();
    const double freed = resident_mb();
    if (freed - before < 56.0) std::_Exit(2);
    platform::return_freed_memory();
    const double after = resident_mb();
    std::fprintf(stderr, "before %.1f freed %.1f after %.1f\n", before, freed, after);
    std::_Exit((after - before < 16.0) == given_back ? 0 : 1);
}

class MemoryDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MemoryDeathTest, WhatAFinishedThreadFreedGoesBackToTheSystem) {
    EXPECT_EXIT(free_in_a_thread_then_return(false, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(MemoryDeathTest, AProcessThatKeepsWhatItFreesKeepsIt) {
    EXPECT_EXIT(free_in_a_thread_then_return(true, false), ::testing::ExitedWithCode(0), "");
}

#endif

TEST(Memory, KeepingIsSaidOfTheProcessOnceAsked) {
    EXPECT_EXIT(
        {
            const bool before = platform::keeps_freed_memory();
            platform::keep_freed_memory();
            std::_Exit(!before && platform::keeps_freed_memory() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
