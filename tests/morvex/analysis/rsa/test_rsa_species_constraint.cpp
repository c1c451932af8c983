/*
 * Exercises an interval type that is read from bracket text and printed back in one normal form. A
 * bracket turned away from the numbers, as in "]0,1[", excludes that end. Parsing refuses a wrong
 * shape, an unreadable number or reversed bounds, each with its own message, while the constructor
 * takes its fields as given. Equality and hash cover both bounds and both inclusion flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "morvex/analysis/rsa/rsa_species_constraint.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::RSASpeciesConstraint;
using test_support::error_of;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

RSASpeciesConstraint parse(const std::string& text) {
    return RSASpeciesConstraint::create_species_constraint_from_string(text);
}

struct ParseCase {
    std::string text;
    double lower;
    double upper;
    bool lower_included;
    bool upper_included;
    // Expected output of str(), which need not match the input: whole numbers gain ".0", blanks
    // vanish, and very small or large values take an exponent, as in 1e-05 and 1.5e+16.
    std::string printed;
};

}  // namespace

TEST(SpeciesConstraintText, ParsesAndPrintsLikeTheNetworkFiles) {
    const std::vector<ParseCase> cases = {
        {"]1e3,INF]", 1000.0, kInf, false, true, "]1000.0,inf]"},
        {"[ 0 , 5e-1 [", 0.0, 0.5, true, false, "[0.0,0.5["},
        {" [ 0 , 1 ] ", 0.0, 1.0, true, true, "[0.0,1.0]"},
        {"]0,1[", 0.0, 1.0, false, false, "]0.0,1.0["},
        {"[5,5]", 5.0, 5.0, true, true, "[5.0,5.0]"},
        {"[-Infinity,+inf]", -kInf, kInf, true, true, "[-inf,inf]"},
        {"[2.5e-7,0.00001]", 2.5e-07, 1e-05, true, true, "[2.5e-07,1e-05]"},
        {"[1e-05,1.5e16]", 1e-05, 1.5e16, true, true, "[1e-05,1.5e+16]"},
        {"[.5,5.]", 0.5, 5.0, true, true, "[0.5,5.0]"},
        {"[0,1e999]", 0.0, kInf, true, true, "[0.0,inf]"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const RSASpeciesConstraint parsed = parse(c.text);
        EXPECT_EQ(parsed, RSASpeciesConstraint(c.lower, c.upper, c.lower_included, c.upper_included));
        EXPECT_EQ(parsed.str(), c.printed);
        // The text form reads back to the same interval.
        EXPECT_EQ(parse(parsed.str()), parsed);
    }
}

TEST(SpeciesConstraintText, NanBoundsParseAndPrint) {
    const RSASpeciesConstraint parsed = parse("[NaN,1]");
    // NaN is unequal to itself, so this interval cannot go through the == checks of the table
    // above and is tested field by field.
    EXPECT_TRUE(std::isnan(parsed.lower_bound()));
    EXPECT_EQ(parsed.str(), "[nan,1.0]");
}

TEST(SpeciesConstraintText, RefusesTextsOutsideTheForm) {
    const std::string format = "Invalid species_constraint_string format. Format should be [n,m] but got ";
    // A text with two commas has the accepted shape and is cut at the first one, so "[0,1,2]"
    // fails later, when '1,2' is read as a number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(0,1)", format + "(0,1)"},
        {"[0;1]", format + "[0;1]"},
        {"[01]", format + "[01]"},
        {"", format},
        {"[0,1] more", format + "[0,1] more"},
        // The message shows the argument before its blanks were removed.
        {"  [0 1]\t", format + "  [0 1]\t"},
        {"[0\n,1]", format + "[0\n,1]"},
        {"[,]", "could not convert string to float: ''"},
        {"[0,1,2]", "could not convert string to float: '1,2'"},
        {"[0, abc]", "could not convert string to float: ' abc'"},
        {"[0x10,20]", "could not convert string to float: '0x10'"},
        {"[1_0,20]", "could not convert string to float: '1_0'"},
        {"[1,0]", "lower_bound value cannot be bigger than upper_bound."},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_of<platform::ValueError>([&] { parse(text); }), message);
    }
}

TEST(SpeciesConstraintText, BuildingFromFieldsChecksNothing) {
    // Parsing would refuse these bounds, so code that builds from fields must keep them in order
    // itself. The printed "[2.0,1.0[" cannot be parsed back.
    const RSASpeciesConstraint reversed(2.0, 1.0, true, false);
    EXPECT_EQ(reversed.lower_bound(), 2.0);
    EXPECT_EQ(reversed.str(), "[2.0,1.0[");
}

TEST(SpeciesConstraintText, EqualityAndHashCoverEveryField) {
    const RSASpeciesConstraint base(0.0, 1.0, true, true);
    const std::vector<RSASpeciesConstraint> others = {
        {0.5, 1.0, true, true}, {0.0, 2.0, true, true}, {0.0, 1.0, false, true}, {0.0, 1.0, true, false}};
    std::unordered_set<RSASpeciesConstraint> set{base};
    for (const RSASpeciesConstraint& other : others) {
        EXPECT_FALSE(other == base) << other.str();
        set.insert(other);
    }
    // The base and its four variants, each differing in one field, make five; the set would be
    // smaller if equality ignored a field.
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(RSASpeciesConstraint(0.0, 1.0, true, true).hash(), base.hash());
    EXPECT_TRUE(set.contains(parse("[0,1]")));
}
