/*
 * Builds the menu bar's four menus and ties each entry to work done elsewhere: the view takes the
 * uploads, the view's window takes closing, the About dialog and the help, and only the results
 * folder is handled here. The constructor makes the actions and then runs setup, which fills the
 * menus and connects the actions last. From then on control enters through a triggered action,
 * whose callback goes through run_slot. Opening the results folder first makes sure that a folder
 * stands at the configured path, then hands its absolute path to the desktop.
 */
#include "src/mvc/view/custom_widgets/custom_menu_bar.h"

#include <iostream>
#include <system_error>

#include <QIcon>
#include <QKeySequence>
#include <QUrl>

#include "src/config/config.h"
#include "src/mvc/view/sylvara_view.h"
#include "src/mvc/view/user_dialogs.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace sylvara::mvc {

// The actions are made before setup runs, since each step of it dereferences them. Each has the
// bar as its parent, so Qt deletes them with it.
CustomMenuBar::CustomMenuBar()
    : act_exit(new QAction(QIcon("static/icons/exit.png"), "Exit", this)),
      act_open_results_folder(new QAction(QIcon("static/icons/folder.png"), "Results folder", this)),
      act_upload_weather(new QAction(QIcon("static/icons/upload.png"), "Upload Weather File(s)", this)),
      act_upload_results(new QAction(QIcon("static/icons/upload.png"), "Upload Results File(s)", this)),
      act_about(new QAction(QIcon("static/icons/about.png"), "About...", this)),
      act_guide(new QAction(QIcon("static/icons/guide.png"), " User guide", this)) {
    setup();
}

void CustomMenuBar::setup() {
    create_simulation_menu();
    create_open_menu();
    create_upload_menu();
    create_help_menu();
    connect_acts();
}

void CustomMenuBar::create_simulation_menu() {
    setup_simulation_menu_actions();
    QMenu* menu = addMenu("&Simulation");
    menu->addSeparator();
    menu->addAction(act_exit);
}

void CustomMenuBar::create_open_menu() {
    setup_open_menu_actions();
    QMenu* menu = addMenu("&Open");
    menu->addAction(act_open_results_folder);
}

void CustomMenuBar::create_upload_menu() {
    setup_upload_menu_actions();
    QMenu* menu = addMenu("&Upload");
    menu->addAction(act_upload_weather);
    menu->addAction(act_upload_results);
}

void CustomMenuBar::create_help_menu() {
    setup_help_menu_actions();
    QMenu* menu = addMenu("&Help");
    menu->addAction(act_guide);
    menu->addAction(act_about);
}

void CustomMenuBar::setup_simulation_menu_actions() { setup_act_exit(); }

void CustomMenuBar::setup_open_menu_actions() { setup_act_open_results_folder(); }

void CustomMenuBar::setup_upload_menu_actions() {
    setup_act_upload_weather();
    setup_act_upload_results();
}

void CustomMenuBar::setup_help_menu_actions() {
    setup_act_guide();
    setup_act_about();
}

void CustomMenuBar::setup_act_exit() {
    act_exit->setShortcut(QKeySequence("Alt+F4"));
    act_exit->setStatusTip("Exit");
}

void CustomMenuBar::setup_act_open_results_folder() {
    act_open_results_folder->setStatusTip("Open Results folder in file explorer");
}

void CustomMenuBar::setup_act_upload_weather() { act_upload_weather->setStatusTip("Upload weather CSV file(s)"); }

void CustomMenuBar::setup_act_upload_results() {
    act_upload_results->setStatusTip("Upload results Excel file(s) for comparison");
}

void CustomMenuBar::setup_act_about() { act_about->setStatusTip("About..."); }

void CustomMenuBar::setup_act_guide() {
    act_guide->setShortcut(QKeySequence("F1"));
    act_guide->setStatusTip("User guide");
}

void CustomMenuBar::connect_acts() {
    // The callbacks keep this reference, so the view must outlive the bar's connections. They read
    // view.window only when an action is triggered, so it need not be set yet while the bar is
    // being built.
    SylvaraView& view = get_view_instance();
    connect_act(act_exit, [&view] { view.window->close(); });
    connect_act(act_open_results_folder, [this] { open_results_folder(); });
    connect_act(act_upload_weather, [&view] { view.upload_weather_files(); });
    connect_act(act_upload_results, [&view] { view.upload_results_files(); });
    connect_act(act_about, [&view] { view.window->show_about_dialog(); });
    connect_act(act_guide, [&view] { view.window->open_help(); });
}

// The name given to run_slot is the action's text, trimmed and in double quotes: " User guide"
// becomes "User guide". With the bar as the connection's context object, Qt drops the connection
// when the bar is destroyed.
void CustomMenuBar::connect_act(QAction* action, std::function<void()> callback) {
    // No exception may cross Qt's event loop.
    connect(action, &QAction::triggered, this,
            [callback = std::move(callback), name = '"' + action->text().trimmed().toStdString() + '"'] {
                run_slot(name, callback);
            });
}

bool ensure_results_folder(const fs::path& folder) {
    std::error_code error;
    // Follows links, so a link to a folder counts as a folder. This overload reports a failure
    // through the returned status and the error code instead of throwing.
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        // A dangling link is something too: creating through it would
        // make its target.
        if (fs::exists(fs::symlink_status(folder, error))) return false;
        // Throws when creation fails, which open_results_folder catches. The returned bool is
        // ignored because it is also false when the folder has appeared since the check.
        fs::create_directories(folder);
        return true;
    }
    return fs::is_directory(status);
}

void CustomMenuBar::open_results_folder() {
    const std::string folder = gui_folder_settings().RESULTS_UPLOAD_DIR;
    try {
        if (!ensure_results_folder(folder)) {
            std::cerr << "Results folder: '" << folder << "' is not a folder; nothing is opened\n";
            return;
        }
    } catch (const std::exception& error) {
        std::cerr << "Results folder: " << error.what() << '\n';
        return;
    }
    // A relative setting is resolved against the process's current directory, because a file URL
    // needs an absolute path.
    const QString path = QString::fromStdString(fs::absolute(folder).string());
#ifdef _WIN32
    ::ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(path.utf16()), nullptr, nullptr, SW_SHOWNORMAL);
#else
    if (!user_dialogs().open_url(QUrl::fromLocalFile(path)))
        std::cerr << "Results folder: the desktop could not open '" << folder << "'\n";
#endif
}

}  // namespace sylvara::mvc
