#pragma once
// The input panel on the left of the window: the run's duration and
// weather workbook, the microbiota switch, start, export and compare, the
// comparison list and the progress bar. It also builds the controls of the
// biotic agent, the priming events, water stress and balance and
// regulatory output, and hides them as its last construction step; their
// empty values are read into every run all the same.
//
// The constructor wires the three buttons to the view found through
// get_view_instance, so the view must exist before a panel is built.
// GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/mvc/controller/sylvara_model_controller.h"
#include "src/mvc/view/sylvara_window.h"

namespace sylvara::mvc {

inline constexpr const char* PROGRESS_STYLE_HEAD =
    "QProgressBar {border: 2px solid grey; border-radius: 5px; text-align: center;}";

// The progress bar's style sheet with the filled part in `color`.
std::string progress_style_sheet(const std::string& color);

// One priming event as entered: the row and its fields, all owned by `row`.
struct PrimingEventRow {
    QWidget* row;
    QLineEdit* day_input;
    QLineEdit* qty_input;
    QPushButton* remove_button;
};

class InputBarFrame : public QFrame {
    Q_OBJECT

public:
    InputBarFrame();
    ~InputBarFrame() override;

    // A new validator of whole numbers: "^\d+$".
    static QRegularExpressionValidator* get_integer_input_validator(QObject* parent);
    // A new validator of decimals with "." or ",": "^\d*[.,]?\d*$".
    static QRegularExpressionValidator* get_float_input_validator(QObject* parent);

    // Fills `combobox` with an empty item and the keys of `agents_key` of
    // the regulatory configuration that the master file names. A missing
    // master file, regulatory key or regulatory file changes nothing; any
    // other failure prints "Warning: Could not populate {key}: {error}".
    void populate_agent_combobox(QComboBox* combobox, const std::string& agents_key,
                                 const std::string& config_file = GUI_CONFIG_FILE);

    // Shows one progress report; the style sheet is set only when the
    // colour differs from the last one.
    void update_progress_bar(const QString& message, int value, const QString& color = QString(DEFAULT_PROGRESS_COLOR));
    void set_input_bar_for_simulation_end();
    void set_input_bar_for_simulation_start();
    void set_input_bar_for_simulation_error();

    void add_priming_event(bool removable = true);
    // Removes the row of `event_row`, never the first.
    void remove_priming_event(QWidget* event_row);
    // (day, quantity) of every row with both texts filled, in row order; a
    // text that is no number is a ValueError.
    std::vector<std::pair<double, double>> get_priming_events() const;

    void toggle_advanced_options();
    void toggle_water_balance_inputs(int state);
    void toggle_water_stress_inputs(int state);
    void populate_weather_file_combobox();
    void populate_comparison_file_combobox();

    // Every "," made "." and read as a decimal; a ValueError when no number.
    static double parse_float_input(const QString& text);
    // (valid, message) of the water-stress window against the duration.
    std::pair<bool, std::string> validate_water_stress_inputs(double simulation_time_days) const;

    // The fields, in the order they are made.
    QLabel* simulation_time_label;
    QLineEdit* simulation_time_input;
    QLabel* biotic_agent_label;
    QComboBox* biotic_agent_select;
    QLabel* infection_time_label;
    QLineEdit* infection_time_input;
    QLabel* priming_agent_label;
    QComboBox* priming_agent_select;
    // Made but never placed, shown or read.
    QLabel* priming_time_label;
    QLineEdit* priming_time_input;
    QWidget* priming_events_container;
    QVBoxLayout* priming_events_layout;
    std::vector<PrimingEventRow> priming_events;
    QPushButton* add_priming_event_button;
    QPushButton* advanced_options_toggle;
    QWidget* advanced_options_container;
    bool advanced_options_expanded = false;
    QCheckBox* water_stress_checkbox;
    QLabel* water_stress_start_day_label;
    QLineEdit* water_stress_start_day_input;
    QLabel* water_stress_end_day_label;
    QLineEdit* water_stress_end_day_input;
    QCheckBox* water_balance_checkbox;
    QLabel* soil_treatment_label;
    QComboBox* soil_treatment_select;
    QCheckBox* generate_rsa_checkbox;
    QLabel* weather_file_label;
    QComboBox* weather_file_select;
    QCheckBox* no_microbiota_checkbox;
    QPushButton* simulation_button;
    QPushButton* export_button;
    QLabel* comparison_file_label;
    QComboBox* comparison_file_select;
    QPushButton* compare_button;
    QLabel* progress_bar_label;
    QProgressBar* progress_bar;
    QVBoxLayout* input_bar_layout;
    // Made by the layout step.
    QWidget* water_stress_row = nullptr;
    QWidget* water_balance_row = nullptr;

private:
    void setup();
    void setup_input_bar_widgets();
    void hide_unsupported_crop_features();
    void setup_biotic_agent_select_with_label();
    void setup_progress_bar_with_label();
    void setup_infection_time_input_with_label();
    void setup_priming_agent_select_with_label();
    void setup_priming_events();
    void setup_advanced_options();
    void setup_water_balance_widgets();
    void setup_water_stress_widgets();
    void setup_weather_file_select_with_label();
    void setup_simulation_time_input_with_label();
    void setup_input_bar_layout();
    void connect_widgets();
    void setup_simulation_button();
    void setup_export_button();
    void setup_comparison_file_select_with_label();
    void setup_compare_button();

    // The colour of the bar's current style sheet.
    QString progress_color_;
};

}  // namespace sylvara::mvc
