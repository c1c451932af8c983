#pragma once
// Decoding of the settings that hold lists of names: the text of a JSON
// array of texts, such as ["Feed", "t_start (h)"].

#include <string>
#include <string_view>
#include <vector>

namespace morvex {

// ValueError when the text is not JSON ("Expecting value at char 0");
// TypeError when it is JSON but not an array of texts.
std::vector<std::string> decode_json_list(std::string_view text);

}  // namespace morvex
