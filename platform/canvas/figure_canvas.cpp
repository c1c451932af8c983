/*
 * Draws figures of one or more axes on a QCustomPlot widget. FigureCanvas holds the grid and a
 * CanvasAxes per subplot; each CanvasAxes turns curves, bands, lines and texts into plot objects
 * and keeps the data limits and legend entries beside them. Plotting changes these records but not
 * the axis ranges: draw applies the limits, then places the legends, then replots. A legend is
 * built from the entries recorded so far, so legend() belongs after the plotting calls. Once the
 * user has dragged a legend, automatic placement leaves it alone.
 */
#include "platform/canvas/figure_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/errors.h"

namespace platform::canvas {

namespace fig = platform::figure;

namespace {

// Empty data limits start at plus infinity for the low end and minus infinity for the high end.
// The first finite value replaces both, and low above high marks an axis without data.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Data beyond this many points per curve are thinned when the legend
// looks for the place that hides the fewest.
constexpr std::size_t kLegendProbePoints = 2000;

QColor to_qcolor(const fig::Color& color, double alpha = 1.0) {
    QColor c(color.red(), color.green(), color.blue());
    // Clamping turns an alpha of 1.2 into full opacity instead of passing on a value outside the
    // range Qt takes.
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

Qt::PenStyle pen_style(fig::LineStyle style) { return style == fig::LineStyle::dashed ? Qt::DashLine : Qt::SolidLine; }

QString qtext(const std::string& text) { return QString::fromStdString(fig::display_text(text)); }

// Automatic limits with a 5 % margin, as the figure files take them.
std::pair<double, double> auto_range(double lo, double hi, bool log) {
    // Inverted limits mean that there is no data yet. The log default starts at 1 because 0 has no
    // logarithm.
    if (lo > hi) return log ? std::pair{1.0, 10.0} : std::pair{0.0, 1.0};
    if (log) {
        // The margin is taken in decades, so it looks even on a log axis: 1 to 100 spans 2
        // decades, the margin is 0.1, and the result is about 0.79 to 126. A single value gets a
        // whole decade on either side, so 100 gives 10 to 1000. The limits passed in must be
        // positive.
        const double a = std::log10(lo), b = std::log10(hi);
        const double m = a == b ? 0.05 : (b - a) * 0.05;
        return {std::pow(10.0, a - (a == b ? 1.0 : m)), std::pow(10.0, b + (a == b ? 1.0 : m))};
    }
    if (lo == hi) {
        // A single value would give a range without width, so the margin comes from its size: 20
        // gives 19 to 21. Zero has no size to go by and takes 0.05 on both sides.
        const double m = lo == 0.0 ? 0.05 : std::abs(lo) * 0.05;
        return {lo - m, hi + m};
    }
    // Limits of 0 and 10 give a margin of 0.5, so the axis runs from -0.5 to 10.5.
    const double m = (hi - lo) * 0.05;
    return {lo - m, hi + m};
}

// What every entry of a FigureLegend carries beside its drawing.
struct FadingItem {
    virtual ~FadingItem() = default;
    // Read when the entry is painted, so a change shows only after the next replot.
    double opacity = 1.0;
};

// A curve's entry: its line sample and name, faded as a whole.
class CurveLegendItem : public QCPPlottableLegendItem, public FadingItem {
public:
    CurveLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable) : QCPPlottableLegendItem(legend, plottable) {}

protected:
    void draw(QCPPainter* painter) override {
        // Saving and restoring the painter confines the opacity to this entry's drawing.
        painter->save();
        painter->setOpacity(opacity);
        QCPPlottableLegendItem::draw(painter);
        painter->restore();
    }
};

// A legend entry for what is no curve: a filled patch (a band) or a short
// line (a line across the axes).
class EntryLegendItem : public QCPAbstractLegendItem, public FadingItem {
public:
    EntryLegendItem(QCPLegend* legend, const LegendEntry& entry) : QCPAbstractLegendItem(legend), entry_(entry) {}

protected:
    void draw(QCPPainter* painter) override {
        painter->save();
        painter->setOpacity(opacity);
        draw_entry(painter);
        painter->restore();
    }

    // Text and icon are laid out by hand from the legend's font, icon size and padding, so these
    // entries line up with the curve entries. minimumOuterSizeHint measures the label in the same
    // way; the two must change together, or the label outgrows the room the layout gives it.
    void draw_entry(QCPPainter* painter) {
        const QCPLegend* legend = parentLegend();
        painter->setFont(legend->font());
        painter->setPen(QPen(legend->textColor()));
        const QSize icon = legend->iconSize();
        const QRect text_rect =
            painter->fontMetrics().boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, QString::fromStdString(entry_.label));
        const QRect icon_rect(mRect.topLeft(), icon);
        const int text_height = qMax(text_rect.height(), icon.height());
        painter->drawText(mRect.x() + icon.width() + legend->iconTextPadding(), mRect.y(), text_rect.width(), text_height,
                          Qt::TextDontClip, QString::fromStdString(entry_.label));
        painter->save();
        // The clip keeps a wide pen inside the icon and off the label. The text is drawn before
        // it, and the restore below lifts it again.
        painter->setClipRect(icon_rect, Qt::IntersectClip);
        if (entry_.kind == LegendKind::patch) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(entry_.color);
            // The patch leaves 2 pixels free above and below, so an icon 10 pixels high holds a
            // patch 6 high and patches in neighbouring rows stay apart.
            painter->drawRect(icon_rect.adjusted(0, 2, 0, -2));
        } else {
            QPen pen(entry_.color, entry_.width, entry_.pen_style);
            painter->setPen(pen);
            const double y = icon_rect.center().y();
            painter->drawLine(QLineF(icon_rect.left(), y, icon_rect.right(), y));
        }
        painter->restore();
    }
    QSize minimumOuterSizeHint() const override {
        const QCPLegend* legend = parentLegend();
        const QFontMetrics metrics(legend->font());
        const QSize icon = legend->iconSize();
        const QRect text_rect =
            metrics.boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, QString::fromStdString(entry_.label));
        return QSize(icon.width() + legend->iconTextPadding() + text_rect.width() + mMargins.left() + mMargins.right(),
                     qMax(text_rect.height(), icon.height()) + mMargins.top() + mMargins.bottom());
    }

private:
    LegendEntry entry_;
};

}  // namespace

// Items are known by their QCPAbstractLegendItem base, so the cast goes sideways to FadingItem. It
// yields null for an item of another kind, and for a null pointer, and both count as opaque.
double legend_item_opacity(const QCPAbstractLegendItem* item) {
    const auto* fading = dynamic_cast<const FadingItem*>(item);
    return fading ? fading->opacity : 1.0;
}

// Items that carry no opacity are left as they are. Nothing is repainted here.
void set_legend_item_opacity(QCPAbstractLegendItem* item, double opacity) {
    if (auto* fading = dynamic_cast<FadingItem*>(item)) fading->opacity = std::clamp(opacity, 0.0, 1.0);
}

// ---- FigureLegend ------------------------------------------------------------

void FigureLegend::draw(QCPPainter* painter) {
    // A shadow, then the box with rounded corners; the entries draw
    // themselves on top.
    const QRectF box = QRectF(mOuterRect).adjusted(0.5, 0.5, -0.5, -0.5);
    // This drawing stands in for the plain box of QCPLegend, whose pen and brush legend() switches
    // off. Taking half a pixel off each side centres the 1 pixel border on whole pixels, which
    // keeps it sharp.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 60));
    painter->drawRoundedRect(box.translated(2.5, 2.5), 4, 4);
    painter->setBrush(QColor(255, 255, 255, 220));
    painter->setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 1));
    painter->drawRoundedRect(box, 4, 4);
}

// ---- CanvasAxes ------------------------------------------------------------

CanvasAxes::CanvasAxes(FigureCanvas& canvas, QCPLayoutGrid& cell)
    : canvas_(canvas),
      cell_(cell),
      rect_(new QCPAxisRect(&canvas)),
      data_x_lo_(kInf),
      data_x_hi_(-kInf),
      data_y_lo_(kInf),
      data_y_hi_(-kInf),
      data_ypos_lo_(kInf),
      data_ypos_hi_(-kInf) {
    // Row 0 of the cell stays free for the title, which set_title adds when one is given.
    cell_.addElement(1, 0, rect_);
    // The white face goes under the bands, which lie under the curves.
    rect_->setLayer("background");
    rect_->setBackground(QBrush(Qt::white));
    for (QCPAxis* axis : rect_->axes()) {
        axis->grid()->setVisible(false);
        axis->setSubTicks(false);
        axis->setBasePen(QPen(Qt::black, 1));
        axis->setTickPen(QPen(Qt::black, 1));
    }
    // A box round the axes, ticks on the bottom and left only.
    rect_->axis(QCPAxis::atTop)->setVisible(true);
    rect_->axis(QCPAxis::atRight)->setVisible(true);
    for (QCPAxis* axis : {rect_->axis(QCPAxis::atTop), rect_->axis(QCPAxis::atRight)}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    // The top and right axes copy the range of the axis opposite through these signals, so other
    // code need only set the bottom and left ranges.
    QObject::connect(rect_->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
            rect_->axis(QCPAxis::atTop), qOverload<const QCPRange&>(&QCPAxis::setRange));
    QObject::connect(rect_->axis(QCPAxis::atLeft), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
            rect_->axis(QCPAxis::atRight), qOverload<const QCPRange&>(&QCPAxis::setRange));
    // Legends keep a little distance from the axes' frame.
    rect_->insetLayout()->setMargins(QMargins(7, 7, 7, 7));
    // These calls name the directions only. QCustomPlot drags or zooms when the canvas's
    // interactions allow it, and the FigureCanvas constructor starts with none.
    rect_->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect_->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    // With no data yet, both axes get the default range of 0 to 1.
    apply_limits();
}

CanvasAxes::~CanvasAxes() = default;

// The index wraps round, so the colours repeat once the cycle is used up. plot asks for one only
// when a line has no colour of its own, so lines with a given colour use up none.
QColor CanvasAxes::next_cycle_color() {
    const QColor c(fig::DEFAULT_COLOR_CYCLE[cycle_ % fig::DEFAULT_COLOR_CYCLE.size()].data());
    ++cycle_;
    return c;
}

void CanvasAxes::extend_x(double lo, double hi) {
    data_x_lo_ = std::min(data_x_lo_, lo);
    data_x_hi_ = std::max(data_x_hi_, hi);
}

// Feeds the automatic limits. A pair with a non-finite half is skipped whole, so a finite x beside
// a NaN y does not widen the x range either. Positive y values are also tracked apart, because a
// log axis can show no others: -2, 0, 3 and 8 give linear limits of -2 and 8, but 3 and 8 for the
// log scale.
void CanvasAxes::extend_data(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        extend_x(x[i], x[i]);
        data_y_lo_ = std::min(data_y_lo_, y[i]);
        data_y_hi_ = std::max(data_y_hi_, y[i]);
        if (y[i] > 0) {
            data_ypos_lo_ = std::min(data_ypos_lo_, y[i]);
            data_ypos_hi_ = std::max(data_ypos_hi_, y[i]);
        }
    }
}

namespace {

// The samples as a graph holds them: non-finite values become NaN, which
// the graph leaves as a gap; points without a finite time are left out.
QSharedPointer<QCPGraphDataContainer> graph_data(const std::vector<double>& x, const std::vector<double>& y) {
    // If the lists differ in length, the surplus of the longer one is ignored.
    const std::size_t n = std::min(x.size(), y.size());
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(n));
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) continue;
        // The graph needs its points in time order. Times of 0, 2, 1 clear the flag and make the
        // container sort them; input already in order is spared that work.
        if (!points.isEmpty() && x[i] < points.back().key) sorted = false;
        points.append(QCPGraphData(x[i], std::isfinite(y[i]) ? y[i] : kNaN));
    }
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    data->set(points, sorted);
    return data;
}

}  // namespace

// Adds a curve and records what later steps need: the graph for finding a free legend place, the
// colour for markers that name none, the data limits, and a legend entry if there is a label.
QCPGraph* CanvasAxes::plot(const std::vector<double>& x, const std::vector<double>& y, const LineSpec& spec) {
    // The new graph registers itself with the plot its axes belong to, which owns it from then on.
    // lines_ only refers to it.
    auto* graph = new QCPGraph(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
    graph->setData(graph_data(x, y));
    graph->setAdaptiveSampling(true);
    const QColor color = spec.color ? to_qcolor(*spec.color) : next_cycle_color();
    graph->setPen(QPen(color, canvas_.points_to_pixels(spec.width), pen_style(spec.style)));
    graph->setName(QString::fromStdString(spec.label));
    graph->setSelectable(spec.pickable ? QCP::stWhole : QCP::stNone);
    graph->setLayer("main");
    lines_.push_back(graph);
    last_line_color_ = color;
    extend_data(x, y);
    if (!spec.label.empty()) {
        entries_.push_back(LegendEntry{spec.label, LegendKind::line, color, pen_style(spec.style),
                                       canvas_.points_to_pixels(spec.width), graph});
    }
    return graph;
}

// Draws markers with neither a line nor a legend entry. Without a colour they take that of the
// last plotted line, so markers meant to match a curve must be added before the next curve.
QCPGraph* CanvasAxes::scatter(const std::vector<double>& x, const std::vector<double>& y, const ScatterSpec& spec) {
    auto* graph = new QCPGraph(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
    graph->setData(graph_data(x, y));
    graph->setAdaptiveSampling(true);
    graph->setLineStyle(QCPGraph::lsNone);
    const QColor color = spec.color ? to_qcolor(*spec.color) : last_line_color_;
    // The size is the marker's area; its diameter is the root of it.
    const double diameter = canvas_.points_to_pixels(std::sqrt(std::max(spec.size, 0.0)));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, color, color, std::max(diameter, 1.0)));
    graph->setSelectable(QCP::stNone);
    graph->setLayer("main");
    scatters_.push_back(graph);
    extend_data(x, y);
    return graph;
}

void CanvasAxes::set_xlabel(const std::string& text) { rect_->axis(QCPAxis::atBottom)->setLabel(qtext(text)); }
void CanvasAxes::set_ylabel(const std::string& text) { rect_->axis(QCPAxis::atLeft)->setLabel(qtext(text)); }

void CanvasAxes::set_title(const std::string& text) {
    // The element is made once and put into the free row above the axes; later calls change its
    // text.
    if (!title_) {
        title_ = new QCPTextElement(&canvas_, QString(), QFont(canvas_.font().family(), 11));
        cell_.addElement(0, 0, title_);
    }
    title_->setText(qtext(text));
}

std::string CanvasAxes::title() const { return title_ ? title_->text().toStdString() : std::string(); }

// The right axis is given the same scale as the left here, since the connected signal carries over
// the range alone. The limits are worked out again because the log scale takes them from the
// positive values.
void CanvasAxes::set_yscale(fig::Scale scale) {
    yscale_ = scale;
    for (QCPAxis* axis : {rect_->axis(QCPAxis::atLeft), rect_->axis(QCPAxis::atRight)}) {
        if (scale == fig::Scale::log) {
            axis->setScaleType(QCPAxis::stLogarithmic);
            axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        } else {
            axis->setScaleType(QCPAxis::stLinear);
            axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
        }
    }
    rect_->axis(QCPAxis::atRight)->setTickLabels(false);
    apply_limits();
}

void CanvasAxes::set_xmin(std::optional<double> left) { xmin_ = left; apply_limits(); }
void CanvasAxes::set_xmax(std::optional<double> right) { xmax_ = right; apply_limits(); }
void CanvasAxes::set_ymin(std::optional<double> bottom) { ymin_ = bottom; apply_limits(); }
void CanvasAxes::set_ymax(std::optional<double> top) { ymax_ = top; apply_limits(); }

// Each fixed end replaces its automatic one independently. Data from 2 to 12 give 1.5 to 12.5, and
// a fixed left end of 0 makes that 0 to 12.5.
std::pair<double, double> CanvasAxes::get_xlim() const {
    auto [lo, hi] = auto_range(data_x_lo_, data_x_hi_, false);
    return {xmin_.value_or(lo), xmax_.value_or(hi)};
}

std::pair<double, double> CanvasAxes::get_ylim() const {
    const bool log = yscale_ == fig::Scale::log;
    // If no value is positive, a log axis falls back to 1 to 10 before the fixed ends are applied.
    auto [lo, hi] = log ? auto_range(data_ypos_lo_, data_ypos_hi_, true) : auto_range(data_y_lo_, data_y_hi_, false);
    // A fixed end of 0 or below means nothing on a log axis.
    const double bottom = ymin_ && (!log || *ymin_ > 0) ? *ymin_ : lo;
    const double top = ymax_ && (!log || *ymax_ > 0) ? *ymax_ : hi;
    return {bottom, top};
}

// Both ends are stored before the range is set, so the axis does not pass through a mix of an old
// and a new end.
void CanvasAxes::set_xlim(double left, double right) {
    xmin_ = left;
    xmax_ = right;
    apply_limits();
}

void CanvasAxes::set_ylim(double bottom, double top) {
    ymin_ = bottom;
    ymax_ = top;
    apply_limits();
}

// Sets the ranges afresh from the recorded data and the fixed ends, which overrides any range put
// on these axes directly.
void CanvasAxes::apply_limits() {
    const auto [x0, x1] = get_xlim();
    const auto [y0, y1] = get_ylim();
    rect_->axis(QCPAxis::atBottom)->setRange(x0, x1);
    rect_->axis(QCPAxis::atLeft)->setRange(y0, y1);
}

void CanvasAxes::add_span(const fig::Span& span) {
    auto* band = new QCPItemRect(&canvas_);
    band->setLayer(BANDS_LAYER);
    band->setClipAxisRect(rect_);
    const QColor color = to_qcolor(span.color, span.alpha);
    // The coordinates are mixed: x is a data value, y a fraction of the axes' height counted from
    // the top. The band therefore moves with the x axis and fills the full height whatever the y
    // range.
    for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
        corner->setAxes(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
        corner->setAxisRect(rect_);
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    band->topLeft->setCoords(span.x0, 0.0);
    band->bottomRight->setCoords(span.x1, 1.0);
    band->setPen(Qt::NoPen);
    band->setBrush(color);
    band->setSelectable(false);
    spans_.push_back(span);
    // The two ends may come in either order. The y limits stay as they are, as a band has no y
    // values of its own.
    extend_x(std::min(span.x0, span.x1), std::max(span.x0, span.x1));
    if (!span.label.empty()) entries_.push_back(LegendEntry{span.label, LegendKind::patch, color, Qt::SolidLine, 0, nullptr});
}

void CanvasAxes::add_vline(const fig::VLine& line) {
    auto* item = new QCPItemStraightLine(&canvas_);
    item->setLayer("main");
    item->setClipAxisRect(rect_);
    for (QCPItemPosition* point : {item->point1, item->point2}) {
        point->setAxes(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
        point->setAxisRect(rect_);
        point->setTypeX(QCPItemPosition::ptPlotCoords);
        point->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    // Two points at the same x fix a vertical line, which QCustomPlot extends across the axes. The
    // fractions 0 and 1 only have to differ.
    item->point1->setCoords(line.x, 0.0);
    item->point2->setCoords(line.x, 1.0);
    const QColor color = to_qcolor(line.color, line.alpha);
    const double width = canvas_.points_to_pixels(line.width);
    item->setPen(QPen(color, width, pen_style(line.style)));
    item->setSelectable(false);
    vlines_.push_back(line);
    // Under automatic limits the line stays in sight even where no curve reaches it.
    extend_x(line.x, line.x);
    if (!line.label.empty())
        entries_.push_back(LegendEntry{line.label, LegendKind::line, color, pen_style(line.style), width, nullptr, item});
}

void CanvasAxes::add_text(const fig::TextBox& text) {
    auto* item = new QCPItemText(&canvas_);
    item->setLayer("main");
    item->setClipAxisRect(rect_);
    // Without clipping the text may also stand outside the frame. It takes no part in the data
    // limits, and being placed by fractions it keeps its position when the ranges change.
    item->setClipToAxisRect(false);
    item->position->setAxisRect(rect_);
    item->position->setType(QCPItemPosition::ptAxisRectRatio);
    // Fractions count from the bottom; the axis rect's ratio from the top.
    item->position->setCoords(text.x, 1.0 - text.y);
    Qt::Alignment align = text.ha == fig::HAlign::left    ? Qt::AlignLeft
                          : text.ha == fig::HAlign::right ? Qt::AlignRight
                                                          : Qt::AlignHCenter;
    align |= text.va == fig::VAlign::top ? Qt::AlignTop : text.va == fig::VAlign::bottom ? Qt::AlignBottom : Qt::AlignVCenter;
    item->setPositionAlignment(align);
    item->setText(qtext(text.text));
    QFont font = canvas_.font();
    font.setPointSizeF(text.font_size);
    font.setBold(text.bold);
    item->setFont(font);
    item->setColor(to_qcolor(text.color));
    if (text.frame) {
        item->setBrush(QBrush(to_qcolor(text.frame->face, text.frame->face_alpha)));
        item->setPen(QPen(to_qcolor(text.frame->edge), canvas_.points_to_pixels(text.frame->edge_width)));
        // The padding is given in font sizes: a pad of 0.5 at 10 points makes 5 points, which are
        // then turned into whole pixels.
        const int pad = static_cast<int>(std::lround(canvas_.points_to_pixels(text.frame->pad * text.font_size)));
        item->setPadding(QMargins(pad, pad, pad, pad));
    }
    texts_.push_back(text);
}

FigureLegend* CanvasAxes::legend() {
    // Each call builds the legend anew. The layout deletes the one it removes, so a pointer from
    // an earlier call must not be used afterwards.
    if (legend_) {
        rect_->insetLayout()->remove(legend_);
        legend_ = nullptr;
    }
    auto* legend = new FigureLegend;
    // The legend must join the layout before its layer is set: a layer name is looked up in the
    // plot, and the legend learns its plot from the layout.
    rect_->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    legend->setLayer("legend");
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    QFont font = canvas_.font();
    font.setPointSizeF(8.5);
    legend->setFont(font);
    legend->setIconSize(24, 10);
    legend->setRowSpacing(2);
    legend->setMargins(QMargins(6, 4, 6, 4));
    for (const LegendEntry& entry : entries_) {
        // Entries with a graph show QCustomPlot's own sample of that graph. Bands and vertical
        // lines have none and are drawn from the values stored in the entry.
        if (entry.plottable) {
            legend->addItem(new CurveLegendItem(legend, entry.plottable));
        } else {
            legend->addItem(new EntryLegendItem(legend, entry));
        }
    }
    // Without entries the box would be an empty frame. Once hidden, it is also passed over by the
    // placement and by the mouse.
    legend->setVisible(legend->itemCount() > 0);
    legend_ = legend;
    return legend;
}

// Tries nine places for a box of this size and takes the one that covers the fewest curve and
// marker points. The points are compared in pixels, so the layout and the axis ranges must be
// settled before the call. Bands, vertical lines and texts do not count.
Qt::Alignment CanvasAxes::best_legend_alignment(const QSize& size) const {
    const QRect area = rect_->rect();
    // This is the same distance as the inset layout's margins, so the boxes tested lie where the
    // alignments will put the legend.
    const int pad = 7;
    const int left = area.left() + pad, right = area.right() - pad - size.width();
    const int top = area.top() + pad, bottom = area.bottom() - pad - size.height();
    const int cx = area.center().x() - size.width() / 2, cy = area.center().y() - size.height() / 2;
    // In the order that breaks ties: upper right, upper left, lower left,
    // lower right, then the middles of the sides and the centre.
    const std::pair<QPoint, Qt::Alignment> candidates[] = {
        {{right, top}, Qt::AlignRight | Qt::AlignTop},     {{left, top}, Qt::AlignLeft | Qt::AlignTop},
        {{left, bottom}, Qt::AlignLeft | Qt::AlignBottom}, {{right, bottom}, Qt::AlignRight | Qt::AlignBottom},
        {{left, cy}, Qt::AlignLeft | Qt::AlignVCenter},    {{right, cy}, Qt::AlignRight | Qt::AlignVCenter},
        {{cx, bottom}, Qt::AlignHCenter | Qt::AlignBottom}, {{cx, top}, Qt::AlignHCenter | Qt::AlignTop},
        {{cx, cy}, Qt::AlignHCenter | Qt::AlignVCenter}};
    std::vector<QPointF> points;
    QCPAxis* x_axis = rect_->axis(QCPAxis::atBottom);
    QCPAxis* y_axis = rect_->axis(QCPAxis::atLeft);
    for (const std::vector<QCPGraph*>* group : {&lines_, &scatters_}) {
        for (const QCPGraph* graph : *group) {
            const auto data = graph->data();
            const int n = data->size();
            if (n == 0) continue;
            // Whole-number division gives the step: 5000 points make a step of 2 and 2500 probes,
            // while up to 3999 points make a step of 1 and are all looked at.
            const int stride = std::max(1, n / static_cast<int>(kLegendProbePoints));
            for (int i = 0; i < n; i += stride) {
                const QCPGraphData& p = *(data->constBegin() + i);
                // Gaps are stored as NaN and have no position on the screen.
                if (!std::isfinite(p.value)) continue;
                points.emplace_back(x_axis->coordToPixel(p.key), y_axis->coordToPixel(p.value));
            }
        }
    }
    Qt::Alignment best = candidates[0].second;
    std::size_t best_count = std::numeric_limits<std::size_t>::max();
    for (const auto& [corner, alignment] : candidates) {
        const QRectF box(corner, size);
        const std::size_t covered =
            static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](const QPointF& p) { return box.contains(p); }));
        // The test is strict, so the earlier candidate wins a tie: counts of 4, 0 and 0 for the
        // first three choose the second, upper left.
        if (covered < best_count) {
            best_count = covered;
            best = alignment;
        }
    }
    return best;
}

// ---- FigureCanvas ------------------------------------------------------------

FigureCanvas::FigureCanvas(double width_in, double height_in, double dpi, QWidget* parent)
    : QCustomPlot(parent),
      dpi_(dpi),
      figure_size_(static_cast<int>(std::lround(width_in * dpi)), static_cast<int>(std::lround(height_in * dpi))) {
    // The comparisons are written as negations so that NaN, which is not greater than 0, is
    // rejected too.
    if (!(dpi > 0) || !(width_in > 0) || !(height_in > 0)) {
        throw ValueError("A figure needs a positive size and resolution");
    }
    setAutoAddPlottableToLegend(false);
    // Just below the grid, the bands lie over the background layer with the axes' white face and
    // under the curves on the main layer.
    addLayer(BANDS_LAYER, layer("grid"), QCustomPlot::limBelow);
    // Picking asks the curves itself; a click selecting one would redraw it
    // in the selection's colour and width.
    setInteractions(QCP::Interactions());
    setMinimumSize(100, 80);
    // This also removes the axis rect that QCustomPlot sets up by itself, so a new figure starts
    // without axes.
    clear_figure();
}

FigureCanvas::~FigureCanvas() {
    // The axes' records refer to the layout elements; drop them first.
    axes_.clear();
}

void FigureCanvas::set_facecolor(const QColor& color) {
    face_ = color;
    setBackground(QBrush(color));
}

void FigureCanvas::set_top_reserve(int pixels) {
    // The value is kept because clear_figure sets the margins again for the next figure. A
    // negative reserve counts as 0.
    top_reserve_ = std::max(0, pixels);
    plotLayout()->setMargins(QMargins(0, top_reserve_, 0, 0));
}

void FigureCanvas::clear_figure() {
    // The drag pointer goes first, since the legend it names is deleted with the layout. Curves
    // and items go before the axes they are attached to, and the axes' records before the layout
    // elements they refer to.
    dragging_ = nullptr;
    clearPlottables();
    clearItems();
    axes_.clear();
    plotLayout()->clear();
    plotLayout()->simplify();
    // Forgetting the grid makes the next add_subplot set it up again, spacings included.
    grid_ = nullptr;
    grid_rows_ = grid_columns_ = 0;
    plotLayout()->setMargins(QMargins(0, top_reserve_, 0, 0));
    emit figure_cleared();
}

CanvasAxes& FigureCanvas::add_subplot(int rows, int columns, int index) {
    if (rows < 1 || columns < 1 || index < 1 || index > rows * columns) {
        throw ValueError("No axes " + std::to_string(index) + " in a grid of " + std::to_string(rows) + " x " +
                         std::to_string(columns));
    }
    if (!grid_ || rows != grid_rows_ || columns != grid_columns_) {
        grid_ = plotLayout();
        grid_rows_ = rows;
        grid_columns_ = columns;
        grid_->setRowSpacing(v_spacing_);
        grid_->setColumnSpacing(h_spacing_);
    }
    // The index counts from 1 along the rows, the results from 0: in a grid of 2 x 3, index 5
    // gives row 1 and column 1.
    const int row = (index - 1) / columns, column = (index - 1) % columns;
    // Each subplot is a small grid of its own, so a title sits directly over its axes.
    auto* cell = new QCPLayoutGrid;
    cell->setRowSpacing(0);
    grid_->addElement(row, column, cell);
    // The record is held by pointer, so the returned reference stays valid while further subplots
    // are added. It ends with clear_figure.
    auto axes = std::make_unique<CanvasAxes>(*this, *cell);
    CanvasAxes& ref = *axes;
    axes_.push_back(std::move(axes));
    return ref;
}

// The spacings are stored as well as applied, because add_subplot sets them again when the shape
// of the grid changes.
void FigureCanvas::set_subplot_spacing(int horizontal, int vertical) {
    h_spacing_ = horizontal;
    v_spacing_ = vertical;
    plotLayout()->setColumnSpacing(horizontal);
    plotLayout()->setRowSpacing(vertical);
}

CanvasAxes* FigureCanvas::axes_of(const QCPAxisRect* rect) const {
    for (const auto& axes : axes_) {
        if (axes->axis_rect() == rect) return axes.get();
    }
    // The rectangle belongs to no axes of this figure.
    return nullptr;
}

void FigureCanvas::place_legends() {
    if (axes_.empty()) return;
    // A canvas that is not shown (a tab in the back) has no size yet: its
    // legends find their place when it is shown.
    legends_pending_ = !isVisible();
    if (legends_pending_) return;
    // The axes' final pixel rectangles are needed to see what a legend
    // would hide.
    if (size() != QSize(0, 0)) setViewport(rect());
    updateLayout();
    for (const auto& axes : axes_) {
        FigureLegend* legend = axes->current_legend();
        // A legend the user has moved keeps its place, and one that is hidden needs none.
        if (!legend || !legend->visible() || legend->dragged) continue;
        // The size the layout has just given it; the hint alone can be short.
        const QSize size = legend->outerRect().size().expandedTo(legend->minimumOuterSizeHint());
        const QRect area = axes->axis_rect()->rect();
        if (area.width() <= 0 || area.height() <= 0) continue;
        const Qt::Alignment alignment = axes->best_legend_alignment(size);
        QCPLayoutInset* inset = axes->axis_rect()->insetLayout();
        // The inset layout takes placements by index, so the legend's index has to be found first.
        for (int i = 0; i < inset->elementCount(); ++i) {
            if (inset->elementAt(i) != legend) continue;
            inset->setInsetPlacement(i, QCPLayoutInset::ipBorderAligned);
            inset->setInsetAlignment(i, alignment);
        }
    }
}

// The order matters: the limits decide where the curves lie in pixels, the legends are placed by
// that, and the replot shows both. The replot is immediate, so the new picture is there when drawn
// is emitted.
void FigureCanvas::draw() {
    follow_pixel_ratio();
    for (const auto& axes : axes_) axes->apply_limits();
    place_legends();
    replot(QCustomPlot::rpImmediateRefresh);
    ++draw_count_;
    emit drawn();
}

void FigureCanvas::follow_pixel_ratio() {
    const double ratio = devicePixelRatioF();
    // A canvas moved to a screen with another pixel ratio needs new buffers to stay sharp; with an
    // equal ratio nothing is touched.
    if (bufferDevicePixelRatio() != ratio) setBufferDevicePixelRatio(ratio);
}

void FigureCanvas::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    // The comparison comes before follow_pixel_ratio, which makes the two ratios equal.
    const bool ratio_changed = bufferDevicePixelRatio() != devicePixelRatioF();
    follow_pixel_ratio();
    if (legends_pending_) place_legends();
    // A queued replot waits for the next turn of the event loop, so several requests made together
    // cost one redraw.
    if (ratio_changed || !axes_.empty()) replot(QCustomPlot::rpQueuedReplot);
}

void FigureCanvas::resizeEvent(QResizeEvent* event) {
    follow_pixel_ratio();
    // The base class takes over the new size first, because the legend places are worked out from
    // the resized axes.
    QCustomPlot::resizeEvent(event);
    if (isVisible()) place_legends();
}

void FigureCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        for (const auto& axes : axes_) {
            FigureLegend* legend = axes->current_legend();
            if (legend && legend->visible() && QRectF(legend->outerRect()).contains(event->position())) {
                dragging_ = legend;
                // Keeping the point where the legend was taken lets it follow the pointer without
                // its corner jumping there.
                drag_offset_ = event->position() - QPointF(legend->outerRect().topLeft());
                // The press ends here and does not reach QCustomPlot, so taking a legend has no
                // effect on what lies beneath it.
                event->accept();
                return;
            }
        }
    }
    QCustomPlot::mousePressEvent(event);
}

void FigureCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        QCPAxisRect* rect = nullptr;
        for (const auto& axes : axes_) {
            if (axes->current_legend() == dragging_) rect = axes->axis_rect();
        }
        if (rect) {
            QCPLayoutInset* inset = rect->insetLayout();
            for (int i = 0; i < inset->elementCount(); ++i) {
                if (inset->elementAt(i) != dragging_) continue;
                // The inset's own rectangle (the axes less its margins) is
                // what its fractions measure.
                const QRect area = inset->rect();
                // An area without width or height would lead to a division by zero below.
                if (area.width() <= 0 || area.height() <= 0) continue;
                const QSize size = dragging_->outerRect().size();
                // Kept inside the axes, where it can always be taken again.
                QPointF corner = event->position() - drag_offset_;
                // The inner maximum keeps the upper bound from falling below the lower one, which
                // std::clamp requires; a legend wider than the axes then stays at the left edge.
                // With an area from 50 to 449 and a legend 100 wide, the corner stays between 50
                // and 350.
                corner.setX(std::clamp(corner.x(), double(area.left()), std::max(double(area.left()), double(area.right() + 1 - size.width()))));
                corner.setY(std::clamp(corner.y(), double(area.top()), std::max(double(area.top()), double(area.bottom() + 1 - size.height()))));
                // A quarter pixel over, so that the layout's rounding down
                // lands on the pointer's pixel.
                inset->setInsetPlacement(i, QCPLayoutInset::ipFree);
                // With an area that starts at 50 and is 400 wide, a corner at 150 gives the
                // fraction 100.25 / 400. The layout turns this back into 150.25 and cuts it to
                // 150.
                inset->setInsetRect(i, QRectF((corner.x() - area.left() + 0.25) / area.width(), (corner.y() - area.top() + 0.25) / area.height(),
                                              (size.width() + 0.25) / area.width(), (size.height() + 0.25) / area.height()));
            }
            // From here on place_legends passes over this legend, so a redraw or a resize does not
            // move it back to an automatic place.
            dragging_->dragged = true;
            replot(QCustomPlot::rpQueuedReplot);
        }
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void FigureCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // The release of any button ends the drag. The event is kept from QCustomPlot, which did not
    // see the press that began it.
    if (dragging_) {
        dragging_ = nullptr;
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

}  // namespace platform::canvas
