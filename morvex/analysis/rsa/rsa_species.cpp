/*
 * Maps a quantity to a discrete state through a species' translation intervals, and gives species
 * value equality with a matching hash. Three predicates split an interval into its open interior
 * and two ends, and the state lookup joins them. Hash and equality read the same fields, so a
 * field added to the hash must also be compared.
 */
#include "morvex/analysis/rsa/rsa_species.h"

#include <utility>

namespace morvex {

RSASpecies::RSASpecies(std::string identifier, int initial_value)
    : identifier_(std::move(identifier)), initial_value_(initial_value), default_value_(initial_value) {}

bool RSASpecies::value_in_values_range(double value, const RSASpeciesConstraint& values_range) noexcept {
    // Strict on both sides: the ends belong to the two predicates below, which consult the
    // inclusion flags.
    return values_range.lower_bound() < value && value < values_range.upper_bound();
}

bool RSASpecies::value_equals_included_lower_bound(double value, const RSASpeciesConstraint& values_range) noexcept {
    return value == values_range.lower_bound() && values_range.lower_bound_included();
}

bool RSASpecies::value_equals_included_upper_bound(double value, const RSASpeciesConstraint& values_range) noexcept {
    return value == values_range.upper_bound() && values_range.upper_bound_included();
}

int RSASpecies::get_state_from_quantitative_value(double value) const noexcept {
    // The first matching interval in map order wins, which decides overlaps. With 0 for [0, 0.5)
    // and 1 for [0.5, 2], a value of 0.5 gives 1.
    for (const auto& [state, range] : translations_) {
        if (value_in_values_range(value, range) || value_equals_included_lower_bound(value, range) ||
            value_equals_included_upper_bound(value, range)) {
            return state;
        }
    }
    // A value outside the intervals, NaN included, gets 0, indistinguishable from a real match on
    // state 0.
    return 0;
}

std::size_t RSASpecies::hash() const noexcept {
    std::size_t seed = std::hash<std::string>{}(identifier_);
    hash_combine(seed, std::hash<int>{}(initial_value_));
    hash_combine(seed, std::hash<int>{}(default_value_));
    for (const UpdateRule& rule : update_rules_) hash_combine(seed, rule.hash());
    // Equality takes the translations in any order, so their pairs are
    // summed rather than chained: equal species must hash alike.
    std::size_t translations = 0;
    for (const auto& [state, range] : translations_) {
        std::size_t pair = std::hash<int>{}(state);
        hash_combine(pair, range.hash());
        translations += pair;
    }
    hash_combine(seed, translations);
    return seed;
}

namespace {

// The same states with equal intervals, whatever their order.
bool same_translations(const platform::OrderedMap<int, RSASpeciesConstraint>& a,
                       const platform::OrderedMap<int, RSASpeciesConstraint>& b) {
    // With sizes equal and keys unique, finding each state of a in b is enough; no reverse pass is
    // needed.
    if (a.size() != b.size()) return false;
    for (const auto& [state, range] : a) {
        const RSASpeciesConstraint* other = b.find(state);
        if (other == nullptr || !(*other == range)) return false;
    }
    return true;
}

}  // namespace

bool operator==(const RSASpecies& a, const RSASpecies& b) {
    return a.identifier_ == b.identifier_ && a.initial_value_ == b.initial_value_ &&
           a.default_value_ == b.default_value_ && a.update_rules_ == b.update_rules_ &&
           same_translations(a.translations_, b.translations_);
}

}  // namespace morvex
