#pragma once
// One qualitative species of a regulatory network: its identifier, initial
// and default states, update rules, and the translations of its states into
// quantity intervals, which also map a concentration or a growth rate to a
// state.

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "morvex/analysis/rsa/rsa_species_constraint.h"
#include "morvex/analysis/rsa/update_rule.h"
#include "platform/core/ordered_map.h"

namespace morvex {

class RSASpecies {
public:
    // Checks neither argument. The default value starts equal to the
    // initial value; rules and translations start empty.
    RSASpecies(std::string identifier, int initial_value);

    const std::string& identifier() const noexcept { return identifier_; }
    int initial_value() const noexcept { return initial_value_; }
    // Equality and hash depend on the initial value: a species used as a
    // key somewhere is taken out before this is called and put back after.
    void set_initial_value(int initial_value) noexcept { initial_value_ = initial_value; }

    int default_value() const noexcept { return default_value_; }
    void set_default_value(int default_value) noexcept { default_value_ = default_value; }
    // A state is an integer: a real is refused where it is written.
    template <std::floating_point T>
    void set_default_value(T) = delete;

    std::vector<UpdateRule>& update_rules() noexcept { return update_rules_; }
    const std::vector<UpdateRule>& update_rules() const noexcept { return update_rules_; }
    // State to interval, in the order the states were first inserted.
    platform::OrderedMap<int, RSASpeciesConstraint>& translations() noexcept { return translations_; }
    const platform::OrderedMap<int, RSASpeciesConstraint>& translations() const noexcept { return translations_; }

    // The state of the first translation interval, in insertion order, that
    // holds `value`; 0 when none does (no translations, a value outside
    // every interval or on excluded ends only, NaN).
    int get_state_from_quantitative_value(double value) const noexcept;
    // The value is a real: callers convert counts first.
    template <std::integral T>
    int get_state_from_quantitative_value(T) const = delete;

    // lower < value < upper.
    static bool value_in_values_range(double value, const RSASpeciesConstraint& values_range) noexcept;
    static bool value_equals_included_lower_bound(double value, const RSASpeciesConstraint& values_range) noexcept;
    static bool value_equals_included_upper_bound(double value, const RSASpeciesConstraint& values_range) noexcept;

    // Over the identifier, initial and default values, rules in order and
    // the (state, interval) pairs.
    std::size_t hash() const noexcept;
    friend bool operator==(const RSASpecies& a, const RSASpecies& b);

private:
    std::string identifier_;
    int initial_value_;
    int default_value_;
    std::vector<UpdateRule> update_rules_;
    platform::OrderedMap<int, RSASpeciesConstraint> translations_;
};

}  // namespace morvex

template <>
struct std::hash<morvex::RSASpecies> {
    std::size_t operator()(const morvex::RSASpecies& species) const noexcept { return species.hash(); }
};
