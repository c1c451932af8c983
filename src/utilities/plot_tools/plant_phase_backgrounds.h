#pragma once
// Development-phase bands behind a time plot: one band per phase of the
// plant, over the whole height of the axes, optionally with a text box
// naming each phase and with legend labels. Written against PhaseAxes only,
// so the figure files and the window's plots shade alike.
//
// A phase is a stage code, or the label `phase_map` gives it; consecutive
// stages of one phase make one band, which starts at the first of them and
// runs to the next phase's start (the last one to `x_max`, or the axes'
// right end). The axes' limits are the same after the call as before it.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/figure/figure.h"
#include "platform/figure/phase_axes.h"
#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

// Colours of the phases without one in `phase_colors`, by place of first
// appearance, repeating after eight.
inline constexpr std::array<std::string_view, 8> _DEFAULT_PALETTE = {
    "#90EE90", "#A9DFBF", "#FFD700", "#FFB366", "#FF8C94", "#AED6F1", "#D7BDE2", "#F9E79F",
};

// Stage code -> phase label; phase label -> colour ("#rrggbb" or a CSS name).
using PhaseMap = std::map<std::string, std::string>;
using PhaseColors = std::map<std::string, std::string>;
// (time in the plot's units, stage code or phase label), in time order.
using StageTimes = std::vector<std::pair<double, std::string>>;
using PhaseSequence = StageTimes;

struct PhaseBackgroundOptions {
    // "days" divides each stage's step by steps_per_day; anything else
    // ("hours") takes the steps as they are.
    std::string time_scale = "hours";
    double steps_per_day = 24;
    PhaseMap phase_map{};        // empty: every stage code is its own phase
    PhaseColors phase_colors{};  // empty: palette colours only
    bool show_textbox = true;
    bool legend_labels = false;  // label the first band of each phase
    std::optional<double> x_max{};
};

// The same without legend labels or x_max, and without text boxes unless
// asked.
struct PhaseBackgroundNoLegendOptions {
    std::string time_scale = "hours";
    double steps_per_day = 24;
    PhaseMap phase_map{};
    PhaseColors phase_colors{};
    bool show_textbox = false;
};

// Draws the bands (and text boxes) on `ax`. An empty stage list reads and
// draws nothing. steps_per_day of 0 or below (or not finite) with "days",
// and a colour that is not one, raise ValueError before anything is drawn.
void add_plant_phase_backgrounds(platform::figure::PhaseAxes& ax, const StagesReached& stages_reached,
                                 const PhaseBackgroundOptions& options = {});
// Stages whose times are already in the plot's units (the window's days).
void add_plant_phase_backgrounds(platform::figure::PhaseAxes& ax, const StageTimes& stages_reached,
                                 const PhaseBackgroundOptions& options = {});

void add_plant_phase_backgrounds_no_legend(platform::figure::PhaseAxes& ax, const StagesReached& stages_reached,
                                           const PhaseBackgroundNoLegendOptions& options = {});
void add_plant_phase_backgrounds_no_legend(platform::figure::PhaseAxes& ax, const StageTimes& stages_reached,
                                           const PhaseBackgroundNoLegendOptions& options = {});

// ---- Steps of the drawing ----------------------------------------------------

// (time / time_factor, phase) for each stage whose phase differs from the
// one before.
PhaseSequence _build_phase_sequence(const StageTimes& stages_reached, const PhaseMap& phase_map, double time_factor);

// Each phase's colour: its own from `phase_colors`, else the palette entry of
// its place among the phases (a phase with its own colour still takes up
// its place).
std::map<std::string, platform::figure::Color> _assign_colors(const PhaseSequence& sequence, const PhaseColors& phase_colors);

// One band at opacity 0.6 and order 0, cut to `xlim`; nothing when it lies
// wholly outside.
void _add_phase_background(platform::figure::PhaseAxes& ax, double start_time, double end_time,
                           const platform::figure::Color& color, std::pair<double, double> xlim,
                           const std::string& label = "");

// One bold 9 pt box per entry near the top of its band (0.8 for
// "Dormancy", else 0.92 of the height), its centre clamped to 0.05..0.95 of
// the width; none when the right limit is not past the left one.
void _add_phase_textboxes(platform::figure::PhaseAxes& ax, const PhaseSequence& sequence,
                          const std::map<std::string, platform::figure::Color>& colors, std::pair<double, double> xlim,
                          double last_end);

}  // namespace sylvara
