/*
 * Reads a results workbook back into a results record. load_from_excel insists on the first two
 * sheets and nine columns, and uses defaults or empty series for the rest. Cells pass through
 * whole_of or stored_number, which give a value or none, and the caller decides whether none means
 * a default or an error. In the array sheet the row index is the step, so its time columns are not
 * read. The per-organ maps are not filled by load_from_excel; _parse_topology_sheet reads such a
 * table separately.
 */
#include "src/utilities/load_results_from_excel.h"

#include <cmath>
#include <limits>
#include <optional>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"
#include "src/utilities/export_results_to_excel.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;

namespace {

// A whole number from a cell, dropping any fraction; none for an empty
// cell, a text that is no whole number, or anything else.
std::optional<std::int64_t> whole_of(const Cell& cell) {
    // The fraction is cut toward zero: 12.9 gives 12 and -2.7 gives -2. The bound 9.0e18 lies
    // below the int64 limit of about 9.22e18, so the cast cannot overflow.
    if (cell.is_number()) {
        const double v = cell.as_number();
        if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(v));
    }
    if (cell.is_text()) {
        // Spaces around the number and one leading sign are accepted: " -7 " gives -7, while "7.0"
        // gives none because of its point.
        const std::string& text = cell.as_text();
        std::size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t end = text.size();
        while (end > i && text[end - 1] == ' ') --end;
        std::string digits = text.substr(i, end - i);
        if (digits.empty()) return std::nullopt;
        std::size_t k = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
        // A bare sign has no digits. At most 18 characters, sign included, keep the value below
        // 10^18, so stoll cannot overflow.
        if (k == digits.size() || digits.size() > 18) return std::nullopt;
        for (std::size_t j = k; j < digits.size(); ++j)
            if (digits[j] < '0' || digits[j] > '9') return std::nullopt;
        return std::stoll(digits);
    }
    return std::nullopt;
}

// None lets the callers fall back to their defaults, so a workbook without this sheet still loads.
std::optional<Table> metadata_of(const platform::Workbook& workbook) {
    if (!workbook.has_sheet(SHEET_METADATA)) return std::nullopt;
    return workbook.table(SHEET_METADATA);
}

// The first data row's value of `column`: none when the column or the row
// is missing.
std::optional<Cell> first_value(const Table& table, const char* column) {
    const std::optional<std::size_t> c = table.find_column(column);
    if (!c || table.row_count() == 0) return std::nullopt;
    return table.at(0, *c);
}

// A missing sheet, column or row, or a value that whole_of cannot read, gives 24, the record's own
// default. A readable value below 1 is an error instead, because load_from_excel divides by it.
std::int64_t steps_per_day_of(const std::optional<Table>& metadata, const std::string& file) {
    if (!metadata) return 24;
    const std::optional<Cell> cell = first_value(*metadata, "steps_per_day");
    if (!cell) return 24;
    const std::optional<std::int64_t> value = whole_of(*cell);
    if (!value) return 24;
    if (*value <= 0)
        throw platform::ValueError("The results workbook " + platform::quoted_text(file) + ", sheet '" +
                                   SHEET_METADATA + "': 'steps_per_day' must be at least 1, got " +
                                   platform::int_text(*value));
    return *value;
}

// An absent column is merely left out, whereas a present one without a readable value empties the
// whole map. load_from_excel then takes 0 for each name it does not find.
std::map<std::string, std::int64_t> timing_of(const std::optional<Table>& metadata) {
    std::map<std::string, std::int64_t> out;
    if (!metadata) return out;
    for (const char* name : {"emergence_timestep", "emergence_day", "flowering_timestep", "flowering_day"}) {
        if (!metadata->has_column(name)) continue;
        const std::optional<Cell> cell = first_value(*metadata, name);
        const std::optional<std::int64_t> value = cell ? whole_of(*cell) : std::nullopt;
        // One unreadable value makes the timing as a whole unknown.
        if (!value) return {};
        out[name] = *value;
    }
    return out;
}

// A number cell's value; the writer keeps an infinity as the text "inf" or
// "-inf", so those read back as one. None for anything else.
std::optional<double> stored_number(const Cell& cell) {
    if (cell.is_number()) return cell.as_number();
    if (cell.is_text()) {
        if (cell.as_text() == "inf") return std::numeric_limits<double>::infinity();
        if (cell.as_text() == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// Gives one number per row. An empty cell becomes NaN instead of being skipped, so index i stays
// step i and the columns of one table come out equally long.
std::vector<double> numbers_of(const Table& table, std::size_t column) {
    std::vector<double> out;
    out.reserve(table.row_count());
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const Cell& cell = table.at(r, column);
        if (cell.is_empty()) {
            out.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        const std::optional<double> value = stored_number(cell);
        if (!value)
            throw platform::ValueError(table.source() + ": the cell " + platform::cell_reference(r + 1, column) +
                                       " of " + platform::quoted_text(table.header()[column].str()) +
                                       " must be a number, got " + cell.kind_name() + " " +
                                       platform::quoted_text(cell.str()));
        out.push_back(*value);
    }
    return out;
}

std::vector<double> required_series(const Table& table, const char* column) {
    return numbers_of(table, table.column(column));
}

// The order matters: load_from_excel moves the parsed columns into the record by position, so
// entry 0 must stay the leaf area and entry 8 the exudate.
const char* const REQUIRED_COLUMNS[] = {"total_leaf_area_cm2",  "total_leaf_mass_g", "root_mass_g",
                                        "sucrose_synthesis_gC", "starch_synthesis_gC", "plant_height_cm",
                                        "leaf_biomass_g",       "total_demand",      "exudate_concentration_g_per_L"};

}  // namespace

// Opens the workbook on its own, with the same fallback to 24 and the same error for a value below
// 1 as a full load.
std::int64_t _load_steps_per_day(const fs::path& file_path) {
    const platform::Workbook workbook = platform::Workbook::open(file_path);
    return steps_per_day_of(metadata_of(workbook), file_path.string());
}

// The map may lack some or all of the four names, so check for a name before using its value.
std::map<std::string, std::int64_t> _load_development_timing(const fs::path& file_path) {
    const platform::Workbook workbook = platform::Workbook::open(file_path);
    return timing_of(metadata_of(workbook));
}

// The workbook holds only the four timing values. The thermal series become zeros, one per step,
// as placeholders that keep their length in line with the run.
DevelopmentResults _create_development_results(std::int64_t simulation_length, std::int64_t emergence_timestep,
                                               std::int64_t emergence_day, std::int64_t flowering_timestep,
                                               std::int64_t flowering_day) {
    // A negative length counts as 0; cast to size_t it would ask for an enormous vector.
    const std::vector<double> zeros(static_cast<std::size_t>(std::max<std::int64_t>(simulation_length, 0)), 0.0);
    DevelopmentResults d;
    d.emergence_timestep = emergence_timestep;
    d.emergence_day = emergence_day;
    d.flowering_timestep = flowering_timestep;
    d.flowering_day = flowering_day;
    d.final_mptu = 0.0;
    d.daily_mptu = d.daily_thermal_time = d.cumulative_mptu = d.hourly_mptu = d.cumulative_thermal_time =
        d.thermal_time = d.thermal_cost_heat_stress = zeros;
    return d;
}

// Reverses _build_microorganism_biomass_sheet: each column other than the time columns becomes one
// organism's map from hours to value. No rows or no 'time_steps' column gives an empty result, not
// an error.
MicroorganismBiomass _parse_microorganism_biomass_sheet(const Table& df) {
    MicroorganismBiomass out;
    const std::optional<std::size_t> time_column = df.find_column("time_steps");
    if (df.row_count() == 0 || df.column_count() == 0 || !time_column) return out;
    // A time that is no number is only noted here. It becomes an error below once an organism has
    // a value in that row, so a row without values passes.
    std::vector<std::optional<double>> times(df.row_count());
    for (std::size_t r = 0; r < df.row_count(); ++r) {
        const Cell& cell = df.at(r, *time_column);
        if (cell.is_number()) times[r] = cell.as_number();
    }
    for (std::size_t c = 0; c < df.column_count(); ++c) {
        const std::string name = df.header()[c].str();
        if (c == *time_column || name == "time_steps" || name == "time_days") continue;
        platform::OrderedMap<double, double> series;
        for (std::size_t r = 0; r < df.row_count(); ++r) {
            const Cell& cell = df.at(r, c);
            // Empty means no value at that time; a 0 is a value and is kept.
            if (cell.is_empty()) continue;
            if (!times[r])
                throw platform::ValueError(df.source() + ": the cell " + platform::cell_reference(r + 1, *time_column) +
                                           " of 'time_steps' must be a time in hours for the value of " +
                                           platform::quoted_text(name) + " in its row");
            const std::optional<double> value = stored_number(cell);
            if (!value)
                throw platform::ValueError(df.source() + ": the cell " + platform::cell_reference(r + 1, c) + " of " +
                                           platform::quoted_text(name) + " must be a number, got " +
                                           cell.kind_name() + " " + platform::quoted_text(cell.str()));
            // If a time occurs twice, the lower row's value stays.
            series.insert_or_assign(*times[r], *value);
        }
        if (!series.empty()) out.insert_or_assign(name, std::move(series));
    }
    return out;
}

// Reverses _build_topology_wide_sheet: with the prefix "leaf", the column "leaf_3" gives the
// identifier "3". Columns that do not start with the prefix are passed over, the time columns
// usually among them.
OrganPairs _parse_topology_sheet(const Table& df, const std::string& id_prefix) {
    OrganPairs out;
    const std::optional<std::size_t> time_column = df.find_column("time_steps");
    if (df.row_count() == 0 || !time_column) return out;
    const std::string prefix = id_prefix + "_";
    for (std::size_t c = 0; c < df.column_count(); ++c) {
        const std::string name = df.header()[c].str();
        if (name.rfind(prefix, 0) != 0) continue;
        std::string id = name;
        // Each occurrence of the prefix goes, not just the leading one, so "leaf_leaf_3" also
        // gives "3".
        for (std::size_t at = id.find(prefix); at != std::string::npos; at = id.find(prefix))
            id.erase(at, prefix.size());
        std::vector<std::pair<std::int64_t, double>> pairs;
        for (std::size_t r = 0; r < df.row_count(); ++r) {
            const Cell& cell = df.at(r, c);
            // The wide table writes 0 for an absent value, so a zero counts as absent here. Such
            // cells are skipped before the step is read, so a row of zeros needs no valid step.
            if (cell.is_empty() || (cell.is_number() && cell.as_number() == 0.0)) continue;
            const std::optional<std::int64_t> step = whole_of(df.at(r, *time_column));
            if (!step || !cell.is_number())
                throw platform::ValueError(df.source() + ": the cell " + platform::cell_reference(r + 1, c) + " of " +
                                           platform::quoted_text(name) +
                                           " must be a number in a row with a whole 'time_steps'");
            pairs.emplace_back(*step, cell.as_number());
        }
        // An organ with no value left gets no entry; if two columns reduce to the same identifier,
        // the later one wins.
        if (!pairs.empty()) out[id] = std::move(pairs);
    }
    return out;
}

SylvaraResults load_from_excel(const fs::path& file_path) {
    const platform::Workbook workbook = platform::Workbook::open(file_path);
    const std::string file = file_path.string();
    for (const char* sheet : {SHEET_1D_ARRAYS, SHEET_MICROORGANISM_BIOMASS})
        if (!workbook.has_sheet(sheet))
            throw platform::ValueError("The results workbook " + platform::quoted_text(file) +
                                       " has no sheet '" + sheet + "'");
    const Table arrays = workbook.table(SHEET_1D_ARRAYS);
    const Table organisms = workbook.table(SHEET_MICROORGANISM_BIOMASS);
    const std::optional<Table> metadata = metadata_of(workbook);

    SylvaraResults r;
    std::vector<std::vector<double>> required;
    // The columns come from one table, so the nine vectors have equal length, and n below holds
    // for each of them.
    for (const char* column : REQUIRED_COLUMNS) {
        if (!arrays.has_column(column))
            throw platform::KeyError("The results workbook " + platform::quoted_text(file) + ", sheet '" +
                                     SHEET_1D_ARRAYS + "', has no column " + platform::quoted_text(column));
        required.push_back(required_series(arrays, column));
    }
    r.total_leaf_area = std::move(required[0]);
    r.total_leaf_mass = std::move(required[1]);
    r.root_mass = std::move(required[2]);
    r.sucrose_synthesis = std::move(required[3]);
    r.starch_synthesis = std::move(required[4]);
    r.plant_height = std::move(required[5]);
    r.leaf_biomass = std::move(required[6]);
    r.total_demand = std::move(required[7]);
    r.exudate_concentration = std::move(required[8]);

    const auto n = static_cast<std::int64_t>(r.total_leaf_area.size());
    r.simulation_end = n;
    r.steps_per_day = steps_per_day_of(metadata, file);
    // An hourly run has one step more than it has hours.
    r.simulation_days = r.steps_per_day == 24 ? (n - 1) / 24 : n / r.steps_per_day;
    if (n == 0) r.simulation_days = 0;

    // The above-ground column decides for both: with it, the below-ground one is required; without
    // it, both maps get 0 for each step.
    if (arrays.has_column("above_ground_biomass_g")) {
        if (!arrays.has_column("below_ground_biomass_g"))
            throw platform::KeyError("The results workbook " + platform::quoted_text(file) + ", sheet '" +
                                     SHEET_1D_ARRAYS + "', has 'above_ground_biomass_g' but no column "
                                     "'below_ground_biomass_g'");
        const std::vector<double> above = required_series(arrays, "above_ground_biomass_g");
        const std::vector<double> below = required_series(arrays, "below_ground_biomass_g");
        for (std::int64_t i = 0; i < n; ++i) {
            r.above_ground_biomass.insert_or_assign(i, above[static_cast<std::size_t>(i)]);
            r.below_ground_biomass.insert_or_assign(i, below[static_cast<std::size_t>(i)]);
        }
    } else {
        for (std::int64_t i = 0; i < n; ++i) {
            r.above_ground_biomass.insert_or_assign(i, 0.0);
            r.below_ground_biomass.insert_or_assign(i, 0.0);
        }
    }

    // The kept series, where the workbook has them.
    for (const KeptSeries& k : kept_series_columns())
        if (const std::optional<std::size_t> c = arrays.find_column(k.header)) r.*k.field = numbers_of(arrays, *c);

    const std::map<std::string, std::int64_t> timing = timing_of(metadata);
    // Unknown timing thus reads as step 0 and day 0.
    const auto timing_value = [&](const char* name) {
        const auto it = timing.find(name);
        return it == timing.end() ? std::int64_t{0} : it->second;
    };
    r.development_results =
        _create_development_results(n, timing_value("emergence_timestep"), timing_value("emergence_day"),
                                    timing_value("flowering_timestep"), timing_value("flowering_day"));
    r.microorganism_biomass = _parse_microorganism_biomass_sheet(organisms);
    // The start day stays none when the sheet, the column, the row or a readable whole number is
    // missing.
    if (metadata)
        if (const std::optional<Cell> cell = first_value(*metadata, MORVEX_START_DAY_COLUMN))
            r.morvex_start_day = whole_of(*cell);
    return r;
}

}  // namespace sylvara
