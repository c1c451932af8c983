/*
 * Builds an efflux record that is validated on construction, and gives it text, equality and a
 * hash. Data from a sheet enters through from_cells, which tests the cell kinds before converting
 * them and calling the constructor; the constructor then checks the values. Kind failures raise
 * TypeError and value failures ValueError.
 */
#include "morvex/parameter_setup/parameters/efflux_parameters.h"

#include <cmath>

#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace morvex {

EffluxParameters::EffluxParameters(std::string name, double start_time, double end_time, double rate,
                                   std::string type)
    : name_(std::move(name)), start_time_(start_time), end_time_(end_time), rate_(rate), type_(std::move(type)) {
    // The checks read the members, as name and type have been moved from by now. The first failure
    // wins: with a negative rate and an unknown type, only the rate is reported.
    check_negative_rate();
    check_type_value();
    check_start_and_end_values();
}

EffluxParameters EffluxParameters::from_cells(const platform::Cell& name, const platform::Cell& start_time,
                                              const platform::Cell& end_time, const platform::Cell& rate,
                                              const platform::Cell& type) {
    // Must precede the conversions below, which expect cells of the right kind. Cells are tested
    // in the listed order, so a wrong name is reported before a wrong rate.
    check_attribute_kinds({{"name", name, AttributeKind::Text},
                           {"start_time", start_time, AttributeKind::Real},
                           {"end_time", end_time, AttributeKind::Real},
                           {"rate", rate, AttributeKind::Real},
                           {"type", type, AttributeKind::Text}});
    return EffluxParameters(text_of(name), real_of(start_time), real_of(end_time), real_of(rate), text_of(type));
}

void EffluxParameters::check_negative_rate() const {
    // NaN needs its own test because every ordered comparison with it is false, so the check for
    // negatives would let it through. A rate of zero is accepted.
    if (std::isnan(rate_)) throw platform::ValueError("rate attribute cannot be NaN for " + name_ + ".");
    if (rate_ < 0) throw platform::ValueError("rate attribute cannot be negative for " + name_ + ".");
}

void EffluxParameters::check_type_value() const {
    if (type_ != "starting" && type_ != "current")
        throw platform::ValueError("type attribute should either be 'starting' or 'current' for " + name_ + ".");
}

void EffluxParameters::check_start_and_end_values() const {
    if (std::isnan(start_time_)) throw platform::ValueError("start_time attribute cannot be NaN for " + name_ + ".");
    if (start_time_ < 0) throw platform::ValueError("start_time attribute cannot be negative for " + name_ + ".");
    if (std::isnan(end_time_)) throw platform::ValueError("end_time attribute cannot be NaN for " + name_ + ".");
    if (end_time_ < 0) throw platform::ValueError("end_time attribute cannot be negative for " + name_ + ".");
    // Equal times pass, so 3.0 to 3.0 is a valid interval. NaN is already excluded here, which
    // makes the comparison meaningful.
    if (start_time_ > end_time_)
        throw platform::ValueError("start_time attribute cannot be superiror to end_time attribute for " + name_ + ".");
}

std::string EffluxParameters::text() const {
    return "EffluxParameters(name=" + platform::quoted_text(name_) + ", start_time=" +
           platform::float_text(start_time_) + ", end_time=" + platform::float_text(end_time_) +
           ", rate=" + platform::float_text(rate_) + ", type=" + platform::quoted_text(type_) + ")";
}

bool operator==(const EffluxParameters& a, const EffluxParameters& b) {
    // Times and rates are compared exactly, without a tolerance.
    return a.name_ == b.name_ && a.start_time_ == b.start_time_ && a.end_time_ == b.end_time_ && a.rate_ == b.rate_ &&
           a.type_ == b.type_;
}

// Covers the same five fields as operator==, so equal records hash alike; hash_real keeps this
// true for 0.0 and -0.0. A field added to one must be considered in the other.
std::size_t hash_value(const EffluxParameters& efflux) {
    std::size_t seed = std::hash<std::string>{}(efflux.name());
    hash_combine(seed, hash_real(efflux.start_time()));
    hash_combine(seed, hash_real(efflux.end_time()));
    hash_combine(seed, hash_real(efflux.rate()));
    hash_combine(seed, std::hash<std::string>{}(efflux.type()));
    return seed;
}

}  // namespace morvex
