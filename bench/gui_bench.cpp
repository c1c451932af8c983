// How responsive the window stays while a run goes on a pool thread: the
// real controller and view run the bundled window configuration for 10
// days from a click on start, while a 10 ms timer beats on the GUI thread.
// Prints the largest gap between beats from the click until the run's
// results are sent (goal: at most 50 ms), the beats, the run's time and
// the drawing's. Run under Xvfb from anywhere:
//
//     xvfb-run -a -s "-screen 0 1600x1200x24" build/bin/gui_bench
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "tests/src/mvc/bundled_gui_data.h"
#include "tests/src/mvc/fake_user_dialogs.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const gui_test::BundledGuiData data("gui_bench");
    const fs::path work = data.root() / "work";
    fs::create_directories(work);
    fs::create_directory_symlink(data.root(), work / "data");
    fs::create_directory_symlink(fs::path(TORVALIN_SOURCE_DIR) / "static", work / "static");
    fs::current_path(work);

    auto owned = std::make_unique<FakeUserDialogs>();
    FakeUserDialogs& dialogs = *owned;
    sylvara::mvc::ScopedUserDialogs scope(std::move(owned));
    sylvara::mvc::SylvaraController controller([&](sylvara::mvc::SylvaraViewController& c) {
        return std::make_unique<sylvara::mvc::SylvaraView>(c, argc, argv);
    });
    std::ostringstream quiet;
    controller.model->out = &quiet;
    sylvara::mvc::SylvaraView& view = sylvara::mvc::get_view_instance();
    sylvara::mvc::InputBarFrame& panel = *view.window->input_bar_frame;
    view.window->showNormal();
    view.window->resize(1500, 950);
    if (!QTest::qWaitForWindowExposed(view.window.get())) std::cerr << "the window was not exposed\n";
    panel.simulation_time_input->setText("10");

    // The moment the run sends its results, on the pool thread.
    std::atomic<Clock::rep> results_at{0};
    QObject::connect(
        &controller, &sylvara::mvc::SylvaraController::results_handler, &controller,
        [&results_at] { results_at.store(Clock::now().time_since_epoch().count()); }, Qt::DirectConnection);

    std::vector<Clock::time_point> beats;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&beats] { beats.push_back(Clock::now()); });
    heartbeat.start(10);
    QTest::qWait(200);
    beats.clear();

    const Clock::time_point clicked = Clock::now();
    beats.push_back(clicked);
    QTest::mouseClick(panel.simulation_button, Qt::LeftButton);
    while (dialogs.count("information") + dialogs.count("critical") == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Clock::time_point finished = Clock::now();
    heartbeat.stop();
    if (dialogs.count("critical") > 0) {
        std::cerr << "the run failed: " << dialogs.calls.back().text.toStdString() << '\n';
        return 1;
    }

    const Clock::time_point results = Clock::time_point(Clock::duration(results_at.load()));
    double largest = 0;
    std::size_t counted = 0;
    for (std::size_t i = 1; i < beats.size() && beats[i - 1] < results; ++i) {
        largest = std::max(largest, ms(std::min(beats[i], results) - beats[i - 1]));
        ++counted;
    }
    std::cout << "largest_gap_ms " << largest << " (goal 50)\n"
              << "beats_until_results " << counted << '\n'
              << "run_ms " << ms(results - clicked) << '\n'
              << "results_to_finished_ms " << ms(finished - results) << '\n';
    fs::current_path(data.root().parent_path());
    return largest <= 50 ? 0 : 2;
}
