// The day-by-day runner over the bundled rhizosphere community: idle before
// its first day, one 24 h step per later day on the feed list the first day
// started, stopped for good by a medium without volume, and one conversion
// of the whole history at the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "src/utilities/create_exudate_feeds.h"
#include "src/utilities/morvex_incremental_runner.h"
#include "tests/support/captured_output.h"

namespace {

// The macro is wrapped in std::string first so that the + joins text; two plain string literals
// cannot be added.
const std::string kCommunity = std::string(TORVALIN_SOURCE_DIR) + "/data/morvex/rhizosphere_community.xlsx";

morvex::mvc::BasicInputs day_inputs() {
    return morvex::mvc::BasicInputs(platform::Value(kCommunity), platform::Value(24.0),
                                    platform::Value(std::int64_t{24}), platform::Value(0.0001),
                                    platform::Value(0.0001), platform::Value(false), platform::Value(false));
}

morvex::FeedParameters day_feed(int day) {
    // Day d covers hours 24d to 24d + 24, so day 0 is 0 to 24 and day 3 is 72 to 96; feeds of
    // successive days meet without overlapping.
    return sylvara::exudate_feed(24.0 * day, 24.0 * day + 24.0, 1.0, "absolute", 500.0);
}

template <class F>
void quietly(F&& run) {
    // An exception from the run has to come out through this call, because the failed first day is
    // checked by an EXPECT_ANY_THROW around quietly. The captured text is dropped, so nothing here
    // depends on what a run prints.
    test_support::captured_output(std::forward<F>(run));
}

TEST(IncrementalRunner, IdleBeforeTheFirstDay) {
    morvex::MorvexModel model;
    sylvara::IncrementalMorvexRunner runner(model);
    EXPECT_FALSE(runner.current_volume().has_value());
    EXPECT_FALSE(runner.advance_one_day(day_feed(1)));
    // The refused day must not have loaded any parameters either: a feed alone does not begin a
    // run.
    EXPECT_EQ(model.parameters_loader, nullptr);
    EXPECT_EQ(runner.finalize(), nullptr);
    EXPECT_EQ(model.final_formatted_results, nullptr);
}

TEST(IncrementalRunner, DaysOnOneFeedListAndOneConversionAtTheEnd) {
    morvex::MorvexModel model;
    sylvara::IncrementalMorvexRunner runner(model);
    quietly([&] { runner.start_first_day(day_inputs(), day_feed(0)); });
    // The first day records two times, its start and its end.
    EXPECT_EQ(model.morvex_results->times(), (std::vector<double>{0.0, 24.0}));
    ASSERT_TRUE(runner.current_volume().has_value());
    EXPECT_EQ(*runner.current_volume(), model.morvex_results->last().volume());
    // The workbook's own feeds are replaced by the day's.
    ASSERT_EQ(model.parameters_loader->feeds().size(), 1u);
    EXPECT_EQ(model.parameters_loader->feeds()[0], day_feed(0));
    // Held so that the later comparison can tell whether the model still carries this same result
    // object after more days have run.
    const auto first_day = model.final_formatted_results;

    for (int day = 1; day <= 3; ++day) {
        // quietly returns nothing, so the lambda hands the answer out through this variable.
        bool advanced = false;
        quietly([&] { advanced = runner.advance_one_day(day_feed(day)); });
        EXPECT_TRUE(advanced) << day;
    }
    // Each advanced day adds one time, 24 * (day + 1): day 1 adds 48 and day 3 adds 96, which
    // makes five times with the first day's two.
    EXPECT_EQ(model.morvex_results->times(), (std::vector<double>{0.0, 24.0, 48.0, 72.0, 96.0}));
    ASSERT_EQ(model.parameters_loader->feeds().size(), 4u);
    EXPECT_EQ(model.parameters_loader->feeds()[0], day_feed(0));
    EXPECT_EQ(model.parameters_loader->feeds()[3], day_feed(3));
    // The facade's converted results still describe the first day.
    EXPECT_EQ(model.final_formatted_results, first_day);

    const auto results = runner.finalize();
    ASSERT_NE(results, nullptr);
    // The converted object is both returned and stored in the model, replacing the first day's.
    EXPECT_EQ(model.final_formatted_results, results);
    const sylvara::MicroorganismBiomass biomass = sylvara::IncrementalMorvexRunner::biomass_of(*results);
    ASSERT_EQ(biomass.keys(), (std::vector<std::string>{"Escherichia coli", "Salmonella enterica"}));
    for (const auto& [organism, series] : biomass)
        EXPECT_EQ(series.keys(), (std::vector<double>{0.0, 24.0, 48.0, 72.0, 96.0})) << organism;
}

TEST(IncrementalRunner, AMediumWithoutVolumeStopsForGood) {
    morvex::MorvexModel model;
    sylvara::IncrementalMorvexRunner runner(model);
    quietly([&] { runner.start_first_day(day_inputs(), day_feed(0)); });
    morvex::MorvexResult dry = model.morvex_results->last();
    dry.set_volume(0.0);
    // Assigning under the existing last time overwrites that entry, so the history keeps its two
    // times and only the volume the runner sees next is changed.
    model.morvex_results->insert_or_assign(model.morvex_results->last_time(), dry);
    EXPECT_FALSE(runner.advance_one_day(day_feed(1)));
    EXPECT_TRUE(runner._stopped);
    // The refusal must come before the day's feed is appended or a step is recorded: still one
    // feed and two times.
    EXPECT_EQ(model.parameters_loader->feeds().size(), 1u);
    EXPECT_EQ(model.morvex_results->size(), 2u);
    EXPECT_FALSE(runner.advance_one_day(day_feed(2)));
    // An empty optional does not equal 0.0, so this also shows that a stopped runner still reports
    // a volume.
    EXPECT_EQ(runner.current_volume(), 0.0);
    // Stopped, the history still converts.
    EXPECT_NE(runner.finalize(), nullptr);
}

TEST(IncrementalRunner, AFailedFirstDayLeavesTheRunnerIdle) {
    morvex::MorvexModel model;
    sylvara::IncrementalMorvexRunner runner(model);
    // The numbers are those of day_inputs; only the path differs, so the missing workbook is what
    // makes the start fail.
    const morvex::mvc::BasicInputs missing(platform::Value(std::string(TORVALIN_SOURCE_DIR) + "/absent.xlsx"),
                                           platform::Value(24.0), platform::Value(std::int64_t{24}),
                                           platform::Value(0.0001), platform::Value(0.0001), platform::Value(false),
                                           platform::Value(false));
    EXPECT_ANY_THROW(quietly([&] { runner.start_first_day(missing, day_feed(0)); }));
    // After the throw the runner must look as it did before the call, with no volume to report and
    // nothing to convert.
    EXPECT_FALSE(runner._started);
    EXPECT_FALSE(runner.current_volume().has_value());
    EXPECT_EQ(runner.finalize(), nullptr);
}

}  // namespace
