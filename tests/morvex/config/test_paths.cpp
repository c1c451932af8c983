/*
 * Checks how morvex::paths builds folder paths from environment variables and how settings files
 * fill that environment. The fixture sets a full layout under one root, and a table of folder
 * functions, with their expected paths and the keys they need, drives the layout and missing-key
 * tests. The settings-file tests call load_settings_files on small folder trees of their own.
 * Environment and working directory belong to the whole process, so changes to variables go
 * through ScopedEnv objects, and the test that switches the directory puts it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "morvex/config/env_file.h"
#include "morvex/config/paths.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace paths = morvex::paths;
using test_support::error_of;
using test_support::ScopedEnv;

namespace {

const std::vector<std::string> kFolderKeys = {"DATA_FOLDER",     "RESULTS_FOLDER",  "TEMP_FOLDER",
                                              "MODELS_FOLDER",   "CONSTRAINTS_FOLDER", "REGNETS_FOLDER",
                                              "GENOTYPES_FOLDER", "BATCH_FOLDER",    "ERRORS_FOLDER",
                                              "LOGS_FOLDER"};

class MorvexPaths : public testing::Test {
protected:
    void SetUp() override {
        paths::load_settings();  // the process's own load happens before each test changes anything
        // These values replace whatever the load or the calling shell put there, so the expected
        // paths can be written as literals.
        env_.set("MORVEX_ROOT", "/root/of/morvex")
            .set("DATA_FOLDER", "data")
            .set("RESULTS_FOLDER", "results")
            .set("TEMP_FOLDER", "tmp")
            .set("MODELS_FOLDER", "models")
            .set("CONSTRAINTS_FOLDER", "constraints")
            .set("REGNETS_FOLDER", "regnets")
            .set("GENOTYPES_FOLDER", "genotypes")
            .set("BATCH_FOLDER", "batch")
            .set("ERRORS_FOLDER", "errors")
            .set("LOGS_FOLDER", "logs");
    }
    // GoogleTest builds a new fixture object for each test, so one test's changes to these keys do
    // not carry over to the next.
    ScopedEnv env_;
};

// One folder function, the path it must give under the fixture's environment, and the keys without
// which it must fail.
struct FolderCase {
    const char* operation;
    std::function<std::string()> call;
    std::string expected;
    // Keys that the folder needs, parent first.
    std::vector<std::string> keys;
};

// The keys show the nesting: batch_data_dir and batch_results_dir share BATCH_FOLDER and differ
// only in the parent, DATA_FOLDER or RESULTS_FOLDER.
std::vector<FolderCase> folder_cases() {
    return {
        {"data_dir", paths::data_dir, "/root/of/morvex/data", {"DATA_FOLDER"}},
        {"results_dir", paths::results_dir, "/root/of/morvex/results", {"RESULTS_FOLDER"}},
        {"temp_dir", paths::temp_dir, "/root/of/morvex/tmp", {"TEMP_FOLDER"}},
        {"models_dir", paths::models_dir, "/root/of/morvex/data/models", {"DATA_FOLDER", "MODELS_FOLDER"}},
        {"constraints_dir", paths::constraints_dir, "/root/of/morvex/data/constraints",
         {"DATA_FOLDER", "CONSTRAINTS_FOLDER"}},
        {"regnets_dir", paths::regnets_dir, "/root/of/morvex/data/regnets", {"DATA_FOLDER", "REGNETS_FOLDER"}},
        {"genotypes_dir", paths::genotypes_dir, "/root/of/morvex/data/genotypes",
         {"DATA_FOLDER", "GENOTYPES_FOLDER"}},
        {"batch_data_dir", paths::batch_data_dir, "/root/of/morvex/data/batch", {"DATA_FOLDER", "BATCH_FOLDER"}},
        {"batch_results_dir", paths::batch_results_dir, "/root/of/morvex/results/batch",
         {"RESULTS_FOLDER", "BATCH_FOLDER"}},
        {"errors_dir", paths::errors_dir, "/root/of/morvex/results/errors", {"RESULTS_FOLDER", "ERRORS_FOLDER"}},
        {"logs_dir", paths::logs_dir, "/root/of/morvex/results/logs", {"RESULTS_FOLDER", "LOGS_FOLDER"}},
    };
}

}  // namespace

TEST_F(MorvexPaths, EveryFolderHangsWhereTheLayoutPutsIt) {
    for (const auto& c : folder_cases()) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(c.call(), c.expected);
    }
    // A root that ends with a separator gives the same folders.
    env_.set("MORVEX_ROOT", "/root/of/morvex/");
    for (const auto& c : folder_cases()) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(MorvexPaths, AMissingOrEmptyKeyIsNamedAndTheParentKeyComesFirst) {
    for (const auto& c : folder_cases()) {
        SCOPED_TRACE(c.operation);
        // For models_dir, k = 0 unsets DATA_FOLDER and empties MODELS_FOLDER, and the error must
        // name DATA_FOLDER. With k = 1 only MODELS_FOLDER is unset, the parent is still defined,
        // and the error must name MODELS_FOLDER.
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            // Declared inside the loop so that the keys are back in place before the next pass,
            // which needs the ones before k defined.
            ScopedEnv broken;
            // This key and every key after it are missing, alternately unset and empty.
            for (std::size_t j = k; j < c.keys.size(); ++j)
                if ((j - k) % 2 == 0) broken.unset(c.keys[j]); else broken.set(c.keys[j], "");
            EXPECT_EQ(error_of<platform::ValueError>(c.call), c.keys[k] + " env parameter not defined in .env file");
        }
        // The last pass above left the final key unset; here it is present but empty, which must
        // give the same message.
        ScopedEnv empty;
        empty.set(c.keys.back(), "");
        EXPECT_EQ(error_of<platform::ValueError>(c.call), c.keys.back() + " env parameter not defined in .env file");
    }
}

TEST_F(MorvexPaths, NothingIsCachedBetweenCalls) {
    env_.unset("MODELS_FOLDER");
    EXPECT_THROW(paths::models_dir(), platform::ValueError);
    env_.set("MODELS_FOLDER", "sbml");
    EXPECT_EQ(paths::models_dir(), "/root/of/morvex/data/sbml");
    // An absolute DATA_FOLDER takes the place of the root instead of being appended to it, and the
    // folders nested in it move along.
    env_.set("DATA_FOLDER", "/elsewhere/microbes");
    EXPECT_EQ(paths::data_dir(), "/elsewhere/microbes");
    EXPECT_EQ(paths::models_dir(), "/elsewhere/microbes/sbml");
}

TEST_F(MorvexPaths, TheRootIsTheWorkingDirectoryWhenMorvexRootIsUnsetOrEmpty) {
    const auto folder = test_support::fresh_test_folder("morvex_paths_");
    // Remembered so that each pass can return to it; otherwise the second pass and later tests
    // would start in the temporary folder.
    const auto before = std::filesystem::current_path();
    for (bool empty : {true, false}) {
        ScopedEnv root;
        if (empty) root.set("MORVEX_ROOT", ""); else root.unset("MORVEX_ROOT");
        EXPECT_EQ(paths::root(), before.string());
        // DATA_FOLDER is still the relative "data" from the fixture, so it now hangs under the
        // working directory. The same call after the switch below must follow to the new
        // directory, so the root cannot be a value kept from the first call.
        EXPECT_EQ(paths::data_dir(), (before / "data").string());
        std::filesystem::current_path(folder);
        EXPECT_EQ(paths::data_dir(), (folder / "data").string());
        std::filesystem::current_path(before);
    }
}

TEST_F(MorvexPaths, TheSettingsOfTheProcessComeFromTheFileShippedBesideTheExecutable) {
    // The tests run beside a copy of the shipped settings, as the application does.
    ASSERT_TRUE(std::filesystem::exists(paths::application_folder() / "morvex" / "config" / ".env"));
    EXPECT_EQ(paths::setting("FEEDS_SHEET_NAME"), "Feeds");
    EXPECT_EQ(paths::setting_list("FEEDS_SHEET_COLUMNS"),
              (std::vector<std::string>{"Feed", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current"}));
    // The wording is the one a missing folder key gives, but the type differs: setting_list raises
    // TypeError where the folder functions raise ValueError.
    EXPECT_EQ(error_of<platform::TypeError>([] { paths::setting_list("MVX_NO_SUCH_LIST"); }),
              "MVX_NO_SUCH_LIST env parameter not defined in .env file");
}

TEST(MorvexSettingsFiles, EnvironmentWinsOverTheUpwardFileWhichWinsOverTheShippedOne) {
    const auto root = test_support::fresh_test_folder("morvex_settings_");
    // The application folder lies two levels below root, so root's .env is found only by climbing.
    const auto app = root / "install" / "bin";
    std::filesystem::create_directories(app / "morvex" / "config");
    // Each key tests one rank: MVX_T_ENV is in the environment and both files, MVX_T_UPWARD in
    // both files, and the other two in one file each. The unnamed streams close at the end of
    // their statements, so both files are complete before the load.
    std::ofstream(root / ".env") << "MVX_T_ENV=upward\nMVX_T_UPWARD=upward\nMVX_T_ONLY_UP=up\n";
    std::ofstream(app / "morvex" / "config" / ".env")
        << "MVX_T_ENV=shipped\nMVX_T_UPWARD=shipped\nMVX_T_SHIPPED=shipped\n";
    ScopedEnv env;
    // A value already in the process would win over both files, so the three keys that must come
    // from a file start out unset.
    env.set("MVX_T_ENV", "environment").unset("MVX_T_UPWARD").unset("MVX_T_SHIPPED").unset("MVX_T_ONLY_UP");
    testing::internal::CaptureStdout();
    const std::string found = morvex::paths::load_settings_files(app);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, (root / ".env").string());
    EXPECT_NE(out.find("INFO : Settings file found above the application: " + (root / ".env").string()),
              std::string::npos)
        << out;
    EXPECT_STREQ(std::getenv("MVX_T_ENV"), "environment");
    EXPECT_STREQ(std::getenv("MVX_T_UPWARD"), "upward");
    EXPECT_STREQ(std::getenv("MVX_T_ONLY_UP"), "up");
    EXPECT_STREQ(std::getenv("MVX_T_SHIPPED"), "shipped");
}

TEST(MorvexSettingsFiles, OnlyTheNearestUpwardFileIsLoaded) {
    const auto root = test_support::fresh_test_folder("morvex_settings_");
    const auto app = root / "parent" / "app";
    std::filesystem::create_directories(app);
    std::ofstream(root / "parent" / ".env") << "MVX_N_PARENT=parent\nMVX_N_KEY=parent\n";
    // This file lacks MVX_N_PARENT, and the parent's file must not fill the gap: the climb stops
    // at the first .env it meets.
    std::ofstream(app / ".env") << "MVX_N_KEY=app\n";
    ScopedEnv env;
    env.unset("MVX_N_PARENT").unset("MVX_N_KEY");
    testing::internal::CaptureStdout();
    EXPECT_EQ(morvex::paths::load_settings_files(app), (app / ".env").string());
    // Ends the capture started above; the text is dropped because only the returned path and the
    // variables matter here.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(std::getenv("MVX_N_KEY"), "app");
    EXPECT_EQ(std::getenv("MVX_N_PARENT"), nullptr);
}

TEST(MorvexSettingsFiles, WithNoUpwardFileTheShippedOneIsStillLoaded) {
    const auto root = test_support::fresh_test_folder("morvex_settings_");
    // Any ".env" above the temporary folder would be found first; this test
    // needs a tree without one.
    if (morvex::find_upward(root, ".env")) GTEST_SKIP() << "a .env lies above " << root;
    const auto app = root / "app";
    std::filesystem::create_directories(app / "morvex" / "config");
    std::ofstream(app / "morvex" / "config" / ".env") << "MVX_S_KEY=shipped\n";
    ScopedEnv env;
    env.unset("MVX_S_KEY");
    // The return value names an upward file only, so it is empty even though the shipped file was
    // loaded, as the next check shows.
    EXPECT_EQ(morvex::paths::load_settings_files(app), "");
    EXPECT_STREQ(std::getenv("MVX_S_KEY"), "shipped");
    // And with nothing anywhere the load still succeeds.
    std::filesystem::remove(app / "morvex" / "config" / ".env");
    EXPECT_EQ(morvex::paths::load_settings_files(app), "");
}
