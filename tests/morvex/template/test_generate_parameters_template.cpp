/*
 * Checks the generator of an empty parameters workbook, whose sheet names and column headers come
 * from settings. The fixture loads the settings first, because both the generator and the expected
 * values read them; the tests then override single settings through ScopedEnv, write the template
 * and read it back. They cover the shipped settings, two sheets sharing one name, and settings
 * that cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/template/generate_parameters_template.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using platform::Header;

class ParametersTemplate : public testing::Test {
protected:
    void SetUp() override {
        paths::load_settings();
        dir = test_support::fresh_test_folder("morvex_params_template_");
    }
    fs::path dir;
    test_support::ScopedEnv env;
};

// The seven sheets of the shipped settings, each its header row alone.
TEST_F(ParametersTemplate, SevenHeaderOnlySheetsFromTheSettings) {
    const auto path = dir / "template.xlsx";
    generate_parameters_excel_template(path.string());
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"ORGANISMS_SHEET_NAME", "ORGANISMS_SHEET_COLUMNS"},       {"ENVIRONMENT_SHEET_NAME", "ENVIRONMENT_SHEET_COLUMNS"},
        {"SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"},     {"INITIAL_VOLUME_SHEET_NAME", "INITIAL_VOLUME_SHEET_COLUMNS"},
        {"FEEDS_SHEET_NAME", "FEEDS_SHEET_COLUMNS"},               {"EFFLUXES_SHEET_NAME", "EFFLUXES_SHEET_COLUMNS"},
        {"REGULATORY_SHEET_NAME", "REGULATORY_SHEET_COLUMNS"}};
    std::vector<std::string> expected_names;
    for (const auto& [name_key, columns_key] : sheets) expected_names.push_back(*paths::setting(name_key));
    EXPECT_EQ(platform::read_sheet_names(path), expected_names);
    // The other expected values come from the same settings as the workbook; this literal ties
    // them to a known name.
    EXPECT_EQ(expected_names.front(), "organisms");
    for (const auto& [name_key, columns_key] : sheets) {
        const auto table = platform::read_sheet(path, *paths::setting(name_key));
        EXPECT_EQ(table.column_names(), paths::setting_list(columns_key)) << name_key;
        EXPECT_EQ(table.row_count(), 0u) << name_key;
    }
}

// The later sheet of a shared name takes the place of the earlier one: seven sheets become six,
// "organisms" stays first, but it has the columns of the feeds.
TEST_F(ParametersTemplate, OneColumnAndASharedSheetName) {
    env.set("SIMULATION_SHEET_COLUMNS", R"(["only"])").set("FEEDS_SHEET_NAME", "organisms");
    const auto path = dir / "template.xlsx";
    generate_parameters_excel_template(path.string());
    const auto names = platform::read_sheet_names(path);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names.front(), "organisms");
    EXPECT_EQ(platform::read_sheet(path, "organisms").column_names(), paths::setting_list("FEEDS_SHEET_COLUMNS"));
    // Read without a header, so that the header row itself counts as data: one row with one cell,
    // "only".
    const auto simulation = platform::read_sheet(path, "Simulation", Header::None);
    ASSERT_EQ(simulation.row_count(), 1u);
    EXPECT_EQ(simulation.column_count(), 1u);
    EXPECT_EQ(simulation.at(0, 0).as_text(), "only");
}

// A bad columns setting fails before the file is touched; a good run
// replaces the earlier file.
TEST_F(ParametersTemplate, BadSettingsLeaveTheEarlierFile) {
    const auto path = dir / "template.xlsx";
    {
        test_support::ScopedEnv one;
        // Gives the earlier file a header that the shipped settings would not produce, so that
        // both an unwanted rewrite and the final replacement can be seen.
        one.set("REGULATORY_SHEET_COLUMNS", R"(["x"])");
        generate_parameters_excel_template(path.string());
    }
    const auto before = platform::read_sheet(path, "Regulatory network");
    {
        // The inner scope matters: the columns setting has to be back to its usual value before
        // the good run below.
        test_support::ScopedEnv bad;
        bad.unset("EFFLUXES_SHEET_COLUMNS");
        // A missing setting and one that is not valid JSON fail with different error types.
        EXPECT_THROW(generate_parameters_excel_template(path.string()), platform::TypeError);
        bad.set("EFFLUXES_SHEET_COLUMNS", "[not json");
        EXPECT_THROW(generate_parameters_excel_template(path.string()), platform::ValueError);
    }
    // The header is still "x", so neither failed call replaced the file.
    EXPECT_EQ(platform::read_sheet(path, "Regulatory network"), before);
    generate_parameters_excel_template(path.string());
    EXPECT_EQ(platform::read_sheet(path, "Regulatory network").column_names(),
              paths::setting_list("REGULATORY_SHEET_COLUMNS"));
}

}  // namespace
}  // namespace morvex
