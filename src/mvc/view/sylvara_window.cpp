#include "src/mvc/view/sylvara_window.h"

namespace sylvara::mvc {

SylvaraWindow::SylvaraWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Torvalin");
    resize(1280, 800);
}

}  // namespace sylvara::mvc
