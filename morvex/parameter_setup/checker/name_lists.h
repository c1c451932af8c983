#pragma once
// Lists of sheet and column names as the workbook checks report them.

#include <set>
#include <string>
#include <vector>

namespace morvex {

// "a, b, c".
inline std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// Names of `a` not in `b`, once each, in the order of `a`.
inline std::vector<std::string> names_missing_from(const std::vector<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& name : a)
        if (!b.count(name) && seen.insert(name).second) out.push_back(name);
    return out;
}

inline std::vector<std::string> names_missing_from(const std::vector<std::string>& a,
                                                   const std::vector<std::string>& b) {
    return names_missing_from(a, std::set<std::string>(b.begin(), b.end()));
}

}  // namespace morvex
