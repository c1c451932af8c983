/*
 * Checks a Value's kind before handing out its contents, and prints values in Python's style. Each
 * typed accessor reads data_ with std::get only after its kind test; a mismatch ends in
 * wrong_kind, whose message comes from type_name and repr. Containers print by recursion: str
 * calls repr on their items, and repr passes anything but text back to str.
 */
#include "platform/core/value.h"

#include "platform/text/number_text.h"

namespace platform {

namespace {
[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
    throw TypeError("expected " + std::string(wanted) + ", got " + v.type_name() + " " + v.repr());
}
}  // namespace

bool Value::as_bool() const {
    if (!is_bool()) wrong_kind(*this, "bool");
    return std::get<bool>(data_);
}

std::int64_t Value::as_int() const {
    if (!is_int()) wrong_kind(*this, "int");
    return std::get<std::int64_t>(data_);
}

double Value::as_real() const {
    // Ints are taken before the real check, so both number kinds pass; beyond 2^53 in magnitude
    // the double may be rounded.
    if (is_int()) return static_cast<double>(std::get<std::int64_t>(data_));
    if (!is_real()) wrong_kind(*this, "float");
    return std::get<double>(data_);
}

const std::string& Value::as_text() const {
    if (!is_text()) wrong_kind(*this, "str");
    return std::get<std::string>(data_);
}

const Value::List& Value::as_list() const {
    if (!is_list()) wrong_kind(*this, "list");
    return std::get<List>(data_);
}

Value::List& Value::as_list() {
    if (!is_list()) wrong_kind(*this, "list");
    return std::get<List>(data_);
}

const Value::Map& Value::as_map() const {
    if (!is_map()) wrong_kind(*this, "dict");
    return std::get<Map>(data_);
}

Value::Map& Value::as_map() {
    if (!is_map()) wrong_kind(*this, "dict");
    return std::get<Map>(data_);
}

// A value that is not a map raises TypeError in as_map, so null only means the key is absent.
const Value* Value::find(const std::string& key) const { return as_map().find(key); }

const Value& Value::at(const std::string& key) const {
    if (const Value* v = find(key)) return *v;
    throw KeyError(quoted_text(key));
}

std::string Value::type_name() const {
    // kind() is the variant's index cast to Kind, so the enumerators must keep the order of the
    // variant's alternatives.
    switch (kind()) {
        case Kind::None: return "NoneType";
        case Kind::Bool: return "bool";
        case Kind::Int: return "int";
        case Kind::Real: return "float";
        case Kind::Text: return "str";
        case Kind::List: return "list";
        case Kind::Map: return "dict";
    }
    return "unknown";
}

std::string quoted_text(const std::string& text) {
    // Double quotes are chosen only for a text with ' and no ", so it's prints as "it's"; with
    // both present, single quotes stay and each inner ' gets a backslash.
    const char quote = (text.find('\'') != std::string::npos && text.find('"') == std::string::npos) ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Other control characters and non-ASCII bytes pass through unchanged.
            default:
                if (c == quote) out += '\\';
                out += c;
        }
    }
    out += quote;
    return out;
}

std::string Value::repr() const {
    if (is_text()) return quoted_text(std::get<std::string>(data_));
    return str();
}

std::string Value::str() const {
    switch (kind()) {
        case Kind::None: return "None";
        case Kind::Bool: return bool_text(std::get<bool>(data_));
        case Kind::Int: return int_text(std::get<std::int64_t>(data_));
        case Kind::Real: return float_text(std::get<double>(data_));
        case Kind::Text: return std::get<std::string>(data_);
        case Kind::List: {
            std::string out = "[";
            bool first = true;
            for (const Value& v : std::get<List>(data_)) {
                if (!first) out += ", ";
                first = false;
                // repr keeps kinds apart inside containers: a none beside the text None prints as
                // [None, 'None'], while str of that text alone has no quotes.
                out += v.repr();
            }
            return out + "]";
        }
        case Kind::Map: {
            std::string out = "{";
            bool first = true;
            // Entries print in the map's insertion order.
            for (const auto& [k, v] : std::get<Map>(data_)) {
                if (!first) out += ", ";
                first = false;
                out += quoted_text(k) + ": " + v.repr();
            }
            return out + "}";
        }
    }
    return {};
}

}  // namespace platform
