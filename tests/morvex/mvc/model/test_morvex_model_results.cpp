/*
 * Checks how the model answers questions about results, from its own run or from saved workbooks.
 * The fixture saves two small runs once for the whole suite; tests then compare or visualise those
 * files and query metabolites, organisms and fluxes. In individual mode queries read the single
 * record, keep the order asked and throw on unknown names, while in comparative mode names carry
 * the workbook's name and unknown ones are left out. The remaining tests cover which file names
 * are accepted and how much of the model's state survives a failed load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/mvc/model/morvex_model.h"
#include "platform/core/errors.h"
#include "tests/morvex/mvc/model/facade_support.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using facade_test::batch_inputs;
using facade_test::quietly;
using facade_test::RecordingController;
using morvex::MorvexModel;
using morvex::VisualisationMode;
using test_support::error_of;

namespace {

std::vector<std::string> keys(const morvex::SeriesMap& map) { return map.keys(); }

// Two saved runs in a results folder of the test's own: "a.xlsx", the
// glucose batch, and "b.xlsx", the glucose-fructose batch (fructose only
// there); "a.xlsx.xlsx" is a copy of a.
class SavedResults : public testing::Test {
protected:
    // Runs once for all tests of the suite, which share the saved workbooks: a test may add files
    // to the folder but must leave these unchanged. The environment object here is local, so each
    // test sets up its own in SetUp.
    static void SetUpTestSuite() {
        morvex::paths::load_settings();
        test_support::ScopedEnv env;
        env.unset("MORVEX_ROOT");
        // The process id keeps test processes running at the same time apart, and clearing the
        // folder first removes anything left under a reused id.
        folder_ = new fs::path(fs::temp_directory_path() / ("facade_saved_" + std::to_string(::getpid())));
        fs::remove_all(*folder_);
        fs::create_directories(*folder_ / "sub");
        quietly([&] {
            MorvexModel a;
            a.start_analysis(batch_inputs(2.0, 1.0), {});
            a.save_results(*folder_ / "a.xlsx");
            a.save_results(*folder_ / "a.xlsx.xlsx");
            MorvexModel b;
            b.start_analysis(batch_inputs(3.0, 1.0, "e_coli_catabolite_switch_batch.xlsx"), {});
            b.save_results(*folder_ / "b.xlsx");
        });
    }
    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
    }
    void SetUp() override {
        env_.unset("MORVEX_ROOT");
        env_.set("RESULTS_FOLDER", folder_->string());
    }

    // Static because the suite functions run without a fixture object. It is allocated in
    // SetUpTestSuite, freed in TearDownTestSuite and null outside them.
    static fs::path* folder_;
    test_support::ScopedEnv env_;
};

fs::path* SavedResults::folder_ = nullptr;

}  // namespace

TEST(ResultQueries, EveryQueryRefusesRightAfterConstruction) {
    MorvexModel model;
    // The messages differ by query, so each is paired with its own. The search complains of the
    // missing analysis, which shows that it looks for one before it looks at any results.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { model.get_metabolites_concentrations({"glc__D_e"}); }, "No results to display for metabolites"},
        {[&] { model.get_organism_fluxes("Escherichia coli"); }, "No results to display for fluxes"},
        {[&] { model.get_fluxes_values_for_organism({"EX_glc__D_e"}, "Escherichia coli"); },
         "No results to display for fluxes"},
        {[&] { model.get_organism_names(); }, "No results to display for organisms"},
        {[&] { model.save_results(); }, "No results to save"},
        {[&] { model.find_limiting_substrates("Escherichia coli"); }, "No analysis to continue."},
        {[&] { model.org_still_growing("Escherichia coli"); }, "No results to display for organisms"},
        {[&] { model.set_limiting_substrate_concentration({"glc__D_e"}, 1.0); },
         "No results to display for metabolites"},
    };
    for (const auto& [query, message] : cases) EXPECT_EQ(error_of<platform::ValueError>(query), message);
}

TEST(ResultQueries, IndividualModeAnswersFromTheRunsRecordInTheOrderAsked) {
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(2.0, 1.0), {}); });
    // A reference into the model's shared record, valid only while the model keeps that record;
    // nothing below starts or loads another.
    const auto& record = *model.final_formatted_results;

    // Oxygen is asked for twice but comes back once, at its first place: o2_e, glc__D_e, o2_e
    // gives o2_e, glc__D_e.
    const morvex::SeriesMap metabolites = model.get_metabolites_concentrations({"o2_e", "glc__D_e", "o2_e"});
    EXPECT_EQ(keys(metabolites), (std::vector<std::string>{"o2_e", "glc__D_e"}));
    EXPECT_EQ(metabolites.at("glc__D_e"), record.metabolites.at("glc__D_e"));
    EXPECT_THROW(model.get_metabolites_concentrations({"nothing_e"}), platform::KeyError);

    EXPECT_EQ(model.get_organism_names(), std::vector<std::string>{"Escherichia coli"});
    const std::vector<std::string> fluxes = model.get_organism_fluxes("Escherichia coli");
    EXPECT_EQ(fluxes, record.fluxes.at("Escherichia coli").keys());
    ASSERT_GE(fluxes.size(), 2u);
    // Asked for in reverse to tell the order of the request from the order of the record; here the
    // request wins.
    const morvex::SeriesMap values = model.get_fluxes_values_for_organism({fluxes[1], fluxes[0]}, "Escherichia coli");
    EXPECT_EQ(keys(values), (std::vector<std::string>{fluxes[1], fluxes[0]}));
    EXPECT_THROW(model.get_organism_fluxes("Nobody"), platform::KeyError);
    EXPECT_THROW(model.get_fluxes_values_for_organism({"NOPE"}, "Escherichia coli"), platform::KeyError);
}

TEST_F(SavedResults, ComparisonNamesEverySeriesAfterItsWorkbook) {
    RecordingController controller;
    MorvexModel model(&controller);
    test_support::LogCapture log;
    quietly([&] { model.compare_results({"a.xlsx", "b.xlsx"}); });
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::COMPARATIVE);
    EXPECT_EQ(model.formatted_comparison_results.keys(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(controller.shown.size(), 1u);
    EXPECT_EQ(controller.shown.front(), *model.final_formatted_results);
    EXPECT_NE(log.text().find("formatting results file: a.xlsx\n"), std::string::npos);

    // Each series takes the workbook's name without its extension, so glucose from a.xlsx becomes
    // "glc__D_e_a".
    EXPECT_EQ(keys(model.get_metabolites_concentrations({"glc__D_e"})),
              (std::vector<std::string>{"glc__D_e_a", "glc__D_e_b"}));
    // Fructose exists only in b, and a is passed over without an error, whereas individual mode
    // throws on a metabolite it lacks.
    EXPECT_EQ(keys(model.get_metabolites_concentrations({"fru_e"})), std::vector<std::string>{"fru_e_b"});
    EXPECT_TRUE(model.get_metabolites_concentrations({}).empty());
    EXPECT_EQ(model.get_organism_names(),
              (std::vector<std::string>{"Escherichia coli_a", "Escherichia coli_b"}));

    // Fluxes: the organism as each workbook keys it; values in the workbook's order.
    const std::vector<std::string> a_fluxes = model.get_organism_fluxes("Escherichia coli_a");
    ASSERT_GE(a_fluxes.size(), 2u);
    EXPECT_EQ(a_fluxes, model.formatted_comparison_results.at("a").fluxes.at("Escherichia coli_a").keys());
    const morvex::SeriesMap values =
        model.get_fluxes_values_for_organism({a_fluxes[1], a_fluxes[0]}, "Escherichia coli_a");
    // Asked for as second, first and returned as first, second: a comparison follows the
    // workbook's order, the opposite of individual mode. The organism is passed with its suffix,
    // while flux names go in plain and come back with one.
    EXPECT_EQ(keys(values), (std::vector<std::string>{a_fluxes[0] + "_a", a_fluxes[1] + "_a"}));
    EXPECT_TRUE(model.get_organism_fluxes("Nobody").empty());
}

TEST_F(SavedResults, ComparisonNamesDropEveryXlsxAndADuplicateKeepsTheFirstPlace) {
    MorvexModel model;
    quietly([&] { model.compare_results({"a.xlsx.xlsx", "b.xlsx", "a.xlsx"}); });
    // Both "a.xlsx.xlsx" and "a.xlsx" shorten to "a", so three files leave two entries, and the
    // later one does not move "a" behind "b".
    EXPECT_EQ(model.formatted_comparison_results.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(model.final_formatted_results->volume.keys(), (std::vector<std::string>{"a", "b"}));

    // An empty comparison is a record all the same: the queries answer.
    quietly([&] { model.compare_results({}); });
    ASSERT_TRUE(model.final_formatted_results);
    EXPECT_TRUE(model.get_organism_names().empty());
}

TEST_F(SavedResults, AVisualisationEndsTheRunSoNothingCanBeSaved) {
    MorvexModel model;
    quietly([&] {
        model.start_analysis(batch_inputs(1.0, 1.0), {});
        // Put in the other mode first, so that INDIVIDUAL below must come from the visualisation.
        model.results_visu_mode = VisualisationMode::COMPARATIVE;
        model.visualize_results("b.xlsx");
    });
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::INDIVIDUAL);
    EXPECT_FALSE(model.morvex_analysis());
    // The history is emptied rather than set to null, so it can still be dereferenced.
    EXPECT_TRUE(model.morvex_results->empty());
    // The glucose run has no fructose, so this answer can only come from the loaded workbook.
    EXPECT_TRUE(model.get_metabolites_concentrations({"fru_e"}).contains("fru_e"));
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.save_results(); }), "No results to save");
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.find_limiting_substrates("Escherichia coli"); }),
              "No analysis to continue.");
}

TEST_F(SavedResults, ResultsFileNamesStayInsideTheResultsFolder) {
    MorvexModel model;
    EXPECT_EQ(model.build_complete_results_file_path("run1.xlsx"), (*folder_ / "run1.xlsx").string());
    // Changed while the model already exists: the folder is looked up on each call, not remembered
    // from construction.
    env_.set("RESULTS_FOLDER", (*folder_ / "sub").string());
    EXPECT_EQ(model.build_complete_results_file_path("run1.xlsx"), (*folder_ / "sub" / "run1.xlsx").string());
    // The high-throughput analyses write their workbooks into folders of
    // their own inside the results folder.
    EXPECT_EQ(model.build_complete_results_file_path("run_KO/gene.xlsx"),
              (*folder_ / "sub" / "run_KO" / "gene.xlsx").string());
    // A name may go down into a sub-folder but not climb out or end on a folder:
    // "run_KO/../../a.xlsx" goes down one level and up two, and "run_KO/.." comes back to the
    // results folder itself.
    for (const std::string name : {"../a.xlsx", "..", "run_KO/../../a.xlsx", "run_KO/..", "/tmp/a.xlsx", ""}) {
        SCOPED_TRACE(name);
        const std::string message =
            error_of<platform::ValueError>([&] { model.build_complete_results_file_path(name); });
        EXPECT_NE(message.find("'" + name + "'"), std::string::npos) << message;
    }
}

TEST_F(SavedResults, ARefusedNameOrAMissingWorkbookKeepsTheRun) {
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    const auto results = model.final_formatted_results;
    // The first name is good and the second is refused, so all names must be checked before the
    // current run is given up; the missing file below tests the same for existence.
    EXPECT_THROW(quietly([&] { model.compare_results({"a.xlsx", "../a.xlsx"}); }), platform::ValueError);
    EXPECT_NE(error_of<platform::FileNotFoundError>([&] { model.visualize_results("missing.xlsx"); })
                  .find((*folder_ / "missing.xlsx").string()),
              std::string::npos);
    EXPECT_THROW(model.compare_results({"a.xlsx", "missing.xlsx"}), platform::FileNotFoundError);
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::INDIVIDUAL);
    // Compares pointers, so even an equal record built anew would fail.
    EXPECT_EQ(model.final_formatted_results, results);
    EXPECT_TRUE(model.morvex_analysis());
    EXPECT_TRUE(model.formatted_comparison_results.empty());
}

TEST_F(SavedResults, AnUnreadableWorkbookLeavesNoRecordAndTellsTheControllerNothing) {
    RecordingController controller;
    MorvexModel model(&controller);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the comparison reads it. The file exists under a plain name and thus fails only while being
    // read.
    std::ofstream(*folder_ / "broken.xlsx") << "not a workbook";
    EXPECT_ANY_THROW(quietly([&] { model.compare_results({"a.xlsx", "broken.xlsx"}); }));
    // By the time reading fails the switch has been made: the mode is comparative and "a", read
    // first, is already stored. A failure this late is not rolled back, unlike a refused name or a
    // missing file.
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::COMPARATIVE);
    EXPECT_FALSE(model.final_formatted_results);
    EXPECT_EQ(model.formatted_comparison_results.keys(), std::vector<std::string>{"a"});
    EXPECT_TRUE(controller.shown.empty());
}
