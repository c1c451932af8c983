#pragma once
// Small file helpers shared by the readers and writers.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// The most a reader takes from one file unless it names a limit of its own.
inline constexpr std::uint64_t kDefaultMaxFileBytes = 1ull << 30;

// Whole file as bytes. Only a regular file is read, and at most `max_bytes`
// of it: a device, FIFO or socket is refused before a byte is read (so
// neither /dev/zero nor a FIFO without a writer can hold the reader), as is
// a file larger than the limit. FileNotFoundError when it does not exist,
// IOError for a folder, for anything else that is not a regular file, for a
// file past the limit and when it cannot be read; each names the path.
std::string read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultMaxFileBytes);

// A path beside `target` that no other file has, for writing a file whole
// before renaming it over the target.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Writes `contents` to a temporary sibling and renames it over `path`;
// on failure the temporary file is removed and `path` is untouched.
void write_file_atomically(const std::filesystem::path& path, const std::string& contents);

}  // namespace platform
