#include "platform/text/number_text.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/errors.h"

namespace platform {

std::string float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

    // Shortest digits and decimal exponent, from the scientific form.
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());

    std::string out = negative ? "-" : "";
    const int ndigits = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (ndigits <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - ndigits), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return out;
    }
    out += digits[0];
    if (ndigits > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char exp_buf[16];
    std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp_buf;
    return out;
}

std::string int_text(std::int64_t value) { return std::to_string(value); }

std::string bool_text(bool value) { return value ? "True" : "False"; }

double round_half_even(double value, int ndigits) {
    if (ndigits < 0) throw ValueError("round_half_even: ndigits must not be negative");
    if (!std::isfinite(value) || value == 0.0) return value;
    // A double has at most 1074 fractional binary digits, so 340 decimals
    // already show it whole: nothing rounds beyond that.
    if (ndigits > 340) return value;
    // glibc prints the exact binary value and breaks exact ties to even.
    std::vector<char> buf(static_cast<std::size_t>(ndigits) + 340);
    std::snprintf(buf.data(), buf.size(), "%.*f", ndigits, value);
    return std::strtod(buf.data(), nullptr);
}

bool parse_double(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end != begin + text.size()) return false;
    out = v;
    return true;
}

bool parse_int(const std::string& text, std::int64_t& out) {
    const char* begin = text.data();
    const char* last = begin + text.size();
    if (begin != last && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, last, out);
    return ec == std::errc() && ptr == last && begin != last;
}

}  // namespace platform
