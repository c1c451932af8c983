/*
 * Turns the sheets of a saved results workbook into named time series. The getters for
 * concentrations, volume and pH each read one sheet into a draft that maps time to value, and the
 * draft is then turned into paired time and value columns. Fluxes need the code-name table first,
 * because its codes are part of the flux sheets' names, and both flux sheets of an organism go
 * into one draft before it is finished. Nothing is caught on the way, so an error thrown for one
 * sheet reaches the caller of the whole read.
 */
#include "morvex/results/format/format_results_file_for_plots.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;

// The units the workbook writer appends to its series headers.
constexpr std::array<std::string_view, 5> kUnits = {"(gDCW/L)", "(mmol/L)", "(mmol/gDCW/h)", "(L)", "(h)"};

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string where(const fs::path& path, std::string_view sheet) {
    return "sheet '" + std::string(sheet) + "' of '" + path.string() + "'";
}

Table read(const fs::path& path, std::string_view sheet) { return platform::read_sheet(path, sheet); }

// "Time (h)", else "Time"; only a sheet with rows needs one.
std::optional<std::size_t> time_column(const Table& table, const fs::path& path, std::string_view sheet) {
    if (auto c = table.find_column("Time (h)")) return c;
    if (auto c = table.find_column("Time")) return c;
    // An empty result is possible only here, for a sheet without rows. Callers may therefore
    // dereference the result once they know that the table has a row.
    if (table.row_count() == 0) return std::nullopt;
    throw platform::KeyError("No column 'Time (h)' or 'Time' in " + where(path, sheet));
}

// A number, or NaN for an empty cell; any other cell is refused by place.
double number(const Table& table, std::size_t row, std::size_t column, const fs::path& path, std::string_view sheet) {
    const Cell& cell = table.at(row, column);
    // NaN keeps the time point in the series with a gap as its value. Series built straight from a
    // run leave such times out instead, so the two can differ in length.
    if (cell.is_empty()) return std::numeric_limits<double>::quiet_NaN();
    if (cell.is_number()) return cell.as_number();
    // Table rows are counted from 0 below the header, so row + 1 makes room for the header row in
    // the reported place.
    throw platform::ValueError("Cell " + platform::cell_reference(row + 1, column) + " of " + where(path, sheet) +
                               " holds the " + cell.kind_name() + " '" + cell.str() + "', not a number");
}

// Splits each name's map of points into two columns of equal length, where index i of both belongs
// to the same point. A name without points still comes out, as an empty series.
SeriesMap finished(const SeriesDraft& draft) {
    SeriesMap out;
    for (const auto& [name, points] : draft) {
        Column times, values;
        times.reserve(points.size());
        values.reserve(points.size());
        for (const auto& [t, v] : points) {
            times.push_back(t);
            values.push_back(v);
        }
        out.insert_or_assign(name, TimeSeries(std::move(times), std::move(values)));
    }
    return out;
}

// Metabolite and biomass sheets: row by row, every column after the first.
SeriesMap named_series(const fs::path& path, std::string_view sheet) {
    const Table table = read(path, sheet);
    SeriesDraft draft;
    // A sheet without rows gives no series at all, even when its header names some. Leaving here
    // also keeps the dereference on the next line valid.
    if (table.row_count() == 0) return {};
    const std::size_t time = *time_column(table, path, sheet);
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const double t = number(table, r, time, path, sheet);
        // Time is found by its heading but the values are taken by position from column 1, so the
        // sheet is expected to hold its time in column 0.
        for (std::size_t c = 1; c < table.column_count(); ++c)
            draft[series_name(table.header()[c].str())].insert_or_assign(t, number(table, r, c, path, sheet));
    }
    return finished(draft);
}

SeriesMap single_series(const fs::path& path, std::string_view sheet, std::string_view value_header) {
    const Table table = read(path, sheet);
    SeriesDraft draft;
    // The entry is made before the rows are looked at, so a sheet without rows still yields one
    // empty series under the workbook's name. The merge of several runs looks the volume up by
    // that name and would throw if it were absent.
    auto& points = draft[results_file_name(path)];
    if (table.row_count() > 0) {
        const std::size_t time = *time_column(table, path, sheet);
        std::optional<std::size_t> value = table.find_column(value_header);
        // A column headed by the number 0 is accepted as the values, but only when the named
        // heading is missing.
        if (!value) value = table.find_column(Cell::real(0.0));
        if (!value)
            throw platform::KeyError("No column '" + std::string(value_header) + "' (nor one headed 0) in " +
                                     where(path, sheet));
        for (std::size_t r = 0; r < table.row_count(); ++r)
            points.insert_or_assign(number(table, r, time, path, sheet), number(table, r, *value, path, sheet));
    }
    return finished(draft);
}

}  // namespace

std::string results_file_name(const fs::path& results_file_path) {
    // One pass, left to right, as the facade names its compared runs.
    const std::string name = results_file_path.filename().string();
    const std::string_view ext = ".xlsx";
    std::string out;
    std::size_t from = 0;
    // Each round copies the text before a match and jumps past it. For "a.xlsx.b.xlsx" the matches
    // are at 1 and 8, which gives "a" and then ".b", so the result is "a.b". Text that joins up
    // into ".xlsx" through a removal is not searched again.
    for (std::size_t at; (at = name.find(ext, from)) != std::string::npos; from = at + ext.size())
        out.append(name, from, at - from);
    return out.append(name, from);
}

std::string series_name(const std::string& header) {
    std::string name = trimmed(header);
    // At most one unit is removed: "glc (mmol/L) (h)" becomes "glc (mmol/L)". No unit in the list
    // is the ending of another, so the order of the list does not affect the result.
    for (std::string_view unit : kUnits)
        if (name.size() >= unit.size() && std::string_view(name).substr(name.size() - unit.size()) == unit) {
            name.resize(name.size() - unit.size());
            return trimmed(name);
        }
    return name;
}

SeriesMap get_metabolites_concentrations(const fs::path& path) { return named_series(path, "Metabolite concentrations"); }

SeriesMap get_biomass_concentrations(const fs::path& path) { return named_series(path, "Biomass concentrations"); }

SeriesMap get_volume_values(const fs::path& path) { return single_series(path, "Volume", "Volume (L)"); }

SeriesMap get_pH_values(const fs::path& path) { return single_series(path, "pH", "pH"); }

platform::OrderedMap<std::string, std::string> get_code_name_to_original_name(const fs::path& path) {
    const std::string_view sheet = "Model code names";
    const Table table = read(path, sheet);
    platform::OrderedMap<std::string, std::string> codes;
    // Leaving before the column lookups means that a sheet without rows need not have the two
    // headings; the run then has no fluxes.
    if (table.row_count() == 0) return codes;
    const auto column = [&](std::string_view name) {
        if (auto c = table.find_column(name)) return *c;
        throw platform::KeyError("No column '" + std::string(name) + "' in " + where(path, sheet));
    };
    const std::size_t code = column("Code Name");
    const std::size_t original = column("Original Name");
    // When a code appears in several rows, the last row's name is kept.
    for (std::size_t r = 0; r < table.row_count(); ++r)
        codes.insert_or_assign(table.at(r, code).str(), table.at(r, original).str());
    return codes;
}

void extract_fluxes_values(const fs::path& path, const std::string& code_name, SeriesDraft& all_model_fluxes,
                           const std::string& fluxes_type) {
    const std::string sheet = fluxes_type + " " + code_name;
    const Table table = read(path, sheet);
    // This may be empty for a sheet without rows. It is dereferenced only inside the row loop
    // below, which such a sheet never enters, while its headed columns still get empty series.
    const std::optional<std::size_t> time = time_column(table, path, sheet);
    for (std::size_t c = 1; c < table.column_count(); ++c) {
        auto& points = all_model_fluxes[series_name(table.header()[c].str())];
        for (std::size_t r = 0; r < table.row_count(); ++r)
            points.insert_or_assign(number(table, r, *time, path, sheet), number(table, r, c, path, sheet));
    }
}

FluxSeriesMap get_fluxes_values(const fs::path& path) {
    const auto codes = get_code_name_to_original_name(path);
    const std::string run = results_file_name(path);
    FluxSeriesMap out;
    for (const auto& [code, organism] : codes) {
        // One draft takes both sheets, so a flux named in both becomes a single series, and at
        // equal times the value from the internal sheet, read second, replaces the external one.
        SeriesDraft fluxes;
        extract_fluxes_values(path, code, fluxes, "External fluxes");
        extract_fluxes_values(path, code, fluxes, "Internal fluxes");
        // The key is built from the organism's name and not its code, so two codes with the same
        // original name would end as one entry, holding the later code's fluxes.
        out.insert_or_assign(organism + "_" + run, finished(fluxes));
    }
    return out;
}

FormattedSimulationResults format_results_file_for_plots(const fs::path& path) {
    const std::vector<std::string> sheets = platform::read_sheet_names(path);
    FormattedSimulationResults r;
    r.metabolites = get_metabolites_concentrations(path);
    r.biomass = get_biomass_concentrations(path);
    r.fluxes = get_fluxes_values(path);
    r.volume = get_volume_values(path);
    // The pH sheet is optional, unlike the others, which are read without asking. Without it r.ph
    // stays empty, and the merge takes that as a run without pH.
    for (const std::string& sheet : sheets)
        if (sheet == "pH") {
            r.ph = get_pH_values(path);
            break;
        }
    return r;
}

}  // namespace morvex
