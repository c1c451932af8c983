// The input panel (offscreen): what it shows when built and in which order,
// the file lists, the advanced and water options, the water-stress check,
// the run states and the progress bar, the agent lists and the priming
// rows.

#include <QApplication>
#include <QEvent>
#include <QSpacerItem>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/core/errors.h"
#include "src/mvc/view/custom_widgets/input_bar_frame.h"
#include "src/mvc/view/sylvara_view.h"
#include "tests/src/mvc/fake_user_dialogs.h"

namespace fs = std::filesystem;
using sylvara::mvc::InputBarFrame;

namespace {

// The process id is in the folder name, so two runs of this test at the same time work in
// different folders. The id is fixed for the life of the process, so repeated calls give the same
// path.
fs::path scratch() { return fs::temp_directory_path() / ("torvalin_panel_" + std::to_string(::getpid())); }
fs::path weather_dir() { return scratch() / "weather"; }
fs::path results_dir() { return scratch() / "results"; }

// The temporary stream closes at the end of the statement and leaves an empty file. That is enough
// here, because the list tests compare file names and not contents.
void touch(const fs::path& path) { std::ofstream(path) << ""; }

// Empties the folder before filling it, so that files of an earlier step cannot turn up in a list.
// Removing a folder that does not exist is no error for remove_all.
void fill(const fs::path& folder, std::initializer_list<const char*> names) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : names) touch(folder / name);
}

// Keeps blank entries and the order of the box, so a comparison with a QStringList checks both.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Lets the view be built without a model behind it. The tests drive the panel directly, so these
// answers do nothing beyond satisfying the interface.
struct NullController : sylvara::mvc::SylvaraViewController {
    void run_simulation(const sylvara::mvc::SylvaraInputs&) override {}
    bool export_results(const std::string&) override { return false; }
    bool compare_with_loaded_results(const std::string&) override { return false; }
    void stop_simulation() override {}
};

// Counts the style changes of a widget: each style sheet set is one.
struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison counts as 0 or 1, so other events leave the count alone.
        count += event->type() == QEvent::StyleChange;
        // Returning false passes the event on; true would swallow it, and the widget would miss
        // its own style change.
        return false;
    }
};

// Swaps the buffer of std::cout for a string while work runs, then puts the old one back before
// the string stream goes out of scope. Text written by other means than std::cout is not caught.
std::string stdout_of(const std::function<void()>& work) {
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    work();
    std::cout.rdbuf(previous);
    return captured.str();
}

}  // namespace

class TestInputBarFrame : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. No test reads view_; it is built here so that
    // it stands while the panels are made and used.
    void initTestCase() {
        int argc = 0;
        view_ = std::make_unique<sylvara::mvc::SylvaraView>(controller_, argc, nullptr);
    }
    // Destroys the view after the last test, while the application object of main still exists, as
    // widgets need.
    void cleanupTestCase() { view_.reset(); }

    // The panel is not shown, so isVisible() would be false for its children. isVisibleTo(&panel)
    // asks instead whether a child would appear if the panel did.
    void a_built_panel_shows_only_the_run_controls() {
        InputBarFrame panel;
        const std::vector<QWidget*> shown{panel.weather_file_label,     panel.weather_file_select,
                                          panel.simulation_time_label,  panel.simulation_time_input,
                                          panel.no_microbiota_checkbox, panel.simulation_button,
                                          panel.export_button,          panel.comparison_file_label,
                                          panel.comparison_file_select, panel.compare_button};
        // A widget counts as hidden here either by its own flag or because a container between it
        // and the panel is hidden, as isVisibleTo looks at both.
        const std::vector<QWidget*> hidden{
            panel.biotic_agent_label,          panel.biotic_agent_select,         panel.infection_time_label,
            panel.infection_time_input,        panel.priming_agent_label,         panel.priming_agent_select,
            panel.priming_time_label,          panel.priming_time_input,          panel.priming_events_container,
            panel.add_priming_event_button,    panel.advanced_options_toggle,     panel.advanced_options_container,
            panel.water_stress_checkbox,       panel.water_stress_row,            panel.water_stress_start_day_input,
            panel.water_stress_end_day_input,  panel.water_balance_checkbox,      panel.water_balance_row,
            panel.soil_treatment_select,       panel.generate_rsa_checkbox,       panel.progress_bar_label,
            panel.progress_bar,                panel.priming_events[0].day_input};
        for (QWidget* widget : shown) QVERIFY2(widget->isVisibleTo(&panel), qPrintable(widget->metaObject()->className()));
        for (QWidget* widget : hidden) QVERIFY2(!widget->isVisibleTo(&panel), qPrintable(widget->metaObject()->className()));
        // Nothing else of the panel's own shows: every visible control is one of the list.
        for (QWidget* widget : panel.findChildren<QWidget*>()) {
            // Plain container widgets are left out of the check, since they draw no control of
            // their own. QAbstractButton takes in push buttons and check boxes alike.
            const bool control = qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                                 qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                                 qobject_cast<QProgressBar*>(widget);
            // Direct children of a combo box are its inner parts, not controls of the panel, and
            // are skipped.
            if (!control || !widget->isVisibleTo(&panel) || qobject_cast<QComboBox*>(widget->parentWidget())) continue;
            QVERIFY2(std::find(shown.begin(), shown.end(), widget) != shown.end(),
                     qPrintable(QString("also visible: ") + widget->metaObject()->className()));
        }
        QVERIFY(panel.simulation_button->isEnabled());
        QVERIFY(!panel.export_button->isEnabled());
        QVERIFY(!panel.compare_button->isEnabled());
        // indexOf gives -1 for a widget that the layout does not hold: this label is not merely
        // hidden but has no place in the column.
        QCOMPARE(panel.input_bar_layout->indexOf(panel.priming_time_label), -1);
        QCOMPARE(panel.advanced_options_toggle->text(), QString("▶ Advanced Options"));
        QCOMPARE(panel.simulation_time_input->text(), QString("70"));
        // The soil choice is hidden at this point and still has its default selected.
        QCOMPARE(panel.soil_treatment_select->currentText(), QString("greenhouse"));
    }

    void the_column_has_its_fixed_spacings_in_order() {
        InputBarFrame panel;
        QList<int> spacings;
        // spacerItem() is null for widgets and nested layouts, so the loop gathers the heights of
        // the spacers alone, from top to bottom.
        for (int i = 0; i < panel.input_bar_layout->count(); ++i)
            if (QSpacerItem* spacer = panel.input_bar_layout->itemAt(i)->spacerItem())
                spacings << spacer->sizeHint().height();
        QCOMPARE(spacings, QList<int>({40, 5, 10, 10, 10, 5, 10}));
        QCOMPARE(panel.layout(), panel.input_bar_layout);
        // The last item is the progress bar itself, so no spacing or stretch may be added after
        // it.
        QCOMPARE(panel.input_bar_layout->itemAt(panel.input_bar_layout->count() - 1)->widget(),
                 static_cast<QWidget*>(panel.progress_bar));
    }

    void numbers_are_read_with_a_point_or_a_comma() {
        QCOMPARE(InputBarFrame::parse_float_input("1,5"), 1.5);
        QCOMPARE(InputBarFrame::parse_float_input("12.5"), 12.5);
        QCOMPARE(InputBarFrame::parse_float_input("5."), 5.0);
        QCOMPARE(InputBarFrame::parse_float_input(",5"), 0.5);
        // A text without a digit is an error and not zero, so callers have to be ready for the
        // exception.
        for (const char* text : {".", ",", ""}) QVERIFY_THROWS_EXCEPTION(platform::ValueError, InputBarFrame::parse_float_input(text));

        InputBarFrame panel;
        int position = 0;
        // validate() takes the text and the cursor position by non-const reference, hence the copy
        // of the text and the captured variable. Intermediate counts as accepted, because such a
        // text may still be typed to its end.
        const auto accepts = [&position](QLineEdit* field, QString text) {
            return field->validator()->validate(text, position) != QValidator::Invalid;
        };
        QVERIFY(accepts(panel.simulation_time_input, "007") && accepts(panel.simulation_time_input, ""));
        for (const char* bad : {"-1", "1.5", "a"}) QVERIFY2(!accepts(panel.simulation_time_input, bad), bad);
        // A lone "." passes the validator although parse_float_input throws on it: the validator
        // has to let a half-typed ".5" through, so it does not replace the check when the number
        // is read.
        for (const char* good : {"12,5", "12.5", ".5", "5.", "."}) QVERIFY2(accepts(panel.infection_time_input, good), good);
        for (const char* bad : {"1.2.3", "-1", "1e3", "1 2"}) QVERIFY2(!accepts(panel.infection_time_input, bad), bad);
        // Compares pointers: the two day fields share one validator object.
        QCOMPARE(panel.water_stress_start_day_input->validator(), panel.water_stress_end_day_input->validator());
    }

    void the_workbook_lists() {
        fill(weather_dir(), {"North.xlsx", "east.xlsx", "South.xlsx", "notes.csv", "~$North.xlsx"});
        fill(results_dir(), {"Run1.xlsx", "~$Run1.xlsx", "a.xlsx", "notes.csv"});
        InputBarFrame panel;
        // The names sort by character code, capitals before small letters and "~" after both, so
        // "east.xlsx" follows "South.xlsx". This list keeps the "~$" file; the comparison list
        // below leaves such files out.
        QCOMPARE(items(panel.weather_file_select), QStringList({"North.xlsx", "South.xlsx", "east.xlsx", "~$North.xlsx"}));
        QCOMPARE(panel.weather_file_select->currentText(), QString("North.xlsx"));
        // The blank first entry stands for no comparison and is the one selected after a fill.
        QCOMPARE(items(panel.comparison_file_select), QStringList({"", "Run1.xlsx", "a.xlsx"}));
        QCOMPARE(panel.comparison_file_select->currentIndex(), 0);

        // A refill drops the choice; the end state refills.
        panel.weather_file_select->setCurrentIndex(2);
        panel.populate_weather_file_combobox();
        QCOMPARE(panel.weather_file_select->currentText(), QString("North.xlsx"));
        panel.comparison_file_select->setCurrentIndex(2);
        // The file appears after the list was filled, so it can show up below only if the end
        // state reads the folder again.
        touch(results_dir() / "b.xlsx");
        panel.set_input_bar_for_simulation_end();
        QCOMPARE(items(panel.comparison_file_select), QStringList({"", "Run1.xlsx", "a.xlsx", "b.xlsx"}));
        QCOMPARE(panel.comparison_file_select->currentIndex(), 0);

        // Without a workbook the weather list is truly empty, with index -1. The comparison list
        // keeps its blank entry even when its folder does not exist.
        fill(weather_dir(), {"only.csv"});
        fs::remove_all(results_dir());
        panel.populate_weather_file_combobox();
        panel.populate_comparison_file_combobox();
        QCOMPARE(panel.weather_file_select->count(), 0);
        QCOMPARE(panel.weather_file_select->currentIndex(), -1);
        QCOMPARE(items(panel.comparison_file_select), QStringList({""}));
    }

    void the_advanced_and_water_options() {
        InputBarFrame panel;
        panel.toggle_advanced_options();
        QCOMPARE(panel.advanced_options_toggle->text(), QString("▼ Advanced Options"));
        QVERIFY(panel.advanced_options_container->isVisibleTo(&panel));
        panel.toggle_advanced_options();
        QCOMPARE(panel.advanced_options_toggle->text(), QString("▶ Advanced Options"));
        QVERIFY(!panel.advanced_options_container->isVisibleTo(&panel));

        // The container is opened again because the water rows stand inside it; with it closed,
        // isVisibleTo would be false for them whatever the check boxes do.
        panel.toggle_advanced_options();
        // Both check boxes are also hidden on their own in a built panel, so opening the container
        // is not enough to show them.
        panel.water_stress_checkbox->setVisible(true);
        panel.water_balance_checkbox->setVisible(true);
        panel.water_stress_checkbox->setChecked(true);
        QVERIFY(panel.water_stress_row->isVisibleTo(&panel));
        // The two options exclude each other: ticking the balance clears and disables the stress
        // box, which in turn hides the stress row.
        panel.water_balance_checkbox->setChecked(true);
        QVERIFY(!panel.water_stress_checkbox->isChecked());
        QVERIFY(!panel.water_stress_checkbox->isEnabled());
        QVERIFY(!panel.water_stress_row->isVisibleTo(&panel));
        QVERIFY(panel.water_balance_row->isVisibleTo(&panel));
        panel.water_balance_checkbox->setChecked(false);
        QVERIFY(panel.water_stress_checkbox->isEnabled());
        // Unticking the balance gives the stress box back for use but does not restore its earlier
        // tick.
        QVERIFY(!panel.water_stress_checkbox->isChecked());
        QVERIFY(!panel.water_balance_row->isVisibleTo(&panel));
    }

    void the_water_stress_check() {
        // One row of the table: the tick, the two texts, the simulation duration in days, and the
        // answer expected for them.
        struct Case {
            bool ticked;
            const char* start;
            const char* end;
            double days;
            bool valid;
            const char* message;
        };
        // With the box unticked the texts are not looked at, so "x" and "y" pass. Equal days fail,
        // while an end day equal to the duration passes: 70 of 70 is valid and 71 is not. Messages
        // write whole days with one decimal, 71.0, and keep longer fractions, 80.25.
        const Case cases[] = {
            {false, "x", "y", 70, true, ""},
            {true, "10", "10", 70, false, "Water stress start day must be less than end day."},
            {true, "10", "9.5", 70, false, "Water stress start day must be less than end day."},
            {true, "5,5", "20", 70, true, ""},
            {true, "5", "70", 70, true, ""},
            {true, "5", "71", 70, false, "Water stress end day (71.0) exceeds simulation duration (70.0 days)."},
            {true, "5", "80.25", 70, false, "Water stress end day (80.25) exceeds simulation duration (70.0 days)."},
            {true, "", "20", 70, false, "Water stress start day and end day are required."},
            {true, "5", "", 70, false, "Water stress start day and end day are required."},
            {true, "-1", "20", 70, false, "Water stress start day cannot be negative."},
        };
        InputBarFrame panel;
        // The panel is shared by the cases, so each one sets the tick and both texts and inherits
        // nothing from the case before.
        for (const Case& c : cases) {
            panel.water_stress_checkbox->setChecked(c.ticked);
            // setText does not refuse what the validator would keep from being typed, which is how
            // "-1" reaches the check.
            panel.water_stress_start_day_input->setText(c.start);
            panel.water_stress_end_day_input->setText(c.end);
            const auto [valid, message] = panel.validate_water_stress_inputs(c.days);
            QVERIFY2(valid == c.valid, c.end);
            QCOMPARE(QString::fromStdString(message), QString(c.message));
        }
        panel.water_stress_checkbox->setChecked(true);
        // A missing day gives an answer with a message, but a text that is no number throws from
        // the parsing instead.
        panel.water_stress_start_day_input->setText(".");
        QVERIFY_THROWS_EXCEPTION(platform::ValueError, panel.validate_water_stress_inputs(70));
    }

    void the_run_states_and_the_progress_bar() {
        InputBarFrame panel;
        struct State {
            std::function<void()> enter;
            // export_compare is one expectation for two buttons, which are enabled and disabled
            // together in these states.
            bool start, export_compare, progress_shown;
            const char* label;
        };
        // The order matters. The error state comes after the end state has enabled export and
        // compare, so it has to switch them off and cannot pass by leaving them as built.
        const State states[] = {
            {[&] { panel.set_input_bar_for_simulation_start(); }, false, false, true, "Starting simulation..."},
            {[&] { panel.set_input_bar_for_simulation_end(); }, true, true, false, ""},
            {[&] { panel.set_input_bar_for_simulation_error(); }, true, false, false, ""},
        };
        for (const State& s : states) {
            // Sets a label and a value first, so that the blank label and the 0 checked below come
            // from the change of state.
            panel.update_progress_bar("Day 5", 55);
            s.enter();
            QCOMPARE(panel.simulation_button->isEnabled(), s.start);
            QCOMPARE(panel.export_button->isEnabled(), s.export_compare);
            QCOMPARE(panel.compare_button->isEnabled(), s.export_compare);
            QCOMPARE(panel.progress_bar->isVisibleTo(&panel), s.progress_shown);
            QCOMPARE(panel.progress_bar_label->isVisibleTo(&panel), s.progress_shown);
            QCOMPARE(panel.progress_bar_label->text(), QString(s.label));
            QCOMPARE(panel.progress_bar->value(), 0);
        }

        panel.update_progress_bar("Day 4", 40);
        // QProgressBar ignores a value outside its range, so 150 leaves the bar at 40, while the
        // label still takes the new text.
        panel.update_progress_bar("Day 15", 150);
        QCOMPARE(panel.progress_bar->value(), 40);
        QCOMPARE(panel.progress_bar_label->text(), QString("Day 15"));

        const QString pink = QString::fromStdString(sylvara::mvc::progress_style_sheet("#FFC0CB"));
        QCOMPARE(pink, QString("QProgressBar {border: 2px solid grey; border-radius: 5px; text-align: center;}\n"
                               "QProgressBar::chunk {background-color: #FFC0CB; width: 10px;}"));
        panel.update_progress_bar("Stress", 50, "#FFC0CB");
        QCOMPARE(panel.progress_bar->styleSheet(), pink);
        // Starting a run resets the text and the value but keeps the last colour.
        panel.set_input_bar_for_simulation_start();
        QCOMPARE(panel.progress_bar->styleSheet(), pink);

        // Reports of one colour set the style sheet once.
        StyleChanges changes;
        panel.progress_bar->installEventFilter(&changes);
        // The colour is the one already set, so twenty reports must cause no style change. Setting
        // a style sheet makes Qt restyle the widget, which is costly on each report.
        for (int i = 0; i < 20; ++i) panel.update_progress_bar("Day", i, "#FFC0CB");
        QCOMPARE(changes.count, 0);
        // Without a colour argument the default applies. It differs from the pink, so the style
        // sheet is set exactly once.
        panel.update_progress_bar("Day", 21);
        QCOMPARE(changes.count, 1);
        QVERIFY(panel.progress_bar->styleSheet().contains("#009E60"));
    }

    void the_agent_lists_come_from_the_regulatory_configuration() {
        const fs::path folder = scratch() / "agents";
        fs::create_directories(folder);
        // The stream closes at the end of the statement, so the text is on disk before the panel
        // reads the file.
        const auto write = [&folder](const char* name, const char* text) { std::ofstream(folder / name) << text; };
        write("master.yaml", "models:\n  regulatory:\n    config_file: networks.yml\n");
        // The two keys differ in shape on purpose: biotic_agents is a map, whose keys become the
        // entries, and priming_agents is a list, which the fill cannot use.
        write("networks.yml", "biotic_agents:\n  A: {x: 1}\n  B: {x: 2}\npriming_agents: [P, Q]\n");
        write("none.yaml", "models:\n  photothermal: {class: X}\n");
        write("missing.yaml", "models:\n  regulatory:\n    config_file: absent.yml\n");
        const std::string master = (folder / "master.yaml").string();

        InputBarFrame panel;
        QComboBox box;
        std::string printed = stdout_of([&] { panel.populate_agent_combobox(&box, "biotic_agents", master); });
        QCOMPARE(items(&box), QStringList({"", "A", "B"}));
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(printed, std::string());
        // A second fill replaces the entries and does not add to them.
        panel.populate_agent_combobox(&box, "biotic_agents", master);
        QCOMPARE(items(&box), QStringList({"", "A", "B"}));

        // The box still holds A and B from before. A list where a map is expected ends in a
        // warning, with the old entries gone and the blank one left.
        printed = stdout_of([&] { panel.populate_agent_combobox(&box, "priming_agents", master); });
        QCOMPARE(items(&box), QStringList({""}));
        QVERIFY(printed.starts_with("Warning: Could not populate priming_agents: "));

        QComboBox absent_key;
        // A key that the file lacks gives the blank entry alone.
        panel.populate_agent_combobox(&absent_key, "other_agents", master);
        QCOMPARE(items(&absent_key), QStringList({""}));

        // Three ways to have no agent configuration: no regulatory section, a section naming an
        // absent file, and no master file. Here the box is not touched, so it lacks even the blank
        // entry, and nothing is printed.
        for (const fs::path& config : {folder / "none.yaml", folder / "missing.yaml", folder / "nothing.yaml"}) {
            QComboBox untouched;
            printed = stdout_of([&] { panel.populate_agent_combobox(&untouched, "biotic_agents", config.string()); });
            QCOMPARE(untouched.count(), 0);
            QCOMPARE(printed, std::string());
        }
    }

    void priming_rows() {
        InputBarFrame panel;
        QCOMPARE(panel.priming_events.size(), std::size_t{1});
        // The row made with the panel is blank, and blank rows are not events.
        QVERIFY(panel.get_priming_events().empty());
        // A copy, so that the row's pointers stay at hand while rows are added to and removed from
        // the panel's own list.
        const sylvara::mvc::PrimingEventRow first = panel.priming_events[0];
        QVERIFY(!first.remove_button->isEnabled());
        QVERIFY(first.remove_button->styleSheet().contains("transparent"));

        // Two more rows and the add button make four items in the layout.
        panel.add_priming_event();
        panel.add_priming_event();
        // Rows stand above the add button, in the order they were made.
        QCOMPARE(panel.priming_events_layout->count(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(panel.priming_events_layout->itemAt(i)->widget(), panel.priming_events[std::size_t(i)].row);
        QCOMPARE(panel.priming_events_layout->itemAt(3)->widget(), static_cast<QWidget*>(panel.add_priming_event_button));
        QTest::mouseClick(panel.add_priming_event_button, Qt::LeftButton);
        QCOMPARE(panel.priming_events.size(), std::size_t{4});
        QCOMPARE(panel.priming_events_layout->itemAt(4)->widget(), static_cast<QWidget*>(panel.add_priming_event_button));

        // Row by row this gives (5, 1), (2, blank), (3.5, 10) and (2, 7). The second lacks a
        // quantity and is left out; the others come back in row order, not sorted by rising day.
        const char* days[] = {"5", "2", "3,5", "2"};
        const char* quantities[] = {"1", "", "10", "7"};
        for (std::size_t i = 0; i < 4; ++i) {
            panel.priming_events[i].day_input->setText(days[i]);
            panel.priming_events[i].qty_input->setText(quantities[i]);
        }
        using Events = std::vector<std::pair<double, double>>;
        QCOMPARE(panel.get_priming_events(), (Events{{5.0, 1.0}, {3.5, 10.0}, {2.0, 7.0}}));

        // The first row stays even when its removal is asked for directly, not just through its
        // disabled button.
        panel.remove_priming_event(first.row);
        QCOMPARE(panel.priming_events.size(), std::size_t{4});
        // Index 1 is the row without a quantity, so the events stay the same. The next click on
        // index 1 hits the row that moved up, (3.5, 10), and its event goes.
        QTest::mouseClick(panel.priming_events[1].remove_button, Qt::LeftButton);
        QCOMPARE(panel.priming_events.size(), std::size_t{3});
        QCOMPARE(panel.get_priming_events(), (Events{{5.0, 1.0}, {3.5, 10.0}, {2.0, 7.0}}));
        QTest::mouseClick(panel.priming_events[1].remove_button, Qt::LeftButton);
        QCOMPARE(panel.get_priming_events(), (Events{{5.0, 1.0}, {2.0, 7.0}}));
        // A widget that is not a row of this panel is ignored.
        QWidget stranger;
        panel.remove_priming_event(&stranger);
        QCOMPARE(panel.priming_events.size(), std::size_t{2});

        // This row has a quantity, so its day is parsed, and a lone comma throws.
        panel.priming_events[1].day_input->setText(",");
        QVERIFY_THROWS_EXCEPTION(platform::ValueError, panel.get_priming_events());
        QCOMPARE(panel.priming_time_input->text(), QString());
    }

private:
    // Declared before view_, which is given it, so the controller is destroyed after the view.
    NullController controller_;
    std::unique_ptr<sylvara::mvc::SylvaraView> view_;
};

// Written out instead of using QTEST_MAIN, because the folders and the two variables must be in
// place before a panel is built.
int main(int argc, char** argv) {
    fs::create_directories(weather_dir());
    fs::create_directories(results_dir());
    // The workbook lists of the panel follow these folders, and the tests change the files inside
    // them.
    qputenv("WEATHER_UPLOAD_DIR", QByteArray::fromStdString(weather_dir().string()));
    qputenv("RESULTS_UPLOAD_DIR", QByteArray::fromStdString(results_dir().string()));
    int rc = 0;
    {
        // The inner block ends the test object and then the application before the scratch folder
        // is deleted.
        QApplication app(argc, argv);
        TestInputBarFrame test;
        // qExec returns the number of failed tests, which becomes the exit code; zero means
        // success.
        rc = QTest::qExec(&test, argc, argv);
    }
    fs::remove_all(scratch());
    return rc;
}

#include "test_input_bar_frame.moc"
