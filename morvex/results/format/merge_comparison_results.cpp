/*
 * Combines the results of several runs into one record for comparison. Biomass, volume and pH keep
 * their full series under keys that carry the run's name, while metabolites and fluxes are reduced
 * to a list of names without data. Runs are expected to key their volume and pH by their own name,
 * as the workbook reader does.
 */
#include "morvex/results/format/merge_comparison_results.h"

#include "platform/core/errors.h"

namespace morvex {

namespace {

// The returned reference points into the given map and is valid only as long as that map is.
const TimeSeries& own_series(const SeriesMap& series, const std::string& run, const char* what) {
    if (const TimeSeries* s = series.find(run)) return *s;
    throw platform::KeyError("The results '" + run + "' hold no " + what + " series under their own name");
}

// A template because it is used with both metabolite and flux maps, whose values differ in type;
// only the keys are read. A name met in several runs is entered once.
template <class Map>
void add_names(const Map& names, SeriesMap& into) {
    for (const auto& [name, unused] : names) into.try_insert(name, TimeSeries());
}

}  // namespace

SeriesMap merge_biomass_results(const ComparisonResults& comparison_results) {
    SeriesMap out;
    // The run's name keeps equal organisms apart: "A" in runs "r1" and "r2" gives "A_r1" and
    // "A_r2".
    for (const auto& [run, results] : comparison_results)
        for (const auto& [organism, series] : results.biomass) out.insert_or_assign(organism + "_" + run, series);
    return out;
}

SeriesMap merge_volume_results(const ComparisonResults& comparison_results) {
    SeriesMap out;
    for (const auto& [run, results] : comparison_results)
        out.insert_or_assign(run, own_series(results.volume, run, "volume"));
    return out;
}

SeriesMap merge_ph_results(const ComparisonResults& comparison_results) {
    SeriesMap out;
    // A run without pH is left out, but one that has pH under another key makes the lookup throw.
    for (const auto& [run, results] : comparison_results)
        if (!results.ph.empty()) out.insert_or_assign(run, own_series(results.ph, run, "pH"));
    return out;
}

SeriesMap get_unique_metabolites(const ComparisonResults& comparison_results) {
    SeriesMap out;
    for (const auto& [run, results] : comparison_results) add_names(results.metabolites, out);
    return out;
}

SeriesMap get_unique_organsims(const ComparisonResults& comparison_results) {
    SeriesMap out;
    // Flux keys read from a workbook already end in the run's name, so the same organism in two
    // runs stays two entries here.
    for (const auto& [run, results] : comparison_results) add_names(results.fluxes, out);
    return out;
}

FormattedSimulationResults merge_comparison_results(const ComparisonResults& comparison_results) {
    FormattedSimulationResults merged;
    merged.biomass = merge_biomass_results(comparison_results);
    merged.volume = merge_volume_results(comparison_results);
    merged.metabolites = get_unique_metabolites(comparison_results);
    FluxSeriesMap organisms;
    // Only the keys are carried over, since the merged fluxes need a map of series per organism
    // and not a single series.
    for (const auto& [key, unused] : get_unique_organsims(comparison_results)) organisms.insert_or_assign(key, SeriesMap());
    merged.fluxes = std::move(organisms);
    bool any_ph = false;
    for (const auto& [run, results] : comparison_results) any_ph = any_ph || !results.ph.empty();
    if (any_ph) merged.ph = merge_ph_results(comparison_results);
    return merged;
}

}  // namespace morvex
