/*
 * Loads three bundled workbooks and compares the resulting records with values written out here.
 * Each test goes through load_bundled and then assembles the expected medium from shared pieces,
 * salts and ph_acids, around the entries particular to that workbook. The media are compared as
 * vectors, so the order of the pieces matters as much as their values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "tests/support/scoped_env.h"

using morvex::EffluxParameters;
using morvex::ExternalMetaboliteParameters;
using morvex::FeedParameters;
using morvex::OrganismParameters;

namespace {

// The bundled workbooks are found through the shipped settings, from the
// repository root as the tests' working directory.
std::unique_ptr<morvex::ParametersLoaderExcel> load_bundled(const std::string& name) {
    morvex::paths::load_settings();
    // The scope lasts until the function returns, so the variable is unset for the whole load.
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    testing::internal::CaptureStdout();
    auto loader = morvex::load_parameters_workbook(name);
    // The captured text is dropped; the call is still needed, because the capture has to end
    // before the next load can begin another.
    testing::internal::GetCapturedStdout();
    return loader;
}

// All three workbooks hold this organism with the same values, so a change to it in one of them
// shows up as a difference in that test alone.
const OrganismParameters kEColi{"Escherichia coli", 0.01, 0.87, 0.01, 8.39, 1.0, true, "e_coli_core.xml",
                                "e_coli_core model constraints.xlsx"};

// The five entries common to the three media, in the order in which the workbooks give them.
std::vector<ExternalMetaboliteParameters> salts() {
    return {{"o2_e", 0.25, "constant", 0},
            {"h2o_e", 55500.0, "constant", 0},
            {"h_e", 0.0001, "variable", 0},
            {"nh4_e", 18.7, "constant", 0},
            {"pi_e", 70.0, "constant", 0}};
}

// The acids of the pH sheets that an environment lacks, and for the batch
// variant the phosphate buffer.
std::vector<ExternalMetaboliteParameters> ph_acids(bool batch = false) {
    std::vector<ExternalMetaboliteParameters> acids;
    // The batch medium already lists ac_e among its own entries, so it is left out there and not
    // expected twice. Either variant gives three entries: ac_e, lac__D_e and succ_e, or lac__D_e,
    // succ_e and the buffer.
    if (!batch) acids.emplace_back("ac_e", 0.0, "variable", 0);
    acids.emplace_back("lac__D_e", 0.0, "variable", 0);
    acids.emplace_back("succ_e", 0.0, "variable", 0);
    if (batch) acids.emplace_back("phosphate_buffer_e", 70.0, "variable", 0);
    return acids;
}

}  // namespace

TEST(BundledWorkbooks, TheRhizosphereCommunityLoadsIntoItsRecords) {
    const auto loader = load_bundled("rhizosphere_community.xlsx");
    // The bare file name given to the loader comes back as a full path under the working
    // directory.
    EXPECT_EQ(loader->parameters_file_path,
              (std::filesystem::current_path() / "data/morvex/rhizosphere_community.xlsx").string());
    EXPECT_EQ(loader->simulation_parameters().solver(), morvex::Solver::GLPK);
    // The expected medium has 21 entries in this order: the exudate, five salts, twelve further
    // minerals and cofactors, and three acids.
    std::vector<ExternalMetaboliteParameters> medium = {{"root_exudate_e", 5.0, "variable", 2}};
    for (const auto& m : salts()) medium.push_back(m);
    for (const ExternalMetaboliteParameters& m : std::vector<ExternalMetaboliteParameters>{
             {"k_e", 22.0, "constant", 0},      {"cl_e", 27.5, "constant", 0},     {"so4_e", 2.0, "constant", 0},
             {"mg2_e", 2.0, "constant", 0},     {"ca2_e", 0.1, "constant", 0},     {"fe3_e", 0.01, "constant", 0},
             {"zn2_e", 0.005, "constant", 0},   {"mn2_e", 0.005, "constant", 0},   {"cu2_e", 0.001, "constant", 0},
             {"cobalt2_e", 0.001, "constant", 0}, {"mobd_e", 0.0001, "constant", 0}, {"thm_e", 0.001, "constant", 0}})
        medium.push_back(m);
    for (const auto& m : ph_acids()) medium.push_back(m);
    EXPECT_EQ(loader->external_environment_parameters(), medium);
    EXPECT_EQ(loader->organism_simulation_parameters(),
              (std::vector<OrganismParameters>{kEColi,
                                               {"Salmonella enterica", 0.01, 0.38, 0.01, 8.39, 1.0, true,
                                                "salmonella.xml", "salmonella model constraints.xlsx"}}));
    EXPECT_EQ(loader->initial_volume(), 1.0);
    FeedParameters feed("root_exudate_e", 0.0, 24.0, 1.0, "starting");
    // The constructor takes no concentrations, so the map is filled afterwards and must be
    // complete before the feeds are compared.
    feed.metabolite_concentrations().insert_or_assign("root_exudate_e", 10.0);
    EXPECT_EQ(loader->feeds(), std::vector<FeedParameters>{feed});
    EXPECT_EQ(loader->effluxes(), (std::vector<EffluxParameters>{{"outflow", 0.0, 24.0, 1.0, "starting"}}));
    EXPECT_EQ(loader->regulatory_network_file_name(), "");
    EXPECT_EQ(loader->initial_values_file_name(), "");
}

TEST(BundledWorkbooks, TheEColiGlucoseBatchLoadsIntoItsRecords) {
    const auto loader = load_bundled("e_coli_glucose_batch.xlsx");
    std::vector<ExternalMetaboliteParameters> medium = {{"glc__D_e", 2.0, "variable", 2}, {"ac_e", 0.0, "variable", 1}};
    for (const auto& m : salts()) medium.push_back(m);
    // Seven entries are expected, glucose and acetate followed by the five salts; without the pH
    // sheets no acids are appended.
    EXPECT_EQ(loader->external_environment_parameters(), medium);
    EXPECT_EQ(loader->organism_simulation_parameters(), std::vector<OrganismParameters>{kEColi});
    EXPECT_EQ(loader->initial_volume(), 1.0);
    EXPECT_TRUE(loader->feeds().empty());
    EXPECT_TRUE(loader->effluxes().empty());
}

TEST(BundledWorkbooks, ThePhVariantOfTheBatchAddsTheAcidsAndTheBuffer) {
    const auto loader = load_bundled("e_coli_glucose_batch_ph.xlsx");
    std::vector<ExternalMetaboliteParameters> medium = {{"glc__D_e", 2.0, "variable", 2}, {"ac_e", 0.0, "variable", 1}};
    for (const auto& m : salts()) medium.push_back(m);
    // The additions come last, after the seven entries of the plain batch, which makes ten in all.
    for (const auto& m : ph_acids(true)) medium.push_back(m);
    EXPECT_EQ(loader->external_environment_parameters(), medium);
    // The organism record is the same as in the plain batch, so the two workbooks differ here only
    // in the medium.
    EXPECT_EQ(loader->organism_simulation_parameters(), std::vector<OrganismParameters>{kEColi});
    EXPECT_TRUE(loader->feeds().empty());
    EXPECT_TRUE(loader->effluxes().empty());
}
