/*
 * Checks format_final_results_for_plots, which turns an extracted record into maps from names to
 * time series. Metabolites and biomass are keyed by their names, volume and pH by one fixed name
 * each, and fluxes by organism and then by reaction, with exchange and internal columns joined in
 * one map. The first test extracts its record from a history; the others fill one by hand, or
 * leave it empty, to reach cases such as an organism without times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "morvex/results/format/formatted_simulation_results.h"
#include "tests/morvex/results/history_builder.h"

using morvex::ExtractedSimulationResults;
using morvex::FormattedSimulationResults;
using morvex::TimeSeries;
using results_test::history;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A time without a value yields no pair, so comparing with Points also shows which times a series
// holds.
std::vector<std::pair<double, double>> points(const TimeSeries& s) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < s.size(); ++i) out.emplace_back(s.time(i), s.value(i));
    return out;
}

using Points = std::vector<std::pair<double, double>>;

}  // namespace

TEST(Formatting, ARunBecomesNameMajorSeriesOverTheExtractedColumns) {
    auto h = history({{0.0, {{"glc", 5.0}}, {{"A", 0.1}, {"B", 0.2}}, 1.0},
                      {1.0, {{"glc", 4.0}, {"ac", 1.0}}, {{"A", 0.2}}, 1.5, 0.0, {{"s", {0.0, 1.0}}},
                       {{"A", {{"EX_glc", 1.0}}, {{"EX_ac", -1.0}}, {{"PGI", 0.5}}}}}});
    const ExtractedSimulationResults e = morvex::extract_simulation_results(*h);
    const FormattedSimulationResults f = morvex::format_final_results_for_plots(e);
    EXPECT_EQ(f.metabolites.keys(), (std::vector<std::string>{"glc", "ac"}));
    EXPECT_EQ(points(f.metabolites.at("ac")), (Points{{0.0, 0.0}, {1.0, 1.0}}));
    // B is missing at 1: its series lacks that time, A's has both.
    EXPECT_EQ(points(f.biomass.at("B")), (Points{{0.0, 0.2}}));
    EXPECT_EQ(points(f.biomass.at("A")), (Points{{0.0, 0.1}, {1.0, 0.2}}));
    // Series with a value at every time are the extracted columns, no copy.
    EXPECT_TRUE(f.biomass.at("A").shares_values_with(*e.biomass.columns.at("A")));
    // Because the storage is shared, these columns must be left unchanged once extracted: writing
    // to one would alter the extracted record and the plot series together.
    EXPECT_TRUE(f.metabolites.at("glc").shares_values_with(*e.metabolites.columns.at("glc")));
    EXPECT_TRUE(f.fluxes.at("A").at("PGI").shares_values_with(*e.internal_fluxes.at("A").columns.at("PGI")));
    ASSERT_EQ(f.volume.keys(), std::vector<std::string>{"Volume"});
    EXPECT_EQ(f.volume.at("Volume"), e.volume);
    EXPECT_TRUE(f.ph.empty());
    // Exchange reactions (with their sign changed) before internal ones;
    // the regulatory bounds have no place here.
    EXPECT_EQ(f.fluxes.at("A").keys(), (std::vector<std::string>{"EX_glc", "EX_ac", "PGI"}));
    // EX_glc went into the history as an uptake of 1.0 and EX_ac as a secretion of -1.0.
    // Extraction has already turned them into -1.0 and 1.0, and formatting must not change the
    // sign a second time.
    EXPECT_EQ(points(f.fluxes.at("A").at("EX_glc")), (Points{{0.0, 0.0}, {1.0, -1.0}}));
    EXPECT_EQ(points(f.fluxes.at("A").at("EX_ac")), (Points{{0.0, 0.0}, {1.0, 1.0}}));
}

TEST(Formatting, APhSeriesIsKeptWholeOnlyWhenSomeValueIsAboveZero) {
    struct Case {
        const char* what;
        std::vector<double> ph;
        bool present;
    };
    // NaN compares false with everything, so {NaN, NaN, 0} has no value above zero and gives no
    // entry, while a single 7.0 among NaN is enough to keep the series.
    const std::vector<Case> cases = {
        {"a run without pH", {0.0, 0.0, 0.0}, false},
        {"zero first, positive after", {0.0, 6.5, 6.6}, true},
        {"negative values only", {-1.0, -2.0, -0.5}, false},
        {"not a number", {kNaN, kNaN, 0.0}, false},
        {"one positive among NaN", {kNaN, 7.0, kNaN}, true},
        {"no times", {}, false},
    };
    for (const Case& c : cases) {
        ExtractedSimulationResults e;
        std::vector<double> times;
        for (std::size_t i = 0; i < c.ph.size(); ++i) times.push_back(static_cast<double>(i));
        e.ph = TimeSeries(times, c.ph);
        const FormattedSimulationResults f = morvex::format_final_results_for_plots(e);
        EXPECT_EQ(f.ph.contains("pH"), c.present) << c.what;
        if (c.present) {
            // One case holds NaN, which as a double differs from itself, so this check relies on a
            // TimeSeries equality that is more than a plain comparison of doubles.
            EXPECT_EQ(f.ph.at("pH"), e.ph) << c.what;  // every time, zeros included
        }
        EXPECT_EQ(f.ph.size(), c.present ? 1u : 0u) << c.what;
    }
}

TEST(Formatting, FluxOrganismsWithoutExchangeComeLastAndAnOrganismWithoutTimesKeepsItsEntry) {
    ExtractedSimulationResults e;
    morvex::ResultColumns no_times;  // an organism with no time points
    e.exchange_fluxes.insert_or_assign("Empty", no_times);
    morvex::ResultColumns internal_only;
    // A table made by hand needs its times, its size and its columns to agree: two times, size 2
    // and two values in each column.
    internal_only.times = morvex::make_column({0.0, 1.0});
    internal_only.size = 2;
    internal_only.columns.insert_or_assign("R", morvex::make_column({1.0, 2.0}));
    // The copy takes over times and size, then gets its own reaction. Clearing its columns must
    // leave those of internal_only alone, since R is still expected from there.
    morvex::ResultColumns exchange = internal_only;
    exchange.columns.clear();
    exchange.columns.insert_or_assign("EX", morvex::make_column({0.0, -1.0}));
    e.exchange_fluxes.insert_or_assign("Both", exchange);
    e.internal_fluxes.insert_or_assign("InternalOnly", internal_only);
    e.internal_fluxes.insert_or_assign("Both", internal_only);

    const FormattedSimulationResults f = morvex::format_final_results_for_plots(e);
    // Organisms with an exchange table come first, in the order of that map. The internal map then
    // adds the ones not yet seen, so InternalOnly is last although it was inserted before Both.
    EXPECT_EQ(f.fluxes.keys(), (std::vector<std::string>{"Empty", "Both", "InternalOnly"}));
    EXPECT_TRUE(f.fluxes.at("Empty").empty());
    EXPECT_EQ(f.fluxes.at("Both").keys(), (std::vector<std::string>{"EX", "R"}));
}

TEST(Formatting, AnEmptyRecordGivesEmptySeriesButItsVolumeEntry) {
    const FormattedSimulationResults f = morvex::format_final_results_for_plots(ExtractedSimulationResults{});
    EXPECT_TRUE(f.metabolites.empty());
    EXPECT_TRUE(f.biomass.empty());
    EXPECT_TRUE(f.fluxes.empty());
    EXPECT_TRUE(f.ph.empty());
    // The entry is there even without any data, so code that plots can look up "Volume" without
    // testing for it; "pH" has to be tested for.
    ASSERT_EQ(f.volume.keys(), std::vector<std::string>{"Volume"});
    EXPECT_TRUE(f.volume.at("Volume").empty());
}
