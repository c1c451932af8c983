#pragma once
// One organism's fluxes across compared runs: the names to choose from,
// and the chosen series under "{flux}_{run}". An organism key is the
// organism's name, "_" and its run's name, as the workbook reader keys it.

#include <string>
#include <vector>

#include "morvex/results/format/merge_comparison_results.h"

namespace morvex {

// Flux name to an empty series, in the runs' order of first occurrence.
SeriesMap extract_organism_fluxes_for_comparison(const ComparisonResults& comparison_results,
                                                 const std::string& organism);
// In the runs' order and each run's own flux order, not the selection's.
SeriesMap extract_organism_fluxes_values_for_comparison(const ComparisonResults& comparison_results,
                                                        const std::vector<std::string>& selected_fluxes,
                                                        const std::string& organism);

}  // namespace morvex
