// The tree-age figures: the time window, the measured-data sheet and its
// points over the simulated curve, and what a bad workbook does.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/workbook/workbook_writer.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/src/utilities/plot_tools/figure_probes.h"
#include "tests/support/captured_output.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;
using platform::Cell;
using test_support::captured_output;
using test_support::error_of;

namespace {

// A measured row: age, value, reference (an empty cell where none).
struct Row {
    // Cells rather than doubles, so that a test can leave a place empty or put text where a number
    // belongs.
    Cell age;
    Cell value;
    Cell reference;
};

// Lays the three cells of a row out in column order: age, value, reference. The header names do
// not steer this, so a test can change them and keep the data the same.
platform::Table sheet_of(const std::vector<Row>& rows, std::vector<std::string> header = {"x", "y", "ref"}) {
    platform::Table table = platform::Table::with_columns(header);
    for (const Row& row : rows) table.add_row({row.age, row.value, row.reference});
    return table;
}

// An empty reference string becomes an empty cell, not a text cell of length zero, which is how a
// test writes a row that has no reference at all.
Row at(double age, double value, const std::string& reference = "Smith 2001") {
    return {Cell::real(age), Cell::real(value), reference.empty() ? Cell() : Cell::text(reference)};
}

// Points the module's workbook and time option at a scratch folder for the
// test, and puts them back after it.
class MeasuredData : public ::testing::Test {
protected:
    // The path and the option are variables shared by the whole test program, so their values are
    // saved before the scratch ones replace them. The workbook itself is not created here: a test
    // that needs one calls write_sheet, and without that call the path names a file that does not
    // exist.
    void SetUp() override {
        folder_ = test_support::fresh_test_folder("torvalin_measured_");
        saved_path_ = EXP_DATA_PATH;
        saved_option_ = EXP_DATA_TIME_OPTION;
        EXP_DATA_PATH = folder_ / "exp_data_zazed_ezez.xlsx";
        EXP_DATA_TIME_OPTION = 3;
    }
    // Without this the check of the default path and option would depend on which tests ran before
    // it. The folder goes last, once the path no longer points into it.
    void TearDown() override {
        EXP_DATA_PATH = saved_path_;
        EXP_DATA_TIME_OPTION = saved_option_;
        fs::remove_all(folder_);
    }
    // Writes to wherever EXP_DATA_PATH points at the time of the call. Tests that call it again
    // with the same sheet name count on the later table being the one read.
    void write_sheet(const std::string& name, const platform::Table& table) {
        platform::write_workbook(EXP_DATA_PATH, name, table);
    }
    // The scatters an overlay of `sheet` draws onto an empty axes.
    std::vector<fig::Scatter> overlay(const std::string& sheet, const TimeWindow& range = std::nullopt) {
        fig::Axes ax;
        _overlay_experimental_data(ax, sheet, range);
        std::vector<fig::Scatter> out;
        // Copies each scatter, because the pointers lead into an axes that is destroyed when this
        // function returns.
        for (const fig::Scatter* s : ax.all<fig::Scatter>()) out.push_back(*s);
        return out;
    }
    fs::path folder_;
    fs::path saved_path_;
    // Overwritten by SetUp before TearDown reads it; the initial value only keeps the member from
    // being undefined.
    int saved_option_ = 3;
};

// Joins the ages scatter by scatter. With a single reference that is the order of the rows in the
// sheet; with several, the ages come grouped by reference.
std::vector<double> ages_of(const std::vector<fig::Scatter>& scatters) {
    std::vector<double> ages;
    for (const auto& s : scatters) ages.insert(ages.end(), s.x.begin(), s.x.end());
    return ages;
}

// ---- The time window ----------------------------------------------------

// The workbook lies below the program folder, wherever the run starts from;
// the build puts the bundled one there.
TEST(MeasuredDataWorkbook, LiesBelowTheProgramFolder) {
    // A plain test and not one of the fixture, whose SetUp would have replaced the very path and
    // option compared here.
    EXPECT_EQ(EXP_DATA_PATH,
              platform::program_folder() / "data" / "Zazed_Ezez" / "validation" / "exp_data_zazed_ezez.xlsx");
    EXPECT_TRUE(fs::exists(EXP_DATA_PATH)) << EXP_DATA_PATH;
    EXPECT_EQ(EXP_DATA_TIME_OPTION, 3);
}

// Options 0 and 7 behave like 1 and 2: a number without a window of its own means an unlimited
// curve, not an error.
TEST_F(MeasuredData, OnlyOptionThreeLimitsTheCurve) {
    const struct {
        int option;
        TimeWindow window;
    } cases[] = {{3, std::pair{0.0, 5.0}}, {1, std::nullopt}, {2, std::nullopt}, {0, std::nullopt}, {7, std::nullopt}};
    for (const auto& c : cases) {
        EXP_DATA_TIME_OPTION = c.option;
        EXPECT_EQ(_get_simulated_time_window(), c.window) << c.option;
    }
}

TEST_F(MeasuredData, ClippingKeepsBothEndsOfTheWindow) {
    // The age 5.000001 lies just past the window, so it shows that the end is compared exactly,
    // with no tolerance, while 5.0 itself stays.
    const std::vector<double> ages = {0.0, 2.5, 5.0, 5.000001, 8.0};
    const std::vector<double> values = {1, 2, 3, 4, 5};
    const auto [t, y] = _clip_to_time_window(ages, values, std::pair{0.0, 5.0});
    EXPECT_EQ(t, (std::vector<double>{0.0, 2.5, 5.0}));
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    // Without a window both vectors come back unchanged, the ages past 5 included.
    const auto whole = _clip_to_time_window(ages, values, std::nullopt);
    EXPECT_EQ(whole.first, ages);
    EXPECT_EQ(whole.second, values);
    // Ages and values must pair up one to one. The lengths are checked even when there is no
    // window and nothing would be cut, so two ages with one value are refused here.
    const std::string message = error_of<platform::ValueError>([] { _clip_to_time_window({1, 2}, {1}, std::nullopt); });
    EXPECT_NE(message.find("2 values"), std::string::npos) << message;
}

// ---- The measured points ----------------------------------------------------

TEST_F(MeasuredData, OptionThreeKeepsCurveAndRowsWithinFiveYears) {
    // The rows at 0.0 and 5.0 sit on the ends of the window and stay; those at -0.5, 5.01 and 8.0
    // fall outside it.
    write_sheet("tree_height", sheet_of({at(-0.5, 1), at(0.0, 2), at(2.5, 3), at(5.0, 4), at(5.01, 5), at(8.0, 6)}));
    // Four steps a day: step 7305 is exactly 5 years, 11688 is 8 years.
    const StepValues heights = {{0, 10.0}, {7305, 50.0}, {7306, 51.0}, {11688, 80.0}};
    const fig::Figure figure =
        _topology_dict_with_experimental_data_figure(heights, "Plant Height", "Height [cm]", "tree_height", "darkmagenta", 4);
    const fig::Axes& ax = figure.axes(0);
    const auto lines = ax.all<fig::Line>();
    ASSERT_EQ(lines.size(), 1u);
    // Age is step / steps per day / 365.25. Step 7305 gives 7305 / 4 / 365.25 = 5.0 and is kept,
    // while step 7306 gives about 5.0007 and is cut, as is step 11688 at 8.0.
    EXPECT_EQ(lines[0]->x, (std::vector<double>{0.0, 5.0}));
    EXPECT_EQ(lines[0]->y, (std::vector<double>{10.0, 50.0}));
    const auto scatters = ax.all<fig::Scatter>();
    // The rows share the default reference of at(), so they form one scatter.
    ASSERT_EQ(scatters.size(), 1u);
    EXPECT_EQ(scatters[0]->x, (std::vector<double>{0.0, 2.5, 5.0}));
    EXPECT_EQ(scatters[0]->y, (std::vector<double>{2, 3, 4}));
}

TEST_F(MeasuredData, OptionTwoKeepsRowsWithinTheDrawnSpanWhenOneIsGiven) {
    EXP_DATA_TIME_OPTION = 2;
    write_sheet("tree_height", sheet_of({at(0.2, 1), at(0.5, 2), at(3.2, 3), at(4.0, 4)}));
    // Under option 2 the range passed in does the limiting, with both ends included: 0.5 and 3.2
    // stay, 0.2 and 4.0 go.
    EXPECT_EQ(ages_of(overlay("tree_height", std::pair{0.5, 3.2})), (std::vector<double>{0.5, 3.2}));
    EXPECT_EQ(ages_of(overlay("tree_height")), (std::vector<double>{0.2, 0.5, 3.2, 4.0}));
    // Option 1 ignores a range even when the caller passes one, so the rows at 0.2 and 4.0 come
    // back.
    EXP_DATA_TIME_OPTION = 1;
    EXPECT_EQ(ages_of(overlay("tree_height", std::pair{0.5, 3.2})), (std::vector<double>{0.2, 0.5, 3.2, 4.0}));
}

TEST_F(MeasuredData, EachReferenceInSortedOrderTakesTheNextMarker) {
    std::vector<Row> rows;
    // Written out of order on purpose: scatters that followed the sheet would begin with "h"
    // instead of "a".
    for (const char* reference : {"h", "c", "a", "g", "b", "f", "e", "d"}) rows.push_back(at(1.0, 2.0, reference));
    // A second row for a reference already present must join its scatter, so the count below stays
    // at eight and does not become nine.
    rows.push_back(at(1.5, 3.0, "a"));
    write_sheet("tree_height", sheet_of(rows));
    const auto scatters = overlay("tree_height");
    ASSERT_EQ(scatters.size(), 8u);
    // There are seven different markers for eight references, so the eighth, "h", starts again at
    // the circle.
    const fig::Marker expected[] = {fig::Marker::circle,        fig::Marker::square,      fig::Marker::triangle_up,
                                    fig::Marker::diamond,       fig::Marker::triangle_down, fig::Marker::plus_filled,
                                    fig::Marker::x_filled,      fig::Marker::circle};
    const std::string names = "abcdefgh";
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(scatters[i].label, std::string("Experimental (") + names[i] + ")");
        EXPECT_EQ(scatters[i].marker, expected[i]) << i;
        EXPECT_TRUE(scatters[i].hollow);
        EXPECT_EQ(scatters[i].edge, fig::Color("black"));
        EXPECT_DOUBLE_EQ(scatters[i].edge_width, 1.2);
        EXPECT_DOUBLE_EQ(scatters[i].order, 3.0);
        // The overlay leaves the size alone, so it is compared with a default scatter and not with
        // a number that would have to follow that default.
        EXPECT_DOUBLE_EQ(scatters[i].size, fig::Scatter{}.size);
    }
    // Within one reference the points keep the order of the sheet: 1.0 from the loop, then the row
    // added after it.
    EXPECT_EQ(scatters[0].x, (std::vector<double>{1.0, 1.5}));
}

// Sorted as text, "2010" would come before "998"; sorted by value, 998 comes first. The labels
// must show the whole numbers without a decimal part.
TEST_F(MeasuredData, NumberReferencesSortByValueAndReadAsTheFileWroteThem) {
    write_sheet("tree_height",
                sheet_of({{Cell::real(1), Cell::real(1), Cell::integer(2010)},
                          {Cell::real(2), Cell::real(2), Cell::integer(998)}}));
    const auto scatters = overlay("tree_height");
    ASSERT_EQ(scatters.size(), 2u);
    EXPECT_EQ(scatters[0].label, "Experimental (998)");
    EXPECT_EQ(scatters[1].label, "Experimental (2010)");
}

TEST_F(MeasuredData, RowsWithoutAReferenceAreNotDrawnAndHeadersAreNotRead) {
    // The second row has no reference and the fourth no age; the other two are complete and are
    // the ones expected back.
    const std::vector<Row> rows = {at(1.0, 10.0, "Ref"), at(2.0, 20.0, ""), at(3.0, 30.0, "Ref"),
                                   {Cell(), Cell::real(40.0), Cell::text("Ref")}};
    write_sheet("tree_height", sheet_of(rows, {"Age", "Height", "Source"}));
    const auto named = overlay("tree_height");
    // The same rows under other headers must give the same points, which shows that columns are
    // found by position and not by name.
    write_sheet("tree_height", sheet_of(rows, {"x", "y", "ref"}));
    const auto plain = overlay("tree_height");
    ASSERT_EQ(named.size(), 1u);
    // Option 3 drops the row without an age; the row without a reference is
    // never drawn.
    EXPECT_EQ(named[0].x, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(named[0].y, (std::vector<double>{10.0, 30.0}));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].x, named[0].x);
    EXPECT_EQ(plain[0].y, named[0].y);
}

TEST_F(MeasuredData, ColumnsAfterTheThirdAreIgnored) {
    platform::Table table = platform::Table::with_columns({"age", "v", "ref", "note"});
    // The fourth cell holds text, so reading it as data would spoil the row or raise an error.
    table.add_row({Cell::real(1), Cell::real(2), Cell::text("R"), Cell::text("whatever")});
    write_sheet("tree_height", table);
    const auto scatters = overlay("tree_height");
    ASSERT_EQ(scatters.size(), 1u);
    EXPECT_EQ(scatters[0].y, std::vector<double>{2});
}

// ---- Missing and bad workbooks ----------------------------------------------

TEST_F(MeasuredData, WithoutASheetNameNothingIsReadOrPrinted) {
    // A path without a file makes an attempt to read visible: it would print the missing-file
    // warning, so empty output shows that the workbook was not looked for.
    EXP_DATA_PATH = folder_ / "absent.xlsx";
    fig::Axes ax;
    const std::string printed = captured_output([&] { _overlay_experimental_data(ax, std::nullopt); });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(ax.items().empty());
}

TEST_F(MeasuredData, AMissingWorkbookWarnsOncePerFigureAndEachFigureIsWritten) {
    EXP_DATA_PATH = folder_ / "absent.xlsx";
    // Forty-eight hourly values, two days of simulation, well inside the five-year window, so
    // there is a curve left to lay points over.
    const std::vector<double> area(48, 100.0);
    const std::string printed = captured_output([&] {
        _plot_array_with_experimental_data(area, "Functional Leaf Area", "Area [cm^2]", "Plot_functional_leaf_area.jpg",
                                           folder_, "total_leaf_area");
        _plot_topology_dict_with_experimental_data(StepValues{{0, 1.0}, {24, 2.0}}, "Trunk Biomass", "Biomass [g]",
                                                   "Plot_trunk_biomass.jpg", folder_, "trunk_biomass");
    });
    const std::string line =
        "Warning: experimental data file not found at " + EXP_DATA_PATH.string() + ", skipping overlay.\n";
    // The line names the path and not the figure or sheet, so two figures give the same text
    // twice. The exact comparison fails both if a warning is suppressed after the first and if one
    // figure warns twice.
    EXPECT_EQ(printed, line + line);
    EXPECT_TRUE(fs::exists(folder_ / "Plot_functional_leaf_area.jpg"));
    EXPECT_TRUE(fs::exists(folder_ / "Plot_trunk_biomass.jpg"));
}

TEST_F(MeasuredData, AMissingSheetWarnsWithTheReadersTextAndTheFigureIsWritten) {
    // The workbook exists but holds another sheet, so this reaches the reader's error and not the
    // missing-file warning.
    write_sheet("sources", sheet_of({at(1.0, 1.0)}));
    // The reader's own message is collected first, because the overlay must quote it word for word
    // inside its warning.
    const std::string reader_text = error_of<platform::ValueError>([] { _load_experimental_data("tree_height"); });
    EXPECT_NE(reader_text.find("tree_height"), std::string::npos);
    const std::string printed = captured_output([&] {
        _plot_array_with_experimental_data({1, 2, 3}, "Plant Height", "Height [cm]", "Plot_plant_height.jpg", folder_,
                                           "tree_height", "darkmagenta");
    });
    EXPECT_EQ(printed, "Warning: could not read sheet 'tree_height' from experimental data (" + reader_text +
                           "), skipping overlay.\n");
    EXPECT_TRUE(fs::exists(folder_ / "Plot_plant_height.jpg"));
}

TEST_F(MeasuredData, AFileThatIsNoWorkbookIsNamedInTheError) {
    // Plain text under an .xlsx name. The unnamed stream closes at the end of this statement, so
    // the text is on disk before the loader opens the file.
    std::ofstream(EXP_DATA_PATH) << "age,value,ref\n1,2,x\n";
    const std::string message = error_of<platform::ValueError>([] { _load_experimental_data("tree_height"); });
    EXPECT_NE(message.find("exp_data_zazed_ezez.xlsx"), std::string::npos) << message;
    // The overlay reports it and the figure goes on without points.
    fig::Axes ax;
    const std::string printed = captured_output([&] { _overlay_experimental_data(ax, "tree_height"); });
    EXPECT_NE(printed.find("Warning: could not read sheet 'tree_height'"), std::string::npos) << printed;
    EXPECT_NE(printed.find(message), std::string::npos) << printed;
    EXPECT_TRUE(ax.items().empty());
    // The path given as second argument is used in place of EXP_DATA_PATH. An absent file raises
    // FileNotFoundError, a different type from the ValueError for a file or sheet that cannot be
    // read.
    const std::string missing =
        error_of<platform::FileNotFoundError>([&] { _load_experimental_data("tree_height", folder_ / "none.xlsx"); });
    EXPECT_NE(missing.find("none.xlsx"), std::string::npos) << missing;
}

// A missing file or sheet costs a figure its points and no more, but a sheet that is found and has
// unusable contents is an error that leaves the plotting call. A figure must not appear with part
// of its data silently dropped.
TEST_F(MeasuredData, SheetsTheOverlayCannotDrawEndTheFigureAndWriteNothing) {
    // The reference column is missing, and the overlay needs three.
    platform::Table two_columns = platform::Table::with_columns({"age", "value"});
    two_columns.add_row({Cell::real(1), Cell::real(2)});
    const struct {
        platform::Table table;
        std::vector<std::string> named;  // what the message names
    } cases[] = {
        {two_columns, {"'tree_height'", "2 column"}},
        {sheet_of({at(1, 1, "Smith"), {Cell::real(2), Cell::real(2), Cell::integer(2004)}}),
         {"'tree_height'", "reference", "numbers and texts"}},
        {sheet_of({at(1, 1), {Cell::text("two"), Cell::real(2), Cell::text("R")}}), {"'tree_height'", "cell A3", "age"}},
        {sheet_of({at(1, 1), {Cell::real(2), Cell::text("tall"), Cell::text("R")}}),
         {"'tree_height'", "cell B3", "value"}},
    };
    // Cell names count the header as row 1 and the first record as row 2, so text in the second
    // record is reported as A3 for its age and B3 for its value.
    for (const auto& c : cases) {
        write_sheet("tree_height", c.table);
        const std::string message = error_of<platform::ValueError>([&] {
            _plot_array_with_experimental_data({1, 2, 3}, "Plant Height", "Height [cm]", "Plot_plant_height.jpg", folder_,
                                               "tree_height");
        });
        for (const std::string& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
        // The error has to come before the picture is saved, so nothing is left on disk that could
        // pass for a finished figure.
        EXPECT_FALSE(fs::exists(folder_ / "Plot_plant_height.jpg")) << message;
    }
}

// ---- The tree-age figures ----------------------------------------------------

TEST_F(MeasuredData, ASeriesSpreadsEvenlyOverItsYearsAndIsLabelledSimulation) {
    EXP_DATA_TIME_OPTION = 1;
    // 8766 is 24 * 365.25, so at the default 24 steps a day the series covers exactly one year.
    const std::vector<double> year(8766, 3.0);
    const fig::Figure figure =
        _array_with_experimental_data_figure(year, "Functional Leaf Area", "Area [cm^2]", std::nullopt);
    const fig::Axes& ax = figure.axes(0);
    const fig::Line& line = *ax.all<fig::Line>().at(0);
    EXPECT_DOUBLE_EQ(line.x.back(), 1.0);
    // The values run from 0 to the full span with both ends included, so the gap is span / (n -
    // 1). Index 4383 therefore lies at 4383 / 8765, about 0.50006 years, and not at 4383 / 8766 =
    // 0.5.
    EXPECT_DOUBLE_EQ(line.x[4383], 4383.0 * 8766 / (8765.0 * 24 * 365.25));
    EXPECT_EQ(line.label, "Simulation");
    EXPECT_EQ(line.color, fig::Color("darkgreen"));
    EXPECT_DOUBLE_EQ(line.width, 1.5);
    EXPECT_EQ(ax.title, "Functional Leaf Area");
    EXPECT_EQ(ax.y.label, "Area [cm^2]");
    EXPECT_EQ(ax.x.label, "Tree age [years]");
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_EQ(ax.y.min, 0.0);
    // The legend is there even without measured points, with the curve as its one entry.
    EXPECT_TRUE(ax.legend.has_value());
    EXPECT_TRUE(ax.all<fig::Scatter>().empty());
    // The two kinds of figure differ in their default colour: darkgreen for a series, forestgreen
    // for a result map.
    EXPECT_EQ(_topology_dict_with_experimental_data_figure({{1, 1.0}}, "t", "y", std::nullopt)
                  .axes(0)
                  .all<fig::Line>()
                  .at(0)
                  ->color,
              fig::Color("forestgreen"));
}

TEST_F(MeasuredData, ACurveCutAwayWhollyDrawsNoPointsAndReadsNothing) {
    EXP_DATA_PATH = folder_ / "absent.xlsx";
    // Steps from 6 years on, one step a day.
    const StepValues late = {{2200, 1.0}, {2300, 2.0}};
    // Declared outside the lambda so that the figure outlives the capture and can be inspected
    // after it.
    fig::Figure figure;
    const std::string printed = captured_output([&] {
        figure = _topology_dict_with_experimental_data_figure(late, "Trunk", "Biomass [g]", "trunk_biomass", "forestgreen", 1);
    });
    // Step 2200 is 2200 / 365.25, about 6.02 years, so no curve is left. The workbook is absent,
    // and the missing warning shows that the overlay stopped before looking for it.
    EXPECT_EQ(printed, "");
    const fig::Axes& ax = figure.axes(0);
    // The emptied curve is still added as a line with its label, and nothing else is on the axes.
    ASSERT_EQ(ax.items().size(), 1u);
    EXPECT_TRUE(ax.all<fig::Line>().at(0)->x.empty());
    EXPECT_EQ(ax.all<fig::Line>().at(0)->label, "Simulation");
}

TEST_F(MeasuredData, TheWrittenSeriesFigureShowsItsCurveWithinTheWindow) {
    EXP_DATA_PATH = folder_ / "absent.xlsx";
    // Eight years of one value a day, flat at 30: drawn to age 5 only.
    const std::vector<double> area(2922, 30.0);
    // Captured to keep the expected missing-workbook warning out of the test log; the text itself
    // is not checked here.
    captured_output([&] {
        _plot_array_with_experimental_data(area, "Functional Leaf Area", "Area [cm^2]", "Plot_functional_leaf_area.jpg",
                                           folder_, "total_leaf_area", "darkgreen", 1);
    });
    fig::Figure figure;
    captured_output([&] {
        // Built with the same arguments as the written file, because the probes take the axes'
        // layout from this figure and the pixels from the file.
        figure = _array_with_experimental_data_figure(area, "Functional Leaf Area", "Area [cm^2]", "total_leaf_area",
                                                      "darkgreen", 1);
    });
    // The 2922 values span 8 years with a gap of 8 / 2921, so the last one kept is index 1825 at
    // about 4.998. No value falls exactly on 5, hence the upper bound instead of an equality.
    EXPECT_LE(figure.axes(0).all<fig::Line>().at(0)->x.back(), 5.0);
    const auto written = figure_probes::read_back(figure, folder_ / "Plot_functional_leaf_area.jpg");
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 2.5, 30.0, fig::Color("darkgreen")));
    // Halfway between the axis and the curve nothing may be drawn, so the match above is a line
    // and not a filled area.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 2.5, 15.0));
}

TEST_F(MeasuredData, TheWrittenFigureShowsCurveAndHollowPoints) {
    // Placed at 50, far below the curve at 100, so that the marker's pixels cannot be mistaken for
    // the line's.
    write_sheet("tree_height", sheet_of({at(0.5, 50.0, "Villalobos 2006")}));
    const StepValues heights = {{0, 100.0}, {365, 100.0}};  // flat at 100 cm for a year, one step a day
    const fig::Figure figure =
        _topology_dict_with_experimental_data_figure(heights, "Plant Height", "Height [cm]", "tree_height", "darkmagenta", 1);
    _plot_topology_dict_with_experimental_data(heights, "Plant Height", "Height [cm]", "Plot_plant_height.jpg", folder_,
                                               "tree_height", "darkmagenta", 1);
    const auto written = figure_probes::read_back(figure, folder_ / "Plot_plant_height.jpg");
    const double half = 182.0 / 365.25;
    // Samples the flat curve at about 0.249 years, away from both ends and from the marker's age
    // of 0.5.
    EXPECT_TRUE(figure_probes::colour_near(written, 0, half / 2, 100.0, fig::Color("darkmagenta")));
    // The marker's ring is black, its middle left blank.
    const fig::AxesGeometry& g = written.axes[0];
    const double ring_px = 3.0;  // the 6 pt marker's radius at 100 dpi is about 4 px
    // Pixel rows count downwards, so subtracting moves from the marker's centre up towards the top
    // of its ring.
    const double ring_y = g.y_to_pixel(50.0) - ring_px - 1;
    bool ring = false;
    // Tries three rows, from about 4 px to 2 px above the centre, because the ring's edge need not
    // fall on a whole pixel. One dark hit is enough.
    for (int dy = 0; dy <= 2 && !ring; ++dy) {
        const QColor c = written.image.pixelColor(static_cast<int>(g.x_to_pixel(0.5)), static_cast<int>(ring_y) + dy);
        // A loose limit instead of equality: the ring is under 2 px wide, so smoothing and JPEG
        // compression mix its black with the background.
        ring = figure_probes::distance(c, fig::Color("black")) < 110;
    }
    EXPECT_TRUE(ring);
    // Together with the ring found above, a blank centre tells a hollow marker from a filled one.
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 0.5, 50.0, 1));
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 0.25, 30.0));
}

}  // namespace
