/*
 * Checks how an organism model turns a community's shared medium into its own uptake limits,
 * writes such limits onto its reaction bounds, and decides whether a stored flux result may be
 * used again. The first tests build a state from medium, concentrations and biomass, then compare
 * the rates the model works out with hand-derived numbers. The next ones apply a medium and read
 * back the lower and upper bounds. The reuse tests put a result into the model's store, change
 * bounds or medium, and look for the same record. Models are built afresh from a toy organism, so
 * no state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/model_setup/model_dfba.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/error_of.h"

using morvex::CommunityMediumState;
using morvex::ExchangeMaxBounds;
using morvex::FBAResult;
using morvex::ModelDFBA;
using morvex::ModelMedium;
using morvex::QuantityMap;
using morvex::UptakeMap;
using test_support::captured_output;
using test_support::error_of;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds the toy model under the given name. The name matters to the callers, since biomass and
// initial maximum uptakes are looked up by it. Construction runs inside captured_output, which
// keeps its messages out of the test log; the pointer is there because the model has to be made
// inside that lambda yet outlive it.
ModelDFBA organism(const std::string& name) {
    std::unique_ptr<ModelDFBA> model;
    captured_output([&] {
        model = std::make_unique<ModelDFBA>(test_support::toy_organism(), test_support::toy_parameters(name));
    });
    // Dereferencing the pointer gives an lvalue, so without the move the model would be copied.
    // The emptied original goes away with the pointer.
    return std::move(*model);
}

using Rates = std::vector<std::pair<std::string, double>>;

// The toy organism with a supply-form glucose exchange, "EX_in_glc_e"
// (-> glc_e), beside its release-form one.
std::unique_ptr<ModelDFBA> toy_with_a_supply_form_exchange() {
    // The extra reaction has to be added to the source model before the ModelDFBA is made from it,
    // because the source is moved into the constructor. Both glucose exchanges then exist side by
    // side, so a test can address either form by its identifier.
    platform::cbm::Model source = test_support::toy_organism();
    source.add_reaction("EX_in_glc_e", "glucose supply", {{"glc_e", 1}}, -1000, 1000, "", "SBO:0000627");
    std::unique_ptr<ModelDFBA> built;
    captured_output([&] { built = std::make_unique<ModelDFBA>(std::move(source), test_support::toy_parameters()); });
    return built;
}

// Copies identifiers and rates into plain pairs, so the result stays valid when the medium passed
// in is a temporary. The entries keep their order, hence comparing two Rates with EXPECT_EQ checks
// the order and the exact values too.
Rates rates_of(const ModelMedium& medium) {
    Rates out;
    for (const auto& e : medium.entries()) out.emplace_back(e.id, e.rate);
    return out;
}

}  // namespace

// Bounds in mmol/gDCW/h: the organism's share of the concentration spread
// over its own biomass and the step, capped by its initial maximum uptake
// lowered as its biomass grows.
TEST(UptakeBounds, TableOfCases) {
    // The fields are filled by position in the table below, so their order must match the rows.
    // Concentrations are keyed by metabolite ("glc_e") while caps and medium are keyed by exchange
    // ("EX_glc_e"); biomass is keyed by organism name.
    struct Case {
        std::string name;
        std::string organism;
        QuantityMap biomass;
        QuantityMap concentrations;
        double delta_t;
        UptakeMap caps;  // the organism's initial maximum uptakes
        std::vector<std::string> global_medium;
        Rates expected;
    };
    const std::vector<std::string> glucose = {"EX_glc_e"};
    // Expected rates follow min(concentration x share / (biomass x step), cap / (1 + 50 x
    // biomass)), where the share is the organism's part of the total biomass but at least 1/3. For
    // A at 0.3 of 0.4 the share is 0.75 and the cap is 10 / (1 + 50 x 0.3) = 0.625. B's own part
    // is 0.25, lifted to 1/3, so the shares can sum to more than 1. A single organism at 0.5 has 1
    // / (0.5 x 1) = 2, well below its cap of 1000 / 26.
    const std::vector<Case> cases = {
        // The worked example, both organisms capped: 10 x 0.75 / (0.3 x 0.5) = 50 > 10 / (1 + 15).
        {"worked example, A", "A", {{"A", 0.3}, {"B", 0.1}}, {{"glc_e", 10}}, 0.5, {{"EX_glc_e", 10}}, glucose,
         {{"EX_glc_e", 0.625}}},
        // 10 x (1/3) / (0.1 x 0.5) = 66.7 > 10 / (1 + 5).
        {"worked example, B lifted to the floor share", "B", {{"A", 0.3}, {"B", 0.1}}, {{"glc_e", 10}}, 0.5,
         {{"EX_glc_e", 10}}, glucose, {{"EX_glc_e", 10.0 / 6.0}}},
        // 0.01 x 0.75 / (0.3 x 0.5) = 0.05: what A may take per gram of its biomass.
        {"the concentration limits", "A", {{"A", 0.3}, {"B", 0.1}}, {{"glc_e", 0.01}}, 0.5, {{"EX_glc_e", 10}},
         glucose, {{"EX_glc_e", 0.05}}},
        {"a single organism takes it all", "A", {{"A", 0.5}}, {{"glc_e", 1}}, 1.0, {{"EX_glc_e", 1000}}, glucose,
         {{"EX_glc_e", 2.0}}},
        {"shares above 1 together", "B", {{"A", 0.9}, {"B", 0.1}}, {{"glc_e", 1}}, 1.0, {{"EX_glc_e", 1000}}, glucose,
         {{"EX_glc_e", (1.0 / 3.0) / 0.1}}},
        {"all biomass 0", "A", {{"A", 0.0}, {"B", 0.0}}, {{"glc_e", 10}}, 1.0, {{"EX_glc_e", 10}}, glucose,
         {{"EX_glc_e", 0.0}}},
        {"no biomass at all", "A", {}, {{"glc_e", 10}}, 1.0, {{"EX_glc_e", 10}}, glucose, {{"EX_glc_e", 0.0}}},
        {"no biomass entry of its own", "A", {{"B", 0.2}}, {{"glc_e", 10}}, 1.0, {{"EX_glc_e", 10}}, glucose,
         {{"EX_glc_e", 0.0}}},
        // Biomass 0 takes nothing from the medium: only the cap limits.
        {"own biomass 0 among others", "A", {{"A", 0.0}, {"B", 0.2}}, {{"glc_e", 10}}, 1.0, {{"EX_glc_e", 7}},
         glucose, {{"EX_glc_e", 7.0}}},
        {"own biomass 0 and nothing there", "A", {{"A", 0.0}, {"B", 0.2}}, {{"glc_e", 0}}, 1.0, {{"EX_glc_e", 7}},
         glucose, {{"EX_glc_e", 0.0}}},
        {"no concentration", "A", {{"A", 0.5}}, {{"co2_e", 1}}, 1.0, {{"EX_glc_e", 10}}, glucose, {{"EX_glc_e", 0.0}}},
        {"a negative concentration", "A", {{"A", 0.5}}, {{"glc_e", -1}}, 1.0, {{"EX_glc_e", 10}}, glucose,
         {{"EX_glc_e", 0.0}}},
        {"a forced secretion is not offered; a closed uptake is, at 0", "A", {{"A", 0.5}},
         {{"glc_e", 1}, {"co2_e", 1}}, 1.0, {{"EX_glc_e", -1}, {"EX_co2_e", 0}}, {"EX_glc_e", "EX_co2_e"},
         {{"EX_co2_e", 0.0}}},
        {"no cap without an initial maximum uptake", "A", {{"A", 0.5}}, {{"glc_c", 3}}, 1.0, {{"EX_glc_e", 10}},
         {"SK_glc_c"}, {{"SK_glc_c", 6.0}}},
        {"exactly 1e-10 stays, below it is 0", "A", {{"A", 0.5}}, {{"glc_e", 5e-11}, {"co2_e", 4.9e-11}}, 1.0,
         {{"EX_glc_e", 10}, {"EX_co2_e", 10}}, {"EX_glc_e", "EX_co2_e"}, {{"EX_glc_e", 1e-10}, {"EX_co2_e", 0.0}}},
        {"unknown identifiers left out, repeats listed once, in the medium's order", "A", {{"A", 0.5}},
         {{"glc_e", 1}, {"co2_e", 2}}, 1.0, {{"EX_glc_e", 1000}, {"EX_co2_e", 1000}},
         {"EX_co2_e", "EX_o2_e", "EX_glc_e", "EX_co2_e"}, {{"EX_co2_e", 4.0}, {"EX_glc_e", 2.0}}},
    };
    // Each case gets a new model, so nothing a model may keep from an earlier medium can influence
    // the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelDFBA model = organism(c.organism);
        ExchangeMaxBounds caps;
        // The caps are filed under the organism's own name, since a model that finds no entry for
        // itself or its organism raises an error instead of going on uncapped.
        caps.insert_or_assign(c.organism, c.caps);
        const CommunityMediumState state{c.global_medium, c.concentrations, c.biomass};
        const Rates found = rates_of(model.get_new_medium_from_global_medium(state, c.delta_t, caps));
        // This must stop the case on a mismatch: the loop below indexes both lists with the same
        // counter and would read past the end of the shorter one.
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].first, c.expected[i].first);
            // The tolerance is 1e-12 for tiny rates and grows with the expected value for large
            // ones. At an expected 1e-10 it still leaves only one percent, enough to tell that
            // rate from 0.
            EXPECT_NEAR(found[i].second, c.expected[i].second, 1e-12 * (1 + c.expected[i].second));
            // The near comparison would accept a remainder such as 1e-13. A rate expected to be 0
            // has to be exactly 0, as with 4.9e-11 / 0.5 = 9.8e-11, which falls below 1e-10 and is
            // cut off.
            if (c.expected[i].second == 0.0) {
                EXPECT_EQ(found[i].second, 0.0);
            }
        }
    }
}

// With biomass 0 the concentration sets no limit, and the empty cap entry sets none either, so
// infinity is what remains. The entry for A has to exist even though it is empty, because a
// missing one is an error. B's biomass keeps the total above 0; with a total of 0 the rate would
// be 0 instead.
TEST(UptakeBounds, OwnBiomass0WithoutACapHasNoLimit) {
    const ModelDFBA model = organism("A");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("A", UptakeMap{});
    const std::vector<std::string> medium = {"SK_glc_c"};
    const QuantityMap concentrations = {{"glc_c", 1.0}};
    const QuantityMap biomass = {{"A", 0.0}, {"B", 1.0}};
    EXPECT_EQ(model.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, caps).at("SK_glc_c"),
              kInf);
}

TEST(UptakeBounds, ARenamedStrainTakesTheEntryOfItsOrganism) {
    // The name given at construction stays behind as the organism's name when set_name changes the
    // model's own. Caps may be found under either, but the biomass below is keyed by the new name.
    ModelDFBA strain = organism("Toy organism");
    strain.set_name("Strain 7");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("Toy organism", UptakeMap{{"EX_glc_e", 4.0}});
    const std::vector<std::string> medium = {"EX_glc_e"};
    const QuantityMap concentrations = {{"glc_e", 100.0}};
    const QuantityMap biomass = {{"Strain 7", 0.02}};
    // Capped at 4 / (1 + 1): the organism's entry applies.
    EXPECT_DOUBLE_EQ(strain.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, caps).at("EX_glc_e"),
                     2.0);
    // Its own entry wins when there is one.
    caps.insert_or_assign("Strain 7", UptakeMap{{"EX_glc_e", 1.0}});
    // Now the cap is 1 / (1 + 50 x 0.02) = 0.5. The organism's entry is still in the map, so a
    // result of 2 would mean that it had been preferred to the strain's own.
    EXPECT_DOUBLE_EQ(strain.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, caps).at("EX_glc_e"),
                     0.5);
    // An empty map offers neither the model's name nor its organism's, which is the one situation
    // where the lookup fails. The message names both, so that a user can see which keys were
    // tried.
    ExchangeMaxBounds none;
    EXPECT_EQ(error_of<platform::ValueError>(
                  [&] { strain.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, none); }),
              "No initial maximum uptakes were recorded for the model 'Strain 7' nor for its organism 'Toy organism'");
}

// A copy renamed after its original worked out a medium (the strains of a
// model are made so) reads its own biomass from the same state.
TEST(UptakeBounds, ARenamedCopyReadsItsOwnBiomass) {
    // The original works out a medium before it is copied, so whatever it keeps from that call is
    // copied along. A copy that went on using a remembered position of A's biomass would return
    // A's rates.
    const ModelDFBA original = organism("A");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("A", UptakeMap{{"EX_glc_e", 1000}});
    caps.insert_or_assign("B", UptakeMap{{"EX_glc_e", 1000}});
    const std::vector<std::string> medium = {"EX_glc_e"};
    const QuantityMap concentrations = {{"glc_e", 1.0}};
    const QuantityMap biomass = {{"A", 0.5}, {"B", 0.1}};
    const CommunityMediumState state{medium, concentrations, biomass};
    // A holds 0.5 of 0.6, giving 0.8333 / 0.5 = 1.667. B holds 0.1 of 0.6, is lifted to 1/3 and
    // gets 0.3333 / 0.1 = 3.333. Neither reaches its cap.
    const Rates of_a = rates_of(original.get_new_medium_from_global_medium(state, 1.0, caps));
    ModelDFBA renamed = original;
    renamed.set_name("B");
    const Rates of_b = rates_of(organism("B").get_new_medium_from_global_medium(state, 1.0, caps));
    // Guards the next comparison: if A and B had equal rates, a renamed copy that still read A's
    // biomass would pass unnoticed.
    ASSERT_NE(of_a, of_b);
    EXPECT_EQ(rates_of(renamed.get_new_medium_from_global_medium(state, 1.0, caps)), of_b);
    renamed.set_name("C");  // absent from the state: nothing taken up
    EXPECT_EQ(rates_of(renamed.get_new_medium_from_global_medium(state, 1.0, caps)), (Rates{{"EX_glc_e", 0.0}}));
    // Renaming the copy twice must leave the original's answer as it was, so the two may not share
    // anything that depends on the name.
    EXPECT_EQ(rates_of(original.get_new_medium_from_global_medium(state, 1.0, caps)), of_a);
}

// The model is const and is asked twice, so whatever it remembers of the first medium must not
// outlast a change of content. With biomass 1 and a step of 1 the rates equal the concentrations,
// which makes a wrong pairing of metabolite and exchange easy to see.
TEST(UptakeBounds, AChangedGlobalMediumIsResolvedAgain) {
    const ModelDFBA model = organism("A");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("A", UptakeMap{{"EX_glc_e", 1000}, {"EX_co2_e", 1000}});
    const QuantityMap biomass = {{"A", 1.0}};
    QuantityMap concentrations = {{"glc_e", 1.0}, {"co2_e", 2.0}};
    std::vector<std::string> medium = {"EX_glc_e"};
    EXPECT_EQ(rates_of(model.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, caps)),
              (Rates{{"EX_glc_e", 1.0}}));
    // The same vector object is refilled, so its address is unchanged while its content is not.
    // Recognising the medium by that address alone would give the old single entry again.
    medium = {"EX_co2_e", "EX_glc_e"};
    // The concentrations in another order: found all the same.
    concentrations = {{"co2_e", 3.0}, {"glc_e", 1.5}};
    EXPECT_EQ(rates_of(model.get_new_medium_from_global_medium({medium, concentrations, biomass}, 1.0, caps)),
              (Rates{{"EX_co2_e", 3.0}, {"EX_glc_e", 1.5}}));
}

// States share their medium: one seen before is known by its address, a
// new one (even with the address of one freed) is resolved again.
TEST(UptakeBounds, ASharedGlobalMediumIsKnownAgainAndANewOneResolvedAgain) {
    // The sequence of calls matters here, because one model answers them all: the same medium
    // twice, another one, an equal one elsewhere, the first again, one without a shared pointer,
    // and the first once more. Each change of medium has to show in the rates.
    const ModelDFBA model = organism("A");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("A", UptakeMap{{"EX_glc_e", 1000}, {"EX_co2_e", 1000}});
    const QuantityMap biomass = {{"A", 1.0}};
    const QuantityMap concentrations = {{"glc_e", 1.0}, {"co2_e", 2.0}};
    // The fourth field passes the address of the shared pointer itself, which marks the medium as
    // shared. The callers' pointers outlive the call, so that address stays valid while the state
    // is read.
    const auto rates_for = [&](const morvex::SharedMedium& medium) {
        const CommunityMediumState state{*medium, concentrations, biomass, &medium};
        return rates_of(model.get_new_medium_from_global_medium(state, 1.0, caps));
    };
    const auto glucose = std::make_shared<const morvex::Medium>(morvex::Medium{"EX_glc_e"});
    EXPECT_EQ(rates_for(glucose), (Rates{{"EX_glc_e", 1.0}}));
    EXPECT_EQ(rates_for(glucose), (Rates{{"EX_glc_e", 1.0}}));
    const auto both = std::make_shared<const morvex::Medium>(morvex::Medium{"EX_co2_e", "EX_glc_e"});
    EXPECT_EQ(rates_for(both), (Rates{{"EX_co2_e", 2.0}, {"EX_glc_e", 1.0}}));
    // Alike in content, another address: the plan stands.
    const auto again = std::make_shared<const morvex::Medium>(*both);
    EXPECT_EQ(rates_for(again), (Rates{{"EX_co2_e", 2.0}, {"EX_glc_e", 1.0}}));
    // Returning to the first medium after two others checks that recognition follows the medium in
    // use last, and not merely that this address was once seen.
    EXPECT_EQ(rates_for(glucose), (Rates{{"EX_glc_e", 1.0}}));
    // A state without a shared medium is read by its content.
    const std::vector<std::string> carbon_dioxide = {"EX_co2_e"};
    EXPECT_EQ(rates_of(model.get_new_medium_from_global_medium({carbon_dioxide, concentrations, biomass}, 1.0, caps)),
              (Rates{{"EX_co2_e", 2.0}}));
    // The call before used a state without a shared pointer. Its plan for carbon dioxide must not
    // be taken for that of the glucose medium, whose address was the last one seen.
    EXPECT_EQ(rates_for(glucose), (Rates{{"EX_glc_e", 1.0}}));
}

TEST(ModelMediumOnTheModel, NamedExchangesTakeUpAtTheirRateOthersAreClosedForUptake) {
    ModelDFBA model = organism("A");
    model.set_bounds("EX_co2_e", 0.5, 1000);  // a forced secretion
    // Only glucose is named. Its rate of 3 becomes a lower bound of -3, because uptake through a
    // release-form exchange is a negative flux. Carbon dioxide is closed for uptake, but its lower
    // bound of 0.5 already forbids uptake and so stays.
    model.set_medium(ModelMedium::from_map(model, {{"EX_glc_e", 3.0}}));
    EXPECT_EQ(model.reaction("EX_glc_e").lower_bound, -3.0);
    EXPECT_EQ(model.reaction("EX_co2_e").lower_bound, 0.5);
    // Reopens the uptake that the forced secretion had excluded, so that the next medium has
    // something to close.
    model.set_bounds("EX_co2_e", -1000, 1000);
    // Naming an exchange at rate 0 has the same effect on its lower bound as not naming it. The
    // upper bound of 1000 is untouched, so release remains possible.
    model.set_medium(ModelMedium::from_map(model, {{"EX_glc_e", 0.0}}));
    EXPECT_EQ(model.reaction("EX_co2_e").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("EX_glc_e").lower_bound, 0.0);
    EXPECT_EQ(model.reaction("EX_glc_e").upper_bound, 1000.0);
    // GLCt exists in the model but is not an exchange. The lambda covers both making the medium
    // and applying it, so the check holds whichever of the two raises the error.
    EXPECT_EQ(error_of<platform::ValueError>([&] { model.set_medium(ModelMedium::from_map(model, {{"GLCt", 1.0}})); }),
              "Reaction 'GLCt' of the medium is not a boundary reaction");
}

// An exchange written as supply (-> A) takes up by a positive flux: the
// medium limits its upper bound and leaves its release open.
TEST(ModelMediumOnTheModel, ASupplyFormExchangeIsLimitedOnItsUpperBound) {
    platform::cbm::Model source = test_support::toy_organism();
    source.add_reaction("EX_in_glc_e", "glucose supply", {{"glc_e", 1}}, -1000, 1000, "", "SBO:0000627");
    std::unique_ptr<ModelDFBA> built;
    captured_output([&] { built = std::make_unique<ModelDFBA>(std::move(source), test_support::toy_parameters()); });
    ModelDFBA& model = *built;
    model.set_medium(ModelMedium::from_map(model, {{"EX_in_glc_e", 3.0}}));
    EXPECT_EQ(model.reaction("EX_in_glc_e").lower_bound, -1000.0);
    EXPECT_EQ(model.reaction("EX_in_glc_e").upper_bound, 3.0);
    // An empty medium names nothing, so the supply form loses its uptake through an upper bound of
    // 0 while its release, the negative side, stays at -1000.
    model.set_medium(ModelMedium::from_map(model, {}));
    EXPECT_EQ(model.reaction("EX_in_glc_e").lower_bound, -1000.0);
    EXPECT_EQ(model.reaction("EX_in_glc_e").upper_bound, 0.0);
}

// Release form (A ->) takes up by a negative flux, supply form (-> A) by a
// positive one; a named exchange takes up at its rate at most, an unnamed
// one not at all, and what it must release stays unless the rate gives way.
TEST(ModelMediumOnTheModel, BoundsOfEitherFormNamedOrNotFromAnyStartingBounds) {
    // Both pairs are (lower bound, upper bound). When named is false the medium is left empty, so
    // the exchange is treated as one the medium does not offer.
    struct Case {
        std::string name;
        std::string reaction;
        std::pair<double, double> before;
        bool named;
        std::pair<double, double> after;
    };
    // The rate is 3 wherever the exchange is named. For the release form the lower bound becomes
    // -3, and an upper bound beneath it is raised to meet it: (-1000, -5) ends as (-3, -3), while
    // (-1000, -2) keeps its -2. Unnamed, the lower bound rises to at least 0, so (-1000, -2) ends
    // as (0, 0) but 0.5 stays. The supply form mirrors this on its upper bound. In no case may the
    // lower bound end above the upper one.
    const std::vector<Case> cases = {
        {"release, named", "EX_glc_e", {-1000, 1000}, true, {-3, 1000}},
        {"release, named, a forced release gives way", "EX_glc_e", {0.5, 1000}, true, {-3, 1000}},
        {"release, named, a forced uptake above the rate", "EX_glc_e", {-1000, -5}, true, {-3, -3}},
        {"release, named, a forced uptake below the rate", "EX_glc_e", {-1000, -2}, true, {-3, -2}},
        {"release, not named", "EX_glc_e", {-1000, 1000}, false, {0, 1000}},
        {"release, not named, a forced release stays", "EX_glc_e", {0.5, 1000}, false, {0.5, 1000}},
        {"release, not named, a forced uptake ends", "EX_glc_e", {-1000, -2}, false, {0, 0}},
        {"supply, named", "EX_in_glc_e", {-1000, 1000}, true, {-1000, 3}},
        {"supply, named, a forced uptake above the rate", "EX_in_glc_e", {5, 1000}, true, {3, 3}},
        {"supply, not named", "EX_in_glc_e", {-1000, 1000}, false, {-1000, 0}},
        {"supply, not named, a forced release stays", "EX_in_glc_e", {-1000, -0.5}, false, {-1000, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ModelDFBA> built = toy_with_a_supply_form_exchange();
        ModelDFBA& model = *built;
        // The starting bounds have to be in place before set_medium, since the outcome depends on
        // them: a forced release survives only when the exchange is not named.
        model.set_bounds(c.reaction, c.before.first, c.before.second);
        UptakeMap medium;
        if (c.named) medium.insert_or_assign(c.reaction, 3.0);
        model.set_medium(ModelMedium::from_map(model, medium));
        EXPECT_EQ(model.reaction(c.reaction).lower_bound, c.after.first);
        EXPECT_EQ(model.reaction(c.reaction).upper_bound, c.after.second);
    }
}

namespace {

// Files the result under the key computed from its own growth rate and ATPM ratio, behind those
// already there, so the order of calls is the order of the list. The caller gets the same shared
// record that the model holds, which lets a test check by pointer that this very record was found.
std::shared_ptr<FBAResult> stored(ModelDFBA& model, FBAResult result) {
    auto record = std::make_shared<FBAResult>(std::move(result));
    model.fba_results_by_conditions[morvex::fba_condition_key(*record)].push_back(record);
    return record;
}

// Describes the step being asked about: the search needs its growth rate and ATPM ratio for the
// key, so the flux maps are left at their defaults.
FBAResult current(double growth, double ratio) {
    FBAResult r;
    r.optimal_growth_rate = growth;
    r.atpm_ratio = ratio;
    return r;
}

}  // namespace

// The lookup must not create an empty list for a key it does not find, or the store would gain a
// key with each miss. The log is read as well, since it is the only other trace of the search: the
// count of 0 and the closing message.
TEST(ReuseOfEarlierResults, AnEmptyStoreGivesNothingAndGainsNoKey) {
    const ModelDFBA model = organism("A");
    std::shared_ptr<FBAResult> found;
    const std::string log = captured_output(
        [&] { found = model.check_previous_fbas(current(0.5, 1.0), ModelMedium::from_map(model, {})); });
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(model.fba_results_by_conditions.empty());
    EXPECT_NE(log.find("WARNING : Checking 0 previous FBA results for model 'A' matching growth rate 0.5 and atpm "
                       "ratio 1.0."),
              std::string::npos);
    EXPECT_NE(log.find("DEBUG : No previous FBA result found for model 'A' matching current medium and reaction "
                       "constraints."),
              std::string::npos);
}

// A stored result is reused when it shares the key of the current step, its uptakes fit the medium
// and its other fluxes fit the model's present bounds. Each row varies one of these conditions,
// mostly in pairs just inside and just outside the limit.
TEST(ReuseOfEarlierResults, TableOfCases) {
    struct Case {
        std::string name;
        FBAResult previous;
        FBAResult now;
        UptakeMap medium;
        std::vector<std::pair<std::string, std::pair<double, double>>> bounds;
        bool reused;
    };
    // The arguments come as growth, then ratio, but FBAResult is filled with the ratio first.
    // Swapping them here would still compile, as both are doubles.
    const auto result = [](double growth, double ratio, morvex::FluxMap uptakes, morvex::FluxMap secretions,
                           morvex::FluxMap internal) {
        return FBAResult{ratio, growth, std::move(uptakes), std::move(secretions), std::move(internal), "optimal"};
    };
    const UptakeMap five = {{"EX_glc_e", 5.0}};
    // The tolerances differ by kind of flux. An uptake of 5.0000005 passes a medium of 5 but
    // 5.00001 does not, and an internal flux of 10 passes an upper bound of 9.9999995 but not
    // 9.99. A secretion gets no tolerance: -3 stands for 3 secreted and fails against 2.9999999.
    // Uptakes are held against the medium only for exchanges, in either case of the prefix, so the
    // sink's 50 does not count.
    const std::vector<Case> cases = {
        {"growth rates of one key", result(0.5000001, 1, {}, {}, {}), current(0.5000004, 1), five, {}, true},
        {"ATPM ratios of one key", result(0, 0.496, {}, {}, {}), current(0, 0.504), five, {}, true},
        {"an uptake within the medium's tolerance", result(0.5, 1, {{"EX_glc_e", 5.0000005}}, {}, {}), current(0.5, 1),
         five, {}, true},
        {"an uptake above the medium", result(0.5, 1, {{"EX_glc_e", 5.00001}}, {}, {}), current(0.5, 1), five, {},
         false},
        {"an uptake the medium no longer offers", result(0.5, 1, {{"EX_glc_e", 1}}, {}, {}), current(0.5, 1),
         {{"EX_co2_e", 5}}, {}, false},
        {"a lower-case ex_ is an exchange too", result(0.5, 1, {{"ex_glc", 1}}, {}, {}), current(0.5, 1), five, {},
         false},
        {"a sink uptake is not the medium's", result(0.5, 1, {{"SK_glc_c", 50}}, {}, {}), current(0.5, 1), five, {},
         true},
        {"an internal flux within the bounds' tolerance", result(0.5, 1, {}, {}, {{"ATPS", 10}}), current(0.5, 1), five,
         {{"ATPS", {0, 9.9999995}}}, true},
        {"an internal flux beyond the bounds", result(0.5, 1, {}, {}, {{"ATPS", 10}}), current(0.5, 1), five,
         {{"ATPS", {0, 9.99}}}, false},
        {"an internal flux of a reaction the model lacks", result(0.5, 1, {}, {}, {{"GONE", 1}}), current(0.5, 1),
         five, {}, false},
        {"a secretion within the bounds", result(0.5, 1, {}, {{"EX_co2_e", -3}}, {}), current(0.5, 1), five,
         {{"EX_co2_e", {0, 3}}}, true},
        {"a secretion beyond them, without tolerance", result(0.5, 1, {}, {{"EX_co2_e", -3}}, {}), current(0.5, 1),
         five, {{"EX_co2_e", {0, 2.9999999}}}, false},
        {"a result without fluxes fits a step that neither grows nor maintains", result(0, 0, {}, {}, {}),
         current(0, 0.004), {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDFBA model = organism("A");
        // Bounds are changed on the model, not in the stored result: the question is whether an
        // old result is still allowed under the constraints of now.
        for (const auto& [id, b] : c.bounds) model.set_bounds(id, b.first, b.second);
        const auto record = stored(model, c.previous);
        std::shared_ptr<FBAResult> found;
        captured_output(
            [&] { found = model.check_previous_fbas(c.now, ModelMedium::from_map(model, c.medium)); });
        // Compares pointers, not contents, so an equal copy of the record would fail.
        EXPECT_EQ(found, c.reused ? record : nullptr);
        // The single list still holds one record, so a search neither adds to the store nor drops
        // a record that does not fit.
        EXPECT_EQ(model.fba_results_by_conditions.begin()->second.size(), 1u);
    }
}

// A secretion is stored as minus the secreted rate whatever the exchange's
// form; through a supply-form exchange (-> A) it was a negative flux, and
// that flux is what the current bounds must hold.
TEST(ReuseOfEarlierResults, ASecretionThroughASupplyFormExchangeIsItsNegativeFlux) {
    struct Case {
        std::string name;
        std::pair<double, double> bounds;
        bool reused;
    };
    // The flux to be held is -2. It lies within (-1000, 0.5) but below the lower bounds 0 and
    // -1.5. Had the sign been turned as for a release-form exchange, +2 would be tested instead
    // and all three answers would be reversed.
    const std::vector<Case> cases = {
        {"release open, little uptake", {-1000, 0.5}, true},
        {"release closed", {0, 1000}, false},
        {"release smaller than the secretion", {-1.5, 1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ModelDFBA> built = toy_with_a_supply_form_exchange();
        ModelDFBA& model = *built;
        model.set_bounds("EX_in_glc_e", c.bounds.first, c.bounds.second);
        // A flux of -2: 2 secreted.
        const auto record = stored(model, FBAResult{1, 0.5, {}, {{"EX_in_glc_e", -2}}, {}, "optimal"});
        std::shared_ptr<FBAResult> found;
        captured_output([&] { found = model.check_previous_fbas(current(0.5, 1), ModelMedium::from_map(model, {})); });
        EXPECT_EQ(found, c.reused ? record : nullptr);
    }
}

// A result laid out by the model itself is checked by position, to the
// same tolerance as one that names its fluxes.
TEST(ReuseOfEarlierResults, ALaidOutResultIsCheckedByPositionLikeANamedOne) {
    // An ATPS flux of 10 exceeds 9.9999995 by 0.0000005, which the tolerance covers, and 9.99 by
    // 0.01, which it does not. The outcomes equal those of the named fluxes in the table above.
    for (const auto& [upper, reused] : std::vector<std::pair<double, bool>>{{9.9999995, true}, {9.99, false}}) {
        SCOPED_TRACE(upper);
        ModelDFBA model = organism("A");
        FBAResult previous = current(0.5, 1);
        // Takes the layout from the model itself, so that the k-th value belongs to the reaction
        // at the k-th internal flux position. That correspondence is what the loop below relies
        // on.
        previous.internal_fluxes = morvex::PositionalFluxMap(model.internal_flux_layout());
        // Every other flux within its reaction's bounds.
        const std::vector<int>& positions = model.internal_flux_positions();
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const auto& r = model.reaction(static_cast<std::size_t>(positions[k]));
            // Clamping 0 gives the allowed flux nearest to 0: 0 itself where the bounds include
            // it, otherwise the bound closest to it. No reaction but ATPS can then cause a
            // rejection.
            previous.internal_fluxes.values()[k] = std::clamp(0.0, r.lower_bound, r.upper_bound);
        }
        // Has to follow the loop, which would otherwise overwrite the value, and precede the
        // change of bounds, which is what puts the stored flux to the test.
        previous.internal_fluxes.at("ATPS") = 10.0;
        model.set_bounds("ATPS", 0.0, upper);
        const auto record = stored(model, previous);
        // If storing had lost the layout, the result would no longer be one the model can check by
        // position, and the lookup below would show nothing about that path.
        ASSERT_EQ(record->internal_fluxes.layout(), model.internal_flux_layout());
        std::shared_ptr<FBAResult> found;
        captured_output([&] { found = model.check_previous_fbas(current(0.5, 1), ModelMedium::from_map(model, {})); });
        EXPECT_EQ(found, reused ? record : nullptr);
    }
}

// A stored result keeps only its fluxes other than 0, and is checked as the
// whole one was: a zero flux whose reaction may no longer carry 0 fails it.
TEST(ReuseOfEarlierResults, ACompactResultIsCheckedAtEveryFluxItsZerosIncluded) {
    // An empty reaction stands for a reaction with a zero flux, picked while the fluxes are filled
    // in, because which reactions have one depends on the toy model's bounds.
    struct Case {
        std::string name;
        std::string reaction;
        std::pair<double, double> bounds;
        bool reused;
    };
    // A compact result no longer holds its zeros, yet they still count. Under (1, 1000) a flux of
    // 0 is too low and under (-1000, -1) too high, so both results are refused. Under (0.0000005,
    // 1000) it misses the lower bound by less than the tolerance and passes.
    const std::vector<Case> cases = {
        {"every flux within its bounds", "ATPS", {0.0, 1000.0}, true},
        {"a stored flux above its bound", "ATPS", {0.0, 9.99}, false},
        {"a zero flux below a forced flux", "", {1.0, 1000.0}, false},
        {"a zero flux above a forced reverse flux", "", {-1000.0, -1.0}, false},
        {"a zero flux within its widened bounds", "", {0.0000005, 1000.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDFBA model = organism("A");
        FBAResult previous = current(0.5, 1);
        previous.internal_fluxes = morvex::PositionalFluxMap(model.internal_flux_layout());
        const std::vector<int>& positions = model.internal_flux_positions();
        std::string zero;  // the last reaction whose stored flux is 0
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const auto& r = model.reaction(static_cast<std::size_t>(positions[k]));
            previous.internal_fluxes.values()[k] = std::clamp(0.0, r.lower_bound, r.upper_bound);
            // ATPS is left out because it is given a flux of 10 further down, so it would not be a
            // zero flux by the time of the check.
            if (r.id != "ATPS" && previous.internal_fluxes.values()[k] == 0.0) zero = r.id;
        }
        // Without a zero flux the rows with an empty reaction would have nothing to constrain, so
        // the case stops here.
        ASSERT_FALSE(zero.empty());
        previous.internal_fluxes.at("ATPS") = 10.0;
        // Comes after the last value is written, so that the compact form includes the ATPS flux
        // and leaves out the zeros.
        previous.internal_fluxes.compact();
        ASSERT_TRUE(previous.internal_fluxes.is_compact());
        // The bounds change only after the fluxes were clamped to the old ones. Done earlier, the
        // clamp would follow the new bounds, the chosen flux would not be 0, and the forced-flux
        // rows would test nothing.
        model.set_bounds(c.reaction.empty() ? zero : c.reaction, c.bounds.first, c.bounds.second);
        const auto record = stored(model, previous);
        std::shared_ptr<FBAResult> found;
        captured_output([&] { found = model.check_previous_fbas(current(0.5, 1), ModelMedium::from_map(model, {})); });
        EXPECT_EQ(found, c.reused ? record : nullptr);
        EXPECT_TRUE(record->internal_fluxes.is_compact());  // read, not made whole
    }
}

TEST(ReuseOfEarlierResults, TheEarliestFittingRecordIsReturnedItself) {
    // The three records share growth rate 0.5 and ratio 1, and so one list. Against a glucose rate
    // of 2 the first fails with 9, the second fits with 1, and the third fits as well since it has
    // no fluxes. Only the order of storing decides between the last two.
    ModelDFBA model = organism("A");
    const auto misfit = stored(model, FBAResult{1, 0.5, {{"EX_glc_e", 9.0}}, {}, {}, "optimal"});
    const auto first = stored(model, FBAResult{1, 0.5, {{"EX_glc_e", 1.0}}, {}, {}, "optimal"});
    const auto second = stored(model, FBAResult{1, 0.5, {}, {}, {}, "optimal"});
    std::string log;
    std::shared_ptr<FBAResult> found;
    log = captured_output(
        [&] { found = model.check_previous_fbas(current(0.5, 1), ModelMedium::from_map(model, {{"EX_glc_e", 2}})); });
    EXPECT_EQ(found, first);
    EXPECT_NE(log.find("Checking 3 previous FBA results"), std::string::npos);
    EXPECT_NE(log.find("DEBUG : Found previous FBA result for model 'A' matching current medium and reaction "
                       "constraints."),
              std::string::npos);
    // An internal flux out of bounds is written to the debug log.
    model.fba_results_by_conditions.clear();
    // The store was emptied first because the record without fluxes fits under this key too and,
    // being earlier, would be found ahead of this one.
    stored(model, FBAResult{1, 0.5, {}, {}, {{"GLCt", 10.0}}, "optimal"});
    model.set_bounds("GLCt", 0, 9.99);
    log = captured_output([&] { model.check_previous_fbas(current(0.5, 1), ModelMedium::from_map(model, {})); });
    EXPECT_NE(log.find("DEBUG : Internal GLCt prev flux: 10.0 bounds: 0.0 9.99"), std::string::npos) << log;
}

// Calls the two comparisons directly, without a store or key. Growth rates 0.0000009 apart count
// as equal under a tolerance of 1e-6 and those 0.000002 apart do not; ratios of 0.5 and 0.52 are
// different.
TEST(ReuseOfEarlierResults, TheGrowthCheckAllowsOneMillionth) {
    EXPECT_TRUE(ModelDFBA::_check_previous_growth_rate_equals_current_growth_rate(current(0.5, 1), current(0.5000009, 1),
                                                                                 1e-6));
    EXPECT_FALSE(ModelDFBA::_check_previous_growth_rate_equals_current_growth_rate(current(0.5, 1),
                                                                                  current(0.500002, 1), 1e-6));
    EXPECT_FALSE(ModelDFBA::_check_previous_atpm_ratio_equals_current_atpm_ratio(current(0, 0.5), current(0, 0.52)));
}

// The medium a step makes in the organism's own room is the new medium of
// its state, whatever the medium made there before named.
TEST(UptakeBounds, TheStepMediumMadeAgainIsTheNewMediumOfItsState) {
    // One model makes every step medium in turn, so entries left over from the one before would
    // show up as extra names or old rates.
    ModelDFBA model = organism("A");
    ExchangeMaxBounds caps;
    caps.insert_or_assign("A", UptakeMap{{"EX_glc_e", 1000}, {"EX_co2_e", 1000}});
    const QuantityMap biomass = {{"A", 1.0}};
    const QuantityMap concentrations = {{"glc_e", 1.0}, {"co2_e", 2.0}};
    // The order is chosen to make remains visible: the medium shrinks, becomes empty, grows again
    // with its entries in the other order, and ends with a single entry that differs from the
    // first one used alone.
    const std::vector<std::vector<std::string>> media = {
        {"EX_co2_e", "EX_glc_e"}, {"EX_glc_e"}, {}, {"EX_glc_e", "EX_co2_e"}, {"EX_co2_e"}};
    // Compares two views of a medium: its list of entries, and what it answers for each reaction
    // by position. The second is needed because a reaction that is no longer listed could still be
    // marked as named. Rates are read only where the reaction is named.
    const auto same_medium = [&](const ModelMedium& made, const ModelMedium& fresh) {
        EXPECT_EQ(rates_of(made), rates_of(fresh));
        for (std::size_t j = 0; j < model.reaction_count(); ++j) {
            ASSERT_EQ(made.names(j), fresh.names(j)) << model.reaction(j).id;
            if (fresh.names(j)) {
                EXPECT_EQ(made.rate_at(j), fresh.rate_at(j)) << model.reaction(j).id;
            }
        }
    };
    for (const std::vector<std::string>& medium : media) {
        SCOPED_TRACE(medium.size());
        const CommunityMediumState state{medium, concentrations, biomass};
        // The fresh medium is the yardstick. It is returned by value, so making the step medium
        // afterwards in the model's own room cannot alter it.
        const ModelMedium fresh = model.get_new_medium_from_global_medium(state, 1.0, caps);
        same_medium(model.step_medium_from_global_medium(state, 1.0, caps), fresh);
    }
    // A copy makes its own, naming its own reactions.
    ModelDFBA copy = model;
    const CommunityMediumState state{media[0], concentrations, biomass};
    // The copy was taken after the original had made a medium with carbon dioxide alone, so a copy
    // that kept using that medium would differ here. The result is held by reference to the copy's
    // own room; the comparison medium is made by the other model and leaves it alone.
    const ModelMedium& made = copy.step_medium_from_global_medium(state, 1.0, caps);
    same_medium(made, model.get_new_medium_from_global_medium(state, 1.0, caps));
    // Compares the addresses of the characters, not the text. Equal text would also be found in
    // the original's reactions, and an identifier still pointing there would dangle once the
    // original is gone.
    for (const auto& entry : made.entries())
        EXPECT_EQ(entry.id.data(), copy.reaction(static_cast<std::size_t>(entry.reaction)).id.data());
}
