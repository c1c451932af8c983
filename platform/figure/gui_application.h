#pragma once
// The Qt application that drawing text needs, for programs that draw
// figures without ever showing a window (the console run, benches, tests).

#include <memory>

#include <QGuiApplication>

namespace platform::figure {

// Creates a QGuiApplication when none exists yet, on the "offscreen"
// platform unless QT_QPA_PLATFORM names another; returns null when one
// exists already. Call it on the main thread; `argc` and `argv` must
// outlive the application, which may take Qt's own options out of them.
std::unique_ptr<QGuiApplication> make_offscreen_gui_application(int& argc, char** argv);

}  // namespace platform::figure
