#pragma once
// What one run of a high-throughput analysis gives back: the community's
// states over time, plus what identifies the run (in the kinds of record
// beside this one). Records are immutable: their fields are set once by the
// constructor, and the time map they hold is never changed.
//
// Two records are equal when they are of exactly the same kind and their
// fields are equal in order; the time maps compare time by time by the
// equality of the community state. Records are not hashable.
//
// A record crosses the process boundary as JSON (carried as CBOR by the
// pool): maps travel as ordered lists, so their order survives, and every
// double arrives bit for bit.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/analysis/morvex_results.h"

namespace morvex {

class HighThroughputResult {
public:
    explicit HighThroughputResult(std::shared_ptr<const MorvexResults> morvex_results);
    virtual ~HighThroughputResult() = default;
    HighThroughputResult(const HighThroughputResult&) = default;
    HighThroughputResult& operator=(const HighThroughputResult&) = delete;

    const MorvexResults& morvex_results() const noexcept { return *morvex_results_; }
    const std::shared_ptr<const MorvexResults>& shared_morvex_results() const noexcept { return morvex_results_; }

    // The record as a task result; the kinds add their own fields.
    virtual nlohmann::json to_json() const;
    // TypeError naming the field for a message that is not such a record.
    static HighThroughputResult from_json(const nlohmann::json& message);

    friend bool operator==(const HighThroughputResult& a, const HighThroughputResult& b) { return a.equals(b); }
    friend bool operator!=(const HighThroughputResult& a, const HighThroughputResult& b) { return !a.equals(b); }

protected:
    // Same kind and equal fields; each kind compares its own after the base's.
    virtual bool equals(const HighThroughputResult& other) const;

private:
    const std::shared_ptr<const MorvexResults> morvex_results_;
};

// Time maps are equal when they hold the same times, in order, with equal states.
bool same_morvex_results(const MorvexResults& a, const MorvexResults& b);

// One run's history as JSON and back; TypeError or KeyError naming what is
// missing or of the wrong kind.
nlohmann::json morvex_results_to_json(const MorvexResults& morvex_results);
std::shared_ptr<MorvexResults> morvex_results_from_json(const nlohmann::json& message);

}  // namespace morvex
