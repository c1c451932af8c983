#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvex/results/save/add_target_statistics_to_results.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/log_capture.h"
#include "../history_builder.h"

namespace morvex {
namespace {

using platform::Cell;
using platform::Table;
using results_test::history;
using results_test::Step;
using test_support::OrganismFolder;

// A workbook whose environment is `rows` (identifier, initial
// concentration, Target / Source), with no feeds and no effluxes unless a
// test adds them.
class TargetStatisticsTest : public testing::Test {
protected:
    void environment(const std::vector<std::tuple<std::string, double, int>>& rows) {
        auto& p = folder.parameters();
        p.clear_rows("environment").clear_rows("Feeds").clear_rows("Effluxes");
        for (const auto& [id, c, cls] : rows)
            p.add_row("environment", {Cell::text(id), Cell::real(c), Cell::text("variable"), Cell::integer(cls)});
    }
    std::unique_ptr<ParametersLoaderExcel> load() { return folder.load_parameters(); }
    OrganismFolder folder;
};

ExtractedSimulationResults run_of(const std::vector<double>& times, const std::vector<std::vector<std::pair<std::string, double>>>& mets) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < times.size(); ++i) steps.emplace_back(times[i], mets[i], results_test::Fluxes{{"E", 0.1}});
    return extract_simulation_results(*history(steps));
}

std::vector<std::string> texts(const std::vector<Cell>& cells) {
    std::vector<std::string> out;
    for (const Cell& c : cells) out.push_back(c.str());
    return out;
}

// Without feeds or effluxes a yield is the target's final concentration
// over the source's initial one.
TEST_F(TargetStatisticsTest, NoFeedYieldIsFinalOverInitial) {
    environment({{"glc", 10.0, 2}, {"ac", 0.0, 1}, {"o2", 0.25, 0}});
    const auto loader = load();
    const auto r = run_of({0.0, 1.0, 2.0}, {{{"glc", 10.0}, {"ac", 0.0}, {"o2", 0.25}},
                                            {{"glc", 6.0}, {"ac", 3.0}, {"o2", 0.25}},
                                            {{"glc", 1.0}, {"ac", 2.5}, {"o2", 0.25}}});
    const Table t = add_target_statistics_to_results_as_dataframe(*loader, r);
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Identifier", "Final concentration (mmol/L)",
                                                          "Maximum concentration (mmol/L)",
                                                          "Minimum concentration (mmol/L)", "Productivity (mmol/L/h)",
                                                          "glc yield"}));
    ASSERT_EQ(t.row_count(), 1u);
    EXPECT_EQ(t.at(0, 0).as_text(), "ac");
    EXPECT_EQ(t.at(0, 1).as_number(), 2.5);
    EXPECT_EQ(t.at(0, 2).as_number(), 3.0);
    EXPECT_EQ(t.at(0, 3).as_number(), 0.0);
    EXPECT_EQ(t.at(0, 4).as_number(), 1.25);
    EXPECT_EQ(t.at(0, 5).as_number(), 0.25);
}

// Two targets and two sources in environment order; a source that starts
// at 0 with no feed has yield 0; a target the results lack is warned about
// and left out.
TEST_F(TargetStatisticsTest, RowsAndYieldColumnsFollowTheEnvironment) {
    environment({{"t1", 0.0, 1}, {"s1", 4.0, 2}, {"gone", 0.0, 1}, {"t2", 1.0, 1}, {"s2", 0.0, 2}});
    const auto loader = load();
    const auto r = run_of({0.0, 0.5}, {{{"t1", 0.0}, {"s1", 4.0}, {"t2", 1.0}, {"s2", 0.0}},
                                       {{"t1", 2.0}, {"s1", 1.0}, {"t2", 0.5}, {"s2", 0.0}}});
    test_support::LogCapture log;
    const Table t = add_target_statistics_to_results_as_dataframe(*loader, r);
    EXPECT_NE(log.text().find("WARNING : Target metabolite 'gone' not found in the final metabolite results."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(t.column_names().back(), "s2 yield");
    EXPECT_EQ(t.column_names()[5], "s1 yield");
    ASSERT_EQ(t.row_count(), 2u);
    EXPECT_EQ(texts(t.row(0)), (std::vector<std::string>{"t1", "2.0", "2.0", "0.0", "4.0", "0.5", "0.0"}));
    EXPECT_EQ(texts(t.row(1)), (std::vector<std::string>{"t2", "0.5", "1.0", "0.5", "1.0", "0.125", "0.0"}));
}

TEST_F(TargetStatisticsTest, NoTargetNoSourceAndAllMissing) {
    const auto r = run_of({0.0, 1.0}, {{{"a", 1.0}}, {{"a", 2.0}}});
    environment({{"a", 1.0, 2}});
    EXPECT_EQ(add_target_statistics_to_results_as_dataframe(*load(), r).column_count(), 0u);

    environment({{"a", 1.0, 1}});
    Table t = add_target_statistics_to_results_as_dataframe(*load(), r);
    EXPECT_EQ(t.column_count(), 5u);
    EXPECT_EQ(t.row_count(), 1u);

    environment({{"b", 1.0, 1}, {"a", 1.0, 2}});
    test_support::LogCapture log;
    t = add_target_statistics_to_results_as_dataframe(*load(), r);
    EXPECT_EQ(t.column_count(), 5u);
    EXPECT_EQ(t.row_count(), 0u);
}

TEST_F(TargetStatisticsTest, OneTimePointHasProductivityZeroAndInitialYields) {
    environment({{"glc", 8.0, 2}, {"ac", 2.0, 1}});
    const auto r = run_of({0.0}, {{{"glc", 8.0}, {"ac", 2.0}}});
    const Table t = add_target_statistics_to_results_as_dataframe(*load(), r);
    ASSERT_EQ(t.row_count(), 1u);
    EXPECT_EQ(t.at(0, 4).as_number(), 0.0);
    EXPECT_EQ(t.at(0, 5).as_number(), 0.25);
}

// A "starting" feed of 100 ml/l/h of 50 mmol/L over 10 h into 1 L at
// 10 mmol/L: 60 mmol in 2 L at the end, 30 mmol/L. On the two-decimal grid
// of a four-point run (3.33 h) the last 0.01 h would be left out (29.99...).
TEST_F(TargetStatisticsTest, TheReplayReachesTheRunsEndTime) {
    FeedParameters feed("f", 0.0, 10.0, 100.0, "starting");
    feed.metabolite_concentrations().insert_or_assign("glc", 50.0);
    const QuantityMap initial{{"glc", 10.0}};
    const QuantityMap out = calculate_consumed_source_concentrations(10.0, 3.33, {feed}, {}, initial, 1.0);
    EXPECT_NEAR(out.at("glc"), 30.0, 1e-12);
    EXPECT_EQ(initial.at("glc"), 10.0);

    // Through the loader and the run's times.
    environment({{"glc", 10.0, 2}, {"ac", 0.0, 1}});
    auto& p = folder.parameters();
    p.add_row("Feeds", {Cell::text("glucose feed"), Cell::integer(0), Cell::integer(10), Cell::real(100.0),
                        Cell::text("starting"), Cell(), Cell()});
    p.sheet("glucose feed") = Table::with_columns({"Metabolite", "Metabolite concentration (mmol/L)"});
    p.add_row("glucose feed", {Cell::text("glc"), Cell::real(50.0)});
    const auto loader = load();
    const auto r = run_of({0.0, 3.33, 6.66, 10.0}, {{{"glc", 10.0}, {"ac", 0.0}}, {{"glc", 9.0}, {"ac", 1.0}},
                                                    {{"glc", 8.0}, {"ac", 2.0}}, {{"glc", 7.0}, {"ac", 3.0}}});
    const Table t = add_target_statistics_to_results_as_dataframe(*loader, r);
    EXPECT_NEAR(t.at(0, 5).as_number(), 3.0 / 30.0, 1e-15);
}

// The replay takes the run's step on its two-decimal grid: a four-point
// run of 10 h steps by 3.33 h (and a last 0.01 h), not by 10/3 h, which a
// "current" efflux, drawing on the volume it meets, tells apart.
TEST_F(TargetStatisticsTest, TheReplayStepsOnTheRunsTwoDecimalGrid) {
    environment({{"glc", 10.0, 2}, {"ac", 0.0, 1}});
    auto& p = folder.parameters();
    p.add_row("Feeds", {Cell::text("glucose feed"), Cell::integer(0), Cell::integer(10), Cell::real(100.0),
                        Cell::text("starting"), Cell(), Cell()});
    p.sheet("glucose feed") = Table::with_columns({"Metabolite", "Metabolite concentration (mmol/L)"});
    p.add_row("glucose feed", {Cell::text("glc"), Cell::real(50.0)});
    p.add_row("Effluxes", {Cell::text("outflow"), Cell::integer(0), Cell::integer(10), Cell::real(50.0),
                           Cell::text("current")});
    const auto loader = load();
    const auto r = run_of({0.0, 3.33, 6.66, 10.0}, {{{"glc", 10.0}, {"ac", 0.0}}, {{"glc", 9.0}, {"ac", 1.0}},
                                                    {{"glc", 8.0}, {"ac", 2.0}}, {{"glc", 7.0}, {"ac", 3.0}}});
    const Table t = add_target_statistics_to_results_as_dataframe(*loader, r);
    const auto replay = [&](double step) {
        return calculate_consumed_source_concentrations(10.0, step, loader->feeds(), loader->effluxes(),
                                                        {{"glc", 10.0}}, 1.0)
            .at("glc");
    };
    ASSERT_GT(std::abs(replay(3.33) - replay(10.0 / 3.0)), 1e-9);
    EXPECT_NEAR(t.at(0, 5).as_number(), 3.0 / replay(3.33), 1e-15);
}

// From the second step on the efflux of type "current" is measured on the
// volume after the same step's feed.
TEST_F(TargetStatisticsTest, CurrentEffluxAfterTheStepsFeed) {
    FeedParameters feed("f", 0.0, 3.0, 100.0, "starting");
    feed.metabolite_concentrations().insert_or_assign("s", 20.0);
    const EffluxParameters efflux("e", 0.0, 3.0, 100.0, "current");
    const QuantityMap out = calculate_consumed_source_concentrations(3.0, 1.0, {feed}, {efflux}, {{"s", 10.0}}, 1.0);
    // Step 1: 1 L + 0.1 L fed, 0.1 L (of the initial 1 L) drawn off.
    double v = 1.0, c = 10.0;
    c = (c * v + 2.0) / (v + 0.1);
    v = 1.1 - 0.1;
    // Steps 2 and 3: the draw-off is 10 % of the volume after the feed.
    for (int step = 2; step <= 3; ++step) {
        c = (c * v + 2.0) / (v + 0.1);
        v = (v + 0.1) * 0.9;
    }
    EXPECT_NEAR(out.at("s"), c, 1e-12);
}

TEST(CreateTargetStatisticsDf, EmptyListHasTheFixedColumns) {
    const Table t = create_target_statistics_df({});
    EXPECT_EQ(t.column_count(), 5u);
    EXPECT_EQ(t.row_count(), 0u);
}

}  // namespace
}  // namespace morvex
