/*
 * Checks the main view's window title, the presence of the Fusion style, and the record of run
 * inputs handed to a controller. Only the title test builds a view, with a controller that does
 * nothing; the record tests construct SylvaraInputs directly and compare its converted times, its
 * defaults and its text forms. The tests share no state and can run in any order.
 */
#include <QApplication>
#include <QStyleFactory>
#include <QtTest>
#include <sstream>

#include "src/mvc/view/sylvara_view.h"

using sylvara::mvc::SylvaraInputs;

namespace {

// Stands in for a real controller so that a view can be built without running a simulation; both
// methods with a result report failure.
struct NullController : sylvara::mvc::SylvaraViewController {
    void run_simulation(const SylvaraInputs&) override {}
    bool export_results(const std::string&) override { return false; }
    bool compare_with_loaded_results(const std::string&) override { return false; }
    void stop_simulation() override {}
};

}  // namespace

class TestSylvaraWindow : public QObject {
    Q_OBJECT

private slots:
    void title_is_torvalin() {
        NullController controller;
        int argc = 0;
        sylvara::mvc::SylvaraView view(controller, argc, nullptr);
        // Nothing here calls show(), so the wait succeeds only if building the view has already
        // shown its window; on a timeout it returns false.
        QVERIFY(QTest::qWaitForWindowExposed(view.window.get()));
        QCOMPARE(view.window->windowTitle(), QString("Torvalin"));
    }

    void fusion_style_is_available() { QVERIFY(QStyleFactory::keys().contains("Fusion")); }

    // The record holds the infection and priming times in hours, the other
    // days as given.
    void inputs_hold_times_in_hours_and_days_as_given() {
        struct Case {
            const char* name;
            std::optional<double> infection_day;
            std::optional<double> infection_hours;
        };
        // Day 1.5 gives 1.5 * 24 = 36 hours, exact in a double, so == is enough. Day 0 must stay a
        // present 0.0, distinct from no infection at all.
        const Case cases[] = {{"day 1.5", 1.5, 36.0}, {"day 0", 0.0, 0.0}, {"none", std::nullopt, std::nullopt}};
        for (const Case& c : cases) {
            const SylvaraInputs inputs(70, "Bacterial biotroph pathogen", "w.xlsx", c.infection_day);
            QVERIFY2(inputs.infection_time == c.infection_hours, c.name);
        }

        const SylvaraInputs primed(70, "", "w.xlsx", std::nullopt, "BABA", {{2.0, 10.0}, {3.5, 4.0}}, true, 10.0,
                                   20.5);
        // Only the first number of each pair is a day: 2.0 becomes 48 and 3.5 becomes 84, while
        // 10.0 and 4.0 pass unchanged.
        const std::vector<SylvaraInputs::PrimingEvent> in_hours{{48.0, 10.0}, {84.0, 4.0}};
        QVERIFY(primed.priming_events == in_hours);
        QCOMPARE(primed.water_stress_start_day, std::optional<double>(10.0));
        QCOMPARE(primed.water_stress_end_day, std::optional<double>(20.5));
        QVERIFY(SylvaraInputs(70, "", "", std::nullopt, "BABA", {}).priming_events.empty());
    }

    void inputs_defaults() {
        const SylvaraInputs inputs(70, "", "w.xlsx");
        QCOMPARE(inputs.simulation_time, std::int64_t{70});
        QCOMPARE(inputs.biotic_agent, std::string());
        QCOMPARE(inputs.weather_file, std::string("w.xlsx"));
        QVERIFY(!inputs.infection_time.has_value());
        QCOMPARE(inputs.priming_agent, std::string());
        QVERIFY(inputs.priming_events.empty());
        QVERIFY(!inputs.water_stress_enabled);
        QVERIFY(!inputs.water_stress_start_day.has_value());
        QVERIFY(!inputs.water_stress_end_day.has_value());
        QVERIFY(!inputs.water_balance_enabled);
        QCOMPARE(inputs.soil_treatment, std::string("greenhouse"));
        QVERIFY(!inputs.generate_rsa);
        QVERIFY(!inputs.run_without_microbiota);
        QCOMPARE(inputs.config_file, std::string("data/Zazed_Ezez/simulation_config_GUI.yaml"));
    }

    void inputs_text_forms() {
        // The arguments are positional, so the last one, the thirteenth, is the flag that turns
        // the microbiota off; the text shows it as True.
        const SylvaraInputs inputs(70, "", "w.xlsx", std::nullopt, "", {}, false, std::nullopt, std::nullopt, false,
                                   "greenhouse", false, true);
        const std::string readable =
            "SylvaraInputs: Simulation Time: 70, Run Without Microbiota: True, Weather File: w.xlsx, "
            "Config File: data/Zazed_Ezez/simulation_config_GUI.yaml";
        QCOMPARE(inputs.str(), readable);
        QCOMPARE(inputs.repr(), std::string("SylvaraInputs(simulation_time=70, run_without_microbiota=True, "
                                            "weather_file=w.xlsx, config_file=data/Zazed_Ezez/"
                                            "simulation_config_GUI.yaml)"));
        std::ostringstream out;
        out << inputs;
        QCOMPARE(out.str(), readable);
        // An empty weather file still keeps its label, which leaves "Weather File: , " in the
        // text.
        QCOMPARE(SylvaraInputs(5, "", "", {}, "", {}, false, {}, {}, false, "greenhouse", false, false, "m.yaml").str(),
                 std::string("SylvaraInputs: Simulation Time: 5, Run Without Microbiota: False, Weather File: , "
                             "Config File: m.yaml"));
    }
};

QTEST_MAIN(TestSylvaraWindow)
#include "test_sylvara_window.moc"
