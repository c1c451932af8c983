/*
 * Rebuilds result tables under names that carry a unit, using one shared helper for the three
 * kinds of table.
 */
#include "morvex/results/save/add_units.h"

namespace morvex {

namespace {

ResultColumns suffixed(const ResultColumns& table, const char* unit) {
    ResultColumns out;
    out.times = table.times;
    out.size = table.size;
    // Times and size are copied as they are, and columns are inserted in their old order, so just
    // the key changes: "x" with the metabolite unit becomes "x (mmol/L)".
    for (const auto& [name, column] : table.columns) out.columns.insert_or_assign(name + unit, column);
    return out;
}

}  // namespace

ResultColumns add_units_to_biomass_results(const ResultColumns& biomass_results) {
    return suffixed(biomass_results, BIOMASS_CONCENTRATION_UNIT);
}

ResultColumns add_units_to_metabolite_results(const ResultColumns& metabolite_results) {
    return suffixed(metabolite_results, METABOLITE_CONCENTRATION_UNIT);
}

FluxColumns add_units_to_fluxes_results(const FluxColumns& fluxes_results) {
    FluxColumns out;
    for (const auto& [organism, table] : fluxes_results) out.insert_or_assign(organism, suffixed(table, FLUX_UNIT));
    return out;
}

}  // namespace morvex
