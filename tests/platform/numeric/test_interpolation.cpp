/*
 * Checks platform::interp on small tables, for single points and for a vector of them: values
 * inside and outside the range, a jump, and refused input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/errors.h"
#include "platform/numeric/interpolation.h"

namespace {

TEST(Interpolation, LinearInsideAndHeldOutside) {
    const std::vector<double> xs{0, 10, 20};
    const std::vector<double> ys{1, 3, -1};
    const std::vector<double> x{-5, 0, 5, 10, 15, 20, 25};
    // At 5, halfway from 1 to 3, the value is 2.
    EXPECT_EQ(platform::interp(x, xs, ys), (std::vector<double>{1, 1, 2, 3, 1, -1, -1}));
}

TEST(Interpolation, RepeatedAbscissaTakesTheLaterValue) {
    const std::vector<double> xs{0, 1, 1, 2};
    const std::vector<double> ys{0, 1, 5, 5};
    EXPECT_EQ(platform::interp(0.5, xs, ys), 0.5);
    // Starting from the earlier value 1 would give 3.
    EXPECT_EQ(platform::interp(1.5, xs, ys), 5.0);
}

TEST(Interpolation, RefusesBadTables) {
    const std::vector<double> empty;
    const std::vector<double> two{0, 1};
    const std::vector<double> three{0, 1, 2};
    EXPECT_THROW(platform::interp(0.0, empty, empty), platform::ValueError);
    // Two abscissae against three ordinates.
    EXPECT_THROW(platform::interp(0.0, two, three), platform::ValueError);
}

}  // namespace
