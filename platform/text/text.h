#pragma once
// Small text helpers.

#include <string>
#include <string_view>

namespace platform {

// `text` without leading and trailing blanks: spaces, tabs, line breaks,
// form feeds and vertical tabs.
std::string trimmed(std::string_view text);

}  // namespace platform
