/*
 * Checks how the organism models of a run are set up: SBML files are loaded, constraints workbooks
 * applied, and progress and warnings passed to callbacks. Most tests fill a folder with model
 * files, workbooks and organism rows, load the parameters, run the set-up and read bounds back.
 * Organism rows must be written before the parameters are loaded, while a constraints workbook may
 * be rewritten later, as each set-up reads it again. The parameters loader has to outlive the
 * models loader, which refers to it instead of copying it.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "morvex/custom_exceptions/custom_exceptions.h"
#include "morvex/model_setup/models_loader.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/cbm/model_cache.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"

using morvex::ModelDFBA;
using morvex::ModelsLoader;
using platform::Cell;
using test_support::captured_output;
using test_support::ConstraintsWorkbook;
using test_support::error_of;
using test_support::OrganismFolder;

namespace {

using Progress = std::vector<std::pair<std::string, int>>;

// Keeps what the callbacks report, in the order of the calls. Both callbacks hold a pointer to
// this object, so it must stay in place and alive until the set-up is over.
struct Recorder {
    Progress progress;
    std::vector<std::string> warnings;
    morvex::ProgressCallback update() {
        return [this](const std::string& message, int percent) { progress.emplace_back(message, percent); };
    }
    morvex::WarningCallback warning() {
        return [this](const std::string& message) { warnings.push_back(message); };
    }
};

std::pair<double, double> bounds_of(const platform::cbm::Model& model, const std::string& id) {
    const auto& r = model.reaction(id);
    return {r.lower_bound, r.upper_bound};
}

// Sets a run up quietly.
void set_up(ModelsLoader& loader, Recorder* recorder = nullptr, bool knock_out = false) {
    // The captured log is dropped, while errors still pass through to the caller, which the tests
    // of bad input rely on. Without a recorder both callbacks are empty, and the set-up has to
    // accept that.
    captured_output([&] {
        loader.load_models_and_set_constraints(recorder ? recorder->update() : morvex::ProgressCallback{},
                                               recorder ? recorder->warning() : morvex::WarningCallback{}, knock_out);
    });
}

// The bundled data folder, found through the shipped settings from the
// repository root (the tests' working directory).
std::unique_ptr<morvex::ParametersLoaderExcel> bundled(const std::string& workbook) {
    morvex::paths::load_settings();
    // Declared outside the lambda because the capture returns the log and not the lambda's result.
    std::unique_ptr<morvex::ParametersLoaderExcel> loader;
    captured_output([&] { loader = morvex::load_parameters_workbook(workbook); });
    return loader;
}

}  // namespace

TEST(ProgressPercentage, DividesFirstThenTruncates) {
    // The quotient is formed before the multiplication, so some values fall just short of a whole
    // number: 29/100 is stored slightly off 0.29, times 100 gives 28.999..., and truncation leaves
    // 28. 29/50 gives 57 in the same way. Multiplying first would give 29 and 58 and change the
    // reported percentages.
    const std::vector<std::tuple<std::size_t, std::size_t, int>> cases = {
        {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {29, 100, 28}, {57, 100, 56}, {58, 100, 57}, {29, 50, 57}, {1, 1, 100}};
    for (const auto& [i, n, percent] : cases) EXPECT_EQ(morvex::progress_percentage(i, n), percent) << i << "/" << n;
}

TEST(BundledCommunity, SetsUpWithItsConstraintsMediumAndMaximumUptakes) {
    test_support::ScopedEnv env;
    // Unset so that a value from the surrounding environment has no say in where the bundled data
    // is found.
    env.unset("MORVEX_ROOT");
    auto parameters = bundled("rhizosphere_community.xlsx");
    ModelsLoader loader(*parameters);
    Recorder recorder;
    set_up(loader, &recorder);

    // Each phase opens with a bare message at 0 and then reports once for each organism, with 1 of
    // 2 giving 50. The constraints phase starts only after the last model has been reported.
    EXPECT_EQ(recorder.progress, (Progress{{"Loading models", 0},
                                           {"Loading models ( 1 / 2 )", 50},
                                           {"Loading models ( 2 / 2 )", 100},
                                           {"Setting models constraints", 0},
                                           {"Setting models constraints ( 1 / 2 )", 50},
                                           {"Setting models constraints ( 2 / 2 )", 100}}));
    // Every environment metabolite is known to one of the models, and the
    // constraints use regular bounds on the reactions sheet only.
    EXPECT_TRUE(recorder.warnings.empty());

    ASSERT_EQ(loader.dfba_models().size(), 2u);
    const ModelDFBA& e_coli = loader.dfba_models()[0];
    const ModelDFBA& salmonella = loader.dfba_models()[1];
    EXPECT_EQ(e_coli.name(), "Escherichia coli");
    EXPECT_EQ(salmonella.name(), "Salmonella enterica");
    EXPECT_EQ(e_coli.biomass(), "BIOMASS_Ecoli_core_w_GAM");
    EXPECT_EQ(salmonella.biomass(), "biomass_iRR1083_metals");
    EXPECT_GT(salmonella.reaction_count(), 2500u);
    for (const ModelDFBA* model : {&e_coli, &salmonella}) {
        SCOPED_TRACE(model->name());
        // Equal bounds fix the maintenance flux at 8.39, so the model can neither skip it nor
        // exceed it.
        EXPECT_EQ(bounds_of(*model, "ATPM_c"), std::make_pair(8.39, 8.39));
        EXPECT_EQ(bounds_of(*model, "EX_glc__D_e"), std::make_pair(-10.0, 1000.0));
        EXPECT_EQ(bounds_of(*model, "EX_o2_e"), std::make_pair(-15.0, 1000.0));
        // zwf is left active.
        EXPECT_EQ(bounds_of(*model, "G6PDH2r"), std::make_pair(-1000.0, 1000.0));
        // After a set-up the organism model itself has the limit of 1.0, not just its pFBA copy.
        EXPECT_EQ(model->time_limit(), 1.0);
    }
    // Only the upper bound is compared, as that is where the organism's maximum growth rate goes.
    // The two organisms have different rates, so a mix-up between them would show.
    EXPECT_EQ(bounds_of(e_coli, "BIOMASS_Ecoli_core_w_GAM").second, 0.87);
    EXPECT_EQ(bounds_of(salmonella, "biomass_iRR1083_metals").second, 0.38);

    // The order counts in this comparison. The ids stand in character order, which puts EX_h2o_e
    // before EX_h_e because '2' sorts below '_'.
    EXPECT_EQ(loader.get_initial_medium(),
              (std::vector<std::string>{"EX_ca2_e", "EX_cl_e", "EX_cobalt2_e", "EX_cu2_e", "EX_fe3_e", "EX_h2o_e",
                                        "EX_h_e", "EX_k_e", "EX_mg2_e", "EX_mn2_e", "EX_mobd_e", "EX_nh4_e",
                                        "EX_o2_e", "EX_pi_e", "EX_root_exudate_e", "EX_so4_e", "EX_thm_e",
                                        "EX_zn2_e"}));

    const auto& uptakes = loader.initial_exchange_max_bounds();
    ASSERT_EQ(uptakes.keys(), (std::vector<std::string>{"Escherichia coli", "Salmonella enterica"}));
    // The expected map starts with every listed exchange at 0, and the ones open for uptake are
    // then overwritten. A maximum uptake is the lower bound with its sign turned: glucose at -10
    // gives 10 and oxygen at -15 gives 15.
    morvex::UptakeMap expected;
    for (const char* id : {"EX_ac_e", "EX_acald_e", "EX_akg_e", "EX_co2_e", "EX_etoh_e", "EX_for_e", "EX_fru_e",
                           "EX_fum_e", "EX_glc__D_e", "EX_gln__L_e", "EX_glu__L_e", "EX_h_e", "EX_h2o_e",
                           "EX_lac__D_e", "EX_mal__L_e", "EX_nh4_e", "EX_o2_e", "EX_pi_e", "EX_pyr_e", "EX_succ_e",
                           "EX_root_exudate_e"})
        expected.insert_or_assign(id, 0.0);
    for (const auto& [id, uptake] : std::vector<std::pair<std::string, double>>{{"EX_co2_e", 1000},
                                                                                {"EX_glc__D_e", 10},
                                                                                {"EX_h_e", 1000},
                                                                                {"EX_h2o_e", 1000},
                                                                                {"EX_nh4_e", 1000},
                                                                                {"EX_o2_e", 15},
                                                                                {"EX_pi_e", 1000},
                                                                                {"EX_root_exudate_e", 10}})
        expected.insert_or_assign(id, uptake);
    const auto& e_coli_uptakes = uptakes.at("Escherichia coli");
    // Equal size together with a lookup of each id means the map holds exactly these exchanges,
    // whatever order it keeps them in.
    EXPECT_EQ(e_coli_uptakes.size(), expected.size());
    for (const auto& [id, uptake] : expected) {
        ASSERT_TRUE(e_coli_uptakes.contains(id)) << id;
        EXPECT_EQ(e_coli_uptakes.at(id), uptake) << id;
    }
    const auto& salmonella_uptakes = uptakes.at("Salmonella enterica");
    // Exchanges closed for uptake are listed as well, so there is one entry for each exchange of
    // the model.
    EXPECT_EQ(salmonella_uptakes.size(), salmonella.uptake().size());
    EXPECT_EQ(salmonella_uptakes.at("EX_glc__D_e"), 10.0);
    EXPECT_EQ(salmonella_uptakes.at("EX_o2_e"), 15.0);
    EXPECT_EQ(salmonella_uptakes.at("EX_root_exudate_e"), 10.0);
}

TEST(BundledBatch, TheInitialMediumLeavesOutWhatTheMediumLacks) {
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    auto parameters = bundled("e_coli_glucose_batch.xlsx");
    ModelsLoader loader(*parameters);
    set_up(loader);
    // Acetate starts at 0 mmol/L: its exchange is not in the medium.
    EXPECT_EQ(loader.get_initial_medium(), (std::vector<std::string>{"EX_glc__D_e", "EX_h2o_e", "EX_h_e", "EX_nh4_e",
                                                                     "EX_o2_e", "EX_pi_e"}));
}

// The test framework builds a new fixture object for each test, so files and organism rows written
// by one test do not reach another.
class ModelsLoaderFolder : public testing::Test {
protected:
    OrganismFolder folder;
};

TEST_F(ModelsLoaderFolder, ThreeOrganismsReportProgressInBothPhases) {
    folder.e_coli_model();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    // All three share one model file and one workbook, yet each is loaded, constrained and
    // reported as an organism of its own.
    for (const char* name : {"A", "B", "C"}) folder.organism(name, "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    Recorder recorder;
    set_up(loader, &recorder);
    // A third of the way gives 33 and two thirds give 66, since the percentage is truncated and
    // not rounded.
    EXPECT_EQ(recorder.progress, (Progress{{"Loading models", 0},
                                           {"Loading models ( 1 / 3 )", 33},
                                           {"Loading models ( 2 / 3 )", 66},
                                           {"Loading models ( 3 / 3 )", 100},
                                           {"Setting models constraints", 0},
                                           {"Setting models constraints ( 1 / 3 )", 33},
                                           {"Setting models constraints ( 2 / 3 )", 66},
                                           {"Setting models constraints ( 3 / 3 )", 100}}));
    ASSERT_EQ(loader.dfba_models().size(), 3u);
    EXPECT_EQ(loader.dfba_models()[2].name(), "C");
    // The uptakes are keyed by organism name, in the order of the organisms sheet.
    EXPECT_EQ(loader.initial_exchange_max_bounds().keys(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ModelsLoaderFolder, OrganismsNamingOneFileEachOwnTheirModelAndOtherFilesKeepTheirOwn) {
    folder.e_coli_model();
    // Another file: the same model with PFK closed in the file itself.
    folder.e_coli_model("closed_pfk.xml", [](std::string text) {
        const std::string pfk = "id=\"R_PFK\"";
        const std::size_t at = text.find(pfk);
        const std::size_t upper = text.find("fbc:upperFluxBound=\"", at);
        // The searched attribute text with its opening quote is 20 characters long, so upper + 20
        // is the first character of the value and the next quote closes it. The replacement then
        // covers the whole attribute. The search runs forward from the id, so the attribute has to
        // follow the id in the file.
        const std::size_t end = text.find('"', upper + 20);
        return text.replace(upper, end + 1 - upper, "fbc:upperFluxBound=\"cobra_0_bound\"");
    });
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    // Only B uses this second workbook. It shares its model file with A and C, so a bound leaking
    // through a shared model would show in them.
    folder.constraints_workbook("slow.xlsx", ConstraintsWorkbook{}.bounds("Reactions", "PGI", 0, 2));
    // Growth rates far above the optimum: the optima differ by the models alone.
    folder.organism("A", "e_coli_core.xml", "c.xlsx", true, 10.0)
        .organism("Closed", "closed_pfk.xml", "c.xlsx", true, 10.0)
        .organism("B", "e_coli_core.xml", "slow.xlsx", true, 10.0)
        .organism("C", "e_coli_core.xml", "c.xlsx", true, 10.0);
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader);
    auto& models = loader.dfba_models();
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[1].name(), "Closed");
    EXPECT_EQ(bounds_of(models[1], "PFK"), std::make_pair(0.0, 0.0));
    // A, B and C keep PFK open although the file with PFK closed is loaded among them: a model is
    // shared by file, not by its contents or its place in the list.
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(bounds_of(models[i], "PFK"), std::make_pair(0.0, 1000.0)) << i;
    EXPECT_EQ(bounds_of(models[2], "PGI"), std::make_pair(0.0, 2.0));
    // A and C agree in both model file and workbook, so B's limit of 2 must have reached neither.
    EXPECT_EQ(bounds_of(models[0], "PGI"), bounds_of(models[3], "PGI"));
    // Each solves on its own: a change to one leaves the others' answers.
    const double growth = models[0].optimize().objective_value();
    // C could reach the full optimum, so a cap at half of it becomes its answer. A is then solved
    // again and has to return the very number it gave before.
    models[3].set_bounds(models[3].biomass(), 0.0, growth / 2);
    EXPECT_EQ(models[3].optimize().objective_value(), growth / 2);
    EXPECT_EQ(models[0].optimize().objective_value(), growth);
    // With PGI held to 0 to 2, B grows more slowly than A on the same network.
    EXPECT_LT(models[2].optimize().objective_value(), growth);
    EXPECT_EQ(bounds_of(models[0], models[0].biomass()), std::make_pair(0.0, 10.0));
}

TEST_F(ModelsLoaderFolder, AFileThatCannotBeReadAmongOthersNamesItsFirstOrganism) {
    folder.e_coli_model();
    // A second readable file, so that the broken one is handled among several different files.
    folder.e_coli_model("second.xml");
    test_support::write_text(folder.models() / "broken.xml", "<sbml> not a model");
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    // Two organisms name the broken file. The error has to name the first of them in sheet order,
    // whatever order the files are read in.
    folder.organism("A", "e_coli_core.xml", "c.xlsx")
        .organism("Broken 1", "broken.xml", "c.xlsx")
        .organism("B", "second.xml", "c.xlsx")
        .organism("Broken 2", "broken.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    Recorder recorder;
    const std::string message = error_of<platform::ValueError>([&] { set_up(loader, &recorder); });
    // Only the end of the message is fixed here, because the text before it comes from the SBML
    // reader.
    const std::string place =
        "\nIn the model file '" + (folder.models() / "broken.xml").string() + "' of the organism 'Broken 1'.";
    // Keeps the subtraction below from wrapping around when the message is shorter than the
    // expected ending.
    ASSERT_GE(message.size(), place.size());
    EXPECT_EQ(message.substr(message.size() - place.size()), place);
    // Broken 1 is second of four, so its own report at 50 goes out before the failure of its file
    // is raised. Nothing is reported for the organisms after it.
    EXPECT_EQ(recorder.progress.back(), std::make_pair(std::string("Loading models ( 2 / 4 )"), 50));
    EXPECT_TRUE(loader.dfba_models().empty());
}

// While it lives, every new thread asks for a stack larger than the address
// space, so the system refuses each one.
class RefusedThreads {
public:
    RefusedThreads() {
        // The current defaults are saved first so that the destructor can put them back.
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // 2 to the power 52 bytes is 4 PiB. Making the attributes the default copies them, so the
        // local object can be destroyed straight away.
        pthread_attr_setstacksize(&huge, std::size_t{1} << 52);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~RefusedThreads() {
        // The default holds for the whole process, so without this every later test would be
        // unable to start threads.
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    // A copy would restore and destroy the same saved attributes a second time.
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

private:
    pthread_attr_t saved_;
};

TEST_F(ModelsLoaderFolder, ThreadsTheSystemRefusesLeaveTheFilesToBeReadOnTheCallersThread) {
    folder.e_coli_model();
    folder.e_coli_model("second.xml");
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    folder.organism("A", "e_coli_core.xml", "c.xlsx")
        .organism("B", "second.xml", "c.xlsx")
        .organism("C", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    // A first read starts the reader's own thread before threads are refused.
    platform::cbm::read_sbml_model((folder.models() / "second.xml").string());
    {
        // The inner block lifts the refusal as soon as the set-up is done, so the checks below run
        // under the normal defaults.
        RefusedThreads refused;
        set_up(loader);
    }
    // The models stand in sheet order even when no worker thread could be started, and A and C,
    // which share a file, have the same number of reactions.
    ASSERT_EQ(loader.dfba_models().size(), 3u);
    EXPECT_EQ(loader.dfba_models()[1].name(), "B");
    EXPECT_EQ(loader.dfba_models()[2].reaction_count(), loader.dfba_models()[0].reaction_count());
}

TEST_F(ModelsLoaderFolder, OnlyAUsedOrganismsMissingModelFileStopsTheRun) {
    folder.e_coli_model();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    // Neither the model file nor the workbook of this organism exists. Its row is marked unused,
    // so neither is looked for.
    folder.organism("Unused", "absent.xml", "absent.xlsx", false);
    {
        auto parameters = folder.load_parameters();
        ModelsLoader loader(*parameters);
        set_up(loader);
        ASSERT_EQ(loader.dfba_models().size(), 1u);
        EXPECT_EQ(loader.initial_exchange_max_bounds().keys(), std::vector<std::string>{"E. coli"});
    }
    // The list of missing files has one line for each organism and not for each file, so
    // missing.xml appears twice.
    folder.organism("Used 1", "missing.xml", "c.xlsx").organism("Used 2", "missing.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    Recorder recorder;
    EXPECT_EQ(error_of<platform::FileNotFoundError>([&] { set_up(loader, &recorder); }),
              "The following sbml files are missing : \n- missing.xml\n- missing.xml\n");
    // Only the opening report is sent. The files are checked before the first one is loaded,
    // although the one for E. coli is there.
    EXPECT_EQ(recorder.progress, (Progress{{"Loading models", 0}}));
    EXPECT_TRUE(loader.dfba_models().empty());
}

TEST_F(ModelsLoaderFolder, EnvironmentMetabolitesNoModelKnowsAreReported) {
    folder.e_coli_model();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    folder.parameters().add_row("environment", {Cell::text("unknown_e"), Cell::real(0.0), Cell::text("variable"),
                                                Cell::integer(0)});
    // This name lacks the "_e" ending of the model's external metabolites. It therefore counts as
    // unknown even though the model can take up glucose.
    folder.parameters().add_row("environment", {Cell::text("glc__D"), Cell::real(1.0), Cell::text("variable"),
                                                Cell::integer(0)});
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    Recorder recorder;
    std::string log;
    // Called directly and not through set_up, because the log is checked here as well.
    log = captured_output([&] { loader.load_models_and_set_constraints(recorder.update(), recorder.warning()); });
    // One message covers all the unknown names, listed in the order of the sheet.
    const std::string message =
        "The following metabolites were not found in any of the loaded models:\n['unknown_e', 'glc__D']\nPlease "
        "check the metabolites in the 'environment' sheet of the main parameters file.";
    EXPECT_EQ(recorder.warnings, std::vector<std::string>{message});
    EXPECT_NE(log.find("WARNING : " + message), std::string::npos);
}

TEST_F(ModelsLoaderFolder, TheWorkbookAppliesInOrderThenMaintenanceAndGrowth) {
    folder.e_coli_model();
    ConstraintsWorkbook book;
    book.bounds("R_EX", "EX_glc__D_e", -5, 1000)
        .bounds("R_EX", "EX_glc__D_e", -4, 1000)  // a later row replaces an earlier one
        .bounds("R_EX", "EX_ac_e", 0.5, 1000)     // forced secretion: a negative maximum uptake
        .bounds("R_EX", "ex_o2_e", 0, 0)          // the prefix in any case; the name must match exactly
        ;
    folder.constraints_workbook("c.xlsx", book);
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx", true, 0.5);
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    // Searching backwards from position 0 finds the text only at the very start, so a result of 0
    // means the message begins with it. What follows names the place in the workbook.
    EXPECT_EQ(error_of<platform::ValueError>([&] { set_up(loader); }).rfind(
                  "The following exchange reaction was not found inside the model 'E. coli' : 'ex_o2_e'.", 0),
              0u);

    // The second workbook takes the place of the first under the same name. The same loader then
    // reads it, which also shows that the failed set-up did not leave the loader unusable.
    book = ConstraintsWorkbook{};
    // The rows are chosen so that the order of the steps shows in the result: exchanges,
    // reactions, genes and equations come first, and then the maintenance flux and the growth
    // limit overwrite what the sheets set.
    book.bounds("R_EX", "EX_glc__D_e", -5, 1000)
        .bounds("R_EX", "EX_glc__D_e", -4, 1000)
        .bounds("R_EX", "EX_ac_e", 0.5, 1000)
        .bounds("R_EX", "EX_o2_e", 0, 1000)
        .bounds("Reactions", "PFK", 0, 500)
        .bounds("Reactions", "PGI", -1000.0, 1000.0)
        .bounds("Reactions", "PYK", 0.5, 1000)
        .bounds("Reactions", "PFK", 0, 1000)  // bounds replaced, still reported with its first irregular pair
        .bounds("Reactions", "ATPM_c", 0, 0)  // replaced by the maintenance flux
        .bounds("Reactions", "BIOMASS_Ecoli_core_w_GAM", 0.01, 1000)
        .bounds("Reactions", "G6PDH2r", 0, 1000)  // the genes sheet comes after and closes it
        .gene("b1852", 0)
        .gene("b2296", 1)
        .equation("PGK <= 3*PFK");
    folder.constraints_workbook("c.xlsx", book);
    Recorder recorder;
    set_up(loader, &recorder);
    const ModelDFBA& model = loader.dfba_models().at(0);
    // Rows apply from top to bottom, so the -4 of the second row replaces the -5 of the first.
    EXPECT_EQ(bounds_of(model, "EX_glc__D_e"), std::make_pair(-4.0, 1000.0));
    EXPECT_EQ(bounds_of(model, "EX_o2_e"), std::make_pair(0.0, 1000.0));
    EXPECT_EQ(bounds_of(model, "PFK"), std::make_pair(0.0, 1000.0));
    // The sheet closed this reaction with (0, 0). The maintenance flux is set after the sheets,
    // and if it came before them the organism would run without maintenance.
    EXPECT_EQ(bounds_of(model, "ATPM_c"), std::make_pair(8.39, 8.39));
    // The growth limit replaces the 1000 of the sheet with 0.5 but keeps its lower bound of 0.01,
    // so a forced minimum growth holds.
    EXPECT_EQ(bounds_of(model, "BIOMASS_Ecoli_core_w_GAM"), std::make_pair(0.01, 0.5));
    // Switching b1852 off closes both directions, although the reactions sheet had just opened
    // this one from 0 to 1000. With the two sheets swapped the reaction would stay open.
    EXPECT_EQ(bounds_of(model, "G6PDH2r"), std::make_pair(0.0, 0.0));
    // A gene set to 1 closes nothing, so this reaction keeps its full range.
    EXPECT_EQ(bounds_of(model, "ACKr"), std::make_pair(-1000.0, 1000.0));
    ASSERT_EQ(model.constraints().size(), 1u);
    // The equation is brought to one side: PGK <= 3*PFK becomes PGK - 3*PFK, held against a
    // constant bound.
    EXPECT_EQ(model.constraints()[0].expression.text(), "1.0*PGK - 3.0*PFK");
    // Equations go to the pFBA copy as well, so the flux minimisation obeys them like the growth
    // optimisation does.
    EXPECT_EQ(model.pfba_model().constraints().size(), 1u);

    // A row is listed when either of its bounds is something other than 0, -1000 or 1000. PFK
    // appears with the 500 of its first row although a later row replaced it, while ATPM_c at (0,
    // 0) is regular. The -4 of glucose is not listed because it stands in the exchange sheet.
    EXPECT_EQ(recorder.warnings,
              std::vector<std::string>{"Model 'E. coli' has reactions with constraints different than 0, -1000 or "
                                       "1000 :\nPFK : (0.0, 500.0)\nPYK : (0.5, 1000.0)\nBIOMASS_Ecoli_core_w_GAM : "
                                       "(0.01, 1000.0)\n"});
    // The uptakes follow the bounds the set-up left behind: a lower bound of -4 gives 4.0, and the
    // forced secretion of 0.5 gives -0.5.
    const auto& uptakes = loader.initial_exchange_max_bounds().at("E. coli");
    EXPECT_EQ(uptakes.at("EX_glc__D_e"), 4.0);
    EXPECT_EQ(uptakes.at("EX_ac_e"), -0.5);
    EXPECT_EQ(uptakes.at("EX_o2_e"), 0.0);
    // Turning the sign of a zero bound would give -0.0. That compares equal to 0.0, so the line
    // above cannot tell them apart and the sign is checked on its own.
    EXPECT_FALSE(std::signbit(uptakes.at("EX_o2_e")));
    // The workbook has no row for water, so its uptake comes from the bounds in the model file.
    EXPECT_EQ(uptakes.at("EX_h2o_e"), 1000.0);
}

TEST_F(ModelsLoaderFolder, AKnockOutRunLeavesTheGenesSheetUnread) {
    folder.e_coli_model();
    ConstraintsWorkbook book;
    // The first row would close G6PDH2r, and the second is wrong in both name and value. A set-up
    // that succeeds with G6PDH2r open shows that the sheet was neither applied nor checked.
    book.gene("b1852", 0).gene("no_such_gene", 2);
    folder.constraints_workbook("c.xlsx", book);
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader, nullptr, true);
    EXPECT_EQ(bounds_of(loader.dfba_models().at(0), "G6PDH2r"), std::make_pair(-1000.0, 1000.0));
}

TEST_F(ModelsLoaderFolder, BadInputStopsTheSetUpNamingTheOrganismAndThePlaceAndSetsNothingUp) {
    folder.e_coli_model();
    folder.e_coli_model("no_biomass.xml", [](std::string text) {
        // Replaces each occurrence until none is left. Both texts are 21 characters long and the
        // new one does not contain the old, so the loop ends. One term left behind would still
        // give the model a biomass reaction.
        for (std::size_t at; (at = text.find("sboTerm=\"SBO:0000629\"")) != std::string::npos;)
            text.replace(at, 21, "sboTerm=\"SBO:0000176\"");
        return text;
    });
    folder.e_coli_model("no_atpm.xml", [](std::string text) {
        // Both names have 8 characters, and replacing each occurrence keeps the references inside
        // the file consistent, so it still loads and lacks only the expected id.
        for (std::size_t at; (at = text.find("R_ATPM_c")) != std::string::npos;) text.replace(at, 8, "R_ATPMX_");
        return text;
    });
    test_support::write_text(folder.models() / "broken.xml", "<sbml> not a model");
    folder.e_coli_model("huge_stoichiometry.xml", [](std::string text) {
        // The inner search finds the PFK reaction and the outer one the first stoichiometry of 1
        // after it. The replaced text is 17 characters long, quotes included.
        const std::size_t at = text.find("stoichiometry=\"1\"", text.find("id=\"R_PFK\""));
        text.replace(at, 17, "stoichiometry=\"1e308\"");
        return text;
    });

    const std::string path = (folder.constraints() / "c.xlsx").string();
    // Builds the ending that names workbook, organism, sheet and cell. The messages about a row of
    // the workbook finish with it.
    const auto at = [&](const std::string& sheet, const std::string& cell) {
        return "\nIn the constraints workbook '" + path + "' of the organism 'E. coli', sheet '" + sheet + "', " + cell +
               ".";
    };
    // One broken input with the error it must raise. The last field keeps its default except in
    // the case where no organism is marked used.
    struct Case {
        std::string name;
        std::string model_file;
        ConstraintsWorkbook book;
        std::string message;  // whole message, or its start and end around "..."
        bool used = true;
    };
    // Gives each case a fresh workbook, as the row functions add to the workbook they are called
    // on.
    const auto book = [] { return ConstraintsWorkbook{}; };
    // Row 1 of a sheet holds the column names, so the first row added is row 2 and the second row
    // 3. That is why 'pfk', placed after a valid 'PFK', is reported at A3; it also shows that
    // names match by exact case. Columns A, B and C hold the name, the lower and the upper bound.
    // Crossing bounds name the row instead of a cell, since two cells are involved. Errors found
    // only after the sheets, such as a missing ATPM reaction, name no place in the workbook.
    const std::vector<Case> cases = {
        {"unknown exchange", "e_coli_core.xml", book().bounds("R_EX", "EX_foo_e", -1, 1000),
         "The following exchange reaction was not found inside the model 'E. coli' : 'EX_foo_e'.\nPlease check the "
         "sheet 'R_EX' of the constraints file 'c.xlsx'" +
             at("R_EX", "cell A2 (column 'Name')")},
        {"exchange with the R_ prefix", "e_coli_core.xml", book().bounds("R_EX", "r_EX_glc__D_e", -1, 1000),
         "The reaction 'r_EX_glc__D_e' in the sheet 'R_EX' of the constraints file 'c.xlsx' should not start with "
         "'R_'\n" +
             at("R_EX", "cell A2 (column 'Name')")},
        {"sink in the exchange sheet", "e_coli_core.xml", book().bounds("R_EX", "SK_glc", -1, 1000),
         "WARNING : There is a non exchange reaction 'SK_glc' in the sheet 'R_EX' of the constraints file "
         "'c.xlsx'\nPlease fill the value in the sheet 'Reactions'" +
             at("R_EX", "cell A2 (column 'Name')")},
        {"empty name", "e_coli_core.xml", book().row("R_EX", {Cell(), Cell::real(0), Cell::real(1)}),
         "WARNING : There is a non exchange reaction '' in the sheet 'R_EX' of the constraints file "
         "'c.xlsx'\nPlease fill the value in the sheet 'Reactions'" +
             at("R_EX", "cell A2 (column 'Name')")},
        {"exchange in the reactions sheet", "e_coli_core.xml", book().bounds("Reactions", "ex_o2_e", -1, 1000),
         "WARNING : There is an exchange reaction 'ex_o2_e' in the sheet 'Reactions' of the constraints file "
         "'c.xlsx'\nPlease fill the value in the sheet 'R_EX'" +
             at("Reactions", "cell A2 (column 'Name')")},
        {"unknown reaction", "e_coli_core.xml", book().bounds("Reactions", "PFK", 0, 1).bounds("Reactions", "pfk", 0, 1),
         "The following reaction was not found inside the model 'E. coli' : 'pfk'.\nPlease check the sheet "
         "'Reactions' of the constraints file 'c.xlsx'" +
             at("Reactions", "cell A3 (column 'Name')")},
        {"crossing bounds", "e_coli_core.xml", book().bounds("Reactions", "PFK", 5, 1),
         "The lower bound 5.0 of reaction 'PFK' is above its upper bound 1.0" + at("Reactions", "row 2")},
        {"empty bound", "e_coli_core.xml", book().row("R_EX", {Cell::text("EX_o2_e"), Cell(), Cell::real(1000)}),
         "The Lower_bound of reaction 'EX_o2_e' in the sheet 'R_EX' of the constraints file 'c.xlsx' is not a "
         "number: an empty cell" +
             at("R_EX", "cell B2 (column 'Lower_bound')")},
        {"text bound", "e_coli_core.xml",
         book().row("Reactions", {Cell::text("PFK"), Cell::real(0), Cell::text("1000")}),
         "The Upper_bound of reaction 'PFK' in the sheet 'Reactions' of the constraints file 'c.xlsx' is not a "
         "number: text '1000'" +
             at("Reactions", "cell C2 (column 'Upper_bound')")},
        // GLPK aborts on such magnitudes in the community run, the knock-out screen and the plant run.
        {"bound of 1e308", "e_coli_core.xml", book().bounds("Reactions", "PFK", 0, 1e308),
         "The Upper_bound of reaction 'PFK' in the sheet 'Reactions' of the constraints file 'c.xlsx' is 1e+308, "
         "beyond the 1000000000000000.0 the solver can hold" +
             at("Reactions", "cell C2 (column 'Upper_bound')")},
        {"exchange bound of -1e308", "e_coli_core.xml", book().bounds("R_EX", "EX_glc__D_e", -1e308, 1000),
         "The Lower_bound of reaction 'EX_glc__D_e' in the sheet 'R_EX' of the constraints file 'c.xlsx' is "
         "-1e+308, beyond the 1000000000000000.0 the solver can hold" +
             at("R_EX", "cell B2 (column 'Lower_bound')")},
        {"equation with a bound of 1e20", "e_coli_core.xml", book().equation("PFK <= 100000000000000000000"),
         "The bound 1e+20 of the constraint 1.0*PFK is too large for the solver..." +
             at("Equations", "cell A2 (column 'Equation string')")},
        {"model with a stoichiometry of 1e308", "huge_stoichiometry.xml", book(),
         "Could not read the SBML model '" + (folder.models() / "huge_stoichiometry.xml").string() +
             "': reaction 'R_PFK' has the stoichiometry 1e+308 for the species..." + "\nIn the model file '" +
             (folder.models() / "huge_stoichiometry.xml").string() + "' of the organism 'E. coli'."},
        {"unknown gene", "e_coli_core.xml", book().gene("b1852", 1).gene("b9999", 1),
         "The following gene was not found inside the model 'E. coli' : 'b9999'.\nPlease check the sheet 'Genes' of "
         "the constraints file 'c.xlsx'" +
             at("Genes", "cell A3 (column 'Name')")},
        {"gene typed as a number", "e_coli_core.xml", book().row("Genes", {Cell::integer(1852), Cell::integer(1)}),
         "The following gene was not found inside the model 'E. coli' : '1852'.\nPlease check the sheet 'Genes' of "
         "the constraints file 'c.xlsx'" +
             at("Genes", "cell A2 (column 'Name')")},
        {"gene value 2", "e_coli_core.xml", book().gene("b1852", 2),
         "Gene 'b1852' has a value different than 0 or 1 in the sheet 'Genes' of the constraints file 'c.xlsx'" +
             at("Genes", "cell B2 (column 'Value')")},
        {"gene value as text", "e_coli_core.xml", book().row("Genes", {Cell::text("b1852"), Cell::text("0")}),
         "Gene 'b1852' has a value different than 0 or 1 in the sheet 'Genes' of the constraints file 'c.xlsx'" +
             at("Genes", "cell B2 (column 'Value')")},
        {"malformed equation", "e_coli_core.xml", book().equation("PFK <= PGI <= PYK"),
         "There is more than one comparison operator in the following equation: PFK<=PGI<=PYK" +
             at("Equations", "cell A2 (column 'Equation string')")},
        {"equation on an unknown reaction", "e_coli_core.xml", book().equation("PFK <= X9"),
         "The reaction name 'X9' is not a reaction in the model" +
             at("Equations", "cell A2 (column 'Equation string')")},
        {"equation that is a number", "e_coli_core.xml", book().row("Equations", {Cell::integer(3)}),
         "The equation of the sheet 'Equations' of the constraints file 'c.xlsx' is not a text: number '3'" +
             at("Equations", "cell A2 (column 'Equation string')")},
        {"no ATPM reaction", "no_atpm.xml", book(), "The model for E. coli does not have an ATPM reaction."},
        {"biomass lower bound above the maximum growth rate", "e_coli_core.xml",
         book().bounds("Reactions", "BIOMASS_Ecoli_core_w_GAM", 2, 1000),
         "The maximum growth rate 1.0 of the organism 'E. coli' is below the lower bound 2.0 of its biomass reaction "
         "'BIOMASS_Ecoli_core_w_GAM'"},
        {"no biomass reaction", "no_biomass.xml", book(),
         "The model for 'E. coli' does not have a biomass reaction.\nIn the model file '" +
             (folder.models() / "no_biomass.xml").string() + "' of the organism 'E. coli'."},
        {"no organism marked used", "e_coli_core.xml", book(),
         "No organism is marked used in the organisms sheet of the parameters file '" +
             (folder.root() / "parameters.xlsx").string() + "'.\nPlease set 'Used' for the organisms to simulate.",
         false},
        {"malformed SBML", "broken.xml", book(),
         "Could not read the SBML model '" + (folder.models() / "broken.xml").string() + "'..." +
             "\nIn the model file '" + (folder.models() / "broken.xml").string() + "' of the organism 'E. coli'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the organisms of earlier cases would stay in the sheet, and their faults
        // could be reported first.
        folder.parameters().clear_rows("organisms");
        folder.organism("E. coli", c.model_file, "c.xlsx", c.used);
        folder.constraints_workbook("c.xlsx", c.book);
        // The parameters are loaded anew for each case because the organism row has just changed.
        auto parameters = folder.load_parameters();
        ModelsLoader loader(*parameters);
        std::string message;
        // Caught by hand because two error types are accepted here: a value error, or the one for
        // a badly formed equation.
        try {
            set_up(loader);
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& e) {
            message = e.what();
            EXPECT_TRUE(dynamic_cast<const platform::ValueError*>(&e) ||
                        dynamic_cast<const morvex::WrongEquationFormatError*>(&e))
                << e.kind();
        }
        // The dots split the expected text into a start and an end. What the message has between
        // them is not compared.
        const auto dots = c.message.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_EQ(message.substr(0, dots), c.message.substr(0, dots));
            const std::string tail = c.message.substr(dots + 3);
            // Checked first because the sizes are unsigned and the difference below must not go
            // under zero.
            ASSERT_GE(message.size(), tail.size());
            EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
        }
        // Most of these faults come to light after the model has been loaded. Even then the loader
        // must show neither models nor uptakes, so a caller cannot go on with a half-constrained
        // community.
        EXPECT_TRUE(loader.dfba_models().empty());
        EXPECT_TRUE(loader.initial_exchange_max_bounds().empty());
    }
}

TEST_F(ModelsLoaderFolder, AFailedSetUpKeepsTheModelsOfTheLastOneThatSucceeded) {
    folder.e_coli_model();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{}.bounds("R_EX", "EX_glc__D_e", -3, 1000));
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader);
    // The address is kept, not just the values, to show later that the held model was not replaced
    // by an equal one.
    const ModelDFBA* first = &loader.dfba_models().at(0);
    // The row with -7 is valid and comes before the one that fails, so it is already applied when
    // the error is raised. It may only have touched models that are then thrown away.
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{}
                                              .bounds("R_EX", "EX_glc__D_e", -7, 1000)
                                              .bounds("R_EX", "EX_nothing_e", -1, 1000));
    EXPECT_THROW(set_up(loader), platform::ValueError);
    ASSERT_EQ(loader.dfba_models().size(), 1u);
    EXPECT_EQ(&loader.dfba_models().at(0), first);
    // Both the bound of -3 and the uptake of 3.0 belong to the earlier set-up, so models and
    // uptakes still fit together after the failure.
    EXPECT_EQ(bounds_of(loader.dfba_models()[0], "EX_glc__D_e"), std::make_pair(-3.0, 1000.0));
    EXPECT_EQ(loader.initial_exchange_max_bounds().at("E. coli").at("EX_glc__D_e"), 3.0);
}

TEST_F(ModelsLoaderFolder, WithoutModelsNoConstraintsCanBeSet) {
    folder.e_coli_model();
    // The workbook c.xlsx is not written, since the call stops before any constraints would be
    // read.
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    Recorder recorder;
    // Calls the second phase on its own, without the loading that has to come before it.
    EXPECT_EQ(error_of<morvex::UnauthorizedOperationError>(
                  [&] { captured_output([&] { loader.set_models_constraints(recorder.update()); }); }),
              "No models found in ModelLoader. Please load models first.");
    // The opening report is sent before the check for models, so a listener sees the phase start
    // even though it then fails.
    EXPECT_EQ(recorder.progress, (Progress{{"Setting models constraints", 0}}));
}

TEST(ModelsLoader, RefusesParametersThatAreNotLoaded) {
    OrganismFolder folder;
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    const std::string path = folder.parameters().write(folder.root() / "p.xlsx");
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters;
    // The object is only constructed from the path and its contents are not loaded, unlike what
    // load_parameters gives the other tests.
    captured_output([&] { parameters = std::make_unique<morvex::ParametersLoaderExcel>(path); });
    // The refusal comes from the constructor, so no loader exists that could later run without
    // organisms.
    EXPECT_EQ(error_of<morvex::UnauthorizedOperationError>([&] { ModelsLoader loader(*parameters); }),
              "Missing simulation parameters. Please make sure the parameters file has organism and metabolite "
              "parameters.");
}

TEST_F(ModelsLoaderFolder, ACopyOfTheLoaderSharesNoModelWithIt) {
    folder.e_coli_model();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    folder.organism("A", "e_coli_core.xml", "c.xlsx").organism("B", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader);
    ModelsLoader copy = loader;
    // Takes one model out of the copied loader, turns it into a strain and puts it back as the
    // whole list. The original loader must keep both its organisms with their names and bounds.
    std::vector<ModelDFBA> one;
    one.push_back(copy.dfba_models()[0]);
    one.back().set_name("Strain 1");
    one.back().set_bounds("PFK", 0, 1);
    copy.set_dfba_models(std::move(one));
    ASSERT_EQ(loader.dfba_models().size(), 2u);
    EXPECT_EQ(loader.dfba_models()[0].name(), "A");
    EXPECT_EQ(bounds_of(loader.dfba_models()[0], "PFK"), std::make_pair(0.0, 1000.0));
    // The models are copied but the parameters are not: both loaders refer to the same object,
    // which therefore has to outlive them both.
    EXPECT_EQ(&copy.parameters_loader(), &loader.parameters_loader());
}

// A set-up later in the process starts from the model file as it is then:
// neither from what an earlier set-up made of the file's model nor from the
// file as it was.
TEST_F(ModelsLoaderFolder, ALaterSetUpStartsFromTheFileAsItIsThen) {
    folder.e_coli_model();
    folder.organism("A", "e_coli_core.xml", "c.xlsx").organism("B", "e_coli_core.xml", "c.xlsx");
    // Runs a complete set-up with its own parameters and loader. The bounds are returned as
    // copies, since the model ends with the lambda.
    const auto bounds_after_set_up = [&] {
        auto parameters = folder.load_parameters();
        ModelsLoader loader(*parameters);
        set_up(loader);
        const ModelDFBA& model = loader.dfba_models().at(0);
        return std::make_pair(model.lower_bounds(), model.upper_bounds());
    };
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{}
                                              .bounds("R_EX", "EX_glc__D_e", -3, 1000)
                                              .bounds("Reactions", "PGI", 0, 2));
    // The result is dropped on purpose. This run is there to constrain the file's model, so that
    // anything wrongly kept from it would show in the next one.
    bounds_after_set_up();
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    const auto later = bounds_after_set_up();
    // Dropping the kept models makes the next set-up read the file again. Its bounds have to equal
    // those obtained while a kept model could still be used.
    platform::cbm::forget_kept_sbml_models();
    EXPECT_EQ(later, bounds_after_set_up());

    // The file rewritten in place with PFK closed.
    folder.e_coli_model("e_coli_core.xml", [](std::string text) {
        const std::size_t at = text.find("id=\"R_PFK\"");
        const std::size_t upper = text.find("fbc:upperFluxBound=\"", at);
        const std::size_t end = text.find('"', upper + 20);
        return text.replace(upper, end + 1 - upper, "fbc:upperFluxBound=\"cobra_0_bound\"");
    });
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader);
    // B is checked, the second organism on the file, so the new contents have to reach those who
    // share a model too.
    EXPECT_EQ(bounds_of(loader.dfba_models().at(1), "PFK"), std::make_pair(0.0, 0.0));
}

// The reference pFBA of E. coli core (glucose uptake 10, aerobic, ATP
// maintenance 8.39): its total flux, from a workbook with no constraints on
// the bundled model with the root exudate closed, as the source model has it.
TEST_F(ModelsLoaderFolder, ThePfbaCopyGivesTheReferenceTotalFluxOfEColiCore) {
    folder.e_coli_model("e_coli_core.xml", [](std::string text) {
        const std::string parameter = "id=\"R_EX_root_exudate_e_lower_bound\" value=\"-10\"";
        const auto at = text.find(parameter);
        // An expectation does not leave the lambda, and the fatal kind cannot be used in a
        // function that returns a value. The condition below therefore guards the replacement when
        // the text is not found.
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, parameter.size(), "id=\"R_EX_root_exudate_e_lower_bound\" value=\"0\"");
        return text;
    });
    folder.constraints_workbook("c.xlsx", ConstraintsWorkbook{});
    folder.organism("E. coli", "e_coli_core.xml", "c.xlsx");
    auto parameters = folder.load_parameters();
    ModelsLoader loader(*parameters);
    set_up(loader);
    ModelDFBA& model = loader.dfba_models().at(0);
    const auto growth = model.optimize();
    ASSERT_TRUE(growth.is_optimal());
    // The organism's default maximum growth rate of 1.0 lies above this optimum, so the value
    // comes from the network and not from the cap.
    EXPECT_NEAR(growth.objective_value(), 0.8739215, 1e-6);

    platform::cbm::Model& copy = model.pfba_model();
    platform::cbm::ModelScope scope(copy);
    // The pFBA copy does not take over the organism's bounds, so they are handed over by position,
    // which relies on both models listing their reactions in the same order.
    for (std::size_t j = 0; j < copy.reaction_count(); ++j)
        copy.set_bounds(j, model.reaction(j).lower_bound, model.reaction(j).upper_bound);
    // Has to come after the loop, which would otherwise put the biomass bounds back. With growth
    // fixed at its optimum, the copy looks for the smallest total flux that still reaches it.
    copy.set_bounds(model.biomass(), growth.objective_value(), growth.objective_value());
    const auto pfba = copy.optimize();
    ASSERT_TRUE(pfba.is_optimal()) << pfba.status_text();
    // The objective value of the copy is the total flux itself. It adds up the fluxes of all the
    // reactions, so its tolerance is wider than the one for growth.
    EXPECT_NEAR(pfba.objective_value(), 518.4220855, 1e-4);
}
