#pragma once
// One feed of the microbial medium: liquid with dissolved metabolites added
// to the culture between start_time and end_time (h) at `rate` (ml/l/h of
// the initial volume for "starting", of the current volume for "current";
// ml/h for "absolute").
//
// Construction checks, in this order, and raises the first failure: the
// kinds of the fields (when built from cells), a negative or NaN rate, the
// type, then a negative or NaN start, a negative or NaN end, a start after
// the end. The five fields never change; the metabolite concentrations
// (metabolite -> mmol/L) start empty and are filled by the feed's builder.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

class FeedParameters {
public:
    FeedParameters(std::string name, double start_time, double end_time, double rate, std::string type);

    // The kind test first: texts for name and type, non-integral numbers for
    // the times and the rate ("Attribute 'rate' must be of type float, but got int.").
    static FeedParameters from_cells(const platform::Cell& name, const platform::Cell& start_time,
                                     const platform::Cell& end_time, const platform::Cell& rate,
                                     const platform::Cell& type);

    const std::string& name() const noexcept { return name_; }
    double start_time() const noexcept { return start_time_; }
    double end_time() const noexcept { return end_time_; }
    double rate() const noexcept { return rate_; }
    const std::string& type() const noexcept { return type_; }
    platform::OrderedMap<std::string, double>& metabolite_concentrations() noexcept { return metabolite_concentrations_; }
    const platform::OrderedMap<std::string, double>& metabolite_concentrations() const noexcept {
        return metabolite_concentrations_;
    }

    void check_negative_rate() const;
    void check_type_value() const;
    void check_start_and_end_values() const;

    // FeedParameters(name='f', start_time=0.0, end_time=24.0, rate=1.0,
    // type='starting', metabolite_concentrations={'glc__D_e': 10.0})
    std::string text() const;

    // All six fields; the concentrations as entries, whatever their order.
    friend bool operator==(const FeedParameters& a, const FeedParameters& b);

private:
    std::string name_;
    double start_time_;
    double end_time_;
    double rate_;
    std::string type_;
    platform::OrderedMap<std::string, double> metabolite_concentrations_;
};

// Covers the five fixed fields only, so equal feeds hash alike whatever
// their concentrations were filled with since.
std::size_t hash_value(const FeedParameters& feed);

// Entry-wise equality of two concentration maps, order aside.
bool same_entries(const platform::OrderedMap<std::string, double>& a, const platform::OrderedMap<std::string, double>& b);

// "{'a': 1.0, 'b': 2.5}"; "{}" when empty.
std::string concentrations_text(const platform::OrderedMap<std::string, double>& concentrations);

}  // namespace morvex

template <>
struct std::hash<morvex::FeedParameters> {
    std::size_t operator()(const morvex::FeedParameters& feed) const { return morvex::hash_value(feed); }
};
