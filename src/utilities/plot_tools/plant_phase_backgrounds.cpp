/*
 * Turns the stages a plant reached into coloured bands, and optional text boxes, behind a time
 * plot. Consecutive stages of one phase are merged into a sequence, each phase in it gets a
 * colour, and the sequence is then walked once for the bands and once for the boxes, both taking
 * an entry's end from the next entry's start. The drawing itself sits in the StageTimes overload;
 * the step-based overloads only convert their times, and the no-legend ones only repack their
 * options.
 */
#include "src/utilities/plot_tools/plant_phase_backgrounds.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace fig = platform::figure;

namespace {

constexpr double kBandAlpha = 0.6;
constexpr double kBandOrder = 0.0;

// Only widens the integer steps to double; the division into days comes later, in
// _build_phase_sequence.
StageTimes as_times(const StagesReached& stages) {
    StageTimes times;
    times.reserve(stages.size());
    for (const auto& [step, code] : stages) times.emplace_back(static_cast<double>(step), code);
    return times;
}

// Ends are not stored: each entry runs to the start of the next, so bands meet without gap or
// overlap, and only the last one uses last_end. Starts 0, 10 and 25 with last_end 40 give the ends
// 10, 25 and 40.
double end_of(const PhaseSequence& sequence, std::size_t i, double last_end) {
    return i + 1 < sequence.size() ? sequence[i + 1].first : last_end;
}

}  // namespace

PhaseSequence _build_phase_sequence(const StageTimes& stages_reached, const PhaseMap& phase_map, double time_factor) {
    PhaseSequence sequence;
    for (const auto& [timestep, stage] : stages_reached) {
        const auto mapped = phase_map.find(stage);
        // A stage the map lacks serves as its own phase, which is also how an empty map works.
        const std::string& phase = mapped != phase_map.end() ? mapped->second : stage;
        // Compares with the last kept entry only, so a phase that returns later gets a new entry.
        // Phases A, A, B, A at steps 0, 24, 48, 72 with a factor of 24 give (0, A), (2, B), (3,
        // A).
        if (!sequence.empty() && sequence.back().second == phase) continue;
        sequence.emplace_back(timestep / time_factor, phase);
    }
    return sequence;
}

std::map<std::string, fig::Color> _assign_colors(const PhaseSequence& sequence, const PhaseColors& phase_colors) {
    std::map<std::string, fig::Color> colors;
    std::size_t place = 0;
    for (const auto& [time, phase] : sequence) {
        // A returning phase keeps its first colour and uses up no further place.
        if (colors.contains(phase)) continue;
        const auto own = phase_colors.find(phase);
        // The place also counts phases with their own colour, so giving one phase a colour does
        // not shift the others: if the first phase has its own, the second still gets palette
        // entry 1. The ninth phase wraps round to entry 0.
        colors.emplace(phase, own != phase_colors.end() ? fig::Color(own->second)
                                                        : fig::Color(_DEFAULT_PALETTE[place % _DEFAULT_PALETTE.size()]));
        ++place;
    }
    return colors;
}

void _add_phase_background(fig::PhaseAxes& ax, double start_time, double end_time, const fig::Color& color,
                           std::pair<double, double> xlim, const std::string& label) {
    const auto [left, right] = xlim;
    // A band that merely touches a limit is left out too. With limits 0 and 10, a band from 10 to
    // 12 is skipped and one from 8 to 12 is cut to 8..10.
    if (start_time >= right || end_time <= left) return;
    ax.add_span(fig::Span{.x0 = std::max(start_time, left),
                          .x1 = std::min(end_time, right),
                          .color = color,
                          .alpha = kBandAlpha,
                          .label = label,
                          .order = kBandOrder});
}

// The colours must cover every phase of the sequence, because the lookup with at() throws for a
// missing one; _assign_colors run on the same sequence ensures this.
void _add_phase_textboxes(fig::PhaseAxes& ax, const PhaseSequence& sequence, const std::map<std::string, fig::Color>& colors,
                          std::pair<double, double> xlim, double last_end) {
    const auto [left, right] = xlim;
    // Keeps the division by the axis width below from dividing by zero; the negated form also
    // turns away NaN limits.
    if (!(right > left)) return;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const auto& [start, phase] = sequence[i];
        const double end = end_of(sequence, i, last_end);
        // Centres on the part of the band in view, then turns that into a fraction of the width. A
        // band from 20 to 60 on limits 0 and 50 shows from 20 to 50, so its centre is 35 and x is
        // 0.7.
        const double centre = (std::max(start, left) + std::min(end, right)) / 2;
        const double x = std::clamp((centre - left) / (right - left), 0.05, 0.95);
        const double y = phase == "Dormancy" ? 0.8 : 0.92;
        ax.add_text(fig::TextBox{.x = x,
                                 .y = y,
                                 .text = phase,
                                 .font_size = 9,
                                 .bold = true,
                                 .ha = fig::HAlign::center,
                                 .va = fig::VAlign::center,
                                 .frame = fig::TextFrame{.face = colors.at(phase),
                                                         .face_alpha = 0.8,
                                                         .edge = fig::Color("darkgray"),
                                                         .edge_width = 0.8,
                                                         .pad = 0.3,
                                                         .rounded = true}});
    }
}

void add_plant_phase_backgrounds(fig::PhaseAxes& ax, const StageTimes& stages_reached, const PhaseBackgroundOptions& options) {
    if (stages_reached.empty()) return;
    double time_factor = 1.0;
    if (options.time_scale == "days") {
        // Written as a negation so that NaN is refused as well.
        if (!(options.steps_per_day > 0.0) || !std::isfinite(options.steps_per_day)) {
            throw platform::ValueError("steps_per_day must be a positive number with time_scale \"days\", not " +
                                       platform::float_text(options.steps_per_day));
        }
        time_factor = options.steps_per_day;
    }
    // Read before anything is added, since the bands are cut to these limits and the same values
    // are written back at the end.
    const std::pair<double, double> xlim = ax.get_xlim();
    const std::pair<double, double> ylim = ax.get_ylim();
    const PhaseSequence sequence = _build_phase_sequence(stages_reached, options.phase_map, time_factor);
    if (sequence.empty()) return;
    // Builds every colour ahead of the first band, so a bad colour text fails while the axes are
    // still untouched.
    const auto colors = _assign_colors(sequence, options.phase_colors);
    // x_max is in the plot's units, so with "days" it is a day and not a step. One past the right
    // limit does not widen the plot, as the bands are still cut to xlim.
    const double last_end = options.x_max ? *options.x_max : xlim.second;

    std::set<std::string> labelled;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const auto& [start, phase] = sequence[i];
        std::string label;
        // Spent on the first band of the phase even when that band lies
        // outside the plotted range.
        if (options.legend_labels && labelled.insert(phase).second) label = phase;
        _add_phase_background(ax, start, end_of(sequence, i, last_end), colors.at(phase), xlim, label);
    }
    if (options.show_textbox) _add_phase_textboxes(ax, sequence, colors, xlim, last_end);
    ax.set_xlim(xlim.first, xlim.second);
    ax.set_ylim(ylim.first, ylim.second);
}

void add_plant_phase_backgrounds(fig::PhaseAxes& ax, const StagesReached& stages_reached, const PhaseBackgroundOptions& options) {
    if (stages_reached.empty()) return;
    add_plant_phase_backgrounds(ax, as_times(stages_reached), options);
}

void add_plant_phase_backgrounds_no_legend(fig::PhaseAxes& ax, const StageTimes& stages_reached,
                                           const PhaseBackgroundNoLegendOptions& options) {
    // legend_labels and x_max keep their defaults here, so no band is labelled and the last one
    // runs to the axes' right limit.
    add_plant_phase_backgrounds(ax, stages_reached,
                                PhaseBackgroundOptions{.time_scale = options.time_scale,
                                                       .steps_per_day = options.steps_per_day,
                                                       .phase_map = options.phase_map,
                                                       .phase_colors = options.phase_colors,
                                                       .show_textbox = options.show_textbox});
}

void add_plant_phase_backgrounds_no_legend(fig::PhaseAxes& ax, const StagesReached& stages_reached,
                                           const PhaseBackgroundNoLegendOptions& options) {
    if (stages_reached.empty()) return;
    add_plant_phase_backgrounds_no_legend(ax, as_times(stages_reached), options);
}

}  // namespace sylvara
