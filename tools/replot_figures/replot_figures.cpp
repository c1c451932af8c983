// replot_figures SNAPSHOT [OUTPUT_DIR]: redraws the figure set of a finished
// run from its snapshot "simulation_data.pkl", into OUTPUT_DIR or beside the
// snapshot.
#include <iostream>

#include "platform/core/files.h"
#include "platform/figure/gui_application.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    // Text needs a GUI application; no window is shown.
    const auto app = platform::figure::make_offscreen_gui_application(argc, argv);
    sylvara::install_figure_set();
    return sylvara::replot_main(argc, argv, std::cout, std::cerr);
}
