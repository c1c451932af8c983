/*
 * Draws a Figure into an image and encodes it as JPEG or PNG. render first settles the limits,
 * then alternates between tick labels and panel rectangles, since each depends on the other, and
 * then lets one Drawer paint the panels in turn. A Panel carries limits, rectangle and ticks along
 * that path, and geometry_of turns it into the AxesGeometry that maps data to pixels, both for
 * painting and for the caller. Saving encodes the whole image in memory before anything is
 * written. Fonts need a QGuiApplication made beforehand.
 */
#include "platform/figure/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"

namespace platform::figure {

namespace fs = std::filesystem;

// ---- Fixed look (points unless said otherwise) -----------------------------

namespace {

constexpr double kBaseFontSize = 10.0;  // tick labels, axis labels
constexpr double kTickLength = 3.5;
constexpr double kMinorTickLength = 2.0;
constexpr double kTickWidth = 0.8;
constexpr double kTickPad = 3.5;
constexpr double kLabelPad = 4.0;
constexpr double kTitlePad = 6.0;
constexpr double kSpineWidth = 0.8;
constexpr double kGridWidth = 0.8;
constexpr double kLayoutPad = 1.08 * kBaseFontSize;  // around and between axes with a tight layout
// Compared with the items' `order`: by default spans and scatters (1.0) fall below the grid and
// lines (2.0) above it.
constexpr double kGridOrder = 1.5;                   // under the curves, over the bands
// With default orders the frame covers the ends of lines (2.0) and lies under text boxes (3.0).
constexpr double kSpineOrder = 2.5;
const QColor kGridColor(0xb0, 0xb0, 0xb0);
const QColor kLegendEdge(0xcc, 0xcc, 0xcc);

// The usual margins of a figure without a tight layout, as fractions of
// its size, and the gaps between axes as fractions of an axes.
constexpr double kLeft = 0.125, kRight = 0.9, kBottom = 0.11, kTop = 0.88, kSpace = 0.2;

// ---- Fonts ------------------------------------------------------------------

QString font_family() {
    // The family name is kept after the first success, so the font files are registered once per
    // process. The lock makes a second thread wait for the name, and a throw leaves it empty, so
    // the next call tries again.
    static std::mutex mutex;
    static QString family;
    std::lock_guard lock(mutex);
    if (!family.isEmpty()) return family;
    // The cast gives null both when there is no application and when there is one without GUI
    // support; the font database needs the GUI kind.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Error("Drawing a figure needs a QGuiApplication, created on the main thread (the \"offscreen\" platform will do)");
    }
    QString registered;
    // Both files are registered so that bold text has a face of its own, while the first family
    // name found serves for both.
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        const QString path = QStringLiteral(TORVALIN_DEJAVU_DIR "/") + QString::fromLatin1(file);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) throw IOError("Cannot load the font file '" + path.toStdString() + "'");
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty() && registered.isEmpty()) registered = families.front();
    }
    if (registered.isEmpty()) throw IOError("The font files in '" TORVALIN_DEJAVU_DIR "' name no font family");
    family = registered;
    return family;
}

QFont make_font(double size_pt, bool bold = false) {
    QFont font(font_family());
    // The size is in points; Qt turns it into pixels by the resolution of the image, so that must
    // be set before any text is measured.
    font.setPointSizeF(size_pt);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without merging, Qt does not borrow missing characters from other fonts, so the text does
    // not depend on what the machine has installed.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoFontMerging));
    font.setKerning(true);
    return font;
}

QString qtext(std::string_view text) {
    const std::string shown = display_text(text);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QColor qcolor(const Color& c, double alpha = 1.0) {
    QColor q(c.red(), c.green(), c.blue());
    q.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return q;
}

// ---- Ticks --------------------------------------------------------------------

struct Tick {
    // In data units, even where the label shows the value divided by the power of ten in `offset`.
    double value;
    QString label;  // empty: a tick without label
    bool major = true;
};

struct AxisTicks {
    std::vector<Tick> ticks;
    QString offset;  // "×10⁶" when the labels are scaled
};

QString superscript(long n) {
    // The digits are looked up in a table because their code points do not follow one another: 1,
    // 2 and 3 lie apart from the rest.
    static const char* digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                   "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string out;
    if (n < 0) out += "\u207b";
    const std::string plain = std::to_string(n < 0 ? -n : n);
    for (char c : plain) out += digits[c - '0'];
    return QString::fromUtf8(out.c_str());
}

QString with_minus_sign(std::string text) {
    // A label that rounds to zero shows no sign.
    if (text.find_first_not_of("-0.") == std::string::npos && !text.empty() && text[0] == '-') text.erase(0, 1);
    // Swaps the hyphen of a real negative for the minus sign U+2212; a "-0.00" has already become
    // "0.00" and passes unchanged.
    if (!text.empty() && text[0] == '-') return QStringLiteral("\u2212") + QString::fromStdString(text.substr(1));
    return QString::fromStdString(text);
}

int decimals_for(double step) {
    for (int d = 0; d < 15; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::abs(scaled))) return d;
    }
    return 15;
}

QString fixed_label(double v, int decimals) { return with_minus_sign(fixed_text(v, decimals)); }

// m × 10ⁿ of a log axis: plain within 0.001 to 10000, else "2×10⁸".
QString log_label(double v) {
    // The small addend keeps a value a rounding error below a power of ten in the decade it
    // belongs to.
    const long e = static_cast<long>(std::floor(std::log10(v) + 1e-9));
    char buffer[64];
    if (e >= -3 && e <= 4) {
        std::snprintf(buffer, sizeof buffer, "%.6g", v);
        return QString::fromLatin1(buffer);
    }
    // One digit is enough, since log_ticks passes whole multiples, 1 to 9, of a power of ten.
    const double m = std::round(v / std::pow(10.0, static_cast<double>(e)));
    if (m == 1.0) return QStringLiteral("10") + superscript(e);
    std::snprintf(buffer, sizeof buffer, "%.0f", m);
    return QString::fromLatin1(buffer) + QStringLiteral("\u00d710") + superscript(e);
}

// Ticks at 1, 2, 2.5 or 5 times a power of ten: the smallest such step that
// gives at most `bins` intervals over the limits.
AxisTicks linear_ticks(double a, double b, int bins) {
    AxisTicks out;
    // Limits fixed at both ends may run backwards, so the ticks are found on the sorted pair; the
    // mapping to pixels takes care of the direction.
    const double lo = std::min(a, b), hi = std::max(a, b);
    const double range = hi - lo;
    // No ticks for an empty, infinite or NaN range; the negated comparison is what catches NaN.
    if (!(range > 0.0) || !std::isfinite(range)) return out;
    const double raw = range / bins;
    const int e0 = static_cast<int>(std::floor(std::log10(raw)));
    double step = 0.0;
    // Starts a decade below the ideal step and takes the first that fits. For 0 to 10 with 9 bins
    // the ideal is 1.11: a step of 0.5 gives 21 ticks and 1 gives 11, both above the 10 allowed,
    // so 2 is taken with 6.
    for (int e = e0 - 1; e <= e0 + 2 && step == 0.0; ++e) {
        for (double m : {1.0, 2.0, 2.5, 5.0}) {
            const double s = m * std::pow(10.0, e);
            const double first = std::ceil(lo / s - 1e-9), last = std::floor(hi / s + 1e-9);
            if (last - first + 1 <= bins + 1) {
                step = s;
                break;
            }
        }
    }
    // A step beyond all those tried, which keeps the divisions below from meeting zero.
    if (step == 0.0) step = std::pow(10.0, e0 + 3);
    // Ticks are counted in whole steps. The 1e-9 of slack keeps a tick that lies on a limit but
    // comes out a hair beyond it through rounding.
    const long first = static_cast<long>(std::ceil(lo / step - 1e-9));
    const long last = static_cast<long>(std::floor(hi / step + 1e-9));
    const double magnitude = std::max(std::abs(lo), std::abs(hi));
    // The larger end is above zero here because the range is, so the logarithm is finite.
    const int oom = static_cast<int>(std::floor(std::log10(magnitude)));
    double scale = 1.0;
    // Limits 0 to 2500000 have order 6, so a step of 500000 is labelled 0.0, 0.5 and so on to 2.5,
    // with the power of ten set apart in the offset.
    if (oom >= 6 || oom <= -5) {
        scale = std::pow(10.0, oom);
        out.offset = QStringLiteral("\u00d710") + superscript(oom);
    }
    const int decimals = decimals_for(step / scale);
    for (long i = first; i <= last; ++i) {
        // Multiplying the index, rather than adding steps up, keeps rounding errors from piling up
        // along the axis.
        const double v = static_cast<double>(i) * step;
        out.ticks.push_back({v, fixed_label(v / scale, decimals)});
    }
    return out;
}

// Decades, labelled 10ⁿ, with unlabelled ticks between; with fewer than two
// decades in range, 1, 2 and 5 times each power of ten are labelled.
AxisTicks log_ticks(double a, double b, int bins) {
    AxisTicks out;
    const double lo = std::min(a, b), hi = std::max(a, b);
    // Limits at or below zero have no logarithm and give no ticks, as do empty and infinite
    // ranges.
    if (!(lo > 0.0) || !(hi > lo) || !std::isfinite(hi)) return out;
    const long first = static_cast<long>(std::ceil(std::log10(lo) - 1e-9));
    const long last = static_cast<long>(std::floor(std::log10(hi) + 1e-9));
    const long decades = last - first + 1;
    // Counts the powers of ten inside the limits. Limits 20 to 80 hold none, so labels on the
    // decades alone would leave that axis bare.
    const bool few = decades < 2;
    // Rounds up: 12 decades in 5 bins give a stride of 3, so every third decade is labelled. The
    // floor of 1 matters when no decade is in range, because the stride is a divisor below.
    const long stride = std::max<long>(1, (decades + bins - 1) / std::max(1, bins));
    // Reaches out to the decades around the limits, so partly covered ones get their ticks too.
    // For 30 to 5000 the loop starts at 10, which is itself outside, but 30 to 90 are drawn.
    const long outer_first = static_cast<long>(std::floor(std::log10(lo))), outer_last = static_cast<long>(std::ceil(std::log10(hi)));
    for (long e = outer_first; e <= outer_last; ++e) {
        const double base = std::pow(10.0, static_cast<double>(e));
        if (base >= lo * (1 - 1e-9) && base <= hi * (1 + 1e-9)) {
            const bool labelled = few || (e - first) % stride == 0;
            out.ticks.push_back({base, labelled ? (few ? log_label(base) : QStringLiteral("10") + superscript(e)) : QString()});
        }
        // Over more than 8 decades the ticks between would run together, so the decades stand
        // alone.
        if (decades > 8) continue;
        for (int m = 2; m <= 9; ++m) {
            const double v = m * base;
            if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
            const bool labelled = few && (m == 2 || m == 5);
            // Marked as minor even when labelled, which gives it a short tick and no grid line.
            out.ticks.push_back({v, labelled ? log_label(v) : QString(), false});
        }
    }
    return out;
}

AxisTicks make_ticks(double a, double b, Scale scale, int bins) {
    return scale == Scale::log ? log_ticks(a, b, bins) : linear_ticks(a, b, bins);
}

// ---- Layout ---------------------------------------------------------------------

struct Panel {
    // Points into the figure being rendered, so a Panel must not outlive that call.
    const Axes* axes = nullptr;
    bool visible = true;
    bool x_tick_labels = true;
    // Data limits as resolved; x1 may be below x0 when both ends were fixed in reverse.
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    // The plot area in pixels, without the margins that labels and title take.
    QRectF rect;
    AxisTicks xt, yt;
};

struct Margins {
    // Pixels that the texts of a panel need outside its plot rectangle.
    double left = 0, right = 0, top = 0, bottom = 0;
};

struct Context {
    // Figure and image are borrowed from render and must outlive the context.
    const Figure& figure;
    QImage& image;
    QFont tick_font;
    QFont label_font;
    double px_per_pt;
    double px(double pt) const { return pt * px_per_pt; }
    // Measured against the image, so widths come out at its resolution and agree with what the
    // painter draws.
    QFontMetricsF metrics(const QFont& font) const { return QFontMetricsF(font, &image); }
};

int bins_for(double length_px, double px_per_pt, bool x_axis) {
    const double length_pt = length_px / px_per_pt;
    // Allows 30 points per interval across and 20 down, as labels are wider than tall: an axis 100
    // points long gets 3 bins as x and 5 as y. The lower bound of 1 keeps the tick code from
    // dividing by zero.
    const int space = static_cast<int>(std::floor(length_pt / (kBaseFontSize * (x_axis ? 3.0 : 2.0))));
    return std::clamp(space, 1, 9);
}

void compute_ticks(Panel& p, const Context& ctx) {
    // Needs the limits and a rectangle in place, since the length of an axis decides how many
    // ticks fit.
    p.xt = make_ticks(p.x0, p.x1, p.axes->x.scale, bins_for(p.rect.width(), ctx.px_per_pt, true));
    p.yt = make_ticks(p.y0, p.y1, p.axes->y.scale, bins_for(p.rect.height(), ctx.px_per_pt, false));
}

Margins margins_of(const Panel& p, const Context& ctx) {
    Margins m;
    // A hidden panel asks for no room but keeps its cell in the grid.
    if (!p.visible) return m;
    const QFontMetricsF tick = ctx.metrics(ctx.tick_font);
    const QFontMetricsF label = ctx.metrics(ctx.label_font);
    double ytick_width = 0.0;
    // The widest label sets the left margin. This is where the layout depends on the ticks, and so
    // why render repeats the two steps.
    for (const Tick& t : p.yt.ticks) ytick_width = std::max(ytick_width, tick.horizontalAdvance(t.label));
    m.left = ytick_width + ctx.px(kTickLength + kTickPad);
    if (!p.axes->y.label.empty()) m.left += ctx.px(kLabelPad) + label.height();
    m.bottom = ctx.px(kTickLength);
    if (p.x_tick_labels) m.bottom += ctx.px(kTickPad) + tick.height();
    if (!p.axes->x.label.empty()) m.bottom += ctx.px(kLabelPad) + label.height();
    // Labels on the y axis are centred on their ticks, so one at the top end stands out by half
    // its height.
    m.top = tick.height() / 2;
    if (!p.axes->title.empty()) {
        const QFontMetricsF title = ctx.metrics(make_font(p.axes->title_size));
        m.top = std::max(m.top, title.height() + ctx.px(kTitlePad));
    }
    // Title and offset share the strip above the plot, so the larger need counts rather than the
    // sum.
    if (!p.yt.offset.isEmpty()) m.top = std::max(m.top, tick.height() + ctx.px(2.0));
    // The last x tick label may stand out past the right end.
    double right = ctx.px(2.0);
    if (p.x_tick_labels && !p.xt.ticks.empty()) {
        // Labels are centred under their ticks, so at most half of the last one passes the right
        // end.
        right = std::max(right, tick.horizontalAdvance(p.xt.ticks.back().label) / 2);
        if (!p.xt.offset.isEmpty()) right = std::max(right, tick.horizontalAdvance(p.xt.offset));
    }
    m.right = right;
    return m;
}

// Places every axes of the grid from the margins its texts need.
void place(std::vector<Panel>& panels, const Context& ctx, double suptitle_height) {
    const Figure& f = ctx.figure;
    const double W = f.pixel_width(), H = f.pixel_height();
    Margins need;
    // The largest need on each side holds for all cells, which gives the plot areas one common
    // size and lines them up in rows and columns.
    for (const Panel& p : panels) {
        const Margins m = margins_of(p, ctx);
        need.left = std::max(need.left, m.left);
        need.right = std::max(need.right, m.right);
        need.top = std::max(need.top, m.top);
        need.bottom = std::max(need.bottom, m.bottom);
    }
    const int cols = f.columns(), rows = f.rows();
    const double pad = ctx.px(kLayoutPad);
    double left, right, top, bottom, gap_x, gap_y;
    if (f.tight_layout) {
        left = pad + need.left;
        right = pad + need.right;
        top = pad + suptitle_height + need.top;
        bottom = pad + need.bottom;
        // Between neighbours lie the right margin of one, a pad and the left margin of the next.
        gap_x = need.right + pad + need.left;
        gap_y = need.bottom + pad + need.top;
    } else {
        // The usual fraction holds unless a text needs more: a figure 640 pixels wide keeps 80 on
        // the left until the labels and half a pad exceed that.
        left = std::max(kLeft * W, pad / 2 + need.left);
        right = std::max((1 - kRight) * W, pad / 2 + need.right);
        top = std::max((1 - kTop) * H, pad / 2 + need.top + suptitle_height);
        bottom = std::max(kBottom * H, pad / 2 + need.bottom);
        // A provisional size with each gap a fifth of an axes: three columns over 340 pixels give
        // 340 / 3.4 = 100, with gaps of 20.
        const double w = (W - left - right) / (cols + kSpace * (cols - 1));
        const double h = (H - top - bottom) / (rows + kSpace * (rows - 1));
        gap_x = std::max(kSpace * w, need.right + pad / 2 + need.left);
        gap_y = std::max(kSpace * h, need.bottom + pad / 2 + need.top);
    }
    // Worked out again with the final gaps. The floor of one pixel keeps the rectangle valid when
    // the texts take up the whole figure.
    const double w = std::max(1.0, (W - left - right - (cols - 1) * gap_x) / cols);
    const double h = std::max(1.0, (H - top - bottom - (rows - 1) * gap_y) / rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            Panel& p = panels[static_cast<std::size_t>(r * cols + c)];
            const double x = std::round(left + c * (w + gap_x));
            const double y = std::round(top + r * (h + gap_y));
            // Both edges are rounded from their exact positions and the width is their difference,
            // so rounding errors do not add up across the grid.
            p.rect = QRectF(x, y, std::max(1.0, std::round(left + c * (w + gap_x) + w) - x),
                            std::max(1.0, std::round(top + r * (h + gap_y) + h) - y));
        }
    }
}

// ---- Data to pixels -------------------------------------------------------

double axis_fraction(double v, double lo, double hi, Scale scale) {
    if (scale == Scale::log) {
        // NaN marks a value that has no place on a log axis; the drawing code tests for finite
        // pixels and leaves a gap there.
        if (!(v > 0.0)) return std::numeric_limits<double>::quiet_NaN();
        v = std::log10(v);
        lo = std::log10(lo);
        hi = std::log10(hi);
    }
    const double span = hi - lo;
    // The share of the way from lo to hi: on a log axis, 100 between 10 and 1000 is (2 - 1) / (3 -
    // 1) = 0.5. Reversed limits make both differences change sign, which mirrors the axis without
    // a special case.
    return span == 0.0 ? 0.5 : (v - lo) / span;
}

AxesGeometry geometry_of(const Panel& p) {
    AxesGeometry g;
    g.visible = p.visible;
    g.rect = p.rect;
    g.x_min = p.x0;
    g.x_max = p.x1;
    g.y_min = p.y0;
    g.y_max = p.y1;
    g.x_scale = p.axes->x.scale;
    g.y_scale = p.axes->y.scale;
    // Ticks without a label are left out, so the caller gets the values that carry text.
    for (const Tick& t : p.xt.ticks) {
        if (!t.label.isEmpty()) g.x_ticks.emplace_back(t.value, t.label.toStdString());
    }
    for (const Tick& t : p.yt.ticks) {
        if (!t.label.isEmpty()) g.y_ticks.emplace_back(t.value, t.label.toStdString());
    }
    return g;
}

// ---- Markers --------------------------------------------------------------

QPainterPath marker_path(Marker marker, double size) {
    QPainterPath path;
    // The path is centred on the origin, and the caller moves it to the point or stamp where it
    // belongs.
    const double r = size / 2;
    switch (marker) {
        case Marker::none:
            break;
        case Marker::point:
            // Half the diameter that a circle marker of the same size has.
            path.addEllipse(QPointF(0, 0), r / 2, r / 2);
            break;
        case Marker::circle:
            path.addEllipse(QPointF(0, 0), r, r);
            break;
        case Marker::square:
            path.addRect(QRectF(-r * 0.85, -r * 0.85, 1.7 * r, 1.7 * r));
            break;
        case Marker::triangle_up:
        case Marker::triangle_down: {
            // Pixel rows count downwards, so the tip at -r is the upper one.
            const double s = marker == Marker::triangle_up ? 1.0 : -1.0;
            path.moveTo(0, -s * r);
            path.lineTo(-r, s * r);
            path.lineTo(r, s * r);
            path.closeSubpath();
            break;
        }
        case Marker::diamond:
            path.moveTo(0, -r);
            path.lineTo(r * 0.75, 0);
            path.lineTo(0, r);
            path.lineTo(-r * 0.75, 0);
            path.closeSubpath();
            break;
        case Marker::plus_filled: {
            // The arms are a third of the marker wide: size 6 gives r = 3, t = 1 and arms 2 wide.
            const double t = r / 3;
            path.addPolygon(QPolygonF({QPointF(-t, -r), QPointF(t, -r), QPointF(t, -t), QPointF(r, -t), QPointF(r, t),
                                       QPointF(t, t), QPointF(t, r), QPointF(-t, r), QPointF(-t, t), QPointF(-r, t),
                                       QPointF(-r, -t), QPointF(-t, -t)}));
            path.closeSubpath();
            break;
        }
        case Marker::x_filled: {
            // The thick cross is the thick plus turned by 45 degrees; the call goes one level deep
            // because the plus has a case of its own.
            QPainterPath plus = marker_path(Marker::plus_filled, size);
            QTransform turn;
            turn.rotate(45);
            path = turn.map(plus);
            break;
        }
    }
    return path;
}

// Markers are stamped from images drawn once per kind, size and colour: an
// antialiased path per point costs microseconds, and the histories of every
// organ of a tree hold millions. Stamps sit on a grid of 1/kSubpixel pixel,
// which the eye cannot tell from the exact place.
constexpr int kSubpixel = 4;
// Fewer markers than this in one call are drawn as paths.
constexpr std::size_t kStampedMarkers = 8;

// Keeps a Set for each look met so far, found by a linear search. It belongs to the Drawer, so the
// panels of one rendering share the stamps and these go when it ends.
class MarkerStamps {
public:
    // The 16 sub-pixel placings of one marker, drawn as they are needed.
    struct Set {
        int left = 0, top = 0, width = 0, height = 0;
        QPainterPath path;
        QBrush fill;
        QPen edge;
        std::array<QImage, kSubpixel * kSubpixel> images;
        const QImage& at(int sx, int sy) {
            // Both places must lie in 0 to 3: (1, 2) picks image 2 * 4 + 1 = 9.
            QImage& image = images[static_cast<std::size_t>(sy * kSubpixel + sx)];
            if (image.isNull()) {
                image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels, so it must be cleared before the
                // antialiased path is blended in.
                image.fill(Qt::transparent);
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(edge);
                p.setBrush(fill);
                // Shifts the path by the corner of its bounds so that it falls inside the image,
                // plus the quarter-pixel part. draw_markers adds the same corner back when it
                // places the stamp.
                p.drawPath(path.translated(static_cast<double>(-left) + static_cast<double>(sx) / kSubpixel,
                                           static_cast<double>(-top) + static_cast<double>(sy) / kSubpixel));
            }
            return image;
        }
    };

    Set& of(Marker marker, double size, const QBrush& fill, const QPen& edge) {
        // A missing brush or pen enters the key with colour 0, so a colour that is not drawn does
        // not split the cache. `hollow` still tells no fill from a fully transparent one.
        const Key key{static_cast<int>(marker), size, fill.style() == Qt::NoBrush ? 0u : fill.color().rgba(),
                      fill.style() == Qt::NoBrush, edge.style() == Qt::NoPen ? 0u : edge.color().rgba(),
                      edge.style() == Qt::NoPen ? 0.0 : edge.widthF()};
        for (auto& [k, set] : sets_) {
            if (k == key) return *set;
        }
        auto set = std::make_unique<Set>();
        set->path = marker_path(marker, size);
        set->fill = fill;
        set->edge = edge;
        // Half of the edge stroke lies outside the path, and antialiasing may touch one pixel
        // more.
        const double pad = key.edge_width / 2 + 1.0;
        const QRectF bounds = set->path.boundingRect().adjusted(-pad, -pad, pad, pad);
        set->left = static_cast<int>(std::floor(bounds.left()));
        set->top = static_cast<int>(std::floor(bounds.top()));
        // The extra 2 leave room for the shift of up to three quarters of a pixel. A circle of
        // size 8 with an edge of 1 spans -5.5 to 5.5 with its pad, so left is -6 and the width 6 +
        // 6 + 2 = 14.
        set->width = static_cast<int>(std::ceil(bounds.right())) - set->left + 2;
        set->height = static_cast<int>(std::ceil(bounds.bottom())) - set->top + 2;
        sets_.emplace_back(key, std::move(set));
        return *sets_.back().second;
    }

private:
    struct Key {
        int marker;
        double size;
        QRgb fill;
        bool hollow;
        QRgb edge;
        double edge_width;
        bool operator==(const Key&) const = default;
    };
    // Held by pointer, so a reference handed out by `of` stays good when the vector grows.
    std::vector<std::pair<Key, std::unique_ptr<Set>>> sets_;
};

void draw_markers(QPainter& painter, const std::vector<QPointF>& points, Marker marker, double size, const QBrush& fill,
                  const QPen& edge, MarkerStamps* stamps = nullptr) {
    if (marker == Marker::none || points.empty()) return;
    // Legend samples pass no stamps and are drawn at their exact place; for a few points,
    // preparing the images would not pay.
    if (stamps == nullptr || points.size() < kStampedMarkers) {
        const QPainterPath path = marker_path(marker, size);
        painter.setPen(edge);
        painter.setBrush(fill);
        for (const QPointF& p : points) painter.drawPath(path.translated(p));
        return;
    }
    MarkerStamps::Set& set = stamps->of(marker, size, fill, edge);
    // A marker on the sub-pixel place of the one before is drawn once.
    double last_x = std::numeric_limits<double>::quiet_NaN(), last_y = last_x;
    for (const QPointF& p : points) {
        // Positions in quarter pixels: x = 10.6 becomes 42, which is pixel 10 and place 2, drawn
        // as 10.5.
        const double qx = std::floor(p.x() * kSubpixel), qy = std::floor(p.y() * kSubpixel);
        // The starting NaN equals nothing, so the first point passes.
        if (qx == last_x && qy == last_y) continue;
        last_x = qx;
        last_y = qy;
        // Points this far away are dropped before the casts to integers, which must stay in range.
        if (std::abs(qx) > 1e8 || std::abs(qy) > 1e8) continue;
        const auto ix = static_cast<long>(qx), iy = static_cast<long>(qy);
        // Floor division, for places left of or above the image too.
        const long x = ix >= 0 ? ix / kSubpixel : -((-ix + kSubpixel - 1) / kSubpixel);
        const long y = iy >= 0 ? iy / kSubpixel : -((-iy + kSubpixel - 1) / kSubpixel);
        // The remainder must be 0 to 3, as it picks an image. For ix = -3 the floor is -1 and the
        // remainder 1; plain division would give 0 and -3, outside the array.
        const int sx = static_cast<int>(ix - x * kSubpixel), sy = static_cast<int>(iy - y * kSubpixel);
        painter.drawImage(QPoint(static_cast<int>(x) + set.left, static_cast<int>(y) + set.top), set.at(sx, sy));
    }
}

QPen line_pen(const QColor& color, double width_px, LineStyle style) {
    QPen pen(color);
    pen.setWidthF(width_px);
    pen.setJoinStyle(Qt::RoundJoin);
    if (style == LineStyle::dashed) {
        // Square caps would lengthen each dash by half a pen width at both ends and shrink the gap
        // from 1.6 widths to 0.6.
        pen.setCapStyle(Qt::FlatCap);
        // Counted in pen widths: 1.5 points at 100 dpi is 2.08 pixels, so dashes are about 7.7
        // pixels long and gaps 3.3.
        pen.setDashPattern({3.7, 1.6});
    } else {
        pen.setCapStyle(Qt::SquareCap);
    }
    return pen;
}

// ---- Lines -------------------------------------------------------------------

// The finite runs of a series as pixel polylines. A run whose x only grows
// and that has many more points than pixel columns keeps, per column, its
// lowest and highest point in their order (and a run's own first and last
// point): the same pixels, a fraction of the stroking.
struct Polylines {
    std::vector<std::vector<QPointF>> runs;
    bool decimated = false;
};

Polylines polylines(const Line& line, const AxesGeometry& g) {
    Polylines out;
    const std::size_t n = std::min(line.x.size(), line.y.size());
    bool growing = true;
    for (std::size_t i = 1; i < n && growing; ++i) {
        // Equal neighbours count as growing, and pairs with a non-finite end are passed over.
        if (std::isfinite(line.x[i]) && std::isfinite(line.x[i - 1]) && line.x[i] < line.x[i - 1]) growing = false;
    }
    // Thinning pays from four points per pixel column: on axes 496 pixels wide, above 1984 points.
    // It relies on growing x, because a column that is visited again later would be split.
    out.decimated = growing && g.x_scale == Scale::linear && static_cast<double>(n) > 4.0 * g.rect.width();
    std::vector<QPointF> run;
    // One pixel column's extremes while decimating.
    long column = std::numeric_limits<long>::min();
    QPointF low, high, last;
    std::size_t low_i = 0, high_i = 0;
    auto flush = [&]() {
        // The smallest long stands for no open column, so flushing twice does no harm.
        if (column == std::numeric_limits<long>::min()) return;
        // The extremes go out in the order they came, so the line moves through the column in the
        // direction of the data.
        const QPointF& a = low_i <= high_i ? low : high;
        const QPointF& b = low_i <= high_i ? high : low;
        // A flat column, or one whose first extreme is already the end of the run, adds no
        // repeated point.
        if (run.empty() || run.back() != a) run.push_back(a);
        if (b != a) run.push_back(b);
        column = std::numeric_limits<long>::min();
    };
    auto end_run = [&]() {
        flush();
        // The last point may be neither extreme of its column, so it is added to end the line
        // where the data end.
        if (out.decimated && !run.empty() && run.back() != last) run.push_back(last);
        if (!run.empty()) out.runs.push_back(std::move(run));
        // A moved-from vector has no promised content; clearing it makes it fit for the next run.
        run.clear();
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double px = g.x_to_pixel(line.x[i]);
        const double py = g.y_to_pixel(line.y[i]);
        // Catches missing data and values without a place on a log axis alike; either one breaks
        // the line here.
        if (!std::isfinite(px) || !std::isfinite(py)) {
            end_run();
            continue;
        }
        const QPointF p(px, py);
        if (!out.decimated) {
            run.push_back(p);
            continue;
        }
        last = p;
        // The first point is kept whatever its height. A run within one column at heights 50, 70,
        // 80, 40, 20 and 60 thus keeps 50, 80, 20 and 60.
        if (run.empty() && column == std::numeric_limits<long>::min()) run.push_back(p);
        const long c = static_cast<long>(std::floor(px));
        // A new column writes out the one before and starts with this point as both extremes.
        if (c != column) {
            flush();
            column = c;
            low = high = p;
            low_i = high_i = i;
            continue;
        }
        // Pixel rows count downwards, so the larger y is the lower point.
        if (py > low.y()) {
            low = p;
            low_i = i;
        }
        if (py < high.y()) {
            high = p;
            high_i = i;
        }
    }
    end_run();
    return out;
}

// ---- Text -----------------------------------------------------------------------

// Draws `text` with its box's (ha, va) point at `at`; returns the box.
QRectF text_rect(const QFontMetricsF& fm, const QString& text, QPointF at, HAlign ha, VAlign va) {
    const double w = fm.horizontalAdvance(text);
    // The line gap of the font is left out, so centring works on the height of the letters.
    const double h = fm.ascent() + fm.descent();
    const double left = ha == HAlign::left ? at.x() : ha == HAlign::center ? at.x() - w / 2 : at.x() - w;
    const double top = va == VAlign::top ? at.y() : va == VAlign::center ? at.y() - h / 2 : at.y() - h;
    return QRectF(left, top, w, h);
}

void draw_text(QPainter& painter, const QFont& font, const QFontMetricsF& fm, const QString& text, QPointF at, HAlign ha,
               VAlign va, const QColor& color = Qt::black) {
    if (text.isEmpty()) return;
    const QRectF r = text_rect(fm, text, at, ha, va);
    painter.setFont(font);
    painter.setPen(color);
    // Qt places text by its baseline, which lies one ascent below the top of the box.
    painter.drawText(QPointF(r.left(), r.top() + fm.ascent()), text);
}

// ---- Legend ---------------------------------------------------------------------

struct LegendEntry {
    // Points into the items of the axes, which must not change while the legend is drawn.
    const Item* item;
    QString label;
};

// Paints the panels of one rendering. The collected points start afresh with each panel, while the
// marker stamps carry over from one to the next.
struct Drawer {
    Drawer(const Context& context, QPainter& qpainter) : ctx(context), painter(qpainter) {}
    const Context& ctx;
    QPainter& painter;

    void draw_panel(const Panel& p);

private:
    // Pixel places that draw_item gathers and draw_legend counts under each candidate box.
    std::vector<QPointF> drawn_points_;
    MarkerStamps stamps_;
    // Only a legend placed at its best reads them.
    bool collect_points_ = false;

    // `cycle_color` matters to a Line without its own colour; other items are handed an unset
    // colour that they do not read.
    void draw_item(const Item& item, const AxesGeometry& g, const QColor* cycle_color);
    void draw_grid(const Panel& p, const AxesGeometry& g);
    void draw_spines(const Panel& p);
    void draw_axis_texts(const Panel& p, const AxesGeometry& g);
    void draw_legend(const Panel& p, const std::vector<LegendEntry>& entries, const std::vector<QColor>& colors);
    void draw_handle(const Item& item, const QColor& cycle, QRectF box, double em);
};

void Drawer::draw_item(const Item& item, const AxesGeometry& g, const QColor* cycle_color) {
    const QRectF& rect = g.rect;
    if (const auto* span = std::get_if<Span>(&item)) {
        double a = g.x_to_pixel(span->x0), b = g.x_to_pixel(span->x1);
        if (!std::isfinite(a) || !std::isfinite(b)) return;
        // The ends swap when x0 is above x1 or the axis runs backwards.
        if (a > b) std::swap(a, b);
        a = std::max(a, rect.left());
        b = std::min(b, rect.right());
        // A band wholly outside the limits has nothing left after the cut.
        if (b <= a) return;
        painter.setPen(Qt::NoPen);
        painter.setBrush(qcolor(span->color, span->alpha));
        painter.drawRect(QRectF(a, rect.top(), b - a, rect.height()));
    } else if (const auto* line = std::get_if<Line>(&item)) {
        const QColor color = line->color ? qcolor(*line->color, line->alpha) : *cycle_color;
        const Polylines lines = polylines(*line, g);
        const auto& runs = lines.runs;
        // With a width of 0 the line shows its markers alone.
        if (line->width > 0) {
            QPen pen = line_pen(color, ctx.px(line->width), line->style);
            painter.setBrush(Qt::NoBrush);
            // The caps of neighbouring segments overlap, which would darken each joint of a
            // see-through line; hence the test for full opacity.
            if (line->style == LineStyle::solid && color.alpha() == 255) {
                // Qt strokes a polyline as one outline and fills it, which is
                // slow for a long zig-zag whose outline crosses itself over
                // and over; opaque segments with square caps (round ones
                // cost three times as much) look the same at these widths.
                pen.setCapStyle(Qt::SquareCap);
                painter.setPen(pen);
                std::vector<QLineF> segments;
                for (const auto& run : runs) {
                    // A lone point between gaps has no segment. It stays invisible without a
                    // marker, and with one it gets a segment of no length beneath it.
                    if (run.size() == 1 && line->marker == Marker::none) continue;
                    if (run.size() == 1) segments.emplace_back(run[0], run[0]);
                    for (std::size_t i = 0; i + 1 < run.size(); ++i) segments.emplace_back(run[i], run[i + 1]);
                }
                painter.drawLines(segments.data(), static_cast<int>(segments.size()));
            } else {
                // Dashes and see-through lines need the outline whole: in
                // pieces, still, to bound the outline's crossings.
                if (lines.decimated) pen.setJoinStyle(Qt::BevelJoin);
                painter.setPen(pen);
                constexpr std::size_t kPiece = 256;
                for (const auto& run : runs) {
                    if (run.size() == 1 && line->marker == Marker::none) continue;
                    for (std::size_t start = 0;; start += kPiece) {
                        // Neighbouring pieces share a point, so no gap opens between them: 600
                        // points are drawn as 0 to 256, 256 to 512 and 512 to 599.
                        const std::size_t count = std::min(kPiece + 1, run.size() - start);
                        painter.drawPolyline(run.data() + start, static_cast<int>(count));
                        if (start + count >= run.size()) break;
                    }
                }
            }
        }
        // What a legend placed at its best must not cover: the vertices,
        // and points every few pixels along long segments.
        for (const auto& run : runs) {
            if (!collect_points_) break;
            for (std::size_t i = 0; i < run.size(); ++i) {
                drawn_points_.push_back(run[i]);
                if (i + 1 == run.size()) break;
                const QPointF step = run[i + 1] - run[i];
                // A segment 40 pixels long gives 5 pieces and so 4 points between its ends. The
                // cap of 1000 bounds the work for a segment that runs far outside the axes.
                const int pieces = static_cast<int>(std::min(1000.0, std::hypot(step.x(), step.y()) / 8.0));
                for (int k = 1; k < pieces; ++k) drawn_points_.push_back(run[i] + step * (static_cast<double>(k) / pieces));
            }
        }
        // Markers come from the data rather than the thinned runs, so a point dropped from the
        // stroke still gets its marker.
        if (line->marker != Marker::none) {
            std::vector<QPointF> points;
            const std::size_t n = std::min(line->x.size(), line->y.size());
            for (std::size_t i = 0; i < n; ++i) {
                const QPointF p = g.to_pixel(line->x[i], line->y[i]);
                if (std::isfinite(p.x()) && std::isfinite(p.y())) points.push_back(p);
            }
            QPen edge(color);
            edge.setWidthF(ctx.px(1.0));
            draw_markers(painter, points, line->marker, ctx.px(line->marker_size), QBrush(color), edge, &stamps_);
        }
    } else if (const auto* scatter = std::get_if<Scatter>(&item)) {
        std::vector<QPointF> points;
        const std::size_t n = std::min(scatter->x.size(), scatter->y.size());
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF p = g.to_pixel(scatter->x[i], scatter->y[i]);
            if (std::isfinite(p.x()) && std::isfinite(p.y())) points.push_back(p);
        }
        if (collect_points_) drawn_points_.insert(drawn_points_.end(), points.begin(), points.end());
        const QColor face = qcolor(scatter->face, scatter->alpha);
        const QColor edge_color = scatter->edge ? qcolor(*scatter->edge, scatter->alpha) : face;
        // Qt draws a pen of width 0 as a line one pixel wide, so no edge at all has to be asked
        // for by NoPen.
        QPen edge = scatter->edge_width > 0 ? QPen(edge_color, ctx.px(scatter->edge_width)) : QPen(Qt::NoPen);
        draw_markers(painter, points, scatter->marker, ctx.px(scatter->size), scatter->hollow ? QBrush(Qt::NoBrush) : QBrush(face),
                     edge, &stamps_);
    } else if (const auto* hline = std::get_if<HLine>(&item)) {
        const double y = g.y_to_pixel(hline->y);
        if (!std::isfinite(y)) return;
        painter.setPen(line_pen(qcolor(hline->color, hline->alpha), ctx.px(hline->width), hline->style));
        painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
        // The flag stands in the loop condition, so nothing is gathered unless the legend will
        // look. The 8 pixels match the spacing along line segments.
        for (double x = rect.left(); collect_points_ && x <= rect.right(); x += 8) drawn_points_.emplace_back(x, y);
    } else if (const auto* vline = std::get_if<VLine>(&item)) {
        const double x = g.x_to_pixel(vline->x);
        if (!std::isfinite(x)) return;
        painter.setPen(line_pen(qcolor(vline->color, vline->alpha), ctx.px(vline->width), vline->style));
        painter.drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
        for (double y = rect.top(); collect_points_ && y <= rect.bottom(); y += 8) drawn_points_.emplace_back(x, y);
    } else if (const auto* text = std::get_if<TextBox>(&item)) {
        // Text may stand outside the axes, so clipping is lifted here and set again at the end, as
        // the next item counts on it.
        painter.setClipping(false);
        const QFont font = make_font(text->font_size, text->bold);
        const QFontMetricsF fm = ctx.metrics(font);
        const QString shown = qtext(text->text);
        // The fraction y counts from the bottom while pixel rows count from the top, hence the
        // subtraction: y = 1 is the top edge.
        const QPointF at(rect.left() + text->x * rect.width(), rect.bottom() - text->y * rect.height());
        if (text->frame) {
            const TextFrame& frame = *text->frame;
            // The pad is in font sizes: 0.3 of 10 points is 3 points, about 4.2 pixels at 100 dpi.
            // It also serves as the corner radius below.
            const double pad = frame.pad * ctx.px(text->font_size);
            const QRectF box = text_rect(fm, shown, at, text->ha, text->va).adjusted(-pad, -pad, pad, pad);
            painter.setBrush(qcolor(frame.face, frame.face_alpha));
            painter.setPen(frame.edge_width > 0 ? QPen(qcolor(frame.edge), ctx.px(frame.edge_width)) : QPen(Qt::NoPen));
            if (frame.rounded) painter.drawRoundedRect(box, pad, pad);
            else painter.drawRect(box);
        }
        draw_text(painter, font, fm, shown, at, text->ha, text->va, qcolor(text->color));
        painter.setClipRect(rect);
    }
}

void Drawer::draw_grid(const Panel& p, const AxesGeometry& g) {
    QPen pen(kGridColor);
    QColor color = kGridColor;
    color.setAlphaF(static_cast<float>(std::clamp(p.axes->grid_alpha, 0.0, 1.0)));
    pen.setColor(color);
    pen.setWidthF(ctx.px(kGridWidth));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const Tick& t : p.xt.ticks) {
        // Minor ticks of a log axis get no line, so the grid shows the decades.
        if (!t.major) continue;
        const double x = g.x_to_pixel(t.value);
        painter.drawLine(QPointF(x, p.rect.top()), QPointF(x, p.rect.bottom()));
    }
    for (const Tick& t : p.yt.ticks) {
        if (!t.major) continue;
        const double y = g.y_to_pixel(t.value);
        painter.drawLine(QPointF(p.rect.left(), y), QPointF(p.rect.right(), y));
    }
}

void Drawer::draw_spines(const Panel& p) {
    QPen pen(Qt::black);
    pen.setWidthF(ctx.px(kSpineWidth));
    // Keeps the corners of the frame square.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(p.rect);
}

void Drawer::draw_axis_texts(const Panel& p, const AxesGeometry& g) {
    const QFontMetricsF tick = ctx.metrics(ctx.tick_font);
    const QFontMetricsF label = ctx.metrics(ctx.label_font);
    QPen pen(Qt::black);
    pen.setWidthF(ctx.px(kTickWidth));
    pen.setCapStyle(Qt::FlatCap);
    const QRectF& r = p.rect;
    for (const Tick& t : p.xt.ticks) {
        const double x = g.x_to_pixel(t.value);
        const double length = ctx.px(t.major ? kTickLength : kMinorTickLength);
        // Set anew for each tick, because draw_text leaves the painter with the text's own pen.
        painter.setPen(pen);
        painter.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + length));
        if (p.x_tick_labels) {
            draw_text(painter, ctx.tick_font, tick, t.label, QPointF(x, r.bottom() + ctx.px(kTickLength + kTickPad)), HAlign::center,
                      VAlign::top);
        }
    }
    // The same width that margins_of reserved; the y label is placed beyond it, so the two must be
    // measured alike.
    double ytick_width = 0.0;
    for (const Tick& t : p.yt.ticks) {
        const double y = g.y_to_pixel(t.value);
        const double length = ctx.px(t.major ? kTickLength : kMinorTickLength);
        painter.setPen(pen);
        painter.drawLine(QPointF(r.left() - length, y), QPointF(r.left(), y));
        draw_text(painter, ctx.tick_font, tick, t.label, QPointF(r.left() - ctx.px(kTickLength + kTickPad), y), HAlign::right,
                  VAlign::center);
        ytick_width = std::max(ytick_width, tick.horizontalAdvance(t.label));
    }
    if (p.x_tick_labels && !p.xt.offset.isEmpty()) {
        // One line below the tick labels, against the right end of the axis.
        draw_text(painter, ctx.tick_font, tick, p.xt.offset,
                  QPointF(r.right(), r.bottom() + ctx.px(kTickLength + kTickPad) + tick.height()), HAlign::right, VAlign::top);
    }
    if (!p.yt.offset.isEmpty()) {
        draw_text(painter, ctx.tick_font, tick, p.yt.offset, QPointF(r.left(), r.top() - ctx.px(2.0)), HAlign::left, VAlign::bottom);
    }
    if (!p.axes->x.label.empty()) {
        // Adds up the same parts as the bottom margin in margins_of; a change to one needs the
        // other.
        double top = r.bottom() + ctx.px(kTickLength);
        if (p.x_tick_labels) top += ctx.px(kTickPad) + tick.height();
        draw_text(painter, ctx.label_font, label, qtext(p.axes->x.label), QPointF(r.center().x(), top + ctx.px(kLabelPad)),
                  HAlign::center, VAlign::top);
    }
    if (!p.axes->y.label.empty()) {
        const double right = r.left() - ctx.px(kTickLength + kTickPad) - ytick_width - ctx.px(kLabelPad);
        painter.save();
        painter.translate(right, r.center().y());
        // After the turn the text reads upwards and its lower side faces the plot, so bottom
        // alignment puts that side at `right`. The save and restore around it undo the turn.
        painter.rotate(-90);
        draw_text(painter, ctx.label_font, label, qtext(p.axes->y.label), QPointF(0, 0), HAlign::center, VAlign::bottom);
        painter.restore();
    }
    if (!p.axes->title.empty()) {
        const QFont font = make_font(p.axes->title_size);
        draw_text(painter, font, ctx.metrics(font), qtext(p.axes->title), QPointF(r.center().x(), r.top() - ctx.px(kTitlePad)),
                  HAlign::center, VAlign::bottom);
    }
}

void Drawer::draw_handle(const Item& item, const QColor& cycle, QRectF box, double em) {
    const QPointF mid = box.center();
    if (const auto* line = std::get_if<Line>(&item)) {
        const QColor color = line->color ? qcolor(*line->color, line->alpha) : cycle;
        if (line->width > 0) {
            QPen pen = line_pen(color, ctx.px(line->width), line->style);
            // Flat caps keep the sample within its box, where square ones would reach into the gap
            // before the label.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(box.left(), mid.y()), QPointF(box.right(), mid.y()));
        }
        QPen edge(color);
        edge.setWidthF(ctx.px(1.0));
        // A marker of kind none returns at once, so plain lines need no test here.
        draw_markers(painter, {mid}, line->marker, ctx.px(line->marker_size), QBrush(color), edge);
    } else if (const auto* scatter = std::get_if<Scatter>(&item)) {
        const QColor face = qcolor(scatter->face, scatter->alpha);
        const QColor edge_color = scatter->edge ? qcolor(*scatter->edge, scatter->alpha) : face;
        QPen edge = scatter->edge_width > 0 ? QPen(edge_color, ctx.px(scatter->edge_width)) : QPen(Qt::NoPen);
        draw_markers(painter, {mid}, scatter->marker, ctx.px(scatter->size), scatter->hollow ? QBrush(Qt::NoBrush) : QBrush(face), edge);
    } else if (const auto* hline = std::get_if<HLine>(&item)) {
        QPen pen = line_pen(qcolor(hline->color, hline->alpha), ctx.px(hline->width), hline->style);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(box.left(), mid.y()), QPointF(box.right(), mid.y()));
    } else if (const auto* vline = std::get_if<VLine>(&item)) {
        QPen pen = line_pen(qcolor(vline->color, vline->alpha), ctx.px(vline->width), vline->style);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        // Drawn lying down like the other lines, since the box is wider than it is tall.
        painter.drawLine(QPointF(box.left(), mid.y()), QPointF(box.right(), mid.y()));
    } else if (const auto* span = std::get_if<Span>(&item)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(qcolor(span->color, span->alpha));
        // A band is shown as a bar 0.7 font sizes high, the least height a legend row can have.
        painter.drawRect(QRectF(box.left(), mid.y() - 0.35 * em, box.width(), 0.7 * em));
    }
}

void Drawer::draw_legend(const Panel& p, const std::vector<LegendEntry>& entries, const std::vector<QColor>& colors) {
    const Legend& legend = *p.axes->legend;
    // Also guards the clamp below, whose upper bound would otherwise be 0 and lie under its lower
    // bound.
    if (entries.empty()) return;
    const QFont font = make_font(legend.font_size);
    const QFontMetricsF fm = ctx.metrics(font);
    const double em = ctx.px(legend.font_size);
    const double border_pad = 0.4 * em, label_spacing = 0.5 * em, handle_length = 2.0 * em, handle_pad = 0.8 * em,
                 axes_pad = 0.5 * em, column_spacing = 2.0 * em;
    const int columns = std::clamp(legend.columns, 1, static_cast<int>(entries.size()));
    // Rounded up, so the last column takes the shortfall: 5 entries in 2 columns stand as 3 and 2.
    const std::size_t per_column = (entries.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
    const double row_height = std::max(fm.ascent() + fm.descent(), 0.7 * em);
    std::vector<double> widths(static_cast<std::size_t>(columns), 0.0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries run down the columns, so the column is the index divided by the column's length;
        // the drawing loop below must use the same rule.
        double& w = widths[i / per_column];
        w = std::max(w, handle_length + handle_pad + fm.horizontalAdvance(entries[i].label));
    }
    double box_w = 2 * border_pad + column_spacing * (columns - 1);
    for (double w : widths) box_w += w;
    const std::size_t rows = std::min(per_column, entries.size());
    const double box_h = 2 * border_pad + rows * row_height + (rows - 1) * label_spacing;

    const QRectF area = p.rect.adjusted(axes_pad, axes_pad, -axes_pad, -axes_pad);
    auto box_at = [&](LegendLocation loc) {
        // Starts in the upper right corner, and each case changes just the coordinates that differ
        // from it.
        double x = area.right() - box_w, y = area.top();
        switch (loc) {
            case LegendLocation::best:
            case LegendLocation::upper_right: break;
            case LegendLocation::upper_left: x = area.left(); break;
            case LegendLocation::lower_left: x = area.left(); y = area.bottom() - box_h; break;
            case LegendLocation::lower_right: y = area.bottom() - box_h; break;
            case LegendLocation::center_left: x = area.left(); y = area.center().y() - box_h / 2; break;
            case LegendLocation::center_right: y = area.center().y() - box_h / 2; break;
            case LegendLocation::lower_center: x = area.center().x() - box_w / 2; y = area.bottom() - box_h; break;
            case LegendLocation::upper_center: x = area.center().x() - box_w / 2; break;
            case LegendLocation::center: x = area.center().x() - box_w / 2; y = area.center().y() - box_h / 2; break;
        }
        return QRectF(x, y, box_w, box_h);
    };
    QRectF box = box_at(legend.location);
    if (legend.location == LegendLocation::best) {
        std::size_t fewest = std::numeric_limits<std::size_t>::max();
        for (LegendLocation loc : {LegendLocation::upper_right, LegendLocation::upper_left, LegendLocation::lower_left,
                                   LegendLocation::lower_right, LegendLocation::center_right, LegendLocation::center_left,
                                   LegendLocation::lower_center, LegendLocation::upper_center, LegendLocation::center}) {
            const QRectF candidate = box_at(loc);
            // Each of the nine places scans all the collected points, which is why they are
            // gathered sparsely and just for this mode.
            const auto covered = static_cast<std::size_t>(std::count_if(
                drawn_points_.begin(), drawn_points_.end(), [&](const QPointF& q) { return candidate.contains(q); }));
            // Strictly fewer, so a tie goes to the place tried first; with nothing drawn the
            // legend goes to the upper right.
            if (covered < fewest) {
                fewest = covered;
                box = candidate;
            }
        }
    }
    painter.setClipping(false);
    QColor face(Qt::white);
    // Curves under the box remain faintly visible.
    face.setAlphaF(0.8f);
    painter.setBrush(face);
    painter.setPen(QPen(kLegendEdge, ctx.px(kSpineWidth)));
    painter.drawRoundedRect(box, 0.2 * em, 0.2 * em);
    double x = box.left() + border_pad;
    for (int c = 0; c < columns; ++c) {
        for (std::size_t r = 0; r < per_column; ++r) {
            const std::size_t i = static_cast<std::size_t>(c) * per_column + r;
            // The last column may hold fewer entries than the others.
            if (i >= entries.size()) break;
            const double y = box.top() + border_pad + r * (row_height + label_spacing);
            draw_handle(*entries[i].item, colors[i], QRectF(x, y, handle_length, row_height), em);
            draw_text(painter, font, fm, entries[i].label, QPointF(x + handle_length + handle_pad, y + row_height / 2), HAlign::left,
                      VAlign::center);
        }
        x += widths[static_cast<std::size_t>(c)] + column_spacing;
    }
}

void Drawer::draw_panel(const Panel& p) {
    if (!p.visible) return;
    // The points are in pixels of one panel and would mislead the legend of the next.
    drawn_points_.clear();
    const AxesGeometry g = geometry_of(p);
    const Axes& axes = *p.axes;
    collect_points_ = axes.legend && axes.legend->location == LegendLocation::best;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(p.rect);

    // Lines without a colour take the cycle in the order they were added.
    const auto& items = axes.items();
    std::vector<QColor> cycle(items.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A line with its own colour uses up no place in the cycle, and after the tenth colour the
        // cycle starts over.
        if (const auto* line = std::get_if<Line>(&items[i]); line && !line->color) {
            cycle[i] = qcolor(Color(DEFAULT_COLOR_CYCLE[next++ % DEFAULT_COLOR_CYCLE.size()]), line->alpha);
        }
    }
    auto order_of = [](const Item& item) { return std::visit([](const auto& v) { return v.order; }, item); };
    std::vector<std::size_t> sequence(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) sequence[i] = i;
    // Indexes are sorted rather than items, so `cycle` still matches, and the stable sort keeps
    // equal orders as they were added.
    std::stable_sort(sequence.begin(), sequence.end(),
                     [&](std::size_t a, std::size_t b) { return order_of(items[a]) < order_of(items[b]); });

    painter.setClipRect(p.rect);
    bool grid_done = !axes.grid, spines_done = false;
    for (std::size_t i : sequence) {
        const double order = order_of(items[i]);
        // The grid goes in just before the first item that belongs above it. When all items lie
        // below, the check after the loop draws it.
        if (!grid_done && order >= kGridOrder) {
            draw_grid(p, g);
            grid_done = true;
        }
        if (!spines_done && order >= kSpineOrder) {
            // Half of the frame's stroke lies outside the rectangle, and clipping would cut it to
            // half its width.
            painter.setClipping(false);
            draw_spines(p);
            painter.setClipRect(p.rect);
            spines_done = true;
        }
        draw_item(items[i], g, &cycle[i]);
    }
    if (!grid_done) draw_grid(p, g);
    painter.setClipping(false);
    if (!spines_done) draw_spines(p);
    draw_axis_texts(p, g);
    if (axes.legend) {
        std::vector<LegendEntry> entries;
        std::vector<QColor> colors;
        // Runs over the items as added, not as sorted, so drawing orders do not shuffle the
        // legend.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string* label = std::visit(
                [](const auto& v) -> const std::string* {
                    // A text box has no `label` member, so it takes the other branch and gets no
                    // entry.
                    if constexpr (requires { v.label; }) return &v.label;
                    else return nullptr;
                },
                items[i]);
            if (label == nullptr || label->empty()) continue;
            entries.push_back({&items[i], qtext(*label)});
            colors.push_back(cycle[i]);
        }
        draw_legend(p, entries, colors);
    }
}

}  // namespace

// ---- Public -------------------------------------------------------------------

double AxesGeometry::x_to_pixel(double x) const { return rect.left() + axis_fraction(x, x_min, x_max, x_scale) * rect.width(); }

// Measured up from the bottom edge because pixel rows count downwards. A NaN fraction passes
// through as a NaN pixel, which callers test for.
double AxesGeometry::y_to_pixel(double y) const {
    return rect.bottom() - axis_fraction(y, y_min, y_max, y_scale) * rect.height();
}

Rendering render(const Figure& figure) {
    const int W = figure.pixel_width(), H = figure.pixel_height();
    // Checked before the image is created; each side must be 1 to 20000 pixels.
    if (W < 1 || H < 1 || W > 20000 || H > 20000) {
        throw ValueError("A figure of " + std::to_string(W) + " x " + std::to_string(H) + " pixels cannot be drawn");
    }
    Rendering out;
    out.image = QImage(W, H, QImage::Format_RGB32);
    // An inch is 0.0254 metres, so 100 dpi becomes 3937 dots per metre. Fonts sized in points
    // follow this value, so it must agree with the pixels per point given to the context.
    const int dots_per_meter = static_cast<int>(std::lround(figure.dpi / 0.0254));
    out.image.setDotsPerMeterX(dots_per_meter);
    out.image.setDotsPerMeterY(dots_per_meter);
    out.image.fill(qcolor(figure.face));

    Context ctx{figure, out.image, make_font(kBaseFontSize), make_font(kBaseFontSize), figure.dpi / 72.0};

    // Limits: each axes' own, or one x range over all with a shared x.
    const auto& all = figure.all_axes();
    std::vector<Panel> panels(all.size());
    std::optional<std::pair<double, double>> shared_x;
    if (figure.share_x) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        // The scale of the shared axis is that of the first axes; later visible ones replace an
        // end where they fix it.
        Axis merged = all.front().x;
        for (const Axes& a : all) {
            if (!a.visible) continue;
            const auto [l, h] = axes_data_range(a, true);
            if (l <= h) {
                lo = std::min(lo, l);
                hi = std::max(hi, h);
            }
            if (a.x.min) merged.min = a.x.min;
            if (a.x.max) merged.max = a.x.max;
        }
        // One margin is added around the joined data, rather than joining limits that each had a
        // margin of their own.
        shared_x = resolve_limits(lo, hi, merged);
    }
    const int cols = figure.columns();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Panel& p = panels[i];
        p.axes = &all[i];
        p.visible = all[i].visible;
        std::tie(p.x0, p.x1) = shared_x ? *shared_x : all[i].resolved_xlim();
        std::tie(p.y0, p.y1) = all[i].resolved_ylim();
        if (figure.share_x) {
            // Only the lowest visible axes of each column shows its x tick labels.
            const int row = static_cast<int>(i) / cols, col = static_cast<int>(i) % cols;
            for (int below = row + 1; below < figure.rows(); ++below) {
                if (all[static_cast<std::size_t>(below * cols + col)].visible) p.x_tick_labels = false;
            }
        }
    }

    double suptitle_height = 0.0;
    QFont suptitle_font;
    if (!figure.title.empty()) {
        suptitle_font = make_font(figure.title_size);
        // The height of the text and half a pad to set it off from the axes below.
        suptitle_height = ctx.metrics(suptitle_font).height() + ctx.px(kLayoutPad) / 2;
    }
    // Ticks depend on the axes' size and the margins on the tick labels:
    // settle them in two rounds.
    for (Panel& p : panels) {
        // A first guess from the usual margins, needed because the number of ticks follows from
        // the size: one axes in 640 x 480 pixels starts at 496 x 369.6.
        p.rect = QRectF(0, 0, W * (kRight - kLeft) / cols, H * (kTop - kBottom) / figure.rows());
        compute_ticks(p, ctx);
    }
    for (int round = 0; round < 2; ++round) {
        // Placing uses the labels of the round before. Each round ends with the ticks, so those
        // drawn are chosen for the final rectangles.
        place(panels, ctx, suptitle_height);
        for (Panel& p : panels) compute_ticks(p, ctx);
    }

    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    Drawer drawer(ctx, painter);
    for (const Panel& p : panels) drawer.draw_panel(p);
    if (!figure.title.empty()) {
        const double top = figure.tight_layout ? ctx.px(kLayoutPad) : std::max(0.02 * H, ctx.px(kLayoutPad) / 2);
        draw_text(painter, suptitle_font, ctx.metrics(suptitle_font), qtext(figure.title), QPointF(W / 2.0, top), HAlign::center,
                  VAlign::top);
    }
    // The painter must let go of the image before `out` is returned, as its own destructor would
    // run too late for that.
    painter.end();
    // Hidden panels are included, so entry i belongs to axes i of the figure.
    for (const Panel& p : panels) out.axes.push_back(geometry_of(p));
    return out;
}

namespace {

QByteArray image_format(const fs::path& path) {
    // Takes the last ending in any case, so "plot.v2.PNG" is a PNG.
    std::string ending = path.extension().string();
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".jpg" || ending == ".jpeg") return "jpeg";
    if (ending == ".png") return "png";
    throw ValueError("Cannot tell the image format of '" + path.string() + "': name it .jpg, .jpeg or .png");
}

}  // namespace

QByteArray encode(const QImage& image, const fs::path& path) {
    const QByteArray format = image_format(path);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Set for JPEG alone: PNG loses nothing, and Qt would read the number as a degree of
    // compression.
    if (format == "jpeg") writer.setQuality(90);
    if (!writer.write(image)) {
        throw IOError("Cannot encode the image for '" + path.string() + "': " + writer.errorString().toStdString());
    }
    return bytes;
}

namespace {

// The figure drawn and encoded in the format its file name asks for.
QByteArray encoded_figure(const Figure& figure, const fs::path& path) {
    // Called for its error: a file name with an unknown ending fails before the costly drawing.
    image_format(path);
    return encode(render(figure).image, path);
}

std::string_view bytes_of(const QByteArray& bytes) {
    // A view into the array's own memory; in save_figure the temporary array lives until the write
    // has returned.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

void save_figure(const Figure& figure, const fs::path& path) {
    // A bare file name has an empty parent, which stands for the current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    // Tested before drawing, so a missing folder fails at once. With the error code, a folder that
    // cannot be examined counts as missing instead of raising another kind of error.
    if (!fs::is_directory(folder, ec)) throw FileNotFoundError("No such file or directory: '" + path.string() + "'");
    write_file_atomically(path, bytes_of(encoded_figure(figure, path)));
}

void save_figure(const Figure& figure, const OpenFolder& folder, const std::string& name) {
    // The joined path gives the format and the name in errors, while the write itself goes through
    // the open folder.
    write_file_atomically(folder, name, bytes_of(encoded_figure(figure, folder.path() / name)));
}

}  // namespace platform::figure
