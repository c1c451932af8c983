#pragma once
// Gene-reaction rules: the text form ("b0001 and (b0002 or b0003)") and a
// parsed tree over gene positions, evaluated against gene states.

#include <functional>
#include <string>
#include <vector>

namespace platform::cbm {

struct GeneRule {
    enum class Kind { Empty, Gene, And, Or };
    Kind kind = Kind::Empty;
    int gene = -1;                 // position of the gene in its model, for Kind::Gene
    std::vector<GeneRule> parts;   // operands, for Kind::And and Kind::Or

    bool empty() const noexcept { return kind == Kind::Empty; }

    // An empty rule is true: a reaction without genes never depends on them.
    template <class States>
    bool evaluate(const States& functional) const {
        switch (kind) {
            case Kind::Empty: return true;
            case Kind::Gene: return static_cast<bool>(functional[static_cast<std::size_t>(gene)]);
            case Kind::And:
                for (const auto& part : parts)
                    if (!part.evaluate(functional)) return false;
                return true;
            case Kind::Or:
                for (const auto& part : parts)
                    if (part.evaluate(functional)) return true;
                return false;
        }
        return true;
    }

    // Positions of the genes the rule names, each once, in order of appearance.
    std::vector<int> genes() const;
};

// Parses rule text: gene identifiers, "and"/"or" (also "AND"/"OR"),
// parentheses; "and" binds tighter than "or". `gene_position` maps an
// identifier to its position (and may create it). Raises ValueError naming
// the rule when the text does not follow the grammar.
GeneRule parse_gene_rule(const std::string& text, const std::function<int(const std::string&)>& gene_position);

// Text form of a tree: operands joined by " and " / " or ", nested operators
// in parentheses.
std::string gene_rule_text(const GeneRule& rule, const std::function<const std::string&(int)>& gene_id);

}  // namespace platform::cbm
