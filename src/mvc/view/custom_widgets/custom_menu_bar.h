#pragma once
// The main window's menu bar: "&Simulation" (Exit), "&Open" (Results
// folder), "&Upload" (weather and results files) and "&Help" (user guide,
// About). Its actions are wired while it is built, through the view that
// get_view_instance returns; it keeps no reference to the view or the
// window. No action is ever disabled, also not during a run.
//
// GUI thread only. A failure of an action's target ends that action and is
// written to the standard error stream.

#include <filesystem>
#include <functional>

#include <QAction>
#include <QMenuBar>

namespace sylvara::mvc {

class CustomMenuBar : public QMenuBar {
    Q_OBJECT

public:
    // Fails with the view lookup's ValueError while no view exists.
    CustomMenuBar();

    QAction* act_exit;
    QAction* act_open_results_folder;
    QAction* act_upload_weather;
    QAction* act_upload_results;
    QAction* act_about;
    QAction* act_guide;

    void setup();
    void create_simulation_menu();
    void create_open_menu();
    void create_upload_menu();
    void create_help_menu();
    void setup_simulation_menu_actions();
    void setup_open_menu_actions();
    void setup_upload_menu_actions();
    void setup_help_menu_actions();
    void setup_act_exit();
    void setup_act_open_results_folder();
    void setup_act_upload_weather();
    void setup_act_upload_results();
    void setup_act_about();
    void setup_act_guide();
    void connect_acts();
    void connect_act(QAction* action, std::function<void()> callback);

    // Creates the folder of RESULTS_UPLOAD_DIR when nothing stands there and
    // shows it in the desktop's file manager. A file standing at that path
    // is not opened (the desktop would run a program placed there): one
    // line on standard error, as for any other failure.
    void open_results_folder();
};

// The folder part of open_results_folder: makes `folder` with its parents
// when nothing stands there and returns whether a folder stands there now.
// A file there is left as it is; a failure to create is thrown.
bool ensure_results_folder(const std::filesystem::path& folder);

}  // namespace sylvara::mvc
