/*
 * Decodes a JSON array whose items are all strings into a vector. One reader moves a single
 * position forward through the text: the top array is walked item by item, and nested values are
 * checked for syntax and thrown away. Malformed JSON raises ValueError with the position reached,
 * while well-formed JSON of another shape raises TypeError. Each reading method starts at the
 * current position and leaves it just past what it consumed.
 */
#include "morvex/config/json_list.h"

#include <cstdint>
#include <string>

#include "platform/core/errors.h"

namespace morvex {

namespace {

// A recursive reader of one JSON value that keeps only what a list of texts
// needs: the kind of the top value and the texts of its items.
class JsonReader {
public:
    // Holds a view, not a copy, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Array is given only to the top value; a nested array or object counts as Other, as numbers
    // and literals do.
    enum class Kind { String, Other, Array };

    // Reads the whole text as one value.
    std::vector<std::string> list() {
        skip_space();
        std::vector<std::string> items;
        bool all_strings = true;
        Kind top;
        // The top array is read here because value() discards what a container holds.
        if (peek() == '[') {
            top = Kind::Array;
            ++pos_;
            skip_space();
            if (peek() == ']') {
                ++pos_;
            } else {
                while (true) {
                    std::string item;
                    // A non-string item only clears the flag and reading goes on, so syntax errors
                    // further along still take precedence: [1, "a" raises ValueError, [1, "a"]
                    // raises TypeError.
                    if (value(item, 1) != Kind::String) all_strings = false;
                    items.push_back(std::move(item));
                    skip_space();
                    if (peek() == ',') {
                        // After a comma another value must follow, so ["a",] fails at the bracket
                        // with "Expecting value".
                        ++pos_;
                        continue;
                    }
                    if (peek() == ']') {
                        ++pos_;
                        break;
                    }
                    fail("Expecting ',' delimiter");
                }
            }
        } else {
            std::string ignored;
            top = value(ignored, 0);
        }
        skip_space();
        if (pos_ != text_.size()) fail("Extra data");
        // An empty array passes, since no item cleared the flag, and gives an empty vector.
        if (top != Kind::Array || !all_strings)
            throw platform::TypeError("Expected a JSON list of texts, got: " + std::string(text_));
        return items;
    }

private:
    // The end of the text reads as '\0', which matches no JSON character, so callers can test it
    // without a bounds check of their own.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw platform::ValueError(what + " at char " + std::to_string(pos_) + " of the JSON text: " +
                                   std::string(text_));
    }

    // Fills `out` for a string only; for other kinds it stays as passed, and the returned kind
    // tells them apart.
    Kind value(std::string& out, int depth) {
        // Each nested container adds a level of recursion, so the limit keeps deeply nested text
        // from exhausting the stack.
        if (depth > 64) fail("Nesting too deep");
        skip_space();
        const char c = peek();
        if (c == '"') {
            out = string();
            return Kind::String;
        }
        if (c == '[' || c == '{') {
            container(c == '[' ? ']' : '}', depth);
            return Kind::Other;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            number();
            return Kind::Other;
        }
        // Only the literal's own letters are matched. In "truex" the x is left over and fails the
        // caller's check for a delimiter or the end.
        for (std::string_view literal : {"true", "false", "null"})
            if (text_.substr(pos_, literal.size()) == literal) {
                pos_ += literal.size();
                return Kind::Other;
            }
        fail("Expecting value");
    }

    void container(char close, int depth) {
        ++pos_;
        skip_space();
        if (peek() == close) {
            ++pos_;
            return;
        }
        while (true) {
            std::string ignored;
            // The closing character also tells the kind: with '}' a quoted key and a colon must
            // come before each value.
            if (close == '}') {
                skip_space();
                if (peek() != '"') fail("Expecting property name enclosed in double quotes");
                string();
                skip_space();
                if (peek() != ':') fail("Expecting ':' delimiter");
                ++pos_;
            }
            value(ignored, depth + 1);
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == close) {
                ++pos_;
                return;
            }
            fail("Expecting ',' delimiter");
        }
    }

    void number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: in "01" the 1 is not consumed and fails the caller's next
        // check.
        if (peek() == '0') {
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++pos_;
        } else {
            pos_ = start;
            fail("Expecting value");
        }
        if (peek() == '.') {
            ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) fail("Expecting digits");
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) fail("Expecting digits");
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
    }

    // Splits the code point into six-bit groups behind a lead byte that marks the length: 0xE9
    // gives 0xC3 0xA9.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The length is checked once up front, so the four reads below stay inside the text. Each
    // digit shifts the earlier ones up by four bits, so "00e9" gives 0xE9.
    std::uint32_t hex4() {
        if (pos_ + 4 > text_.size()) fail("Invalid \\uXXXX escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else fail("Invalid \\uXXXX escape");
        }
        return v;
    }

    // The caller must have seen the opening quote, which is skipped without a test.
    std::string string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) fail("Unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return out;
            // Without the cast, bytes of 0x80 and above could be negative where char is signed,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("Invalid control character");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) fail("Unterminated string");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    // Code points above 0xFFFF arrive as two escapes, a high surrogate and then a
                    // low one. The loop repeats because the escape after a lone high surrogate may
                    // itself be a high one that starts a pair.
                    while (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                        pos_ += 2;
                        const std::uint32_t low = hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D <<
                            // 10) + 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            break;
                        }
                        // Not a pair: the lone surrogate, then the escape read after it.
                        append_utf8(out, cp);
                        cp = low;
                    }
                    append_utf8(out, cp);
                    break;
                }
                // Steps back so that the reported position is that of the character after the
                // backslash.
                default: --pos_; fail("Invalid \\escape");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> decode_json_list(std::string_view text) { return JsonReader(text).list(); }

}  // namespace morvex
