#pragma once
// The kind test that the parameter records run on the cells they are built
// from, and the kind names their messages use ("str", "float", "int",
// "bool"). An integral number is an "int", never a "float".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/table.h"

namespace morvex {

enum class AttributeKind { Text, Real, Integer, Boolean };

const char* attribute_kind_name(AttributeKind kind);

// "str", "float", "int", "bool"; "NoneType" for an empty cell, "datetime"
// for a date, "error" for an error value.
std::string cell_kind_name(const platform::Cell& cell);

bool cell_has_kind(const platform::Cell& cell, AttributeKind kind);

struct AttributeCell {
    std::string_view field;
    const platform::Cell& cell;
    AttributeKind kind;
};

// TypeError for the first cell, in the given order, not of its field's kind:
// "Attribute '{field}' must be of type {declared}, but got {actual}.", the
// kind names between single quotes when `quoted`.
void check_attribute_kinds(const std::vector<AttributeCell>& cells, bool quoted = false);

// The value of a cell that passed the kind test.
double real_of(const platform::Cell& cell);
std::int64_t integer_of(const platform::Cell& cell);
const std::string& text_of(const platform::Cell& cell);
bool boolean_of(const platform::Cell& cell);

// Hash pieces: equal doubles (0.0 and -0.0 among them) hash alike.
std::size_t hash_real(double value);
inline void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace morvex
