// The view and its window (offscreen): the single instance, the worker, the
// checks of a run's inputs, a run's start on the pool, the displays of its
// outcomes with their window states, coalesced progress, closing during a
// run, and the main window's layout, About box and help page.

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "src/mvc/view/worker.h"
#include "tests/src/mvc/fake_user_dialogs.h"

namespace fs = std::filesystem;
using sylvara::SylvaraResults;
using sylvara::mvc::InputBarFrame;
using sylvara::mvc::SylvaraError;
using sylvara::mvc::SylvaraInputs;
using sylvara::mvc::SylvaraView;

namespace {

// The folders the panel lists, set before the settings are first read.
fs::path weather_dir() { return fs::temp_directory_path() / ("torvalin_view_weather_" + std::to_string(::getpid())); }
// The process id in the name keeps test processes running at the same time in separate folders, so
// one cannot delete the other's files. main() creates this folder, passes it on in
// RESULTS_UPLOAD_DIR and removes it at the end.
fs::path results_dir() { return fs::temp_directory_path() / ("torvalin_view_results_" + std::to_string(::getpid())); }

// Records the runs it is asked for; a blocking run waits until it is asked
// to stop.
class FakeController : public sylvara::mvc::SylvaraViewController {
public:
    // Runs on a pool thread when started from the panel, while the test reads the outcome on the
    // GUI thread, so everything is recorded under the mutex.
    void run_simulation(const SylvaraInputs& inputs) override {
        std::unique_lock lock(mutex);
        runs.push_back(inputs);
        // The application object lives in the GUI thread, so comparing its thread with the current
        // one tells whether the run blocked the window's own thread.
        on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Waiting releases the mutex, so run_count() and stop_simulation() can still be called
        // from the GUI thread. The condition is checked before the first wait, so a stop that
        // arrives early is not lost. The flag is not reset: after one stop, later runs of the same
        // controller return at once.
        if (block) stopped.wait(lock, [this] { return stop_requested; });
    }
    bool export_results(const std::string&) override { return false; }
    bool compare_with_loaded_results(const std::string&) override { return false; }
    // Called from the test or through the view to release a blocked run. The flag is set under the
    // mutex, so a run about to wait either sees it or gets the notification.
    void stop_simulation() override {
        std::lock_guard lock(mutex);
        stop_requested = true;
        stopped.notify_all();
    }
    // Locked because the tests poll it while a pool thread may be appending to the list.
    std::size_t run_count() {
        std::lock_guard lock(mutex);
        return runs.size();
    }

    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<SylvaraInputs> runs;
    // Set by a test before it starts a run, so that the run stays active long enough to be
    // observed.
    bool block = false;
    bool stop_requested = false;
    // Starts as true, so the check for a pool thread passes only after a run has really recorded
    // its thread.
    bool on_gui_thread = true;
};

// A view with a scripted dialogs service.
struct Fixture {
    // The scope takes ownership of the dialogs, while the tests keep using them through the
    // reference. Members are initialized in declaration order: the pointer must be declared before
    // the scope that takes it, and the view is built in the body, once the scripted dialogs are in
    // place.
    Fixture() : scope(std::unique_ptr<sylvara::mvc::UserDialogs>(dialogs_owned)) {
        int argc = 0;
        view = std::make_unique<SylvaraView>(controller, argc, nullptr);
    }
    // The view goes first, while the controller and the dialogs it works with still exist. This
    // also frees the single instance, so that the next fixture can build its own view.
    ~Fixture() { view.reset(); }
    InputBarFrame& panel() { return *view->window->input_bar_frame; }
    FakeUserDialogs* dialogs_owned = new FakeUserDialogs;
    FakeUserDialogs& dialogs = *dialogs_owned;
    sylvara::mvc::ScopedUserDialogs scope;
    FakeController controller;
    std::unique_ptr<SylvaraView> view;
};

// Everything written to standard output while `work` runs.
std::string stdout_of(const std::function<void()>& work) {
    // Swaps the buffer of std::cout for a string buffer and puts the old one back afterwards. Only
    // text written through std::cout is caught, not text written with printf.
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    work();
    std::cout.rdbuf(previous);
    return captured.str();
}

// A record of 5 days with 2 steps each, so 10 steps in every series. Values grow with the step: at
// step 0 v is 1 and the leaf area 10, at step 9 v is 10 and the leaf area 100.
SylvaraResults small_record() {
    SylvaraResults r;
    r.steps_per_day = 2;
    r.simulation_days = 5;
    r.simulation_end = 10;
    for (std::int64_t i = 0; i < 10; ++i) {
        const double v = 1.0 + static_cast<double>(i);
        r.total_leaf_area.push_back(10 * v);
        r.total_leaf_mass.push_back(0.1 * v);
        r.root_mass.push_back(0.05 * v);
        // The two biomass series are keyed by step, unlike the plain lists, so the keys 0 to 9
        // must match the list positions.
        r.above_ground_biomass.insert_or_assign(i, 0.2 * v);
        r.below_ground_biomass.insert_or_assign(i, 0.07 * v);
        for (auto* series : {&r.ABA, &r.JA, &r.SA, &r.ET, &r.pathogen_concentration, &r.pathogen_effect,
                             &r.soil_water_fraction})
            series->push_back(0.001 * v);
    }
    r.development_results.emergence_timestep = 24;
    r.development_results.flowering_timestep = 96;
    r.microorganism_biomass = {};
    return r;
}

// The curves on the leaf area canvas stand in for the whole set of figures: zero means the tabs
// were cleared, more than zero that results are drawn.
int graph_count(const sylvara::mvc::SylvaraWindow& window) {
    return window.tab_widget->get_total_leaf_area_canvas()->graphCount();
}

}  // namespace

// Qt Test calls each private slot as one test. Since only one view may exist at a time, every test
// that needs one builds its own Fixture and lets it go before the next test starts.
class TestSylvaraView : public QObject {
    Q_OBJECT

private slots:
    void the_view_exists_once_and_is_found_while_it_is_built() {
        QVERIFY(SylvaraView::get_instance() == nullptr);
        try {
            sylvara::mvc::get_view_instance();
            QFAIL("no view yet, but one was found");
        } catch (const platform::ValueError& e) {
            // The text is compared in full, so the wording thrown by get_view_instance() must stay
            // exactly as it is here.
            QCOMPARE(std::string(e.what()), std::string("The MorvexViewPySide instance has not been created yet."));
        }
        // A panel needs the view to wire its buttons.
        QVERIFY_THROWS_EXCEPTION(platform::ValueError, InputBarFrame());
        {
            Fixture f;
            QCOMPARE(&sylvara::mvc::get_view_instance(), f.view.get());
            // The panel built inside the view's construction is wired to it.
            QTest::mouseClick(f.panel().simulation_button, Qt::LeftButton);
            // The click only hands the run to the pool, so the count is polled until the worker
            // has reached the controller.
            QTRY_COMPARE(f.controller.run_count(), std::size_t{1});
            int argc = 0;
            FakeController other;
            QVERIFY_THROWS_EXCEPTION(platform::Error, SylvaraView(other, argc, nullptr));
            // The refused second construction must leave the registered view alone and not clear
            // or replace it.
            QCOMPARE(SylvaraView::get_instance(), f.view.get());
        }
        QVERIFY(SylvaraView::get_instance() == nullptr);
    }

    void a_worker_calls_its_operation_and_reports_what_escapes() {
        std::vector<std::string> seen;
        // The arguments are stored with the worker and handed to the operation at run(): 7 and "x"
        // give "7x". The returned 42 is ignored.
        sylvara::mvc::Worker worker(
            [&seen](int a, const std::string& b) {
                seen.push_back(std::to_string(a) + b);
                return 42;
            },
            7, std::string("x"));
        // Called directly, without a pool, so the effects can be checked on the next line without
        // waiting.
        worker.run();
        QCOMPARE(seen, std::vector<std::string>{"7x"});

        std::vector<SylvaraError> reported;
        sylvara::mvc::Worker failing([] { throw platform::ValueError("no weather"); });
        failing.error = [&reported](const SylvaraError& e) { reported.push_back(e); };
        failing.run();
        QCOMPARE(reported.size(), std::size_t{1});
        // The kind is the bare name of the exception type, without its namespace.
        QCOMPARE(reported[0].kind, std::string("ValueError"));
        QCOMPARE(reported[0].message, std::string("no weather"));
        // An int is not derived from std::exception, so this covers the case where there is no
        // message to read. The exception must not leave run(), or the test would end here.
        sylvara::mvc::Worker silent([] { throw 3; });
        silent.run();  // no reporter: written to standard error only
    }

    // Each row sets the panel's hidden and shown fields; only the first
    // failing check's message is shown, and the record is printed each call.
    void the_checks_of_a_runs_inputs_in_their_order() {
        struct Case {
            const char* name;
            std::function<void(InputBarFrame&)> set;
            const char* message;  // "" when the inputs pass
        };
        // An item is added before it is selected, because setCurrentText() on a list that cannot
        // be edited only picks an existing entry. An empty text stands for no agent.
        const auto agents = [](InputBarFrame& p, const char* biotic, const char* priming) {
            p.biotic_agent_select->addItem(biotic);
            p.biotic_agent_select->setCurrentText(biotic);
            p.priming_agent_select->addItem(priming);
            p.priming_agent_select->setCurrentText(priming);
        };
        // Adds rows until row i exists, then fills it. An empty day or quantity leaves that half
        // of the row blank.
        const auto row = [](InputBarFrame& p, std::size_t i, const char* day, const char* qty) {
            while (p.priming_events.size() <= i) p.add_priming_event();
            p.priming_events[i].day_input->setText(day);
            p.priming_events[i].qty_input->setText(qty);
        };
        const char* duration = "Please enter a simulation time between 0 and 4000";
        // The panel starts with a duration of 70 days, which the cases below rely on unless they
        // set their own. Several break two rules at once or sit exactly on a limit, to fix the
        // order of the checks and which ends of a range are included.
        const Case cases[] = {
            {"defaults pass", [](InputBarFrame&) {}, ""},
            {"no weather and no duration",
             [](InputBarFrame& p) {
                 // The weather file and the duration are both missing, and the expected message
                 // names the file: that check comes first.
                 p.weather_file_select->clear();
                 p.simulation_time_input->setText("");
             },
             "Please select a weather file."},
            {"duration 0", [](InputBarFrame& p) { p.simulation_time_input->setText("0"); }, duration},
            {"duration empty", [](InputBarFrame& p) { p.simulation_time_input->setText(""); }, duration},
            {"duration 4001", [](InputBarFrame& p) { p.simulation_time_input->setText("4001"); }, duration},
            {"duration past the integers",
             [](InputBarFrame& p) { p.simulation_time_input->setText("99999999999999999999999"); }, duration},
            {"duration 4000", [](InputBarFrame& p) { p.simulation_time_input->setText("4000"); }, ""},
            {"agent, no infection day", [&](InputBarFrame& p) { agents(p, "A", ""); },
             "Please enter an infection time for the selected biotic agent."},
            {"agent, infection day 0",
             [&](InputBarFrame& p) {
                 agents(p, "A", "");
                 // Day 0 is read as a value, but with an agent selected it is refused with the
                 // same message as an empty field.
                 p.infection_time_input->setText("0");
             },
             "Please enter an infection time for the selected biotic agent."},
            {"infection on the last day",
             [&](InputBarFrame& p) {
                 agents(p, "A", "");
                 // Day 70 of a 70-day run is still accepted, so the upper limit is inclusive.
                 p.infection_time_input->setText("70");
             },
             ""},
            {"infection after the run",
             [&](InputBarFrame& p) {
                 agents(p, "A", "");
                 // A comma is read as the decimal sign: this is 70.5, just past the 70 days of the
                 // run.
                 p.infection_time_input->setText("70,5");
             },
             "Infection time must be between 0 and simulation time."},
            {"priming, a row with its day only",
             [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 // With no complete row at all, the message asks for a first event. The message
                 // about half-filled rows appears only once another row is complete, as in the
                 // next case.
                 row(p, 0, "2", "");
             },
             "Please enter at least one priming event (day and quantity) for the selected priming agent."},
            {"priming, a half-filled second row",
             [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 row(p, 0, "2", "1");
                 row(p, 1, "", "1");
             },
             "All priming event rows must have both day and quantity filled."},
            {"priming, days 2 and 2,0",
             [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 row(p, 0, "2", "1");
                 // Days are compared as numbers and not as text: "2" and "2,0" are both 2.0,
                 // whatever their quantities.
                 row(p, 1, "2,0", "3");
             },
             "Priming events cannot have duplicate days."},
            {"priming after the run",
             [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 row(p, 0, "0", "1");
                 // Day 0 in the first row is fine, so the message must name the 75 of the second
                 // row. The day is printed as a decimal, the duration as a whole number.
                 row(p, 1, "75", "1");
             },
             "Priming day (75.0) must be between 0 and simulation time (70 days)."},
            {"priming on days 0 and 70", [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 // Both ends of the run, day 0 and day 70, are allowed for priming.
                 row(p, 0, "0", "1");
                 row(p, 1, "70", "1");
             },
             ""},
            {"priming on the infection day",
             [&](InputBarFrame& p) {
                 agents(p, "A", "P");
                 p.infection_time_input->setText("10");
                 row(p, 0, "4", "1");
                 // Day 4 comes before the infection on day 10 and passes. Day 10 equals it and is
                 // refused, as priming must come strictly earlier.
                 row(p, 1, "10", "1");
             },
             "Priming day (10.0) must be less than infection day (10.0)."},
            {"priming after an infection day of no agent",
             [&](InputBarFrame& p) {
                 agents(p, "", "P");
                 // Day 10 comes after the infection day 5, yet the inputs pass: without a biotic
                 // agent the infection day is not compared with the priming days.
                 p.infection_time_input->setText("5");
                 row(p, 0, "10", "1");
             },
             ""},
            {"water stress past the run",
             [](InputBarFrame& p) {
                 p.water_stress_checkbox->setChecked(true);
                 p.water_stress_start_day_input->setText("10");
                 // One day past the 70 of the run. Here the message prints both numbers as
                 // decimals.
                 p.water_stress_end_day_input->setText("71");
             },
             "Water stress end day (71.0) exceeds simulation duration (70.0 days)."},
        };
        for (const Case& c : cases) {
            // A new view for each case, so that neither fields nor recorded boxes carry over from
            // the one before.
            Fixture f;
            c.set(f.panel());
            const SylvaraInputs inputs = f.view->window->get_inputs();
            bool valid = false;
            const std::string printed = stdout_of([&] { valid = f.view->inputs_are_valid(inputs); });
            // The printed record is expected for refused inputs too, followed by exactly one line
            // end.
            QVERIFY2(printed == inputs.str() + "\n", c.name);
            const bool should_pass = std::string(c.message).empty();
            QVERIFY2(valid == should_pass, c.name);
            // One box at most, even where several rules are broken: checking stops at the first
            // failure.
            QVERIFY2(f.dialogs.calls.size() == (should_pass ? 0u : 1u), c.name);
            if (!should_pass) {
                QVERIFY2(f.dialogs.calls[0].kind == "critical" && f.dialogs.calls[0].title == "Oh dear!", c.name);
                QVERIFY2(f.dialogs.calls[0].text == QString(c.message), qPrintable(QString(c.name) + ": " +
                                                                                 f.dialogs.calls[0].text));
            }
        }
    }

    // Follows the start button through three clicks on the same view: accepted inputs, refused
    // inputs, and inputs that cannot be read. The run count must stay at 1 after the first.
    void start_runs_one_worker_only_for_inputs_that_pass() {
        Fixture f;
        // The run is held open so that the thread count and the disabled buttons can be checked
        // while it is still active.
        f.controller.block = true;
        QTest::mouseClick(f.panel().simulation_button, Qt::LeftButton);
        QTRY_COMPARE(f.controller.run_count(), std::size_t{1});
        QCOMPARE(f.view->threadpool->activeThreadCount(), 1);
        QVERIFY(!f.controller.on_gui_thread);
        QCOMPARE(f.controller.runs[0].simulation_time, std::int64_t{70});
        QCOMPARE(f.controller.runs[0].weather_file, std::string("North.xlsx"));
        QVERIFY(!f.panel().simulation_button->isEnabled());
        QVERIFY(!f.panel().export_button->isEnabled());
        QCOMPARE(f.panel().progress_bar_label->text(), QString("Starting simulation..."));
        QVERIFY(f.panel().progress_bar->isVisibleTo(&f.panel()));
        f.controller.stop_simulation();
        // Waits until the worker has left the pool, otherwise the later check for 0 active threads
        // could still count this run.
        f.view->threadpool->waitForDone();

        // Refused inputs start nothing and leave the failed state.
        f.panel().set_input_bar_for_simulation_end();
        f.panel().simulation_time_input->setText("0");
        QTest::mouseClick(f.panel().simulation_button, Qt::LeftButton);
        QCOMPARE(f.view->threadpool->activeThreadCount(), 0);
        QCOMPARE(f.controller.run_count(), std::size_t{1});
        // The single box is the refusal of duration 0. The total is still 1 after the third click,
        // which shows that the unreadable input added none.
        QCOMPARE(f.dialogs.count("critical"), 1);
        QVERIFY(f.panel().simulation_button->isEnabled());
        QVERIFY(!f.panel().export_button->isEnabled());

        // Inputs that cannot be read: nothing starts and no box is shown.
        f.panel().simulation_time_input->setText("10");
        // A lone point is not a number, so reading the panel throws before the checks of the
        // inputs are reached.
        f.panel().infection_time_input->setText(".");
        QTest::mouseClick(f.panel().simulation_button, Qt::LeftButton);
        QCOMPARE(f.controller.run_count(), std::size_t{1});
        QCOMPARE(f.dialogs.calls.size(), std::size_t{1});
    }

    void outcomes_set_the_window_state_before_their_box() {
        Fixture f;
        sylvara::mvc::SylvaraWindow& window = *f.view->window;
        InputBarFrame& panel = f.panel();
        // One shared, read-only record serves the whole test, and at the end stands in for both
        // sides of a comparison.
        const auto record = std::make_shared<const SylvaraResults>(small_record());

        // Starting from the running state makes the later checks meaningful: the buttons are
        // disabled and the progress bar is shown until display_success() changes them back.
        window.set_window_for_simulation_start();
        f.view->display_results(record, nullptr);
        QVERIFY(graph_count(window) > 0);
        f.view->display_success("Simulation completed successfully.");
        QCOMPARE(f.dialogs.calls.back().kind, QString("information"));
        QCOMPARE(f.dialogs.calls.back().title, QString("Finished"));
        QCOMPARE(f.dialogs.calls.back().text, QString("Simulation completed successfully."));
        QVERIFY(panel.simulation_button->isEnabled() && panel.export_button->isEnabled() &&
                panel.compare_button->isEnabled());
        QVERIFY(!panel.progress_bar->isVisibleTo(&panel));
        QVERIFY(graph_count(window) > 0);  // the end state keeps the figures

        // A warning changes nothing of the state.
        f.view->display_warning("Please select a comparison file.");
        QCOMPARE(f.dialogs.calls.back().kind, QString("warning"));
        QCOMPARE(f.dialogs.calls.back().title, QString("Warning"));
        QVERIFY(panel.export_button->isEnabled());
        QVERIFY(graph_count(window) > 0);

        // An error while no run goes clears the tabs and disables export.
        window.tab_widget->setCurrentIndex(3);
        f.view->display_error({"FileNotFoundError", "Comparison file not found: a.xlsx"});
        QCOMPARE(f.dialogs.calls.back().kind, QString("critical"));
        QCOMPARE(f.dialogs.calls.back().title, QString("Oh dear!"));
        QCOMPARE(f.dialogs.calls.back().text, QString("Comparison file not found: a.xlsx"));
        QCOMPARE(graph_count(window), 0);
        // The test had moved to tab 3, so index 0 shows that the error went back to the first tab.
        QCOMPARE(window.tab_widget->currentIndex(), 0);
        QVERIFY(panel.simulation_button->isEnabled());
        QVERIFY(!panel.export_button->isEnabled() && !panel.compare_button->isEnabled());

        // A comparison draws both records.
        f.view->display_results(record, record);
        // Both records have the same series, so each curve appears twice and the count must be
        // even. The next line rules out zero, which is even as well.
        QCOMPARE(graph_count(window) % 2, 0);
        QVERIFY(graph_count(window) > 0);
    }

    // Reports are not shown at once but when the event loop next runs. The test queues several
    // without letting it run, then checks that only the last shows and that the end of a run
    // cancels what is pending.
    void progress_shows_the_latest_report_and_never_after_the_end() {
        Fixture f;
        InputBarFrame& panel = f.panel();
        f.view->window->set_window_for_simulation_start();
        f.view->display_progress("Day 1", 10);
        f.view->display_progress("Day 2", 20, "#FFC0CB");
        f.view->display_progress("Day 3", 30, "#FFC0CB");
        QCOMPARE(panel.progress_bar->value(), 0);  // nothing before the loop runs
        // One pass of the loop is enough for all three reports: the bar goes straight to day 3 and
        // 30.
        QCoreApplication::processEvents();
        QCOMPARE(panel.progress_bar_label->text(), QString("Day 3"));
        QCOMPARE(panel.progress_bar->value(), 30);
        QVERIFY(panel.progress_bar->styleSheet().contains("background-color: #FFC0CB;"));

        // Given without a colour, so the bar must return to the default and not keep the pink of
        // the report before.
        f.view->display_progress("Day 4", 40);
        QCoreApplication::processEvents();
        QVERIFY(panel.progress_bar->styleSheet().contains("background-color: #009E60;"));

        // A report still pending when the run ends is dropped.
        for (const auto& end : std::vector<std::function<void()>>{
                 [&] { f.view->display_success("Simulation completed successfully."); },
                 [&] { f.view->display_error({"ValueError", "failed"}); },
                 [&] {
                     f.view->display_results(std::make_shared<const SylvaraResults>(small_record()), nullptr);
                     f.view->window->set_window_for_simulation_end();
                 }}) {
            f.view->window->set_window_for_simulation_start();
            // Left pending on purpose: end() runs before the event loop does, so the report would
            // be delivered by processEvents() if ending the run did not drop it.
            f.view->display_progress("Day 9", 90);
            end();
            QCoreApplication::processEvents();
            QVERIFY(!panel.progress_bar->isVisibleTo(&panel));
            QCOMPARE(panel.progress_bar_label->text(), QString(""));
            // The label and the value are back to their empty state, so the next run does not open
            // with figures of this one.
            QCOMPARE(panel.progress_bar->value(), 0);
        }
    }

    // The worker blocks until it is told to stop, so if closing the window did not call
    // stop_simulation(), waiting for the pool would not end.
    void closing_during_a_run_stops_it_and_waits() {
        Fixture f;
        f.controller.block = true;
        QTest::mouseClick(f.panel().simulation_button, Qt::LeftButton);
        QTRY_COMPARE(f.controller.run_count(), std::size_t{1});
        // The close has to happen inside the event loop, so it is scheduled here and fires 50 ms
        // after start_loop() begins processing events.
        QTimer::singleShot(50, f.view->window.get(), [&f] { f.view->window->close(); });
        f.view->start_loop();
        QVERIFY(f.controller.stop_requested);
        // No worker may be left once the loop has returned, because the fixture is about to
        // destroy the view and the controller it uses.
        QCOMPARE(f.view->threadpool->activeThreadCount(), 0);
        QVERIFY(f.dialogs.calls.empty());
    }

    void the_window_layout_and_its_services() {
        Fixture f;
        sylvara::mvc::SylvaraWindow& window = *f.view->window;
        QCOMPARE(window.windowTitle(), QString("Torvalin"));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QCOMPARE(window.toolBarArea(window.input_tool_bar), Qt::LeftToolBarArea);
        QCOMPARE(window.input_tool_bar->windowTitle(), QString("Input Tool Bar"));
        QVERIFY(!window.input_tool_bar->isMovable());
        QCOMPARE(window.input_tool_bar->minimumWidth(), 420);
        QCOMPARE(window.input_tool_bar->maximumWidth(), 600);
        QCOMPARE(window.input_tool_bar->widgetForAction(window.input_bar_action), window.input_bar_frame);
        QVERIFY(window.input_bar_frame->isVisibleTo(&window));
        QCOMPARE(window.centralWidget(), window.central_widget);
        QCOMPARE(window.central_layout->contentsMargins(), QMargins(1, 1, 1, 0));
        // Filled in by getItemPosition(). The starting values differ from the expected 0, 0, 1, 2,
        // so an item that was not found would fail the comparison.
        int row = -1, column = -1, row_span = 0, column_span = 0;
        window.central_layout->getItemPosition(window.central_layout->indexOf(window.tab_widget), &row, &column,
                                               &row_span, &column_span);
        QCOMPARE(QList<int>({row, column, row_span, column_span}), QList<int>({0, 0, 1, 2}));
        QCOMPARE(window.central_layout->count(), 1);
        QCOMPARE(window.results_tab_widget(), window.tab_widget);

        window.show_about_dialog();
        QCOMPARE(f.dialogs.calls.back().kind, QString("about"));
        QCOMPARE(f.dialogs.calls.back().title, QString("About"));
        QCOMPARE(f.dialogs.calls.back().text, QString("Torvalin : Version 1.4.0"));

        window.open_help();
        QCOMPARE(f.dialogs.opened.size(), std::size_t{1});
        // The help page is looked up from the program folder and not from the current directory.
        const fs::path page = platform::program_folder() / "site" / "index.html";
        QCOMPARE(f.dialogs.opened[0], QUrl::fromLocalFile(QString::fromStdString(page.string())));
        // The one call is the About box shown above.
        QCOMPARE(f.dialogs.calls.size(), std::size_t{1});  // no box of the window's own

        // The bundled configuration names the regulatory networks: both
        // agent lists are filled, an empty item first.
        QVERIFY(window.input_bar_frame->biotic_agent_select->count() > 1);
        QCOMPARE(window.input_bar_frame->biotic_agent_select->currentText(), QString());
    }

    // Pairs each state with whether it keeps the results. Keeping means both that the curves stay
    // and that the chosen tab stays; otherwise the curves go and the first tab is shown.
    void the_run_states_of_the_window() {
        Fixture f;
        sylvara::mvc::SylvaraWindow& window = *f.view->window;
        const SylvaraResults record = small_record();
        for (const auto& [state, keeps] : std::vector<std::pair<std::function<void()>, bool>>{
                 {[&] { window.set_window_for_simulation_start(); }, false},
                 {[&] { window.set_window_for_simulation_end(); }, true},
                 {[&] { window.set_window_for_simulation_error(); }, false}}) {
            f.view->plotter->plot_results(record);
            // A tab other than the first, so that a reset to 0 can be told from a tab left alone.
            // The figures are also drawn anew for each state, since the one before may have
            // cleared them.
            window.tab_widget->setCurrentIndex(2);
            state();
            QCOMPARE(graph_count(window) > 0, keeps);
            QCOMPARE(window.tab_widget->currentIndex(), keeps ? 2 : 0);
        }
    }

    void the_window_opens_without_the_master_configuration() {
        // The configuration path is relative, so moving to an empty folder hides the file. The old
        // directory is restored afterwards, as later tests need the configuration again.
        const QString here = QDir::currentPath();
        const fs::path empty = fs::temp_directory_path() / ("torvalin_view_empty_" + std::to_string(::getpid()));
        fs::create_directories(empty);
        QDir::setCurrent(QString::fromStdString(empty.string()));
        {
            Fixture f;
            // Without the configuration the lists stay completely empty, lacking even the blank
            // first item, but the window must still open.
            QCOMPARE(f.panel().biotic_agent_select->count(), 0);
            QCOMPARE(f.panel().priming_agent_select->count(), 0);
            QVERIFY(f.view->window->isVisible());
        }
        QDir::setCurrent(here);
        fs::remove_all(empty);
    }

    void the_window_reads_the_panel_into_a_record() {
        Fixture f;
        const sylvara::mvc::SylvaraWindow& window = *f.view->window;
        InputBarFrame& panel = f.panel();
        const SylvaraInputs fresh = window.get_inputs();
        QCOMPARE(fresh.simulation_time, std::int64_t{70});
        QVERIFY(!fresh.infection_time.has_value());
        QVERIFY(fresh.priming_events.empty());
        QVERIFY(!fresh.water_stress_start_day && !fresh.water_stress_end_day);
        // Joined, the two names are empty only if both are, which covers both lists in one check.
        QCOMPARE(fresh.biotic_agent + fresh.priming_agent, std::string());
        QCOMPARE(fresh.soil_treatment, std::string("greenhouse"));
        QVERIFY(!fresh.water_stress_enabled && !fresh.water_balance_enabled && !fresh.generate_rsa &&
                !fresh.run_without_microbiota);
        QCOMPARE(fresh.config_file, std::string("data/Zazed_Ezez/simulation_config_GUI.yaml"));

        // Entered in days and stored in hours, with a comma as the decimal sign: 1.5 * 24 = 36.
        panel.infection_time_input->setText("1,5");
        QCOMPARE(window.get_inputs().infection_time, std::optional<double>(36.0));
        // A typed 0 is a value of its own and differs from the empty field, which gives no value
        // at all.
        panel.infection_time_input->setText("0");
        QCOMPARE(window.get_inputs().infection_time, std::optional<double>(0.0));
        panel.simulation_time_input->setText("007");
        QCOMPARE(window.get_inputs().simulation_time, std::int64_t{7});
        // An empty duration becomes 0 without an error. It is refused later, by the check of the
        // range.
        panel.simulation_time_input->setText("");
        QCOMPARE(window.get_inputs().simulation_time, std::int64_t{0});
        panel.no_microbiota_checkbox->setChecked(true);
        // A trailing point is accepted. Unlike the infection time, this day stays in days: 5.0 and
        // not 120.
        panel.water_stress_end_day_input->setText("5.");
        const SylvaraInputs ticked = window.get_inputs();
        QVERIFY(ticked.run_without_microbiota);
        QCOMPARE(ticked.water_stress_end_day, std::optional<double>(5.0));

        panel.priming_events[0].day_input->setText("2");
        panel.priming_events[0].qty_input->setText("10");
        panel.add_priming_event();
        panel.priming_events[1].day_input->setText("3,5");
        panel.priming_events[1].qty_input->setText("4");
        panel.add_priming_event();
        // A row with a day but no quantity is left out of the record, so only two events are
        // expected.
        panel.priming_events[2].day_input->setText("9");
        // Days become hours, 2 * 24 = 48 and 3.5 * 24 = 84, while the quantities stay as typed.
        const std::vector<SylvaraInputs::PrimingEvent> hours{{48.0, 10.0}, {84.0, 4.0}};
        QVERIFY(window.get_inputs().priming_events == hours);

        // Either sign alone holds no digit, so reading throws instead of giving 0 or no value.
        for (const char* text : {".", ","}) {
            panel.water_stress_start_day_input->setText(text);
            QVERIFY_THROWS_EXCEPTION(platform::ValueError, window.get_inputs());
        }
    }
};

// Sets up the folders and the environment before any view exists, because the panel's settings are
// read from there. The result of the tests is the exit code.
int main(int argc, char** argv) {
    fs::create_directories(weather_dir());
    fs::create_directories(results_dir());
    // An empty file is enough: the panel lists it by name and the fake controller does not open
    // it. It gives the panel a weather file to select, which the cases with passing inputs need.
    std::ofstream(weather_dir() / "North.xlsx") << "";
    qputenv("WEATHER_UPLOAD_DIR", QByteArray::fromStdString(weather_dir().string()));
    qputenv("RESULTS_UPLOAD_DIR", QByteArray::fromStdString(results_dir().string()));
    int rc = 0;
    {
        // The inner block ends the application before the folders are removed.
        QApplication app(argc, argv);
        TestSylvaraView test;
        rc = QTest::qExec(&test, argc, argv);
    }
    fs::remove_all(weather_dir());
    fs::remove_all(results_dir());
    return rc;
}

#include "test_sylvara_view.moc"
