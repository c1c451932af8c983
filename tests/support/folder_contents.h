#pragma once
// Shared by the tests of writers that must change nothing on failure: what
// a folder holds, compared before and after.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>

namespace test_support {

// Every file and link below `folder` (links not followed): its bytes, or
// where the link points. Nothing for a folder that is not there.
inline std::map<std::string, std::string> files_and_links_below(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(folder))) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (entry.is_symlink()) {
            out[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// Every entry below `folder` by its path relative to it, links not
// followed: a file's bytes ("<large>" past `largest` bytes), "<folder>" or
// "<link>".
inline std::map<std::string, std::string> entries_below(
    const std::filesystem::path& folder, std::uintmax_t largest = std::numeric_limits<std::uintmax_t>::max()) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[name] = "<link>";
        } else if (entry.is_directory()) {
            entries[name] = "<folder>";
        } else if (entry.file_size() > largest) {
            entries[name] = "<large>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return entries;
}

}  // namespace test_support
