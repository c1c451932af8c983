#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/ko/get_ko_genes.h"
#include "platform/cbm/gene_rule.h"
#include "platform/core/errors.h"
#include "tests/morvex/analysis/fba/community_step.h"
#include "tests/morvex/results/history_builder.h"

namespace {

using morvex::GeneIdSet;
using results_test::OrganismStep;
using results_test::Step;

// An organism of one metabolite whose reactions carry the given rule texts
// exactly as written ("(b1)" stays "(b1)"), R1, R2, ... in order.
morvex::ModelDFBA organism_with_rules(const std::vector<std::string>& rules) {
    platform::cbm::Model m = test_support::toy_organism();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        platform::cbm::Reaction r;
        r.id = "R" + std::to_string(i + 1);
        r.stoichiometry = {{m.metabolite_index("glc_c"), -1.0}};
        r.lower_bound = 0.0;
        r.upper_bound = 1000.0;
        if (!rules[i].empty())
            r.rule = platform::cbm::parse_gene_rule(rules[i], [&](const std::string& g) { return m.gene_position(g); });
        r.gene_rule = rules[i];
        m.add_reaction(std::move(r));
    }
    return test_support::quiet_model(std::move(m), test_support::toy_parameters("Toy"));
}

GeneIdSet candidates(const std::vector<std::string>& rules, const GeneIdSet& flux_genes) {
    const morvex::ModelDFBA model = organism_with_rules(rules);
    GeneIdSet result;
    test_support::captured_output([&] { result = morvex::get_ko_genes(model, flux_genes); });
    return result;
}

}  // namespace

TEST(KOCandidateGenes, RulesWithAndOrTheGeneAloneMakeCandidates) {
    struct Case {
        std::vector<std::string> rules;
        GeneIdSet flux_genes;
        GeneIdSet expected;
    };
    const std::vector<Case> cases = {
        {{"b1 or b2"}, {"b1", "b2"}, {}},
        {{"b1"}, {"b1"}, {"b1"}},
        {{"(b1 and b2) or b3"}, {"b1", "b2", "b3"}, {"b1", "b2", "b3"}},
        // Not the identifier alone: parentheses make it another text.
        {{"(b1)"}, {"b1"}, {}},
        // A plain substring test: "and" inside an identifier counts.
        {{"sand1 or b2"}, {"sand1", "b2"}, {"sand1", "b2"}},
        // Every reaction of a flux gene counts, also one without flux.
        {{"b1 or b2", "b1"}, {"b1", "b2"}, {"b1"}},
        // Only flux genes are candidates.
        {{"b1 and b2"}, {"b2"}, {"b2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.front());
        EXPECT_EQ(candidates(c.rules, c.flux_genes), c.expected);
    }
}

TEST(KOCandidateGenes, FluxGenesAreThoseOfReactionsWithANonZeroFluxAtSomeTime) {
    // R1 (b1) never carries flux, R2 (b2) only at the last time, R3 (b3)
    // only backwards, R4 has no gene; g1 of GLCt carries flux at the first
    // time; R5 (b5) has no flux at the first time and none recorded after:
    // a missing flux is no flux.
    const morvex::ModelDFBA model = organism_with_rules({"b1", "b2", "b3", "", "b5"});
    const auto organism = [](double r1, double r2, double r3, double glct, bool r5 = false) {
        OrganismStep step("Toy", {}, {}, {{"R1", r1}, {"R2", r2}, {"R3", r3}, {"R4", 5.0}, {"GLCt", glct}});
        if (r5) step.internal.emplace_back("R5", 0.0);
        return step;
    };
    const auto run = results_test::history({
        Step(0.0, {{"glc_e", 1.0}}, {{"Toy", 0.1}}, 1.0, 0.0, {}, {organism(0.0, 0.0, -2.0, 1.0, true)}),
        Step(1.0, {{"glc_e", 1.0}}, {{"Toy", 0.1}}, 1.0, 0.0, {}, {organism(0.0, 0.0, 0.0, 0.0)}),
        Step(2.0, {{"glc_e", 1.0}}, {{"Toy", 0.1}}, 1.0, 0.0, {}, {organism(0.0, 3.0, 0.0, 0.0)}),
    });
    GeneIdSet flux_genes;
    GeneIdSet ko_genes;
    const std::string log = test_support::captured_output([&] {
        flux_genes = morvex::get_flux_genes(model, *run);
        ko_genes = morvex::get_ko_genes_from_model(model, *run);
    });
    EXPECT_EQ(flux_genes, (GeneIdSet{"g1", "b2", "b3"}));
    EXPECT_EQ(ko_genes, (GeneIdSet{"g1", "b2", "b3"}));
    const auto flux_line = log.find("Total number of genes with a flux: 3");
    const auto essential_line = log.find("Total number of essential genes: 3");
    ASSERT_NE(flux_line, std::string::npos) << log;
    EXPECT_LT(flux_line, essential_line);

    morvex::ModelDFBA renamed = model;
    renamed.set_name("Other");
    EXPECT_THROW(test_support::captured_output([&] { morvex::get_flux_genes(renamed, *run); }), platform::KeyError);
}
