#pragma once
// The application controller: makes the view and the GUI model, and carries
// every outcome of the model's work to the view through five signals. It
// catches every failure of a run, an export and the loading of comparison
// results and sends it as an error record, so none reaches the pool thread
// or the button handler that started the work.
//
// Threads: the controller lives on the GUI thread, and each signal reaches
// the view through a connection whose receiver is the controller itself, so
// an emission on the run's pool thread is queued to the GUI thread and
// delivered in order, and one on the GUI thread (export, comparison) is
// delivered before the emitting operation returns. The results records
// travel as shared pointers to const records and are never changed after
// they are emitted.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "src/mvc/controller/sylvara_model_controller.h"
#include "src/mvc/controller/sylvara_view_controller.h"
#include "src/mvc/model/sylvara_model.h"

namespace sylvara::mvc {

inline constexpr const char* RUN_SUCCEEDED = "Simulation completed successfully.";
inline constexpr const char* NO_RESULTS_TO_COMPARE = "No simulation results available for comparison.";

// An error as it reaches the view: its kind ("ValueError", ...) and message.
struct SylvaraError {
    std::string kind;
    std::string message;
};

// The record of the exception `error`: a platform error by its kind, memory
// running out as "MemoryError", any other standard exception as "Error"
// with its text, and an exception of no standard type as "Error" with a
// message saying so.
SylvaraError error_record(const std::exception_ptr& error);

// What the controller needs of the view: the five displays its signals
// reach, on the GUI thread, and the event loop.
class SylvaraControllerView {
public:
    virtual ~SylvaraControllerView() = default;
    virtual void start_loop() = 0;
    virtual void display_success(const QString& message) = 0;
    virtual void display_progress(const QString& message, int progress, const QString& color) = 0;
    virtual void display_warning(const QString& warning) = 0;
    virtual void display_error(const SylvaraError& error) = 0;
    virtual void display_results(const ResultsPtr& results, const ResultsPtr& comparison_results) = 0;

protected:
    SylvaraControllerView() = default;
    SylvaraControllerView(const SylvaraControllerView&) = default;
    SylvaraControllerView& operator=(const SylvaraControllerView&) = default;
};

// Makes the view, given the controller it reports to.
using ViewFactory = std::function<std::unique_ptr<SylvaraControllerView>(SylvaraViewController&)>;

class SylvaraController : public QObject, public SylvaraModelController, public SylvaraViewController {
    Q_OBJECT

    // Runs inside run_simulation, for the destructor to wait on. Declared
    // before the view and the model, so they outlive both.
    std::mutex runs_mutex_;
    std::condition_variable runs_ended_;
    int runs_ = 0;

public:
    // The view first (from `make_view`), then the model, then the connections.
    explicit SylvaraController(const ViewFactory& make_view);
    // A run still under way is stopped and waited for: it uses the model
    // and emits through this controller.
    ~SylvaraController() override;

    void connect_signals_to_view();
    // Runs the view's event loop until it ends.
    void start_app();

    // Pool thread. Emits results_handler and then success_handler, or
    // error_handler alone; never throws.
    void run_simulation(const SylvaraInputs& inputs) override;
    // GUI thread. False, with error_handler, when the export failed.
    bool export_results(const std::string& file_path) override;
    // None, with error_handler, when the workbook could not be loaded.
    ResultsPtr load_comparison_results(const std::string& file_path);
    ResultsPtr get_current_results() const;
    bool compare_with_loaded_results(const std::string& comparison_file_path) override;
    void stop_simulation() override;

    void display_success(const std::string& message);
    void display_progress(const std::string& message, int progress, const std::string& color = DEFAULT_PROGRESS_COLOR);
    void display_warning(const std::string& warning);
    void display_error(const SylvaraError& error);
    void update_view_status(const std::string& message, int percentage,
                            const std::string& color = DEFAULT_PROGRESS_COLOR) override;
    void update_view_results(const ResultsPtr& results, const ResultsPtr& comparison_results);

    // Made view first, but the view goes first when the controller ends: a
    // run its pool starts late still finds the model.
    std::unique_ptr<SylvaraModel> model;
    std::unique_ptr<SylvaraControllerView> view;

signals:
    void success_handler(const QString& message);
    void progress_handler(const QString& message, int percentage, const QString& color);
    void warning_handler(const QString& warning);
    void error_handler(const sylvara::mvc::SylvaraError& error);
    void results_handler(const sylvara::mvc::ResultsPtr& results, const sylvara::mvc::ResultsPtr& comparison_results);

private:
    // Emits error_handler with the record of `error`; never throws.
    void report(const std::exception_ptr& error) noexcept;
};

}  // namespace sylvara::mvc

Q_DECLARE_METATYPE(sylvara::mvc::SylvaraError)
Q_DECLARE_METATYPE(sylvara::mvc::ResultsPtr)
