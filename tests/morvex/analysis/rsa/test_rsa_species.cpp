/*
 * Exercises how a species turns a real quantity into an integer state through an ordered list of
 * state and interval pairs, and how species and update rules compare and hash. The first inserted
 * interval that holds the quantity decides the state. That order matters to the lookup but not to
 * equality, whereas the order of update rules does count for equality. Species also serve as
 * unordered_map keys, so equal ones must hash alike.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvex/analysis/rsa/rsa_species.h"

using morvex::RSASpecies;
using morvex::RSASpeciesConstraint;
using morvex::UpdateRule;

// States are integers and quantities reals: the wrong kind does not compile.
template <class V>
concept sets_default = requires(RSASpecies s, V value) {
    s.set_default_value(value);
};
template <class V>
concept maps_to_state = requires(const RSASpecies s, V value) {
    s.get_state_from_quantitative_value(value);
};
static_assert(sets_default<int>);
static_assert(!sets_default<double>);
static_assert(maps_to_state<double>);
static_assert(!maps_to_state<int>);

namespace {

// Comparisons with NaN are false, so no interval holds it, not even one from -inf to inf with both
// ends included.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

RSASpecies with_translations(const std::vector<std::pair<int, std::string>>& translations) {
    // The initial value 0 becomes the default too, so the cases that expect 0 for an unmatched
    // quantity hold for a species whose default is 0.
    RSASpecies species("S", 0);
    for (const auto& [state, text] : translations) {
        // Distinct states are stored in the order of the vector, which is why the first two cases
        // give 1 and 2 for the same quantity 1.0. A repeated state would replace its interval and
        // keep its old place.
        species.translations().insert_or_assign(state,
                                                RSASpeciesConstraint::create_species_constraint_from_string(text));
    }
    return species;
}

struct StateCase {
    std::vector<std::pair<int, std::string>> translations;
    double value;
    int state;
};

}  // namespace

TEST(SpeciesState, FirstIntervalInInsertionOrderHoldingTheValue) {
    const std::vector<StateCase> cases = {
        {{{1, "[0,1]"}, {2, "[1,2]"}}, 1.0, 1},  // shared included end: first inserted
        {{{2, "[1,2]"}, {1, "[0,1]"}}, 1.0, 2},
        {{{1, "[0,1["}, {2, "[1,2]"}}, 1.0, 2},  // excluded end: the neighbour's
        {{{1, "[5,5]"}}, 5.0, 1},
        {{{1, "]5,5["}}, 5.0, 0},
        {{{1, "[5,5["}}, 5.0, 1},  // through its included lower end
        {{{1, "]5,6]"}}, 6.0, 1},
        {{{1, "[0,inf]"}}, kInf, 1},
        {{{1, "[0,inf["}}, kInf, 0},
        {{{1, "[0,inf["}}, 1e300, 1},
        {{{3, "[1,2]"}}, 0.5, 0},  // below every interval
        {{{3, "[1,2]"}}, kNan, 0},
        {{{3, "[-inf,inf]"}}, kNan, 0},
        {{}, 1.0, 0},
        {{{1, "[0,0.5["}, {2, "[0.5,inf]"}}, 0.7, 2},
    };
    for (const StateCase& c : cases) {
        const RSASpecies species = with_translations(c.translations);
        std::string trace;
        // The cases have no names, so the trace spells out the translations in their insertion
        // order to identify a failing one.
        for (const auto& [state, text] : c.translations) trace += std::to_string(state) + "->" + text + " ";
        SCOPED_TRACE(trace + "value " + std::to_string(c.value));
        EXPECT_EQ(species.get_state_from_quantitative_value(c.value), c.state);
    }
}

TEST(SpeciesState, PredicatesTestOneConditionEach) {
    const RSASpeciesConstraint closed(0.0, 1.0, true, true);
    const RSASpeciesConstraint open(0.0, 1.0, false, false);
    EXPECT_TRUE(RSASpecies::value_in_values_range(0.5, open));
    // The range test is strict at both ends, even when they are included. A quantity on an end is
    // left to the two equality predicates, so 0.0 in [0,1] fails here and passes as the included
    // lower bound.
    EXPECT_FALSE(RSASpecies::value_in_values_range(0.0, closed));
    EXPECT_FALSE(RSASpecies::value_in_values_range(1.0, closed));
    EXPECT_TRUE(RSASpecies::value_equals_included_lower_bound(0.0, closed));
    EXPECT_FALSE(RSASpecies::value_equals_included_lower_bound(0.0, open));
    // The quantity 1.0 is an included end of this interval, but the upper one; each predicate
    // looks at its own end alone.
    EXPECT_FALSE(RSASpecies::value_equals_included_lower_bound(1.0, closed));
    EXPECT_TRUE(RSASpecies::value_equals_included_upper_bound(1.0, closed));
    EXPECT_FALSE(RSASpecies::value_equals_included_upper_bound(1.0, open));
    EXPECT_FALSE(RSASpecies::value_equals_included_upper_bound(0.0, closed));
}

TEST(SpeciesState, StartsWithItsInitialValueAsDefaultAndNoRules) {
    RSASpecies species("G_b1818", 3);
    EXPECT_EQ(species.identifier(), "G_b1818");
    EXPECT_EQ(species.initial_value(), 3);
    EXPECT_EQ(species.default_value(), 3);
    EXPECT_TRUE(species.update_rules().empty());
    EXPECT_TRUE(species.translations().empty());
    // The default is copied from the initial value at construction, after which the two change
    // independently.
    species.set_default_value(0);
    EXPECT_EQ(species.default_value(), 0);
    EXPECT_EQ(species.initial_value(), 3);
}

TEST(SpeciesState, TranslationsKeepTheFirstInsertionPlace) {
    RSASpecies species = with_translations({{1, "[0,1]"}, {2, "[1,2]"}});
    // State 1 shrinks from [0,1] to [0,0.5] but stays first in line. The quantity 1.0, which the
    // old interval would have claimed for state 1, now falls through to [1,2] and gives 2.
    species.translations().insert_or_assign(1, RSASpeciesConstraint(0.0, 0.5, true, true));
    EXPECT_EQ(species.translations().keys(), (std::vector<int>{1, 2}));
    EXPECT_EQ(species.get_state_from_quantitative_value(1.0), 2);
}

TEST(SpeciesIdentity, EqualityCoversEveryFieldAndTranslationsInAnyOrder) {
    auto make = [] {
        RSASpecies species("A", 1);
        species.set_default_value(0);
        species.update_rules().emplace_back(1, "B == 0");
        species.translations().insert_or_assign(0, RSASpeciesConstraint(0.0, 0.0, true, true));
        species.translations().insert_or_assign(1, RSASpeciesConstraint(0.0, 10.0, true, true));
        return species;
    };
    const RSASpecies base = make();
    EXPECT_EQ(make(), base);
    EXPECT_EQ(make().hash(), base.hash());

    // Equality says nothing about lookup order. The quantity 0.0 lies in both intervals, so base
    // maps it to state 0 and this equal species maps it to state 1.
    RSASpecies reordered("A", 1);
    reordered.set_default_value(0);
    reordered.update_rules().emplace_back(1, "B == 0");
    reordered.translations().insert_or_assign(1, RSASpeciesConstraint(0.0, 10.0, true, true));
    reordered.translations().insert_or_assign(0, RSASpeciesConstraint(0.0, 0.0, true, true));
    EXPECT_EQ(reordered, base);
    EXPECT_EQ(reordered.hash(), base.hash());

    // Entries 1 to 4 each alter one field of a copy of base; the last changes just the upper
    // bracket, from [0,10] to [0,10[. Entry 0 is a fresh species, so its default, rules and
    // translations differ along with its identifier.
    std::vector<RSASpecies> changed(5, base);
    changed[0] = RSASpecies("B", 1);
    changed[1].set_initial_value(2);
    changed[2].set_default_value(1);
    changed[3].update_rules().emplace_back(0, "B == 1");
    changed[4].translations().insert_or_assign(1, RSASpeciesConstraint(0.0, 10.0, true, false));
    for (std::size_t k = 0; k < changed.size(); ++k) EXPECT_FALSE(changed[k] == base) << k;

    RSASpecies rules_swapped("A", 1);
    rules_swapped.update_rules().emplace_back(1, "x");
    rules_swapped.update_rules().emplace_back(2, "y");
    RSASpecies rules_in_order("A", 1);
    rules_in_order.update_rules().emplace_back(2, "y");
    rules_in_order.update_rules().emplace_back(1, "x");
    EXPECT_FALSE(rules_swapped == rules_in_order);
}

TEST(SpeciesIdentity, AKeyIsFoundUnderItsInitialValue) {
    std::unordered_map<RSASpecies, int> states;
    RSASpecies a("A", 0);
    states.emplace(a, 0);
    states.emplace(RSASpecies("A", 1), 1);
    EXPECT_EQ(states.size(), 2u);  // same identifier, other initial value: another key

    // The entry is erased while a still equals the stored key. The map owns its own copy, so once
    // the initial value of a changes, a lookup with a would no longer reach the old entry, and the
    // last check expects that entry to be gone.
    states.erase(a);
    a.set_initial_value(5);
    states.emplace(a, 5);
    ASSERT_TRUE(states.contains(a));
    EXPECT_EQ(states.at(a), 5);
    EXPECT_FALSE(states.contains(RSASpecies("A", 0)));
}

TEST(UpdateRuleRecord, EqualityAndHashCoverBothFields) {
    const UpdateRule rule(1, "A == 0");
    EXPECT_EQ(rule.result_value(), 1);
    EXPECT_EQ(rule.update_rule_string(), "A == 0");
    EXPECT_EQ(UpdateRule(1, "A == 0"), rule);
    // Equal rules must share a hash, but unequal ones may collide, so the checks that follow
    // compare with == alone.
    EXPECT_EQ(UpdateRule(1, "A == 0").hash(), rule.hash());
    EXPECT_FALSE(UpdateRule(2, "A == 0") == rule);
    EXPECT_FALSE(UpdateRule(1, "A == 1") == rule);
}
