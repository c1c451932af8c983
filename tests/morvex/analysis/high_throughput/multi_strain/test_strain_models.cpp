/*
 * Checks how one organism model becomes a list of named strain models and how per-strain settings
 * are then written into them. create_strains makes the copies, a StrainConstraints holds three
 * maps keyed by strain name, and set_strains_constraints applies those maps to the matching
 * copies. The tests read the outcome back as reaction bounds and as text in the captured log. They
 * pin the order of effects: gene deletions first, overexpression next, flux constraints last. The
 * final test repeats the deletions on a bundled E. coli model and solves one of the strains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/multi_strain/strain_models.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/fba/community_step.h"

namespace {

morvex::ModelDFBA toy() { return test_support::quiet_model(test_support::toy_organism(), test_support::toy_parameters("Toy")); }

// One strain's three maps.
morvex::StrainConstraints one_strain(const std::string& name, morvex::GeneStates genes,
                                     morvex::ReactionValues overexpression = {},
                                     morvex::ReactionValues reaction_constraints = {}) {
    // The strain gets an entry in all three maps even where it has nothing to set, so no test
    // depends on how an absent key is treated.
    morvex::StrainConstraints maps;
    maps.strain_to_genotype.insert_or_assign(name, std::move(genes));
    maps.strain_to_overexpression_constraints.insert_or_assign(name, std::move(overexpression));
    maps.strain_to_reaction_constraints.insert_or_assign(name, std::move(reaction_constraints));
    return maps;
}

// Both bounds travel as one pair, so a single comparison covers the lower and the upper one.
std::pair<double, double> bounds(const morvex::ModelDFBA& m, const std::string& id) {
    return {m.reaction(id).lower_bound, m.reaction(id).upper_bound};
}

}  // namespace

TEST(StrainModels, OneIndependentNamedCopyPerSelectedStrain) {
    const morvex::ModelDFBA super_model = toy();
    // "B" is selected twice on purpose: the result has one model per entry in the order given, not
    // one per distinct name.
    std::vector<morvex::ModelDFBA> strains = morvex::create_strains(super_model, {"B", "A", "B"});
    ASSERT_EQ(strains.size(), 3u);
    EXPECT_EQ(strains[0].name(), "B");
    EXPECT_EQ(strains[1].name(), "A");
    EXPECT_EQ(strains[2].name(), "B");
    // One copy is changed in two ways, a bound set directly and a reaction closed through a gene.
    // The sibling and the source must show neither change, which proves that reactions and genes
    // are not shared between them.
    strains[0].set_lower_bound("DM_atp_c", -3.0);
    strains[0].knock_out_genes({"g1"});
    EXPECT_EQ(bounds(strains[1], "DM_atp_c"), bounds(super_model, "DM_atp_c"));
    EXPECT_EQ(bounds(strains[1], "GLCt"), bounds(super_model, "GLCt"));
    EXPECT_TRUE(super_model.gene("g1").functional);
    EXPECT_EQ(super_model.name(), "Toy");
}

TEST(StrainModels, DeletionsCloseOnlyReactionsThatCannotRunWithoutTheGene) {
    std::vector<morvex::ModelDFBA> strains = morvex::create_strains(toy(), {"S", "T"});
    // State 0 deletes a gene and state 1 keeps it. Deleting g1 and g2 closes GLCt, but ATPS can
    // still run on g3, so the log lists two deleted genes and counts only one closed reaction.
    morvex::StrainConstraints maps = one_strain("S", {{"g1", 0}, {"g2", 0}, {"g3", 1}});
    // Strain T names g1 with state 1. Being listed is not a deletion, so its log shows an empty
    // gene list and GLCt keeps 0 to 1000.
    maps.strain_to_genotype.insert_or_assign("T", morvex::GeneStates{{"g1", 1}});
    maps.strain_to_overexpression_constraints.insert_or_assign("T", morvex::ReactionValues{});
    maps.strain_to_reaction_constraints.insert_or_assign("T", morvex::ReactionValues{});
    const std::string log = test_support::captured_output([&] { morvex::set_strains_constraints(strains, maps); });
    EXPECT_EQ(bounds(strains[0], "GLCt"), std::make_pair(0.0, 0.0));
    EXPECT_EQ(bounds(strains[0], "ATPS"), std::make_pair(0.0, 1000.0));  // g3 still runs it
    EXPECT_EQ(bounds(strains[1], "GLCt"), std::make_pair(0.0, 1000.0));
    EXPECT_NE(log.find("WARNING : ko genes: ['g1', 'g2']"), std::string::npos) << log;
    EXPECT_NE(log.find("Strain S has been created with 1 reactions knocked out"), std::string::npos);
    EXPECT_NE(log.find("WARNING : ko genes: []"), std::string::npos);
    EXPECT_NE(log.find("Strain T has been created with 0 reactions knocked out"), std::string::npos);
}

TEST(StrainModels, BoundsAreSetAfterDeletionsAndTheFluxConstraintLast) {
    // One run on a fresh strain S: the contents of its three maps, the reaction to look at, and
    // the bounds that reaction must end with.
    struct Case {
        morvex::GeneStates genes;
        morvex::ReactionValues overexpression, constraints;
        std::string reaction;
        std::pair<double, double> expected;
    };
    // The cases with g1 deleted show the order. The deletion sets GLCt to (0, 0), then
    // overexpression 4 writes only the lower bound, which gives (-4, 0). Were the deletion applied
    // last, the result would be (0, 0) again.
    const std::vector<Case> cases = {
        // Overexpression 5: lower bound -5, upper bound untouched.
        {{}, {{"DM_atp_c", 5.0}}, {}, "DM_atp_c", {-5.0, 1000.0}},
        // Both on one reaction: the flux constraint wins.
        {{}, {{"DM_atp_c", 5.0}}, {{"DM_atp_c", -2.0}}, "DM_atp_c", {-2.0, 1000.0}},
        // A reaction the deletion closed takes a negative lower bound.
        {{{"g1", 0}}, {}, {{"GLCt", -3.0}}, "GLCt", {-3.0, 0.0}},
        {{{"g1", 0}}, {{"GLCt", 4.0}}, {}, "GLCt", {-4.0, 0.0}},
        // A reaction the model lacks is skipped.
        {{}, {{"NOPE", 1.0}}, {{"NOPE", 1.0}}, "GLCt", {0.0, 1000.0}},
    };
    for (const Case& c : cases) {
        // New strains are made for each case, so bounds written by one case cannot carry over into
        // the next.
        std::vector<morvex::ModelDFBA> strains = morvex::create_strains(toy(), {"S"});
        const std::string log = test_support::captured_output(
            [&] { morvex::set_strains_constraints(strains, one_strain("S", c.genes, c.overexpression, c.constraints)); });
        EXPECT_EQ(bounds(strains[0], c.reaction), c.expected) << c.reaction;
        if (c.overexpression.contains("NOPE")) {
            EXPECT_NE(log.find("WARNING : Reaction NOPE not found in the model"), std::string::npos);
        }
        if (c.overexpression.contains("DM_atp_c")) {
            EXPECT_NE(log.find("Reaction DM_atp_c has been overexpressed in strain S with max expression value 5.0"),
                      std::string::npos)
                << log;
        }
    }
    // A positive lower bound on a closed reaction is refused by the model.
    std::vector<morvex::ModelDFBA> strains = morvex::create_strains(toy(), {"S"});
    // With g1 deleted the upper bound of GLCt is 0, so a lower bound of 1 would lie above it. The
    // error has to come out of set_strains_constraints instead of being swallowed like the unknown
    // reaction above.
    EXPECT_THROW(test_support::captured_output([&] {
                     morvex::set_strains_constraints(strains, one_strain("S", {{"g1", 0}}, {}, {{"GLCt", 1.0}}));
                 }),
                 platform::ValueError);
}

TEST(StrainModels, PhosphofructokinaseNeedsBothOfItsGenesDeleted) {
    platform::cbm::Model source;
    test_support::captured_output(
        [&] { source = platform::cbm::read_sbml_model((test_support::kBundledModels / "e_coli_core.xml").string()); });
    const morvex::ModelDFBA e_coli = test_support::quiet_model(
        std::move(source), {"Escherichia coli", 0.01, 0.87, 0.01, 8.39, 1.0, true, "e_coli_core.xml", "c.xlsx"});
    std::vector<morvex::ModelDFBA> strains = morvex::create_strains(e_coli, {"pfkA", "pfkA pfkB"});
    // The first strain loses b3916 and keeps b1723, the second loses both. Either gene alone can
    // run PFK, so only the second strain has it closed.
    morvex::StrainConstraints maps = one_strain("pfkA", {{"b3916", 0}, {"b1723", 1}});
    maps.strain_to_genotype.insert_or_assign("pfkA pfkB", morvex::GeneStates{{"b3916", 0}, {"b1723", 0}});
    maps.strain_to_overexpression_constraints.insert_or_assign("pfkA pfkB", morvex::ReactionValues{});
    maps.strain_to_reaction_constraints.insert_or_assign("pfkA pfkB", morvex::ReactionValues{});
    test_support::captured_output([&] { morvex::set_strains_constraints(strains, maps); });
    // The source model's own bounds: the bundle's root exudate closed, so
    // that glucose is the only carbon source.
    strains[1].set_bounds("EX_root_exudate_e", 0.0, 1000.0);
    EXPECT_GT(strains[0].reaction("PFK").upper_bound, 0.0);
    EXPECT_EQ(bounds(strains[1], "PFK"), std::make_pair(0.0, 0.0));
    // The double deletion lowers growth without stopping it: the model still finds an optimum with
    // PFK at zero. This figure holds only with the exudate exchange closed as above.
    EXPECT_NEAR(strains[1].optimize().objective_value(), 0.7040369, 1e-6);
    EXPECT_GT(e_coli.reaction("PFK").upper_bound, 0.0);
}
