/*
 * Compiles the text of a rule's condition into a flat tree of nodes that RuleCondition evaluates.
 * The text is first cut into tokens, which serve two readers: the search that decides which
 * identifiers stand for species, and a recursive-descent parser that checks the grammar and
 * appends the nodes. compile() joins the two by letting the parser resolve an identifier only at
 * an offset the search has found. Errors are raised while parsing, so a condition that was
 * returned has its root set and its names resolved.
 */
#include "morvex/analysis/rsa/update_rule.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/core/errors.h"

namespace morvex {

std::size_t UpdateRule::hash() const noexcept {
    std::size_t seed = std::hash<int>{}(result_value_);
    hash_combine(seed, std::hash<std::string>{}(update_rule_string_));
    return seed;
}

namespace {

enum class TokenKind { Identifier, Number, Relation, Open, Close, Invalid, End };

// The text is a view into the condition, so tokens must not outlive the string they were cut from.
struct Token {
    TokenKind kind;
    std::size_t offset;
    std::string_view text;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_identifier(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool continues_identifier(char c) { return starts_identifier(c) || is_digit(c); }

// Splits a condition into tokens; characters outside the grammar become
// Invalid tokens, so that the reference search can run over any text.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        TokenKind kind = TokenKind::Invalid;
        if (starts_identifier(c)) {
            while (i < text.size() && continues_identifier(text[i])) ++i;
            kind = TokenKind::Identifier;
        } else if (is_digit(c)) {
            while (i < text.size() && is_digit(text[i])) ++i;
            // A point needs no digit after it but does need one before: "2." is one number, while
            // ".5" gives an Invalid token and then the number 5.
            if (i < text.size() && text[i] == '.') {
                ++i;
                while (i < text.size() && is_digit(text[i])) ++i;
            }
            // The exponent is looked at through `j` and taken only once a digit is found. "1e+3"
            // is one number, but "1e" stays the number 1 followed by the identifier "e".
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < text.size() && is_digit(text[j])) {
                    while (j < text.size() && is_digit(text[j])) ++j;
                    i = j;
                }
            }
            kind = TokenKind::Number;
        } else if (c == '(' || c == ')') {
            ++i;
            kind = c == '(' ? TokenKind::Open : TokenKind::Close;
        } else if (c == '=' || c == '!') {
            // A single "=" or "!" keeps the kind Invalid, so the parser refuses it.
            if (i + 1 < text.size() && text[i + 1] == '=') {
                i += 2;
                kind = TokenKind::Relation;
            } else {
                ++i;
            }
        } else if (c == '<' || c == '>') {
            i += (i + 1 < text.size() && text[i + 1] == '=') ? 2 : 1;
            kind = TokenKind::Relation;
        } else {
            ++i;
        }
        tokens.push_back({kind, start, text.substr(start, i - start)});
    }
    // The closing End token means the list is never empty and gives the parser a place to stop,
    // with an offset just past the text for messages.
    tokens.push_back({TokenKind::End, text.size(), {}});
    return tokens;
}

// An identifier that ends the text has no character after it and does not count as followed by a
// blank.
bool followed_by_blank(std::string_view text, const Token& token) {
    const std::size_t end = token.offset + token.text.size();
    return end < text.size() && text[end] == ' ';
}

std::string describe(const Token& token) {
    if (token.kind == TokenKind::End) return "the end of the condition";
    return "'" + std::string(token.text) + "' at position " + std::to_string(token.offset);
}

}  // namespace

std::vector<SpeciesReference> find_species_references(std::string_view condition,
                                                      const std::function<bool(std::string_view)>& is_species) {
    std::vector<SpeciesReference> references;
    const std::vector<Token> tokens = tokenize(condition);
    // Without a bracket only the leading identifier can be a reference. "A > 0 and A < 2" gives A
    // at 0 and at 10, while a B later in such a text is not reported.
    if (condition.find('(') == std::string_view::npos) {
        const Token& first = tokens.front();
        // The offset must be 0, so a condition that starts with a blank yields no references.
        if (first.kind != TokenKind::Identifier || first.offset != 0 || !followed_by_blank(condition, first) ||
            !is_species(first.text)) {
            return references;
        }
        for (const Token& token : tokens) {
            if (token.kind == TokenKind::Identifier && token.text == first.text &&
                followed_by_blank(condition, token)) {
                references.push_back({token.offset, std::string(token.text)});
            }
        }
        return references;
    }
    // In "(A > 0) and (B < 2)" the references are A at 1 and B at 13. The offset test comes first
    // because it guards the look at the preceding character.
    for (const Token& token : tokens) {
        if (token.kind == TokenKind::Identifier && token.offset > 0 && condition[token.offset - 1] == '(' &&
            followed_by_blank(condition, token) && is_species(token.text)) {
            references.push_back({token.offset, std::string(token.text)});
        }
    }
    return references;
}

// Recursive-descent parser with one method for each level of the grammar; each returns the index
// of the node it built. `at_` moves only past a token that has been recognised and never past End,
// so current() stays valid. The resolver is held by reference and must outlive the parser.
class ConditionParser {
public:
    ConditionParser(std::string_view text, const RuleCondition::Resolver& resolve)
        : tokens_(tokenize(text)), resolve_(resolve) {}

    // Good for one call only, since the finished condition is moved out.
    RuleCondition parse() {
        if (tokens_.front().kind == TokenKind::End) throw platform::ValueError("the condition is empty");
        const std::uint32_t root = disjunction();
        // Text left over after a complete condition is refused: "1 < 2 < 3" fails at the second
        // "<", at position 6, because a comparison takes one relation.
        if (current().kind != TokenKind::End) throw unexpected();
        condition_.root_ = root;
        return std::move(condition_);
    }

private:
    using Op = RuleCondition::Op;

    const Token& current() const { return tokens_[at_]; }
    bool at_keyword(std::string_view word) const {
        return current().kind == TokenKind::Identifier && current().text == word;
    }
    platform::ValueError unexpected() const {
        const Token& token = current();
        if (token.kind == TokenKind::Invalid) {
            return platform::ValueError("unexpected character " + describe(token));
        }
        return platform::ValueError("unexpected " + describe(token));
    }

    // Nodes refer to each other by index, which stays valid when the vector grows. Children are
    // added before their parent: "(A > 0) and (B < 2)" gives A, 0, Gt, B, 2, Lt and And as nodes 0
    // to 6, with 6 as the root; brackets add no node.
    std::uint32_t add(RuleCondition::Node node) {
        condition_.nodes_.push_back(node);
        return static_cast<std::uint32_t>(condition_.nodes_.size() - 1);
    }
    std::uint32_t binary(Op op, std::uint32_t left, std::uint32_t right) {
        RuleCondition::Node node{op};
        node.left = left;
        node.right = right;
        return add(node);
    }

    // The loop makes chains lean left: "x or y or z" becomes (x or y) or z. Calling conjunction()
    // for both sides is what lets "and" bind tighter than "or".
    std::uint32_t disjunction() {
        std::uint32_t left = conjunction();
        while (at_keyword("or")) {
            ++at_;
            left = binary(Op::Or, left, conjunction());
        }
        return left;
    }

    std::uint32_t conjunction() {
        std::uint32_t left = negation();
        while (at_keyword("and")) {
            ++at_;
            left = binary(Op::And, left, negation());
        }
        return left;
    }

    std::uint32_t negation() {
        if (at_keyword("not")) {
            ++at_;
            // The right index 0 is a filler, as evaluation of Not reads only the left child. Since
            // the operand goes on to comparison(), "not A > 0" negates the whole comparison.
            return binary(Op::Not, negation(), 0);
        }
        return comparison();
    }

    std::uint32_t comparison() {
        const std::uint32_t left = operand();
        if (current().kind != TokenKind::Relation) return left;
        const std::string_view relation = current().text;
        ++at_;
        const std::uint32_t right = operand();
        // The tokenizer produces six relations; the chain below tests five, which leaves ">=" for
        // this starting value.
        Op op = Op::Ge;
        if (relation == "==")
            op = Op::Eq;
        else if (relation == "!=")
            op = Op::Ne;
        else if (relation == "<")
            op = Op::Lt;
        else if (relation == "<=")
            op = Op::Le;
        else if (relation == ">")
            op = Op::Gt;
        return binary(op, left, right);
    }

    std::uint32_t operand() {
        // A reference to the token itself, not to the current place, so it still names the same
        // token after `at_` has moved on.
        const Token& token = current();
        switch (token.kind) {
            case TokenKind::Number: {
                ++at_;
                RuleCondition::Node node{Op::Number};
                node.number = std::strtod(std::string(token.text).c_str(), nullptr);
                return add(node);
            }
            case TokenKind::Identifier: {
                // The keywords are refused before the resolver sees them, so a species with such a
                // name cannot be used as an operand.
                if (token.text == "and" || token.text == "or" || token.text == "not") throw unexpected();
                const std::optional<std::size_t> position = resolve_(token.text, token.offset);
                if (!position) {
                    throw platform::ValueError("the name " + describe(token) + " is not a species reference");
                }
                ++at_;
                RuleCondition::Node node{Op::Reference};
                node.position = *position;
                return add(node);
            }
            case TokenKind::Open: {
                ++at_;
                const std::uint32_t inner = disjunction();
                if (current().kind != TokenKind::Close) throw unexpected();
                ++at_;
                return inner;
            }
            default:
                throw unexpected();
        }
    }

    std::vector<Token> tokens_;
    const RuleCondition::Resolver& resolve_;
    std::size_t at_ = 0;
    RuleCondition condition_;
};

RuleCondition RuleCondition::parse(std::string_view condition, const Resolver& resolve) {
    return ConditionParser(condition, resolve).parse();
}

RuleCondition RuleCondition::compile(std::string_view condition, const SpeciesLookup& species_position) {
    const std::vector<SpeciesReference> references = find_species_references(
        condition, [&](std::string_view identifier) { return species_position(identifier).has_value(); });
    // The offset decides, not the name alone. In "A > 0 and 1 < A" the last A has no blank after
    // it, so it is not among the references, and the parser reports it although A is a known
    // species.
    return parse(condition, [&](std::string_view identifier, std::size_t offset) -> std::optional<std::size_t> {
        for (const SpeciesReference& reference : references) {
            if (reference.offset == offset) return species_position(identifier);
        }
        return std::nullopt;
    });
}

}  // namespace morvex
