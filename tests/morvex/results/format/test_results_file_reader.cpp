/*
 * Writes small results workbooks to a temporary directory and reads them back as plot series. The
 * fixture prepares one table per sheet, a test may replace some of them, sheets() lists them under
 * their titles and write() saves the file, whose name becomes the run name in the result's keys.
 * The code name table ties each organism's original name to the code that ends the titles of its
 * two flux sheets. The last two tests need no file and check the naming rules for headers and
 * paths directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "morvex/results/format/format_results_file_for_plots.h"
#include "platform/core/errors.h"
#include "platform/workbook/workbook_writer.h"

using morvex::TimeSeries;
using platform::Cell;
using platform::Table;

namespace {

namespace fs = std::filesystem;

Cell T(const std::string& s) { return Cell::text(s); }
Cell N(double v) { return Cell::real(v); }
const Cell E{};  // an empty cell

// With no rows given, this makes the header-only sheets several cases depend on.
Table table(std::vector<Cell> header, std::vector<std::vector<Cell>> rows) {
    Table t(std::move(header));
    for (auto& r : rows) t.add_row(std::move(r));
    return t;
}

using Points = std::vector<std::pair<double, double>>;

Points points(const TimeSeries& s) {
    Points out;
    for (std::size_t i = 0; i < s.size(); ++i) out.emplace_back(s.time(i), s.value(i));
    return out;
}

// NaN compares equal to NaN here: an empty cell reads as NaN.
void expect_points(const TimeSeries& s, const Points& expected, const std::string& what) {
    const Points got = points(s);
    // The loop below indexes `expected` by the positions of `got`, so a difference in size has to
    // stop here. The assertion leaves this function only; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << what << " point " << i;
        if (std::isnan(expected[i].second)) {
            EXPECT_TRUE(std::isnan(got[i].second)) << what << " point " << i;
        } else {
            EXPECT_EQ(got[i].second, expected[i].second) << what << " point " << i;
        }
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test a directory of its own and a complete set of valid tables, so a test has to
// replace just the sheet it is about. The written files last until TearDown removes the directory.
class ResultsWorkbook : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the directories apart when several tests run at
        // once in separate processes.
        dir_ = fs::temp_directory_path() / ("results_reader_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Sheets laid out as the results writer lays them out, with the
        // cases the reader must meet: names with their own parentheses, a
        // "Time" header, a volume column headed by the number 0, a time
        // seen twice, an empty cell, an organism named by a number and
        // header-only flux sheets. A test may replace one before writing.
        codes_ = table({T("Original Name"), T("Code Name")}, {{T("Strain (A+)"), T("org 0")}, {Cell::integer(7), T("org 1")}});
        metabolites_ = table({T("Time (h)"), T("glc__D_e (mmol/L)"), T("A (B) (mmol/L)"), T("  plain  ")},
                             {{N(0), N(5.0), N(1.0), N(2.0)},
                              {N(0.5), N(4.0), E, N(2.5)},
                              {N(0.5), N(3.0), N(1.5), N(2.75)}});
        biomass_ = table({T("Time"), T("X (K12) (gDCW/L)"), T("X (B) (gDCW/L)"), T("Strain (A+) (gDCW/L)")},
                         {{N(0), N(0.1), N(0.2), N(0.3)}, {N(0.5), N(0.15), N(0.25), N(0.35)}});
        volume_ = table({T("Time (h)"), N(0)}, {{N(0), N(1.0)}, {N(0.5), N(1.25)}});
        ph_ = table({T("Time (h)"), T("pH")}, {{N(0), N(0.0)}, {N(0.5), N(6.8)}});
        ext0_ = table({T("Time (h)"), T("EX_glc__D_e (mmol/gDCW/h)"), T("SHARED (mmol/gDCW/h)")},
                      {{N(0), N(0.0), N(1.0)}, {N(0.5), N(-10.0), N(2.0)}});
        int0_ = table({T("Time (h)"), T("SHARED (mmol/gDCW/h)"), T("PGI (mmol/gDCW/h)")},
                      {{N(0.5), N(9.0), N(0.5)}, {N(1.0), N(8.0), N(0.25)}});
        ext1_ = table({T("Time (h)"), T("EX_o2_e (mmol/gDCW/h)")}, {});
        int1_ = table({T("Time (h)")}, {});
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The titles are the ones the reader looks up, and the flux titles end in a code from codes_,
    // such as 'org 0'. A replaced table must be assigned before this call. The flags leave out the
    // pH sheet, which a run may lack, and the internal sheet of org 1, without which the read
    // fails.
    std::vector<platform::SheetToWrite> sheets(bool with_ph, bool with_internal_of_org1 = true) {
        std::vector<platform::SheetToWrite> out = {{"Model code names", codes_},
                                                   {"Metabolite concentrations", metabolites_},
                                                   {"Biomass concentrations", biomass_},
                                                   {"Volume", volume_}};
        if (with_ph) out.push_back({"pH", ph_});
        out.push_back({"External fluxes org 0", ext0_});
        out.push_back({"External fluxes org 1", ext1_});
        out.push_back({"Internal fluxes org 0", int0_});
        if (with_internal_of_org1) out.push_back({"Internal fluxes org 1", int1_});
        return out;
    }

    // Returns the path so that the call can stand inside a reader call. The name matters to the
    // result: "run.xlsx" gives keys such as "run" and "7_run".
    fs::path write(const std::string& name, const std::vector<platform::SheetToWrite>& s) {
        const fs::path path = dir_ / name;
        platform::write_workbook(path, s);
        return path;
    }

    fs::path dir_;
    // The digit is that of the organism's code, and ext and int tell its external from its
    // internal flux sheet.
    Table codes_, metabolites_, biomass_, volume_, ph_, ext0_, int0_, ext1_, int1_;
};

}  // namespace

TEST_F(ResultsWorkbook, AWorkbookReadsBackIntoItsPlotSeries) {
    const auto r = morvex::format_results_file_for_plots(write("run.xlsx", sheets(true)));

    // Series named by their header less its unit; a later row of the same
    // time wins; an empty cell is NaN, not left out.
    ASSERT_EQ(r.metabolites.keys(), (std::vector<std::string>{"glc__D_e", "A (B)", "plain"}));
    // Two rows have the time 0.5. For glc__D_e the 4.0 of the first gives way to 3.0, and for 'A
    // (B)' the empty cell of the first gives way to 1.5, so one point is left for that time.
    expect_points(r.metabolites.at("glc__D_e"), {{0.0, 5.0}, {0.5, 3.0}}, "glc");
    expect_points(r.metabolites.at("A (B)"), {{0.0, 1.0}, {0.5, 1.5}}, "A (B)");
    // Two strains of one species stay two series; the "Time" header serves.
    ASSERT_EQ(r.biomass.keys(), (std::vector<std::string>{"X (K12)", "X (B)", "Strain (A+)"}));
    expect_points(r.biomass.at("X (B)"), {{0.0, 0.2}, {0.5, 0.25}}, "X (B)");
    // Volume and pH keyed by the run; the volume's value column is headed 0.
    ASSERT_EQ(r.volume.keys(), std::vector<std::string>{"run"});
    expect_points(r.volume.at("run"), {{0.0, 1.0}, {0.5, 1.25}}, "volume");
    ASSERT_EQ(r.ph.keys(), std::vector<std::string>{"run"});
    expect_points(r.ph.at("run"), {{0.0, 0.0}, {0.5, 6.8}}, "pH");
    // Fluxes keyed "organism_run"; external and internal share one mapping,
    // the internal value winning at a common time; a header-only sheet
    // gives an empty series per column.
    ASSERT_EQ(r.fluxes.keys(), (std::vector<std::string>{"Strain (A+)_run", "7_run"}));
    const auto& org0 = r.fluxes.at("Strain (A+)_run");
    ASSERT_EQ(org0.keys(), (std::vector<std::string>{"EX_glc__D_e", "SHARED", "PGI"}));
    // The external sheet has 1.0 at 0 and 2.0 at 0.5, the internal one 9.0 at 0.5 and 8.0 at 1.0.
    // The merged series covers the times of both, and at 0.5 the 9.0 replaces the 2.0.
    expect_points(org0.at("SHARED"), {{0.0, 1.0}, {0.5, 9.0}, {1.0, 8.0}}, "SHARED");
    // The name cell is the integer 7 and enters the key as its text. The internal sheet of this
    // organism has only a time column and so adds no reaction.
    ASSERT_EQ(r.fluxes.at("7_run").keys(), std::vector<std::string>{"EX_o2_e"});
    EXPECT_TRUE(r.fluxes.at("7_run").at("EX_o2_e").empty());

    // An empty value cell reads as NaN at its time.
    metabolites_ = table({T("Time (h)"), T("g (mmol/L)")}, {{N(0), E}, {N(1), N(2.0)}});
    const auto gap = morvex::get_metabolites_concentrations(write("gap.xlsx", sheets(false)));
    expect_points(gap.at("g"), {{0.0, kNaN}, {1.0, 2.0}}, "gap");
}

TEST_F(ResultsWorkbook, WithoutAPhSheetThePhStaysEmptyAndHeaderOnlySheetsGiveNoSeries) {
    const fs::path path = write("no_ph.xlsx", sheets(false));
    EXPECT_TRUE(morvex::format_results_file_for_plots(path).ph.empty());

    metabolites_ = table({T("Time (h)"), T("g (mmol/L)")}, {});
    volume_ = table({T("Time (h)"), T("Volume (L)")}, {});
    codes_ = table({T("Original Name"), T("Code Name")}, {});
    const auto empty = morvex::format_results_file_for_plots(write("bare.xlsx", sheets(false)));
    // A metabolite sheet without rows gives no series at all, unlike a flux sheet without rows,
    // which gives an empty series per column. The volume keeps an entry under the run name, with
    // an empty series.
    EXPECT_TRUE(empty.metabolites.empty());
    ASSERT_EQ(empty.volume.keys(), std::vector<std::string>{"bare"});
    EXPECT_TRUE(empty.volume.at("bare").empty());
    // The file still contains the flux sheets, but the code name table lists no organism, so none
    // of them reaches the result.
    EXPECT_TRUE(empty.fluxes.empty());
}

TEST_F(ResultsWorkbook, AMissingSheetOrColumnOrATextValueFailsTheWholeReadByName) {
    // Internal fluxes of org 1 missing.
    EXPECT_THROW(morvex::format_results_file_for_plots(write("short.xlsx", sheets(false, false))), platform::ValueError);
    EXPECT_THROW(morvex::format_results_file_for_plots(dir_ / "absent.xlsx"), platform::Error);

    // "Hour" is not accepted as a time heading, while "Time" and "Time (h)" are.
    biomass_ = table({T("Hour"), T("X (gDCW/L)")}, {{N(0), N(1.0)}});
    // The message is examined as well as the type, hence a try block; the failure inside it
    // reports a read that throws nothing.
    try {
        morvex::get_biomass_concentrations(write("no_time.xlsx", sheets(false)));
        ADD_FAILURE() << "a sheet without its time column was read";
    } catch (const platform::KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("'Biomass concentrations'"), std::string::npos) << e.what();
    }
    metabolites_ = table({T("Time (h)"), T("g (mmol/L)")}, {{N(0), T("lots")}});
    try {
        morvex::get_metabolites_concentrations(write("text.xlsx", sheets(false)));
        ADD_FAILURE() << "a text value was read";
    } catch (const platform::ValueError& e) {
        // B2 is the cell's address in the sheet: the second column, and row 2 because the header
        // takes up row 1.
        EXPECT_NE(std::string(e.what()).find("B2"), std::string::npos) << e.what();
    }
    // The value column has to have a heading the reader knows. The number 0 and "Volume (L)" serve
    // in the tests above, "Litres" does not.
    volume_ = table({T("Time (h)"), T("Litres")}, {{N(0), N(1.0)}});
    EXPECT_THROW(morvex::get_volume_values(write("no_volume.xlsx", sheets(false))), platform::KeyError);
}

TEST(ResultNames, SeriesNameRemovesOnlyAKnownUnitFromTheEnd) {
    // The unit must be a known one and stand at the very end. '(A+)' is no unit and stays, 'A (B)
    // (mmol/L)' loses its last part only, and 'X (mmol/L) (K12)' stays whole because its unit is
    // not last. A header that is nothing but a unit leaves an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"X (mmol/L)", "X"},
        {"Strain (A+) (gDCW/L)", "Strain (A+)"},
        {"Strain (A+)", "Strain (A+)"},
        {"A (B) (mmol/L)", "A (B)"},
        {"EX_glc__D_e (mmol/gDCW/h)", "EX_glc__D_e"},
        {"Volume (L)", "Volume"},
        {"Time (h)", "Time"},
        {"  padded  ", "padded"},
        {"(mmol/L)", ""},
        {"X (mmol/L) (K12)", "X (mmol/L) (K12)"},
    };
    for (const auto& [header, name] : cases) EXPECT_EQ(morvex::series_name(header), name) << header;
}

TEST(ResultNames, TheRunNameIsTheFileNameWithEveryXlsxRemoved) {
    // The folder is dropped and '.xlsx' is removed wherever it occurs in the file name, so
    // 'a.xlsx_b.xlsx' becomes 'a_b'. The match is case-sensitive, which leaves 'RUN.XLSX' with its
    // extension. Files in different folders with the same name therefore get the same run name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/some/folder/run.xlsx", "run"},
        {"run.xlsx.xlsx", "run"},
        {"RUN.XLSX", "RUN.XLSX"},
        {"a.xlsx_b.xlsx", "a_b"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(morvex::results_file_name(path), name) << path;
}
