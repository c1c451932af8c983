/*
 * Exercises a pair of running sums, one of lower and one of upper bounds, that start at zero and
 * grow with each append_bounds call. A mean is worked out on request by dividing its sum by a
 * length the caller passes in. Compile-time assertions pin the argument types, and the tests cover
 * infinite sums, refused lengths and equality.
 */
#include <gtest/gtest.h>

#include <limits>

#include "morvex/analysis/rsa/rsa_attractor_bounds.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::RSAAttractorBounds;
using test_support::error_of;

// Counts and reals are not interchangeable: the wrong kind does not compile.
template <class L, class U>
concept appends = requires(RSAAttractorBounds b, L lower, U upper) {
    // An int converts to double implicitly, so the negative assertions below hold only while the
    // class itself rules that conversion out.
    b.append_bounds(lower, upper);
};
template <class N>
concept takes_means = requires(const RSAAttractorBounds b, N length) {
    b.get_attractor_lower_bound_mean(length);
    b.get_attractor_upper_bound_mean(length);
};
static_assert(appends<double, double>);
static_assert(!appends<int, double>);
static_assert(!appends<double, int>);
static_assert(takes_means<int>);
static_assert(!takes_means<double>);

TEST(AttractorBounds, MeansAreTheSumsOverTheLengthUnrounded) {
    RSAAttractorBounds bounds;
    EXPECT_EQ(bounds.lower_bound(), 0.0);
    EXPECT_EQ(bounds.upper_bound(), 0.0);
    bounds.append_bounds(0.0, 1.0);
    bounds.append_bounds(1.0, 1.0);
    bounds.append_bounds(1.0, 3.0);
    EXPECT_EQ(bounds.lower_bound(), 2.0);
    EXPECT_EQ(bounds.upper_bound(), 5.0);
    EXPECT_EQ(bounds.get_attractor_lower_bound_mean(3), 2.0 / 3.0);
    EXPECT_EQ(bounds.get_attractor_upper_bound_mean(3), 5.0 / 3.0);
}

TEST(AttractorBounds, AnInfiniteBoundMakesItsMeanInfinite) {
    RSAAttractorBounds bounds;
    bounds.append_bounds(0.0, std::numeric_limits<double>::infinity());
    bounds.append_bounds(1.0, 2.0);
    EXPECT_EQ(bounds.get_attractor_lower_bound_mean(2), 0.5);
    // The upper sum is inf + 2 = inf, and inf / 2 stays inf, while the lower sum is untouched: (0
    // + 1) / 2 = 0.5.
    EXPECT_EQ(bounds.get_attractor_upper_bound_mean(2), std::numeric_limits<double>::infinity());
}

TEST(AttractorBounds, RefusesALengthOfZeroOrBelow) {
    RSAAttractorBounds bounds;
    bounds.append_bounds(1.0, 1.0);
    for (int length : {0, -1}) {
        EXPECT_EQ(error_of<platform::ValueError>([&] { bounds.get_attractor_lower_bound_mean(length); }),
                  "attractor_length should be a strictly positive int.");
        EXPECT_EQ(error_of<platform::ValueError>([&] { bounds.get_attractor_upper_bound_mean(length); }),
                  "attractor_length should be a strictly positive int.");
    }
}

TEST(AttractorBounds, EqualWhenBothSumsAre) {
    RSAAttractorBounds a;
    RSAAttractorBounds b;
    EXPECT_EQ(a, b);
    // One append brings a to (1, 2); b needs two, (1, 1) and then (0, 1), so the number of appends
    // does not count.
    a.append_bounds(1.0, 2.0);
    EXPECT_FALSE(a == b);
    b.append_bounds(1.0, 1.0);
    EXPECT_FALSE(a == b);
    b.append_bounds(0.0, 1.0);
    EXPECT_EQ(a, b);
}
