/*
 * Gathers one organism's fluxes from several compared runs, first as names to choose from, then as
 * the chosen series. Both functions look the organism key up in each run and pass over runs that
 * lack it.
 */
#include "morvex/results/extract_organism_fluxes.h"

#include <unordered_set>

namespace morvex {

SeriesMap extract_organism_fluxes_for_comparison(const ComparisonResults& comparison_results,
                                                 const std::string& organism) {
    SeriesMap out;
    for (const auto& [run, results] : comparison_results)
        if (const SeriesMap* fluxes = results.fluxes.find(organism))
            for (const auto& [name, unused] : *fluxes) out.try_insert(name, TimeSeries());
    return out;
}

SeriesMap extract_organism_fluxes_values_for_comparison(const ComparisonResults& comparison_results,
                                                        const std::vector<std::string>& selected_fluxes,
                                                        const std::string& organism) {
    const std::unordered_set<std::string> selected(selected_fluxes.begin(), selected_fluxes.end());
    // The run's name in the key keeps equal flux names apart: "f" in runs "a" and "b" gives "f_a"
    // and "f_b". A selected name found in no run adds nothing.
    SeriesMap out;
    for (const auto& [run, results] : comparison_results)
        if (const SeriesMap* fluxes = results.fluxes.find(organism))
            for (const auto& [name, series] : *fluxes)
                if (selected.count(name)) out.insert_or_assign(name + "_" + run, series);
    return out;
}

}  // namespace morvex
