/*
 * Draws the curves of a run, and of a comparison record when there is one, into the figures of the
 * result tabs. A panel method clears its canvas, adds axes and sends each series through
 * draw_curve, which also gathers the samples for the data table; finish_axes then adds limits,
 * phase bands, legend and legend clicks, and the table button is wired before the canvas is drawn.
 * The hover and legend helpers are children of the canvas and delete themselves on its
 * figure_cleared signal, so clearing has to come before drawing. The table itself is built from a
 * kept copy of the samples when the button is pressed.
 */
#include "src/mvc/view/plotter/plotter_pyside.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QMouseEvent>

#include "platform/text/number_text.h"
#include "platform/core/errors.h"
#include "src/mvc/view/custom_widgets/datatable_window.h"
#include "src/mvc/view/user_dialogs.h"

namespace sylvara::mvc {

namespace canvas = platform::canvas;
namespace fig = platform::figure;

namespace {

// Serves as the x axis label, the table's index name and the heading of its first column.
constexpr const char* TIME_LABEL = "Time (days)";
constexpr double BAND_ALPHA = 0.9;

// "Total Leaf Area" with "cm²" gives "Total Leaf Area (cm²)"; an empty unit leaves out the
// brackets as well.
std::string axis_label(const std::string& label, const std::string& unit) {
    return unit.empty() ? label : label + " (" + unit + ")";
}

// Step numbers 0 to n-1 for a series that holds one value per step without storing the step.
std::vector<std::int64_t> indices(std::size_t n) {
    std::vector<std::int64_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(i);
    return out;
}

// The run's last day: its configured length, else its steps in days.
double end_day(const SylvaraResults& r) {
    // A configured length of 0 counts as missing, as it does in _timesteps_to_days and
    // _set_time_axis_limit.
    if (r.simulation_days && *r.simulation_days != 0) return static_cast<double>(*r.simulation_days);
    // Both counts become doubles before the division, so part of a day is kept: 36 steps at 24 a
    // day end at 1.5.
    return static_cast<double>(r.simulation_end) / static_cast<double>(r.steps_per_day);
}

// The common look of the event lines. Their order of 2.0 is higher than the 0.0 that band gives
// the phase spans.
fig::VLine marker_line(double x, const char* color, std::string label) {
    return fig::VLine{.x = x, .color = fig::Color(color), .width = 1.0, .style = fig::LineStyle::dashed,
                      .label = std::move(label), .order = 2.0, .alpha = 0.7};
}

fig::Span band(double x0, double x1, const char* color, std::string label) {
    return fig::Span{.x0 = x0, .x1 = x1, .color = fig::Color(color), .alpha = BAND_ALPHA, .label = std::move(label), .order = 0.0};
}

// A series kept in a results record, or none: a loaded workbook without
// the column leaves it empty.
const std::vector<double>* kept_series(const SylvaraResults* record, std::vector<double> SylvaraResults::*field) {
    // A missing record and an empty series both come back as null, so callers test one pointer.
    // The pointer leads into the record and is good only while that vector lives unchanged.
    if (!record) return nullptr;
    const std::vector<double>& series = record->*field;
    return series.empty() ? nullptr : &series;
}

}  // namespace

// table_window holds an empty widget until the first data table replaces it.
PlotterPySide::PlotterPySide(const ResultsWindow& main_window_) : main_window(main_window_), table_window(std::make_unique<QWidget>()) {}

PlotterPySide::~PlotterPySide() = default;

// The tabs are looked up at each call, not kept. Panel methods ask for them before they touch a
// canvas, so a window without tabs throws and leaves the drawings as they were.
CustomTabWidget& PlotterPySide::tabs() const {
    CustomTabWidget* tabs = main_window.results_tab_widget();
    if (!tabs) throw platform::ValueError("The window has no result tabs to draw into.");
    return *tabs;
}

// ---- Entry -----------------------------------------------------------------

void PlotterPySide::plot_results(const SylvaraResults& sylvara_results, const SylvaraResults* comparison_results) {
    // The five panels are drawn one after another; an exception in one ends the sequence, and the
    // figures after it keep their former content.
    _plot_total_leaf_area_results(sylvara_results, comparison_results);
    _plot_total_leaf_mass_results(sylvara_results, comparison_results);
    _plot_root_mass(sylvara_results, comparison_results);
    _plot_above_below_ground_biomass(sylvara_results, comparison_results);
    _plot_microorganism_biomass(sylvara_results, comparison_results);
}

void PlotterPySide::_plot_total_leaf_area_results(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().total_leaf_area_results_frame;
    // The comparison series is passed even when it is empty, so it still gets a labelled curve
    // without points. The panels that go through kept_series leave such a curve out.
    _plot_results(r, c, r.total_leaf_area, c ? &c->total_leaf_area : nullptr, r.simulation_end, frame->get_canvas(),
                  "Total Leaf Area", "cm²", frame);
}

void PlotterPySide::_plot_total_leaf_mass_results(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().total_leaf_mass_results_frame;
    _plot_results(r, c, r.total_leaf_mass, c ? &c->total_leaf_mass : nullptr, r.simulation_end, frame->get_canvas(),
                  "Total Leaf Mass", "gDCW", frame);
}

void PlotterPySide::_plot_root_mass(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().root_mass_results_frame;
    _plot_results(r, c, r.root_mass, c ? &c->root_mass : nullptr, r.simulation_end, frame->get_canvas(), "Total Root Mass",
                  "gDCW", frame);
}

void PlotterPySide::_plot_pathogen_concentration(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().pathogen_concentration_results_frame;
    // The last argument asks for a logarithmic y axis; _plot_results grants it when the run has a
    // value to show on one.
    _plot_results(r, c, r.pathogen_concentration, kept_series(c, &SylvaraResults::pathogen_concentration), r.simulation_end,
                  frame->get_canvas(), "Pathogen Concentration", "cell/mL", frame, true);
}

void PlotterPySide::_plot_infection_effect(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().infection_effect_results_frame;
    _plot_results(r, c, r.pathogen_effect, kept_series(c, &SylvaraResults::pathogen_effect), r.simulation_end,
                  frame->get_canvas(), "Pathogen effect", "", frame, false);
}

void PlotterPySide::_plot_soil_water_fraction(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().soil_water_fraction_frame;
    _plot_results(r, c, r.soil_water_fraction, kept_series(c, &SylvaraResults::soil_water_fraction), r.simulation_end,
                  frame->get_canvas(), "Fraction of water in soil", "", frame, false);
}

// ---- The drawing sequence ----------------------------------------------------

void PlotterPySide::draw_curve(canvas::CanvasAxes& ax, const std::vector<double>& days, const std::vector<double>& values,
                               const std::string& label, const std::string& unit, TableData& table_data,
                               canvas::LineSpec line) {
    // The label does three jobs: it names the legend entry, ties that entry to its line for
    // clicks, and keys the table column. It must therefore be unique within one table, or the
    // later curve replaces the earlier column.
    line.label = label;
    line.pickable = true;
    ax.plot(days, values, line);
    // Each line gets exactly one marker graph, made right after it. LegendClicks pairs the k-th
    // line with the k-th marker set, so a line added without markers would shift the pairing.
    QCPGraph* points = ax.scatter(days, values, canvas::ScatterSpec{.color = line.color, .size = 3.0});
    _add_cursor_with_annotation(points, label, unit);
    TableColumn column;
    // Stops at the shorter vector, so a length mismatch drops samples instead of reading past the
    // end.
    const std::size_t n = std::min(days.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) column.insert_or_assign(days[i], values[i]);
    table_data.insert_or_assign(label, std::move(column));
}

void PlotterPySide::finish_axes(canvas::CanvasAxes& ax, const std::string& y_axis_label, const std::string& title,
                                const SylvaraResults& r, const SylvaraResults* c) {
    // The order counts. The y baseline depends on the scale chosen earlier, the cyclic phase bands
    // read and restore the y limits set here, and the bands and marker lines must exist before the
    // legend is built to be listed in it.
    ax.set_xlabel(TIME_LABEL);
    ax.set_ylabel(y_axis_label);
    ax.set_title(title);
    _set_time_axis_limit(ax, r);
    _set_y_axis_baseline(ax);
    _add_plant_phase_backgrounds(ax, r, c);
    ax.legend();
    // Needs the legend made on the line before; without one no click handler is created.
    _connect_legend_pick_event(&ax.canvas(), ax);
}

void PlotterPySide::_plot_results(const SylvaraResults& r, const SylvaraResults* c, const std::vector<double>& treatment_data,
                                  const std::vector<double>* comparison_data, std::int64_t /*simulation_end*/,
                                  canvas::FigureCanvas* canvas, const std::string& y_label, const std::string& y_unit,
                                  ResultsFrame* results_frame, bool log_option) {
    // Comes first so that hover boxes and click handlers of the former drawing are gone before new
    // ones are attached.
    canvas->clear_figure();
    canvas::CanvasAxes& ax = canvas->add_subplot(1, 1, 1);
    TableData table_data;
    // The days come from the series' own length; the simulation_end that callers pass plays no
    // part.
    const std::vector<double> days = _timesteps_to_days(indices(treatment_data.size()), r);
    draw_curve(ax, days, treatment_data, y_label, y_unit, table_data);
    if (comparison_data) {
        // With no comparison record the comparison's steps are read on the
        // run's grid.
        const std::vector<double> comparison_days = _timesteps_to_days(indices(comparison_data->size()), c ? *c : r);
        // The "Comparison " prefix keeps this curve in a table column of its own beside the run's.
        draw_curve(ax, comparison_days, *comparison_data, "Comparison " + y_label, y_unit, table_data,
                   canvas::LineSpec{.style = fig::LineStyle::dashed});
    }
    const std::string title = y_label + " over time";
    // A logarithmic axis has no place for zero, so a run of nothing but zeros and NaN stays
    // linear. NaN needs its own test because it compares unequal to 0. The comparison's values are
    // not consulted.
    const bool any_non_zero =
        std::any_of(treatment_data.begin(), treatment_data.end(), [](double v) { return v != 0.0 && !std::isnan(v); });
    // Must be set before finish_axes, which puts the axis bottom at 0 unless the scale is
    // logarithmic.
    if (log_option && any_non_zero) ax.set_yscale(fig::Scale::log);
    finish_axes(ax, axis_label(y_label, y_unit), title, r, c);
    _connect_show_table_button(table_data, title, results_frame);
    canvas->draw();
}

// ---- Composite panels -------------------------------------------------------

void PlotterPySide::_plot_above_below_ground_biomass(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().above_below_ground_biomass_results_frame;
    canvas::FigureCanvas* canvas = frame->get_canvas();
    canvas->clear_figure();
    canvas::CanvasAxes& ax = canvas->add_subplot(1, 1, 1);
    TableData table_data;
    // Draws both maps of one record on that record's own grid: step 48 is day 2 at 24 steps a day
    // but day 4 at 12, so two runs of different resolution still line up.
    const auto draw_record = [&](const SylvaraResults& record, const std::string& prefix, fig::LineStyle style) {
        const std::pair<const StepMap*, const char*> series[] = {{&record.above_ground_biomass, "Above Ground Biomass"},
                                                                  {&record.below_ground_biomass, "Below Ground Biomass"}};
        for (const auto& [map, label] : series) {
            // The steps must ascend, since _timesteps_to_days takes the last entry for the end of
            // the series and may move it to the run's last day.
            std::vector<std::int64_t> steps = map->keys();
            std::sort(steps.begin(), steps.end());
            std::vector<double> values;
            values.reserve(steps.size());
            for (std::int64_t step : steps) values.push_back(map->at(step));
            draw_curve(ax, _timesteps_to_days(steps, record), values, prefix + label, "gDCW", table_data,
                       canvas::LineSpec{.style = style});
        }
    };
    draw_record(r, "", fig::LineStyle::solid);
    if (c) draw_record(*c, "Comparison ", fig::LineStyle::dashed);
    const std::string title = "Above/Below Ground Biomass over time";
    finish_axes(ax, "Biomass (gDCW)", title, r, c);
    _connect_show_table_button(table_data, title, frame);
    canvas->draw();
}

void PlotterPySide::_plot_microorganism_biomass(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().microorganism_biomass_results_frame;
    canvas::FigureCanvas* canvas = frame->get_canvas();
    canvas->clear_figure();
    canvas::CanvasAxes& ax = canvas->add_subplot(1, 1, 1);
    TableData table_data;
    const auto draw_record = [&](const SylvaraResults& record, const std::string& prefix, fig::LineStyle style) {
        // The hours of these series count from the record's start day: with a start day of 5, hour
        // 0 is drawn at day 5. A missing start day counts as 0.
        const double offset = static_cast<double>(record.morvex_start_day.value_or(0));
        // Sums over all organisms by hour. Organisms with 2 and 3 at the same hour give 5; an hour
        // that one organism alone has carries just that organism's value. The hours must be equal
        // as doubles to be added together.
        platform::OrderedMap<double, double> totals;
        for (const auto& [organism, series] : record.microorganism_biomass) {
            std::vector<double> hours = series.keys();
            std::sort(hours.begin(), hours.end());
            std::vector<double> days, values;
            days.reserve(hours.size());
            values.reserve(hours.size());
            for (double hour : hours) {
                days.push_back(offset + hour / MORVEX_HOURS_PER_DAY);
                values.push_back(series.at(hour));
            }
            draw_curve(ax, days, values, prefix + organism, "gDCW/L", table_data, canvas::LineSpec{.style = style});
            for (const auto& [hour, biomass] : series) totals[hour] += biomass;
        }
        // Drawn after the organisms' curves, once the sums are complete.
        _plot_total_microorganism_biomass(ax, totals, offset, prefix + "Total Biomass", table_data, style);
    };
    draw_record(r, "", fig::LineStyle::solid);
    if (c) draw_record(*c, "Comparison ", fig::LineStyle::dashed);
    const std::string title = "Microorganism Biomass over time";
    finish_axes(ax, "Biomass (gDCW/L)", title, r, c);
    _connect_show_table_button(table_data, title, frame);
    canvas->draw();
}

void PlotterPySide::_plot_total_microorganism_biomass(canvas::CanvasAxes& ax, const platform::OrderedMap<double, double>& total_by_step,
                                                      double offset_days, const std::string& label, TableData& table_data,
                                                      fig::LineStyle linestyle) {
    // A record without organisms gets no total curve, and so no legend entry or table column for
    // it.
    if (total_by_step.empty()) return;
    // Sorted again because the sums were gathered organism by organism, not in order of time.
    std::vector<double> hours = total_by_step.keys();
    std::sort(hours.begin(), hours.end());
    std::vector<double> days, totals;
    for (double hour : hours) {
        days.push_back(offset_days + hour / MORVEX_HOURS_PER_DAY);
        totals.push_back(total_by_step.at(hour));
    }
    draw_curve(ax, days, totals, label, "gDCW/L", table_data,
               canvas::LineSpec{.color = fig::Color("black"), .width = 2.0, .style = linestyle});
}

void PlotterPySide::_plot_individual_leaf_area_results(const SylvaraResults& r, const SylvaraResults* c) {
    ResultsFrame* frame = tabs().individual_leaf_area_results_frame;
    canvas::FigureCanvas* canvas = frame->get_canvas();
    canvas->clear_figure();
    canvas::CanvasAxes& ax = canvas->add_subplot(1, 1, 1);
    TableData table_data;
    const auto draw_record = [&](const SylvaraResults& record, const std::string& prefix, fig::LineStyle style) {
        // The steps are divided directly and not passed through _timesteps_to_days, which would
        // move each leaf's last sample to the run's end. A leaf whose samples stop at day 12 of 30
        // is drawn to day 12.
        const double steps_per_day = static_cast<double>(record.steps_per_day);
        for (const auto& [leaf, pairs] : record.individual_leaf_area) {
            std::vector<double> days, areas;
            for (const auto& [step, area] : pairs) {
                days.push_back(static_cast<double>(step) / steps_per_day);
                areas.push_back(area);
            }
            draw_curve(ax, days, areas, prefix + leaf, "cm²", table_data, canvas::LineSpec{.style = style});
        }
    };
    draw_record(r, "Leaf ", fig::LineStyle::solid);
    if (c) draw_record(*c, "Comparison Leaf ", fig::LineStyle::dashed);
    const std::string title = "Individual Leaf Area over time";
    finish_axes(ax, "Individual Leaf Area (cm²)", title, r, c);
    _connect_show_table_button(table_data, title, frame);
    canvas->draw();
}

void PlotterPySide::_plot_hormone_panel(const SylvaraResults& r, const SylvaraResults* c, canvas::FigureCanvas* canvas,
                                        ResultsFrame* results_frame) {
    // Pointers to members let one loop read the same hormone from the run and from the comparison.
    const std::pair<std::vector<double> SylvaraResults::*, const char*> panels[] = {
        {&SylvaraResults::ABA, "ABA"}, {&SylvaraResults::JA, "JA"}, {&SylvaraResults::SA, "SA"}, {&SylvaraResults::ET, "ET"}};
    canvas->clear_figure();
    // Gaps of about 0.45 of a sub-plot's height and 0.35 of its width.
    const QSize size = canvas->figure_size();
    // Two columns and a gap of 0.35 column make 2.35 shares of the width: 470 pixels give a gap of
    // 70 and columns of 200. Likewise 490 pixels of height give a gap of 90. Fractions of a pixel
    // are cut off.
    canvas->set_subplot_spacing(static_cast<int>(0.35 * size.width() / 2.35), static_cast<int>(0.45 * size.height() / 2.45));
    // One table for all four sub-plots, so the button shows every hormone side by side.
    TableData table_data;
    int position = 0;
    for (const auto& [field, label] : panels) {
        // Positions run from 1 to 4, hence the increment before use.
        canvas::CanvasAxes& ax = canvas->add_subplot(2, 2, ++position);
        const std::vector<double>& series = r.*field;
        draw_curve(ax, _timesteps_to_days(indices(series.size()), r), series, label, HORMONE_UNIT, table_data);
        if (const std::vector<double>* comparison = kept_series(c, field)) {
            draw_curve(ax, _timesteps_to_days(indices(comparison->size()), *c), *comparison, std::string("Comparison ") + label,
                       HORMONE_UNIT, table_data, canvas::LineSpec{.style = fig::LineStyle::dashed});
        }
        finish_axes(ax, axis_label(label, HORMONE_UNIT), label, r, c);
    }
    // Wired once after the loop, because each wiring replaces the former one and the table is
    // complete only here.
    _connect_show_table_button(table_data, "Hormone Panel", results_frame);
    canvas->draw();
}

// ---- Time and axes ----------------------------------------------------------

std::vector<double> PlotterPySide::_timesteps_to_days(const std::vector<std::int64_t>& timesteps, const SylvaraResults& r) {
    // Step numbers start at 0, so a full run stops one step short of its length: 240 steps at 24 a
    // day end at 239/24, about 9.96.
    std::vector<double> days(timesteps.size());
    const double steps_per_day = static_cast<double>(r.steps_per_day);
    for (std::size_t i = 0; i < timesteps.size(); ++i) days[i] = static_cast<double>(timesteps[i]) / steps_per_day;
    if (r.simulation_days && *r.simulation_days != 0 && !days.empty()) {
        const double simulation_days = static_cast<double>(*r.simulation_days);
        // Moves the last sample out to the configured length, 9.96 to 10 in a run of 10 days, so
        // that the curve reaches the end of the axis. The day is raised but never lowered, and a
        // series that stopped much earlier has its last sample moved as well.
        if (days.back() < simulation_days) days.back() = simulation_days;
    }
    return days;
}

double PlotterPySide::_development_day(double hour_timestep, std::int64_t steps_per_day) {
    // Turns the hour count into days and snaps it to the nearest step of the run's grid. At 24
    // steps a day, day 3.27 is 78.48 steps, rounded to 78, which is day 3.25.
    const double day = hour_timestep / PHOTOTHERMAL_HOURS_PER_DAY;
    const double per_day = static_cast<double>(steps_per_day);
    // nearbyint rounds half to even in the default rounding mode.
    return std::nearbyint(day * per_day) / per_day;
}

void PlotterPySide::_set_time_axis_limit(canvas::CanvasAxes& ax, const SylvaraResults& r) {
    // Without a configured length the limits stay as the canvas chose them.
    if (!r.simulation_days || *r.simulation_days == 0) return;
    const double days = static_cast<double>(*r.simulation_days);
    // Leaves 3 percent free on both sides: 100 days are shown from -3 to 103.
    const double margin = days * 0.03;
    ax.set_xlim(-margin, days + margin);
}

void PlotterPySide::_set_y_axis_baseline(canvas::CanvasAxes& ax) {
    // Zero cannot lie on a logarithmic axis, so its lower limit is left alone.
    if (ax.yscale() == fig::Scale::log) return;
    ax.set_ymin(0.0);
}

double PlotterPySide::_get_margin(double min, double max) {
    // Five percent of the span: 10 to 30 gives 1. Equal ends have no span, so the value itself is
    // the base: 8 gives 0.4, and 0 gives a fixed 0.05, which keeps the axis range from collapsing.
    if (min == max) return min == 0.0 ? 0.05 : min * 0.05;
    return (max - min) * 0.05;
}

// ---- Phase backgrounds ------------------------------------------------------

void PlotterPySide::_add_plant_phase_backgrounds(fig::PhaseAxes& ax, const SylvaraResults& r, const SylvaraResults* c) {
    const auto& stages = r.development_results.stages_reached;
    // A single stage code of the cyclic set is enough to switch to the cyclic phases. That path
    // does not receive the comparison, so no comparison flowering line is drawn there.
    const bool cyclic = std::any_of(stages.begin(), stages.end(),
                                    [](const auto& stage) { return _CYCLIC_STAGE_CODES.contains(stage.second); });
    if (cyclic) {
        _add_cyclic_plant_phase_backgrounds(ax, r);
        return;
    }
    const std::int64_t steps_per_day = r.steps_per_day;
    // The development timesteps go through _development_day, which reads them as hours; they are
    // not steps of the run's grid.
    const double germination_end = _development_day(static_cast<double>(r.development_results.emergence_timestep), steps_per_day);
    if (germination_end > 0) ax.add_span(band(0.0, germination_end, GERMINATION_COLOR, "Germination"));
    const double run_end = end_day(r);
    const double flowering_start = _development_day(static_cast<double>(r.development_results.flowering_timestep), steps_per_day);
    // Cuts the growth band at the run's end. With emergence at day 6 and flowering at day 40, a
    // run of 60 days has bands 0-6, 6-40 and 40-60; a run of 30 days has 0-6 and 6-30, with no
    // flowering band or line.
    const double vegetative_end = std::min(flowering_start, run_end);
    if (vegetative_end > germination_end) ax.add_span(band(germination_end, vegetative_end, VEGETATIVE_COLOR, "Vegetative Growth"));
    if (run_end > flowering_start) ax.add_span(band(flowering_start, run_end, FLOWERING_COLOR, "Flowering"));
    // The band appears for any emergence after day 0, its line only when emergence is later than
    // day 1.
    if (germination_end > 1) ax.add_vline(marker_line(germination_end, "red", "Emergence (t=" + platform::fixed_text(germination_end, 1) + ")"));
    if (flowering_start < run_end)
        ax.add_vline(marker_line(flowering_start, "purple", "Flowering (t=" + platform::fixed_text(flowering_start, 1) + ")"));
    if (c) {
        // Converted with the comparison's own steps per day and checked below against its own last
        // day, as the two runs may differ in both.
        const double comparison_flowering =
            _development_day(static_cast<double>(c->development_results.flowering_timestep), c->steps_per_day);
        if (comparison_flowering > 0 && comparison_flowering < end_day(*c)) {
            ax.add_vline(marker_line(comparison_flowering, "cyan",
                                     "Comparison Flowering (t=" + platform::fixed_text(comparison_flowering, 1) + ")"));
        }
    }
}

void PlotterPySide::_add_cyclic_plant_phase_backgrounds(fig::PhaseAxes& ax, const SylvaraResults& r) {
    // The y limits are read before any band is added and set again at the end, so the bands cannot
    // change the range that finish_axes chose.
    const auto [bottom, top] = ax.get_ylim();
    const double germination_end = _development_day(static_cast<double>(r.development_results.emergence_timestep), r.steps_per_day);
    if (germination_end > 0) ax.add_span(band(0.0, germination_end, GERMINATION_COLOR, "Germination"));
    StageTimes stages_in_days;
    for (const auto& [step, code] : r.development_results.stages_reached) {
        // These stage times are steps of the run, so they are divided by its steps per day: step
        // 48 at 24 a day is day 2.
        stages_in_days.emplace_back(static_cast<double>(step) / static_cast<double>(r.steps_per_day), code);
    }
    std::optional<double> x_max;
    if (r.simulation_days) x_max = static_cast<double>(*r.simulation_days);
    add_plant_phase_backgrounds(ax, stages_in_days,
                                PhaseBackgroundOptions{.time_scale = "hours",
                                                       .phase_map = _OLIVE_PHASE_MAP,
                                                       .phase_colors = _OLIVE_PHASE_COLORS,
                                                       .show_textbox = false,
                                                       .legend_labels = true,
                                                       .x_max = x_max});
    ax.set_ylim(bottom, top);
}

// ---- Hover annotations ------------------------------------------------------

namespace {

// Text of a number with a fixed count of decimals or in exponent form,
// whatever the locale: "12.50", "5.000e-02", "nan".
std::string formatted(double value, std::chars_format format, int precision) {
    // The longest finite double has 309 digits before the point; with sign, point and the at most
    // 3 decimals asked for in this code it fits with room to spare.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // to_chars writes no terminating zero, so the end pointer marks the length.
    return std::string(buffer, result.ptr);
}

// Finds the layer or creates it on first use; all hover boxes of a canvas share it. It lies
// directly above the legend's layer, so a box is not hidden by the legend.
QCPLayer* annotation_layer(canvas::FigureCanvas& canvas) {
    if (QCPLayer* layer = canvas.layer(ANNOTATION_LAYER)) return layer;
    canvas.addLayer(ANNOTATION_LAYER, canvas.layer("legend"), QCustomPlot::limAbove);
    QCPLayer* layer = canvas.layer(ANNOTATION_LAYER);
    // A buffer of its own: a box that comes or goes redraws this layer only.
    layer->setMode(QCPLayer::lmBuffered);
    return layer;
}

}  // namespace

// One object serves one marker graph. It owns no window of its own: it listens to the canvas's
// mouse moves and shows one reusable box and arrow.
HoverAnnotation::HoverAnnotation(canvas::FigureCanvas* canvas, QCPGraph* scatter, AddFunction add)
    : QObject(canvas), canvas_(canvas), scatter_(scatter), add_(std::move(add)) {
    // The layer must exist before make_box, which assigns the items to it by name.
    annotation_layer(*canvas);
    make_box();
    // Moves without a button pressed, too.
    canvas->setMouseTracking(true);
    connect(canvas, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        const QPointF position = event->position();
        run_guarded([&] { hover(position); }, error_box_reporter(canvas_));
    });
    // The handler must do nothing after the delete, since its captured object is gone by then.
    connect(canvas, &canvas::FigureCanvas::figure_cleared, this, [this] { delete this; });
    canvas->installEventFilter(this);
}

int HoverAnnotation::marker_at(const QPointF& position) const {
    // A series switched off through the legend has hidden markers and so shows no box.
    if (!scatter_ || !scatter_->realVisibility()) return -1;
    QCPAxis* x_axis = scatter_->keyAxis();
    QCPAxis* y_axis = scatter_->valueAxis();
    // Ignoring positions outside the graph's own axes keeps the sub-plots of one canvas apart.
    if (!x_axis || !y_axis || !QRectF(x_axis->axisRect()->rect()).contains(position)) return -1;
    const double a = x_axis->pixelToCoord(position.x() - HOVER_RADIUS);
    const double b = x_axis->pixelToCoord(position.x() + HOVER_RADIUS);
    // On a reversed axis the left pixel has the larger coordinate, so the two ends are put in
    // order first.
    const double lo = std::min(a, b), hi = std::max(a, b);
    const auto data = scatter_->data();
    // Graph data is kept sorted by key, so the search jumps to the first marker in the window and
    // the loop ends after the last one; a long series is not scanned on every mouse move.
    auto it = std::lower_bound(data->constBegin(), data->constEnd(), lo,
                               [](const QCPGraphData& point, double key) { return point.key < key; });
    int best = -1;
    // Compares squared pixel distances, which needs no root. Starting at the squared radius
    // rejects markers outside the circle, and of two equally near markers the later one wins.
    double best_distance = HOVER_RADIUS * HOVER_RADIUS;
    for (; it != data->constEnd() && it->key <= hi; ++it) {
        // A NaN or infinite value has no place on the screen to measure from.
        if (!std::isfinite(it->value)) continue;
        const double dx = x_axis->coordToPixel(it->key) - position.x();
        const double dy = y_axis->coordToPixel(it->value) - position.y();
        const double distance = dx * dx + dy * dy;
        if (distance <= best_distance) {
            best_distance = distance;
            // The index counts from the start of the graph's data, the same base that show_at adds
            // it to.
            best = static_cast<int>(it - data->constBegin());
        }
    }
    return best;
}

void HoverAnnotation::hover(const QPointF& position) {
    const int index = marker_at(position);
    // Moves that stay on one marker, or stay away from all of them, end here without a repaint.
    if (index == shown_) return;
    remove_box();
    if (index >= 0) show_at(index);
    // One repaint covers both hiding the old box and showing the new one.
    redraw_layer();
}

// Once the cursor has left the canvas no move arrives to hide the box, so the Leave event does it.
void HoverAnnotation::leave() {
    if (shown_ < 0) return;
    remove_box();
    redraw_layer();
}

bool HoverAnnotation::eventFilter(QObject* watched, QEvent* event) {
    // The canvas as a QObject (its parent): a canvas being destroyed still
    // sends events, and is no longer a FigureCanvas to cast to.
    if (watched == parent() && event->type() == QEvent::Leave) leave();
    // Only observes: the base class returns false, and the canvas goes on to handle the event.
    return QObject::eventFilter(watched, event);
}

// Builds a chain of anchors: the arrow's tip sits on a data point, its tail hangs from the tip,
// and the text box hangs from the tail. Moving tip and tail therefore carries the box along.
void HoverAnnotation::make_box() {
    QCPAxis* x_axis = scatter_->keyAxis();
    QCPAxis* y_axis = scatter_->valueAxis();
    auto* arrow = new QCPItemLine(canvas_);
    arrow->setLayer(ANNOTATION_LAYER);
    // Lets the arrow, and below the box, reach over the edge of the axes instead of being cut off
    // there.
    arrow->setClipToAxisRect(false);
    arrow->setSelectable(false);
    // Binds the tip to the axes of this graph; on a canvas with several sub-plots the default axes
    // could be another panel's.
    arrow->end->setAxes(x_axis, y_axis);
    arrow->end->setType(QCPItemPosition::ptPlotCoords);
    // With a parent anchor the tail's coordinates are pixel offsets from the tip, so the arrow
    // keeps its size at any zoom.
    arrow->start->setParentAnchor(arrow->end);
    arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 7, 9));
    arrow->setPen(QPen(Qt::black, 1));
    arrow->setVisible(false);

    auto* box = new QCPItemText(canvas_);
    box->setLayer(ANNOTATION_LAYER);
    box->setClipToAxisRect(false);
    box->setSelectable(false);
    box->position->setParentAnchor(arrow->start);
    box->position->setCoords(0, 0);
    box->setTextAlignment(Qt::AlignLeft);
    box->setPadding(QMargins(6, 4, 6, 4));
    QFont font = canvas_->font();
    font.setPointSizeF(9);
    box->setFont(font);
    box->setColor(Qt::black);
    box->setPen(QPen(Qt::black, 1));
    box->setVisible(false);
    box_ = box;
    arrow_ = arrow;
}

void HoverAnnotation::show_at(int index) {
    // Made once and shown or hidden: an item added to a layer would make
    // the whole figure redraw.
    if (!box_ || !arrow_) make_box();
    // The index must come from the graph's current data; hover passes it straight from marker_at.
    const QCPGraphData& point = *(scatter_->data()->constBegin() + index);
    QCPAxis* x_axis = scatter_->keyAxis();
    QCPAxis* y_axis = scatter_->valueAxis();
    // The box goes towards the middle of the axes, so that it stays inside.
    const QRect area = x_axis->axisRect()->rect();
    const double px = x_axis->coordToPixel(point.key), py = y_axis->coordToPixel(point.value);
    // Pixel y grows downwards. With the centre at (300, 200), a marker at (420, 80) gives sx = -1
    // and sy = 1: the tail goes 15 pixels left of and below the tip.
    const int sx = px > area.center().x() ? -1 : 1;
    const int sy = py > area.center().y() ? -1 : 1;
    const double offset = 15.0;
    arrow_->end->setCoords(point.key, point.value);
    arrow_->start->setCoords(sx * offset, sy * offset);
    // Puts the box corner nearest the marker on the tail, so the text extends away from the point.
    // In the case above that is the top right corner.
    box_->setPositionAlignment((sx > 0 ? Qt::AlignLeft : Qt::AlignRight) | (sy > 0 ? Qt::AlignTop : Qt::AlignBottom));
    arrow_->setVisible(true);
    box_->setVisible(true);
    shown_ = index;
    // Sets text and colours on each showing, because the box is reused; it runs before the caller
    // repaints the layer.
    if (add_) add_(HoverSelection{box_.data(), index, point.key, point.value});
}

// Hides without repainting, so callers follow it with redraw_layer.
void HoverAnnotation::remove_box() {
    if (box_) box_->setVisible(false);
    if (arrow_) arrow_->setVisible(false);
    shown_ = -1;
}

void HoverAnnotation::redraw_layer() {
    if (!canvas_) return;
    if (QCPLayer* layer = canvas_->layer(ANNOTATION_LAYER)) layer->replot();
}

QString PlotterPySide::_annotation_text(double day, double value, const std::string& y_label, const std::string& y_unit) {
    // Whole days have no decimals and others have two: 12 gives "12" and 12.5 gives "12.50".
    const std::string day_text = std::fmod(day, 1.0) != 0.0 ? formatted(day, std::chars_format::fixed, 2)
                                                             : formatted(day, std::chars_format::fixed, 0);
    std::string value_text;
    // Small values would lose their digits with three decimals, so 0.05 becomes "5.000e-02". Zero
    // is excluded here and printed as "0" below; 2.5 gives "2.500", and NaN falls through to the
    // last branch as "nan".
    if (std::abs(value) > 0.0 && std::abs(value) < 0.1) {
        value_text = formatted(value, std::chars_format::scientific, 3);
    } else if (std::fmod(value, 1.0) == 0.0) {
        value_text = formatted(value, std::chars_format::fixed, 0);
    } else {
        value_text = formatted(value, std::chars_format::fixed, 3);
    }
    return QString::fromStdString("Time = " + day_text + " days\n" + y_label + " = " + value_text + " " + y_unit);
}

HoverAnnotation* PlotterPySide::_add_cursor_with_annotation(QCPGraph* scatter, const std::string& y_label,
                                                           const std::string& y_unit) {
    auto* canvas = qobject_cast<canvas::FigureCanvas*>(scatter->parentPlot());
    if (!canvas) return nullptr;
    // Label and unit are captured by value, since the function is called long after this method
    // has returned.
    const auto add = [y_label, y_unit](const HoverSelection& sel) {
        sel.annotation->setText(_annotation_text(sel.x, sel.y, y_label, y_unit));
        QColor face(ANNOTATION_FACE);
        face.setAlphaF(ANNOTATION_ALPHA);
        sel.annotation->setBrush(face);
        QColor edge(Qt::black);
        edge.setAlphaF(ANNOTATION_ALPHA);
        sel.annotation->setPen(QPen(edge, 1));
    };
    // The canvas owns the object as its parent; the returned pointer becomes invalid when the
    // figure is cleared.
    return new HoverAnnotation(canvas, scatter, add);
}

// ---- Legend clicks ------------------------------------------------------------

LegendClicks::LegendClicks(canvas::FigureCanvas* canvas, canvas::CanvasAxes& ax, LegendMap map)
    : QObject(canvas), canvas_(canvas), legend_(ax.current_legend()), map_(std::move(map)) {
    // Lines and markers are stored in the order they were drawn, which toggle relies on to pair
    // them.
    for (QCPGraph* line : ax.lines()) lines_.emplace_back(line);
    for (QCPGraph* scatter : ax.scatters()) scatters_.emplace_back(scatter);
    connect(canvas, &canvas::FigureCanvas::figure_cleared, this, [this] { delete this; });
    canvas->installEventFilter(this);
}

// Finds what a press lands on. The legend is tested first and hides any line beneath it; the
// result is an entry, the legend box, a line or null.
QObject* LegendClicks::pick_at(const QPointF& position) const {
    if (!legend_ || !canvas_) return nullptr;
    QObject* picked = nullptr;
    if (legend_->realVisibility() && QRectF(legend_->outerRect()).contains(position)) {
        // The box is draggable, so pickable; an entry on it wins.
        picked = legend_.data();
        for (int i = 0; i < legend_->itemCount(); ++i) {
            QCPAbstractLegendItem* item = legend_->item(i);
            // Entries that _map_legend_to_ax_lines could not match are not selectable, so a press
            // on one counts as a press on the box.
            if (item->selectable() && QRectF(item->outerRect()).contains(position)) picked = item;
        }
        return picked;
    }
    for (const QPointer<QCPGraph>& line : lines_) {
        if (!line || !line->realVisibility()) continue;
        const double distance = line->selectTest(position, false);
        // selectTest gives a negative distance when it has no hit. Among several lines within the
        // tolerance the last one in the list is taken, not the nearest.
        if (distance >= 0 && distance < canvas_->selectionTolerance()) picked = line.data();
    }
    return picked;
}

void LegendClicks::on_pick(const QPointF& position, QObject* picked) {
    start_pos = position;
    picked_obj = picked;
}

void LegendClicks::on_release(const QPointF& position) {
    // A release counts only after a press that hit something.
    if (!start_pos || !picked_obj) return;
    const double dx = std::abs(position.x() - start_pos->x());
    const double dy = std::abs(position.y() - start_pos->y());
    // The stored press is copied and cleared before any decision, so every return below leaves a
    // clean state for the next click.
    QObject* picked = picked_obj;
    start_pos.reset();
    picked_obj = nullptr;
    // Movement by the threshold in either direction means the legend was dragged, not clicked.
    if (dx >= drag_threshold || dy >= drag_threshold || !legend_) return;
    // A picked line or the legend box casts to null, which is no key of the map, so only legend
    // entries toggle a curve.
    const auto it = map_.find(qobject_cast<QCPAbstractLegendItem*>(picked));
    if (it != map_.end()) toggle(it->second);
}

void LegendClicks::toggle(QCPLayerable* target) {
    const bool visible = !target->visible();
    target->setVisible(visible);
    // Entries with the same label share one target, so every entry of this target is dimmed or
    // restored, not just the clicked one.
    for (const auto& [item, line] : map_) {
        if (line == target) canvas::set_legend_item_opacity(item, visible ? 1.0 : 0.2);
    }
    // The k-th line and the k-th marker set are one series; a marker line
    // has none.
    for (std::size_t k = 0; k < lines_.size() && k < scatters_.size(); ++k) {
        if (lines_[k].data() == target && scatters_[k]) scatters_[k]->setVisible(visible);
    }
    // The graphs are not on the annotation layer, so the whole figure has to be redrawn.
    if (canvas_) canvas_->replot();
}

bool LegendClicks::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parent() || !legend_) return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Qt reports the second press of a double click as MouseButtonDblClick; without it the second
    // of two quick clicks would have no press to match its release.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease) {
        const QPointF position = static_cast<QMouseEvent*>(event)->position();
        run_guarded(
            [&] {
                if (type == QEvent::MouseButtonRelease) {
                    on_release(position);
                } else if (QObject* picked = pick_at(position)) {
                    on_pick(position, picked);
                }
            },
            error_box_reporter(canvas_));
    }
    // The canvas still gets every event: it drags the legend.
    return QObject::eventFilter(watched, event);
}

std::vector<AxesLine> PlotterPySide::_axes_lines(const canvas::CanvasAxes& ax) {
    std::vector<AxesLine> lines;
    // Curves are found by their graph name, which has to equal the legend label for a click to
    // reach them.
    for (QCPGraph* line : ax.lines()) lines.push_back({line->name().toStdString(), line});
    for (const canvas::LegendEntry& entry : ax.legend_entries()) {
        // Adds the entries that carry an item of their own; entries without one rely on the graph
        // names above.
        if (entry.item) lines.push_back({entry.label, entry.item});
    }
    return lines;
}

LegendMap PlotterPySide::_map_legend_to_ax_lines(const std::vector<AxesLine>& lines, QCPLegend& legend,
                                                 const std::vector<canvas::LegendEntry>& entries) {
    std::unordered_map<std::string, QCPLayerable*> label_to_line;
    // With equal labels the later item replaces the earlier one, so both entries would toggle the
    // later item.
    for (const AxesLine& line : lines) label_to_line[line.label] = line.line;
    LegendMap map;
    // Legend items and entries are matched by position, so both lists must be in the same order;
    // the smaller count guards against unequal lengths.
    const int count = std::min(legend.itemCount(), static_cast<int>(entries.size()));
    // All entries start unselectable, and only those with a known target are enabled below;
    // pick_at relies on this.
    for (int i = 0; i < legend.itemCount(); ++i) legend.item(i)->setSelectable(false);
    for (int i = 0; i < count; ++i) {
        const auto found = label_to_line.find(entries[static_cast<std::size_t>(i)].label);
        if (found == label_to_line.end()) continue;
        QCPAbstractLegendItem* item = legend.item(i);
        item->setSelectable(true);
        map.emplace(item, found->second);
    }
    return map;
}

void PlotterPySide::_connect_legend_pick_event(canvas::FigureCanvas* canvas, canvas::CanvasAxes& ax) {
    QCPLegend* legend = ax.current_legend();
    if (!legend) return;
    // The canvas owns the handler. On a canvas with several sub-plots each axes has its own, and
    // each looks only at its own legend and lines.
    new LegendClicks(canvas, ax, _map_legend_to_ax_lines(_axes_lines(ax), *legend, ax.legend_entries()));
}

void PlotterPySide::_adjust_axis_limits(canvas::CanvasAxes& ax) {
    // Each range starts reversed, from plus to minus infinity, so the first sample sets both ends.
    double x_min = std::numeric_limits<double>::infinity(), x_max = -x_min, y_min = x_min, y_max = -x_min;
    for (const QCPGraph* line : ax.lines()) {
        // Lines hidden through the legend do not count towards the range.
        if (!line->visible()) continue;
        for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it) {
            x_min = std::min(x_min, it->key);
            x_max = std::max(x_max, it->key);
            // A sample with a NaN or infinite value still counts for the x range, but not for y.
            if (!std::isfinite(it->value)) continue;
            y_min = std::min(y_min, it->value);
            y_max = std::max(y_max, it->value);
        }
    }
    // Without any usable sample the ranges are still reversed, and the limits stay as they are.
    if (!(x_min <= x_max) || !(y_min <= y_max)) return;
    const double x_margin = _get_margin(x_min, x_max), y_margin = _get_margin(y_min, y_max);
    // Days 0 to 100 with values 2 to 12 give -5 to 105 on x and, below, 1.5 to 12.5 on y.
    ax.set_xlim(x_min - x_margin, x_max + x_margin);
    ax.set_ylim(y_min - y_margin, y_max + y_margin);
}

// ---- The data table -----------------------------------------------------------

namespace {

// Days match exactly: by their bits, with -0.0 taken as 0.0 and every NaN
// as one.
std::uint64_t day_key(double day) {
    // Not a no-op: -0.0 equals 0.0, so the assignment drops its sign bit and both get the same
    // key.
    if (day == 0.0) day = 0.0;
    if (std::isnan(day)) day = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t bits;
    std::memcpy(&bits, &day, sizeof bits);
    return bits;
}

}  // namespace

// Works in two passes: the first gives every distinct day a row, the second fills one column per
// series. Rows follow first appearance and are not sorted: days 0, 1 and then 0, 0.5, 1 give the
// rows 0, 1, 0.5, and the first series has NaN in the row of 0.5.
std::shared_ptr<DataFrame> PlotterPySide::_build_data_table(const TableData& data) {
    auto df = std::make_shared<DataFrame>();
    df->index_name = TIME_LABEL;
    std::unordered_map<std::uint64_t, std::size_t> row_of;
    std::vector<double> days;
    for (const auto& [label, column] : data) {
        for (const auto& [day, value] : column) {
            // The current size is the number of the new row, so the day must be appended exactly
            // when the key was new.
            if (row_of.try_emplace(day_key(day), days.size()).second) days.push_back(day);
        }
    }
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    df->columns.reserve(data.size() + 1);
    df->columns.push_back(DataColumn{TIME_LABEL, std::vector<DataCell>(days.begin(), days.end())});
    for (const auto& [label, column] : data) {
        std::vector<DataCell> cells(days.size(), DataCell(missing));
        // A day given twice keeps the later sample.
        for (const auto& [day, value] : column) cells[row_of.at(day_key(day))] = value;
        df->columns.push_back(DataColumn{label, std::move(cells)});
    }
    df->index.assign(days.begin(), days.end());
    return df;
}

void PlotterPySide::_show_data_table(const TableData& data, const std::string& title) {
    // Built before the old window is closed, so a failure here leaves the table on show untouched.
    auto model = std::make_unique<DataFrameModel>(_build_data_table(data));
    if (table_window) table_window->close();
    auto window = std::make_unique<DataTableWindow>(QString::fromStdString(title));
    window->set_table_view_data(std::move(model));
    // Replaces and destroys the former window; a plotter has at most one table window.
    table_window = std::move(window);
    table_window->show();
}

void PlotterPySide::_connect_show_table_button(const TableData& data, const std::string& title, ResultsFrame* results_frame) {
    // The caller's table is a local variable, but the button may be pressed much later. The copy
    // is shared, so copying the callback does not copy the samples.
    auto kept = std::make_shared<const TableData>(data);
    // The callback may outlive the plotter or the frame; it checks both before it uses the
    // captured this or the canvas.
    const std::weak_ptr<int> plotter_alive = alive_;
    QPointer<ResultsFrame> frame(results_frame);
    const auto show_table = [this, plotter_alive, kept, title, frame] {
        if (plotter_alive.expired() || !frame) return;
        // Cleared result tabs have no axes: nothing to show.
        if (frame->get_canvas()->axes().empty()) return;
        run_guarded([&] { _show_data_table(*kept, title); }, error_box_reporter(frame));
    };
    // The former callback is removed first, or a press would also open the table of the previous
    // drawing.
    results_frame->tool_bar->disconnect_table_button();
    results_frame->tool_bar->connect_table_button(show_table);
}

}  // namespace sylvara::mvc
