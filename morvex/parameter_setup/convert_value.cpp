/*
 * Turns the text of a workbook cell into an integer, a real or a truth value, and words the error
 * when that fails. When called through convert_value, the conversions receive text that
 * trim_cell_text has already stripped, and they signal a bad text with a ValueError holding just
 * the reason; convert_value catches it and raise_conversion_error adds field, row and sheet.
 * Trimming works on UTF-8 bytes, and space_at alone decides which byte sequences are whitespace.
 */
#include "morvex/parameter_setup/convert_value.h"

#include <cctype>
#include <cmath>

#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, which bytes above 0x7F can be when char is
    // signed; hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::int64_t ToInteger::operator()(const std::string& text) const {
    std::int64_t value = 0;
    // The shape is tested before parsing: "-12" passes, while "", "1.0" and "1-2" fail. A sign
    // counts at the first position only, and the magnitude is left to parse_int.
    bool digits_only = !text.empty();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(is_digit(text[i]) || (i == 0 && (text[i] == '+' || text[i] == '-')))) digits_only = false;
    if (!digits_only || !platform::parse_int(text, value))
        throw platform::ValueError("invalid literal for int() with base 10: " + platform::quoted_text(text));
    return value;
}

double ToReal::operator()(const std::string& text) const {
    // A rate, time, concentration or volume that is not finite would run
    // silently through every state: infinity, not-a-number and a magnitude
    // past the largest double ("1e400") are refused alike.
    const std::string folded = lower(text);
    // One leading sign is skipped so that "-Inf" and "+nan" meet the names below. The view points
    // into `folded`, which has to outlive it.
    const std::string_view body = !folded.empty() && (folded[0] == '+' || folded[0] == '-')
                                      ? std::string_view(folded).substr(1)
                                      : std::string_view(folded);
    // Tested ahead of the notation check so that these words get the "not finite" message and not
    // the "could not convert" one.
    if (body == "inf" || body == "infinity" || body == "nan")
        throw platform::ValueError(platform::quoted_text(text) + " is not a finite number");
    double value = 0.0;
    if (!platform::is_decimal_notation(text) || !platform::parse_double(text, value))
        throw platform::ValueError("could not convert string to float: " + platform::quoted_text(text));
    if (!std::isfinite(value)) throw platform::ValueError(platform::quoted_text(text) + " is not a finite number");
    return value;
}

bool ToBoolean::operator()(const std::string& text) const {
    const std::string folded = lower(text);
    // "FALSE" and "No" fold to a listed word and are false; "0.0" and "off" are not listed and so
    // are true.
    return !(folded.empty() || folded == "0" || folded == "false" || folded == "no");
}

std::string cell_text(const platform::Cell& value) { return value.str(); }

// Bytes of the whitespace character (ASCII or Unicode, as a text's strip
// knows them) that starts at `at`, or 0.
std::size_t space_at(const std::string& text, std::size_t at) {
    // Reads without a bounds check, so `at` must lie inside the text and the later bytes may be
    // read only after `left` has been tested.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const std::size_t left = text.size() - at;
    const unsigned char b0 = byte(0);
    if ((b0 >= 0x09 && b0 <= 0x0D) || (b0 >= 0x1C && b0 <= 0x20)) return 1;
    if (b0 == 0xC2 && left >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (left < 3) return 0;
    const unsigned b1 = byte(1), b2 = byte(2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                                        // U+1680
    // Third bytes 0x80 to 0x8A stand for U+2000 to U+200A; 0xA8, 0xA9 and 0xAF stand for U+2028,
    // U+2029 and U+202F.
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;  // U+2000..
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                                        // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                                        // U+3000
    return 0;
}

std::string trim_cell_text(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = 0;
        // Going backwards, the start of the last character is unknown, so lengths 1 to 3 are
        // tried. For a trailing C2 A0, length 1 sees A0 and gets 0, then length 2 sees both bytes
        // and gets 2. The length must match exactly because space_at measures against the whole
        // text and could otherwise reach into bytes already cut off.
        for (std::size_t length = 1; length <= 3 && length <= end - begin && n == 0; ++length)
            if (space_at(text, end - length) == length) n = length;
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

void raise_conversion_error(std::string_view field_name, std::int64_t row_number, std::string_view sheet_name,
                            const std::string& reason) {
    throw platform::ValueError("Error converting '" + std::string(field_name) + "' in row " +
                               std::to_string(row_number) + " on sheet '" + std::string(sheet_name) + "': " + reason);
}

}  // namespace morvex
