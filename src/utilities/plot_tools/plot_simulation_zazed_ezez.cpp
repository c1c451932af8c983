/*
 * Builds the standard one-curve figure of a run and saves it, beside small helpers for time
 * values, phase bands and saving. _create_standard_plot lets _standard_plot_figure finish the
 * whole figure as a value before anything is written, so a refused steps_per_day leaves no file.
 */
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

#include "platform/figure/renderer.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"

namespace sylvara {

namespace fig = platform::figure;

fig::Figure _new_standard_figure() { return fig::Figure(1, 1); }

std::vector<double> _evenly_spaced_days(std::size_t n, double steps_per_day) {
    // Comes before the early return, so a bad rate is refused even for an empty series.
    _check_steps_per_day(steps_per_day);
    std::vector<double> days(n, 0.0);
    // A single value would otherwise divide by n - 1 = 0.
    if (n < 2) return days;
    const double span = static_cast<double>(n) / steps_per_day;
    // With 48 values at 24 per day the span is 2 days and the spacing 2 / 47, slightly more than
    // the 1 / 24 of a real step.
    for (std::size_t i = 0; i < n; ++i) days[i] = static_cast<double>(i) * span / static_cast<double>(n - 1);
    // Set outright so that rounding cannot leave the last time just off the span.
    days.back() = span;
    return days;
}

void _from_origin_with_phases(fig::Axes& ax, const DevelopmentResults* development_results, double steps_per_day) {
    // The minimums go first because the phase drawing reads the axes' limits, cuts its bands to
    // them and writes them back.
    ax.x.min = 0.0;
    ax.y.min = 0.0;
    if (development_results != nullptr) {
        add_plant_phase_backgrounds_no_legend(ax, development_results->stages_reached,
                                              {.time_scale = "days", .steps_per_day = steps_per_day});
    }
}

void _save_figure(const fig::Figure& figure, const std::filesystem::path& dir_results, const std::string& filename) {
    fig::save_figure(figure, dir_results / filename);
}

fig::Figure _standard_plot_figure(const std::vector<double>& data_array, const std::string& title, const std::string& ylabel,
                                  const std::string& color, const StandardPlotOptions& options) {
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    // The times are sized from data_array, so x and y match in length.
    ax.add(fig::Line{.x = _evenly_spaced_days(data_array.size(), options.steps_per_day),
                     .y = data_array,
                     .color = fig::Color(color),
                     .width = STANDARD_LINE_WIDTH});
    ax.title = title;
    ax.y.label = ylabel;
    if (options.log_scale) ax.y.scale = fig::Scale::log;
    ax.x.label = TIME_AXIS_LABEL;
    ax.x.min = 0.0;
    // A log axis cannot start at 0: its bottom stays automatic.
    if (!options.log_scale) ax.y.min = 0.0;
    ax.y.max = options.ylim_top;
    return figure;
}

void _create_standard_plot(const std::vector<double>& data_array, const std::string& title, const std::string& ylabel,
                           const std::string& color, const std::string& filename,
                           const std::filesystem::path& dir_results, const StandardPlotOptions& options) {
    _save_figure(_standard_plot_figure(data_array, title, ylabel, color, options), dir_results, filename);
}

}  // namespace sylvara
