/*
 * Both helpers open the archive with minizip, copy what they need out of it and close it before
 * returning; a file that cannot be opened gives an empty result and no error, which looks the same
 * as an archive without entries or an empty entry.
 */
#pragma once
// Reading a zip archive back in the results tests: its entry names in
// archive order and one entry's bytes.

#include <unzip.h>

#include <string>
#include <vector>

namespace results_test {

inline std::vector<std::string> archive_entries(const std::string& path) {
    std::vector<std::string> names;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return names;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

inline std::string archive_entry(const std::string& path, const std::string& entry) {
    std::string bytes;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return bytes;
    // The 1 asks for a case-sensitive match. An entry that is absent leaves `bytes` empty.
    if (unzLocateFile(zip, entry.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return bytes;
}

}  // namespace results_test
