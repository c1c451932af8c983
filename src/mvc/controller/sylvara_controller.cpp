/*
 * Connects the simulation model to the window: it starts runs, exports and comparisons, and passes
 * their outcome to the view through Qt signals. A worker thread may call the reporting methods,
 * since they only emit; the connected lambdas then touch the view on the controller's own thread.
 * Exceptions from the model are turned into error records and shown instead of reaching the
 * caller. A counter of active runs, guarded by a mutex, keeps the controller alive until the last
 * run has left it.
 */
#include "src/mvc/controller/sylvara_controller.h"

#include <QMetaType>
#include <iostream>
#include <new>

#include "platform/core/errors.h"
#include "src/mvc/view/user_dialogs.h"

namespace sylvara::mvc {

namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Rethrows the stored exception to sort it by type, so `error` must not be null. The handler for
// `std::bad_alloc` has to stand before the one for its base `std::exception`, or it would never be
// reached.
SylvaraError error_record(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& e) {
        return {e.kind(), e.what()};
    } catch (const std::bad_alloc&) {
        return {"MemoryError", "Out of memory: the operation needed more memory than the system could give"};
    } catch (const std::exception& e) {
        return {"Error", e.what()};
    } catch (...) {
        return {"Error", "The operation failed with an error of unknown kind"};
    }
}

SylvaraController::SylvaraController(const ViewFactory& make_view) : QObject(nullptr) {
    // A queued signal copies its arguments, which Qt can do only for registered types; without
    // this, errors and results from a worker thread would not arrive.
    qRegisterMetaType<SylvaraError>("sylvara::mvc::SylvaraError");
    qRegisterMetaType<ResultsPtr>("sylvara::mvc::ResultsPtr");
    // The view is made before the model, so the factory must not use `model` through the
    // controller it is given.
    view = make_view(*this);
    model = std::make_unique<SylvaraModel>(*this);
    connect_signals_to_view();
}

SylvaraController::~SylvaraController() {
    // Asks a running simulation to end early, which shortens the wait below.
    if (model) model->request_stop();
    std::unique_lock lock(runs_mutex_);
    // A run still uses the model and the signals, so the members may not be destroyed before the
    // count is 0. The predicate also covers a run that ended before the wait began, and spurious
    // wakeups.
    runs_ended_.wait(lock, [this] { return runs_ == 0; });
}

void SylvaraController::connect_signals_to_view() {
    // The controller is the receiver: it lives on the GUI thread, so Qt's
    // automatic connection queues what the pool thread emits.
    // A display that fails ends that display only.
    connect(this, &SylvaraController::success_handler, this, [this](const QString& message) {
        run_slot("display_success", [&] { view->display_success(message); });
    });
    connect(this, &SylvaraController::progress_handler, this,
            [this](const QString& message, int percentage, const QString& color) {
                run_slot("display_progress", [&] { view->display_progress(message, percentage, color); });
            });
    connect(this, &SylvaraController::warning_handler, this, [this](const QString& warning) {
        run_slot("display_warning", [&] { view->display_warning(warning); });
    });
    connect(this, &SylvaraController::error_handler, this, [this](const SylvaraError& error) {
        run_slot("display_error", [&] { view->display_error(error); });
    });
    connect(this, &SylvaraController::results_handler, this,
            [this](const ResultsPtr& results, const ResultsPtr& comparison_results) {
                run_slot("display_results", [&] { view->display_results(results, comparison_results); });
            });
}

void SylvaraController::start_app() { view->start_loop(); }

// The last resort for errors: building or emitting the record can itself throw, and an exception
// leaving a `noexcept` function would end the program.
void SylvaraController::report(const std::exception_ptr& error) noexcept {
    try {
        display_error(error_record(error));
    } catch (...) {
        std::cerr << "An error could not be reported to the window\n";
    }
}

void SylvaraController::run_simulation(const SylvaraInputs& inputs) {
    {
        // The lock covers just the increment. Held during the run, it would block `RunEnds` when
        // it locks the same mutex.
        const std::lock_guard lock(runs_mutex_);
        ++runs_;
    }
    // Told under the lock, so the destructor cannot go on before this
    // thread has left the controller.
    struct RunEnds {
        // Declared before the try block, so the run is counted as ended only after its results or
        // its error have been emitted.
        SylvaraController& c;
        ~RunEnds() {
            const std::lock_guard lock(c.runs_mutex_);
            --c.runs_;
            c.runs_ended_.notify_all();
        }
    } const ends{*this};
    try {
        const auto [results, comparison_results] = model->run_simulation(inputs);
        // Emitted before the success message, so the view receives the results first.
        update_view_results(results, comparison_results);
        display_success(RUN_SUCCEEDED);
    } catch (...) {
        report(std::current_exception());
    }
}

// A false return means the error has already been reported; callers need not show it again.
bool SylvaraController::export_results(const std::string& file_path) {
    try {
        model->export_results_to_excel(file_path);
        return true;
    } catch (...) {
        report(std::current_exception());
        return false;
    }
}

ResultsPtr SylvaraController::load_comparison_results(const std::string& file_path) {
    try {
        return model->load_comparison_results(file_path);
    } catch (...) {
        report(std::current_exception());
        return nullptr;
    }
}

// An atomic load, so the GUI can ask while a run stores new results; the returned pointer keeps
// its results alive.
ResultsPtr SylvaraController::get_current_results() const { return model->last_results.load(); }

bool SylvaraController::compare_with_loaded_results(const std::string& comparison_file_path) {
    // Taken once, so the check and the display use the same results even if a run finishes in
    // between.
    const ResultsPtr current = get_current_results();
    if (!current) {
        display_error({"ValueError", NO_RESULTS_TO_COMPARE});
        return false;
    }
    const ResultsPtr loaded = load_comparison_results(comparison_file_path);
    // The load has already reported its error, so nothing more is shown.
    if (!loaded) return false;
    update_view_results(current, loaded);
    return true;
}

// Returns at once; the run ends later, on its own thread.
void SylvaraController::stop_simulation() { model->request_stop(); }

void SylvaraController::display_success(const std::string& message) { emit success_handler(qt_text(message)); }

void SylvaraController::display_progress(const std::string& message, int progress, const std::string& color) {
    emit progress_handler(qt_text(message), progress, qt_text(color));
}

void SylvaraController::display_warning(const std::string& warning) { emit warning_handler(qt_text(warning)); }

void SylvaraController::display_error(const SylvaraError& error) { emit error_handler(error); }

// Shares its signal with `display_progress`, so both end in the same display.
void SylvaraController::update_view_status(const std::string& message, int percentage, const std::string& color) {
    emit progress_handler(qt_text(message), percentage, qt_text(color));
}

void SylvaraController::update_view_results(const ResultsPtr& results, const ResultsPtr& comparison_results) {
    emit results_handler(results, comparison_results);
}

}  // namespace sylvara::mvc
