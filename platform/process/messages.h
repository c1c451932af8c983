#pragma once
// The messages between a pool and its workers: a fixed schema with a format
// version, each message CBOR-encoded and framed by its length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/errors.h"

namespace platform::process {

// Raised for a message that does not follow the schema or cannot be decoded.
TORVALIN_ERROR_KIND(ProtocolError, Error);

inline constexpr int kMessageFormatVersion = 1;
// Larger frames are taken as damage, not as a message.
inline constexpr std::uint32_t kMaxFrameBytes = 1u << 30;
// Deeper nesting of arrays, maps and tags is taken as damage too: the
// decoder recurses once per level and would run out of stack.
inline constexpr std::size_t kMaxMessageDepth = 256;

enum class MessageKind { task, result, failure };

struct Message {
    MessageKind kind = MessageKind::task;
    std::uint64_t task_id = 0;
    std::string task_name;       // task only
    nlohmann::json payload;      // task arguments, or the result
    std::string failure;         // failure only
};

// The frame of one message: 4-byte little-endian length, then CBOR.
std::vector<std::uint8_t> encode_message(const Message& message);
// Decodes the CBOR body of one frame (without its length prefix). A body
// that is not CBOR, nests deeper than kMaxMessageDepth or breaks the
// schema raises a ProtocolError.
Message decode_message(const std::uint8_t* data, std::size_t size);

// Length of the frame body whose prefix starts at `data` (4 bytes).
std::uint32_t frame_length(const std::uint8_t* data);

// Blocking frame I/O on a file descriptor, for the worker side.
// read_frame returns nothing at a clean end of file before a frame starts.
std::optional<Message> read_message(int fd);
void write_message(int fd, const Message& message);

}  // namespace platform::process
