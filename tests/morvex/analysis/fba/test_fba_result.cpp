/*
 * Pins down what a flux record compares, hashes and prints, and how its position-based flux maps
 * store their values. Such a map pairs a layout of ids, which several maps can share, with one
 * value per position; a new key gives the map a layout of its own. Compacting drops the +0 values
 * to save memory while reads stay identical to the bit, and writing makes the map whole again. The
 * tests therefore compare each compact map with a whole twin, and use const access wherever a read
 * must not expand it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/fba/fba_result.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

using morvex::FBAResult;

// The write to one record must show neither in the other nor in a record built afterwards, so the
// empty maps of a default record are not shared state.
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
    // The values stand in the order ratio, growth rate, uptakes, secretions, internal fluxes,
    // status.
    const FBAResult base{1.0, 0.5, {{"EX_a", 1.0}, {"EX_b", 2.0}}, {{"EX_c", -1.0}}, {{"R1", 3.0}}, "optimal"};
    struct Case {
        std::string name;
        FBAResult other;
        bool equal;
    };
    // A key counts even when its flux is zero: EX_d at -0.0 makes a record differ from the base,
    // which has no EX_d at all. Internal fluxes and status do not count, so records that differ
    // only there are equal.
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
        // Checked from both sides, because a comparison that walked only one map's keys could miss
        // an extra key in the other.
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
        // Equal records hash alike, whatever their order and internal fluxes.
        if (c.equal) {
            EXPECT_EQ(hash_value(base), hash_value(c.other));
        }
    }
    // 0.0 and -0.0 compare equal but have different bits. A hash taken straight from the bits
    // would break the rule that equal records hash alike, so the two zeros must be hashed as one.
    FBAResult zero = base, negative_zero = base;
    zero.secretion_fluxes.insert_or_assign("EX_d", 0.0);
    negative_zero.secretion_fluxes.insert_or_assign("EX_d", -0.0);
    EXPECT_EQ(zero, negative_zero);
    EXPECT_EQ(hash_value(zero), hash_value(negative_zero));
}

TEST(FBAResult, TheTextFormLeavesTheInternalFluxesOut) {
    // The status "optimal" does not appear in the expected text either; what is printed are the
    // four fields that equality compares.
    const FBAResult r{1.0, 0.5, {{"EX_a", 1.0}}, {{"EX_c", -2.5}}, {{"R1", 3.0}}, "optimal"};
    EXPECT_EQ(r.text(),
              "FBAResult(atpm_ratio=1.0, optimal_growth_rate=0.5, uptake_fluxes={'EX_a': 1.0}, secretion_fluxes={'EX_c': "
              "-2.5})");
}

TEST(PositionalFluxMap, MapsSharingALayoutKeepTheirOwnValuesAndANewKeyLeavesTheOthersAlone) {
    // The layout is filled first and then handed out as pointer to const, so maps that share it
    // cannot add keys to it.
    auto shared = std::make_shared<morvex::FluxLayout>();
    for (const char* id : {"PGI", "PFK", "FBA"}) shared->add(id);
    const std::shared_ptr<const morvex::FluxLayout> layout = shared;
    morvex::PositionalFluxMap a(layout), b(layout);
    EXPECT_EQ(a.keys(), (std::vector<std::string>{"PGI", "PFK", "FBA"}));
    // A map made from a layout has all its keys from the start, each with the value 0.0.
    EXPECT_EQ(a.at("PFK"), 0.0);
    // Values are addressed by position in the layout, so index 1 is PFK.
    a.values()[1] = 2.5;
    b.insert_or_assign("FBA", -1.0);
    EXPECT_EQ(a.at("PFK"), 2.5);
    EXPECT_EQ(b.at("PFK"), 0.0);
    EXPECT_EQ(a.at("FBA"), 0.0);
    EXPECT_EQ(b.layout(), layout);  // a known key keeps the shared keys

    // A new key gives the map keys of its own: the layout and the other map
    // keep theirs.
    EXPECT_TRUE(b.insert_or_assign("TPI", 4.0));
    // Adding TPI to the shared layout would have given the other map a key without a value, so the
    // growing map moves to a layout of its own.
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

namespace {

// Compares doubles by representation, since == treats 0.0 and -0.0 as the same and a NaN as
// different from itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The id at position k is "R" followed by k, which lets the tests work out an id from a position
// and back.
std::shared_ptr<const morvex::FluxLayout> layout_of(std::size_t count) {
    auto layout = std::make_shared<morvex::FluxLayout>();
    for (std::size_t k = 0; k < count; ++k) layout->add("R" + std::to_string(k));
    return layout;
}

// Builds an uncompacted map by replacing its whole value vector. The vector must hold exactly one
// value per layout key, in layout order.
morvex::PositionalFluxMap whole(const std::shared_ptr<const morvex::FluxLayout>& layout, std::vector<double> values) {
    morvex::PositionalFluxMap map(layout);
    map.values() = std::move(values);
    return map;
}

}  // namespace

// A compact map leaves its +0 values out and reads as the whole map did:
// the same keys in the same order, every value to the bit (a -0 stays -0).
TEST(PositionalFluxMap, ACompactMapReadsAsTheWholeOneToTheBit) {
    const double nan = std::nan("");
    struct Case {
        std::string name;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"mostly zeros", {0, 0, 2.5, 0, 0, 0, 0, -1, 0, 0}},
        {"a negative zero", {-0.0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
        {"the first and the last", {1, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"one in the middle", {0, 0, 0, 0, 7, 0, 0, 0, 0, 0}},
        {"all zeros", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"not a number", {0, 0, 0, nan, 0, 0, 0, 0, 0, 0}},
        {"no zero", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    const auto layout = layout_of(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const morvex::PositionalFluxMap full = whole(layout, c.values);
        morvex::PositionalFluxMap compact = full;
        compact.compact();
        std::size_t kept = 0;
        // Only +0 may be left out, so -0 and NaN count as kept. The size limit below is 9 bytes
        // per kept value plus 8: two kept values allow 2 * 9 + 8 = 26 bytes, none allow 0, and ten
        // are held to the 80 bytes of the whole map.
        for (double v : c.values) kept += !(v == 0.0 && !std::signbit(v));
        // A map costs about its values other than +0 (a bit per key beside
        // them), and never more than whole.
        EXPECT_LE(compact.stored_bytes(), std::min(kept ? kept * (sizeof(double) + 1) + 8 : 0, 10 * sizeof(double)));

        EXPECT_EQ(compact.size(), 10u);
        EXPECT_FALSE(compact.empty());
        EXPECT_EQ(compact.keys(), full.keys());
        EXPECT_EQ(compact.layout(), layout);
        std::vector<std::string> ids;
        std::vector<std::uint64_t> walked;
        for (const auto& [id, flux] : compact) {
            ids.push_back(id);
            walked.push_back(bits(flux));
        }
        std::vector<std::uint64_t> expected;
        for (double v : c.values) expected.push_back(bits(v));
        EXPECT_EQ(ids, full.keys());
        EXPECT_EQ(walked, expected);
        std::vector<std::uint64_t> visited;
        std::vector<std::size_t> positions;
        // The visitor receives position and value for every key, the left-out zeros included.
        // Returning true asks for the next one, and visit() itself returns true only when it was
        // not stopped.
        EXPECT_TRUE(compact.visit([&](std::size_t k, double v) {
            positions.push_back(k);
            visited.push_back(bits(v));
            return true;
        }));
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(positions, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // A visit stops at the first position it is told to, zero or not.
        for (std::size_t stop : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
            // The position that stops the walk has itself been visited, so stopping at 4 means 5
            // calls, for positions 0 to 4.
            std::size_t seen = 0;
            EXPECT_FALSE(compact.visit([&](std::size_t k, double) {
                ++seen;
                return k != stop;
            })) << stop;
            EXPECT_EQ(seen, stop + 1) << stop;
        }
        for (std::size_t k = 0; k < 10; ++k) {
            const std::string id = "R" + std::to_string(k);
            // The const overloads are chosen on purpose: the non-const at() hands out a writable
            // reference and makes the map whole, which would end the compact state under test.
            ASSERT_TRUE(std::as_const(compact).find(id)) << id;
            EXPECT_EQ(bits(*std::as_const(compact).find(id)), expected[k]) << id;
            EXPECT_EQ(bits(std::as_const(compact).at(id)), expected[k]) << id;
            EXPECT_TRUE(compact.contains(id)) << id;
        }
        EXPECT_FALSE(compact.contains("R10"));
        EXPECT_EQ(std::as_const(compact).find("R10"), nullptr);
        EXPECT_THROW(std::as_const(compact).at("R10"), platform::KeyError);
        const morvex::FluxMap as_map = compact;
        ASSERT_EQ(as_map.size(), 10u);
        for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(bits(as_map.item_at(k).second), expected[k]) << k;

        // Equal as the whole map is, either way round; one value apart is not.
        const bool comparable = !std::isnan(c.values[3]);
        // The NaN case has its NaN at position 3. As NaN is unequal to itself, that map equals
        // nothing, not even itself, whether compact or whole.
        EXPECT_EQ(compact == full, comparable);
        EXPECT_EQ(full == compact, comparable);
        EXPECT_EQ(compact == compact, comparable);
        // Adding 1.0 alters the value at both ends and in the middle. Where it was +0, the second
        // comparison sets a left-out position against a stored one between two compact maps.
        for (std::size_t k : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
            morvex::PositionalFluxMap other = full;
            other.values()[k] = c.values[k] + 1.0;
            EXPECT_FALSE(compact == other) << k;
            EXPECT_FALSE(other == compact) << k;
            other.compact();
            EXPECT_FALSE(compact == other) << k;
        }
    }
}

// A step's result is compacted whatever its layout: one of keys of its own
// reads the same way.
TEST(PositionalFluxMap, AMapOfItsOwnKeysCompactsAlike) {
    // Built from pairs, so no layout is handed in. One value out of six is not zero, which leaves
    // enough to drop for the map to become compact.
    morvex::PositionalFluxMap map{{"A", 0.0}, {"B", 0.0}, {"C", 0.0}, {"D", -2.0}, {"E", 0.0}, {"F", 0.0}};
    const morvex::PositionalFluxMap full = map;
    map.compact();
    EXPECT_TRUE(map.is_compact());
    EXPECT_EQ(map, full);
    EXPECT_EQ(std::as_const(map).at("D"), -2.0);
    EXPECT_EQ(std::as_const(map).at("F"), 0.0);
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

// Writing makes a compact map whole again, with its values where they were;
// a copy is a map of its own.
TEST(PositionalFluxMap, WritingToACompactMapMakesItWholeFirst) {
    const auto layout = layout_of(10);
    // The last value is -0.0, so expanding the map has to bring back its sign and not fill the
    // position with +0.
    const std::vector<double> values{0, 0, 2.5, 0, 0, 0, 0, -1, 0, -0.0};
    morvex::PositionalFluxMap compact = whole(layout, values);
    compact.compact();
    ASSERT_TRUE(compact.is_compact());

    morvex::PositionalFluxMap written = compact;
    EXPECT_TRUE(written.is_compact());
    // The map cannot know whether the returned reference will be written to, so asking for it is
    // what expands the map.
    written.at("R4") = 9.0;
    EXPECT_FALSE(written.is_compact());
    EXPECT_EQ(std::as_const(written).at("R4"), 9.0);
    EXPECT_EQ(std::as_const(compact).at("R4"), 0.0);  // the copy's write is its own
    EXPECT_EQ(std::as_const(written).at("R2"), 2.5);
    EXPECT_TRUE(std::signbit(std::as_const(written).at("R9")));

    morvex::PositionalFluxMap by_values = compact;
    // values() gives direct access to one double per key, so a compact map must first rebuild the
    // full vector. The dropped zeros reappear at their positions.
    std::vector<double>& all = by_values.values();
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(bits(all[k]), bits(values[k])) << k;
    all[0] = 4.0;
    EXPECT_EQ(std::as_const(by_values).at("R0"), 4.0);

    morvex::PositionalFluxMap assigned = compact;
    // The result is false because R7 is already a key; its value is replaced and the shared layout
    // stays in use.
    EXPECT_FALSE(assigned.insert_or_assign("R7", 3.0));
    EXPECT_EQ(std::as_const(assigned).at("R7"), 3.0);
    EXPECT_EQ(std::as_const(assigned).at("R2"), 2.5);
    EXPECT_EQ(assigned.layout(), layout);

    morvex::PositionalFluxMap grown = compact;
    // A new key needs both changes: the values are expanded and the layout is copied before S is
    // added, so the shared layout still has its 10 ids.
    EXPECT_TRUE(grown.insert_or_assign("S", 1.0));
    EXPECT_EQ(grown.size(), 11u);
    EXPECT_EQ(layout->ids.size(), 10u);
    EXPECT_EQ(std::as_const(grown).at("R7"), -1.0);
    EXPECT_EQ(std::as_const(grown).at("S"), 1.0);

    morvex::PositionalFluxMap cleared = compact;
    // Clearing also ends the compact state of this map, while the one it was copied from keeps its
    // values.
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_FALSE(cleared.is_compact());
    EXPECT_TRUE(compact.is_compact());
    EXPECT_EQ(std::as_const(compact).at("R2"), 2.5);
}

// Many distinct values take two-byte codes; a flux that many reactions
// carry is held once.
TEST(PositionalFluxMap, ALargeCompactMapReadsEveryValueBackWhateverItsDistinctValues) {
    struct Case {
        std::string name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        double (*value)(std::size_t);
        std::size_t most_bytes;
    };
    // The limits follow from 3000 keys at one bit each, 375 bytes. In the first case 2000 values
    // are not +0 and each may take 8 bytes plus a two-byte code, 20383 in all against 24000 whole.
    // In the second, 1500 one-byte codes share a single value. In the third, 750 codes share the
    // three values -6, -2 and 2.
    const std::vector<Case> cases = {
        {"thousands of distinct values", [](std::size_t k) { return k % 3 == 0 ? 0.0 : k % 7 == 0 ? -0.0 : 0.001 * k; },
         2000 * (8 + 2) + 3000 / 8 + 8},
        {"one flux through half the reactions", [](std::size_t k) { return k % 2 ? 1.5 : 0.0; }, 1500 + 3000 / 8 + 16},
        {"a few distinct fluxes", [](std::size_t k) { return k % 4 == 0 ? static_cast<double>(k % 12) - 6.0 : 0.0; },
         750 + 3000 / 8 + 64},
    };
    const auto layout = layout_of(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(3000);
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = c.value(k);
        const morvex::PositionalFluxMap full = whole(layout, values);
        morvex::PositionalFluxMap compact = full;
        compact.compact();
        ASSERT_TRUE(compact.is_compact());
        EXPECT_LE(compact.stored_bytes(), c.most_bytes);
        EXPECT_EQ(compact, full);
        std::size_t k = 0;
        for (const auto& [id, flux] : compact) {
            ASSERT_EQ(bits(flux), bits(values[k])) << id;
            ++k;
        }
        // The loop would also pass if iteration ended early, so the number of entries is checked
        // separately.
        EXPECT_EQ(k, 3000u);
        // Besides the ends, the probes take positions 63 and 64, either side of a 64-key boundary,
        // where a lookup that counts bits word by word is easily off by one.
        for (std::size_t probe : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{2999}}) {
            const std::string id = "R" + std::to_string(probe);
            EXPECT_EQ(bits(std::as_const(compact).at(id)), bits(values[probe])) << id;
        }
        EXPECT_TRUE(compact.visit([&](std::size_t at, double v) { return bits(v) == bits(values[at]); }));
        morvex::PositionalFluxMap back = compact;
        // Expanding the copy must restore the full vector. This == would accept 0.0 for -0.0; the
        // bitwise loop above has already told them apart.
        EXPECT_EQ(back.values(), values);
    }
}

// A map moved from is empty and takes keys again, compact or not; the map
// moved to reads as the one it came from.
TEST(PositionalFluxMap, AMapMovedFromIsEmptyAndTheOneMovedToReadsAsItDid) {
    const auto layout = layout_of(10);
    const std::vector<double> values{0, 0, 2.5, 0, 0, 0, 0, -1, 0, -0.0};
    struct Case {
        std::string name;
        bool compact;
        bool assigned;
    };
    const std::vector<Case> cases = {
        {"whole, moved into a new map", false, false},
        {"whole, moved over a filled map", false, true},
        {"compact, moved into a new map", true, false},
        {"compact, moved over a filled map", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::PositionalFluxMap from = whole(layout, values);
        if (c.compact) from.compact();
        ASSERT_EQ(from.is_compact(), c.compact);
        // The copy is taken before the move, because afterwards the source holds nothing to
        // compare with.
        const morvex::PositionalFluxMap original = from;
        // The target starts with a key of its own, so a move that kept any part of its old layout
        // or values would show.
        morvex::PositionalFluxMap to{{"X", 1.0}};
        // The first branch tests move assignment alone. The other goes through the move
        // constructor first and then assigns the temporary, so both operations must carry the
        // compact state along.
        if (c.assigned) to = std::move(from);
        else to = morvex::PositionalFluxMap(std::move(from));

        EXPECT_EQ(to.is_compact(), c.compact);
        EXPECT_EQ(to, original);
        EXPECT_EQ(to.layout(), layout);
        EXPECT_EQ(bits(std::as_const(to).at("R9")), bits(-0.0));

        EXPECT_EQ(from.size(), 0u);  // NOLINT(bugprone-use-after-move): what is left is the point
        EXPECT_TRUE(from.empty());
        EXPECT_FALSE(from.is_compact());
        EXPECT_EQ(from.begin(), from.end());
        EXPECT_FALSE(from.contains("R2"));
        // The visitor would stop at once if it were called, so a result of true shows that no
        // position is left to visit.
        EXPECT_TRUE(from.visit([](std::size_t, double) { return false; }));
        // The result is true although R2 was a key before the move: the moved-from map has let go
        // of the old layout and starts again with keys of its own.
        EXPECT_TRUE(from.insert_or_assign("R2", 4.0));
        EXPECT_EQ(from.keys(), std::vector<std::string>{"R2"});
        EXPECT_EQ(std::as_const(from).at("R2"), 4.0);
    }
}
