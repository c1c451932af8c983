// Figure drawing: the standard figure of a long hourly run (96,001 samples,
// four years at 24 steps per day) and the 2880 x 2400 water-balance figure
// of 11 such panels, each rendered and encoded as JPEG, and written to a
// file. Goals: at most 20 ms and 400 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "platform/figure/gui_application.h"
#include "platform/figure/renderer.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace fig = platform::figure;
namespace fs = std::filesystem;

namespace {

// Draws synthetic hourly curves and times the plotting code on them at three depths: one figure
// rendered and encoded, one written to disk, and an eleven-panel figure built and saved. One
// generator supplies all the series. Each writing benchmark makes its folder before the timed loop
// and deletes it afterwards, so neither step is measured. The last sample, index 96000, falls on
// day 96000 / 24 = 4000.
constexpr std::size_t kSamples = 96001;

std::vector<double> hourly_series(double phase) {
    std::vector<double> v(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double day = static_cast<double>(i) / 24.0;
        // The two waves together swing at most 30 + 8 = 38 around 50, so values stay between 12
        // and 88, above the panels' y minimum of 0.
        v[i] = 50 + 30 * std::sin(2 * M_PI * day / 365.25 + phase) + 8 * std::sin(2 * M_PI * day + phase);
    }
    return v;
}

fs::path bench_folder() {
    // The process id keeps concurrent runs apart. Both writing benchmarks get the same path, which
    // works because they run in turn and each removes the folder when done.
    const fs::path folder = fs::temp_directory_path() / ("torvalin_bench_figure_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

fig::Figure water_panels() {
    fig::Figure figure(4, 3);
    // Size times dpi gives the pixels: 24 * 120 = 2880 across and 20 * 120 = 2400 down.
    figure.width = 24;
    figure.height = 20;
    figure.dpi = 120;
    figure.title = "Water Balance Diagnostics";
    figure.title_size = 16;
    figure.tight_layout = true;
    const auto time = sylvara::_evenly_spaced_days(kSamples, 24);
    const sylvara::StagesReached stages = {{0, "VS"}, {3000, "FS"}, {6000, "DS"}, {9000, "VS"}, {20000, "FS"}};
    for (int i = 0; i < 11; ++i) {
        fig::Axes& ax = figure.axes(i);
        ax.add(fig::Line{.x = time, .y = hourly_series(i), .color = "steelblue", .width = 1.0});
        ax.title = "Panel " + std::to_string(i);
        ax.y.label = "mm/d";
        ax.x.label = "time [days]";
        ax.x.min = 0.0;
        ax.y.min = 0.0;
        sylvara::add_plant_phase_backgrounds_no_legend(ax, stages, {.time_scale = "days", .steps_per_day = 24});
    }
    // The 4 by 3 grid has 12 cells and the loop fills 0 to 10, so the twelfth is hidden.
    figure.axes(3, 2).visible = false;
    return figure;
}

void BM_StandardFigureRendered(benchmark::State& state) {
    const auto values = hourly_series(0);
    for (auto _ : state) {
        const fig::Figure figure = sylvara::_standard_plot_figure(values, "Total Biomass", "Biomass [g]", "brown");
        benchmark::DoNotOptimize(fig::encode(fig::render(figure).image, "a.jpg"));
    }
}
BENCHMARK(BM_StandardFigureRendered)->Unit(benchmark::kMillisecond);

void BM_StandardFigureWritten(benchmark::State& state) {
    const auto values = hourly_series(0);
    const fs::path folder = bench_folder();
    for (auto _ : state) {
        sylvara::_create_standard_plot(values, "Total Biomass", "Biomass [g]", "brown", "Plot_total_biomass.jpg", folder);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StandardFigureWritten)->Unit(benchmark::kMillisecond);

void BM_ElevenPanelFigureWritten(benchmark::State& state) {
    const fs::path folder = bench_folder();
    for (auto _ : state) {
        // Building the figure (copying 11 series) is part of a maker's work.
        const fig::Figure figure = water_panels();
        fig::save_figure(figure, folder / "Plot_water_diagnostics.jpg");
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ElevenPanelFigureWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Created before any benchmark draws and kept as a local of main so that it outlives the last
    // one.
    const auto app = fig::make_offscreen_gui_application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
