#pragma once
// Unit suffixes on the names of result tables, for the results workbook's
// headers. Each function returns a new table over the same columns; its
// argument keeps its plain names.

#include "morvex/results/extract/result_columns.h"

namespace morvex {

inline constexpr const char* BIOMASS_CONCENTRATION_UNIT = " (gDCW/L)";
inline constexpr const char* METABOLITE_CONCENTRATION_UNIT = " (mmol/L)";
inline constexpr const char* FLUX_UNIT = " (mmol/gDCW/h)";

ResultColumns add_units_to_biomass_results(const ResultColumns& biomass_results);
ResultColumns add_units_to_metabolite_results(const ResultColumns& metabolite_results);
// Reaction identifiers only; organism names keep theirs.
FluxColumns add_units_to_fluxes_results(const FluxColumns& fluxes_results);

}  // namespace morvex
