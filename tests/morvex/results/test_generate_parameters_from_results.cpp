/*
 * Exercises the writing of a new parameters workbook from a finished run: the last value of a
 * series becomes the starting value of the organism or metabolite it names, and other cells are
 * carried over. The fixture writes a small workbook to a fresh folder; a test that needs other
 * input changes the book in memory, writes it again, calls the generator with hand-made series and
 * reads the new workbook back. The generator reads the file and not the in-memory book, so a
 * change counts only after another write. Some tests also pass a pH series, which turns an acid's
 * value into a total.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "morvex/results/generate_parameters_from_results.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/parameter_setup/loader/parameters_workbook.h"
#include "tests/support/test_folder.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;

TimeSeries series(std::vector<double> times, std::vector<double> values) { return TimeSeries(times, values); }

// Gives one column as text, in the form Cell::str() prints: a real 3 reads "3.0", an integer 0
// reads "0" and a cell without a value "". The expected strings below therefore also tell real
// cells from integer ones.
std::vector<std::string> column(const Table& t, const std::string& name) {
    std::vector<std::string> out;
    for (const Cell& c : t.column_cells(t.column(name))) out.push_back(c.str());
    return out;
}

// Starts from the default sheets of the support class plus one organism and one metabolite that
// the runs below give no series, so that a test can see their values survive. The environment rows
// are then glc__D_e, o2_e and nh4_e at 0, 1 and 2; the next row added is row 3.
class SeedParameters : public testing::Test {
protected:
    void SetUp() override {
        dir = test_support::fresh_test_folder("morvex_seed_");
        auto& p = book;
        // Cells go in the order of the sheet's columns. The 0.5 is the biomass concentration that
        // later checks expect unchanged.
        p.add_row("organisms", {Cell::text("Unused"), Cell::real(0.5), Cell::real(0.8), Cell::real(0.02),
                                Cell::real(8.39), Cell::integer(1), Cell::boolean(false), Cell::text("u.xml"),
                                Cell::text("u.xlsx")});
        p.add_row("environment", {Cell::text("nh4_e"), Cell::real(18.7), Cell::text("variable"), Cell::integer(0)});
        current = p.write(dir / "current.xlsx");
    }
    fs::path dir;
    test_support::ParametersWorkbook book;
    // Path returned by the last write. The tests rewrite the same file name, so the earlier
    // contents are gone once the book is written again.
    std::string current;
};

TEST_F(SeedParameters, LatestValuesReplaceAndUnlistedMetabolitesAreAppended) {
    SeriesMap biomass;
    biomass.insert_or_assign("E. coli", series({0.0, 1.0, 2.0}, {0.01, 0.05, 0.2}));
    // An organism without a row gets none: the organisms sheet still has two rows afterwards,
    // while unlisted metabolites are appended.
    biomass.insert_or_assign("Not in the sheet", series({0.0}, {9.0}));
    SeriesMap metabolites;
    metabolites.insert_or_assign("ac_e", series({0.0, 2.0}, {0.0, 1.5}));
    // This series falls and the one for ac_e rises, so taking the largest or the smallest value in
    // place of the last one would fail.
    metabolites.insert_or_assign("o2_e", series({0.0, 2.0}, {0.25, 0.2}));
    metabolites.insert_or_assign("glc__D_e", series({0.0, 2.0}, {10.0, 3.0}));
    metabolites.insert_or_assign("etoh_e", series({0.0, 2.0}, {0.0, 0.7}));
    const auto seeded = dir / "new.xlsx";
    generate_parameters_file_from_results(biomass, metabolites, current, seeded.string());

    const auto names = platform::read_sheet_names(seeded);
    EXPECT_EQ(names, (std::vector<std::string>{"organisms", "environment", "Simulation", "Initial volume", "Feeds",
                                               "glucose feed", "Effluxes", "Regulatory network"}));
    const Table organisms = platform::read_sheet(seeded, "organisms");
    // 0.2 is the last point of the E. coli series; "Unused" has no series and keeps its 0.5.
    EXPECT_EQ(column(organisms, "Biomass_concentration (gDW/L)"), (std::vector<std::string>{"0.2", "0.5"}));
    const Table environment = platform::read_sheet(seeded, "environment");
    // Listed metabolites keep their rows and their order, and the new ones follow.
    EXPECT_EQ(column(environment, "Metabolite"),
              (std::vector<std::string>{"glc__D_e", "o2_e", "nh4_e", "ac_e", "etoh_e"}));
    EXPECT_EQ(column(environment, "Initial concentration (mmol/L)"),
              (std::vector<std::string>{"3.0", "0.2", "18.7", "1.5", "0.7"}));
    // o2_e has a series in the run but stays "constant": a listed row has only its concentration
    // replaced. An appended row is given "variable" here and a target of 0 below.
    EXPECT_EQ(column(environment, "Type"),
              (std::vector<std::string>{"variable", "constant", "variable", "variable", "variable"}));
    EXPECT_EQ(column(environment, "Target / Source"), (std::vector<std::string>{"2", "0", "0", "0", "0"}));
    for (const auto& name : names) {
        // These two sheets are meant to change and were checked by column; the others must be
        // equal as whole tables.
        if (name == "organisms" || name == "environment") continue;
        EXPECT_EQ(platform::read_sheet(seeded, name), platform::read_sheet(current, name)) << name;
    }
}

// The run knows an organism or metabolite by its cell without the blanks
// around it: such a row takes the latest value, and no second row of the
// same name is appended (the loader would add the two up).
TEST_F(SeedParameters, ANameWithBlanksAroundItIsTheRunsName) {
    book.set("organisms", 0, "Organism Name", Cell::text(" E. coli "));
    book.set("environment", 0, "Metabolite", Cell::text("glc__D_e "));
    current = book.write(dir / "current.xlsx");
    SeriesMap biomass;
    biomass.insert_or_assign("E. coli", series({0.0, 1.0}, {0.01, 0.2}));
    SeriesMap metabolites;
    metabolites.insert_or_assign("glc__D_e", series({0.0, 1.0}, {10.0, 3.0}));
    const auto seeded = dir / "new.xlsx";
    generate_parameters_file_from_results(biomass, metabolites, current, seeded.string());

    const Table organisms = platform::read_sheet(seeded, "organisms");
    EXPECT_EQ(column(organisms, "Biomass_concentration (gDW/L)"), (std::vector<std::string>{"0.2", "0.5"}));
    const Table environment = platform::read_sheet(seeded, "environment");
    // The cell keeps its trailing blank: it is ignored for matching, but the text is not
    // rewritten. Three rows mean that nothing was appended.
    EXPECT_EQ(column(environment, "Metabolite"), (std::vector<std::string>{"glc__D_e ", "o2_e", "nh4_e"}));
    EXPECT_EQ(column(environment, "Initial concentration (mmol/L)")[0], "3.0");
}

TEST_F(SeedParameters, EmptyResultsCopyTheValues) {
    const auto seeded = dir / "same.xlsx";
    // No series means no match and no appended row, so even the two sheets that a run can change
    // must read back equal.
    generate_parameters_file_from_results({}, {}, current, seeded.string());
    for (const auto& name : platform::read_sheet_names(current))
        EXPECT_EQ(platform::read_sheet(seeded, name), platform::read_sheet(current, name)) << name;
}

// Columns the appended rows need are added at the end; a sheet without the
// key column fails before anything is written.
TEST_F(SeedParameters, MissingColumns) {
    SeriesMap metabolites;
    metabolites.insert_or_assign("ac_e", series({0.0}, {1.0}));
    // Has the key column but none of the columns that an appended row fills, and one column the
    // generator has no value for.
    book.sheet("environment") = Table::with_columns({"Metabolite", "Note"});
    book.add_row("environment", {Cell::text("glc__D_e"), Cell::text("kept")});
    current = book.write(dir / "current.xlsx");
    generate_parameters_file_from_results({}, metabolites, current, (dir / "added.xlsx").string());
    const Table environment = platform::read_sheet(dir / "added.xlsx", "environment");
    EXPECT_EQ(environment.column_names(), (std::vector<std::string>{"Metabolite", "Note",
                                                                    "Initial concentration (mmol/L)", "Type",
                                                                    "Target / Source"}));
    // The old row keeps its note; the appended ac_e row has nothing to put there and reads as
    // empty.
    EXPECT_EQ(column(environment, "Note"), (std::vector<std::string>{"kept", ""}));

    book.sheet("environment") = Table::with_columns({"Name"});
    current = book.write(dir / "current.xlsx");
    EXPECT_THROW(generate_parameters_file_from_results({}, metabolites, current, (dir / "none.xlsx").string()),
                 platform::KeyError);
    // No earlier call used this file name, so its absence shows that the key column is looked up
    // before the output is created.
    EXPECT_FALSE(fs::exists(dir / "none.xlsx"));
}

// After a pH run an acid is written as its total at the last pH, and the
// pH module's "h_e" is not added; without pH both stay as the Part has them.
TEST_F(SeedParameters, AcidsAfterAPhRunGetTheirTotal) {
    book.add("ph", {"Metabolite", "pka"}, {{Cell::text("ac_e"), Cell::real(4.76)}});
    // Becomes row 3, and the concentration is the second column; the reads at (3, 1) and later (4,
    // 1) depend on these positions.
    book.add_row("environment", {Cell::text("ac_e"), Cell::real(0.0), Cell::text("variable"), Cell::integer(1)});
    current = book.write(dir / "current.xlsx");
    SeriesMap metabolites;
    metabolites.insert_or_assign("ac_e", series({0.0, 4.0}, {0.0, 10.0}));  // the base form
    // Agrees with the pH series below: 1e-2 mmol/L is 1e-5 mol/L, which is pH 5.
    metabolites.insert_or_assign("h_e", series({0.0, 4.0}, {1e-4, 1e-2}));
    const TimeSeries ph = series({0.0, 4.0}, {7.0, 5.0});

    const auto seeded = dir / "ph.xlsx";
    generate_parameters_file_from_results({}, metabolites, current, seeded.string(), &ph);
    Table environment = platform::read_sheet(seeded, "environment");
    EXPECT_EQ(column(environment, "Metabolite"), (std::vector<std::string>{"glc__D_e", "o2_e", "nh4_e", "ac_e"}));
    // Total = base form * (1 + [H+] / Ka). At pH 5 and pKa 4.76 the ratio is 10^-0.24, about
    // 0.575, so 10 of base form give about 15.75. The first pH, 7, would give about 10.06, so the
    // check also shows that the last pH is used.
    const double total = 10.0 * (1.0 + std::pow(10.0, -5.0) / std::pow(10.0, -4.76));
    EXPECT_NEAR(environment.at(3, 1).as_number(), total, 1e-12);

    // Listed, "h_e" takes its latest value.
    book.add_row("environment", {Cell::text("h_e"), Cell::real(1e-4), Cell::text("variable"), Cell::integer(0)});
    current = book.write(dir / "current.xlsx");
    generate_parameters_file_from_results({}, metabolites, current, seeded.string(), &ph);
    environment = platform::read_sheet(seeded, "environment");
    EXPECT_EQ(column(environment, "Metabolite").back(), "h_e");
    // Compared exactly, since the value is taken over and not computed as the acid's total is.
    EXPECT_EQ(environment.at(4, 1).as_number(), 1e-2);

    // A pH series of zeros counts as a run without pH. Taken literally, pH 0 would turn the 10 of
    // ac_e into a total of about 575,000; instead 10 is written, and h_e is appended like other
    // metabolites.
    const TimeSeries no_ph = series({0.0, 4.0}, {0.0, 0.0});
    // Keeps the columns and drops the rows, so both metabolites have to be appended and ac_e is
    // row 0.
    book.sheet("environment") = Table(book.sheet("environment").header());
    current = book.write(dir / "current.xlsx");
    generate_parameters_file_from_results({}, metabolites, current, seeded.string(), &no_ph);
    environment = platform::read_sheet(seeded, "environment");
    EXPECT_EQ(column(environment, "Metabolite"), (std::vector<std::string>{"ac_e", "h_e"}));
    EXPECT_EQ(environment.at(0, 1).as_number(), 10.0);
}

// The pH sheet is read as the run read it: an identifier with blanks around
// it and a pKa typed as text still name the acid, whose total is written.
TEST_F(SeedParameters, AnAcidRowAsTheRunReadsItGetsItsTotal) {
    // About 15.75 in each case: the way the acid is typed in the sheet must not change the amount.
    const double total = 10.0 * (1.0 + std::pow(10.0, -5.0) / std::pow(10.0, -4.76));
    struct Case {
        const char* what;
        Cell identifier;
        Cell pka;
    };
    const Case cases[] = {{"a number", Cell::text("ac_e"), Cell::real(4.76)},
                          {"blanks around the identifier", Cell::text(" ac_e "), Cell::real(4.76)},
                          {"a pKa typed as text", Cell::text("ac_e"), Cell::text("4.76")}};
    book.add_row("environment", {Cell::text("ac_e"), Cell::real(0.0), Cell::text("variable"), Cell::integer(1)});
    SeriesMap metabolites;
    metabolites.insert_or_assign("ac_e", series({0.0, 4.0}, {0.0, 10.0}));
    const TimeSeries ph = series({0.0, 4.0}, {7.0, 5.0});
    // Adds the sheet to the book once; each round of the loop then swaps in a new table, so it
    // holds the row of its own case alone.
    book.add("ph", {"Metabolite", "pka"}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        book.sheet("ph") = Table::with_columns({"Metabolite", "pka"});
        book.sheet("ph").add_row({c.identifier, c.pka});
        current = book.write(dir / "current.xlsx");
        const auto seeded = dir / "ph.xlsx";
        generate_parameters_file_from_results({}, metabolites, current, seeded.string(), &ph);
        const Table environment = platform::read_sheet(seeded, "environment");
        // ac_e is already listed and no h_e series is passed, so nothing is appended and ac_e is
        // the last row. An acid that was not recognised would show here as 10.0.
        EXPECT_NEAR(environment.at(environment.row_count() - 1, 1).as_number(), total, 1e-12);
    }
}

// Results read back from a results workbook key their pH series by the run's
// name: seeding from them is seeding from the run itself.
TEST_F(SeedParameters, ResultsReadBackFromAWorkbookSeedAsTheRunDoes) {
    book.add("ph", {"Metabolite", "pka"}, {{Cell::text("ac_e"), Cell::real(4.76)}});
    book.add_row("environment", {Cell::text("ac_e"), Cell::real(0.0), Cell::text("variable"), Cell::integer(1)});
    current = book.write(dir / "current.xlsx");
    FormattedSimulationResults run;
    run.metabolites.insert_or_assign("ac_e", series({0.0, 4.0}, {0.0, 10.0}));
    run.metabolites.insert_or_assign("h_e", series({0.0, 4.0}, {1e-4, 1e-2}));
    run.ph.insert_or_assign("pH", series({0.0, 4.0}, {7.0, 5.0}));
    FormattedSimulationResults read_back = run;
    read_back.ph.clear();
    // The same series under another key. A lookup fixed on "pH" would miss it, leave ac_e at 10.0
    // and append h_e.
    read_back.ph.insert_or_assign("saved run", series({0.0, 4.0}, {7.0, 5.0}));

    // This overload takes the whole results and has to find the pH series in them itself; the
    // tests above hand it over as a pointer.
    generate_parameters_file_from_results(run, current, (dir / "from run.xlsx").string());
    generate_parameters_file_from_results(read_back, current, (dir / "from workbook.xlsx").string());
    const Table from_run = platform::read_sheet(dir / "from run.xlsx", "environment");
    const Table from_workbook = platform::read_sheet(dir / "from workbook.xlsx", "environment");
    for (const char* name : {"Metabolite", "Initial concentration (mmol/L)"})
        EXPECT_EQ(column(from_workbook, name), column(from_run, name)) << name;
    // The comparison alone would also hold if both calls had missed the pH. With ac_e last, h_e
    // was left out, which happens only when the pH was found.
    EXPECT_EQ(column(from_workbook, "Metabolite").back(), "ac_e");
}

// The new path may be the current workbook itself: it is replaced whole.
TEST_F(SeedParameters, SeedingOverTheCurrentWorkbook) {
    SeriesMap biomass;
    biomass.insert_or_assign("E. coli", series({0.0, 1.0}, {0.01, 0.3}));
    // Input and output are one path, so what is needed from the old file has to be read before it
    // is replaced.
    generate_parameters_file_from_results(biomass, {}, current, current);
    EXPECT_EQ(column(platform::read_sheet(current, "organisms"), "Biomass_concentration (gDW/L)"),
              (std::vector<std::string>{"0.3", "0.5"}));
    // As many sheets as the book had before, so those that the run does not touch are still there.
    EXPECT_EQ(platform::read_sheet_names(current).size(), 8u);
}

}  // namespace
}  // namespace morvex
