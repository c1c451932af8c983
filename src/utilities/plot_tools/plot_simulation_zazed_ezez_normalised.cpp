// A series per unit of another (carbon per leaf area), and the hormone panel.
#include <algorithm>
#include <array>

#include "src/utilities/plot_tools/plant_phase_backgrounds.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;

// Draws one series divided by another step by step, and separately a two by two panel of hormone
// concentrations. The ratio line keeps only steps with a positive divisor and places them by their
// original step number. The hormone panel is driven by a small table that ties a member of the
// simulation arrays to its title, label and colour, so one loop draws all of them. In both cases a
// builder returns the figure and a wrapper saves it.
fig::Figure _array_normalized_by_array_figure(const std::vector<double>& data_array,
                                              const std::vector<double>& norm_array, const std::string& title,
                                              const std::string& ylabel, const std::string& color,
                                              double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    const fig::Color line_color(color);
    fig::Line line{.color = line_color, .width = STANDARD_LINE_WIDTH};
    // A step without a positive divisor is left out, not drawn as a gap.
    const std::size_t n = std::min(data_array.size(), norm_array.size());
    for (std::size_t t = 0; t < n; ++t) {
        // Written as a negation so that a NaN divisor is skipped too, as any comparison with NaN
        // is false.
        if (!(norm_array[t] > 0.0)) continue;
        // The day comes from t, not from the number of points kept, so skipped steps do not shift
        // later ones. Data 6, 8, 9 over 2, 0, 3 gives the value 3 at steps 0 and 2, joined by a
        // straight line.
        line.x.push_back(static_cast<double>(t) / steps_per_day);
        line.y.push_back(data_array[t] / norm_array[t]);
    }
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    ax.add(std::move(line));
    ax.title = title;
    ax.y.label = ylabel;
    ax.x.label = TIME_AXIS_LABEL;
    ax.x.min = 0.0;
    ax.y.min = 0.0;
    return figure;
}

void _plot_array_normalized_by_array(const std::vector<double>& data_array, const std::vector<double>& norm_array,
                                     const std::string& title, const std::string& ylabel, const std::string& filename,
                                     const std::filesystem::path& dir_results, const std::string& color,
                                     double steps_per_day) {
    _save_figure(_array_normalized_by_array_figure(data_array, norm_array, title, ylabel, color, steps_per_day),
                 dir_results, filename);
}

namespace {

// Holds a pointer to a member, not to data, so the table needs no simulation run to exist and can
// serve whichever arrays are passed in.
struct HormonePanel {
    std::vector<double> SimulationArrays::*series;
    const char* title;
    const char* ylabel;
    const char* color;
};

constexpr double HORMONE_FIGURE_WIDTH = 12.0;  // [in]
constexpr double HORMONE_FIGURE_HEIGHT = 8.0;  // [in]

}  // namespace

fig::Figure _hormone_panel_figure(const SimulationArrays& arrays, const DevelopmentResults* development_results,
                                  double steps_per_day) {
    // Built once, on the first call. The rows fill the 2 x 2 grid in order, so a fifth row would
    // need a larger grid as well.
    static const std::array<HormonePanel, 4> panels = {{
        {&SimulationArrays::SA, "Salicylic Acid (SA)", "SA [mmol/g DW]", "#2196F3"},
        {&SimulationArrays::JA, "Jasmonic Acid (JA)", "JA [mmol/g DW]", "#FF9800"},
        {&SimulationArrays::ET, "Ethylene (ET / ACC)", "ET [mmol/g DW]", "#9C27B0"},
        {&SimulationArrays::ABA_concentration, "ABA", "ABA [mmol/g DW]", "#4CAF50"},
    }};
    fig::Figure figure(2, 2);
    figure.width = HORMONE_FIGURE_WIDTH;
    figure.height = HORMONE_FIGURE_HEIGHT;
    figure.title = "Hormone Concentrations";
    figure.title_size = 14.0;
    figure.tight_layout = true;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const HormonePanel& panel = panels[i];
        // Binds the table's member pointer to this run's arrays. The reference avoids a copy here;
        // the line below takes its own, leaving the arrays unchanged.
        const std::vector<double>& series = arrays.*panel.series;
        fig::Axes& ax = figure.axes(static_cast<int>(i));
        ax.add(fig::Line{.x = _evenly_spaced_days(series.size(), steps_per_day),
                         .y = series,
                         .color = fig::Color(panel.color),
                         .width = STANDARD_LINE_WIDTH});
        ax.title = panel.title;
        ax.y.label = panel.ylabel;
        ax.x.label = TIME_AXIS_LABEL;
        _from_origin_with_phases(ax, development_results, steps_per_day);
    }
    return figure;
}

void _plot_hormone_panel(const SimulationArrays& arrays, const std::filesystem::path& dir_results,
                         const DevelopmentResults* development_results, double steps_per_day) {
    _save_figure(_hormone_panel_figure(arrays, development_results, steps_per_day), dir_results,
                 "Plot_hormone_panel.jpg");
}

}  // namespace sylvara
