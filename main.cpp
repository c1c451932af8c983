// The torvalin executable: the window application, or a worker of the
// process pool when started with "--multiprocessing-fork".

#include <QApplication>
#include <cstring>
#include <iostream>

#include "morvex/config/paths.h"
#include "src/mvc/view/sylvara_window.h"

int main(int argc, char** argv) {
    // The microbial settings are loaded once, at start-up, in the window and
    // in a pool worker alike, so the settings file they came from is logged now.
    morvex::paths::load_settings();
    if (argc > 1 && std::strcmp(argv[1], "--multiprocessing-fork") == 0) {
        std::cerr << "torvalin: this build has no worker-process pool\n";
        return 2;
    }
    QApplication app(argc, argv);
    sylvara::mvc::apply_application_settings();
    sylvara::mvc::SylvaraWindow window;
    window.show();
    return app.exec();
}
