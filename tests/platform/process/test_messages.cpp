/*
 * Checks that messages come back from encoding and decoding with their fields intact, and that
 * damaged bytes end in a ProtocolError. Valid messages go through round_trip, which splits a frame
 * into its four leading length bytes and its body. The parameterised damaged bodies bypass
 * encode_message: they are json values written as CBOR, or bytes put together by repeated and
 * result_body, and reach decode_message with no length in front. The nesting tests cover both
 * sides of the depth limit of 256.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/process/messages.h"

namespace {

using nlohmann::json;
using platform::process::decode_message;
using platform::process::encode_message;
using platform::process::Message;
using platform::process::MessageKind;
using platform::process::ProtocolError;

Message round_trip(const Message& m) {
    const auto frame = encode_message(m);
    // The length counts the body without its own four bytes. A mismatch is recorded but does not
    // stop the test, so the decoding below still runs.
    EXPECT_EQ(platform::process::frame_length(frame.data()), frame.size() - 4);
    return decode_message(frame.data() + 4, frame.size() - 4);
}

class DoubleBits : public ::testing::TestWithParam<double> {};

TEST_P(DoubleBits, SurviveAResultMessageBitForBit) {
    Message m;
    m.kind = MessageKind::result;
    m.task_id = 7;
    m.payload = json{{"x", GetParam()}, {"list", json::array({GetParam(), 1.0})}};
    const Message back = round_trip(m);
    const double x = back.payload["x"].get<double>();
    const double y = back.payload["list"][0].get<double>();
    // Compares bytes because == would call -0.0 and 0.0 equal, and would fail for NaN even when
    // its bits survived.
    EXPECT_EQ(std::memcmp(&x, &GetParam(), sizeof x), 0);
    EXPECT_EQ(std::memcmp(&y, &GetParam(), sizeof y), 0);
}

// The values include both zeros, the smallest subnormal and normal doubles, infinity and NaN.
// 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold, so narrowing to float
// would show.
INSTANTIATE_TEST_SUITE_P(Values, DoubleBits,
                         ::testing::Values(0.1, 1.0 / 3.0, -0.0, 0.0, 1.5, 5e-324, 2.2250738585072014e-308,
                                           std::numeric_limits<double>::max(), -1e300,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN(), 123456789.123456789,
                                           16777217.0));

TEST(Messages, EveryKindKeepsItsFields) {
    Message task;
    task.kind = MessageKind::task;
    // Needs more than 32 bits, so an id cut to 32 bits would come back as 0.
    task.task_id = 1ull << 40;
    task.task_name = "run";
    task.payload = json{{"path", "/tmp/a b.xlsx"}, {"gene", "b0001"}};
    Message back = round_trip(task);
    EXPECT_EQ(back.kind, MessageKind::task);
    EXPECT_EQ(back.task_id, 1ull << 40);
    EXPECT_EQ(back.task_name, "run");
    EXPECT_EQ(back.payload, task.payload);

    Message failure;
    failure.kind = MessageKind::failure;
    failure.task_id = 3;
    // An empty failure text is still a valid one: decoding must accept it, not treat it as a
    // missing field.
    failure.failure = "";
    back = round_trip(failure);
    EXPECT_EQ(back.kind, MessageKind::failure);
    EXPECT_EQ(back.failure, "");
}

struct BadBody {
    const char* label;
    json body;
};

class DamagedMessage : public ::testing::TestWithParam<BadBody> {};

TEST_P(DamagedMessage, IsAProtocolError) {
    // The bytes are well-formed CBOR, so the error has to come from checking the fields, not from
    // parsing.
    const auto bytes = json::to_cbor(GetParam().body);
    EXPECT_THROW(decode_message(bytes.data(), bytes.size()), ProtocolError) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DamagedMessage,
    ::testing::Values(BadBody{"other version", {{"version", 2}, {"kind", "result"}, {"task_id", 1}, {"result", 1}}},
                      BadBody{"no version", {{"kind", "result"}, {"task_id", 1}, {"result", 1}}},
                      BadBody{"unknown kind", {{"version", 1}, {"kind", "code"}, {"task_id", 1}}},
                      BadBody{"negative id", {{"version", 1}, {"kind", "result"}, {"task_id", -1}, {"result", 1}}},
                      BadBody{"result missing", {{"version", 1}, {"kind", "result"}, {"task_id", 1}}},
                      BadBody{"failure not text", {{"version", 1}, {"kind", "failure"}, {"task_id", 1}, {"failure", 5}}},
                      BadBody{"task without name", {{"version", 1}, {"kind", "task"}, {"task_id", 1}, {"arguments", {}}}},
                      BadBody{"not a map", json::array({1, 2})}));

TEST(Messages, BytesThatAreNotCborAreAProtocolError) {
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff};
    EXPECT_THROW(decode_message(garbage, sizeof garbage), ProtocolError);
    Message m;
    m.kind = MessageKind::result;
    m.payload = json{{"a", "long enough text"}};
    auto frame = encode_message(m);
    // Starting 4 bytes in skips the length, so a size of frame.size() - 6 leaves off the last 2
    // bytes of the body.
    EXPECT_THROW(decode_message(frame.data() + 4, frame.size() - 6), ProtocolError);  // cut short
}

// A result message whose payload is `nested` (CBOR bytes) wrapped as the
// value of "result".
std::vector<std::uint8_t> result_body(const std::vector<std::uint8_t>& nested) {
    std::vector<std::uint8_t> body = json::to_cbor(json{{"version", 1}, {"kind", "result"}, {"task_id", 1}});
    // A CBOR map of fewer than 24 entries holds its count in the first byte: 0xa3 is three, 0xa4
    // four. The key and value appended below are the fourth entry, so `nested` must supply exactly
    // one value to keep the map well formed.
    body[0] = 0xa4;  // four entries instead of three
    const auto key = json::to_cbor("result");
    body.insert(body.end(), key.begin(), key.end());
    body.insert(body.end(), nested.begin(), nested.end());
    return body;
}

// Puts `last` after the repeated opening bytes as the innermost value: {0x81} three times and 0x01
// gives 81 81 81 01, which is [[[1]]]. Building bytes avoids making a deeply nested json value
// first.
std::vector<std::uint8_t> repeated(std::vector<std::uint8_t> unit, std::size_t times, std::uint8_t last) {
    std::vector<std::uint8_t> out;
    out.reserve(unit.size() * times + 1);
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    out.push_back(last);
    return out;
}

struct DeepBody {
    const char* label;
    std::vector<std::uint8_t> body;
};

class DeepMessage : public ::testing::TestWithParam<DeepBody> {};

// The decoder recurses per level; a megabyte of nesting must end as a
// damaged message, not as a stack overflow.
TEST_P(DeepMessage, IsAProtocolErrorNamingTheDepth) {
    const auto& body = GetParam().body;
    // EXPECT_THROW would not look at the text, and a ProtocolError for some other damage must not
    // pass as the depth check.
    try {
        decode_message(body.data(), body.size());
        ADD_FAILURE() << GetParam().label << " was decoded";
    } catch (const ProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find("nests deeper than 256 levels"), std::string::npos)
            << GetParam().label << ": " << e.what();
    }
}

// 0x9f opens an array that needs a closing 0xff, and none follows, so the depth must be noticed
// before the bytes run out. The map unit is one entry with key "k"; the tag unit is a tag number
// in two bytes, so tags count as levels too. In the last case the message map and 256 arrays make
// 257 levels.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DeepMessage,
    ::testing::Values(DeepBody{"a megabyte of one-item arrays", result_body(repeated({0x81}, 1 << 20, 0x01))},
                      DeepBody{"arrays as the whole body", repeated({0x81}, 1 << 20, 0x01)},
                      DeepBody{"indefinite arrays", result_body(repeated({0x9f}, 1 << 20, 0x01))},
                      DeepBody{"maps", result_body(repeated({0xa1, 0x61, 0x6b}, 300000, 0x01))},
                      DeepBody{"tags", result_body(repeated({0xd8, 0x20}, 300000, 0x01))},
                      DeepBody{"one level past the limit", result_body(repeated({0x81}, 256, 0x01))}));

TEST(Messages, NestingWithinTheLimitIsDecoded) {
    json payload = 1;
    // The message map, 250 arrays and the innermost small map reach 252 levels. The small maps
    // beside the nested arrays bring the containers to 501 in all, so a decoder that counted
    // containers without stepping back as they close would refuse this message.
    for (int i = 0; i < 250; ++i) payload = json::array({payload, json::object({{"k", "v"}})});
    Message m;
    m.kind = MessageKind::result;
    m.payload = payload;
    EXPECT_EQ(round_trip(m).payload, payload);
    // Indefinite containers and strings, which the encoder does not write.
    const auto body = result_body({0x9f, 0xbf, 0x61, 0x61, 0x7f, 0x61, 0x62, 0x61, 0x63, 0xff, 0xff, 0x02, 0xff});
    // 9f opens the array and bf the map, 61 61 is the key "a", and 7f opens a string sent in the
    // pieces "b" and "c". The three ff bytes close string, map and array in turn, with the 2
    // before the last.
    EXPECT_EQ(decode_message(body.data(), body.size()).payload, json::parse(R"([{"a": "bc"}, 2])"));
}

}  // namespace
