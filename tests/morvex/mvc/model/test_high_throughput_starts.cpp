/*
 * Runs the batch, knock-out and multi-strain starts of the model on bundled workbooks and checks
 * what each leaves behind. The fixture sends results to a fresh folder, so a test can tell from
 * that folder whether a start wrote anything. Each test calls a start and then reads the model's
 * loaders, records and mode; a recording controller, where one is attached, supplies the progress
 * messages and shown results. The starts end differently: a batch clears the model, a knock-out
 * screen keeps its loaders, and a multi-strain run finishes as a comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morvex/mvc/model/morvex_model.h"
#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "tests/morvex/mvc/model/facade_support.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using facade_test::batch_inputs;
using facade_test::quietly;
using facade_test::RecordingController;
using morvex::MorvexModel;
using morvex::VisualisationMode;
using platform::Value;
using test_support::error_of;

namespace {

// The bundled data, results into a folder of the test's own.
class HighThroughputStarts : public testing::Test {
protected:
    void SetUp() override {
        // Settings are loaded before the environment is changed, so the two changes below are the
        // last word on where data and results live.
        morvex::paths::load_settings();
        results_ = test_support::fresh_test_folder("facade_ht_");
        env_.unset("MORVEX_ROOT");
        env_.set("RESULTS_FOLDER", results_.string());
    }
    void TearDown() override { fs::remove_all(results_); }

    // Both the text and the progress number must match exactly, but the place in the sequence and
    // any repeats do not matter.
    bool reported(const RecordingController& controller, const std::string& message, int progress) const {
        for (const auto& status : controller.statuses)
            if (status == std::pair<std::string, int>(message, progress)) return true;
        return false;
    }

    // A member rather than a local of SetUp, so the variables set there stay in force through the
    // test body and TearDown. A new fixture object is built for each test.
    test_support::ScopedEnv env_;
    fs::path results_;
};

morvex::mvc::BatchAnalysisInputs trial_batch() {
    return morvex::mvc::BatchAnalysisInputs("", 2.0, 1.0, 0.0001, 0.0001, false, false, "e_coli_glucose_trial");
}

// Only the parameters workbook varies: the same two genotypes serve the refused start and the full
// run, where each gives one result named "Multi_strain_<genotype>_results".
morvex::mvc::MultiStrainAnalysisInputs strains(const std::string& workbook) {
    return morvex::mvc::MultiStrainAnalysisInputs(workbook, 2.0, 1.0, 0.0001, 0.0001, false, false,
                                                  Value(Value::List{"pfkA_pfkB", "aceA_up"}),
                                                  "e_coli_core_strains.xlsx");
}

}  // namespace

TEST_F(HighThroughputStarts, ABatchReturnsItsFailureCountAndLeavesTheFacadeEmpty) {
    RecordingController controller;
    MorvexModel model(&controller);
    // A single analysis fills the model first. Without it, the null checks after the batch would
    // also hold for a model that had never loaded anything.
    quietly([&] { model.start_analysis(batch_inputs(1.0, 1.0), {}); });
    std::pair<std::string, int> outcome;
    quietly([&] { outcome = model.start_batch_analysis(trial_batch()); });
    // The bundled trial runs clean: no failure, no error log.
    EXPECT_EQ(outcome, (std::pair<std::string, int>{"", 0}));
    EXPECT_TRUE(reported(controller, "Starting batch analysis for 2 files", 0));
    EXPECT_TRUE(reported(controller, "Finished 2/2 analysis", 100));
    EXPECT_FALSE(model.parameters_loader);
    EXPECT_FALSE(model.final_formatted_results);
    // Stopping is refused because the batch also dropped the earlier single analysis, not just its
    // results.
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.stop_simulation(); }), "No analysis to stop");

    // Without a controller the batch runs to its end all the same.
    MorvexModel alone;
    quietly([&] { outcome = alone.start_batch_analysis(trial_batch()); });
    EXPECT_EQ(outcome.second, 0);
}

// The number of organisms is known only once the models are loaded, so this refusal leaves the
// loaders set, unlike the refusal of a bad name, which comes before any loading.
TEST_F(HighThroughputStarts, KnockOutAndMultiStrainRefuseTwoOrganismsAfterLoadingThem) {
    MorvexModel model;
    const auto two = batch_inputs(2.0, 1.0, "rhizosphere_community.xlsx");
    EXPECT_EQ(error_of<platform::ValueError>([&] { quietly([&] { model.start_ko_analysis(two); }); }),
              "KO analysis can only be run with one model. Please select only one model in the parameters file.");
    // The assertion ends the test here if the loader is null, since the next line dereferences it.
    ASSERT_TRUE(model.models_loader);
    EXPECT_EQ(model.models_loader->dfba_models().size(), 2u);
    EXPECT_EQ(error_of<platform::ValueError>(
                  [&] { quietly([&] { model.start_multi_strain_analysis(strains("rhizosphere_community.xlsx")); }); }),
              "Multi strain analysis can only be run with one model. Please select only one model in the parameters "
              "file.");
    EXPECT_TRUE(model.parameters_loader);
}

// The starts take names in their folders: a name with a folder part or an
// absolute one is refused before anything is read, even when it leads to a
// workbook that would load.
TEST_F(HighThroughputStarts, KnockOutAndMultiStrainTakePlainNamesInTheirFolders) {
    // Absolute paths are built from the working directory, so the test must run from the directory
    // that holds data/morvex.
    const std::string workbook = fs::absolute("data/morvex/e_coli_glucose_batch.xlsx").string();
    const std::string genotypes = fs::absolute("data/morvex/genotypes/e_coli_core_strains.xlsx").string();
    auto with_genotypes = [](const std::string& parameters, const std::string& genotype_workbook) {
        return morvex::mvc::MultiStrainAnalysisInputs(parameters, 2.0, 1.0, 0.0001, 0.0001, false, false,
                                                      Value(Value::List{"aceA_up"}), genotype_workbook);
    };
    // Each message is the expected beginning of the error, not always the whole of it: the cases
    // with an absolute path stop after the quoted name.
    const struct {
        const char* what;
        std::function<void(MorvexModel&)> start;
        std::string message;
    } cases[] = {
        {"knock-out, parameters up and back", [](MorvexModel& m) {
             m.start_ko_analysis(batch_inputs(2.0, 1.0, "../morvex/e_coli_glucose_batch.xlsx"));
         }, "The parameters workbook name '../morvex/e_coli_glucose_batch.xlsx' should be a plain file name in the "
            "data folder, without a folder part."},
        {"knock-out, absolute parameters", [&](MorvexModel& m) {
             m.start_ko_analysis(batch_inputs(2.0, 1.0, workbook));
         }, "The parameters workbook name '" + workbook + "'"},
        {"multi-strain, parameters in a sub-folder", [&](MorvexModel& m) {
             // This path leads back to the data folder once "genotypes/.." is resolved, so the
             // refusal must rest on how the name is written, not on where it ends up.
             m.start_multi_strain_analysis(with_genotypes("genotypes/../e_coli_glucose_batch.xlsx",
                                                          "e_coli_core_strains.xlsx"));
         }, "The parameters workbook name 'genotypes/../e_coli_glucose_batch.xlsx'"},
        {"multi-strain, genotypes up and back", [&](MorvexModel& m) {
             m.start_multi_strain_analysis(with_genotypes("e_coli_glucose_batch.xlsx",
                                                          "../genotypes/e_coli_core_strains.xlsx"));
         }, "The genotype workbook name '../genotypes/e_coli_core_strains.xlsx' should be a plain file name in the "
            "genotypes folder, without a folder part."},
        {"multi-strain, absolute genotypes", [&](MorvexModel& m) {
             m.start_multi_strain_analysis(with_genotypes("e_coli_glucose_batch.xlsx", genotypes));
         }, "The genotype workbook name '" + genotypes + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MorvexModel model;
        const std::string message =
            error_of<platform::ValueError>([&] { quietly([&] { c.start(model); }); });
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The full message is printed on failure.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // The model is new for each case, so null loaders show that the name was refused before
        // loading, and the empty folder shows that no output was begun.
        EXPECT_FALSE(model.parameters_loader);
        EXPECT_FALSE(model.models_loader);
        EXPECT_TRUE(fs::is_empty(results_));
    }
}

TEST_F(HighThroughputStarts, AKnockOutScreenKeepsItsLoadersAndTheMode) {
    RecordingController controller;
    MorvexModel model(&controller);
    // Set by hand beforehand, so that a start which reset the mode to INDIVIDUAL would be noticed
    // below.
    model.results_visu_mode = VisualisationMode::COMPARATIVE;
    quietly([&] { model.start_ko_analysis(batch_inputs(2.0, 1.0)); });
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::COMPARATIVE);
    ASSERT_TRUE(model.models_loader);
    EXPECT_EQ(model.models_loader->dfba_models().size(), 1u);
    // The screen leaves neither a current analysis nor a formatted record on the model; its output
    // is looked for in the results folder at the end of the test.
    EXPECT_FALSE(model.morvex_analysis());
    EXPECT_FALSE(model.final_formatted_results);
    bool started = false;
    // Only the beginning of the message is compared, so the number of knock-outs in the workbook
    // can change without breaking the test.
    for (const auto& [message, progress] : controller.statuses)
        if (message.rfind("Starting KO analysis for ", 0) == 0 && progress == 0) started = true;
    EXPECT_TRUE(started);
    EXPECT_FALSE(fs::is_empty(results_));
}

TEST_F(HighThroughputStarts, AMultiStrainRunEndsComparingItsStrains) {
    RecordingController controller;
    MorvexModel model(&controller);
    quietly([&] { model.start_multi_strain_analysis(strains("e_coli_glucose_batch.xlsx")); });
    EXPECT_TRUE(model.results_visu_mode == VisualisationMode::COMPARATIVE);
    EXPECT_FALSE(model.parameters_loader);
    EXPECT_FALSE(model.models_loader);
    std::vector<std::string> names = model.formatted_comparison_results.keys();
    // Sorted because the test fixes which strains are present, not the order in which they were
    // added.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Multi_strain_aceA_up_results", "Multi_strain_pfkA_pfkB_results"}));
    // The controller is shown one result for the whole run, the joint comparison, rather than one
    // for each strain.
    ASSERT_EQ(controller.shown.size(), 1u);
    EXPECT_EQ(controller.shown.front(), *model.final_formatted_results);
    // Both strains come from one organism, but a comparison names organisms per result, so two
    // strains give two names.
    EXPECT_EQ(model.get_organism_names().size(), 2u);
}
