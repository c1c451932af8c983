#pragma once
// Number text as the system's messages, CSV cells and text forms show it:
// the shortest text that reads back to the same double, laid out the way
// Python prints floats ("1.0", "1e-06", "123456789.0", "inf").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Shortest round-trip text of a double: fixed notation for decimal
// exponents -4..15 (always with a fractional part), scientific otherwise
// with a signed two-digit-minimum exponent.
std::string float_text(double value);
// The same text appended to `out`, without allocating beyond its growth:
// for writers that format many numbers.
void append_float_text(std::string& out, double value);
// The longest such text ("-2.2250738585072014e-308") takes 24 characters.
inline constexpr std::size_t kFloatTextRoom = 32;
// The same text written at `out`, which has room for kFloatTextRoom
// characters; returns its end. Not terminated.
char* write_float_text(char* out, double value);

std::string int_text(std::int64_t value);

// Python's f"{value:.{decimals}f}": the value rounded to `decimals` places
// in fixed notation ("12.5", "-0.0").
std::string fixed_text(double value, int decimals);

// "True" / "False".
std::string bool_text(bool value);

// Rounds half to even at `ndigits` decimals, deciding on the exact binary
// value of `value` (so 2.675, stored as 2.67499999..., gives 2.67).
// `ndigits` must not be negative. The sign of zero is kept (-0.1 → -0.0).
double round_half_even(double value, int ndigits = 0);

// Parses a whole text as a double (no leading or trailing characters).
// Returns false when it is not a number.
bool parse_double(const std::string& text, double& out);
bool parse_int(const std::string& text, std::int64_t& out);

// Whether a whole text is a number in decimal notation: an optional sign,
// digits with an optional point and fraction (".5" and "5." too), and an
// optional exponent. No hexadecimal, no "inf" or "nan", no blanks.
bool is_decimal_notation(std::string_view text);

}  // namespace platform
