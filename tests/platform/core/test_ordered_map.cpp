#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ordered_map.h"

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
        const auto model_position = [&](const std::string& key) {
            return static_cast<std::size_t>(
                std::find_if(model.begin(), model.end(), [&](const auto& item) { return item.first == key; }) -
                model.begin());
        };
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
                default:
                    EXPECT_EQ(m.insert_or_assign(key, value), at == model.size());
                    if (at == model.size()) model.emplace_back(key, value);
                    else model[at].second = value;
            }
            ASSERT_EQ(m.size(), model.size()) << "after step " << step;
            // One layout, one sequence of keys, whatever operations led there.
            const auto [seen, fresh] = layouts.try_emplace(m.layout(), m.keys());
            if (!fresh) {
                ASSERT_EQ(seen->second, m.keys()) << "layout reused after step " << step;
            }
            const std::string probe = "M_met_" + std::to_string(random() % (key_range + 3)) + "_e";
            const std::size_t expected = model_position(probe);
            ASSERT_EQ(m.position(probe), expected) << probe << " after step " << step;
            ASSERT_EQ(m.contains(probe), expected < model.size());
            if (expected < model.size()) {
                ASSERT_EQ(*m.find(probe), model[expected].second);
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
    constexpr int kThreads = 4, kMaps = 2000;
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

}  // namespace
