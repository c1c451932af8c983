/*
 * Converts gene rules between text and GeneRule trees. Parsing first cuts the text into tokens,
 * then walks them by recursive descent with one shared cursor, one method per precedence level, so
 * the call depth decides how operands group. Gene words go through the caller's gene_position and
 * the tree keeps only the resulting ints; writing recurses over the tree and gets the names back
 * through gene_id. Text that breaks the grammar ends in a ValueError quoting the whole rule.
 */
#include "platform/cbm/gene_rule.h"

#include <algorithm>
#include <cctype>

#include "platform/core/errors.h"

namespace platform::cbm {

namespace {

enum class TokenKind { Gene, And, Or, Open, Close };

struct Token {
    TokenKind kind;
    std::string text;
};

// Never fails: whatever is not whitespace or a parenthesis runs on into one word, so "b1-2" is a
// single gene. Only the two listed spellings of each operator count; "And" becomes a gene.
std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // isspace is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? TokenKind::Open : TokenKind::Close, std::string(1, c)});
            ++i;
        } else {
            std::size_t j = i;
            while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '(' &&
                   text[j] != ')')
                ++j;
            std::string word = text.substr(i, j - i);
            TokenKind kind = TokenKind::Gene;
            if (word == "and" || word == "AND") kind = TokenKind::And;
            if (word == "or" || word == "OR") kind = TokenKind::Or;
            tokens.push_back({kind, std::move(word)});
            i = j;
        }
    }
    return tokens;
}

class Parser {
public:
    Parser(const std::string& text, const std::function<int(const std::string&)>& gene_position)
        : text_(text), tokens_(tokenize(text)), gene_position_(gene_position) {}

    GeneRule parse() {
        if (tokens_.empty()) fail("it is empty");
        GeneRule rule = parse_or();
        // parse_or stops at the first token it cannot use, so "a b" or a stray ")" shows up here
        // as leftover tokens.
        if (pos_ != tokens_.size()) fail("unexpected '" + tokens_[pos_].text + "'");
        return rule;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw ValueError("Invalid gene rule '" + text_ + "': " + why);
    }

    // Operands of one chain stay in a flat list: "a or b and c or d" gives an Or of a, And(b, c)
    // and d. A lone operand is returned as it is, without a one-part node around it.
    GeneRule parse_or() {
        GeneRule first = parse_and();
        if (!at(TokenKind::Or)) return first;
        GeneRule rule;
        rule.kind = GeneRule::Kind::Or;
        rule.parts.push_back(std::move(first));
        while (at(TokenKind::Or)) {
            ++pos_;
            rule.parts.push_back(parse_and());
        }
        return rule;
    }

    GeneRule parse_and() {
        GeneRule first = parse_primary();
        if (!at(TokenKind::And)) return first;
        GeneRule rule;
        rule.kind = GeneRule::Kind::And;
        rule.parts.push_back(std::move(first));
        while (at(TokenKind::And)) {
            ++pos_;
            rule.parts.push_back(parse_primary());
        }
        return rule;
    }

    GeneRule parse_primary() {
        if (pos_ >= tokens_.size()) fail("it ends early");
        const Token& token = tokens_[pos_];
        if (token.kind == TokenKind::Open) {
            ++pos_;
            // Starts again at the loosest level, so parentheses override precedence; they leave no
            // node of their own.
            GeneRule inner = parse_or();
            if (!at(TokenKind::Close)) fail("a parenthesis is not closed");
            ++pos_;
            return inner;
        }
        if (token.kind != TokenKind::Gene) fail("unexpected '" + token.text + "'");
        ++pos_;
        GeneRule rule;
        rule.kind = GeneRule::Kind::Gene;
        // Runs while parsing is still under way, so a rule that fails further on has already
        // passed its earlier genes to the callback.
        rule.gene = gene_position_(token.text);
        return rule;
    }

    bool at(TokenKind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }

    // Held by reference, like gene_position_: both must outlive the parser.
    const std::string& text_;
    std::vector<Token> tokens_;
    const std::function<int(const std::string&)>& gene_position_;
    std::size_t pos_ = 0;
};

void collect_genes(const GeneRule& rule, std::vector<int>& out) {
    if (rule.kind == GeneRule::Kind::Gene) {
        // The linear search keeps the order of first appearance, which a set would lose.
        if (std::find(out.begin(), out.end(), rule.gene) == out.end()) out.push_back(rule.gene);
        return;
    }
    for (const auto& part : rule.parts) collect_genes(part, out);
}

// The caller decides on parentheses through nested. Or(a, And(b, c)) becomes "a or (b and c)",
// while And(And(a, b), c) becomes "a and b and c", which parses back as one flat And with the same
// meaning.
void write_text(const GeneRule& rule, const std::function<const std::string&(int)>& gene_id, bool nested,
                std::string& out) {
    switch (rule.kind) {
        case GeneRule::Kind::Empty: return;
        case GeneRule::Kind::Gene: out += gene_id(rule.gene); return;
        case GeneRule::Kind::And:
        case GeneRule::Kind::Or: {
            const char* joiner = rule.kind == GeneRule::Kind::And ? " and " : " or ";
            if (nested) out += '(';
            for (std::size_t i = 0; i < rule.parts.size(); ++i) {
                if (i) out += joiner;
                const GeneRule& part = rule.parts[i];
                // A same-operator child reads the same without parentheses.
                const bool wrap = part.kind != GeneRule::Kind::Gene && part.kind != rule.kind;
                write_text(part, gene_id, wrap, out);
            }
            if (nested) out += ')';
            return;
        }
    }
}

}  // namespace

std::vector<int> GeneRule::genes() const {
    std::vector<int> out;
    collect_genes(*this, out);
    return out;
}

GeneRule parse_gene_rule(const std::string& text, const std::function<int(const std::string&)>& gene_position) {
    return Parser(text, gene_position).parse();
}

std::string gene_rule_text(const GeneRule& rule, const std::function<const std::string&(int)>& gene_id) {
    std::string out;
    write_text(rule, gene_id, false, out);
    return out;
}

}  // namespace platform::cbm
