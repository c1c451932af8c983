/*
 * Checks how several runs, held under their run names, are merged into one record, and how the
 * fluxes of one organism are listed or picked across those runs. The helper run() derives each
 * filled series from a number v, so a value in the result tells which run and which quantity it
 * came from. Flux organisms and volumes carry the run name before the merge, whereas biomass names
 * get it appended by the merge: X becomes X_a and X_b.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/results/extract_organism_fluxes.h"
#include "morvex/results/format/merge_comparison_results.h"
#include "platform/core/errors.h"

using morvex::ComparisonResults;
using morvex::FormattedSimulationResults;
using morvex::TimeSeries;

namespace {

TimeSeries series(double v) { return TimeSeries({0.0, 1.0}, {v, v + 1.0}); }

// The offsets keep the quantities apart. With v = 1, biomass starts at 1, volume at 11, pH at 21
// and the fluxes at 101, 201 and so on in the order given.
FormattedSimulationResults run(const std::string& name, double v, bool ph, std::vector<std::string> fluxes) {
    FormattedSimulationResults r;
    r.biomass.insert_or_assign("X", series(v));
    r.metabolites.insert_or_assign("glc", TimeSeries());
    r.metabolites.insert_or_assign("m_" + name, TimeSeries());
    r.volume.insert_or_assign(name, series(v + 10.0));
    if (ph) r.ph.insert_or_assign(name, series(v + 20.0));
    auto& org = r.fluxes["X_" + name];
    for (std::size_t i = 0; i < fluxes.size(); ++i) org.insert_or_assign(fluxes[i], series(v + 100.0 * (i + 1)));
    return r;
}

}  // namespace

TEST(MergeComparison, TwoRunsGiveSeriesKeyedByOrganismAndRunAndTheNamesToChooseFrom) {
    ComparisonResults runs;
    runs.insert_or_assign("a", run("a", 1.0, false, {"f2", "f1"}));
    runs.insert_or_assign("b", run("b", 2.0, true, {"f1", "f3"}));
    const FormattedSimulationResults m = morvex::merge_comparison_results(runs);
    EXPECT_EQ(m.biomass.keys(), (std::vector<std::string>{"X_a", "X_b"}));
    EXPECT_EQ(m.biomass.at("X_b"), series(2.0));
    EXPECT_EQ(m.volume.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m.volume.at("a"), series(11.0));
    EXPECT_EQ(m.ph.keys(), std::vector<std::string>{"b"});  // only the run with pH
    EXPECT_EQ(m.metabolites.keys(), (std::vector<std::string>{"glc", "m_a", "m_b"}));
    EXPECT_TRUE(m.metabolites.at("glc").empty());
    EXPECT_EQ(m.fluxes.keys(), (std::vector<std::string>{"X_a", "X_b"}));

    // X_a exists in run a alone, so f3 from run b is not among the names.
    EXPECT_EQ(morvex::extract_organism_fluxes_for_comparison(runs, "X_a").keys(),
              (std::vector<std::string>{"f2", "f1"}));
    // The run's own flux order, not the selection's.
    const auto chosen = morvex::extract_organism_fluxes_values_for_comparison(runs, {"f1", "f2"}, "X_a");
    EXPECT_EQ(chosen.keys(), (std::vector<std::string>{"f2_a", "f1_a"}));
    // f1 is the second flux of run a, so its series starts at 1 + 200 = 201. Its key is the flux
    // name with the run name appended.
    EXPECT_EQ(chosen.at("f1_a"), series(201.0));
    EXPECT_TRUE(morvex::extract_organism_fluxes_values_for_comparison(runs, {"f1"}, "nobody").empty());
}

TEST(MergeComparison, NoRunsOrNoPhGiveEmptyFieldsAndAVolumeNotUnderItsRunStopsTheMerge) {
    const FormattedSimulationResults none = morvex::merge_comparison_results({});
    EXPECT_EQ(none, FormattedSimulationResults{});
    EXPECT_TRUE(morvex::extract_organism_fluxes_for_comparison({}, "X_a").empty());

    ComparisonResults runs;
    runs.insert_or_assign("a", run("a", 1.0, false, {}));
    EXPECT_TRUE(morvex::merge_comparison_results(runs).ph.empty());
    // This run is stored under "b" but its volume is keyed "other". The merge looks for a volume
    // under the run's own name, and a failed lookup ends it with a KeyError; the run is not
    // silently dropped.
    runs.insert_or_assign("b", run("other", 1.0, false, {}));
    EXPECT_THROW(morvex::merge_comparison_results(runs), platform::KeyError);
}
