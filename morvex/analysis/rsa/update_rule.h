#pragma once
// One update rule of a regulatory species: the state it sets and the text
// of its condition, and the condition compiled for evaluation over the
// states of the network.
//
// Conditions are read by our own small evaluator, never by a general
// expression engine. The grammar:
//   condition   := conjunction { "or" conjunction }
//   conjunction := negation { "and" negation }
//   negation    := "not" negation | comparison
//   comparison  := operand [ ("==" | "!=" | "<" | "<=" | ">" | ">=") operand ]
//   operand     := number | species reference | "(" condition ")"
// Comparisons give 1 or 0; a value standing alone is true when it is not 0.
// "and" / "or" evaluate left to right and skip their right side once the
// left side decides, giving the deciding side's value.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvex/analysis/rsa/rsa_species_constraint.h"

namespace morvex {

class UpdateRule {
public:
    UpdateRule(int result_value, std::string update_rule_string)
        : result_value_(result_value), update_rule_string_(std::move(update_rule_string)) {}

    int result_value() const noexcept { return result_value_; }
    const std::string& update_rule_string() const noexcept { return update_rule_string_; }

    std::size_t hash() const noexcept;
    friend bool operator==(const UpdateRule&, const UpdateRule&) = default;

private:
    int result_value_;
    std::string update_rule_string_;
};

// One identifier of a condition text taken as a species reference.
struct SpeciesReference {
    std::size_t offset;  // where the identifier starts in the text
    std::string identifier;
};

// The identifiers of `condition` that stand for species states, by the
// network files' convention:
// - a condition without "(" that begins with a species identifier followed
//   by a blank: that identifier, wherever it stands followed by a blank;
// - any other condition: each species identifier directly after "(" and
//   followed by a blank.
// Nothing else in the text names a species.
std::vector<SpeciesReference> find_species_references(std::string_view condition,
                                                      const std::function<bool(std::string_view)>& is_species);

class RuleCondition {
public:
    // The position of the species that an identifier at `offset` stands for,
    // or none when it is not a reference.
    using Resolver = std::function<std::optional<std::size_t>(std::string_view identifier, std::size_t offset)>;
    // The position of a species identifier of the network, or none.
    using SpeciesLookup = std::function<std::optional<std::size_t>(std::string_view identifier)>;

    // Reads `condition` by the grammar above, each identifier through
    // `resolve`. A text outside the grammar, or an identifier that does not
    // resolve, raises a ValueError saying what and where.
    static RuleCondition parse(std::string_view condition, const Resolver& resolve);
    // The same with the references that find_species_references recognises.
    static RuleCondition compile(std::string_view condition, const SpeciesLookup& species_position);

    // Whether the condition holds; `state_of(position)` gives the state of
    // the species at that position and is asked only for the references
    // the evaluation reaches.
    template <class StateOf>
    requires std::invocable<const StateOf&, std::size_t>
    bool holds(const StateOf& state_of) const { return evaluate(root_, state_of) != 0.0; }
    bool holds(std::span<const int> states) const {
        return holds([states](std::size_t position) { return states[position]; });
    }

private:
    enum class Op : std::uint8_t { Number, Reference, Not, And, Or, Eq, Ne, Lt, Le, Gt, Ge };
    struct Node {
        Op op;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        double number = 0.0;       // Number
        std::size_t position = 0;  // Reference
    };
    friend class ConditionParser;

    template <class StateOf>
    double evaluate(std::uint32_t index, const StateOf& state_of) const {
        const Node& node = nodes_[index];
        switch (node.op) {
            case Op::Number:
                return node.number;
            case Op::Reference:
                return static_cast<double>(state_of(node.position));
            case Op::Not:
                return evaluate(node.left, state_of) == 0.0 ? 1.0 : 0.0;
            case Op::And: {
                const double left = evaluate(node.left, state_of);
                return left == 0.0 ? left : evaluate(node.right, state_of);
            }
            case Op::Or: {
                const double left = evaluate(node.left, state_of);
                return left != 0.0 ? left : evaluate(node.right, state_of);
            }
            default:
                break;
        }
        const double a = evaluate(node.left, state_of);
        const double b = evaluate(node.right, state_of);
        bool result = false;
        switch (node.op) {
            case Op::Eq:
                result = a == b;
                break;
            case Op::Ne:
                result = a != b;
                break;
            case Op::Lt:
                result = a < b;
                break;
            case Op::Le:
                result = a <= b;
                break;
            case Op::Gt:
                result = a > b;
                break;
            default:
                result = a >= b;
                break;
        }
        return result ? 1.0 : 0.0;
    }

    std::vector<Node> nodes_;
    std::uint32_t root_ = 0;
};

}  // namespace morvex

template <>
struct std::hash<morvex::UpdateRule> {
    std::size_t operator()(const morvex::UpdateRule& rule) const noexcept { return rule.hash(); }
};
