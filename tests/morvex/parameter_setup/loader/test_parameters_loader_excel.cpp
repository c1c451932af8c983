/*
 * Runs the Excel parameters loader on real workbook files and compares the records, log lines and
 * error texts that come out. The usual path is a default ParametersWorkbook, a few edited cells, a
 * write to the fixture's path_ and a load through its helpers. Loading has two stages:
 * constructing ParametersLoaderExcel opens the file and checks its structure, and
 * load_all_parameters then fills the records. Simulation, environment, organisms and initial
 * volume come before the progress report of 50, and feeds, effluxes and the regulatory network
 * after it. The helpers share last_output_, which holds the output of the latest captured call
 * only, so a test must read it before it loads again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "platform/core/errors.h"
#include "tests/morvex/parameter_setup/loader/parameters_workbook.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

using morvex::FeedParameters;
using morvex::ParametersLoaderExcel;
using platform::Cell;
using test_support::error_of;
using test_support::ParametersWorkbook;
using test_support::ScopedEnv;

namespace {

// Gives each test its own folder and workbook path. A test that loads several workbooks writes
// them over one another at path_, so the expected places in messages can be built from that single
// path.
class ParametersLoader : public testing::Test {
protected:
    void SetUp() override {
        // The loader takes its sheet names and column lists from environment settings, so they
        // have to be in place before a loader is built. Tests that need other settings change them
        // afterwards through a ScopedEnv.
        morvex::paths::load_settings();
        folder_ = test_support::fresh_test_folder("morvex_loader_");
        path_ = (folder_ / "parameters.xlsx").string();
    }

    // Quiet: the loads log every feed.
    template <class F>
    auto quietly(F&& run) {
        // GoogleTest allows one stdout capture at a time, so calls to quietly must not be nested,
        // and each way out of this method has to end the capture. One left open would abort the
        // next call.
        testing::internal::CaptureStdout();
        try {
            // A void result can't be stored in a variable, so the two kinds of callable need
            // separate branches, and if constexpr compiles just the one that fits.
            if constexpr (std::is_void_v<decltype(run())>) {
                run();
                last_output_ = testing::internal::GetCapturedStdout();
            } else {
                // The result is kept in a local so that the capture can end between the call and
                // the return. It is returned by value, which moves a unique_ptr out to the caller.
                auto result = run();
                last_output_ = testing::internal::GetCapturedStdout();
                return result;
            }
        } catch (...) {
            // The capture ends before the exception goes on. The bare throw passes on the same
            // exception with its type unchanged, which error_of and EXPECT_THROW need around a
            // quietly call.
            last_output_ = testing::internal::GetCapturedStdout();
            throw;
        }
    }

    // Stops after construction: the structure has been checked, but no record is loaded yet. Tests
    // use it when they want to look at the empty loader, pass a progress callback or keep the
    // loader after a failed load.
    std::unique_ptr<ParametersLoaderExcel> loader(const ParametersWorkbook& book) {
        book.write(path_);
        return quietly([&] { return std::make_unique<ParametersLoaderExcel>(path_); });
    }

    // Builds and loads in two captures, so last_output_ ends up with the output of the load alone;
    // what the constructor printed is overwritten.
    std::unique_ptr<ParametersLoaderExcel> loaded(const ParametersWorkbook& book) {
        auto l = loader(book);
        quietly([&] { l->load_all_parameters(); });
        return l;
    }

    // The message of the error of kind E that loading `book` raises.
    template <class E>
    std::string load_error(const ParametersWorkbook& book) {
        // Built outside error_of on purpose: a workbook that already fails its structure check
        // throws out of the helper and fails the test, and can't pass for the load error that was
        // expected.
        auto l = loader(book);
        return error_of<E>([&] { quietly([&] { l->load_all_parameters(); }); });
    }

    // The tail of a message about one cell. Rows are counted as in the spreadsheet, with the
    // header in row 1, so index 1 in the workbook helper is row 3: an empty 'Type' there, in the
    // third column, is reported as C3.
    std::string cell_place(const std::string& sheet, const std::string& cell, const std::string& column) const {
        return "\nIn workbook '" + path_ + "', sheet '" + sheet + "', cell " + cell + " (column '" + column + "').";
    }
    // The tail of a message with no single cell to point at: a rule of the whole record was
    // broken, a column is absent, or the sheet has no data row.
    std::string row_place(const std::string& sheet, int row) const {
        return "\nIn workbook '" + path_ + "', sheet '" + sheet + "', row " + std::to_string(row) + ".";
    }

    std::filesystem::path folder_;
    std::string path_;
    std::string last_output_;
};

// One row of a failure table. The change is applied to a fresh default workbook, what labels the
// trace, and message is the complete expected text including its place, so a reworded or misplaced
// error fails the test.
struct FailureCase {
    std::string what;
    std::function<void(ParametersWorkbook&)> change;
    std::string message;
};

}  // namespace

TEST_F(ParametersLoader, AWorkbookLoadsIntoItsRecords) {
    // Text and percentage are recorded together, so the comparison below fixes the wording, the
    // values and the order of the reports, and also that there are no others.
    std::vector<std::pair<std::string, int>> reports;
    ParametersWorkbook book;
    book.write(path_);
    // Declared outside the lambda because the assignment happens inside quietly, while the checks
    // need the loader after the capture has ended.
    std::unique_ptr<ParametersLoaderExcel> l;
    quietly([&] {
        // This one call builds the loader and loads everything, so last_output_ covers both stages
        // here, unlike after loaded().
        l = morvex::load_parameters_workbook(path_, [&](const std::string& m, int p) { reports.emplace_back(m, p); });
    });
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, int>>{
                           {"Loading parameters", 0}, {"Loading parameters", 50}, {"Loading parameters", 100}}));
    EXPECT_EQ(l->parameters_file_path, path_);
    EXPECT_EQ(l->simulation_parameters().solver(), morvex::Solver::GLPK);
    EXPECT_EQ(l->external_environment_parameters(),
              (std::vector<morvex::ExternalMetaboliteParameters>{{"glc__D_e", 10.0, "variable", 2},
                                                                  {"o2_e", 0.25, "constant", 0}}));
    EXPECT_EQ(l->organism_simulation_parameters(),
              (std::vector<morvex::OrganismParameters>{{"E. coli", 0.01, 0.8, 0.02, 8.39, 1.0, true,
                                                        "e_coli_core.xml", "e_coli_core model constraints.xlsx"}}));
    EXPECT_EQ(l->initial_volume(), 1.5);
    // The two expected feeds get their concentrations from different places: the regular one from
    // the sheet that bears its name, with one entry per row, and the exudate from its own row of
    // the Feeds sheet, as a single entry under its own name.
    FeedParameters regular("glucose feed", 0.0, 24.0, 1.0, "starting");
    regular.metabolite_concentrations().insert_or_assign("glc__D_e", 20.0);
    regular.metabolite_concentrations().insert_or_assign("nh4_e", 5.0);
    FeedParameters exudate("root_exudate_e", 24.0, 48.0, 0.5, "absolute");
    exudate.metabolite_concentrations().insert_or_assign("root_exudate_e", 3.0);
    EXPECT_EQ(l->feeds(), (std::vector<FeedParameters>{regular, exudate}));
    EXPECT_EQ(l->effluxes(), (std::vector<morvex::EffluxParameters>{{"outflow", 0.0, 48.0, 0.5, "current"}}));
    // The default workbook names no network files, and this loads as two empty texts without an
    // error.
    EXPECT_EQ(l->regulatory_network_file_name(), "");
    EXPECT_EQ(l->initial_values_file_name(), "");
    // Each line is searched for on its own, so their order in the log isn't checked. The feed
    // lines also fix how a record is printed: numbers keep a decimal, as in 24.0, and names stand
    // in single quotes.
    for (const char* line :
         {"DEBUG : Simulation parameters successfully loaded.", "DEBUG : External environment parameters successfully loaded.",
          "DEBUG : Organism parameters successfully loaded.", "DEBUG : Initial volume value successfully loaded.",
          "INFO : Feed : FeedParameters(name='glucose feed', start_time=0.0, end_time=24.0, rate=1.0, type='starting', "
          "metabolite_concentrations={'glc__D_e': 20.0, 'nh4_e': 5.0}) successfully loaded.",
          "INFO : Feed : FeedParameters(name='root_exudate_e', start_time=24.0, end_time=48.0, rate=0.5, "
          "type='absolute', metabolite_concentrations={'root_exudate_e': 3.0}) successfully loaded.",
          "DEBUG : Feeds successfully loaded.", "DEBUG : Effluxes successfully loaded."})
        EXPECT_NE(last_output_.find(line), std::string::npos) << line;
}

TEST_F(ParametersLoader, ANewLoaderIsEmptyAndItsMapsSumAndFilter) {
    ParametersWorkbook book;
    // A second row for a metabolite the default sheet already lists with 10.0. Repeated
    // metabolites are allowed in this sheet, and their concentrations are added up in the map.
    book.add_row("environment", {Cell::text("glc__D_e"), Cell::real(5.0), Cell::text("variable"), Cell::integer(0)});
    // Switched off by the false in the 'Used' column. The row still becomes a record, but the
    // organism must not turn up in any of the maps below.
    book.add_row("organisms", {Cell::text("Salmonella"), Cell::real(0.5), Cell::real(0.6), Cell::real(0.0),
                               Cell::real(3.15), Cell::real(2.0), Cell::boolean(false), Cell::text("s.xml"),
                               Cell::text("s.xlsx")});
    auto l = loader(book);
    // Before loading, the solver is already GLPK and the volume 0.0, while lists and maps are
    // empty. Asking for the maps at this stage gives empty ones and no error.
    EXPECT_EQ(l->simulation_parameters().solver(), morvex::Solver::GLPK);
    EXPECT_TRUE(l->external_environment_parameters().empty());
    EXPECT_TRUE(l->organism_simulation_parameters().empty());
    EXPECT_EQ(l->initial_volume(), 0.0);
    EXPECT_TRUE(l->feeds().empty());
    EXPECT_TRUE(l->effluxes().empty());
    EXPECT_TRUE(l->get_external_metabolites_initial_concentrations().empty());
    EXPECT_TRUE(l->get_organisms_initial_biomass_concentrations().empty());

    quietly([&] { l->load_all_parameters(); });
    // The sheet refuses a second used organism of one name; a record added
    // by hand replaces the earlier one's values.
    l->organism_simulation_parameters().emplace_back("E. coli", 0.03, 0.7, 0.0, 1.0, 4.0, true, "e.xml", "e.xlsx");
    using Map = platform::OrderedMap<std::string, double>;
    // The environment map sums per identifier: 10.0 from the default row and 5.0 from the added
    // one give 15.0, while o2_e has one row and keeps its 0.25.
    EXPECT_EQ(l->get_external_metabolites_initial_concentrations(), (Map{{"glc__D_e", 15.0}, {"o2_e", 0.25}}));
    // The organism maps overwrite where the environment map adds: 0.03 takes the place of 0.01,
    // and the result isn't 0.04. Growth rate and efflux factor follow the same rule, 0.7 over 0.8
    // and 4.0 over 1.0. Salmonella is absent from all three since it isn't used.
    EXPECT_EQ(l->get_organisms_initial_biomass_concentrations(), (Map{{"E. coli", 0.03}}));
    EXPECT_EQ(l->get_organisms_max_growth_rates(), (Map{{"E. coli", 0.7}}));
    EXPECT_EQ(l->get_organisms_efflux_factors(), (Map{{"E. coli", 4.0}}));
}

TEST_F(ParametersLoader, HandsOutItsOwnListsAndTheFeedSetterReplacesTheirContents) {
    auto l = loaded(ParametersWorkbook{});
    // Held as a reference through the whole test: it shows whether the loader hands out its own
    // list and whether the setter keeps that list in place.
    std::vector<FeedParameters>& feeds = l->feeds();
    FeedParameters day("root_exudate_e", 48.0, 72.0, 0.2, "current");
    day.metabolite_concentrations().insert_or_assign("root_exudate_e", 1.0);
    feeds.push_back(day);
    // Two feeds from the workbook and the one pushed through the reference make three, so the
    // accessor returns the loader's list and not a copy.
    EXPECT_EQ(l->feeds().size(), 3u);
    l->set_feeds({day});
    // Read through the reference taken before set_feeds. The setter has to change the contents of
    // the existing list, or references held by callers would no longer show the loader's feeds.
    EXPECT_EQ(feeds, std::vector<FeedParameters>{day});
    l->set_feeds({});
    EXPECT_TRUE(l->feeds().empty());
    // Loading again appends every row again.
    quietly([&] { l->load_all_parameters(); });
    // Two rows loaded twice give four records, and glc__D_e sums to 10.0 + 10.0 = 20.0. The second
    // load also passes with E. coli already in the organism list, so the refusal of a repeated
    // organism looks at the rows of one load, not at records from an earlier one.
    EXPECT_EQ(l->external_environment_parameters().size(), 4u);
    EXPECT_EQ(l->get_external_metabolites_initial_concentrations().at("glc__D_e"), 20.0);
}

TEST_F(ParametersLoader, TheInitialVolumeSetterRefusesOtherKindsAndNegativeValues) {
    auto l = loader(ParametersWorkbook{});
    // Zero is the lowest volume accepted; just values below it are refused.
    l->set_initial_volume(0.0);
    EXPECT_EQ(l->initial_volume(), 0.0);
    // A cell holding a real number is accepted like a plain double. This 2.5 is also the value
    // that the refused calls below must leave alone.
    l->set_initial_volume(Cell::real(2.5));
    EXPECT_EQ(error_of<platform::ValueError>([&] { l->set_initial_volume(-0.5); }),
              "The initial volume value should not be negative.");
    EXPECT_EQ(error_of<platform::ValueError>([&] { l->set_initial_volume(NAN); }),
              "The initial volume value should not be NaN.");
    // The setter converts nothing: an integer, a boolean and even a text that reads as a number
    // are type errors. The sheet load is more lenient, as it turns the cell into a number before
    // it gets this far.
    for (const Cell& cell : {Cell::integer(2), Cell::boolean(true), Cell::text("2.0")})
        EXPECT_EQ(error_of<platform::TypeError>([&] { l->set_initial_volume(cell); }),
                  "The initial volume value passed as argument is not of type float.");
    // Still the value set before the five refused calls: the checks come before the assignment, so
    // a failed call changes nothing.
    EXPECT_EQ(l->initial_volume(), 2.5);
}

TEST_F(ParametersLoader, AnAbsoluteNameIsUsedAsItIsAndAnyOtherLandsUnderTheDataFolder) {
    // The constructor opens the file, so the workbook must exist before a path can be tried.
    ParametersWorkbook{}.write(path_);
    ScopedEnv env;
    env.unset("DATA_FOLDER");
    // With DATA_FOLDER unset this shows that an absolute path is used without asking for the
    // folder setting at all.
    EXPECT_EQ(quietly([&] { return ParametersLoaderExcel(path_).parameters_file_path; }), path_);
    // A relative name can't be resolved without the folder, and the error is about the setting,
    // not about a file that can't be found.
    EXPECT_EQ(error_of<platform::ValueError>([] { ParametersLoaderExcel("parameters.xlsx"); }),
              "DATA_FOLDER env parameter not defined in .env file");
    // A relative DATA_FOLDER is itself taken from MORVEX_ROOT, so the name resolves in three
    // steps: root, then data folder, then file name.
    env.set("MORVEX_ROOT", folder_.string()).set("DATA_FOLDER", ".");
    // The expected path keeps its "." because joining filesystem paths doesn't normalize them and
    // the comparison is on the text.
    EXPECT_EQ(quietly([&] { return ParametersLoaderExcel("parameters.xlsx").parameters_file_path; }),
              (folder_ / "." / "parameters.xlsx").string());
}

TEST_F(ParametersLoader, WhenTheFeedsFailTheCallbackStopsAfterFiftyAndLaterLoadsDoNotRun) {
    ParametersWorkbook book;
    book.set("Feeds", 0, "rate (ml/l/h)", Cell::text("fast"));
    // Both names are filled in and valid, so the empty network name checked at the end can only
    // mean that this load never ran, not that the sheet had nothing to give.
    book.set("Regulatory network", 0, "Regulatory network file", Cell::text("net.sbml"))
        .set("Regulatory network", 0, "Initial values file", Cell::text("init.xlsx"));
    auto l = loader(book);
    std::vector<int> reports;
    EXPECT_THROW(quietly([&] { l->load_all_parameters([&](const std::string&, int p) { reports.push_back(p); }); }),
                 platform::ValueError);
    // The 50 is reported once the initial volume is loaded, and the feeds fail after that, so 100
    // is never reached.
    EXPECT_EQ(reports, (std::vector<int>{0, 50}));
    // Nothing is rolled back: the records of the loads that finished before the feeds stay in the
    // loader after the exception. A caller that catches it holds a partly filled loader.
    EXPECT_EQ(l->external_environment_parameters().size(), 2u);
    EXPECT_EQ(l->organism_simulation_parameters().size(), 1u);
    EXPECT_EQ(l->initial_volume(), 1.5);
    // The bad rate is in the first feed row, so no feed was added before the failure.
    EXPECT_TRUE(l->feeds().empty());
    EXPECT_TRUE(l->effluxes().empty());
    EXPECT_EQ(l->regulatory_network_file_name(), "");
}

TEST_F(ParametersLoader, BadWorkbookFilesAreClearErrorsNamingTheFile) {
    // Writes the given bytes as a workbook and expects construction alone to fail. Just the type
    // and the file path in the message are checked, not its wording.
    const auto check = [&](const std::string& contents, const std::string& name) {
        const auto path = folder_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(path, std::ios::binary) << contents;
        SCOPED_TRACE(name);
        const std::string message = error_of<platform::ValueError>([&] { quietly([&] { ParametersLoaderExcel l(path.string()); }); });
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    };
    check("", "empty.xlsx");
    check("Metabolite,Type\nglc,variable\n", "text.xlsx");
    ParametersWorkbook{}.write(path_);
    std::string bytes;
    {
        // Binary mode keeps the bytes as they are on platforms that translate line ends, which
        // matters because an .xlsx file is a zip archive. The empty braces on the next line are
        // the end-of-stream iterator.
        std::ifstream in(path_, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A zip archive keeps its directory at the end, so half a valid workbook starts like a proper
    // one but can't be read as an archive.
    check(bytes.substr(0, bytes.size() / 2), "truncated.xlsx");

    // A readable workbook that lacks a sheet also fails at construction, before any load. The
    // fault belongs to no sheet or cell, so the message names just the workbook.
    ParametersWorkbook without_effluxes;
    without_effluxes.remove_sheet("Effluxes");
    without_effluxes.write(path_);
    EXPECT_EQ(error_of<platform::ValueError>([&] { quietly([&] { ParametersLoaderExcel l(path_); }); }),
              "Missing sheets in Parameters file: Effluxes\nIn workbook '" + path_ + "'.");
}

TEST_F(ParametersLoader, SimulationSheetFailures) {
    const std::string solvers = "['glpk', 'cplex', 'gurobi']";
    // Builds the refusal around the value as the cell holds it. A trailing blank stays visible
    // that way, and the number 3 is shown as its text.
    const auto wrong = [&](const std::string& value) {
        return "Wrong solver value : " + value + ". The solver should be one the following values : " + solvers +
               ". Please check the value in the Simulation sheet of the parameters file.";
    };
    // An empty sheet and an empty cell share the same sentence but end differently: with just a
    // header there is no cell to name, so the place stops at row 2, while an existing row lets the
    // message point to A2.
    const std::vector<FailureCase> cases = {
        {"header only", [](ParametersWorkbook& b) { b.clear_rows("Simulation"); },
         "Value for solver missing in Simulation sheet of main parameters file." + row_place("Simulation", 2)},
        {"empty solver", [](ParametersWorkbook& b) {
             // The second column gives the row a filled cell, so the sheet has a data row whose
             // solver is empty. The next test data line would otherwise be the same case as the
             // header-only one.
             b.sheet("Simulation") = platform::Table::with_columns({"solver", "note"});
             b.add_row("Simulation", {Cell(), Cell::text("to choose")});
         },
         "Value for solver missing in Simulation sheet of main parameters file." + cell_place("Simulation", "A2", "solver")},
        {"capitals", [](ParametersWorkbook& b) { b.set("Simulation", 0, "solver", Cell::text("GLPK")); },
         wrong("GLPK") + cell_place("Simulation", "A2", "solver")},
        {"trailing blank", [](ParametersWorkbook& b) { b.set("Simulation", 0, "solver", Cell::text("glpk ")); },
         wrong("glpk ") + cell_place("Simulation", "A2", "solver")},
        {"number", [](ParametersWorkbook& b) { b.set("Simulation", 0, "solver", Cell::integer(3)); },
         wrong("3") + cell_place("Simulation", "A2", "solver")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    ParametersWorkbook gurobi;
    // The second row holds a valid solver, and it is ignored: the first data row decides. Gurobi
    // also differs from the GLPK a new loader starts with, so the value must have come from the
    // cell.
    gurobi.set("Simulation", 0, "solver", Cell::text("gurobi")).add_row("Simulation", {Cell::text("cplex")});
    EXPECT_EQ(loaded(gurobi)->simulation_parameters().solver(), morvex::Solver::GUROBI);
}

TEST_F(ParametersLoader, SimulationColumnsAreTestedInListOrder) {
    ScopedEnv env;
    ParametersWorkbook book;
    book.sheet("Simulation") = platform::Table::with_columns({"solver", "duration"});
    // Both cells are bad, an unknown solver and an empty duration. Which error appears shows which
    // column was looked at first.
    book.add_row("Simulation", {Cell::text("highs"), Cell()});
    env.set("SIMULATION_SHEET_COLUMNS", R"j(["solver", "duration"])j");
    // The first 24 characters reach into the refused value "highs", enough to tell the solver
    // error from the missing duration.
    EXPECT_EQ(load_error<platform::ValueError>(book).substr(0, 24), "Wrong solver value : hig");
    // Same workbook, other list order, other error: the order comes from the setting, not from the
    // sheet. The cell is still B2, because the column letter follows the sheet even when the list
    // puts duration first.
    env.set("SIMULATION_SHEET_COLUMNS", R"j(["duration", "solver"])j");
    EXPECT_EQ(load_error<platform::ValueError>(book),
              "Value for duration missing in Simulation sheet of main parameters file." +
                  cell_place("Simulation", "B2", "duration"));
}

// The lookup is case sensitive and doesn't complain about a text it doesn't know: "Gurobi" and the
// empty text both give GLPK. Unknown names are refused by the sheet load, not here, so a direct
// caller gets no warning. Only a value that isn't a text raises an error.
TEST_F(ParametersLoader, GetSolverMapsExactTextsAndFallsBackToGlpk) {
    EXPECT_EQ(ParametersLoaderExcel::get_solver("gurobi"), morvex::Solver::GUROBI);
    EXPECT_EQ(ParametersLoaderExcel::get_solver("cplex"), morvex::Solver::CPLEX);
    EXPECT_EQ(ParametersLoaderExcel::get_solver("Gurobi"), morvex::Solver::GLPK);
    EXPECT_EQ(ParametersLoaderExcel::get_solver(""), morvex::Solver::GLPK);
    EXPECT_EQ(error_of<platform::TypeError>([] { ParametersLoaderExcel::get_solver(Cell::integer(1)); }),
              "The solver name passed as argument should be of type str.");
}

TEST_F(ParametersLoader, EnvironmentSheetFailures) {
    const std::string env = "environment";
    // The ending of each message tells which step failed. Missing cells and failed conversions
    // name the cell, whereas rules checked on the whole record, such as the sign, the class or the
    // 'M_' prefix, name the row. Numbers must be finite in either form: the texts "nan" and
    // "1e400", which is too large for a double, are refused, and so is a real infinity.
    const std::vector<FailureCase> cases = {
        {"empty type", [](ParametersWorkbook& b) { b.set("environment", 1, "Type", Cell()); },
         "Value for 'Type' missing in 'environment' sheet of main parameters file." + cell_place(env, "C3", "Type")},
        {"empty row between rows",
         [](ParametersWorkbook& b) {
             // A third row is added so that the blanked second one lies between filled rows. Such
             // a row isn't skipped: it is reported at its first column, A3.
             b.add_row("environment", {Cell::text("nh4_e"), Cell::real(1.0), Cell::text("variable"), Cell::integer(0)});
             b.sheet("environment").at(1, 0) = b.sheet("environment").at(1, 1) = b.sheet("environment").at(1, 2) =
                 b.sheet("environment").at(1, 3) = Cell();
         },
         "Value for 'Metabolite' missing in 'environment' sheet of main parameters file." +
             cell_place(env, "A3", "Metabolite")},
        {"text concentration", [](ParametersWorkbook& b) { b.set("environment", 1, "Initial concentration (mmol/L)", Cell::text("much")); },
         "Error converting 'Initial concentration (mmol/L)' in row 3 on sheet 'environment': could not convert string "
         "to float: 'much'" + cell_place(env, "B3", "Initial concentration (mmol/L)")},
        {"NaN concentration", [](ParametersWorkbook& b) { b.set("environment", 0, "Initial concentration (mmol/L)", Cell::text("nan")); },
         "Error converting 'Initial concentration (mmol/L)' in row 2 on sheet 'environment': 'nan' is not a finite "
         "number" + cell_place(env, "B2", "Initial concentration (mmol/L)")},
        {"overflowing concentration", [](ParametersWorkbook& b) { b.set("environment", 0, "Initial concentration (mmol/L)", Cell::text("1e400")); },
         "Error converting 'Initial concentration (mmol/L)' in row 2 on sheet 'environment': '1e400' is not a finite "
         "number" + cell_place(env, "B2", "Initial concentration (mmol/L)")},
        {"infinite concentration", [](ParametersWorkbook& b) { b.set("environment", 1, "Initial concentration (mmol/L)", Cell::real(INFINITY)); },
         "Error converting 'Initial concentration (mmol/L)' in row 3 on sheet 'environment': 'inf' is not a finite "
         "number" + cell_place(env, "B3", "Initial concentration (mmol/L)")},
        {"1.0 interest class", [](ParametersWorkbook& b) { b.set("environment", 0, "Target / Source", Cell::text("1.0")); },
         "Error converting 'Target / Source' in row 2 on sheet 'environment': invalid literal for int() with base 10: "
         "'1.0'" + cell_place(env, "D2", "Target / Source")},
        {"M_ identifier", [](ParametersWorkbook& b) { b.set("environment", 0, "Metabolite", Cell::text("M_glc__D_e")); },
         "The metabolite name 'M_glc__D_e' should not start with 'M_'.\nPlease check the 'environment' sheet of the "
         "main parameters file." + row_place(env, 2)},
        {"negative concentration", [](ParametersWorkbook& b) { b.set("environment", 1, "Initial concentration (mmol/L)", Cell::real(-1.0)); },
         "initial_concentration attribute cannot be negative for 'o2_e'.\nPlease check the initial_concentration for "
         "'o2_e' in the 'environment' sheet of the main parameters file." + row_place(env, 3)},
        {"class 3", [](ParametersWorkbook& b) { b.set("environment", 0, "Target / Source", Cell::integer(3)); },
         "'Target / Source' attribute should be 0, 1 or 2 for 'glc__D_e'.\nPlease check the 'Target / Source' for "
         "'glc__D_e' in the 'environment' sheet of the main parameters file." + row_place(env, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    ParametersWorkbook numeric;
    // A numeric identifier is accepted and stored as text, here "12". Clearing the organisms shows
    // that this sheet may hold just its header and loads as an empty list, unlike the Simulation
    // sheet.
    numeric.set("environment", 0, "Metabolite", Cell::integer(12)).clear_rows("organisms");
    auto l = loaded(numeric);
    EXPECT_EQ(l->external_environment_parameters().front().identifier(), "12");
    EXPECT_TRUE(l->organism_simulation_parameters().empty());
}

TEST_F(ParametersLoader, OrganismsSheetFailuresAndTheUsedColumn) {
    const std::string org = "organisms";
    // The table also holds the file name rules of the Regulatory network sheet, which match the
    // one for model files: a name with a folder part is refused. The model error comes from the
    // record and names the row, the network errors name the cell.
    const std::vector<FailureCase> cases = {
        {"empty used", [](ParametersWorkbook& b) { b.set("organisms", 0, "Used", Cell()); },
         "Value for Used missing in organisms sheet of main parameters file." + cell_place(org, "G2", "Used")},
        {"text growth", [](ParametersWorkbook& b) { b.set("organisms", 0, "Growth_rate_max", Cell::text("fast")); },
         "Error converting 'Growth_rate_max' in row 2 on sheet 'organisms': could not convert string to float: "
         "'fast'" + cell_place(org, "C2", "Growth_rate_max")},
        {"negative death", [](ParametersWorkbook& b) { b.set("organisms", 0, "Death_rate", Cell::real(-0.1)); },
         "Attribute 'death_rate' should not be negative for E. coli." + row_place(org, 2)},
        {"txt model", [](ParametersWorkbook& b) { b.set("organisms", 0, "Model file name", Cell::text("model.txt")); },
         "Attribute 'model_file_name' should be a .xml or .sbml file for E. coli." + row_place(org, 2)},
        {"model outside its folder",
         [](ParametersWorkbook& b) { b.set("organisms", 0, "Model file name", Cell::text("../../m.xml")); },
         "Attribute 'model_file_name' should be a plain file name, without a folder part, for E. coli: "
         "'../../m.xml'." + row_place(org, 2)},
        {"network outside its folder",
         [](ParametersWorkbook& b) {
             // The initial values cell gets an acceptable name, so the refused network name is the
             // only thing wrong with the row.
             b.set("Regulatory network", 0, "Regulatory network file", Cell::text("/etc/passwd"))
                 .set("Regulatory network", 0, "Initial values file", Cell::text("init.xlsx"));
         },
         "The file name '/etc/passwd' in column 'Regulatory network file' should be a plain file name, without a "
         "folder part." + cell_place("Regulatory network", "A2", "Regulatory network file")},
        {"initial values outside their folder",
         [](ParametersWorkbook& b) {
             // Here the network name is acceptable, so the load gets past column A and the error
             // is about B2.
             b.set("Regulatory network", 0, "Regulatory network file", Cell::text("net.sbml"))
                 .set("Regulatory network", 0, "Initial values file", Cell::text("../init.xlsx"));
         },
         "The file name '../init.xlsx' in column 'Initial values file' should be a plain file name, without a "
         "folder part." + cell_place("Regulatory network", "B2", "Initial values file")},
        {"two used organisms of one name",
         [](ParametersWorkbook& b) {
             // Differs from the default organism in its numbers and files but shares its name, and
             // both are used. The error points to the later of the two, A3.
             b.add_row("organisms", {Cell::text("E. coli"), Cell::real(0.5), Cell::real(0.6), Cell::real(0.0),
                                     Cell::real(3.15), Cell::real(2.0), Cell::boolean(true), Cell::text("s.xml"),
                                     Cell::text("s.xlsx")});
         },
         "The organism 'E. coli' is used twice in the organisms sheet of main parameters file: each used organism "
         "needs a name of its own." + cell_place(org, "A3", "Organism Name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    // A row switched off may share the name of a used one.
    ParametersWorkbook unused_twin;
    unused_twin.add_row("organisms", {Cell::text("E. coli"), Cell::real(0.5), Cell::real(0.6), Cell::real(0.0),
                                      Cell::real(3.15), Cell::real(2.0), Cell::boolean(false), Cell::text("s.xml"),
                                      Cell::text("s.xlsx")});
    // The same two rows load once the second is switched off, so the check for repeated names
    // counts used organisms alone, although both rows become records.
    EXPECT_EQ(loaded(unused_twin)->organism_simulation_parameters().size(), 2u);
    // Pairs a content of the 'Used' column with the flag it should give.
    struct UsedCase {
        Cell cell;
        bool used;
    };
    // Texts are trimmed and compared without regard to case: "No" and " 0 " both switch the row
    // off. A text of blanks counts as false too, but a truly empty cell is an error, as the first
    // failure case above shows.
    const std::vector<UsedCase> used_cases = {
        {Cell::boolean(false), false}, {Cell::text("false"), false}, {Cell::text("No"), false},
        {Cell::text(" 0 "), false},    {Cell::integer(0), false},    {Cell::text("   "), false},
        {Cell::boolean(true), true},   {Cell::integer(1), true},     {Cell::text("yes"), true},
    };
    for (const auto& c : used_cases) {
        SCOPED_TRACE(c.cell.str());
        ParametersWorkbook book;
        book.set("organisms", 0, "Used", c.cell);
        auto l = loaded(book);
        EXPECT_EQ(l->organism_simulation_parameters().front().used(), c.used);
        // The flag decides whether the organism reaches the maps: the record exists in either
        // case, but the map is empty when it is off.
        EXPECT_EQ(l->get_organisms_initial_biomass_concentrations().size(), c.used ? 1u : 0u);
    }
}

TEST_F(ParametersLoader, InitialVolumeSheetFailures) {
    const std::string column = "Initial volume (L)";
    // The lambdas that name the column capture it by reference, which works because they run
    // inside this test. As in the Simulation sheet, a missing row is reported by row and an empty
    // cell by its own place.
    const std::vector<FailureCase> cases = {
        {"header only", [](ParametersWorkbook& b) { b.clear_rows("Initial volume"); },
         "Value for Initial volume (L) missing in Initial volume sheet of main parameters file." +
             row_place("Initial volume", 2)},
        {"empty cell in a row", [&](ParametersWorkbook& b) {
             b.sheet("Initial volume") = platform::Table::with_columns({column, "note"});
             b.add_row("Initial volume", {Cell(), Cell::text("to be measured")});
         },
         "Value for Initial volume (L) missing in Initial volume sheet of main parameters file." +
             cell_place("Initial volume", "A2", column)},
        {"text", [&](ParametersWorkbook& b) { b.set("Initial volume", 0, column, Cell::text("abc")); },
         "Error converting 'Initial volume (L)' in row 2 on sheet 'Initial volume': could not convert string to float: "
         "'abc'" + cell_place("Initial volume", "A2", column)},
        {"negative", [&](ParametersWorkbook& b) { b.set("Initial volume", 0, column, Cell::integer(-1)); },
         "The initial volume value should not be negative." + cell_place("Initial volume", "A2", column)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    ParametersWorkbook zero;
    // An integer cell is converted to 0.0 on its way in, although the setter itself refuses
    // integer cells. The text in the second row would fail to convert, so the load can't be
    // reading past the first row.
    zero.set("Initial volume", 0, column, Cell::integer(0)).add_row("Initial volume", {Cell::text("ignored")});
    EXPECT_EQ(loaded(zero)->initial_volume(), 0.0);
}

TEST_F(ParametersLoader, FeedsSheetFailures) {
    const std::string f = "Feeds";
    // A filled concentration in column F is what makes a row an exudate feed. Required cells are
    // checked before any exudate rule, and without a concentration the row counts as regular and
    // needs a sheet of its own name, even if an exudate name is present. Sheet names and feed
    // types are matched by exact case, so 'Glucose feed' doesn't find the sheet 'glucose feed'.
    const std::vector<FailureCase> cases = {
        {"empty required cell", [](ParametersWorkbook& b) { b.set("Feeds", 1, "t_end (h)", Cell()); },
         "Value for t_end (h) column missing in Feeds sheet of main parameters file." + cell_place(f, "C3", "t_end (h)")},
        {"exudate row: required cell before the exudate checks",
         [](ParametersWorkbook& b) {
             // Two cells of one exudate row are emptied, and just the missing t_start is reported.
             // This fixes the order of the checks.
             b.set("Feeds", 1, "t_start (h)", Cell()).set("Feeds", 1, "Exudate name", Cell());
         },
         "Value for t_start (h) column missing in Feeds sheet of main parameters file." +
             cell_place(f, "B3", "t_start (h)")},
        {"exudate name empty", [](ParametersWorkbook& b) { b.set("Feeds", 1, "Exudate name", Cell()); },
         "Value for Exudate name column missing in Feeds sheet of main parameters file for the exudate feed in row 3." +
             cell_place(f, "G3", "Exudate name")},
        {"exudate M_", [](ParametersWorkbook& b) { b.set("Feeds", 1, "Exudate name", Cell::text("  M_exudate  ")); },
         "Exudate name 'M_exudate' should not start with 'M_' in the 'Feeds' sheet of main parameters file." +
             cell_place(f, "G3", "Exudate name")},
        {"exudate with a blank", [](ParametersWorkbook& b) { b.set("Feeds", 1, "Exudate name", Cell::text("root exudate")); },
         "Exudate name 'root exudate' should not contain spaces in the 'Feeds' sheet of main parameters file." +
             cell_place(f, "G3", "Exudate name")},
        {"negative exudate", [](ParametersWorkbook& b) { b.set("Feeds", 1, "Exudate concentration (mmol/L)", Cell::real(-0.5)); },
         "Exudate concentration value for 'root_exudate_e' should be positive in the 'Feeds' sheet of main parameters "
         "file." + cell_place(f, "F3", "Exudate concentration (mmol/L)")},
        {"negative time", [](ParametersWorkbook& b) { b.set("Feeds", 0, "t_start (h)", Cell::integer(-1)); },
         "start_time attribute cannot be negative for glucose feed." + row_place(f, 2)},
        {"window ending before it starts", [](ParametersWorkbook& b) { b.set("Feeds", 0, "t_end (h)", Cell::real(-0.0)).set("Feeds", 0, "t_start (h)", Cell::integer(5)); },
         "start_time attribute cannot be superiror to end_time attribute for glucose feed." + row_place(f, 2)},
        {"NaN rate", [](ParametersWorkbook& b) { b.set("Feeds", 1, "rate (ml/l/h)", Cell::text("NaN")); },
         "Error converting 'rate (ml/l/h)' in row 3 on sheet 'Feeds': 'NaN' is not a finite number" +
             cell_place(f, "D3", "rate (ml/l/h)")},
        {"bad type", [](ParametersWorkbook& b) { b.set("Feeds", 0, "starting / current", Cell::text("Starting")); },
         "type attribute should be 'starting', 'current' or 'absolute' for glucose feed." + row_place(f, 2)},
        {"regular feed without its sheet", [](ParametersWorkbook& b) { b.set("Feeds", 0, "Feed", Cell::text("Glucose feed")); },
         "The sheet for the following feed is missing in the parameters file : Glucose feed" + cell_place(f, "A2", "Feed")},
        {"exudate concentration empty: a regular feed needing its sheet",
         [](ParametersWorkbook& b) { b.set("Feeds", 1, "Exudate concentration (mmol/L)", Cell()).set("Feeds", 1, "Feed", Cell::text("night feed")); },
         "The sheet for the following feed is missing in the parameters file : night feed" + cell_place(f, "A3", "Feed")},
        {"empty row between feeds",
         [](ParametersWorkbook& b) {
             // As in the environment sheet, another filled row follows the blanked one. The
             // blanked row is an error at A3 and doesn't end the list of feeds.
             b.add_row("Feeds", {Cell::text("glucose feed"), Cell::integer(0), Cell::integer(1), Cell::real(1.0), Cell::text("current")});
             // All seven columns, A to G, are blanked, including the two for exudates, so nothing
             // is left in the row that could make it an exudate feed.
             for (std::size_t c = 0; c < 7; ++c) b.sheet("Feeds").at(1, c) = Cell();
         },
         "Value for Feed column missing in Feeds sheet of main parameters file." + cell_place(f, "A3", "Feed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
}

TEST_F(ParametersLoader, FeedsThatLoad) {
    ParametersWorkbook book;
    // Zero is a filled cell, so the row remains an exudate feed and gets 0.0 as its concentration.
    // The lower-case "m_" passes, since just the capital "M_" prefix is refused. The third row has
    // a name but no concentration, so it loads as a regular feed and the name is ignored.
    book.set("Feeds", 1, "Exudate concentration (mmol/L)", Cell::integer(0))
        .set("Feeds", 1, "Exudate name", Cell::text("m_exudate"))
        .add_row("Feeds", {Cell::text("glucose feed"), Cell::integer(1), Cell::integer(2), Cell::real(1.0),
                           Cell::text("current"), Cell(), Cell::text("ignored name")});
    auto l = loaded(book);
    ASSERT_EQ(l->feeds().size(), 3u);
    // An exudate feed takes its name from the 'Exudate name' column, the cell changed above, and
    // uses the same text as the key of its one concentration.
    EXPECT_EQ(l->feeds()[1].name(), "m_exudate");
    EXPECT_EQ(l->feeds()[1].metabolite_concentrations(), (platform::OrderedMap<std::string, double>{{"m_exudate", 0.0}}));
    EXPECT_EQ(l->feeds()[2].name(), "glucose feed");
    // Two rows may share a feed name: both read the same concentration sheet, while times, rate
    // and type come from their own rows.
    EXPECT_EQ(l->feeds()[2].metabolite_concentrations(), l->feeds()[0].metabolite_concentrations());

    // Without both exudate columns every row is a regular feed, after one warning.
    ParametersWorkbook regular;
    // A reference into the workbook. Its cells are copied into the trimmed table first, and
    // assigning that table back then replaces the sheet in place.
    platform::Table& feeds = regular.sheet("Feeds");
    platform::Table trimmed = platform::Table::with_columns(
        {"Feed", "t_start (h)", "t_end (h)", "rate (ml/l/h)", "starting / current", "Exudate name"});
    // The name column is present and filled, yet the row must load as regular: one missing exudate
    // column is enough to switch the exudate feeds off for the whole sheet.
    trimmed.add_row({feeds.at(0, 0), feeds.at(0, 1), feeds.at(0, 2), feeds.at(0, 3), feeds.at(0, 4), Cell::text("x")});
    feeds = trimmed;
    auto r = loaded(regular);
    EXPECT_EQ(r->feeds().size(), 1u);
    // The warning is part of the load's output, since loaded() keeps no other. It lists just the
    // column that is absent, not both optional ones.
    EXPECT_NE(last_output_.find("WARNING : The following optional exudate column(s) are missing from the 'Feeds' sheet : "
                                "['Exudate concentration (mmol/L)']. All feeds will be loaded as regular feeds."),
              std::string::npos)
        << last_output_;
}

TEST_F(ParametersLoader, FeedMetaboliteSheetFailuresAndRules) {
    const std::string g = "glucose feed";
    // Errors in these sheets come up while the feeds are loaded but name the feed's own sheet,
    // because the cell to correct is there and not in Feeds.
    const std::vector<FailureCase> cases = {
        {"M_ metabolite", [](ParametersWorkbook& b) { b.set("glucose feed", 1, "Metabolite", Cell::text("M_nh4_e")); },
         "Metabolite name 'M_nh4_e' should not start with 'M_' in the 'glucose feed' sheet of main parameters file." +
             cell_place(g, "A3", "Metabolite")},
        {"negative", [](ParametersWorkbook& b) { b.set("glucose feed", 0, "Metabolite concentration (mmol/L)", Cell::real(-2.0)); },
         "Metabolite concentration value for 'glc__D_e' should be positive in the 'glucose feed' sheet of main "
         "parameters file." + cell_place(g, "B2", "Metabolite concentration (mmol/L)")},
        {"empty", [](ParametersWorkbook& b) { b.set("glucose feed", 1, "Metabolite concentration (mmol/L)", Cell()); },
         "Value for Metabolite concentration (mmol/L) column missing in glucose feed sheet of main parameters file." +
             cell_place(g, "B3", "Metabolite concentration (mmol/L)")},
        {"a missing column", [](ParametersWorkbook& b) {
             // The data row is needed for this failure: columns are looked up while a row is read,
             // so the error carries row 2. The same sheet without rows loads, as the end of this
             // test shows.
             b.sheet("glucose feed") = platform::Table::with_columns({"Metabolite"});
             b.add_row("glucose feed", {Cell::text("glc__D_e")});
         },
         "The following column is missing from the glucose feed sheet : Metabolite concentration (mmol/L)" +
             row_place(g, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    ParametersWorkbook rules;
    // The second row now repeats glc__D_e with 0, and the later row replaces the 20.0 of the
    // first, where the environment sheet would have added them. Zero is accepted, and a name may
    // contain a blank here, which exudate names may not.
    rules.set("glucose feed", 1, "Metabolite", Cell::text("glc__D_e"))
        .set("glucose feed", 1, "Metabolite concentration (mmol/L)", Cell::integer(0))
        .add_row("glucose feed", {Cell::text("with blank"), Cell::real(1.0)});
    EXPECT_EQ(loaded(rules)->feeds()[0].metabolite_concentrations(),
              (platform::OrderedMap<std::string, double>{{"glc__D_e", 0.0}, {"with blank", 1.0}}));
    ParametersWorkbook header_only;
    header_only.clear_rows("glucose feed");
    // A feed whose sheet has a header but no rows is accepted and carries no metabolites.
    EXPECT_TRUE(loaded(header_only)->feeds()[0].metabolite_concentrations().empty());
    header_only.sheet("glucose feed") = platform::Table::with_columns({"Metabolite"});
    EXPECT_TRUE(loaded(header_only)->feeds()[0].metabolite_concentrations().empty());
}

TEST_F(ParametersLoader, EffluxesSheetFailures) {
    const std::string e = "Effluxes";
    // An efflux has fewer types than a feed: 'absolute' is accepted for feeds but refused here.
    // The rate "1,5" fails because a comma isn't read as a decimal point.
    const std::vector<FailureCase> cases = {
        {"absolute efflux", [](ParametersWorkbook& b) { b.set("Effluxes", 0, "starting / current", Cell::text("absolute")); },
         "type attribute should either be 'starting' or 'current' for outflow." + row_place(e, 2)},
        {"empty third row", [](ParametersWorkbook& b) {
             // Two rows follow the default one, so the incomplete row is the third efflux and
             // stands in sheet row 4, which gives C4. The complete row before it matters for the
             // count checked after the table.
             b.add_row("Effluxes", {Cell::text("second"), Cell::integer(0), Cell::integer(1), Cell::real(1.0), Cell::text("starting")});
             b.add_row("Effluxes", {Cell::text("third"), Cell::integer(0), Cell(), Cell::real(1.0), Cell::text("starting")});
         },
         "Value for t_end (h) column missing in Effluxes sheet of main parameters file." + cell_place(e, "C4", "t_end (h)")},
        {"text rate", [](ParametersWorkbook& b) { b.set("Effluxes", 0, "rate (ml/l/h)", Cell::text("1,5")); },
         "Error converting 'rate (ml/l/h)' in row 2 on sheet 'Effluxes': could not convert string to float: '1,5'" +
             cell_place(e, "D2", "rate (ml/l/h)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        EXPECT_EQ(load_error<platform::ValueError>(book), c.message);
    }
    ParametersWorkbook third;
    // Reuses the case with the incomplete third row by its position, so the index has to follow if
    // the table is reordered.
    cases[1].change(third);
    // The loader is kept in a variable here, because load_error would discard it along with the
    // effluxes loaded before the failure.
    auto l = loader(third);
    EXPECT_THROW(quietly([&] { l->load_all_parameters(); }), platform::ValueError);
    EXPECT_EQ(l->effluxes().size(), 2u);  // the rows before the bad one stay
    ParametersWorkbook none;
    none.clear_rows("Effluxes");
    // The sheet must exist but may hold just its header; the success line is logged even though
    // nothing was loaded.
    EXPECT_TRUE(loaded(none)->effluxes().empty());
    EXPECT_NE(last_output_.find("DEBUG : Effluxes successfully loaded."), std::string::npos);
}

TEST_F(ParametersLoader, RegulatoryNetworkSheet) {
    // Gives both cells of the row and the names the loader should hold afterwards. The names are
    // checked for the failing case as well.
    struct Case {
        Cell network;
        Cell initial_values;
        std::string network_name;
        std::string initial_values_name;
        bool fails;
    };
    // The two names depend on each other in one direction: initial values may stand without a
    // network, but a network needs its initial values. Names are stored as written, so the blanks
    // around " net.sbml " stay.
    const std::vector<Case> cases = {
        {Cell(), Cell(), "", "", false},
        {Cell::text(" net.sbml "), Cell::text("init.xlsx"), " net.sbml ", "init.xlsx", false},
        {Cell(), Cell::text("init.xlsx"), "", "init.xlsx", false},
        {Cell::text("net.sbml"), Cell(), "net.sbml", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.network.str() + "|" + c.initial_values.str());
        ParametersWorkbook book;
        // The extra row below would supply both names. Empty results in the first case show that
        // it is never used to fill a gap left by the first row.
        book.set("Regulatory network", 0, "Regulatory network file", c.network)
            .set("Regulatory network", 0, "Initial values file", c.initial_values)
            .add_row("Regulatory network", {Cell::text("later.sbml"), Cell::text("later.xlsx")});
        auto l = loader(book);
        if (c.fails) {
            EXPECT_EQ(error_of<platform::ValueError>([&] { quietly([&] { l->load_all_parameters(); }); }),
                      "The initial values file name is missing in the main parameters file.\nPlease check the "
                      "Regulatory network sheet of the parameters file." +
                          cell_place("Regulatory network", "B2", "Initial values file"));
        } else {
            quietly([&] { l->load_all_parameters(); });
        }
        // Also reached after the expected failure, where the network name is already "net.sbml":
        // it is stored before the missing initial values are noticed.
        EXPECT_EQ(l->regulatory_network_file_name(), c.network_name);
        EXPECT_EQ(l->initial_values_file_name(), c.initial_values_name);
    }
}

TEST_F(ParametersLoader, AColumnTheSheetLacksIsAKeyErrorNamingItsRowNotTheCellReadBefore) {
    // Settings that leave out a column the loader reads by name let a sheet
    // without it pass the structure check; the lookup then fails.
    struct Case {
        // The sheet is rebuilt with exactly the columns given here, which are also written to the
        // setting under columns_key; missing is the column left out of both.
        std::string sheet;
        std::string columns_key;
        std::vector<std::string> columns;
        std::vector<Cell> row;
        std::string missing;
    };
    const std::vector<Case> cases = {
        {"environment", "ENVIRONMENT_SHEET_COLUMNS", {"Metabolite", "Initial concentration (mmol/L)", "Target / Source"},
         {Cell::text("glc__D_e"), Cell::real(1.0), Cell::integer(0)}, "Type"},
        {"Effluxes", "EFFLUXES_SHEET_COLUMNS", {"Efflux", "t_start (h)", "rate (ml/l/h)", "starting / current"},
         {Cell::text("outflow"), Cell::integer(0), Cell::real(0.5), Cell::text("current")}, "t_end (h)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Declared inside the loop, so its lifetime is one case and a shortened column list
        // doesn't reach the next.
        ScopedEnv env;
        std::string list = "[";
        // Builds the setting as a JSON list. While the text is just "[", the column gets a quote
        // alone, and after that a comma comes first, so two columns a and b give ["a", "b"].
        for (const auto& column : c.columns) list += (list.size() > 1 ? ", \"" : "\"") + column + "\"";
        env.set(c.columns_key, list + "]");
        ParametersWorkbook book;
        book.sheet(c.sheet) = platform::Table::with_columns(c.columns);
        book.add_row(c.sheet, c.row);
        // load_error builds the loader outside its check, so this also shows that construction
        // accepts the sheet and the lookup fails during the load.
        const std::string message = load_error<platform::KeyError>(book);
        EXPECT_NE(message.find("'" + c.missing + "'"), std::string::npos) << message;
        // The text has to end in the row. An absent column has no cell, and naming a cell at the
        // end would point to one that was read without trouble.
        EXPECT_TRUE(message.ends_with(row_place(c.sheet, 2))) << message;
    }
}

TEST_F(ParametersLoader, TheProgressReportsStopBeforeTheFirstLoadThatFails) {
    struct Case {
        std::string what;
        std::function<void(ParametersWorkbook&)> change;
        std::vector<int> reports;
    };
    // A report follows the loads it stands for: a failing initial volume leaves just 0, and a
    // failure in the very last load still withholds 100. The case without a change shows the full
    // sequence for comparison.
    const std::vector<Case> cases = {
        {"simulation", [](ParametersWorkbook& b) { b.set("Simulation", 0, "solver", Cell::text("highs")); }, {0}},
        {"initial volume, the last load before 50",
         [](ParametersWorkbook& b) { b.set("Initial volume", 0, "Initial volume (L)", Cell::real(-1.0)); }, {0}},
        {"effluxes", [](ParametersWorkbook& b) { b.set("Effluxes", 0, "rate (ml/l/h)", Cell::text("fast")); }, {0, 50}},
        {"initial values, the last load",
         [](ParametersWorkbook& b) { b.set("Regulatory network", 0, "Regulatory network file", Cell::text("net.sbml")); },
         {0, 50}},
        {"none", [](ParametersWorkbook&) {}, {0, 50, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParametersWorkbook book;
        c.change(book);
        auto l = loader(book);
        std::vector<int> reports;
        // Just ValueError is caught, so another kind of error still fails the test. Whether an
        // error came at all is judged by the reports: a case that loaded in full would add 100.
        try {
            quietly([&] { l->load_all_parameters([&](const std::string&, int p) { reports.push_back(p); }); });
        } catch (const platform::ValueError&) {
        }
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(ParametersLoader, SettingsChangedAfterTheCheckStopTheirLoadWithTheirOwnErrors) {
    // Built while the settings are complete, so the structure check passes. The cases then change
    // a setting and call one load directly, which shows that each load reads its settings again
    // and can't rely on the earlier check.
    auto l = loader(ParametersWorkbook{});
    struct Case {
        std::string key;
        std::string value;  // "" unsets the key
        // Calls a single load on the shared loader, without load_all_parameters. The exact
        // messages below carry no workbook or sheet after them.
        std::function<void()> load;
        std::string kind;
        std::string message;  // empty: only the kind is checked
    };
    // The form of a bad setting decides the kind of error: a missing sheet name is a ValueError, a
    // missing exudate column list a TypeError, and an empty list an IndexError when its columns
    // are taken by position. "[solver]" is no valid JSON because the name lacks its quotes, and
    // gives a ValueError.
    const std::vector<Case> cases = {
        {"ENVIRONMENT_SHEET_NAME", "", [&] { l->load_external_environment_parameters(); }, "ValueError",
         "The sheet name for the environment is missing in the main parameters file."},
        {"ORGANISMS_SHEET_NAME", "", [&] { l->load_organism_simulation_parameters(); }, "ValueError",
         "The sheet name for the organisms is missing in the main parameters file."},
        {"INITIAL_VOLUME_SHEET_NAME", "", [&] { l->load_initial_volume(); }, "ValueError",
         "The sheet name for the initial volume is missing in the main parameters file."},
        {"FEEDS_SHEET_NAME", "", [&] { l->load_feeds(); }, "ValueError",
         "The sheet name for the feeds is missing in the main parameters file."},
        {"EFFLUXES_SHEET_NAME", "", [&] { l->load_effluxes(); }, "ValueError",
         "The sheet name for the effluxes is missing in the main parameters file"},
        {"FEEDS_SHEET_EXUDATE_COLUMNS", R"j(["Exudate concentration (mmol/L)"])j", [&] { l->load_feeds(); },
         "ValueError", ""},
        {"FEEDS_SHEET_EXUDATE_COLUMNS", "", [&] { l->load_feeds(); }, "TypeError", ""},
        {"FEEDS_SHEET_COLUMNS", "[]", [&] { l->load_feeds(); }, "IndexError", ""},
        {"INITIAL_VOLUME_SHEET_COLUMNS", "[]", [&] { l->load_initial_volume(); }, "IndexError", ""},
        {"SIMULATION_SHEET_COLUMNS", "[solver]", [&] { l->load_simulation_parameters(); }, "ValueError", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        ScopedEnv env;
        if (c.value.empty()) env.unset(c.key); else env.set(c.key, c.value);
        // Both start empty, so a load that raises nothing leaves kind empty and fails the
        // comparison below.
        std::string kind, message;
        try {
            quietly(c.load);
        } catch (const platform::Error& e) {
            // Comparing the kind as text lets one table cover ValueError, TypeError and IndexError
            // through their common base class.
            kind = e.kind();
            message = e.what();
        }
        EXPECT_EQ(kind, c.kind);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_TRUE(l->feeds().empty());  // nothing was loaded on the way
    }
}
