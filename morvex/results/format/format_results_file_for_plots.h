#pragma once
// Reading a saved results workbook back into plot series, so a run can be
// shown and compared again without simulating it anew.
//
// Volume and pH are keyed by the workbook's name (its file name without
// ".xlsx") and fluxes by organism name, "_" and that name, so the records
// of several workbooks stay apart when merged. Only the sheets that carry
// series are read; the workbook is opened anew for each sheet and never
// written. Every failure ends the whole read: no partial record.

#include <filesystem>
#include <string>

#include "morvex/results/format/formatted_simulation_results.h"

namespace morvex {

// A series being read: time to value, a later row of the same time winning.
using SeriesDraft = platform::OrderedMap<std::string, platform::OrderedMap<double, double>>;

FormattedSimulationResults format_results_file_for_plots(const std::filesystem::path& results_file_path);

SeriesMap get_metabolites_concentrations(const std::filesystem::path& results_file_path);
SeriesMap get_biomass_concentrations(const std::filesystem::path& results_file_path);
FluxSeriesMap get_fluxes_values(const std::filesystem::path& results_file_path);
SeriesMap get_volume_values(const std::filesystem::path& results_file_path);
SeriesMap get_pH_values(const std::filesystem::path& results_file_path);
// Code name (as written in the flux sheets' names) to organism name.
platform::OrderedMap<std::string, std::string> get_code_name_to_original_name(
    const std::filesystem::path& results_file_path);
// Adds the series of the sheet "{fluxes_type} {code_name}" into
// `all_model_fluxes`; fluxes_type is "External fluxes" or "Internal fluxes".
void extract_fluxes_values(const std::filesystem::path& results_file_path, const std::string& code_name,
                           SeriesDraft& all_model_fluxes, const std::string& fluxes_type);

// The workbook's last path component with every ".xlsx" removed.
std::string results_file_name(const std::filesystem::path& results_file_path);
// A header less the unit suffix the workbook writer puts on its end, trimmed:
// "Strain (A+) (gDCW/L)" is the series "Strain (A+)".
std::string series_name(const std::string& header);

}  // namespace morvex
