#include <gtest/gtest.h>

#include <string>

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

}  // namespace
