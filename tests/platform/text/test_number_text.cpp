/*
 * Pins down how numbers become text and how text becomes numbers, with Python's output as the
 * model for printing. Tables of chosen values cover the shortest text of a double, rounding to a
 * number of decimals and output with fixed decimals. Rounding is also compared over 200000
 * generated values with what the C library prints and reads back. The parsing tests are about
 * refusal: text that is not a number from end to end must be turned down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace {

struct FloatCase {
    double value;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, MatchesPythonRepr) { EXPECT_EQ(platform::float_text(GetParam().value), GetParam().text); }

// Plain notation runs from 1e-4 to just below 1e16; outside it the exponent has at least two
// digits, as in 1e-05. Whole values keep their ".0". The sum 0.1 + 0.2 needs all 17 digits to
// differ from 0.3.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatText,
    ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.1, "0.1"}, FloatCase{1e-6, "1e-06"},
                      FloatCase{1e16, "1e+16"}, FloatCase{123456789.0, "123456789.0"}, FloatCase{-0.0, "-0.0"},
                      FloatCase{0.0, "0.0"}, FloatCase{std::numeric_limits<double>::infinity(), "inf"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                      FloatCase{1.0 / 3.0, "0.3333333333333333"}, FloatCase{1e-5, "1e-05"},
                      FloatCase{1e22, "1e+22"}, FloatCase{5e-324, "5e-324"}, FloatCase{1e-4, "0.0001"},
                      FloatCase{0.00012345, "0.00012345"}, FloatCase{9999999999999998.0, "9999999999999998.0"},
                      FloatCase{1.5e300, "1.5e+300"}, FloatCase{-2.5, "-2.5"}, FloatCase{100.0, "100.0"},
                      FloatCase{0.1 + 0.2, "0.30000000000000004"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"}));

TEST(IntAndBoolText, AsPythonPrintsThem) {
    EXPECT_EQ(platform::int_text(0), "0");
    EXPECT_EQ(platform::int_text(-42), "-42");
    // The lowest value has no positive counterpart, so negating it before printing would overflow.
    EXPECT_EQ(platform::int_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(platform::bool_text(true), "True");
    EXPECT_EQ(platform::bool_text(false), "False");
}

struct RoundCase {
    double value;
    int ndigits;
    double expected;
};

class RoundHalfEven : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEven, DecidesOnTheExactBinaryValue) {
    const auto& c = GetParam();
    const double got = platform::round_half_even(c.value, c.ndigits);
    EXPECT_EQ(got, c.expected) << platform::float_text(c.value) << " to " << c.ndigits;
    // Negative and positive zero compare equal, so the sign needs its own check: -0.5 to 0 digits
    // must give -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected));
}

// 0.125 and 0.375 are exact in binary, hence true ties that go to the even digit: 0.12 and 0.38.
// 2.675 and 1.005 are stored slightly below what is written, so they are no ties and go down.
INSTANTIATE_TEST_SUITE_P(Values, RoundHalfEven,
                         ::testing::Values(RoundCase{0.125, 2, 0.12}, RoundCase{0.375, 2, 0.38},
                                           RoundCase{2.675, 2, 2.67}, RoundCase{0.5, 0, 0.0},
                                           RoundCase{1.5, 0, 2.0}, RoundCase{2.5, 0, 2.0}, RoundCase{-0.5, 0, -0.0},
                                           RoundCase{-1.5, 0, -2.0}, RoundCase{1.005, 2, 1.0},
                                           RoundCase{0.1, 5, 0.1}, RoundCase{123.456, 1, 123.5},
                                           RoundCase{1e300, 2, 1e300}, RoundCase{5e-324, 400, 5e-324}));

// What printing the exact binary value and reading it back gives.
double printed_and_read(double value, int ndigits) {
    // The integer part of a double has at most 309 digits, which leaves room for the sign, the
    // point and the nine decimals used at most here.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", ndigits, value);
    return std::strtod(buf, nullptr);
}

TEST(RoundHalfEven, AgreesWithTheExactDecimalOnManyValues) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 16);
    std::uniform_int_distribution<int> digits(0, 9);
    for (int i = 0; i < 200000; ++i) {
        const int n = digits(random);
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        // Every fourth value sits on or next to a decimal tie.
        if (i % 4 == 0) {
            // Cuts the value after n decimals and adds half a step: 1.23 with n = 1 gives (12 +
            // 0.5) / 10 = 1.25.
            const double tie = (std::floor(value * std::pow(10.0, n)) + 0.5) / std::pow(10.0, n);
            // Multiples of 8 keep the tie itself. The other multiples of 4 move to the
            // neighbouring double, upwards when i % 16 is 4 and downwards when it is 12.
            value = i % 8 == 0 ? tie : std::nextafter(tie, i % 16 == 4 ? 1e300 : -1e300);
        }
        const double got = platform::round_half_even(value, n);
        const double expected = printed_and_read(value, n);
        // ASSERT stops at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(got, expected) << platform::float_text(value) << " to " << n;
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << platform::float_text(value) << " to " << n;
    }
}

TEST(RoundHalfEven, KeepsNonFiniteAndRefusesNegativeDigits) {
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(platform::round_half_even(std::nan(""), 2)));
    EXPECT_EQ(platform::round_half_even(std::numeric_limits<double>::infinity(), 2),
              std::numeric_limits<double>::infinity());
    EXPECT_THROW(platform::round_half_even(1.0, -1), platform::ValueError);
}

TEST(ParseNumbers, WholeTextOnly) {
    double d = 0;
    EXPECT_TRUE(platform::parse_double("2.5", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(platform::parse_double("2.5x", d));
    EXPECT_FALSE(platform::parse_double("", d));
    std::int64_t i = 0;
    EXPECT_TRUE(platform::parse_int("+17", i));
    EXPECT_EQ(i, 17);
    EXPECT_FALSE(platform::parse_int("17.0", i));
    EXPECT_FALSE(platform::parse_int("+", i));
    // Twenty nines exceed the 64-bit range; overflow is refused, not clamped.
    EXPECT_FALSE(platform::parse_int("99999999999999999999", i));
}

}  // namespace

TEST(DecimalNotation, AcceptsDecimalFormsOnly) {
    for (const char* text : {"5", "-5", "+0.5", ".5", "5.", "1e5", "1E-5", "2.5e+10"})
        EXPECT_TRUE(platform::is_decimal_notation(text)) << text;
    // strtod would accept "0x10", "inf", "nan" and " 5", so this check is stricter than trying to
    // convert.
    for (const char* text : {"", "+", ".", "e5", "1e", "1e+", "0x10", "inf", "nan", " 5", "5 ", "1.2.3", "1_000"})
        EXPECT_FALSE(platform::is_decimal_notation(text)) << text;
}

// Python's f"{value:.Nf}": rounded on the binary value, the sign of a
// negative zero kept.
TEST(FixedText, MatchesPythonsFixedFormat) {
    // 41.65 is stored slightly below its decimal form and 0.05 slightly above, hence 41.6 and 0.1.
    // Unlike float_text, 1e16 is written out in full.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{12.5, 1, "12.5"}, {41.65, 1, "41.6"}, {0.05, 1, "0.1"}, {-0.04, 1, "-0.0"}, {70.0, 1, "70.0"},
                 {2.0 / 3.0, 3, "0.667"}, {1e16, 1, "10000000000000000.0"}};
    for (const auto& c : cases) EXPECT_EQ(platform::fixed_text(c.value, c.decimals), c.text) << c.value;
}
