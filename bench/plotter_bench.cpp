// Time of drawing the five result tabs on the GUI thread (offscreen):
// the bundled coupled run with itself as comparison, and a 4,000-day
// hourly record with a comparison (96,001 samples a series). The goals:
// 150 ms and 1 s.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>

#include "platform/core/yaml_io.h"
#include "src/mvc/view/plotter/plotter_pyside.h"
#include "src/sylvara/sylvara.h"

namespace {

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
    const std::int64_t n = 4000 * 24 + 1;
    r.simulation_end = n;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 24;
        const double v = 100 + 50 * std::sin(t / 365 * 6.283 + phase) + t * 0.01;
        r.total_leaf_area.push_back(v * 10);
        r.total_leaf_mass.push_back(v * 0.1);
        r.root_mass.push_back(v * 0.03);
        r.above_ground_biomass.insert_or_assign(i, v * 0.2);
        r.below_ground_biomass.insert_or_assign(i, v * 0.07);
    }
    r.development_results.emergence_timestep = 300;
    r.development_results.flowering_timestep = 2000;
    r.microorganism_biomass = {};
    return r;
}

double median_ms(sylvara::mvc::PlotterPySide& plotter, const sylvara::SylvaraResults& r, const sylvara::SylvaraResults* c) {
    std::vector<double> times;
    for (int k = 0; k < 5; ++k) {
        const auto start = std::chrono::steady_clock::now();
        plotter.plot_results(r, c);
        QCoreApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Harness window;
    window.show();
    sylvara::mvc::PlotterPySide plotter(window);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "torvalin_plotter_bench";
    const platform::Value override_ =
        platform::parse_yaml("{output: {plot: false}, data: {results_dir: '" + folder.string() + "/'}}");
    auto driver = sylvara::Sylvara::from_config("data/Zazed_Ezez/simulation_config_microbiota.yaml", std::nullopt, override_);
    std::ostringstream log;
    driver->out = &log;
    driver->run_simulation();
    const sylvara::SylvaraResults run = sylvara::extract_sylvara_results(*driver);
    std::filesystem::remove_all(folder);

    const double bundled = median_ms(plotter, run, &run);
    std::cout << "plot_results, bundled coupled run with a comparison: " << bundled << " ms (goal 150 ms)\n";
    const sylvara::SylvaraResults a = long_record(0.0), b = long_record(1.0);
    const double long_run = median_ms(plotter, a, &b);
    std::cout << "plot_results, 4,000-day hourly record with a comparison: " << long_run << " ms (goal 1000 ms)\n";
    return bundled <= 150 && long_run <= 1000 ? 0 : 1;
}
