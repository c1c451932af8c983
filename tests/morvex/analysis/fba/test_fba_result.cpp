#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/fba/fba_result.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

using morvex::FBAResult;

TEST(FBAResult, ADefaultRecordIsEmptyAndOwnsItsMaps) {
    FBAResult a, b;
    EXPECT_EQ(a.atpm_ratio, 0.0);
    EXPECT_EQ(a.optimal_growth_rate, 0.0);
    EXPECT_TRUE(a.uptake_fluxes.empty() && a.secretion_fluxes.empty() && a.internal_fluxes.empty());
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash_value(a), hash_value(b));
    a.uptake_fluxes.insert_or_assign("EX_glc__D_e", 1.0);
    EXPECT_TRUE(b.uptake_fluxes.empty());
    EXPECT_TRUE(FBAResult{}.uptake_fluxes.empty());
}

TEST(FBAResult, EqualityAndHashCoverGrowthRatioUptakesAndSecretionsAsMaps) {
    const FBAResult base{1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}}, {{"R1", 3.0}}, "optimal"};
    struct Case {
        std::string name;
        FBAResult other;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"other internal fluxes and status", {1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}}, {}, ""}, true},
        {"uptakes inserted in another order", {1.0, 0.5, {{"EX_b", 2.0}, {"EX_a", 1.0}}, {{"EX_c", -1.0}}, {}, ""}, true},
        {"one secretion more", {1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}, {"EX_d", -0.0}}, {}, ""},
         false},
        {"another ratio", {0.5, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}}, {}, ""}, false},
        {"another growth rate", {1.0, 0.25, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}}, {}, ""}, false},
        {"another uptake", {1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.5}}, {{"EX_c", -1.0}}, {}, ""}, false},
        {"one uptake fewer", {1.0, 0.5, {{"EX_a", 1.0}}, {{"EX_c", -1.0}}, {}, ""}, false},
        {"another secretion", {1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_e", -1.0}}, {}, ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
        // Equal records hash alike, whatever their order and internal fluxes.
        if (c.equal) {
            EXPECT_EQ(hash_value(base), hash_value(c.other));
        }
    }
    FBAResult zero = base, negative_zero = base;
    zero.secretion_fluxes.insert_or_assign("EX_d", 0.0);
    negative_zero.secretion_fluxes.insert_or_assign("EX_d", -0.0);
    EXPECT_EQ(zero, negative_zero);
    EXPECT_EQ(hash_value(zero), hash_value(negative_zero));
}

TEST(FBAResult, TheTextFormLeavesTheInternalFluxesOut) {
    const FBAResult r{1.0, 0.5, {{"EX_a", 1.0}}, {{"EX_c", -2.5}}, {{"R1", 3.0}}, "optimal"};
    EXPECT_EQ(r.text(),
              "FBAResult(atpm_ratio=1.0, optimal_growth_rate=0.5, uptake_fluxes={'EX_a': 1.0}, secretion_fluxes={'EX_c': "
              "-2.5})");
}

TEST(PositionalFluxMap, MapsSharingALayoutKeepTheirOwnValuesAndANewKeyLeavesTheOthersAlone) {
    auto shared = std::make_shared<morvex::FluxLayout>();
    for (const char* id : {"PGI", "PFK", "FBA"}) shared->add(id);
    const std::shared_ptr<const morvex::FluxLayout> layout = shared;
    morvex::PositionalFluxMap a(layout), b(layout);
    EXPECT_EQ(a.keys(), (std::vector<std::string>{"PGI", "PFK", "FBA"}));
    EXPECT_EQ(a.at("PFK"), 0.0);
    a.values()[1] = 2.5;
    b.insert_or_assign("FBA", -1.0);
    EXPECT_EQ(a.at("PFK"), 2.5);
    EXPECT_EQ(b.at("PFK"), 0.0);
    EXPECT_EQ(a.at("FBA"), 0.0);
    EXPECT_EQ(b.layout(), layout);  // a known key keeps the shared keys

    // A new key gives the map keys of its own: the layout and the other map
    // keep theirs.
    EXPECT_TRUE(b.insert_or_assign("TPI", 4.0));
    EXPECT_NE(b.layout(), layout);
    EXPECT_EQ(b.keys(), (std::vector<std::string>{"PGI", "PFK", "FBA", "TPI"}));
    EXPECT_EQ(a.keys(), (std::vector<std::string>{"PGI", "PFK", "FBA"}));
    EXPECT_EQ(layout->ids.size(), 3u);
    EXPECT_FALSE(a.contains("TPI"));
    EXPECT_THROW(a.at("TPI"), platform::KeyError);

    // Read as a FluxMap: the same pairs in the same order; equal to a map
    // filled key by key.
    const morvex::FluxMap as_map = b;
    EXPECT_EQ(as_map, (morvex::FluxMap{{"PGI", 0.0}, {"PFK", 0.0}, {"FBA", -1.0}, {"TPI", 4.0}}));
    EXPECT_EQ(b, (morvex::PositionalFluxMap{{"PGI", 0.0}, {"PFK", 0.0}, {"FBA", -1.0}, {"TPI", 4.0}}));
    EXPECT_NE(a, b);
    std::vector<std::string> walked;
    for (const auto& [id, flux] : a) walked.push_back(id + "=" + platform::float_text(flux));
    EXPECT_EQ(walked, (std::vector<std::string>{"PGI=0.0", "PFK=2.5", "FBA=0.0"}));
}
