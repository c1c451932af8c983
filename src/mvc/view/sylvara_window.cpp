#include "src/mvc/view/sylvara_window.h"

#include <QApplication>
#include <QStyleFactory>
#include <clocale>

namespace sylvara::mvc {

namespace {

constexpr double HOURS_PER_DAY = 24.0;

const char* truth_text(bool value) { return value ? "True" : "False"; }

}  // namespace

SylvaraInputs::SylvaraInputs(std::int64_t simulation_time_in, std::string biotic_agent_in, std::string weather_file_in,
                             std::optional<double> infection_day, std::string priming_agent_in,
                             const std::vector<PrimingEvent>& priming_events_in_days, bool water_stress_enabled_in,
                             std::optional<double> water_stress_start_day_in,
                             std::optional<double> water_stress_end_day_in, bool water_balance_enabled_in,
                             std::string soil_treatment_in, bool generate_rsa_in, bool run_without_microbiota_in,
                             std::string config_file_in)
    : simulation_time(simulation_time_in),
      biotic_agent(std::move(biotic_agent_in)),
      weather_file(std::move(weather_file_in)),
      priming_agent(std::move(priming_agent_in)),
      water_stress_enabled(water_stress_enabled_in),
      water_stress_start_day(water_stress_start_day_in),
      water_stress_end_day(water_stress_end_day_in),
      water_balance_enabled(water_balance_enabled_in),
      soil_treatment(std::move(soil_treatment_in)),
      generate_rsa(generate_rsa_in),
      run_without_microbiota(run_without_microbiota_in),
      config_file(std::move(config_file_in)) {
    // A day of 0 is an infection at hour 0, not none.
    if (infection_day) infection_time = *infection_day * HOURS_PER_DAY;
    priming_events.reserve(priming_events_in_days.size());
    for (const auto& [day, quantity] : priming_events_in_days) priming_events.emplace_back(day * HOURS_PER_DAY, quantity);
}

std::string SylvaraInputs::repr() const {
    return "SylvaraInputs(simulation_time=" + std::to_string(simulation_time) +
           ", run_without_microbiota=" + truth_text(run_without_microbiota) + ", weather_file=" + weather_file +
           ", config_file=" + config_file + ")";
}

std::string SylvaraInputs::str() const {
    return "SylvaraInputs: Simulation Time: " + std::to_string(simulation_time) +
           ", Run Without Microbiota: " + truth_text(run_without_microbiota) + ", Weather File: " + weather_file +
           ", Config File: " + config_file;
}

std::ostream& operator<<(std::ostream& out, const SylvaraInputs& inputs) { return out << inputs.str(); }

void apply_application_settings() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // QApplication hands the C library the user's locale, and with a decimal
    // comma strtod no longer reads the "0.5" of a YAML, SBML or workbook file.
    std::setlocale(LC_NUMERIC, "C");
}

SylvaraWindow::SylvaraWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Torvalin");
    resize(1280, 800);
}

}  // namespace sylvara::mvc
