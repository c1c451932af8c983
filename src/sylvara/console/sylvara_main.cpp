// The console entry of the plant simulator: sylvara [config_file].
#include <iostream>

#include "platform/core/files.h"
#include "platform/figure/gui_application.h"
#include "src/sylvara/sylvara.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    // The figure files need Qt's fonts, hence a GUI application; no window
    // is shown, so the "offscreen" platform serves unless another is set.
    const auto app = platform::figure::make_offscreen_gui_application(argc, argv);
    sylvara::install_figure_set();
    return sylvara::sylvara_main(argc, argv, std::cout, std::cerr);
}
