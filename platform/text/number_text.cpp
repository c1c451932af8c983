/*
 * Converts numbers to text and back, and rounds to decimals. The float writers share one core:
 * write_float_text takes digits and exponent from std::to_chars and lays them out again,
 * append_float_text lends it a stack buffer, and float_text wraps that. round_half_even uses plain
 * arithmetic where the result is certain and otherwise rounds through printed text. The parsers
 * succeed only when the text is consumed to its end, and report failure by returning false.
 */
#include "platform/text/number_text.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/errors.h"

namespace platform {

char* write_float_text(char* out, double value) {
    auto put = [&out](std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    };
    if (std::isnan(value)) {
        put("nan");
        return out;
    }
    if (std::isinf(value)) {
        put(value > 0 ? "inf" : "-inf");
        return out;
    }
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double, at
    // most 17, so digits[32] has room. 123456789.0 comes as 1.23456789e+08: nine digits and
    // exponent 8.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    const char* end = result.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[32];
    int ndigits = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[ndigits++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so the plus of e+08 is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    auto zeros = [&out](int n) {
        for (int k = 0; k < n; ++k) *out++ = '0';
    };
    auto put_digits = [&out, &digits](int from, int to) {
        std::memcpy(out, digits + from, static_cast<std::size_t>(to - from));
        out += to - from;
    };
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            put("0.");
            // 0.00015 has digits 15 and exponent -4: "0.", three zeros, then 15.
            zeros(-exponent - 1);
            put_digits(0, ndigits);
        } else if (ndigits <= exponent + 1) {
            put_digits(0, ndigits);
            // 1500.0 has digits 15 and exponent 3, so two zeros fill the places up to the point.
            zeros(exponent + 1 - ndigits);
            put(".0");
        } else {
            put_digits(0, exponent + 1);
            *out++ = '.';
            put_digits(exponent + 1, ndigits);
        }
        return out;
    }
    *out++ = digits[0];
    if (ndigits > 1) {
        *out++ = '.';
        put_digits(1, ndigits);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 8, magnitude).ptr;
}

void append_float_text(std::string& out, double value) {
    char text[kFloatTextRoom];
    out.append(text, write_float_text(text, value));
}

std::string float_text(double value) {
    std::string out;
    append_float_text(out, value);
    return out;
}

std::string fixed_text(double value, int decimals) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string int_text(std::int64_t value) { return std::to_string(value); }

std::string bool_text(bool value) { return value ? "True" : "False"; }

double round_half_even(double value, int ndigits) {
    if (ndigits < 0) throw ValueError("round_half_even: ndigits must not be negative");
    if (!std::isfinite(value) || value == 0.0) return value;
    // A double has at most 1074 fractional binary digits, so 340 decimals
    // already show it whole: nothing rounds beyond that.
    if (ndigits > 340) return value;
    // Scaled by an exact power of ten, the product is off the exact one by
    // at most half an ulp: when no half-integer lies that close, its nearest
    // integer k is the rounded decimal, and k / 10^ndigits, one correctly
    // rounded division, is the double nearest to it, as reading it back is.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // 1e22 is the largest power of ten a double holds exactly; beyond it the scaling argument
    // above no longer holds.
    if (ndigits <= 22) {
        const double power = kPowers[ndigits];
        const double scaled = value * power;
        if (std::fabs(scaled) < 0x1p50) {
            const double fraction = scaled - std::floor(scaled);
            // Generous: the product and the fraction each err by an ulp at most.
            const double error = (std::fabs(scaled) + 1.0) * 0x1p-50;
            // 1.234 at 2 decimals scales to about 123.4, a tenth away from the half, so 123 / 100
            // is returned. 2.675 scales to 267.5, too close to call, and goes on to the printed
            // path, which gives 2.67. std::round takes halves away from zero, but no half gets
            // this far.
            if (std::fabs(fraction - 0.5) > error) return std::round(scaled) / power;
        }
    }
    // glibc prints the exact binary value and breaks exact ties to even.
    std::vector<char> buf(static_cast<std::size_t>(ndigits) + 340);
    // The 340 characters beyond the decimals hold up to 309 integer digits, the sign, the point
    // and the terminator.
    std::snprintf(buf.data(), buf.size(), "%.*f", ndigits, value);
    return std::strtod(buf.data(), nullptr);
}

bool parse_double(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Refuses trailing characters, and also a NUL inside the text, where strtod stops. "inf",
    // "nan" and hexadecimal pass, as strtod reads them.
    if (end != begin + text.size()) return false;
    out = v;
    return true;
}

bool parse_int(const std::string& text, std::int64_t& out) {
    const char* begin = text.data();
    const char* last = begin + text.size();
    if (begin != last && *begin == '+') ++begin;
    // A number out of range gives an error code and so false. `out` can change even then: "12x"
    // stores 12 before the end check fails.
    auto [ptr, ec] = std::from_chars(begin, last, out);
    return ec == std::errc() && ptr == last && begin != last;
}

bool is_decimal_notation(std::string_view text) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so ".5" and "5." pass while a lone sign
    // or point fails.
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

}  // namespace platform
