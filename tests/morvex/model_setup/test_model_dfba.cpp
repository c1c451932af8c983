/*
 * Checks the flux balance model of one organism, built from a plain metabolic model and the
 * organism's parameters: how its biomass reaction is picked, which bounds the maintenance and
 * growth settings write, and how far its flux-minimising copy follows it. The cases start from one
 * small toy network and read bounds back by reaction id, so a change to that network shifts the
 * values expected here. The last test covers the rounding of the keys under which FBA results are
 * stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "morvex/model_setup/model_dfba.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"

using morvex::ModelDFBA;
using platform::cbm::Direction;
using platform::cbm::Model;
using test_support::captured_output;
using test_support::error_of;
using test_support::toy_organism;
using test_support::toy_parameters;

namespace {

// The toy organism with the biomass SBO term on the listed reactions only.
Model with_biomass_terms(const std::vector<std::string>& reactions) {
    // Metabolites and genes go in before the reactions that refer to them. Each reaction is taken
    // by value, so its term can be changed without touching the source.
    Model source = toy_organism();
    Model model;
    for (const auto& m : source.metabolites()) model.add_metabolite(m);
    for (const auto& g : source.genes()) model.add_gene(g);
    for (auto r : source.reactions()) {
        // Being listed wins over the EX_ prefix, and a reaction that is neither listed nor an
        // exchange loses its term. With an empty list even BIOMASS ends up without one, which
        // gives the failing case below.
        r.sbo_term = std::find(reactions.begin(), reactions.end(), r.id) != reactions.end() ? "SBO:0000629"
                     : r.id.rfind("EX_", 0) == 0                                            ? "SBO:0000627"
                                                                                            : "";
        model.add_reaction(r);
    }
    // Only metabolites, genes and reactions are carried over above, so the objective has to be
    // named again. It stays on BIOMASS even when GLCt is marked too.
    model.set_objective("BIOMASS");
    return model;
}

std::pair<double, double> bounds_of(const Model& model, const std::string& id) {
    const auto& r = model.reaction(id);
    return {r.lower_bound, r.upper_bound};
}

// True as soon as one of the two setters accepts an integer. Its negation therefore proves that
// both refuse one.
template <class K>
concept takes_integer_rates = requires(K k) { k.set_vmax(2); } || requires(K k) { k.set_ks(0); };

}  // namespace

TEST(ModelDFBABiomass, FirstReactionWithTheBiomassTermWithAWarningWhenThereAreSeveral) {
    struct Case {
        std::vector<std::string> marked;
        std::string biomass;  // empty: construction fails
        bool warns;
    };
    // Both cases with two marked reactions settle on GLCt, so one text serves them.
    const std::string warning =
        "The model for 'Toy organism' has more than one biomass reaction.\nThe biomass 'GLCt' will be used for the "
        "simulation.";
    const std::vector<Case> cases = {
        {{"BIOMASS"}, "BIOMASS", false},
        {{"GLCt", "BIOMASS"}, "GLCt", true},
        {{"BIOMASS", "GLCt"}, "GLCt", true},  // model order decides, not the order marked
        {{}, "", false},                      // the exchange term SBO:0000627 is no biomass term
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked.size());
        std::vector<std::string> received;
        const auto callback = [&](const std::string& message) { received.push_back(message); };
        // An empty name stands for a failed construction. The callback must then stay silent, as
        // the problem is reported by the error alone.
        if (c.biomass.empty()) {
            EXPECT_EQ(error_of<platform::ValueError>(
                          [&] { ModelDFBA(with_biomass_terms(c.marked), toy_parameters(), callback); }),
                      "The model for 'Toy organism' does not have a biomass reaction.");
            EXPECT_TRUE(received.empty());
            continue;
        }
        std::string biomass;
        // The capture hands back the log, so the biomass name leaves through an outer variable. It
        // is copied there because the model is a temporary that ends with the statement.
        const std::string log = captured_output([&] {
            biomass = ModelDFBA(with_biomass_terms(c.marked), toy_parameters(), callback).biomass();
        });
        EXPECT_EQ(biomass, c.biomass);
        EXPECT_EQ(received, c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{});
        // Comparing the search result with the flag tests both directions: the warning is in the
        // log when expected and absent when not.
        EXPECT_EQ(log.find("WARNING : " + warning) != std::string::npos, c.warns) << log;
    }
}

TEST(ModelDFBABiomass, WithoutACallbackTheWarningGoesToTheLogOnly) {
    const std::string log =
        captured_output([] { ModelDFBA(with_biomass_terms({"GLCt", "BIOMASS"}), toy_parameters()); });
    EXPECT_NE(log.find("WARNING : The model for 'Toy organism' has more than one biomass reaction."), std::string::npos);
}

TEST(ModelDFBA, TakesTheOrganismsNameAndKeepsBoundsAndObjective) {
    const Model source = toy_organism();
    ModelDFBA model(toy_organism(), toy_parameters("Strain (A)+1"));
    EXPECT_EQ(model.name(), "Strain (A)+1");
    EXPECT_EQ(model.biomass(), "BIOMASS");
    // The position and the name are held separately and must point at the same reaction.
    EXPECT_EQ(model.reaction(static_cast<std::size_t>(model.biomass_position())).id, "BIOMASS");
    EXPECT_EQ(model.organism_simulation_parameters(), toy_parameters("Strain (A)+1"));
    // Construction alone applies neither the maintenance flux nor the maximum growth rate. Those
    // bounds change only when their setters are called, as MaintenanceAndGrowthBounds does.
    for (std::size_t j = 0; j < source.reaction_count(); ++j) {
        EXPECT_EQ(model.reaction(j).lower_bound, source.reaction(j).lower_bound);
        EXPECT_EQ(model.reaction(j).upper_bound, source.reaction(j).upper_bound);
    }
    EXPECT_EQ(model.objective().terms.size(), 1u);
    EXPECT_EQ(model.objective().terms[0].reaction, model.reaction_index("BIOMASS"));
    EXPECT_TRUE(model.fba_results_by_conditions.empty());
}

TEST(ModelDFBA, ExchangesCarryKineticParametersNamedByTheirDescriptiveNames) {
    const ModelDFBA model(toy_organism(), toy_parameters());
    std::vector<std::string> exchanges;
    // The uptake list holds positions in the model, not ids, so each is looked up for the
    // comparison.
    for (int j : model.uptake()) exchanges.push_back(model.reaction(static_cast<std::size_t>(j)).id);
    // Sinks and demands are not exchanges.
    EXPECT_EQ(exchanges, (std::vector<std::string>{"EX_glc_e", "EX_co2_e"}));
    ASSERT_EQ(model.reactions_kinetic_parameters().size(), 2u);
    EXPECT_EQ(model.reactions_kinetic_parameters()[0].name(), "glucose exchange");
    EXPECT_EQ(model.reactions_kinetic_parameters()[1].name(), "CO2 exchange");
    for (const auto& k : model.reactions_kinetic_parameters()) {
        EXPECT_EQ(k.vmax(), 1.0);
        EXPECT_EQ(k.ks(), 0.0);
    }
}

TEST(KineticParameters, RatesAreRealNumbers) {
    morvex::KineticParameters k("glucose exchange");
    // Checked at compile time: a setter that took an integer would stop the build, not just fail
    // the test.
    static_assert(!takes_integer_rates<morvex::KineticParameters>);
    k.set_vmax(2.0);
    k.set_ks(0.5);
    EXPECT_EQ(k.vmax(), 2.0);
    EXPECT_EQ(k.ks(), 0.5);
}

TEST(ModelDFBA, MaintenanceAndGrowthBounds) {
    struct Case {
        double ngam;
        double max_growth_rate;
        std::pair<double, double> atpm;
        std::pair<double, double> biomass;
    };
    // In the first case a maintenance of 1.0 pins ATPM_c at (1.0, 1.0) and growth is capped at
    // 0.5. In the second a maintenance of 0.0 closes ATPM_c altogether, upper bound included.
    for (const Case& c : std::vector<Case>{{1.0, 0.5, {1.0, 1.0}, {0.0, 0.5}}, {0.0, 2.0, {0.0, 0.0}, {0.0, 2.0}}}) {
        ModelDFBA model(toy_organism(), toy_parameters("Toy organism", c.max_growth_rate, c.ngam));
        // The growth setter leaves the lower bound alone, so it is put at a known 0.0 first.
        model.set_lower_bound("BIOMASS", 0.0);
        model.set_atpm_boundaries();
        model.set_biomass_max_growth_rate();
        EXPECT_EQ(bounds_of(model, "ATPM_c"), c.atpm);
        EXPECT_EQ(bounds_of(model, "BIOMASS"), c.biomass);
        // The maintenance fall-back opens the lower bound; the next call fixes it again.
        model.set_lower_bound("ATPM_c", 0.0);
        model.set_atpm_boundaries();
        EXPECT_EQ(bounds_of(model, "ATPM_c"), c.atpm);
    }
    ModelDFBA lowered(toy_organism(), toy_parameters());
    // The lower bound of 0.1 survives and only the upper one drops, from 1000 to the 0.5 that the
    // default toy parameters give.
    lowered.set_bounds("BIOMASS", 0.1, 1000.0);
    lowered.set_biomass_max_growth_rate();
    EXPECT_EQ(bounds_of(lowered, "BIOMASS"), std::make_pair(0.1, 0.5));
}

TEST(ModelDFBA, WithoutAnAtpmReactionTheMaintenanceCannotBeSet) {
    Model source = toy_organism();
    Model model;
    for (const auto& m : source.metabolites()) model.add_metabolite(m);
    for (const auto& g : source.genes()) model.add_gene(g);
    for (auto r : source.reactions()) {
        // The maintenance reaction is looked up by its exact id, so "ATPM" does not stand in for
        // "ATPM_c".
        if (r.id == "ATPM_c") r.id = "ATPM";
        model.add_reaction(r);
    }
    ModelDFBA dfba(std::move(model), toy_parameters());
    EXPECT_EQ(error_of<platform::ValueError>([&] { dfba.set_atpm_boundaries(); }),
              "The model for Toy organism does not have an ATPM reaction.");
    // The failed call leaves the similarly named reaction as it was.
    EXPECT_EQ(bounds_of(dfba, "ATPM"), std::make_pair(1.0, 1000.0));
}

TEST(ModelDFBAPfbaCopy, MinimisesTheTotalFluxOfEveryReactionWithinOneSecond) {
    const ModelDFBA model(toy_organism(), toy_parameters());
    const Model& copy = model.pfba_model();
    EXPECT_EQ(copy.objective().name, "_pfba_objective");
    EXPECT_EQ(copy.objective().direction, Direction::Minimize);
    ASSERT_EQ(copy.objective().terms.size(), copy.reaction_count());
    // Forward and reverse parts both weigh 1.0, so a reaction running backwards adds to the total
    // instead of lowering it. Leaving a reaction out would let its flux go uncounted.
    for (std::size_t j = 0; j < copy.reaction_count(); ++j) {
        EXPECT_EQ(copy.objective().terms[j].reaction, static_cast<int>(j));
        EXPECT_EQ(copy.objective().terms[j].forward, 1.0);
        EXPECT_EQ(copy.objective().terms[j].reverse, 1.0);
    }
    EXPECT_EQ(copy.time_limit(), 1.0);
    // The organism model keeps its own objective and no time limit of its own.
    EXPECT_EQ(model.objective().direction, Direction::Maximize);
}

TEST(ModelDFBAPfbaCopy, TakesNoBoundsButTheUsersFluxConstraints) {
    ModelDFBA model(toy_organism(), toy_parameters());
    // Bounds changed on the organism model do not follow to the copy. Whoever solves the copy has
    // to hand them over first.
    model.set_bounds("GLCt", 0.0, 2.0);
    EXPECT_EQ(bounds_of(model.pfba_model(), "GLCt"), std::make_pair(0.0, 1000.0));

    platform::cbm::LinearConstraint plain;
    plain.expression = model.flux_expression("ATPS");
    plain.upper = 3.0;
    // A plain constraint stays on the organism model, while add_flux_constraint below writes to
    // both. The counts therefore go from 1 and 0 to 2 and 1.
    model.add_constraint(plain);
    EXPECT_EQ(model.constraints().size(), 1u);
    EXPECT_TRUE(model.pfba_model().constraints().empty());

    platform::cbm::LinearConstraint user;
    user.expression = model.flux_expression("CO2t");
    user.lower = 0.5;
    model.add_flux_constraint(user);
    EXPECT_EQ(model.constraints().size(), 2u);
    ASSERT_EQ(model.pfba_model().constraints().size(), 1u);
    EXPECT_EQ(model.pfba_model().constraints()[0].expression.text(), "1.0*CO2t");
    EXPECT_EQ(model.pfba_model().constraints()[0].lower, 0.5);

    // Solved on the copy, the constraint holds.
    auto& copy = model.pfba_model();
    // Growth is pinned at 0.1 so that the minimisation has a fixed demand to serve.
    copy.set_bounds("BIOMASS", 0.1, 0.1);
    const auto solution = copy.optimize();
    ASSERT_TRUE(solution.is_optimal());
    EXPECT_GE(solution.flux("CO2t"), 0.5 - 1e-9);
}

TEST(ModelDFBAPfbaCopy, AConstraintTheCopyCannotHoldReachesNeitherModel) {
    ModelDFBA model(toy_organism(), toy_parameters());
    // The copy was made at construction, so LATE exists on the organism model only and an
    // expression on it cannot be carried over.
    model.add_reaction("LATE", "added after the copy", {{"co2_c", -1}}, 0, 10);
    platform::cbm::LinearConstraint late;
    late.expression = model.flux_expression("LATE");
    late.upper = 1.0;
    EXPECT_NE(error_of<platform::ValueError>([&] { model.add_flux_constraint(late); }).find("'LATE'"),
              std::string::npos);
    // A flux constraint is held by both models or by neither. One left on the organism model alone
    // would make the two disagree about the allowed fluxes.
    EXPECT_TRUE(model.constraints().empty());
    EXPECT_TRUE(model.pfba_model().constraints().empty());
}

TEST(ModelDFBA, ADeepCopySharesNothingWithItsSource) {
    ModelDFBA source(toy_organism(), toy_parameters());
    // Results are held through shared pointers, so a plain member-by-member copy would point at
    // the same result. The change to 0.25 below would then show in the source.
    source.fba_results_by_conditions[morvex::fba_condition_key(0.5, 1.0)].push_back(
        std::make_shared<morvex::FBAResult>(morvex::FBAResult{1.0, 0.5, {}, {}, {}, "optimal"}));
    ModelDFBA copy = source;
    copy.set_name("Strain 1");
    copy.set_bounds("GLCt", 0.0, 1.0);
    copy.pfba_model().set_bounds("GLCt", 0.0, 2.0);
    copy.fba_results_by_conditions.begin()->second.front()->optimal_growth_rate = 0.25;
    // Naming a new key adds an empty entry to the copy's map. The source must still count one.
    copy.fba_results_by_conditions[morvex::fba_condition_key(0.0, 0.0)];

    EXPECT_EQ(source.name(), "Toy organism");
    EXPECT_EQ(bounds_of(source, "GLCt"), std::make_pair(0.0, 1000.0));
    EXPECT_EQ(bounds_of(source.pfba_model(), "GLCt"), std::make_pair(0.0, 1000.0));
    ASSERT_EQ(source.fba_results_by_conditions.size(), 1u);
    EXPECT_EQ(source.fba_results_by_conditions.begin()->second.front()->optimal_growth_rate, 0.5);
    EXPECT_EQ(copy.biomass(), "BIOMASS");
}

TEST(FBAConditionKey, RoundsGrowthToSixAndTheRatioToTwoDecimalsHalfToEven) {
    struct Case {
        double growth, ratio;
        morvex::FBAConditionKey key;
    };
    // The first two rows land on one key: 0.5000001 and 0.5000004 both become 0.5 at six decimals,
    // and 0.496 and 0.504 both become 0.5 at two. Conditions that close together share their
    // stored results.
    const std::vector<Case> cases = {
        {0.5000001, 0.496, {0.5, 0.5}},
        {0.5000004, 0.504, {0.5, 0.5}},
        {0.1234566, 0.125, {0.123457, 0.12}},  // 0.125 is exact: the tie goes to the even digit
        {0.0, 2.675, {0.0, 2.67}},              // 2.675 is stored just below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.growth);
        EXPECT_EQ(morvex::fba_condition_key(c.growth, c.ratio), c.key);
    }
}
