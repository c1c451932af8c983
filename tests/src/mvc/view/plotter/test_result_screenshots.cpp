// The five result tabs on a real X server (Xvfb), drawn from the bundled
// coupled run with a comparison loaded from a results workbook: what a
// user sees, probed in device pixels. Also run with QT_SCALE_FACTOR=2.
// The screenshots are kept in TORVALIN_SCREENSHOT_DIR when it is set.
#include <cmath>
#include <filesystem>
#include <sstream>

#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include "platform/core/yaml_io.h"
#include "src/mvc/view/plotter/plotter_pyside.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/export_results_to_excel.h"
#include "src/utilities/load_results_from_excel.h"
#include "tests/src/mvc/canvas_shot.h"

namespace fs = std::filesystem;
using platform::canvas::CanvasAxes;
using platform::canvas::FigureCanvas;
using gui_test::Shot;
using gui_test::distance;
using gui_test::pixel_of;
using gui_test::shoot;
using sylvara::SylvaraResults;

namespace {

// The result tabs in a window of their own, sized here: without a window
// manager a maximised window stays small.
struct ResultsHarness : QWidget, sylvara::mvc::ResultsWindow {
    sylvara::mvc::CustomTabWidget* tabs = new sylvara::mvc::CustomTabWidget;
    ResultsHarness() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tabs);
        resize(1000, 760);
    }
    sylvara::mvc::CustomTabWidget* results_tab_widget() const override { return tabs; }
};

SylvaraResults run_coupled(const fs::path& folder, const std::string& extra) {
    const std::string config = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config_microbiota.yaml";
    fs::remove_all(folder);
    const platform::Value override_ = platform::parse_yaml("{output: {plot: false}, data: {results_dir: '" + folder.string() +
                                                           "/'" + extra + "}}");
    auto driver = sylvara::Sylvara::from_config(config, std::nullopt, override_);
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    return sylvara::extract_sylvara_results(*driver);
}

std::vector<QPointF> sample_pixels(const CanvasAxes& ax, const QCPGraph* line) {
    std::vector<QPointF> pixels;
    const auto data = line->data();
    const int step = std::max(1, data->size() / 400);
    for (int i = 0; i < data->size(); i += step) {
        const auto it = data->constBegin() + i;
        if (std::isfinite(it->value)) pixels.push_back(pixel_of(ax, it->key, it->value));
    }
    return pixels;
}

// How many of a curve's samples inside the axes show its colour; samples
// under the legend or under a curve drawn after it are not counted.
double share_in_colour(const Shot& shot, const CanvasAxes& ax, std::size_t index) {
    const QCPGraph* line = ax.lines()[index];
    const QRect area = ax.axis_rect()->rect().adjusted(3, 3, -3, -3);
    const QRect legend = ax.current_legend() ? ax.current_legend()->outerRect().adjusted(-4, -4, 4, 4) : QRect();
    std::vector<QPointF> later;
    for (std::size_t k = index + 1; k < ax.lines().size(); ++k) {
        const std::vector<QPointF> pixels = sample_pixels(ax, ax.lines()[k]);
        later.insert(later.end(), pixels.begin(), pixels.end());
    }
    const auto covered = [&](QPointF p) {
        return std::any_of(later.begin(), later.end(), [&](QPointF q) { return std::abs(p.x() - q.x()) < 4 && std::abs(p.y() - q.y()) < 4; });
    };
    int seen = 0, total = 0;
    const std::vector<QPointF> pixels = sample_pixels(ax, line);
    const std::size_t step = std::max<std::size_t>(1, pixels.size() / 40);
    for (std::size_t i = 0; i < pixels.size(); i += step) {
        const QPointF p = pixels[i];
        if (!area.contains(p.toPoint()) || legend.contains(p.toPoint()) || covered(p)) continue;
        ++total;
        seen += shot.near_colour(p, line->pen().color());
    }
    return total == 0 ? 1.0 : static_cast<double>(seen) / total;
}

}  // namespace

class TestResultScreenshots : public QObject {
    Q_OBJECT

    fs::path work_;
    SylvaraResults run_, comparison_;

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        work_ = fs::temp_directory_path() / ("torvalin_screenshots_" + std::to_string(QCoreApplication::applicationPid()));
        run_ = run_coupled(work_ / "run", "");
        // The comparison: the same crop in the greenhouse, through its
        // results workbook as the window loads one.
        const SylvaraResults greenhouse = run_coupled(work_ / "greenhouse", ", weather_file: shared/weather_greenhouse.xlsx");
        std::ostringstream out;
        sylvara::export_to_excel(greenhouse, work_ / "greenhouse.xlsx", out);
        comparison_ = sylvara::load_from_excel(work_ / "greenhouse.xlsx");
        QVERIFY(!run_.microorganism_biomass.empty());
        QVERIFY(run_.development_results.emergence_timestep > 0);
    }

    void cleanupTestCase() { fs::remove_all(work_); }

    void five_tabs_of_a_coupled_run_with_a_comparison() {
        ResultsHarness window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sylvara::mvc::PlotterPySide plotter(window);
        plotter.plot_results(run_, &comparison_);
        const QString keep = qEnvironmentVariable("TORVALIN_SCREENSHOT_DIR");
        const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        const QColor vegetative(232, 248, 232);  // 0.9 of #E6F7E6 on white
        for (int tab = 0; tab < window.tabs->count(); ++tab) {
            window.tabs->setCurrentIndex(tab);
            auto* frame = static_cast<sylvara::mvc::ResultsFrame*>(window.tabs->widget(tab));
            FigureCanvas* canvas = frame->get_canvas();
            QTest::qWait(50);
            QVERIFY(canvas->width() > 600 && canvas->height() > 500);
            const Shot shot = shoot(canvas);
            QCOMPARE(shot.ratio, canvas->devicePixelRatioF());
            QCOMPARE(shot.ratio, scale);
            QCOMPARE(canvas->bufferDevicePixelRatio(), scale);
            QCOMPARE(shot.image.width(), static_cast<int>(std::lround(canvas->width() * scale)));
            if (!keep.isEmpty()) {
                QDir().mkpath(keep);
                shot.image.save(QDir(keep).filePath(QString("tab_%1%2.png").arg(tab).arg(scale == 1.0 ? "" : "_x2")));
            }
            const CanvasAxes& ax = *canvas->axes().front();
            // The figure's grey around white axes.
            QCOMPARE(shot.at(QPointF(3, canvas->height() - 3)), QColor("#E0E0E0"));
            // The vegetative band, behind the curves, over the axes' height.
            const auto& spans = ax.spans();
            const auto band = std::find_if(spans.begin(), spans.end(), [](const auto& s) { return s.label == "Vegetative Growth"; });
            QVERIFY(band != spans.end());
            const double middle = (band->x0 + band->x1) / 2;
            const QRect area = ax.axis_rect()->rect();
            int in_band = 0;
            for (int y = area.top() + 4; y < area.bottom() - 4; y += 4) {
                in_band += distance(shot.at(QPointF(pixel_of(ax, middle, 0).x(), y)), vegetative) <= 3;
            }
            QVERIFY2(in_band > (area.height() / 4) * 0.6, qPrintable(QString("tab %1: %2").arg(tab).arg(in_band)));
            // Every curve shows in its own colour, the dashed comparison too.
            bool comparison_seen = false;
            for (std::size_t i = 0; i < ax.lines().size(); ++i) {
                const QCPGraph* line = ax.lines()[i];
                if (line->data()->isEmpty()) continue;
                const double share = share_in_colour(shot, ax, i);
                QVERIFY2(share >= 0.5, qPrintable(QString("tab %1, %2: %3").arg(tab).arg(line->name()).arg(share)));
                if (line->name().startsWith("Comparison ")) {
                    QCOMPARE(line->pen().style(), Qt::DashLine);
                    comparison_seen = true;
                }
            }
            QVERIFY2(comparison_seen, qPrintable(QString("tab %1").arg(tab)));
            // The legend is inside the axes.
            QVERIFY(area.contains(ax.current_legend()->outerRect()));
        }
    }
};

QTEST_MAIN(TestResultScreenshots)
#include "test_result_screenshots.moc"
