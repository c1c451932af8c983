#pragma once
// The figure files of a finished run, and the settings they share: a new
// figure of the default size (6.4 x 4.8 in at 100 dpi) per file, curves of
// 1.5 pt, the time axis "time [days]" from 0, the format from the file's
// ending, nothing left open after the save. Figures are values
// (platform/figure), so any thread may write its own.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/figure/figure.h"
#include "src/modules/photothermal/base_photothermal_model.h"

namespace sylvara {

inline constexpr double STANDARD_LINE_WIDTH = 1.5;  // [pt]
inline constexpr const char* TIME_AXIS_LABEL = "time [days]";

// A figure of the shared default size with one axes.
platform::figure::Figure _new_standard_figure();

// n times spread evenly from day 0 to day n / steps_per_day, both ends
// included: value i at i * (n / steps_per_day) / (n - 1); one value at 0.
// steps_per_day must be a positive number (ValueError naming it).
std::vector<double> _evenly_spaced_days(std::size_t n, double steps_per_day);

// Writes the figure to dir_results / filename (FileNotFoundError naming the
// path when the folder does not exist); a failed save leaves no half file.
void _save_figure(const platform::figure::Figure& figure, const std::filesystem::path& dir_results,
                  const std::string& filename);

struct StandardPlotOptions {
    // Accepted and not drawn: the standard figure has no phase bands.
    const DevelopmentResults* development_results = nullptr;
    bool log_scale = false;            // log y axis, its bottom automatic
    std::optional<double> ylim_top{};  // none: automatic
    double steps_per_day = 24;
};

// The standard figure as a value, for _create_standard_plot to save.
platform::figure::Figure _standard_plot_figure(const std::vector<double>& data_array, const std::string& title,
                                               const std::string& ylabel, const std::string& color,
                                               const StandardPlotOptions& options = {});

// One per-step series as a single curve against days (the evenly spread
// times above), titled and labelled, y from 0 (automatic on a log axis),
// written to dir_results / filename. A non-finite value leaves a gap.
void _create_standard_plot(const std::vector<double>& data_array, const std::string& title, const std::string& ylabel,
                           const std::string& color, const std::string& filename,
                           const std::filesystem::path& dir_results, const StandardPlotOptions& options = {});

}  // namespace sylvara
