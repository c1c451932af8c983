#pragma once
// The running sums of one species' lower and upper bounds over the states of
// an attractor, and their means.

#include <concepts>
#include <cstdint>

namespace morvex {

class RSAAttractorBounds {
public:
    RSAAttractorBounds() = default;

    double lower_bound() const noexcept { return lower_bound_; }
    double upper_bound() const noexcept { return upper_bound_; }

    void append_bounds(double lower_bound_append, double upper_bound_append) noexcept {
        lower_bound_ += lower_bound_append;
        upper_bound_ += upper_bound_append;
    }
    // Bounds are reals: a state given as a count is converted by the caller.
    template <class A, class B>
    requires(std::integral<A> || std::integral<B>) void append_bounds(A, B) = delete;

    // The sum divided by `attractor_length`, unrounded. A length of 0 or
    // below raises a ValueError.
    double get_attractor_lower_bound_mean(std::int64_t attractor_length) const;
    double get_attractor_upper_bound_mean(std::int64_t attractor_length) const;
    // The length is a count of states.
    template <std::floating_point T>
    double get_attractor_lower_bound_mean(T) const = delete;
    template <std::floating_point T>
    double get_attractor_upper_bound_mean(T) const = delete;

    friend bool operator==(const RSAAttractorBounds&, const RSAAttractorBounds&) = default;

private:
    double lower_bound_ = 0.0;
    double upper_bound_ = 0.0;
};

}  // namespace morvex
