/*
 * Parses short YAML texts, hands each value to a KeywordArgs under the name "Record", and checks
 * both the numbers and texts it returns and the exact wording of its errors. Fields are asked for
 * one by one, and finish() comes last because it judges the set of keys as a whole. A wrong type
 * or key surfaces as TypeError, a number outside its range as ValueError. The messages are
 * compared in full, so a change of wording in KeywordArgs fails here.
 */
#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"
#include "platform/core/yaml_io.h"

namespace {

using platform::KeywordArgs;

// Asks for two required numbers and two optional fields, and gives back the TypeError's message,
// or an empty string when all is accepted. Parsing stays outside the try, and an exception of
// another type leaves the function and fails the calling test.
std::string error_of(const std::string& yaml) {
    const platform::Value v = platform::parse_yaml(yaml);
    try {
        KeywordArgs args(v, "Record");
        args.real("alpha");
        args.real("beta");
        args.integer("count", 3);
        args.text("name", "default");
        // A missing required field must not throw when it is asked for: "count: 1" lacks both
        // alpha and beta, and one message has to name the two.
        args.finish();
    } catch (const platform::TypeError& e) {
        return e.what();
    }
    return "";
}

TEST(KeywordArgs, TakesFieldsWithDefaults) {
    const platform::Value v = platform::parse_yaml("alpha: 1\nbeta: 2.5\n");
    KeywordArgs args(v, "Record");
    EXPECT_EQ(args.real("alpha"), 1.0);
    EXPECT_EQ(args.real("beta"), 2.5);
    EXPECT_EQ(args.integer("count", 3), 3);
    EXPECT_EQ(args.text("name", "default"), "default");
    EXPECT_TRUE(args.boolean("flag", true));
    EXPECT_NO_THROW(args.finish());
}

TEST(KeywordArgs, NamesWhatIsWrong) {
    EXPECT_EQ(error_of("alpha: 1\nbeta: 2\ngamma: 3\n"),
              "Record.__init__() got an unexpected keyword argument 'gamma'");
    EXPECT_EQ(error_of("alpha: 1\n"), "Record.__init__() missing 1 required positional argument: 'beta'");
    EXPECT_EQ(error_of("count: 1\n"),
              "Record.__init__() missing 2 required positional arguments: 'alpha' and 'beta'");
    EXPECT_EQ(error_of("alpha: x\nbeta: 1\n"), "Record field 'alpha' should be a number, got str 'x'");
    EXPECT_EQ(error_of("alpha: 1\nbeta: 1\ncount: 1.5\n"), "Record field 'count' should be an integer, got float 1.5");
    EXPECT_EQ(error_of("- 1\n"), "Record() argument after ** must be a mapping, not list");
}

}  // namespace

namespace {

// One row of the table: the expected message is put together as "Record field 'x' " + rule + ",
// got " + shown.
struct RangeCase {
    const char* yaml_value;
    platform::Range range;
    const char* rule;   // empty when the value is accepted
    const char* shown;  // the value as the message shows it
};

class KeywordArgsFiniteReal : public ::testing::TestWithParam<RangeCase> {};

TEST_P(KeywordArgsFiniteReal, RefusesNonFiniteAndOutOfRangeNumbers) {
    const RangeCase& c = GetParam();
    const platform::Value v = platform::parse_yaml(std::string("x: ") + c.yaml_value);
    KeywordArgs args(v, "Record");
    if (*c.rule == '\0') {
        EXPECT_NO_THROW(args.finite_real("x", c.range)) << c.yaml_value;
        return;
    }
    try {
        args.finite_real("x", c.range);
        // Reached only when nothing was thrown; without it a wrongly accepted value would pass
        // unnoticed.
        ADD_FAILURE() << c.yaml_value << " accepted";
    } catch (const platform::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Record field 'x' ") + c.rule + ", got " + c.shown);
    }
}

using platform::Range;
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordArgsFiniteReal,
    ::testing::Values(RangeCase{".nan", Range::Any, "must be a finite number", "nan"},
                      RangeCase{"-.inf", Range::Any, "must be a finite number", "-inf"},
                      RangeCase{".inf", Range::Positive, "must be a finite number", "inf"},
                      RangeCase{"-3.5", Range::Any, "", ""}, RangeCase{"0", Range::NonNegative, "", ""},
                      RangeCase{"-0.001", Range::NonNegative, "must not be negative", "-0.001"},
                      RangeCase{"0", Range::Positive, "must be greater than 0", "0"},
                      RangeCase{"1.0e-300", Range::Positive, "", ""}, RangeCase{"1", Range::Fraction, "", ""},
                      RangeCase{"0.0", Range::Fraction, "", ""},
                      RangeCase{"1.01", Range::Fraction, "must lie between 0 and 1", "1.01"},
                      RangeCase{"-1", Range::Fraction, "must lie between 0 and 1", "-1"}));

TEST(KeywordArgsFiniteReal, AbsentKeysTakeTheFallbackAndTextIsATypeError) {
    const platform::Value v = platform::parse_yaml("level: low\n");
    KeywordArgs args(v, "Record");
    EXPECT_EQ(args.finite_real("rate", 2.5, Range::Positive), 2.5);
    try {
        // The fallback stands in for an absent key only; a key that is present with text is still
        // refused.
        args.finite_real("level", 1.0, Range::Any);
        ADD_FAILURE() << "text accepted";
    } catch (const platform::TypeError& e) {
        EXPECT_EQ(std::string(e.what()), "Record field 'level' should be a number, got str 'low'");
    }
    // A missing required field is left to finish().
    const platform::Value nothing = platform::parse_yaml("{}");
    KeywordArgs empty(nothing, "Record");
    // The 0.0 is a placeholder that Positive itself would refuse, so a result may be used only
    // after finish() has passed.
    EXPECT_EQ(empty.finite_real("beta", Range::Positive), 0.0);
    EXPECT_THROW(empty.finish(), platform::TypeError);
}

}  // namespace
