/*
 * Turns interval text into a constraint and back, and hashes constraints. Parsing trims the text,
 * checks its outer brackets, splits the inside at the first comma and hands each half to the bound
 * reader. The ends are compared only after both have been read, so a malformed number is reported
 * before a reversed interval. Writing follows the same bracket convention as parsing, so the
 * inclusion flags survive a round trip.
 */
#include "morvex/analysis/rsa/rsa_species_constraint.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/text/text.h"

namespace morvex {

namespace {

// Only `text` is folded, so `word` has to be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return true;
}

// A bound as Python's float() reads it, without its underscores and hex
// forms: decimal notation, or inf, infinity and nan in any case.
double bound_from_text(std::string_view part) {
    const std::string text = platform::trimmed(part);
    // from_chars takes no leading plus, so the sign is cut off here and applied again to the
    // result.
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (platform::is_decimal_notation(text)) {
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
        // The whole body must be consumed: a number with something after it ends in the error
        // below instead of being cut short.
        if (ptr == body.data() + body.size() && (ec == std::errc() || ec == std::errc::result_out_of_range)) {
            if (ec == std::errc::result_out_of_range) {
                // from_chars leaves the value alone out of range; float() gives inf or 0.
                value = std::strtod(std::string(body).c_str(), nullptr);
            }
            return negative ? -value : value;
        }
    }
    throw platform::ValueError("could not convert string to float: '" + std::string(part) + "'");
}

}  // namespace

RSASpeciesConstraint RSASpeciesConstraint::create_species_constraint_from_string(
    std::string_view species_constraint_string) {
    const std::string text = platform::trimmed(species_constraint_string);
    auto format_error = [&] {
        return platform::ValueError("Invalid species_constraint_string format. Format should be [n,m] but got " +
                                    std::string(species_constraint_string));
    };
    auto is_bracket = [](char c) { return c == '[' || c == ']'; };
    // Three characters are the least that hold two brackets and a comma. Either bracket shape
    // passes at either end, because the shape carries the inclusion flag.
    if (text.size() < 3 || !is_bracket(text.front()) || !is_bracket(text.back())) throw format_error();
    const std::string_view inside = std::string_view(text).substr(1, text.size() - 2);
    const std::size_t comma = inside.find(',');
    if (comma == std::string_view::npos || inside.find('\n') != std::string_view::npos) throw format_error();

    const double lower = bound_from_text(inside.substr(0, comma));
    const double upper = bound_from_text(inside.substr(comma + 1));
    // Equal ends pass, so "[2,2]" is read as a single point.
    if (lower > upper) throw platform::ValueError("lower_bound value cannot be bigger than upper_bound.");
    return RSASpeciesConstraint(lower, upper, text.front() == '[', text.back() == ']');
}

// The bounds 0 and 1 with only the upper end included give "]0.0,1.0]".
std::string RSASpeciesConstraint::str() const {
    std::string out(1, lower_bound_included_ ? '[' : ']');
    platform::append_float_text(out, lower_bound_);
    out += ',';
    platform::append_float_text(out, upper_bound_);
    out += upper_bound_included_ ? ']' : '[';
    return out;
}

// A new field would join the defaulted equality by itself, but would have to be added here by hand
// to count in the hash.
std::size_t RSASpeciesConstraint::hash() const noexcept {
    std::size_t seed = std::hash<double>{}(lower_bound_);
    hash_combine(seed, std::hash<double>{}(upper_bound_));
    hash_combine(seed, lower_bound_included_ ? 1 : 0);
    hash_combine(seed, upper_bound_included_ ? 1 : 0);
    return seed;
}

}  // namespace morvex
