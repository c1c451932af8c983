#pragma once
// Shared by the tests that draw: a QGuiApplication on the "offscreen"
// platform, made on the main thread before the first test and kept to the
// end. Including this header is enough.

#include <gtest/gtest.h>

#include <memory>

#include "platform/figure/gui_application.h"

namespace test_support {

class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = platform::figure::make_offscreen_gui_application(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

inline ::testing::Environment* const gui_application_environment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

}  // namespace test_support
