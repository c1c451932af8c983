/*
 * Pins down how extract_simulation_results turns a history of states over time into column tables
 * and series. Each test builds a small history from literals, extracts it and compares rows, key
 * order or single values. Metabolites and fluxes are dense, with zero in the gaps, whereas biomass
 * and regulatory bounds keep an absence visible. The last tests check that an extracted record no
 * longer follows its history and that add_units changes only the record it is called on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morvex/results/extract/extracted_simulation_results.h"
#include "tests/morvex/results/history_builder.h"

using morvex::ExtractedSimulationResults;
using morvex::ResultColumns;
using results_test::history;
using results_test::Step;

namespace {

using Row = std::vector<std::pair<std::string, double>>;

// Keeps the order in which the table yields its columns, so comparing with a Row checks order as
// well as values. A column without a value at time i is left out of the result and does not appear
// as zero.
Row row_of(const ResultColumns& t, std::size_t i) {
    Row out;
    for (const auto& [name, v] : t.row(i)) out.emplace_back(name, v);
    return out;
}

std::vector<double> times_of(const ResultColumns& t) {
    std::vector<double> out;
    for (std::size_t i = 0; i < t.size; ++i) out.push_back(t.time(i));
    return out;
}

}  // namespace

TEST(SeriesExtraction, MetabolitesHoldEveryNameAtEveryTimeInFirstMetOrderWithZeroInTheGaps) {
    // glc missing at 1; ac first met at 2; a state listing its names in
    // another order than the union.
    auto h = history({{0.0, {{"glc", 5.0}, {"o2", 1.0}}},
                      {1.0, {{"o2", 0.5}}},
                      {2.0, {{"ac", 0.3}, {"o2", 0.25}, {"glc", 4.0}}}});
    const ResultColumns m = morvex::extract_simulation_results(*h).metabolites;
    EXPECT_EQ(times_of(m), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(row_of(m, 0), (Row{{"glc", 5.0}, {"o2", 1.0}, {"ac", 0.0}}));
    EXPECT_EQ(row_of(m, 1), (Row{{"glc", 0.0}, {"o2", 0.5}, {"ac", 0.0}}));
    // The row follows the order of the union, which was settled by time 0 for glc and o2, and not
    // that of the state at 2.0, which lists ac first.
    EXPECT_EQ(row_of(m, 2), (Row{{"glc", 4.0}, {"o2", 0.25}, {"ac", 0.3}}));
}

TEST(SeriesExtraction, BiomassVolumeAndPhAreTakenOverAndAMissingOrganismStaysMissing) {
    // A step is filled by position: time, metabolites, biomass, volume, pH, then regulatory bounds
    // and fluxes per organism. Empty braces hold the place of a field the test does not use, and
    // trailing fields can be left off.
    auto h = history({{0.0, {}, {{"A", 0.1}, {"B", 0.2}}, 1.0, 0.0},
                      {0.5, {}, {{"A", 0.15}}, 1.5, 0.0},
                      {1.25, {}, {{"B", 0.3}, {"A", 0.2}}, 2.0, 0.0}});
    const ExtractedSimulationResults e = morvex::extract_simulation_results(*h);
    EXPECT_EQ(row_of(e.biomass, 1), (Row{{"A", 0.15}}));  // no zero added for B
    // The state at 1.25 lists B before A, yet A comes first because the columns keep the order of
    // time 0.
    EXPECT_EQ(row_of(e.biomass, 2), (Row{{"A", 0.2}, {"B", 0.3}}));
    ASSERT_EQ(e.volume.size(), 3u);
    EXPECT_EQ(e.volume.time(2), 1.25);
    EXPECT_EQ(e.volume.value(1), 1.5);
    for (std::size_t i = 0; i < e.ph.size(); ++i) EXPECT_EQ(e.ph.value(i), 0.0);  // a run without pH
}

TEST(SeriesExtraction, RegulatoryBoundsAreEmptyAtTheStartAndAbsentSpeciesHaveNone) {
    auto with_network = history({{0.0}, {1.0, {}, {}, 1.0, 0.0, {{"s1", {0.0, 1.0}}, {"s2", {2.0, 3.0}}}},
                                 {2.0, {}, {}, 1.0, 0.0, {{"s2", {4.0, 5.0}}}}});
    const auto r = morvex::extract_simulation_results(*with_network).regulatory_network;
    ASSERT_EQ(r.species.keys(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(r.bounds("s1", 0), std::vector<double>{});
    EXPECT_EQ(r.bounds("s2", 0), std::vector<double>{});
    EXPECT_EQ(r.bounds("s1", 1), (std::vector<double>{0.0, 1.0}));
    // s1 has no bounds in the state at 2.0, so its entry there is empty; the pair {0, 1} from time
    // 1 is not carried forward.
    EXPECT_EQ(r.bounds("s1", 2), std::vector<double>{});
    EXPECT_EQ(r.bounds("s2", 2), (std::vector<double>{4.0, 5.0}));

    const auto none = morvex::extract_simulation_results(*history({{0.0}, {1.0}})).regulatory_network;
    // The time points are counted even when no state has any bounds; just the species are empty.
    EXPECT_EQ(none.size, 2u);
    EXPECT_TRUE(none.species.empty());
}

TEST(FluxExtraction, ExchangeFluxesChangeSignAndEveryTimeHoldsEveryReaction) {
    // An organism's entry holds uptakes, secretions and internal fluxes, in that order. The uptake
    // A of 10.0 is extracted as -10.0 and the secretion B of -3.0 as 3.0, while the internal R1
    // keeps its sign.
    auto h = history({{0.0},
                      {1.0, {}, {}, 1.0, 0.0, {}, {{"X", {{"A", 10.0}}, {}, {{"R1", 0.0}}}}},
                      {2.0, {}, {}, 1.0, 0.0, {}, {{"X", {{"Z", 0.0}}, {{"B", -3.0}}, {{"R1", 2.5}}}}}});
    const ExtractedSimulationResults e = morvex::extract_simulation_results(*h);
    const ResultColumns& x = e.exchange_fluxes.at("X");
    EXPECT_EQ(row_of(x, 0), (Row{{"A", 0.0}, {"Z", 0.0}, {"B", 0.0}}));
    EXPECT_EQ(row_of(x, 1), (Row{{"A", -10.0}, {"Z", 0.0}, {"B", 0.0}}));
    EXPECT_EQ(row_of(x, 2), (Row{{"A", 0.0}, {"Z", 0.0}, {"B", 3.0}}));
    // Changing the sign of a zero uptake, such as Z at time 2, gives -0.0. That compares equal to
    // 0.0 and would get past the row checks above, so the sign bit is looked at separately.
    for (std::size_t i = 0; i < x.size; ++i)
        for (const auto& [id, column] : x.columns)
            if ((*column)[i] == 0.0) {
                EXPECT_FALSE(std::signbit((*column)[i])) << id << " at " << x.time(i);
            }

    const ResultColumns& internal = e.internal_fluxes.at("X");
    EXPECT_EQ(row_of(internal, 0), (Row{{"R1", 0.0}}));  // the fill at the start
    EXPECT_EQ(row_of(internal, 1), (Row{{"R1", 0.0}}));  // the result's own zero
    EXPECT_EQ(row_of(internal, 2), (Row{{"R1", 2.5}}));
}

TEST(FluxExtraction, OrganismsAndReactionsComeInOrderOfFirstAppearanceOnEveryRun) {
    // Within one result uptakes come before secretions; a reaction first
    // met later comes after every earlier one.
    const std::vector<Step> steps = {
        {0.0},
        {1.0, {}, {}, 1.0, 0.0, {},
         {{"Second", {{"u_z", 1.0}, {"u_a", 2.0}}, {{"s_m", -1.0}}, {}}, {"First", {}, {}, {{"r", 1.0}}}}},
        {2.0, {}, {}, 1.0, 0.0, {}, {{"First", {{"u_b", 1.0}}, {}, {}}, {"Second", {{"u_0", 4.0}}, {}, {}}}}};
    const ExtractedSimulationResults first = morvex::extract_simulation_results(*history(steps));
    // Second is named before First in the state at 1.0, and that order holds although the state at
    // 2.0 names them the other way round.
    EXPECT_EQ(first.exchange_fluxes.keys(), (std::vector<std::string>{"Second", "First"}));
    // u_z, u_a and s_m are met at time 1 and u_0 only at time 2, so it comes last even though it
    // is an uptake. Sorted names would start with s_m.
    EXPECT_EQ(first.exchange_fluxes.at("Second").columns.keys(), (std::vector<std::string>{"u_z", "u_a", "s_m", "u_0"}));
    // An organism without exchange fluxes is listed over every time.
    EXPECT_EQ(first.exchange_fluxes.at("First").columns.keys(), (std::vector<std::string>{"u_b"}));
    EXPECT_EQ(first.internal_fluxes.keys(), (std::vector<std::string>{"Second", "First"}));
    // Second has no internal reaction in either result, yet it has a table over all three times,
    // with no columns in it.
    EXPECT_EQ(first.internal_fluxes.at("Second").size, 3u);
    EXPECT_TRUE(first.internal_fluxes.at("Second").columns.empty());
    // An order taken from addresses or from hash iteration could differ between equal histories,
    // so five freshly built ones have to give the same record.
    for (int run = 0; run < 5; ++run) EXPECT_EQ(morvex::extract_simulation_results(*history(steps)), first);
}

TEST(Extraction, EmptyAndSinglePointHistories) {
    const ExtractedSimulationResults empty = morvex::extract_simulation_results(*history({}));
    EXPECT_EQ(empty.metabolites.size, 0u);
    EXPECT_TRUE(empty.metabolites.columns.empty());
    EXPECT_TRUE(empty.biomass.columns.empty());
    EXPECT_TRUE(empty.volume.empty());
    EXPECT_TRUE(empty.ph.empty());
    EXPECT_TRUE(empty.regulatory_network.species.empty());
    EXPECT_TRUE(empty.exchange_fluxes.empty());
    EXPECT_TRUE(empty.internal_fluxes.empty());

    const auto one = morvex::extract_simulation_results(*history({{3.5, {{"glc", 1.0}}, {{"A", 0.1}}, 2.0}}));
    // The first time is kept as given and not shifted to zero.
    EXPECT_EQ(times_of(one.metabolites), std::vector<double>{3.5});
    EXPECT_EQ(row_of(one.biomass, 0), (Row{{"A", 0.1}}));
    EXPECT_TRUE(one.exchange_fluxes.empty());  // the start state has no flux results
}

TEST(Extraction, AHistoryThatGrowsAfterwardsLeavesTheExtractedRecordAsItWas) {
    auto h = history({{0.0, {{"glc", 5.0}}, {{"A", 0.1}}}, {1.0, {{"glc", 4.0}}, {{"A", 0.2}}}});
    const ExtractedSimulationResults before = morvex::extract_simulation_results(*h);
    const ExtractedSimulationResults copy = before;
    h->insert_or_assign(2.0, results_test::state_of({2.0, {{"glc", 3.0}, {"ac", 1.0}}, {{"A", 0.3}}}));
    for (int i = 3; i < 40; ++i)  // enough to move every column
        h->insert_or_assign(i, results_test::state_of({0.0, {{"glc", 1.0}}, {{"A", 0.3}}}));
    EXPECT_EQ(before, copy);
    // If the record and its copy shared their columns, a change made through the history would
    // reach both and leave them equal. Sizes and contents are therefore checked against fixed
    // values too.
    EXPECT_EQ(before.metabolites.size, 2u);
    EXPECT_EQ(before.volume.size(), 2u);
    EXPECT_EQ(row_of(before.metabolites, 1), (Row{{"glc", 4.0}}));
}

TEST(Units, AddUnitsSuffixesFourTablesOfACopyAndLeavesTheOriginalPlain) {
    auto h = history({{0.0, {{"glc", 5.0}}, {{"A", 0.12}}, 1.0, 7.0, {}},
                      {2.5, {{"glc", 4.0}}, {{"A", 0.2}}, 1.0, 7.1, {{"s", {0.0, 1.0}}},
                       {{"A", {{"EX_glc", 1.0}}, {}, {{"PGI", 0.5}}}}}});
    const ExtractedSimulationResults original = morvex::extract_simulation_results(*h);
    ExtractedSimulationResults copy = original;
    // The keys are renamed in the object itself, so a copy needs key maps of its own, down to the
    // flux tables nested under each organism. The original's keys are looked at again below for
    // that reason.
    copy.add_units();
    EXPECT_EQ(original.biomass.columns.keys(), std::vector<std::string>{"A"});
    EXPECT_EQ(copy.biomass.columns.keys(), std::vector<std::string>{"A (gDCW/L)"});
    EXPECT_EQ(copy.biomass.row(1).at("A (gDCW/L)"), 0.2);
    EXPECT_EQ(copy.metabolites.columns.keys(), std::vector<std::string>{"glc (mmol/L)"});
    EXPECT_EQ(copy.exchange_fluxes.keys(), std::vector<std::string>{"A"});  // organisms keep their names
    EXPECT_EQ(copy.exchange_fluxes.at("A").columns.keys(), std::vector<std::string>{"EX_glc (mmol/gDCW/h)"});
    EXPECT_EQ(copy.internal_fluxes.at("A").columns.keys(), std::vector<std::string>{"PGI (mmol/gDCW/h)"});
    EXPECT_EQ(copy.volume, original.volume);
    EXPECT_EQ(copy.ph, original.ph);
    EXPECT_EQ(copy.regulatory_network, original.regulatory_network);
    EXPECT_EQ(original.exchange_fluxes.at("A").columns.keys(), std::vector<std::string>{"EX_glc"});

    copy.add_units();  // a second call suffixes again
    // The unit is appended without a look at what the name ends in, so a record that should carry
    // its units once must get exactly one call.
    EXPECT_EQ(copy.biomass.columns.keys(), std::vector<std::string>{"A (gDCW/L) (gDCW/L)"});

    // A history of a single state has no flux tables to rename; metabolites and biomass still get
    // their units.
    ExtractedSimulationResults no_fluxes = morvex::extract_simulation_results(*history({{0.0, {{"g", 1.0}}, {{"B", 1.0}}}}));
    no_fluxes.add_units();
    EXPECT_TRUE(no_fluxes.exchange_fluxes.empty());
    EXPECT_EQ(no_fluxes.metabolites.columns.keys(), std::vector<std::string>{"g (mmol/L)"});
    EXPECT_EQ(no_fluxes.biomass.columns.keys(), std::vector<std::string>{"B (gDCW/L)"});
}
