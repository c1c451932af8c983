#pragma once
// A figure as a plain value: its size, a grid of axes and what each axes
// draws. Figure makers build one declaratively and hand it to the renderer
// (renderer.h), which draws it into an image or a file; nothing here draws,
// and no process-wide current figure exists. Any thread may build, copy and
// render its own figures.
//
//     Figure fig;                                   // 6.4 x 4.8 in at 100 dpi, one axes
//     Axes& ax = fig.axes(0);
//     ax.add(Line{.x = t, .y = v, .color = "blue", .width = 1.5});
//     ax.title = "Total Biomass";
//     ax.x.label = "time [days]";
//     ax.x.min = 0.0;                               // left end fixed, right end automatic
//     save_figure(fig, dir / "Plot_total_biomass.jpg");
//
// Units: sizes in inches, line widths, marker sizes, font sizes and pads in
// points (1/72 in); data in the axes' own units; text-box positions in
// fractions of the axes' width and height (0 left/bottom, 1 right/top).
//
// Colours are CSS colour names ("darkgreen", "steelblue") or "#rrggbb";
// an unknown name is a ValueError naming it, raised where the colour is
// made. Texts are drawn as given (Unicode superscripts included), except
// that "$\circ$" is shown as "°".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/figure/phase_axes.h"

namespace platform::figure {

// ---- Colours ----------------------------------------------------------

// The ten colours that lines without a colour of their own take, in turn.
inline constexpr std::array<std::string_view, 10> DEFAULT_COLOR_CYCLE = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf",
};

// The 20-colour qualitative palette "tab20".
inline constexpr std::array<std::string_view, 20> TAB20 = {
    "#1f77b4", "#aec7e8", "#ff7f0e", "#ffbb78", "#2ca02c", "#98df8a", "#d62728",
    "#ff9896", "#9467bd", "#c5b0d5", "#8c564b", "#c49c94", "#e377c2", "#f7b6d2",
    "#7f7f7f", "#c7c7c7", "#bcbd22", "#dbdb8d", "#17becf", "#9edae5",
};

// ---- Drawing options ----------------------------------------------------

enum class LineStyle { solid, dashed };  // "-", "--"

enum class Marker {
    none,
    point,          // "."  a small dot
    circle,         // "o"
    square,         // "s"
    triangle_up,    // "^"
    diamond,        // "D"
    triangle_down,  // "v"
    plus_filled,    // "P"  thick plus
    x_filled,       // "X"  thick cross
};

enum class Scale { linear, log };

enum class HAlign { left, center, right };
enum class VAlign { bottom, center, top };

// Where a legend sits inside its axes; `best` picks the place that covers
// the fewest drawn points, trying the others in this order.
enum class LegendLocation {
    best, upper_right, upper_left, lower_left, lower_right,
    center_left, center_right, lower_center, upper_center, center,
};

// ---- Colour ------------------------------------------------------------

class Color {
public:
    // Black.
    constexpr Color() = default;
    // A CSS colour name or "#rrggbb" (case does not matter); anything else
    // raises ValueError naming the text.
    Color(std::string_view text);
    Color(const char* text) : Color(std::string_view(text)) {}
    Color(const std::string& text) : Color(std::string_view(text)) {}
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Color c;
        c.r_ = r;
        c.g_ = g;
        c.b_ = b;
        return c;
    }

    constexpr std::uint8_t red() const noexcept { return r_; }
    constexpr std::uint8_t green() const noexcept { return g_; }
    constexpr std::uint8_t blue() const noexcept { return b_; }
    // "#rrggbb", lower case.
    std::string hex() const;

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    std::uint8_t r_ = 0, g_ = 0, b_ = 0;
};

// The markers' one-letter codes "." "o" "s" "^" "D" "v" "P" "X"; any other
// text raises ValueError naming it.
Marker marker_from_code(std::string_view code);

// `n` colours of "tab20" taken at n evenly spaced places from 0 to 1:
// item i gets entry floor(20 * i / (n - 1)), capped at 19; a single item
// gets entry 0.
std::vector<Color> tab20_colors(std::size_t n);

// ---- What an axes draws ---------------------------------------------------
//
// Each item has a drawing `order` (higher lies on top; equal orders keep the
// order of adding) and an optional legend `label` (empty: no entry). Legend
// entries follow the order of adding.

// A polyline through (x[i], y[i]); a non-finite value leaves a gap. A series
// much longer than the axes is wide is drawn as the minimum and maximum of
// each pixel column, which looks the same.
struct Line {
    std::vector<double> x{};
    std::vector<double> y{};
    std::optional<Color> color{};  // none: the next colour of DEFAULT_COLOR_CYCLE
    double width = 1.5;          // [pt]
    LineStyle style = LineStyle::solid;
    Marker marker = Marker::none;
    double marker_size = 6.0;    // [pt]
    std::string label{};
    double order = 2.0;
    double alpha = 1.0;          // opacity, 0 to 1
};

// Points with a marker each; non-finite points are left out.
struct Scatter {
    std::vector<double> x{};
    std::vector<double> y{};
    Marker marker = Marker::circle;
    double size = 6.0;                     // marker size [pt]
    Color face = Color::rgb(0x1f, 0x77, 0xb4);
    bool hollow = false;                   // no fill, only the edge
    std::optional<Color> edge{};             // none: the face colour
    double edge_width = 1.0;               // [pt]
    std::string label{};
    double order = 1.0;
    double alpha = 1.0;
};

// A line across the whole width of the axes at height y.
struct HLine {
    double y = 0.0;
    Color color{};
    double width = 1.5;  // [pt]
    LineStyle style = LineStyle::solid;
    std::string label{};
    double order = 2.0;
    double alpha = 1.0;
};

// A line over the whole height of the axes at x.
struct VLine {
    double x = 0.0;
    Color color{};
    double width = 1.5;  // [pt]
    LineStyle style = LineStyle::solid;
    std::string label{};
    double order = 2.0;
    double alpha = 1.0;
};

// A band over the whole height of the axes from x0 to x1.
struct Span {
    double x0 = 0.0;
    double x1 = 0.0;
    Color color{};
    double alpha = 1.0;
    std::string label{};
    double order = 1.0;
};

// The frame of a text box: a (rounded) rectangle `pad` font sizes around
// the text.
struct TextFrame {
    Color face = Color::rgb(255, 255, 255);
    double face_alpha = 1.0;
    Color edge{};
    double edge_width = 1.0;  // [pt]
    double pad = 0.3;         // [font sizes]
    bool rounded = true;
};

// Text at (x, y) in fractions of the axes, aligned on that point. Not
// clipped to the axes.
struct TextBox {
    double x = 0.5;
    double y = 0.5;
    std::string text{};
    double font_size = 10.0;  // [pt]
    bool bold = false;
    HAlign ha = HAlign::center;
    VAlign va = VAlign::center;
    Color color{};
    std::optional<TextFrame> frame{};  // none: bare text
    double order = 3.0;
};

using Item = std::variant<Line, Scatter, HLine, VLine, Span, TextBox>;

// ---- Axes ----------------------------------------------------------------

// One axis. Each end is fixed when given, else automatic: the data's range
// with a 5 % margin on each side (on a log axis in decades, positive values
// only). A fixed end of 0 or below on a log axis stays automatic.
struct Axis {
    std::string label{};
    std::optional<double> min{};
    std::optional<double> max{};
    Scale scale = Scale::linear;
};

struct Legend {
    double font_size = 10.0;  // [pt]
    int columns = 1;
    LegendLocation location = LegendLocation::best;
};

// One set of axes. It is also a PhaseAxes, so the phase bands draw on it;
// its get_xlim/get_ylim read the limits as they stand with what has been
// added so far.
class Axes : public PhaseAxes {
public:
    std::string title{};
    double title_size = 12.0;  // [pt]
    Axis x;
    Axis y;
    bool grid = false;
    double grid_alpha = 1.0;
    std::optional<Legend> legend{};  // none: no legend
    bool visible = true;           // a hidden axes draws nothing at all

    // Adds an item and returns it for further settings; the reference
    // holds until the next add.
    template <class T>
    T& add(T item) {
        items_.emplace_back(std::move(item));
        return std::get<T>(items_.back());
    }
    const std::vector<Item>& items() const noexcept { return items_; }
    // The items of one kind, in the order they were added.
    template <class T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const Item& item : items_) {
            if (const T* p = std::get_if<T>(&item)) out.push_back(p);
        }
        return out;
    }

    // The limits the renderer will use, from the data added so far and the
    // fixed ends.
    std::pair<double, double> resolved_xlim() const;
    std::pair<double, double> resolved_ylim() const;

    // PhaseAxes: limits fix both ends; the rest add items.
    std::pair<double, double> get_xlim() const override { return resolved_xlim(); }
    std::pair<double, double> get_ylim() const override { return resolved_ylim(); }
    void set_xlim(double left, double right) override;
    void set_ylim(double bottom, double top) override;
    void add_span(const Span& span) override { add(span); }
    void add_vline(const VLine& line) override { add(line); }
    void add_text(const TextBox& text) override { add(text); }

private:
    std::vector<Item> items_;
};

// ---- Figure ------------------------------------------------------------

class Figure {
public:
    double width = 6.4;   // [in]
    double height = 4.8;  // [in]
    double dpi = 100.0;   // pixels per inch
    Color face = Color::rgb(255, 255, 255);
    std::string title;         // over all the axes; empty: none
    double title_size = 12.0;  // [pt]
    // Every axes takes one x range: the data of all of them, and the ends
    // fixed on any (the last one fixed wins); only the bottom row shows x
    // tick labels.
    bool share_x = false;
    // Margins and gaps as small as the texts allow; otherwise the usual
    // fractions of the figure, widened where a text needs more room.
    bool tight_layout = false;

    // A figure of rows x columns axes, numbered row by row from 0. Both must
    // be at least 1 (ValueError otherwise).
    explicit Figure(int rows = 1, int columns = 1);

    int rows() const noexcept { return rows_; }
    int columns() const noexcept { return columns_; }
    // IndexError outside the grid.
    Axes& axes(int index);
    const Axes& axes(int index) const;
    Axes& axes(int row, int column);
    const Axes& axes(int row, int column) const;
    std::vector<Axes>& all_axes() noexcept { return axes_; }
    const std::vector<Axes>& all_axes() const noexcept { return axes_; }

    int pixel_width() const;   // width * dpi, rounded
    int pixel_height() const;  // height * dpi, rounded

private:
    int rows_;
    int columns_;
    std::vector<Axes> axes_;
};

// ---- Helpers shared with the renderer ---------------------------------------

// The text as drawn: "$\circ$" becomes "°".
std::string display_text(std::string_view text);

// What the axes' items cover along x (want_x) or y: (lo, hi), lo > hi when
// nothing counts. On a log axis only positive values count.
std::pair<double, double> axes_data_range(const Axes& axes, bool want_x);

// Automatic limits over [lo, hi] of the data (lo > hi: no data), with the
// fixed ends applied, as resolved_xlim/resolved_ylim do.
std::pair<double, double> resolve_limits(double data_lo, double data_hi, const Axis& axis);

}  // namespace platform::figure
