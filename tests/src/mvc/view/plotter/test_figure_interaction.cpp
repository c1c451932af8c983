// The figure interaction, driven by QTest mouse events through the window
// system: hover read-outs on the markers, legend clicks that hide and show
// curves told apart from drags, and the data table behind each figure with
// its tool-bar action. Distances are logical pixels; also run with
// QT_SCALE_FACTOR=2.
#include <cmath>
#include <limits>

#include <QtTest>

#include "src/mvc/view/custom_widgets/datatable_window.h"
#include "src/mvc/view/plotter/plotter_pyside.h"

using platform::canvas::CanvasAxes;
using platform::canvas::FigureCanvas;
using sylvara::SylvaraResults;
using sylvara::mvc::DataFrame;
using sylvara::mvc::DataTableWindow;
using sylvara::mvc::HoverAnnotation;
using sylvara::mvc::LegendClicks;
using sylvara::mvc::PlotterPySide;
using sylvara::mvc::ResultsFrame;
using sylvara::mvc::TableColumn;
using sylvara::mvc::TableData;

namespace {

// NaN does not equal itself, so tables that hold it are compared as cell texts, where it reads
// "nan".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The plotter reaches its frames through this interface. The tab widget has no parent and is shown
// by itself, so it is the top-level window that receives the mouse events.
struct TabsWindow : sylvara::mvc::ResultsWindow {
    sylvara::mvc::CustomTabWidget tabs;
    TabsWindow() {
        tabs.resize(900, 700);
        tabs.show();
    }
    sylvara::mvc::CustomTabWidget* results_tab_widget() const override {
        // The interface method is const but hands out a pointer that may be changed. The member
        // itself is not const, and it still belongs to this struct.
        return const_cast<sylvara::mvc::CustomTabWidget*>(&tabs);
    }
};

// Counts the tables opened.
struct CountingPlotter : PlotterPySide {
    using PlotterPySide::PlotterPySide;
    std::vector<std::string> opened;
    // Notes the title and then calls the base, so the real table opens as well and can be
    // examined.
    void _show_data_table(const TableData& data, const std::string& title) override {
        opened.push_back(title);
        PlotterPySide::_show_data_table(data, title);
    }
};

// A 30-day run on the day-and-night grid: emergence on day 5, flowering on
// day 25, the leaf area 10 per step.
SylvaraResults record(double factor = 1.0) {
    SylvaraResults r;
    r.steps_per_day = 2;
    r.simulation_days = 30;
    r.simulation_end = 60;
    for (int i = 0; i < 60; ++i) {
        const double v = factor * (1.0 + i);
        r.total_leaf_area.push_back(10 * v);
        r.total_leaf_mass.push_back(0.01 * v);
        r.root_mass.push_back(0.005 * v);
        r.above_ground_biomass.insert_or_assign(i, 0.2 * v);
        r.below_ground_biomass.insert_or_assign(i, 0.07 * v);
    }
    // Stage times are in hours while the samples count half-day steps: 120 / 24 is day 5 and 600 /
    // 24 is day 25, as the legend labels show.
    r.development_results.emergence_timestep = 120;
    r.development_results.flowering_timestep = 600;
    r.development_results.stages_reached = {{0, "VS"}, {600, "FS"}};
    r.microorganism_biomass = {};
    return r;
}

// Takes the first axes of the canvas, so the frame must hold a drawing; a cleared one has nothing
// to return.
CanvasAxes& only_axes(const ResultsFrame* frame) { return *frame->get_canvas()->axes().front(); }

// Uses the axis ranges of the moment. A point worked out before a new drawing or a change of
// limits no longer fits.
QPointF pixel_of(const CanvasAxes& ax, double x, double y) {
    return {ax.axis_rect()->axis(QCPAxis::atBottom)->coordToPixel(x), ax.axis_rect()->axis(QCPAxis::atLeft)->coordToPixel(y)};
}

// Mouse events here carry whole pixels, so an aimed point can be off by up to half a pixel each
// way.
QPoint rounded(QPointF p) { return p.toPoint(); }

// Mouse events through the window system, as the platform delivers them.
QWindow* window_of(QWidget* widget) { return widget->window()->windowHandle(); }
// The events are sent to the top-level window, so a point of the widget has to be expressed in
// that window first.
QPoint in_window(QWidget* widget, QPoint p) { return widget->mapTo(widget->window(), p); }
// Going through the window leaves it to Qt to find the widget under the pointer, send enter and
// leave events and hold back input to a window blocked by a modal one. Events sent straight to the
// canvas would skip this.
void move_to(QWidget* widget, QPoint p) { QTest::mouseMove(window_of(widget), in_window(widget, p)); }
void press(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(window_of(widget), button, {}, in_window(widget, p));
}
void release(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(window_of(widget), button, {}, in_window(widget, p));
}
// Press and release on one point, with no movement that could count as a drag.
void click(QWidget* widget, QPoint p) {
    press(widget, p);
    release(widget, p);
}

// Relies on the entries and the legend items standing in the same order, so index i names the same
// entry in both. Gives null when no entry has the label, and the first when several do.
QCPAbstractLegendItem* legend_item(const CanvasAxes& ax, const std::string& label) {
    const auto& entries = ax.legend_entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].label == label) return ax.current_legend()->item(static_cast<int>(i));
    }
    return nullptr;
}

// A point on an entry's text, and one on its sample line.
QPoint text_of(const QCPAbstractLegendItem* item) { return {item->outerRect().right() - 8, item->outerRect().center().y()}; }
QPoint sample_of(const QCPAbstractLegendItem* item) { return {item->outerRect().left() + 14, item->outerRect().center().y()}; }

// Each set of markers has a hover object of its own among the children of the plot. Null means
// that this set has none.
HoverAnnotation* hover_of(const QCPGraph* scatter) {
    for (HoverAnnotation* hover : scatter->parentPlot()->findChildren<HoverAnnotation*>()) {
        if (hover->scatter() == scatter) return hover;
    }
    return nullptr;
}

std::vector<std::string> column_names(const DataFrame& df) {
    std::vector<std::string> names;
    for (const auto& column : df.columns) names.push_back(column.name);
    return names;
}

// Texts let NaN be compared and also show the number format, "10.0" as against "10".
std::vector<std::string> texts(const std::vector<sylvara::mvc::DataCell>& cells) {
    std::vector<std::string> out;
    for (const auto& cell : cells) out.push_back(sylvara::mvc::cell_text(cell));
    return out;
}

// The horizontal range, then the vertical one. Compared before and after a click, they show that
// hiding a curve does not rescale the axes.
std::pair<QCPRange, QCPRange> ranges(const CanvasAxes& ax) {
    return {ax.axis_rect()->axis(QCPAxis::atBottom)->range(), ax.axis_rect()->axis(QCPAxis::atLeft)->range()};
}

}  // namespace

class TestFigureInteraction : public QObject {
    Q_OBJECT

    std::unique_ptr<TabsWindow> window_;
    // Declared after window_, which it is built on, so it is also destroyed first.
    std::unique_ptr<CountingPlotter> plotter_;
    // The comparison has half the values of the run, which keeps the two curves apart for hovering
    // and clicking.
    SylvaraResults run_ = record(), comparison_ = record(0.5);

    // Looked up through window_ on each call, because init makes a new window for each test.
    ResultsFrame* leaf_area() const { return window_->tabs.total_leaf_area_results_frame; }

private slots:
    // Qt Test runs this before each test function, so hidden curves, a dragged legend or an open
    // table do not carry over.
    void init() {
        window_ = std::make_unique<TabsWindow>();
        // Mouse events need a window that is really on screen, so the drawing and the first move
        // wait for its exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&window_->tabs));
        plotter_ = std::make_unique<CountingPlotter>(*window_);
        plotter_->_plot_total_leaf_area_results(run_, &comparison_);
        // The pointer starts away from the figure.
        move_to(leaf_area()->get_canvas(), QPoint(2, leaf_area()->get_canvas()->height() - 2));
    }

    void cleanup() {
        // The plotter goes first, as it was given a reference to the window.
        plotter_.reset();
        window_.reset();
    }

    // ---- Hover -----------------------------------------------------------------

    void hover_texts() {
        // Whole days have no decimals and other days two. A whole value is written plainly, 150 or
        // -7; others get three decimals, 0.1 giving 0.100, and small ones the exponent form, 0.05
        // giving 5.000e-02. The sign does not change the choice. An empty unit still leaves the
        // blank before it.
        const struct {
            double day, value;
            const char *label, *unit, *text;
        } cases[] = {
            {12, 150, "Total Leaf Area", "cm²", "Time = 12 days\nTotal Leaf Area = 150 cm²"},
            {3.25, 123.4567, "Total Leaf Area", "cm²", "Time = 3.25 days\nTotal Leaf Area = 123.457 cm²"},
            {12.5, 0.05, "Total Leaf Mass", "gDCW", "Time = 12.50 days\nTotal Leaf Mass = 5.000e-02 gDCW"},
            {1, 0, "ABA", "mmol/g DW", "Time = 1 days\nABA = 0 mmol/g DW"},
            {2, -0.05, "JA", "mmol/g DW", "Time = 2 days\nJA = -5.000e-02 mmol/g DW"},
            {0, -0.0012, "x", "u", "Time = 0 days\nx = -1.200e-03 u"},
            {0.5, 0.1, "x", "u", "Time = 0.50 days\nx = 0.100 u"},
            {0.5, -7, "x", "u", "Time = 0.50 days\nx = -7 u"},
            {10, 2.5, "Pathogen effect", "", "Time = 10 days\nPathogen effect = 2.500 "},
            {10, kNaN, "x", "u", "Time = 10 days\nx = nan u"},
        };
        for (const auto& c : cases) {
            QCOMPARE(PlotterPySide::_annotation_text(c.day, c.value, c.label, c.unit), QString::fromUtf8(c.text));
        }
    }

    void the_box_shows_while_the_pointer_rests_on_a_marker() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        HoverAnnotation* hover = hover_of(ax.scatters()[0]);
        QVERIFY(hover);
        QVERIFY(canvas->hasMouseTracking());
        const QPoint marker = rounded(pixel_of(ax, 10.0, 210.0));  // sample 20
        // With the legend over the marker the test would not measure the hover, so this condition
        // is checked first.
        QVERIFY(!ax.current_legend()->outerRect().contains(marker));
        QVERIFY(!hover->annotation());
        // Three pixels off the centre is still within the radius: the pointer need not hit the
        // marker exactly.
        move_to(canvas, marker + QPoint(3, 0));
        QVERIFY(hover->annotation());
        QCOMPARE(hover->shown_index(), 20);
        QCOMPARE(hover->annotation()->text(), QString::fromUtf8("Time = 10 days\nTotal Leaf Area = 210 cm²"));
        QCOMPARE(hover->annotation()->brush().color().name(), QString("#87cefa"));
        // Compared with a tolerance, because a colour stores its alpha in limited steps and does
        // not return exactly 0.8.
        QVERIFY(std::abs(hover->annotation()->brush().color().alphaF() - 0.8) < 0.01);
        QCOMPARE(hover->annotation()->layer()->name(), QString("annotations"));
        // The comparison's markers are far from there.
        QVERIFY(!hover_of(ax.scatters()[1])->annotation());
        // Farther than the radius from every marker: gone.
        move_to(canvas, marker + QPoint(0, 8));
        QVERIFY(!hover->annotation());
        QCOMPARE(hover->shown_index(), -1);
        // The box comes back after it has gone, so one hover does not use the object up.
        move_to(canvas, marker + QPoint(0, -3));
        QVERIFY(hover->annotation());
        // Out of the canvas: gone.
        move_to(&window_->tabs, QPoint(2, 2));
        // The leave event may arrive only once the event loop runs, so the check is repeated until
        // it holds or times out.
        QTRY_VERIFY(!hover->annotation());
        // Half-way between two markers farther apart than twice the radius,
        // on the line: the line itself has no read-out.
        const QPointF a = pixel_of(ax, 10.0, 210.0), b = pixel_of(ax, 10.5, 220.0);
        // Makes sure that the midpoint is out of reach of both markers; were they closer, the next
        // check would say nothing about the line.
        QVERIFY(std::hypot(b.x() - a.x(), b.y() - a.y()) > 2 * sylvara::mvc::HOVER_RADIUS + 1);
        QCOMPARE(hover->marker_at((a + b) / 2), -1);
    }

    // The box opens from its marker towards the middle of the axes, so a
    // marker near an edge or a corner keeps its box inside them.
    void the_box_opens_towards_the_middle_and_stays_inside_the_axes() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        const QRectF area = ax.axis_rect()->rect();
        const struct {
            const char* where;
            // Index into the scatters of the axes, in the order of drawing. The comparison at
            // sample 58 has 0.5 * 590 = 295, which is the right edge at half height.
            std::size_t set;  // 0: the run, 1: the comparison
            int sample;
            double day, value;
        } cases[] = {
            {"near the lower left corner", 0, 1, 0.5, 20.0},
            {"near the upper right corner", 0, 58, 29.0, 590.0},
            {"at the right edge, half-way up", 1, 58, 29.0, 295.0},
            {"in the middle", 0, 30, 15.0, 310.0},
        };
        for (const auto& c : cases) {
            HoverAnnotation* hover = hover_of(ax.scatters()[c.set]);
            QVERIFY(hover);
            const QPointF marker = pixel_of(ax, c.day, c.value);
            QVERIFY2(area.contains(marker), c.where);
            // Leaves the figure first, so that the box of the case before is gone and the one
            // checked belongs to this marker.
            move_to(canvas, QPoint(2, canvas->height() - 2));
            move_to(canvas, rounded(marker));
            QVERIFY2(hover->annotation(), c.where);
            QCOMPARE(hover->shown_index(), c.sample);
            // The two corner anchors give the drawn box in pixels, the same unit as the axes
            // rectangle.
            const QRectF box(hover->annotation()->topLeft->pixelPosition(), hover->annotation()->bottomRight->pixelPosition());
            // An empty rectangle could pass the containment check, so the box must have a real
            // size.
            QVERIFY2(box.width() > 20 && box.height() > 10, c.where);
            QVERIFY2(area.contains(box), c.where);
            // On the middle's side of the marker, across and down.
            if (marker.x() > area.center().x()) QVERIFY2(box.right() < marker.x(), c.where);
            else QVERIFY2(box.left() > marker.x(), c.where);
            // Pixel rows grow downwards: a marker below the centre has the larger y, and its box
            // must end above it.
            if (marker.y() > area.center().y()) QVERIFY2(box.bottom() < marker.y(), c.where);
            else QVERIFY2(box.top() > marker.y(), c.where);
        }
    }

    void the_nearest_marker_wins_and_a_hidden_set_shows_nothing() {
        const CanvasAxes& ax = only_axes(leaf_area());
        HoverAnnotation* hover = hover_of(ax.scatters()[0]);
        const QPointF a = pixel_of(ax, 10.0, 210.0), b = pixel_of(ax, 10.5, 220.0);
        // Closer to the second of two neighbours, both within the radius.
        const QPointF near_b = a + (b - a) * 0.7;
        if (std::hypot(b.x() - a.x(), b.y() - a.y()) * 0.7 <= sylvara::mvc::HOVER_RADIUS) QCOMPARE(hover->marker_at(a), 20);
        // The point lies seven tenths of the way to sample 21, so that marker is nearer by 0.3
        // against 0.7 of the gap.
        QCOMPARE(hover->marker_at(near_b), 21);
        // Hiding the set is enough: the same point that is exactly on marker 20 gives -1.
        ax.scatters()[0]->setVisible(false);
        QCOMPARE(hover->marker_at(a), -1);
    }

    // ---- Legend clicks and drags ---------------------------------------------------

    void a_click_on_an_entry_hides_its_curve_and_a_second_brings_it_back() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        QCPAbstractLegendItem* entry = legend_item(ax, "Total Leaf Area");
        QCPAbstractLegendItem* other = legend_item(ax, "Comparison Total Leaf Area");
        QVERIFY(entry && other);
        const auto limits = ranges(ax);
        const QPoint p = text_of(entry);
        press(canvas, p);
        // Four pixels both ways is about 5.7 in a straight line and still counts as a click, so
        // the limit of five holds for each direction separately and not for the distance.
        release(canvas, p + QPoint(4, 4));
        // One entry stands for a line and its markers, and both change together. The entry itself
        // fades to 0.2 and stays in the legend, where it can be clicked again.
        QVERIFY(!ax.lines()[0]->visible());
        QVERIFY(!ax.scatters()[0]->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(entry), 0.2);
        QVERIFY(ax.lines()[1]->visible() && ax.scatters()[1]->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(other), 1.0);
        QCOMPARE(ranges(ax), limits);
        // Its markers give no read-out while hidden.
        QCOMPARE(hover_of(ax.scatters()[0])->marker_at(pixel_of(ax, 10.0, 210.0)), -1);
        // The position is read again from the entry, so the click does not depend on the legend
        // having stayed where it was.
        click(canvas, text_of(entry));
        QVERIFY(ax.lines()[0]->visible() && ax.scatters()[0]->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(entry), 1.0);
        QCOMPARE(ranges(ax), limits);
    }

    void a_click_on_the_comparison_sample_changes_only_the_comparison() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        QCPAbstractLegendItem* entry = legend_item(ax, "Comparison Total Leaf Area");
        // Clicks the drawn sample instead of the text: the whole entry reacts, not just its label.
        click(canvas, sample_of(entry));
        QVERIFY(!ax.lines()[1]->visible() && !ax.scatters()[1]->visible());
        QVERIFY(ax.lines()[0]->visible() && ax.scatters()[0]->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(entry), 0.2);
        QCOMPARE(platform::canvas::legend_item_opacity(legend_item(ax, "Total Leaf Area")), 1.0);
    }

    void a_release_five_pixels_away_drags_the_legend_and_forgets_the_press() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        LegendClicks* clicks = canvas->findChild<LegendClicks*>();
        QVERIFY(clicks);
        QCPAbstractLegendItem* entry = legend_item(ax, "Total Leaf Area");
        const QRect before = ax.current_legend()->outerRect();
        const QPoint p = text_of(entry);
        press(canvas, p);
        // The press only remembers where it was and what it hit. The release decides between click
        // and drag, and clears both.
        QVERIFY(clicks->start_pos.has_value());
        QCOMPARE(clicks->picked_obj, static_cast<QObject*>(entry));
        // Sideways, where the axes leave it room.
        const QRect inset = ax.axis_rect()->insetLayout()->rect();
        // The legend is kept inside the inset rectangle. Without five free pixels on the right it
        // would be stopped short, so the drag then goes left.
        const QPoint shift = before.right() + 5 <= inset.right() ? QPoint(5, 0) : QPoint(-5, 0);
        move_to(canvas, p + shift);
        release(canvas, p + shift);
        // The layout is worked out while drawing, so the new legend rectangle can be read only
        // after a replot.
        canvas->replot();
        QVERIFY(ax.lines()[0]->visible() && ax.scatters()[0]->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(entry), 1.0);
        QVERIFY(!clicks->start_pos.has_value() && clicks->picked_obj == nullptr);
        QVERIFY(ax.current_legend()->dragged);
        // The legend follows the pointer by the exact shift, with no jump at the start of the
        // drag.
        QCOMPARE(ax.current_legend()->outerRect().topLeft(), before.topLeft() + shift);
        // A release without a press of its own does nothing.
        release(canvas, text_of(legend_item(ax, "Total Leaf Area")));
        QVERIFY(ax.lines()[0]->visible());
        // Vertically the same threshold.
        press(canvas, text_of(entry));
        // No move comes before this release: the distance between press and release alone rules
        // out the click.
        release(canvas, text_of(entry) + QPoint(0, 5));
        QVERIFY(ax.lines()[0]->visible());
    }

    void a_legend_dragged_far_stays_inside_its_axes() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        // A band's entry hides nothing when clicked, but the legend can still be dragged by it.
        const QPoint p = text_of(legend_item(ax, "Germination"));
        press(canvas, p);
        // Ten steps end 600 pixels left and 600 down, well past the axes. The legend must stop in
        // the lower left corner of the inset rectangle, which the last two checks compare edge by
        // edge.
        for (int step = 1; step <= 10; ++step) move_to(canvas, p + QPoint(-60 * step, 60 * step));
        release(canvas, p + QPoint(-600, 600));
        canvas->replot();
        QVERIFY(ax.axis_rect()->rect().contains(ax.current_legend()->outerRect()));
        QCOMPARE(ax.current_legend()->outerRect().left(), ax.axis_rect()->insetLayout()->rect().left());
        QCOMPARE(ax.current_legend()->outerRect().bottom(), ax.axis_rect()->insetLayout()->rect().bottom());
    }

    void marker_lines_bands_and_curves() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        const auto limits = ranges(ax);
        // The emergence line: only it and its entry.
        QCPAbstractLegendItem* emergence = legend_item(ax, "Emergence (t=5.0)");
        QVERIFY(emergence);
        // A marker line is a plot item and not a graph, so it is not among lines() and is found
        // through its legend entry.
        QCPAbstractItem* line = nullptr;
        for (const auto& e : ax.legend_entries()) {
            if (e.label == "Emergence (t=5.0)") line = e.item;
        }
        QVERIFY(line && line->visible());
        click(canvas, text_of(emergence));
        QVERIFY(!line->visible());
        QCOMPARE(platform::canvas::legend_item_opacity(emergence), 0.2);
        for (const QCPGraph* graph : ax.lines()) QVERIFY(graph->visible());
        for (const QCPGraph* graph : ax.scatters()) QVERIFY(graph->visible());
        // Hidden by a click on the text and shown again by one on the sample, so both parts work
        // the same switch.
        click(canvas, sample_of(emergence));
        QVERIFY(line->visible());
        // A band's entry and a curve inside the axes change nothing.
        LegendClicks* clicks = canvas->findChild<LegendClicks*>();
        // The third point is sample 54 of the run, day 27 with 10 * 55 = 550, so it lies on a
        // curve and not in the legend.
        for (const QPoint p : {text_of(legend_item(ax, "Germination")), text_of(legend_item(ax, "Vegetative Growth")),
                               rounded(pixel_of(ax, 27.0, 550.0))}) {
            QVERIFY(!ax.current_legend()->outerRect().contains(rounded(pixel_of(ax, 27.0, 550.0))));
            click(canvas, p);
            // Checked after the release, so it shows that no press is left over for the next click
            // to pick up.
            QVERIFY(!clicks->start_pos.has_value());
            for (const QCPGraph* graph : ax.lines()) QVERIFY(graph->visible());
            for (const QCPGraph* graph : ax.scatters()) QVERIFY(graph->visible());
            for (int i = 0; i < ax.current_legend()->itemCount(); ++i) {
                QCOMPARE(platform::canvas::legend_item_opacity(ax.current_legend()->item(i)), 1.0);
            }
        }
        QCOMPARE(ranges(ax), limits);
        // Only entries of lines are in the map, and only they are pickable.
        const auto& map = clicks->map_legend_to_ax();
        // The two series, emergence, flowering and the comparison's flowering.
        QCOMPARE(map.size(), std::size_t(5));
        QVERIFY(!legend_item(ax, "Germination")->selectable() && legend_item(ax, "Flowering (t=25.0)")->selectable());
    }

    void a_press_on_a_curve_is_picked_but_hides_nothing() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        const CanvasAxes& ax = only_axes(leaf_area());
        LegendClicks* clicks = canvas->findChild<LegendClicks*>();
        // Half-way between the samples at day 27 with 550 and day 27.5 with 560, so the press
        // falls on the line between two markers.
        const QPoint on_curve = rounded(pixel_of(ax, 27.25, 555.0));
        press(canvas, on_curve);
        // The picked object is the graph itself and not a legend entry. It has nothing to switch,
        // so the release just forgets it.
        QCOMPARE(clicks->picked_obj, static_cast<QObject*>(ax.lines()[0]));
        release(canvas, on_curve);
        QVERIFY(!clicks->picked_obj && ax.lines()[0]->visible());
        // Nor is the curve drawn as selected: its colour and width stay.
        QVERIFY(!ax.lines()[0]->selected());
        // Nothing pickable under an empty spot: no press is remembered.
        const QPoint empty = rounded(pixel_of(ax, 28.0, 30.0));
        QVERIFY(!ax.current_legend()->outerRect().contains(empty));
        press(canvas, empty);
        QVERIFY(!clicks->start_pos.has_value());
        release(canvas, empty);
    }

    void a_new_drawing_replaces_the_handlers_of_the_last() {
        FigureCanvas* canvas = leaf_area()->get_canvas();
        // With the one from init this makes four drawings. Handlers that piled up would toggle a
        // curve four times per click and so leave it visible, which the click below would reveal.
        for (int round = 0; round < 3; ++round) plotter_->_plot_total_leaf_area_results(run_, &comparison_);
        QCOMPARE(canvas->findChildren<LegendClicks*>().size(), 1);
        // One hover object for the markers of the run and one for those of the comparison.
        QCOMPARE(canvas->findChildren<HoverAnnotation*>().size(), 2);
        const CanvasAxes& ax = only_axes(leaf_area());
        click(canvas, text_of(legend_item(ax, "Total Leaf Area")));
        QVERIFY(!ax.lines()[0]->visible());
        // Each drawing shows every curve again.
        plotter_->_plot_total_leaf_area_results(run_, &comparison_);
        QVERIFY(only_axes(leaf_area()).lines()[0]->visible());
        // Clearing takes the handlers with the figure.
        window_->tabs.clear_results();
        QVERIFY(canvas->findChildren<LegendClicks*>().isEmpty());
        QVERIFY(canvas->findChildren<HoverAnnotation*>().isEmpty());
        // Moves and clicks on the emptied canvas. There is nothing to compare; the point is that
        // no event reaches an object of the removed figure.
        move_to(canvas, canvas->rect().center());
        click(canvas, canvas->rect().center());
    }

    void the_hormone_panel_handles_each_sub_plot_on_its_own() {
        ResultsFrame* frame = window_->tabs.hormone_panel_frame;
        // The clicks need a frame that is exposed and has a real size, so it is shown and waited
        // for before the drawing.
        frame->resize(900, 700);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // Works on a copy, so run_ keeps its own hormone values.
        SylvaraResults r = run_;
        for (auto* hormone : {&r.ABA, &r.JA, &r.SA, &r.ET}) hormone->assign(60, 0.5);
        plotter_->_plot_hormone_panel(r, nullptr, frame->get_canvas(), frame);
        FigureCanvas* canvas = frame->get_canvas();
        QCOMPARE(canvas->findChildren<LegendClicks*>().size(), 4);
        // The second sub-plot holds JA. Hiding its curve must leave the first sub-plot alone, as
        // each of the four has its own handler.
        const CanvasAxes& ja = *canvas->axes()[1];
        click(canvas, text_of(legend_item(ja, "JA")));
        QVERIFY(!ja.lines()[0]->visible());
        QVERIFY(canvas->axes()[0]->lines()[0]->visible());
        frame->hide();
    }

    void adjusting_the_limits_fits_the_visible_lines() {
        FigureCanvas canvas;
        CanvasAxes& ax = canvas.add_subplot(1, 1, 1);
        ax.plot({0, 10}, {1, 3});
        ax.plot({0, 100}, {-5, 50});
        ax.plot({2, 2}, {kNaN, 4});
        // The hidden line reaches x = 100 and y = 50, so the limits below would be far wider if it
        // were counted.
        ax.lines()[1]->setVisible(false);
        PlotterPySide::_adjust_axis_limits(ax);
        // The visible lines span 0 to 10 and 1 to 4, the NaN being skipped. The margin is a
        // twentieth of the span on each side: 0.5 across and 0.15 upwards.
        QCOMPARE(ax.get_xlim(), (std::pair<double, double>{-0.5, 10.5}));
        QCOMPARE(ax.get_ylim(), (std::pair<double, double>{1 - 0.15, 4 + 0.15}));
        for (QCPGraph* line : ax.lines()) line->setVisible(false);
        // With no visible line there is nothing to fit, and the limits stay as they were.
        PlotterPySide::_adjust_axis_limits(ax);
        QCOMPARE(ax.get_xlim(), (std::pair<double, double>{-0.5, 10.5}));
        // One point: the margin of the value itself.
        ax.lines()[2]->setVisible(true);
        PlotterPySide::_adjust_axis_limits(ax);
        // A single point has no span to take a margin from, so a twentieth of the value is used: 2
        // * 0.05 = 0.1.
        QCOMPARE(ax.get_xlim(), (std::pair<double, double>{2 - 0.1, 2 + 0.1}));
    }

    // ---- The data table --------------------------------------------------------------

    void rows_are_the_union_of_the_days_in_order_of_first_appearance() {
        TableData data;
        data.insert_or_assign("Total Leaf Area", TableColumn{{0.0, 10.0}, {0.5, 12.25}, {1.0, 13.0}});
        data.insert_or_assign("Comparison Total Leaf Area", TableColumn{{0.0, 9.0}, {0.5, 11.0}, {1.0, 12.0}, {1.5, 12.5}});
        const auto df = PlotterPySide::_build_data_table(data);
        QCOMPARE(df->index_name, std::string("Time (days)"));
        // The first series gives 0.0 to 1.0 and the comparison adds just 1.5. A series without a
        // value on some day reads "nan" there.
        QCOMPARE(texts(df->index), (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5"}));
        QCOMPARE(column_names(*df),
                 (std::vector<std::string>{"Time (days)", "Total Leaf Area", "Comparison Total Leaf Area"}));
        // The days appear twice, as the index and as the first column, and the two must agree.
        QCOMPARE(texts(df->columns[0].cells), texts(df->index));
        QCOMPARE(texts(df->columns[1].cells), (std::vector<std::string>{"10.0", "12.25", "13.0", "nan"}));
        QCOMPARE(texts(df->columns[2].cells), (std::vector<std::string>{"9.0", "11.0", "12.0", "12.5"}));
        // Later series add only their own days, in their order; days match
        // exactly.
        TableData other;
        other.insert_or_assign("a", TableColumn{{2.0, 1.0}, {1.0, 2.0}});
        // Days are not rounded: 1.0 + 1e-12 gets a row of its own beside 1.0. But -0.0 and 0.0
        // compare equal, so the value of "c" at 0.0 lands in the row made by "b", which keeps the
        // text "-0.0".
        other.insert_or_assign("b", TableColumn{{3.0, 5.0}, {1.0 + 1e-12, 6.0}, {2.0, 7.0}, {-0.0, 8.0}});
        other.insert_or_assign("c", TableColumn{{0.0, 9.0}});
        const auto mixed = PlotterPySide::_build_data_table(other);
        QCOMPARE(texts(mixed->index), (std::vector<std::string>{"2.0", "1.0", "3.0", "1.000000000001", "-0.0"}));
        QCOMPARE(texts(mixed->columns[2].cells), (std::vector<std::string>{"7.0", "nan", "5.0", "6.0", "8.0"}));
        QCOMPARE(texts(mixed->columns[3].cells), (std::vector<std::string>{"nan", "nan", "nan", "nan", "9.0"}));
    }

    void bad_samples_in_the_table() {
        TableData data;
        TableColumn column;
        column.insert_or_assign(0.0, 1.0);
        column.insert_or_assign(0.5, kNaN);
        // The second assignment changes the value to 2.0 but not the place, so day 0.0 is still
        // the first row.
        column.insert_or_assign(0.0, 2.0);  // given twice: the later wins
        column.insert_or_assign(kNaN, 3.0);
        column.insert_or_assign(1.0, -kInf);
        data.insert_or_assign("a", column);
        TableColumn nan_day;
        // Both series have a NaN day. Although NaN is not equal to itself, the two must share one
        // row, which holds 3.0 and 4.0.
        nan_day.insert_or_assign(kNaN, 4.0);
        data.insert_or_assign("b", nan_day);
        const auto df = PlotterPySide::_build_data_table(data);
        QCOMPARE(texts(df->index), (std::vector<std::string>{"0.0", "0.5", "nan", "1.0"}));
        QCOMPARE(texts(df->columns[1].cells), (std::vector<std::string>{"2.0", "nan", "3.0", "-inf"}));
        QCOMPARE(texts(df->columns[2].cells), (std::vector<std::string>{"nan", "nan", "4.0", "nan"}));
        // No series: the time column alone, no row.
        const auto empty = PlotterPySide::_build_data_table({});
        // The time column is there even without a series, so a table always has at least one
        // column.
        QCOMPARE(column_names(*empty), (std::vector<std::string>{"Time (days)"}));
        QCOMPARE(empty->row_count(), std::size_t(0));
    }

    void the_microorganism_table_orders_its_columns_as_drawn() {
        SylvaraResults r = run_;
        // The biomass keys are hours after this day: 0, 24 and 48 become the days 10, 11 and 12.
        // The comparison sets no start day, so its 12 hours are day 0.5, which comes last because
        // rows keep the order of first appearance.
        r.morvex_start_day = 10;
        r.microorganism_biomass.insert_or_assign("E. coli", platform::OrderedMap<double, double>{{0, 0.1}, {24, 0.2}});
        r.microorganism_biomass.insert_or_assign("Salmonella", platform::OrderedMap<double, double>{{0, 0.05}, {48, 0.1}});
        SylvaraResults c = comparison_;
        c.microorganism_biomass.insert_or_assign("Bacillus", platform::OrderedMap<double, double>{{12, 0.3}});
        plotter_->_plot_microorganism_biomass(r, &c);
        window_->tabs.microorganism_biomass_results_frame->tool_bar->show_table_action->trigger();
        // table_window is held as a plain widget, so the cast is needed to reach the model; a null
        // result would mean that no data table was opened.
        auto* table = dynamic_cast<DataTableWindow*>(plotter_->table_window.get());
        QVERIFY(table);
        const DataFrame& df = *table->model()->_df;
        QCOMPARE(column_names(df), (std::vector<std::string>{"Time (days)", "E. coli", "Salmonella", "Total Biomass",
                                                             "Comparison Bacillus", "Comparison Total Biomass"}));
        QCOMPARE(texts(df.index), (std::vector<std::string>{"10.0", "11.0", "12.0", "0.5"}));
        QCOMPARE(table->windowTitle(), QString("Microorganism Biomass over time"));
        // An open table is modal and would block the window for the steps that follow.
        table->close();
        // Without microbial results and without a comparison: one column, no row.
        plotter_->_plot_microorganism_biomass(run_, nullptr);
        window_->tabs.microorganism_biomass_results_frame->tool_bar->show_table_action->trigger();
        // Fetched again, because a new table replaces the one before and the old pointer must not
        // be used.
        table = dynamic_cast<DataTableWindow*>(plotter_->table_window.get());
        QCOMPARE(column_names(*table->model()->_df), (std::vector<std::string>{"Time (days)"}));
        QCOMPARE(table->model()->rowCount(), 0);
        table->close();
    }

    void the_action_opens_the_last_drawing_once_and_nothing_after_clearing() {
        QAction* action = leaf_area()->tool_bar->show_table_action;
        // Drawn before the action is triggered, to show that the leaf area action keeps to its own
        // frame and does not take whatever was drawn last.
        plotter_->_plot_total_leaf_mass_results(run_, nullptr);  // another frame
        SylvaraResults second = run_;
        // Four samples instead of sixty, so the row count below tells which of the two leaf area
        // drawings the table was made from.
        second.total_leaf_area.resize(4);
        plotter_->_plot_total_leaf_area_results(second, nullptr);
        action->trigger();
        QCOMPARE(plotter_->opened, (std::vector<std::string>{"Total Leaf Area over time"}));
        auto* table = dynamic_cast<DataTableWindow*>(plotter_->table_window.get());
        QVERIFY(table && table->isVisible());
        QCOMPARE(table->windowModality(), Qt::ApplicationModal);
        QCOMPARE(table->size(), QSize(800, 600));
        QCOMPARE(column_names(*table->model()->_df), (std::vector<std::string>{"Time (days)", "Total Leaf Area"}));
        QCOMPARE(table->model()->rowCount(), 4);
        // While it shows, the figure takes no click.
        const QPoint entry = text_of(legend_item(only_axes(leaf_area()), "Total Leaf Area"));
        // The table is application-modal, so Qt holds this click back from the figure. The same
        // click works once the table is closed.
        click(leaf_area()->get_canvas(), entry);
        QVERIFY(only_axes(leaf_area()).lines()[0]->visible());
        // A hidden curve keeps its column; a new table closes the one before.
        table->close();
        click(leaf_area()->get_canvas(), entry);
        QVERIFY(!only_axes(leaf_area()).lines()[0]->visible());
        // A QPointer turns null when its widget is deleted, which is how the test sees that the
        // old table is destroyed and not just hidden.
        QPointer<QWidget> first = plotter_->table_window.get();
        // Shown again so that the next trigger meets an open table and has to replace it.
        first->show();
        action->trigger();
        QVERIFY(first.isNull());
        QCOMPARE(plotter_->opened.size(), std::size_t(2));
        // The curve is hidden by now, yet its column is there: the table is built from the drawn
        // data and not from what is visible.
        QCOMPARE(column_names(*dynamic_cast<DataTableWindow*>(plotter_->table_window.get())->model()->_df),
                 (std::vector<std::string>{"Time (days)", "Total Leaf Area"}));
        plotter_->table_window->close();
        // Cleared tabs: the action stays connected but opens nothing.
        window_->tabs.clear_results();
        // Kept to show that the trigger below makes no new table: the plotter must still hold this
        // same widget, and it must stay closed.
        QWidget* kept = plotter_->table_window.get();
        action->trigger();
        QCOMPARE(plotter_->opened.size(), std::size_t(2));
        QCOMPARE(plotter_->table_window.get(), kept);
        QVERIFY(!kept->isVisible());
    }

    void an_action_that_outlives_its_plotter_opens_nothing() {
        // The action belongs to the tool bar of the frame, which lives on with window_ when the
        // plotter is destroyed.
        QAction* action = leaf_area()->tool_bar->show_table_action;
        plotter_.reset();
        // The connection must not call into the destroyed plotter, so the trigger has to pass
        // without effect.
        action->trigger();
        // The cast is null for windows of other kinds, and those are let through; a data table may
        // exist but must not be visible.
        for (QWidget* widget : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<DataTableWindow*>(widget) || !widget->isVisible());
    }
};

// Supplies main with the application object, so nothing has to be set up before the first init.
QTEST_MAIN(TestFigureInteraction)
#include "test_figure_interaction.moc"
