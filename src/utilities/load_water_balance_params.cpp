/*
 * Turns a YAML file or an .xlsx workbook into one mapping of water balance parameters.
 * load_water_balance_params picks a reader by suffix and passes its result through
 * check_parameters, so both forms meet the same number rules. _load_yaml hands the document on
 * unchanged, while _load_excel looks plant values up by name, reads soil columns by header and
 * nests the soil map inside the outer one. Failures are raised as exceptions.
 */
#include "src/utilities/load_water_balance_params.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"
#include "platform/workbook/workbook.h"
#include "src/utilities/load_weather_data.h"

namespace sylvara {

namespace {

// From the last dot of the last component on, lower-cased; empty when the
// only dots are leading ones (".yml" alone has no suffix).
std::string suffix_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    // The last dot has to come after the first character that is not a dot. In "a.yml" the dot is
    // at 1 and that character at 0, so ".yml" is returned; in ".yml" the dot is at 0 and that
    // character at 1, so the result is empty.
    if (name.find_first_not_of('.') == std::string::npos || dot < name.find_first_not_of('.')) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A cell as a float: numbers as they are, texts that spell a decimal
// number; `where` names the cell in the error. An empty cell is refused: it
// would reach the water balance as NaN.
double cell_float(const platform::Cell& cell, const std::string& where) {
    if (cell.is_empty()) throw platform::ValueError(where + ": the cell is empty, a number is needed");
    // A date is no soil or plant value; its serial day count would pass as one.
    if (cell.is_number() && !cell.is_date()) return cell.as_number();
    if (cell.is_bool()) return cell.as_bool() ? 1.0 : 0.0;
    if (cell.is_text()) {
        double value = 0.0;
        // parse_decimal also accepts "inf" and "nan", so such a text leaves here as a non-finite
        // number and is refused later by check_number.
        if (parse_decimal(cell.as_text(), value)) return value;
    }
    throw platform::ValueError(where + ": could not convert " + (cell.is_date() ? "date" : cell.kind_name()) + " '" +
                               cell.str() + "' to a number");
}

// What each number of the mapping may hold; the layer thickness divides.
enum class Sign { Any, NonNegative, Positive };

struct NumberRule {
    std::string_view key;
    Sign sign;
};
// Checked only when present, so a YAML file may leave these keys out. The two stress values may
// have either sign but must still be finite.
constexpr NumberRule TOP_NUMBERS[] = {{"pltpop", Sign::NonNegative},
                                      {"rwumx", Sign::NonNegative},
                                      {"initial_sw_fraction", Sign::NonNegative},
                                      {"sw_stress_threshold", Sign::Any},
                                      {"sw_stress_k", Sign::Any}};
constexpr NumberRule SOIL_NUMBERS[] = {{"dlayr", Sign::Positive}, {"ds", Sign::NonNegative},
                                       {"ll", Sign::NonNegative},  {"dul", Sign::NonNegative},
                                       {"sat", Sign::NonNegative}, {"swcn", Sign::NonNegative},
                                       {"swcon", Sign::NonNegative}, {"cn", Sign::NonNegative},
                                       {"msalb", Sign::NonNegative}, {"shf", Sign::NonNegative}};

// Refuses a number of the file that is not finite or that its quantity
// cannot take: numbers and texts spelling one are checked; other kinds are
// left to the water module set-up, which names them.
void check_number(const platform::Value& value, Sign sign, const std::string& file, const std::string& key) {
    double number = 0.0;
    if (value.is_number()) {
        number = value.as_real();
    } else if (value.is_none()) {
        // Null is turned into NaN so that the finiteness test below refuses it, while the message
        // still prints the original value.
        number = std::nan("");
    } else if (!(value.is_text() && parse_decimal(value.as_text(), number))) {
        return;
    }
    const char* rule = nullptr;
    // Finiteness comes first because NaN < 0 is false, so the non-negative test alone would let
    // NaN through.
    if (!std::isfinite(number)) rule = "must be a finite number";
    else if (sign == Sign::NonNegative && number < 0) rule = "must not be negative";
    else if (sign == Sign::Positive && !(number > 0)) rule = "must be greater than 0";
    if (rule)
        throw platform::ValueError("The water balance parameter file " + platform::quoted_text(file) + ": '" + key +
                                   "' " + rule + ", got " + value.repr());
}

// The parts of the mapping the water module set-up needs, checked where
// the file can still be named.
void check_parameters(const platform::Value& params, const std::filesystem::path& file_path) {
    const std::string file = file_path.string();
    const std::string named = "The water balance parameter file " + platform::quoted_text(file);
    if (params.is_none()) throw platform::ValueError(named + " is empty");
    if (!params.is_map()) throw platform::ValueError(named + " must hold a mapping, not " + params.type_name());
    for (const NumberRule& rule : TOP_NUMBERS)
        if (const platform::Value* v = params.find(std::string(rule.key)))
            check_number(*v, rule.sign, file, std::string(rule.key));
    // The master file's section may give the soil profile itself, over the
    // file's; a run with none at all is refused when the driver is built.
    const platform::Value* soil = params.find("soil");
    if (soil == nullptr) return;
    if (!soil->is_map())
        throw platform::ValueError(named + ": 'soil' must be a mapping, not " + soil->type_name());
    if (!soil->find("nlayr")) throw platform::KeyError("'soil.nlayr': missing from " + platform::quoted_text(file));
    for (const NumberRule& rule : SOIL_NUMBERS) {
        const std::string key = "soil." + std::string(rule.key);
        const platform::Value* v = soil->find(std::string(rule.key));
        if (v == nullptr) throw platform::KeyError(platform::quoted_text(key) + ": missing from " +
                                                   platform::quoted_text(file));
        // A key may hold one number for the whole profile or a list by layer. List positions count
        // from 0, so a thickness of 0 in the third layer is reported as soil.dlayr[2].
        if (!v->is_list()) {
            check_number(*v, rule.sign, file, key);
            continue;
        }
        for (std::size_t i = 0; i < v->as_list().size(); ++i)
            check_number(v->as_list()[i], rule.sign, file, key + "[" + std::to_string(i) + "]");
    }
}

// Data rows count from 0 below the header, so with a header data row 0 is row 1 for
// cell_reference; without one the numbers agree. header_row must match how the table was opened,
// or errors point one row off.
std::string cell_where(const platform::Table& table, std::size_t data_row, std::size_t column, bool header_row) {
    return table.source() + ", cell " + platform::cell_reference(data_row + (header_row ? 1 : 0), column);
}

}  // namespace

platform::Value load_water_balance_params(const std::filesystem::path& file_path) {
    const std::string ext = suffix_of(file_path);
    platform::Value params;
    if (ext == ".yml" || ext == ".yaml")
        params = _load_yaml(file_path);
    else if (ext == ".xlsx")
        params = _load_excel(file_path);
    else
        throw platform::ValueError("Unsupported water balance params format: '" + ext + "'. Use .yml or .xlsx.");
    check_parameters(params, file_path);
    return params;
}

platform::Value _load_yaml(const std::filesystem::path& file_path) { return platform::load_yaml_file(file_path); }

platform::Value _load_excel(const std::filesystem::path& file_path) {
    const platform::Workbook workbook = platform::Workbook::open(file_path);

    const platform::Table plant_sheet = workbook.table("plant", platform::Header::None);
    // Trimmed name -> row of its last occurrence.
    platform::OrderedMap<std::string, std::size_t> plant;
    if (plant_sheet.column_count() >= 1) {
        for (std::size_t row = 0; row < plant_sheet.row_count(); ++row) {
            const std::string raw = plant_sheet.at(row, 0).str();
            const std::string key = platform::trimmed(raw);
            // A row is kept under whatever name it has, and names that are not looked up below are
            // ignored, so a heading row does no harm.
            if (key.empty() || raw.starts_with('#')) continue;
            // Storing the row instead of the value delays conversion: an unreadable number matters
            // only if its name is looked up and no later row repeats that name.
            plant.insert_or_assign(key, row);
        }
    }
    // The fallback applies only when the name is absent. A name with a blank value cell raises an
    // error instead of quietly taking the default.
    auto plant_value = [&](const std::string& key, double fallback) {
        const std::size_t* row = plant.find(key);
        if (!row) return fallback;
        // A sheet with names only has no column 1 to read, so this raises the error a blank cell
        // would give.
        if (plant_sheet.column_count() < 2)
            throw platform::ValueError(cell_where(plant_sheet, *row, 1, false) + " (" + key +
                                       "): the cell is empty, a number is needed");
        return cell_float(plant_sheet.at(*row, 1), cell_where(plant_sheet, *row, 1, false) + " (" + key + ")");
    };
    const double pltpop = plant_value("pltpop", 3.0);
    const double rwumx = plant_value("rwumx", 0.09);
    const double initial_sw_fraction = plant_value("initial_sw_fraction", 0.7);

    const platform::Table soil_sheet = workbook.table("soil", platform::Header::FirstRow);
    std::vector<std::string> names;
    for (std::size_t column = 0; column < soil_sheet.column_count(); ++column) {
        const platform::Cell& header = soil_sheet.header()[column];
        if (!header.is_text() && !header.is_empty())
            throw platform::ValueError(soil_sheet.source() + ", cell " + platform::cell_reference(0, column) +
                                       ": a column name must be text, found " + header.kind_name() + " '" +
                                       header.str() + "'");
        // Blank headers are kept as empty names so that an index in names is also the column index
        // in the sheet.
        names.push_back(header.is_text() ? platform::trimmed(header.as_text()) : std::string());
    }
    // The layer count is the number of data rows, so three rows give nlayr 3 and three entries in
    // every list built by _col.
    const auto nlayr = static_cast<std::int64_t>(soil_sheet.row_count());

    // These three describe the whole profile with one number each, so they are read from the plant
    // sheet although they end up in the soil mapping.
    const double swcon = plant_value("swcon", 0.75);
    const double cn = plant_value("cn", 75.0);
    const double msalb = plant_value("msalb", 0.09);

    // Builds the list for one soil column, top row first. Names must match exactly, and if a
    // header is repeated the leftmost column is used, unlike plant, where the last row counts.
    auto _col = [&](const std::string& name) {
        std::size_t column = 0;
        while (column < names.size() && names[column] != name) ++column;
        if (column == names.size())
            throw platform::KeyError("Column '" + name + "' not found in " + soil_sheet.source());
        platform::Value::List values;
        for (std::size_t row = 0; row < soil_sheet.row_count(); ++row)
            values.emplace_back(cell_float(soil_sheet.at(row, column), cell_where(soil_sheet, row, column, true) +
                                                                           " (" + name + ")"));
        return platform::Value(std::move(values));
    };

    platform::Value::Map soil;
    soil.insert_or_assign("nlayr", platform::Value(nlayr));
    for (const char* name : {"dlayr", "ds", "ll", "dul", "sat", "swcn"}) soil.insert_or_assign(name, _col(name));
    soil.insert_or_assign("swcon", platform::Value(swcon));
    soil.insert_or_assign("cn", platform::Value(cn));
    soil.insert_or_assign("msalb", platform::Value(msalb));
    soil.insert_or_assign("shf", _col("shf"));

    // sw_stress_threshold and sw_stress_k are not copied from the workbook, so the mapping lacks
    // them in this form even if plant has such rows.
    platform::Value::Map out;
    out.insert_or_assign("pltpop", platform::Value(pltpop));
    out.insert_or_assign("rwumx", platform::Value(rwumx));
    out.insert_or_assign("initial_sw_fraction", platform::Value(initial_sw_fraction));
    out.insert_or_assign("soil", platform::Value(std::move(soil)));
    return platform::Value(std::move(out));
}

}  // namespace sylvara
