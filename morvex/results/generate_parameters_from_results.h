#pragma once
// A follow-up parameters workbook that starts where a run ended: a copy of
// the run's workbook with each organism's biomass and each metabolite's
// initial concentration replaced by the run's latest value, and the
// metabolites of the results that the environment sheet lacks appended as
// "variable", neither target nor source. Every other sheet is copied as its
// cell values; sheets "organisms" and "environment" come first.
//
// After a run with pH, the results hold an acid's base form only (the pH
// module keeps the acid form to itself). Written as is, every follow-up
// run would lose the acid form again; so an acid of the workbook's "ph"
// sheet gets its total, base form times (1 + [H+] / Ka) at the run's last
// pH, which the follow-up run splits again at its start. The hydrogen ion
// "h_e" that the pH module adds is not appended to the environment.
//
// Nothing is written unless every sheet has been read and changed; the new
// file replaces an earlier one only once it is complete.

#include <string>

#include "morvex/results/format/formatted_simulation_results.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook.h"

namespace morvex {

// `ph_series`, when given and ending above 0, marks a run with pH.
void generate_parameters_file_from_results(const SeriesMap& biomass_concentrations_per_model,
                                           const SeriesMap& metabolites_concentrations,
                                           const std::string& current_params_file_path,
                                           const std::string& new_params_file_path,
                                           const TimeSeries* ph_series = nullptr);
// The same from a run's formatted results: their biomass, metabolites and pH.
void generate_parameters_file_from_results(const FormattedSimulationResults& results,
                                           const std::string& current_params_file_path,
                                           const std::string& new_params_file_path);

// In place: "Biomass_concentration (gDW/L)" of each row whose
// "Organism Name" is an organism of the results.
void set_new_biomass_concentrations(platform::Table& organisms_sheet,
                                    const SeriesMap& biomass_concentrations_per_model);
// In place: "Initial concentration (mmol/L)" of each row whose "Metabolite"
// is a metabolite of the results.
void set_new_metabolites_concentrations(platform::Table& metabolites_sheet,
                                        const SeriesMap& metabolites_concentrations);
// The sheet with a row per metabolite of the results it does not list; a
// column of the four it needs that the sheet lacks is added at the end.
platform::Table add_new_metabolites(const platform::Table& metabolites_sheet,
                                    const SeriesMap& metabolites_concentrations);
void save_new_parameters_file(const std::string& new_params_file_path, const platform::Table& organisms_sheet,
                              const platform::Table& metabolites_sheet,
                              const platform::Workbook& current_params_file_df);

// The metabolites' series with each acid of the "ph" sheet (columns
// "Metabolite", "pka") at its total of acid and base form at `ph`.
SeriesMap acid_totals(const SeriesMap& metabolites_concentrations, const platform::Table& ph_sheet, double ph);

}  // namespace morvex
