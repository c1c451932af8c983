#pragma once
// Small file helpers shared by the readers and writers.

#include <filesystem>
#include <string>

namespace platform {

// Whole file as bytes; FileNotFoundError when it does not exist,
// IOError when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A path beside `target` that no other file has, for writing a file whole
// before renaming it over the target.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Writes `contents` to a temporary sibling and renames it over `path`;
// on failure the temporary file is removed and `path` is untouched.
void write_file_atomically(const std::filesystem::path& path, const std::string& contents);

}  // namespace platform
