// The renderer: pixels at data coordinates, drawing order, gaps, clipping,
// long series, legends, ticks, files, and the same bytes from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <QImage>

#include "platform/core/errors.h"
#include "platform/figure/renderer.h"
#include "tests/support/error_of.h"
#include "tests/support/gui_application.h"
#include "tests/support/test_folder.h"

using namespace platform::figure;
namespace fs = std::filesystem;
using test_support::error_of;

namespace {

// Cuts the fraction off to get the pixel that holds the point. The point must lie inside the
// image.
QColor pixel(const Rendering& r, QPointF at) { return r.image.pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y())); }

// The tolerance applies to each channel on its own; 0 asks for the exact colour, as used for
// untouched white.
void expect_near(const QColor& got, int red, int green, int blue, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.red(), red, tolerance) << what;
    EXPECT_NEAR(got.green(), green, tolerance) << what;
    EXPECT_NEAR(got.blue(), blue, tolerance) << what;
}

// An axes of 0..10 by 0..1 with both limits fixed.
Figure unit_figure() {
    Figure fig;
    // With fixed limits, items added later cannot move the axes, so a test can work out the pixel
    // of a data point beforehand.
    fig.axes(0).set_xlim(0, 10);
    fig.axes(0).set_ylim(0, 1);
    return fig;
}

// Pixel rows count downward, so the data's bottom is at the larger pixel value. The corners must
// match to rounding error, since the other tests aim their probes with the same mapping.
TEST(Geometry, DataCornersLandOnThePlottingAreasCorners) {
    Figure fig = unit_figure();
    const Rendering r = render(fig);
    ASSERT_EQ(r.axes.size(), 1u);
    const AxesGeometry& g = r.axes[0];
    EXPECT_DOUBLE_EQ(g.x_to_pixel(0), g.rect.left());
    EXPECT_DOUBLE_EQ(g.x_to_pixel(10), g.rect.right());
    EXPECT_DOUBLE_EQ(g.y_to_pixel(0), g.rect.bottom());
    EXPECT_DOUBLE_EQ(g.y_to_pixel(1), g.rect.top());
    EXPECT_EQ(r.image.width(), 640);
    EXPECT_EQ(r.image.height(), 480);
    EXPECT_TRUE(QRectF(0, 0, 640, 480).contains(g.rect));
}

// The distance from 1 to 10 must equal the one from 10 to 100. Zero has no logarithm and so no
// place on the axis, which is reported as NaN.
TEST(Geometry, LogAxesSpaceDecadesEvenly) {
    Figure fig;
    Axes& ax = fig.axes(0);
    ax.y.scale = Scale::log;
    ax.set_ylim(1, 1000);
    const AxesGeometry g = render(fig).axes[0];
    EXPECT_NEAR(g.y_to_pixel(10) - g.y_to_pixel(100), g.y_to_pixel(1) - g.y_to_pixel(10), 1e-9);
    EXPECT_TRUE(std::isnan(g.y_to_pixel(0)));
}

TEST(Pixels, BandsAreTheirColourAtTheirOpacityOverWhite) {
    Figure fig = unit_figure();
    fig.axes(0).add(Span{.x0 = 2, .x1 = 4, .color = "#A9DFBF", .alpha = 0.6, .order = 0});
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    expect_near(pixel(r, g.to_pixel(3, 0.5)), 203, 236, 217, 1, "inside");
    expect_near(pixel(r, g.to_pixel(1, 0.5)), 255, 255, 255, 0, "left of it");
    expect_near(pixel(r, g.to_pixel(5, 0.5)), 255, 255, 255, 0, "right of it");
    // Over the whole height.
    expect_near(pixel(r, g.to_pixel(3, 0.02)), 203, 236, 217, 1, "bottom");
    expect_near(pixel(r, g.to_pixel(3, 0.98)), 203, 236, 217, 1, "top");
}

// The line is added before the band in each case, so the first case passes only if the order value
// beats the order of adding. The probe sits where the two cross.
TEST(Pixels, HigherDrawingOrderLiesOnTopWhateverTheOrderOfAdding) {
    const struct {
        double line_order, span_order;
        int red, green, blue;
    } cases[] = {
        {2.0, 0.0, 0, 0, 255},    // the line over the band
        {0.0, 2.0, 255, 0, 0},    // the band over the line
        {1.0, 1.0, 255, 0, 0},    // equal orders: the one added last
    };
    for (const auto& c : cases) {
        Figure fig = unit_figure();
        fig.axes(0).add(Line{.x = {0, 10}, .y = {0.5, 0.5}, .color = "blue", .width = 6, .order = c.line_order});
        fig.axes(0).add(Span{.x0 = 0, .x1 = 10, .color = "red", .alpha = 1.0, .order = c.span_order});
        const Rendering r = render(fig);
        expect_near(pixel(r, r.axes[0].to_pixel(5, 0.5)), c.red, c.green, c.blue, 2, "line order " + std::to_string(c.line_order));
    }
}

TEST(Pixels, NonFiniteSamplesLeaveAGap) {
    Figure fig = unit_figure();
    std::vector<double> x, y;
    for (int i = 0; i <= 10; ++i) {
        x.push_back(i);
        // The samples at 4, 5 and 6 are NaN. The stretches from 3 to 4 and from 6 to 7 go with
        // them, since each lacks a finite end.
        y.push_back(i >= 4 && i <= 6 ? std::nan("") : 0.5);
    }
    // An infinite sample must break the line just as NaN does, not draw a stroke to the edge.
    y[8] = std::numeric_limits<double>::infinity();
    fig.axes(0).add(Line{.x = x, .y = y, .color = "black", .width = 3});
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    expect_near(pixel(r, g.to_pixel(1.5, 0.5)), 0, 0, 0, 10, "drawn");
    expect_near(pixel(r, g.to_pixel(5, 0.5)), 255, 255, 255, 0, "gap");
    expect_near(pixel(r, g.to_pixel(8, 0.5)), 255, 255, 255, 0, "gap at infinity");
}

// The curve peaks at 80 under a top limit of 50, so without clipping it would run on above the
// plotting area.
TEST(Pixels, CurvesAreCutAtTheAxesEdge) {
    Figure fig;
    Axes& ax = fig.axes(0);
    ax.add(Line{.x = {0, 1, 2}, .y = {0, 80, 0}, .color = "red", .width = 3});
    ax.y.min = 0.0;
    ax.y.max = 50.0;
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    int red_inside = 0, red_above = 0;
    for (int yy = 0; yy < r.image.height(); ++yy) {
        for (int xx = 0; xx < r.image.width(); ++xx) {
            const QColor c = r.image.pixelColor(xx, yy);
            // The thresholds keep strong red alone, so the frame, the labels and faint antialiased
            // rims are not counted.
            if (!(c.red() > 200 && c.green() < 80 && c.blue() < 80)) continue;
            // One pixel above the edge is allowed, as the area's border need not fall on a whole
            // pixel.
            if (yy < g.rect.top() - 1) ++red_above;
            else ++red_inside;
        }
    }
    EXPECT_EQ(red_above, 0);
    // Without this an empty picture would pass the check above.
    EXPECT_GT(red_inside, 100);
}

// The samples lie 1/20000 of a day apart and the image is 640 pixels wide, so more than 300 share
// each pixel column. Drawing just every n-th sample would most likely lose a spike that is one
// sample wide; both spikes here must survive.
TEST(Pixels, LongSeriesKeepEveryColumnsHighestAndLowestSample) {
    Figure fig = unit_figure();
    const int n = 200001;
    std::vector<double> x(n), y(n, 0.1);
    for (int i = 0; i < n; ++i) x[i] = 10.0 * i / (n - 1);
    y[50100] = 0.9;   // one sample up, near day 2.5, amid its pixel column
    y[150100] = 0.0;  // one sample down, near day 7.5
    fig.axes(0).add(Line{.x = x, .y = y, .color = "blue", .width = 1.5});
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    // Looks for blue in the column of the given day and its two neighbours, between the values y0
    // and y1. The scan starts at y1 because the higher value has the smaller pixel row.
    const auto blue_in_column = [&](double day, double y0, double y1) {
        const int column = static_cast<int>(g.x_to_pixel(day));
        for (int yy = static_cast<int>(g.y_to_pixel(y1)); yy <= static_cast<int>(g.y_to_pixel(y0)); ++yy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = r.image.pixelColor(column + dx, yy);
                if (c.blue() > 150 && c.red() < 120) return true;
            }
        }
        return false;
    };
    // The ranges stop short of the spikes' tips and stay clear of the base level of 0.1, so blue
    // found there comes from the spike's own stroke.
    EXPECT_TRUE(blue_in_column(x[50100], 0.85, 0.88));
    EXPECT_TRUE(blue_in_column(x[150100], 0.02, 0.05));
    // Away from the spikes nothing may rise above the base level.
    EXPECT_FALSE(blue_in_column(5.0, 0.5, 0.8));
}

// Whether any pixel within `radius` of the point is far from white.
bool ink_near(const Rendering& r, QPointF at, int radius = 2) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QColor c = r.image.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
            // The lowest channel is tested, so a strong colour counts as ink as well as a dark
            // one: pure blue has a red of 0.
            if (std::min({c.red(), c.green(), c.blue()}) < 160) return true;
        }
    }
    return false;
}

// A thinned column keeps its extremes in the order they came: a spike that
// opens its column is reached from the left and left back to the right at
// the level the series goes on at. Dense samples thin the series; a gap on
// each side of the spike's column shows which way the line was joined.
TEST(Pixels, ThinnedSeriesKeepEachColumnsExtremesInTheirOrder) {
    const struct {
        const char* what;
        double level, spike;
    } cases[] = {
        {"a peak", 0.1, 0.9},
        {"a dip", 0.9, 0.1},
    };
    // The spike's position depends on the plotting area, which is needed before the series exists,
    // so it is measured on an empty figure with the same limits.
    const AxesGeometry frame = render(unit_figure()).axes[0];
    // Two samples amid one pixel column near day 6.
    const double column = std::floor(frame.x_to_pixel(6.0)) + 0.5;
    // The inverse of x_to_pixel for the limits 0..10: the share of the width to the left of the
    // column, times ten.
    const double spike_x = 10.0 * (column - frame.rect.left()) / frame.rect.width();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Figure fig = unit_figure();
        std::vector<double> x, y;
        for (int i = 0; i < 3000; ++i) {
            x.push_back(4.0 * i / 2999);
            y.push_back(c.level);
        }
        // After the dense samples up to day 4 come the spike, the return to the level in the same
        // column, and one sample at day 9. That leaves the long joins from day 4 to the spike and
        // from its column to day 9 as straight lines to be probed.
        x.insert(x.end(), {spike_x, spike_x + 1e-5, 9.0});
        y.insert(y.end(), {c.spike, c.level, c.level});
        // The test says nothing if the series is too short to be thinned, so it first makes sure
        // of more than four samples for each pixel of width.
        ASSERT_GT(static_cast<double>(x.size()), 4.0 * frame.rect.width());
        fig.axes(0).add(Line{.x = x, .y = y, .color = "black", .width = 1.5});
        const Rendering r = render(fig);
        const AxesGeometry& g = r.axes[0];
        // A line from day 4 at the level to day 6 at the spike is halfway up at day 5. With the
        // extremes swapped, the line from the spike to day 9 would be halfway down at day 7.5,
        // which is where ink must be absent.
        const double middle = (c.level + c.spike) / 2;
        EXPECT_TRUE(ink_near(r, g.to_pixel(5.0, middle))) << "the climb from day 4 to the spike";
        EXPECT_FALSE(ink_near(r, g.to_pixel(7.5, middle))) << "no slope from the spike to day 9";
        EXPECT_TRUE(ink_near(r, g.to_pixel(7.5, c.level))) << "the level after the spike";
    }
}

TEST(Pixels, ManyMarkersLookAsAFewDrawnOneByOne) {
    // Seven markers are drawn one by one; the same seven, each given ten
    // times, are stamped from images (and a repeat is drawn once).
    const std::vector<double> xs = {1.3, 2.55, 3.8, 5.05, 6.3, 7.55, 8.8};
    const std::vector<double> ys = {0.2, 0.33, 0.47, 0.5, 0.61, 0.72, 0.9};
    auto figure_of = [&](int repeats) {
        Figure fig = unit_figure();
        // A width of 0 leaves the markers alone, with no line joining them.
        Line line{.color = Color("darkgreen"), .width = 0, .marker = Marker::circle, .marker_size = 9};
        for (std::size_t i = 0; i < xs.size(); ++i) {
            for (int k = 0; k < repeats; ++k) {
                line.x.push_back(xs[i]);
                line.y.push_back(ys[i]);
            }
        }
        fig.axes(0).add(line);
        // The scatter is the same in both figures and has the higher order, so it must lie on top
        // of the circles however those were drawn.
        fig.axes(0).add(Scatter{.x = xs, .y = ys, .marker = Marker::square, .size = 4, .face = "orange", .order = 3});
        return fig;
    };
    const Rendering few = render(figure_of(1));
    const Rendering many = render(figure_of(10));
    const AxesGeometry& g = few.axes[0];
    long differing = 0, marked = 0;
    for (int y = static_cast<int>(g.rect.top()); y < static_cast<int>(g.rect.bottom()); ++y) {
        for (int x = static_cast<int>(g.rect.left()); x < static_cast<int>(g.rect.right()); ++x) {
            const QColor a = few.image.pixelColor(x, y), b = many.image.pixelColor(x, y);
            if (a != QColor(Qt::white)) ++marked;
            // The largest difference of the three channels, so a change of hue counts as much as
            // one of brightness.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            // Stamps sit within a quarter pixel of the exact place: only the
            // antialiased rims may differ, and by less than a full step.
            EXPECT_LT(d, 110) << x << "," << y;
            // Smaller differences are put down to rounding. What is counted here must stay under a
            // quarter of the marked pixels.
            if (d > 24) ++differing;
        }
    }
    // Makes sure the seven markers were drawn, at 40 pixels or more each on average; two empty
    // pictures would agree perfectly.
    EXPECT_GT(marked, 7 * 40);
    EXPECT_LT(differing, marked / 4);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const QPointF at = g.to_pixel(xs[i], ys[i]);
        // A point 4.5 pixels right of the centre is past the small square's edge but still inside
        // the circle.
        expect_near(pixel(many, at + QPointF(4.5, 0)), 0, 100, 0, 12, "a circle's body");
        expect_near(pixel(many, at), 255, 165, 0, 12, "the square on top of it");
    }
}

// Both panels get the same content, and the first one must show it; otherwise a renderer that
// draws nothing would pass.
TEST(Pixels, HiddenAxesDrawNothing) {
    Figure fig(1, 2);
    for (Axes& ax : fig.all_axes()) {
        ax.add(Span{.x0 = 0, .x1 = 1, .color = "red", .alpha = 1.0});
        ax.set_xlim(0, 1);
        ax.title = "Panel";
    }
    fig.axes(1).visible = false;
    const Rendering r = render(fig);
    // A hidden axes keeps its place in the result, so indices into r.axes match those of the
    // figure and its area can still be looked up.
    EXPECT_FALSE(r.axes[1].visible);
    expect_near(pixel(r, r.axes[0].rect.center()), 255, 0, 0, 2, "shown");
    // The area is widened by 30 pixels to the left, above and below, where tick numbers and the
    // title would stand.
    const QRect hidden = r.axes[1].rect.toRect().adjusted(-30, -30, 0, 30);
    for (int yy = hidden.top(); yy <= hidden.bottom(); yy += 3) {
        // The image is 640 pixels wide, so 639 is the last column that can be read. Every third
        // pixel is probed in both directions.
        for (int xx = hidden.left(); xx <= std::min(hidden.right(), 639); xx += 3) {
            ASSERT_EQ(r.image.pixel(xx, yy), QColor(Qt::white).rgb()) << xx << "," << yy;
        }
    }
}

TEST(Pixels, TextBoxFramesFillAroundTheText) {
    // The box is placed in shares of the plotting area, not in data units: 0.5, 0.5 is the point
    // that the data coordinates 5, 0.5 name under these limits.
    Figure fig = unit_figure();
    fig.axes(0).add(TextBox{.x = 0.5, .y = 0.5, .text = "Flowering", .font_size = 9, .bold = true,
                            .frame = TextFrame{.face = "#FFD700", .face_alpha = 1.0, .edge = "darkgray", .edge_width = 0.8, .pad = 0.3}});
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    const QPointF centre = g.to_pixel(5, 0.5);
    // Just inside the frame's pad, above the text: the face colour.
    const double pad = 0.3 * 9 * 100 / 72;
    // 0.6 of the font height, 7.5 pixels, goes past the top of the text, and half the pad, about
    // 1.9 more, lands in the middle of the strip above it.
    expect_near(pixel(r, centre + QPointF(0, -(9 * 100 / 72.0) * 0.6 - pad / 2)), 255, 215, 0, 3, "pad");
    expect_near(pixel(r, centre + QPointF(0, -60)), 255, 255, 255, 0, "well above");
}

TEST(Legend, BestPlaceAvoidsTheCurves) {
    Figure fig = unit_figure();
    Axes& ax = fig.axes(0);
    ax.add(Line{.x = {0, 10}, .y = {0.95, 0.95}, .color = "red", .width = 3, .label = "high curve"});
    ax.legend = Legend{};
    const Rendering r = render(fig);
    const AxesGeometry& g = r.axes[0];
    // The entry's red handle stands in the lower left quarter.
    bool red_low_left = false;
    // The scan begins at the middle of the axes, so the red curve up at 0.95 is not seen and the
    // red found can come from the legend's handle alone.
    for (int yy = static_cast<int>(g.y_to_pixel(0.5)); yy < g.rect.bottom(); ++yy) {
        for (int xx = static_cast<int>(g.rect.left()); xx < g.x_to_pixel(5); ++xx) {
            const QColor c = r.image.pixelColor(xx, yy);
            if (c.red() > 200 && c.green() < 60) red_low_left = true;
        }
    }
    EXPECT_TRUE(red_low_left);
}

// "best" tries the places in the usual order (upper right first) and keeps
// the first that covers the fewest drawn points: with nothing covered
// anywhere, the upper right.
TEST(Legend, BestPlaceIsTheFirstInOrderOfThoseCoveringFewestPoints) {
    // The third of the plotting area the legend lands in, across and down.
    using Third = std::pair<int, int>;
    // Written as column, then row, each from 0 to 2, with row 0 at the top.
    const Third upper_left{0, 0}, upper_right{2, 0}, lower_left{0, 2};
    // The three curves force different steps along the order: one down the right side rules out
    // the upper right and leaves the upper left, and one along the top rules out both upper places
    // and leaves the lower left.
    const struct {
        const char* what;
        std::vector<double> x, y;
        Third place;
    } cases[] = {
        {"nothing drawn", {}, {}, upper_right},
        {"a curve along the bottom", {0, 10}, {0.05, 0.05}, upper_right},
        {"a curve along the top", {0, 10}, {0.95, 0.95}, lower_left},
        {"a curve down the right side", {9.5, 9.5}, {0, 1}, upper_left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Figure fig = unit_figure();
        Axes& ax = fig.axes(0);
        // The curve has no entry; the entry's handle alone is red.
        ax.add(Line{.x = c.x, .y = c.y, .color = "blue", .width = 3});
        // This line has no points, so it gives the legend an entry without adding anything for the
        // legend to cover.
        ax.add(Line{.color = "red", .width = 3, .label = "entry"});
        ax.legend = Legend{};
        const Rendering r = render(fig);
        const QRectF area = r.axes[0].rect;
        QRectF handle;
        for (int yy = static_cast<int>(area.top()); yy < area.bottom(); ++yy) {
            for (int xx = static_cast<int>(area.left()); xx < area.right(); ++xx) {
                const QColor col = r.image.pixelColor(xx, yy);
                // Joins the red pixels into one bounding rectangle, starting from an empty one.
                if (col.red() > 200 && col.green() < 60 && col.blue() < 60) handle |= QRectF(xx, yy, 1, 1);
            }
        }
        // With no red found the centre below would mean nothing, so the case stops here.
        ASSERT_FALSE(handle.isEmpty());
        // The share of the width, times three and cut to a whole number, gives the third: a handle
        // centred 80% across gives 2.4 and so column 2.
        const int column = static_cast<int>(3 * (handle.center().x() - area.left()) / area.width());
        const int row = static_cast<int>(3 * (handle.center().y() - area.top()) / area.height());
        EXPECT_EQ(Third(column, row), c.place);
    }
}

// ---- Ticks -----------------------------------------------------------------

double label_value(std::string label) {
    // Negative labels carry the typographic minus sign U+2212, which std::stod does not read, so
    // it is replaced by a hyphen. A label that is no number makes std::stod throw, which fails the
    // test.
    const std::string minus = "\u2212";
    if (label.rfind(minus, 0) == 0) label = "-" + label.substr(minus.size());
    return std::stod(label);
}

TEST(Ticks, FallOnOneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
    const std::pair<double, double> limits[] = {{0, 10.5}, {0, 1.0417}, {-0.05, 0.05}, {0, 365.5}, {3.2, 3.9},
                                                {-7, 12}, {0, 0.26}, {1000, 1010}, {0, 25}};
    for (const auto& [lo, hi] : limits) {
        Figure fig;
        fig.axes(0).set_xlim(lo, hi);
        fig.axes(0).set_ylim(lo, hi);
        const AxesGeometry g = render(fig).axes[0];
        for (const auto* ticks : {&g.x_ticks, &g.y_ticks}) {
            // The step is taken from the first two ticks, and a third is needed for the equal
            // spacing checked below to mean anything.
            ASSERT_GE(ticks->size(), 3u) << lo << ".." << hi;
            const double step = (*ticks)[1].first - (*ticks)[0].first;
            // Divides the step by its power of ten: 0.25 has a logarithm of about -0.6, which
            // floors to -1, and 0.25 / 0.1 = 2.5. The small addend keeps a step such as 0.001,
            // whose logarithm may come out just under -3, from giving 10 instead of 1.
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 2.5) < 1e-6 ||
                        std::abs(mantissa - 5) < 1e-6)
                << step;
            for (std::size_t i = 0; i < ticks->size(); ++i) {
                const auto& [value, label] = (*ticks)[i];
                EXPECT_GE(value, lo - 1e-9);
                EXPECT_LE(value, hi + 1e-9);
                // The label must give the tick's value to within a millionth of a step, so
                // rounding it to too few digits fails.
                EXPECT_NEAR(label_value(label), value, step * 1e-6) << label;
                if (i > 0) {
                    EXPECT_NEAR(value - (*ticks)[i - 1].first, step, step * 1e-9);
                }
            }
        }
    }
}

TEST(Ticks, LargeValuesAreScaledAndLogAxesLabelDecades) {
    Figure fig;
    fig.axes(0).set_ylim(0, 8e7);
    fig.axes(0).x.scale = Scale::log;
    fig.axes(0).set_xlim(0.01, 1000);
    const AxesGeometry g = render(fig).axes[0];
    EXPECT_EQ(g.y_ticks.back().second.find("e"), std::string::npos);
    // The axis reaches 8e7, so a last label below 10 shows that the power of ten was taken out of
    // the numbers.
    EXPECT_LT(label_value(g.y_ticks.back().second), 10);
    std::vector<std::string> labels;
    for (const auto& [value, label] : g.x_ticks) labels.push_back(label);
    // The range 0.01 to 1000 includes both its end decades, which makes six labels from -2 to 3,
    // written with superscript digits.
    EXPECT_EQ(labels, (std::vector<std::string>{"10\u207b\u00b2", "10\u207b\u00b9", "10\u2070", "10\u00b9", "10\u00b2", "10\u00b3"}));
}

// The step is the smallest of 1, 2, 2.5 and 5 times a power of ten that
// gives no more intervals than the axis has room for: nine along both axes
// of the default figure, so ten ticks where ten fit.
TEST(Ticks, AsManyAsTheAxisHasRoomFor) {
    // For 0..10.5 a step of 1 would need ten intervals, one more than there is room for, so the
    // step becomes 2 and the ticks 0, 2, up to 10 number six. For 0..9.5 the ticks 0 to 9 make
    // nine intervals, and the step of 1 holds.
    const struct {
        double lo, hi, step;
        std::size_t count;
    } cases[] = {
        {0, 9, 1, 10},       {0, 18, 2, 10},     {0, 22.5, 2.5, 10}, {0, 4.5, 0.5, 10},
        {0, 0.45, 0.05, 10}, {-9, 0, 1, 10},     {0, 10.5, 2, 6},    {0, 9.5, 1, 10},
    };
    for (const auto& c : cases) {
        Figure fig;
        fig.axes(0).set_xlim(c.lo, c.hi);
        fig.axes(0).set_ylim(c.lo, c.hi);
        const AxesGeometry g = render(fig).axes[0];
        for (const auto* ticks : {&g.x_ticks, &g.y_ticks}) {
            ASSERT_EQ(ticks->size(), c.count) << c.lo << ".." << c.hi;
            EXPECT_NEAR((*ticks)[1].first - (*ticks)[0].first, c.step, c.step * 1e-9) << c.lo << ".." << c.hi;
        }
    }
}

// Whether any pixel of the rectangle is far from white.
bool ink_in(const QImage& image, QRect rect) {
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops. The rectangle must lie within the image.
    for (int yy = rect.top(); yy <= rect.bottom(); ++yy) {
        for (int xx = rect.left(); xx <= rect.right(); ++xx) {
            const QColor c = image.pixelColor(xx, yy);
            if (std::min({c.red(), c.green(), c.blue()}) < 160) return true;
        }
    }
    return false;
}

// From a million up and below a ten-thousandth the labels are scaled and a
// "×10ⁿ" note above the y axis (under the x axis' right end) gives the
// power; between, the labels are the values themselves and no note is drawn.
TEST(Ticks, MillionsAndTenThousandthsAreScaledWithANoteOfTheirPower) {
    // The end farther from zero decides, whatever its sign: -3e6..1e6 is scaled by 10^6. The
    // limits 9e5 and 5e-4 lie just on the unscaled side of the two thresholds.
    const struct {
        double lo, hi;
        int power;  // 0: not scaled
    } cases[] = {
        {0, 5e6, 6},     {1e6, 9.5e6, 6}, {-3e6, 1e6, 6}, {0, 8e7, 7},  {0, 9e5, 0},
        {0, 2.5e4, 0},   {0, 5e-5, -5},   {0, 5e-4, 0},   {0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        Figure fig;
        fig.axes(0).set_xlim(c.lo, c.hi);
        fig.axes(0).set_ylim(c.lo, c.hi);
        const Rendering r = render(fig);
        const AxesGeometry& g = r.axes[0];
        // For the unscaled cases the power is 0 and the factor 1, so one comparison serves both
        // kinds.
        const double scale = std::pow(10.0, c.power);
        for (const auto* ticks : {&g.x_ticks, &g.y_ticks}) {
            ASSERT_GE(ticks->size(), 2u);
            const double step = (*ticks)[1].first - (*ticks)[0].first;
            for (const auto& [value, label] : *ticks) {
                EXPECT_EQ(label.find('e'), std::string::npos) << label;
                EXPECT_NEAR(label_value(label) * scale, value, step * 1e-6) << label;
            }
        }
        const QRect rect = g.rect.toRect();
        // A strip just above the axes' top left corner, and below it one that starts 30 pixels
        // under the axes, lower than the row of tick numbers. Ink is demanded in both when there
        // is a power and forbidden when there is none.
        const QRect above_y(rect.left() + 1, rect.top() - 22, 40, 18);
        const QRect under_x_end(rect.right() - 40, rect.bottom() + 30, 40, 16);
        EXPECT_EQ(ink_in(r.image, above_y), c.power != 0) << "the y axis' note";
        EXPECT_EQ(ink_in(r.image, under_x_end), c.power != 0) << "the x axis' note";
    }
}

// A log axis with two decades or more in range labels the decades only;
// with fewer, 1, 2 and 5 times each power of ten, as plain numbers.
TEST(Ticks, LogAxesLabelDecadesFromTwoDecadesOnAndOneTwoFiveBelow) {
    // 0.5..50 holds the powers 1 and 10, so these alone are labelled. 0.5..5 holds just one power,
    // and the multiples 0.5, 2 and 5 join it. 2..9 holds none at all and still gets two labels.
    const struct {
        double lo, hi;
        std::vector<std::string> labels;
    } cases[] = {
        {0.5, 50, {"10\u2070", "10\u00b9"}},
        {2, 200, {"10\u00b9", "10\u00b2"}},
        {1, 1000, {"10\u2070", "10\u00b9", "10\u00b2", "10\u00b3"}},
        {0.5, 5, {"0.5", "1", "2", "5"}},
        {2, 9, {"2", "5"}},
    };
    for (const auto& c : cases) {
        Figure fig;
        fig.axes(0).x.scale = Scale::log;
        fig.axes(0).set_xlim(c.lo, c.hi);
        fig.axes(0).y.scale = Scale::log;
        fig.axes(0).set_ylim(c.lo, c.hi);
        const AxesGeometry g = render(fig).axes[0];
        for (const auto* ticks : {&g.x_ticks, &g.y_ticks}) {
            std::vector<std::string> labels;
            for (const auto& [value, label] : *ticks) labels.push_back(label);
            EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
        }
    }
}

// With a shared x axis only the lowest shown axes of each column labels its
// x ticks; the axes above it keep their ticks, without numbers.
TEST(Ticks, ASharedXAxisIsLabelledUnderTheLowestShownAxesOfEachColumn) {
    // Indices count along the rows. In the 2 x 2 grid with axes 3 hidden, the right column's
    // lowest shown axes is number 1, in the upper row, while the left column still ends with
    // number 2.
    const struct {
        int rows, columns;
        std::vector<std::size_t> hidden, labelled;
    } cases[] = {
        {2, 1, {}, {1}},
        {3, 1, {}, {2}},
        {3, 1, {2}, {1}},
        {2, 2, {}, {2, 3}},
        {2, 2, {3}, {1, 2}},
        {1, 2, {}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        Figure fig(c.rows, c.columns);
        fig.share_x = true;
        for (Axes& ax : fig.all_axes()) {
            ax.set_xlim(0, 10);
            ax.set_ylim(0, 1);
        }
        for (std::size_t i : c.hidden) fig.axes(static_cast<int>(i)).visible = false;
        const Rendering r = render(fig);
        for (std::size_t i = 0; i < r.axes.size(); ++i) {
            // A hidden axes has neither ticks nor numbers to look for.
            if (!r.axes[i].visible) continue;
            // Below the tick marks, where the numbers stand.
            const QRect rect = r.axes[i].rect.toRect();
            // Starting 7 pixels below the axes leaves out the tick marks, which the unlabelled
            // axes keep and which would count as ink.
            const QRect numbers(rect.left() + 2, rect.bottom() + 7, rect.width() - 4, 16);
            const bool labelled = std::find(c.labelled.begin(), c.labelled.end(), i) != c.labelled.end();
            EXPECT_EQ(ink_in(r.image, numbers), labelled) << "axes " << i;
        }
    }
}

// ---- Files -----------------------------------------------------------------

class Files : public ::testing::Test {
protected:
    // Each test starts with a folder of its own, so names() can be compared with a complete list
    // of what the test wrote.
    void SetUp() override { folder_ = test_support::fresh_test_folder("torvalin_figure_files_"); }
    void TearDown() override { fs::remove_all(folder_); }
    // Reads in binary mode so that no byte is translated. A file that cannot be opened gives an
    // empty string.
    static std::string bytes_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Sorted, because a directory is listed in no particular order. Temporary files left behind by
    // a save would show up here.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path folder_;
};

// The format is told from the files' first bytes: a JPEG starts with FF D8 FF, and a PNG has the
// letters PNG from its second byte on. The ending counts whatever its case, and a refused ending
// must not leave a file.
TEST_F(Files, TheEndingChoosesTheFormat) {
    const Figure fig;
    save_figure(fig, folder_ / "a.jpg");
    save_figure(fig, folder_ / "b.PNG");
    EXPECT_EQ(bytes_of(folder_ / "a.jpg").substr(0, 3), "\xff\xd8\xff");
    EXPECT_EQ(bytes_of(folder_ / "b.PNG").substr(1, 3), "PNG");
    const std::string message = error_of<platform::ValueError>([&] { save_figure(fig, folder_ / "c.bmp"); });
    EXPECT_NE(message.find("c.bmp"), std::string::npos);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.PNG"}));
}

// A missing folder is an error and is not created along the way.
TEST_F(Files, AMissingFolderFailsNamingThePath) {
    const fs::path path = folder_ / "no_such_folder" / "a.jpg";
    const std::string message = error_of<platform::FileNotFoundError>([&] { save_figure(Figure(), path); });
    EXPECT_NE(message.find(path.string()), std::string::npos);
}

TEST_F(Files, AFailedSaveLeavesNoHalfFileAndTheEarlierFileIntact) {
    save_figure(Figure(), folder_ / "a.jpg");
    const std::string earlier = bytes_of(folder_ / "a.jpg");
    Figure impossible;
    // A million inches at 100 dpi would be 10^8 pixels across, so this save fails before there is
    // a picture to write.
    impossible.width = 1e6;
    EXPECT_THROW(save_figure(impossible, folder_ / "a.jpg"), platform::ValueError);
    // The name is taken by a folder: written whole, the rename fails.
    fs::create_directory(folder_ / "b.jpg");
    EXPECT_THROW(save_figure(Figure(), folder_ / "b.jpg"), platform::IOError);
    EXPECT_EQ(bytes_of(folder_ / "a.jpg"), earlier);
    // The full listing shows that neither failure left a temporary file next to the targets.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(fs::is_directory(folder_ / "b.jpg"));
}

TEST_F(Files, ASaveReplacesAnEarlierFile) {
    save_figure(Figure(), folder_ / "a.jpg");
    Figure other;
    other.axes(0).title = "Another";
    save_figure(other, folder_ / "a.jpg");
    // A fresh rendering of the same figure gives the same bytes, so the file can be compared
    // whole. Remains of the earlier picture would show up as a difference.
    EXPECT_EQ(bytes_of(folder_ / "a.jpg"), std::string(encode(render(other).image, "a.jpg").toStdString()));
}

TEST_F(Files, ASaveIntoAFolderHeldOpenLandsThereWhateverIsLinkedAtItsPathMeanwhile) {
    // The folder is held open from here on. The renames below change what its path leads to, but
    // not which folder is held.
    const platform::OpenFolder held = platform::OpenFolder::open(folder_).sub_folder("figures");
    fs::rename(folder_ / "figures", folder_ / "moved");
    fs::create_directory(folder_ / "elsewhere");
    // The old path now leads to another folder; a save that looked the path up again would land in
    // elsewhere.
    fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "figures");
    save_figure(Figure(), held, "a.jpg");
    EXPECT_EQ(bytes_of(folder_ / "moved" / "a.jpg"), std::string(encode(render(Figure()).image, "a.jpg").toStdString()));
    EXPECT_TRUE(fs::is_empty(folder_ / "elsewhere"));
    const std::string message = error_of<platform::ValueError>([&] { save_figure(Figure(), held, "c.bmp"); });
    // The message names the path under which the folder was opened, although the folder has been
    // moved since.
    EXPECT_NE(message.find((folder_ / "figures" / "c.bmp").string()), std::string::npos) << message;
}

// ---- Threads -----------------------------------------------------------------

Figure busy_figure(int seed) {
    Figure fig(2, 1);
    fig.title = "Figure " + std::to_string(seed);
    fig.tight_layout = true;
    for (Axes& ax : fig.all_axes()) {
        std::vector<double> x, y;
        for (int i = 0; i < 500; ++i) {
            x.push_back(i / 24.0);
            y.push_back(std::sin(i * 0.05 + seed) * 40 + 50);
        }
        ax.add(Line{.x = x, .y = y, .color = "steelblue", .label = "Simulation"});
        ax.add(Span{.x0 = 3, .x1 = 9, .color = "#FFD700", .alpha = 0.6, .label = "FS", .order = 0});
        ax.add(Scatter{.x = {2, 4, 8}, .y = {30, 60, 90}, .marker = Marker::diamond, .hollow = true, .edge = "black", .edge_width = 1.2,
                       .label = "Experimental (Author 2001)", .order = 3});
        ax.add(TextBox{.x = 0.3, .y = 0.92, .text = "FS", .font_size = 9, .bold = true, .frame = TextFrame{.face = "#FFD700"}});
        ax.title = "Sucrose flux [mmol gdW\u207b\u00b9 h\u207b\u00b9]";
        ax.x.label = "time [days]";
        ax.y.label = " $\\circ$ Cd ";
        ax.legend = Legend{.font_size = 7, .columns = 2};
        ax.grid = true;
        ax.grid_alpha = 0.3;
    }
    return fig;
}

TEST(Threads, AWorkerThreadDrawsTheSameBytesAsTheGuiThread) {
    const Figure fig = busy_figure(1);
    const QByteArray here = encode(render(fig).image, "a.jpg");
    QByteArray there;
    // The thread writes to a local variable of the test by reference; joining it before the
    // comparison keeps the two from touching it at the same time.
    std::thread worker([&] { there = encode(render(fig).image, "a.jpg"); });
    worker.join();
    EXPECT_EQ(here.size(), there.size());
    // Compared as a single truth value, so a failure does not print the bytes of both pictures.
    // The sizes are compared first for a readable hint.
    EXPECT_TRUE(here == there);
}

// Drawing and saving run in eight threads at once, with several of them often aiming at the same
// file.
TEST_F(Files, EightThreadsWriteTwoHundredFiguresEachAtOnce) {
    constexpr int kThreads = 8, kFigures = 200;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFigures; ++i) {
                // Thread t uses the seeds from t * 200 to t * 200 + 199, so no two of the 1600
                // figures share one.
                Figure fig = busy_figure(t * kFigures + i);
                fig.width = 3.2;
                fig.height = 2.4;
                // Names shared between threads: each save replaces the file whole.
                const fs::path path = folder_ / ("figure_" + std::to_string(i % 16) + ".jpg");
                save_figure(fig, path);
                QImage back;
                // Another thread may have replaced the file since this save, so the picture read
                // back need not be this thread's own. It must be a complete JPEG of 320 by 240
                // pixels all the same, the size that 3.2 by 2.4 inches give at 100 dpi.
                const std::string bytes = bytes_of(path);
                if (back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPEG") &&
                    back.width() == 320 && back.height() == 240) {
                    // The threads share this counter, so it is atomic. It is checked once after
                    // they are joined.
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * kFigures);
    // i % 16 gives sixteen names, so any further entry would be a temporary file that was never
    // renamed.
    EXPECT_EQ(names().size(), 16u);
}

}  // namespace
