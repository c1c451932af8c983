#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ordered_map.h"

// Allocation failure on demand: the allocation this many allocations on in
// the armed thread throws, once. Unarmed (-1) everywhere else, so the rest
// of this executable allocates as usual.
namespace {
thread_local long allocations_until_failure = -1;
}  // namespace

void* operator new(std::size_t size) {
    if (allocations_until_failure >= 0 && allocations_until_failure-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The pair above hands out malloc's memory, which free takes back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Map = platform::OrderedMap<std::string, int>;

std::vector<std::string> keys(const Map& m) { return m.keys(); }

TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndErase) {
    Map m;
    m.insert_or_assign("germination", 1);
    m.insert_or_assign("emergence", 2);
    m.insert_or_assign("flowering", 3);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"germination", "emergence", "flowering"}));

    // Replacing keeps the key's place.
    EXPECT_FALSE(m.insert_or_assign("germination", 10));
    EXPECT_EQ(keys(m), (std::vector<std::string>{"germination", "emergence", "flowering"}));
    EXPECT_EQ(m.at("germination"), 10);

    // Erasing closes the gap; re-inserting goes to the end.
    EXPECT_TRUE(m.erase("emergence"));
    EXPECT_EQ(keys(m), (std::vector<std::string>{"germination", "flowering"}));
    EXPECT_EQ(m.at("flowering"), 3);
    EXPECT_EQ(m.position("flowering"), 1u);
    m["emergence"] = 5;
    EXPECT_EQ(keys(m), (std::vector<std::string>{"germination", "flowering", "emergence"}));
    EXPECT_FALSE(m.erase("absent"));
}

TEST(OrderedMap, LookupAndErrors) {
    Map m{{"a", 1}, {"b", 2}};
    EXPECT_TRUE(m.contains("a"));
    EXPECT_EQ(m.find("c"), nullptr);
    EXPECT_THROW(m.at("c"), platform::KeyError);
    EXPECT_FALSE(m.try_insert("a", 9));
    EXPECT_EQ(m.at("a"), 1);
    EXPECT_EQ(m.position("c"), m.size());
    Map same{{"a", 1}, {"b", 2}};
    Map reordered{{"b", 2}, {"a", 1}};
    EXPECT_EQ(m, same);
    EXPECT_FALSE(m == reordered);
}

TEST(OrderedMap, IntegerKeys) {
    platform::OrderedMap<int, double> m;
    for (int age : {3, 1, 2}) m[age] = age * 0.5;
    EXPECT_EQ(m.keys(), (std::vector<int>{3, 1, 2}));
}

// A plain list of pairs searched in order is the model: every operation on
// maps small and large (past the size where the map starts hashing) must
// leave both with the same items in the same order and the same answers.
TEST(OrderedMap, AgreesWithAPlainListThroughRandomOperations) {
    std::mt19937 random(7);
    for (const int key_range : {6, 40, 400}) {
        Map m;
        std::vector<std::pair<std::string, int>> model;
        std::map<std::uint64_t, std::vector<std::string>> layouts;
        // One layout, one sequence of keys, whatever operations led there.
        const auto same_keys_as_its_layout_had = [&layouts](const Map& map) {
            const auto [seen, fresh] = layouts.try_emplace(map.layout(), map.keys());
            return fresh || seen->second == map.keys();
        };
        const auto model_position = [&](const std::string& key) {
            return static_cast<std::size_t>(
                std::find_if(model.begin(), model.end(), [&](const auto& item) { return item.first == key; }) -
                model.begin());
        };
        // A hint per key that may be probed, carried over every operation.
        std::vector<platform::PositionHint> hints(static_cast<std::size_t>(key_range) + 3);
        const Map other{{"M_met_0_e", -1}, {"R_other_1", -2}, {"R_other_2", -3}, {"R_other_3", -4}, {"R_other_4", -5},
                        {"R_other_5", -6}, {"R_other_6", -7}, {"R_other_7", -8}, {"R_other_8", -9}, {"R_other_9", -10}};
        for (int step = 0; step < 6000; ++step) {
            const std::string key = "M_met_" + std::to_string(random() % key_range) + "_e";
            const int value = static_cast<int>(random() % 1000);
            const std::size_t at = model_position(key);
            switch (random() % 10) {
                case 0: case 1:
                    EXPECT_EQ(m.erase(key), at < model.size());
                    if (at < model.size()) model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                case 2:
                    EXPECT_EQ(m.try_insert(key, value), at == model.size());
                    if (at == model.size()) model.emplace_back(key, value);
                    break;
                case 3:
                    if (random() % 50 == 0) {
                        m.clear();
                        model.clear();
                    }
                    break;
                case 4: {
                    // A copy answers alone, and the original after it.
                    const Map copy = m;
                    Map moved = Map(copy);
                    m = std::move(moved);
                    break;
                }
                case 5:
                    switch (random() % 4) {
                        case 0: {
                            // Copied over a map of other keys, and back over the original.
                            Map target = other;
                            target = m;
                            ASSERT_TRUE(same_keys_as_its_layout_had(target)) << "after step " << step;
                            m = other;
                            ASSERT_TRUE(same_keys_as_its_layout_had(m)) << "after step " << step;
                            m = target;
                            break;
                        }
                        case 1:
                            m.reserve(random() % (2 * static_cast<std::size_t>(key_range)));
                            break;
                        case 2: {
                            // A moved-from map is used again.
                            Map taken = std::move(m);
                            m.insert_or_assign("R_scratch", 1);
                            m = std::move(taken);
                            break;
                        }
                        default:
                            m[key] = value;
                            if (at == model.size()) model.emplace_back(key, value);
                            else model[at].second = value;
                    }
                    break;
                default:
                    EXPECT_EQ(m.insert_or_assign(key, value), at == model.size());
                    if (at == model.size()) model.emplace_back(key, value);
                    else model[at].second = value;
            }
            ASSERT_EQ(m.size(), model.size()) << "after step " << step;
            ASSERT_TRUE(same_keys_as_its_layout_had(m)) << "layout reused after step " << step;
            const std::size_t probed = random() % hints.size();
            const std::string probe = "M_met_" + std::to_string(probed) + "_e";
            const std::size_t expected = model_position(probe);
            ASSERT_EQ(m.position(probe), expected) << probe << " after step " << step;
            ASSERT_EQ(m.contains(probe), expected < model.size());
            const int* hinted = platform::find_hinted(m, probe, hints[probed]);
            if (expected < model.size()) {
                ASSERT_EQ(*m.find(probe), model[expected].second);
                ASSERT_NE(hinted, nullptr) << probe << " after step " << step;
                ASSERT_EQ(*hinted, model[expected].second) << probe << " after step " << step;
            } else {
                ASSERT_EQ(hinted, nullptr) << probe << " after step " << step;
            }
        }
        ASSERT_EQ(m.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(m.item_at(i), model[i]);
            EXPECT_EQ(m.position(model[i].first), i);
        }
    }
}

TEST(OrderedMap, ManyIntegerKeysInTheirOrder) {
    // Consecutive integers and multiples of a power of two: keys whose own
    // hash puts them side by side or on one slot.
    for (const int stride : {1, 1024}) {
        platform::OrderedMap<int, int> m;
        m.reserve(10);
        for (int i = 2999; i >= 0; --i) m[i * stride] = i;
        ASSERT_EQ(m.size(), 3000u);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(m.position(i * stride), static_cast<std::size_t>(2999 - i));
            ASSERT_EQ(m.at(i * stride), i);
        }
        EXPECT_FALSE(m.contains(3000 * stride));
        EXPECT_FALSE(m.contains(-stride));
    }
}

TEST(OrderedMap, ALayoutNamesTheKeysInTheirOrder) {
    Map m{{"a", 1}, {"b", 2}};
    const std::uint64_t first = m.layout();
    EXPECT_NE(first, 0u);
    Map copy = m;
    EXPECT_EQ(copy.layout(), first);
    copy.insert_or_assign("a", 5);  // a value, not a key
    copy.at("b") = 7;
    EXPECT_EQ(copy.layout(), first);
    copy["c"] = 3;
    EXPECT_NE(copy.layout(), first);
    Map built_alike{{"a", 1}, {"b", 2}};  // the same keys, built apart: may differ, never wrongly equal
    EXPECT_EQ(built_alike.keys(), m.keys());
    Map moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
    EXPECT_EQ(copy.layout(), 0u);
    EXPECT_EQ(moved.size(), 3u);
    moved.erase("c");
    EXPECT_NE(moved.layout(), first);  // the keys of `first` again, but not by copy
    moved.clear();
    EXPECT_EQ(moved.layout(), Map().layout());
}

TEST(OrderedMap, LayoutsDrawnOnThreadsAtOnceAreAllDistinct) {
    // More than a thread's block each: every thread draws a second one.
    constexpr int kThreads = 4, kMaps = static_cast<int>(platform::kTokenBlock) + 2000;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int k = 0; k < kMaps; ++k) drawn[static_cast<std::size_t>(t)].push_back(Map{{"x", k}}.layout());
        });
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (const auto& layouts : drawn) all.insert(layouts.begin(), layouts.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kMaps));
    EXPECT_EQ(all.count(0), 0u);
}

TEST(OrderedMap, AHintFindsItsKeyInCopiesReorderingsAndAbsence) {
    const Map start{{"glc", 1}, {"o2", 2}, {"co2", 3}};
    platform::PositionHint o2, absent;
    EXPECT_EQ(*platform::find_hinted(start, std::string("o2"), o2), 2);
    EXPECT_EQ(platform::find_hinted(start, std::string("ac"), absent), nullptr);
    Map copy = start;
    copy.at("o2") = 20;
    EXPECT_EQ(*platform::find_hinted(copy, std::string("o2"), o2), 20);
    EXPECT_EQ(platform::find_hinted(copy, std::string("ac"), absent), nullptr);
    copy["ac"] = 4;
    EXPECT_EQ(*platform::find_hinted(copy, std::string("ac"), absent), 4);
    const Map reordered{{"o2", 5}, {"glc", 6}};
    EXPECT_EQ(*platform::find_hinted(reordered, std::string("o2"), o2), 5);
    EXPECT_EQ(platform::find_hinted(reordered, std::string("ac"), absent), nullptr);
    EXPECT_EQ(platform::find_hinted(Map(), std::string("o2"), o2), nullptr);
    EXPECT_EQ(*platform::find_hinted(start, std::string("o2"), o2), 2);
}

// Every operation that changes a map, failing at each of its allocations in
// turn: the map that remains is whole (each key found where it stands), its
// layout names the keys it holds, and it takes keys and room again.
TEST(OrderedMap, AnAllocationFailingAnywhereLeavesAWholeMap) {
    const auto long_key = [](const std::string& prefix, int k) {
        return prefix + std::to_string(k) + "_with_a_name_past_the_short_string_room";
    };
    const auto filled = [&](const std::string& prefix, int count) {
        Map m;
        for (int k = 0; k < count; ++k) m.insert_or_assign(prefix.size() > 2 ? long_key(prefix, k) : prefix + std::to_string(k), k);
        return m;
    };
    const Map source = filled("M_source_", 20);
    struct Case {
        std::string name;
        Map start;
        std::function<void(Map&)> change;
    };
    const std::vector<Case> cases = {
        {"the key that starts the index", filled("M_start_", 8), [&](Map& m) { m["M_new_key_with_a_long_name_0000000"] = 1; }},
        {"a key past half the slots", filled("M_start_", 32), [&](Map& m) { m["M_new_key_with_a_long_name_0000000"] = 1; }},
        {"an erase that rebuilds the index", filled("M_start_", 20), [&](Map& m) { m.erase(long_key("M_start_", 3)); }},
        {"room for many keys", filled("M_start_", 12), [&](Map& m) { m.reserve(500); }},
        // Room for all of them: the copy goes into the map's own strings.
        {"a copy over a map of short keys", filled("k", 30), [&](Map& m) { m = source; }},
        {"a copy over a small map", filled("k", 3), [&](Map& m) { m = source; }},
        {"a copy made apart and moved in", filled("k", 30), [&](Map& m) { m = Map(source); }},
    };
    for (const Case& c : cases) {
        for (long fail_at = 0;; ++fail_at) {
            SCOPED_TRACE(c.name + ", allocation " + std::to_string(fail_at));
            Map m = c.start;
            bool failed = false;
            allocations_until_failure = fail_at;
            try {
                c.change(m);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            allocations_until_failure = -1;
            const std::vector<std::string> held = m.keys();
            for (std::size_t i = 0; i < m.size(); ++i) ASSERT_EQ(m.position(held[i]), i) << held[i];
            if (m.layout() == 0) {
                EXPECT_TRUE(m.empty());
            }
            if (m.layout() == c.start.layout()) {
                EXPECT_EQ(held, c.start.keys());
            }
            if (m.layout() == source.layout()) {
                EXPECT_EQ(held, source.keys());
            }
            // Room for fewer keys than it holds, then more keys.
            m.reserve(10);
            for (int k = 0; k < 40; ++k) m.insert_or_assign("M_after_" + std::to_string(k), k);
            for (std::size_t i = 0; i < m.size(); ++i) ASSERT_EQ(m.position(m.item_at(i).first), i);
            if (!failed) break;
        }
    }
}

}  // namespace
