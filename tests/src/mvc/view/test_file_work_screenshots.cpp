// The window's file work on a real X server (Xvfb): a run of the window's
// configuration, its export, an upload of the exported workbook under
// another name, and the comparison with it, probed in the tabs' pixels:
// the dashed "Comparison ..." curves over the run, and the cyan marker of
// the comparison's flowering when the run flowers within its length.
// The screenshots are kept in TORVALIN_SCREENSHOT_DIR when it is set.

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/view/custom_widgets/custom_menu_bar.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/custom_widgets/results_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "tests/src/mvc/bundled_gui_data.h"
#include "tests/src/mvc/fake_user_dialogs.h"
#include "tests/src/mvc/canvas_shot.h"

namespace fs = std::filesystem;
using platform::canvas::CanvasAxes;
using platform::canvas::FigureCanvas;
using gui_test::Shot;
using gui_test::distance;
using gui_test::pixel_of;

namespace {

// The share of a curve's samples inside the axes, off the legend, that
// show its colour.
double share_in_colour(const Shot& shot, const CanvasAxes& ax, const QCPGraph* line) {
    const QRect area = ax.axis_rect()->rect().adjusted(3, 3, -3, -3);
    const QRect legend = ax.current_legend() ? ax.current_legend()->outerRect().adjusted(-4, -4, 4, 4) : QRect();
    const auto data = line->data();
    const int step = std::max(1, data->size() / 60);
    int seen = 0, total = 0;
    for (int i = 0; i < data->size(); i += step) {
        const auto it = data->constBegin() + i;
        if (!std::isfinite(it->value)) continue;
        const QPointF p = pixel_of(ax, it->key, it->value);
        if (!area.contains(p.toPoint()) || legend.contains(p.toPoint())) continue;
        ++total;
        seen += shot.near_colour(p, line->pen().color());
    }
    return total == 0 ? 1.0 : static_cast<double>(seen) / total;
}

}  // namespace

class TestFileWorkScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<gui_test::BundledGuiData> tree_;
    fs::path work_;

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        tree_ = std::make_unique<gui_test::BundledGuiData>("file_work");
        work_ = tree_->root() / "work";
        fs::create_directories(work_);
        // The window's paths against the working directory: its master file
        // and data (here the tree's, so that the run writes there), the
        // icons, and the results folder of the uploads.
        fs::create_directory_symlink(tree_->root(), work_ / "data");
        fs::create_directory_symlink(fs::path(TORVALIN_SOURCE_DIR) / "static", work_ / "static");
        ::setenv("RESULTS_UPLOAD_DIR", "Results", 1);
        QDir::setCurrent(QString::fromStdString(work_.string()));
    }

    void cleanupTestCase() {
        QDir::setCurrent(TORVALIN_SOURCE_DIR);
        tree_.reset();
    }

    void a_run_exported_uploaded_and_compared() {
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        int argc = 0;
        sylvara::mvc::SylvaraController controller(
            [&](sylvara::mvc::SylvaraViewController& c) { return std::make_unique<sylvara::mvc::SylvaraView>(c, argc, nullptr); });
        auto& view = static_cast<sylvara::mvc::SylvaraView&>(*controller.view);
        sylvara::mvc::SylvaraWindow& window = *view.window;
        // Without a window manager a maximised window stays small.
        window.showNormal();
        window.resize(1500, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sylvara::mvc::InputBarFrame& panel = *window.input_bar_frame;
        QCOMPARE(panel.weather_file_select->currentText(), QString("weather_field.xlsx"));

        // The run, long enough to flower within it.
        panel.simulation_time_input->setText("120");
        QTest::mouseClick(panel.simulation_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.count("information") + dialogs.count("critical") > 0, 300000);
        QCOMPARE(dialogs.calls.back().title, QString("Finished"));
        const sylvara::mvc::ResultsPtr run = controller.get_current_results();
        QVERIFY(run != nullptr);

        // The export into the results folder, made first from the menu, and
        // the time it takes.
        window.menu_bar->act_open_results_folder->trigger();
        QVERIFY(fs::is_directory(work_ / "Results"));
        dialogs.file_answers = {"Results/simulation_results.xlsx"};
        dialogs.question_answers = {QMessageBox::No};
        auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(panel.export_button, Qt::LeftButton);
        const double export_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QVERIFY2(dialogs.calls.back().title == "Export Successful", qPrintable(dialogs.calls.back().text));
        QVERIFY(panel.comparison_file_select->findText("simulation_results.xlsx") > 0);

        // The workbook saved elsewhere under another name, uploaded back.
        const fs::path saved = work_ / "elsewhere" / "earlier_run.xlsx";
        fs::create_directories(saved.parent_path());
        fs::copy_file(work_ / "Results" / "simulation_results.xlsx", saved);
        dialogs.file_answers = {QString::fromStdString(saved.string())};
        window.menu_bar->act_upload_results->trigger();
        QCOMPARE(dialogs.calls.back().title, QString("Upload Successful"));
        panel.comparison_file_select->setCurrentText("earlier_run.xlsx");
        QCOMPARE(panel.comparison_file_select->currentText(), QString("earlier_run.xlsx"));

        start = std::chrono::steady_clock::now();
        QTest::mouseClick(panel.compare_button, Qt::LeftButton);
        const double compare_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        qInfo("export %.3f s, comparison %.3f s on the GUI thread", export_s, compare_s);
        QCOMPARE(dialogs.count("critical"), 0);

        // The tabs: the comparison's dashed curves over the run.
        const QString keep = qEnvironmentVariable("TORVALIN_SCREENSHOT_DIR");
        const bool scaled = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
        bool marker_expected = false, marker_seen = false;
        for (int tab = 0; tab < window.tab_widget->count(); ++tab) {
            window.tab_widget->setCurrentIndex(tab);
            auto* frame = static_cast<sylvara::mvc::ResultsFrame*>(window.tab_widget->widget(tab));
            FigureCanvas* canvas = frame->get_canvas();
            QTest::qWait(50);
            const QPixmap pixmap = canvas->grab();
            const Shot shot{pixmap.toImage().convertToFormat(QImage::Format_RGB32), pixmap.devicePixelRatio()};
            if (!keep.isEmpty()) {
                QDir().mkpath(keep);
                shot.image.save(QDir(keep).filePath(QString("comparison_tab_%1%2.png").arg(tab).arg(scaled ? "_x2" : "")));
            }
            const CanvasAxes& ax = *canvas->axes().front();
            int comparisons = 0;
            for (const QCPGraph* line : ax.lines()) {
                if (!line->name().startsWith("Comparison ") || line->data()->isEmpty()) continue;
                ++comparisons;
                QCOMPARE(line->pen().style(), Qt::DashLine);
                const double share = share_in_colour(shot, ax, line);
                QVERIFY2(share >= 0.5, qPrintable(QString("tab %1, %2: %3").arg(tab).arg(line->name()).arg(share)));
            }
            QVERIFY2(comparisons > 0, qPrintable(QString("tab %1").arg(tab)));

            // The comparison's flowering: a cyan line across the axes.
            for (const auto& vline : ax.vlines()) {
                if (vline.label.rfind("Comparison Flowering", 0) != 0) continue;
                marker_expected = true;
                const QRect area = ax.axis_rect()->rect();
                const double x = pixel_of(ax, vline.x, 0).x();
                // Cyan at 0.7 over the band or the run's own flowering line.
                const auto cyan_ish = [](const QColor& c) { return c.red() < 120 && c.green() > 170 && c.blue() > 190; };
                int cyan = 0, rows = 0;
                for (int y = area.top() + 2; y < area.bottom() - 2; y += 2, ++rows) {
                    bool hit = false;
                    for (double dx = -1.5; dx <= 1.5 && !hit; dx += 0.5) hit = cyan_ish(shot.at(QPointF(x + dx, y)));
                    cyan += hit;
                }
                // Dashed: about half of the rows.
                QVERIFY2(cyan > rows / 4, qPrintable(QString("tab %1: %2 of %3, %4").arg(tab).arg(cyan).arg(rows)
                                                         .arg(shot.at(QPointF(x, area.center().y())).name())));
                marker_seen = true;
            }
        }
        // The run flowers within its length, so the comparison (the same
        // run) carries the marker.
        const double flowering_day = sylvara::mvc::PlotterPySide::_development_day(
            static_cast<double>(run->development_results.flowering_timestep), run->steps_per_day);
        if (flowering_day > 0 && flowering_day < static_cast<double>(run->simulation_days.value_or(0))) {
            QVERIFY(marker_expected && marker_seen);
        }
        qInfo("flowering on day %.1f; comparison marker %s", flowering_day, marker_seen ? "drawn" : "not drawn");
        window.close();
    }
};

QTEST_MAIN(TestFileWorkScreenshots)
#include "test_file_work_screenshots.moc"
