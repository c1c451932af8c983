/*
 * Reads KEY=VALUE settings into the process environment. The loader checks that the bytes are
 * text, has them parsed into entries and warnings, logs the warnings and then sets the entries in
 * file order. Parsing touches neither the environment nor the log, so a bad line costs only
 * itself. The upward search is separate: it only finds a path, which the caller can hand to the
 * loader.
 */
#include "morvex/config/env_file.h"

#include <cstdlib>
#include <system_error>

#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace morvex {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits and dots are allowed after the first character only: "A.1" is a key, "1A" is not.
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

std::string trim_blanks(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only blanks, or blanks then a comment, may follow a closing quote.
bool only_comment_after(const std::string& text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos == text.size() || text[pos] == '#';
}

// The value of one line, or the reason it does not parse.
bool parse_value(const std::string& raw, std::string& value, std::string& reason) {
    // The first character after trimming picks the form: single-quoted, double-quoted or unquoted.
    // An empty value is valid and sets the key to an empty text.
    const std::string text = trim_blanks(raw);
    if (text.empty()) {
        value.clear();
        return true;
    }
    if (text[0] == '\'') {
        // No escapes exist in this form, so the next single quote closes the value and a backslash
        // stays as it is.
        const std::size_t close = text.find('\'', 1);
        if (close == std::string::npos) {
            reason = "unterminated quoted value";
            return false;
        }
        if (!only_comment_after(text, close + 1)) {
            reason = "text after the closing quote";
            return false;
        }
        value = text.substr(1, close - 1);
        return true;
    }
    if (text[0] == '"') {
        value.clear();
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                if (!only_comment_after(text, i + 1)) {
                    reason = "text after the closing quote";
                    return false;
                }
                return true;
            }
            // The character after a backslash is consumed here, so an escaped quote cannot close
            // the value. A backslash that ends the text is kept as a plain character, and the loop
            // then runs out without a closing quote.
            if (c == '\\' && i + 1 < text.size()) {
                const char next = text[++i];
                switch (next) {
                    case 'n': value += '\n'; break;
                    case 't': value += '\t'; break;
                    case 'r': value += '\r'; break;
                    case '"': value += '"'; break;
                    case '\\': value += '\\'; break;
                    default:
                        // An unknown escape keeps both characters, so "\d" stays a backslash and a
                        // d.
                        value += '\\';
                        value += next;
                }
                continue;
            }
            value += c;
        }
        reason = "unterminated quoted value";
        return false;
    }
    std::size_t end = text.size();
    // A '#' counts as a comment only after a blank: "a#b" stays whole, while "a #b" becomes "a".
    // Starting at 1 keeps text[i - 1] inside the text.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '#' && is_blank(text[i - 1])) {
            end = i;
            break;
        }
    value = trim_blanks(text.substr(0, end));
    return true;
}

// Text that a settings file may hold: no NUL byte and valid UTF-8.
bool looks_like_text(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) return false;
        // The high bits of the lead byte give the length of the sequence: 0xC3 >> 5 is 6, so two
        // bytes. A stray continuation byte such as 0x80 matches no pattern and gives 0, which
        // rejects the text.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

EnvFileContent parse_env_text(const std::string& text, const std::string& file_name) {
    EnvFileContent content;
    std::size_t start = 0;
    int number = 0;
    std::size_t begin_at = 0;
    // A byte-order mark at the start is no part of the first key.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin_at = 3;
    start = begin_at;
    // The bound includes text.size(), so empty text and text after a final newline are read as one
    // last empty line. The breaks on end == text.size() finish the loop there.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        ++number;
        start = end + 1;
        // Files with CRLF line ends leave a '\r' that would otherwise become part of an unquoted
        // value.
        if (!line.empty() && line.back() == '\r') line.pop_back();

        const std::string trimmed = trim_blanks(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::string rest = trimmed;
        // The blank after "export" is required, so "exported=1" keeps its full key.
        if (rest.rfind("export", 0) == 0 && rest.size() > 6 && is_blank(rest[6])) rest = trim_blanks(rest.substr(7));

        const auto skip = [&](const std::string& reason) {
            content.warnings.push_back("Line " + std::to_string(number) + " of settings file '" + file_name +
                                       "' skipped: " + reason);
        };
        // Only the first '=' separates, so "A=b=c" gives key "A" and value "b=c".
        const std::size_t equals = rest.find('=');
        if (equals == std::string::npos) {
            skip("no '=' after the key");
        } else {
            const std::string key = trim_blanks(rest.substr(0, equals));
            // The emptiness test comes first, so key[0] is read only when there is a character.
            bool valid_key = !key.empty() && is_key_start(key[0]);
            for (char c : key) valid_key = valid_key && is_key_char(c);
            std::string value;
            std::string reason;
            if (!valid_key)
                skip("'" + key + "' is not a key name");
            else if (!parse_value(rest.substr(equals + 1), value, reason))
                skip(reason);
            else
                content.entries.push_back({key, value, number});
        }
        if (end == text.size()) break;
    }
    return content;
}

std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start, const std::string& name) {
    std::error_code ec;
    // A relative start has few parents of its own, so it is made absolute to let the climb reach
    // the root. If that fails, the path is searched as given.
    std::filesystem::path folder = std::filesystem::absolute(start, ec);
    if (ec) folder = start;
    while (true) {
        const std::filesystem::path candidate = folder / name;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        // The root is its own parent, so without this comparison the loop would never end.
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        folder = folder.parent_path();
    }
}

bool load_env_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    std::string bytes;
    try {
        bytes = platform::read_file(path);
    } catch (const platform::Error& e) {
        logger().warning("Settings file '" + path.string() + "' could not be read and was skipped: " + e.what());
        return false;
    }
    if (!looks_like_text(bytes)) {
        logger().warning("Settings file '" + path.string() + "' is not a text file and was skipped.");
        return false;
    }
    const EnvFileContent content = parse_env_text(bytes, path.string());
    for (const auto& warning : content.warnings) logger().warning(warning);
    // The final 0 tells setenv not to overwrite. This protects values set before the start, and it
    // also makes the first of repeated keys win, since the second finds the name already set.
    for (const auto& entry : content.entries) ::setenv(entry.key.c_str(), entry.value.c_str(), 0);
    return true;
}

}  // namespace morvex
