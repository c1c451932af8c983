// The plant results record exported to its workbook and loaded back: the
// round trip of every kept field, the loader's tolerance of older or
// partial workbooks, its refusals, and the file as openpyxl reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/workbook/workbook.h"
#include "src/utilities/export_results_to_excel.h"
#include "src/utilities/load_results_from_excel.h"
#include "utilities_test_support.h"

namespace {

using platform::Cell;
using sylvara::SylvaraResults;
using utilities_test::table;

// Element i is scale * (i + 0.1) / 3, so scale 1 begins near 0.0333 and 0.3667. The 0.1 keeps the
// first element from being zero, which could pass for a default, and the division gives values
// with long binary fractions, so the exact comparisons after a round trip need full double
// precision in the file.
std::vector<double> series(std::size_t n, double scale) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * (static_cast<double>(i) + 0.1) / 3.0;
    return v;
}

// A day-and-night record of `days` days with distinct values everywhere.
SylvaraResults record(int days) {
    // Two steps make a day, matching steps_per_day below: record(3) has 6 steps and record(1) has
    // 2.
    const auto n = static_cast<std::size_t>(2 * days);
    SylvaraResults r;
    double scale = 1.0;
    // The post-increment gives each listed series its own scale, from 1 for total_leaf_area to 16
    // for exudate_concentration. Two of these columns exchanged by the writer or the loader would
    // therefore fail the comparisons. All have length n, which the exporter insists on.
    for (std::vector<double>* s :
         {&r.total_leaf_area, &r.total_leaf_mass, &r.root_mass, &r.pathogen_concentration, &r.sucrose_synthesis,
          &r.starch_synthesis, &r.plant_height, &r.EPS_concentration, &r.pathogen_effect, &r.total_demand,
          &r.soil_water_fraction, &r.ABA, &r.JA, &r.SA, &r.ET, &r.exudate_concentration})
        *s = series(n, scale++);
    r.leaf_biomass = r.total_leaf_mass;
    for (std::size_t i = 1; i < n; ++i) {  // step 0 absent from both maps
        // Step 5 gets 2.5 above ground, and step 3 gets 0.75 below ground; the round trip looks
        // for these two numbers.
        r.above_ground_biomass.insert_or_assign(static_cast<std::int64_t>(i), 0.5 * static_cast<double>(i));
        r.below_ground_biomass.insert_or_assign(static_cast<std::int64_t>(i), 0.25 * static_cast<double>(i));
    }
    // Filled only to show that it is not kept: the loaded record must have this map empty. The
    // same goes for stages_reached below.
    r.individual_leaf_area["1"] = {{0, 1.0}};
    r.simulation_end = static_cast<std::int64_t>(n);
    r.steps_per_day = 2;
    r.simulation_days = days;
    r.development_results.emergence_timestep = 4;
    r.development_results.emergence_day = 2;
    // Step 30 lies beyond the 6 steps of a three-day record. The timing fields are expected back
    // as given, not clipped to the length of the run.
    r.development_results.flowering_timestep = 30;
    r.development_results.flowering_day = 15;
    r.development_results.stages_reached = {{3, "VE"}};
    r.microorganism_biomass["org_a"].insert_or_assign(0.0, 0.1);
    r.microorganism_biomass["org_a"].insert_or_assign(24.0, 0.2);
    r.microorganism_biomass["org_a"].insert_or_assign(48.0, 0.4);
    // Entered with the later time first on purpose; the loaded series is expected in ascending
    // order, 24 and then 48.
    r.microorganism_biomass["org_b"].insert_or_assign(48.0, 1.5);
    r.microorganism_biomass["org_b"].insert_or_assign(24.0, 1.25);
    // operator[] creates the organism with no values at all. It gets no column in the sheet and is
    // missing after loading.
    r.microorganism_biomass["org_empty"];
    r.morvex_start_day = 3;
    return r;
}

class ResultsWorkbook : public ::testing::Test {
protected:
    // Each test gets its own fixture object and starts from a fresh directory, so tests can reuse
    // file names such as run.xlsx without seeing each other's files.
    void SetUp() override { dir_ = utilities_test::fresh_dir("results_workbook"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Exports and also checks the exact progress text, so each test that uses this helper covers
    // the messages too. EXPECT_EQ does not end the function, so the path is returned even when the
    // text differs. With the default name, a second call in one test writes to the same file.
    std::filesystem::path export_record(const SylvaraResults& r, const std::string& name = "run.xlsx") {
        const auto path = dir_ / name;
        std::ostringstream out;
        sylvara::export_to_excel(r, path, out);
        EXPECT_EQ(out.str(), "Writing: " + path.string() + "\nDone.\n");
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(ResultsWorkbook, RoundTripKeepsEveryKeptField) {
    const SylvaraResults r = record(3);
    const SylvaraResults back = sylvara::load_from_excel(export_record(r));
    // The vectors are compared with exact equality, not a tolerance: a stored double must come
    // back bit for bit the same value.
    EXPECT_EQ(back.total_leaf_area, r.total_leaf_area);
    EXPECT_EQ(back.total_leaf_mass, r.total_leaf_mass);
    EXPECT_EQ(back.root_mass, r.root_mass);
    EXPECT_EQ(back.sucrose_synthesis, r.sucrose_synthesis);
    EXPECT_EQ(back.starch_synthesis, r.starch_synthesis);
    EXPECT_EQ(back.plant_height, r.plant_height);
    EXPECT_EQ(back.leaf_biomass, r.leaf_biomass);
    EXPECT_EQ(back.total_demand, r.total_demand);
    EXPECT_EQ(back.exudate_concentration, r.exudate_concentration);
    EXPECT_EQ(back.pathogen_concentration, r.pathogen_concentration);
    EXPECT_EQ(back.EPS_concentration, r.EPS_concentration);
    EXPECT_EQ(back.pathogen_effect, r.pathogen_effect);
    EXPECT_EQ(back.soil_water_fraction, r.soil_water_fraction);
    EXPECT_EQ(back.ABA, r.ABA);
    EXPECT_EQ(back.JA, r.JA);
    EXPECT_EQ(back.SA, r.SA);
    EXPECT_EQ(back.ET, r.ET);
    // Three days of two steps each give 6.
    EXPECT_EQ(back.simulation_end, 6);
    EXPECT_EQ(back.steps_per_day, 2);
    EXPECT_EQ(back.simulation_days, 3);
    EXPECT_EQ(back.morvex_start_day, 3);
    EXPECT_EQ(back.development_results.emergence_timestep, 4);
    EXPECT_EQ(back.development_results.emergence_day, 2);
    EXPECT_EQ(back.development_results.flowering_timestep, 30);
    EXPECT_EQ(back.development_results.flowering_day, 15);
    EXPECT_TRUE(back.development_results.stages_reached.empty());
    EXPECT_TRUE(back.development_results.years_reached.empty());
    // record leaves thermal_time alone, yet the loaded one has a zero for each of the 6 steps, so
    // code that indexes it by step stays within its bounds.
    EXPECT_EQ(back.development_results.thermal_time, std::vector<double>(6, 0.0));
    // Every step is in the maps, 0.0 where the record had none.
    ASSERT_EQ(back.above_ground_biomass.size(), 6u);
    EXPECT_EQ(back.above_ground_biomass.at(0), 0.0);
    EXPECT_EQ(back.above_ground_biomass.at(5), 2.5);
    EXPECT_EQ(back.below_ground_biomass.at(0), 0.0);
    EXPECT_EQ(back.below_ground_biomass.at(3), 0.75);
    EXPECT_TRUE(back.individual_leaf_area.empty());
    EXPECT_TRUE(back.individual_female_flower.empty());
    // The organisms with values, their own times only.
    ASSERT_EQ(back.microorganism_biomass.keys(), (std::vector<std::string>{"org_a", "org_b"}));
    EXPECT_EQ(back.microorganism_biomass.at("org_a").keys(), (std::vector<double>{0.0, 24.0, 48.0}));
    EXPECT_EQ(back.microorganism_biomass.at("org_a").at(48.0), 0.4);
    EXPECT_EQ(back.microorganism_biomass.at("org_b").keys(), (std::vector<double>{24.0, 48.0}));
    EXPECT_EQ(back.microorganism_biomass.at("org_b").at(24.0), 1.25);
}

TEST_F(ResultsWorkbook, NonFiniteValuesComeBack) {
    // The writer keeps an infinity as the text "inf" or "-inf" and a
    // not-a-number as an empty cell; the loader must take back its own file.
    SylvaraResults r = record(2);
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities go into columns of both kinds, those that every workbook must have and the
    // optional ABA, and into the biomass sheet, since each may be read along its own path.
    r.root_mass[2] = inf;
    r.total_demand[1] = -inf;
    r.total_leaf_area[1] = std::nan("");
    r.ABA[0] = -inf;
    r.microorganism_biomass["org_b"].insert_or_assign(24.0, inf);
    const SylvaraResults back = sylvara::load_from_excel(export_record(r));
    EXPECT_EQ(back.root_mass, r.root_mass);
    EXPECT_EQ(back.total_demand, r.total_demand);
    // A not-a-number is unequal to itself, so comparing the whole vector would fail even after a
    // correct round trip; only this element is tested.
    EXPECT_TRUE(std::isnan(back.total_leaf_area[1]));
    EXPECT_EQ(back.ABA, r.ABA);
    EXPECT_EQ(back.microorganism_biomass.at("org_b").at(24.0), inf);
}

TEST_F(ResultsWorkbook, SheetsAsWritten) {
    const auto path = export_record(record(3));
    const platform::Workbook wb = platform::Workbook::open(path);
    EXPECT_EQ(wb.sheet_names(),
              (std::vector<std::string>{"One Dimensional Arrays", "Microorganism Biomass", "Metadata"}));
    const platform::Table arrays = wb.table("One Dimensional Arrays");
    ASSERT_EQ(arrays.row_count(), 6u);
    const std::vector<std::string> names = arrays.column_names();
    // Only the first 13 columns have a fixed order here. The remaining series follow them, and the
    // round trip checks those by value.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 13),
              (std::vector<std::string>{"time_steps", "time_days", "total_leaf_area_cm2", "total_leaf_mass_g",
                                        "root_mass_g", "sucrose_synthesis_gC", "starch_synthesis_gC",
                                        "plant_height_cm", "leaf_biomass_g", "total_demand",
                                        "exudate_concentration_g_per_L", "above_ground_biomass_g",
                                        "below_ground_biomass_g"}));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(arrays.at(i, 0).as_number(), static_cast<double>(i));
        // time_days is the step divided by steps_per_day, so step 5 of this record is day 2.5.
        EXPECT_EQ(arrays.at(i, 1).as_number(), static_cast<double>(i) / 2.0);
    }
    const platform::Table biomass = wb.table("Microorganism Biomass");
    // org_empty has no column, because it has no value to show.
    EXPECT_EQ(biomass.column_names(), (std::vector<std::string>{"time_steps", "time_days", "org_a", "org_b"}));
    // One row for each time that some organism has: org_a brings 0, 24 and 48 h, and org_b adds no
    // new one.
    ASSERT_EQ(biomass.row_count(), 3u);
    // In this sheet the days come from hours, not from steps: 48 h / 24 = 2.0.
    EXPECT_EQ(biomass.at(2, 1).as_number(), 2.0);
    EXPECT_TRUE(biomass.at(0, 3).is_empty());  // org_b has no value at 0 h
    const platform::Table metadata = wb.table("Metadata");
    ASSERT_EQ(metadata.row_count(), 1u);
    // The column is found by name, so the order of the metadata columns is left open.
    EXPECT_EQ(metadata.at(0, metadata.column("steps_per_day")).as_number(), 2.0);
}

TEST_F(ResultsWorkbook, NoMicrobesGivesAHeaderOnlySheetAndNoStartDay) {
    SylvaraResults r = record(2);
    r.microorganism_biomass.clear();
    r.morvex_start_day.reset();
    const auto path = export_record(r);
    // The sheet is still written, with its two time columns, because the loader refuses a workbook
    // that lacks it.
    const platform::Table biomass = platform::read_sheet(path, "Microorganism Biomass");
    EXPECT_EQ(biomass.column_names(), (std::vector<std::string>{"time_steps", "time_days"}));
    EXPECT_EQ(biomass.row_count(), 0u);
    const SylvaraResults back = sylvara::load_from_excel(path);
    EXPECT_TRUE(back.microorganism_biomass.empty());
    EXPECT_FALSE(back.morvex_start_day.has_value());
}

TEST_F(ResultsWorkbook, ExportRefusesSeriesOfAnotherLength) {
    SylvaraResults r = record(2);
    // Leaves ABA with 3 values against 4 steps.
    r.ABA.pop_back();
    const auto path = dir_ / "bad.xlsx";
    std::ostringstream out;
    // A try block instead of EXPECT_THROW, because the message must also name the series that does
    // not fit. FAIL returns from the test if the export goes through.
    try {
        sylvara::export_to_excel(r, path, out);
        FAIL() << "exported";
    } catch (const platform::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("ABA"), std::string::npos) << e.what();
    }
    // The lengths must be checked before anything is written: no file exists afterwards, and not
    // even the "Writing:" line has been printed.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(out.str(), "");
}

TEST_F(ResultsWorkbook, ExportTwiceKeepsOnlyTheSecond) {
    const auto path = export_record(record(3));
    export_record(record(1));
    // The second record has 1 day * 2 steps = 2. A result of 6 would mean that the first file was
    // still in place.
    EXPECT_EQ(sylvara::load_from_excel(path).simulation_end, 2);
}

// A workbook of the comparison columns only, as written without the kept
// series, with the given metadata sheet (none when empty).
std::filesystem::path minimal_workbook(const std::filesystem::path& path, std::size_t rows,
                                       const std::vector<platform::SheetToWrite>& extra, bool above = true,
                                       bool biomass_rows = false) {
    std::vector<std::string> header = {"time_steps",          "time_days",       "total_leaf_area_cm2",
                                       "total_leaf_mass_g",   "root_mass_g",     "sucrose_synthesis_gC",
                                       "starch_synthesis_gC", "plant_height_cm", "leaf_biomass_g",
                                       "total_demand",        "exudate_concentration_g_per_L"};
    // The two biomass columns are left out together, which is how the test of the zero maps gets
    // its input.
    if (above) {
        header.push_back("above_ground_biomass_g");
        header.push_back("below_ground_biomass_g");
    }
    platform::Table arrays = platform::Table::with_columns(header);
    for (std::size_t i = 0; i < rows; ++i) {
        std::vector<Cell> row;
        // Each cell is 100 * row + column, so its value tells where it came from: root_mass_g is
        // column 4 and holds 104 in row 1. time_steps therefore reads 0, 100, 200 and so on, which
        // means that a simulation_end equal to the row count cannot have been taken from that
        // column.
        for (std::size_t c = 0; c < header.size(); ++c) row.push_back(Cell::real(static_cast<double>(i * 100 + c)));
        arrays.add_row(row);
    }
    platform::Table biomass = table({"time_steps", "time_days", "org"}, {});
    // Without this row the sheet has an organism column but no values, and the loader is expected
    // to return no organism at all.
    if (biomass_rows) biomass.add_row({Cell::real(24.0), Cell::real(1.0), Cell::real(0.3)});
    std::vector<platform::SheetToWrite> sheets = {{"One Dimensional Arrays", arrays},
                                                  {"Microorganism Biomass", biomass}};
    // A Metadata sheet exists only when the caller passes one here.
    for (const auto& s : extra) sheets.push_back(s);
    platform::write_workbook(path, sheets);
    return path;
}

TEST_F(ResultsWorkbook, LoaderTolerance) {
    const platform::Table only_steps = table({"steps_per_day"}, {{Cell::integer(2)}});
    // Emergence has a readable 5 and only flowering is empty, yet both are expected as 0: the
    // timing fields are taken together or not at all.
    const platform::Table empty_timing =
        table({"steps_per_day", "emergence_timestep", "flowering_timestep"},
              {{Cell::integer(24), Cell::integer(5), Cell()}});
    const platform::Table text_steps = table({"steps_per_day"}, {{Cell::text("two")}});
    struct Case {
        const char* name;
        std::size_t rows;
        // Null stands for a workbook without a Metadata sheet; otherwise it points to one of the
        // tables above, which outlive the loop.
        const platform::Table* metadata;
        std::int64_t steps_per_day, days, emergence;
    };
    // Days are whole days, rounded down: 49 / 24 gives 2 with one row over, 141 / 2 gives 70, and
    // 25 / 24 gives 1. Where steps_per_day is absent or is text, 24 is the fallback.
    const Case cases[] = {
        {"no metadata, 49 hourly rows", 49, nullptr, 24, 2, 0},
        {"steps per day 2, 141 rows", 141, &only_steps, 2, 70, 0},
        {"an empty timing cell zeroes all timing", 49, &empty_timing, 24, 2, 0},
        {"unreadable steps per day", 25, &text_steps, 24, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<platform::SheetToWrite> extra;
        if (c.metadata) extra.push_back({"Metadata", *c.metadata});
        // Each case overwrites the same file and loads it before the next one begins.
        const auto path = minimal_workbook(dir_ / "tolerance.xlsx", c.rows, extra);
        const SylvaraResults r = sylvara::load_from_excel(path);
        EXPECT_EQ(r.simulation_end, static_cast<std::int64_t>(c.rows)) << c.name;
        EXPECT_EQ(r.steps_per_day, c.steps_per_day) << c.name;
        EXPECT_EQ(r.simulation_days, c.days) << c.name;
        EXPECT_EQ(r.development_results.emergence_timestep, c.emergence) << c.name;
        EXPECT_EQ(r.development_results.flowering_timestep, 0) << c.name;
        // Written without them: the kept series are absent, not zero.
        EXPECT_TRUE(r.ABA.empty()) << c.name;
        EXPECT_TRUE(r.pathogen_concentration.empty()) << c.name;
        EXPECT_TRUE(r.soil_water_fraction.empty()) << c.name;
        EXPECT_FALSE(r.morvex_start_day.has_value()) << c.name;
        EXPECT_TRUE(r.microorganism_biomass.empty()) << c.name;  // header-only sheet
        // 100 * 1 + 4 from minimal_workbook: row 1 of the root mass column. The smallest case has
        // 25 rows, so index 1 exists.
        EXPECT_EQ(r.root_mass[1], 104.0) << c.name;
    }
}

TEST_F(ResultsWorkbook, MissingAboveGroundColumnGivesZeroMaps) {
    const auto path = minimal_workbook(dir_ / "no_above.xlsx", 4, {}, false, true);
    const SylvaraResults r = sylvara::load_from_excel(path);
    ASSERT_EQ(r.above_ground_biomass.size(), 4u);
    ASSERT_EQ(r.below_ground_biomass.size(), 4u);
    // The maps are not left empty: each of the steps 0 to 3 has an entry, so a lookup with at()
    // works as it does for a complete workbook.
    for (std::int64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.above_ground_biomass.at(i), 0.0);
        EXPECT_EQ(r.below_ground_biomass.at(i), 0.0);
    }
    ASSERT_EQ(r.microorganism_biomass.size(), 1u);
    EXPECT_EQ(r.microorganism_biomass.at("org").at(24.0), 0.3);
}

TEST_F(ResultsWorkbook, LoaderRefusals) {
    {
        // The arrays sheet is present, so the error has to name the other one.
        const auto path = dir_ / "no_biomass_sheet.xlsx";
        platform::write_workbook(path, "One Dimensional Arrays", table({"total_leaf_area_cm2"}, {}));
        try {
            sylvara::load_from_excel(path);
            FAIL();
        } catch (const platform::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("Microorganism Biomass"), std::string::npos) << e.what();
        }
    }
    {
        // Both sheets exist and the two leaf columns are there, so loading gets as far as the root
        // mass. Unlike the above-ground column or the hormone series, this one is required and its
        // absence raises a KeyError.
        const auto path = dir_ / "no_root.xlsx";
        platform::write_workbook(path, {{"One Dimensional Arrays", table({"total_leaf_area_cm2", "total_leaf_mass_g"},
                                                                         {{Cell::real(1), Cell::real(2)}})},
                                        {"Microorganism Biomass", table({"time_steps"}, {})}});
        try {
            sylvara::load_from_excel(path);
            FAIL();
        } catch (const platform::KeyError& e) {
            EXPECT_NE(std::string(e.what()).find("root_mass_g"), std::string::npos) << e.what();
        }
    }
    {
        // A zero is refused, whereas the text "two" falls back to 24. The number of days is found
        // by dividing by this value, so a readable zero cannot be used.
        const platform::Table zero = table({"steps_per_day"}, {{Cell::integer(0)}});
        const auto path = minimal_workbook(dir_ / "zero.xlsx", 3, {{"Metadata", zero}});
        EXPECT_THROW(sylvara::load_from_excel(path), platform::ValueError);
    }
    EXPECT_THROW(sylvara::load_from_excel(dir_ / "absent.xlsx"), platform::FileNotFoundError);
}

TEST_F(ResultsWorkbook, OpenpyxlReadsTheSameValues) {
    // A trial import decides whether the test can run; a missing interpreter and a missing module
    // both give a non-zero status and a skip rather than a failure.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const SylvaraResults r = record(2);
    const auto path = export_record(r);
    const auto script = dir_ / "read.py";
    const auto out = dir_ / "read.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python is started. The script prints the sheet names on one line, then one
    // line per row as title, colon and comma-separated values. repr writes a float with enough
    // digits to read the same double back, and an empty cell becomes an empty field.
    std::ofstream(script) << "import sys, openpyxl\n"
                             "wb = openpyxl.load_workbook(sys.argv[1])\n"
                             "print('|'.join(wb.sheetnames))\n"
                             "for ws in wb.worksheets:\n"
                             "    for row in ws.iter_rows(values_only=True):\n"
                             "        print(ws.title + ':' + ','.join('' if v is None else repr(v) for v in row))\n";
    // The single quotes keep a path that contains spaces together as one shell argument.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' > '" + out.string() +
                           "'")
                              .c_str()),
              0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "One Dimensional Arrays|Microorganism Biomass|Metadata");
    // Every number as Python reads it back is the double we wrote.
    const platform::Workbook wb = platform::Workbook::open(path);
    std::size_t k = 1;
    for (const std::string& sheet : wb.sheet_names()) {
        const platform::Table t = wb.table(sheet);
        ASSERT_LT(k, lines.size());
        std::string header;
        // repr puts single quotes around the header texts, so the expected line needs them as
        // well.
        for (std::size_t c = 0; c < t.column_count(); ++c) header += (c ? "," : "") + ("'" + t.header()[c].str() + "'");
        EXPECT_EQ(lines[k++], sheet + ":" + header);
        for (std::size_t row = 0; row < t.row_count(); ++row) {
            ASSERT_LT(k, lines.size());
            // Cuts off the sheet title and its colon, leaving only the values.
            std::stringstream fields(lines[k++].substr(sheet.size() + 1));
            std::string field;
            for (std::size_t c = 0; c < t.column_count(); ++c) {
                // Splitting at commas works because the data cells are numbers, whose repr has
                // none. When the last cell of a row is empty, as for org_b at 0 h, this call finds
                // the end of the text right after the comma and leaves field empty, which is what
                // the check expects.
                std::getline(fields, field, ',');
                const Cell& cell = t.at(row, c);
                if (cell.is_empty()) {
                    EXPECT_EQ(field, "") << sheet << " " << row << " " << c;
                } else {
                    EXPECT_EQ(std::strtod(field.c_str(), nullptr), cell.as_number()) << sheet << " " << row << " " << c;
                }
            }
        }
    }
    // Equality shows that Python saw no rows beyond those walked here.
    EXPECT_EQ(k, lines.size());
}

}  // namespace

namespace {

TEST(ResultsWorkbookHelpers, TopologyWideSheetAndItsReader) {
    sylvara::OrganPairs leaves;
    // Each pair is a step and its value. The three organs cover a series ending in 0.0, one that
    // starts late and one without entries; the last gets no column.
    leaves["1"] = {{0, 1.5}, {1, 2.0}, {2, 0.0}};
    leaves["2"] = {{2, 0.75}};
    leaves["3"] = {};
    const platform::Table wide = sylvara::_build_topology_wide_sheet(leaves, "leaf", 2);
    EXPECT_EQ(wide.column_names(), (std::vector<std::string>{"time_steps", "time_days", "leaf_1", "leaf_2"}));
    ASSERT_EQ(wide.row_count(), 3u);
    // The final argument of the builder is the number of steps per day, so step 2 is day 2 / 2 =
    // 1.0.
    EXPECT_EQ(wide.at(2, 1).as_number(), 1.0);
    EXPECT_EQ(wide.at(0, 3).as_number(), 0.0);  // absent is 0 here
    // The reader takes the prefix "leaf_" off the column names, so the keys are "1" and "2" again.
    const sylvara::OrganPairs back = sylvara::_parse_topology_sheet(wide, "leaf");
    ASSERT_EQ(back.keys(), (std::vector<std::string>{"1", "2"}));
    // A 0 stands for no value, so the blade's last 0.0 is not read back.
    EXPECT_EQ(back.at("1"), (std::vector<std::pair<std::int64_t, double>>{{0, 1.5}, {1, 2.0}}));
    EXPECT_EQ(back.at("2"), (std::vector<std::pair<std::int64_t, double>>{{2, 0.75}}));
    // No organs at all must also pass through both functions, giving an empty map and no error.
    EXPECT_TRUE(sylvara::_parse_topology_sheet(sylvara::_build_topology_wide_sheet({}, "leaf", 2), "leaf").empty());

    SylvaraResults r;
    // Only two of the four fields are set, one step and one day, so that each value can be traced
    // to its own column: 7 in the first and 40 in the fourth.
    r.development_results.emergence_timestep = 7;
    r.development_results.flowering_day = 40;
    const platform::Table timing = sylvara::_build_development_results_sheet(r);
    EXPECT_EQ(timing.column_names(), (std::vector<std::string>{"emergence_timestep", "emergence_day",
                                                              "flowering_timestep", "flowering_day"}));
    ASSERT_EQ(timing.row_count(), 1u);
    EXPECT_EQ(timing.at(0, 0).as_number(), 7.0);
    EXPECT_EQ(timing.at(0, 3).as_number(), 40.0);
}

}  // namespace

