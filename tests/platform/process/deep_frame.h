#pragma once
// Shared by the worker tests: a frame whose body nests a megabyte of
// one-item arrays, far past what the decoder takes, and its writing.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace process_test {

inline std::vector<unsigned char> deep_frame() {
    const std::uint32_t size = 1u << 20;
    std::vector<unsigned char> frame(4 + size, 0x81);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<unsigned char>(size >> (8 * i));
    frame.back() = 0x01;
    return frame;
}

// Writes `bytes` to `fd` whole, or up to where the reader stops.
inline void write_all(int fd, const std::vector<unsigned char>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace process_test
