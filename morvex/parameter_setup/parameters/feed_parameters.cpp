/*
 * Builds and checks one feed, and gives it a text form, an equality and a hash. from_cells tests
 * the cell kinds, converts the cells and passes them to the constructor, whose three checks raise
 * a ValueError naming the feed. The concentration map is no constructor argument: it is filled
 * later through the accessor, and none of the checks here look at it. Equality compares the map,
 * the hash leaves it out.
 */
#include "morvex/parameter_setup/parameters/feed_parameters.h"

#include <cmath>

#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace morvex {

FeedParameters::FeedParameters(std::string name, double start_time, double end_time, double rate, std::string type)
    : name_(std::move(name)), start_time_(start_time), end_time_(end_time), rate_(rate), type_(std::move(type)) {
    // The messages quote name_, which is already set here. With both a bad rate and a bad type,
    // the rate is the one reported.
    check_negative_rate();
    check_type_value();
    check_start_and_end_values();
}

FeedParameters FeedParameters::from_cells(const platform::Cell& name, const platform::Cell& start_time,
                                          const platform::Cell& end_time, const platform::Cell& rate,
                                          const platform::Cell& type) {
    check_attribute_kinds({{"name", name, AttributeKind::Text},
                           {"start_time", start_time, AttributeKind::Real},
                           {"end_time", end_time, AttributeKind::Real},
                           {"rate", rate, AttributeKind::Real},
                           {"type", type, AttributeKind::Text}});
    return FeedParameters(text_of(name), real_of(start_time), real_of(end_time), real_of(rate), text_of(type));
}

void FeedParameters::check_negative_rate() const {
    if (std::isnan(rate_)) throw platform::ValueError("rate attribute cannot be NaN for " + name_ + ".");
    if (rate_ < 0) throw platform::ValueError("rate attribute cannot be negative for " + name_ + ".");
}

// Exact, case-sensitive match: "Starting" is refused.
void FeedParameters::check_type_value() const {
    if (type_ != "starting" && type_ != "current" && type_ != "absolute")
        throw platform::ValueError("type attribute should be 'starting', 'current' or 'absolute' for " + name_ + ".");
}

void FeedParameters::check_start_and_end_values() const {
    // Both NaN tests must come before the comparison of the two times, which is false for NaN and
    // would accept it. A negative end has its own test so that start 0 and end -1 is reported as a
    // negative end, not as a wrong order. Equal times pass: 5 and 5 is accepted, 6 and 5 is not.
    if (std::isnan(start_time_)) throw platform::ValueError("start_time attribute cannot be NaN for " + name_ + ".");
    if (start_time_ < 0) throw platform::ValueError("start_time attribute cannot be negative for " + name_ + ".");
    if (std::isnan(end_time_)) throw platform::ValueError("end_time attribute cannot be NaN for " + name_ + ".");
    if (end_time_ < 0) throw platform::ValueError("end_time attribute cannot be negative for " + name_ + ".");
    if (start_time_ > end_time_)
        throw platform::ValueError("start_time attribute cannot be superiror to end_time attribute for " + name_ + ".");
}

// Entries come out in the map's own order, so two feeds that compare equal may still print
// differently.
std::string concentrations_text(const platform::OrderedMap<std::string, double>& concentrations) {
    std::string out = "{";
    bool first = true;
    for (const auto& [metabolite, concentration] : concentrations) {
        if (!first) out += ", ";
        first = false;
        out += platform::quoted_text(metabolite) + ": " + platform::float_text(concentration);
    }
    return out + "}";
}

std::string FeedParameters::text() const {
    return "FeedParameters(name=" + platform::quoted_text(name_) + ", start_time=" + platform::float_text(start_time_) +
           ", end_time=" + platform::float_text(end_time_) + ", rate=" + platform::float_text(rate_) +
           ", type=" + platform::quoted_text(type_) +
           ", metabolite_concentrations=" + concentrations_text(metabolite_concentrations_) + ")";
}

bool same_entries(const platform::OrderedMap<std::string, double>& a, const platform::OrderedMap<std::string, double>& b) {
    // Equal sizes make a one-way scan enough: if each key of a is found in b and the counts match,
    // b can hold no further key. {'a': 1} against {'a': 1, 'b': 2} stops here; without this line
    // it would pass as equal.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const double* other = b.find(key);
        if (other == nullptr || !(*other == value)) return false;
    }
    return true;
}

bool operator==(const FeedParameters& a, const FeedParameters& b) {
    return a.name_ == b.name_ && a.start_time_ == b.start_time_ && a.end_time_ == b.end_time_ && a.rate_ == b.rate_ &&
           a.type_ == b.type_ && same_entries(a.metabolite_concentrations_, b.metabolite_concentrations_);
}

// Feeds that differ only in concentrations share a hash and are told apart by operator==. Filling
// the map later leaves the hash unchanged.
std::size_t hash_value(const FeedParameters& feed) {
    std::size_t seed = std::hash<std::string>{}(feed.name());
    hash_combine(seed, hash_real(feed.start_time()));
    hash_combine(seed, hash_real(feed.end_time()));
    hash_combine(seed, hash_real(feed.rate()));
    hash_combine(seed, std::hash<std::string>{}(feed.type()));
    return seed;
}

}  // namespace morvex
