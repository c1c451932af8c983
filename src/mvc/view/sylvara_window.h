#pragma once
// The application's main window, and the record of the inputs one run
// started from it takes.

#include <QAction>
#include <QGridLayout>
#include <QMainWindow>
#include <QToolBar>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/mvc/view/plotter/plotter_pyside.h"

namespace sylvara::mvc {

// The master configuration of every run the window starts, against the
// working directory.
inline constexpr const char* GUI_CONFIG_FILE = "data/Zazed_Ezez/simulation_config_GUI.yaml";

// The window's inputs of one run. The constructor takes the infection day
// and the priming days and holds them in hours (day x 24); the simulation
// length and the water-stress days stay in days. Built on the GUI thread,
// read on the run's worker thread, never changed after construction.
struct SylvaraInputs {
    // (priming time [h], quantity [mM])
    using PrimingEvent = std::pair<double, double>;

    SylvaraInputs(std::int64_t simulation_time, std::string biotic_agent, std::string weather_file,
                  std::optional<double> infection_day = std::nullopt, std::string priming_agent = "",
                  const std::vector<PrimingEvent>& priming_events_in_days = {}, bool water_stress_enabled = false,
                  std::optional<double> water_stress_start_day = std::nullopt,
                  std::optional<double> water_stress_end_day = std::nullopt, bool water_balance_enabled = false,
                  std::string soil_treatment = "greenhouse", bool generate_rsa = false,
                  bool run_without_microbiota = false, std::string config_file = GUI_CONFIG_FILE);

    std::int64_t simulation_time;           // [days]
    std::string biotic_agent;               // "" for none
    std::string weather_file;               // file name only; "" for none
    std::optional<double> infection_time;   // [h]
    std::string priming_agent;              // "" for none
    std::vector<PrimingEvent> priming_events;
    bool water_stress_enabled;
    std::optional<double> water_stress_start_day;  // [days]
    std::optional<double> water_stress_end_day;    // [days]
    bool water_balance_enabled;
    std::string soil_treatment;             // "greenhouse", "field" or "pots"
    bool generate_rsa;
    bool run_without_microbiota;
    std::string config_file;                // against the working directory

    // "SylvaraInputs(simulation_time=70, run_without_microbiota=True, ...)"
    std::string repr() const;
    // "SylvaraInputs: Simulation Time: 70, Run Without Microbiota: True, ..."
    std::string str() const;
};

// Writes the readable text form.
std::ostream& operator<<(std::ostream& out, const SylvaraInputs& inputs);

// Applied once, right after the QApplication is made: the Fusion style, and
// the C library's number format back to "C".
void apply_application_settings();

class SylvaraView;
class InputBarFrame;
class CustomMenuBar;

// The application's main window: the input panel in a fixed tool bar on
// the left, the result tabs in the centre, the message boxes (through the
// dialogs service), the About box and the help page. GUI thread only.
class SylvaraWindow : public QMainWindow, public ResultsWindow {
    Q_OBJECT

public:
    // Keeps the view and builds nothing; initialize() builds the content.
    explicit SylvaraWindow(SylvaraView& view);
    ~SylvaraWindow() override;

    void initialize();
    void set_window_for_simulation_start();
    void set_window_for_simulation_end();
    void set_window_for_simulation_error();
    void clear_results();
    // A decimal of the panel, "," read as "."; a ValueError when no number.
    static double _parse_float_input(const QString& text);
    // The panel's values as a run's inputs; a ValueError when a decimal
    // field holds no number.
    SylvaraInputs get_inputs() const;
    void display_information_message(const QString& title, const QString& message);
    void display_error_message(const QString& title, const QString& message);
    void display_warning_message(const QString& title, const QString& message);
    void show_about_dialog();
    // Opens <program folder>/site/index.html with the desktop.
    void open_help();

    CustomTabWidget* results_tab_widget() const override { return tab_widget; }

    SylvaraView& view;
    QWidget* central_widget = nullptr;
    QGridLayout* central_layout = nullptr;
    InputBarFrame* input_bar_frame = nullptr;
    CustomTabWidget* tab_widget = nullptr;
    CustomMenuBar* menu_bar = nullptr;
    QToolBar* input_tool_bar = nullptr;
    QAction* input_bar_action = nullptr;

private:
    void setup();
    void setup_window();
    void setup_central_widget();
    void setup_tab_widget();
    void setup_menu_bar();
    void setup_input_tool_bar();
};

// "Torvalin : Version <the project's version>".
QString about_text();

// The whole number of a duration text of digits; beyond the range of the
// integer it saturates, so that it fails the duration's upper bound. A
// ValueError for any other text.
std::int64_t parse_duration_days(const QString& text);

}  // namespace sylvara::mvc
