#pragma once
// The navigation tool bar of a result figure, with "Show data table" as its
// first action, ahead of the standard ones. Its parent is the canvas itself,
// so it sits on the canvas's top-left corner at its natural size. The
// figure is saved where the window's dialogs service says.

#include <functional>

#include <QAction>

#include "platform/canvas/navigation_toolbar.h"

namespace sylvara::mvc {

class CustomNavigationToolbar : public platform::canvas::NavigationToolbar {
    Q_OBJECT

public:
    CustomNavigationToolbar(platform::canvas::FigureCanvas* canvas, QWidget* parent);

    QAction* show_table_action;

    // Adds `function` to what a press of the action calls; presses call
    // every connected function in the order of connecting.
    void connect_table_button(const std::function<void()>& function);
    // Removes every connection of the action's press.
    void disconnect_table_button();

protected:
    QString ask_save_file_name(const QString& proposed, const QString& filter) override;
    void report_save_failure(const QString& file_name) override;

private:
    void add_table_button();
};

}  // namespace sylvara::mvc
