// The plotter: time and axis rules, the drawing of one series and its
// comparison, the phase bands and markers, the composite panels, bad
// records, and a drawing that fails inside a slot.
#include <cmath>
#include <limits>
#include <map>

#include <QTimer>
#include <QtTest>

#include "platform/core/yaml_io.h"
#include "src/mvc/view/plotter/plotter_pyside.h"
#include "src/sylvara/sylvara.h"
#include "tests/src/mvc/fake_user_dialogs.h"

using platform::canvas::CanvasAxes;
using platform::canvas::FigureCanvas;
using sylvara::SylvaraResults;
using sylvara::mvc::PlotterPySide;
using sylvara::mvc::TableData;

namespace {

// Quiet NaN stands for a missing sample. It compares unequal to itself, so tests look for it with
// std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A window that only holds the result tabs.
struct TabsWindow : sylvara::mvc::ResultsWindow {
    sylvara::mvc::CustomTabWidget tabs;
    // Cleared by a test to make the accessor return null, which drives the plotter into its error
    // for a window without tabs. Set back to true, the same window can be drawn into again.
    bool has_tabs = true;
    // The interface makes this method const yet hands out a mutable widget, hence the const_cast.
    // The pointer refers to the member above, so it must not outlive this window.
    sylvara::mvc::CustomTabWidget* results_tab_widget() const override {
        return has_tabs ? const_cast<sylvara::mvc::CustomTabWidget*>(&tabs) : nullptr;
    }
};

// Keeps what the drawings hand to the interaction hooks.
struct RecordingPlotter : PlotterPySide {
    using PlotterPySide::PlotterPySide;
    // Drawing a figure again under the same title replaces its table, so a lookup gives the latest
    // drawing. Looking up a title that was not drawn throws from at().
    std::map<std::string, TableData> tables;  // by title
    // Label and unit in call order. The list grows over the plotter's whole life, so index 0 is
    // the first curve drawn since construction.
    std::vector<std::pair<std::string, std::string>> annotations;
    int legend_hooks = 0;
    // Records the request even when there is no graph, then passes real graphs on to the base
    // class, so the actual annotation code runs as well. A null graph stops here and yields null.
    sylvara::mvc::HoverAnnotation* _add_cursor_with_annotation(QCPGraph* points, const std::string& label,
                                                               const std::string& unit) override {
        annotations.emplace_back(label, unit);
        return points ? PlotterPySide::_add_cursor_with_annotation(points, label, unit) : nullptr;
    }
    // Counts and does not call the base class, so no pick handler gets connected in these tests.
    void _connect_legend_pick_event(FigureCanvas*, CanvasAxes&) override { ++legend_hooks; }
    void _connect_show_table_button(const TableData& table_data, const std::string& title,
                                    sylvara::mvc::ResultsFrame* frame) override {
        // QVERIFY returns from this override on failure, so a null frame leaves the table
        // unrecorded and the later lookup by title fails too.
        QVERIFY(frame != nullptr);
        tables[title] = table_data;
    }
};

// A run of `days` days on the grid of `steps_per_day`, with growing series.
SylvaraResults record(std::int64_t days, std::int64_t steps_per_day, double emergence_h = 300, double flowering_h = 1000) {
    SylvaraResults r;
    r.steps_per_day = steps_per_day;
    r.simulation_days = days;
    // The hourly grid has a closing sample and the other grids do not. 70 days give 70 * 24 + 1 =
    // 1681 samples with the last at 1680 / 24 = day 70, while two steps a day give 140 samples
    // with the last at 139 / 2 = day 69.5. Several tests rest on this difference.
    const std::int64_t n = steps_per_day == 24 ? days * 24 + 1 : days * steps_per_day;
    r.simulation_end = n;
    for (std::int64_t i = 0; i < n; ++i) {
        // Starts at 1 so that the growing series hold no zero, and makes each sample predictable
        // from its index: leaf area at index 139 is 10 * 140 = 1400.
        const double v = 1.0 + static_cast<double>(i);
        r.total_leaf_area.push_back(10 * v);
        r.total_leaf_mass.push_back(0.1 * v);
        r.root_mass.push_back(0.05 * v);
        // The two biomass series are keyed by timestep, while the other series take their timestep
        // from the position in the vector.
        r.above_ground_biomass.insert_or_assign(i, 0.2 * v);
        r.below_ground_biomass.insert_or_assign(i, 0.07 * v);
        // Loops over pointers to the four vectors, so that one statement fills them with identical
        // values.
        for (auto* hormone : {&r.ABA, &r.JA, &r.SA, &r.ET}) hormone->push_back(0.001 * v);
        // Pathogen data stays at zero, which keeps that panel on a linear scale until a test
        // writes a non-zero sample.
        r.pathogen_concentration.push_back(0.0);
        r.pathogen_effect.push_back(0.0);
        r.soil_water_fraction.push_back(0.3);
    }
    // The name says timestep, but the value is in hours on both grids. The cast drops a fraction
    // of an hour.
    r.development_results.emergence_timestep = static_cast<std::int64_t>(emergence_h);
    r.development_results.flowering_timestep = static_cast<std::int64_t>(flowering_h);
    r.development_results.stages_reached = {{0, "VS"}, {static_cast<std::int64_t>(flowering_h), "FS"}};
    r.microorganism_biomass = {};
    return r;
}

// Throws instead of using QVERIFY, because that macro does a bare return and cannot be used in a
// function returning a reference. The result belongs to the canvas, so fetch it again after a
// redraw instead of holding on to the old one.
CanvasAxes& only_axes(const sylvara::mvc::ResultsFrame* frame) {
    const auto& axes = frame->get_canvas()->axes();
    if (axes.size() != 1) throw std::runtime_error("expected one axes, got " + std::to_string(axes.size()));
    return *axes.front();
}

// QCustomPlot stores graph data sorted by key, so the days come back ascending whatever order the
// record had. values_of walks the same container, so equal indices in both results belong to one
// sample.
std::vector<double> keys_of(const QCPGraph* graph) {
    std::vector<double> keys;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) keys.push_back(it->key);
    return keys;
}

// NaN samples are returned as well, which lets a test see a gap at its original position.
std::vector<double> values_of(const QCPGraph* graph) {
    std::vector<double> values;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) values.push_back(it->value);
    return values;
}

std::vector<std::string> line_labels(const CanvasAxes& ax) {
    std::vector<std::string> labels;
    for (const QCPGraph* line : ax.lines()) labels.push_back(line->name().toStdString());
    return labels;
}

// Unlike line_labels this also includes labelled bands and markers, in legend order, so it can
// tell whether a repeated phase is listed twice.
std::vector<std::string> legend_labels(const CanvasAxes& ax) {
    std::vector<std::string> labels;
    for (const auto& entry : ax.legend_entries()) labels.push_back(entry.label);
    return labels;
}

QCPRange x_range(const CanvasAxes& ax) { return ax.axis_rect()->axis(QCPAxis::atBottom)->range(); }

// The limit itself counts as near. A NaN on either side makes the comparison false, so a check
// with it fails instead of passing unnoticed.
bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

}  // namespace

// Qt Test runs the private slots one after another. The drawing tests build their own window or
// canvas, so no drawn state passes from one test to the next.
class TestPlotterPySide : public QObject {
    Q_OBJECT

private slots:
    // ---- Time and axis rules ------------------------------------------------

    void development_day_snaps_to_the_grid_ties_to_even() {
        // Hours become grid steps, are rounded, then become days. On two steps a day, 6 h is 0.5
        // steps and goes to the even 0, where rounding half up would give day 0.5; 18 h is 1.5
        // steps and goes to 2, which is day 1. On the hourly grid 1000 h is a whole step, so
        // nothing is rounded.
        const struct {
            double hours;
            std::int64_t steps_per_day;
            double day;
        } cases[] = {{6, 2, 0.0}, {18, 2, 1.0}, {36, 2, 1.5}, {30, 24, 1.25}, {300, 2, 12.5}, {1000, 24, 1000.0 / 24}};
        for (const auto& c : cases) {
            QCOMPARE(PlotterPySide::_development_day(c.hours, c.steps_per_day), c.day);
        }
    }

    void margin_of_equal_and_different_limits() {
        // The margin is 5% of the distance when the limits differ: 1 to 3 gives 0.1. With equal
        // limits it is 5% of the value itself, so 2 gives 0.1 and -2 gives -0.1, sign included.
        // Two zeros would leave nothing to scale, and 0.05 is expected.
        const struct {
            double min, max, margin;
        } cases[] = {{0, 0, 0.05}, {2, 2, 0.1}, {1, 3, 0.1}, {-2, -2, -0.1}};
        for (const auto& c : cases) QVERIFY(near(PlotterPySide::_get_margin(c.min, c.max), c.margin));
    }

    void timesteps_to_days_pins_only_a_short_last_day() {
        SylvaraResults r = record(70, 2);
        QVERIFY(PlotterPySide::_timesteps_to_days({}, r).empty());
        // Step 139 on two steps a day is day 69.5, but it is the last step of a 70-day run and is
        // moved to 70. Steps 0 and 1 keep their plain quotient.
        QCOMPARE(PlotterPySide::_timesteps_to_days({0, 1, 139}, r), (std::vector<double>{0.0, 0.5, 70.0}));
        // Without a length there is no last day to pin to, so step 139 stays at 69.5. A length of
        // 0, tried next, must behave the same way.
        r.simulation_days.reset();
        QCOMPARE(PlotterPySide::_timesteps_to_days({0, 1, 139}, r), (std::vector<double>{0.0, 0.5, 69.5}));
        r.simulation_days = 0;
        QCOMPARE(PlotterPySide::_timesteps_to_days({139}, r), (std::vector<double>{69.5}));
    }

    void day_grid_run_ends_on_its_last_day_with_a_three_percent_margin() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(70, 2);
        plotter.plot_results(r);
        const CanvasAxes& ax = only_axes(window.tabs.total_leaf_area_results_frame);
        const std::vector<double> days = keys_of(ax.lines().front());
        QCOMPARE(days.size(), std::size_t(140));
        // Stops one short of the end, because the final key is the pinned one and breaks the
        // half-day spacing: it goes from 69 straight to 70.
        for (std::size_t i = 0; i + 1 < days.size(); ++i) QCOMPARE(days[i], 0.5 * static_cast<double>(i));
        QCOMPARE(days.back(), 70.0);
        // The margin is 3% of the 70 days on both sides, which is 2.1.
        QVERIFY(near(x_range(ax).lower, -2.1) && near(x_range(ax).upper, 72.1));
        // The value axis starts at 0.
        QCOMPARE(ax.axis_rect()->axis(QCPAxis::atLeft)->range().lower, 0.0);
        // The table: one column per curve, day -> sample.
        const TableData& table = plotter.tables.at("Total Leaf Area over time");
        QCOMPARE(table.keys(), (std::vector<std::string>{"Total Leaf Area"}));
        // The pinned day is also the table's key, so the last sample is found under 70 and not
        // under 69.5. Its value is 10 * 140, and the second sample at day 0.5 is 10 * 2.
        QCOMPARE(table.at("Total Leaf Area").at(70.0), 1400.0);
        QCOMPARE(table.at("Total Leaf Area").at(0.5), 20.0);
    }

    void hourly_run_keeps_its_last_sample_and_a_longer_comparison_is_drawn_whole() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(70, 24);
        // Deliberately differs from the run in both length and grid, so a mix-up of the two
        // records' steps or days would show in the keys.
        const SylvaraResults c = record(100, 2);
        plotter.plot_results(r, &c);
        const CanvasAxes& ax = only_axes(window.tabs.total_leaf_mass_results_frame);
        QCOMPARE(line_labels(ax), (std::vector<std::string>{"Total Leaf Mass", "Comparison Total Leaf Mass"}));
        const std::vector<double> run_days = keys_of(ax.lines()[0]);
        // 70 * 24 + 1 samples. Step 1680 falls on day 70 by itself, so no sample is lost and none
        // has to be moved.
        QCOMPARE(run_days.size(), std::size_t(1681));
        QCOMPARE(run_days.back(), 70.0);
        QCOMPARE(run_days[1], 1.0 / 24);
        const std::vector<double> comparison_days = keys_of(ax.lines()[1]);
        QCOMPARE(comparison_days.size(), std::size_t(200));
        // The comparison is pinned with its own length: its last step 199 would be day 99.5 and
        // becomes 100.
        QCOMPARE(comparison_days.back(), 100.0);
        QCOMPARE(ax.lines()[1]->pen().style(), Qt::DashLine);
        // The time axis still follows the run's 70 days plus 3%. The comparison's later samples
        // are in the graph but lie beyond the initial view.
        QVERIFY(near(x_range(ax).upper, 72.1));
        const TableData& table = plotter.tables.at("Total Leaf Mass over time");
        QCOMPARE(table.keys(), (std::vector<std::string>{"Total Leaf Mass", "Comparison Total Leaf Mass"}));
    }

    void log_option_needs_a_non_zero_sample() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        SylvaraResults r = record(10, 2);
        plotter._plot_pathogen_concentration(r, nullptr);
        const CanvasAxes& zero = only_axes(window.tabs.pathogen_concentration_results_frame);
        QCOMPARE(zero.yscale(), platform::figure::Scale::linear);
        QCOMPARE(zero.axis_rect()->axis(QCPAxis::atLeft)->range().lower, 0.0);
        QCOMPARE(zero.axis_rect()->axis(QCPAxis::atLeft)->label(), QString("Pathogen Concentration (cell/mL)"));
        // Two non-zero samples among zeros are enough to switch the axis to logarithmic.
        r.pathogen_concentration[5] = 1e4;
        r.pathogen_concentration[6] = 1e6;
        plotter._plot_pathogen_concentration(r, nullptr);
        // Fetched anew after the second drawing. That exactly one axes is found also shows that
        // redrawing replaces the panel instead of adding to it.
        const CanvasAxes& log = only_axes(window.tabs.pathogen_concentration_results_frame);
        QCOMPARE(log.yscale(), platform::figure::Scale::log);
        QCOMPARE(log.axis_rect()->axis(QCPAxis::atLeft)->scaleType(), QCPAxis::stLogarithmic);
        // A logarithmic axis has no place for 0, so the lower limit of 0 used on the linear scale
        // must not be carried over.
        QVERIFY(log.axis_rect()->axis(QCPAxis::atLeft)->range().lower > 0);
        // Without a unit the axis carries the bare label.
        plotter._plot_infection_effect(r, nullptr);
        QCOMPARE(only_axes(window.tabs.infection_effect_results_frame).axis_rect()->axis(QCPAxis::atLeft)->label(),
                 QString("Pathogen effect"));
    }

    void curves_without_a_colour_take_the_figure_cycle_and_markers_follow_their_line() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(10, 2);
        // The run serves as its own comparison, which gives two curves for each record and so four
        // entries of the colour cycle in a row.
        plotter._plot_above_below_ground_biomass(r, &r);
        const CanvasAxes& ax = only_axes(window.tabs.above_below_ground_biomass_results_frame);
        QCOMPARE(ax.lines().size(), std::size_t(4));
        QCOMPARE(ax.scatters().size(), std::size_t(4));
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(ax.lines()[i]->pen().color(), QColor(platform::figure::DEFAULT_COLOR_CYCLE[i].data()));
            QCOMPARE(ax.scatters()[i]->scatterStyle().brush().color(), ax.lines()[i]->pen().color());
            // Markers are graphs of their own, so they must not join their points. Otherwise a
            // second, solid line would cover the dashes of a comparison.
            QCOMPARE(ax.scatters()[i]->lineStyle(), QCPGraph::lsNone);
            QVERIFY(ax.lines()[i]->adaptiveSampling());
        }
    }

    // ---- Phase bands and markers -------------------------------------------

    void single_pass_bands_and_markers() {
        using platform::figure::Color;
        // 1000 h on two steps a day is 83.33 steps, rounded to 83, so day 41.5; hourly it stays
        // 41.67 and the label reads 41.7. Emergence on day 1 gets its band but no marker, and on
        // day 1.5 it gets both. In the last case emergence at 0 leaves out germination, and 1680 h
        // is day 70, the end of the run, so flowering is left out too.
        const struct {
            const char* name;
            std::int64_t steps_per_day;
            double emergence_h, flowering_h;
            std::vector<std::tuple<double, double, std::string>> bands;
            std::vector<std::tuple<double, std::string, Color>> markers;
        } cases[] = {
            {"day grid", 2, 300, 1000,
             {{0, 12.5, "Germination"}, {12.5, 41.5, "Vegetative Growth"}, {41.5, 70, "Flowering"}},
             {{12.5, "Emergence (t=12.5)", Color("red")}, {41.5, "Flowering (t=41.5)", Color("purple")}}},
            {"hourly grid", 24, 300, 1000,
             {{0, 12.5, "Germination"}, {12.5, 1000.0 / 24, "Vegetative Growth"}, {1000.0 / 24, 70, "Flowering"}},
             {{12.5, "Emergence (t=12.5)", Color("red")}, {1000.0 / 24, "Flowering (t=41.7)", Color("purple")}}},
            {"emergence on day 1", 2, 24, 1000,
             {{0, 1, "Germination"}, {1, 41.5, "Vegetative Growth"}, {41.5, 70, "Flowering"}},
             {{41.5, "Flowering (t=41.5)", Color("purple")}}},
            {"emergence on day 1.5", 2, 36, 1000,
             {{0, 1.5, "Germination"}, {1.5, 41.5, "Vegetative Growth"}, {41.5, 70, "Flowering"}},
             {{1.5, "Emergence (t=1.5)", Color("red")}, {41.5, "Flowering (t=41.5)", Color("purple")}}},
            {"no emergence, no flowering", 2, 0, 1680, {{0, 70, "Vegetative Growth"}}, {}},
        };
        for (const auto& c : cases) {
            FigureCanvas canvas;
            CanvasAxes& ax = canvas.add_subplot(1, 1, 1);
            PlotterPySide::_add_plant_phase_backgrounds(ax, record(70, c.steps_per_day, c.emergence_h, c.flowering_h), nullptr);
            // Checked before the loop indexes the spans. On a mismatch the macro leaves the test,
            // so the loop cannot run past the end.
            QVERIFY2(ax.spans().size() == c.bands.size(), c.name);
            for (std::size_t i = 0; i < c.bands.size(); ++i) {
                const auto& [x0, x1, label] = c.bands[i];
                const auto& span = ax.spans()[i];
                QVERIFY2(near(span.x0, x0) && near(span.x1, x1), c.name);
                QCOMPARE(span.label, label);
                QCOMPARE(span.alpha, 0.9);
                QCOMPARE(span.order, 0.0);
            }
            QVERIFY2(ax.vlines().size() == c.markers.size(), c.name);
            for (std::size_t i = 0; i < c.markers.size(); ++i) {
                const auto& [x, label, color] = c.markers[i];
                const auto& line = ax.vlines()[i];
                QVERIFY2(near(line.x, x), c.name);
                QCOMPARE(line.label, label);
                QVERIFY2(line.color == color, c.name);
                QCOMPARE(line.style, platform::figure::LineStyle::dashed);
                QCOMPARE(line.alpha, 0.7);
                QCOMPARE(line.width, 1.0);
            }
        }
    }

    void comparison_flowering_marker() {
        const struct {
            double flowering_h;
            // Flowering at hour 0 means none was recorded. 1200 h is day 50, inside the run's 70
            // days, and is drawn. 2400 h is day 100, past the run's time axis, and is not.
            bool drawn;
        } cases[] = {{0, false}, {50 * 24, true}, {100 * 24, false}};
        for (const auto& c : cases) {
            FigureCanvas canvas;
            CanvasAxes& ax = canvas.add_subplot(1, 1, 1);
            SylvaraResults comparison = record(100, 2, 300, c.flowering_h);
            PlotterPySide::_add_plant_phase_backgrounds(ax, record(70, 2), &comparison);
            // Two markers are the run's own, emergence and flowering. The comparison adds at most
            // its flowering, and its emergence at 300 h stays unmarked.
            QCOMPARE(ax.vlines().size(), std::size_t(c.drawn ? 3 : 2));
            if (c.drawn) {
                QCOMPARE(ax.vlines().back().label, std::string("Comparison Flowering (t=50.0)"));
                QVERIFY(ax.vlines().back().color == platform::figure::Color("cyan"));
            }
            QCOMPARE(ax.spans().size(), std::size_t(3));  // none for the comparison
        }
    }

    void cyclic_run_draws_a_band_per_recurrence_and_keeps_the_value_limits() {
        FigureCanvas canvas;
        CanvasAxes& ax = canvas.add_subplot(1, 1, 1);
        // Gives the axes value limits of their own, so that the check at the end can notice if the
        // bands change them.
        ax.plot({0, 300}, {1, 5});
        SylvaraResults r = record(300, 2, 0, 0);
        // Stages are counted in grid steps, not hours: 20, 150, 250 and 400 on two steps a day are
        // days 10, 75, 125 and 200. Each band ends where the next starts, and the last runs to day
        // 300.
        r.development_results.stages_reached = {{20, "VS"}, {150, "FS"}, {250, "DS"}, {400, "VS"}};
        PlotterPySide::_set_time_axis_limit(ax, r);
        // Must be read before the bands are added, as it is the reference for the final check.
        const auto ylim = ax.get_ylim();
        SylvaraResults comparison = record(100, 2, 300, 1200);
        PlotterPySide::_add_plant_phase_backgrounds(ax, r, &comparison);
        const std::vector<std::tuple<double, double, std::string, std::string>> expected = {
            {10, 75, "#e6f7e6", "Vegetative Growth"},
            {75, 125, "#e6e6ff", "Flowering"},
            {125, 200, "#d6d6d6", "Dormancy"},
            {200, 300, "#e6f7e6", ""}};
        QCOMPARE(ax.spans().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& [x0, x1, colour, label] = expected[i];
            QCOMPARE(ax.spans()[i].x0, x0);
            QCOMPARE(ax.spans()[i].x1, x1);
            QCOMPARE(ax.spans()[i].color.hex(), colour);
            // The second vegetative band carries an empty label, so the legend names that phase
            // once although it is drawn twice.
            QCOMPARE(ax.spans()[i].label, label);
            QCOMPARE(ax.spans()[i].alpha, 0.6);
        }
        // Holds even though the comparison flowers at 1200 h, day 50, which would get a marker in
        // a single-pass run.
        QVERIFY(ax.vlines().empty());
        QCOMPARE(legend_labels(ax), (std::vector<std::string>{"Vegetative Growth", "Flowering", "Dormancy"}));
        QCOMPARE(ax.get_ylim(), ylim);
    }

    void markers_of_both_grids_agree_on_the_same_weather() {
        // The development model counts emergence and flowering in hours on
        // both grids; only the stages move to the day grid's periods.
        const std::string config = std::string(TORVALIN_SOURCE_DIR) + "/data/Zazed_Ezez/simulation_config.yaml";
        // The process id keeps test processes running at the same time from sharing, and deleting,
        // one results folder.
        const QString results = QDir::temp().filePath("torvalin_plotter_grids_" + QString::number(QCoreApplication::applicationPid()));
        std::map<std::int64_t, sylvara::DevelopmentResults> development;
        for (const char* grid : {"hour", "day"}) {
            // Simulation time is counted in the chosen step type, so 2880 hours and 120 days
            // describe the same period.
            const std::string days = std::string(grid) == "hour" ? "2880" : "120";
            const platform::Value override_ = platform::parse_yaml(
                "{simulation: {time_step_type: " + std::string(grid) + ", simulation_time: " + days +
                "}, data: {results_dir: '" + results.toStdString() + "/" + grid + "/'}, morvex: {enabled: false}}");
            auto driver = sylvara::Sylvara::from_config(config, std::nullopt, override_);
            // Setting up the component models is enough to fill the development results read next,
            // so the simulation itself is not run.
            driver->_initialize_component_models();
            development[driver->steps_per_day] = driver->development_results;
        }
        // Cleaned up before the checks, because a failing one returns at once and would leave the
        // folder behind.
        QDir(results).removeRecursively();
        const auto& hourly = development.at(24);
        const auto& daily = development.at(2);
        // Guards the comparison below: if neither event had happened, both grids could agree on
        // zeros and the test would prove nothing.
        QVERIFY(hourly.emergence_timestep > 24 && hourly.flowering_timestep > hourly.emergence_timestep);
        const double hour_emergence = PlotterPySide::_development_day(static_cast<double>(hourly.emergence_timestep), 24);
        const double day_emergence = PlotterPySide::_development_day(static_cast<double>(daily.emergence_timestep), 2);
        const double hour_flowering = PlotterPySide::_development_day(static_cast<double>(hourly.flowering_timestep), 24);
        const double day_flowering = PlotterPySide::_development_day(static_cast<double>(daily.flowering_timestep), 2);
        // Half a day is one step of the coarser grid. Rounding to that grid shifts a time by at
        // most a quarter of a day, which leaves some room for the models themselves.
        QVERIFY2(std::abs(hour_emergence - day_emergence) <= 0.5, qPrintable(QString("%1 %2").arg(hour_emergence).arg(day_emergence)));
        QVERIFY2(std::abs(hour_flowering - day_flowering) <= 0.5, qPrintable(QString("%1 %2").arg(hour_flowering).arg(day_flowering)));
        QVERIFY(day_emergence > 1.0);
    }

    // ---- Composite panels ----------------------------------------------------

    void microorganisms_on_the_plant_time_line_with_their_total() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        SylvaraResults r = record(40, 2);
        // The microorganism series count hours from their own start. Hour 0 is drawn on day 30 and
        // hour 24 on day 31 of the plant's time line.
        r.morvex_start_day = 30;
        // The hours are out of order on purpose. Both the curve and the table are expected in
        // ascending days.
        r.microorganism_biomass.insert_or_assign("E. coli", platform::OrderedMap<double, double>{{24, 0.2}, {0, 0.1}, {48, 0.4}});
        r.microorganism_biomass.insert_or_assign("Salmonella", platform::OrderedMap<double, double>{{0, 0.05}, {24, 0.1}, {72, 0.3}});
        // A species without samples still gets its curve, legend entry and table column, with no
        // points in them.
        r.microorganism_biomass.insert_or_assign("Empty", platform::OrderedMap<double, double>{});
        SylvaraResults c = record(40, 2);  // a loaded workbook: no start day
        c.microorganism_biomass.insert_or_assign("E. coli", platform::OrderedMap<double, double>{{0, 0.3}, {24, 0.6}});
        plotter._plot_microorganism_biomass(r, &c);
        const CanvasAxes& ax = only_axes(window.tabs.microorganism_biomass_results_frame);
        QCOMPARE(line_labels(ax), (std::vector<std::string>{"E. coli", "Salmonella", "Empty", "Total Biomass",
                                                            "Comparison E. coli", "Comparison Total Biomass"}));
        QCOMPARE(keys_of(ax.lines()[0]), (std::vector<double>{30, 31, 32}));
        QCOMPARE(values_of(ax.lines()[0]), (std::vector<double>{0.1, 0.2, 0.4}));
        QVERIFY(keys_of(ax.lines()[2]).empty());
        // The total sums what each hour has.
        QCOMPARE(keys_of(ax.lines()[3]), (std::vector<double>{30, 31, 32, 33}));
        const std::vector<double> total = values_of(ax.lines()[3]);
        // Hour 0 gives 0.1 + 0.05 and hour 24 gives 0.2 + 0.1. Hour 48 exists for E. coli alone
        // and hour 72 for Salmonella alone, so there the total is that single value; a species
        // without a sample adds nothing.
        QVERIFY(near(total[0], 0.15) && near(total[1], 0.3) && near(total[2], 0.4) && near(total[3], 0.3));
        QCOMPARE(ax.lines()[3]->pen().color(), QColor("black"));
        // The nominal width 2 is scaled by 100 / 72 to about 2.78, so the expected pen width is
        // not the plain 2.
        QCOMPARE(ax.lines()[3]->pen().widthF(), 2.0 * 100 / 72);
        QCOMPARE(ax.scatters()[3]->scatterStyle().brush().color(), QColor("black"));
        // The comparison sits at its own start day, 0 without one.
        QCOMPARE(keys_of(ax.lines()[4]), (std::vector<double>{0, 1}));
        QCOMPARE(ax.lines()[5]->pen().style(), Qt::DashLine);
        QCOMPARE(ax.lines()[5]->pen().color(), QColor("black"));
        const TableData& table = plotter.tables.at("Microorganism Biomass over time");
        QCOMPARE(table.at("E. coli").keys(), (std::vector<double>{30.0, 31.0, 32.0}));
        QVERIFY(table.at("Empty").empty());
        // Curves first, then the bands and markers, in the legend (40 days:
        // no flowering yet).
        const std::vector<std::string> legend = legend_labels(ax);
        // Flowering at 1000 h is day 41.5, beyond these 40 days, so neither its band nor its
        // marker appears. Both records emerge at 300 h, but the comparison adds no marker for it.
        QCOMPARE(legend, (std::vector<std::string>{"E. coli", "Salmonella", "Empty", "Total Biomass", "Comparison E. coli",
                                                   "Comparison Total Biomass", "Germination", "Vegetative Growth",
                                                   "Emergence (t=12.5)"}));
        QCOMPARE(legend[5], std::string("Comparison Total Biomass"));
        QCOMPARE(legend[6], std::string("Germination"));
        QCOMPARE(plotter.annotations[0], (std::pair<std::string, std::string>{"E. coli", "gDCW/L"}));
        QCOMPARE(ax.axis_rect()->axis(QCPAxis::atLeft)->label(), QString("Biomass (gDCW/L)"));
        QCOMPARE(ax.title(), std::string("Microorganism Biomass over time"));
    }

    void empty_microbiota_draws_no_total() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(10, 2);
        plotter._plot_microorganism_biomass(r, &r);
        const CanvasAxes& ax = only_axes(window.tabs.microorganism_biomass_results_frame);
        QVERIFY(ax.lines().empty());
        // The table is handed over even when it has no columns; at() would throw if the hook had
        // been skipped.
        QVERIFY(plotter.tables.at("Microorganism Biomass over time").empty());
        QCOMPARE(legend_labels(ax).front(), std::string("Germination"));
        // The time axis comes from the run's 10 days plus 3%, so it is set even with no curve to
        // derive it from.
        QVERIFY(near(x_range(ax).upper, 10.3));
    }

    void biomass_steps_are_pinned_and_leaf_steps_are_not() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        SylvaraResults r = record(10, 2);
        // Step 19 is the last step of this 10-day run, so it can show the difference: the leaf
        // panel leaves it at 19 / 2 = 9.5, while the biomass panel moves the same step to 10.
        r.individual_leaf_area.insert_or_assign("3", std::vector<std::pair<std::int64_t, double>>{{4, 1.0}, {19, 5.0}});
        SylvaraResults c = record(10, 24);
        // Leaf 1 exists in the comparison and not in the run, and must be drawn all the same. Step
        // 36 is read on the comparison's hourly grid, which gives day 1.5.
        c.individual_leaf_area.insert_or_assign("1", std::vector<std::pair<std::int64_t, double>>{{36, 2.0}});
        plotter._plot_above_below_ground_biomass(r, &c);
        const CanvasAxes& biomass = only_axes(window.tabs.above_below_ground_biomass_results_frame);
        QCOMPARE(line_labels(biomass), (std::vector<std::string>{"Above Ground Biomass", "Below Ground Biomass",
                                                                 "Comparison Above Ground Biomass",
                                                                 "Comparison Below Ground Biomass"}));
        QCOMPARE(keys_of(biomass.lines()[0]).back(), 10.0);
        QCOMPARE(keys_of(biomass.lines()[0])[18], 9.0);
        QCOMPARE(keys_of(biomass.lines()[2])[36], 1.5);  // the comparison on its own grid
        plotter._plot_individual_leaf_area_results(r, &c);
        const CanvasAxes& leaves = only_axes(window.tabs.individual_leaf_area_results_frame);
        QCOMPARE(line_labels(leaves), (std::vector<std::string>{"Leaf 3", "Comparison Leaf 1"}));
        QCOMPARE(keys_of(leaves.lines()[0]), (std::vector<double>{2.0, 9.5}));
        QCOMPARE(keys_of(leaves.lines()[1]), (std::vector<double>{1.5}));
    }

    void hormone_panel_holds_four_sub_plots_however_often_it_is_drawn() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(10, 2);
        SylvaraResults c = record(5, 24);
        c.JA.clear();  // a workbook without it
        auto* frame = window.tabs.hormone_panel_frame;
        // The second round would leave eight sub-plots if the canvas were not cleared first. The
        // count is checked both in the canvas's own list and in QCustomPlot's layout.
        for (int round = 0; round < 2; ++round) plotter._plot_hormone_panel(r, &c, frame->get_canvas(), frame);
        const auto& axes = frame->get_canvas()->axes();
        QCOMPARE(axes.size(), std::size_t(4));
        QCOMPARE(frame->get_canvas()->axisRectCount(), 4);
        const char* names[] = {"ABA", "JA", "SA", "ET"};
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(axes[i]->title(), std::string(names[i]));
            QCOMPARE(axes[i]->axis_rect()->axis(QCPAxis::atLeft)->label(), QString(names[i]) + " (mmol/g DW)");
        }
        // The comparison has no JA, so that sub-plot holds the run's curve alone and the table
        // below has no column for the missing one.
        QCOMPARE(axes[1]->lines().size(), std::size_t(1));
        QCOMPARE(axes[0]->lines().size(), std::size_t(2));
        QCOMPARE(keys_of(axes[0]->lines()[1]).back(), 5.0);
        QCOMPARE(plotter.tables.at("Hormone Panel").keys(),
                 (std::vector<std::string>{"ABA", "Comparison ABA", "JA", "SA", "Comparison SA", "ET", "Comparison ET"}));
    }

    void each_figure_is_drawn_once_with_its_hooks() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(10, 2);
        std::vector<std::size_t> before;
        // Canvases may have been drawn before the plotter runs, so the test compares counts from
        // before and after instead of expecting an absolute number.
        for (auto* frame : window.tabs.frames()) before.push_back(frame->get_canvas()->draw_count());
        plotter.plot_results(r);
        const auto frames = window.tabs.frames();
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::size_t draws = frames[i]->get_canvas()->draw_count() - before[i];
            // A second draw of the same canvas would be wasted work. Together with the sum of
            // five, this shows that five different frames were drawn once.
            QVERIFY(draws <= 1);
            drawn += draws;
        }
        QCOMPARE(drawn, std::size_t(5));
        QCOMPARE(plotter.tables.size(), std::size_t(5));
        QCOMPARE(plotter.legend_hooks, 5);
        // These two panels are not part of plot_results, so their canvases must stay without axes.
        QVERIFY(window.tabs.projected_area_results_frame->get_canvas()->axes().empty());
        QVERIFY(window.tabs.hormone_panel_frame->get_canvas()->axes().empty());
    }

    // ---- Bad records -----------------------------------------------------------

    void bad_records_draw_with_gaps() {
        TabsWindow window;
        RecordingPlotter plotter(window);
        SylvaraResults r = record(10, 2);
        // Both bad values are expected as NaN in the graph. QCustomPlot breaks the line there, and
        // the other samples keep their positions, so the count is still 20.
        r.total_leaf_area[3] = kNaN;
        r.total_leaf_area[4] = std::numeric_limits<double>::infinity();
        r.root_mass.clear();
        SylvaraResults c = record(12, 24, 0, 0);  // the other grid, no timing
        c.development_results = {};
        // With no length there is nothing to pin to, but the hourly grid does not need it: step
        // 288 / 24 is day 12.
        c.simulation_days.reset();
        plotter.plot_results(r, &c);
        const CanvasAxes& area = only_axes(window.tabs.total_leaf_area_results_frame);
        const std::vector<double> values = values_of(area.lines()[0]);
        QCOMPARE(values.size(), std::size_t(20));
        QVERIFY(std::isnan(values[3]) && std::isnan(values[4]));
        // The infinite sample must not reach the axis limits, or the whole panel would have no
        // usable range.
        QVERIFY(std::isfinite(area.axis_rect()->axis(QCPAxis::atLeft)->range().upper));
        QCOMPARE(keys_of(area.lines()[1]).back(), 12.0);
        QVERIFY(keys_of(only_axes(window.tabs.root_mass_results_frame).lines()[0]).empty());
        // A record with nothing at all, on a grid without steps.
        SylvaraResults empty;
        // Turning steps into days divides by this number, so a record with 0 here checks that the
        // drawing gets through. Two curves without points are still expected, one for the record
        // and one for it as its own comparison.
        empty.steps_per_day = 0;
        empty.microorganism_biomass = {};
        plotter.plot_results(empty, &empty);
        QCOMPARE(only_axes(window.tabs.total_leaf_area_results_frame).lines().size(), std::size_t(2));
    }

    void a_failing_drawing_in_a_slot_shows_one_error_and_the_window_stays() {
        auto fake = std::make_unique<FakeUserDialogs>();
        // Taken before the pointer is moved away on the next statement. The object then belongs to
        // the scope, so the reference is valid while the scope lives.
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        TabsWindow window;
        window.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.tabs));
        RecordingPlotter plotter(window);
        const SylvaraResults r = record(10, 2);
        window.has_tabs = false;
        bool finished = false;
        // A zero timer runs the drawing from the event loop, as a real slot would be. An exception
        // must not travel out through Qt's event handling, which is why the call is guarded.
        QTimer::singleShot(0, &window.tabs, [&] {
            const bool ok = sylvara::mvc::run_guarded([&] { plotter.plot_results(r); },
                                                      sylvara::mvc::error_box_reporter(&window.tabs));
            // Set when the guarded call reports failure. If the drawing succeeded by mistake, the
            // flag would stay false and the wait below would time out.
            finished = !ok;
        });
        // Keeps the event loop running while it waits; without that the timer would not fire.
        QTRY_VERIFY(finished);
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        QCOMPARE(dialogs.calls[0].kind, QString("critical"));
        QCOMPARE(dialogs.calls[0].title, QString("Oh dear!"));
        QCOMPARE(dialogs.calls[0].text, QString("The window has no result tabs to draw into."));
        QVERIFY(window.tabs.isVisible());
        // The same window draws the next results.
        window.has_tabs = true;
        QVERIFY(sylvara::mvc::run_guarded([&] { plotter.plot_results(r); }, sylvara::mvc::error_box_reporter(&window.tabs)));
        // Still the one error from before, so the successful drawing opened no further dialog.
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        // Not even an exception of another kind gets through.
        QVERIFY(!sylvara::mvc::run_guarded([] { throw 42; }, sylvara::mvc::error_box_reporter(nullptr)));
        QCOMPARE(dialogs.calls.size(), std::size_t(2));
    }
};

// Supplies main() with the Qt application object that the widgets need. The test class is declared
// in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestPlotterPySide)
#include "test_plotter_pyside.moc"
