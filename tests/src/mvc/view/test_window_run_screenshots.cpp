// A run from the window on a real X server (Xvfb, xcb): the real
// controller, the bundled window configuration, 10 days typed into the
// panel and a click on start. The progress bar moves, the five tabs show
// the run's curves on screen, and "Finished" comes after the drawing.
// With TORVALIN_SCREENSHOT_DIR set the window is saved before, during and
// after the run.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <sstream>

#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "tests/src/mvc/bundled_gui_data.h"
#include "tests/src/mvc/fake_user_dialogs.h"

namespace fs = std::filesystem;
using sylvara::mvc::SylvaraController;
using sylvara::mvc::SylvaraView;

namespace {

// Notes how many curves the first tab held when "Finished" was shown.
class RunDialogs : public FakeUserDialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override {
        if (title == "Finished" && SylvaraView::get_instance())
            curves_at_finish = SylvaraView::get_instance()->window->tab_widget->get_total_leaf_area_canvas()->graphCount();
        FakeUserDialogs::information(parent, title, text);
    }
    int curves_at_finish = -1;
};

void save(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("TORVALIN_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(folder));
    widget->grab().save(QString::fromUtf8(folder) + "/" + name);
}

// Pixels of `image` close to `color`.
int pixels_of(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                     std::abs(c.blue() - color.blue()) < 40;
        }
    return n;
}

}  // namespace

class TestWindowRunScreenshots : public QObject {
    Q_OBJECT

private slots:
    void a_click_on_start_runs_the_window_configuration() {
        // The paths of the window's run are taken against the working
        // directory: a folder whose "data" is the bundled data's copy.
        const gui_test::BundledGuiData data("window_run");
        const fs::path work = data.root() / "work";
        fs::create_directories(work);
        fs::create_directory_symlink(data.root(), work / "data");
        fs::create_directory_symlink(fs::path(TORVALIN_SOURCE_DIR) / "static", work / "static");
        const QString here = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work.string()));

        auto owned = std::make_unique<RunDialogs>();
        RunDialogs& dialogs = *owned;
        sylvara::mvc::ScopedUserDialogs scope(std::move(owned));
        int argc = 0;
        SylvaraController controller([&argc](sylvara::mvc::SylvaraViewController& c) {
            return std::make_unique<SylvaraView>(c, argc, nullptr);
        });
        std::ostringstream quiet;
        controller.model->out = &quiet;
        SylvaraView& view = sylvara::mvc::get_view_instance();
        sylvara::mvc::SylvaraWindow& window = *view.window;
        sylvara::mvc::InputBarFrame& panel = *window.input_bar_frame;
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        // Without a window manager the maximised window keeps its own size.
        window.showNormal();
        window.resize(1500, 950);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(panel.weather_file_select->currentText(), QString("weather_field.xlsx"));

        panel.simulation_time_input->clear();
        QTest::keyClicks(panel.simulation_time_input, "10");
        QCOMPARE(panel.simulation_time_input->text(), QString("10"));
        QTest::qWait(100);
        save(&window, "before.png");

        int largest = 0;
        bool saved_during = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!panel.progress_bar->isVisible()) return;
            largest = std::max(largest, panel.progress_bar->value());
            if (!saved_during && panel.progress_bar->value() >= 30) {
                save(&window, "during.png");
                saved_during = true;
            }
        });
        watch.start(5);
        QTest::mouseClick(panel.simulation_button, Qt::LeftButton);
        QVERIFY(!panel.simulation_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.count("information") + dialogs.count("critical") > 0, 300000);
        watch.stop();
        QVERIFY2(dialogs.count("critical") == 0, qPrintable(dialogs.calls.back().text));
        QCOMPARE(dialogs.calls.back().title, QString("Finished"));
        QCOMPARE(dialogs.calls.back().text, QString("Simulation completed successfully."));
        QVERIFY(dialogs.curves_at_finish > 0);
        QVERIFY2(largest > 0, "the progress bar never moved");
        QVERIFY(!panel.progress_bar->isVisible());
        QVERIFY(panel.export_button->isEnabled() && panel.compare_button->isEnabled());

        // Each tab shows the run's curves on screen in their pen colour.
        sylvara::mvc::CustomTabWidget& tabs = *window.tab_widget;
        const std::vector<platform::canvas::FigureCanvas*> canvases{
            tabs.get_total_leaf_area_canvas(), tabs.get_total_leaf_mass_canvas(), tabs.get_root_mass_canvas(),
            tabs.get_above_below_ground_biomass_canvas(), tabs.get_microorganism_biomass_canvas()};
        for (int i = 0; i < tabs.count(); ++i) {
            tabs.setCurrentIndex(i);
            QTest::qWait(50);
            platform::canvas::FigureCanvas* canvas = canvases[static_cast<std::size_t>(i)];
            QVERIFY2(canvas->graphCount() > 0, qPrintable(tabs.tabText(i)));
            QCPGraph* curve = canvas->graph(0);
            QVERIFY2(curve->dataCount() > 1, qPrintable(tabs.tabText(i)));
            const QImage image = canvas->grab().toImage();
            QVERIFY2(pixels_of(image, curve->pen().color()) > 20, qPrintable(tabs.tabText(i)));
            save(&window, qPrintable(QString("after_tab_%1.png").arg(i)));
        }
        tabs.setCurrentIndex(0);
        QTest::qWait(50);
        save(&window, "after.png");
        QDir::setCurrent(here);
    }
};

QTEST_MAIN(TestWindowRunScreenshots)
#include "test_window_run_screenshots.moc"
