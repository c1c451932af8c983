/*
 * Turns the history's flux columns into one table per organism. Both public functions go through
 * organism_tables, which walks the organisms and hands each column to a conversion: exchange
 * fluxes are negated, internal fluxes copied with their gaps set to 0.
 */
#include "morvex/results/extract/flux_extractors.h"

#include <cmath>

namespace morvex {

namespace {

template <class Convert>
FluxColumns organism_tables(const MorvexResults& h, bool exchange, Convert convert) {
    FluxColumns tables;
    for (const auto& [name, organism] : h.organisms()) {
        ResultColumns table;
        table.times = copy_times(h);
        table.size = h.size();
        for (const auto& [id, column] : exchange ? organism.exchange_fluxes : organism.internal_fluxes)
            table.columns.insert_or_assign(id, convert(column));
        // An organism whose chosen flux map is empty still gets a table, with times but no
        // columns.
        tables.insert_or_assign(name, std::move(table));
    }
    return tables;
}

}  // namespace

FluxColumns get_final_exchange_fluxes_results(const MorvexResults& h) {
    const std::size_t n = h.size();
    return organism_tables(h, true, [n](const Column& column) {
        Column out(n);
        for (std::size_t i = 0; i < n; ++i) {
            // A stored 5 becomes -5 and a stored -2 becomes 2.
            const double v = column[i];
            // NaN (no flux) and either zero become +0.0, never -0.0.
            out[i] = std::isnan(v) || v == 0.0 ? 0.0 : -v;
        }
        return make_column(std::move(out));
    });
}

FluxColumns get_final_internal_fluxes_results(const MorvexResults& h) {
    return organism_tables(h, false, [&h](const Column& column) { return copy_column(h, column, 0.0); });
}

}  // namespace morvex
