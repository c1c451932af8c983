// The figure model: colours, palettes, markers, texts, automatic and fixed
// limits, the grid of axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/errors.h"
#include "platform/figure/figure.h"
#include "tests/support/error_of.h"

using namespace platform::figure;
using test_support::error_of;

namespace {

// Names match whatever their case, and hex() gives lower-case digits, so "#90EE90" comes back as
// "#90ee90".
TEST(Colors, NamesAndHexTextsGiveTheirRgb) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"darkgreen", "#006400"}, {"DarkGray", "#a9a9a9"}, {"steelblue", "#4682b4"},
        {"#90EE90", "#90ee90"},   {"#1f77b4", "#1f77b4"},  {"saddlebrown", "#8b4513"},
    };
    for (const auto& c : cases) EXPECT_EQ(Color(c.text).hex(), c.hex) << c.text;
}

// Hex texts need exactly six digits, so the short form "#fff" is refused too. For the empty text
// the message must contain the bare quotes ''.
TEST(Colors, TextThatIsNoColourIsAValueErrorNamingIt) {
    for (const char* text : {"bluish", "#12345", "#1234567", "#12345g", "transparent", "", "#fff", "dark green"}) {
        const std::string message = error_of<platform::ValueError>([&] { Color c(text); });
        EXPECT_NE(message.find("'" + std::string(text) + "'"), std::string::npos) << message;
    }
}

TEST(Colors, Tab20IsSampledEvenlyFromFirstToLastEntry) {
    // Finds a colour's place in the palette, or -1 for a colour that is not in it, so a blend of
    // two entries would fail the comparison.
    const auto entry = [](const Color& c) {
        for (std::size_t i = 0; i < TAB20.size(); ++i) {
            if (Color(TAB20[i]) == c) return static_cast<int>(i);
        }
        return -1;
    };
    // Item k of n sits k / (n - 1) of the way along the palette. Of 41 items, item 2 is a
    // twentieth along and gets entry 1, while item 1 still gets entry 0. One item is a case of its
    // own, as n - 1 is then zero; it takes the first entry.
    const struct {
        std::size_t n;
        std::vector<int> entries;  // entries of the items probed
        std::vector<std::size_t> items;
    } cases[] = {
        {21, {0, 10, 19}, {0, 10, 20}},
        {2, {0, 19}, {0, 1}},
        {1, {0}, {0}},
        {3, {0, 10, 19}, {0, 1, 2}},
        {41, {0, 0, 1, 19}, {0, 1, 2, 40}},
    };
    for (const auto& c : cases) {
        const auto colors = tab20_colors(c.n);
        ASSERT_EQ(colors.size(), c.n);
        for (std::size_t k = 0; k < c.items.size(); ++k) EXPECT_EQ(entry(colors[c.items[k]]), c.entries[k]) << c.n;
    }
    EXPECT_TRUE(tab20_colors(0).empty());
}

TEST(Markers, CodesNameTheirShapes) {
    const std::pair<const char*, Marker> cases[] = {
        {".", Marker::point},         {"o", Marker::circle},      {"s", Marker::square},
        {"^", Marker::triangle_up},   {"D", Marker::diamond},     {"v", Marker::triangle_down},
        {"P", Marker::plus_filled},   {"X", Marker::x_filled},
    };
    for (const auto& [code, marker] : cases) EXPECT_EQ(marker_from_code(code), marker) << code;
    EXPECT_NE(error_of<platform::ValueError>([] { marker_from_code("*"); }).find("'*'"), std::string::npos);
}

// Just the complete degree formula is replaced. A lone dollar sign and the outer blanks are kept
// as they are.
TEST(Texts, DegreeMathBecomesTheDegreeSignAndTheRestStays) {
    EXPECT_EQ(display_text(" $\\circ$ Cd "), " \u00b0 Cd ");
    EXPECT_EQ(display_text("Sucrose flux [mmol gdW\u207b\u00b9 h\u207b\u00b9]"), "Sucrose flux [mmol gdW\u207b\u00b9 h\u207b\u00b9]");
    EXPECT_EQ(display_text("$\\circ$$\\circ$"), "\u00b0\u00b0");
    EXPECT_EQ(display_text("costs $5"), "costs $5");
}

// ---- Limits --------------------------------------------------------------

constexpr double kNone = std::numeric_limits<double>::infinity();  // data_lo > data_hi: no data

TEST(Limits, AutomaticEndsAddFivePercentAndFixedEndsStay) {
    const struct {
        double lo, hi;
        std::optional<double> min, max;
        Scale scale;
        double want_lo, want_hi;
    } cases[] = {
        {0, 10, {}, {}, Scale::linear, -0.5, 10.5},
        {0, 10, 0.0, {}, Scale::linear, 0.0, 10.5},
        {2, 4, {}, 50.0, Scale::linear, 1.9, 50.0},
        {0, 10, 1.0, 3.0, Scale::linear, 1.0, 3.0},
        {kNone, -kNone, {}, {}, Scale::linear, 0.0, 1.0},
        {kNone, -kNone, 0.0, {}, Scale::linear, 0.0, 1.0},
        {5, 5, {}, {}, Scale::linear, 4.75, 5.25},
        {0, 0, {}, {}, Scale::linear, -0.05, 0.05},
        {1, 100, {}, {}, Scale::log, std::pow(10.0, -0.1), std::pow(10.0, 2.1)},
        // A bottom of 0 cannot hold on a log axis: it stays automatic.
        {1, 100, 0.0, {}, Scale::log, std::pow(10.0, -0.1), std::pow(10.0, 2.1)},
        {kNone, -kNone, {}, {}, Scale::log, 1.0, 10.0},
        // A bottom of 0 under negative data does not turn the axis over.
        {-5, -1, 0.0, {}, Scale::linear, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        const Axis axis{.min = c.min, .max = c.max, .scale = c.scale};
        const auto [lo, hi] = resolve_limits(c.lo, c.hi, axis);
        EXPECT_NEAR(lo, c.want_lo, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(hi, c.want_hi, 1e-9) << c.lo << ".." << c.hi;
    }
}

// The text box must not count: its y of 0.5 would pull the low end below 5.
TEST(Limits, AxesCountWhatEachItemCoversAlongEachAxis) {
    Axes ax;
    ax.add(Line{.x = {1, 2, std::nan(""), 30}, .y = {5, 6, 100, std::nan("")}});
    ax.add(HLine{.y = 10});
    ax.add(Span{.x0 = -8, .x1 = 0});
    ax.add(VLine{.x = 12});
    ax.add(TextBox{.x = 0.5, .y = 0.5, .text = "not data"});
    ax.x.min = -10.0;
    // x: line points with both coordinates finite (1, 2), the span, the
    // vertical line; y: those points and the horizontal line.
    EXPECT_EQ(axes_data_range(ax, true), std::make_pair(-8.0, 12.0));
    EXPECT_EQ(axes_data_range(ax, false), std::make_pair(5.0, 10.0));
    EXPECT_DOUBLE_EQ(ax.get_xlim().first, -10.0);
    // The margin comes from the data range -8..12, so the top is 12 + 0.05 * 20 = 13. Measured
    // from the fixed minimum of -10 it would be 13.1.
    EXPECT_DOUBLE_EQ(ax.get_xlim().second, 13.0);
    EXPECT_DOUBLE_EQ(ax.get_ylim().first, 4.75);
}

// A point that cannot be shown on the log axis is dropped whole, so the other axis loses it too:
// the first two points go, and x starts at 2.
TEST(Limits, LogAxesCountOnlyPositiveValues) {
    Axes ax;
    ax.y.scale = Scale::log;
    ax.add(Line{.x = {0, 1, 2, 3}, .y = {0, -1, 10, 1000}});
    EXPECT_EQ(axes_data_range(ax, false), std::make_pair(10.0, 1000.0));
    EXPECT_EQ(axes_data_range(ax, true), std::make_pair(2.0, 3.0));
}

// The span is added after the limits are set and reaches far past them, yet does not widen them.
TEST(Limits, SettingLimitsFixesBothEnds) {
    Axes ax;
    ax.add(Line{.x = {0, 100}, .y = {0, 100}});
    ax.set_xlim(2, 3);
    ax.set_ylim(-1, 1);
    ax.add(Span{.x0 = -50, .x1 = 500});
    EXPECT_EQ(ax.get_xlim(), std::make_pair(2.0, 3.0));
    EXPECT_EQ(ax.get_ylim(), std::make_pair(-1.0, 1.0));
}

// Items of all kinds share one sequence, in which the span stays between the two lines;
// all<Line>() picks out one kind and keeps its order.
TEST(Items, KeepTheOrderOfAddingAcrossKinds) {
    Axes ax;
    ax.add(Line{.label = "a"});
    ax.add(Span{.label = "b"});
    ax.add(Line{.label = "c"});
    ASSERT_EQ(ax.items().size(), 3u);
    EXPECT_EQ(std::get<Span>(ax.items()[1]).label, "b");
    const auto lines = ax.all<Line>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->label, "c");
}

// Numbers count from 0 along the rows: row 1, column 2 of three columns is 1 * 3 + 2 = 5. Negative
// positions do not count from the end but are errors.
TEST(Figures, AxesAreNumberedRowByRowWithinTheGrid) {
    Figure fig(4, 3);
    fig.axes(1, 2).title = "row 1, column 2";
    EXPECT_EQ(fig.axes(5).title, "row 1, column 2");
    EXPECT_EQ(fig.all_axes().size(), 12u);
    EXPECT_THROW(fig.axes(12), platform::IndexError);
    EXPECT_THROW(fig.axes(4, 0), platform::IndexError);
    EXPECT_THROW(fig.axes(0, -1), platform::IndexError);
    EXPECT_THROW(Figure(0, 2), platform::ValueError);
}

// Pixels are inches times dpi: 24 * 120 = 2880 and 20 * 120 = 2400.
TEST(Figures, DefaultSizeIsSixPointFourByFourPointEightInchesAtOneHundredDpi) {
    const Figure fig;
    EXPECT_EQ(fig.pixel_width(), 640);
    EXPECT_EQ(fig.pixel_height(), 480);
    Figure big(4, 3);
    big.width = 24;
    big.height = 20;
    big.dpi = 120;
    EXPECT_EQ(big.pixel_width(), 2880);
    EXPECT_EQ(big.pixel_height(), 2400);
}

}  // namespace
