// The figure interaction on a real X server (Xvfb), at the screen's scale
// and at twice it: the pointer is moved by the X server itself, clicks
// come through the window system, and screenshots show a read-out box on a
// marker, and a curve that a legend click hides and a second one brings
// back. Screenshots are kept in TORVALIN_SCREENSHOT_DIR when it is set.
#include <cmath>

#include <QCursor>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include "src/mvc/view/plotter/plotter_pyside.h"
#include "tests/src/mvc/canvas_shot.h"

using platform::canvas::CanvasAxes;
using platform::canvas::FigureCanvas;
using gui_test::Shot;
using gui_test::distance;
using gui_test::pixel_of;
using sylvara::SylvaraResults;

namespace {

// One object is both the top-level widget on the screen and the results window handed to the
// plotter. The tab widget starts without a parent; adding it to the layout gives it to this
// window, which then deletes it.
struct ResultsHarness : QWidget, sylvara::mvc::ResultsWindow {
    sylvara::mvc::CustomTabWidget* tabs = new sylvara::mvc::CustomTabWidget;
    ResultsHarness() {
        (new QVBoxLayout(this))->addWidget(tabs);
        // Large enough for the plot's canvas to pass the width check of 600 in the test.
        resize(1000, 760);
    }
    sylvara::mvc::CustomTabWidget* results_tab_widget() const override { return tabs; }
};

// Forty days on the day-and-night grid, a curve that rises and a lower
// comparison.
SylvaraResults record(double factor) {
    SylvaraResults r;
    // Two steps a day make 80 steps out of 40 days, so sample i lies at day i / 2 and sample 60 at
    // day 30.
    r.steps_per_day = 2;
    r.simulation_days = 40;
    r.simulation_end = 80;
    for (int i = 0; i < 80; ++i) {
        const double t = i / 2.0;
        // The factor scales the whole curve. At i = 60, t is 30 and the value is 20 + 120 + 30 *
        // sin(5), about 111.2; with a factor of 0.6 it is about 66.7, so the two curves stay apart
        // there.
        const double v = factor * (20 + 4 * t + 30 * std::sin(t / 6));
        r.total_leaf_area.push_back(v);
        r.total_leaf_mass.push_back(v / 100);
        r.root_mass.push_back(v / 300);
        r.above_ground_biomass.insert_or_assign(i, v / 50);
        r.below_ground_biomass.insert_or_assign(i, v / 150);
    }
    r.development_results.emergence_timestep = 120;
    r.development_results.flowering_timestep = 720;
    r.microorganism_biomass = {};
    return r;
}

// The share of a curve's samples, away from the legend and from the other
// curve, that show its colour.
double share_in_colour(const Shot& shot, const CanvasAxes& ax, std::size_t index) {
    const QCPGraph* line = ax.lines()[index];
    // Works only for two curves, with index 0 or 1: 1 - index picks the other one.
    const QCPGraph* other = ax.lines()[1 - index];
    const QRect legend = ax.current_legend()->outerRect().adjusted(-4, -4, 4, 4);
    int seen = 0, total = 0;
    for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it) {
        const QPointF p = pixel_of(ax, it->key, it->value);
        // A sample under the legend, or within 3 pixels of the axis frame, may be drawn over by
        // them, so it says nothing about the curve.
        bool covered = legend.contains(p.toPoint()) || !ax.axis_rect()->rect().adjusted(3, 3, -3, -3).contains(p.toPoint());
        for (auto o = other->data()->constBegin(); o != other->data()->constEnd() && !covered; ++o) {
            const QPointF q = pixel_of(ax, o->key, o->value);
            // Closeness is measured to the other curve's samples, not to the line between them.
            covered = std::abs(p.x() - q.x()) < 5 && std::abs(p.y() - q.y()) < 5;
        }
        if (covered) continue;
        ++total;
        // The colour comes from the curve's own pen, so it can be looked for even while the curve
        // is hidden.
        seen += shot.near_colour(p, line->pen().color(), 2.0);
    }
    // With no sample left to judge, the share is 0.0, which fails the checks that a curve is
    // shown.
    return total == 0 ? 0.0 : static_cast<double>(seen) / total;
}

// Relies on the entries and the legend's items having the same order. The first matching label
// wins, and an unknown label gives a null pointer, which the caller must check.
QCPAbstractLegendItem* legend_item(const CanvasAxes& ax, const std::string& label) {
    const auto& entries = ax.legend_entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].label == label) return ax.current_legend()->item(static_cast<int>(i));
    }
    return nullptr;
}

// Leaves out the 40 pixels at the left, where the legend draws the curve's icon, and 6 at the
// right. An item 200 wide gives a rectangle 154 wide, so the darkest pixel in it comes from the
// label.
QRect text_rect(const QCPAbstractLegendItem* item) {
    const QRect r = item->outerRect();
    return QRect(r.left() + 40, r.top() + 2, r.width() - 46, r.height() - 4);
}

}  // namespace

class TestFigureInteractionScreenshots : public QObject {
    Q_OBJECT

    QString keep_;
    // The pixel ratio the screenshots must have; any value but 1 also adds "_x2" to their file
    // names.
    double scale_ = 1.0;

    Shot shoot(FigureCanvas* canvas, const QString& name) const {
        // Runs the event loop so that waiting repaints are done before the grab.
        QTest::qWait(60);
        const QPixmap pixmap = canvas->grab();
        Shot shot{pixmap.toImage().convertToFormat(QImage::Format_RGB32), pixmap.devicePixelRatio()};
        if (!keep_.isEmpty()) {
            QDir().mkpath(keep_);
            shot.image.save(QDir(keep_).filePath(QString("interaction_%1%2.png").arg(name).arg(scale_ == 1.0 ? "" : "_x2")));
        }
        return shot;
    }

    // The point is in canvas coordinates and is mapped to the top-level window, whose native
    // handle exists only once the window has been shown.
    void click(FigureCanvas* canvas, QPoint p) const {
        QWindow* window = canvas->window()->windowHandle();
        const QPoint at = canvas->mapTo(canvas->window(), p);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the test below, which needs a real X pointer.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        keep_ = qEnvironmentVariable("TORVALIN_SCREENSHOT_DIR");
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) scale_ = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    }

    void a_hover_box_and_a_curve_hidden_and_restored() {
        ResultsHarness window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sylvara::mvc::PlotterPySide plotter(window);
        const SylvaraResults run = record(1.0), comparison = record(0.6);
        plotter.plot_results(run, &comparison);
        auto* frame = window.tabs->total_leaf_area_results_frame;
        FigureCanvas* canvas = frame->get_canvas();
        const CanvasAxes& ax = *canvas->axes().front();
        QVERIFY(canvas->width() > 600);

        const Shot before = shoot(canvas, "shown");
        QCOMPARE(before.ratio, scale_);
        QVERIFY2(share_in_colour(before, ax, 0) >= 0.8, qPrintable(QString::number(share_in_colour(before, ax, 0))));
        QVERIFY(share_in_colour(before, ax, 1) >= 0.6);

        // The X server moves the pointer onto a marker, then away.
        const QPointF marker = pixel_of(ax, 30.0, run.total_leaf_area[60]);
        // Under the legend, the marker could not be hovered cleanly.
        QVERIFY(!ax.current_legend()->outerRect().contains(marker.toPoint()));
        auto hovers = canvas->findChildren<sylvara::mvc::HoverAnnotation*>();
        // Each annotation belongs to one scatter; the first scatter is the run's.
        auto run_hover = std::find_if(hovers.begin(), hovers.end(), [&](auto* h) { return h->scatter() == ax.scatters()[0]; });
        QVERIFY(run_hover != hovers.end());
        QCursor::setPos(canvas->mapToGlobal((marker + QPointF(2, 1)).toPoint()));
        // The pointer's move comes back from the X server as an event, so the box is polled for,
        // not expected at once.
        QTRY_VERIFY((*run_hover)->annotation() != nullptr);
        QCOMPARE((*run_hover)->shown_index(), 60);
        const Shot hovered = shoot(canvas, "hover");
        // For red, 0.8 * 135 + 0.2 * 255 = 159; green and blue give 216 and 251 in the same way.
        const QColor face(159, 216, 251);  // 0.8 of #87CEFA on white
        const QRectF box((*run_hover)->annotation()->topLeft->pixelPosition(),
                         (*run_hover)->annotation()->bottomRight->pixelPosition());
        QVERIFY(box.width() > 40 && box.height() > 20);
        // In the box's padding, left of its text.
        const QColor seen = hovered.at(QPointF(box.left() + 3, box.center().y()));
        QVERIFY2(distance(seen, face) <= 12, qPrintable(seen.name()));
        // The canvas's bottom right corner is away from the markers, so the box must go.
        QCursor::setPos(canvas->mapToGlobal(QPoint(canvas->width() - 3, canvas->height() - 3)));
        QTRY_VERIFY((*run_hover)->annotation() == nullptr);

        // A click on the run's entry hides its curve; the comparison stays.
        QCPAbstractLegendItem* entry = legend_item(ax, "Total Leaf Area");
        QVERIFY(entry);
        QVERIFY(before.darkest(text_rect(entry)) < 100);
        // Eight pixels inside the right edge keeps the click on the entry and off its icon.
        click(canvas, QPoint(entry->outerRect().right() - 8, entry->outerRect().center().y()));
        QVERIFY(!ax.lines()[0]->visible());
        const Shot hidden = shoot(canvas, "hidden");
        QVERIFY2(share_in_colour(hidden, ax, 0) <= 0.05, qPrintable(QString::number(share_in_colour(hidden, ax, 0))));
        QVERIFY(share_in_colour(hidden, ax, 1) >= 0.6);
        // The entry fades.
        QVERIFY2(hidden.darkest(text_rect(entry)) > 160, qPrintable(QString::number(hidden.darkest(text_rect(entry)))));

        // The same item is clicked again, so this relies on the legend keeping its items when a
        // curve is hidden.
        click(canvas, QPoint(entry->outerRect().right() - 8, entry->outerRect().center().y()));
        QVERIFY(ax.lines()[0]->visible());
        const Shot restored = shoot(canvas, "restored");
        QVERIFY(share_in_colour(restored, ax, 0) >= 0.8);
        QVERIFY(restored.darkest(text_rect(entry)) < 100);
    }
};

QTEST_MAIN(TestFigureInteractionScreenshots)
#include "test_figure_interaction_screenshots.moc"
