/*
 * Both overloads check the table once, then find each point's interval by binary search; that xs
 * is sorted is the caller's duty and is not tested.
 */
#include "platform/numeric/interpolation.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"

namespace platform {

namespace {
void check(std::span<const double> xs, std::span<const double> ys) {
    if (xs.empty()) throw ValueError("interp: abscissae are empty");
    if (xs.size() != ys.size()) throw ValueError("interp: abscissae and ordinates differ in length");
}

double interp_checked(double x, std::span<const double> xs, std::span<const double> ys) {
    // NaN would fail both end tests and send the search to the end, making xs[hi] read past the
    // table.
    if (std::isnan(x)) return x;
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    // The end tests leave hi within 1..size-1. At a repeated inner abscissa the last entry counts:
    // xs {0,1,1,2}, ys {0,10,20,30}, x = 1 gives hi = 3, lo = 2, result 20.
    const auto hi = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    const std::size_t lo = hi - 1;
    const double dx = xs[hi] - xs[lo];
    if (dx == 0) return ys[hi];
    return ys[lo] + (ys[hi] - ys[lo]) * (x - xs[lo]) / dx;
}
}  // namespace

double interp(double x, std::span<const double> xs, std::span<const double> ys) {
    check(xs, ys);
    return interp_checked(x, xs, ys);
}

std::vector<double> interp(std::span<const double> x, std::span<const double> xs, std::span<const double> ys) {
    check(xs, ys);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = interp_checked(x[i], xs, ys);
    return out;
}

}  // namespace platform
