#include <gtest/gtest.h>

#include <string>

#include "morvex/analysis/fba/fba_result.h"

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
