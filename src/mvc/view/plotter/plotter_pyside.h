#pragma once
// The plotter of the result tabs: draws a finished run, and a comparison
// run laid over it, into the figures of the window's result tabs. Every
// drawing replaces the whole content of its figure, so nothing of a run is
// kept between calls.
//
// Every set of axes is drawn in one sequence: clear; for each series a
// labelled line, then its markers "o" (hover annotation), then its table
// entry; axis labels and title; the time limit of the run shown; the value
// baseline; the phase bands; the legend and its click handling; the
// data-table action; one redraw. A comparison is drawn after the run's
// series, dashed, with labels that begin "Comparison ", each series
// converted to days with its own record.
//
// The interaction hooks (_add_cursor_with_annotation,
// _connect_legend_pick_event, _connect_show_table_button) are virtual and
// attach nothing yet; the figure interaction fills them in.
//
// GUI thread only. A drawing checks nothing and catches nothing: a failure
// ends plot_results at that panel; callers in slots run it through
// run_guarded (user_dialogs.h).

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/canvas/figure_canvas.h"
#include "platform/core/ordered_map.h"
#include "src/mvc/view/custom_widgets/custom_tab_widget.h"
#include "src/utilities/extract_results.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"

namespace sylvara::mvc {

inline constexpr int MORVEX_HOURS_PER_DAY = 24;
inline constexpr int PHOTOTHERMAL_HOURS_PER_DAY = 24;
inline constexpr const char* GERMINATION_COLOR = "#FFE6E6";
inline constexpr const char* VEGETATIVE_COLOR = "#E6F7E6";
inline constexpr const char* FLOWERING_COLOR = "#E6E6FF";
inline constexpr const char* DORMANCY_COLOR = "#D6D6D6";
// A run whose stages include one of these recurs year after year.
inline const std::set<std::string> _CYCLIC_STAGE_CODES = {"DS"};
inline const PhaseMap _OLIVE_PHASE_MAP = {{"VS", "Vegetative Growth"}, {"FS", "Flowering"}, {"DS", "Dormancy"}};
inline const PhaseColors _OLIVE_PHASE_COLORS = {
    {"Vegetative Growth", VEGETATIVE_COLOR}, {"Flowering", FLOWERING_COLOR}, {"Dormancy", DORMANCY_COLOR}};
// The hormone series' unit.
inline constexpr const char* HORMONE_UNIT = "mmol/g DW";

// A figure's numbers: curve label -> (day -> value), in drawing order.
using TableColumn = platform::OrderedMap<double, double>;
using TableData = platform::OrderedMap<std::string, TableColumn>;

// The window the plotter draws into: it gives the result tabs anew at each
// drawing.
class ResultsWindow {
public:
    virtual ~ResultsWindow() = default;
    virtual CustomTabWidget* results_tab_widget() const = 0;
};

class PlotterPySide {
public:
    explicit PlotterPySide(const ResultsWindow& main_window);
    virtual ~PlotterPySide();
    PlotterPySide(const PlotterPySide&) = delete;
    PlotterPySide& operator=(const PlotterPySide&) = delete;

    const ResultsWindow& main_window;
    // The data-table window last opened; an empty, never shown widget at
    // first.
    std::unique_ptr<QWidget> table_window;

    // The five tabs: total leaf area, total leaf mass, root mass, above and
    // below ground biomass, microorganism biomass. `comparison_results` may
    // be null.
    void plot_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results = nullptr);

    void _plot_total_leaf_area_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_total_leaf_mass_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_root_mass(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_above_below_ground_biomass(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_microorganism_biomass(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_individual_leaf_area_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    // Built, but not drawn by plot_results.
    void _plot_pathogen_concentration(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_infection_effect(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_soil_water_fraction(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
    void _plot_hormone_panel(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results,
                             platform::canvas::FigureCanvas* canvas, ResultsFrame* results_frame);

    // One series (one sample per step) and its comparison (null: none).
    void _plot_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results,
                       const std::vector<double>& treatment_data, const std::vector<double>* comparison_data,
                       std::int64_t simulation_end, platform::canvas::FigureCanvas* canvas, const std::string& y_label,
                       const std::string& y_unit, ResultsFrame* results_frame, bool log_option = false);
    // The community total, black, width 2; nothing for an empty map.
    void _plot_total_microorganism_biomass(platform::canvas::CanvasAxes& ax,
                                           const platform::OrderedMap<double, double>& total_by_step, double offset_days,
                                           const std::string& label, TableData& table_data,
                                           platform::figure::LineStyle linestyle = platform::figure::LineStyle::solid);

    // Step indices to days; the last one moves to simulation_days when it
    // falls short of it.
    static std::vector<double> _timesteps_to_days(const std::vector<std::int64_t>& timesteps,
                                                  const SylvaraResults& sylvara_results);
    // An hour of the development model placed on the plotted grid (ties to
    // even).
    static double _development_day(double hour_timestep, std::int64_t steps_per_day);
    static void _set_time_axis_limit(platform::canvas::CanvasAxes& ax, const SylvaraResults& sylvara_results);
    static void _set_y_axis_baseline(platform::canvas::CanvasAxes& ax);
    static double _get_margin(double min, double max);

    static void _add_plant_phase_backgrounds(platform::figure::PhaseAxes& ax, const SylvaraResults& sylvara_results,
                                             const SylvaraResults* comparison_results);
    static void _add_cyclic_plant_phase_backgrounds(platform::figure::PhaseAxes& ax, const SylvaraResults& sylvara_results);

    // ---- Interaction hooks -------------------------------------------------
    virtual void _add_cursor_with_annotation(QCPGraph* points, const std::string& label, const std::string& unit);
    virtual void _connect_legend_pick_event(platform::canvas::FigureCanvas* canvas, platform::canvas::CanvasAxes& ax);
    virtual void _connect_show_table_button(const TableData& table_data, const std::string& title,
                                            ResultsFrame* results_frame);

private:
    CustomTabWidget& tabs() const;
    // A line with its label, its markers with their hover annotation, and
    // its table entry.
    void draw_curve(platform::canvas::CanvasAxes& ax, const std::vector<double>& days, const std::vector<double>& values,
                    const std::string& label, const std::string& unit, TableData& table_data,
                    platform::canvas::LineSpec line = {});
    // The panels' common ending up to the legend's click handling.
    void finish_axes(platform::canvas::CanvasAxes& ax, const std::string& y_axis_label, const std::string& title,
                     const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results);
};

}  // namespace sylvara::mvc
