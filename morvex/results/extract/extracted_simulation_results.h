#pragma once
// A finished or running community run as tables, one per quantity, built
// from its history in one call and then only read.
//
// The record owns its columns, apart from the history; they are shared and
// never changed, so a copy of the record is a value copy that costs only
// its maps; `add_units` replaces four tables
// with renamed ones over the same columns and leaves every copy alone.

#include "morvex/results/extract/flux_extractors.h"
#include "morvex/results/extract/series_extractors.h"

namespace morvex {

struct ExtractedSimulationResults {
    ResultColumns metabolites;    // mmol/L; every time holds every metabolite
    ResultColumns biomass;        // gDCW/L, as each state holds it
    TimeSeries volume;            // L
    TimeSeries ph;                // 0.0 at every time of a run without pH
    BoundsColumns regulatory_network;
    FluxColumns exchange_fluxes;  // mmol/gDCW/h; uptake negative
    FluxColumns internal_fluxes;  // mmol/gDCW/h

    // Suffixes the names of biomass, metabolites and both flux tables with
    // their units; a second call suffixes them again.
    void add_units();

    friend bool operator==(const ExtractedSimulationResults&, const ExtractedSimulationResults&) = default;
};

ExtractedSimulationResults extract_simulation_results(const MorvexResults& morvex_results);

}  // namespace morvex
