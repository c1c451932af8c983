#pragma once
// Small text helpers.

#include <string>
#include <string_view>

namespace platform {

// `text` without leading and trailing spaces, tabs and line breaks.
std::string trimmed(std::string_view text);

}  // namespace platform
