#include "src/mvc/view/sylvara_window.h"

#include <QApplication>
#include <QStyleFactory>
#include <clocale>

namespace sylvara::mvc {

void apply_application_settings() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // QApplication hands the C library the user's locale, and with a decimal
    // comma strtod no longer reads the "0.5" of a YAML, SBML or workbook file.
    std::setlocale(LC_NUMERIC, "C");
}

SylvaraWindow::SylvaraWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Torvalin");
    resize(1280, 800);
}

}  // namespace sylvara::mvc
