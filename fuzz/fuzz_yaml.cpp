// Feeds arbitrary bytes to the YAML reader: every outcome must be a value
// tree or a platform error, within the reader's bounds on nodes, text and
// depth. What it accepts is written back and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/core/yaml_io.h"

namespace {

bool valid_utf8(std::string_view s);

// Whether every text and key of the tree is valid UTF-8.
bool utf8_tree(const platform::Value& v) {
    if (v.is_text()) return valid_utf8(v.as_text());
    if (v.is_list())
        for (const auto& item : v.as_list())
            if (!utf8_tree(item)) return false;
    if (v.is_map())
        for (const auto& [key, item] : v.as_map())
            if (!valid_utf8(key) || !utf8_tree(item)) return false;
    return true;
}

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates) of
// characters YAML can print.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
        std::uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b >> 6) != 0x2) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // And printable as YAML counts it, which is what the writer keeps.
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F && cp != 0x85) ||
            cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const platform::Value v = platform::parse_yaml(text, "fuzz.yaml");
        // Written text must read back to the same tree (compared by its
        // printed form, in which NaN equals NaN). The writer replaces bytes
        // that are no UTF-8 (which yaml-cpp also makes of the escapes \N and
        // \_) and characters YAML cannot print (from escapes, or from a
        // UTF-16 text), so only trees of printable UTF-8 texts are compared.
        if (!utf8_tree(v)) return 0;
        const std::string printed = v.repr();
        const platform::Value back = platform::parse_yaml(platform::dump_yaml(v), "dumped.yaml");
        if (back.repr() != printed) __builtin_trap();
    } catch (const platform::Error&) {
    }
    return 0;
}
