/*
 * Builds, reads and compares columns of doubles that tables hold by shared pointer. The three
 * equality operators work alike: sizes first, then same_column, which accepts one and the same
 * column at once and otherwise compares values. The TimeSeries constructors check column lengths,
 * whereas row and bounds index directly and leave that to the caller.
 */
#include "morvex/results/extract/result_columns.h"

#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// Plain == finds NaN unequal to itself, so without the second test two tables with the same gap
// would differ.
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_column(const SharedColumn& a, const SharedColumn& b, std::size_t n) {
    if (a == b) return true;
    // With nothing to compare a null column matches a real one, so a default-built series equals
    // one built from two empty vectors.
    if (!a || !b) return n == 0;
    return same_values(*a, *b, n);
}

}  // namespace

SharedColumn make_column(Column values) { return std::make_shared<const Column>(std::move(values)); }

bool same_values(const Column& a, const Column& b, std::size_t n) {
    // Values past n are ignored: {1, 2, 9} and {1, 2, 7} are the same for n = 2. A column shorter
    // than n never matches.
    if (a.size() < n || b.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!same_value(a[i], b[i])) return false;
    return true;
}

TimeSeries::TimeSeries(SharedColumn times, SharedColumn values, std::size_t size)
    : times_(std::move(times)), values_(std::move(values)), size_(size) {
    // Tests the members because the parameters have been moved from. Columns may be longer than
    // the size: size 3 accepts columns of 5 values and refuses 2.
    if (size_ > 0 && (!times_ || !values_ || times_->size() < size_ || values_->size() < size_))
        throw platform::ValueError("A series needs a time and a value for each of its " + std::to_string(size_) +
                                   " points");
}

TimeSeries::TimeSeries(Column times, Column values) {
    if (times.size() != values.size())
        throw platform::ValueError("A series needs as many values as times (" + std::to_string(times.size()) +
                                   " times, " + std::to_string(values.size()) + " values)");
    // Read before the move below, which takes the values out of times.
    size_ = times.size();
    times_ = make_column(std::move(times));
    values_ = make_column(std::move(values));
}

const double* TimeSeries::find(double t) const {
    // The match is exact, so 0.1 + 0.2 does not find a time stored as 0.3; of equal times the
    // first wins. The pointer leads into the shared column and lasts only as long as something
    // holds that column.
    for (std::size_t i = 0; i < size_; ++i)
        if ((*times_)[i] == t) return &(*values_)[i];
    return nullptr;
}

double TimeSeries::at(double t) const {
    if (const double* v = find(t)) return *v;
    throw platform::KeyError("The series has no value at " + platform::float_text(t) + " h");
}

bool operator==(const TimeSeries& a, const TimeSeries& b) {
    return a.size_ == b.size_ && same_column(a.times_, b.times_, a.size_) && same_column(a.values_, b.values_, a.size_);
}

platform::OrderedMap<std::string, double> ResultColumns::row(std::size_t i) const {
    platform::OrderedMap<std::string, double> out;
    for (const auto& [name, column] : columns)
        if (!std::isnan((*column)[i])) out.insert_or_assign(name, (*column)[i]);
    return out;
}

// Hands on the shared pointers, so the series stays readable after the table is gone.
TimeSeries ResultColumns::series(const std::string& name) const { return TimeSeries(times, columns.at(name), size); }

bool operator==(const ResultColumns& a, const ResultColumns& b) {
    if (a.size != b.size || !same_column(a.times, b.times, a.size) || a.columns.size() != b.columns.size())
        return false;
    // Compares by position, so the same names in another order make the tables unequal.
    for (std::size_t k = 0; k < a.columns.size(); ++k) {
        const auto& [name, column] = a.columns.item_at(k);
        const auto& [other_name, other] = b.columns.item_at(k);
        if (name != other_name || !same_column(column, other, a.size)) return false;
    }
    return true;
}

std::vector<double> BoundsColumns::bounds(const std::string& species_id, std::size_t i) const {
    const auto& [lower, upper] = species.at(species_id);
    // Only the lower column is tested for a gap, which relies on both columns having their gaps at
    // the same positions.
    if (std::isnan((*lower)[i])) return {};
    return {(*lower)[i], (*upper)[i]};
}

bool operator==(const BoundsColumns& a, const BoundsColumns& b) {
    if (a.size != b.size || !same_column(a.times, b.times, a.size) || a.species.size() != b.species.size())
        return false;
    for (std::size_t k = 0; k < a.species.size(); ++k) {
        const auto& [name, columns] = a.species.item_at(k);
        const auto& [other_name, other] = b.species.item_at(k);
        if (name != other_name || !same_column(columns[0], other[0], a.size) ||
            !same_column(columns[1], other[1], a.size))
            return false;
    }
    return true;
}

}  // namespace morvex
