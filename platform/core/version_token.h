#pragma once
// Tokens that name one version of something (the keys of a map, the
// reactions of a model), so that a loop can tell "the same as last time"
// by one comparison: copies share a token, every change draws a fresh one.

#include <atomic>
#include <cstdint>
#include <utility>

namespace platform {

// Tokens are handed to each thread in blocks of this many from one shared
// count, which costs one atomic step per block.
inline constexpr std::uint64_t kTokenBlock = std::uint64_t{1} << 16;

// The first token of a block no thread has had. The count is of 64 bits: it
// runs out neither with the tokens a thread draws nor with the threads a
// process starts, as a fixed range per thread would.
inline std::uint64_t claim_token_block() noexcept {
    static std::atomic<std::uint64_t> claimed{0};
    return claimed.fetch_add(kTokenBlock, std::memory_order_relaxed) + 1;  // 0 is every empty thing's
}

// A token nothing else has had.
inline std::uint64_t fresh_token() noexcept {
    thread_local std::uint64_t next = 0, end = 0;
    if (next == end) {
        next = claim_token_block();
        end = next + kTokenBlock;
    }
    return next++;
}

// A token as a member: copied with its owner, left 0 in what is moved from
// (which is empty then).
class VersionToken {
public:
    VersionToken() = default;
    VersionToken(const VersionToken&) = default;
    VersionToken& operator=(const VersionToken&) = default;
    VersionToken(VersionToken&& other) noexcept : value_(std::exchange(other.value_, 0)) {}
    VersionToken& operator=(VersionToken&& other) noexcept {
        const std::uint64_t value = std::exchange(other.value_, 0);
        value_ = value;
        return *this;
    }

    void renew() noexcept { value_ = fresh_token(); }
    // Back to 0, as something empty.
    void reset() noexcept { value_ = 0; }
    std::uint64_t value() const noexcept { return value_; }

private:
    std::uint64_t value_ = 0;
};

}  // namespace platform
