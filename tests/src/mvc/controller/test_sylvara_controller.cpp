// The controller: every outcome of the GUI model reaches the view through
// the five signals, in order and on the GUI thread; every failure becomes
// one error; a stopped run ends within a step.

#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/core/errors.h"
#include "src/mvc/controller/sylvara_controller.h"
#include "tests/src/mvc/bundled_gui_data.h"

namespace fs = std::filesystem;
using sylvara::mvc::ResultsPtr;
using sylvara::mvc::SylvaraController;
using sylvara::mvc::SylvaraError;
using sylvara::mvc::SylvaraInputs;

namespace {

// Records what reaches it, and on which thread.
class FakeView : public sylvara::mvc::SylvaraControllerView {
public:
    // One recorded view call. Fields a kind does not use keep their defaults, so start_loop needs
    // just its name.
    struct Call {
        Call(std::string what_in, QString text_in = {}, int progress_in = 0, ResultsPtr results_in = {},
             ResultsPtr comparison_in = {})
            : what(std::move(what_in)), text(std::move(text_in)), progress(progress_in),
              results(std::move(results_in)), comparison(std::move(comparison_in)) {}
        std::string what;
        QString text;
        int progress;
        ResultsPtr results, comparison;
    };
    // Returns at once instead of entering an event loop, so start_app() comes back to the test.
    void start_loop() override { calls.push_back(Call("start_loop")); }
    void display_success(const QString& message) override { record(Call("success", message)); }
    // The colour is appended to the text after a space, so one field holds both.
    void display_progress(const QString& message, int progress, const QString& color) override {
        record(Call("progress", message + " " + color, progress));
    }
    void display_warning(const QString& warning) override {
        // Recorded before the throw, so the failed display still shows up in calls.
        record(Call("warning", warning));
        if (warning == "throw") throw std::runtime_error("the warning box failed");
    }
    // The kind comes first in the text, so a test can recognise an error by its prefix.
    void display_error(const SylvaraError& error) override {
        record(Call("error", QString::fromStdString(error.kind + ": " + error.message)));
    }
    void display_results(const ResultsPtr& results, const ResultsPtr& comparison) override {
        record(Call("results", {}, 0, results, comparison));
    }
    // The sequence of kinds with each unbroken run of progress calls folded into one entry. Other
    // kinds keep their repeats: progress, progress, results, success gives progress, results,
    // success, while two errors in a row stay two.
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (out.empty() || out.back() != c.what || c.what != "progress") out.push_back(c.what);
        return out;
    }

    std::vector<Call> calls;
    // Once set it stays set, so one check at the end covers all recorded calls.
    bool off_gui_thread = false;

private:
    void record(Call call) {
        // The GUI thread is taken to be the one the application object lives in, so an application
        // must exist before anything is recorded.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) off_gui_thread = true;
        calls.push_back(std::move(call));
    }
};

// The controller owns the view; the raw pointer beside it is borrowed and dangles once the
// controller is reset.
struct Made {
    std::unique_ptr<SylvaraController> controller;
    FakeView* view;
};

Made make_controller() {
    FakeView* view = nullptr;
    // The factory runs inside the controller's constructor, so the captured reference to the local
    // is still valid and view is set before the return below. The raw pointer is taken before
    // ownership moves to the controller.
    auto controller = std::make_unique<SylvaraController>([&](sylvara::mvc::SylvaraViewController&) {
        auto made = std::make_unique<FakeView>();
        view = made.get();
        return made;
    });
    return {std::move(controller), view};
}

// The record carried by the i-th emission. The spy must already hold more than i entries, so
// callers check the count first.
SylvaraError error_of(const QSignalSpy& spy, int i = 0) { return spy.at(i).at(0).value<SylvaraError>(); }

// Runs `work` on a pool thread and waits for it, and then for the queued
// deliveries to the view.
void on_pool(const std::function<void()>& work) {
    // Signals emitted on the pool thread for the view wait in the GUI thread's event queue.
    // Waiting for the pool comes first so that they have all been posted; processEvents() then
    // delivers them. Without it the view would have seen nothing when the caller checks.
    QThreadPool pool;
    pool.start(work);
    pool.waitForDone();
    QCoreApplication::processEvents();
}

}  // namespace

// QtTest runs the private slots in the order they are declared. A failing QCOMPARE or QVERIFY
// returns from its slot, so later lines may rely on what earlier checks established.
class TestSylvaraController : public QObject {
    Q_OBJECT

private slots:
    void the_view_is_made_first_and_connected() {
        // Starts as true so that a factory that is never called cannot pass the check below.
        bool model_existed_when_view_made = true;
        SylvaraController* seen = nullptr;
        SylvaraController controller([&](sylvara::mvc::SylvaraViewController& c) {
            // The controller is still under construction here. Its address is compared with the
            // finished object afterwards, which also rules out a null result of the cast.
            seen = dynamic_cast<SylvaraController*>(&c);
            model_existed_when_view_made = seen && seen->model != nullptr;
            return std::make_unique<FakeView>();
        });
        QCOMPARE(seen, &controller);
        QVERIFY(!model_existed_when_view_made);
        QVERIFY(controller.model != nullptr);
        controller.start_app();
        QCOMPARE(static_cast<FakeView*>(controller.view.get())->calls.front().what, std::string("start_loop"));
    }

    void progress_without_a_colour_is_green() {
        Made m = make_controller();
        QSignalSpy progress(m.controller.get(), &SylvaraController::progress_handler);
        m.controller->update_view_status("Sowing", 5);
        m.controller->display_progress("Growing", 7);
        QCOMPARE(progress.count(), 2);
        // The arguments are message, percentage and colour; the first two emissions come from
        // different methods and must fall back to the same colour.
        QCOMPARE(progress.at(0), (QList<QVariant>{"Sowing", 5, "#009E60"}));
        QCOMPARE(progress.at(1), (QList<QVariant>{"Growing", 7, "#009E60"}));
        m.controller->update_view_status("Flowering", 50, "#FFC0CB");
        QCOMPARE(progress.at(2).at(2).toString(), QString("#FFC0CB"));
        // Emitted on the GUI thread, delivered before the call returns.
        QCOMPARE(m.view->calls.size(), std::size_t{3});
    }

    void nothing_to_export_or_compare_before_a_run() {
        Made m = make_controller();
        QSignalSpy errors(m.controller.get(), &SylvaraController::error_handler);
        QSignalSpy results(m.controller.get(), &SylvaraController::results_handler);
        const fs::path target = fs::temp_directory_path() / ("torvalin_export_" + std::to_string(::getpid()) + ".xlsx");
        // A file left from before would make the later check that nothing was written fail for the
        // wrong reason. The process id in the name keeps parallel runs apart.
        fs::remove(target);
        QVERIFY(!m.controller->export_results(target.string()));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(error_of(errors).kind, std::string("ValueError"));
        QCOMPARE(error_of(errors).message, std::string("No simulation results available to export."));
        QVERIFY(!fs::exists(target));

        // The workbook is not opened: a missing one would say so.
        QVERIFY(!m.controller->compare_with_loaded_results("no/such/workbook.xlsx"));
        // The spy is not cleared between the two calls, so the second error is at index 1.
        QCOMPARE(errors.count(), 2);
        QCOMPARE(error_of(errors, 1).message, std::string("No simulation results available for comparison."));
        QCOMPARE(results.count(), 0);
        QVERIFY(m.controller->get_current_results() == nullptr);
    }

    // Input the controller cannot use gives one error naming the file, and
    // nothing else.
    void bad_files_give_one_error_each() {
        const gui_test::BundledGuiData tree("bad_files");
        std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
        // Each list refers ten times to the one before it. a0 holds 10 scalars, a1 stands for 100,
        // and a8 for 10^9, all from nine short lines, so a loader that expands aliases in full
        // would run out of time or memory.
        for (int i = 1; i < 9; ++i) {
            bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
            for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
            bomb += "]\n";
        }
        // An entry with no text is never written to disk. It has to stay last, because the check
        // after the loop looks at the last error the view received.
        const struct {
            const char* name;
            std::string text;
        } masters[] = {{"not_yaml.yaml", "simulation: [1, 2\n"},
                       {"object_tag.yaml", "simulation: !!python/object/apply:os.system ['ls']\n"},
                       {"alias_bomb.yaml", bomb},
                       {"missing.yaml", ""}};
        Made m = make_controller();
        for (const auto& master : masters) {
            const fs::path path = tree.root() / master.name;
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the run reads it.
            if (!master.text.empty()) std::ofstream(path) << master.text;
            SylvaraInputs inputs(10, "", "");
            inputs.config_file = path.string();
            // Fresh spies for each file, so the counts start at zero every time round.
            QSignalSpy errors(m.controller.get(), &SylvaraController::error_handler);
            QSignalSpy results(m.controller.get(), &SylvaraController::results_handler);
            QSignalSpy success(m.controller.get(), &SylvaraController::success_handler);
            // Called on the GUI thread, so the view has its error when this returns and no events
            // need processing.
            m.controller->run_simulation(inputs);
            QCOMPARE(errors.count(), 1);
            QVERIFY2(error_of(errors).message.find(master.name) != std::string::npos, error_of(errors).message.c_str());
            QCOMPARE(results.count() + success.count(), 0);
        }
        QCOMPARE(static_cast<FakeView*>(m.view)->calls.back().text.left(17), QString("FileNotFoundError"));

        const fs::path not_a_workbook = tree.root() / "notes.xlsx";
        std::ofstream(not_a_workbook) << "plain text, no workbook";
        QSignalSpy errors(m.controller.get(), &SylvaraController::error_handler);
        QVERIFY(m.controller->load_comparison_results(not_a_workbook.string()) == nullptr);
        QCOMPARE(errors.count(), 1);
        QVERIFY2(error_of(errors).message.find("notes.xlsx") != std::string::npos, error_of(errors).message.c_str());
    }

    void errors_of_every_kind_become_records() {
        // A null message means that the wording is left open and must merely not be empty. The
        // last case throws an int, which has no what() to take a text from.
        const struct {
            std::exception_ptr error;
            const char* kind;
            const char* message;
        } cases[] = {
            {std::make_exception_ptr(platform::KeyError("'x': missing")), "KeyError", "'x': missing"},
            {std::make_exception_ptr(platform::CancelledError("stopped")), "CancelledError", "stopped"},
            {std::make_exception_ptr(std::runtime_error("plain")), "Error", "plain"},
            {std::make_exception_ptr(std::bad_alloc()), "MemoryError", nullptr},
            {std::make_exception_ptr(42), "Error", nullptr},
        };
        for (const auto& c : cases) {
            const SylvaraError record = sylvara::mvc::error_record(c.error);
            QCOMPARE(record.kind, std::string(c.kind));
            if (c.message) QCOMPARE(record.message, std::string(c.message));
            QVERIFY(!record.message.empty());
        }
        // A display that fails ends that display only.
        Made m = make_controller();
        // The view throws while handling this one. The exception must not come out of the call,
        // and the next warning must still arrive.
        m.controller->display_warning("throw");
        m.controller->display_warning("next");
        QCOMPARE(m.view->calls.back().text, QString("next"));
    }

    // A real run of the bundled window configuration on a thread pool, then
    // comparisons, then a run stopped inside its coupled days.
    void a_real_run_then_comparisons_then_a_stop() {
        // Declared before the controller, so the folder is removed after the controller has gone.
        const gui_test::BundledGuiData data("controller_run");
        Made m = make_controller();
        std::ostringstream quiet;
        m.controller->model->out = &quiet;
        SylvaraInputs inputs(10, "", "");
        inputs.config_file = data.config_file().string();

        QSignalSpy progress(m.controller.get(), &SylvaraController::progress_handler);
        QSignalSpy results(m.controller.get(), &SylvaraController::results_handler);
        QSignalSpy success(m.controller.get(), &SylvaraController::success_handler);
        QSignalSpy errors(m.controller.get(), &SylvaraController::error_handler);
        on_pool([&] { m.controller->run_simulation(inputs); });
        // The conditional keeps error_of from indexing an empty spy, as the description may be
        // evaluated even when the check holds.
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : error_of(errors).message.c_str());
        QVERIFY(progress.count() > 10);
        QCOMPARE(results.count(), 1);
        const ResultsPtr first = results.at(0).at(0).value<ResultsPtr>();
        QVERIFY(first != nullptr);
        QVERIFY(!first->microorganism_biomass.empty());
        // The second argument is the comparison, which a plain run leaves null.
        QVERIFY(results.at(0).at(1).value<ResultsPtr>() == nullptr);
        QCOMPARE(success.count(), 1);
        QCOMPARE(success.at(0).at(0).toString(), QString("Simulation completed successfully."));
        // The view got them queued on its own thread, progress first.
        QVERIFY(!m.view->off_gui_thread);
        QCOMPARE(m.view->kinds(), (std::vector<std::string>{"progress", "results", "success"}));
        QVERIFY(m.controller->get_current_results() == first);
        const fs::path snapshot = data.results_dir() / "simulation_data.pkl";
        QVERIFY(fs::exists(snapshot));
        // Kept to show later that the stopped run leaves the previous run's snapshot as it was.
        const std::string snapshot_bytes = gui_test::file_bytes(snapshot);

        // An unreadable workbook: one error and no results.
        const fs::path not_a_workbook = data.root() / "broken.xlsx";
        std::ofstream(not_a_workbook) << "no workbook";
        QVERIFY(!m.controller->compare_with_loaded_results(not_a_workbook.string()));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(results.count(), 1);
        // Cleared so that the single error expected at the end can only be that of the stopped
        // run.
        errors.clear();

        // The run's own workbook, exported and drawn beside it.
        const fs::path workbook = data.root() / "simulation_results.xlsx";
        QVERIFY(m.controller->export_results(workbook.string()));
        // Needs the export just before it. The current results come first in the signal and the
        // loaded ones second, as a separate object whose leaf area must have survived the round
        // trip.
        QVERIFY(m.controller->compare_with_loaded_results(workbook.string()));
        QCOMPARE(results.count(), 2);
        QVERIFY(results.at(1).at(0).value<ResultsPtr>() == first);
        const ResultsPtr loaded = results.at(1).at(1).value<ResultsPtr>();
        QVERIFY(loaded != nullptr && loaded != first);
        QCOMPARE(loaded->total_leaf_area, first->total_leaf_area);
        QVERIFY(m.controller->get_current_results() == first);

        // A stop asked for on the night step after the microbes' first day
        // (it runs that step's microbial day) ends the run at its next step.
        progress.clear();
        results.clear();
        success.clear();
        // Guards the locals below, which the two handlers change on whichever thread emits.
        std::mutex mutex;
        std::optional<std::int64_t> emergence;
        std::int64_t steps_seen = 0, reports_after_stop = 0;
        std::optional<std::chrono::steady_clock::time_point> asked;
        std::chrono::steady_clock::duration took{};
        // The direct connection makes the handler run inside the emission, so the stop is asked
        // for at that very step. A queued one would wait until on_pool processes events, when the
        // run is already over.
        const auto on_progress = connect(m.controller.get(), &SylvaraController::progress_handler, this,
            [&](const QString& message, int, const QString&) {
                // Held across stop_simulation() as well, so that call must not emit progress or an
                // error on this thread: a std::mutex cannot be locked twice.
                const std::lock_guard lock(mutex);
                if (asked) ++reports_after_stop;
                if (message.startsWith("Germination completed at time step ")) {
                    // The prefix is 35 characters long, so this reads the number between it and
                    // the slash: "24/200" gives 24.
                    emergence = message.mid(35).section('/', 0, 0).toLongLong();
                } else if (emergence && !message.startsWith("Initializing")) {
                    // Each later report counts as one step, except those beginning with
                    // "Initializing", so the first one after emergence is step emergence + 1.
                    const std::int64_t t = *emergence + ++steps_seen;
                    // Night steps are the odd ones, and this is the first after emergence.
                    // Emergence at 24 gives night 25 and a stop at 27, the third report; emergence
                    // at 25 gives night 27 and a stop at 29, the fourth.
                    const std::int64_t first_night = *emergence % 2 == 0 ? *emergence + 1 : *emergence + 2;
                    if (t == first_night + 2 && !asked) {
                        asked = std::chrono::steady_clock::now();
                        m.controller->stop_simulation();
                    }
                }
            }, Qt::DirectConnection);
        // Direct again, so the time is taken when the error is emitted and not when the GUI thread
        // gets round to it.
        const auto on_error = connect(m.controller.get(), &SylvaraController::error_handler, this,
            [&](const SylvaraError&) {
                const std::lock_guard lock(mutex);
                if (asked) took = std::chrono::steady_clock::now() - *asked;
            }, Qt::DirectConnection);
        on_pool([&] { m.controller->run_simulation(inputs); });
        // The handlers hold references to locals of this test, while their context object outlives
        // it, so both are disconnected here.
        disconnect(on_progress);
        disconnect(on_error);
        // If no emergence was seen or no stop asked for, the counts and times below would pass
        // without showing anything.
        QVERIFY(emergence.has_value());
        QVERIFY(asked.has_value());
        QCOMPARE(reports_after_stop, std::int64_t{0});
        QVERIFY(took < std::chrono::seconds(2));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(error_of(errors).kind, std::string("CancelledError"));
        QCOMPARE(results.count() + success.count(), 0);
        // A stopped run must not replace the last complete results.
        QVERIFY(m.controller->get_current_results() == first);
        QCOMPARE(gui_test::file_bytes(snapshot), snapshot_bytes);
        QCOMPARE(m.view->calls.back().what, std::string("error"));
    }

    // The controller ends (the window was closed) while a run is under way
    // on the pool: the run is stopped and has left the model and the
    // controller before either is gone.
    void a_controller_ended_during_a_run_waits_for_it() {
        const gui_test::BundledGuiData data("controller_end");
        Made m = make_controller();
        std::ostringstream quiet;
        m.controller->model->out = &quiet;
        SylvaraInputs inputs(10, "", "");
        inputs.config_file = data.config_file().string();
        // Atomic because the pool thread writes them while this thread polls.
        std::atomic<int> reports{0};
        std::atomic<bool> error_reported{false};
        // This thread sleeps in the loop below and processes no events, so queued reports would
        // never be counted.
        connect(m.controller.get(), &SylvaraController::progress_handler, this,
                [&](const QString&, int, const QString&) { ++reports; }, Qt::DirectConnection);
        connect(m.controller.get(), &SylvaraController::error_handler, this,
                [&](const SylvaraError&) { error_reported = true; }, Qt::DirectConnection);
        QThreadPool pool;
        // The task reads the controller pointer when it starts. Waiting below for five reports
        // makes sure that it has done so before the pointer is reset.
        pool.start([&] { m.controller->run_simulation(inputs); });
        // The limit turns a run that never reports into a failed check instead of an endless wait.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reports < 5 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(reports >= 5);
        const auto asked = std::chrono::steady_clock::now();
        // Blocks until the run has let go of the controller. The time limit shows that the run was
        // stopped rather than left to finish, and the flag must already be set, since the error is
        // emitted before the controller is gone. The view pointer in m is dangling from here on.
        m.controller.reset();
        QVERIFY(std::chrono::steady_clock::now() - asked < std::chrono::seconds(2));
        QVERIFY(error_reported);
        // The pool task may still be returning after the reset; the wait gives up after 10 seconds
        // and then yields false.
        QVERIFY(pool.waitForDone(10000));
    }
};

// A core application without windows is enough: the fake view draws nothing, and queued deliveries
// need just an event queue.
QTEST_GUILESS_MAIN(TestSylvaraController)
#include "test_sylvara_controller.moc"
