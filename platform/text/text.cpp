/*
 * Cuts blanks by searching for the outermost other characters; text of blanks alone gives an empty
 * string.
 */
#include "platform/text/text.h"

namespace platform {

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace platform
