#include <gtest/gtest.h>
#include <sbml/SBMLTypes.h>
#include <sbml/packages/fbc/common/FbcExtensionTypes.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "platform/workbook/workbook.h"
#include "qual_network_writer.h"
#include "rsa_test_support.h"

using morvex::RSAAnalysis;
using morvex::RSAResults;

namespace {

const std::filesystem::path kData = TORVALIN_TEST_DATA;
const char* kEcoli = "/usr/share/python-cobra/data/e_coli_core.xml";
using Pair = std::array<double, 2>;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

// The committed files are what the description writes. With
// TORVALIN_WRITE_RSA_DATA=1 the test writes them instead.
TEST(CataboliteSwitchData, CommittedFilesMatchTheirDescription) {
    const std::filesystem::path network = kData / rsa_test::kCataboliteSwitchFile;
    const std::filesystem::path values = kData / rsa_test::kCataboliteSwitchValuesFile;
    if (const char* write = std::getenv("TORVALIN_WRITE_RSA_DATA"); write && std::string(write) == "1") {
        rsa_test::write_qual_network(network, rsa_test::catabolite_switch_network());
        rsa_test::write_initial_values(values, rsa_test::catabolite_switch_initial_values());
    }
    EXPECT_EQ(file_text(network), rsa_test::qual_network_text(rsa_test::catabolite_switch_network()))
        << "rewrite with TORVALIN_WRITE_RSA_DATA=1";
    EXPECT_EQ(platform::read_sheet(values, std::size_t{0}),
              rsa_test::initial_values_table(rsa_test::catabolite_switch_initial_values()));
}

TEST(CataboliteSwitchData, GlucoseClosesTheFructoseUptakeAndItsGene) {
    RSAAnalysis analysis(kData.string());
    analysis.setup_sbml_qual_model(rsa_test::kCataboliteSwitchFile, rsa_test::kCataboliteSwitchValuesFile);
    struct Case {
        double glucose;
        Pair uptake;
        Pair gene;
    };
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
    ASSERT_TRUE(reaction_fbc->isSetGeneProductAssociation());
    EXPECT_NE(reaction_fbc->getGeneProductAssociation()->getAssociation()->toInfix(true).find("G_b1818"),
              std::string::npos);
}
