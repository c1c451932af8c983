#pragma once
// What the uploads, the export and the comparison reach of the view, its
// window and the input panel, as plain callables: the view fills them from
// its own members, a test from a fake window.

#include <functional>

#include <QString>
#include <QWidget>

#include "src/mvc/controller/sylvara_controller.h"
#include "src/mvc/controller/sylvara_view_controller.h"

namespace sylvara::mvc {

struct ViewHooks {
    // The main window: the parent of every dialog and box.
    QWidget* parent = nullptr;
    // The window's three boxes, each with a title and a text.
    std::function<void(const QString& title, const QString& message)> display_information_message;
    std::function<void(const QString& title, const QString& message)> display_error_message;
    std::function<void(const QString& title, const QString& message)> display_warning_message;
    // The panel's two lists, rebuilt from their folders.
    std::function<void()> populate_weather_file_combobox;
    std::function<void()> populate_comparison_file_combobox;
    // The current text of the panel's comparison list.
    std::function<QString()> comparison_file_choice;
    // The view's warning box and its error path (failed state, "Oh dear!").
    std::function<void(const QString& warning)> display_warning;
    std::function<void(const SylvaraError& error)> display_error;
    // The controller the export and the comparison hand their work to.
    SylvaraViewController* controller = nullptr;
};

}  // namespace sylvara::mvc
