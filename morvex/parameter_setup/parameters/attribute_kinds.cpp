/*
 * Maps workbook cells to the kind names used in error messages, and tests a cell by comparing its
 * name with that of the declared kind. Records run check_attribute_kinds first and convert with
 * the *_of functions afterwards. The hash helper serves their hash functions.
 */
#include "morvex/parameter_setup/parameters/attribute_kinds.h"

#include <cmath>

#include "platform/core/errors.h"

namespace morvex {

const char* attribute_kind_name(AttributeKind kind) {
    switch (kind) {
        case AttributeKind::Text: return "str";
        case AttributeKind::Real: return "float";
        case AttributeKind::Integer: return "int";
        case AttributeKind::Boolean: return "bool";
    }
    return "str";
}

std::string cell_kind_name(const platform::Cell& cell) {
    switch (cell.kind()) {
        case platform::Cell::Kind::Empty: return "NoneType";
        case platform::Cell::Kind::Text: return "str";
        case platform::Cell::Kind::Bool: return "bool";
        case platform::Cell::Kind::Error: return "error";
        case platform::Cell::Kind::Number:
            // Dates are stored as numbers, so this test must come before the integral one, or a
            // date would pass as an int or float.
            if (cell.is_date()) return "datetime";
            return cell.is_integral() ? "int" : "float";
    }
    return "NoneType";
}

bool cell_has_kind(const platform::Cell& cell, AttributeKind kind) {
    return cell_kind_name(cell) == attribute_kind_name(kind);
}

void check_attribute_kinds(const std::vector<AttributeCell>& cells, bool quoted) {
    const std::string q = quoted ? "'" : "";
    for (const auto& item : cells)
        if (!cell_has_kind(item.cell, item.kind))
            throw platform::TypeError("Attribute '" + std::string(item.field) + "' must be of type " + q +
                                      attribute_kind_name(item.kind) + q + ", but got " + q +
                                      cell_kind_name(item.cell) + q + ".");
}

double real_of(const platform::Cell& cell) { return cell.as_number(); }

std::int64_t integer_of(const platform::Cell& cell) {
    const double value = cell.as_number();
    // Keeps the cast within the 64-bit range, about 9.22e18. The negated comparison also rejects
    // NaN.
    if (!(std::fabs(value) < 9.2e18)) throw platform::ValueError("integer out of range: " + cell.str());
    return static_cast<std::int64_t>(value);
}

const std::string& text_of(const platform::Cell& cell) { return cell.as_text(); }

bool boolean_of(const platform::Cell& cell) { return cell.as_bool(); }

// -0.0 equals 0.0, so it is replaced by 0.0 before hashing.
std::size_t hash_real(double value) { return std::hash<double>{}(value == 0.0 ? 0.0 : value); }

}  // namespace morvex
