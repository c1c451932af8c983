// The standard time-series figure: its time axis, its limits, its file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QImage>

#include "platform/core/errors.h"
#include "platform/figure/renderer.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;
using namespace sylvara;

namespace {

// Binary mode keeps the JPEG bytes as they lie on disk, with no newline translation. A file that
// cannot be opened yields an empty string rather than an error, so comparing two results proves
// something only when one of them is known not to be empty.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Expects a single curve in the figure's first panel and hands out a reference to it, not a copy.
// Callers keep the figure in a local while they read from it.
const fig::Line& the_line(const fig::Figure& figure) {
    const auto lines = figure.axes(0).all<fig::Line>();
    EXPECT_EQ(lines.size(), 1u);
    return *lines.front();
}

TEST(StandardTimes, SpreadEvenlyFromZeroToTheCountOverStepsPerDay) {
    // The last time is the count over the steps per day, not the last index over it: 25 hourly
    // samples end at 25/24, where index 24 alone would give 1.0.
    const struct {
        std::size_t n;
        double steps_per_day;
        double last;
    } cases[] = {{25, 24, 25.0 / 24}, {731, 2, 365.5}, {101, 2, 50.5}, {2, 24, 2.0 / 24}};
    for (const auto& c : cases) {
        const auto days = _evenly_spaced_days(c.n, c.steps_per_day);
        ASSERT_EQ(days.size(), c.n);
        EXPECT_DOUBLE_EQ(days.front(), 0.0);
        EXPECT_DOUBLE_EQ(days.back(), c.last) << c.n;
        // The n samples span n / steps_per_day in n - 1 equal gaps. For 25 samples at 24 a day the
        // middle index is 12, and 12 * (25/24) / 24 is about 0.5208, not 0.5.
        const std::size_t i = c.n / 2;
        EXPECT_DOUBLE_EQ(days[i], static_cast<double>(i) * (static_cast<double>(c.n) / c.steps_per_day) / static_cast<double>(c.n - 1));
    }
    // The Part's own spacing: step 10 of 101 half-days is day 5.05, not 5.
    EXPECT_DOUBLE_EQ(_evenly_spaced_days(101, 2)[10], 5.05);
    // With one sample there are no gaps, so n - 1 is zero and the spacing formula has nothing to
    // divide by; the expected answer is the single time 0.
    EXPECT_EQ(_evenly_spaced_days(1, 24), std::vector<double>{0.0});
    EXPECT_TRUE(_evenly_spaced_days(0, 24).empty());
    // A rate of zero steps per day gives no finite time span, so it has to be refused, with the
    // argument's name in the text.
    const std::string message = test_support::error_of<platform::ValueError>([] { _evenly_spaced_days(3, 0); });
    EXPECT_NE(message.find("steps_per_day"), std::string::npos);
}

TEST(StandardFigure, SharedSettings) {
    const fig::Figure figure = _standard_plot_figure({1, 2, 3}, "Total Biomass", "Biomass [g]", "brown");
    EXPECT_EQ(figure.pixel_width(), 640);
    EXPECT_EQ(figure.pixel_height(), 480);
    const fig::Axes& ax = figure.axes(0);
    EXPECT_EQ(ax.title, "Total Biomass");
    EXPECT_EQ(ax.y.label, "Biomass [g]");
    EXPECT_EQ(ax.x.label, "time [days]");
    // Both axes are pinned at zero below, while their upper ends stay unset so that the renderer
    // chooses them from the data.
    EXPECT_EQ(ax.x.min, 0.0);
    EXPECT_FALSE(ax.x.max.has_value());
    EXPECT_EQ(ax.y.min, 0.0);
    EXPECT_FALSE(ax.y.max.has_value());
    EXPECT_FALSE(ax.legend.has_value());
    EXPECT_FALSE(ax.grid);
    const fig::Line& line = the_line(figure);
    EXPECT_EQ(line.color, fig::Color("brown"));
    EXPECT_DOUBLE_EQ(line.width, 1.5);
    EXPECT_EQ(line.style, fig::LineStyle::solid);
    EXPECT_EQ(line.marker, fig::Marker::none);
    EXPECT_EQ(line.y, (std::vector<double>{1, 2, 3}));
}

TEST(StandardFigure, TheCurveEndsAtTheCountOverStepsPerDay) {
    const fig::Figure hourly = _standard_plot_figure(std::vector<double>(25, 1.0), "t", "y", "blue", {.steps_per_day = 24});
    EXPECT_DOUBLE_EQ(the_line(hourly).x.back(), 25.0 / 24);
    const fig::Figure periods = _standard_plot_figure(std::vector<double>(731, 1.0), "t", "y", "blue", {.steps_per_day = 2});
    EXPECT_DOUBLE_EQ(the_line(periods).x.back(), 365.5);
    const fig::Figure single = _standard_plot_figure({4.0}, "t", "y", "blue");
    EXPECT_EQ(the_line(single).x, std::vector<double>{0.0});
    // Rendered: the right end is automatic, past the last time.
    const fig::AxesGeometry g = fig::render(periods).axes[0];
    EXPECT_DOUBLE_EQ(g.x_min, 0.0);
    EXPECT_GT(g.x_max, 365.5);
}

TEST(StandardFigure, AnUpperLimitCutsTheCurveAtTheTop) {
    std::vector<double> values;
    // At 0.8 a sample the curve passes 50 between samples 62 (49.6) and 63 (50.4), which leaves
    // more than a third of it for the limit to hide.
    for (int i = 0; i <= 100; ++i) values.push_back(0.8 * i);  // up to 80
    const fig::Figure figure = _standard_plot_figure(values, "t", "y", "red", {.ylim_top = 50.0});
    const fig::Rendering r = fig::render(figure);
    const fig::AxesGeometry& g = r.axes[0];
    EXPECT_DOUBLE_EQ(g.y_min, 0.0);
    EXPECT_DOUBLE_EQ(g.y_max, 50.0);
    int above = 0, inside = 0;
    for (int yy = 0; yy < r.image.height(); ++yy) {
        for (int xx = 0; xx < r.image.width(); ++xx) {
            const QColor c = r.image.pixelColor(xx, yy);
            // Black text and axes fail on red and the white background fails on green, so what
            // remains is the curve, including edge pixels that are only slightly blended.
            if (!(c.red() > 200 && c.green() < 90 && c.blue() < 90)) continue;
            (yy < g.rect.top() - 1 ? above : inside)++;
        }
    }
    // The row just above the axes' top edge still counts as inside, so a stroke that touches the
    // edge does not fail the test.
    EXPECT_EQ(above, 0);
    // Without this lower bound a figure with no curve at all would pass the check above.
    EXPECT_GT(inside, 100);
    // The curve reaches the top at 50 / 80 of its time span.
    const double reach = 50.0 / 80.0 * the_line(figure).x.back();
    // At 99 % of that time the straight curve stands at 0.99 * 50 = 49.5. That is a hundredth of
    // the axis range below the top, less than 5 rows in an image 480 pixels high, so the six rows
    // searched below reach it.
    const QPointF at = g.to_pixel(reach * 0.99, 49.5);
    bool red_near_top = false;
    for (int dy = 0; dy < 6; ++dy) {
        const QColor c = r.image.pixelColor(static_cast<int>(at.x()), static_cast<int>(g.rect.top()) + dy);
        red_near_top |= c.red() > 200 && c.green() < 90;
    }
    EXPECT_TRUE(red_near_top);
}

TEST(StandardFigure, ALogScaleKeepsAnAutomaticBottom) {
    const fig::Figure figure = _standard_plot_figure({0.0, 0.01, 1, 100}, "t", "y", "green", {.log_scale = true});
    EXPECT_EQ(figure.axes(0).y.scale, fig::Scale::log);
    // A logarithmic axis has no place for zero, so the bottom that the linear figure pins at 0
    // must stay unset here.
    EXPECT_FALSE(figure.axes(0).y.min.has_value());
    const fig::AxesGeometry g = fig::render(figure).axes[0];
    // The zero sample must not drag the range down to 0; the bottom has to fall somewhere under
    // 0.01, the smallest positive value.
    EXPECT_GT(g.y_min, 0.0);
    EXPECT_LT(g.y_min, 0.01);
    EXPECT_GT(g.y_max, 100.0);
    EXPECT_DOUBLE_EQ(g.x_min, 0.0);
}

TEST(StandardFigure, AnUnknownColourIsAValueErrorNamingIt) {
    const std::string message =
        test_support::error_of<platform::ValueError>([] { _standard_plot_figure({1, 2}, "t", "y", "greenish"); });
    EXPECT_NE(message.find("'greenish'"), std::string::npos);
}

// GoogleTest builds a new fixture for each test and runs TearDown even after a failed assertion,
// so no test sees the files of another.
class StandardFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_standard_plot_"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(StandardFiles, AnEmptySeriesStillWritesItsImage) {
    _create_standard_plot({}, "Starch synthesis", "Starch synthesis [g C step\u207b\u00b9]", "orange", "Plot_empty.jpg", folder_);
    const QImage image(QString::fromStdString((folder_ / "Plot_empty.jpg").string()), "JPEG");
    // An image that fails to load is null and measures 0 by 0, so the size also shows that a
    // readable JPEG was written.
    EXPECT_EQ(image.size(), QSize(640, 480));
}

TEST_F(StandardFiles, DevelopmentResultsChangeNothingInTheImage) {
    DevelopmentResults development;
    development.stages_reached = {{0, "VS"}, {10, "FS"}};
    const std::vector<double> values = {0, 1, 4, 9, 16, 25, 36};
    _create_standard_plot(values, "Cumulative thermal time", " $\\circ$ Cd ", "yellow", "without.jpg", folder_);
    _create_standard_plot(values, "Cumulative thermal time", " $\\circ$ Cd ", "yellow", "with.jpg", folder_,
                          {.development_results = &development});
    const std::string without = bytes_of(folder_ / "without.jpg");
    // Two unreadable files would both come back empty and compare equal; the size check rules that
    // out.
    EXPECT_GT(without.size(), 1000u);
    EXPECT_EQ(bytes_of(folder_ / "with.jpg"), without);
}

TEST_F(StandardFiles, TheFileHoldsTheRenderedFigure) {
    const std::vector<double> values = {3, 1, 2};
    _create_standard_plot(values, "Total Carbon", "Total Carbon [g C/plant]", "black", "Plot_total_carbon.jpg", folder_,
                          {.steps_per_day = 2});
    // The expected bytes come from building, rendering and encoding the same figure in memory, so
    // a setting changed on the way to disk would show up as a difference.
    const QByteArray expected =
        fig::encode(fig::render(_standard_plot_figure(values, "Total Carbon", "Total Carbon [g C/plant]", "black", {.steps_per_day = 2})).image,
                    "x.jpg");
    EXPECT_EQ(bytes_of(folder_ / "Plot_total_carbon.jpg"), expected.toStdString());
}

TEST_F(StandardFiles, AMissingFolderFailsNamingThePath) {
    // Nothing creates this subfolder. The call is expected to fail with the full path of the
    // target file, not to make the folder itself.
    const fs::path missing = folder_ / "Plant_Biomass";
    const std::string message = test_support::error_of<platform::FileNotFoundError>(
        [&] { _create_standard_plot({1, 2}, "t", "y", "blue", "Plot_total_biomass.jpg", missing); });
    EXPECT_NE(message.find((missing / "Plot_total_biomass.jpg").string()), std::string::npos) << message;
}

}  // namespace
