// The topology model's reports: every organ's history, the per-step result
// maps, and a series per unit of one of them.
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;

namespace {

// Sets the title and both axis labels but no range. The figure builders set their own lower bounds
// afterwards, because they differ on whether y starts at 0.
void label_time_axes(fig::Axes& ax, const std::string& title, const std::string& ylabel) {
    ax.title = title;
    ax.y.label = ylabel;
    ax.x.label = TIME_AXIS_LABEL;
}

}  // namespace

// Draws one line per organ on a shared pair of axes and returns the figure without saving it. Step
// numbers become days on the x axis: with 24 steps per day, step 36 lands at 1.5. An empty
// collection still yields a labelled figure, just without lines.
fig::Figure _topology_collection_figure(const OrganHistories& collection, const std::string& item_label_prefix,
                                        const std::string& title, const std::string& ylabel, double steps_per_day) {
    // Comes first because every x value below is divided by steps_per_day.
    _check_steps_per_day(steps_per_day);
    // One colour is requested per organ, and i advances once per entry of the collection, so the
    // index stays below collection.size().
    const std::vector<fig::Color> colors = fig::tab20_colors(collection.size());
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    std::size_t i = 0;
    for (const auto& [item_id, time_series] : collection) {
        // An organ without a history still takes its colour, so the others
        // keep theirs.
        fig::Line line{.color = colors[i++], .marker = fig::Marker::point, .label = item_label_prefix + " " + item_id};
        // Points keep the iteration order of the history itself; the single-line figures below go
        // through _in_step_order instead.
        for (const auto& [step, value] : time_series) {
            line.x.push_back(static_cast<double>(step) / steps_per_day);
            line.y.push_back(value);
        }
        ax.add(std::move(line));
    }
    label_time_axes(ax, title, ylabel);
    // Only the lower ends are fixed; the upper ends are not set here.
    ax.x.min = 0.0;
    ax.y.min = 0.0;
    return figure;
}

void _plot_topology_collection(const OrganHistories& collection, const std::string& item_label_prefix,
                               const std::string& title, const std::string& ylabel, const std::string& filename,
                               const std::filesystem::path& dir_results,
                               const DevelopmentResults* /*development_results*/, double steps_per_day) {
    _save_figure(_topology_collection_figure(collection, item_label_prefix, title, ylabel, steps_per_day), dir_results,
                 filename);
}

// Converts the series to histories and passes them to the overload above, so both input forms give
// the same figure. The converted type is what selects that overload; with an OrganSeries the call
// would come back here.
void _plot_topology_collection(const OrganSeries& collection, const std::string& item_label_prefix,
                               const std::string& title, const std::string& ylabel, const std::string& filename,
                               const std::filesystem::path& dir_results, const DevelopmentResults* development_results,
                               double steps_per_day) {
    _plot_topology_collection(_organ_histories(collection), item_label_prefix, title, ylabel, filename, dir_results,
                              development_results, steps_per_day);
}

// Draws a single line from one value per step, with the steps converted to days as in the
// collection figure.
fig::Figure _topology_dict_figure(const StepValues& data_dict, const std::string& title, const std::string& ylabel,
                                  double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    fig::Line line{.width = STANDARD_LINE_WIDTH};
    // The line joins its points in the order they are added, so the values are visited in step
    // order rather than in whatever order data_dict holds them.
    for (const auto& [step, value] : _in_step_order(data_dict)) {
        line.x.push_back(static_cast<double>(step) / steps_per_day);
        line.y.push_back(value);
    }
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    ax.add(std::move(line));
    label_time_axes(ax, title, ylabel);
    // A count or a ratio that stays in a narrow band is read better on its
    // own range: y is not pinned at 0.
    ax.x.min = 0.0;
    return figure;
}

void _create_topology_dict_plot(const StepValues& data_dict, const std::string& title, const std::string& ylabel,
                                const std::string& filename, const std::filesystem::path& dir_results,
                                const DevelopmentResults* /*development_results*/, double steps_per_day) {
    _save_figure(_topology_dict_figure(data_dict, title, ylabel, steps_per_day), dir_results, filename);
}

// Only converts the series to step values; drawing and saving stay in the overload above.
void _create_topology_dict_plot(const StepSeries& data_dict, const std::string& title, const std::string& ylabel,
                                const std::string& filename, const std::filesystem::path& dir_results,
                                const DevelopmentResults* development_results, double steps_per_day) {
    _create_topology_dict_plot(_step_values(data_dict), title, ylabel, filename, dir_results, development_results,
                               steps_per_day);
}

// Plots data_array[t] divided by the value norm_dict holds for step t. The steps come from
// norm_dict, so an array entry without a divisor is not drawn. With data {2, 4, 6} and divisors
// {1: 2, 2: 0, 5: 1}, only step 1 gives a point, at 4 / 2 = 2; step 2 has a zero divisor and step
// 5 lies past the end.
fig::Figure _array_normalized_by_topology_dict_figure(const std::vector<double>& data_array,
                                                      const StepValues& norm_dict, const std::string& title,
                                                      const std::string& ylabel, const std::string& color,
                                                      double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    fig::Line line{.color = fig::Color(color), .width = STANDARD_LINE_WIDTH};
    // Kept signed so that the range test on t, which may be negative, is not made against an
    // unsigned size.
    const auto n = static_cast<std::int64_t>(data_array.size());
    // A skipped step adds neither x nor y, so the two lists stay the same length. The negated
    // comparison also drops a NaN divisor, which a plain test for 0 or below would let through.
    for (const auto& [t, divisor] : _in_step_order(norm_dict)) {
        // Steps outside the series (a negative one among them) have no
        // numerator; a divisor of 0 or below has no meaning.
        if (t < 0 || t >= n || !(divisor > 0.0)) continue;
        line.x.push_back(static_cast<double>(t) / steps_per_day);
        // The cast and the unchecked index rely on the range test above.
        line.y.push_back(data_array[static_cast<std::size_t>(t)] / divisor);
    }
    fig::Figure figure = _new_standard_figure();
    fig::Axes& ax = figure.axes(0);
    ax.add(std::move(line));
    label_time_axes(ax, title, ylabel);
    ax.x.min = 0.0;
    // Unlike the plain per-step figure, the ratio is drawn from 0 upwards, so negative entries of
    // data_array would fall below the axis.
    ax.y.min = 0.0;
    return figure;
}

void _plot_array_normalized_by_topology_dict(const std::vector<double>& data_array, const StepValues& norm_dict,
                                             const std::string& title, const std::string& ylabel,
                                             const std::string& filename, const std::filesystem::path& dir_results,
                                             const std::string& color, double steps_per_day) {
    _save_figure(_array_normalized_by_topology_dict_figure(data_array, norm_dict, title, ylabel, color, steps_per_day),
                 dir_results, filename);
}

// Converts only the divisors; data_array goes on unchanged to the overload above.
void _plot_array_normalized_by_topology_dict(const std::vector<double>& data_array, const StepSeries& norm_dict,
                                             const std::string& title, const std::string& ylabel,
                                             const std::string& filename, const std::filesystem::path& dir_results,
                                             const std::string& color, double steps_per_day) {
    _plot_array_normalized_by_topology_dict(data_array, _step_values(norm_dict), title, ylabel, filename, dir_results,
                                            color, steps_per_day);
}

}  // namespace sylvara
