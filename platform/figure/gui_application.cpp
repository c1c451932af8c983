/*
 * Makes the Qt application that figure text needs; the platform variable must be set first,
 * because Qt reads it while the application is constructed.
 */
#include "platform/figure/gui_application.h"

#include <QByteArray>
#include <QCoreApplication>

namespace platform::figure {

std::unique_ptr<QGuiApplication> make_offscreen_gui_application(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace platform::figure
