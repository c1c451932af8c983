/*
 * Runs simulations from the GUI and shows what comes back. A start reads the panel into
 * SylvaraInputs, checks them and queues a Worker; the outcome returns through the display methods,
 * which pass plots to the plotter and messages and state changes to the window. The pool is
 * drained both before a finished run resets the window and before the window is destroyed. Export,
 * comparison and upload only call free functions of the same name with hooks into the window.
 */
#include "src/mvc/view/sylvara_view.h"

#include <QFont>
#include <QFontDatabase>
#include <QMetaObject>
#include <clocale>
#include <iostream>
#include <set>

#include "platform/text/number_text.h"
#include "platform/core/errors.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/results_files.h"
#include "src/mvc/view/uploads.h"
#include "src/mvc/view/worker.h"

namespace sylvara::mvc {

namespace {

constexpr double HOURS_PER_DAY = 24.0;

}  // namespace

SylvaraView& get_view_instance() {
    SylvaraView* view = SylvaraView::get_instance();
    if (!view) throw platform::ValueError(NO_VIEW_YET);
    return *view;
}

SylvaraView::SylvaraView(SylvaraViewController& controller_in, int& argc, char** argv)
    : app(QApplication::instance() ? nullptr : std::make_unique<QApplication>(argc, argv)),
      controller(controller_in),
      threadpool(std::make_unique<QThreadPool>()) {
    // QApplication hands the C library the user's locale; the files read
    // while the window is built need the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // Stored before initialize() runs, because widgets built there already reach this window
    // through the view.
    window = std::make_unique<SylvaraWindow>(*this);
    window->initialize();
    plotter = std::make_unique<PlotterPySide>(*window);
    setup();
}

// The pool is emptied first because its tasks use the controller and the window. The plotter was
// built on the window and goes before it, and both go before `app`.
SylvaraView::~SylvaraView() {
    stop_and_wait();
    plotter.reset();
    window.reset();
}

// Called by start_loop and again by the destructor, where a drained pool makes it a quick no-op.
// Nothing may escape, since an exception leaving a noexcept function ends the program.
void SylvaraView::stop_and_wait() noexcept {
    try {
        // waitForDone() has no time limit here, so without this request closing would last until
        // the run ended by itself.
        if (threadpool->activeThreadCount() > 0) controller.stop_simulation();
        threadpool->clear();
        threadpool->waitForDone();
    } catch (...) {
        std::cerr << "The run could not be stopped" << std::endl;
    }
}

void SylvaraView::setup() {
    setup_app();
    window->show();
    window->showMaximized();
}

void SylvaraView::setup_app() {
    apply_application_settings();
    // A missing font file is not reported: Qt then serves the nearest font.
    QFontDatabase::addApplicationFont(FONT_FILE);
    QApplication::setFont(QFont(FONT_FAMILY, FONT_POINT_SIZE));
}

void SylvaraView::start_loop() {
    QApplication::exec();
    stop_and_wait();
}

// A duration that does not parse, such as "12.5", throws in get_inputs; that is logged and the
// window stays as it was. A failed check, by contrast, goes through display_error.
void SylvaraView::run_simulation() {
    std::optional<SylvaraInputs> inputs;
    try {
        inputs.emplace(window->get_inputs());
    } catch (const std::exception& e) {
        std::cerr << "The inputs could not be read: " << e.what() << std::endl;
        return;
    }
    if (!inputs_are_valid(*inputs)) return;
    window->set_window_for_simulation_start();
    auto* worker = new Worker([&c = controller](const SylvaraInputs& in) { c.run_simulation(in); }, *inputs);
    QObject* context = window.get();
    // Set before start(), since the worker may run at once. The queued call carries its own copy
    // of the error to the GUI thread, and Qt drops it if the window, its context, has been
    // destroyed.
    worker->error = [this, context](const SylvaraError& error) {
        QMetaObject::invokeMethod(context, [this, error] { display_error(error); }, Qt::QueuedConnection);
    };
    threadpool->start(worker);
}

bool SylvaraView::inputs_are_valid(const SylvaraInputs& inputs) {
    std::cout << inputs << std::endl;
    // Each refusal goes through display_error, which also clears the results, so a rejected start
    // removes those of the previous run.
    const auto fail = [this](const std::string& message) {
        display_error({"ValueError", message});
        return false;
    };
    // Missing: no value, an empty text or list, or 0.
    const bool has_infection = inputs.infection_time.has_value() && *inputs.infection_time != 0.0;
    const auto days = static_cast<double>(inputs.simulation_time);

    if (inputs.weather_file.empty()) return fail("Please select a weather file.");
    if (inputs.simulation_time <= 0 || inputs.simulation_time > MAX_SIMULATION_DAYS)
        return fail("Please enter a simulation time between 0 and 4000");

    if (!inputs.biotic_agent.empty()) {
        if (!has_infection) return fail("Please enter an infection time for the selected biotic agent.");
        const double infection_day = *inputs.infection_time / HOURS_PER_DAY;
        // Both ends are allowed: with 10 days, 240 hours gives day 10 and passes. The negated form
        // also refuses NaN, for which both comparisons are false.
        if (!(infection_day >= 0.0 && infection_day <= days))
            return fail("Infection time must be between 0 and simulation time.");
    }

    if (!inputs.priming_agent.empty()) {
        if (inputs.priming_events.empty())
            return fail("Please enter at least one priming event (day and quantity) for the selected priming agent.");
        // Looks at the panel's text fields rather than at `inputs`, so a row with one half filled
        // is refused; blanks alone count as empty.
        for (const PrimingEventRow& row : window->input_bar_frame->priming_events)
            if (row.day_input->text().trimmed().isEmpty() || row.qty_input->text().trimmed().isEmpty())
                return fail("All priming event rows must have both day and quantity filled.");
        std::set<double> times;
        for (const auto& [hours, quantity] : inputs.priming_events)
            if (!times.insert(hours).second) return fail("Priming events cannot have duplicate days.");
        for (const auto& [hours, quantity] : inputs.priming_events) {
            const double day = hours / HOURS_PER_DAY;
            if (!(day >= 0.0 && day <= days))
                return fail("Priming day (" + platform::fixed_text(day, 1) + ") must be between 0 and simulation time (" +
                            std::to_string(inputs.simulation_time) + " days).");
            if (!inputs.biotic_agent.empty() && has_infection) {
                const double infection_day = *inputs.infection_time / HOURS_PER_DAY;
                // Strictly before: with infection at 72 hours (day 3), priming at 48 hours passes
                // and at 72 hours is refused.
                if (day >= infection_day)
                    return fail("Priming day (" + platform::fixed_text(day, 1) + ") must be less than infection day (" +
                                platform::fixed_text(infection_day, 1) + ").");
            }
        }
    }

    const auto [valid, message] = window->input_bar_frame->validate_water_stress_inputs(days);
    if (!valid) return fail(message);
    return true;
}

void SylvaraView::display_results(const ResultsPtr& results, const ResultsPtr& comparison_results) {
    pending_progress_.reset();
    if (!results) return;
    plotter->plot_results(*results, comparison_results.get());
}

void SylvaraView::display_success(const QString& message) {
    pending_progress_.reset();
    threadpool->clear();
    // The GUI thread blocks here until the worker has returned, so the run is over before the
    // window goes to its end state. A worker that waited for the GUI thread at this point would
    // deadlock.
    threadpool->waitForDone();
    window->set_window_for_simulation_end();
    window->display_information_message("Finished", message);
}

void SylvaraView::display_progress(const QString& message, int progress, const QString& color) {
    // Only the first report of a pass queues a call. If 10, 11 and 12 arrive before the loop gets
    // to it, the later ones overwrite the first and the bar goes straight to 12.
    const bool scheduled = pending_progress_.has_value();
    pending_progress_ = Progress{message, progress, color};
    if (!scheduled)
        QMetaObject::invokeMethod(window.get(), [this] { show_pending_progress(); }, Qt::QueuedConnection);
}

void SylvaraView::show_pending_progress() {
    // Empty when an end state dropped the report after its call was queued.
    if (!pending_progress_) return;
    const Progress shown = *pending_progress_;
    pending_progress_.reset();
    window->input_bar_frame->update_progress_bar(shown.message, shown.progress, shown.color);
}

void SylvaraView::display_error(const SylvaraError& error) {
    pending_progress_.reset();
    window->set_window_for_simulation_error();
    window->display_error_message("Oh dear!", QString::fromStdString(error.message));
}

void SylvaraView::display_warning(const QString& warning) { window->display_warning_message("Warning", warning); }

// ---- Export, comparison and uploads -------------------------------------------

ViewHooks SylvaraView::file_hooks() {
    ViewHooks hooks;
    // The lambdas hold raw pointers to the window and the view, so the hooks must not outlive
    // either; each slot makes a fresh set for one call.
    SylvaraWindow* w = window.get();
    hooks.parent = w;
    hooks.display_information_message = [w](const QString& t, const QString& m) { w->display_information_message(t, m); };
    hooks.display_error_message = [w](const QString& t, const QString& m) { w->display_error_message(t, m); };
    hooks.display_warning_message = [w](const QString& t, const QString& m) { w->display_warning_message(t, m); };
    hooks.populate_weather_file_combobox = [w] { w->input_bar_frame->populate_weather_file_combobox(); };
    hooks.populate_comparison_file_combobox = [w] { w->input_bar_frame->populate_comparison_file_combobox(); };
    hooks.comparison_file_choice = [w] { return w->input_bar_frame->comparison_file_select->currentText(); };
    hooks.display_warning = [this](const QString& warning) { display_warning(warning); };
    hooks.display_error = [this](const SylvaraError& error) { display_error(error); };
    hooks.controller = &controller;
    return hooks;
}

// The qualified name is needed: inside the class, the plain name finds this member and hides the
// free function.
void SylvaraView::export_results() { sylvara::mvc::export_results(file_hooks()); }

void SylvaraView::compare_results() { sylvara::mvc::compare_results(file_hooks()); }

void SylvaraView::upload_weather_files() { sylvara::mvc::upload_weather_files(file_hooks()); }

void SylvaraView::upload_results_files() { sylvara::mvc::upload_results_files(file_hooks()); }

std::pair<bool, std::string> SylvaraView::validate_weather_file(const std::string& file_path) const {
    return sylvara::mvc::validate_weather_file(file_path);
}

void SylvaraView::show_upload_result(const std::vector<std::string>& uploaded, const std::vector<std::string>& failed) {
    sylvara::mvc::show_upload_result(file_hooks(), uploaded, failed);
}

}  // namespace sylvara::mvc
