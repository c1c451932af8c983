#include "platform/core/yaml_io.h"

#include <yaml-cpp/anchor.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <streambuf>
#include <unordered_map>
#include <vector>

#include "platform/core/files.h"
#include "platform/text/number_text.h"

namespace platform {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
// Aliases share nodes; expanding them into a tree is bounded so a small
// hostile file cannot grow without end: in nodes, in bytes of text (a file
// within its size limit and without aliases never comes near it) and in
// depth, which the copying and freeing of the tree recurse through.
constexpr std::size_t kMaxNodes = 1'000'000;
constexpr std::size_t kMaxBytes = 64u << 20;
constexpr std::size_t kMaxDepth = 512;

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

// Builds the value tree from the parser's events, so that no node graph of
// the whole document is held besides the tree itself. Aliases are expanded
// by copying the anchored value, which is where a small text can grow: the
// nodes, the text bytes and the depth of the tree are counted as it grows,
// aliases included, and bounded.
class TreeBuilder final : public YAML::EventHandler {
public:
    explicit TreeBuilder(const std::string& source) : source_(source) {}

    Value take_root() { return std::move(root_); }

    void OnDocumentStart(const YAML::Mark& mark) override {
        // A second document would otherwise be dropped unread.
        if (++documents_ > 1)
            throw ValueError("Error parsing YAML file '" + source_ + "' at line " + std::to_string(mark.line + 1) +
                             ": expected a single document in the stream");
    }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        if (expecting_key()) return take_key(mark, "None");
        count(mark, 1, 0);
        Value v;
        v.set_line(mark.line + 1);
        finish_node(std::move(v), anchor, 1, 0, 0);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& text) override {
        if (expecting_key()) {
            count(mark, 0, text.size());
            if (tag == "?" && text == "<<") {
                top().merge_pending = true;
                top().has_key = true;
                return;
            }
            Value key = scalar(mark, tag, text);
            if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{key, 1, text.size(), 0, true};
            return take_key(mark, key.str());
        }
        count(mark, 1, text.size());
        Value v = scalar(mark, tag, text);
        v.set_line(mark.line + 1);
        finish_node(std::move(v), anchor, 1, text.size(), 0);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        const auto it = anchors_.find(anchor);
        if (it == anchors_.end() || !it->second.complete)
            fail(mark, "an alias refers to the node that contains it");
        const Anchored& a = it->second;
        if (expecting_key()) {
            if (a.value.is_list() || a.value.is_map()) fail(mark, "a mapping key must be a scalar");
            count(mark, 0, a.bytes);
            return take_key(mark, a.value.str());
        }
        if (stack_.size() + a.depth > kMaxDepth) too_deep(mark);
        count(mark, a.nodes, a.bytes);
        finish_node(Value(a.value), YAML::NullAnchor, a.nodes, a.bytes, a.depth);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, tag, anchor, "seq", false);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, tag, anchor, "map", true);
    }
    void OnMapEnd() override { close(); }

private:
    // A sequence or mapping being read.
    struct Frame {
        bool is_map = false;
        YAML::Mark mark;
        YAML::anchor_t anchor = YAML::NullAnchor;
        std::size_t nodes_before = 0;
        std::size_t bytes_before = 0;
        std::size_t child_depth = 0;
        Value::List list;
        Value::Map map;
        Value::Map merged;  // keys from "<<", which the mapping's own keys override
        bool has_key = false;
        bool merge_pending = false;
        std::string key;
    };
    // An anchored value, with what one more copy of it costs.
    struct Anchored {
        Value value;
        std::size_t nodes = 0;
        std::size_t bytes = 0;
        std::size_t depth = 0;
        bool complete = false;
    };

    [[noreturn]] void fail(const YAML::Mark& mark, const std::string& what) const {
        throw ValueError("Error in YAML file '" + source_ + "' at line " + std::to_string(mark.line + 1) + ": " +
                         what);
    }
    [[noreturn]] void too_deep(const YAML::Mark& mark) const {
        fail(mark, "the document nests too deeply (more than " + std::to_string(kMaxDepth) + " levels)");
    }

    void count(const YAML::Mark& mark, std::size_t nodes, std::size_t bytes) {
        nodes_ += nodes;
        bytes_ += bytes;
        if (nodes_ > kMaxNodes) fail(mark, "document expands to too many nodes");
        if (bytes_ > kMaxBytes)
            fail(mark, "document expands to more than " + std::to_string(kMaxBytes >> 20) + " MiB of text");
    }

    Frame& top() { return stack_.back(); }
    bool expecting_key() const { return !stack_.empty() && stack_.back().is_map && !stack_.back().has_key; }

    void take_key(const YAML::Mark& mark, std::string name) {
        Frame& f = top();
        if (f.map.contains(name)) fail(mark, "duplicate key '" + name + "'");
        f.key = std::move(name);
        f.has_key = true;
    }

    void open(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor, std::string_view kind,
              bool is_map) {
        if (expecting_key()) fail(mark, "a mapping key must be a scalar");
        check_tag(mark, tag, kind);
        if (stack_.size() >= kMaxDepth) too_deep(mark);
        count(mark, 1, 0);
        Frame f;
        f.is_map = is_map;
        f.mark = mark;
        f.anchor = anchor;
        f.nodes_before = nodes_ - 1;
        f.bytes_before = bytes_;
        if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{};  // open until its end
        stack_.push_back(std::move(f));
    }

    void close() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        Value v;
        if (!f.is_map) {
            v = Value(std::move(f.list));
        } else if (f.merged.empty()) {
            v = Value(std::move(f.map));
        } else {
            for (auto& [k, item] : f.map) f.merged.insert_or_assign(k, std::move(item));
            v = Value(std::move(f.merged));
        }
        v.set_line(f.mark.line + 1);
        finish_node(std::move(v), f.anchor, nodes_ - f.nodes_before, bytes_ - f.bytes_before, f.child_depth + 1);
    }

    // Hands a complete node to its parent (or makes it the root) and keeps
    // it under its anchor.
    void finish_node(Value v, YAML::anchor_t anchor, std::size_t nodes, std::size_t bytes, std::size_t depth) {
        if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{v, nodes, bytes, depth, true};
        if (stack_.empty()) {
            root_ = std::move(v);
            return;
        }
        Frame& f = top();
        f.child_depth = std::max(f.child_depth, depth);
        if (!f.is_map) {
            f.list.push_back(std::move(v));
            return;
        }
        f.has_key = false;
        if (f.merge_pending) {
            f.merge_pending = false;
            merge_into(f, v);
            return;
        }
        f.map.insert_or_assign(std::move(f.key), std::move(v));
    }

    void merge_into(Frame& f, const Value& source) {
        auto merge_one = [&](const Value& m) {
            if (!m.is_map()) fail(f.mark, "a merge key must name a mapping or a list of mappings");
            for (const auto& [k, item] : m.as_map()) f.merged.try_insert(k, item);
        };
        if (source.is_list()) {
            for (const Value& m : source.as_list()) merge_one(m);
        } else {
            merge_one(source);
        }
    }

    // Explicit tags must be standard and agree with the node's kind.
    void check_tag(const YAML::Mark& mark, const std::string& tag, std::string_view kind) const {
        if (tag.empty() || tag == "?" || tag == "!") return;
        if (tag.rfind(kTagPrefix, 0) == 0 && std::string_view(tag).substr(kTagPrefix.size()) == kind) return;
        fail(mark, "unsupported tag '" + tag + "'");
    }

    Value scalar(const YAML::Mark& mark, const std::string& tag, const std::string& text) const {
        if (tag == "!") return Value(text);
        if (tag == "?" || tag.empty()) {
            try {
                return resolve_plain_scalar(text);
            } catch (const ValueError& e) {
                fail(mark, e.what());
            }
        }
        if (tag.rfind(kTagPrefix, 0) != 0) fail(mark, "unsupported tag '" + tag + "'");
        const std::string kind = tag.substr(kTagPrefix.size());
        if (kind == "str") return Value(text);
        if (kind == "null") {
            if (!is_null_text(text)) fail(mark, "'" + text + "' is not a null");
            return Value();
        }
        if (kind == "bool") {
            Value v = resolve_plain_scalar(text);
            if (!v.is_bool()) fail(mark, "'" + text + "' is not a bool");
            return v;
        }
        if (kind == "int") {
            std::int64_t i = 0;
            if (!matches_int(text) || !construct_int(text, i)) fail(mark, "'" + text + "' is not an int");
            return Value(i);
        }
        if (kind == "float") {
            Value v = resolve_plain_scalar(text);
            if (!v.is_number()) fail(mark, "'" + text + "' is not a float");
            return Value(v.as_real());
        }
        fail(mark, "unsupported tag '" + tag + "'");
    }

    const std::string& source_;
    std::vector<Frame> stack_;
    std::unordered_map<YAML::anchor_t, Anchored> anchors_;
    Value root_;
    int documents_ = 0;
    std::size_t nodes_ = 0;
    std::size_t bytes_ = 0;
};

// The parser reads a stream; this one reads the caller's text in place.
class TextBuffer final : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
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

// Whether a text must be written in double quotes to read back as the same
// text: one that would type as another kind, an empty one, "<<", and one whose
// outer blanks or line breaks a plain scalar would lose.
bool needs_quotes(const std::string& t) {
    // A plain "<<" key would read back as a merge.
    if (t.empty() || t == "<<" || !resolve_plain_scalar(t).is_text()) return true;
    // A document marker at the start of a line would end the document.
    if (t.starts_with("---") || t.starts_with("...")) return true;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return blank(t.front()) || blank(t.back()) || t.find('\r') != std::string::npos;
}

void emit(YAML::Emitter& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None: out << YAML::Null; break;
        case Value::Kind::Bool: out << (v.as_bool() ? "true" : "false"); break;
        case Value::Kind::Int: out << int_text(v.as_int()); break;
        case Value::Kind::Real: out << real_yaml_text(v.as_real()); break;
        case Value::Kind::Text: {
            const std::string& t = v.as_text();
            if (needs_quotes(t))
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
                if (needs_quotes(k))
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

// YAML allows no control characters but tab and line breaks (nor DEL, nor
// the C1 controls but NEL); the parser would pass some of them on and turn
// NUL into other bytes.
void refuse_control_characters(std::string_view text, const std::string& source) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        unsigned code = c;
        if (c == 0xC2 && i + 1 < text.size()) {
            code = static_cast<unsigned char>(text[i + 1]);
            control = code >= 0x80 && code <= 0x9F && code != 0x85;
        }
        if (control) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", code);
            throw ValueError("Error parsing YAML file '" + source + "' at line " + std::to_string(line) +
                             ", column " + std::to_string(column) + ": the control character #x" + hex +
                             " is not allowed in YAML");
        }
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
}

Value parse_yaml(std::string_view text, const std::string& source) {
    refuse_control_characters(text, source);
    TextBuffer buffer(text);
    std::istream in(&buffer);
    TreeBuilder builder(source);
    try {
        YAML::Parser parser(in);
        if (parser.HandleNextDocument(builder)) parser.HandleNextDocument(builder);
    } catch (const YAML::DeepRecursion& e) {
        // yaml-cpp's own guard, whose message is only "bad file".
        throw ValueError("Error parsing YAML file '" + source + "' at line " + std::to_string(e.mark.line + 1) +
                         ", column " + std::to_string(e.mark.column + 1) + ": the document nests too deeply");
    } catch (const YAML::Exception& e) {
        throw ValueError("Error parsing YAML file '" + source + "' at line " + std::to_string(e.mark.line + 1) +
                         ", column " + std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    return builder.take_root();
}

Value load_yaml_file(const std::filesystem::path& path) {
    return parse_yaml(read_file(path, kMaxYamlFileBytes), path.string());
}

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
