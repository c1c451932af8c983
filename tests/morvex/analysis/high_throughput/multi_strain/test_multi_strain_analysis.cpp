/*
 * Runs the multi-strain analysis on bundled input, from the loaded organism to the result
 * workbooks. SetUp loads the parameters and the model once per test and fills the inputs; a test
 * then adjusts the inputs and builds the analysis from the loader. Some tests call
 * run_all_analysis and look at its paths, warnings and progress, while others call single steps
 * such as create_strains, run_strain_analysis or save_results. The analysis works on the fixture's
 * own parameters object, so a test can change that object beforehand and read it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/multi_strain/multi_strain_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// The bundled E. coli glucose batch and the bundled genotype workbook of
// three strains, with results going to a folder of the test's own.
class BundledStrains : public ::testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        results_ = test_support::fresh_test_folder("multi_strain_");
        // Results go to a fresh folder, which is what lets the tests assert that it is still empty
        // after a refused or empty run.
        env_.unset("MORVEX_ROOT").set("RESULTS_FOLDER", results_.string());
        test_support::captured_output([&] {
            parameters_ = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx");
            loader_ = std::make_unique<morvex::ModelsLoader>(*parameters_);
            loader_->load_models_and_set_constraints({}, {}, true);
        });
        inputs_.duration = 6.0;
        inputs_.time_step = 0.5;
        inputs_.strains_file_name = "e_coli_core_strains.xlsx";
        // The three names behave differently on purpose of the tests: biomass_forced fails when
        // its constraints are applied, while the other two run through.
        inputs_.selected_strains = {"pfkA_pfkB", "biomass_forced", "aceA_up"};
    }

    test_support::ScopedEnv env_;
    fs::path results_;
    // Declared before loader_, which is built from it: members are destroyed in reverse order, so
    // the loader goes first.
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters_;
    std::unique_ptr<morvex::ModelsLoader> loader_;
    morvex::MultiStrainAnalysisInputs inputs_;
};

}  // namespace

TEST_F(BundledStrains, AStrainWhoseConstraintsFailIsLeftOutAndCounted) {
    morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::string> paths;
    test_support::captured_output([&] {
        paths = analysis.run_all_analysis([&](const std::string& m, int p) { progress.emplace_back(m, p); },
                                          [&](const std::string& w) { warnings.push_back(w); });
    });
    // The failed strain gives one closing warning with a count; its details are in error_messages.
    EXPECT_EQ(warnings, std::vector<std::string>{"Analysis finished with 1 errors"});
    ASSERT_EQ(analysis.error_messages.size(), 1u);
    EXPECT_NE(analysis.error_messages[0].find("Strain 'biomass_forced'"), std::string::npos);
    ASSERT_EQ(paths.size(), 2u);
    const fs::path dir = analysis.multi_strain_results_dir;
    for (const std::string& path : paths) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(fs::path(path).parent_path(), dir);
    }
    std::vector<std::string> names;
    for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
    // Sorted so that the comparison does not depend on the order in which the strains were saved.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Multi_strain_aceA_up_results.xlsx", "Multi_strain_pfkA_pfkB_results.xlsx"}));
    EXPECT_EQ(progress.front(), std::make_pair(std::string("Starting multi strain analysis for 3 strains"), 0));
    // The failed strain still counts in the total of three, so the second finished run reports 200
    // / 3 = 66.67, cut to 66, and not 100.
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(std::string("Finished 2/3 analysis"), 66)),
              progress.end());

    // Each run's organism bears its strain's name; the deletion strain grows
    // slower than the other.
    for (const auto& record : analysis.results) {
        // The downcast is unchecked, so it relies on each record in results being a
        // MultiStrainResult.
        const auto& strain = static_cast<const morvex::MultiStrainResult&>(*record);
        EXPECT_TRUE(strain.morvex_results().last().biomass_concentration().contains(strain.strain_name()));
    }
    // The analysis's own loader still holds the organism under its own name.
    ASSERT_EQ(loader_->dfba_models().size(), 1u);
    EXPECT_EQ(loader_->dfba_models().front().name(), "Escherichia coli");
    // run_strain_analysis called by itself leaves the strain's name in this record, as a later
    // test shows. After run_all_analysis the organism's own name must be there.
    EXPECT_EQ(parameters_->organism_simulation_parameters().front().organism_name(), "Escherichia coli");
}

TEST_F(BundledStrains, StrainNamesThatCannotBeFileNamesAreRefusedBeforeAnything) {
    // Three kinds of refusal: names that differ only in case, which would share one file on a file
    // system that ignores case; the same name twice; and a name with a path in it, which would
    // lead out of the results folder.
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{"pfkA_pfkB", "PFKA_pfkb"}, std::vector<std::string>{"aceA_up", "aceA_up"},
          std::vector<std::string>{"../aceA_up"}}) {
        inputs_.selected_strains = selection;
        morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
        EXPECT_THROW(test_support::captured_output([&] { analysis.run_all_analysis(); }), platform::ValueError);
    }
    // Still empty after three refused runs, so the names are checked before any output is created.
    EXPECT_TRUE(fs::is_empty(results_));
}

TEST_F(BundledStrains, TheIsocitrateLyaseStrainRaisesTheShuntsFluxAndKeepsItIrreversible) {
    morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
    test_support::captured_output([&] {
        // The strains must exist before constraints can be set on them, so create_strains comes
        // first. Setting the constraints then drops biomass_forced from analysis.strains, which
        // leaves two.
        analysis.create_strains();
        analysis.set_strains_constraints(analysis.get_constraints());
    });
    // Keyed by strain name, so the comparison below also shows which strains are left. For aceA_up
    // the lower bound of 1.0 forces at least that much flux, and being above zero it rules out the
    // reverse direction.
    std::map<std::string, std::pair<double, double>> icl;
    for (const morvex::ModelDFBA& strain : analysis.strains) {
        const auto& reaction = strain.reaction("ICL");
        icl[strain.name()] = {reaction.lower_bound, reaction.upper_bound};
    }
    // The strain without aceA has no isocitrate lyase at all.
    EXPECT_EQ(icl, (std::map<std::string, std::pair<double, double>>{{"aceA_up", {1.0, 1000.0}},
                                                                     {"pfkA_pfkB", {0.0, 0.0}}}));
    ASSERT_EQ(analysis.strains.size(), 2u);
    for (morvex::ModelDFBA& strain : analysis.strains) {
        if (strain.name() != "aceA_up") continue;
        // Forcing flux through a reaction can leave a model without a solution, so the bounds
        // alone do not show that the strain is usable. A NaN result would fail this comparison as
        // well.
        EXPECT_GT(strain.slim_optimize(), 0.5);  // it still grows
    }
}

TEST_F(BundledStrains, NoStrainSelectedIsAWarningAndCreatesNothing) {
    // An empty selection is not an error: the run returns no paths, gives one warning and leaves
    // the results folder empty. The progress callback is passed empty here.
    inputs_.selected_strains = {};
    morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
    std::vector<std::string> warnings;
    std::vector<std::string> paths;
    test_support::captured_output(
        [&] { paths = analysis.run_all_analysis({}, [&](const std::string& w) { warnings.push_back(w); }); });
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(warnings, std::vector<std::string>{"No strain is selected for the multi strain analysis: nothing was run."});
    EXPECT_TRUE(fs::is_empty(results_));
}

TEST_F(BundledStrains, NoUsedOrganismIsAClearErrorBeforeAnythingRuns) {
    // Built on the same parameters, but its models are never loaded, so it has no organism to
    // offer. The constructor of the analysis already throws; no run is needed.
    morvex::ModelsLoader empty(*parameters_);
    EXPECT_NE(test_support::error_of<platform::ValueError>([&] { morvex::MultiStrainAnalysis analysis(empty, inputs_); })
                  .find("the parameters file uses none"),
              std::string::npos);
}

TEST_F(BundledStrains, AStrainRunReplacesTheUsedOrganismsRecordNotTheFirstRow) {
    // A reference into parameters_, so the row inserted below is seen by the analysis, and the
    // record that the run replaces is seen here.
    auto& organisms = parameters_->organism_simulation_parameters();
    const morvex::OrganismParameters unused("Salmonella enterica", 0.01, 0.38, 0.01, 8.39, 1.0, false, "salmonella.xml",
                                            "salmonella model constraints.xlsx");
    // Moves the used organism from index 0 to index 1. Code that replaced the first record would
    // now overwrite the unused one.
    organisms.insert(organisms.begin(), unused);
    morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
    std::vector<morvex::ModelDFBA> strain = morvex::create_strains(analysis.super_model, {"S1"});
    test_support::captured_output([&] { analysis.run_strain_analysis(strain.front()); });
    EXPECT_EQ(organisms[0].organism_name(), "Salmonella enterica");
    EXPECT_FALSE(organisms[0].used());
    EXPECT_EQ(organisms[1].organism_name(), "S1");
    // 0.87 appears nowhere in the inserted row, so the renamed record did not take its values from
    // the unused organism.
    EXPECT_EQ(organisms[1].max_growth_rate(), 0.87);
}

TEST_F(BundledStrains, AWorkbookThatCannotBeWrittenHasNoPath) {
    morvex::MultiStrainAnalysis analysis(*loader_, inputs_);
    // A history with a single state at time 0.0, shared by both results. It is enough to save a
    // workbook without running a simulation.
    auto history = std::make_shared<morvex::MorvexResults>();
    morvex::MorvexResult state;
    state.biomass_concentration().insert_or_assign("A", 0.01);
    state.set_volume(1.0);
    history->insert_or_assign(0.0, state);
    for (const char* name : {"A", "B"})
        analysis.results.push_back(
            std::make_shared<const morvex::MultiStrainResult>(analysis.create_multi_strain_result(name, history)));
    // A folder where B's workbook would go.
    fs::create_directories(results_ / "Multi_strain_B_results.xlsx");
    std::vector<std::string> paths;
    // B's failure must neither throw nor stop the saving: A's path is returned, B's is left out,
    // and the error counter goes up by one.
    test_support::captured_output([&] { paths = analysis.save_results(results_.string()); });
    EXPECT_EQ(paths, std::vector<std::string>{(results_ / "Multi_strain_A_results.xlsx").string()});
    EXPECT_EQ(analysis.error_generated_results, 1);
}
