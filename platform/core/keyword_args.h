#pragma once
// Keyword construction of records from a mapping: each field is taken by
// name, defaults apply to absent optional fields, and finish() reports an
// unknown key or the missing required fields by name, in the words users
// know from keyword calls.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace platform {

// What a number field may hold besides being finite.
enum class Range {
    Any,          // any finite number
    NonNegative,  // 0 or more
    Positive,     // more than 0 (a divisor, a scale)
    Fraction,     // 0 to 1, both included
};

class KeywordArgs {
public:
    // `owner` names the record in messages ("PTMParameters").
    // A mapping that is not a map raises a TypeError naming the owner.
    KeywordArgs(const Value& mapping, std::string owner);
    // The arguments keep a reference to the mapping, so it must outlive them.
    KeywordArgs(Value&& mapping, std::string owner) = delete;

    // The value under `key`, or null when absent; marks the key as known.
    const Value* optional(const std::string& key);
    // Like optional, but a missing key is remembered and reported by
    // finish(); returns a None value meanwhile.
    const Value& required(const std::string& key);

    // Typed fields. A present value of the wrong kind raises a TypeError
    // naming the owner and the key. A real accepts an int.
    double real(const std::string& key, double fallback);
    double real(const std::string& key);
    // A number that must be finite and lie in `range`: NaN, an infinity or
    // a value outside the range raises a ValueError naming the owner, the
    // key and the value. The fallback is not checked.
    double finite_real(const std::string& key, double fallback, Range range);
    double finite_real(const std::string& key, Range range);
    // The same check of a number the record has read its own way (an entry
    // of a nested mapping); `shown` is how the value appears in the message.
    void check_range(const std::string& key, double value, Range range, const std::string& shown) const;
    std::int64_t integer(const std::string& key, std::int64_t fallback);
    std::int64_t integer(const std::string& key);
    bool boolean(const std::string& key, bool fallback);
    std::string text(const std::string& key, const std::string& fallback);
    std::string text(const std::string& key);

    // Raises a TypeError for the first unknown key, or for the missing
    // required fields; does nothing when all is well.
    void finish() const;

    const std::string& owner() const noexcept { return owner_; }

    // A TypeError for `key` holding `value` where `wanted` was expected.
    [[noreturn]] void wrong_type(const std::string& key, const Value& value, const std::string& wanted) const;

private:
    const Value::Map* map_;
    std::string owner_;
    std::vector<bool> used_;
    std::vector<std::string> missing_;
};

}  // namespace platform
