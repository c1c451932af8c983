#pragma once
// Several saved runs side by side: complete biomass, volume and pH series
// under "{name}_{run}" (volume and pH under the run's name), and for
// metabolites and fluxes only the names that can be chosen, each with an
// empty series. The runs' own series are shared, not copied.

#include <string>

#include "morvex/results/format/formatted_simulation_results.h"

namespace morvex {

// Run name (the workbook's name without ".xlsx") to its read-back results,
// in the order the runs were given.
using ComparisonResults = platform::OrderedMap<std::string, FormattedSimulationResults>;

// A run whose volume (or non-empty pH) has no series under its own name
// stops the merge with a KeyError naming the run.
FormattedSimulationResults merge_comparison_results(const ComparisonResults& comparison_results);
SeriesMap merge_biomass_results(const ComparisonResults& comparison_results);
SeriesMap merge_volume_results(const ComparisonResults& comparison_results);
SeriesMap merge_ph_results(const ComparisonResults& comparison_results);
SeriesMap get_unique_metabolites(const ComparisonResults& comparison_results);
SeriesMap get_unique_organsims(const ComparisonResults& comparison_results);

}  // namespace morvex
