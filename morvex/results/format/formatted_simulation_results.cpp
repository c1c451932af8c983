/*
 * Turns the columns extracted from a run into named series. Metabolites and biomass go through one
 * path and fluxes through another, but both build their series with the same helper, which shares
 * the extracted column unless NaN gaps force a filtered copy. Exchange and internal fluxes are
 * added in turn to one map, so the order of the two calls decides which series stays for an
 * identifier in both. A name without values is dropped from metabolites and biomass but keeps an
 * empty series among the fluxes.
 */
#include "morvex/results/format/formatted_simulation_results.h"

#include <cmath>

namespace morvex {

namespace {

// The column as it is when it has a value at every time; else only the
// times that have one.
TimeSeries series_of(const ResultColumns& table, const SharedColumn& column) {
    const std::size_t n = table.size;
    // Counting first shows whether the column can be shared as it is, and otherwise gives the
    // exact size to reserve for the copy.
    std::size_t present = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan((*column)[i])) ++present;
    if (present == n) return TimeSeries(table.times, column, n);
    Column times, values;
    times.reserve(present);
    values.reserve(present);
    // Time and value are pushed together to keep the columns aligned: times 0, 1, 2 with values 5,
    // NaN, 7 become times 0, 2 with values 5, 7.
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan((*column)[i])) {
            times.push_back(table.time(i));
            values.push_back((*column)[i]);
        }
    return TimeSeries(std::move(times), std::move(values));
}

SeriesMap pivot(const ResultColumns& table) {
    SeriesMap out;
    for (const auto& [name, column] : table.columns) {
        TimeSeries s = series_of(table, column);
        // A name with no value at any time is never met by the pivot.
        if (!s.empty()) out.insert_or_assign(name, std::move(s));
    }
    return out;
}

void add_fluxes(const FluxColumns& table, FluxSeriesMap& into) {
    for (const auto& [organism, columns] : table) {
        // The lookup creates the organism's entry, so it has to come before the size check. An
        // entry from an earlier table is extended, not replaced.
        SeriesMap& series = into[organism];
        if (columns.size == 0) continue;
        for (const auto& [id, column] : columns.columns) {
            // Both tables hold every time of the run: an identifier in both
            // ends as the later table's series.
            series.insert_or_assign(id, series_of(columns, column));
        }
    }
}

}  // namespace

SeriesMap format_final_metabolite_results_for_plots(const ResultColumns& final_metabolite_results) {
    return pivot(final_metabolite_results);
}

SeriesMap format_final_biomass_results_for_plots(const ResultColumns& final_biomass_results) {
    return pivot(final_biomass_results);
}

void format_exchange_fluxes_for_plots(const FluxColumns& final_exchange_fluxes_results,
                                      FluxSeriesMap& final_formatted_fluxes_results) {
    add_fluxes(final_exchange_fluxes_results, final_formatted_fluxes_results);
}

void format_internal_fluxes_for_plots(const FluxColumns& final_internal_fluxes_results,
                                      FluxSeriesMap& final_formatted_fluxes_results) {
    add_fluxes(final_internal_fluxes_results, final_formatted_fluxes_results);
}

FluxSeriesMap format_final_fluxes_results_for_plots(const FluxColumns& final_exchange_fluxes_results,
                                                    const FluxColumns& final_internal_fluxes_results) {
    FluxSeriesMap out;
    format_exchange_fluxes_for_plots(final_exchange_fluxes_results, out);
    format_internal_fluxes_for_plots(final_internal_fluxes_results, out);
    return out;
}

FormattedSimulationResults format_final_results_for_plots(const ExtractedSimulationResults& e) {
    FormattedSimulationResults r;
    r.metabolites = format_final_metabolite_results_for_plots(e.metabolites);
    r.biomass = format_final_biomass_results_for_plots(e.biomass);
    // The key is fixed here, whereas the merge of several runs looks the volume up under the run's
    // own name, as results read from a workbook have it.
    r.volume.insert_or_assign("Volume", e.volume);
    r.fluxes = format_final_fluxes_results_for_plots(e.exchange_fluxes, e.internal_fluxes);
    // One value above 0 is enough to keep the whole series, zeros included: 0, 0, 7.1 is stored
    // with all three points. A NaN fails the comparison and does not count.
    for (std::size_t i = 0; i < e.ph.size(); ++i)
        if (e.ph.value(i) > 0.0) {
            r.ph.insert_or_assign("pH", e.ph);
            break;
        }
    return r;
}

}  // namespace morvex
