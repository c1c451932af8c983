#pragma once
// A plain value tree: the shape of what configuration files hold (none,
// bool, int, real, text, list and insertion-ordered map). Map keys are text;
// a non-text scalar key is kept by its text ("1", "True").

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/ordered_map.h"

namespace platform {

class Value {
public:
    using List = std::vector<Value>;
    using Map = OrderedMap<std::string, Value>;
    enum class Kind { None, Bool, Int, Real, Text, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : data_(i) {}
    Value(double d) : data_(d) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(List l) : data_(std::move(l)) {}
    Value(Map m) : data_(std::move(m)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_none() const noexcept { return kind() == Kind::None; }
    bool is_bool() const noexcept { return kind() == Kind::Bool; }
    bool is_int() const noexcept { return kind() == Kind::Int; }
    bool is_real() const noexcept { return kind() == Kind::Real; }
    // An int or a real (a bool is not a number here).
    bool is_number() const noexcept { return is_int() || is_real(); }
    bool is_text() const noexcept { return kind() == Kind::Text; }
    bool is_list() const noexcept { return kind() == Kind::List; }
    bool is_map() const noexcept { return kind() == Kind::Map; }

    // Typed access; the wrong kind raises a TypeError naming what was found.
    bool as_bool() const;
    std::int64_t as_int() const;
    // An int converts to a real, as in arithmetic.
    double as_real() const;
    const std::string& as_text() const;
    const List& as_list() const;
    List& as_list();
    const Map& as_map() const;
    Map& as_map();

    // Map access: find returns null when absent; at raises a KeyError
    // with the key in quotes.
    const Value* find(const std::string& key) const;
    const Value& at(const std::string& key) const;

    // The type names users know from the configuration's point of view.
    std::string type_name() const;
    // Text as printed inside a message: texts quoted inside containers.
    std::string repr() const;
    std::string str() const;

    // 1-based line of the file the value came from, 0 when unknown.
    int line() const noexcept { return line_; }
    void set_line(int line) noexcept { line_ = line; }

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> data_;
    int line_ = 0;
};

// Python's repr of a text: single quotes unless the text holds one.
std::string quoted_text(const std::string& text);

}  // namespace platform
