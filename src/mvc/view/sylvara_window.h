#pragma once
// The application's main window.

#include <QMainWindow>

namespace sylvara::mvc {

// Applied once, right after the QApplication is made: the Fusion style, and
// the C library's number format back to "C".
void apply_application_settings();

class SylvaraWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit SylvaraWindow(QWidget* parent = nullptr);
};

}  // namespace sylvara::mvc
