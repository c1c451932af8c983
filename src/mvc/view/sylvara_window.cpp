/*
 * Builds the main window and turns its input panel into the SylvaraInputs of a run. get_inputs
 * reads the fields in days, and the SylvaraInputs constructor converts the infection and priming
 * times to hours; whether the values make sense is left to the view's checks. initialize() creates
 * the widgets and setup() then hands them to Qt, so methods that use the panel or the tabs need it
 * to have run. State changes are forwarded to those two, and messages go out through
 * user_dialogs().
 */
#include "src/mvc/view/sylvara_window.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QStyleFactory>
#include <QUrl>
#include <clocale>
#include <filesystem>
#include <limits>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "src/mvc/view/custom_widgets/custom_menu_bar.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/user_dialogs.h"

namespace sylvara::mvc {

namespace {

constexpr double HOURS_PER_DAY = 24.0;

// Needed because std::to_string would turn a bool into 1 or 0.
const char* truth_text(bool value) { return value ? "True" : "False"; }

}  // namespace

// Infection and priming days become hours; the simulation time and the water stress days stay in
// days. Infection on day 2.5 is stored as 60, a priming event (1, 0.5) as (24, 0.5).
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

// Like str(), this leaves out agents, priming and water stress, so runs that differ only there
// print alike.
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
    // QApplication takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // QApplication hands the C library the user's locale, and with a decimal
    // comma strtod no longer reads the "0.5" of a YAML, SBML or workbook file.
    std::setlocale(LC_NUMERIC, "C");
}

SylvaraWindow::SylvaraWindow(SylvaraView& view_in) : QMainWindow(nullptr), view(view_in) {}

SylvaraWindow::~SylvaraWindow() = default;

void SylvaraWindow::initialize() {
    // The widgets are made without a parent; setup() at the end hands them to the window, which
    // then deletes them.
    central_widget = new QWidget;
    central_layout = new QGridLayout(central_widget);
    input_bar_frame = new InputBarFrame;
    // Needs the panel to exist, since get_inputs reads its fields. Taking the path from there
    // fills the agent lists from the same configuration file that a run's inputs name.
    const std::string config_file = get_inputs().config_file;
    input_bar_frame->populate_agent_combobox(input_bar_frame->biotic_agent_select, "biotic_agents", config_file);
    input_bar_frame->populate_agent_combobox(input_bar_frame->priming_agent_select, "priming_agents", config_file);
    tab_widget = new CustomTabWidget;
    // Wired to the view while it is built: the view is registered and holds
    // this window by now.
    menu_bar = new CustomMenuBar;
    input_tool_bar = new QToolBar("Input Tool Bar");
    setup();
}

void SylvaraWindow::set_window_for_simulation_start() {
    input_bar_frame->set_input_bar_for_simulation_start();
    clear_results();
}

// Unlike the start and error states, this one does not clear the results, so the plots of the
// finished run stay.
void SylvaraWindow::set_window_for_simulation_end() { input_bar_frame->set_input_bar_for_simulation_end(); }

void SylvaraWindow::set_window_for_simulation_error() {
    input_bar_frame->set_input_bar_for_simulation_error();
    clear_results();
}

void SylvaraWindow::clear_results() { tab_widget->clear_results(); }

double SylvaraWindow::_parse_float_input(const QString& text) { return InputBarFrame::parse_float_input(text); }

// Accepts ASCII digits only: a sign, blank or decimal point throws. Empty text gives 0 and an
// overflow the largest int64, both of which inputs_are_valid then refuses as out of range.
std::int64_t parse_duration_days(const QString& text) {
    if (text.isEmpty()) return 0;
    std::int64_t days = 0;
    for (const QChar c : text) {
        if (c < QChar('0') || c > QChar('9'))
            throw platform::ValueError("invalid literal for int() with base 10: '" + text.toStdString() + "'");
        const int digit = c.unicode() - '0';
        // Tested before multiplying, as signed overflow is undefined. With `days` at
        // 922337203685477580 a digit 7 still fits, giving exactly the maximum, and an 8 does not.
        // Returning at once leaves the remaining characters unchecked.
        if (days > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::numeric_limits<std::int64_t>::max();
        days = days * 10 + digit;
    }
    return days;
}

SylvaraInputs SylvaraWindow::get_inputs() const {
    const InputBarFrame& panel = *input_bar_frame;
    // Keeps an empty field apart from a typed 0: empty text gives no value, while other text goes
    // to the parser.
    const auto optional_day = [](const QLineEdit* field) -> std::optional<double> {
        if (field->text().isEmpty()) return std::nullopt;
        return _parse_float_input(field->text());
    };
    std::string biotic_agent = panel.biotic_agent_select->currentText().toStdString();
    const std::int64_t simulation_time = parse_duration_days(panel.simulation_time_input->text());
    const std::optional<double> infection_day = optional_day(panel.infection_time_input);
    std::string priming_agent = panel.priming_agent_select->currentText().toStdString();
    const std::vector<SylvaraInputs::PrimingEvent> priming_events = panel.get_priming_events();
    const bool water_stress_enabled = panel.water_stress_checkbox->isChecked();
    // Read whether or not the checkbox is ticked, so a value here does not mean that water stress
    // is on.
    const std::optional<double> water_stress_start_day = optional_day(panel.water_stress_start_day_input);
    const std::optional<double> water_stress_end_day = optional_day(panel.water_stress_end_day_input);
    const bool water_balance_enabled = panel.water_balance_checkbox->isChecked();
    std::string soil_treatment = panel.soil_treatment_select->currentText().toStdString();
    const bool generate_rsa = panel.generate_rsa_checkbox->isChecked();
    const bool run_without_microbiota = panel.no_microbiota_checkbox->isChecked();
    std::string weather_file = panel.weather_file_select->currentText().toStdString();
    // The configuration file is not passed, so the constructor's default applies.
    return SylvaraInputs(simulation_time, std::move(biotic_agent), std::move(weather_file), infection_day,
                         std::move(priming_agent), priming_events, water_stress_enabled, water_stress_start_day,
                         water_stress_end_day, water_balance_enabled, std::move(soil_treatment), generate_rsa,
                         run_without_microbiota);
}

void SylvaraWindow::display_information_message(const QString& title, const QString& message) {
    user_dialogs().information(this, title, message);
}

void SylvaraWindow::display_error_message(const QString& title, const QString& message) {
    user_dialogs().critical(this, title, message);
}

void SylvaraWindow::display_warning_message(const QString& title, const QString& message) {
    user_dialogs().warning(this, title, message);
}

// QStringLiteral takes only a string literal, so TORVALIN_VERSION must be a macro that expands to
// one.
QString about_text() { return QStringLiteral("Torvalin : Version ") + QStringLiteral(TORVALIN_VERSION); }

void SylvaraWindow::show_about_dialog() { user_dialogs().about(this, "About", about_text()); }

// The page's path starts at program_folder(), so it is not tied to the working directory as the
// icon's path is.
void SylvaraWindow::open_help() {
    // Neither the page nor the desktop's answer is checked: a missing page
    // is the desktop's to report.
    const std::filesystem::path page = platform::program_folder() / "site" / "index.html";
    user_dialogs().open_url(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

void SylvaraWindow::setup() {
    setup_window();
    setup_central_widget();
    setup_tab_widget();
    setup_menu_bar();
    setup_input_tool_bar();
}

void SylvaraWindow::setup_window() {
    setWindowTitle("Torvalin");
    // A relative path, resolved against the working directory; Qt gives an empty icon, without an
    // error, when the file is missing.
    setWindowIcon(QIcon("static/icons/TORVALIN.png"));
}

void SylvaraWindow::setup_central_widget() { setCentralWidget(central_widget); }

void SylvaraWindow::setup_tab_widget() {
    // Row 0, column 0, one row high and two columns wide.
    central_layout->addWidget(tab_widget, 0, 0, 1, 2);
    central_layout->setContentsMargins(1, 1, 1, 0);
}

void SylvaraWindow::setup_menu_bar() { setMenuBar(menu_bar); }

void SylvaraWindow::setup_input_tool_bar() {
    addToolBar(Qt::LeftToolBarArea, input_tool_bar);
    input_bar_frame->setVisible(true);
    // Inside a toolbar the widget's visibility belongs to this action: show or hide the panel
    // through it, as setVisible on the panel itself does not work there.
    input_bar_action = input_tool_bar->addWidget(input_bar_frame);
    input_tool_bar->setMovable(false);
    input_tool_bar->setMinimumWidth(420);
    input_tool_bar->setMaximumWidth(600);
    input_tool_bar->setVisible(true);
}

}  // namespace sylvara::mvc
