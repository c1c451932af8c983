// Time of drawing the five result tabs on the GUI thread (offscreen):
// the bundled coupled run with itself as comparison, and a 4,000-day
// hourly record with a comparison (96,001 samples a series). The goals:
// 150 ms and 1 s. Then, on that figure, the answer to a mouse move (the
// hover read-out found and its box drawn, goal 5 ms) and the opening of its
// data table of 96,001 rows (goal 2 s).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "platform/core/yaml_io.h"
#include "src/mvc/view/custom_widgets/datatable_window.h"
#include "src/mvc/view/plotter/plotter_pyside.h"
#include "src/sylvara/sylvara.h"

namespace {

// Simulates one record with the model, makes up two long ones by formula, and times the plotter on
// a real window while pumping Qt's events by hand. The window hands the plotter the tab widget to
// draw into, and adding that widget to the layout makes the window its owner. The steps in main
// lean on one another: the second plotting call leaves the long record on the tabs, the mouse
// moves are aimed through that figure's axes, and the table is opened from the same frame. The
// exit code tells whether the goals were met.
struct Harness : QWidget, sylvara::mvc::ResultsWindow {
    sylvara::mvc::CustomTabWidget* tabs = new sylvara::mvc::CustomTabWidget;
    Harness() {
        (new QVBoxLayout(this))->addWidget(tabs);
        resize(1000, 760);
    }
    sylvara::mvc::CustomTabWidget* results_tab_widget() const override { return tabs; }
};

sylvara::SylvaraResults long_record(double phase) {
    sylvara::SylvaraResults r;
    r.steps_per_day = 24;
    r.simulation_days = 4000;
    // Both ends of the record count, hence the one extra sample: 4000 * 24 + 1 = 96,001.
    const std::int64_t n = 4000 * 24 + 1;
    r.simulation_end = n;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 24;
        // A yearly wave on a slow rise, with t in days: for phase 0 it starts at 100, swings by 50
        // either way, and the rise has added 40 by day 4,000. Another phase shifts the wave, so
        // two records do not lie on top of each other.
        const double v = 100 + 50 * std::sin(t / 365 * 6.283 + phase) + t * 0.01;
        r.total_leaf_area.push_back(v * 10);
        r.total_leaf_mass.push_back(v * 0.1);
        r.root_mass.push_back(v * 0.03);
        // The two biomass series are maps keyed by time step, unlike the vectors above, so each
        // sample needs its index as key.
        r.above_ground_biomass.insert_or_assign(i, v * 0.2);
        r.below_ground_biomass.insert_or_assign(i, v * 0.07);
    }
    r.development_results.emergence_timestep = 300;
    r.development_results.flowering_timestep = 2000;
    r.microorganism_biomass = {};
    return r;
}

// Takes the third smallest of five timings, so a slow first call or one stray pause does not move
// the result.
double median_ms(sylvara::mvc::PlotterPySide& plotter, const sylvara::SylvaraResults& r, const sylvara::SylvaraResults* c) {
    std::vector<double> times;
    for (int k = 0; k < 5; ++k) {
        const auto start = std::chrono::steady_clock::now();
        plotter.plot_results(r, c);
        // Runs the events that plotting has queued, so that layout and painting deferred to the
        // event loop fall inside the measured time.
        QCoreApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, whose constructor picks the platform plugin. A value
    // already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Harness window;
    window.show();
    sylvara::mvc::PlotterPySide plotter(window);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvalin_plotter_bench";
    // Turns the run's plots off and sends its results to the temporary folder. The path is quoted
    // for YAML and ends in a slash.
    const platform::Value override_ =
        platform::parse_yaml("{output: {plot: false}, data: {results_dir: '" + folder.string() + "/'}}");
    auto driver = sylvara::Sylvara::from_config("data/Zazed_Ezez/simulation_config_microbiota.yaml", std::nullopt, override_);
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    const sylvara::SylvaraResults run = sylvara::extract_sylvara_results(*driver);
    // The folder goes only after the results have been extracted from the driver.
    std::filesystem::remove_all(folder);

    const double bundled = median_ms(plotter, run, &run);
    std::cout << "plot_results, bundled coupled run with a comparison: " << bundled << " ms (goal 150 ms)\n";
    const sylvara::SylvaraResults a = long_record(0.0), b = long_record(1.0);
    const double long_run = median_ms(plotter, a, &b);
    std::cout << "plot_results, 4,000-day hourly record with a comparison: " << long_run << " ms (goal 1000 ms)\n";

    // Mouse moves over the leaf-area figure: along the run's curve, where
    // boxes come and go, and beside it.
    using clock = std::chrono::steady_clock;
    auto* frame = window.tabs->total_leaf_area_results_frame;
    platform::canvas::FigureCanvas* canvas = frame->get_canvas();
    const platform::canvas::CanvasAxes& ax = *canvas->axes().front();
    QCPAxis* x_axis = ax.axis_rect()->axis(QCPAxis::atBottom);
    QCPAxis* y_axis = ax.axis_rect()->axis(QCPAxis::atLeft);
    std::vector<double> moves;
    int shown = 0;
    const auto hovers = canvas->findChildren<sylvara::mvc::HoverAnnotation*>();
    for (int k = 0; k < 400; ++k) {
        // Steps of 240 samples are 10 days; the last move, k = 399, lands on sample 95,760 (day
        // 3,990), so the moves span the record without wrapping round.
        const std::size_t i = static_cast<std::size_t>(k) * 240 % a.total_leaf_area.size();
        // The figure's x axis is in days, so the sample index is divided by 24 before it is turned
        // into a pixel.
        QPointF at(x_axis->coordToPixel(static_cast<double>(i) / 24), y_axis->coordToPixel(a.total_leaf_area[i]));
        // Every odd move is 25 pixels lower, as y grows downwards in Qt.
        if (k % 2) at += QPointF(0, 25);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const auto start = clock::now();
        // sendEvent runs the handler before it returns; processEvents then runs whatever the
        // handler queued, so both count in the time.
        QApplication::sendEvent(canvas, &move);
        QCoreApplication::processEvents();
        moves.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
        // Counted after the clock has been read. Each annotation object holding a box adds one.
        for (const auto* hover : hovers) shown += hover->annotation() != nullptr;
    }
    std::sort(moves.begin(), moves.end());
    // With 400 sorted moves these are entries 200 and 396, so three moves may be slower than the
    // 99th percentile.
    const double move_median = moves[moves.size() / 2], move_p99 = moves[moves.size() * 99 / 100], move_max = moves.back();
    std::cout << "mouse move over a 96,001-sample figure: median " << move_median << " ms, 99th percentile " << move_p99
              << " ms, max " << move_max
              << " ms (goal 5 ms); boxes shown on " << shown << " of " << moves.size() << " moves\n";

    // The data table of that figure.
    std::vector<double> opens;
    for (int k = 0; k < 3; ++k) {
        const auto start = clock::now();
        frame->tool_bar->show_table_action->trigger();
        QCoreApplication::processEvents();
        opens.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    }
    std::sort(opens.begin(), opens.end());
    // Null if no table window of this type was opened; the row count then stays 0 and the fitting
    // is not timed.
    auto* table = dynamic_cast<sylvara::mvc::DataTableWindow*>(plotter.table_window.get());
    const int rows = table ? table->model()->rowCount() : 0;
    // Its parts: the table built, and the rows fitted to their contents.
    const sylvara::mvc::TableData data = [&] {
        sylvara::mvc::TableData d;
        sylvara::mvc::TableColumn run_column, comparison_column;
        for (std::size_t i = 0; i < a.total_leaf_area.size(); ++i) {
            run_column.insert_or_assign(static_cast<double>(i) / 24, a.total_leaf_area[i]);
            comparison_column.insert_or_assign(static_cast<double>(i) / 24, b.total_leaf_area[i]);
        }
        d.insert_or_assign("Total Leaf Area", std::move(run_column));
        d.insert_or_assign("Comparison Total Leaf Area", std::move(comparison_column));
        return d;
    }();
    // The parts are timed separately after the openings, so they need not add up to the median
    // printed with them.
    auto start = clock::now();
    const auto df = sylvara::mvc::PlotterPySide::_build_data_table(data);
    const double build_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    double rows_ms = 0, cells_ms = 0, labels_ms = 0;
    if (table) {
        start = clock::now();
        table->table_view->resizeRowsToContents();
        rows_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        // The fitting's two parts: the cells' size hints and the row labels'.
        struct Probe : QTableView {
            using QTableView::sizeHintForRow;
        };
        // Sums the hints so that their results are used; a total of zero is reported below.
        int sink = 0;
        start = clock::now();
        for (int r = 0; r < rows; ++r) sink += static_cast<Probe*>(table->table_view)->sizeHintForRow(r);
        cells_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        start = clock::now();
        for (int r = 0; r < rows; ++r) sink += table->table_view->verticalHeader()->sectionSizeHint(r);
        labels_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        if (sink == 0) std::cout << "(no row height)\n";
        table->close();
    }
    std::cout << "data table of " << rows << " rows opened: median " << opens[1] << " ms (goal 2000 ms); of it the table built "
              << build_ms << " ms (" << df->row_count() << " rows), the rows fitted to their contents " << rows_ms
              << " ms (cells " << cells_ms << " ms, row labels " << labels_ms << " ms)\n";
    // The hover goal is held against the 99th percentile, not the slowest move, and opens[1] is
    // the median of the three sorted openings.
    return bundled <= 150 && long_run <= 1000 && move_p99 <= 5 && opens[1] <= 2000 ? 0 : 1;
}
