/*
 * Checks the structure checks made on a parameters workbook: sheet names first, then the columns
 * of each sheet, both compared with lists read from environment settings. Each test writes a small
 * workbook, adjusts the settings and runs a checker on the file's path. Missing sheets, missing
 * columns and undefined settings are thrown as errors, while extras, malformed JSON and an absent
 * file are only logged, so the tests read either the exception text or the captured output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/checker/parameters_checker_excel.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/captured_output.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

using morvex::ParametersCheckerExcel;
using test_support::error_of;
using test_support::ScopedEnv;

namespace {

using Sheets = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Two small sheets stand for the seven: the other five keys name the first.
class ParametersChecker : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        // The settings are loaded first so that the short values set next are the ones in force
        // during the test.
        folder_ = test_support::fresh_test_folder("morvex_checker_");
        env_.set("PARAMS_FILE_SHEET_NAMES", R"j(["Simulation", "environment"])j")
            .set("SIMULATION_SHEET_NAME", "Simulation")
            .set("SIMULATION_SHEET_COLUMNS", R"j(["solver"])j")
            .set("ENVIRONMENT_SHEET_NAME", "environment")
            .set("ENVIRONMENT_SHEET_COLUMNS", R"j(["Metabolite", "Type"])j");
        // check_all_parameters goes through seven sheets, so each key needs a name and a column
        // list. Pointing these five at Simulation with its one column lets them pass on a workbook
        // of two sheets.
        for (const char* sheet : {"ORGANISMS", "INITIAL_VOLUME", "FEEDS", "EFFLUXES", "REGULATORY"})
            env_.set(std::string(sheet) + "_SHEET_NAME", "Simulation")
                .set(std::string(sheet) + "_SHEET_COLUMNS", R"j(["solver"])j");
    }

    // Writes sheets that have a header and no data rows, which is enough for checks of names and
    // columns. The path is the same on each call, so a later workbook in a test takes the place of
    // the earlier one.
    std::string workbook(const Sheets& sheets) {
        const auto path = folder_ / "parameters.xlsx";
        std::vector<platform::Table> tables;
        tables.reserve(sheets.size());
        for (const auto& [name, columns] : sheets) tables.push_back(platform::Table::with_columns(columns));
        std::vector<platform::SheetToWrite> to_write;
        // This second loop starts once all tables exist, so the table vector no longer grows while
        // entries are made from its elements.
        for (std::size_t i = 0; i < sheets.size(); ++i) to_write.push_back({sheets[i].first, tables[i]});
        platform::write_workbook(path, to_write);
        return path.string();
    }

    std::string logged(const std::function<void()>& run) { return test_support::captured_output(run); }

    std::filesystem::path folder_;
    ScopedEnv env_;
};

// Sheets and environment columns stand in the opposite order to the settings, so a pass shows that
// order does not matter.
const Sheets kGood = {{"environment", {"Type", "Metabolite"}}, {"Simulation", {"solver"}}};

}  // namespace

TEST_F(ParametersChecker, ExpectedSheetsInAnyOrderPass) {
    ParametersCheckerExcel checker(workbook(kGood));
    const std::string out = logged([&] { checker.check_parameters_structure(); });
    EXPECT_NE(out.find("DEBUG : All expected sheet names are present in the Parameters file."), std::string::npos) << out;
    EXPECT_EQ(out.find("Extra"), std::string::npos);
}

TEST_F(ParametersChecker, ExtraSheetsAreLoggedAndMissingOnesAllNamedWithoutTheExtras) {
    Sheets with_feed = kGood;
    with_feed.push_back({"glucose feed", {"Metabolite"}});
    ParametersCheckerExcel checker(workbook(with_feed));
    // An extra sheet is only a debug message; the check itself still passes without an exception.
    EXPECT_NE(logged([&] { checker.check_parameters_structure(); })
                  .find("DEBUG : Extra sheets in Parameters file: glucose feed"),
              std::string::npos);

    env_.set("PARAMS_FILE_SHEET_NAMES", R"j(["Simulation", "environment", "Feeds", "Effluxes"])j");
    const std::string path = workbook({{"Simulation", {"solver"}}, {"other", {"x"}}});
    ParametersCheckerExcel lacking(path);
    // The missing names follow the order of the setting, and the extra sheet "other" does not
    // appear in the message.
    EXPECT_EQ(error_of<platform::ValueError>([&] { lacking.check_parameters_structure(); }),
              "Missing sheets in Parameters file: environment, Feeds, Effluxes\nIn workbook '" + path + "'.");
}

TEST_F(ParametersChecker, UndefinedSettingsAreValueErrorsNamingTheKey) {
    ParametersCheckerExcel checker(workbook(kGood));
    // Each case names the setting to break, whether it is emptied or unset, and the check that
    // must notice it.
    struct Case {
        std::string key;
        bool empty;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"PARAMS_FILE_SHEET_NAMES", true, [&] { checker.check_parameters_structure(); }},
        {"PARAMS_FILE_SHEET_NAMES", false, [&] { checker.check_parameters_structure(); }},
        {"SIMULATION_SHEET_NAME", true, [&] { checker.check_specific_parameters("SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"); }},
        {"SIMULATION_SHEET_COLUMNS", false, [&] { checker.check_specific_parameters("SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The scope is one pass of the loop, so each case starts from the working settings again.
        // The fourth case relies on it: with the sheet name still empty from the third, the error
        // would name that key instead of the column list.
        ScopedEnv broken;
        if (c.empty) broken.set(c.key, ""); else broken.unset(c.key);
        EXPECT_EQ(error_of<platform::ValueError>(c.run), c.key + " env parameter not defined in .env file");
    }
    // The sheet name is read before the column list.
    ScopedEnv both;
    both.unset("SIMULATION_SHEET_NAME").unset("SIMULATION_SHEET_COLUMNS");
    EXPECT_EQ(error_of<platform::ValueError>([&] { checker.check_specific_parameters("SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"); }),
              "SIMULATION_SHEET_NAME env parameter not defined in .env file");
}

TEST_F(ParametersChecker, ColumnsAreComparedAsSetsAndTheFirstSheetLackingOneStopsTheCheck) {
    {
        // The column "comment" is extra and the environment columns are in reverse order; neither
        // stops the check, which reaches both sheets.
        ParametersCheckerExcel checker(workbook({{"Simulation", {"solver", "comment"}}, {"environment", {"Type", "Metabolite"}}}));
        const std::string out = logged([&] { checker.check_all_parameters(); });
        EXPECT_NE(out.find("DEBUG : Extra columns in Simulation sheet of Parameters file: comment"), std::string::npos) << out;
        EXPECT_NE(out.find("DEBUG : All expected environment sheet column names are present in Parameters file."),
                  std::string::npos)
            << out;
    }
    env_.set("SIMULATION_SHEET_COLUMNS", R"j(["solver", "duration", "step"])j");
    const std::string path = workbook({{"Simulation", {"duration", "other"}}, {"environment", {"Type"}}});
    ParametersCheckerExcel checker(path);
    // Of the expected solver, duration and step the sheet has only duration, so the other two are
    // named in the order of the setting. The environment sheet lacks Metabolite as well, but the
    // exception for Simulation comes first and ends the check.
    EXPECT_EQ(error_of<platform::ValueError>([&] { checker.check_all_parameters(); }),
              "Missing columns in Simulation sheet of Parameters file: solver, step\nIn workbook '" + path + "'.");
}

TEST_F(ParametersChecker, BadJsonAndAMissingFileAreLoggedAndPass) {
    // The first text has no brackets and the second an unquoted word, so neither parses as JSON.
    env_.set("PARAMS_FILE_SHEET_NAMES", "Simulation, environment").set("SIMULATION_SHEET_COLUMNS", "[solver]");
    ParametersCheckerExcel bad_json(workbook(kGood));
    const std::string out = logged([&] {
        bad_json.check_parameters_structure();
        bad_json.check_all_parameters();
    });
    EXPECT_NE(out.find("ERROR : Wrong JSON format: Simulation, environment"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR : Wrong JSON format: [solver]"), std::string::npos) << out;
    // The message for the environment sheet shows that check_all_parameters goes on to later
    // sheets after a list it could not parse.
    EXPECT_NE(out.find("All expected environment sheet column names"), std::string::npos) << out;

    // Both settings are valid again, so the messages counted below can come only from the absent
    // file.
    env_.set("PARAMS_FILE_SHEET_NAMES", R"j(["Simulation"])j").set("SIMULATION_SHEET_COLUMNS", R"j(["solver"])j");
    const std::string absent = (folder_ / "absent.xlsx").string();
    ParametersCheckerExcel missing(absent);
    const std::string missing_out = logged([&] {
        missing.check_parameters_structure();
        missing.check_all_parameters();
    });
    std::size_t count = 0;
    // Counting each occurrence shows that every check reports the absent file for itself and that
    // the first report does not end the pass over the sheets.
    for (std::size_t at = missing_out.find("ERROR : File not found: " + absent); at != std::string::npos;
         at = missing_out.find("ERROR : File not found: " + absent, at + 1))
        ++count;
    EXPECT_EQ(count, 8u) << missing_out;  // the structure and each of the seven sheets
}

TEST_F(ParametersChecker, AMissingSheetAndValidJsonThatIsNotAListPassThrough) {
    ParametersCheckerExcel checker(workbook({{"Simulation", {"solver"}}}));
    // The workbook has no environment sheet. Unlike an absent file, this is not turned into a log
    // message but reaches the caller as an exception.
    EXPECT_THROW(checker.check_specific_parameters("ENVIRONMENT_SHEET_NAME", "ENVIRONMENT_SHEET_COLUMNS"),
                 platform::ValueError);
    // An object parses without trouble, so the branch for malformed JSON does not apply and the
    // wrong type is thrown instead.
    env_.set("SIMULATION_SHEET_COLUMNS", R"j({"solver": 1})j");
    EXPECT_THROW(checker.check_specific_parameters("SIMULATION_SHEET_NAME", "SIMULATION_SHEET_COLUMNS"),
                 platform::TypeError);
}
