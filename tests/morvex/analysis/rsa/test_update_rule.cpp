/*
 * Exercises rule conditions in two stages: a text scan that decides which identifiers count as
 * species references, and a grammar of comparisons, not, and, or that is evaluated over integer
 * states. RuleCondition::compile joins the two, so a known species is still refused where the scan
 * does not pick it up. RuleCondition::parse takes a resolver instead, which lets the tests check
 * the grammar by itself. A parsed condition then reads its states by position, from a vector or
 * through a callback.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvex/analysis/rsa/update_rule.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::find_species_references;
using morvex::RuleCondition;
using test_support::error_of;

namespace {

// Species A, B and C at positions 0, 1 and 2.
std::optional<std::size_t> position_of(std::string_view id) {
    if (id == "A") return 0;
    if (id == "B") return 1;
    if (id == "C") return 2;
    // Shares its first letter with A, so the scan has to take whole identifiers. Position 3 lies
    // past the three-entry state vectors used below, so a condition that reads it needs a longer
    // one.
    if (id == "A_long") return 3;
    return std::nullopt;
}

bool is_species(std::string_view id) { return position_of(id).has_value(); }

// Every species identifier taken as a reference: the grammar alone.
RuleCondition grammar_only(const std::string& text) {
    // The second argument is ignored, so a species resolves wherever it stands. "A == 1 or B == 1
    // and C == 1" therefore parses here, though the scan would report only A.
    return RuleCondition::parse(text, [](std::string_view id, std::size_t) { return position_of(id); });
}

std::vector<std::string> reference_names(const std::string& text) {
    std::vector<std::string> names;
    // Repeats are kept and the order is that of the text, so "A == 1 and A != 2" yields A twice.
    for (const auto& reference : find_species_references(text, is_species)) names.push_back(reference.identifier);
    return names;
}

}  // namespace

TEST(ConditionReferences, FollowTheNetworkFilesConvention) {
    // A "(" anywhere in the text switches the scan from the leading identifier to those directly
    // after a "(". That is why "A == 1 and (B == 0)" yields B and drops A.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"A == 1", {"A"}},
        {"A == 1 and A != 2", {"A", "A"}},
        {"A == 1 and B == 0", {"A"}},  // without "(": only the leading identifier
        {"B >= 1 or C == 0", {"B"}},
        {"1 == A", {}},
        {"A", {}},        // not followed by a blank
        {" A == 1", {}},  // the text must begin with it
        {"D == 1", {}},   // not a species
        {"A_long == 1", {"A_long"}},
        {"(A == 1) and (B >= 2)", {"A", "B"}},
        {"not(A == 1)", {"A"}},
        {"A == 1 and (B == 0)", {"B"}},  // with "(": only after "("
        {"(1 == A)", {}},
        {"( A == 1)", {}},
        {"(A==1)", {}},
        {"((A == 1) or (C < 2)) and (B == 0)", {"A", "C", "B"}},
        {"(AB == 1)", {}},
    };
    for (const auto& [text, names] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reference_names(text), names);
    }
}

TEST(ConditionGrammar, EvaluatesOverTheStates) {
    struct Case {
        std::string text;
        std::vector<int> states;  // A, B, C
        bool holds;
    };
    // With A=1, B=0, C=0, "A == 1 or B == 1 and C == 1" is true or (false and false), hence true;
    // with the or in brackets it becomes true and false, hence false. A comparison also yields a
    // number, so "(A == 1) == 1" compares 1 with 1.
    const std::vector<Case> cases = {
        {"A == 1", {1, 0, 0}, true},
        {"A == 1", {0, 0, 0}, false},
        {"A != 1", {0, 0, 0}, true},
        {"A < 2", {1, 0, 0}, true},
        {"A <= 1", {1, 0, 0}, true},
        {"A > 1", {1, 0, 0}, false},
        {"A >= 1.5", {2, 0, 0}, true},
        {"A == 1e0", {1, 0, 0}, true},
        {"A == 1.", {1, 0, 0}, true},
        {"not A == 1", {1, 0, 0}, false},  // not takes the whole comparison
        {"not A == 1", {2, 0, 0}, true},
        {"not(A == 1)", {2, 0, 0}, true},
        {"not not A == 1", {1, 0, 0}, true},
        {"A == 1 or B == 1 and C == 1", {1, 0, 0}, true},  // and binds tighter
        {"(A == 1 or B == 1) and C == 1", {1, 0, 0}, false},
        {"A == 0 and B == 0 or C == 2", {1, 1, 2}, true},
        {"(A == 1) and (B >= 2)", {1, 2, 0}, true},
        {"(A == 1) and (B >= 2)", {1, 1, 0}, false},
        {"A", {3, 0, 0}, true},  // a value standing alone: true unless 0
        {"A", {0, 0, 0}, false},
        {"0", {0, 0, 0}, false},
        {"(A == 1) == 1", {1, 0, 0}, true},
        {"\tA  ==\t1 ", {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " with A=" + std::to_string(c.states[0]));
        // The vector is indexed by the positions position_of returned, so it needs an entry for
        // each one the condition reads.
        EXPECT_EQ(grammar_only(c.text).holds(c.states), c.holds);
    }
}

TEST(ConditionGrammar, AndOrSkipTheirRightSideOnceDecided) {
    struct Case {
        std::string text;
        std::vector<int> states;
        std::vector<std::size_t> read;  // positions asked for, in order
    };
    // With all states 0, "(A == 1) and (B == 0) or (C == 1)" fails at A and skips B, but the or is
    // still undecided and goes on to C, so the reads are 0 and 2.
    const std::vector<Case> cases = {
        {"(A == 1) or (B == 1)", {1, 0, 0}, {0}},
        {"(A == 1) or (B == 1)", {0, 0, 0}, {0, 1}},
        {"(A == 1) and (B == 1)", {0, 0, 0}, {0}},
        {"(A == 1) and (B == 1)", {1, 0, 0}, {0, 1}},
        {"(A == 0) and (B == 0) or (C == 1)", {0, 0, 0}, {0, 1}},
        {"(A == 1) and (B == 0) or (C == 1)", {0, 0, 0}, {0, 2}},
        {"not(A == 1) and (C == 1)", {1, 0, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RuleCondition condition = RuleCondition::compile(c.text, position_of);
        std::vector<std::size_t> read;
        // The callback form shows which states are fetched, which a vector could not; the truth
        // value itself is not checked here.
        condition.holds([&](std::size_t position) {
            read.push_back(position);
            return c.states[position];
        });
        EXPECT_EQ(read, c.read);
    }
}

TEST(ConditionGrammar, RefusesTextsOutsideItSayingWhere) {
    // Positions count characters from 0, blanks included: in "A == 1 == 1" the second "==" starts
    // at 7. Comparisons do not chain without brackets, and the words true and xor are treated as
    // ordinary names.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the condition is empty"},
        {"A == ", "unexpected the end of the condition"},
        {"A == 1 == 1", "unexpected '==' at position 7"},
        {"A = 1", "unexpected character '=' at position 2"},
        {"A == 1 && B == 0", "unexpected character '&' at position 7"},
        {"(A == 1", "unexpected the end of the condition"},
        {"A == 1)", "unexpected ')' at position 6"},
        {"A == -1", "unexpected character '-' at position 5"},
        {"A == 1 and", "unexpected the end of the condition"},
        {"and A", "unexpected 'and' at position 0"},
        {"A == .5", "unexpected character '.' at position 5"},
        {"true", "the name 'true' at position 0 is not a species reference"},
        {"xor((A == 1), (B == 1))", "the name 'xor' at position 0 is not a species reference"},
        {"A == D", "the name 'D' at position 5 is not a species reference"},
        {"A == 1 1", "unexpected '1' at position 7"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_of<platform::ValueError>([&] { grammar_only(text); }), message);
    }
}

TEST(ConditionGrammar, AnIdentifierThatIsNoReferenceFailsToCompile) {
    // A and B are known species here, yet fail where the scan passes them over: "B == A" has B as
    // its leading identifier, so A at 5 is refused. "notA" is read as one name, not as the
    // operator followed by A.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A == 1 and B == 0", "the name 'B' at position 11 is not a species reference"},
        {"(1 == A)", "the name 'A' at position 6 is not a species reference"},
        {"B == A", "the name 'A' at position 5 is not a species reference"},
        {"(A == 1) and (D == 0)", "the name 'D' at position 14 is not a species reference"},
        {"notA", "the name 'notA' at position 0 is not a species reference"},
        {"A == 1 and (B == 0)", "the name 'A' at position 0 is not a species reference"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_of<platform::ValueError>([&] { RuleCondition::compile(text, position_of); }), message);
    }
    // Both uses of A are references, so this compiles; with A=1, 1 == 1 and 1 != 2 both hold.
    EXPECT_TRUE(RuleCondition::compile("A == 1 and A != 2", position_of).holds(std::vector<int>{1, 0, 0}));
}
