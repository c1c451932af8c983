/*
 * Runs whole community steps on a toy organism whose fluxes can be worked out by hand, then checks
 * the flux record, the store of earlier records and the debug log. In a step the medium sets the
 * exchange bounds, growth is tried first, maintenance is the fallback, and the result is filed
 * under a condition key. Later steps on the same community see that store, so the order of calls
 * matters in the reuse tests. Two static helpers of FBAAnalysis, flux extraction and the closing
 * of demand and sink uptake, are also called directly on small hand-made networks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/support/error_of.h"

using morvex::FBAAnalysis;
using morvex::FBAResult;
using morvex::FluxMap;
using morvex::ModelDFBA;
using test_support::Community;
using test_support::toy_community;

namespace {

// The search resumes one character after the last match, not after its end, so overlapping matches
// would be counted separately. The messages looked for here do not overlap themselves.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Compares the key sets exactly and the values within 1e-7, since the values come from a numerical
// solver. An unexpected id therefore fails even when its flux is zero.
void expect_fluxes(const FluxMap& found, const FluxMap& expected) {
    EXPECT_EQ(found.keys(), expected.keys());
    for (const auto& [id, flux] : expected) {
        const double* value = found.find(id);
        // A missing id has already failed the key comparison above; the check only keeps the loop
        // from dereferencing null, so the remaining fluxes are still compared.
        if (value) {
            EXPECT_NEAR(*value, flux, 1e-7) << id;
        }
    }
}

}  // namespace

// The toy organism: glucose g is taken up and split between ATP (2 per
// glucose) and biomass (1 glucose and 10 ATP each), with the maintenance
// flux fixed at 1 and growth capped at 0.5.
TEST(FluxBalanceStep, GrowthMaintenanceOrNeitherFromTheGlucoseAvailable) {
    struct Case {
        std::string name;
        double glucose;
        double threshold;
        double growth;
        double ratio;
        std::string status;
        FluxMap uptakes, secretions;
    };
    // At growth 0.5 the organism needs 5 ATP for biomass and 1 for maintenance, so it burns 3
    // glucose and builds 0.5 into biomass: uptake 3.5, CO2 3. Maintenance alone burns 0.5 glucose.
    // With 0.3 glucose only 0.6 ATP can be made, hence the ratio 0.6, and the status stays
    // "infeasible" because the fixed flux of 1 was never reached.
    const std::vector<Case> cases = {
        {"grows at its maximum", 10.0, 1e-4, 0.5, 1.0, "optimal", {{"EX_glc_e", 3.5}}, {{"EX_co2_e", -3.0}}},
        {"a growth rate equal to the threshold is growth", 10.0, 0.5, 0.5, 1.0, "optimal", {{"EX_glc_e", 3.5}},
         {{"EX_co2_e", -3.0}}},
        {"below the threshold it maintains itself", 10.0, 0.5000001, 0.0, 1.0, "optimal", {{"EX_glc_e", 0.5}},
         {{"EX_co2_e", -0.5}}},
        {"too little for maintenance and growth: 0.6 of it", 0.3, 1e-4, 0.0, 0.6, "infeasible", {{"EX_glc_e", 0.3}},
         {{"EX_co2_e", -0.3}}},
        {"half of it", 0.25, 1e-4, 0.0, 0.5, "infeasible", {{"EX_glc_e", 0.25}}, {{"EX_co2_e", -0.25}}},
        {"nothing at all", 0.0, 1e-4, 0.0, 0.0, "infeasible", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Community community = toy_community(c.glucose);
        community.fba_threshold = c.threshold;
        const auto results = community.step();
        ASSERT_EQ(results.keys(), std::vector<std::string>{"Toy organism"});
        const FBAResult& r = *results.at("Toy organism");
        EXPECT_NEAR(r.optimal_growth_rate, c.growth, 1e-9);
        EXPECT_NEAR(r.atpm_ratio, c.ratio, 1e-9);
        // The status tells the two kinds of maintenance apart: "optimal" when growth merely falls
        // under the threshold, "infeasible" when the full maintenance flux cannot be met.
        EXPECT_EQ(r.growth_status, c.status);
        expect_fluxes(r.uptake_fluxes, c.uptakes);
        expect_fluxes(r.secretion_fluxes, c.secretions);
        if (c.ratio == 0.0) {
            EXPECT_TRUE(r.internal_fluxes.empty());
        }
        // Stored under its own key.
        const auto& store = community.models[0].fba_results_by_conditions;
        // A fresh community has taken one step, so exactly one key is expected, holding the very
        // object that was returned; the comparison below is between pointers, not between record
        // contents.
        ASSERT_EQ(store.size(), 1u);
        EXPECT_EQ(store.begin()->first, morvex::fba_condition_key(r));
        EXPECT_EQ(store.begin()->second.front(), results.at("Toy organism"));
        // Picks the log line by the same precedence as the step: growth first, then partial or
        // full maintenance, then neither.
        const std::string decision = c.growth > 0 ? "DEBUG : organism grows"
                                     : c.ratio > 0 ? "DEBUG : organism can do atpm"
                                                   : "DEBUG : organism can not do atpm";
        EXPECT_NE(community.log.find(decision), std::string::npos);
    }
}

// Follows one growing step through to its side effects: the fluxes, the bounds left on the model,
// and the bounds of the separate pFBA copy.
TEST(FluxBalanceStep, TheFluxesAreParsimoniousAndLeaveTheModelAsTheStepSetIt) {
    Community community = toy_community(10.0);
    const auto results = community.step();
    const FBAResult& r = *results.at("Toy organism");
    // ATPS at 3.0 yields the 6 ATP that growth (5) and ATPM_c (1) use up. DM_atp_c is listed
    // although it carries nothing: an internal reaction keeps its entry at zero flux.
    expect_fluxes(r.internal_fluxes, {{"GLCt", 3.5},
                                      {"BIOMASS", 0.5},
                                      {"ATPS", 3.0},
                                      {"ATPM_c", 1.0},
                                      {"CO2t", 3.0},
                                      {"DM_atp_c", 0.0}});
    // The organism model keeps the bounds the step gave it: maintenance fixed at 1, growth capped
    // at 0.5, and a glucose lower bound of minus the 10 available.
    const ModelDFBA& model = community.models[0];
    EXPECT_EQ(model.reaction("ATPM_c").lower_bound, 1.0);
    EXPECT_EQ(model.reaction("BIOMASS").upper_bound, 0.5);
    EXPECT_EQ(model.reaction("EX_glc_e").lower_bound, -10.0);
    // The sink not in the medium is closed for uptake; the pFBA copy's
    // bounds are back as they were.
    EXPECT_EQ(model.reaction("SK_glc_c").lower_bound, 0.0);
    // The copy still has its wide sink bound of -1000 while the model's is 0, so the two hold
    // separate bounds and whatever a pFBA run changes on the copy must be undone.
    EXPECT_EQ(model.pfba_model().reaction("SK_glc_c").lower_bound, -1000.0);
    EXPECT_EQ(model.pfba_model().reaction("BIOMASS").lower_bound, 0.0);
    EXPECT_EQ(model.objective().terms.at(0).reaction, model.biomass_position());
    EXPECT_NE(community.log.find("DEBUG : blocked reactions : ['DM_atp_c', 'SK_glc_c']"), std::string::npos);
    EXPECT_EQ(community.log.find("ERROR"), std::string::npos);
}

TEST(FluxBalanceStep, OpenSinksAndDemandsStayOpenWhenAsked) {
    Community community = toy_community(0.0);
    community.unblock_sink_dm = true;
    const auto results = community.step();
    // The sink supplies the glucose the medium lacks.
    EXPECT_NEAR(results.at("Toy organism")->optimal_growth_rate, 0.5, 1e-9);
    EXPECT_EQ(community.log.find("blocking demand and sink uptake"), std::string::npos);
}

// A non-growing organism maintains itself only above 0.01 of maintenance
// flux; with none to run it maintains nothing and nothing is divided.
TEST(FluxBalanceStep, MaintenanceCountsOnlyAboveOneHundredth) {
    struct Case {
        double ngam;
        double ratio;
    };
    // The middle case sits exactly on the limit and yields 0, so the comparison is strict. At 0.02
    // the organism meets its whole requirement and the ratio is 0.02 / 0.02 = 1.
    for (const Case& c : std::vector<Case>{{0.0, 0.0}, {0.01, 0.0}, {0.02, 1.0}}) {
        SCOPED_TRACE(c.ngam);
        Community community = toy_community(10.0, 0.5, c.ngam);
        // A threshold far above the growth cap of 0.5 makes the step treat growth as absent, even
        // with plenty of glucose, and forces the maintenance branch.
        community.fba_threshold = 10.0;
        const auto results = community.step();
        const FBAResult& r = *results.at("Toy organism");
        EXPECT_EQ(r.optimal_growth_rate, 0.0);
        EXPECT_NEAR(r.atpm_ratio, c.ratio, 1e-9);
        // A record that maintains nothing must also carry no uptakes, so that the organism takes
        // nothing from the medium.
        EXPECT_EQ(r.uptake_fluxes.empty(), c.ratio == 0.0);
    }
}

TEST(FluxBalanceStep, ABiomassBoundBelowTheMaximumGrowthRateIsNotRaised) {
    Community community = toy_community(10.0);
    // The bounds passed to the step name the reaction with an "R_" prefix, while the model knows
    // it as BIOMASS. Its upper bound of 0.2 is tighter than the growth cap of 0.5 and has to win.
    const auto results = community.step({{"R_BIOMASS", {0, 0.2}}});
    EXPECT_NEAR(results.at("Toy organism")->optimal_growth_rate, 0.2, 1e-9);
    EXPECT_EQ(community.models[0].reaction("BIOMASS").upper_bound, 0.2);
}

TEST(FluxBalanceStep, AnEarlierResultThatStillHoldsIsReusedAsItIs) {
    Community community = toy_community(10.0);
    const auto first = community.step();
    const auto second = community.step();
    // Equality here is between pointers: the second step must hand back the stored object itself,
    // not a new record with the same numbers.
    EXPECT_EQ(second.at("Toy organism"), first.at("Toy organism"));
    // This reference looks into the community's own model, so the size check after the third step
    // sees the store as that step left it.
    const auto& store = community.models[0].fba_results_by_conditions;
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store.begin()->second.size(), 1u);
    EXPECT_EQ(count(community.log, "running pfba"), 0u);

    // Less glucose than the stored uptake: a new record under its own key.
    community.concentrations.insert_or_assign("glc_e", 3.4);
    const auto third = community.step();
    EXPECT_NE(third.at("Toy organism"), first.at("Toy organism"));
    // Glucose g is split into biomass μ and burnt g - μ, so 2(g - μ) = 10μ + 1 and μ = (2g - 1) /
    // 12. With g = 3.4 that is about 0.483, just below the cap of 0.5, so glucose is what limits
    // growth.
    EXPECT_NEAR(third.at("Toy organism")->optimal_growth_rate, (2 * 3.4 - 1) / 12, 1e-9);
    EXPECT_EQ(store.size(), 2u);
}

// A record without uptakes asks nothing of the medium, so availability alone could never rule it
// out. The maintenance ratio has to, here 0 against 0.6.
TEST(FluxBalanceStep, AFluxlessRecordIsNotReusedWhereTheRatioDiffers) {
    Community community = toy_community(0.0);
    const auto starved = community.step();
    EXPECT_EQ(starved.at("Toy organism")->atpm_ratio, 0.0);
    community.concentrations.insert_or_assign("glc_e", 0.3);
    const auto maintained = community.step();
    EXPECT_NE(maintained.at("Toy organism"), starved.at("Toy organism"));
    EXPECT_NEAR(maintained.at("Toy organism")->atpm_ratio, 0.6, 1e-9);
    EXPECT_FALSE(maintained.at("Toy organism")->uptake_fluxes.empty());
    // A step that can do neither is stored every time, without a look-up.
    community.concentrations.insert_or_assign("glc_e", 0.0);
    community.step();
    const auto& store = community.models[0].fba_results_by_conditions;
    // The two records under this key come from the first and the third step, which both had no
    // glucose. The middle step, with ratio 0.6, is filed elsewhere.
    EXPECT_EQ(store.at(morvex::fba_condition_key(0, 0)).size(), 2u);
    EXPECT_EQ(count(community.log, "previous FBA results"), 0u);
}

TEST(FluxBalanceStep, APfbaAttemptWithoutAnOptimumIsAFailedAttempt) {
    Community community = toy_community(10.0);
    // The copy cannot carry the growth: every attempt is infeasible.
    platform::cbm::LinearConstraint narrow;
    // Growth of 0.5 needs 3.5 through GLCt, and even nine tenths of it needs (12 * 0.45 + 1) / 2 =
    // 3.2. A limit of 0.1 on the copy alone leaves each pFBA attempt without a solution, while the
    // organism model still solves.
    narrow.expression = community.models[0].pfba_model().flux_expression("GLCt");
    narrow.upper = 0.1;
    community.models[0].pfba_model().add_constraint(narrow);
    const auto results = community.step();
    const FBAResult& r = *results.at("Toy organism");
    // Ten retries lower the fraction in steps of 0.01, from 0.99 to about 0.90. The long decimals
    // below are the rounding that builds up in repeated subtraction, so computing each fraction
    // directly would change the logged text.
    EXPECT_EQ(count(community.log, "ERROR : pFBA error, trying with fraction_of_optimum = "), 10u);
    EXPECT_NE(community.log.find("ERROR : pFBA error, trying with fraction_of_optimum = 0.99\n"), std::string::npos);
    EXPECT_NE(community.log.find("fraction_of_optimum = 0.9299999999999999\n"), std::string::npos);
    EXPECT_NE(community.log.find("fraction_of_optimum = 0.8999999999999999\n"), std::string::npos);
    EXPECT_NE(community.log.find("ERROR : pfba failed, returning FBA result"), std::string::npos);
    // The organism model's own solution: optimal, with real fluxes.
    EXPECT_NEAR(r.optimal_growth_rate, 0.5, 1e-9);
    ASSERT_TRUE(r.uptake_fluxes.contains("EX_glc_e"));
    EXPECT_TRUE(std::isfinite(r.uptake_fluxes.at("EX_glc_e")));
    EXPECT_NEAR(r.uptake_fluxes.at("EX_glc_e"), 3.5, 1e-7);
    // Fluxes read from a failed pFBA solution could be NaN, and a NaN does not show in the growth
    // rate. Each value is therefore checked by itself.
    for (const auto& [id, flux] : r.internal_fluxes) EXPECT_TRUE(std::isfinite(flux)) << id;
}

// A copy that does not match its model is a fault of the set-up, which no
// smaller fraction of the optimum mends: it fails at once, naming the
// reaction, instead of being retried.
TEST(FluxBalanceStep, ACopyReactionTheModelLacksFailsNamingItWithoutRetries) {
    Community community = toy_community(10.0);
    // The reaction goes only into the pFBA copy, so its id cannot be found when the step turns to
    // the organism model.
    community.models[0].pfba_model().add_reaction("EXTRA", "", {{"co2_c", -1}}, 0, 1);
    const std::string message = test_support::error_of<platform::KeyError>([&] { community.step(); });
    EXPECT_NE(message.find("Reaction 'EXTRA' is not in the model 'Toy organism'"), std::string::npos) << message;
    // No retry and no fallback message means the KeyError left the step from the first attempt
    // instead of being counted as a failed optimisation.
    EXPECT_EQ(count(community.log, "pFBA error"), 0u);
    EXPECT_EQ(count(community.log, "pfba failed"), 0u);
}

TEST(FluxBalanceStep, AnEmptyCommunityReturnsNothing) {
    Community community;
    const auto results = community.step();
    EXPECT_TRUE(results.empty());
    // Both stage messages appear although there is no model to work on, so an empty community
    // still passes through the medium and bounds stages rather than returning before them.
    EXPECT_NE(community.log.find("DEBUG : updating models mediums"), std::string::npos);
    EXPECT_NE(community.log.find("DEBUG : updating models reaction bounds"), std::string::npos);
}

// Rebuilds the toy organism with its maintenance reaction under another id. The near match "ATPM"
// must not be accepted in place of "ATPM_c".
TEST(FluxBalanceStep, AModelWithoutMaintenanceReactionStopsTheStep) {
    platform::cbm::Model source = test_support::toy_organism();
    platform::cbm::Model model;
    for (const auto& m : source.metabolites()) model.add_metabolite(m);
    for (const auto& g : source.genes()) model.add_gene(g);
    // Each reaction is taken by value, so the id can be changed before it is added without
    // touching the source model.
    for (auto r : source.reactions()) {
        if (r.id == "ATPM_c") r.id = "ATPM";
        model.add_reaction(r);
    }
    Community community = toy_community(10.0);
    // The ready-made toy model is dropped first; otherwise the community would hold both
    // organisms.
    community.models.clear();
    community.add(test_support::quiet_model(std::move(model), test_support::toy_parameters()), 1.0);
    EXPECT_THROW(community.step(), platform::ValueError);
}

// Forced fluxes through each form of reaction.
//
//   EX_a: a_e ->     -2.5  (release form, uptake)     TA: a_e -> x_c        2.5
//   BIOMASS: x_c ->   1.0  (no products)              DM_x_c: x_c ->        1.5
//   EX_c: -> c_e      1.5  (supply form, uptake)      TC: c_e -> y_c        1.5
//   TB: y_c -> b_e    1.5                             EX_b: b_e ->          1.5 (release, secretion)
//   prot_pool_exchange: -> z_c  1.0                   TD: z_c -> d_e        1.0
//   EX_d: -> d_e     -1.0  (supply form, secretion)   T0: q_c -> r_c, EX_q: q_c ->, both 0
TEST(FluxExtraction, UptakesPositiveSecretionsNegativeInternalFluxesAsSolved) {
    platform::cbm::Model m;
    for (const char* id : {"a_e", "x_c", "c_e", "y_c", "b_e", "z_c", "d_e", "q_c", "r_c"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        // Ids have the form letter, underscore, compartment, so dropping two characters turns
        // "a_e" into "e".
        met.compartment = std::string(id).substr(2);
        m.add_metabolite(met);
    }
    // Lower and upper bound are both v, so each flux is forced and the solver has one possible
    // answer. The values must balance at each metabolite: x_c gains 2.5 from TA and loses 1.0 and
    // 1.5.
    const auto fixed = [&](const std::string& id, std::vector<std::pair<std::string, double>> s, double v,
                           const std::string& sbo = "") { m.add_reaction(id, id, s, v, v, "", sbo); };
    fixed("EX_a", {{"a_e", -1}}, -2.5);
    fixed("TA", {{"a_e", -1}, {"x_c", 1}}, 2.5);
    // One-sided like an exchange, but the only reaction here given an SBO term. It has to end up
    // among the internal fluxes.
    fixed("BIOMASS", {{"x_c", -1}}, 1.0, "SBO:0000629");
    fixed("DM_x_c", {{"x_c", -1}}, 1.5);
    fixed("EX_c", {{"c_e", 1}}, 1.5);
    fixed("TC", {{"c_e", -1}, {"y_c", 1}}, 1.5);
    fixed("TB", {{"y_c", -1}, {"b_e", 1}}, 1.5);
    fixed("EX_b", {{"b_e", -1}}, 1.5);
    // Carries a flux of 1.0 and yet is expected in none of the three maps below.
    fixed("prot_pool_exchange", {{"z_c", 1}}, 1.0);
    fixed("TD", {{"z_c", -1}, {"d_e", 1}}, 1.0);
    fixed("EX_d", {{"d_e", 1}}, -1.0);
    fixed("T0", {{"q_c", -1}, {"r_c", 1}}, 0.0);
    // An exchange at zero flux gets no entry in either exchange map, whereas T0, equally at zero,
    // keeps its internal entry.
    fixed("EX_q", {{"q_c", -1}}, 0.0);
    fixed("EX_r", {{"r_c", -1}}, 0.0);
    // With all fluxes fixed, the choice of objective cannot alter the solution.
    m.set_objective("TA");
    ModelDFBA model = test_support::quiet_model(std::move(m), test_support::toy_parameters());
    const auto solution = model.optimize();
    ASSERT_TRUE(solution.is_optimal());
    FBAResult result;
    FBAAnalysis::_extract_fluxes(model, result, solution);
    // The sign follows from coefficient times flux, with uptake positive: EX_a gives -1 * -2.5 =
    // 2.5 and EX_c gives 1 * 1.5 = 1.5, while EX_b gives -1 * 1.5 = -1.5 and EX_d gives 1 * -1.0 =
    // -1.0.
    expect_fluxes(result.uptake_fluxes, {{"EX_a", 2.5}, {"EX_c", 1.5}});
    expect_fluxes(result.secretion_fluxes, {{"EX_b", -1.5}, {"EX_d", -1.0}});
    // The biomass reaction and a demand on a cytosolic metabolite exchange
    // nothing with the medium.
    expect_fluxes(result.internal_fluxes,
                  {{"TA", 2.5}, {"BIOMASS", 1.0}, {"DM_x_c", 1.5}, {"TC", 1.5}, {"TB", 1.5}, {"TD", 1.0}, {"T0", 0.0}});

    // A later solution: a fresh record gets its fluxes, the first keeps its
    // own, and a filled record has its values replaced in place.
    model.set_bounds("TA", 2.0, 2.0);
    // The new bounds must balance again: TA now brings in 2.0 of x_c, used by BIOMASS (1.0) and
    // DM_x_c (1.0). T0 at 0.5 needs EX_q to supply q_c and EX_r to remove r_c.
    model.set_bounds("EX_a", -2.0, -2.0);
    model.set_bounds("DM_x_c", 1.0, 1.0);
    model.set_bounds("T0", 0.5, 0.5);
    model.set_bounds("EX_q", -0.5, -0.5);
    model.set_bounds("EX_r", 0.5, 0.5);
    const auto later = model.optimize();
    ASSERT_TRUE(later.is_optimal());
    FBAResult fresh;
    FBAAnalysis::_extract_fluxes(model, fresh, later);
    const FluxMap later_internal{{"TA", 2.0}, {"BIOMASS", 1.0}, {"DM_x_c", 1.0}, {"TC", 1.5},
                                 {"TB", 1.5}, {"TD", 1.0}, {"T0", 0.5}};
    expect_fluxes(fresh.internal_fluxes, later_internal);
    // Filling a second record from the same model must not write through to the first, which still
    // reads 2.5.
    EXPECT_EQ(result.internal_fluxes.at("TA"), 2.5);
    FBAAnalysis::_extract_fluxes(model, result, later);
    expect_fluxes(result.internal_fluxes, later_internal);
    // Refilling also adds exchanges that have become active. EX_q acts on a metabolite of
    // compartment "c" just as DM_x_c does, yet counts as uptake, so the compartment alone does not
    // decide.
    expect_fluxes(result.uptake_fluxes, {{"EX_a", 2.0}, {"EX_c", 1.5}, {"EX_q", 0.5}});
    expect_fluxes(result.secretion_fluxes, {{"EX_b", -1.5}, {"EX_d", -1.0}, {"EX_r", -0.5}});
}

// Which bound is closed depends on how the reaction is written. In release form uptake is a
// negative flux, so the lower bound goes to 0; in supply form it is a positive flux, so the upper
// bound does. The opposite direction stays usable.
TEST(DemandAndSinkUptake, ClosedUnlessTheMediumNamesThem) {
    platform::cbm::Model m;
    for (const char* id : {"a_c", "b_c", "c_c"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        met.compartment = "c";
        m.add_metabolite(met);
    }
    m.add_reaction("BIOMASS", "", {{"a_c", -1}, {"b_c", 1}}, 0, 1, "", "SBO:0000629");
    m.add_reaction("DM_a_c", "", {{"a_c", -1}}, -5, 5);    // release form
    m.add_reaction("SK_b_c", "", {{"b_c", 1}}, -5, 5);     // supply form
    m.add_reaction("SINK_c_c", "", {{"c_c", -1}}, -5, 5);  // named in the medium
    ModelDFBA model = test_support::quiet_model(std::move(m), test_support::toy_parameters());
    const auto medium = morvex::ModelMedium::from_map(model, {{"SINK_c_c", 1.0}});
    std::string log = test_support::captured_output([&] { FBAAnalysis::_block_demand_and_sink_uptake(model, medium); });
    EXPECT_EQ(model.reaction("DM_a_c").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("DM_a_c").upper_bound, 5.0);
    EXPECT_EQ(model.reaction("SK_b_c").lower_bound, -5.0);
    EXPECT_EQ(model.reaction("SK_b_c").upper_bound, 0.0);
    // The medium names this sink, so its bound stays at -5 and its id is missing from the logged
    // list.
    EXPECT_EQ(model.reaction("SINK_c_c").lower_bound, -5.0);
    EXPECT_NE(log.find("DEBUG : blocked reactions : ['DM_a_c', 'SK_b_c']\n"), std::string::npos) << log;

    // With every demand and sink named there is nothing to close: the opening message is still
    // written, but no list of blocked reactions.
    const auto everything = morvex::ModelMedium::from_map(model, {{"DM_a_c", 1.0}, {"SK_b_c", 1.0}, {"SINK_c_c", 1.0}});
    log = test_support::captured_output([&] { FBAAnalysis::_block_demand_and_sink_uptake(model, everything); });
    EXPECT_NE(log.find("DEBUG : blocking demand and sink uptake"), std::string::npos);
    EXPECT_EQ(log.find("blocked reactions"), std::string::npos);
}

TEST(DemandAndSinkUptake, AForcedUptakeIsClosedNotCrossed) {
    platform::cbm::Model m;
    for (const char* id : {"a_c", "b_c"}) {
        platform::cbm::Metabolite met;
        met.id = id;
        met.compartment = "c";
        m.add_metabolite(met);
    }
    m.add_reaction("BIOMASS", "", {{"a_c", -1}, {"b_c", 1}}, 0, 1, "", "SBO:0000629");
    // Raising only the lower bound of [-5, -1] to 0 would give [0, -1], a range no solver can
    // satisfy, so the upper bound has to move to 0 with it.
    m.add_reaction("DM_a_c", "", {{"a_c", -1}}, -5, -1);  // release form, uptake forced
    // The mirror case: lowering only the upper bound of [1, 5] would give [1, 0], so the lower
    // bound drops to 0 as well.
    m.add_reaction("SK_b_c", "", {{"b_c", 1}}, 1, 5);     // supply form, uptake forced
    m.add_reaction("DM_b_c", "", {{"b_c", -1}}, 1, 5);    // release form, release forced
    ModelDFBA model = test_support::quiet_model(std::move(m), test_support::toy_parameters());
    const auto medium = morvex::ModelMedium::from_map(model, {});
    FBAAnalysis::_block_demand_and_sink_uptake(model, medium);
    // No uptake is left, and no bounds cross.
    EXPECT_EQ(model.reaction("DM_a_c").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("DM_a_c").upper_bound, 0.0);
    EXPECT_EQ(model.reaction("SK_b_c").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("SK_b_c").upper_bound, 0.0);
    // The lower bound of a release-form reaction is set to 0 even where it was positive, so [1, 5]
    // becomes [0, 5] and the release is allowed but no longer forced.
    EXPECT_EQ(model.reaction("DM_b_c").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("DM_b_c").upper_bound, 5.0);
}
