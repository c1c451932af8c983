/*
 * Reads a record's fields out of a mapping by name and keeps track of which entries were asked
 * for. The typed getters go through optional() or required(), which set a flag in used_ for a key
 * that is present; required() also notes an absent one in missing_. A wrong type or range throws
 * at once, while unknown and missing keys wait for finish(). So a record asks for all its fields
 * first and calls finish() last, before relying on any value.
 */
#include "platform/core/keyword_args.h"

#include <cmath>

#include "platform/core/errors.h"

namespace platform {

namespace {
// Lives as long as the program, so the reference required() returns for an absent key stays valid.
const Value kNone;
}

KeywordArgs::KeywordArgs(const Value& mapping, std::string owner) : owner_(std::move(owner)) {
    if (!mapping.is_map())
        throw TypeError(owner_ + "() argument after ** must be a mapping, not " + mapping.type_name());
    map_ = &mapping.as_map();
    // One flag per entry, matched by position, so the mapping must not gain or lose keys while
    // this object reads it.
    used_.assign(map_->size(), false);
}

const Value* KeywordArgs::optional(const std::string& key) {
    const std::size_t pos = map_->position(key);
    if (pos == map_->size()) return nullptr;
    used_[pos] = true;
    return &map_->item_at(pos).second;
}

const Value& KeywordArgs::required(const std::string& key) {
    if (const Value* v = optional(key)) return *v;
    missing_.push_back(key);
    return kNone;
}

void KeywordArgs::wrong_type(const std::string& key, const Value& value, const std::string& wanted) const {
    throw TypeError(owner_ + " field '" + key + "' should be " + wanted + ", got " + value.type_name() + " " +
                    value.repr());
}

double KeywordArgs::real(const std::string& key, double fallback) {
    const Value* v = optional(key);
    if (!v) return fallback;
    if (!v->is_number()) wrong_type(key, *v, "a number");
    return v->as_real();
}

double KeywordArgs::real(const std::string& key) {
    const Value& v = required(key);
    if (v.is_none() && !map_->contains(key)) return 0.0;
    if (!v.is_number()) wrong_type(key, v, "a number");
    return v.as_real();
}

void KeywordArgs::check_range(const std::string& key, double value, Range range, const std::string& shown) const {
    const char* rule = nullptr;
    // Tested first because NaN compares false with everything and would pass the "value < 0" test
    // below.
    if (!std::isfinite(value)) rule = "must be a finite number";
    else if (range == Range::NonNegative && value < 0) rule = "must not be negative";
    else if (range == Range::Positive && !(value > 0)) rule = "must be greater than 0";
    else if (range == Range::Fraction && !(value >= 0 && value <= 1)) rule = "must lie between 0 and 1";
    if (rule) throw ValueError(owner_ + " field '" + key + "' " + rule + ", got " + shown);
}

double KeywordArgs::finite_real(const std::string& key, double fallback, Range range) {
    const Value* v = optional(key);
    if (!v) return fallback;
    const double value = real(key, fallback);
    check_range(key, value, range, v->repr());
    return value;
}

double KeywordArgs::finite_real(const std::string& key, Range range) {
    // An absent key yields 0.0, which Range::Positive would reject with a ValueError before
    // finish() could name the key as missing.
    const bool present = map_->contains(key);
    const double value = real(key);
    if (present) check_range(key, value, range, map_->find(key)->repr());
    return value;
}

std::int64_t KeywordArgs::integer(const std::string& key, std::int64_t fallback) {
    const Value* v = optional(key);
    if (!v) return fallback;
    if (!v->is_int()) wrong_type(key, *v, "an integer");
    return v->as_int();
}

std::int64_t KeywordArgs::integer(const std::string& key) {
    const Value& v = required(key);
    if (v.is_none() && !map_->contains(key)) return 0;
    if (!v.is_int()) wrong_type(key, v, "an integer");
    return v.as_int();
}

bool KeywordArgs::boolean(const std::string& key, bool fallback) {
    const Value* v = optional(key);
    if (!v) return fallback;
    if (!v->is_bool()) wrong_type(key, *v, "a boolean");
    return v->as_bool();
}

std::string KeywordArgs::text(const std::string& key, const std::string& fallback) {
    const Value* v = optional(key);
    if (!v) return fallback;
    if (!v->is_text()) wrong_type(key, *v, "a text");
    return v->as_text();
}

std::string KeywordArgs::text(const std::string& key) {
    const Value& v = required(key);
    if (v.is_none() && !map_->contains(key)) return {};
    if (!v.is_text()) wrong_type(key, v, "a text");
    return v.as_text();
}

void KeywordArgs::finish() const {
    // Unknown keys come before missing ones, so a misspelt required field is reported under the
    // name the caller wrote.
    for (std::size_t i = 0; i < used_.size(); ++i) {
        if (!used_[i])
            throw TypeError(owner_ + ".__init__() got an unexpected keyword argument '" + map_->item_at(i).first +
                            "'");
    }
    if (missing_.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < missing_.size(); ++i) {
        // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'", with the comma kept before
        // the last.
        if (i > 0) names += missing_.size() == 2 ? " and " : (i + 1 == missing_.size() ? ", and " : ", ");
        names += "'" + missing_[i] + "'";
    }
    const std::size_t n = missing_.size();
    throw TypeError(owner_ + ".__init__() missing " + std::to_string(n) + " required positional argument" +
                    (n == 1 ? "" : "s") + ": " + names);
}

}  // namespace platform
