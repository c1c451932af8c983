#include "platform/core/yaml_io.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/core/files.h"
#include "platform/text/number_text.h"

namespace platform {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
// Aliases share nodes; expanding them into a tree is bounded so a small
// hostile file cannot grow without end.
constexpr std::size_t kMaxNodes = 1'000'000;

// PyYAML's implicit resolvers for YAML 1.1 booleans, ints and floats,
// matched by hand: the whole text must match, as with a regular expression
// anchored at both ends, but without building one per process.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class Pred>
bool all_chars(std::string_view s, Pred pred) {
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool digits_or_underscores(std::string_view s) {
    return all_chars(s, [](char c) { return is_digit(c) || c == '_'; });
}
std::string_view without_sign(std::string_view s) {
    return !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
}

// One or more ":" groups of one digit, or two with the first 0-5.
bool sexagesimal_groups(std::string_view s) {
    if (s.empty()) return false;
    while (!s.empty()) {
        if (s[0] != ':') return false;
        s.remove_prefix(1);
        const std::size_t n = std::min(s.find(':'), s.size());
        const std::string_view group = s.substr(0, n);
        if (!(group.size() == 1 && is_digit(group[0])) &&
            !(group.size() == 2 && group[0] >= '0' && group[0] <= '5' && is_digit(group[1])))
            return false;
        s.remove_prefix(n);
    }
    return true;
}

// "[eE][-+][0-9]+"
bool exponent_part(std::string_view s) {
    return s.size() >= 3 && (s[0] == 'e' || s[0] == 'E') && (s[1] == '-' || s[1] == '+') &&
           all_chars(s.substr(2), is_digit);
}

// Digits and underscores, then an optional exponent.
bool fraction_and_exponent(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    if (e == std::string_view::npos) return digits_or_underscores(s);
    return digits_or_underscores(s.substr(0, e)) && exponent_part(s.substr(e));
}

bool matches_bool(std::string_view t) {
    static constexpr std::string_view words[] = {"yes", "Yes",   "YES",   "no",    "No", "NO", "true", "True", "TRUE",
                                                 "false", "False", "FALSE", "on", "On", "ON", "off", "Off",  "OFF"};
    for (std::string_view w : words)
        if (t == w) return true;
    return false;
}

// [-+]?0b[0-1_]+ | [-+]?0[0-7_]+ | [-+]?(0|[1-9][0-9_]*) | [-+]?0x[0-9a-fA-F_]+
// | [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+
bool matches_int(std::string_view t) {
    const std::string_view s = without_sign(t);
    if (s.empty() || !is_digit(s[0])) return false;
    if (s[0] == '0') {
        if (s.size() == 1) return true;
        const std::string_view rest = s.substr(2);
        if (s[1] == 'b' && !rest.empty())
            return all_chars(rest, [](char c) { return c == '0' || c == '1' || c == '_'; });
        if (s[1] == 'x' && !rest.empty()) return all_chars(rest, [](char c) { return is_hex(c) || c == '_'; });
        return all_chars(s.substr(1), [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
    }
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return digits_or_underscores(s);
    return digits_or_underscores(s.substr(0, colon)) && sexagesimal_groups(s.substr(colon));
}

// [-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? | \.[0-9_]+([eE][-+][0-9]+)?
// | [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
bool matches_float(std::string_view t) {
    if (t == ".nan" || t == ".NaN" || t == ".NAN") return true;
    const std::string_view s = without_sign(t);
    if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
    if (s.empty()) return false;
    if (s[0] == '.') {
        // The leading-dot form takes no sign and needs a digit or underscore.
        const std::string_view rest = s.substr(1);
        return s.size() == t.size() && !rest.empty() && rest[0] != 'e' && rest[0] != 'E' &&
               fraction_and_exponent(rest);
    }
    if (!is_digit(s[0])) return false;
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view whole = s.substr(0, dot);
    const std::string_view after = s.substr(dot + 1);
    const std::size_t colon = whole.find(':');
    if (colon == std::string_view::npos) return digits_or_underscores(whole) && fraction_and_exponent(after);
    return digits_or_underscores(whole.substr(0, colon)) && sexagesimal_groups(whole.substr(colon)) &&
           digits_or_underscores(after);
}

bool is_null_text(const std::string& t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

std::string without_underscores(const std::string& t) {
    std::string out;
    for (char c : t)
        if (c != '_') out.push_back(c);
    return out;
}

// Splits a leading sign off; returns -1 or +1.
int take_sign(std::string& t) {
    int sign = 1;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        if (t[0] == '-') sign = -1;
        t.erase(0, 1);
    }
    return sign;
}

bool construct_int(const std::string& text, std::int64_t& out) {
    std::string t = without_underscores(text);
    const int sign = take_sign(t);
    try {
        long double magnitude = 0;
        std::size_t used = 0;
        unsigned long long digits = 0;
        if (t == "0") {
            digits = 0;
        } else if (t.rfind("0b", 0) == 0) {
            digits = std::stoull(t.substr(2), &used, 2);
        } else if (t.rfind("0x", 0) == 0) {
            digits = std::stoull(t.substr(2), &used, 16);
        } else if (t[0] == '0') {
            digits = std::stoull(t, &used, 8);
        } else if (t.find(':') != std::string::npos) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t colon = t.find(':', start);
                magnitude = magnitude * 60 + std::stoull(t.substr(start, colon - start));
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
            if (magnitude > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return false;
            out = sign * static_cast<std::int64_t>(magnitude);
            return true;
        } else {
            digits = std::stoull(t, &used, 10);
        }
        if (digits > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) return false;
        out = sign * static_cast<std::int64_t>(digits);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Python's float() of one part: overflow gives inf, and a part that is not a
// number at all (".", an empty part) is refused as Python refuses it.
double float_part(const std::string& part, const std::string& text) {
    const char* begin = part.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (part.empty() || end != begin + part.size() || !(std::isdigit(static_cast<unsigned char>(part[0])) ||
                                                        part[0] == '.'))
        throw ValueError("could not convert string to float: '" + text + "'");
    return value;
}

double construct_float(const std::string& text) {
    std::string t = without_underscores(text);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int sign = take_sign(t);
    if (t == ".inf") return sign * std::numeric_limits<double>::infinity();
    if (t == ".nan") return std::numeric_limits<double>::quiet_NaN();
    if (t.find(':') != std::string::npos) {
        double value = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = t.find(':', start);
            value = value * 60 + float_part(t.substr(start, colon - start), text);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return sign * value;
    }
    return sign * float_part(t, text);
}

class Converter {
public:
    explicit Converter(const std::string& source) : source_(source) {}

    Value convert(const YAML::Node& node) {
        if (++nodes_ > kMaxNodes) fail(node, "document expands to too many nodes");
        Value out;
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                check_tag(node, "null");
                break;
            case YAML::NodeType::Scalar:
                out = scalar(node);
                break;
            case YAML::NodeType::Sequence: {
                check_tag(node, "seq");
                Value::List list;
                list.reserve(node.size());
                for (const auto& item : node) list.push_back(convert(item));
                out = Value(std::move(list));
                break;
            }
            case YAML::NodeType::Map:
                check_tag(node, "map");
                out = mapping(node);
                break;
        }
        out.set_line(node.Mark().line + 1);
        return out;
    }

private:
    [[noreturn]] void fail(const YAML::Node& node, const std::string& what) const {
        throw ValueError("Error in YAML file '" + source_ + "' at line " + std::to_string(node.Mark().line + 1) +
                         ": " + what);
    }

    // Explicit tags must be standard and agree with the node's kind.
    void check_tag(const YAML::Node& node, std::string_view kind) const {
        const std::string& tag = node.Tag();
        if (tag.empty() || tag == "?" || tag == "!") return;
        if (tag.rfind(kTagPrefix, 0) == 0 && std::string_view(tag).substr(kTagPrefix.size()) == kind) return;
        fail(node, "unsupported tag '" + tag + "'");
    }

    Value scalar(const YAML::Node& node) const {
        const std::string& text = node.Scalar();
        const std::string& tag = node.Tag();
        if (tag == "!") return Value(text);
        if (tag == "?" || tag.empty()) {
            try {
                return resolve_plain_scalar(text);
            } catch (const ValueError& e) {
                fail(node, e.what());
            }
        }
        if (tag.rfind(kTagPrefix, 0) != 0) fail(node, "unsupported tag '" + tag + "'");
        const std::string kind = tag.substr(kTagPrefix.size());
        if (kind == "str") return Value(text);
        if (kind == "null") {
            if (!is_null_text(text)) fail(node, "'" + text + "' is not a null");
            return Value();
        }
        if (kind == "bool") {
            Value v = resolve_plain_scalar(text);
            if (!v.is_bool()) fail(node, "'" + text + "' is not a bool");
            return v;
        }
        if (kind == "int") {
            std::int64_t i = 0;
            if (!matches_int(text) || !construct_int(text, i))
                fail(node, "'" + text + "' is not an int");
            return Value(i);
        }
        if (kind == "float") {
            Value v = resolve_plain_scalar(text);
            if (!v.is_number()) fail(node, "'" + text + "' is not a float");
            return Value(v.as_real());
        }
        fail(node, "unsupported tag '" + tag + "'");
    }

    std::string key_text(const YAML::Node& key) {
        if (key.Type() == YAML::NodeType::Null) return "None";
        if (key.Type() != YAML::NodeType::Scalar) fail(key, "a mapping key must be a scalar");
        return scalar(key).str();
    }

    Value mapping(const YAML::Node& node) {
        Value::Map map;
        Value::Map merged;  // keys from "<<", which the mapping's own keys override
        for (const auto& item : node) {
            const YAML::Node& key = item.first;
            if (key.Type() == YAML::NodeType::Scalar && key.Tag() == "?" && key.Scalar() == "<<") {
                merge_into(merged, item.second);
                continue;
            }
            std::string name = key_text(key);
            if (map.contains(name)) fail(key, "duplicate key '" + name + "'");
            Value v = convert(item.second);
            map.insert_or_assign(name, std::move(v));
        }
        if (merged.empty()) return Value(std::move(map));
        for (auto& [k, v] : map) merged.insert_or_assign(k, std::move(v));
        return Value(std::move(merged));
    }

    void merge_into(Value::Map& merged, const YAML::Node& source) {
        auto merge_one = [&](const YAML::Node& m) {
            if (!m.IsMap()) fail(m, "a merge key must name a mapping or a list of mappings");
            Value v = convert(m);
            for (auto& [k, item] : v.as_map()) merged.try_insert(k, std::move(item));
        };
        if (source.IsSequence()) {
            for (const auto& m : source) merge_one(m);
        } else {
            merge_one(source);
        }
    }

    const std::string& source_;
    std::size_t nodes_ = 0;
};

std::string real_yaml_text(double d) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    std::string t = float_text(d);
    // YAML 1.1 wants a dot in a real: "1e+22" would read back as text.
    const auto e = t.find('e');
    if (e != std::string::npos && t.find('.') == std::string::npos) t.insert(e, ".0");
    return t;
}

void emit(YAML::Emitter& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None: out << YAML::Null; break;
        case Value::Kind::Bool: out << (v.as_bool() ? "true" : "false"); break;
        case Value::Kind::Int: out << int_text(v.as_int()); break;
        case Value::Kind::Real: out << real_yaml_text(v.as_real()); break;
        case Value::Kind::Text: {
            const std::string& t = v.as_text();
            if (!resolve_plain_scalar(t).is_text() || t.empty())
                out << YAML::DoubleQuoted << t;
            else
                out << t;
            break;
        }
        case Value::Kind::List:
            out << YAML::BeginSeq;
            for (const Value& item : v.as_list()) emit(out, item);
            out << YAML::EndSeq;
            break;
        case Value::Kind::Map:
            out << YAML::BeginMap;
            for (const auto& [k, item] : v.as_map()) {
                out << YAML::Key;
                if (!resolve_plain_scalar(k).is_text() || k.empty())
                    out << YAML::DoubleQuoted << k;
                else
                    out << k;
                out << YAML::Value;
                emit(out, item);
            }
            out << YAML::EndMap;
            break;
    }
}

}  // namespace

Value resolve_plain_scalar(const std::string& text) {
    if (is_null_text(text)) return Value();
    if (matches_bool(text)) {
        const char c = text[0];
        return Value(c == 'y' || c == 'Y' || c == 't' || c == 'T' || (text.size() == 2 && (c == 'o' || c == 'O')));
    }
    if (matches_int(text)) {
        std::int64_t i = 0;
        if (construct_int(text, i)) return Value(i);
        // Too large for an int: keep it as a real, the nearest we can hold.
        return Value(construct_float(text));
    }
    if (matches_float(text)) return Value(construct_float(text));
    return Value(text);
}

Value parse_yaml(std::string_view text, const std::string& source) {
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& e) {
        throw ValueError("Error parsing YAML file '" + source + "' at line " + std::to_string(e.mark.line + 1) +
                         ", column " + std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    // A second document would otherwise be dropped unread.
    if (documents.size() > 1)
        throw ValueError("Error parsing YAML file '" + source + "' at line " +
                         std::to_string(documents[1].Mark().line + 1) + ": expected a single document in the stream");
    const YAML::Node root = documents.empty() ? YAML::Node() : documents.front();
    Converter converter(source);
    return converter.convert(root);
}

Value load_yaml_file(const std::filesystem::path& path) { return parse_yaml(read_file(path), path.string()); }

std::string dump_yaml(const Value& value) {
    YAML::Emitter out;
    emit(out, value);
    if (!out.good()) throw ValueError("Cannot write YAML: " + out.GetLastError());
    return std::string(out.c_str()) + "\n";
}

void write_yaml_file(const std::filesystem::path& path, const Value& value) {
    write_file_atomically(path, dump_yaml(value));
}

}  // namespace platform
