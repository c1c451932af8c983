#pragma once
// The application's main window, and the record of the inputs one run
// started from it takes.

#include <QMainWindow>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

class SylvaraWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit SylvaraWindow(QWidget* parent = nullptr);
};

}  // namespace sylvara::mvc
