// Feeds arbitrary bytes to the YAML reader: every outcome must be a value
// tree or a platform error, within the reader's bounds on nodes, text and
// depth. The tree is walked and written back, so that what the reader
// accepts is also something the rest of the system can handle.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/core/yaml_io.h"

namespace {

std::size_t walk(const platform::Value& v) {
    std::size_t n = 1;
    if (v.is_list())
        for (const auto& item : v.as_list()) n += walk(item);
    if (v.is_map())
        for (const auto& [key, item] : v.as_map()) n += key.size() + walk(item);
    return n;
}

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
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
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const platform::Value v = platform::parse_yaml(text, "fuzz.yaml");
        (void)walk(v);
        // Written text must read back to the same tree (compared by its
        // printed form, in which NaN equals NaN). The writer replaces bytes
        // that are no UTF-8, so only such texts are compared.
        if (!valid_utf8(text)) return 0;
        const std::string printed = v.repr();
        const platform::Value back = platform::parse_yaml(platform::dump_yaml(v), "dumped.yaml");
        if (back.repr() != printed) __builtin_trap();
    } catch (const platform::Error&) {
    }
    return 0;
}
