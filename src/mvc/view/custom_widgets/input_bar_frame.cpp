/*
 * Builds the panel in which a run is set up, started, exported and compared, and shows the run's
 * progress. The constructor creates the widgets, then setup() configures them, lays them out,
 * connects the buttons and finally hides what the crop configuration lacks; later steps need the
 * rows made by the layout step. Button presses go through run_slot to the view, and the three
 * set_input_bar_for_simulation methods switch the buttons and the progress bar between the states
 * of a run. Decimal fields accept a comma or a point, and parse_float_input turns their text into
 * numbers.
 */
#include "src/mvc/view/custom_widgets/input_bar_frame.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QRegularExpression>
#include <QSizePolicy>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/text/number_text.h"
#include "src/config/config.h"
#include "src/mvc/view/sylvara_view.h"
#include "src/mvc/view/user_dialogs.h"

namespace sylvara::mvc {

namespace fs = std::filesystem;

namespace {

// The colours of the first rule would also apply to a disabled button, so the second rule is what
// makes the disabled state visible.
const char* const BUTTON_STYLE =
    "QPushButton {background-color: #82BCB9; color: black;}\n"
    "QPushButton:disabled {background-color: #E0E0E0; color: #A0A0A0;}";
const char* const TOGGLE_STYLE =
    "QPushButton {background-color: #4A4A4A; color: white; border: none; border-radius: 3px; padding: 8px; "
    "text-align: left;}\n"
    "QPushButton:checked {background-color: #3A3A3A;}\n"
    "QPushButton:hover {background-color: #5A5A5A;}";
const char* const ADD_BUTTON_STYLE =
    "QPushButton {background-color: #4A4A4A; color: white; border: none; border-radius: 3px; padding: 5px;}\n"
    "QPushButton:hover {background-color: #5A5A5A;}";
const char* const REMOVE_BUTTON_STYLE =
    "QPushButton {background-color: #FF6B6B; color: white; border: none; border-radius: 3px;}\n"
    "QPushButton:hover {background-color: #FF5252;}";
const char* const HIDDEN_BUTTON_STYLE =
    "QPushButton {background-color: transparent; color: transparent; border: none;}";
constexpr int ICON_SIZE = 25;
constexpr int BUTTON_MIN_SIZE = 30;

// Built at the first call and shared by the input fields from then on.
const QLocale& english() {
    static const QLocale locale(QLocale::English);
    return locale;
}

// Names of the "*.xlsx" entries of `folder` (none starting with a point),
// ordered by their joined paths as plain strings.
std::vector<std::string> workbook_names(const std::string& folder) {
    // The error_code overloads keep a missing or unreadable folder from throwing. A missing folder
    // gives an empty list, and a failure midway ends the loop with the names found so far.
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    std::vector<std::string> paths;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The comparison is case-sensitive, so "A.XLSX" is passed over. The entry's type is not
        // tested.
        if (name.size() > 5 && name.front() != '.' && name.ends_with(".xlsx"))
            paths.push_back((fs::path(folder) / name).string());
    }
    // Plain string order puts "run10.xlsx" before "run2.xlsx" and capitals before small letters.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths) names.push_back(fs::path(path).filename().string());
    return names;
}

// Stacks a label above its field. Adding them to the layout moves both from the panel to the new
// widget, so they are shown, hidden and deleted along with it.
QWidget* cell(QWidget* owner, QWidget* label, QWidget* field) {
    auto* widget = new QWidget(owner);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(field);
    return widget;
}

QWidget* row_of(QWidget* owner, QWidget* left, QWidget* right) {
    auto* widget = new QWidget(owner);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretch factors share the width evenly between both sides.
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return widget;
}

void set_button_icon(QPushButton* button, const char* file) {
    // The icon paths are relative, so they are resolved against the working directory of the
    // process.
    button->setIcon(QIcon(file));
    button->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
}

// Python's "{:.1f}", whatever the C locale says.
}  // namespace

std::string progress_style_sheet(const std::string& color) {
    // setStyleSheet replaces the whole sheet, so the common head has to be repeated with each new
    // chunk colour. The colour goes in as given, as a name or as "#RRGGBB".
    return std::string(PROGRESS_STYLE_HEAD) + "\nQProgressBar::chunk {background-color: " + color + "; width: 10px;}";
}

InputBarFrame::InputBarFrame()
    : QFrame(nullptr),
      simulation_time_label(new QLabel("Simulation duration (days)", this)),
      simulation_time_input(new QLineEdit(this)),
      biotic_agent_label(new QLabel("Biotic agent", this)),
      biotic_agent_select(new QComboBox(this)),
      infection_time_label(new QLabel("Infection day", this)),
      infection_time_input(new QLineEdit(this)),
      priming_agent_label(new QLabel("Priming agent", this)),
      priming_agent_select(new QComboBox(this)),
      priming_time_label(new QLabel("Priming day", this)),
      priming_time_input(new QLineEdit(this)),
      priming_events_container(new QWidget(this)),
      priming_events_layout(new QVBoxLayout(priming_events_container)),
      add_priming_event_button(new QPushButton("+ Add priming event", this)),
      advanced_options_toggle(new QPushButton("Advanced Options", this)),
      advanced_options_container(new QWidget(this)),
      water_stress_checkbox(new QCheckBox("Apply simple water stress", this)),
      water_stress_start_day_label(new QLabel("Water stress start day", this)),
      water_stress_start_day_input(new QLineEdit(this)),
      water_stress_end_day_label(new QLabel("Water stress end day", this)),
      water_stress_end_day_input(new QLineEdit(this)),
      water_balance_checkbox(new QCheckBox("Apply water balance", this)),
      soil_treatment_label(new QLabel("Soil profile", this)),
      soil_treatment_select(new QComboBox(this)),
      generate_rsa_checkbox(new QCheckBox("Generate regulatory network results", this)),
      weather_file_label(new QLabel("Weather file", this)),
      weather_file_select(new QComboBox(this)),
      no_microbiota_checkbox(new QCheckBox("Run simulation without microbiota", this)),
      simulation_button(new QPushButton(this)),
      export_button(new QPushButton(this)),
      comparison_file_label(new QLabel("Comparison results file", this)),
      comparison_file_select(new QComboBox(this)),
      compare_button(new QPushButton(this)),
      progress_bar_label(new QLabel("Progress", this)),
      progress_bar(new QProgressBar(this)),
      input_bar_layout(new QVBoxLayout) {
    // Both containers and the layout on the priming container exist before setup() runs, because
    // setup() fills them.
    priming_events_layout->setContentsMargins(0, 0, 0, 0);
    priming_events_layout->setSpacing(5);
    // Owned by the panel and never placed: kept out of sight.
    priming_time_label->hide();
    priming_time_input->hide();
    setup();
}

InputBarFrame::~InputBarFrame() = default;

QRegularExpressionValidator* InputBarFrame::get_integer_input_validator(QObject* parent) {
    // Accepts "70" and refuses "7.5" or "-1" as they are typed. A field can still be emptied,
    // since empty text counts as unfinished rather than invalid. The parent owns the validator.
    return new QRegularExpressionValidator(QRegularExpression(R"(^\d+$)"), parent);
}

QRegularExpressionValidator* InputBarFrame::get_float_input_validator(QObject* parent) {
    // Accepts "12.5", "12,5" and ".5" but no sign and no exponent. Empty text and a lone separator
    // match too, so a match alone does not prove that there is a number.
    return new QRegularExpressionValidator(QRegularExpression(R"(^\d*[.,]?\d*$)"), parent);
}

void InputBarFrame::populate_agent_combobox(QComboBox* combobox, const std::string& agents_key,
                                            const std::string& config_file) {
    // Follows two files: the main configuration names the network file under
    // models.regulatory.config_file, and the network file holds the agents under `agents_key`. A
    // missing file or entry ends the search quietly, while an entry of the wrong type raises an
    // error that becomes a warning on standard output. Neither leaves this method as an exception.
    try {
        std::error_code error;
        if (!fs::exists(config_file, error)) return;
        const platform::Value master = platform::load_yaml_file(config_file);
        if (!master.is_map()) throw platform::TypeError(config_file + " holds no mapping");
        const platform::Value* regulatory_file = nullptr;
        if (const platform::Value* models = master.find("models"); models && !models->is_none()) {
            if (!models->is_map()) throw platform::TypeError("models is no mapping");
            if (const platform::Value* regulatory = models->find("regulatory"); regulatory && !regulatory->is_none()) {
                if (!regulatory->is_map()) throw platform::TypeError("models.regulatory is no mapping");
                regulatory_file = regulatory->find("config_file");
            }
        }
        if (!regulatory_file || regulatory_file->is_none()) return;
        if (!regulatory_file->is_text()) throw platform::TypeError("models.regulatory.config_file is no text");
        if (regulatory_file->as_text().empty()) return;
        // The name is relative to the folder of the main file: "configs/run.yaml" with
        // "nets/a.yaml" gives "configs/nets/a.yaml". An absolute name replaces the folder.
        const fs::path path = fs::path(config_file).parent_path() / regulatory_file->as_text();
        if (!fs::exists(path, error)) return;
        const platform::Value networks = platform::load_yaml_file(path);
        if (!networks.is_map()) throw platform::TypeError(path.string() + " holds no mapping");
        const platform::Value* agents = networks.find(agents_key);

        // Clearing waits until both files have been read, so the failures before this point leave
        // the old entries in the box. From here on the box holds at least the blank entry, which
        // stands for no agent, even if the key is missing or is no mapping.
        combobox->clear();
        combobox->addItem("");
        if (!agents) return;
        if (!agents->is_map())
            throw platform::TypeError(agents_key + " is a " + agents->type_name() + ", not a mapping of agent names");
        for (const auto& [name, settings] : agents->as_map()) combobox->addItem(QString::fromStdString(name));
        combobox->setCurrentIndex(0);
    } catch (const std::exception& e) {
        std::cout << "Warning: Could not populate " << agents_key << ": " << e.what() << std::endl;
    }
}

// Shows the bar as well as filling it, so it works whatever state the panel was in. QProgressBar
// ignores a value outside its range.
void InputBarFrame::update_progress_bar(const QString& message, int value, const QString& color) {
    progress_bar_label->setText(message);
    progress_bar->setValue(value);
    progress_bar_label->show();
    progress_bar->show();
    // A new style sheet repolishes the bar: only when the colour changes.
    if (color != progress_color_) {
        progress_bar->setStyleSheet(QString::fromStdString(progress_style_sheet(color.toStdString())));
        progress_color_ = color;
    }
}

// After a successful run there are results to export and to compare, so all three buttons are
// enabled. The comparison list is read again to pick up workbooks added since the last reading,
// which also sets its choice back to the blank entry.
void InputBarFrame::set_input_bar_for_simulation_end() {
    simulation_button->setEnabled(true);
    export_button->setEnabled(true);
    compare_button->setEnabled(true);
    progress_bar_label->setText("");
    progress_bar_label->hide();
    progress_bar->setValue(0);
    progress_bar->hide();
    populate_comparison_file_combobox();
}

// Disabling the three buttons keeps a second run, an export or a comparison from being started
// from this panel during the run. The bar keeps the colour it last had.
void InputBarFrame::set_input_bar_for_simulation_start() {
    simulation_button->setEnabled(false);
    export_button->setEnabled(false);
    compare_button->setEnabled(false);
    progress_bar_label->setText("Starting simulation...");
    progress_bar_label->show();
    progress_bar->setValue(0);
    progress_bar->show();
}

// Only a new run is possible after a failure. Export and comparison stay disabled even if an
// earlier run had succeeded, and the comparison list is not read again.
void InputBarFrame::set_input_bar_for_simulation_error() {
    simulation_button->setEnabled(true);
    export_button->setEnabled(false);
    compare_button->setEnabled(false);
    progress_bar_label->setText("");
    progress_bar_label->hide();
    progress_bar->setValue(0);
    progress_bar->hide();
}

// The order matters. The layout step creates water_stress_row and water_balance_row, which the
// last step dereferences, and the last step has to come after the setup methods because several of
// them make their widgets visible.
void InputBarFrame::setup() {
    setup_input_bar_widgets();
    setup_input_bar_layout();
    connect_widgets();
    hide_unsupported_crop_features();
}

void InputBarFrame::setup_input_bar_widgets() {
    // setup_priming_events has to run before the layout step, which places the add button below
    // the first row made here.
    setup_simulation_time_input_with_label();
    setup_biotic_agent_select_with_label();
    setup_infection_time_input_with_label();
    setup_priming_agent_select_with_label();
    setup_priming_events();
    setup_advanced_options();
    setup_water_stress_widgets();
    setup_water_balance_widgets();
    setup_weather_file_select_with_label();
    setup_simulation_button();
    setup_export_button();
    setup_comparison_file_select_with_label();
    setup_compare_button();
    setup_progress_bar_with_label();
}

// The window's runs use a crop configuration without these features.
void InputBarFrame::hide_unsupported_crop_features() {
    // The add button needs no entry, since the layout step put it inside priming_events_container.
    // Hidden boxes keep their state: the water stress box stays unticked, so
    // validate_water_stress_inputs passes at once unless code ticks it.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             biotic_agent_label, biotic_agent_select, infection_time_label, infection_time_input, priming_agent_label,
             priming_agent_select, priming_events_container, water_stress_checkbox, water_stress_row,
             water_balance_checkbox, water_balance_row, generate_rsa_checkbox, advanced_options_toggle,
             advanced_options_container})
        widget->setVisible(false);
}

void InputBarFrame::setup_biotic_agent_select_with_label() {
    biotic_agent_label->setAlignment(Qt::AlignCenter);
    biotic_agent_label->setVisible(true);
    biotic_agent_select->setVisible(true);
}

void InputBarFrame::setup_progress_bar_with_label() {
    progress_bar_label->setAlignment(Qt::AlignCenter);
    progress_bar_label->hide();
    // The colour is recorded together with the sheet, so a first update in the default colour
    // skips the restyling. The two must always be set as a pair.
    progress_color_ = DEFAULT_PROGRESS_COLOR;
    progress_bar->setStyleSheet(QString::fromStdString(progress_style_sheet(DEFAULT_PROGRESS_COLOR)));
    progress_bar->hide();
}

void InputBarFrame::setup_infection_time_input_with_label() {
    infection_time_label->setAlignment(Qt::AlignCenter);
    infection_time_label->setVisible(true);
    // The field is the validator's parent, so the validator is deleted with it.
    infection_time_input->setValidator(get_float_input_validator(infection_time_input));
    infection_time_input->setLocale(english());
    infection_time_input->setVisible(true);
}

void InputBarFrame::setup_priming_agent_select_with_label() {
    priming_agent_label->setAlignment(Qt::AlignCenter);
    priming_agent_label->setVisible(true);
    priming_agent_select->setVisible(true);
}

void InputBarFrame::setup_priming_events() {
    priming_events_container->setVisible(true);
    // Rows added by the button can be removed; the one made below is permanent and stays at index
    // 0.
    connect(add_priming_event_button, &QPushButton::clicked, this, [this] { add_priming_event(true); });
    add_priming_event_button->setStyleSheet(ADD_BUTTON_STYLE);
    add_priming_event(false);
}

// Builds one row with a day, a quantity and a remove button, and records its fields for
// get_priming_events. All parts are children of the row, so deleting the row frees them.
void InputBarFrame::add_priming_event(bool removable) {
    auto* row = new QWidget(priming_events_container);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const auto decimal_field = [row] {
        auto* field = new QLineEdit(row);
        field->setValidator(get_float_input_validator(field));
        field->setLocale(english());
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return field;
    };
    auto* day_label = new QLabel("Day", row);
    day_label->setFixedWidth(30);
    QLineEdit* day_input = decimal_field();
    auto* qty_label = new QLabel("Quantity (mM)", row);
    qty_label->setFixedWidth(95);
    QLineEdit* qty_input = decimal_field();
    layout->addWidget(day_label);
    layout->addWidget(day_input, 1);
    layout->addWidget(qty_label);
    layout->addWidget(qty_input, 1);

    auto* remove_button = new QPushButton("X", row);
    remove_button->setMinimumWidth(25);
    remove_button->setMaximumWidth(25);
    if (removable) {
        remove_button->setStyleSheet(REMOVE_BUTTON_STYLE);
        // The row pointer identifies the event. An index would go stale as soon as an earlier row
        // is removed.
        connect(remove_button, &QPushButton::clicked, this, [this, row] { remove_priming_event(row); });
    } else {
        // Keeps the permanent row's columns in line with the others.
        remove_button->setStyleSheet(HIDDEN_BUTTON_STYLE);
        remove_button->setEnabled(false);
    }
    layout->addWidget(remove_button);

    priming_events.push_back({row, day_input, qty_input, remove_button});
    // Keeps the add button last. The first row is made before the button is in the layout, so the
    // count is 0 and the row goes to 0. Later, with one row and the button, the count is 2 and the
    // new row goes to 1, just above the button.
    const int count = priming_events_layout->count();
    priming_events_layout->insertWidget(count > 0 ? count - 1 : 0, row);
}

void InputBarFrame::remove_priming_event(QWidget* event_row) {
    for (std::size_t i = 0; i < priming_events.size(); ++i) {
        if (priming_events[i].row != event_row) continue;
        // The permanent row is never removed, so one row for input is always left.
        if (i == 0) return;
        // This runs inside the click signal of the row's own button, so the row must outlive the
        // call: it is hidden at once and deleted later by the event loop. Its record goes right
        // away, which keeps get_priming_events from reading fields that are about to be deleted.
        priming_events_layout->removeWidget(event_row);
        event_row->hide();
        event_row->deleteLater();
        priming_events.erase(priming_events.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

std::vector<std::pair<double, double>> InputBarFrame::get_priming_events() const {
    std::vector<std::pair<double, double>> events;
    for (const PrimingEventRow& event : priming_events) {
        const QString day = event.day_input->text();
        const QString quantity = event.qty_input->text();
        // A row counts only with both fields filled: day "3,5" with quantity "1" gives (3.5, 1.0),
        // while day "3" alone is skipped. The pairs keep the order of the rows, unsorted and with
        // repeated days. Text that is no number raises ValueError.
        if (day.isEmpty() || quantity.isEmpty()) continue;
        events.emplace_back(parse_float_input(day), parse_float_input(quantity));
    }
    return events;
}

void InputBarFrame::setup_advanced_options() {
    advanced_options_toggle->setCheckable(true);
    advanced_options_toggle->setChecked(false);
    // `clicked` comes from the user or from click(), not from setChecked(), so checking the button
    // in code does not open the options.
    connect(advanced_options_toggle, &QPushButton::clicked, this, [this] { toggle_advanced_options(); });
    advanced_options_toggle->setStyleSheet(TOGGLE_STYLE);
    advanced_options_container->hide();
}

void InputBarFrame::toggle_advanced_options() {
    // The flag, not the button's checked state, decides what is shown. The arrow in the text
    // follows it.
    advanced_options_expanded = !advanced_options_expanded;
    advanced_options_container->setVisible(advanced_options_expanded);
    advanced_options_toggle->setText(advanced_options_expanded ? "▼ Advanced Options" : "▶ Advanced Options");
}

void InputBarFrame::setup_water_balance_widgets() {
    water_balance_checkbox->show();
    water_balance_checkbox->setChecked(false);
    // The slot uses water_balance_row, which exists only after the layout step, so the box must
    // not change state before then.
    connect(water_balance_checkbox, &QCheckBox::stateChanged, this,
            [this](int state) { toggle_water_balance_inputs(state); });
    soil_treatment_label->setAlignment(Qt::AlignCenter);
    soil_treatment_select->addItems({"greenhouse", "field", "pots"});
    soil_treatment_select->setCurrentText("greenhouse");
}

void InputBarFrame::toggle_water_balance_inputs(int state) {
    // Water balance and simple water stress exclude each other. Ticking this box unticks and locks
    // the other one; unticking only unlocks it and does not bring back an earlier tick.
    const bool checked = state == Qt::Checked;
    water_balance_row->setVisible(checked);
    if (checked) {
        // Unticking emits the box's own signal, which hides its row.
        water_stress_checkbox->setChecked(false);
        water_stress_checkbox->setEnabled(false);
    } else {
        water_stress_checkbox->setEnabled(true);
    }
}

void InputBarFrame::setup_water_stress_widgets() {
    // Both day fields share this validator, so the panel owns it rather than either field.
    QRegularExpressionValidator* validator = get_float_input_validator(this);
    water_stress_checkbox->show();
    water_stress_checkbox->setChecked(false);
    connect(water_stress_checkbox, &QCheckBox::stateChanged, this,
            [this](int state) { toggle_water_stress_inputs(state); });
    water_stress_start_day_label->setAlignment(Qt::AlignCenter);
    water_stress_start_day_input->setValidator(validator);
    water_stress_start_day_input->setLocale(english());
    water_stress_end_day_label->setAlignment(Qt::AlignCenter);
    water_stress_end_day_input->setValidator(validator);
    water_stress_end_day_input->setLocale(english());
    generate_rsa_checkbox->show();
    generate_rsa_checkbox->setChecked(false);
}

// Hiding the row keeps the days typed into it, so they are back when the box is ticked again.
void InputBarFrame::toggle_water_stress_inputs(int state) { water_stress_row->setVisible(state == Qt::Checked); }

void InputBarFrame::setup_weather_file_select_with_label() {
    weather_file_label->setAlignment(Qt::AlignCenter);
    weather_file_label->show();
    weather_file_select->show();
    populate_weather_file_combobox();
}

void InputBarFrame::populate_weather_file_combobox() {
    // Emptied first, so that a repeated call does not list names twice. There is no blank entry
    // here: the first workbook is preselected, and an empty folder leaves the box without a
    // choice.
    weather_file_select->clear();
    // Lock files ("~$...") are listed too: a run on one fails naming it.
    for (const std::string& name : workbook_names(gui_folder_settings().WEATHER_UPLOAD_DIR))
        weather_file_select->addItem(QString::fromStdString(name));
    if (weather_file_select->count() > 0) weather_file_select->setCurrentIndex(0);
}

void InputBarFrame::setup_simulation_time_input_with_label() {
    QRegularExpressionValidator* validator = get_integer_input_validator(simulation_time_input);
    simulation_time_label->setAlignment(Qt::AlignCenter);
    simulation_time_label->show();
    simulation_time_input->setValidator(validator);
    simulation_time_input->setLocale(english());
    simulation_time_input->show();
    // The default duration in days, set after the validator, which accepts it.
    simulation_time_input->setText("70");
}

void InputBarFrame::setup_input_bar_layout() {
    QVBoxLayout* column = input_bar_layout;
    // With the Ignored policy the width comes from the layout alone, so a long workbook name in a
    // box cannot widen the panel.
    for (QWidget* widget : std::initializer_list<QWidget*>{weather_file_select, simulation_time_input,
                                                           biotic_agent_select, infection_time_input,
                                                           simulation_button, export_button})
        widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    column->addSpacing(40);
    column->addWidget(row_of(this, cell(this, weather_file_label, weather_file_select),
                             cell(this, simulation_time_label, simulation_time_input)));
    column->addWidget(row_of(this, cell(this, biotic_agent_label, biotic_agent_select),
                             cell(this, infection_time_label, infection_time_input)));
    column->addWidget(priming_agent_label);
    column->addWidget(priming_agent_select);
    column->addSpacing(5);
    // Comes after the first event row, which setup_priming_events has already inserted.
    // add_priming_event relies on this button being the last item of the layout.
    priming_events_layout->addWidget(add_priming_event_button);
    column->addWidget(priming_events_container);

    advanced_options_toggle->setText("▶ Advanced Options");
    column->addWidget(advanced_options_toggle);
    auto* advanced_layout = new QVBoxLayout(advanced_options_container);
    advanced_layout->setContentsMargins(10, 5, 10, 5);
    advanced_layout->setSpacing(8);
    advanced_layout->addWidget(water_stress_checkbox);
    // Kept in a field because toggle_water_stress_inputs shows and hides the row as a whole. It
    // starts hidden to match the unticked box, and so does the water balance row below.
    water_stress_row = row_of(this, cell(this, water_stress_start_day_label, water_stress_start_day_input),
                              cell(this, water_stress_end_day_label, water_stress_end_day_input));
    water_stress_row->hide();
    advanced_layout->addWidget(water_stress_row);
    advanced_layout->addWidget(water_balance_checkbox);
    water_balance_row = new QWidget(this);
    auto* water_balance_layout = new QHBoxLayout(water_balance_row);
    water_balance_layout->setContentsMargins(0, 0, 0, 0);
    water_balance_layout->addWidget(soil_treatment_label);
    water_balance_layout->addWidget(soil_treatment_select, 1);
    water_balance_row->hide();
    advanced_layout->addWidget(water_balance_row);
    advanced_layout->addWidget(generate_rsa_checkbox);
    advanced_options_container->hide();
    column->addWidget(advanced_options_container);

    column->addSpacing(10);
    no_microbiota_checkbox->setChecked(false);
    no_microbiota_checkbox->setToolTip("Disable the root microbiota model for this run");
    column->addWidget(no_microbiota_checkbox);
    column->addSpacing(10);
    column->addWidget(row_of(this, simulation_button, export_button));
    column->addSpacing(10);
    column->addWidget(comparison_file_label);
    column->addWidget(comparison_file_select);
    column->addSpacing(5);
    column->addWidget(compare_button);
    column->addSpacing(10);
    column->addWidget(progress_bar_label);
    column->addWidget(progress_bar);
    setLayout(column);
}

void InputBarFrame::connect_widgets() {
    // The lambdas hold a reference to the view, so the view has to exist when the panel is built
    // and must outlive these connections. With `this` as context, they end with the panel.
    SylvaraView& view = get_view_instance();
    connect(simulation_button, &QPushButton::clicked, this,
            [&view] { run_slot("run_simulation", [&view] { view.run_simulation(); }); });
    connect(export_button, &QPushButton::clicked, this,
            [&view] { run_slot("export_results", [&view] { view.export_results(); }); });
    connect(compare_button, &QPushButton::clicked, this,
            [&view] { run_slot("compare_results", [&view] { view.compare_results(); }); });
}

// Unlike the export and compare buttons it is left enabled, since a run can be started before
// there are any results.
void InputBarFrame::setup_simulation_button() {
    set_button_icon(simulation_button, "static/icons/start_simulation.png");
    simulation_button->setStyleSheet(BUTTON_STYLE);
    simulation_button->show();
    simulation_button->setMinimumSize(BUTTON_MIN_SIZE, BUTTON_MIN_SIZE);
    simulation_button->setToolTip("Start the simulation");
}

void InputBarFrame::setup_export_button() {
    set_button_icon(export_button, "static/icons/export_results.png");
    export_button->setText("Export Results");
    export_button->setStyleSheet(BUTTON_STYLE);
    export_button->show();
    // Nothing can be exported yet; set_input_bar_for_simulation_end enables the button.
    export_button->setEnabled(false);
    export_button->setMinimumSize(BUTTON_MIN_SIZE, BUTTON_MIN_SIZE);
    export_button->setToolTip("Export the results of the last run to a workbook");
}

void InputBarFrame::setup_comparison_file_select_with_label() {
    comparison_file_label->setAlignment(Qt::AlignCenter);
    comparison_file_label->show();
    comparison_file_select->show();
    populate_comparison_file_combobox();
}

void InputBarFrame::populate_comparison_file_combobox() {
    comparison_file_select->clear();
    // The blank entry becomes the current one, so no file is chosen until the user picks one.
    comparison_file_select->addItem("");
    // "~$" names are the lock files of workbooks open elsewhere.
    for (const std::string& name : workbook_names(gui_folder_settings().RESULTS_UPLOAD_DIR))
        if (!name.starts_with("~$")) comparison_file_select->addItem(QString::fromStdString(name));
}

void InputBarFrame::setup_compare_button() {
    set_button_icon(compare_button, "static/icons/compare.png");
    compare_button->setText("Compare");
    compare_button->setStyleSheet(BUTTON_STYLE);
    compare_button->show();
    // Disabled until a run has succeeded, because the comparison needs current results.
    compare_button->setEnabled(false);
    compare_button->setMinimumSize(BUTTON_MIN_SIZE, BUTTON_MIN_SIZE);
    compare_button->setToolTip("Compare current results with selected file");
}

double InputBarFrame::parse_float_input(const QString& text) {
    std::string plain = text.trimmed().toStdString();
    // A comma is a decimal separator here, never a thousands separator: " 12,5 " gives 12.5 and
    // "1,234" gives 1.234. The error message quotes the text as it was typed.
    std::replace(plain.begin(), plain.end(), ',', '.');
    double value = 0.0;
    if (!platform::parse_double(plain, value))
        throw platform::ValueError("could not convert string to float: '" + text.toStdString() + "'");
    return value;
}

std::pair<bool, std::string> InputBarFrame::validate_water_stress_inputs(double simulation_time_days) const {
    // Returns whether the days can be used and, if not, the message for the first rule broken. An
    // unticked box passes without its fields being read. Text that is no number is not reported in
    // the pair but raises ValueError from parse_float_input.
    if (!water_stress_checkbox->isChecked()) return {true, ""};
    const QString start_text = water_stress_start_day_input->text();
    const QString end_text = water_stress_end_day_input->text();
    if (start_text.isEmpty() || end_text.isEmpty()) return {false, "Water stress start day and end day are required."};
    const double start_day = parse_float_input(start_text);
    const double end_day = parse_float_input(end_text);
    // Equal days are refused too: 10 to 10 fails, 10 to 11 passes.
    if (start_day >= end_day) return {false, "Water stress start day must be less than end day."};
    // The last day may equal the duration: for a run of 70 days an end day of 70 passes, while 80
    // gives "(80.0) exceeds simulation duration (70.0 days)".
    if (end_day > simulation_time_days)
        return {false, "Water stress end day (" + platform::float_text(end_day) + ") exceeds simulation duration (" +
                           platform::fixed_text(simulation_time_days, 1) + " days)."};
    // The fields' validator refuses a minus sign as it is typed, so this covers values put in by
    // code.
    if (start_day < 0.0) return {false, "Water stress start day cannot be negative."};
    return {true, ""};
}

}  // namespace sylvara::mvc
