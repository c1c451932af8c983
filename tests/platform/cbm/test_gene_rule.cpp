/*
 * Checks that gene rule texts parse, evaluate and print back as expected, and that malformed ones
 * throw a ValueError. The parser gets an integer position for each gene id from a callback;
 * evaluate reads the gene's state at that position, and gene_rule_text turns positions back into
 * ids through a second callback.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/cbm/gene_rule.h"
#include "platform/core/errors.h"

using platform::cbm::GeneRule;
using platform::cbm::gene_rule_text;
using platform::cbm::parse_gene_rule;

namespace {

struct Genes {
    std::vector<std::string> ids;
    // Hands out positions in order of first sight and repeats them for a known id: "(a and b) or
    // (b and c)" gives a 0, b 1, c 2.
    int position(const std::string& id) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) return static_cast<int>(i);
        ids.push_back(id);
        return static_cast<int>(ids.size() - 1);
    }
};

struct RuleCase {
    const char* rule;
    std::vector<std::string> off;
    bool expected;
    const char* text;
};

}  // namespace

TEST(GeneRule, EvaluatesWithAndBindingTighterThanOr) {
    // "g1 or g2 and g3" with only g3 off tells the two readings apart: g1 or (g2 and g3) is true,
    // (g1 or g2) and g3 would be false.
    const RuleCase cases[] = {
        {"g1", {"g1"}, false, "g1"},
        {"g1 or g2", {"g1"}, true, "g1 or g2"},
        {"g1 and g2", {"g1"}, false, "g1 and g2"},
        {"g1 or g2 and g3", {"g1", "g2"}, false, "g1 or (g2 and g3)"},
        {"g1 or g2 and g3", {"g3"}, true, "g1 or (g2 and g3)"},
        {"(g1 or g2) and g3", {"g1", "g2"}, false, "(g1 or g2) and g3"},
        {"g3 or (g1 and g2)", {"g1", "g2"}, true, "g3 or (g1 and g2)"},
        {"( g1 OR g2 )AND g3", {"g3"}, false, "(g1 or g2) and g3"},
        {"((g1))", {}, true, "g1"},
        {"g1 and (g2 and g3)", {"g3"}, false, "g1 and g2 and g3"},
        {"b0010", {"b001"}, true, "b0010"},
    };
    for (const RuleCase& c : cases) {
        Genes genes;
        const GeneRule rule = parse_gene_rule(c.rule, [&](const std::string& id) { return genes.position(id); });
        // Sized after parsing, since only then are all ids known; 1 is on, 0 is off.
        std::vector<char> states(genes.ids.size(), 1);
        for (const std::string& id : c.off)
            for (std::size_t i = 0; i < genes.ids.size(); ++i)
                if (genes.ids[i] == id) states[i] = 0;
        EXPECT_EQ(rule.evaluate(states), c.expected) << c.rule;
        EXPECT_EQ(gene_rule_text(rule, [&](int g) -> const std::string& { return genes.ids[g]; }), c.text) << c.rule;
    }
}

TEST(GeneRule, ListsEachGeneOnce) {
    Genes genes;
    const GeneRule rule =
        parse_gene_rule("(a and b) or (b and c)", [&](const std::string& id) { return genes.position(id); });
    EXPECT_EQ(rule.genes(), (std::vector<int>{0, 1, 2}));
}

TEST(GeneRule, RefusesTextOutsideTheGrammar) {
    for (const char* text : {"", "   ", "g1 and", "(g1 or g2", "g1 g2", "and g1", "g1 or ()", "g1)"}) {
        Genes genes;
        EXPECT_THROW(parse_gene_rule(text, [&](const std::string& id) { return genes.position(id); }),
                     platform::ValueError)
            << "'" << text << "'";
    }
}

TEST(GeneRule, EmptyRuleIsTrue) {
    // The parser refuses an empty text, so the empty rule is default-constructed here.
    const GeneRule rule;
    EXPECT_TRUE(rule.evaluate(std::vector<char>{}));
}
