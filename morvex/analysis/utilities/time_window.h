#pragma once
// The part of a feed's or efflux's time window that lies in one step of the
// community loop, the step ending at `current_time` after `delta_t` hours.

#include <algorithm>

namespace morvex {

// Whether the window [start, end] touches the step.
inline bool window_takes_part(double start, double end, double current_time, double delta_t) {
    return start <= current_time && end >= current_time - delta_t;
}

// Hours of the window inside the step (0 when they do not overlap).
inline double window_overlap(double start, double end, double current_time, double delta_t) {
    const double from = std::max(start, current_time - delta_t);
    const double to = std::min(end, current_time);
    return std::max(0.0, to - from);
}

}  // namespace morvex
