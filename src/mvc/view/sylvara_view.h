#pragma once
// The GUI side of the application: the Qt application, a thread pool of
// the view's own, the main window and the plotter. The start button's
// run_simulation checks the window's inputs and runs one simulation on the
// pool; the controller's five signals come back to the display operations
// on the GUI thread.
//
// The view exists once (SingletonClass) and is registered before it builds
// anything, so the input panel finds it through get_view_instance while the
// window is being built.
//
// Progress reports are coalesced: each event-loop pass shows the latest
// one, and a report still pending when results, success or an error arrive
// is dropped, so that the end state is never overwritten.
//
// Closing the window during a run asks the run to stop and waits for the
// pool before start_loop returns; nothing the run sends afterwards is
// delivered.

#include <QApplication>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/controller/sylvara_view_controller.h"
#include "src/mvc/singleton_class.h"
#include "src/mvc/view/plotter/plotter_pyside.h"
#include "src/mvc/view/sylvara_window.h"
#include "src/mvc/view/view_hooks.h"

namespace sylvara::mvc {

inline constexpr const char* NO_VIEW_YET = "The MorvexViewPySide instance has not been created yet.";
inline constexpr const char* FONT_FILE = "static/fonts/Montserrat.ttf";
inline constexpr const char* FONT_FAMILY = "Montserrat";
inline constexpr int FONT_POINT_SIZE = 10;
inline constexpr std::int64_t MAX_SIMULATION_DAYS = 4000;

class SylvaraView : public SingletonClass<SylvaraView>, public SylvaraControllerView {
public:
    // Makes the QApplication from `argc` and `argv` (both must outlive the
    // view) unless one exists already, as in tests.
    SylvaraView(SylvaraViewController& controller, int& argc, char** argv);
    ~SylvaraView() override;

    void setup();
    void setup_app();
    // Runs the event loop until the last window closes; a run still going
    // is then stopped and waited for.
    void start_loop() override;

    // The start button's slot.
    void run_simulation();
    // The checks of a run's inputs in their order; the first failure goes
    // to display_error as a ValueError and gives false. Prints the inputs'
    // text form on every call.
    bool inputs_are_valid(const SylvaraInputs& inputs);
    void display_results(const ResultsPtr& results, const ResultsPtr& comparison_results) override;
    // The export button's slot.
    void export_results();
    void display_success(const QString& message) override;
    void display_progress(const QString& message, int progress,
                          const QString& color = QString(DEFAULT_PROGRESS_COLOR)) override;
    void display_error(const SylvaraError& error) override;
    void display_warning(const QString& warning) override;
    // The compare button's slot.
    void compare_results();

    // ---- Uploads (the Upload menu) -----------------------------------------
    // CSV weather files, each checked, into WEATHER_UPLOAD_DIR; result
    // workbooks, unchecked, into RESULTS_UPLOAD_DIR. Nothing is replaced.
    void upload_weather_files();
    void upload_results_files();
    // (valid, message) of one weather file; never throws.
    std::pair<bool, std::string> validate_weather_file(const std::string& file_path) const;
    void show_upload_result(const std::vector<std::string>& uploaded, const std::vector<std::string>& failed);

    // Null when the application object was there before the view.
    std::unique_ptr<QApplication> app;
    SylvaraViewController& controller;
    std::unique_ptr<QThreadPool> threadpool;
    std::unique_ptr<SylvaraWindow> window;
    std::unique_ptr<PlotterPySide> plotter;

private:
    struct Progress {
        QString message;
        int progress;
        QString color;
    };
    void show_pending_progress();
    // The window, the panel and this view as the file work reaches them.
    ViewHooks file_hooks();
    // Ends the run under way, if any, and waits for the pool.
    void stop_and_wait() noexcept;

    std::optional<Progress> pending_progress_;
};

// The one view; a ValueError NO_VIEW_YET before it exists.
SylvaraView& get_view_instance();

}  // namespace sylvara::mvc
