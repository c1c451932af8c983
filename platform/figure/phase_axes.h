#pragma once
// The little that shading a time plot with development-phase bands needs of
// an axes: its limits, bands over its whole height, vertical lines and text
// boxes in fractions of its size. The figure model's Axes implements it for
// image files, the window's interactive plots implement it for the screen,
// and the phase-band code is written once against it.

#include <utility>

namespace platform::figure {

struct Span;
struct VLine;
struct TextBox;

class PhaseAxes {
public:
    virtual ~PhaseAxes() = default;

    // (left, right) and (bottom, top) as they stand now.
    virtual std::pair<double, double> get_xlim() const = 0;
    virtual std::pair<double, double> get_ylim() const = 0;
    // Fixes both ends.
    virtual void set_xlim(double left, double right) = 0;
    virtual void set_ylim(double bottom, double top) = 0;

    // A band from span.x0 to span.x1 over the whole height.
    virtual void add_span(const Span& span) = 0;
    // A line at line.x over the whole height.
    virtual void add_vline(const VLine& line) = 0;
    // Text placed in fractions of the axes' width and height.
    virtual void add_text(const TextBox& text) = 0;

protected:
    PhaseAxes() = default;
    PhaseAxes(const PhaseAxes&) = default;
    PhaseAxes& operator=(const PhaseAxes&) = default;
};

}  // namespace platform::figure
