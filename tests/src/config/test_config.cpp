/*
 * Checks how the folder settings follow from three environment variables. The fixture unsets them
 * before each test, which then sets its own values and calls read_gui_folder_settings, expected to
 * see the environment as it stands at that call. gui_folder_settings is held to the opposite: its
 * first result stays for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/config/config.h"

namespace {

using sylvara::GuiFolderSettings;
using sylvara::read_gui_folder_settings;

// Sets or unsets the three variables for one test and restores them after.
class Environment : public ::testing::Test {
protected:
    // The position of a name here is also its index in saved_, and both loops count to 3, so a new
    // name means changing all of them.
    static constexpr const char* kNames[] = {"WEATHER_UPLOAD_DIR", "WEATHER_REQUIRED_COLUMNS", "RESULTS_UPLOAD_DIR"};

    void SetUp() override {
        for (std::size_t i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            // The text is copied before unsetenv, which may invalidate the pointer from getenv.
            // nullopt marks a variable that was unset, as distinct from one set to an empty
            // string.
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(kNames[i]);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < 3; ++i) {
            if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
    }

    std::optional<std::string> saved_[3];
};

TEST_F(Environment, DefaultsWhenNothingIsSet) {
    const GuiFolderSettings s = read_gui_folder_settings();
    EXPECT_EQ(s.WEATHER_UPLOAD_DIR, "data/Zazed_Ezez/shared");
    EXPECT_EQ(s.WEATHER_REQUIRED_COLUMNS,
              (std::set<std::string>{"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"}));
    EXPECT_EQ(s.RESULTS_UPLOAD_DIR, "Results");
}

TEST_F(Environment, SetValuesAreTakenUnchangedEvenWhenEmpty) {
    ::setenv("WEATHER_UPLOAD_DIR", "", 1);
    ::setenv("RESULTS_UPLOAD_DIR", "/srv/results", 1);
    ::setenv("WEATHER_REQUIRED_COLUMNS", "", 1);
    const GuiFolderSettings s = read_gui_folder_settings();
    EXPECT_EQ(s.WEATHER_UPLOAD_DIR, "");
    EXPECT_EQ(s.RESULTS_UPLOAD_DIR, "/srv/results");
    // Empty text still splits into one piece, the empty name, so the set has one element and the
    // defaults don't apply.
    EXPECT_EQ(s.WEATHER_REQUIRED_COLUMNS, (std::set<std::string>{""}));
}

// Blanks stay part of a name, and a trailing comma adds an empty one. The text ",," has three
// empty pieces, which the set merges into one.
TEST_F(Environment, ColumnsSplitAtEveryCommaWithoutTrimming) {
    struct Case {
        const char* text;
        std::set<std::string> expected;
    } cases[] = {
        {"Hour, Temperature", {"Hour", " Temperature"}},
        {"Hour,Temperature,", {"Hour", "Temperature", ""}},
        {"Hour,Hour,CO2", {"Hour", "CO2"}},
        {",,", {""}},
    };
    for (const Case& c : cases) {
        ::setenv("WEATHER_REQUIRED_COLUMNS", c.text, 1);
        EXPECT_EQ(read_gui_folder_settings().WEATHER_REQUIRED_COLUMNS, c.expected) << c.text;
    }
}

// The set loses the text's order; the list keeps it, each name once.
TEST_F(Environment, ColumnOrderFollowsTheTextWithRepeatsDropped) {
    // A repeat is dropped at its later place: the second case splits into Light, Hour, Light,
    // empty, CO2, empty, and loses the second Light and the last empty piece.
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"Sunset,CO2,Hour", {"Sunset", "CO2", "Hour"}},
        {"Light,Hour,Light,,CO2,", {"Light", "Hour", "", "CO2"}},
    };
    for (const Case& c : cases) {
        ::setenv("WEATHER_REQUIRED_COLUMNS", c.text, 1);
        EXPECT_EQ(read_gui_folder_settings().WEATHER_REQUIRED_COLUMN_ORDER, c.expected) << c.text;
    }
    ::unsetenv("WEATHER_REQUIRED_COLUMNS");
    EXPECT_EQ(read_gui_folder_settings().WEATHER_REQUIRED_COLUMN_ORDER,
              (std::vector<std::string>{"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"}));
}

TEST_F(Environment, ProcessSettingsAreReadOnce) {
    ::setenv("RESULTS_UPLOAD_DIR", "first", 1);
    // Held as a copy, so the later comparison is against the text as first read.
    const std::string first = sylvara::gui_folder_settings().RESULTS_UPLOAD_DIR;
    ::setenv("RESULTS_UPLOAD_DIR", "second", 1);
    EXPECT_EQ(sylvara::gui_folder_settings().RESULTS_UPLOAD_DIR, first);
    // Holds only if nothing earlier in the process has called gui_folder_settings with another
    // value set.
    EXPECT_EQ(first, "first");
}

}  // namespace
