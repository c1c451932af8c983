/*
 * Pins how decode_json_list turns a JSON array of texts into a vector of UTF-8 strings, with
 * ValueError for malformed text and TypeError for valid JSON of another shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/config/json_list.h"
#include "platform/core/errors.h"

using morvex::decode_json_list;

TEST(JsonList, DecodesArraysOfTexts) {
    EXPECT_EQ(decode_json_list(R"j(["Feed", "t_start (h)"])j"), (std::vector<std::string>{"Feed", "t_start (h)"}));
    EXPECT_EQ(decode_json_list(" [ ] "), std::vector<std::string>{});
    EXPECT_EQ(decode_json_list(R"j(["a\"b\\c\/d\n", "Num\u00e9ro", "\ud83d\ude00"])j"),
              (std::vector<std::string>{"a\"b\\c/d\n", "Num\xC3\xA9ro", "\xF0\x9F\x98\x80"}));
    EXPECT_EQ(decode_json_list("[\"Numéro de souche\"]"), std::vector<std::string>{"Numéro de souche"});
}

TEST(JsonList, TextThatIsNotJsonIsAValueErrorAndOtherJsonATypeError) {
    // The broken object is listed here because syntax decides first: it fails as malformed before
    // its being an object counts.
    for (const std::string text : {"", "Feed, t_start", "[\"a\",]", "[\"a\" \"b\"]", "[\"open", "[\"a\"] x", "['a']",
                                   "[01]", "[\"tab\there\"]", "{\"a\" 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode_json_list(text), platform::ValueError);
    }
    for (const std::string text : {"\"Feed\"", "[1, 2]", "{\"a\": [\"b\"]}", "[[\"a\"]]", "null", "[\"a\", true]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode_json_list(text), platform::TypeError);
    }
}

TEST(JsonList, AnEscapeAfterALoneHighSurrogateIsKept) {
    const auto items = decode_json_list(R"j(["\ud83d\u0041b"])j");
    ASSERT_EQ(items.size(), 1u);
    // Only the ending is checked, which leaves open what stands for the lone surrogate.
    EXPECT_TRUE(items[0].ends_with("Ab")) << items[0];
    // A second high surrogate still pairs with the low one after it.
    EXPECT_TRUE(decode_json_list(R"j(["\ud83d\ud83d\ude00"])j")[0].ends_with("\xF0\x9F\x98\x80"));
}
