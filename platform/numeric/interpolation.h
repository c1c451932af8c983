#pragma once
// Piecewise-linear interpolation over sorted abscissae, with the end values
// held outside the range.

#include <span>
#include <vector>

namespace platform {

// `xs` must be non-decreasing and as long as `ys` (ValueError otherwise,
// and for empty input).
double interp(double x, std::span<const double> xs, std::span<const double> ys);
std::vector<double> interp(std::span<const double> x, std::span<const double> xs, std::span<const double> ys);

}  // namespace platform
