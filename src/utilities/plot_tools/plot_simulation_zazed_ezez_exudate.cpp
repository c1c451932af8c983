// What the root microbiota received (the exudate feed, rebuilt from the
// exudate table) and how it grew.
#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"
#include "src/utilities/plot_tools/plot_simulation_zazed_ezez.h"

namespace sylvara {

namespace fig = platform::figure;

namespace {

// Shows the feed that reached the root microbiota and the biomass that came of it. For the feed,
// the exudate table is checked and walked row by row through one running pool, which yields the
// delivered mass, the added volume and a bound ceiling per row, drawn as three stacked panels over
// a shared day axis. For the biomass, the organisms are put in name order and their hours are
// shifted onto the plant's day axis. Each figure has a builder that returns it and a thin wrapper
// that saves it.
constexpr double MICROBIOTA_DPI = 120.0;
constexpr double DIAGNOSTICS_LINE_WIDTH = 1.2;  // [pt]
constexpr double REFERENCE_LINE_WIDTH = 0.8;    // [pt]
constexpr double BIOMASS_LINE_WIDTH = 1.3;      // [pt]
constexpr double SMALL_LEGEND_SIZE = 7.0;       // [pt]

template <class T>
void check_column(const std::vector<T>& column, const char* name, std::size_t rows) {
    if (column.size() != rows) {
        throw platform::ValueError(std::string("The exudate table's column '") + name + "' has " +
                                   std::to_string(column.size()) + " rows, its column '" + EXUDATE_TIME_START +
                                   "' " + std::to_string(rows));
    }
}

// Refuses NaN and both infinities. The row is reported counting from 1, so index 0 is named as
// data row 1.
void check_finite(double value, const char* name, std::size_t row) {
    if (!std::isfinite(value)) {
        throw platform::ValueError(std::string("The exudate table's column '") + name + "' holds " +
                                   platform::float_text(value) + " in data row " + std::to_string(row + 1) +
                                   ", not a finite number");
    }
}

}  // namespace

ExudateDiagnostics _exudate_diagnostics(const ExudateTable& exudate_df) {
    // The loop reads all columns with one index, so the end, rate and concentration columns must
    // match this row count before it starts.
    const std::size_t n = exudate_df.size();
    check_column(exudate_df.time_end, EXUDATE_TIME_END, n);
    check_column(exudate_df.volume_increase, EXUDATE_RATE, n);
    check_column(exudate_df.exudate_concentration, EXUDATE_CONCENTRATION, n);

    ExudateDiagnostics d;
    d.time_days.resize(n);
    d.exudate_mass.resize(n);
    d.volume_added.resize(n);
    d.bound_ceiling.resize(n);
    // One pool lives through the whole loop, so a row's ceiling depends on the rows before it. Row
    // order matters, and the pool must not be created afresh inside the loop.
    MixedPool pool;
    for (std::size_t i = 0; i < n; ++i) {
        const double rate = exudate_df.volume_increase[i];                // [mL/h]
        const double concentration = exudate_df.exudate_concentration[i];  // [mmol/L]
        // Both values are checked before they reach the pool, since a NaN mixed in could carry on
        // into the ceilings of later rows.
        check_finite(rate, EXUDATE_RATE, i);
        check_finite(concentration, EXUDATE_CONCENTRATION, i);
        const std::int64_t start = exudate_df.time_start[i];
        const std::int64_t end = exudate_df.time_end[i];
        // Equal start and end pass and give a period of 0 h, hence no added volume. A row from 48
        // h to 24 h throws.
        if (end < start) {
            throw platform::ValueError("The exudate table's data row " + std::to_string(i + 1) + " ends at " +
                                       std::to_string(end) + " h, before it starts (" + std::to_string(start) + " h)");
        }
        // A row feeds for its own period: a day row 24 h, an hour row 1 h.
        const double period_h = static_cast<double>(end - start);
        const double dV = pool.mix_in(rate, concentration, period_h);  // [L]
        // A row is placed at its start, not its middle: a start of 36 h is drawn at day 1.5.
        d.time_days[i] = static_cast<double>(start) / 24.0;
        // Stays in mL while dV is in L. At 2 mL/h a day row adds 2 * 24 = 48 mL.
        d.volume_added[i] = rate * period_h;
        // Litres times mmol/L gives mmol, so 0.048 L at 5 mmol/L delivers 0.24 mmol.
        d.exudate_mass[i] = dV * concentration;
        // Read after mix_in, so the ceiling already includes this row's feed. Dividing by the time
        // step in hours turns the pool's concentration into a rate.
        d.bound_ceiling[i] = pool.concentration / MORVEX_DELTA_T_H;
    }
    return d;
}

fig::Figure _exudate_diagnostics_figure(const ExudateTable& exudate_df, const DevelopmentResults* development_results,
                                        double steps_per_day) {
    _check_steps_per_day(steps_per_day);
    ExudateDiagnostics d = _exudate_diagnostics(exudate_df);
    fig::Figure figure(3, 1);
    figure.width = 10.0;
    figure.height = 12.0;
    figure.dpi = MICROBIOTA_DPI;
    figure.share_x = true;
    figure.title = "Morvex Root-Exudate Feed Diagnostics";
    figure.title_size = 14.0;
    figure.tight_layout = true;

    fig::Axes& mass = figure.axes(0);
    // The days are copied here and for the volume panel, and moved only into the third line.
    // Moving them earlier would leave the later panels without x values.
    mass.add(fig::Line{.x = d.time_days, .y = std::move(d.exudate_mass), .color = fig::Color("darkgreen"),
                       .width = DIAGNOSTICS_LINE_WIDTH});
    mass.title = "Exudate production (delivered mass)";
    mass.y.label = "Exudate [mmol/period]";

    fig::Axes& volume = figure.axes(1);
    volume.add(fig::Line{.x = d.time_days, .y = std::move(d.volume_added), .color = fig::Color("saddlebrown"),
                         .width = DIAGNOSTICS_LINE_WIDTH});
    volume.title = "Root-microbiota volume added";
    volume.y.label = "Volume added [mL/period]";

    fig::Axes& bound = figure.axes(2);
    bound.add(fig::Line{.x = std::move(d.time_days), .y = std::move(d.bound_ceiling), .color = fig::Color("steelblue"),
                        .width = DIAGNOSTICS_LINE_WIDTH, .label = "Feed bound ceiling (biomass_ratio=1)"});
    // Draws each reference as a dashed level across the ceiling panel, with its value in the
    // legend, so the ceiling can be read against it.
    for (const HardBoundReference& reference : HARD_BOUND_REFERENCES) {
        bound.add(fig::HLine{.y = reference.value,
                             .color = fig::Color("firebrick"),
                             .width = REFERENCE_LINE_WIDTH,
                             .style = fig::LineStyle::dashed,
                             .label = std::string(reference.label) + " (bound=" + platform::float_text(reference.value) +
                                      ")"});
    }
    bound.title = "Shared-pool feed bound ceiling";
    bound.y.label = "Bound [mmol gDW⁻¹ h⁻¹]";
    bound.x.label = TIME_AXIS_LABEL;
    bound.legend = fig::Legend{.font_size = SMALL_LEGEND_SIZE};

    for (fig::Axes& ax : figure.all_axes()) {
        _from_origin_with_phases(ax, development_results, steps_per_day);
    }
    return figure;
}

void _plot_exudate_diagnostics(const ExudateTable& exudate_df, const std::filesystem::path& dir_results,
                               const DevelopmentResults* development_results, double steps_per_day) {
    _save_figure(_exudate_diagnostics_figure(exudate_df, development_results, steps_per_day), dir_results,
                 "Plot_exudate_diagnostics.jpg");
}

fig::Figure _microorganism_biomass_figure(const MicroorganismBiomass& microorganism_biomass,
                                          std::optional<std::int64_t> morvex_start_day) {
    // The microbial clock starts on the plant day of the first feed.
    const double offset_days = static_cast<double>(morvex_start_day.value_or(0));
    // Pointers let the organisms be sorted without copying their series. They point into the
    // caller's container, which has to outlive this call.
    std::vector<const MicroorganismBiomass::value_type*> organisms;
    for (const auto& organism : microorganism_biomass) organisms.push_back(&organism);
    // Name order fixes both legend order and colours, whatever order the container iterates in.
    // The same set of names therefore gets the same colours in each run.
    std::sort(organisms.begin(), organisms.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    const std::vector<fig::Color> colors = fig::tab20_colors(organisms.size());

    fig::Figure figure;
    figure.width = 10.0;
    figure.height = 6.0;
    figure.dpi = MICROBIOTA_DPI;
    figure.tight_layout = true;
    fig::Axes& ax = figure.axes(0);
    for (std::size_t i = 0; i < organisms.size(); ++i) {
        const auto& [name, series] = *organisms[i];
        // The points are copied out and sorted by hour, because the line joins them in the order
        // they are added and would otherwise run back and forth.
        std::vector<std::pair<double, double>> points(series.begin(), series.end());
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        fig::Line line{.color = colors[i], .width = BIOMASS_LINE_WIDTH, .label = name};
        for (const auto& [hours, biomass] : points) {
            // With a start day of 10, hour 36 lands on day 10 + 36 / 24 = 11.5. Without a start
            // day the offset is 0 and the hours count from day 0.
            line.x.push_back(offset_days + hours / 24.0);
            line.y.push_back(biomass);
        }
        ax.add(std::move(line));
    }
    ax.title = "Root-Associated Microbiota Biomass (Morvex)";
    ax.y.label = "Biomass concentration [gDW/L]";
    ax.x.label = TIME_AXIS_LABEL;
    // Only the lower ends are pinned, so the axis starts at plant day 0 even when the first feed
    // comes later, and the wait before it stays visible.
    ax.x.min = 0.0;
    ax.y.min = 0.0;
    ax.legend = fig::Legend{.font_size = SMALL_LEGEND_SIZE, .columns = 2};
    return figure;
}

void _plot_microorganism_biomass(const MicroorganismBiomass& microorganism_biomass,
                                 const std::filesystem::path& dir_results,
                                 std::optional<std::int64_t> morvex_start_day) {
    _save_figure(_microorganism_biomass_figure(microorganism_biomass, morvex_start_day), dir_results,
                 "Plot_microorganism_biomass.jpg");
}

}  // namespace sylvara
