/*
 * Decides whether a name from outside may become part of a file name, and throws a ValueError with
 * the reason if not. Strain lists get a second test, on lower-cased copies, so that no two strains
 * end up with one file.
 */
#include "morvex/analysis/high_throughput/file_names/file_names.h"

#include <unordered_map>

#include "platform/core/errors.h"

namespace morvex {

namespace {

std::string refusal(const std::string& name) {
    // Read as unsigned char because, where char is signed, the bytes of non-ASCII letters would be
    // negative and count as control characters.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "it holds a path separator";
        if (c == ':') return "it holds a drive separator ':'";
        if (c < 0x20 || c == 0x7f) return "it holds a control character";
    }
    if (name.empty()) return "it is empty";
    if (name.find("..") != std::string::npos) return "it holds '..'";
    return "";
}

std::string lower_ascii(std::string text) {
    // Folds A to Z only; other letters keep their case.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string checked_file_name_part(const std::string& name, const std::string& what) {
    const std::string reason = refusal(name);
    if (!reason.empty()) throw platform::ValueError(what + " '" + name + "' cannot be used in a file name: " + reason);
    return name;
}

void check_strain_names(const std::vector<std::string>& strain_names) {
    std::unordered_map<std::string, const std::string*> by_folded;
    for (const std::string& name : strain_names) {
        checked_file_name_part(name, "Strain name");
        // The folded name is the key and the original is kept for the message: "Abc" after "abc"
        // finds the key taken, and comparing the originals then tells a repeat from a case
        // difference. The pointers stay valid because the caller's vector outlives the map.
        const auto [it, inserted] = by_folded.emplace(lower_ascii(name), &name);
        if (inserted) continue;
        if (*it->second == name) throw platform::ValueError("Strain '" + name + "' is selected more than once");
        throw platform::ValueError("Strains '" + *it->second + "' and '" + name +
                                   "' differ only in letter case: their result files would be one");
    }
}

}  // namespace morvex
