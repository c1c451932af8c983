/*
 * Works out what a figure needs before any painting: colours, marker codes, shown texts, the grid
 * of axes and the limits of each axis. For limits, data_range folds the items of an axes into an
 * interval that starts inverted, and resolve_limits turns that into margins, defaults and fixed
 * ends. The renderer calls the two steps separately when axes share x, so both must keep to the
 * rule that lo > hi means no data. Nothing is cached: limits are worked out again from the items
 * at each call.
 */
#include "platform/figure/figure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QColor>
#include <QString>

#include "platform/core/errors.h"

namespace platform::figure {

namespace {

bool is_hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool is_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

Color::Color(std::string_view text) {
    // QColor knows the CSS names; it also takes forms ("#rgb", "#aarrggbb",
    // "transparent") that are not colours here.
    QColor parsed;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A text that fails this test leaves `parsed` as built, which is invalid, so wrong forms and
    // names unknown to Qt end in the same error.
    if (is_hex_colour(lower) || (is_name(lower) && lower != "transparent")) {
        parsed = QColor::fromString(QString::fromUtf8(lower.data(), static_cast<qsizetype>(lower.size())));
    }
    if (!parsed.isValid()) {
        throw ValueError("'" + std::string(text) + "' is not a valid colour (a CSS colour name or \"#rrggbb\")");
    }
    r_ = static_cast<std::uint8_t>(parsed.red());
    g_ = static_cast<std::uint8_t>(parsed.green());
    b_ = static_cast<std::uint8_t>(parsed.blue());
}

std::string Color::hex() const {
    // Seven characters and the terminator fill the eight bytes exactly.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r_, g_, b_);
    return buffer;
}

Marker marker_from_code(std::string_view code) {
    static constexpr std::pair<std::string_view, Marker> codes[] = {
        {".", Marker::point},       {"o", Marker::circle},        {"s", Marker::square},
        {"^", Marker::triangle_up}, {"D", Marker::diamond},       {"v", Marker::triangle_down},
        {"P", Marker::plus_filled}, {"X", Marker::x_filled},
    };
    for (const auto& [text, marker] : codes) {
        if (text == code) return marker;
    }
    throw ValueError("'" + std::string(code) + "' is not a marker (one of . o s ^ D v P X)");
}

std::vector<Color> tab20_colors(std::size_t n) {
    std::vector<Color> colors;
    colors.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // For n = 5 the entries are 0, 5, 10, 15 and 20 capped to 19. A single colour is split off
        // because n - 1 would divide by zero.
        const std::size_t entry = n == 1 ? 0 : std::min<std::size_t>(20 * i / (n - 1), 19);
        colors.emplace_back(TAB20[entry]);
    }
    return colors;
}

std::string display_text(std::string_view text) {
    static constexpr std::string_view degree_math = "$\\circ$";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t found = text.find(degree_math, pos);
        if (found == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, found - pos));
        out.append("\u00b0");
        // The search goes on behind the seven characters of the match, so the inserted sign is not
        // scanned again.
        pos = found + degree_math.size();
    }
    return out;
}

std::pair<double, double> resolve_limits(double data_lo, double data_hi, const Axis& axis) {
    const bool log = axis.scale == Scale::log;
    double lo, hi;
    // Written as a negation so that NaN ends, like an inverted range, fall to the defaults.
    if (!(data_lo <= data_hi)) {
        lo = log ? 1.0 : 0.0;
        hi = log ? 10.0 : 1.0;
    } else if (log) {
        double a = std::log10(data_lo), b = std::log10(data_hi);
        // One value has no width to take a margin from, so it gets half a decade on each side: 100
        // gives about 31.6 to 316.
        if (b - a <= 0.0) {
            a -= 0.5;
            b += 0.5;
        } else {
            // The margin is taken on the exponents: 1 to 100 spans two decades, which gives 0.1
            // decade a side, or about 0.79 to 126.
            const double margin = 0.05 * (b - a);
            a -= margin;
            b += margin;
        }
        lo = std::pow(10.0, a);
        hi = std::pow(10.0, b);
    } else if (data_hi - data_lo <= 0.0) {
        // A constant series at 200 gets 190 to 210; at 0, five percent would be no width at all,
        // hence the plain 0.05.
        const double delta = data_lo == 0.0 ? 0.05 : 0.05 * std::abs(data_lo);
        lo = data_lo - delta;
        hi = data_hi + delta;
    } else {
        const double margin = 0.05 * (data_hi - data_lo);
        lo = data_lo - margin;
        hi = data_hi + margin;
    }
    const bool fix_lo = axis.min && std::isfinite(*axis.min) && (!log || *axis.min > 0.0);
    const bool fix_hi = axis.max && std::isfinite(*axis.max) && (!log || *axis.max > 0.0);
    if (fix_lo) lo = *axis.min;
    if (fix_hi) hi = *axis.max;
    // A fixed end beyond all the data (a bottom of 0 under negative values)
    // moves the automatic end past it rather than turn the axis over.
    if (fix_lo != fix_hi && !(lo < hi)) {
        // With both ends fixed this branch is skipped, so a reversed pair such as 10 and 0 stays
        // as set and the axis runs backwards.
        if (log) {
            if (fix_lo) hi = lo * 10.0;
            else lo = hi / 10.0;
        } else {
            // A bottom of 0 over data from -8 to -2 gives a width of 1 and limits 0 to 1; a bottom
            // of 50 above all data gives 50 to 100.
            const double width = std::max(1.0, std::abs(fix_lo ? lo : hi));
            if (fix_lo) hi = lo + width;
            else lo = hi - width;
        }
    }
    return {lo, hi};
}

namespace {

// Extends [lo, hi] by v when it is finite (and positive on a log axis).
void extend(double& lo, double& hi, double v, bool log) {
    if (!std::isfinite(v) || (log && v <= 0.0)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

template <class XY>
void extend_points(double& lo, double& hi, const XY& item, bool want_x, bool log_x, bool log_y) {
    const std::size_t n = std::min(item.x.size(), item.y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double xv = item.x[i], yv = item.y[i];
        // A point counts when both coordinates can be drawn, so an x whose y is NaN does not widen
        // the x range.
        if (!std::isfinite(xv) || !std::isfinite(yv)) continue;
        if ((log_x && xv <= 0.0) || (log_y && yv <= 0.0)) continue;
        extend(lo, hi, want_x ? xv : yv, false);
    }
}

std::pair<double, double> data_range(const std::vector<Item>& items, bool want_x, const Axis& x, const Axis& y) {
    // The inverted start lets the first value set both ends, and stays inverted when nothing
    // counts.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const bool log_x = x.scale == Scale::log, log_y = y.scale == Scale::log;
    const bool log = want_x ? log_x : log_y;
    // Text boxes have no branch here: they sit in fractions of the axes and have no data
    // coordinates.
    for (const Item& item : items) {
        if (const auto* line = std::get_if<Line>(&item)) {
            extend_points(lo, hi, *line, want_x, log_x, log_y);
        } else if (const auto* scatter = std::get_if<Scatter>(&item)) {
            extend_points(lo, hi, *scatter, want_x, log_x, log_y);
        } else if (const auto* hline = std::get_if<HLine>(&item)) {
            if (!want_x) extend(lo, hi, hline->y, log);
        } else if (const auto* vline = std::get_if<VLine>(&item)) {
            if (want_x) extend(lo, hi, vline->x, log);
        } else if (const auto* span = std::get_if<Span>(&item)) {
            if (want_x) {
                extend(lo, hi, span->x0, log);
                extend(lo, hi, span->x1, log);
            }
        }
    }
    return {lo, hi};
}

}  // namespace

std::pair<double, double> Axes::resolved_xlim() const {
    const auto [lo, hi] = data_range(items_, true, x, y);
    return resolve_limits(lo, hi, x);
}

std::pair<double, double> Axes::resolved_ylim() const {
    const auto [lo, hi] = data_range(items_, false, x, y);
    return resolve_limits(lo, hi, y);
}

std::pair<double, double> axes_data_range(const Axes& axes, bool want_x) {
    return data_range(axes.items(), want_x, axes.x, axes.y);
}

void Axes::set_xlim(double left, double right) {
    x.min = left;
    x.max = right;
}

void Axes::set_ylim(double bottom, double top) {
    y.min = bottom;
    y.max = top;
}

Figure::Figure(int rows, int columns) : rows_(rows), columns_(columns) {
    if (rows < 1 || columns < 1) {
        throw ValueError("A figure needs at least one row and one column of axes, not " + std::to_string(rows) + " x " +
                         std::to_string(columns));
    }
    axes_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
}

Axes& Figure::axes(int index) {
    // Casting const away is sound because this object is not const; the range check then lives in
    // one place.
    return const_cast<Axes&>(static_cast<const Figure&>(*this).axes(index));
}

const Axes& Figure::axes(int index) const {
    if (index < 0 || index >= rows_ * columns_) {
        throw IndexError("Axes " + std::to_string(index) + " is outside the figure's " + std::to_string(rows_) + " x " +
                         std::to_string(columns_) + " grid");
    }
    return axes_[static_cast<std::size_t>(index)];
}

Axes& Figure::axes(int row, int column) {
    return const_cast<Axes&>(static_cast<const Figure&>(*this).axes(row, column));
}

const Axes& Figure::axes(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        throw IndexError("Axes (" + std::to_string(row) + ", " + std::to_string(column) + ") is outside the figure's " +
                         std::to_string(rows_) + " x " + std::to_string(columns_) + " grid");
    }
    // Row by row: in a 2 x 3 grid, (1, 2) is entry 1 * 3 + 2 = 5.
    return axes_[static_cast<std::size_t>(row * columns_ + column)];
}

// Rounding keeps a product a hair below a whole number from losing a pixel.
int Figure::pixel_width() const { return static_cast<int>(std::lround(width * dpi)); }
int Figure::pixel_height() const { return static_cast<int>(std::lround(height * dpi)); }

}  // namespace platform::figure
