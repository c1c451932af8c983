// The torvalin executable: the window application, or a worker of the
// process pool when started with "--multiprocessing-fork".

#include <exception>
#include <iostream>
#include <memory>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

#include "morvex/analysis/high_throughput/high_throughput_tasks.h"
#include "morvex/config/paths.h"
#include "platform/core/files.h"
#include "platform/process/worker.h"
#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/view/sylvara_view.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace {

#ifdef _WIN32
// A windowed program has no console: write to the one of the process that
// started it, when there is one.
void attach_parent_console() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    // The microbial settings are loaded once, at start-up, in the window and
    // in a pool worker alike, so the settings file they came from is logged now.
    morvex::paths::load_settings();
    if (platform::process::is_worker_command_line(argc, argv)) {
        morvex::register_high_throughput_tasks();
        return platform::process::run_worker(argc, argv);
    }
#ifdef _WIN32
    attach_parent_console();
#endif
    // The driver writes a run's figure set through the hook installed here.
    sylvara::install_figure_set();
    try {
        sylvara::mvc::SylvaraController controller([&](sylvara::mvc::SylvaraViewController& c) {
            return std::make_unique<sylvara::mvc::SylvaraView>(c, argc, argv);
        });
        controller.start_app();
    } catch (const std::exception& e) {
        std::cerr << "Torvalin could not start: " << e.what() << std::endl;
        return 1;
    }
    // Whatever the event loop returned: the window was closed.
    return 0;
}
