/*
 * Builds the parameters workbook of a follow-up run from the last values of a run's series. The
 * organisms and environment tables are taken from the current workbook, changed in memory and
 * written together with its other sheets as the final step. Listed metabolites get their new value
 * first, and those the sheet lacks are appended afterwards. For a run with pH, the acids' series
 * are first replaced by single points holding their totals, so that the same two steps serve both
 * kinds of run.
 */
#include "morvex/results/generate_parameters_from_results.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "morvex/modules/ph_module/ph_calculator.h"
#include "morvex/parameter_setup/convert_value.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook_writer.h"

namespace morvex {

namespace {

using platform::Cell;
using platform::Table;

const char* const ORGANISMS_SHEET = "organisms";
const char* const ENVIRONMENT_SHEET = "environment";
const char* const PH_SHEET = "ph";
const char* const METABOLITE = "Metabolite";
const char* const CONCENTRATION = "Initial concentration (mmol/L)";

// The value of the series' last entry; none for an empty series.
std::optional<double> latest(const TimeSeries& series) {
    if (series.empty()) return std::nullopt;
    return series.value(series.size() - 1);
}

// The name the run knows a row by: the loader reads the cell trimmed.
std::optional<std::string> run_name(const Cell& cell) {
    // A cell that is not text has no name, so its row matches no series and keeps its values.
    if (!cell.is_text()) return std::nullopt;
    return trim_cell_text(cell.as_text());
}

void set_latest(Table& sheet, const SeriesMap& series, const char* key_column, const char* value_column) {
    // With nothing to set, the function leaves before the key column is looked up, so a table
    // without rows is not required to have it.
    if (sheet.row_count() == 0 || series.empty()) return;
    const std::size_t key = sheet.column(key_column);
    // The value column is needed only once a row matches.
    std::optional<std::size_t> value;
    // Every row is compared, so a name listed in several rows gets the new value in each of them.
    // Only the cell is trimmed; the series' name has to match the trimmed text exactly.
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        const std::optional<std::string> name = run_name(sheet.at(r, key));
        if (!name) continue;
        for (const auto& [id, s] : series) {
            if (*name != id) continue;
            const auto v = latest(s);
            // An empty series has no last value, so the row keeps the concentration it had.
            if (!v) continue;
            if (!value) value = sheet.column(value_column);
            sheet.at(r, *value) = Cell::real(*v);
        }
    }
}

}  // namespace

void set_new_biomass_concentrations(Table& organisms_sheet, const SeriesMap& biomass_concentrations_per_model) {
    set_latest(organisms_sheet, biomass_concentrations_per_model, "Organism Name", "Biomass_concentration (gDW/L)");
}

void set_new_metabolites_concentrations(Table& metabolites_sheet, const SeriesMap& metabolites_concentrations) {
    set_latest(metabolites_sheet, metabolites_concentrations, METABOLITE, CONCENTRATION);
}

Table add_new_metabolites(const Table& metabolites_sheet, const SeriesMap& metabolites_concentrations) {
    if (metabolites_concentrations.empty()) return metabolites_sheet;
    const std::size_t key = metabolites_sheet.column(METABOLITE);
    // The pointers refer to series inside the caller's map, which is not changed while they are in
    // use.
    std::vector<std::pair<std::string, const TimeSeries*>> missing;
    for (const auto& [id, series] : metabolites_concentrations) {
        bool listed = false;
        for (std::size_t r = 0; r < metabolites_sheet.row_count() && !listed; ++r) {
            // A cell without a name gives an empty optional, which never equals an id, so such
            // rows do not count as listing anything.
            listed = run_name(metabolites_sheet.at(r, key)) == id;
        }
        // Leaving out empty series is what allows the last value to be read without a check when
        // the rows are built below.
        if (!listed && !series.empty()) missing.emplace_back(id, &series);
    }
    if (missing.empty()) return metabolites_sheet;

    std::vector<Cell> header = metabolites_sheet.header();
    // Returns the index of a heading and appends the heading when it is missing, so each call may
    // widen the header.
    const auto column_of = [&](const char* name) {
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c].is_text() && header[c].as_text() == name) return c;
        header.push_back(Cell::text(name));
        return header.size() - 1;
    };
    // All four lookups must come before any row is built, because the rows take their width from
    // the finished header. With the headings "Metabolite", "Type", "Note", the concentration is
    // added at 3 and "Target / Source" at 4, while the other two are found at 0 and 1, so the
    // width becomes 5.
    const std::size_t metabolite = column_of(METABOLITE), concentration = column_of(CONCENTRATION),
                      type = column_of("Type"), interest = column_of("Target / Source");
    std::vector<std::vector<Cell>> rows;
    rows.reserve(metabolites_sheet.row_count() + missing.size() + 1);
    rows.push_back(header);
    for (const auto& row : metabolites_sheet.rows()) {
        rows.push_back(row);
        // Existing rows are padded to the new width, so that the added columns exist in every row.
        rows.back().resize(header.size());
    }
    for (const auto& [id, series] : missing) {
        // The row starts with default cells in the full width; columns other than the four set
        // below stay that way.
        std::vector<Cell> row(header.size());
        row[metabolite] = Cell::text(id);
        row[concentration] = Cell::real(series->value(series->size() - 1));
        row[type] = Cell::text("variable");
        row[interest] = Cell::integer(0);
        rows.push_back(std::move(row));
    }
    const std::size_t width = header.size();
    return platform::TableBuilder::build(std::move(rows), width, true, metabolites_sheet.source());
}

void save_new_parameters_file(const std::string& new_params_file_path, const Table& organisms_sheet,
                              const Table& metabolites_sheet, const platform::Workbook& current_params_file_df) {
    std::vector<Table> others;
    std::vector<std::string> names;
    for (const auto& name : current_params_file_df.sheet_names()) {
        // The changed tables take the place of these two, so copying them as well would put each
        // of the names into the list twice.
        if (name == ORGANISMS_SHEET || name == ENVIRONMENT_SHEET) continue;
        names.push_back(name);
        others.push_back(current_params_file_df.table(name));
    }
    std::vector<platform::SheetToWrite> sheets{{ORGANISMS_SHEET, organisms_sheet}, {ENVIRONMENT_SHEET, metabolites_sheet}};
    for (std::size_t i = 0; i < others.size(); ++i) sheets.push_back({names[i], others[i]});
    platform::write_workbook(new_params_file_path, sheets);
}

SeriesMap acid_totals(const SeriesMap& metabolites_concentrations, const Table& ph_sheet, double ph) {
    // The work is done on a copy of the map. Metabolites that the sheet does not list, or whose
    // row is skipped, keep their series as they were.
    SeriesMap totals = metabolites_concentrations;
    const auto metabolite = ph_sheet.find_column(METABOLITE);
    const auto pka = ph_sheet.find_column("pka");
    // Without both columns no acid can be identified, and the concentrations are returned
    // unchanged.
    if (!metabolite || !pka) return totals;
    const double hydrogen = std::pow(10.0, -ph);  // mol/L
    for (std::size_t r = 0; r < ph_sheet.row_count(); ++r) {
        // The cells as the pH module read them: trimmed, a pKa also as text.
        const Cell& id = ph_sheet.at(r, *metabolite);
        if (!id.is_text()) continue;
        double pka_value = 0.0;
        // A pKa that cannot be read as a number only skips its row; errors of other types still
        // leave the function.
        try {
            pka_value = as_real(trim_cell_text(cell_text(ph_sheet.at(r, *pka))));
        } catch (const platform::ValueError&) {
            continue;
        }
        TimeSeries* series = totals.find(trim_cell_text(id.as_text()));
        if (series == nullptr || series->empty()) continue;
        // At the step's end acid and base are at equilibrium (the forward
        // rate, 1e7 per hour, is far above any step's): acid = base [H+] / Ka.
        const double ka = std::pow(10.0, -pka_value);
        // Total = base + acid = base * (1 + [H+] / Ka). At pH 4 and pKa 5 the ratio is 1e-4 / 1e-5
        // = 10, so a base form of 2 mmol/L gives a total of 22. The series shrinks to this one
        // point at its last time, which suffices because later steps read only the last value.
        const double base = series->value(series->size() - 1);
        *series = TimeSeries(Column{series->time(series->size() - 1)}, Column{base * (1.0 + hydrogen / ka)});
    }
    return totals;
}

void generate_parameters_file_from_results(const SeriesMap& biomass_concentrations_per_model,
                                           const SeriesMap& metabolites_concentrations,
                                           const std::string& current_params_file_path,
                                           const std::string& new_params_file_path, const TimeSeries* ph_series) {
    const platform::Workbook current = platform::Workbook::open(current_params_file_path);
    Table organisms = current.table(ORGANISMS_SHEET);
    set_new_biomass_concentrations(organisms, biomass_concentrations_per_model);
    Table environment = current.table(ENVIRONMENT_SHEET);

    // The order of the tests matters: the pointer is checked before it is used, and emptiness
    // before the last index is computed. Only the last value decides, so a series that ends at 0
    // counts as a run without pH even if earlier values were above it.
    const bool with_ph = ph_series && !ph_series->empty() && ph_series->value(ph_series->size() - 1) > 0.0;
    if (!with_ph) {
        set_new_metabolites_concentrations(environment, metabolites_concentrations);
        environment = add_new_metabolites(environment, metabolites_concentrations);
    } else {
        // Without a "ph" sheet there are no pKa values to work with, so the concentrations are
        // used as they are.
        SeriesMap metabolites =
            current.has_sheet(PH_SHEET)
                ? acid_totals(metabolites_concentrations, current.table(PH_SHEET), ph_series->value(ph_series->size() - 1))
                : metabolites_concentrations;
        set_new_metabolites_concentrations(environment, metabolites);
        // The pH module's own hydrogen ion is set where the sheet lists it, never added.
        metabolites.erase(PHCalculator::HYDROGEN_ION);
        environment = add_new_metabolites(environment, metabolites);
    }
    save_new_parameters_file(new_params_file_path, organisms, environment, current);
}

void generate_parameters_file_from_results(const FormattedSimulationResults& results,
                                           const std::string& current_params_file_path,
                                           const std::string& new_params_file_path) {
    // A run's own results key their pH series "pH"; results read back from
    // a workbook key their one series by the run's name.
    const TimeSeries* ph = results.ph.find("pH");
    // With several series and none called "pH", as in a merge of two runs with pH, the pointer
    // stays null and the file is generated as for a run without pH.
    if (!ph && results.ph.size() == 1) ph = &results.ph.item_at(0).second;
    generate_parameters_file_from_results(results.biomass, results.metabolites, current_params_file_path,
                                          new_params_file_path, ph);
}

}  // namespace morvex
