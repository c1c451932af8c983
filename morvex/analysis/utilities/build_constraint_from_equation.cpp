/*
 * Turns an equation over reaction names, such as "2*R1 - R2 <= 5", into a linear constraint on the
 * fluxes of a model. The text is checked for its alphabet, its single comparison operator and
 * names that occur once; then the coefficients and the constant are read from both sides and
 * gathered on the left. The names are looked up in the model, the shape of each side is checked,
 * and the constant moves into the bounds. The later steps search by plain text and rely on the
 * earlier checks, so the order in build_flux_constraint_from_equation matters.
 */
#include "morvex/analysis/utilities/build_constraint_from_equation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "morvex/custom_exceptions/custom_exceptions.h"
#include "platform/core/errors.h"

namespace morvex {

namespace {

using platform::cbm::LinearConstraint;
using platform::cbm::LinearTerm;
using platform::cbm::Model;

// Distance from zero that stands for a strict comparison in the bounds.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Drops the space character only; tabs and other white space stay in the text and are skipped by
// side_tokens.
std::string remove_spaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Code point of the UTF-8 sequence at `i` and its length (a stray byte counts alone).
std::pair<unsigned, std::size_t> code_point_at(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    // The high bits of the lead byte give the length. A sequence that is cut off by the end of the
    // text, or lacks a proper continuation byte, falls back to length 1 below, so a caller's scan
    // moves on by at least one byte.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) length = 1;
    if (length == 1) return {lead, 1};
    // Keeps the payload bits of the lead byte: the bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
    unsigned cp = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    return {cp, length};
}

// White space as the equation alphabet counts it (ASCII and Unicode spaces).
bool is_space(unsigned cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Beyond ASCII only white space passes. Brackets and "/" are refused too, as the equations know no
// grouping or division.
bool is_allowed(unsigned cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') return true;
        if (std::string_view("=+-*<>.,").find(c) != std::string_view::npos) return true;
    }
    return is_space(cp);
}

// One character of a list as Python writes it: in single quotes, an
// apostrophe in double quotes, a backslash doubled, control bytes escaped.
std::string quoted_character(const std::string& text, unsigned cp) {
    if (cp == '\'') return "\"'\"";
    if (cp == '\\') return "'\\\\'";
    if (cp < 0x20 || cp == 0x7F) {
        static const char* hex = "0123456789abcdef";
        std::string escaped = "\\x";
        escaped += hex[(cp >> 4) & 0xF];
        escaped += hex[cp & 0xF];
        return "'" + escaped + "'";
    }
    return "'" + text + "'";
}

// Matches do not overlap, because the search resumes after the whole match. `part` must not be
// empty, or the search would never advance.
std::size_t count_occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// Equations and names come from configuration files and can be very long; a
// message shows their start only.
constexpr std::size_t kEchoLength = 200;
constexpr std::size_t kShownCharacters = 20;

std::string echo(const std::string& text) {
    if (text.size() <= kEchoLength) return text;
    // The cut moves back while it stands on a continuation byte, so the shortened text never ends
    // in half a character.
    std::size_t cut = kEchoLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return text.substr(0, cut) + "…";
}

// End of the run of digits that starts at `i`, and start of the one that ends at `end`.
std::size_t digits_end(std::string_view t, std::size_t i) {
    while (i < t.size() && is_digit_char(t[i])) ++i;
    return i;
}

std::size_t digits_start(std::string_view t, std::size_t end) {
    while (end > 0 && is_digit_char(t[end - 1])) --end;
    return end;
}

// Start of the longest tail of `t` that is a coefficient text,
// -?\d*(,\d+)?(\.\d+)?\*?, read from the right in one pass. Taking each
// optional part whenever it fits never gives a shorter tail.
std::size_t coefficient_start(std::string_view t) {
    // For "1,000.5*" the star is dropped, then "5", ".", "000", "," and "1" are taken from the
    // right, which gives start 0. `end` moves left with each part, so `start < end` says whether
    // the part just read had digits.
    std::size_t end = t.size();
    if (end > 0 && t[end - 1] == '*') --end;
    std::size_t start = digits_start(t, end);
    // The point is taken only with digits after it, and the comma below follows the same rule.
    if (start < end && start > 0 && t[start - 1] == '.') {
        end = start - 1;
        start = digits_start(t, end);
    }
    if (start < end && start > 0 && t[start - 1] == ',') {
        end = start - 1;
        start = digits_start(t, end);
    }
    // The minus belongs to the coefficient but a plus does not: before R2 in "R1-2*R2" the tail is
    // "-2*", in "R1+2*R2" it is "2*".
    if (start > 0 && t[start - 1] == '-') --start;
    return start;
}

// The side's first coefficient-and-name text: position and length, or npos.
// A name occurs at most once in an equation (checked before), so the term is
// the longest coefficient text that ends where the name starts.
std::pair<std::size_t, std::size_t> find_term(const std::string& side, const std::string& name) {
    const std::size_t at = side.find(name);
    if (at == std::string::npos) return {std::string::npos, 0};
    // Only the text before the name is scanned. The length returned covers the coefficient and the
    // name together.
    const std::size_t start = coefficient_start(std::string_view(side.data(), at));
    return {start, at - start + name.size()};
}

// Length of a run of digits with single underscores between them at `i`
// (Python's digitpart), 0 when there is none.
std::size_t digit_part(std::string_view t, std::size_t i) {
    // "1_000" gives 5, while "1__0" and "1_" give 1, because an underscore counts only between two
    // digits.
    if (i >= t.size() || !is_digit_char(t[i])) return 0;
    std::size_t j = i + 1;
    for (;;) {
        if (j < t.size() && is_digit_char(t[j])) {
            ++j;
        } else if (j + 1 < t.size() && t[j] == '_' && is_digit_char(t[j + 1])) {
            j += 2;
        } else {
            return j - i;
        }
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
    return true;
}

// Reads a text as Python's float() does: optional white space around a
// signed decimal or exponent form (underscores between digits), or inf/nan.
// A hand scanner: a regular expression engine recurses once per character
// and overflows the stack on a long constant.
bool read_python_float(const std::string& text, double& out) {
    // Returns false and leaves `out` untouched when the text does not fit. A well-formed number
    // that is too large, such as "1e999", returns true with an infinity, so callers test the
    // result for being finite.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    const std::string_view t(text.data() + begin, end - begin);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::string_view word = t.substr(i);
    if (!(equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity") ||
          equals_ignoring_case(word, "nan"))) {
        const std::size_t whole = digit_part(t, i);
        i += whole;
        bool fraction = false;
        if (i < t.size() && t[i] == '.') {
            const std::size_t part = digit_part(t, i + 1);
            // A point needs digits on at least one side: "1." and ".5" pass, "." does not.
            if (whole == 0 && part == 0) return false;
            fraction = true;
            i += 1 + part;
        }
        if (whole == 0 && !fraction) return false;
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            std::size_t j = i + 1;
            if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
            const std::size_t exponent = digit_part(t, j);
            // Once an "e" is seen its digits are required, so "1e" is refused rather than read as
            // 1.
            if (exponent == 0) return false;
            i = j + exponent;
        }
        if (i != t.size()) return false;
    }
    // strtod would stop at an underscore, so they are removed once their places have been checked.
    std::string plain;
    plain.reserve(t.size());
    for (char c : t)
        if (c != '_') plain += c;
    out = std::strtod(plain.c_str(), nullptr);
    return true;
}

// Splits at the first occurrence of the operator. Without one, the right side comes back empty,
// which the coefficient reader reports as an error.
std::pair<std::string, std::string> split_sides(const std::string& equation_string,
                                                const std::string& comparison_operator) {
    const std::size_t at = equation_string.find(comparison_operator);
    if (at == std::string::npos) return {equation_string, ""};
    return {equation_string.substr(0, at), equation_string.substr(at + comparison_operator.size())};
}

// Length of the free-standing number at `i`, 0 when none starts there:
// -?(\d+(,\d+)?(\.\d+)?|,\d+(\.\d+)?|\.\d+), each optional part taken when it fits.
std::size_t constant_length(std::string_view t, std::size_t i) {
    const std::size_t begin = i;
    if (i < t.size() && t[i] == '-') ++i;
    // Moves `i` only if the separator has a digit after it. In "1." the number is therefore just
    // "1", and the point is left for the caller.
    const auto separated_digits = [&](char separator) {
        if (i + 1 < t.size() && t[i] == separator && is_digit_char(t[i + 1])) {
            i = digits_end(t, i + 1);
            return true;
        }
        return false;
    };
    if (i < t.size() && is_digit_char(t[i])) {
        i = digits_end(t, i);
        separated_digits(',');
        separated_digits('.');
    } else if (separated_digits(',')) {
        separated_digits('.');
    } else if (!separated_digits('.')) {
        return 0;
    }
    return i - begin;
}

// Sum of the free-standing numbers of one side, the names' terms left out.
double side_constant(const std::string& side, const std::vector<std::string>& names) {
    // Each term is overwritten with as many blanks, so the positions found in `side` stay right
    // for `rest` and the numbers around a term are not joined. "3+2*R1-4" becomes "3+", four
    // blanks and "-4", whose sum is -1.
    std::string rest = side;
    for (const std::string& name : names) {
        const auto [start, length] = find_term(side, name);
        if (start != std::string::npos) rest.replace(start, length, std::string(length, ' '));
    }
    double total = 0.0;
    for (std::size_t start = 0; start < rest.size();) {
        // A minus is part of the number and so carries its sign into the sum; a plus is stepped
        // over as a character where no number starts.
        const std::size_t length = constant_length(rest, start);
        if (length == 0) {
            ++start;
            continue;
        }
        const std::size_t end = start + length;
        // A number joined to "*" is a multiplier without a name: it takes no part.
        if (!((start > 0 && rest[start - 1] == '*') || (end < rest.size() && rest[end] == '*'))) {
            // A comma is read as a decimal point: "1,5" gives 1.5. "1,000.5" turns into "1.000.5",
            // which the reader refuses.
            std::string text = rest.substr(start, length);
            for (char& c : text)
                if (c == ',') c = '.';
            // "1,000.5" would otherwise be read as its first number, 1.
            double value;
            if (!read_python_float(text, value))
                throw platform::ValueError("could not convert string to float: '" + echo(text) + "'");
            total += value;
        }
        start = end;
    }
    return total;
}

// What is_sum_of_terms needs to know of a token: its kind, without its text.
enum class Token { Name, Number, Star, Sign, Other };

// The side's tokens; white space separates them and is dropped.
std::vector<Token> side_tokens(std::string_view side) {
    std::vector<Token> tokens;
    const std::string text(side);
    for (std::size_t i = 0; i < side.size();) {
        const char c = side[i];
        if (is_name_start(c)) {
            while (i < side.size() && is_name_char(side[i])) ++i;
            tokens.push_back(Token::Name);
        } else if (c == '+' || c == '-') {
            tokens.push_back(Token::Sign);
            ++i;
        } else if (c == '*') {
            tokens.push_back(Token::Star);
            ++i;
        } else if (const std::size_t length = constant_length(side, i); length > 0 && c != '-') {
            tokens.push_back(Token::Number);
            i += length;
        } else {
            // White space, or a lone "," or "." that no number holds.
            const auto [cp, length_of_cp] = code_point_at(text, i);
            // Such a leftover is kept as a token, so that the grammar check fails on it. "1."
            // gives Number and Other.
            if (!is_space(cp)) tokens.push_back(Token::Other);
            i += length_of_cp;
        }
    }
    return tokens;
}

// [sign] term (sign term)*, term = name | number | number "*" name.
bool is_sum_of_terms(const std::vector<Token>& tokens) {
    // `at` is false past the end, so an empty side, or one that ends in a sign, fails as a missing
    // term.
    std::size_t i = 0;
    const auto at = [&](Token t) { return i < tokens.size() && tokens[i] == t; };
    if (at(Token::Sign)) ++i;
    for (;;) {
        if (at(Token::Name)) {
            ++i;
        } else if (at(Token::Number)) {
            ++i;
            if (at(Token::Star)) {
                ++i;
                // A star must lead straight to a name, which refuses "2*3" and "2*-R1".
                if (!at(Token::Name)) return false;
                ++i;
            }
        } else {
            return false;
        }
        if (i == tokens.size()) return true;
        // Two terms need exactly one sign between them. In "R1--5" the second minus stands where a
        // term is due, so the equation is refused.
        if (!at(Token::Sign)) return false;
        ++i;
    }
}

}  // namespace

// Applies the grammar to each side separately. It catches texts that the coefficient and constant
// readers would pass over, such as a multiplier without a name.
void check_equation_terms(const std::string& equation_string, const std::string& comparison_operator) {
    const auto [left, right] = split_sides(remove_spaces(equation_string), comparison_operator);
    for (const std::string* side : {&left, &right})
        if (!is_sum_of_terms(side_tokens(*side)))
            throw WrongEquationFormatError(
                "The equation '" + echo(remove_spaces(equation_string)) +
                "' is not a sum of terms: each side should be reaction names, numbers or numbers joined to a "
                "reaction name by '*', one '+' or '-' between two of them.");
}

// Collects the refused characters in order of appearance, repeats included, so that one error
// shows them together.
void check_illegal_characters(const std::string& equation_string) {
    std::vector<std::string> illegal;
    for (std::size_t i = 0; i < equation_string.size();) {
        const auto [cp, length] = code_point_at(equation_string, i);
        if (!is_allowed(cp)) illegal.push_back(quoted_character(equation_string.substr(i, length), cp));
        i += length;
    }
    if (illegal.empty()) return;
    std::string list = "[";
    // Only the listing is capped: past the first kShownCharacters an ellipsis stands for the
    // others.
    const std::size_t shown = std::min(illegal.size(), kShownCharacters);
    for (std::size_t k = 0; k < shown; ++k) list += (k ? ", " : "") + illegal[k];
    if (shown < illegal.size()) list += ", …";
    list += "]";
    throw WrongEquationFormatError("The equation '" + echo(equation_string) + "' contains illegal characters: " + list);
}

// Returns the one operator of the equation. Its being the only one is what allows split_sides to
// cut at the first match: when "=" is returned, the text holds no "<=" or ">=" that the search
// could hit instead.
std::string check_comparison_operator(const std::string& equation_string) {
    std::vector<std::string> operators;
    for (std::size_t i = 0; i < equation_string.size();) {
        const char c = equation_string[i];
        const bool followed_by_equals = i + 1 < equation_string.size() && equation_string[i + 1] == '=';
        // An "=" reached here was not taken up by a "<" or ">" before it. "=>" therefore counts as
        // two operators, as does "==", and both are refused.
        if (c == '=') {
            operators.emplace_back("=");
            i += 1;
        } else if ((c == '<' || c == '>') && followed_by_equals) {
            operators.push_back(std::string(1, c) + "=");
            i += 2;
        } else if (c == '<' || c == '>') {
            operators.emplace_back(1, c);
            i += 1;
        } else {
            i += 1;
        }
    }
    if (operators.empty())
        throw WrongEquationFormatError("There is no comparison operator in the following equation: " + echo(equation_string));
    if (operators.size() > 1)
        throw WrongEquationFormatError("There is more than one comparison operator in the following equation: " +
                                       echo(equation_string));
    return operators.front();
}

// Returns each name once, in order of first appearance; the later steps keep that order. Digits
// before a letter are not part of a name, so "2R1" yields "R1".
std::vector<std::string> find_reaction_names(const std::string& equation_string) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < equation_string.size();) {
        if (!is_name_start(equation_string[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < equation_string.size() && is_name_char(equation_string[j])) ++j;
        std::string name = equation_string.substr(i, j - i);
        // Repeats are dropped here without an error; check_reaction_names_present_only_once
        // reports them from the text.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        i = j;
    }
    if (names.empty())
        throw WrongEquationFormatError("No reaction names were detected in the following equation: " + echo(equation_string));
    return names;
}

void check_reaction_names_present_only_once(const std::string& equation_string,
                                            const std::vector<std::string>& reaction_names) {
    for (const std::string& name : reaction_names) {
        // The count is of plain text, not of whole names: in "R1+R10<=5" the text "R1" is found
        // twice and the equation is refused. find_term also searches by plain text, so without
        // this it could stop inside a longer name.
        if (count_occurrences(equation_string, name) > 1)
            throw WrongEquationFormatError("The reaction name '" + echo(name) +
                                           "' is present more than once in the following equation: '" +
                                           echo(equation_string) + "'");
    }
}

// Reads one coefficient for each name and moves the right side to the left by changing its sign:
// "R1=2*R2" gives 1 for R1 and -2 for R2. Each name is expected to occur once in the equation.
platform::OrderedMap<std::string, double> get_reaction_name_to_coefficient_dict(
    const std::string& equation_string, const std::vector<std::string>& reaction_names,
    const std::string& comparison_operator) {
    const std::string without_spaces = remove_spaces(equation_string);
    const auto [left, right] = split_sides(without_spaces, comparison_operator);
    if (left.empty() || right.empty())
        throw WrongEquationFormatError("The equation " + echo(without_spaces) + " has an empty side.");
    platform::OrderedMap<std::string, double> coefficients;
    for (const std::string& name : reaction_names) {
        // As a name stands in one place only, not finding it on the left puts it on the right.
        const bool on_left = left.find(name) != std::string::npos;
        const std::string& side = on_left ? left : right;
        const auto [start, length] = find_term(side, name);
        const std::string term = start == std::string::npos ? name : side.substr(start, length);
        double coefficient;
        if (term == name) {
            coefficient = 1.0;
        } else if (term == "-" + name) {
            coefficient = -1.0;
        } else {
            // What is left once "*" and the name are removed must be a number: "-1,5*R1" becomes
            // "-1.5". For "2R1" there is no star to remove, the name stays in the text and the
            // reader refuses it.
            std::string number = term;
            const std::string joined = "*" + name;
            for (std::size_t at = number.find(joined); at != std::string::npos; at = number.find(joined, at))
                number.erase(at, joined.size());
            for (char& c : number)
                if (c == ',') c = '.';
            if (!read_python_float(number, coefficient))
                throw platform::ValueError("could not convert string to float: '" + echo(number) + "'");
            // The reader accepts digits too long for a double and gives an infinity, which must
            // not become a coefficient.
            if (!std::isfinite(coefficient))
                throw platform::ValueError("The coefficient of '" + echo(name) + "' in the equation '" +
                                           echo(without_spaces) + "' is too large to be a number");
        }
        coefficients.insert_or_assign(name, on_left ? coefficient : -coefficient);
    }
    return coefficients;
}

// Gathers the constants on the left, as is done for the coefficients: "2*R1-R2<=5" gives 0 - 5 =
// -5.
double get_equation_constant(const std::string& equation_string, const std::vector<std::string>& reaction_names,
                             const std::string& comparison_operator) {
    const std::string without_spaces = remove_spaces(equation_string);
    const auto [left, right] = split_sides(without_spaces, comparison_operator);
    const double constant = side_constant(left, reaction_names) - side_constant(right, reaction_names);
    // An overflowing constant would give an infinite or NaN bound.
    if (!std::isfinite(constant))
        throw platform::ValueError("The constant of the equation '" + echo(without_spaces) +
                                   "' is too large to be a number");
    return constant;
}

// Pairs each coefficient with its reaction's index in the model, keeping the order of the map. An
// unknown name stops the whole equation.
std::vector<LinearTerm> get_reaction_to_coefficient_dict(
    const platform::OrderedMap<std::string, double>& reaction_name_to_coefficient, const Model& model) {
    std::vector<LinearTerm> terms;
    for (const auto& [name, coefficient] : reaction_name_to_coefficient) {
        const int reaction = model.reaction_index(name);
        // A negative index is the model's answer for a name it does not have.
        if (reaction < 0) throw platform::ValueError("The reaction name '" + echo(name) + "' is not a reaction in the model");
        terms.push_back({reaction, name, coefficient});
    }
    return terms;
}

LinearConstraint get_flux_constraint(const std::vector<LinearTerm>& reac_to_coefficient, const Model& model,
                                     const std::string& comparison_operator, double constant) {
    (void)model;  // the terms already name the model's reactions
    LinearConstraint constraint;
    constraint.expression.terms = reac_to_coefficient;
    // The bounds are those of a comparison against 0. With the constant -5 and "<=", the upper
    // bound becomes 0 - (-5) = 5 and the lower one stays minus infinity, because the constant is
    // finite.
    const auto [lower, upper] = get_constraint_upper_and_lower_bounds(comparison_operator);
    // expression + constant against 0 is expression against -constant.
    constraint.lower = lower - constant;
    constraint.upper = upper - constant;
    return constraint;
}

// The range that "expression operator 0" allows. A strict operator moves its finite end off zero
// by kEpsilon, so that zero itself falls outside the range.
std::pair<double, double> get_constraint_upper_and_lower_bounds(const std::string& comparison_operator) {
    if (comparison_operator == "<=") return {-kInfinity, 0.0};
    if (comparison_operator == "<") return {-kInfinity, 0.0 - kEpsilon};
    if (comparison_operator == ">=") return {0.0, kInfinity};
    if (comparison_operator == ">") return {0.0 + kEpsilon, kInfinity};
    // Reached for "=", where both ends meet and the expression is fixed.
    return {0.0, 0.0};
}

LinearConstraint build_flux_constraint_from_equation(const std::string& example_equation, const Model& model) {
    // Spaces go first, so the checks, the split and the messages below work on the same text.
    const std::string equation_string = remove_spaces(example_equation);
    check_illegal_characters(equation_string);
    const std::string comparison_operator = check_comparison_operator(equation_string);
    const std::vector<std::string> reaction_names = find_reaction_names(equation_string);
    // Has to come before the coefficients and the constant are read, as both find a name by its
    // first occurrence.
    check_reaction_names_present_only_once(equation_string, reaction_names);
    const auto name_to_coefficient =
        get_reaction_name_to_coefficient_dict(equation_string, reaction_names, comparison_operator);
    const double constant = get_equation_constant(equation_string, reaction_names, comparison_operator);
    const auto reaction_to_coefficient = get_reaction_to_coefficient_dict(name_to_coefficient, model);
    // Comes after the readers, so an unknown reaction or an unreadable number is reported first.
    // It still has to run: in "2*3+R1<=0" both numbers touch a star, so the constant leaves them
    // out, and only this check refuses the equation.
    check_equation_terms(equation_string, comparison_operator);
    return get_flux_constraint(reaction_to_coefficient, model, comparison_operator, constant);
}

}  // namespace morvex
