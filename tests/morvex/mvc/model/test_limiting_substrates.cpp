/*
 * Checks the search that explains why an organism stopped growing: it tries candidate substrates,
 * alone and then combined, and reports those that restore growth. The fixture runs a glucose batch
 * past the end of growth, and tests shape special cases by rewriting that history before
 * searching. Since the records derive from the history, a rewrite has to rebuild them too. The
 * captured log shows which combinations were tried, and so how much work the search did. Other
 * tests cover the growth check, setting a concentration before a continuation, and keeping the
 * run's own state out of the search.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/mvc/model/morvex_model.h"
#include "morvex/results/limiting_substrates/get_limiting_metabolite_candidates_for_org.h"
#include "platform/core/errors.h"
#include "tests/morvex/mvc/model/facade_support.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

using facade_test::batch_inputs;
using facade_test::quietly;
using facade_test::RecordingController;
using morvex::MorvexModel;
using morvex::MorvexResult;
using morvex::MorvexResults;
using test_support::error_of;

namespace {

// Used as a key into the biomass maps, so it must match the organism's name in the bundled
// workbooks exactly.
const std::string kEcoli = "Escherichia coli";

// The scan resumes one character after each hit, so overlapping matches count: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The bundled glucose batch run until after its glucose ran out (growth
// stops near 15 h; the organism then dies slowly).
class StoppedBatch : public testing::Test {
protected:
    void SetUp() override {
        morvex::paths::load_settings();
        env_.unset("MORVEX_ROOT");
        quietly([&] { model_.start_analysis(batch_inputs(20.0, 0.5), {}); });
    }

    // Reads the current formatted record, so after a rewrite it gives the stop of the rewritten
    // history. The result is dereferenced unchecked: the biomass series must contain a stop.
    double growth_stop_time() const {
        return *morvex::find_growth_stop_time(model_.final_formatted_results->biomass.at(kEcoli));
    }

    // The history with `change` applied to every state from `from` on,
    // converted again, as if the run had made it.
    void rewrite_history(double from, const std::function<void(MorvexResult&)>& change) {
        // A new container is filled instead of editing the old one, so a test that still holds the
        // earlier history pointer keeps the earlier states.
        auto rewritten = std::make_shared<MorvexResults>();
        for (double t : model_.morvex_results->times()) {
            MorvexResult state = model_.morvex_results->at(t);
            // Times are compared exactly, which works because `from` is itself taken from the
            // run's records. Passing the last time changes the last state only.
            if (t >= from) change(state);
            rewritten->insert_or_assign(t, state);
        }
        // The three members must change together and in this order: the extracted results come
        // from the new history and the formatted ones from the extracted. Otherwise the search
        // would see candidates from one history and states from another.
        model_.morvex_results = rewritten;
        model_.extracted_simulation_results = std::make_shared<const morvex::ExtractedSimulationResults>(
            morvex::extract_simulation_results(*rewritten));
        model_.final_formatted_results = std::make_shared<const morvex::FormattedSimulationResults>(
            morvex::format_final_results_for_plots(*model_.extracted_simulation_results));
    }

    test_support::ScopedEnv env_;
    // Declared before the model, which holds a pointer to it: members are destroyed in reverse
    // order, so the controller outlives the model.
    RecordingController controller_;
    MorvexModel model_{&controller_};
};

}  // namespace

TEST_F(StoppedBatch, GlucoseIsWhatStoppedTheBatchAndTheFacadeIsLeftAsItWas) {
    // A precondition for what follows, because an organism that is still growing is not searched
    // at all.
    ASSERT_FALSE(model_.org_still_growing(kEcoli));
    const auto history = model_.morvex_results;
    // Copies of the states are kept beside the pointer. The pointer comparison notices a replaced
    // history, the copies notice one edited in place; the records below are held in both ways for
    // the same reason.
    const std::vector<MorvexResult> states = [&] {
        std::vector<MorvexResult> all;
        for (double t : history->times()) all.push_back(history->at(t));
        return all;
    }();
    const auto extracted = model_.extracted_simulation_results;
    const morvex::ExtractedSimulationResults extracted_copy = *extracted;
    const auto formatted = model_.final_formatted_results;
    const morvex::FormattedSimulationResults formatted_copy = *formatted;
    const double start = model_.morvex_analysis()->start_time, end = model_.morvex_analysis()->end_time;

    test_support::LogCapture log;
    std::optional<std::vector<morvex::LimitingSubstrateCandidate>> found;
    quietly([&] { found = model_.find_limiting_substrates(kEcoli); });
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().combination, std::vector<std::string>{"glc__D_e"});
    EXPECT_EQ(found->front().combination_str, "glc__D_e");
    EXPECT_GT(found->front().growth_rate, 0.0);
    // A single candidate is logged as a one-element tuple, with a comma before the closing
    // bracket, so this text cannot match a pair that contains glucose.
    EXPECT_EQ(count(log.text(), "Testing combination: ('glc__D_e',)\n"), 1u);

    // Bit for bit the same history, records and loop.
    ASSERT_EQ(model_.morvex_results, history);
    ASSERT_EQ(history->size(), states.size());
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(history->state(i), states[i]) << i;
    EXPECT_EQ(std::hash<MorvexResult>{}(history->last()), std::hash<MorvexResult>{}(states.back()));
    EXPECT_EQ(model_.extracted_simulation_results, extracted);
    EXPECT_EQ(*extracted, extracted_copy);
    EXPECT_EQ(model_.final_formatted_results, formatted);
    EXPECT_EQ(*formatted, formatted_copy);
    EXPECT_EQ(model_.morvex_analysis()->start_time, start);
    EXPECT_EQ(model_.morvex_analysis()->end_time, end);

    // A second search on the untouched state finds the same.
    quietly([&] { found = model_.find_limiting_substrates(kEcoli); });
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().combination, std::vector<std::string>{"glc__D_e"});
}

TEST_F(StoppedBatch, TwoCoLimitingSubstratesNeedThreeTestsAndComeAsOnePair) {
    // Ammonium (made variable) runs out with the glucose, and the last state
    // holds none of the nitrogen the organism secreted: neither alone
    // restores growth.
    for (auto& metabolite : model_.parameters_loader->external_environment_parameters())
        if (metabolite.identifier() == "nh4_e") metabolite.set_type("variable");
    // Taken before the first rewrite but still valid after it, since a rewrite changes states and
    // keeps their times.
    const double last = model_.morvex_results->last_time();
    rewrite_history(growth_stop_time(), [](MorvexResult& s) {
        s.metabolite_concentration()["nh4_e"] = 0.0;
    });
    // Only the last state loses these two, so they do not become candidates themselves; the count
    // of two below confirms it.
    rewrite_history(last, [](MorvexResult& s) {
        s.metabolite_concentration()["glu__L_e"] = 0.0;
        s.metabolite_concentration()["gln__L_e"] = 0.0;
    });
    const auto& formatted = *model_.final_formatted_results;
    const std::vector<std::string> candidates =
        morvex::get_limiting_metabolite_candidates_for_org(formatted.biomass.at(kEcoli), formatted.metabolites);
    ASSERT_EQ(candidates.size(), 2u);

    test_support::LogCapture log;
    std::optional<std::vector<morvex::LimitingSubstrateCandidate>> found;
    quietly([&] { found = model_.find_limiting_substrates(kEcoli); });
    // Two candidates give two single tests, both without growth, and then one pair: 2 + 1 = 3.
    EXPECT_EQ(count(log.text(), "Testing combination: "), 3u);
    EXPECT_NE(log.text().find("Testing combination: ('" + candidates[0] + "', '" + candidates[1] + "')\n"),
              std::string::npos);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    // The pair is reported in the order of the candidate list, which also fixes the order in the
    // log and in the joined string.
    EXPECT_EQ(found->front().combination, candidates);
    EXPECT_EQ(found->front().combination_str, candidates[0] + ", " + candidates[1]);
}

TEST_F(StoppedBatch, OnlyTheTwelveCandidatesClosestToExhaustionAreTested) {
    // Thirteen made-up metabolites present before the stop and nearly gone
    // after it; the thirteenth fully gone, so it ranks with the glucose.
    const double stop = growth_stop_time();
    // With glucose there are fourteen candidates for twelve places. Glucose and the thirteenth
    // metabolite, both at zero, rank first; the ten places left go to made_up_1 to made_up_10,
    // which tie at 5e-6 with the two that are dropped, made_up_11 and made_up_12.
    auto rewritten = std::make_shared<MorvexResults>();
    for (double t : model_.morvex_results->times()) {
        MorvexResult state = model_.morvex_results->at(t);
        for (int i = 1; i <= 13; ++i)
            state.metabolite_concentration()["made_up_" + std::to_string(i) + "_e"] =
                t < stop ? 1.0 : (i == 13 ? 0.0 : 5e-6);
        rewritten->insert_or_assign(t, state);
    }
    model_.morvex_results = rewritten;
    // The change does nothing; the call is there to rebuild the extracted and formatted records
    // from the history just replaced. Without it the candidates would still come from the original
    // run.
    rewrite_history(stop, [](MorvexResult&) {});

    test_support::LogCapture log;
    std::optional<std::vector<morvex::LimitingSubstrateCandidate>> found;
    quietly([&] { found = model_.find_limiting_substrates(kEcoli); });
    const std::string warning =
        "The limiting-substrate search of Escherichia coli tests the 12 candidates closest to exhaustion; not "
        "tested: made_up_11_e, made_up_12_e.";
    EXPECT_EQ(controller_.warnings, std::vector<std::string>{warning});
    EXPECT_EQ(count(log.text(), warning), 1u);
    // Singles only: the glucose restores growth, so no pair is tried.
    EXPECT_EQ(count(log.text(), "Testing combination: "), 12u);
    // The quotes tie the match to the tested combinations, since the warning lists its names
    // without them. One hit shows that the thirteenth metabolite displaced others despite coming
    // last by number.
    EXPECT_EQ(count(log.text(), "'made_up_13_e'"), 1u);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().combination, std::vector<std::string>{"glc__D_e"});
}

TEST(LimitingSubstrates, AStillGrowingOrganismIsNotSearched) {
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    MorvexModel model;
    quietly([&] { model.start_analysis(batch_inputs(1.0, 0.5), {}); });
    EXPECT_TRUE(model.org_still_growing(kEcoli));
    test_support::LogCapture log;
    std::optional<std::vector<morvex::LimitingSubstrateCandidate>> found;
    quietly([&] { found = model.find_limiting_substrates(kEcoli); });
    // No value at all, as opposed to an empty list, tells the caller that no search took place.
    EXPECT_FALSE(found.has_value());
    EXPECT_EQ(log.text().find("Testing combination"), std::string::npos);
    EXPECT_THROW(model.org_still_growing("Nobody"), platform::KeyError);
}

TEST_F(StoppedBatch, EqualBiomassAtTheLastTwoTimesIsNotGrowth) {
    const double last = model_.morvex_results->last_time();
    // The second to last time, so the history needs at least two states, which the fixture's run
    // provides.
    const double before = model_.morvex_results->times()[model_.morvex_results->size() - 2];
    const double biomass = model_.morvex_results->at(before).biomass_concentration().at(kEcoli);
    // The biomass was copied out above, so both rewrites start from the same number: an equal
    // value must not count as growth, and one percent more must. The comparison is therefore
    // strict.
    rewrite_history(last, [&](MorvexResult& s) { s.biomass_concentration()[kEcoli] = biomass; });
    EXPECT_FALSE(model_.org_still_growing(kEcoli));
    rewrite_history(last, [&](MorvexResult& s) { s.biomass_concentration()[kEcoli] = biomass * 1.01; });
    EXPECT_TRUE(model_.org_still_growing(kEcoli));
}

TEST_F(StoppedBatch, ASetConcentrationLivesInTheLastStateAndFeedsTheNextContinuation) {
    const auto formatted = model_.final_formatted_results;
    test_support::LogCapture log;
    // With no names given, the call neither fails nor logs anything.
    quietly([&] { model_.set_limiting_substrate_concentration({}, 5.0); });
    EXPECT_EQ(log.text(), "");
    // A name is written into the last state whether or not the run knew it, as "new_e" shows.
    quietly([&] { model_.set_limiting_substrate_concentration({"glc__D_e", "new_e"}, 1000.0); });
    EXPECT_NE(log.text().find("Setting concentration of glc__D_e to 1000.0\n"), std::string::npos);
    EXPECT_EQ(model_.morvex_results->last().metabolite_concentration().at("glc__D_e"), 1000.0);
    EXPECT_EQ(model_.morvex_results->last().metabolite_concentration().at("new_e"), 1000.0);
    // The same record object as before: setting a concentration changes the history only, and the
    // formatted results are not rebuilt.
    EXPECT_EQ(model_.final_formatted_results, formatted);

    // Read before continuing, because afterwards last() refers to a later state. Growth beyond
    // this value shows that the continuation started from the raised glucose.
    const double biomass = model_.morvex_results->last().biomass_concentration().at(kEcoli);
    quietly([&] { model_.continue_analysis_with_same_parameters(0.5); });
    EXPECT_GT(model_.morvex_results->last().biomass_concentration().at(kEcoli), biomass);
}

TEST_F(StoppedBatch, TheSearchRefusesWhatItCannotWorkOn) {
    // The history is still filled here, so the search gets as far as missing the formatted record.
    model_.final_formatted_results.reset();
    EXPECT_EQ(error_of<platform::ValueError>([&] { model_.find_limiting_substrates(kEcoli); }),
              "No results to display for metabolites");
    // The formatted record is still null, yet the message is now about the organism: the history
    // is checked first.
    model_.morvex_results = std::make_shared<MorvexResults>();
    EXPECT_EQ(error_of<platform::ValueError>([&] { model_.find_limiting_substrates(kEcoli); }),
              "No results to display for Escherichia coli");
}

// With pH, the search's steps integrate a copy of the run's pH calculator:
// the run's own records no pH past its last time.
TEST(LimitingSubstrates, ARunWithPHKeepsItsCalculatorOutOfTheSearch) {
    morvex::paths::load_settings();
    test_support::ScopedEnv env;
    env.unset("MORVEX_ROOT");
    MorvexModel model;
    const morvex::mvc::BasicInputs inputs("e_coli_glucose_batch_ph.xlsx", 20.0, 0.5, 0.0001, 0.0001, true, false);
    quietly([&] { model.start_analysis(inputs, {}); });
    ASSERT_TRUE(model.final_formatted_results->ph.contains("pH"));
    ASSERT_TRUE(model.morvex_analysis()->ph_calculator);
    // One step of 0.5 past the end is the first time that a search sharing the run's calculator
    // would have recorded.
    const double next = model.morvex_results->last_time() + 0.5;
    // Shows that the time is unknown before the search, so the same check at the end can be put
    // down to the search alone.
    EXPECT_THROW(model.morvex_analysis()->ph_calculator->ph_value_at(next), platform::KeyError);
    ASSERT_FALSE(model.org_still_growing(kEcoli));
    std::optional<std::vector<morvex::LimitingSubstrateCandidate>> found;
    quietly([&] { found = model.find_limiting_substrates(kEcoli); });
    ASSERT_TRUE(found.has_value());
    // A candidate that restored growth means that steps were really integrated; without them the
    // last check would prove nothing.
    EXPECT_FALSE(found->empty());
    EXPECT_THROW(model.morvex_analysis()->ph_calculator->ph_value_at(next), platform::KeyError);
}
