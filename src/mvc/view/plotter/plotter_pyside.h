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
// The interaction hooks are virtual: _add_cursor_with_annotation gives
// each marker set its hover read-out, _connect_legend_pick_event makes a
// click on a legend entry hide or show its curve (a drag moves the legend
// instead), _connect_show_table_button makes the frame's "Show data
// table" open the drawing's numbers in a DataTableWindow. What they attach
// lives on the canvas and goes when the figure is cleared.
//
// GUI thread only. A drawing checks nothing and catches nothing: a failure
// ends plot_results at that panel; callers in slots run it through
// run_guarded (user_dialogs.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/canvas/figure_canvas.h"
#include "platform/core/ordered_map.h"
#include "src/mvc/view/custom_widgets/custom_tab_widget.h"
#include "src/mvc/view/custom_widgets/dataframe_model.h"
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

// Pointer distances of the figure interaction, in logical pixels.
inline constexpr double HOVER_RADIUS = 5.0;
inline constexpr int LEGEND_DRAG_THRESHOLD = 5;
inline constexpr const char* ANNOTATION_FACE = "#87CEFA";
inline constexpr double ANNOTATION_ALPHA = 0.8;
// The canvas layer of the hover boxes, redrawn alone as the pointer moves.
inline constexpr const char* ANNOTATION_LAYER = "annotations";

// What the hover facility hands to the function that fills a new
// annotation: the box and the marker it points at.
struct HoverSelection {
    QCPItemText* annotation;
    int index;  // of the marker in its set
    double x, y;
};

// The hover read-out of one marker set, in transient mode: while the
// pointer rests within HOVER_RADIUS of a marker, a box points at it; it
// goes when the pointer leaves. The nearest marker is found by binary
// search over the set's sorted days, then by pixel distance among those
// within the radius. A child of the canvas; deletes itself when the figure
// is cleared.
class HoverAnnotation : public QObject {
    Q_OBJECT

public:
    using AddFunction = std::function<void(const HoverSelection& sel)>;
    HoverAnnotation(platform::canvas::FigureCanvas* canvas, QCPGraph* scatter, AddFunction add);

    QCPGraph* scatter() const { return scatter_.data(); }
    // The box shown now, or null.
    QCPItemText* annotation() const { return shown_ >= 0 ? box_.data() : nullptr; }
    int shown_index() const noexcept { return shown_; }
    // The visible marker nearest to `position` (canvas pixels) within the
    // radius, or -1.
    int marker_at(const QPointF& position) const;
    // What a move of the pointer to `position` does; the leave of the canvas.
    void hover(const QPointF& position);
    void leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make_box();
    void show_at(int index);
    void remove_box();
    void redraw_layer();

    QPointer<platform::canvas::FigureCanvas> canvas_;
    QPointer<QCPGraph> scatter_;
    AddFunction add_;
    QPointer<QCPItemText> box_;
    QPointer<QCPItemLine> arrow_;
    int shown_ = -1;
};

// A line of the axes that a legend entry may stand for: a series line or
// a vertical marker line.
struct AxesLine {
    std::string label;
    QCPLayerable* line;
};
// Legend entry -> the axes line it stands for.
using LegendMap = std::unordered_map<QCPAbstractLegendItem*, QCPLayerable*>;

// The click state of one set of axes: a press on a pickable item (a
// mapped legend entry, the legend box, a series line) is remembered; a
// release less than LEGEND_DRAG_THRESHOLD away from it, in both
// directions, on a mapped entry hides or shows that entry's line with its
// markers and fades the entry; any release forgets the press. A farther
// release was a drag of the legend, which the canvas carries out. A child
// of the canvas; deletes itself when the figure is cleared.
class LegendClicks : public QObject {
    Q_OBJECT

public:
    LegendClicks(platform::canvas::FigureCanvas* canvas, platform::canvas::CanvasAxes& ax, LegendMap map);

    const int drag_threshold = LEGEND_DRAG_THRESHOLD;
    std::optional<QPointF> start_pos;
    QObject* picked_obj = nullptr;

    const LegendMap& map_legend_to_ax() const noexcept { return map_; }
    // What a press at `position` picks: the last of the mapped entries, the
    // legend box, the visible series lines under it; null for nothing.
    QObject* pick_at(const QPointF& position) const;
    void on_pick(const QPointF& position, QObject* picked);
    void on_release(const QPointF& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggle(QCPLayerable* target);

    QPointer<platform::canvas::FigureCanvas> canvas_;
    QPointer<QCPLegend> legend_;
    LegendMap map_;
    std::vector<QPointer<QCPGraph>> lines_, scatters_;
};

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
    // The hover read-out of `scatter`, which lives on the canvas.
    virtual HoverAnnotation* _add_cursor_with_annotation(QCPGraph* scatter, const std::string& y_label,
                                                         const std::string& y_unit);
    // The legend's click handling of `ax`, whose legend is made.
    virtual void _connect_legend_pick_event(platform::canvas::FigureCanvas* canvas, platform::canvas::CanvasAxes& ax);
    // The frame's "Show data table" opens this drawing's table from now on,
    // and only that; nothing once the figure is cleared.
    virtual void _connect_show_table_button(const TableData& data, const std::string& title, ResultsFrame* results_frame);

    // "Time = 12.50 days\nTotal Leaf Mass = 5.000e-02 gDCW".
    static QString _annotation_text(double day, double value, const std::string& y_label, const std::string& y_unit);
    // The series lines of `ax`, then its labelled vertical lines.
    static std::vector<AxesLine> _axes_lines(const platform::canvas::CanvasAxes& ax);
    // Legend items stand for the lines of their label (the later line of a
    // shared label); the mapped ones become pickable, the others not.
    // `entries` are the legend's entries, one per item.
    static LegendMap _map_legend_to_ax_lines(const std::vector<AxesLine>& lines, QCPLegend& legend,
                                             const std::vector<platform::canvas::LegendEntry>& entries);
    // Fits both axes, with _get_margin, to the visible series lines;
    // nothing without one.
    static void _adjust_axis_limits(platform::canvas::CanvasAxes& ax);
    // The table of a drawing: the index and a first column "Time (days)"
    // hold the union of the series' days in order of first appearance
    // (matched exactly), then one column per series, NaN where it has no
    // sample.
    static std::shared_ptr<DataFrame> _build_data_table(const TableData& data);
    // Closes the window opened before and shows the table in a new one.
    virtual void _show_data_table(const TableData& data, const std::string& title);

private:
    CustomTabWidget& tabs() const;
    // Expires with the plotter: a tool-bar action that outlives it opens
    // nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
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
