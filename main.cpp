// The torvalin executable: the window application, or a worker of the
// process pool when started with "--multiprocessing-fork".

#include <QApplication>

#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/config/paths.h"
#include "platform/process/worker.h"
#include "src/mvc/view/sylvara_window.h"

int main(int argc, char** argv) {
    // The microbial settings are loaded once, at start-up, in the window and
    // in a pool worker alike, so the settings file they came from is logged now.
    morvex::paths::load_settings();
    if (platform::process::is_worker_command_line(argc, argv)) {
        morvex::register_high_throughput_tasks();
        return platform::process::run_worker(argc, argv);
    }
    QApplication app(argc, argv);
    sylvara::mvc::apply_application_settings();
    sylvara::mvc::SylvaraWindow window;
    window.show();
    return app.exec();
}
