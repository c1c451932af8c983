/*
 * Checks how metabolite, biomass and growth values become the starting states of a regulatory
 * network, how names are translated on the way, and that the caller's maps stay as they were. The
 * tests write input_network() to their folder through set_up, run the analysis, then read the
 * input states from initial_values() and the bounds from the results. A run changes the initial
 * values, so the table-driven tests set up a new analysis for each case.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "morvex/analysis/rsa/rsa_analysis.h"
#include "rsa_test_support.h"

using morvex::QuantityMap;
using morvex::RSAAnalysis;
using rsa_test::QualNetwork;
using rsa_test::run;

namespace {

// The inputs' species and one that follows a starvation flag.
QualNetwork input_network() {
    // M_glc_e starts at 1 and ecoli_1 at 0, so a missing input shows up as the initial value and
    // not as a general default. A bracket turned outwards leaves its end out: 0.5 lies in [0,1[,
    // but 1.0 belongs to state 1. Starved has the only transition and falls back to 0 when the
    // flag is not 1.
    return {"inputs",
            {{"M_glc_e", 1, 1, {"0:[0,1[", "1:[1,inf]"}},
             {"ecoli_1", 0, 1, {"0:[0,0.5[", "1:[0.5,inf]"}},
             {"Starvation_B_subtilis_168_e", 0, 1},
             {"Starvation_Strain_A_e", 0, 1},
             {"Starved", 0, 1}},
            {{"tStarved", {"Starvation_B_subtilis_168_e"}, {"Starved"}, {{1, "Starvation_B_subtilis_168_e == 1"}}, 0}}};
}

}  // namespace

using RegulatoryInputs = rsa_test::NetworkTest;

TEST_F(RegulatoryInputs, ConcentrationsReachTheirSpeciesThroughTheTranslations) {
    struct Case {
        std::string what;
        QuantityMap metabolites;
        QuantityMap biomass;
        int glucose;
        int ecoli;
    };
    // Metabolite ids get the prefix "M_" and biomass ids do not. So "M_glc_e" misses its species
    // as a metabolite but reaches it as biomass, where 0.1 replaces the 5.0 of glc_e and gives
    // state 0. The value -1.0 lies in neither interval and also gives 0, not the initial 1.
    const std::vector<Case> cases = {
        {"metabolite above the threshold", {{"glc_e", 2.0}}, {}, 1, 0},
        {"metabolite below it", {{"glc_e", 0.5}}, {}, 0, 0},
        {"metabolite on the included end", {{"glc_e", 1.0}}, {}, 1, 0},
        {"metabolite in no interval", {{"glc_e", -1.0}}, {}, 0, 0},
        {"metabolite missing: the initial value", {}, {}, 1, 0},
        {"an already prefixed id names no species", {{"M_glc_e", 0.0}}, {}, 1, 0},
        {"biomass under its own id", {}, {{"ecoli_1", 0.7}}, 1, 1},
        {"biomass wins over the metabolite", {{"glc_e", 5.0}}, {{"M_glc_e", 0.1}}, 0, 0},
        {"unknown ids are ignored", {{"ac_e", 3.0}}, {{"other", 1.0}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RSAAnalysis analysis = set_up(input_network());
        const morvex::RSAResults results = run(analysis, c.metabolites, c.biomass);
        EXPECT_EQ(analysis.state_of(analysis.initial_values(), "M_glc_e"), c.glucose);
        EXPECT_EQ(analysis.state_of(analysis.initial_values(), "ecoli_1"), c.ecoli);
        // Species without rules keep their input state in every step.
        for (const morvex::StateMap& states : analysis.result_states_list()) {
            EXPECT_EQ(analysis.state_of(states, "M_glc_e"), c.glucose);
        }
        // The bounds are the ends of the interval that belongs to the state, not the
        // concentration: 2.0 gives {1, inf}, and -1.0 gives {0, 1} through state 0.
        const double lower = c.glucose == 1 ? 1.0 : 0.0;
        const double upper = c.glucose == 1 ? std::numeric_limits<double>::infinity() : 1.0;
        EXPECT_EQ(results.at("M_glc_e"), (std::array<double, 2>{lower, upper}));
    }
}

TEST_F(RegulatoryInputs, AGrowthRateOfZeroSetsTheOrganismsStarvationSpecies) {
    struct Case {
        double growth_rate;
        int starved;
    };
    // Starvation means a rate equal to zero, which -0.0 is as well. A negative rate or one as
    // small as 1e-9 does not count.
    for (const Case& c : std::vector<Case>{{0.0, 1}, {-0.0, 1}, {-0.1, 0}, {1e-9, 0}, {0.3, 0}}) {
        SCOPED_TRACE(c.growth_rate);
        // The workbook starts the flag at the opposite of the expected state, so a run that left
        // it alone would fail. For 0.3 it starts at 1 and must end at 0.
        RSAAnalysis analysis = set_up(input_network(), {{"Starvation_B_subtilis_168_e", 1 - c.starved}});
        const morvex::RSAResults results =
            run(analysis, {}, {{"B.subtilis-168", 0.0}}, {{"B.subtilis-168", c.growth_rate}});
        EXPECT_EQ(analysis.state_of(analysis.initial_values(), "Starvation_B_subtilis_168_e"), c.starved);
        // Starved is no input, so this shows the flag passing through the transition's rule into
        // the results.
        EXPECT_EQ(results.at("Starved")[0], c.starved);
        // The biomass of "B.subtilis-168" names no species of the network.
        EXPECT_FALSE(analysis.species().contains("B.subtilis-168"));
    }
}

TEST_F(RegulatoryInputs, OrganismNamesAreTranslatedForTheirStarvationSpecies) {
    RSAAnalysis analysis = set_up(input_network());
    // The outer spaces, the brackets and the plus go and the inner space becomes an underscore,
    // which gives Strain_A inside the species id.
    run(analysis, {}, {}, {{" Strain (A+) ", 0.0}});
    EXPECT_EQ(analysis.state_of(analysis.initial_values(), "Starvation_Strain_A_e"), 1);

    // Dots, hyphens, slashes and inner spaces turn into underscores, while brackets and plus signs
    // vanish without a trace, so "x(+)y" closes up to "xy".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"B.subtilis-168", "B_subtilis_168"},
        {"Strain (A+)", "Strain_A"},
        {"  a/b c\t", "a_b_c"},
        {"x(+)y", "xy"},
        {"plain", "plain"},
    };
    for (const auto& [organism, translated] : cases) {
        EXPECT_EQ(RSAAnalysis::character_translations(organism), translated) << organism;
    }
    // This step translates the name alone; the "Starvation_" in front and the "_e" behind are not
    // part of its keys.
    const QuantityMap formatted = RSAAnalysis::_format_growth_rates({{"B.subtilis-168", 0.2}});
    EXPECT_EQ(formatted.keys(), (std::vector<std::string>{"B_subtilis_168"}));
    EXPECT_EQ(RSAAnalysis::_format_metabolites_concentrations({{"glc__D_e", 1.5}}).keys(),
              (std::vector<std::string>{"M_glc__D_e"}));
}

TEST_F(RegulatoryInputs, TheRunChangesNothingInItsInputs) {
    RSAAnalysis analysis = set_up(input_network());
    // These ids are ones the run has to translate, and the zero growth rate sets a flag, so
    // writing back into the caller's maps would show in the comparisons.
    const QuantityMap metabolites{{"glc_e", 2.0}};
    const QuantityMap biomass{{"ecoli_1", 0.7}};
    const QuantityMap growth{{"B.subtilis-168", 0.0}};
    run(analysis, metabolites, biomass, growth);
    EXPECT_EQ(metabolites, (QuantityMap{{"glc_e", 2.0}}));
    EXPECT_EQ(biomass, (QuantityMap{{"ecoli_1", 0.7}}));
    EXPECT_EQ(growth, (QuantityMap{{"B.subtilis-168", 0.0}}));
}
