/*
 * Checks the screen that names the metabolites whose exhaustion may have ended growth. The screen
 * takes the time the biomass last rose, then keeps the metabolites that are below a threshold at
 * that time and were above it earlier. Hand-made series of five points test the stop time, the two
 * threshold checks and the combined screen one by one. The last test takes the bundled E. coli
 * workbook through loading, simulation and formatting before it applies the same screen.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "morvex/analysis/morvex_analysis.h"
#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "morvex/results/limiting_substrates/get_limiting_metabolite_candidates_for_org.h"
#include "morvex/results/limiting_substrates/limiting_substrate_candidate.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/scoped_env.h"

using morvex::SeriesMap;
using morvex::TimeSeries;

namespace {

// All hand-made series share these times, so a value's position is also its time: the third value
// is the one at 2.0, the stop time used in most checks below.
const std::vector<double> kTimes = {0.0, 1.0, 2.0, 3.0, 4.0};
TimeSeries over_time(std::vector<double> values) { return TimeSeries(kTimes, std::move(values)); }

}  // namespace

TEST(LimitingSubstrates, GrowthStopTimeIsTheLastTimeTheBiomassHadRisen) {
    // What counts is the last rise between neighbours, not the highest value. In the last case the
    // peak of 2.0 is at time 1.0, but 1.5 to 1.8 is a rise again, so the stop is 3.0.
    const std::vector<std::pair<std::vector<double>, std::optional<double>>> cases = {
        {{1.0, 2.0, 3.0, 3.0, 3.0}, 2.0},
        {{1.0, 2.0, 3.0, 3.0, 3.5}, 4.0},  // still rising over the last step
        {{3.0, 2.0, 1.0, 1.0, 0.5}, std::nullopt},
        {{1.0, 1.0, 1.0, 1.0, 1.0}, std::nullopt},
        {{1.0, 2.0, 1.5, 1.8, 1.0}, 3.0},
    };
    for (const auto& [biomass, stop] : cases) EXPECT_EQ(morvex::find_growth_stop_time(over_time(biomass)), stop);
    // With fewer than two points there is no step that could rise, so there is no stop time.
    EXPECT_EQ(morvex::find_growth_stop_time(TimeSeries()), std::nullopt);
    EXPECT_EQ(morvex::find_growth_stop_time(TimeSeries({0.0}, {1.0})), std::nullopt);
}

TEST(LimitingSubstrates, CandidatesRanOutByTheStopAfterHavingBeenPresentBefore) {
    SeriesMap metabolites;
    // Growth stops at 2.0 here, where this one still holds 5.0. That it is gone a step later does
    // not count.
    metabolites.insert_or_assign("still_there_at_stop", over_time({5.0, 5.0, 5.0, 0.0, 0.0}));
    metabolites.insert_or_assign("ran_out", over_time({5.0, 1.0, 0.0, 0.0, 0.0}));
    metabolites.insert_or_assign("never_present", over_time({0.0, 0.0, 0.0, 0.0, 0.0}));
    // It need not be exactly zero at the stop: 1e-6 is below the threshold of 1e-5, and the 1e-3
    // at the start is above it.
    metabolites.insert_or_assign("also_ran_out", over_time({1e-3, 0.0, 1e-6, 0.0, 0.0}));
    const TimeSeries biomass = over_time({1.0, 2.0, 3.0, 3.0, 3.0});
    EXPECT_EQ(morvex::get_limiting_metabolite_candidates_for_org(biomass, metabolites),
              (std::vector<std::string>{"ran_out", "also_ran_out"}));
    // This biomass never rises, so there is no stop time and the answer is an empty list, not an
    // error.
    EXPECT_TRUE(morvex::get_limiting_metabolite_candidates_for_org(over_time({3.0, 2.0, 1.0, 1.0, 1.0}), metabolites)
                    .empty());
    // Added last because it spoils the map for any biomass with a stop: the series ends at 1.0 and
    // has no value at 2.0 to look up.
    metabolites.insert_or_assign("short", TimeSeries({0.0, 1.0}, {1.0, 0.0}));
    EXPECT_THROW(morvex::get_limiting_metabolite_candidates_for_org(biomass, metabolites), platform::KeyError);
}

TEST(LimitingSubstrates, BothThresholdTestsAreStrict) {
    const double t = morvex::CONCENTRATION_THRESHOLD;
    EXPECT_EQ(t, 1e-05);
    EXPECT_FALSE(morvex::is_below_threshold_at_stop(t, 2.0, over_time({1.0, 1.0, 1e-05, 0.0, 0.0})));
    EXPECT_TRUE(morvex::is_below_threshold_at_stop(t, 2.0, over_time({1.0, 1.0, 9e-06, 0.0, 0.0})));
    // The only value above the threshold lies after the stop; one at the
    // threshold before it is not above.
    EXPECT_FALSE(morvex::was_above_threshold_at_any_time_before_stop(t, 2.0, over_time({0.0, 1e-05, 0.0, 5.0, 0.0})));
    // The 5.0 stands at the stop itself, and only times before the stop count.
    EXPECT_FALSE(morvex::was_above_threshold_at_any_time_before_stop(t, 2.0, over_time({0.0, 0.0, 5.0, 0.0, 0.0})));
    EXPECT_TRUE(morvex::was_above_threshold_at_any_time_before_stop(t, 2.0, over_time({0.0, 2e-05, 0.0, 0.0, 0.0})));
}

TEST(LimitingSubstrates, ACandidateJoinsItsCombinationOnceWhenMade) {
    morvex::LimitingSubstrateCandidate two({"glucose", "oxygen"}, 0.5);
    EXPECT_EQ(two.combination_str, "glucose, oxygen");
    EXPECT_EQ(two.growth_rate, 0.5);
    // The text is made in the constructor and does not follow the vector. Code that changes a
    // combination has to make a new candidate to get a matching text.
    two.combination.push_back("nitrogen");
    EXPECT_EQ(two.combination_str, "glucose, oxygen");
    EXPECT_EQ(morvex::LimitingSubstrateCandidate({"glucose"}, 0.1).combination_str, "glucose");
    EXPECT_EQ(morvex::LimitingSubstrateCandidate({}, 0.0).combination_str, "");
}

// On the bundled E. coli batch growth stops when the glucose runs out, and
// the screen names glucose.
TEST(LimitingSubstrates, OnTheBundledEColiBatchGlucoseIsTheCandidate) {
    test_support::ScopedEnv env;
    morvex::paths::load_settings();
    env.unset("MORVEX_ROOT");
    std::unique_ptr<morvex::ParametersLoaderExcel> parameters;
    std::unique_ptr<morvex::ModelsLoader> loader;
    // Both pointers are declared outside the lambda so that they outlive it, and parameters comes
    // first so that it is destroyed after the loader built from it.
    test_support::captured_output([&] {
        parameters = morvex::load_parameters_workbook("e_coli_glucose_batch.xlsx");
        loader = std::make_unique<morvex::ModelsLoader>(*parameters);
        loader->load_models_and_set_constraints();
    });
    morvex::BasicInputs inputs;
    inputs.duration = 200.0;
    inputs.time_step = 0.02;
    morvex::MorvexAnalysis analysis(*loader, inputs);
    std::shared_ptr<morvex::MorvexResults> history;
    test_support::captured_output([&] { history = analysis.run_analysis(); });

    const auto formatted = morvex::format_final_results_for_plots(morvex::extract_simulation_results(*history));
    // An ASSERT, because item_at(0) below needs an organism to be there.
    ASSERT_EQ(formatted.biomass.size(), 1u);
    const TimeSeries& biomass = formatted.biomass.item_at(0).second;
    // Growth has stopped by the end of the run: the screen's precondition.
    ASSERT_LE(biomass.value(biomass.size() - 1), biomass.value(biomass.size() - 2));
    // If the biomass still rose over the last step, the stop would merely be the end of the run
    // and would say nothing about glucose.
    const std::optional<double> stop = morvex::find_growth_stop_time(biomass);
    ASSERT_TRUE(stop.has_value());
    const TimeSeries& glucose = formatted.metabolites.at("glc__D_e");
    EXPECT_LT(glucose.at(*stop), morvex::CONCENTRATION_THRESHOLD);
    EXPECT_EQ(morvex::get_limiting_metabolite_candidates_for_org(biomass, formatted.metabolites),
              std::vector<std::string>{"glc__D_e"});
}
