/*
 * Runs the bundled catabolite switch at several glucose levels and checks the bounds it sets on
 * the fructose uptake and its gene. A second test looks up ids used by the switch in the E. coli
 * core model, so that the bounds have something to act on; it needs that model's SBML file and is
 * skipped where the file is absent.
 */
#include <gtest/gtest.h>
#include <sbml/SBMLTypes.h>
#include <sbml/packages/fbc/common/FbcExtensionTypes.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "morvex/config/paths.h"
#include "rsa_test_support.h"
#include "tests/support/scoped_env.h"

using morvex::RSAAnalysis;
using morvex::RSAResults;

namespace {

const char* kEcoli = "/usr/share/python-cobra/data/e_coli_core.xml";
const char* kNetwork = "e_coli_core_catabolite_switch.xml";
const char* kValues = "e_coli_core_catabolite_switch_initial_values.xlsx";
using Pair = std::array<double, 2>;

// The bundled switch, found where the shipped settings put regulatory
// networks, from the repository root as the tests' working directory.
RSAAnalysis bundled_switch() {
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    // Done before the analysis is created and looks for its files, so a value from the caller's
    // shell cannot lead the search elsewhere.
    env.unset("MORVEX_ROOT");
    RSAAnalysis analysis;
    analysis.setup_sbml_qual_model(kNetwork, kValues);
    return analysis;
}

}  // namespace

TEST(CataboliteSwitchData, GlucoseClosesTheFructoseUptakeAndItsGene) {
    RSAAnalysis analysis = bundled_switch();
    struct Case {
        double glucose;
        Pair uptake;
        Pair gene;
    };
    // Fructose, biomass and growth rate stay fixed, so glucose alone moves the switch. At 0.01
    // both pairs are still {0, 0}; at 0.005 the uptake opens to {0, 1000} and the gene to {1, 1}.
    for (const Case& c : {Case{5.0, {0, 0}, {0, 0}}, Case{0.01, {0, 0}, {0, 0}}, Case{0.005, {0, 1000}, {1, 1}},
                          Case{0.0, {0, 1000}, {1, 1}}}) {
        SCOPED_TRACE(c.glucose);
        const RSAResults results = rsa_test::run(analysis, {{"glc__D_e", c.glucose}, {"fru_e", 10.0}},
                                                 {{"e_coli_core", 0.1}}, {{"e_coli_core", 0.5}});
        EXPECT_EQ(results.keys(), (std::vector<std::string>{"M_glc__D_e", "Crp_cAMP", "R_FRUpts2", "G_b1818"}));
        EXPECT_EQ(results.at("R_FRUpts2"), c.uptake);
        EXPECT_EQ(results.at("G_b1818"), c.gene);
    }
}

TEST(CataboliteSwitchData, NamesAReactionAGeneAndAMetaboliteOfEColiCore) {
    if (!std::filesystem::exists(kEcoli)) GTEST_SKIP() << kEcoli << " is not installed";
    const std::unique_ptr<SBMLDocument> document(readSBMLFromFile(kEcoli));
    const Model* model = document->getModel();
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->getSpecies("M_glc__D_e"), nullptr);
    const Reaction* uptake = model->getReaction("R_FRUpts2");
    ASSERT_NE(uptake, nullptr);
    const auto* fbc = static_cast<const FbcModelPlugin*>(model->getPlugin("fbc"));
    ASSERT_NE(fbc, nullptr);
    EXPECT_NE(fbc->getGeneProduct("G_b1818"), nullptr);
    // The gene takes part in the uptake it is meant to switch.
    const auto* reaction_fbc = static_cast<const FbcReactionPlugin*>(uptake->getPlugin("fbc"));
    // An assertion, because the next check goes through the association's pointer.
    ASSERT_TRUE(reaction_fbc->isSetGeneProductAssociation());
    // Passing true writes the rule with gene product ids instead of labels, which is what the
    // search for G_b1818 needs.
    EXPECT_NE(reaction_fbc->getGeneProductAssociation()->getAssociation()->toInfix(true).find("G_b1818"),
              std::string::npos);
}
