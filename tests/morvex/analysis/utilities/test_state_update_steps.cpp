/*
 * Checks the updates that carry a simulated culture from one time step to the next: volume and
 * concentrations after feeds and effluxes, biomass after growth or decay, metabolites moved by
 * fluxes or released by dying cells, the correction of negative concentrations, and the list of
 * exchanges and sinks that forms the medium. The helpers build small states, feeds and FBA records
 * by hand, so the expected values can be worked out on paper. The old state describes the start of
 * a step and the new one holds what earlier updates of that step produced; several tests also
 * check that inputs stay as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_fba.h"
#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_feeds.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_biomass.h"
#include "morvex/analysis/utilities/calculate_metabolite_concentrations_from_fba.h"
#include "morvex/analysis/utilities/calculate_volume_and_metabolite_concentrations_from_feeds.h"
#include "morvex/analysis/utilities/calculate_volume_from_effluxes.h"
#include "morvex/analysis/utilities/check_negative_metabolite_concentrations.h"
#include "morvex/analysis/utilities/get_new_medium.h"
#include "tests/morvex/analysis/fba/community_step.h"

using morvex::FBAResult;
using morvex::MorvexResult;
using morvex::QuantityMap;

namespace {

// Biomass comes last and defaults to empty because the feed and efflux tests need no more than
// concentrations and a volume.
MorvexResult state(QuantityMap concentrations, double volume, QuantityMap biomass = {}) {
    MorvexResult r;
    r.set_metabolite_concentration(std::move(concentrations));
    r.set_biomass_concentration(std::move(biomass));
    r.set_volume(volume);
    return r;
}

// The type picks the volume the rate refers to: "starting" and "current" rates are in ml per litre
// and hour, an "absolute" one in ml per hour. Start and end are hours, fed concentrations mmol/L.
morvex::FeedParameters feed(double start, double end, double rate, const std::string& type,
                            QuantityMap concentrations = {}) {
    morvex::FeedParameters f("f", start, end, rate, type);
    for (const auto& [id, c] : concentrations) f.metabolite_concentrations().insert_or_assign(id, c);
    return f;
}

// Builds an FBA record without running a solver. The tests write uptakes as positive numbers and
// secretions as negative ones, and that sign convention decides which way the medium moves.
std::shared_ptr<FBAResult> result(double growth, double atpm, morvex::FluxMap uptakes = {},
                                  morvex::FluxMap secretions = {}) {
    auto r = std::make_shared<FBAResult>();
    r->optimal_growth_rate = growth;
    r->atpm_ratio = atpm;
    r->uptake_fluxes = std::move(uptakes);
    r->secretion_fluxes = std::move(secretions);
    return r;
}

// The name is the key under which biomass, FBA records and maximum uptakes are looked up, so a
// test must use the same string in those maps.
morvex::ModelDFBA toy(const std::string& name = "Toy organism", double death_rate = 0.01) {
    morvex::OrganismParameters p{name, 0.1, 0.5, death_rate, 1.0, 1.0, true, "toy.xml", "toy model constraints.xlsx"};
    return test_support::quiet_model(test_support::toy_organism(), p);
}

// The toy organism with its biomass reaction replaced by one of the given
// stoichiometry.
morvex::ModelDFBA toy_with_biomass(const std::string& name, const std::vector<std::pair<std::string, double>>& s) {
    const platform::cbm::Model m = test_support::toy_organism();
    platform::cbm::Model edited;
    for (const auto& c : m.compartments()) edited.add_compartment(c);
    for (const auto& met : m.metabolites()) {
        platform::cbm::Metabolite copy = met;
        // The copied metabolite still carries its links to the reactions of the source model,
        // among them the biomass reaction that is left out below. They are cleared before the
        // edited model gets its own reactions.
        copy.reactions.clear();
        edited.add_metabolite(copy);
    }
    for (const auto& r : m.reactions()) {
        if (r.id == "BIOMASS") continue;
        std::vector<std::pair<std::string, double>> st;
        // A stoichiometry refers to metabolites by their position in the source model, while
        // add_reaction takes identifiers, so each position is translated through the model it
        // belongs to.
        for (const auto& [pos, coef] : r.stoichiometry) st.emplace_back(m.metabolite(pos).id, coef);
        edited.add_reaction(r.id, r.name, st, r.lower_bound, r.upper_bound, r.gene_rule, r.sbo_term);
    }
    edited.add_reaction("BIOMASS2", "biomass", s, 0, 1000, "", "SBO:0000629");
    // The objective names the new reaction, so it is set after that reaction has been added; the
    // old objective's reaction was not copied.
    edited.set_objective("BIOMASS2");
    morvex::OrganismParameters p{name, 0.1, 0.5, 0.01, 1.0, 1.0, true, "toy.xml", "toy model constraints.xlsx"};
    return test_support::quiet_model(edited, p);
}

}  // namespace

// --- feeds ---

TEST(Feeds, WorkedExampleMixesTheFedGlucoseAndDilutesTheRest) {
    // The two states carry different volumes on purpose: the 1 L of the old state has to be the
    // one mixed with the feed, not the 0 of the new state. The concentrations come from the new
    // state.
    const MorvexResult old_state = state({}, 1.0);
    const MorvexResult new_state = state({{"glc", 10.0}, {"ac", 2.0}}, 0.0);
    // 100 ml/l/h on 1 L for 1 h adds 0.1 L, which brings 50 x 0.1 = 5 mmol of glucose. With the 10
    // mmol already there this makes 15 mmol in 1.1 L; the 2 mmol of acetate are only spread over
    // the larger volume.
    const auto [volume, c] = morvex::calculate_new_volume_and_metabolite_concentrations_from_feeds(
        {feed(0, 24, 100, "starting", {{"glc", 50.0}})}, 1.0, new_state, old_state, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(volume, 1.1);
    EXPECT_NEAR(c.at("glc"), 15.0 / 1.1, 1e-12);
    EXPECT_NEAR(c.at("ac"), 2.0 / 1.1, 1e-12);
    EXPECT_DOUBLE_EQ(new_state.metabolite_concentration().at("glc"), 10.0);  // the state is not changed
}

TEST(Feeds, AFeedCountsByTheOverlapOfItsWindowWithTheStep) {
    // The step runs from 4 h to 5 h; a "starting" feed of 1000 ml/l/h over
    // an initial volume of 1 L adds 1 L per hour it covers.
    struct Case {
        const char* what;
        double start, end, hours;
    };
    const Case cases[] = {
        {"covers the step", 0, 24, 1.0},
        {"starts inside", 4.25, 24, 0.75},
        {"ends inside", 0, 4.5, 0.5},
        {"strictly inside the step", 4.2, 4.3, 0.1},
        {"ended when the step began", 0, 4, 0.0},
        {"starts when the step ends", 5, 10, 0.0},
        {"after the step", 6, 10, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto f = feed(k.start, k.end, 1000, "starting", {{"glc", 1.0}});
        // The time passed is the end of the step, followed by its length. The hours are min(end,
        // 5) - max(start, 4), not below 0: a feed from 4.25 h gives 5 - 4.25 = 0.75, one from 4.2
        // h to 4.3 h gives 0.1.
        EXPECT_NEAR(morvex::calculate_feed_delta_t(f, 5.0, 1.0), k.hours, 1e-12);
        // This variant returns amounts in mmol, not concentrations. At 1 mmol/L and 1 L per hour,
        // the litres added, the mmol added and the hours covered are the same number.
        const auto [volume, amounts] =
            morvex::calculate_new_volume_and_metabolite_concentrations_to_add({f}, 1.0, state({}, 1.0), 5.0, 1.0);
        EXPECT_NEAR(volume, 1.0 + k.hours, 1e-12);
        // A feed that starts after the step leaves no entry at all, while one that has ended, or
        // starts just as the step ends, leaves an entry of 0. Reading the amount with at() would
        // fail in the first case.
        if (k.start > 5.0) {
            EXPECT_FALSE(amounts.contains("glc"));
        } else {
            EXPECT_NEAR(amounts.at("glc"), k.hours, 1e-12);
        }
    }
}

TEST(Feeds, ReferenceVolumesOfTheThreeKinds) {
    const MorvexResult old_state = state({}, 2.0);
    // 250 ml/h for 24 h: 6 L whatever the volumes.
    EXPECT_DOUBLE_EQ(morvex::calculate_new_volume_and_metabolite_concentrations_to_add(
                         {feed(0, 100, 250, "absolute")}, 1.0, old_state, 24.0, 24.0).first, 8.0);
    // 50 ml/l/h of the volume at the start of the step (2 L): 2.4 L, also
    // after an earlier feed of the same step.
    EXPECT_DOUBLE_EQ(morvex::calculate_new_volume_and_metabolite_concentrations_to_add(
                         {feed(0, 100, 250, "absolute"), feed(0, 100, 50, "current")}, 1.0, old_state, 24.0, 24.0)
                         .first, 10.4);
    // A "starting" rate refers to the initial volume passed in, here 0.5 L, and not to the 2 L of
    // the old state: 10 x 0.5 x 24 = 120 ml, so 2 L become 2.12 L.
    EXPECT_DOUBLE_EQ(morvex::calculate_new_volume_and_metabolite_concentrations_to_add(
                         {feed(0, 100, 10, "starting")}, 0.5, old_state, 24.0, 24.0).first, 2.12);
}

TEST(Feeds, IntoAnEmptyMediumTheFedMassOverTheFedVolumeAndNeverADivisionByZero) {
    // Volume 0 and a feed that brings 0.1 L at 50 mmol/L: 50 mmol/L.
    const auto [v1, fed] = morvex::calculate_new_volume_and_metabolite_concentrations_from_feeds(
        {feed(0, 24, 100, "starting", {{"glc", 50.0}})}, 1.0, state({{"ac", 3.0}}, 0.0), state({}, 0.0), 1.0, 1.0);
    EXPECT_DOUBLE_EQ(v1, 0.1);
    EXPECT_DOUBLE_EQ(fed.at("glc"), 50.0);
    // The 3 mmol/L of acetate belong to a volume of 0, so they stand for no mass, and 0 mmol over
    // 0.1 L is 0.
    EXPECT_DOUBLE_EQ(fed.at("ac"), 0.0);
    // A feed of no volume into volume 0 (and a negative volume taken as 0):
    // nothing mixed, nothing divided, no NaN.
    for (double old_volume : {0.0, -0.5}) {
        const auto [v2, same] = morvex::calculate_new_volume_and_metabolite_concentrations_from_feeds(
            {feed(0, 24, 0.0, "current", {{"glc", 50.0}})}, 1.0, state({{"ac", 3.0}}, 0.0), state({}, old_volume), 1.0,
            1.0);
        EXPECT_EQ(v2, 0.0);
        // With no volume to divide by, the old concentrations are passed through as they are. The
        // fed metabolite still gets its entry, at 0, so later lookups by its identifier find it.
        EXPECT_EQ(same.at("ac"), 3.0);
        EXPECT_EQ(same.at("glc"), 0.0);
    }
}

// --- effluxes ---

TEST(Effluxes, RemovedVolumes) {
    // The default window of 0 to 100 h covers the steps used here, so a case gives start and end
    // only when the window itself is under test.
    const auto efflux = [](double rate, const std::string& type, double start = 0, double end = 100) {
        return morvex::EffluxParameters("e", start, end, rate, type);
    };
    // A "current" efflux refers to the volume at the start of the step, not after the feeds.
    EXPECT_NEAR(morvex::calculate_new_volume_from_effluxes({efflux(100, "current")}, 1.0, state({}, 2.0),
                                                           state({}, 1.0), 1.0, 1.0), 1.9, 1e-12);
    // ... nor the initial volume: 10 % of the 3 L at the step's start.
    EXPECT_NEAR(morvex::calculate_new_volume_from_effluxes({efflux(100, "current")}, 1.0, state({}, 2.0),
                                                           state({}, 3.0), 1.0, 1.0), 1.7, 1e-12);
    // The initial volume is 1 L, so 10 ml/l/h over 24 h removes 0.24 L from the 5 L present.
    // Taking the 3 L of the old state as reference would remove 0.72 L instead.
    EXPECT_NEAR(morvex::calculate_new_volume_from_effluxes({efflux(10, "starting")}, 1.0, state({}, 5.0),
                                                           state({}, 3.0), 24.0, 24.0), 4.76, 1e-12);
    // Larger than the volume: exactly 0, never negative.
    EXPECT_EQ(morvex::calculate_new_volume_from_effluxes({efflux(5000, "current"), efflux(5000, "starting")}, 1.0,
                                                         state({}, 1.0), state({}, 1.0), 1.0, 1.0), 0.0);
    // A window strictly inside the step counts by its overlap; one that ended counts 0 hours.
    EXPECT_NEAR(morvex::calculate_new_volume_from_effluxes({efflux(1000, "starting", 0.25, 0.5)}, 1.0, state({}, 1.0),
                                                           state({}, 1.0), 1.0, 1.0), 0.75, 1e-12);
    EXPECT_EQ(morvex::calculate_new_volume_from_effluxes({efflux(1000, "starting", 0, 0)}, 1.0, state({}, 1.0),
                                                         state({}, 1.0), 1.0, 1.0), 1.0);
}

// --- biomass ---

TEST(Biomass, GrowthDeathAndMaintenanceCases) {
    // Expected values start from a biomass of 0.2 and a step of 1 h. With growth above 0 the
    // result is 0.2 x exp(growth). Otherwise the death rate is scaled by the share of maintenance
    // not met, 1 - atpm with atpm held between 0 and 1: a ratio of 0.25 gives exp(-0.1 x 0.75).
    struct Case {
        const char* what;
        double growth, atpm, death_rate, expected;
    };
    // In the last case exp(-50) leaves about 4e-23, which is raised to the threshold of 1e-4
    // passed in the call below, so a dying organism never falls under that value.
    const Case cases[] = {
        {"growth, whatever the death rate", 0.5, 0.0, 0.1, 0.2 * std::exp(0.5)},
        {"maintenance met", 0.0, 1.0, 0.1, 0.2},
        {"maintenance above 1", 0.0, 1.5, 0.1, 0.2},
        {"half the maintenance", 0.0, 0.5, 0.1, 0.2 * std::exp(-0.05)},
        {"a quarter of the maintenance: dies by three quarters", 0.0, 0.25, 0.1, 0.2 * std::exp(-0.075)},
        {"no maintenance", 0.0, 0.0, 0.1, 0.2 * std::exp(-0.1)},
        {"negative ratio", 0.0, -1.0, 0.1, 0.2 * std::exp(-0.1)},
        {"no death rate", 0.0, 0.0, 0.0, 0.2},
        {"decay below the threshold", 0.0, 0.0, 50.0, 1e-4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<morvex::ModelDFBA> models;
        models.push_back(toy("Toy organism", k.death_rate));
        MorvexResult next;
        next.fba_results().insert_or_assign("Toy organism", result(k.growth, k.atpm));
        // The old state also holds biomass for "gone", which has no model. The result is built
        // from the models, so it has a single entry and "gone" is dropped instead of causing an
        // error.
        const QuantityMap x = morvex::calculate_new_biomass_using_fba_results(
            models, 1.0, 1e-4, state({}, 1.0, {{"Toy organism", 0.2}, {"gone", 1.0}}), next);
        EXPECT_EQ(x.size(), 1u);
        EXPECT_NEAR(x.at("Toy organism"), k.expected, 1e-15);
        // The death rate reported here is not scaled by the maintenance: it is the organism's full
        // rate whenever growth is 0, even where maintenance is met and the biomass does not
        // shrink. The scaling belongs to the biomass update.
        EXPECT_EQ(morvex::calculate_death_rates(models, next.fba_results()).at("Toy organism"),
                  k.growth > 0 ? 0.0 : k.death_rate);
    }
}

TEST(Biomass, AGrowthTooLargeForANumberIsRefusedAndAMissingOrganismNamed) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy());
    MorvexResult next;
    next.fba_results().insert_or_assign("Toy organism", result(800.0, 1.0));
    // The largest double is about 1.8e308, which is reached near e^709.8, so e^800 would be
    // infinite.
    EXPECT_THROW(morvex::calculate_new_biomass_using_fba_results(models, 1.0, 0.0, state({}, 1, {{"Toy organism", 1}}), next),
                 platform::ValueError);
    // The record still asks for a growth of 800, yet the error must be the missing biomass of the
    // organism: the lookup comes before the overflow is noticed.
    EXPECT_THROW(morvex::calculate_new_biomass_using_fba_results(models, 1.0, 0.0, state({}, 1), next), platform::KeyError);
    // e^708 is a number, ten times it is not: no infinite biomass is stored.
    next.fba_results().insert_or_assign("Toy organism", result(708.0, 1.0));
    // e^708 is about 3e307, so the exponential alone passes a check for infinity and only the
    // product with a biomass of 10, about 3e308, goes over. The check has to look at the product;
    // with a biomass of 1 the same growth is accepted below.
    EXPECT_THROW(morvex::calculate_new_biomass_using_fba_results(models, 1.0, 0.0, state({}, 1, {{"Toy organism", 10}}), next),
                 platform::ValueError);
    EXPECT_TRUE(std::isfinite(morvex::calculate_new_biomass_using_fba_results(
        models, 1.0, 0.0, state({}, 1, {{"Toy organism", 1}}), next).at("Toy organism")));
}

TEST(Biomass, FeedsDiluteTheAmountKeptAndTheThresholdHolds) {
    struct Case {
        double v0, v1, x, expected;
    };
    // Columns are the volume before, the volume after, the concentration and the result. Growing
    // from 1 to 2 L halves 0.4 to 0.2. Shrinking from 2 to 1 L leaves 0.4, as liquid drawn off
    // takes its cells along. 1.5e-4 would halve to 7.5e-5 and is raised to 1e-4, and a start
    // volume of 0 or less also ends on the threshold.
    const Case cases[] = {
        {1.0, 1.0, 0.4, 0.4}, {2.0, 1.0, 0.4, 0.4}, {1.0, 2.0, 0.4, 0.2},
        {1.0, 2.0, 1.5e-4, 1e-4}, {0.0, 1.0, 0.4, 1e-4}, {-1.0, 1.0, 0.4, 1e-4},
    };
    for (const Case& k : cases) {
        MorvexResult next = state({}, k.v1, {{"a", k.x}});
        const QuantityMap x = morvex::calculate_new_biomass_concentrations_from_feed(state({}, k.v0), next, 1e-4);
        EXPECT_DOUBLE_EQ(x.at("a"), k.expected) << k.v0 << " -> " << k.v1;
        // The result is returned and not written into the state, so the caller decides when the
        // diluted biomass replaces the old one.
        EXPECT_EQ(next.biomass_concentration().at("a"), k.x);
    }
}

// --- dead biomass ---

TEST(DeadBiomass, CompositionNetsAtpAgainstAdpAndDropsProducts) {
    // Negative coefficients are consumed by the biomass reaction and are what dead cells give
    // back; positive ones are products. ATP and ADP are netted first: -60 + 59 leaves 1 ATP to
    // release, -60 + 61 leaves a net product and so nothing.
    struct Case {
        const char* what;
        double atp, adp;  // coefficients in the biomass reaction (0: absent)
        bool released;
        double atp_amount;
    };
    const Case cases[] = {
        {"ATP net of ADP", -60, 59, true, 1.0},
        {"more ADP than ATP", -60, 61, false, 0.0},
        {"ATP alone", -60, 0, true, 60.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::pair<std::string, double>> s{{"glc_c", -1.0}, {"atp_c", k.atp}};
        // A coefficient of 0 stands for a reaction without ADP, so the metabolite is left out
        // altogether and the netting has to cope with its absence.
        if (k.adp != 0) s.emplace_back("adp_c", k.adp);
        s.emplace_back("co2_c", 2.0);
        // The first biomass reaction found is used: the toy's own is taken off.
        std::vector<morvex::ModelDFBA> models;
        models.push_back(toy_with_biomass("T", s));

        // The biomass before comes first, the biomass after second. 0.5 - 0.2 = 0.3 died, so
        // glucose with a coefficient of -1 gives 0.3, and ATP alone gives 0.3 x 60 = 18.
        const QuantityMap released = morvex::calculate_metabolite_concentrations_released_from_dead_biomass(
            models, {{"T", 0.5}}, {{"T", 0.2}});
        EXPECT_NEAR(released.at("glc_e"), 0.3, 1e-15);
        EXPECT_EQ(released.contains("atp_e"), k.released);
        if (k.released) {
            EXPECT_NEAR(released.at("atp_e"), 0.3 * k.atp_amount, 1e-12);
        }
        EXPECT_FALSE(released.contains("adp_e"));
        EXPECT_FALSE(released.contains("co2_e"));
        // Growth releases nothing.
        EXPECT_TRUE(morvex::calculate_metabolite_concentrations_released_from_dead_biomass(models, {{"T", 0.2}},
                                                                                           {{"T", 0.2}}).empty());
    }
}

TEST(DeadBiomass, ReleasedMetabolitesAddToTheMediumAndNewOnesAreAppended) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("T"));
    // The toy's biomass consumes 1 glc_c and 10 atp_c, gives 10 adp_c: glc only.
    MorvexResult next = state({{"co2_e", 1.0}, {"glc_e", 2.0}}, 1.0, {{"T", 0.1}});
    const QuantityMap c =
        morvex::calculate_new_metabolite_concentrations_from_dead_biomass(models, next, state({}, 1.0, {{"T", 0.5}}));
    EXPECT_NEAR(c.at("glc_e"), 2.4, 1e-15);
    EXPECT_EQ(c.at("co2_e"), 1.0);
    EXPECT_EQ(morvex::medium_identifier("glc_c"), "glc_e");
    // Only the ending is exchanged. Replacing every "_c" would turn this into x_e_e, and an
    // identifier with another ending, such as glc_p below, stays as it is.
    EXPECT_EQ(morvex::medium_identifier("x_c_c"), "x_c_e");
    EXPECT_EQ(morvex::medium_identifier("glc_p"), "glc_p");
}

TEST(DeadBiomass, TheLoopsKeptCompositionsSumWhatDiedAsTheMapsDo) {
    // A releases glc_e from glc_c and glc_e both, B releases co2 first, then
    // glc: sums over both organisms, two components on one medium identifier
    // and new identifiers appended in the order the maps give them.
    std::vector<morvex::ModelDFBA> models;
    // The two glucose components fall on glc_e together, 0.3 + 0.7 = 1.0 per unit of biomass. A
    // version that remembers one place per component has to add to the same place twice.
    models.push_back(toy_with_biomass("A", {{"glc_c", -0.3}, {"glc_e", -0.7}, {"atp_c", -2.0}}));
    models.push_back(toy_with_biomass("B", {{"co2_c", -0.1}, {"glc_c", -1.1}}));
    struct Case {
        const char* what;
        double a_after, b_after;  // from 0.5 each
    };
    // A biomass that rises, such as B going from 0.5 to 0.6, must release nothing rather than take
    // something out of the medium. The order of the cases makes organisms stop and resume dying
    // while the same compositions are kept.
    const Case cases[] = {{"both die", 0.2, 0.3}, {"only B dies", 0.5, 0.1}, {"only A dies", 0.25, 0.6},
                          {"none dies", 0.5, 0.5}, {"both die again", 0.1, 0.45}};
    morvex::BiomassCompositions kept;  // one for every case, as a run keeps it
    const QuantityMap running{{"co2_e", 1.0}, {"h2o_e", 2.0}, {"glc_e", 3.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QuantityMap old_biomass{{"A", 0.5}, {"B", 0.5}};
        const QuantityMap new_biomass{{"A", k.a_after}, {"B", k.b_after}};
        // The plain map version serves as the reference. One entry is there beforehand, so the
        // comparison of the keys also shows that new identifiers go behind existing ones.
        QuantityMap expected{{"h2o_e", 1.0}};
        for (const auto& [id, c] : morvex::calculate_metabolite_concentrations_released_from_dead_biomass(
                 models, old_biomass, new_biomass))
            expected[id] += c;
        QuantityMap got{{"h2o_e", 1.0}};
        morvex::add_metabolites_released_from_dead_biomass(models, old_biomass, new_biomass, kept, got);
        EXPECT_EQ(got.keys(), expected.keys());
        // The values are compared exactly, without a tolerance: additions made in another order
        // could differ in the last digits, and the kept version has to reproduce the reference to
        // the bit.
        for (const auto& [id, c] : expected) EXPECT_EQ(got.at(id), c) << id;
        // A run adds to a copy of the last state's map every step: the same
        // keys in the same places, read by the places remembered.
        for (int step = 0; step < 2; ++step) {
            // This map has other keys in other places than the one filled just before through the
            // same kept compositions. Remembered places must therefore be checked against the map
            // at hand, or the amounts would land on the wrong metabolites.
            QuantityMap copy = running;
            QuantityMap expected_copy = running;
            for (const auto& [id, c] : morvex::calculate_metabolite_concentrations_released_from_dead_biomass(
                     models, old_biomass, new_biomass))
                expected_copy[id] += c;
            morvex::add_metabolites_released_from_dead_biomass(models, old_biomass, new_biomass, kept, copy);
            EXPECT_EQ(copy, expected_copy);
        }
    }
    // A loses 0.3 at 1.0 glucose per unit and B loses 0.2 at 1.1, together 0.3 + 0.22 = 0.52.
    EXPECT_NEAR(morvex::calculate_metabolite_concentrations_released_from_dead_biomass(models, {{"A", 0.5}, {"B", 0.5}},
                                                                                       {{"A", 0.2}, {"B", 0.3}})
                    .at("glc_e"),
                0.3 * 1.0 + 0.2 * 1.1, 1e-15);

    // Another list of organisms is worked out anew.
    std::vector<morvex::ModelDFBA> others;
    others.push_back(toy_with_biomass("A", {{"atp_c", -4.0}}));
    QuantityMap got;
    // The kept compositions still describe A and B of the longer list. If they were reused,
    // glucose would be released here; the new A gives only ATP, 0.25 x 4 = 1.0.
    morvex::add_metabolites_released_from_dead_biomass(others, {{"A", 0.5}}, {{"A", 0.25}}, kept, got);
    EXPECT_EQ(got.keys(), std::vector<std::string>{"atp_e"});
    EXPECT_EQ(got.at("atp_e"), 1.0);

    // Organisms assigned over the kept ones keep their places and reaction
    // counts: their own biomass reactions count all the same.
    std::vector<morvex::ModelDFBA> replaced;
    replaced.push_back(toy_with_biomass("A", {{"co2_c", -3.0}}));
    replaced.push_back(toy_with_biomass("B", {{"co2_c", -1.0}}));
    QuantityMap before;
    // This call fills the kept compositions for the present organisms, so that the replacement
    // below has something outdated to be confused with. The glucose asserted next proves that the
    // old biomass reaction was in use.
    morvex::add_metabolites_released_from_dead_biomass(models, {{"A", 0.5}, {"B", 0.5}}, {{"A", 0.25}, {"B", 0.5}},
                                                       kept, before);
    ASSERT_TRUE(before.contains("glc_e"));
    const morvex::ModelDFBA* first = &models.front();
    models = replaced;
    // Assigning a vector of the same length writes into the elements already there, so the address
    // does not change. The assertion secures the point of the test: comparing addresses or counts
    // alone could not tell the new organisms from the old.
    ASSERT_EQ(&models.front(), first);
    QuantityMap after;
    morvex::add_metabolites_released_from_dead_biomass(models, {{"A", 0.5}, {"B", 0.5}}, {{"A", 0.25}, {"B", 0.5}},
                                                       kept, after);
    EXPECT_EQ(after.keys(), std::vector<std::string>{"co2_e"});
    // A lost 0.25 and its new biomass reaction consumes 3 CO2 per unit, so 0.75 is released; B did
    // not change and adds nothing.
    EXPECT_EQ(after.at("co2_e"), 0.75);

    // As many biomass components under the same names, other ones or in
    // other amounts: the biomass is compared, not its size.
    std::vector<morvex::ModelDFBA> alike;
    alike.push_back(toy_with_biomass("A", {{"co2_c", -5.0}}));
    alike.push_back(toy_with_biomass("B", {{"glc_c", -1.0}}));
    // A keeps its one component and its name but has -5 where -3 stood, so only a comparison of
    // the coefficients notices the change. 0.25 x 5 = 1.25 is expected, and the outdated
    // composition would give 0.75.
    models = alike;
    QuantityMap again;
    morvex::add_metabolites_released_from_dead_biomass(models, {{"A", 0.5}, {"B", 0.5}}, {{"A", 0.25}, {"B", 0.5}},
                                                       kept, again);
    EXPECT_EQ(again.keys(), std::vector<std::string>{"co2_e"});
    EXPECT_EQ(again.at("co2_e"), 1.25);
}

// --- concentrations from fluxes ---

TEST(ConcentrationsFromFluxes, UptakeLowersSecretionRaisesAndTheBiomassReactionMovesNothing) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("T"));
    morvex::FBAResults fba;
    // A biomass "secretion" (no exchange) and a demand flux carry nothing in or out.
    fba.insert_or_assign("T", result(0.1, 1.0, {{"EX_glc_e", 2.0}}, {{"EX_co2_e", -2.0}, {"BIOMASS", -5.0}}));
    const MorvexResult old_state = state({{"glc_e", 1.0}, {"h2o_e", 7.0}}, 1.0, {{"T", 0.5}});
    const QuantityMap c = morvex::calculate_new_metabolite_concentrations_from_fba_results(models, fba, old_state, 0.1);
    EXPECT_NEAR(c.at("glc_e"), 0.9, 1e-15);
    EXPECT_NEAR(c.at("co2_e"), 0.1, 1e-15);  // absent before: starts from 0
    EXPECT_EQ(c.at("h2o_e"), 7.0);
    EXPECT_FALSE(c.contains("glc_c"));
    EXPECT_FALSE(c.contains("atp_c"));
    // Metabolites moved by a flux come first, in the order they were touched, and the others
    // follow. CO2 stands before water although the old map did not hold it.
    EXPECT_EQ(c.keys(), (std::vector<std::string>{"glc_e", "co2_e", "h2o_e"}));
}

// A record naming a reaction among both its uptakes and its secretions
// moves the medium once, by the uptake.
TEST(ConcentrationsFromFluxes, AReactionNamedAsUptakeAndSecretionMovesByItsUptakeOnce) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("T"));
    const MorvexResult old_state = state({{"glc_e", 1.0}}, 1.0, {{"T", 0.5}});
    // Applying both entries would give 1.0 - 0.1 + 0.05 = 0.95 in the first case. The second shows
    // that an uptake of 0 still takes precedence: glucose stays at 1.0, where the secretion would
    // have made it 1.05.
    for (const auto& [uptake, expected] : std::vector<std::pair<double, double>>{{2.0, 0.9}, {0.0, 1.0}}) {
        SCOPED_TRACE(uptake);
        morvex::FBAResults fba;
        fba.insert_or_assign("T", result(0.1, 1.0, {{"EX_glc_e", uptake}}, {{"EX_glc_e", -1.0}}));
        const QuantityMap c = morvex::calculate_new_metabolite_concentrations_from_fba_results(models, fba, old_state, 0.1);
        EXPECT_NEAR(c.at("glc_e"), expected, 1e-15);
    }
}

TEST(ConcentrationsFromFluxes, TheTouchedMetabolitesLeadWhateverOrderTheOldMapHad) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("T"));
    morvex::FBAResults fba;
    fba.insert_or_assign("T", result(0.1, 1.0, {{"EX_glc_e", 2.0}}, {{"EX_co2_e", -2.0}}));
    struct Case {
        const char* what;
        QuantityMap old_concentrations;
        std::vector<std::string> keys;
    };
    // The expected order comes from the FBA record alone, glucose and then CO2, wherever the old
    // map kept them. A shortcut for maps that already have this order must give the same result as
    // a rebuilt map.
    const Case cases[] = {
        {"already leading", {{"glc_e", 1.0}, {"co2_e", 0.5}, {"h2o_e", 7.0}}, {"glc_e", "co2_e", "h2o_e"}},
        {"in another order", {{"co2_e", 0.5}, {"glc_e", 1.0}, {"h2o_e", 7.0}}, {"glc_e", "co2_e", "h2o_e"}},
        {"behind another", {{"h2o_e", 7.0}, {"glc_e", 1.0}, {"co2_e", 0.5}}, {"glc_e", "co2_e", "h2o_e"}},
        {"one missing", {{"glc_e", 1.0}, {"h2o_e", 7.0}}, {"glc_e", "co2_e", "h2o_e"}},
        {"only the touched", {{"glc_e", 1.0}, {"co2_e", 0.5}}, {"glc_e", "co2_e"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const MorvexResult old_state = state(k.old_concentrations, 1.0, {{"T", 0.5}});
        const QuantityMap c =
            morvex::calculate_new_metabolite_concentrations_from_fba_results(models, fba, old_state, 0.1);
        EXPECT_EQ(c.keys(), k.keys);
        EXPECT_NEAR(c.at("glc_e"), 0.9, 1e-15);
        // The lookup gives a null pointer when the metabolite is absent, which is the "one
        // missing" case; the expected value then starts from 0.
        const double* co2 = k.old_concentrations.find("co2_e");
        EXPECT_NEAR(c.at("co2_e"), (co2 ? *co2 : 0.0) + 0.1, 1e-15);
        if (k.old_concentrations.contains("h2o_e")) {
            EXPECT_EQ(c.at("h2o_e"), 7.0);
        }
        EXPECT_EQ(old_state.metabolite_concentration(), k.old_concentrations);  // the old state is not changed
    }
}

TEST(ConcentrationsFromFluxes, SmallOvershootsAreDampedLargerOnesLeftNegative) {
    struct Case {
        // An overshoot is weighed as |d| / (c0 + 1e-6). For c0 = 1e-7 and d = -1.5e-7 this is
        // 1.5e-7 / 1.1e-6, about 0.14, so the result is c0 / 1.14, about 8.8e-8, instead of -5e-8.
        // With c0 = 1 and d = -1.5 the ratio is 1.5 and the plain sum of -0.5 is kept, to be
        // corrected later.
        double c0, d, expected;
    };
    const Case cases[] = {
        {0.0, -1e-7, 0.0},
        {1e-7, -1.5e-7, 1e-7 / (1.0 + 1.5e-7 / 1.1e-6)},
        {1.0, -1.5, -0.5},
        {1.0, -0.5, 0.5},
        // A ratio of 0.25, above the 0.2 that is damped: left negative.
        {0.0, -2.5e-7, -2.5e-7},
    };
    // Doubles near 1e-7 lie about 1.3e-23 apart, so this tolerance allows a few rounding steps
    // there and demands equality for the larger values.
    for (const Case& k : cases) EXPECT_NEAR(morvex::damped_concentration(k.c0, k.d), k.expected, 1e-22) << k.c0;
}

// --- correction of negative concentrations ---

TEST(NegativeConcentrations, TheCapIsTheShareThatEmptiesTheMediumAndTheCallersMapIsUnchanged) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("T"));
    morvex::FBAResults fba;
    fba.insert_or_assign("T", result(0.1, 1.0, {{"EX_glc_e", 3.0}}));
    struct Case {
        double biomass, written_cap;
    };
    // f = 0.5 / (0.5 + 0.25) = 2/3: the step's bound becomes 3 x 2/3 = 2.0,
    // written over the self-limiting factor 1 + X / 0.02 so that it is not
    // lowered a second time.
    for (const Case& k : {Case{0.0, 2.0}, Case{0.02, 4.0}}) {
        // The maximum of 10 lies well above the flux of 3, which shows that the new cap is derived
        // from the flux actually used and not from the maximum.
        morvex::ExchangeMaxBounds caps{{"T", {{"EX_glc_e", 10.0}}}};
        morvex::ModelsToNegativeMetabs concerned;
        morvex::set_reaction_lower_bound_for_metab_with_negative_concentration(
            fba, models, concerned, "glc_e", {{"glc_e", 0.5}}, -0.25, {{"T", k.biomass}}, caps);
        ASSERT_EQ(concerned.size(), 1u);
        EXPECT_NEAR(caps.at("T").at("EX_glc_e"), k.written_cap, 1e-12);
        EXPECT_NEAR(caps.at("T").at("EX_glc_e") / (1.0 + k.biomass / morvex::ModelDFBA::BIOMASS_SELF_LIMITING_REF), 2.0,
                    1e-12);
    }
    morvex::ExchangeMaxBounds caps{{"T", {{"EX_glc_e", 10.0}}}};
    morvex::ModelsToNegativeMetabs concerned;
    // The old concentration is itself negative here, and the share would be -0.25 / (-0.25 +
    // 0.25), a division by 0. It is refused with an error, so no infinite bound reaches the caps.
    EXPECT_THROW(morvex::set_reaction_lower_bound_for_metab_with_negative_concentration(
                     fba, models, concerned, "glc_e", {{"glc_e", -0.25}}, -0.25, {}, caps),
                 platform::ValueError);
}

TEST(NegativeConcentrations, ARunCorrectsTheOvershootAndLeavesNoNegativeValue) {
    test_support::Community c = test_support::toy_community(0.05);
    MorvexResult old_state;
    old_state.set_medium(c.medium);
    old_state.set_metabolite_concentration(c.concentrations);
    old_state.set_biomass_concentration(c.biomass);
    old_state.set_volume(1.0);
    // The correction works with lowered caps, so a copy is taken to check afterwards that the
    // caller's maximum uptakes are the same again. A cut left behind would restrict every later
    // step.
    const morvex::ExchangeMaxBounds caps_before = c.caps;
    MorvexResult next;
    std::string log = test_support::captured_output([&] {
        // An uptake of 1 mmol/gDCW/h over 1 h takes 1 mmol/L: far more than 0.05.
        next.fba_results().insert_or_assign("Toy organism", result(0.1, 1.0, {{"EX_glc_e", 1.0}}));
        // This brings glucose to 0.05 - 1 = -0.95, the negative value that the next call has to
        // correct. The order matters, since that call reads the concentrations stored in the new
        // state.
        next.set_metabolite_concentration(morvex::calculate_new_metabolite_concentrations_from_fba_results(
            c.models, next.fba_results(), old_state, 1.0));
        // The correction also replaces the organism's FBA record in the new state, so fluxes and
        // concentrations still belong together. The uptake is therefore read from the state again
        // after the call.
        next.set_metabolite_concentration(morvex::check_new_metabolites_negative_concentrations(
            old_state, next, c.models, 1e-4, 1.0, c.caps, false));
    });
    for (const auto& [id, value] : next.metabolite_concentration()) EXPECT_GE(value, 0.0) << id;
    const double uptake = next.fba_results().at("Toy organism")->uptake_fluxes.at("EX_glc_e");
    // A biomass that takes 1 mmol/L at an uptake of 1 over this hour can take at most 0.05 from a
    // medium holding 0.05; the small margin is for the numerical result of the corrected FBA.
    EXPECT_LE(uptake, 0.05 + 1e-9);
    EXPECT_EQ(c.caps, caps_before);
    EXPECT_EQ(log.find("Correction Run 1 NO"), std::string::npos) << "a correction run was made";
}

// A strain is a renamed copy of its organism: its maximum uptakes stand
// under the organism's name, and its cap is its own, beside the others.
TEST(NegativeConcentrations, AStrainWhoseMaximumUptakesStandUnderItsOrganismIsCorrected) {
    test_support::Community c = test_support::toy_community(0.05);
    // Only the model is renamed. The caps stay under "Toy organism", so looking them up by the
    // model's name alone would find nothing.
    c.models.front().set_name("Strain 1");
    // A second maximum uptake, unrelated to glucose, makes it visible whether the strain's own
    // entry is a full copy of the organism's or just the one changed cap.
    c.caps.at("Toy organism").insert_or_assign("EX_co2_e", 7.0);
    MorvexResult old_state;
    old_state.set_medium(c.medium);
    old_state.set_metabolite_concentration(c.concentrations);
    old_state.set_biomass_concentration({{"Strain 1", 1.0}});
    old_state.set_volume(1.0);
    const morvex::ExchangeMaxBounds caps_before = c.caps;

    // The direct call writes its cap into the map it is given, so it works on a copy and leaves
    // the community's caps untouched for the complete run further down.
    morvex::ExchangeMaxBounds caps = c.caps;
    morvex::ModelsToNegativeMetabs concerned;
    auto fba = morvex::FBAResults{{"Strain 1", result(0.1, 1.0, {{"EX_glc_e", 1.0}})}};
    morvex::set_reaction_lower_bound_for_metab_with_negative_concentration(
        fba, c.models, concerned, "glc_e", {{"glc_e", 0.05}}, -0.95, {}, caps);
    ASSERT_EQ(concerned.size(), 1u);
    // The share is 0.05 / (0.05 + 0.95) = 0.05 and the flux was 1, so the cap is 0.05. With no
    // biomass passed, the self-limiting factor is 1 and does not raise it.
    EXPECT_NEAR(caps.at("Strain 1").at("EX_glc_e"), 0.05, 1e-12);
    EXPECT_EQ(caps.at("Strain 1").at("EX_co2_e"), 7.0);  // the organism's other maximum uptakes stay
    EXPECT_EQ(caps.at("Toy organism"), caps_before.at("Toy organism"));

    MorvexResult next;
    {
        next.fba_results().insert_or_assign("Strain 1", result(0.1, 1.0, {{"EX_glc_e", 1.0}}));
        test_support::captured_output([&] {
            next.set_metabolite_concentration(morvex::calculate_new_metabolite_concentrations_from_fba_results(
                c.models, next.fba_results(), old_state, 1.0));
            // The complete correction gets the community's own caps this time. They must compare
            // equal afterwards, which includes that no entry for the strain remains in them.
            next.set_metabolite_concentration(morvex::check_new_metabolites_negative_concentrations(
                old_state, next, c.models, 1e-4, 1.0, c.caps, false));
        });
    }
    for (const auto& [id, value] : next.metabolite_concentration()) EXPECT_GE(value, 0.0) << id;
    EXPECT_LE(next.fba_results().at("Strain 1")->uptake_fluxes.at("EX_glc_e"), 0.05 + 1e-9);
    EXPECT_EQ(c.caps, caps_before);
}

TEST(NegativeConcentrations, AResidualNegativeValueIsZeroedWithAWarningOfTheMassRemoved) {
    QuantityMap c{{"glc_e", -0.25}, {"ac_e", 1.0}};
    // The second argument is the volume: -0.25 mmol/L in 2 L corresponds to the 0.5 mmol named in
    // the warning. The positive acetate beside it must not change.
    const std::string log = test_support::captured_output([&] { morvex::reset_negative_metab_concentrations_to_zero(c, 2.0); });
    EXPECT_EQ(c.at("glc_e"), 0.0);
    EXPECT_EQ(c.at("ac_e"), 1.0);
    EXPECT_NE(log.find("WARNING"), std::string::npos);
    EXPECT_NE(log.find("'glc_e'"), std::string::npos);
    EXPECT_NE(log.find("0.5 mmol removed"), std::string::npos) << log;
}

// --- medium ---

TEST(Medium, ExchangesAndSinksOfMetabolitesNotNegativeSortedOnce) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("A"));
    models.push_back(toy("B"));
    // A concentration of 0 still counts as held, so glc_c gives its sink; only a negative value,
    // as for CO2, removes a metabolite. "unknown" has no reaction in the models and is passed over
    // without an error.
    MorvexResult next = state({{"glc_c", 0.0}, {"co2_e", -1.0}, {"glc_e", 2.0}, {"unknown", 1.0}}, 1.0);
    // Both organisms offer the same reactions, but each identifier is listed once.
    EXPECT_EQ(morvex::get_new_medium(models, next), (std::vector<std::string>{"EX_glc_e", "SK_glc_c"}));
    EXPECT_TRUE(morvex::get_new_medium({}, next).empty());
}

TEST(Medium, TheLoopsKeptMediumFollowsTheMetabolitesHeld) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("A"));
    morvex::MediumCache kept;
    MorvexResult next = state({{"glc_c", 0.0}, {"co2_e", -1.0}, {"glc_e", 2.0}}, 1.0);
    // The kept medium is checked against a fresh computation throughout, so the plain function
    // defines what is right and the cache may only save work.
    EXPECT_EQ(*kept.of(models, next), morvex::get_new_medium(models, next));
    // Values alone change nothing; a metabolite that turns negative, comes
    // back or is new does.
    const QuantityMap steps[] = {{{"glc_c", 3.0}, {"co2_e", -2.0}, {"glc_e", 0.5}},
                                 {{"glc_c", -3.0}, {"co2_e", -2.0}, {"glc_e", 0.5}},
                                 {{"glc_c", 3.0}, {"co2_e", 1.0}, {"glc_e", 0.5}},
                                 {{"glc_c", 3.0}, {"co2_e", 1.0}},
                                 // The same metabolites in another order, then
                                 // as many with one of them replaced.
                                 {{"co2_e", 1.0}, {"glc_c", 3.0}},
                                 {{"glc_e", 1.0}, {"glc_c", 3.0}},
                                 {{"glc_c", 3.0}, {"co2_e", 1.0}}};
    // One cache lives through the whole sequence, so each step meets what the previous one left.
    // The later steps catch comparisons that look only at the number of metabolites.
    for (const QuantityMap& concentrations : steps) {
        next.set_metabolite_concentration(concentrations);
        EXPECT_EQ(*kept.of(models, next), morvex::get_new_medium(models, next));
    }
    EXPECT_EQ(*kept.of(models, next), (std::vector<std::string>{"EX_co2_e", "SK_glc_c"}));
    // Values changed in place (the map's keys as they were): one turning
    // negative and back counts all the same.
    for (const double co2 : {-1.0, 0.0, 2.0}) {
        // Writing through the reference bypasses the setter, so a cache that relied on the map
        // being replaced would miss this. At 0 the metabolite counts as held again.
        next.metabolite_concentration().at("co2_e") = co2;
        EXPECT_EQ(*kept.of(models, next), morvex::get_new_medium(models, next)) << co2;
    }
    // The metabolites are the same as in the last call, so the list of organisms has to be part of
    // what the cache compares.
    EXPECT_TRUE(kept.of({}, next)->empty());
}

TEST(Medium, TheLoopsKeptMediumIsOneSharedMediumWhileItHolds) {
    std::vector<morvex::ModelDFBA> models;
    models.push_back(toy("A"));
    morvex::MediumCache kept;
    MorvexResult next = state({{"glc_c", 0.0}, {"co2_e", -1.0}, {"glc_e", 2.0}}, 1.0);
    const morvex::SharedMedium first = kept.of(models, next);
    // Built again for another metabolite, the same medium stays the one shared.
    next.set_metabolite_concentration({{"glc_c", 0.0}, {"co2_e", -1.0}, {"glc_e", 2.0}, {"unknown", 1.0}});
    // The extra metabolite belongs to no reaction, so the rebuilt list has equal content. The
    // handles are compared here, not the lists: equal content must give back the object already
    // shared.
    EXPECT_EQ(kept.of(models, next), first);
    next.set_metabolite_concentration({{"glc_c", 0.0}, {"co2_e", 1.0}, {"glc_e", 2.0}});
    const morvex::SharedMedium second = kept.of(models, next);
    EXPECT_NE(second, first);
    // The first handle still shows the earlier medium after the change. A changed medium is a new
    // object, never an edit of the old one, because results of earlier steps may still hold it.
    EXPECT_EQ(*first, (std::vector<std::string>{"EX_glc_e", "SK_glc_c"}));
    EXPECT_EQ(*second, (std::vector<std::string>{"EX_co2_e", "EX_glc_e", "SK_glc_c"}));
}
