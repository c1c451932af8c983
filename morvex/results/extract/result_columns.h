#pragma once
// The column form of a run's results: one vector of doubles per series over
// the run's times, shared and never changed once built.
//
// NaN in a column means "no value at that time" (an organism missing from
// a state's biomass, a regulatory species without bounds at the start).

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ordered_map.h"

namespace morvex {

using Column = std::vector<double>;
using SharedColumn = std::shared_ptr<const Column>;

SharedColumn make_column(Column values);

// Equal in the first `n` values, NaN equal to NaN (a gap is a gap).
bool same_values(const Column& a, const Column& b, std::size_t n);

// One series over time: a time (h) to value mapping in time order, kept as
// two columns. Values may be NaN (an empty cell of a results workbook).
class TimeSeries {
public:
    TimeSeries() = default;
    TimeSeries(SharedColumn times, SharedColumn values, std::size_t size);
    TimeSeries(Column times, Column values);

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    double time(std::size_t i) const { return (*times_)[i]; }
    double value(std::size_t i) const { return (*values_)[i]; }
    // The value at exactly `time`, or null.
    const double* find(double time) const;
    // KeyError naming a time the series does not hold.
    double at(double time) const;
    // Whether the series' values are the very column given (no copy made).
    bool shares_values_with(const Column& column) const noexcept { return values_.get() == &column; }

    friend bool operator==(const TimeSeries& a, const TimeSeries& b);

private:
    SharedColumn times_;
    SharedColumn values_;
    std::size_t size_ = 0;
};

// Named columns over one set of times: the table of one quantity, one
// column per name in the order the names were first met.
struct ResultColumns {
    SharedColumn times;
    std::size_t size = 0;
    platform::OrderedMap<std::string, SharedColumn> columns;

    double time(std::size_t i) const { return (*times)[i]; }
    // Name to value at position i, the names without a value (NaN) left out.
    platform::OrderedMap<std::string, double> row(std::size_t i) const;
    // One column as a series over the times, gaps included as NaN.
    TimeSeries series(const std::string& name) const;

    friend bool operator==(const ResultColumns& a, const ResultColumns& b);
};

// Regulatory bounds: a lower and an upper column per species; a species
// without bounds at a time holds NaN in both (the empty list).
struct BoundsColumns {
    SharedColumn times;
    std::size_t size = 0;
    platform::OrderedMap<std::string, std::array<SharedColumn, 2>> species;

    double time(std::size_t i) const { return (*times)[i]; }
    // [lower, upper] of a species at position i, or empty where it has none.
    std::vector<double> bounds(const std::string& species_id, std::size_t i) const;

    friend bool operator==(const BoundsColumns& a, const BoundsColumns& b);
};

// Organism name to the table of its fluxes.
using FluxColumns = platform::OrderedMap<std::string, ResultColumns>;

}  // namespace morvex
