/*
 * Checks how the regulatory results of one step become reaction bounds: an R_ species sets bounds,
 * a G_ species at (0, 0) closes the reactions whose gene rule then fails, and the old bounds
 * return once the gene is back. The Models helper keeps small organisms alive between calls, and
 * each apply runs the restore and then the update on them, so consecutive calls behave like
 * consecutive steps. The last tests cover two pieces this rests on: the identifier form of an
 * organism name and the evaluation of gene rules.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/support/error_of.h"

using morvex::FBAAnalysis;
using morvex::ModelDFBA;
using morvex::RegulatoryResults;
using test_support::Community;

namespace {

using Bounds = std::pair<double, double>;

// Reactions over one metabolite each, all at (-10, 10), with the gene rules
// the cases need; the second model has PFK and a reaction named like a
// suffixed species.
platform::cbm::Model rules_model(bool second) {
    platform::cbm::Model m;
    for (const char* id : {"a_c", "b_c"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        m.add_metabolite(met);
    }
    const auto add = [&](const std::string& id, const std::string& rule) {
        m.add_reaction(id, id, {{"a_c", -1}, {"b_c", 1}}, -10, 10, rule);
    };
    m.add_reaction("BIOMASS", "", {{"a_c", -1}}, 0, 1, "", "SBO:0000629");
    add("PFK", "g1 or g2");
    if (second) {
        add("PFK_Strain_A1", "");
        add("SHARED", "g9");
        return m;
    }
    add("AND", "g1 and g2");
    add("ONE", "g1");
    add("COMB", "(g1 or g2) and g3");
    add("ALT", "g3 or (g1 and g2)");
    // b001 is a prefix of b0010, so matching genes by substring would close both reactions when
    // only b001 is off.
    add("B10", "b0010");
    add("B1", "b001");
    add("X", "gx");
    add("SHARED", "g9");
    return m;
}

// Holds the organisms the tests address by index: 0 is "First", 1 is the one whose name has
// spaces, parentheses and a plus sign.
struct Models {
    std::vector<ModelDFBA> models;
    Models() {
        models.push_back(test_support::quiet_model(rules_model(false), test_support::toy_parameters("First")));
        models.push_back(test_support::quiet_model(rules_model(true), test_support::toy_parameters(" Strain (A)+1 ")));
    }
    // Plays one step. The analysis object is new each time, so whatever must outlast a step, such
    // as the bounds of a knocked-out reaction, has to be kept in the models.
    void apply(const RegulatoryResults& rsa) {
        const std::vector<std::string> medium;
        const morvex::QuantityMap none;
        const morvex::ExchangeMaxBounds caps;
        FBAAnalysis analysis(rsa, models, {medium, none, none}, 0.0, 1.0, caps, false);
        // Restoring comes first: it puts back the bounds from before earlier knock-outs, which
        // would otherwise overwrite what this step's species have just set.
        analysis._restore_knocked_out_reactions();
        analysis._update_reaction_bounds();
    }
    Bounds of(std::size_t model, const std::string& id) const {
        const auto& r = models[model].reaction(id);
        return {r.lower_bound, r.upper_bound};
    }
};

const Bounds kOpen{-10, 10};
const Bounds kClosed{0, 0};

}  // namespace

// Each case starts from fresh models and names only the reactions that change, so a bound that
// moves without being listed fails as well.
TEST(RegulatoryBounds, TableOfCases) {
    struct Case {
        std::string name;
        RegulatoryResults rsa;
        // (model, reaction) -> bounds; every other reaction stays open.
        std::map<std::pair<std::size_t, std::string>, Bounds> changed;
    };
    const std::vector<Case> cases = {
        {"no results", {}, {}},
        {"a reaction species bounds the reaction in every model", {{"R_PFK", {0, 5}}},
         {{{0, "PFK"}, {0, 5}}, {{1, "PFK"}, {0, 5}}}},
        {"the prefix in any case", {{"r_PFK", {0, 5}}}, {{{0, "PFK"}, {0, 5}}, {{1, "PFK"}, {0, 5}}}},
        // " Strain (A)+1 " is Strain_A1 in identifiers; its own reaction of that
        // full name takes the bounds instead of its PFK.
        {"a species aimed at one organism", {{"R_PFK_Strain_A1", {0, 2}}}, {{{1, "PFK_Strain_A1"}, {0, 2}}}},
        {"a gene off in every state", {{"G_g1", {0, 0}}}, {{{0, "AND"}, kClosed}, {{0, "ONE"}, kClosed}}},
        {"two genes off", {{"G_g1", {0, 0}}, {"G_g2", {0, 0}}},
         {{{0, "PFK"}, kClosed},
          {{1, "PFK"}, kClosed},
          {{0, "AND"}, kClosed},
          {{0, "ONE"}, kClosed},
          {{0, "COMB"}, kClosed}}},
        {"a gene on in every state", {{"G_g1", {1, 1}}}, {}},
        {"a gene on in half the states", {{"G_g1", {0.5, 0.5}}}, {}},
        {"a gene off in some states only", {{"G_g1", {0, 1}}}, {}},
        {"a pair ending at 0 from below is no gene off", {{"G_g1", {-1, 0}}}, {}},
        {"b001 is not b0010", {{"G_b001", {0, 0}}}, {{{0, "B1"}, kClosed}}},
        {"bounds then a knock-out of the same reaction", {{"G_gx", {0, 0}}, {"R_X", {-10, 10}}},
         {{{0, "X"}, kClosed}}},
        {"a gene of both models", {{"G_g9", {0, 0}}}, {{{0, "SHARED"}, kClosed}, {{1, "SHARED"}, kClosed}}},
        {"a gene and a reaction of no model, a metabolite", {{"G_nowhere", {0, 0}}, {"R_NOWHERE", {0, 1}},
                                                             {"M_glc__D_e", {0, 0}}},
         {}},
    };
    // For "two genes off", COMB closes because (g1 or g2) is false whatever g3 is, while ALT stays
    // open because g3, which has no species here, counts as on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Models m;
        m.apply(c.rsa);
        for (std::size_t model = 0; model < m.models.size(); ++model) {
            for (const auto& r : m.models[model].reactions()) {
                // BIOMASS starts at (0, 1), not at (-10, 10), so the open default does not hold
                // for it.
                if (r.id == "BIOMASS") continue;
                const auto it = c.changed.find({model, r.id});
                EXPECT_EQ(m.of(model, r.id), it == c.changed.end() ? kOpen : it->second) << model << " " << r.id;
            }
        }
    }
}

TEST(RegulatoryBounds, AKnockedOutReactionGetsItsBoundsBackOnceNoGeneKnocksItOut) {
    Models m;
    // The species bounds are set and the reaction is closed in the same step; the bounds to
    // remember are the new (-5, 5), not the original (-10, 10).
    m.apply({{"R_ONE", {-5, 5}}, {"G_g1", {0, 0}}});
    EXPECT_EQ(m.of(0, "ONE"), kClosed);
    // A second step with the gene still off must not save (0, 0) as the bounds to return to.
    m.apply({{"G_g1", {0, 0}}});
    EXPECT_EQ(m.of(0, "ONE"), kClosed);
    m.apply({{"G_g1", {1, 1}}});
    EXPECT_EQ(m.of(0, "ONE"), Bounds(-5, 5));
    // AND was closed by g1 too but had no species of its own, so it returns to its original
    // bounds.
    EXPECT_EQ(m.of(0, "AND"), kOpen);
    EXPECT_TRUE(m.models[0].regulatory_knock_outs().empty());
    // A reaction species of the step applies after the bounds come back.
    m.apply({{"G_g1", {0, 0}}});
    m.apply({{"R_ONE", {0, 1}}});
    EXPECT_EQ(m.of(0, "ONE"), Bounds(0, 1));
}

TEST(RegulatoryBounds, ASuffixedSpeciesBoundsOnlyTheOrganismItNames) {
    Models m;
    // Same identifier form as model 1, but without a reaction called PFK_Strain_A1, so here the
    // suffix selects the organism and its plain PFK takes the bounds.
    m.models.push_back(test_support::quiet_model(rules_model(false), test_support::toy_parameters("Strain (A)+1")));
    m.apply({{"R_PFK_Strain_A1", {0, 2}}});
    EXPECT_EQ(m.of(0, "PFK"), kOpen);
    EXPECT_EQ(m.of(1, "PFK"), kOpen);
    EXPECT_EQ(m.of(1, "PFK_Strain_A1"), Bounds(0, 2));
    EXPECT_EQ(m.of(2, "PFK"), Bounds(0, 2));
}

TEST(RegulatoryBounds, CrossingSpeciesBoundsStopTheStepNamingTheSpeciesAndTheModel) {
    Models m;
    // The message has to carry the reaction, both bounds, the species and the model, since the
    // step stops here and this text is all the user gets.
    EXPECT_EQ(test_support::error_of<platform::ValueError>([&] { m.apply({{"R_PFK", {5, 1}}}); }),
              "The lower bound 5.0 of reaction 'PFK' is above its upper bound 1.0\nFrom the regulatory species "
              "'R_PFK' on the model 'First'.");
}

TEST(RegulatoryBounds, AnOrganismGrowsAgainWhenItsTransporterGeneComesBack) {
    // Follows a knock-out through a whole community step: with g1 off GLCt is shut and the
    // maintenance ratio falls to 0, and the next step, which has no species at all, must reopen it
    // to 1000 and let growth return to 0.5.
    Community community = test_support::toy_community(10.0);
    EXPECT_NEAR(community.step({{"G_g1", {0, 0}}}).at("Toy organism")->atpm_ratio, 0.0, 1e-12);
    EXPECT_EQ(community.models[0].reaction("GLCt").upper_bound, 0.0);
    EXPECT_NEAR(community.step({}).at("Toy organism")->optimal_growth_rate, 0.5, 1e-9);
    EXPECT_EQ(community.models[0].reaction("GLCt").upper_bound, 1000.0);
}

TEST(OrganismIdentifierForm, AsRegulatorySpeciesCarryIt) {
    // Outer spaces go, the inner space becomes an underscore, and the parentheses and the plus
    // sign vanish.
    EXPECT_EQ(morvex::organism_identifier_form(" Strain (A)+1 "), "Strain_A1");
    // Each replaced character gives its own underscore, so the dot and the space after "E" make
    // two.
    EXPECT_EQ(morvex::organism_identifier_form("E. coli K-12/MG1655"), "E__coli_K_12_MG1655");
}

// With g1 off and the others on, "g1 and g2 or g3" tells the precedences apart: (g1 and g2) or g3
// is true, whereas g1 and (g2 or g3), listed with its parentheses, is false.
TEST(GeneRule, AndBindsTighterThanOr) {
    const platform::OrderedMap<std::string, bool> states = {{"g1", false}, {"g2", true}, {"g3", true}};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"g1 or g2 and g3", true}, {"(g1 or g2) and g3", true}, {"g1 and g2 or g3", true},
        {"g1 and (g2 or g3)", false}, {"g2", true}, {"g1", false}, {"( g1 )", false},
    };
    for (const auto& [rule, value] : cases) EXPECT_EQ(morvex::evaluate_gene_rule(rule, states), value) << rule;
    // An empty rule, a dangling operator, an unclosed parenthesis and a gene without a state must
    // throw rather than count as true or false.
    for (const char* bad : {"", "g1 and", "(g1 or g2", "g4"})
        EXPECT_THROW(morvex::evaluate_gene_rule(bad, states), platform::ValueError) << bad;
}
