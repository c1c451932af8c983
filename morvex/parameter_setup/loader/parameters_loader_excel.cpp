/*
 * Fills the loader's records from the sheets of a parameters workbook. A load takes its sheet name
 * and columns from the settings, reads the table, refuses empty cells in the configured columns,
 * converts the values and stores the record, while a CellPlace follows the reading so that
 * rethrow_with_place can tell where an error arose. The constructor runs the structure check, so a
 * loader comes into being only when that check raised nothing. Regular feeds need a second step,
 * because each one names a further sheet holding its metabolites. Rows stored before a failure
 * stay in the lists.
 */
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/checker/parameters_checker_excel.h"
#include "morvex/parameter_setup/convert_value.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/value.h"

namespace morvex {

namespace {

// A sheet-name setting, or nothing when it is unset or empty.
std::optional<std::string> sheet_name_setting(const std::string& key) {
    // A setting that is present but empty is turned into "nothing", so required_sheet_name answers
    // it with its own message and no sheet with an empty name is looked up.
    auto value = paths::setting(key);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string required_sheet_name(const std::string& key, const std::string& missing_message) {
    const auto name = sheet_name_setting(key);
    if (!name) throw platform::ValueError(missing_message);
    return *name;
}

// Shared by load_feeds and read_feed_metabolites, so an absent feed sheet is reported in the same
// words from both.
[[noreturn]] void throw_missing_feed_sheet(const std::string& feed_name) {
    throw platform::ValueError("The sheet for the following feed is missing in the parameters file : " + feed_name);
}

std::string list_text(const std::vector<std::string>& names) {
    std::string out = "[";
    // The separator goes before every name but the first, so an empty list gives "[]".
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + platform::quoted_text(names[i]);
    return out + "]";
}

// Runs `read` on each data row of a sheet; an error on the way gains the
// workbook, sheet and cell (or row) it met.
template <class Read>
void for_each_sheet_row(const std::string& workbook, const platform::Table& table, const std::string& sheet,
                        Read&& read) {
    // One place serves the whole sheet: each SheetRow gets a pointer to it, and the handler below
    // reads it when `read` throws. Exceptions that are not a platform::Error pass through without
    // a place.
    CellPlace place;
    place.sheet = sheet;
    for (std::size_t i = 0; i < table.row_count(); ++i) {
        try {
            read(SheetRow(table, i, &place));
        } catch (const platform::Error&) {
            rethrow_with_place(workbook, place);
        }
    }
}

// Refuses a row with an empty cell in any of `columns`, with the sheet's own message.
template <class Message>
void require_values(const SheetRow& row, const std::vector<std::string>& columns, Message&& message) {
    // The columns are tried in the order of the setting, so the first empty one in that order is
    // the one reported. The message is built only on failure.
    for (const auto& column : columns)
        if (row.is_empty(column)) throw platform::ValueError(message(column));
}

}  // namespace

ParametersLoaderExcel::ParametersLoaderExcel(const std::string& parameters_file_name)
    : ParametersLoader(parameters_file_name) {
    // Called from the derived constructor's body, where the path is already resolved and
    // create_parameters_checker reaches the override below. If a check throws, construction fails
    // and the caller gets no loader.
    set_up();
}

std::unique_ptr<ParametersChecker> ParametersLoaderExcel::create_parameters_checker() {
    // Uses the path resolved by the base constructor, so the checks and the loads look at the same
    // file.
    return std::make_unique<ParametersCheckerExcel>(parameters_file_path);
}

// --- Simulation sheet ---

void ParametersLoaderExcel::load_simulation_parameters() {
    const std::vector<std::string> possible_solvers = list_values();
    // Whether the solver is read at all depends on this setting: without "solver" among the
    // columns, set_simulation_parameters ends in a KeyError.
    const std::vector<std::string> columns = paths::setting_list("SIMULATION_SHEET_COLUMNS");
    const std::string sheet_name = paths::env("SIMULATION_SHEET_NAME");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);

    platform::OrderedMap<std::string, platform::Cell> simulation_parameters_dict;
    CellPlace place;
    place.sheet = sheet_name;
    // The column names take row 1 of the sheet, so the first data row, index 0 in the table, is
    // row 2. It is set by hand so that an error on a sheet without data rows still names a row.
    place.row_number = 2;
    try {
        for (const auto& column : columns) {
            // Forgets the previous column, so that an error raised before the new cell is reached
            // is not placed at the old one.
            place.column.clear();
            const auto missing = [&] {
                return platform::ValueError("Value for " + column + " missing in Simulation sheet of main parameters file.");
            };
            // Tested inside the loop so that the message can name the column that has no value.
            if (table.row_count() == 0) throw missing();
            const SheetRow row(table, 0, &place);
            const platform::Cell& cell = row.cell(column);
            if (cell.is_empty()) throw missing();
            // The comparison is exact: the cell's text is neither trimmed nor folded, so letter
            // case and stray spaces count. The is_text test comes first, so as_text is reached for
            // text cells only.
            if (column == "solver" &&
                !(cell.is_text() && std::find(possible_solvers.begin(), possible_solvers.end(), cell.as_text()) !=
                                        possible_solvers.end()))
                throw platform::ValueError("Wrong solver value : " + cell.str() +
                                           ". The solver should be one the following values : " +
                                           list_text(possible_solvers) +
                                           ". Please check the value in the Simulation sheet of the parameters file.");
            // The cells are collected first and applied after the loop, so a bad value in a later
            // column leaves the held simulation parameters as they were.
            simulation_parameters_dict.insert_or_assign(column, cell);
        }
    } catch (const platform::Error&) {
        rethrow_with_place(parameters_file_path, place);
    }
    set_simulation_parameters(simulation_parameters_dict);
    logger().debug("Simulation parameters successfully loaded.");
}

void ParametersLoaderExcel::set_simulation_parameters(
    const platform::OrderedMap<std::string, platform::Cell>& simulation_parameters_dict) {
    // Only the solver is taken from the map; the other columns have merely been checked for
    // holding a value.
    const platform::Cell* solver = simulation_parameters_dict.find("solver");
    if (solver == nullptr) throw platform::KeyError("'solver'");
    simulation_parameters().set_solver(get_solver(*solver));
}

Solver ParametersLoaderExcel::get_solver(const std::string& solver_str) {
    for (Solver member : {Solver::GLPK, Solver::CPLEX, Solver::GUROBI})
        if (solver_value(member) == solver_str) return member;
    // A name equal to no member's value gives GLPK without an error. On the way through
    // load_simulation_parameters, the name has already been checked against list_values().
    return Solver::GLPK;
}

Solver ParametersLoaderExcel::get_solver(const platform::Cell& solver) {
    // Without this test a number cell could end up in the silent GLPK fallback of the text
    // overload.
    if (!solver.is_text()) throw platform::TypeError("The solver name passed as argument should be of type str.");
    return get_solver(solver.as_text());
}

// --- environment, organisms, initial volume ---

void ParametersLoaderExcel::load_external_environment_parameters() {
    const std::vector<std::string> columns = paths::setting_list("ENVIRONMENT_SHEET_COLUMNS");
    const std::string sheet_name = required_sheet_name(
        "ENVIRONMENT_SHEET_NAME", "The sheet name for the environment is missing in the main parameters file.");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);
    // Each row is converted completely before emplace_back, so a failing row adds nothing to the
    // list while the rows before it remain.
    for_each_sheet_row(parameters_file_path, table, sheet_name, [&](const SheetRow& row) {
        require_values(row, columns, [](const std::string& column) {
            return "Value for '" + column + "' missing in 'environment' sheet of main parameters file.";
        });
        const std::int64_t n = row.number();
        const std::string identifier =
            convert_value(row.cell("Metabolite"), as_text, "Metabolite", n, sheet_name);
        const double concentration = convert_value(row.cell("Initial concentration (mmol/L)"), as_real,
                                                   "Initial concentration (mmol/L)", n, sheet_name);
        const std::string type = convert_value(row.cell("Type"), as_text, "Type", n, sheet_name);
        const std::int64_t interest_class =
            convert_value(row.cell("Target / Source"), as_integer, "Target / Source", n, sheet_name);
        // All cells are read by now. Should building the record fail, the error belongs to the row
        // as a whole and not to "Target / Source", the last cell read.
        row.clear_column();
        external_environment_parameters().emplace_back(identifier, concentration, type, interest_class);
    });
    logger().debug("External environment parameters successfully loaded.");
}

void ParametersLoaderExcel::load_organism_simulation_parameters() {
    const std::vector<std::string> columns = paths::setting_list("ORGANISMS_SHEET_COLUMNS");
    const std::string sheet_name = required_sheet_name(
        "ORGANISMS_SHEET_NAME", "The sheet name for the organisms is missing in the main parameters file.");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);
    // Remembers where this sheet's rows begin. Loading again appends to the same list, and a
    // search from its start would then take every used organism for a duplicate of itself. An
    // index is kept because an iterator would be invalidated when emplace_back reallocates.
    const std::size_t first_of_sheet = organism_simulation_parameters().size();
    for_each_sheet_row(parameters_file_path, table, sheet_name, [&](const SheetRow& row) {
        // Applies to unused organisms as well: their rows have to be complete and convertible,
        // since `used` is looked at only after all cells have been converted.
        require_values(row, columns, [](const std::string& column) {
            return "Value for " + column + " missing in organisms sheet of main parameters file.";
        });
        const std::int64_t n = row.number();
        const auto text = [&](const char* column) { return convert_value(row.cell(column), as_text, column, n, sheet_name); };
        const auto real = [&](const char* column) { return convert_value(row.cell(column), as_real, column, n, sheet_name); };
        const std::string name = text("Organism Name");
        const double biomass = real("Biomass_concentration (gDW/L)");
        const double growth = real("Growth_rate_max");
        const double death = real("Death_rate");
        const double ngam = real("NGAM (ATPM)");
        const double efflux = real("Efflux factor");
        const bool used = convert_value(row.cell("Used"), as_boolean, "Used", n, sheet_name);
        const std::string model = text("Model file name");
        const std::string constraints = text("Model constraints file name");
        // Two used organisms of one name would each take their share of the
        // medium while the results know only one of them.
        if (used) {
            const auto& loaded = organism_simulation_parameters();
            const auto first = loaded.begin() + static_cast<std::ptrdiff_t>(first_of_sheet);
            // Only used rows clash: a name may appear once as used and again as unused, but a
            // second used row with it throws. Names are compared after convert_value has trimmed
            // them, so a trailing space does not make a name different.
            if (std::any_of(first, loaded.end(), [&](const OrganismParameters& earlier) {
                    return earlier.used() && earlier.organism_name() == name;
                })) {
                // Read for its effect on the place alone: the last cell read was the constraints
                // file name, and the error should point at the organism's name.
                row.cell("Organism Name");
                throw platform::ValueError("The organism '" + name +
                                           "' is used twice in the organisms sheet of main parameters file: each used "
                                           "organism needs a name of its own.");
            }
        }
        row.clear_column();
        organism_simulation_parameters().emplace_back(name, biomass, growth, death, ngam, efflux, used, model,
                                                      constraints);
    });
    logger().debug("Organism parameters successfully loaded.");
}

void ParametersLoaderExcel::load_initial_volume() {
    const std::vector<std::string> columns = paths::setting_list("INITIAL_VOLUME_SHEET_COLUMNS");
    // Calling front() on an empty vector is undefined, so an empty column setting has to be
    // refused before the next line.
    if (columns.empty()) throw platform::IndexError("list index out of range");
    // The first configured column is the one holding the volume; any further ones are not read
    // here.
    const std::string& initial_volume_column = columns.front();
    const std::string sheet_name = required_sheet_name(
        "INITIAL_VOLUME_SHEET_NAME", "The sheet name for the initial volume is missing in the main parameters file.");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);
    const std::string missing =
        "Value for " + initial_volume_column + " missing in Initial volume sheet of main parameters file.";
    CellPlace place;
    place.sheet = sheet_name;
    place.row_number = 2;
    try {
        if (table.row_count() == 0) throw platform::ValueError(missing);
        const SheetRow row(table, 0, &place);
        const platform::Cell& cell = row.cell(initial_volume_column);
        // An empty cell would leave the volume unsettled.
        if (cell.is_empty()) throw platform::ValueError(missing);
        // The conversion goes through the cell's text and picks the double overload, so a cell
        // holding the integral number 2 is accepted as 2.0, which the Cell overload would refuse.
        // The call stays inside the try so that the error for a negative volume gains the cell's
        // place too.
        set_initial_volume(convert_value(cell, as_real, initial_volume_column, 2, sheet_name));
    } catch (const platform::Error&) {
        rethrow_with_place(parameters_file_path, place);
    }
    logger().debug("Initial volume value successfully loaded.");
}

// --- Feeds ---

bool ParametersLoaderExcel::are_exudate_columns_available(const platform::Table& feeds_sheet_dataframe,
                                                          const std::string& exudate_concentration_column,
                                                          const std::string& exudate_name_column,
                                                          const std::string& feeds_sheet_name) {
    std::vector<std::string> missing_columns;
    // Both columns are tested before anything is logged, so a single warning names all that are
    // absent.
    for (const auto* column : {&exudate_concentration_column, &exudate_name_column})
        if (!feeds_sheet_dataframe.has_column(*column)) missing_columns.push_back(*column);
    // An exudate feed needs both its concentration and its name, so lacking just one of the
    // columns is enough to treat all rows as regular feeds.
    if (missing_columns.empty()) return true;
    logger().warning("The following optional exudate column(s) are missing from the '" + feeds_sheet_name +
                     "' sheet : " + list_text(missing_columns) + ". All feeds will be loaded as regular feeds.");
    return false;
}

FeedParameters ParametersLoaderExcel::create_feed_parameters(const SheetRow& row, std::int64_t row_number,
                                                             const std::string& feeds_sheet_name) {
    // The record leaves here without metabolites; load_feeds adds them afterwards from the sheet
    // that bears the feed's name.
    const auto& s = feeds_sheet_name;
    std::string name = convert_value(row.cell("Feed"), as_text, "Feed", row_number, s);
    const double start = convert_value(row.cell("t_start (h)"), as_real, "t_start (h)", row_number, s);
    const double end = convert_value(row.cell("t_end (h)"), as_real, "t_end (h)", row_number, s);
    const double rate = convert_value(row.cell("rate (ml/l/h)"), as_real, "rate (ml/l/h)", row_number, s);
    std::string type = convert_value(row.cell("starting / current"), as_text, "starting / current", row_number, s);
    row.clear_column();
    return FeedParameters(std::move(name), start, end, rate, std::move(type));
}

FeedParameters ParametersLoaderExcel::create_exudate_feed_parameters(const SheetRow& row, std::int64_t row_number,
                                                                     const std::string& feeds_sheet_name,
                                                                     const std::string& exudate_concentration_column,
                                                                     const std::string& exudate_name_column) {
    const auto& s = feeds_sheet_name;
    // The caller recognises an exudate row by its filled concentration cell, so nothing has been
    // established about the name cell yet.
    if (row.is_empty(exudate_name_column))
        throw platform::ValueError("Value for " + exudate_name_column + " column missing in " + s +
                                   " sheet of main parameters file for the exudate feed in row " +
                                   std::to_string(row_number) + ".");
    const std::string exudate_name =
        convert_value(row.cell(exudate_name_column), as_text, exudate_name_column, row_number, s);
    // rfind with position 0 can match at the start only, which makes this a prefix test: "M_x" is
    // refused, "xM_" is not.
    if (exudate_name.rfind("M_", 0) == 0)
        throw platform::ValueError("Exudate name '" + exudate_name + "' should not start with 'M_' in the '" + s +
                                   "' sheet of main parameters file.");
    // convert_value has already trimmed both ends, so this finds inner spaces: " ab " passes as
    // "ab", while "a b" is refused.
    if (exudate_name.find(' ') != std::string::npos)
        throw platform::ValueError("Exudate name '" + exudate_name + "' should not contain spaces in the '" + s +
                                   "' sheet of main parameters file.");
    const double concentration = convert_value(row.cell(exudate_concentration_column), as_real,
                                               exudate_concentration_column, row_number, s);
    // Zero is accepted. NaN would slip through this comparison, but as_real has refused it before.
    if (concentration < 0)
        throw platform::ValueError("Exudate concentration value for '" + exudate_name + "' should be positive in the '" +
                                   s + "' sheet of main parameters file.");
    const double start = convert_value(row.cell("t_start (h)"), as_real, "t_start (h)", row_number, s);
    const double end = convert_value(row.cell("t_end (h)"), as_real, "t_end (h)", row_number, s);
    const double rate = convert_value(row.cell("rate (ml/l/h)"), as_real, "rate (ml/l/h)", row_number, s);
    std::string type = convert_value(row.cell("starting / current"), as_text, "starting / current", row_number, s);
    row.clear_column();
    FeedParameters feed(exudate_name, start, end, rate, std::move(type));
    // An exudate feed is its own single metabolite: name X with concentration 5 gives feed X
    // holding X at 5, and no further sheet is read. The name is copied into the record above, not
    // moved, because it is needed again here.
    feed.metabolite_concentrations().insert_or_assign(exudate_name, concentration);
    return feed;
}

void ParametersLoaderExcel::load_feeds() {
    const std::vector<std::string> columns = paths::setting_list("FEEDS_SHEET_COLUMNS");
    const std::vector<std::string> exudate_columns = paths::setting_list("FEEDS_SHEET_EXUDATE_COLUMNS");
    // The two columns are told apart by position alone, concentration first and name second, so
    // the count must be right before they are indexed.
    if (exudate_columns.size() != 2)
        throw platform::ValueError(
            "FEEDS_SHEET_EXUDATE_COLUMNS should name exactly two columns, the exudate concentration column and the "
            "exudate name column, not " +
            list_text(exudate_columns));
    const std::string& concentration_column = exudate_columns[0];
    const std::string& name_column = exudate_columns[1];
    const std::string sheet_name =
        required_sheet_name("FEEDS_SHEET_NAME", "The sheet name for the feeds is missing in the main parameters file.");

    // One open workbook serves the Feeds sheet and every metabolite sheet.
    const platform::Workbook workbook = platform::Workbook::open(parameters_file_path);
    const platform::Table table = workbook.table(sheet_name);
    // Settled once for the whole sheet, so the warning about absent columns appears once and not
    // for every row.
    const bool exudates = are_exudate_columns_available(table, concentration_column, name_column, sheet_name);
    if (columns.empty()) throw platform::IndexError("list index out of range");
    // The first configured column is taken as the feed name column, the one an exudate row may
    // leave empty because its name comes from `name_column`.
    const std::string& feed_name_column = columns.front();

    // Keeps the metabolites of each feed sheet already read, by feed name, so that a feed listed
    // in several rows has its sheet parsed once.
    MetaboliteSheets metabolite_sheets;
    CellPlace place;
    place.sheet = sheet_name;
    // Written out instead of using for_each_sheet_row, because only part of a row's work may run
    // under this sheet's place; the metabolites are loaded after the handler.
    for (std::size_t i = 0; i < table.row_count(); ++i) {
        std::optional<FeedParameters> feed;
        bool exudate = false;
        try {
            const SheetRow row(table, i, &place);
            const std::int64_t n = row.number();
            // `exudates` has to be tested first, since the concentration column may not exist in
            // the sheet. A filled concentration cell is what makes a row an exudate feed.
            exudate = exudates && !row.is_empty(concentration_column);
            for (const auto& column : columns) {
                if (exudate && column == feed_name_column) continue;
                if (row.is_empty(column))
                    throw platform::ValueError("Value for " + column + " column missing in Feeds sheet of main parameters file.");
            }
            feed = exudate ? create_exudate_feed_parameters(row, n, sheet_name, concentration_column, name_column)
                           : create_feed_parameters(row, n, sheet_name);
            // A regular feed's missing sheet is the fault of its "Feed" cell.
            if (!exudate && !workbook.has_sheet(feed->name())) {
                // create_feed_parameters has cleared the column, so the cell is read again to make
                // the place point at it.
                row.cell("Feed");
                throw_missing_feed_sheet(feed->name());
            }
        } catch (const platform::Error&) {
            rethrow_with_place(parameters_file_path, place);
        }
        // Stays outside the try because row errors in a feed's own sheet already carry their place
        // there, and the handler above would apply the Feeds sheet's place to them. A failure here
        // also comes before push_back, so no feed is stored without its metabolites.
        if (!exudate) load_feed_metabolites(*feed, workbook, metabolite_sheets);
        logger().info("Feed : " + feed->text() + " successfully loaded.");
        feeds().push_back(std::move(*feed));
    }
    logger().debug("Feeds successfully loaded.");
}

void ParametersLoaderExcel::load_feed_metabolites(FeedParameters& feed) {
    // Serves a caller with a single feed: the workbook is opened for this call and the cache
    // starts empty. load_feeds calls the other overload to share both among its rows.
    const platform::Workbook workbook = platform::Workbook::open(parameters_file_path);
    MetaboliteSheets read;
    load_feed_metabolites(feed, workbook, read);
}

void ParametersLoaderExcel::load_feed_metabolites(FeedParameters& feed, const platform::Workbook& workbook,
                                                  MetaboliteSheets& read) {
    // The first feed of a name fills the cache and later ones reuse the entry; the second lookup
    // is needed because the first one returned null.
    const platform::OrderedMap<std::string, double>* metabolites = read.find(feed.name());
    if (metabolites == nullptr) {
        read.insert_or_assign(feed.name(), read_feed_metabolites(feed.name(), workbook));
        metabolites = read.find(feed.name());
    }
    // The values are copied into the feed, so feeds sharing a sheet can be changed independently.
    // A metabolite the feed already holds is replaced, and its others remain.
    for (const auto& [metabolite, concentration] : *metabolites)
        feed.metabolite_concentrations().insert_or_assign(metabolite, concentration);
}

platform::OrderedMap<std::string, double> ParametersLoaderExcel::read_feed_metabolites(
    const std::string& feed_name, const platform::Workbook& workbook) {
    // load_feeds has made this test already; it is repeated for calls through the single-feed
    // overload, which does not.
    if (!workbook.has_sheet(feed_name)) throw_missing_feed_sheet(feed_name);
    const std::vector<std::string> columns = paths::setting_list("FEED_METABOLITES_SHEET_COLUMNS");
    const platform::Table table = workbook.table(feed_name);
    platform::OrderedMap<std::string, double> concentrations;
    for_each_sheet_row(parameters_file_path, table, feed_name, [&](const SheetRow& row) {
        // Feed sheets are not among those whose columns are checked at construction, so presence
        // is tested here before each column is read. The test runs per data row, so a sheet
        // without any gives an empty map.
        for (const auto& column : columns) {
            if (!row.has_column(column)) {
                // An absent column has no cell to point at, so the error is placed at the row.
                row.clear_column();
                throw platform::ValueError("The following column is missing from the " + feed_name +
                                           " sheet : " + column);
            }
            if (row.is_empty(column))
                throw platform::ValueError("Value for " + column + " column missing in " + feed_name +
                                           " sheet of main parameters file.");
        }
        const std::int64_t n = row.number();
        const std::string metabolite = convert_value(row.cell("Metabolite"), as_text, "Metabolite", n, feed_name);
        if (metabolite.rfind("M_", 0) == 0)
            throw platform::ValueError("Metabolite name '" + metabolite + "' should not start with 'M_' in the '" +
                                       feed_name + "' sheet of main parameters file.");
        const double concentration = convert_value(row.cell("Metabolite concentration (mmol/L)"), as_real,
                                                   "Metabolite concentration (mmol/L)", n, feed_name);
        if (concentration < 0)
            throw platform::ValueError("Metabolite concentration value for '" + metabolite +
                                       "' should be positive in the '" + feed_name +
                                       "' sheet of main parameters file.");
        // A metabolite listed twice keeps its last concentration: rows of 2 and 3 give 3. The
        // environment's rows are summed instead, in
        // get_external_metabolites_initial_concentrations.
        concentrations.insert_or_assign(metabolite, concentration);
    });
    return concentrations;
}

// --- Effluxes ---

EffluxParameters ParametersLoaderExcel::create_efflux_parameters(const SheetRow& row, std::int64_t row_number,
                                                                 const std::string& effluxes_sheet_name) {
    const auto& s = effluxes_sheet_name;
    // The column names are fixed in the code, while load_effluxes takes the columns it tests for
    // empty cells from EFFLUXES_SHEET_COLUMNS. Renaming a column means changing both.
    std::string name = convert_value(row.cell("Efflux"), as_text, "Efflux", row_number, s);
    const double start = convert_value(row.cell("t_start (h)"), as_real, "t_start (h)", row_number, s);
    const double end = convert_value(row.cell("t_end (h)"), as_real, "t_end (h)", row_number, s);
    const double rate = convert_value(row.cell("rate (ml/l/h)"), as_real, "rate (ml/l/h)", row_number, s);
    std::string type = convert_value(row.cell("starting / current"), as_text, "starting / current", row_number, s);
    row.clear_column();
    return EffluxParameters(std::move(name), start, end, rate, std::move(type));
}

void ParametersLoaderExcel::load_effluxes() {
    const std::vector<std::string> columns = paths::setting_list("EFFLUXES_SHEET_COLUMNS");
    const std::string sheet_name = required_sheet_name(
        "EFFLUXES_SHEET_NAME", "The sheet name for the effluxes is missing in the main parameters file");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);
    for_each_sheet_row(parameters_file_path, table, sheet_name, [&](const SheetRow& row) {
        require_values(row, columns, [](const std::string& column) {
            return "Value for " + column + " column missing in Effluxes sheet of main parameters file.";
        });
        // Runs inside for_each_sheet_row, so a conversion error gains its cell's place, and the
        // efflux is appended only once it is complete.
        effluxes().push_back(create_efflux_parameters(row, row.number(), sheet_name));
    });
    logger().debug("Effluxes successfully loaded.");
}

// --- Regulatory network ---

platform::Cell ParametersLoaderExcel::regulatory_cell(const std::string& column, CellPlace* place) {
    // Both regulatory loads come through here, and each call reads the sheet again for one cell of
    // its first data row.
    const std::string sheet_name = paths::env("REGULATORY_SHEET_NAME");
    const platform::Table table = platform::read_sheet(parameters_file_path, sheet_name);
    const std::size_t position = table.column(column);
    // Filled before the return for a sheet without data rows, so that load_initial_values can
    // still point at the cell where a name was expected.
    if (place) *place = CellPlace{sheet_name, 2, column, position};
    // No data row is treated like an empty cell, which the callers understand as "no name given".
    if (table.row_count() == 0) return platform::Cell();
    return table.at(0, position);
}

// The networks are looked for in their data folder only: a folder part or
// an absolute path would read a file from anywhere.
void ParametersLoaderExcel::check_plain_name(const std::string& name, const std::string& column,
                                             const CellPlace& place) const {
    if (platform::is_plain_file_name(name)) return;
    // The error is thrown just to be caught at once: rethrow_with_place takes no exception as an
    // argument and works on the one being handled, so it has to be called from a handler.
    try {
        throw platform::ValueError("The file name '" + name + "' in column '" + column +
                                   "' should be a plain file name, without a folder part.");
    } catch (const platform::Error&) {
        rethrow_with_place(parameters_file_path, place);
    }
}

void ParametersLoaderExcel::load_regulatory_network() {
    CellPlace place;
    const platform::Cell cell = regulatory_cell("Regulatory network file", &place);
    // A run without a regulatory network is valid, so an empty cell ends the load quietly and
    // leaves the name as it was.
    if (cell.is_empty()) return;
    // Checked before the name is stored, so a refused name does not end up in the loader.
    check_plain_name(cell.str(), "Regulatory network file", place);
    set_regulatory_network_file_name(cell.str());
    logger().debug("Regulatory network successfully loaded.");
}

void ParametersLoaderExcel::load_initial_values() {
    CellPlace place;
    const platform::Cell cell = regulatory_cell("Initial values file", &place);
    // A filled name is accepted whether or not a network file is named.
    if (!cell.is_empty()) {
        check_plain_name(cell.str(), "Initial values file", place);
        set_initial_values_file_name(cell.str());
        logger().debug("Initial values successfully loaded.");
        return;
    }
    // With neither name given there is nothing to load; a network without initial values is an
    // error. This relies on load_regulatory_network having run, since before that the network name
    // is still empty and the gap would pass unnoticed.
    if (regulatory_network_file_name().empty()) return;
    try {
        throw platform::ValueError(
            "The initial values file name is missing in the main parameters file.\nPlease check the Regulatory "
            "network sheet of the parameters file.");
    } catch (const platform::Error&) {
        // regulatory_cell has set `place` even though the cell was empty, so the error points at
        // the cell to be filled in.
        rethrow_with_place(parameters_file_path, place);
    }
}

}  // namespace morvex
