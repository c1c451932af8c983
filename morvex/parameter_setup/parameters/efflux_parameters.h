#pragma once
// One efflux of the microbial medium: culture liquid removed between
// start_time and end_time (h) at `rate` ml per litre per hour of the initial
// volume ("starting") or of the current volume ("current").
//
// Construction runs the checks of a feed in the same order, with the types
// "starting" and "current" only. No field changes after construction.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/workbook/table.h"

namespace morvex {

class EffluxParameters {
public:
    EffluxParameters(std::string name, double start_time, double end_time, double rate, std::string type);

    static EffluxParameters from_cells(const platform::Cell& name, const platform::Cell& start_time,
                                       const platform::Cell& end_time, const platform::Cell& rate,
                                       const platform::Cell& type);

    const std::string& name() const noexcept { return name_; }
    double start_time() const noexcept { return start_time_; }
    double end_time() const noexcept { return end_time_; }
    double rate() const noexcept { return rate_; }
    const std::string& type() const noexcept { return type_; }

    void check_negative_rate() const;
    void check_type_value() const;
    void check_start_and_end_values() const;

    // EffluxParameters(name='e', start_time=0.0, end_time=24.0, rate=1.0, type='starting')
    std::string text() const;

    friend bool operator==(const EffluxParameters& a, const EffluxParameters& b);

private:
    std::string name_;
    double start_time_;
    double end_time_;
    double rate_;
    std::string type_;
};

std::size_t hash_value(const EffluxParameters& efflux);

}  // namespace morvex

template <>
struct std::hash<morvex::EffluxParameters> {
    std::size_t operator()(const morvex::EffluxParameters& efflux) const { return morvex::hash_value(efflux); }
};
