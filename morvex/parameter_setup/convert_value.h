#pragma once
// Conversion of one workbook cell into the value a parameter needs. A cell
// that does not convert raises the ValueError
// "Error converting '{field_name}' in row {row_number} on sheet '{sheet_name}': {e}".
//
// The cell's text form is trimmed, then converted: text as it is; integer
// as a decimal integer with an optional sign ("1.0" fails); real as a
// finite decimal number ("inf", "nan" and "1e400" fail, said to be not
// finite: a rate, time, concentration or volume that is not a finite number
// would run silently); truth
// value false for "", "0", "false" and "no" (any letter case), true for
// every other text, so a FALSE cell means false.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/errors.h"
#include "platform/workbook/table.h"

namespace morvex {

// The four conversions from text; each raises a ValueError with the reason.
struct ToText {
    std::string operator()(const std::string& text) const { return text; }
};
struct ToInteger {
    std::int64_t operator()(const std::string& text) const;
};
struct ToReal {
    double operator()(const std::string& text) const;
};
struct ToBoolean {
    bool operator()(const std::string& text) const;
};

inline constexpr ToText as_text{};
inline constexpr ToInteger as_integer{};
inline constexpr ToReal as_real{};
inline constexpr ToBoolean as_boolean{};

// The cell's text form for conversion: a text as it is, an integral number
// as its digits, another number as its shortest text with a fraction part.
std::string cell_text(const platform::Cell& value);

// Strips whitespace at both ends, Unicode spaces (a no-break space) included.
std::string trim_cell_text(const std::string& text);

[[noreturn]] void raise_conversion_error(std::string_view field_name, std::int64_t row_number,
                                         std::string_view sheet_name, const std::string& reason);

// `target_type` is a conversion from text that raises ValueError or
// KeyError for a bad text; other errors pass through unchanged.
template <class Conversion>
auto convert_value(const platform::Cell& value, const Conversion& target_type, std::string_view field_name,
                   std::int64_t row_number, std::string_view sheet_name) {
    std::string text = trim_cell_text(cell_text(value));
    try {
        return target_type(text);
    } catch (const platform::ValueError& e) {
        raise_conversion_error(field_name, row_number, sheet_name, e.what());
    } catch (const platform::KeyError& e) {
        raise_conversion_error(field_name, row_number, sheet_name, e.what());
    }
}

}  // namespace morvex
