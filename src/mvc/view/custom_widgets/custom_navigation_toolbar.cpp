/*
 * Puts one extra action ahead of the standard ones on a figure's tool bar and passes the save
 * prompts on to the dialogs service.
 */
#include "src/mvc/view/custom_widgets/custom_navigation_toolbar.h"

#include <QIcon>

#include "src/mvc/view/user_dialogs.h"

namespace sylvara::mvc {

CustomNavigationToolbar::CustomNavigationToolbar(platform::canvas::FigureCanvas* canvas, QWidget* parent)
    : platform::canvas::NavigationToolbar(canvas, parent),
      // An icon file that cannot be read leaves the action without an image.
      show_table_action(new QAction(QIcon("static/icons/new_table.png"), "Show data table", this)) {
    // The action already exists here, made in the initialiser list. adjustSize() must follow the
    // insertion so that the size includes the new button.
    add_table_button();
    adjustSize();
}

void CustomNavigationToolbar::add_table_button() {
    const QList<QAction*> current = actions();
    // A null "before" makes insertAction append, which covers a bar that has no actions yet.
    insertAction(current.isEmpty() ? nullptr : current.front(), show_table_action);
}

void CustomNavigationToolbar::connect_table_button(const std::function<void()>& function) {
    // The lambda holds its own copy of `function`. With `this` as the context, the connection ends
    // with the tool bar.
    connect(show_table_action, &QAction::triggered, this, [function] { function(); });
}

void CustomNavigationToolbar::disconnect_table_button() { disconnect(show_table_action, &QAction::triggered, nullptr, nullptr); }

QString CustomNavigationToolbar::ask_save_file_name(const QString& proposed, const QString& filter) {
    return user_dialogs().get_save_file_name(this, "Save the figure", proposed, filter);
}

void CustomNavigationToolbar::report_save_failure(const QString& file_name) {
    user_dialogs().critical(this, "Error saving file", "The figure could not be written to " + file_name);
}

}  // namespace sylvara::mvc
