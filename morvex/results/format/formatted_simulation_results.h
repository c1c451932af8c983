#pragma once
// A run's results as named series for plots, comparisons and the plant:
// one series per metabolite, per organism and per organism and reaction,
// and named volume and pH series.
//
// The series of a run's own results are views of the extracted columns
// (no copy), but for an organism missing from some states, whose biomass
// series leaves those times out.

#include <string>

#include "morvex/results/extract/extracted_simulation_results.h"

namespace morvex {

using SeriesMap = platform::OrderedMap<std::string, TimeSeries>;
// Organism to reaction (or flux name) to series.
using FluxSeriesMap = platform::OrderedMap<std::string, SeriesMap>;

struct FormattedSimulationResults {
    SeriesMap metabolites;
    SeriesMap biomass;
    SeriesMap volume;  // one series "Volume" for a run; per run in a comparison
    SeriesMap ph;      // "pH" only when some value is above 0
    FluxSeriesMap fluxes;

    friend bool operator==(const FormattedSimulationResults&, const FormattedSimulationResults&) = default;
};

FormattedSimulationResults format_final_results_for_plots(const ExtractedSimulationResults& extracted_simulation_results);

// Name to series; a name without a value at a time (NaN) has no entry there.
SeriesMap format_final_metabolite_results_for_plots(const ResultColumns& final_metabolite_results);
SeriesMap format_final_biomass_results_for_plots(const ResultColumns& final_biomass_results);
// Exchange reactions first, then internal ones; organisms with internal
// fluxes only after all others.
FluxSeriesMap format_final_fluxes_results_for_plots(const FluxColumns& final_exchange_fluxes_results,
                                                    const FluxColumns& final_internal_fluxes_results);
// Add one flux table into `final_formatted_fluxes_results`; an organism
// with no time points still gets its (empty) entry.
void format_exchange_fluxes_for_plots(const FluxColumns& final_exchange_fluxes_results,
                                      FluxSeriesMap& final_formatted_fluxes_results);
void format_internal_fluxes_for_plots(const FluxColumns& final_internal_fluxes_results,
                                      FluxSeriesMap& final_formatted_fluxes_results);

}  // namespace morvex
