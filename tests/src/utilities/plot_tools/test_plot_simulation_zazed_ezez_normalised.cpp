// A series per unit of another, and the hormone panel.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/src/utilities/plot_tools/figure_probes.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;

namespace {

// Gives each test a folder of its own and removes it afterwards, also when an assertion has
// failed.
class NormalisedFigures : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_normalised_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(NormalisedFigures, StepsWithoutAPositiveDivisorAreLeftOut) {
    // A dropped step keeps its place in time, so the points after it do not move up. In the first
    // case 2/1 and 6/2 stay at steps 0 and 2, while the zero divisor takes out step 1. In the
    // second, -1 is refused like zero, and 4/4 and 6/0.5 give 1 and 12.
    const struct {
        std::vector<double> data, norm;
        std::vector<double> x, y;
    } cases[] = {
        // The fourth value has no divisor at all.
        {{2, 4, 6, 8}, {1, 0, 2}, {0, 2}, {2, 3}},
        {{2, 4, 6}, {-1, 4, 0.5}, {1, 2}, {1, 12}},
        {{2, 4, 6}, {0, 0, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        const fig::Figure figure = _array_normalized_by_array_figure(
            c.data, c.norm, "Total Carbon Normalized by Total Leaf Area", "Total Carbon [g C/cm^2]", "black", 1);
        const auto lines = figure.axes(0).all<fig::Line>();
        // The line must exist even when no step has a usable divisor; it then has no points.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->x, c.x);
        EXPECT_EQ(lines[0]->y, c.y);
    }
    const fig::Figure figure = _array_normalized_by_array_figure({6, 6}, {2, 2}, "T", "Y");
    const fig::Axes& ax = figure.axes(0);
    // Left to its defaults, the figure puts sample 1 at 1/24, its index over 24 steps a day.
    // Spreading the samples to n / 24 would put it at 2/24.
    EXPECT_EQ(ax.all<fig::Line>()[0]->x, (std::vector<double>{0.0, 1.0 / 24}));
    EXPECT_EQ(ax.all<fig::Line>()[0]->color, fig::Color("black"));
    EXPECT_EQ(ax.title, "T");
    EXPECT_EQ(ax.y.label, "Y");
    EXPECT_EQ(ax.x.label, "time [days]");
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_EQ(ax.y.min, 0.0);
    EXPECT_FALSE(ax.legend.has_value());
}

TEST_F(NormalisedFigures, TheWrittenFigureShowsTheQuotientAndAnEmptyOneIsWritten) {
    // Forty-nine hourly samples cover days 0 to 2, and 9 / 3 is a flat line at 3, so day 1 is a
    // point in the middle of the curve.
    const std::vector<double> carbon(49, 9.0), area(49, 3.0);
    _plot_array_normalized_by_array(carbon, area, "T", "Y", "Plot_total_carbon_normalized_by_leaf_area.jpg", folder_);
    const auto written = figure_probes::read_back(_array_normalized_by_array_figure(carbon, area, "T", "Y"),
                                                  folder_ / "Plot_total_carbon_normalized_by_leaf_area.jpg");
    EXPECT_TRUE(figure_probes::colour_near(written, 0, 1.0, 3.0, fig::Color("black")));
    EXPECT_TRUE(figure_probes::blank_near(written, 0, 1.0, 1.5));
    // All divisors are zero, so the curve has no points, yet a file is still expected.
    _plot_array_normalized_by_array(carbon, std::vector<double>(49, 0.0), "T", "Y", "empty.jpg", folder_);
    EXPECT_TRUE(fs::exists(folder_ / "empty.jpg"));
}

TEST_F(NormalisedFigures, TheHormonePanelDrawsFourHormonesWithTheirTextsAndColours) {
    SimulationArrays arrays(49);
    // Each hormone gets a constant of its own, so two panels with their series swapped would fail
    // on the value.
    for (std::size_t k = 0; k < 49; ++k) {
        arrays.SA[k] = 1.0;
        arrays.JA[k] = 2.0;
        arrays.ET[k] = 3.0;
        arrays.ABA_concentration[k] = 4.0;
    }
    const fig::Figure plain = _hormone_panel_figure(arrays);
    EXPECT_EQ(plain.pixel_width(), 1200);
    EXPECT_EQ(plain.pixel_height(), 800);
    EXPECT_EQ(plain.title, "Hormone Concentrations");
    EXPECT_DOUBLE_EQ(plain.title_size, 14.0);
    EXPECT_TRUE(plain.tight_layout);
    const struct {
        const char* title;
        const char* ylabel;
        const char* colour;
        double value;
    } panels[] = {{"Salicylic Acid (SA)", "SA [mmol/g DW]", "#2196F3", 1.0},
                  {"Jasmonic Acid (JA)", "JA [mmol/g DW]", "#FF9800", 2.0},
                  {"Ethylene (ET / ACC)", "ET [mmol/g DW]", "#9C27B0", 3.0},
                  {"ABA", "ABA [mmol/g DW]", "#4CAF50", 4.0}};
    for (int i = 0; i < 4; ++i) {
        const fig::Axes& ax = plain.axes(i);
        EXPECT_EQ(ax.title, panels[i].title);
        EXPECT_EQ(ax.y.label, panels[i].ylabel);
        EXPECT_EQ(ax.x.label, "time [days]");
        EXPECT_EQ(ax.x.min, 0.0);
        EXPECT_EQ(ax.y.min, 0.0);
        const auto lines = ax.all<fig::Line>();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->color, fig::Color(panels[i].colour));
        EXPECT_DOUBLE_EQ(lines[0]->width, 1.5);
        // The last time is 49/24, not 48/24, so these curves use the spacing of the standard
        // figure and not that of the quotient figure above.
        EXPECT_DOUBLE_EQ(lines[0]->x.back(), 49.0 / 24);  // spread evenly to n / steps per day
        EXPECT_EQ(lines[0]->y.front(), panels[i].value);
        EXPECT_TRUE(ax.all<fig::Span>().empty());
    }

    DevelopmentResults development;
    // The stage starts at step 24, which is exactly day 1. Sample 24 of an evenly spread curve
    // lies a little later, at 24 * (49/24) / 48, or about day 1.02.
    development.stages_reached = {{0, "VS"}, {24, "FS"}};
    const fig::Figure banded = _hormone_panel_figure(arrays, &development, 24);
    for (int i = 0; i < 4; ++i) {
        const auto spans = banded.axes(i).all<fig::Span>();
        ASSERT_EQ(spans.size(), 2u) << i;
        EXPECT_DOUBLE_EQ(spans[1]->x0, 1.0) << "step 24 at day 1";
        EXPECT_TRUE(banded.axes(i).all<fig::TextBox>().empty());
    }

    // Written without development results, so the image is read back against the plain figure and
    // not the banded one.
    _plot_hormone_panel(arrays, folder_);
    const auto written = figure_probes::read_back(plain, folder_ / "Plot_hormone_panel.jpg");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(figure_probes::colour_near(written, i, 0.5, panels[i].value, fig::Color(panels[i].colour))) << i;
        // The vertical axis starts at zero, so half the value lies between the axis and the flat
        // curve, where the panel must be empty.
        EXPECT_TRUE(figure_probes::blank_near(written, i, 1.0, panels[i].value / 2)) << i;
    }
}

}  // namespace
