// The GUI model: the window's inputs written over the master configuration,
// runs of the bundled window configuration, export and comparison loading,
// the stop of a run, and last_results shared between two threads.

#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/mvc/model/sylvara_model.h"
#include "tests/src/mvc/bundled_gui_data.h"

namespace fs = std::filesystem;
using platform::Value;
using sylvara::mvc::SylvaraInputs;
using sylvara::mvc::SylvaraModel;

namespace {

// One progress report as the controller received it. The color stays text, so the runs below can
// tell the default from the one used for germination.
struct Progress {
    std::string message;
    int percentage;
    std::string color;
};

// Stands in for the window: it keeps every report in order of arrival, so a test can look back at
// them once a run has returned.
class RecordingController : public sylvara::mvc::SylvaraModelController {
public:
    void update_view_status(const std::string& message, int percentage, const std::string& color) override {
        // The lock is held while on_progress runs as well. The mutex is not recursive, so a
        // callback must neither lock it nor report progress itself.
        const std::lock_guard lock(mutex);
        calls.push_back({message, percentage, color});
        // An empty std::function would throw when called, hence the check. The reference points
        // into calls and is good only until the next push_back.
        if (on_progress) on_progress(calls.back());
    }
    std::mutex mutex;
    std::vector<Progress> calls;
    std::function<void(const Progress&)> on_progress;
};

// Every leaf of `expected` is found in `actual` at the same place; numbers
// compare by value whatever their kind. An expected null must be there as null.
bool has_leaves(const Value& actual, const Value& expected, const std::string& at, std::string& why) {
    // Keys that only the actual mapping has are ignored, so a case can name just the leaves it is
    // about. An expected {} accepts any mapping.
    if (expected.is_map()) {
        // The comma operator fills in why and then returns false, so the deepest mismatch is the
        // one reported, with a path such as .pathogen.timing.
        if (!actual.is_map()) return why = at + " is not a mapping", false;
        for (const auto& [key, value] : expected.as_map()) {
            const Value* found = actual.find(key);
            if (!found) return why = at + "." + key + " is missing", false;
            if (!has_leaves(*found, value, at + "." + key, why)) return false;
        }
        return true;
    }
    if (expected.is_list()) {
        // Lists are stricter than mappings: the length and the order must agree, so [1, 2] does
        // not pass for [1, 2, 3].
        if (!actual.is_list() || actual.as_list().size() != expected.as_list().size())
            return why = at + " is " + actual.repr() + ", expected " + expected.repr(), false;
        for (std::size_t i = 0; i < expected.as_list().size(); ++i)
            if (!has_leaves(actual.as_list()[i], expected.as_list()[i], at + "[" + std::to_string(i) + "]", why))
                return false;
        return true;
    }
    // Comparing as reals lets an expected 36 match a stored 36.0. Text, booleans and null go
    // through plain equality.
    const bool same = expected.is_number() ? actual.is_number() && actual.as_real() == expected.as_real()
                                           : actual == expected;
    if (!same) why = at + " is " + actual.repr() + ", expected " + expected.repr();
    return same;
}

// Stored values such as timing 7 or hours 41 to 59 differ from what the cases write, so a leaf
// that was left alone can be told from one that was overwritten.
const char* kHourMaster = R"(
simulation: {time_step_type: hour, simulation_time: 5}
pathogen: {enabled: true, biotic_agent: old, timing: 7}
priming: {enabled: true, priming_agent: old, timing: [1, 2], priming_agent_addition: [0.1, 0.2]}
water_stress: {enabled: false, start_hour: 41, end_hour: 59}
water_balance: {enabled: false, params_file: shared/old.yml}
output_RSA: false
data: {weather_file: shared/stored.xlsx, results_dir: Results/stored/}
morvex: {enabled: true, path: ../morvex, parameters_file: c.xlsx}
)";

// Same configuration on the day grid, where the cases below count two steps of 12 hours per day.
std::string day_master() {
    std::string text = kHourMaster;
    // The 20 is the length of "time_step_type: hour". If that text were reworded in the master,
    // find would give npos and replace would throw std::out_of_range.
    text.replace(text.find("time_step_type: hour"), 20, "time_step_type: day");
    return text;
}

// Inputs for 70 days with everything else at its defaults; set then changes what a case is about.
// Passing {} gives an empty function, which is skipped.
SylvaraInputs inputs_with(const std::function<void(SylvaraInputs&)>& set) {
    SylvaraInputs inputs(70, "", "");
    if (set) set(inputs);
    return inputs;
}

// Like inputs_with, but with a chosen length and the bundled master file named, because
// run_simulation reads its configuration from disk while update_simulation_config is handed a
// mapping.
SylvaraInputs run_inputs(const gui_test::BundledGuiData& data, std::int64_t days,
                         const std::function<void(SylvaraInputs&)>& set = {}) {
    SylvaraInputs inputs(days, "", "");
    inputs.config_file = data.config_file().string();
    if (set) set(inputs);
    return inputs;
}

// Turns the outcome of an action into text, so that one comparison checks both the kind of
// exception and its message. Error must be named by the caller; classes derived from it count as
// well.
template <class Error>
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        // The prefix makes a comparison with the expected message fail and still shows what was
        // thrown. Something not derived from std::exception passes through.
        return std::string("wrong kind: ") + e.what();
    }
    return "no error";
}

}  // namespace

// Qt Test runs each private slot as a test of its own. All of them share one object, and so one
// controller_.
class TestSylvaraModel : public QObject {
    Q_OBJECT

private slots:
    // Each row applies one set of inputs to a freshly parsed master and checks only the leaves
    // that matter. Hours become steps: 36 h is step 36 on the hour grid and 36 / 12 = 3 on the day
    // grid, while 30 h, at 2.5 steps, is expected as 2.
    void overrides_write_the_inputs_into_the_master_configuration() {
        struct Case {
            const char* name;
            std::string master;
            SylvaraInputs inputs;
            const char* expected;            // leaves the mapping must hold afterwards
            std::vector<const char*> kept;   // top-level entries left as stored
            std::vector<const char*> absent; // top-level entries not added
        };
        const std::string hour = kHourMaster;
        const std::string day = day_master();
        // Names no time_step_type, and the expected 70 * 24 = 1680 shows that this counts as the
        // hour grid. It also lacks the optional sections, so rows using it show which ones get
        // added.
        const std::string bare = "simulation: {simulation_time: 1}\ndata: {}\n";
        const std::vector<Case> cases{
            {"70 days on the day grid", day, inputs_with({}), "{simulation: {simulation_time: 70}}", {}, {}},
            {"70 days on the hour grid", hour, inputs_with({}), "{simulation: {simulation_time: 1680}}", {}, {}},
            {"70 days, no grid named", bare, inputs_with({}), "{simulation: {simulation_time: 1680}}", {}, {}},
            {"no biotic agent", hour, inputs_with({}), "{pathogen: {biotic_agent: '', enabled: false, timing: 7}}",
             {}, {}},
            {"infection at 36 h, hourly", hour,
             inputs_with([](SylvaraInputs& i) { i.biotic_agent = "B", i.infection_time = 36.0; }),
             "{pathogen: {biotic_agent: B, enabled: true, timing: 36}}", {}, {}},
            {"infection at 36 h, day grid", day,
             inputs_with([](SylvaraInputs& i) { i.biotic_agent = "B", i.infection_time = 36.0; }),
             "{pathogen: {biotic_agent: B, enabled: true, timing: 3}}", {}, {}},
            {"infection within a step, day grid", day,
             inputs_with([](SylvaraInputs& i) { i.biotic_agent = "B", i.infection_time = 30.0; }),
             "{pathogen: {timing: 2}}", {}, {}},
            {"infection within a step, hourly", hour,
             inputs_with([](SylvaraInputs& i) { i.biotic_agent = "B", i.infection_time = 31.2; }),
             "{pathogen: {timing: 31}}", {}, {}},
            {"priming within a step, day grid", day,
             inputs_with([](SylvaraInputs& i) { i.priming_agent = "BABA", i.priming_events = {{30, 1.0}, {84, 2.0}}; }),
             "{priming: {timing: [2, 7]}}", {}, {}},
            {"water stress days within steps, day grid", day,
             inputs_with([](SylvaraInputs& i) {
                 // Day 2.25 is 54 h or 4.5 steps, and day 4.3 is 103.2 h or 8.6 steps. The start
                 // goes down to 4 and the end up to 9, so the stress covers the whole requested
                 // span.
                 i.water_stress_enabled = true, i.water_stress_start_day = 2.25, i.water_stress_end_day = 4.3;
             }),
             "{water_stress: {start_hour: 4, end_hour: 9}}", {}, {}},
            {"water stress days within steps, hour grid", hour,
             inputs_with([](SylvaraInputs& i) {
                 // The same days in hours: the start is exactly 54, and the end of 103.2 goes up
                 // to 104.
                 i.water_stress_enabled = true, i.water_stress_start_day = 2.25, i.water_stress_end_day = 4.3;
             }),
             "{water_stress: {start_hour: 54, end_hour: 104}}", {}, {}},
            {"priming events, hourly", hour,
             inputs_with([](SylvaraInputs& i) { i.priming_agent = "BABA", i.priming_events = {{48, 1.5}, {120, 0.5}}; }),
             "{priming: {priming_agent: BABA, enabled: true, timing: [48, 120], priming_agent_addition: [1.5, 0.5]}}",
             {}, {}},
            {"priming events, day grid", day,
             inputs_with([](SylvaraInputs& i) { i.priming_agent = "BABA", i.priming_events = {{48, 1.5}, {120, 0.5}}; }),
             "{priming: {enabled: true, timing: [4, 10], priming_agent_addition: [1.5, 0.5]}}", {}, {}},
            {"priming agent without events", hour, inputs_with([](SylvaraInputs& i) { i.priming_agent = "BABA"; }),
             "{priming: {priming_agent: BABA, enabled: false, timing: [1, 2], priming_agent_addition: [0.1, 0.2]}}",
             {}, {}},
            {"priming events without agent", hour,
             inputs_with([](SylvaraInputs& i) { i.priming_events = {{48, 1.5}}; }),
             "{priming: {priming_agent: '', enabled: false, timing: [1, 2]}}", {}, {}},
            {"both water flags", hour,
             inputs_with([](SylvaraInputs& i) {
                 // With both flags set the water balance wins: water stress is written as
                 // disabled, and its stored hours 41 and 59 stay although days are given.
                 i.water_balance_enabled = i.water_stress_enabled = true;
                 i.water_stress_start_day = 0.0, i.water_stress_end_day = 10.0;
             }),
             "{water_balance: {enabled: true, params_file: shared/parameters_water_balance_greenhouse.yml},"
             " water_stress: {enabled: false, start_hour: 41, end_hour: 59}}",
             {}, {}},
            {"water stress days 0 to 10, day grid", day,
             inputs_with([](SylvaraInputs& i) {
                 // On the day grid 10 days are 10 * 2 = 20 steps. A start of 0.0 is a real day and
                 // must be written as 0, unlike unset days, which give null.
                 i.water_stress_enabled = true, i.water_stress_start_day = 0.0, i.water_stress_end_day = 10.0;
             }),
             "{water_stress: {enabled: true, start_hour: 0, end_hour: 20}, water_balance: {enabled: false}}", {}, {}},
            {"water stress days 0 to 10, hour grid", hour,
             inputs_with([](SylvaraInputs& i) {
                 // The same span on the hour grid ends at 10 * 24 = 240.
                 i.water_stress_enabled = true, i.water_stress_start_day = 0.0, i.water_stress_end_day = 10.0;
             }),
             "{water_stress: {enabled: true, start_hour: 0, end_hour: 240}, water_balance: {enabled: false}}", {}, {}},
            {"water stress without days", hour, inputs_with([](SylvaraInputs& i) { i.water_stress_enabled = true; }),
             "{water_stress: {enabled: true, start_hour: null, end_hour: null}}", {}, {}},
            {"neither water model", hour, inputs_with({}),
             "{water_stress: {enabled: false, start_hour: 41}, water_balance: {enabled: false, params_file: "
             "shared/old.yml}}",
             {}, {}},
            {"pots", hour,
             inputs_with([](SylvaraInputs& i) { i.water_balance_enabled = true, i.soil_treatment = "pots"; }),
             "{water_balance: {params_file: shared/parameters_water_balance_pots.yml}}", {}, {}},
            {"no weather file", hour, inputs_with({}), "{data: {weather_file: shared/stored.xlsx}}", {}, {}},
            {"a weather file", hour, inputs_with([](SylvaraInputs& i) { i.weather_file = "w.xlsx"; }),
             "{data: {weather_file: shared/w.xlsx, results_dir: Results/stored/}}", {"morvex", "output_RSA"}, {}},
            {"microbiota switch ticked", hour, inputs_with([](SylvaraInputs& i) { i.run_without_microbiota = true; }),
             "{morvex: {enabled: false, path: ../morvex, parameters_file: c.xlsx}}", {}, {}},
            {"microbiota switch ticked, no morvex section", bare,
             inputs_with([](SylvaraInputs& i) { i.run_without_microbiota = true; }), "{morvex: {enabled: false}}", {},
             {}},
            {"missing sections gain enabled", bare, inputs_with({}),
             "{pathogen: {biotic_agent: '', enabled: false}, priming: {priming_agent: '', enabled: false},"
             " water_stress: {enabled: false}, water_balance: {enabled: false}}",
             {"data"}, {"morvex", "output_RSA"}},
        };
        // One model serves all rows, so a value carried over from an earlier row would show up as
        // a mismatch in a later one.
        SylvaraModel model(controller_);
        for (const Case& c : cases) {
            Value config = platform::parse_yaml(c.master);
            // Taken before the overrides are applied, since the kept entries are compared with it
            // afterwards.
            const Value stored = config;
            model.update_simulation_config(config, c.inputs);
            std::string why;
            // QVERIFY2 returns from the test on failure, so the first bad row ends the loop; its
            // name in the message tells which one it was.
            QVERIFY2(has_leaves(config, platform::parse_yaml(c.expected), "", why), (c.name + (": " + why)).c_str());
            for (const char* key : c.kept)
                QVERIFY2(config.at(key) == stored.at(key), (std::string(c.name) + ": " + key + " changed").c_str());
            for (const char* key : c.absent)
                QVERIFY2(!config.find(key), (std::string(c.name) + ": " + key + " added").c_str());
        }
    }

    // Sections the overrides need that are missing or hold no mapping are
    // refused by name.
    void overrides_refuse_missing_and_empty_sections() {
        // Here kind is the start of the expected error text and named the quoted section that must
        // appear in it.
        struct Case {
            const char* name;
            const char* master;
            SylvaraInputs inputs;
            const char* kind;
            const char* named;
        };
        const auto ticked = inputs_with([](SylvaraInputs& i) { i.run_without_microbiota = true; });
        const auto weather = inputs_with([](SylvaraInputs& i) { i.weather_file = "w.xlsx"; });
        const auto rsa = inputs_with([](SylvaraInputs& i) { i.generate_rsa = true; });
        // A section that is present but holds null or a list is a TypeError. A missing simulation
        // or data is a KeyError, the latter only when a weather file or regulatory output needs
        // it. Missing pathogen, priming and water sections are no error: the table above expects
        // them to be created.
        const std::vector<Case> cases{
            {"empty pathogen", "simulation: {}\npathogen:\n", inputs_with({}), "TypeError", "'pathogen'"},
            {"empty priming", "simulation: {}\npriming:\n", inputs_with({}), "TypeError", "'priming'"},
            {"empty water_stress", "simulation: {}\nwater_stress:\n", inputs_with({}), "TypeError", "'water_stress'"},
            {"listed water_balance", "simulation: {}\nwater_balance: [1]\n", inputs_with({}), "TypeError",
             "'water_balance'"},
            {"empty morvex, switch ticked", "simulation: {}\nmorvex:\n", ticked, "TypeError", "'morvex'"},
            {"no simulation", "data: {}\n", inputs_with({}), "KeyError", "'simulation'"},
            {"no data, weather file set", "simulation: {}\n", weather, "KeyError", "'data'"},
            {"no data, regulatory output", "simulation: {}\n", rsa, "KeyError", "'data'"},
            {"not a mapping", "just text\n", inputs_with({}), "KeyError", "'simulation'"},
        };
        SylvaraModel model(controller_);
        for (const Case& c : cases) {
            Value config = platform::parse_yaml(c.master);
            // Stays as it is when nothing is thrown, and then fails the check on the kind below.
            std::string found = "no error";
            try {
                model.update_simulation_config(config, c.inputs);
            } catch (const platform::Error& e) {
                found = std::string(e.kind()) + ": " + e.what();
            }
            // rfind with position 0 tests for a prefix. The message must name the configuration
            // file too, so that a user knows which file to correct.
            QVERIFY2(found.rfind(c.kind, 0) == 0 && found.find(c.named) != std::string::npos &&
                         found.find("simulation_config_GUI.yaml") != std::string::npos,
                     (std::string(c.name) + ": " + found).c_str());
        }
        // An empty morvex section with the switch off is left alone.
        Value config = platform::parse_yaml("simulation: {}\nmorvex:\n");
        // With the switch ticked, the same text is refused in the table above.
        model.update_simulation_config(config, inputs_with({}));
        QVERIFY(config.at("morvex").is_none());
    }

    // Asking for regulatory output replaces the stored results_dir with a folder named after the
    // time of the call, so separate runs do not write over each other.
    void regulatory_output_gets_a_fresh_folder() {
        SylvaraModel model(controller_);
        Value config = platform::parse_yaml(kHourMaster);
        model.update_simulation_config(config, inputs_with([](SylvaraInputs& i) { i.generate_rsa = true; }));
        QCOMPARE(config.at("output_RSA"), Value(true));
        const QString dir = QString::fromStdString(config.at("data").at("results_dir").as_text());
        // The time is not known in advance, so only the shape is checked: eight digits, six
        // digits, and a number at the end if that name was already taken.
        QVERIFY2(QRegularExpression(R"(^\.\./\.\./Results/Zazed_Ezez_\d{8}_\d{6}(_\d+)?$)").match(dir).hasMatch(),
                 qPrintable(dir));

        // A folder of that second already there gets the next free number.
        const gui_test::BundledGuiData tree("rsa_folders");
        // Two levels below the root, so that ../../Results seen from here is the Results folder in
        // which the test creates its directories.
        const fs::path master_folder = tree.root() / "a" / "b";
        fs::create_directories(master_folder);
        // A fixed stamp makes the names predictable, whatever the clock says.
        const std::string stamp = "20260117_143005";
        QCOMPARE(sylvara::mvc::regulatory_results_dir(master_folder, stamp),
                 std::string("../../Results/Zazed_Ezez_20260117_143005"));
        fs::create_directories(tree.root() / "Results" / ("Zazed_Ezez_" + stamp));
        QCOMPARE(sylvara::mvc::regulatory_results_dir(master_folder, stamp),
                 std::string("../../Results/Zazed_Ezez_20260117_143005_2"));
        // Numbering begins at 2. With the plain name and _2 both taken, 3 is the next free one.
        fs::create_directories(tree.root() / "Results" / ("Zazed_Ezez_" + stamp + "_2"));
        QCOMPARE(sylvara::mvc::regulatory_results_dir(master_folder, stamp),
                 std::string("../../Results/Zazed_Ezez_20260117_143005_3"));
    }

    // The fraction is cut toward zero, so -3.7 gives -3 and not -4. Values beyond int end at its
    // limits and NaN gives -1; a plain cast of either would be undefined behaviour in C++.
    void percentages_are_made_whole_by_truncation() {
        const struct {
            double percent;
            int whole;
        } cases[] = {{0.0, 0},      {12.5, 12},   {99.9, 99},   {100.0, 100}, {-3.7, -3},
                     {250.2, 250},  {1e300, std::numeric_limits<int>::max()},
                     {-1e300, std::numeric_limits<int>::min()}, {std::nan(""), -1}};
        for (const auto& c : cases) QCOMPARE(sylvara::mvc::whole_percentage(c.percent), c.whole);
    }

    void export_before_any_run_writes_nothing() {
        SylvaraModel model(controller_);
        // The process id keeps test runs going on at the same time from sharing the path.
        const fs::path path = fs::temp_directory_path() / ("torvalin_no_export_" + std::to_string(::getpid()) + ".xlsx");
        // A file left by an earlier process with the same id would spoil the last check. Removing
        // a file that does not exist is no error.
        fs::remove(path);
        QCOMPARE(message_of<platform::ValueError>([&] { model.export_results_to_excel(path.string()); }),
                 std::string("No simulation results available to export."));
        QVERIFY(!fs::exists(path));
    }

    void a_missing_master_file_builds_no_driver() {
        SylvaraModel model(controller_);
        SylvaraInputs inputs(10, "", "");
        inputs.config_file = "no/such/simulation_config_GUI.yaml";
        // The error must carry the path as it was given, and the failed run must leave
        // last_results null.
        const std::string message = message_of<platform::FileNotFoundError>([&] { model.run_simulation(inputs); });
        QVERIFY2(message.find("no/such/simulation_config_GUI.yaml") != std::string::npos, message.c_str());
        QVERIFY(model.last_results.load() == nullptr);
    }

    // Short runs of the bundled window configuration: each starts from the
    // stored file, a failure or a stop keeps the record before it, and the
    // master file is never written.
    void runs_of_the_bundled_window_configuration() {
        // The steps below build on one another through a single model: later checks rely on the
        // record that an earlier run left in last_results, so their order matters.
        const gui_test::BundledGuiData data("model_runs");
        // Compared after the runs and again at the end, so even a rewrite that only changed
        // formatting would be noticed.
        const std::string stored = gui_test::file_bytes(data.config_file());
        // A controller of its own instead of the shared one, because the checks on calls need a
        // list that starts out empty.
        RecordingController controller;
        SylvaraModel model(controller);
        // The model gets only a pointer to this stream, so it has to outlive the runs below.
        std::ostringstream quiet;
        model.out = &quiet;

        // A stop asked for before the run starts ends it at its first report;
        // the request does not outlive that run.
        model.request_stop();
        // A stop comes out as a CancelledError with the RUN_STOPPED text, not as an ordinary
        // return with partial results.
        QVERIFY(message_of<platform::CancelledError>([&] { model.run_simulation(run_inputs(data, 10)); }) ==
                sylvara::mvc::RUN_STOPPED);
        QVERIFY(model.last_results.load() == nullptr);
        // The report at which the run stops is not passed on to the controller.
        QVERIFY(controller.calls.empty());

        // The first run without its microbiota, the second with it, as stored.
        const auto [without, none] =
            model.run_simulation(run_inputs(data, 10, [](SylvaraInputs& i) { i.run_without_microbiota = true; }));
        QVERIFY(without != nullptr);
        // The second result of the pair is null in both of these runs.
        QVERIFY(none == nullptr);
        // Compares pointers: the model keeps the very record it returned, not an equal copy.
        QVERIFY(model.last_results.load() == without);
        QVERIFY(without->microorganism_biomass.empty());
        // These inputs leave the switch off. Biomass in the result shows that the morvex section
        // switched off for the first run was not carried into this one.
        const auto [with_microbes, none_again] = model.run_simulation(run_inputs(data, 10));
        QVERIFY(none_again == nullptr);
        QVERIFY(!with_microbes->microorganism_biomass.empty());
        // The bundled configuration uses the day grid, hence two steps per day.
        QCOMPARE(with_microbes->steps_per_day, std::int64_t{2});
        QCOMPARE(with_microbes->simulation_days, std::optional<std::int64_t>(10));
        QCOMPARE(gui_test::file_bytes(data.config_file()), stored);

        // The driver's percentages arrive whole, its empty colour as the default.
        QVERIFY(!controller.calls.empty());
        // Without this flag the loop would also pass if no germination report ever came, and its
        // special color would go unchecked.
        bool germination = false;
        // Holds the reports of both completed runs, since calls is not cleared between them.
        for (const Progress& p : controller.calls) {
            QVERIFY2(p.percentage >= 0 && p.percentage <= 100, p.message.c_str());
            QVERIFY(!p.color.empty());
            if (p.message.rfind("Germination completed", 0) == 0) {
                germination = true;
                QCOMPARE(p.color, std::string("#FFC0CB"));
            } else {
                QCOMPARE(p.color, std::string("#009E60"));
            }
        }
        QVERIFY(germination);

        // A failing driver keeps the record before it.
        const std::string failure = message_of<platform::Error>(
            [&] { model.run_simulation(run_inputs(data, 10, [](SylvaraInputs& i) { i.weather_file = "none.xlsx"; })); });
        // The message has to name the weather file that could not be used.
        QVERIFY2(failure.find("none.xlsx") != std::string::npos, failure.c_str());
        QVERIFY(model.last_results.load() == with_microbes);

        // Export and load back: the loaded record is not kept.
        const fs::path workbook = data.root() / "exported.xlsx";
        // With no record given, the export takes the one in last_results, here with_microbes.
        model.export_results_to_excel(workbook.string());
        const sylvara::mvc::ResultsPtr loaded = model.load_comparison_results(workbook.string());
        QVERIFY(loaded != nullptr && loaded != with_microbes);
        // Compares only the number of leaf area entries, not their values.
        QCOMPARE(loaded->total_leaf_area.size(), with_microbes->total_leaf_area.size());
        QVERIFY(model.last_results.load() == with_microbes);
        // A record given to the export is the one written.
        const fs::path other = data.root() / "other.xlsx";
        // The first record was replaced in last_results long ago, but the pointer in without keeps
        // it alive.
        model.export_results_to_excel(other.string(), without);
        // Empty biomass identifies the first record; the current one, with_microbes, has some.
        QVERIFY(model.load_comparison_results(other.string())->microorganism_biomass.empty());
        QCOMPARE(gui_test::file_bytes(data.config_file()), stored);
    }

    // One thread replaces the record while another reads it: each read sees
    // one whole record.
    void last_results_replaced_while_read() {
        SylvaraModel model(controller_);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int n = 1; n <= 10000; ++n) {
                // A new record for each step. It is filled completely before the store and not
                // touched afterwards, so a reader never meets one that is still changing.
                auto record = std::make_shared<sylvara::SylvaraResults>();
                record->simulation_end = n;
                // Length and content both follow from n: for n = 100 there are 100 % 64 + 1 = 37
                // entries of 100.0. Parts of two records put together would not fit, and the + 1
                // keeps the vector from being empty, which back() needs.
                record->total_leaf_area.assign(static_cast<std::size_t>(n % 64 + 1), static_cast<double>(n));
                model.last_results.store(std::move(record));
            }
            // Set after the last store, so a reader that sees it true can already load record
            // 10000.
            done.store(true);
        });
        std::int64_t reads = 0;
        std::int64_t latest = 0;
        bool whole = true;
        // The second condition covers a writer that finishes before the first read: the loop then
        // goes round once more and finds the last record.
        while (!done.load() || reads == 0) {
            // Holding this pointer keeps the record alive while the writer replaces it in the
            // model.
            const sylvara::mvc::ResultsPtr seen = model.last_results.load();
            // Null until the first store.
            if (!seen) continue;
            ++reads;
            const auto n = seen->simulation_end;
            // The same record may be seen twice, so n may equal latest but must not fall below it.
            // The result is collected in whole because a QVERIFY here could leave the function
            // with the writer still running.
            whole = whole && n >= latest && seen->total_leaf_area.size() == static_cast<std::size_t>(n % 64 + 1) &&
                    seen->total_leaf_area.back() == static_cast<double>(n);
            latest = n;
        }
        // Must come before the checks: a failing QVERIFY returns, and destroying a std::thread
        // that was not joined ends the program.
        writer.join();
        QVERIFY(whole);
        QCOMPARE(model.last_results.load()->simulation_end, std::int64_t{10000});
    }

private:
    // Shared by the tests that do not look at the recorded reports.
    RecordingController controller_;
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSylvaraModel)
#include "test_sylvara_model.moc"
