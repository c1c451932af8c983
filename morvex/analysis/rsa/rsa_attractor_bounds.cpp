/*
 * Turns a species' accumulated bound sums into means through one shared helper, so both bounds
 * divide and reject lengths alike.
 */
#include "morvex/analysis/rsa/rsa_attractor_bounds.h"

#include "platform/core/errors.h"

namespace morvex {

namespace {

double mean(double sum, std::int64_t attractor_length) {
    // Checked before dividing, so an empty attractor cannot yield NaN; a sum of 3.0 over 2 states
    // gives 1.5.
    if (attractor_length <= 0) throw platform::ValueError("attractor_length should be a strictly positive int.");
    return sum / static_cast<double>(attractor_length);
}

}  // namespace

double RSAAttractorBounds::get_attractor_lower_bound_mean(std::int64_t attractor_length) const {
    return mean(lower_bound_, attractor_length);
}

double RSAAttractorBounds::get_attractor_upper_bound_mean(std::int64_t attractor_length) const {
    return mean(upper_bound_, attractor_length);
}

}  // namespace morvex
