/*
 * Turns a run's record into tables and writes them to one workbook. export_to_excel builds the
 * three sheets first, then clears old temporaries and hands the tables to the writer. The array
 * sheet has one row per index of equally long series, while the biomass and topology tables take
 * as rows the union of the times in their maps. The loader finds columns by the headers given
 * here, so the two sides must change together.
 */
#include "src/utilities/export_results_to_excel.h"

#include <algorithm>
#include <set>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook_writer.h"

namespace sylvara {

using platform::Cell;
using platform::Table;

// The loader walks this same list, so a changed header makes it miss that series in workbooks
// saved earlier and leave it empty. The list is built on the first call and lives until the
// program ends, which keeps the returned reference valid.
const std::vector<KeptSeries>& kept_series_columns() {
    static const std::vector<KeptSeries> columns = {
        {"pathogen_concentration", &SylvaraResults::pathogen_concentration},
        {"EPS_concentration", &SylvaraResults::EPS_concentration},
        {"pathogen_effect", &SylvaraResults::pathogen_effect},
        {"soil_water_fraction", &SylvaraResults::soil_water_fraction},
        {"ABA_mmol_per_gDW", &SylvaraResults::ABA},
        {"JA_mmol_per_gDW", &SylvaraResults::JA},
        {"SA_mmol_per_gDW", &SylvaraResults::SA},
        {"ET_mmol_per_gDW", &SylvaraResults::ET},
    };
    return columns;
}

Table _build_1d_arrays_sheet(const SylvaraResults& results) {
    const std::size_t n = results.total_leaf_area.size();
    struct Column {
        const char* header;
        const std::vector<double>* values;
    };
    // Columns point into the record instead of copying it. The loader requires all nine of these
    // headers.
    std::vector<Column> series = {
        {"total_leaf_area_cm2", &results.total_leaf_area},   {"total_leaf_mass_g", &results.total_leaf_mass},
        {"root_mass_g", &results.root_mass},                 {"sucrose_synthesis_gC", &results.sucrose_synthesis},
        {"starch_synthesis_gC", &results.starch_synthesis},  {"plant_height_cm", &results.plant_height},
        {"leaf_biomass_g", &results.leaf_biomass},           {"total_demand", &results.total_demand},
        {"exudate_concentration_g_per_L", &results.exudate_concentration},
    };
    std::vector<Column> kept;
    for (const KeptSeries& k : kept_series_columns()) kept.push_back({k.header, &(results.*k.field)});
    // The row loop indexes each series up to n unchecked, so a shorter one would be read past its
    // end and a longer one cut off.
    for (const auto* list : {&series, &kept})
        for (const Column& c : *list)
            if (c.values->size() != n)
                throw platform::ValueError("Cannot export the results: the series " + platform::quoted_text(c.header) +
                                           " has " + platform::int_text(static_cast<std::int64_t>(c.values->size())) +
                                           " values, 'total_leaf_area_cm2' has " +
                                           platform::int_text(static_cast<std::int64_t>(n)));
    if (results.steps_per_day <= 0)
        throw platform::ValueError("Cannot export the results: steps per day must be at least 1, got " +
                                   platform::int_text(results.steps_per_day));

    // Headers and row cells must be appended in the same order: two time columns, nine series, two
    // biomass columns, eight kept series, 21 in all.
    std::vector<std::string> headers = {"time_steps", "time_days"};
    for (const Column& c : series) headers.emplace_back(c.header);
    headers.emplace_back("above_ground_biomass_g");
    headers.emplace_back("below_ground_biomass_g");
    for (const Column& c : kept) headers.emplace_back(c.header);
    Table table = Table::with_columns(headers);
    const double per_day = static_cast<double>(results.steps_per_day);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<Cell> row;
        row.reserve(headers.size());
        row.push_back(Cell::real(static_cast<double>(i)));
        // With 24 steps a day, step 30 gives 30 / 24 = 1.25 days.
        row.push_back(Cell::real(static_cast<double>(i) / per_day));
        for (const Column& c : series) row.push_back(Cell::real((*c.values)[i]));
        const auto step = static_cast<std::int64_t>(i);
        // The biomass maps are keyed by step; where one lacks a step, find gives null and the cell
        // becomes 0, not empty.
        const double* above = results.above_ground_biomass.find(step);
        const double* below = results.below_ground_biomass.find(step);
        row.push_back(Cell::real(above ? *above : 0.0));
        row.push_back(Cell::real(below ? *below : 0.0));
        for (const Column& c : kept) row.push_back(Cell::real((*c.values)[i]));
        table.add_row(std::move(row));
    }
    return table;
}

Table _build_microorganism_biomass_sheet(const MicroorganismBiomass& biomass_dict) {
    std::vector<std::string> headers = {"time_steps", "time_days"};
    std::vector<const platform::OrderedMap<double, double>*> organisms;
    // Organisms need not share their times: one at 0 and 1 h and another at 1 and 2 h give the
    // rows 0, 1 and 2. Times share a row only when the doubles are exactly equal.
    std::set<double> times;
    for (const auto& [name, series] : biomass_dict) {
        // An organism without points gets no column. The two lists grow together, which keeps each
        // name over its own values.
        if (series.empty()) continue;
        headers.push_back(name);
        organisms.push_back(&series);
        for (const auto& point : series) times.insert(point.first);
    }
    Table table = Table::with_columns(headers);
    for (double time : times) {
        std::vector<Cell> row = {Cell::real(time), Cell::real(time / MORVEX_HOURS_PER_DAY)};
        for (const auto* series : organisms) {
            const double* value = series->find(time);
            // Empty rather than 0, so that the loader skips the cell and the organism keeps only
            // the times it had.
            row.push_back(value ? Cell::real(*value) : Cell());
        }
        table.add_row(std::move(row));
    }
    return table;
}

Table _build_metadata_sheet(const SylvaraResults& results) {
    Table table = Table::with_columns({"steps_per_day", "emergence_timestep", "emergence_day", "flowering_timestep",
                                       "flowering_day", MORVEX_START_DAY_COLUMN});
    const DevelopmentResults& d = results.development_results;
    // The loader reads only this first row; an empty start day loads back as none.
    table.add_row({Cell::integer(results.steps_per_day), Cell::integer(d.emergence_timestep),
                   Cell::integer(d.emergence_day), Cell::integer(d.flowering_timestep), Cell::integer(d.flowering_day),
                   results.morvex_start_day ? Cell::integer(*results.morvex_start_day) : Cell()});
    return table;
}

Table _build_development_results_sheet(const SylvaraResults& results) {
    const DevelopmentResults& d = results.development_results;
    Table table = Table::with_columns({"emergence_timestep", "emergence_day", "flowering_timestep", "flowering_day"});
    table.add_row({Cell::integer(d.emergence_timestep), Cell::integer(d.emergence_day),
                   Cell::integer(d.flowering_timestep), Cell::integer(d.flowering_day)});
    return table;
}

Table _build_topology_wide_sheet(const OrganPairs& topology_dict, const std::string& id_prefix,
                                 std::int64_t steps_per_day) {
    if (steps_per_day <= 0)
        throw platform::ValueError("Cannot build the " + platform::quoted_text(id_prefix) +
                                   " table: steps per day must be at least 1, got " + platform::int_text(steps_per_day));
    std::vector<std::string> headers = {"time_steps", "time_days"};
    std::vector<const std::vector<std::pair<std::int64_t, double>>*> organs;
    std::set<std::int64_t> steps;
    for (const auto& [id, pairs] : topology_dict) {
        if (pairs.empty()) continue;
        headers.push_back(id_prefix + "_" + id);
        organs.push_back(&pairs);
        for (const auto& pair : pairs) steps.insert(pair.first);
    }
    Table table = Table::with_columns(headers);
    const std::vector<std::int64_t> ordered(steps.begin(), steps.end());
    std::vector<std::vector<Cell>> rows;
    for (std::int64_t step : ordered) {
        // A step that an organ lacks stays 0, and _parse_topology_sheet drops zeros again.
        std::vector<Cell> row(headers.size(), Cell::real(0.0));
        row[0] = Cell::integer(step);
        row[1] = Cell::real(static_cast<double>(step) / static_cast<double>(steps_per_day));
        rows.push_back(std::move(row));
    }
    for (std::size_t k = 0; k < organs.size(); ++k)
        for (const auto& [step, value] : *organs[k]) {
            // Each step is in the set, so lower_bound finds its exact row: among steps 3, 7 and 9,
            // step 7 gives row 1. The column shift of 2 skips the time columns, and a step
            // repeated within an organ keeps its last value.
            const auto at = std::lower_bound(ordered.begin(), ordered.end(), step) - ordered.begin();
            rows[static_cast<std::size_t>(at)][k + 2] = Cell::real(value);
        }
    for (auto& row : rows) table.add_row(std::move(row));
    return table;
}

void export_to_excel(const SylvaraResults& results, const std::filesystem::path& output_path, std::ostream& out) {
    // The tables are built before the first message or file operation, so a builder that throws
    // leaves an existing workbook as it was.
    const Table arrays = _build_1d_arrays_sheet(results);
    const Table biomass = _build_microorganism_biomass_sheet(results.microorganism_biomass);
    const Table metadata = _build_metadata_sheet(results);
    out << "Writing: " << output_path.string() << '\n';
    // Killed exports leave their half-written workbooks beside this one.
    platform::remove_stale_temporaries(output_path);
    platform::write_workbook(output_path, {{SHEET_1D_ARRAYS, arrays}, {SHEET_MICROORGANISM_BIOMASS, biomass},
                                           {SHEET_METADATA, metadata}});
    out << "Done.\n";
}

}  // namespace sylvara
