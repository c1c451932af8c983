/*
 * Checks how a finished run is saved as a workbook and how a new results file gets its name. Most
 * tests take the small run from three_organism_run, save it into a folder of their own and read
 * the file back, through the workbook reader, the results reader for plots or openpyxl. Expected
 * cells can be worked out by hand from the numbers in that run. Further tests cover gaps in the
 * data, saves that must be refused without harm to an earlier file, and the text form of
 * regulatory bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "morvex/results/format/format_results_file_for_plots.h"
#include "morvex/results/save/save_results.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/support/scoped_env.h"
#include "../history_builder.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Header;
using platform::Table;
using results_test::history;
using results_test::OrganismStep;
using results_test::Step;

const std::string kEco = "E. coli (K-12)";
const std::string kBsu = "B. subtilis";
const std::string kPpu = "P. putida";

// Three organisms over three times: the start state holds no flux balance
// results and no regulatory bounds, as the loop writes it.
ExtractedSimulationResults three_organism_run(double ph_at_end = 0.0) {
    // All fluxes scale with g, which is 1.0 at time 0.5 and 1.5 at time 1.0, so a value read from
    // the wrong row shows up. Uptake is positive and secretion negative here; the saved sheets
    // turn both signs round.
    auto organisms = [](double g) {
        return std::vector<OrganismStep>{
            OrganismStep(kEco, {{"EX_glc", 2.0 * g}}, {{"EX_ac", -0.5 * g}}, {{"PGI", 1.25 * g}, {"PFK", 0.1 * g}}),
            OrganismStep(kBsu, {{"EX_glc", 1.0 * g}}, {}, {{"PGI", 0.3 * g}}),
            OrganismStep(kPpu, {{"EX_ac", 0.2 * g}}, {{"EX_co2", -0.7 * g}}, {{"CS", 0.9 * g}}),
        };
    };
    // The pH is 0 except perhaps at the last time, so ph_at_end alone decides whether the pH sheet
    // is written.
    const auto h = history({
        Step(0.0, {{"glc", 10.0}, {"ac", 0.0}}, {{kEco, 0.1}, {kBsu, 0.05}, {kPpu, 0.02}}, 1.0, 0.0),
        Step(0.5, {{"glc", 9.5}, {"ac", 0.25}}, {{kEco, 0.12}, {kBsu, 0.06}, {kPpu, 0.021}}, 1.1, 0.0,
             {{"lacI", {0.0, 2.5}}, {"crp", {-1.0, 1e-7}}}, organisms(1.0)),
        Step(1.0, {{"glc", 9.0}, {"ac", 0.3}}, {{kEco, 0.15}, {kBsu, 0.07}, {kPpu, 0.023}}, 1.2, ph_at_end,
             {{"lacI", {0.1, 3.0}}, {"crp", {0.0, 1000.0}}}, organisms(1.5)),
    });
    return extract_simulation_results(*h);
}

// Stands in for the leading sheets that a loader would supply. The column names of the first two
// tables must not reach the workbook, while those of target_statistics become its header row.
ParameterSheets parameter_sheets() {
    ParameterSheets s;
    s.used_parameters = Table::with_columns({"ignored a", "ignored b"});
    s.used_parameters.add_row({Cell::text("Simulation parameters"), Cell()});
    s.used_parameters.add_row({Cell::text("time_step"), Cell::real(0.5)});
    s.used_constraints = Table::with_columns({"ignored"});
    s.used_constraints.add_row({Cell::text("R_EX")});
    s.target_statistics = Table::with_columns({"Metabolite", "Yield"});
    s.target_statistics.add_row({Cell::text("ac"), Cell::real(0.3)});
    return s;
}

// Gives each test an empty folder and removes it afterwards, so a test may write any file name and
// count what is there.
class SaveResults : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests apart when several processes run
        // them at the same time.
        dir_ = fs::temp_directory_path() /
               ("torvalin_save_results_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a run that died before TearDown may have left a folder
        // of this name. Its files would upset the tests that list the folder or look for a free
        // name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The directory is listed in no fixed order, so the names can be compared directly only when a
    // single file is expected.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    // Reads the raw bytes, so that whole workbooks can be compared. A file that cannot be opened
    // gives an empty string, not an error.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

// Lets a whole row be compared at once, with an empty cell as an empty string. The kind of cell is
// lost: a number 0.5 and the text 0.5 look the same here, so a test that cares must ask the cell
// itself.
std::vector<std::string> texts(const std::vector<Cell>& cells) {
    std::vector<std::string> out;
    for (const Cell& c : cells) out.push_back(c.str());
    return out;
}

TEST_F(SaveResults, WritesTheSheetsInOrderWithTheirLayout) {
    const auto path = dir_ / "run.xlsx";
    save_final_results(three_organism_run(), parameter_sheets(), path);

    // The three parameter sheets come first, then the code names and the series, and last the
    // fluxes: external for all organisms, then internal for all. The pH is 0 throughout this run,
    // so there is no pH sheet and the count is 14.
    EXPECT_EQ(platform::read_sheet_names(path),
              (std::vector<std::string>{"Used parameters", "Used constraints", "Target Statistics", "Model code names",
                                        "Metabolite concentrations", "Biomass concentrations", "Volume",
                                        "Regulatory network", "External fluxes org 0", "External fluxes org 1",
                                        "External fluxes org 2", "Internal fluxes org 0", "Internal fluxes org 1",
                                        "Internal fluxes org 2"}));

    const Table codes = platform::read_sheet(path, "Model code names");
    EXPECT_EQ(codes.column_names(), (std::vector<std::string>{"Original Name", "Code Name"}));
    ASSERT_EQ(codes.row_count(), 3u);
    // The numbering follows the order of the organisms in the run. The flux sheets are named by
    // these codes, so this table is what leads from a sheet back to its organism.
    EXPECT_EQ(texts(codes.row(0)), (std::vector<std::string>{kEco, "org 0"}));
    EXPECT_EQ(texts(codes.row(1)), (std::vector<std::string>{kBsu, "org 1"}));
    EXPECT_EQ(texts(codes.row(2)), (std::vector<std::string>{kPpu, "org 2"}));

    const Table met = platform::read_sheet(path, "Metabolite concentrations");
    EXPECT_EQ(met.column_names(), (std::vector<std::string>{"Time (h)", "glc (mmol/L)", "ac (mmol/L)"}));
    ASSERT_EQ(met.row_count(), 3u);
    // The header is not counted as a row and column 0 is the time, so at(1, 1) is the first
    // metabolite at the second time, 0.5.
    EXPECT_EQ(met.at(1, 0).as_number(), 0.5);
    EXPECT_EQ(met.at(1, 1).as_number(), 9.5);
    EXPECT_EQ(met.at(2, 2).as_number(), 0.3);

    const Table bio = platform::read_sheet(path, "Biomass concentrations");
    EXPECT_EQ(bio.column_names(),
              (std::vector<std::string>{"Time (h)", kEco + " (gDCW/L)", kBsu + " (gDCW/L)", kPpu + " (gDCW/L)"}));
    EXPECT_EQ(bio.at(2, 3).as_number(), 0.023);

    const Table vol = platform::read_sheet(path, "Volume");
    EXPECT_EQ(vol.column_names(), (std::vector<std::string>{"Time (h)", "Volume (L)"}));
    ASSERT_EQ(vol.row_count(), 3u);
    EXPECT_EQ(vol.at(2, 1).as_number(), 1.2);

    const Table net = platform::read_sheet(path, "Regulatory network");
    EXPECT_EQ(net.column_names(), (std::vector<std::string>{"Time (h)", "lacI", "crp"}));
    ASSERT_EQ(net.row_count(), 3u);
    // The start state has no bounds at all, yet its row is kept and each regulator shows an empty
    // pair of brackets.
    EXPECT_EQ(texts(net.row(0)), (std::vector<std::string>{"0.0", "[]", "[]"}));
    EXPECT_EQ(texts(net.row(1)), (std::vector<std::string>{"0.5", "[0.0, 2.5]", "[-1.0, 1e-07]"}));
    EXPECT_EQ(texts(net.row(2)), (std::vector<std::string>{"1.0", "[0.1, 3.0]", "[0.0, 1000.0]"}));
    // The row comparison above would not tell a text cell from another kind, so the kind is
    // checked by itself.
    EXPECT_TRUE(net.at(1, 1).is_text());

    const Table ex0 = platform::read_sheet(path, "External fluxes org 0");
    EXPECT_EQ(ex0.column_names(),
              (std::vector<std::string>{"Time (h)", "EX_glc (mmol/gDCW/h)", "EX_ac (mmol/gDCW/h)"}));
    // The start state holds no flux balance results but still has a row; its fluxes are written as
    // 0.0.
    ASSERT_EQ(ex0.row_count(), 3u);
    // At the last time g is 1.5. The uptake of 2.0 * 1.5 = 3.0 is written as -3.0, and the
    // secretion of -0.5 * 1.5 = -0.75 as 0.75.
    EXPECT_EQ(ex0.at(2, 1).as_number(), -3.0);  // uptake negative
    EXPECT_EQ(ex0.at(2, 2).as_number(), 0.75);
    const Table in2 = platform::read_sheet(path, "Internal fluxes org 2");
    EXPECT_EQ(in2.column_names(), (std::vector<std::string>{"Time (h)", "CS (mmol/gDCW/h)"}));
    // Internal fluxes keep their sign: 0.9 * 1.0 is written as 0.9.
    EXPECT_EQ(in2.at(1, 1).as_number(), 0.9);
}

TEST_F(SaveResults, ParameterSheetsStandAsGiven) {
    const auto path = dir_ / "run.xlsx";
    save_final_results(three_organism_run(), parameter_sheets(), path);
    // The stacked sheets have no header row: their first data row is row 1.
    const Table used = platform::read_sheet(path, "Used parameters", Header::None);
    // Two rows are what parameter_sheets added. A third would mean that the table's column names
    // had been written too.
    ASSERT_EQ(used.row_count(), 2u);
    EXPECT_EQ(texts(used.row(0)), (std::vector<std::string>{"Simulation parameters", ""}));
    EXPECT_EQ(texts(used.row(1)), (std::vector<std::string>{"time_step", "0.5"}));
    const Table constraints = platform::read_sheet(path, "Used constraints", Header::None);
    ASSERT_EQ(constraints.row_count(), 1u);
    EXPECT_EQ(constraints.at(0, 0).as_text(), "R_EX");
    // Read with a header row, unlike the two above, because this table's column names are part of
    // the sheet.
    const Table stats = platform::read_sheet(path, "Target Statistics");
    EXPECT_EQ(stats.column_names(), (std::vector<std::string>{"Metabolite", "Yield"}));
    EXPECT_EQ(texts(stats.row(0)), (std::vector<std::string>{"ac", "0.3"}));
}

// The pH sheet is there when some value is above 0, with every time.
TEST_F(SaveResults, PhSheetOnlyWithAPositiveValue) {
    struct Case {
        double ph_at_end;
        bool sheet;
    };
    // The negative value shows that the test is for above 0 and not for different from 0.
    for (const Case c : {Case{0.0, false}, Case{-1.0, false}, Case{6.8, true}}) {
        SCOPED_TRACE(c.ph_at_end);
        // The path is the same each time round, so each save also has to replace the workbook
        // before it.
        const auto path = dir_ / "ph.xlsx";
        save_final_results(three_organism_run(c.ph_at_end), parameter_sheets(), path);
        const auto names = platform::read_sheet_names(path);
        // An ASSERT, because names[8] is read next.
        ASSERT_EQ(names.size(), c.sheet ? 15u : 14u);
        // The pH sheet goes in after the regulatory network as the ninth sheet, index 8, and moves
        // the flux sheets back by one.
        EXPECT_EQ(names[8], c.sheet ? "pH" : "External fluxes org 0");
        if (!c.sheet) continue;
        const Table ph = platform::read_sheet(path, "pH");
        EXPECT_EQ(ph.column_names(), (std::vector<std::string>{"Time (h)", "pH"}));
        ASSERT_EQ(ph.row_count(), 3u);
        EXPECT_EQ(ph.at(0, 1).as_number(), 0.0);
        EXPECT_EQ(ph.at(2, 1).as_number(), 6.8);
    }
}

TEST_F(SaveResults, EmptySeriesLeaveOnlyTheTimeHeader) {
    ExtractedSimulationResults r = three_organism_run();
    // Only the series are taken away; the biomass, the volume and their times stay, which lets the
    // last check still find three volume rows.
    r.regulatory_network.species = {};
    r.metabolites.columns = {};
    r.exchange_fluxes = {};
    r.internal_fluxes = {};
    const auto path = dir_ / "bare.xlsx";
    save_final_results(r, ParameterSheets{}, path);
    const auto names = platform::read_sheet_names(path);
    // The full run gives 14 sheets, and without its six flux sheets 8 are left. The three leading
    // sheets are written even from an empty ParameterSheets.
    EXPECT_EQ(names.size(), 8u);  // no flux sheet without organisms
    for (const char* sheet : {"Regulatory network", "Metabolite concentrations"}) {
        const Table t = platform::read_sheet(path, sheet, Header::None);
        // With no series left, the time rows go as well: the one row is the header itself, seen
        // because the sheet is read without one.
        ASSERT_EQ(t.row_count(), 1u) << sheet;
        EXPECT_EQ(texts(t.row(0)), std::vector<std::string>{"Time (h)"}) << sheet;
    }
    // The biomass still has three organisms, yet no code name is given out: the codes follow the
    // flux results, not the biomass.
    EXPECT_EQ(platform::read_sheet(path, "Model code names").row_count(), 0u);
    EXPECT_EQ(platform::read_sheet(path, "Volume").row_count(), 3u);
}

// A time without any value (an organism missing from every state) is no
// row; a gap among values is an empty cell.
TEST_F(SaveResults, GapsAreEmptyCellsAndEmptyTimesNoRow) {
    const auto h = history({
        Step(0.0, {{"glc", 1.0}}, {}),
        Step(1.0, {{"glc", 0.5}}, {{"A", 0.1}}),
        Step(2.0, {{"glc", 0.2}}, {{"A", 0.2}, {"B", 0.3}}),
    });
    const auto path = dir_ / "gaps.xlsx";
    save_final_results(extract_simulation_results(*h), ParameterSheets{}, path);
    const Table bio = platform::read_sheet(path, "Biomass concentrations");
    // Three states but two rows: at time 0.0 neither A nor B has a biomass, so that time is left
    // out here.
    ASSERT_EQ(bio.row_count(), 2u);
    // B first appears at 2.0 but has a column for the whole sheet, so its cell at 1.0 is empty
    // rather than 0.
    EXPECT_EQ(texts(bio.row(0)), (std::vector<std::string>{"1.0", "0.1", ""}));
    EXPECT_EQ(texts(bio.row(1)), (std::vector<std::string>{"2.0", "0.2", "0.3"}));
}

// The sheets carry units, as in glc (mmol/L), while the caller's column must stay glc. Saving
// twice from the same results brings out a name changed in place, since the second workbook would
// then have other headers than the first.
TEST_F(SaveResults, CallersResultsKeepTheirNames) {
    const ExtractedSimulationResults r = three_organism_run();
    const ExtractedSimulationResults before = r;
    save_final_results(r, parameter_sheets(), dir_ / "a.xlsx");
    EXPECT_EQ(r, before);
    EXPECT_TRUE(r.metabolites.columns.contains("glc"));
    save_final_results(r, parameter_sheets(), dir_ / "b.xlsx");
    EXPECT_EQ(platform::read_sheet(dir_ / "b.xlsx", "Metabolite concentrations").column_names(),
              platform::read_sheet(dir_ / "a.xlsx", "Metabolite concentrations").column_names());
}

// Compares two series point by point and exactly, with no tolerance. The size check comes first
// because the loop indexes both by the same i; when it fails it leaves this function only, and the
// calling test goes on to its next series.
void expect_same_series(const TimeSeries& read, const TimeSeries& written, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read.time(i), written.time(i));
        // NaN is not equal to itself, so a gap has to be compared by kind and not by value.
        if (std::isnan(written.value(i)))
            EXPECT_TRUE(std::isnan(read.value(i)));
        else
            EXPECT_EQ(read.value(i), written.value(i));
    }
}

// What the writer writes, the results reader reads back exactly.
TEST_F(SaveResults, ReaderReadsTheWorkbookBackUnchanged) {
    // A pH above 0 is needed here: otherwise there would be no pH sheet to read back.
    const ExtractedSimulationResults r = three_organism_run(7.25);
    const auto path = dir_ / "round trip.xlsx";
    save_final_results(r, parameter_sheets(), path);
    const FormattedSimulationResults back = format_results_file_for_plots(path);

    ASSERT_EQ(back.metabolites.size(), r.metabolites.columns.size());
    // The lookup is by the plain name, so this also shows that the reader takes off the units the
    // writer put into the header.
    for (const auto& entry : r.metabolites.columns)
        expect_same_series(back.metabolites.at(entry.first), r.metabolites.series(entry.first), entry.first);
    ASSERT_EQ(back.biomass.size(), r.biomass.columns.size());
    for (const auto& entry : r.biomass.columns)
        expect_same_series(back.biomass.at(entry.first), r.biomass.series(entry.first), entry.first);
    // There is one volume and one pH series per workbook, so the reader files them under the file
    // name without its extension.
    expect_same_series(back.volume.at("round trip"), r.volume, "volume");
    expect_same_series(back.ph.at("round trip"), r.ph, "pH");

    ASSERT_EQ(back.fluxes.size(), 3u);
    for (const auto& [organism, exchange] : r.exchange_fluxes) {
        // The reader has turned org 0 and the others back into the organisms' names and joined on
        // the file name.
        const SeriesMap& fluxes = back.fluxes.at(organism + "_round trip");
        const ResultColumns& internal = r.internal_fluxes.at(organism);
        // External and internal fluxes end up in one map. The sizes add up because no flux name in
        // this run occurs in both groups; a shared name would make the map smaller than the sum.
        EXPECT_EQ(fluxes.size(), exchange.columns.size() + internal.columns.size());
        for (const auto& entry : exchange.columns)
            expect_same_series(fluxes.at(entry.first), exchange.series(entry.first), organism + " " + entry.first);
        for (const auto& entry : internal.columns)
            expect_same_series(fluxes.at(entry.first), internal.series(entry.first), organism + " " + entry.first);
    }
}

// The entry point with the run's loader: the used inputs are re-read from
// disk and start at A1, the target statistics come from the plain names.
TEST_F(SaveResults, WithTheLoaderTheLeadingSheetsComeFromTheWorkbooks) {
    // Must live until the last save below: saving with a loader opens the parameters and
    // constraints workbooks in this folder again.
    test_support::OrganismFolder folder;
    test_support::ConstraintsWorkbook book;
    book.bounds("R_EX", "EX_glc", -10, 1000);
    folder.constraints_workbook("c.xlsx", book);
    // The organisms carry the same names as those in three_organism_run, so the loader and the
    // results describe one run.
    folder.organism(kEco, "e.xml", "c.xlsx").organism(kBsu, "b.xml", "c.xlsx").organism(kPpu, "p.xml", "c.xlsx");
    auto& p = folder.parameters();
    // Clears the rows the folder starts with, so that the environment consists of the glc and ac
    // added below and there are no feeds to enter the yield.
    p.clear_rows("environment").clear_rows("Feeds").clear_rows("Effluxes");
    p.add_row("environment", {Cell::text("glc"), Cell::real(10.0), Cell::text("variable"), Cell::integer(2)});
    p.add_row("environment", {Cell::text("ac"), Cell::real(0.0), Cell::text("variable"), Cell::integer(1)});
    const auto loader = folder.load_parameters();

    const auto path = dir_ / "with loader.xlsx";
    const ExtractedSimulationResults r = three_organism_run();
    save_final_results(r, *loader, path);

    const Table used = platform::read_sheet(path, "Used parameters", Header::None);
    EXPECT_EQ(used.at(0, 0).as_text(), "##### 'Simulation' sheet of parameters file #####");
    EXPECT_EQ(used.at(1, 0).as_text(), "solver");
    EXPECT_EQ(used.at(2, 0).as_text(), "glpk");
    const Table constraints = platform::read_sheet(path, "Used constraints", Header::None);
    EXPECT_EQ(constraints.at(0, 0).as_text(), "##### 'R_EX' sheet of 'c.xlsx' file #####");
    // Row 0 is the title line and row 1 the column names, so the first bound is in row 2. The
    // whole numbers -10 and 1000 come back as reals.
    EXPECT_EQ(texts(constraints.row(2)), (std::vector<std::string>{"EX_glc", "-10.0", "1000.0"}));
    const Table stats = platform::read_sheet(path, "Target Statistics");
    ASSERT_EQ(stats.row_count(), 1u);
    EXPECT_EQ(stats.at(0, 0).as_text(), "ac");
    EXPECT_EQ(stats.at(0, 1).as_number(), 0.3);
    // Column 5 is the yield on glc: the final ac of 0.3 over the initial glc of 10.0 gives 0.03.
    EXPECT_EQ(stats.at(0, 5).as_number(), 0.03);  // no feeds: final over initial
    EXPECT_TRUE(r.metabolites.columns.contains("ac"));

    // An if and not a skip: without openpyxl the rest of the test, down to the missing workbook,
    // still has to run.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") == 0) {
        const auto script = dir_ / "dump.py";
        // The stream is a temporary and is closed at the end of this statement, so the script is
        // complete on disk before Python is started.
        std::ofstream(script) << "import sys, openpyxl\n"
                                 "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                 "for name in ['Used parameters', 'Used constraints', 'Target Statistics']:\n"
                                 "    for row in list(wb[name].iter_rows(values_only=True))[:3]:\n"
                                 "        print('|'.join('' if v is None else repr(v) for v in row))\n";
        const auto out = dir_ / "dump.txt";
        // The quotes are needed because the workbook's name contains a space, which the shell
        // would otherwise split into two arguments.
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" +
                               out.string() + "'")
                                  .c_str()),
                  0);
        // Empty cells print as nothing, so the bars show a sheet's width: eight bars make nine
        // columns. Texts are printed by repr, which changes to double quotes when the text itself
        // holds single ones, as the title lines do.
        EXPECT_EQ(slurp(out),
                  "\"##### 'Simulation' sheet of parameters file #####\"||||||||\n"
                  "'solver'||||||||\n"
                  "'glpk'||||||||\n"
                  "\"##### 'R_EX' sheet of 'c.xlsx' file #####\"||\n"
                  "'Name'|'Lower_bound'|'Upper_bound'\n"
                  "'EX_glc'|-10.0|1000.0\n"
                  "'Identifier'|'Final concentration (mmol/L)'|'Maximum concentration (mmol/L)'|"
                  "'Minimum concentration (mmol/L)'|'Productivity (mmol/L/h)'|'glc yield'\n"
                  "'ac'|0.3|0.3|0.0|0.3|0.03\n");
    }

    // A constraints workbook gone since the run: nothing is written.
    std::filesystem::remove(folder.constraints() / "c.xlsx");
    // The loader is still in memory and has already served one save, so the error can only come
    // from opening the workbooks afresh.
    EXPECT_THROW(save_final_results(r, *loader, dir_ / "second.xlsx"), platform::FileNotFoundError);
    EXPECT_FALSE(fs::exists(dir_ / "second.xlsx"));
}

// The other tests read with the same platform library, so a mistake made alike in writing and
// reading could cancel out. This one compares with what a separate reader sees.
TEST_F(SaveResults, OpenpyxlReadsTheSameValues) {
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const auto path = dir_ / "for_openpyxl.xlsx";
    // The pH above 0 brings in the pH sheet, so the list of names below has all 15 sheets.
    save_final_results(three_organism_run(6.5), parameter_sheets(), path);
    const auto script = dir_ / "dump.py";
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "print('|'.join(wb.sheetnames))\n"
                             "for name in ['Used parameters', 'Model code names', 'Biomass concentrations',\n"
                             "             'Regulatory network', 'pH', 'External fluxes org 0']:\n"
                             "    print('--', name)\n"
                             "    for row in wb[name].iter_rows(values_only=True):\n"
                             "        print('|'.join('' if v is None else repr(v) for v in row))\n";
    const auto out = dir_ / "dump.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() +
                           "'")
                              .c_str()),
              0);
    // Texts appear in quotes and numbers without, so this also pins the kind of each cell: the
    // bounds are texts, while times and fluxes are numbers.
    const std::string expected =
        "Used parameters|Used constraints|Target Statistics|Model code names|Metabolite concentrations|"
        "Biomass concentrations|Volume|Regulatory network|pH|External fluxes org 0|External fluxes org 1|"
        "External fluxes org 2|Internal fluxes org 0|Internal fluxes org 1|Internal fluxes org 2\n"
        "-- Used parameters\n"
        "'Simulation parameters'|\n"
        "'time_step'|0.5\n"
        "-- Model code names\n"
        "'Original Name'|'Code Name'\n"
        "'E. coli (K-12)'|'org 0'\n"
        "'B. subtilis'|'org 1'\n"
        "'P. putida'|'org 2'\n"
        "-- Biomass concentrations\n"
        "'Time (h)'|'E. coli (K-12) (gDCW/L)'|'B. subtilis (gDCW/L)'|'P. putida (gDCW/L)'\n"
        "0.0|0.1|0.05|0.02\n"
        "0.5|0.12|0.06|0.021\n"
        "1.0|0.15|0.07|0.023\n"
        "-- Regulatory network\n"
        "'Time (h)'|'lacI'|'crp'\n"
        "0.0|'[]'|'[]'\n"
        "0.5|'[0.0, 2.5]'|'[-1.0, 1e-07]'\n"
        "1.0|'[0.1, 3.0]'|'[0.0, 1000.0]'\n"
        "-- pH\n"
        "'Time (h)'|'pH'\n"
        "0.0|0.0\n"
        "0.5|0.0\n"
        "1.0|6.5\n"
        "-- External fluxes org 0\n"
        "'Time (h)'|'EX_glc (mmol/gDCW/h)'|'EX_ac (mmol/gDCW/h)'\n"
        "0.0|0.0|0.0\n"
        "0.5|-2.0|0.5\n"
        "1.0|-3.0|0.75\n";
    EXPECT_EQ(slurp(out), expected);
}

// Refusals come before any file is touched: an earlier workbook at the path
// stays as it was and no other file appears.
TEST_F(SaveResults, RefusedSavesLeaveTheEarlierFile) {
    const auto path = dir_ / "run.xlsx";
    save_final_results(three_organism_run(), parameter_sheets(), path);
    // Kept as bytes, so that even a rewrite with the same content but another layout would be
    // noticed at the end.
    const std::string before = slurp(path);

    ExtractedSimulationResults wide = three_organism_run();
    ResultColumns& internal = wide.internal_fluxes.at(kBsu);
    // One column of zeros is made once and entered under each added name, instead of a new one for
    // each of more than 16000 names.
    const SharedColumn zeros = make_column(Column(internal.size, 0.0));
    // Counting from the one series already there, this fills up to 16384 series. The time column
    // comes on top, which makes 16385, one more than a sheet may have.
    for (std::size_t i = internal.columns.size(); i < MAX_SHEET_COLUMNS; ++i)
        internal.columns.insert_or_assign("R" + std::to_string(i), zeros);
    try {
        save_final_results(wide, parameter_sheets(), path);
        FAIL() << "a sheet of 16385 columns was written";
    } catch (const platform::ValueError& e) {
        // The organism is B. subtilis, but the message names the sheet, and so uses its code, org
        // 1.
        EXPECT_NE(std::string(e.what()).find("'Internal fluxes org 1' would have 16385 columns"), std::string::npos)
            << e.what();
    }

    ExtractedSimulationResults orphan = three_organism_run();
    // Code names are given out from the exchange fluxes. An organism found among the internal
    // fluxes alone has none, so no sheet name can be made for it.
    orphan.internal_fluxes.insert_or_assign("stray", orphan.internal_fluxes.at(kEco));
    try {
        save_final_results(orphan, parameter_sheets(), path);
        FAIL() << "internal fluxes without a code name were written";
    } catch (const platform::KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("'stray'"), std::string::npos) << e.what();
    }

    // The folder is never made here.
    EXPECT_THROW(save_final_results(three_organism_run(), parameter_sheets(), dir_ / "missing" / "run.xlsx"),
                 platform::IOError);

    EXPECT_EQ(slurp(path), before);
    // Also shows that the refused saves left no partly written or temporary file beside the
    // workbook.
    EXPECT_EQ(files(), std::vector<std::string>{"run.xlsx"});
}

TEST_F(SaveResults, OneColumnBelowTheLimitIsWritten) {
    ExtractedSimulationResults wide = three_organism_run();
    ResultColumns& internal = wide.internal_fluxes.at(kBsu);
    const SharedColumn zeros = make_column(Column(internal.size, 0.0));
    // One series fewer than in the refused case: 16383 with the time column make exactly 16384,
    // which is still allowed.
    for (std::size_t i = internal.columns.size(); i + 1 < MAX_SHEET_COLUMNS; ++i)
        internal.columns.insert_or_assign("R" + std::to_string(i), zeros);
    const auto path = dir_ / "wide.xlsx";
    save_final_results(wide, ParameterSheets{}, path);
    EXPECT_EQ(platform::read_sheet(path, "Internal fluxes org 1").column_count(), MAX_SHEET_COLUMNS);
}

TEST_F(SaveResults, DefaultNameIsStampedAndMadeUnique) {
    std::tm t{};
    // In std::tm years count from 1900 and months from 0, so month 2 is March. The file name puts
    // the day first: 05-03-2025.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    const fs::path first = dir_ / "morvex_2.5.0_results_05-03-2025_14-07-09.xlsx";
    EXPECT_EQ(new_results_file_path(dir_, t), first.string());
    // Takes the name that was just returned, so that the next call has to find another. The
    // content does not matter, since only the name has to be in use.
    std::ofstream(first) << "x";
    EXPECT_EQ(new_results_file_path(dir_, t), (dir_ / "morvex_2.5.0_results_05-03-2025_14-07-09_2.xlsx").string());
    std::ofstream(dir_ / "morvex_2.5.0_results_05-03-2025_14-07-09_2.xlsx") << "x";
    // With both the plain name and _2 in use the number goes on to _3, so the search does not end
    // at the first alternative.
    EXPECT_EQ(new_results_file_path(dir_, t), (dir_ / "morvex_2.5.0_results_05-03-2025_14-07-09_3.xlsx").string());
}

TEST_F(SaveResults, TheResultsFolderIsCreatedWhenItDoesNotExistYet) {
    test_support::ScopedEnv env;
    // Neither of the two levels exists yet, so the parent has to be created along with the folder.
    const fs::path fresh = dir_ / "fresh" / "results";
    env.set("RESULTS_FOLDER", fresh.string());
    // Asking for the path is what creates the folder. save_final_results does not make one and
    // fails if it is missing, so this call has to come before the save.
    const fs::path path = get_new_results_file_path();
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(path.parent_path(), fresh);
    save_final_results(three_organism_run(), ParameterSheets{}, path);
    EXPECT_TRUE(fs::is_regular_file(path));
    // A file where the folder should be is an error naming it.
    const fs::path blocked = dir_ / "blocked";
    // A plain file under the folder's name keeps the folder from being created.
    std::ofstream(blocked) << "x";
    env.set("RESULTS_FOLDER", blocked.string());
    try {
        get_new_results_file_path();
        ADD_FAILURE() << "no error";
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create the results folder " + blocked.string()), std::string::npos)
            << e.what();
    }
}

TEST(BoundsText, ShortestRoundTripWithAWholeNumberKeepingItsZero) {
    struct Case {
        std::vector<double> bounds;
        const char* text;
    };
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits to read back
    // as the same value. Whole numbers get a .0, as in 1000.0, but 1e+20 in exponent form does
    // not. No bounds at all give the [] seen in the first row of the regulatory sheet.
    for (const Case& c : {Case{{}, "[]"}, Case{{0.0, 1000.0}, "[0.0, 1000.0]"}, Case{{-0.1, 2.5}, "[-0.1, 2.5]"},
                          Case{{1e-7, 1e20}, "[1e-07, 1e+20]"}, Case{{0.1 + 0.2, 3.0}, "[0.30000000000000004, 3.0]"}})
        EXPECT_EQ(bounds_text(c.bounds), c.text);
}

}  // namespace
}  // namespace morvex
