/*
 * Turns messages into length-prefixed CBOR frames and back, and moves whole frames over a blocking
 * descriptor. Encoding builds one JSON object, serialises it behind four reserved bytes and then
 * fills those with the body's length. Decoding works in stages: the raw bytes are measured for
 * nesting, then parsed, then checked field by field, so a Message comes back only when the fields
 * its kind needs are present. Reading and writing loop over partial transfers. No state is shared
 * between calls.
 */
#include "platform/process/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace platform::process {

namespace {

// These texts are part of the wire format: decode_message compares against the same three, so both
// must change together.
const char* kind_name(MessageKind kind) {
    switch (kind) {
    case MessageKind::task: return "task";
    case MessageKind::result: return "result";
    case MessageKind::failure: return "failure";
    }
    // Only a value outside the enumerators gets here; its empty text is refused by decode_message
    // as an unknown kind.
    return "";
}

// The reference points into `body` and is valid only while that object lives unchanged.
const nlohmann::json& field(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end()) throw ProtocolError(std::string("message without field '") + key + "'");
    return *it;
}

const std::string& text_field(const nlohmann::json& body, const char* key) {
    const auto& value = field(body, key);
    if (!value.is_string()) throw ProtocolError(std::string("message field '") + key + "' is not a text");
    return value.get_ref<const std::string&>();
}

// The deepest nesting of the CBOR items in `data`, walked without recursion
// and given up once it passes `limit`. Only the structure is followed
// (lengths, containers, tags, breaks); what is damaged otherwise is left
// to the decoder, so a cut-short body returns the depth reached so far.
std::size_t cbor_depth(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    // Per open container: items still expected, or SIZE_MAX for an
    // indefinite length that ends at a break byte.
    constexpr std::uint64_t indefinite = UINT64_MAX;
    // For the bytes 82 01 81 02, the array [1, [2]], `open` goes {2}, {1}, {1, 1}; the last item
    // then closes both levels, and the deepest size seen is 2.
    std::vector<std::uint64_t> open;
    std::size_t deepest = 0;
    std::size_t at = 0;
    // The low five bits hold the value itself below 24, or say that 1, 2, 4 or 8 big-endian bytes
    // follow (24 to 27). So 19 01 00 has info 25, takes two bytes and gives 256.
    auto argument = [&](std::uint8_t info, std::uint64_t& value) {
        if (info < 24) {
            value = info;
            return true;
        }
        if (info > 27) return false;
        const std::size_t bytes = std::size_t{1} << (info - 24);
        if (size - at < bytes) return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data[at++];
        return true;
    };
    // One item is done: close the containers it completes.
    auto done = [&] {
        while (!open.empty() && open.back() != indefinite && --open.back() == 0) open.pop_back();
    };
    while (at < size) {
        const std::uint8_t head = data[at++];
        const std::uint8_t major = head >> 5;
        const std::uint8_t info = head & 0x1f;
        // The break byte is valid only directly inside an indefinite container, which then counts
        // as one finished item of its own parent.
        if (head == 0xff) {
            if (open.empty() || open.back() != indefinite) return deepest;
            open.pop_back();
            done();
            continue;
        }
        std::uint64_t value = 0;
        // For integers and tags, info 31 has no meaning and falls through to argument(), which
        // refuses it.
        const bool indefinite_length = info == 31 && (major == 2 || major == 3 || major == 4 || major == 5);
        if (!indefinite_length && major != 7 && !argument(info, value)) return deepest;
        switch (major) {
            case 2:
            case 3:
                if (indefinite_length) {
                    open.push_back(indefinite);  // chunks until a break
                    break;
                }
                // Comparing with what is left, instead of adding `value` to `at`, keeps a huge
                // length from wrapping round to a position inside the body.
                if (size - at < value) return deepest;
                at += static_cast<std::size_t>(value);
                done();
                continue;
            case 4:
            case 5:
                if (indefinite_length) {
                    open.push_back(indefinite);
                    break;
                }
                // An empty container must not be pushed: done() decrements before it tests, so a 0
                // would wrap to the mark for an indefinite length.
                if (value == 0) {
                    done();
                    continue;
                }
                // A map holds two items per entry; a count past the body
                // is left to the decoder.
                if (major == 5 && value > UINT64_MAX / 2) return deepest;
                open.push_back(major == 5 ? 2 * value : value);
                break;
            case 6: open.push_back(1); break;  // a tag wraps the one item after it
            case 7:
                if (info >= 24 && info <= 27) {
                    const std::size_t bytes = std::size_t{1} << (info - 24);
                    if (size - at < bytes) return deepest;
                    at += bytes;
                }
                done();
                continue;
            default: done(); continue;  // integers
        }
        // Only the cases that opened a level break out of the switch to here; the others continue
        // the loop, as they cannot deepen it.
        deepest = std::max(deepest, open.size());
        if (deepest > limit) return deepest;
    }
    return deepest;
}

}  // namespace

std::vector<std::uint8_t> encode_message(const Message& message) {
    nlohmann::json body = {{"version", kMessageFormatVersion},
                           {"kind", kind_name(message.kind)},
                           {"task_id", message.task_id}};
    switch (message.kind) {
    case MessageKind::task:
        body["name"] = message.task_name;
        body["arguments"] = message.payload;
        break;
    case MessageKind::result: body["result"] = message.payload; break;
    case MessageKind::failure: body["failure"] = message.failure; break;
    }
    std::vector<std::uint8_t> frame(4);
    nlohmann::json::to_cbor(body, frame);
    const std::size_t size = frame.size() - 4;
    // Past this check the length is known to fit the four-byte prefix.
    if (size > kMaxFrameBytes) throw ProtocolError("message of " + std::to_string(size) + " bytes is too large");
    // Lowest byte first: a body of 300 bytes gets the prefix 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(size >> (8 * i));
    return frame;
}

std::uint32_t frame_length(const std::uint8_t* data) {
    std::uint32_t size = 0;
    // The cast comes before the shift because a byte promoted to int could be shifted into the
    // sign bit.
    for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return size;
}

Message decode_message(const std::uint8_t* data, std::size_t size) {
    // This has to precede from_cbor, which would otherwise already have recursed as deep as the
    // body nests.
    if (cbor_depth(data, size, kMaxMessageDepth) > kMaxMessageDepth)
        throw ProtocolError("message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels");
    // `true` demands that the body be used up to its last byte; `false` makes a parse error a
    // discarded value, reported below as a ProtocolError.
    nlohmann::json body = nlohmann::json::from_cbor(data, data + size, true, false);
    if (body.is_discarded()) throw ProtocolError("message is not valid CBOR");
    if (!body.is_object()) throw ProtocolError("message is not a map");
    const auto& version = field(body, "version");
    if (!version.is_number_integer() || version.get<int>() != kMessageFormatVersion)
        throw ProtocolError("message format version " + version.dump() + " is not " +
                            std::to_string(kMessageFormatVersion));
    const auto& id = field(body, "task_id");
    // Non-negative CBOR integers decode as unsigned, so negative numbers, fractions and texts are
    // all refused here.
    if (!id.is_number_unsigned()) throw ProtocolError("message field 'task_id' is not a count");
    Message message;
    message.task_id = id.get<std::uint64_t>();
    const std::string& kind = text_field(body, "kind");
    if (kind == "task") {
        message.kind = MessageKind::task;
        message.task_name = text_field(body, "name");
        message.payload = field(body, "arguments");
    } else if (kind == "result") {
        message.kind = MessageKind::result;
        message.payload = field(body, "result");
    } else if (kind == "failure") {
        message.kind = MessageKind::failure;
        message.failure = text_field(body, "failure");
    } else {
        throw ProtocolError("unknown message kind '" + kind + "'");
    }
    return message;
}

namespace {

// Reads exactly `size` bytes; false at end of file before the first byte.
bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A pipe may hand over fewer bytes than asked for, so reading goes on behind those already
        // stored.
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOError(std::string("pipe read failed: ") + std::strerror(errno));
        }
        if (n == 0) {
            if (done == 0) return false;
            throw ProtocolError("pipe closed inside a message");
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<Message> read_message(int fd) {
    std::uint8_t prefix[4];
    if (!read_exact(fd, prefix, 4)) return std::nullopt;
    const std::uint32_t size = frame_length(prefix);
    // Checked before the buffer is allocated, since a damaged prefix could ask for almost 4 GiB.
    if (size > kMaxFrameBytes) throw ProtocolError("message length " + std::to_string(size) + " is too large");
    std::vector<std::uint8_t> body(size);
    // End of file is an error here even before the first body byte, because the prefix has been
    // read. A length of 0 skips the read and fails in decode_message as invalid CBOR.
    if (size > 0 && !read_exact(fd, body.data(), size)) throw ProtocolError("pipe closed inside a message");
    return decode_message(body.data(), body.size());
}

void write_message(int fd, const Message& message) {
    // Encoding is complete before the first byte is written, so a message that cannot be encoded
    // leaves the pipe untouched.
    const auto frame = encode_message(message);
    std::size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOError(std::string("pipe write failed: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace platform::process
