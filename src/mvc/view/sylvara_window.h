#pragma once
// The application's main window.

#include <QMainWindow>

namespace sylvara::mvc {

class SylvaraWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit SylvaraWindow(QWidget* parent = nullptr);
};

}  // namespace sylvara::mvc
