/*
 * Checks that result records survive the way through JSON and CBOR, that damaged messages are
 * refused with the expected error class, and what equality between records takes into account. The
 * tests build their input with history(), whose calls give separate objects with equal states, so
 * comparing by value can be told from sharing a pointer. The damage cases take a valid message,
 * spoil one spot in it and hand it to from_json.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "morvex/analysis/high_throughput/batch/batch_result.h"
#include "morvex/analysis/high_throughput/high_throughput_result.h"
#include "morvex/analysis/high_throughput/ko/ko_result.h"
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_result.h"
#include "platform/core/errors.h"

namespace {

using morvex::HighThroughputResult;
using morvex::KOResult;
using morvex::MorvexResult;
using morvex::MorvexResults;
using morvex::MultiStrainResult;
using nlohmann::json;

// Compares the stored bytes because == takes -0.0 and 0.0 as equal and would hide a lost sign.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Two states with the values that are easiest to lose on the way: a third,
// signed zeros of uptakes and secretions, a denormal, maps whose order is
// not sorted, and a regulatory bound pair.
std::shared_ptr<MorvexResults> history() {
    auto results = std::make_shared<MorvexResults>();
    for (int i = 0; i < 2; ++i) {
        MorvexResult s;
        auto fba = std::make_shared<morvex::FBAResult>();
        fba->atpm_ratio = 1.0 / 3.0;
        fba->optimal_growth_rate = 0.1 + i;
        fba->uptake_fluxes.insert_or_assign("EX_glc_e", i == 0 ? 0.0 : 7.25);
        fba->secretion_fluxes.insert_or_assign("EX_ac_e", -0.0);
        // The negative denormal closest to zero: flushing it to zero would leave -0.0, which
        // same_bits tells apart.
        fba->secretion_fluxes.insert_or_assign("EX_co2_e", -5e-324);
        fba->internal_fluxes.insert_or_assign("PGI", 1e300);
        fba->growth_status = "optimal";
        morvex::FBAResults fba_results;
        fba_results.insert_or_assign("E. coli", fba);
        s.set_fba_results(fba_results);
        morvex::RegulatoryResults rsa;
        rsa.insert_or_assign("b0001", std::array<double, 2>{-1000.0, 0.0});
        s.set_rsa_results(rsa);
        morvex::QuantityMap metabolites;
        metabolites.insert_or_assign("z_e", 0.1 * (i + 1));
        metabolites.insert_or_assign("a_e", 2.0 / 7.0);
        s.set_metabolite_concentration(metabolites);
        morvex::QuantityMap biomass;
        // Doubles near 0.05 lie about 6.9e-18 apart, so adding 1e-17 moves the second state's
        // biomass to the next double up. Rounding to 15 digits on the way would merge the two.
        biomass.insert_or_assign("E. coli", 0.05 + i * 1e-17);
        s.set_biomass_concentration(biomass);
        s.set_medium({"EX_glc_e", "EX_ac_e"});
        s.set_volume(1.0 - i * 0.1);
        s.set_ph(6.8 + i * 0.01);
        // The map's key is the time, so the states stand at 0 and 0.33.
        results->insert_or_assign(i * 0.33, s);
    }
    return results;
}

// The record's own equality would let a changed zero sign or pH through, so the loop repeats the
// comparison field by field on the bits.
TEST(HighThroughputResultMessage, AHistoryCrossesAsCborBitForBitAndInOrder) {
    const auto sent = history();
    const KOResult record(sent, "b1779");
    const auto bytes = json::to_cbor(record.to_json());
    const KOResult back = KOResult::from_json(json::from_cbor(bytes));
    EXPECT_EQ(back.gene_id(), "b1779");
    EXPECT_TRUE(back == record);
    const MorvexResults& got = back.morvex_results();
    // Stops the test on a mismatch, since the loop uses one index for both histories.
    ASSERT_EQ(got.times(), sent->times());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const MorvexResult a = sent->state(i);
        const MorvexResult b = got.state(i);
        // nlohmann::json sorts the members of an object by key, so z_e ahead of a_e holds only if
        // the message carries the order of the map in another way.
        EXPECT_EQ(b.metabolite_concentration().keys(), (std::vector<std::string>{"z_e", "a_e"}));
        for (const auto& [id, value] : a.metabolite_concentration())
            EXPECT_TRUE(same_bits(value, b.metabolite_concentration().at(id))) << id;
        EXPECT_TRUE(same_bits(a.biomass_concentration().at("E. coli"), b.biomass_concentration().at("E. coli")));
        EXPECT_TRUE(same_bits(a.volume(), b.volume()));
        EXPECT_TRUE(same_bits(a.ph(), b.ph()));  // not part of equality, so checked apart
        EXPECT_EQ(b.medium(), a.medium());
        EXPECT_EQ(b.rsa_results().at("b0001"), (std::array<double, 2>{-1000.0, 0.0}));
        const auto& fa = *a.fba_results().at("E. coli");
        const auto& fb = *b.fba_results().at("E. coli");
        EXPECT_TRUE(same_bits(fa.atpm_ratio, fb.atpm_ratio));
        EXPECT_TRUE(same_bits(fa.secretion_fluxes.at("EX_ac_e"), fb.secretion_fluxes.at("EX_ac_e")));  // -0.0
        EXPECT_TRUE(same_bits(fa.secretion_fluxes.at("EX_co2_e"), fb.secretion_fluxes.at("EX_co2_e")));
        EXPECT_TRUE(same_bits(fa.uptake_fluxes.at("EX_glc_e"), fb.uptake_fluxes.at("EX_glc_e")));
        // 1e300 is far beyond the range of a float, so a single-precision encoding would arrive as
        // infinity.
        EXPECT_EQ(fb.internal_fluxes.at("PGI"), 1e300);
        EXPECT_EQ(fb.growth_status, "optimal");
    }
}

TEST(HighThroughputResultMessage, AStrainRecordKeepsItsName) {
    const MultiStrainResult record(history(), "strain 7");
    const MultiStrainResult back = MultiStrainResult::from_json(json::from_cbor(json::to_cbor(record.to_json())));
    EXPECT_EQ(back.strain_name(), "strain 7");
    EXPECT_TRUE(back == record);
}

// One way to spoil a message, with the error class that must follow. The lambdas in the list
// capture nothing, which lets them convert to a plain function pointer.
struct DamagedCase {
    const char* label;
    void (*damage)(json&);
    bool key_error;  // else a type error
};

class DamagedRecord : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecord, IsRefusedNamingWhatIsWrong) {
    // Built anew for each case, so one damage never adds to another.
    json message = KOResult(history(), "g").to_json();
    GetParam().damage(message);
    if (GetParam().key_error)
        EXPECT_THROW(KOResult::from_json(message), platform::KeyError) << GetParam().label;
    else
        EXPECT_THROW(KOResult::from_json(message), platform::TypeError) << GetParam().label;
}

// What is missing decides the class: an absent history or medium is a key error, an absent gene id
// a type error. Lists that no longer match are type errors too: the extra time leaves three times
// for two states, and the erased value leaves one value for two metabolite ids.
INSTANTIATE_TEST_SUITE_P(
    Messages, DamagedRecord,
    ::testing::Values(
        DamagedCase{"no history", [](json& m) { m.erase("morvex_results"); }, true},
        DamagedCase{"no gene", [](json& m) { m.erase("gene_id"); }, false},
        DamagedCase{"a time too many", [](json& m) { m["morvex_results"]["times"].push_back(9.0); }, false},
        DamagedCase{"volume as text", [](json& m) { m["morvex_results"]["states"][0]["volume"] = "1"; }, false},
        DamagedCase{"no medium", [](json& m) { m["morvex_results"]["states"][1].erase("medium"); }, true},
        DamagedCase{"values short",
                    [](json& m) { m["morvex_results"]["states"][0]["metabolite_concentration"]["values"].erase(0); },
                    false}));

TEST(HighThroughputResultEquality, NeedsTheSameKindAndEqualFields) {
    const auto a = history();
    const auto same_values = history();  // another object, equal states
    auto other = history();
    MorvexResult changed = other->last();
    changed.set_volume(0.5);
    // Storing under the last time replaces that state instead of adding a third, so the volume,
    // 0.5 in place of 0.9, is the one difference.
    other->insert_or_assign(other->last_time(), changed);

    EXPECT_TRUE(KOResult(a, "g1") == KOResult(same_values, "g1"));
    EXPECT_FALSE(KOResult(a, "g1") == KOResult(a, "g2"));
    EXPECT_FALSE(KOResult(a, "g1") == KOResult(other, "g1"));
    // Equal fields, different kinds: never equal, from either side.
    EXPECT_FALSE(KOResult(a, "x") == MultiStrainResult(a, "x"));
    EXPECT_FALSE(MultiStrainResult(a, "x") == KOResult(a, "x"));
    EXPECT_FALSE(HighThroughputResult(a) == KOResult(a, "x"));
    EXPECT_FALSE(KOResult(a, "x") == HighThroughputResult(a));
    EXPECT_TRUE(HighThroughputResult(a) == HighThroughputResult(same_values));
    // The pH takes no part in a state's equality, so none in a record's.
    auto ph_only = history();
    MorvexResult ph = ph_only->last();
    ph.set_ph(3.0);
    // The last pH goes from 6.81 to 3.0 while the other fields stay as they were.
    ph_only->insert_or_assign(ph_only->last_time(), ph);
    EXPECT_TRUE(HighThroughputResult(a) == HighThroughputResult(ph_only));
}

// The first record gets a real history, so the null loader is the one ground for its refusal.
TEST(HighThroughputResultRecords, RefuseAMissingHistoryOrLoader) {
    // No loader is needed to see the refusal of a missing one.
    EXPECT_THROW(morvex::BatchResult(history(), "a.xlsx", nullptr), platform::TypeError);
    EXPECT_THROW(HighThroughputResult(nullptr), platform::TypeError);
}

}  // namespace
