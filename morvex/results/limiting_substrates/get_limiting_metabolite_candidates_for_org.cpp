/*
 * Works out one growth stop time from the biomass series, then tests each metabolite series
 * against it. A metabolite is kept when it is below the threshold at that time and was above it at
 * some earlier point. Without a stop time no metabolite is looked at and the result is empty.
 */
#include "morvex/results/limiting_substrates/get_limiting_metabolite_candidates_for_org.h"

#include <algorithm>
#include <numeric>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

std::optional<double> find_growth_stop_time(const TimeSeries& biomass) {
    std::vector<std::size_t> latest_first(biomass.size());
    std::iota(latest_first.begin(), latest_first.end(), std::size_t{0});
    std::stable_sort(latest_first.begin(), latest_first.end(),
                     [&](std::size_t a, std::size_t b) { return biomass.time(a) > biomass.time(b); });
    // Compares each point with the one just before it in time, from the end backwards. Biomass 1,
    // 2, 3, 3 at 0, 1, 2, 3 h: 3 to 2 h shows no rise, 2 to 1 h does, so 2 h is returned. Writing
    // k + 1 < size keeps an empty series from wrapping below zero.
    for (std::size_t k = 0; k + 1 < latest_first.size(); ++k)
        if (biomass.value(latest_first[k]) > biomass.value(latest_first[k + 1])) return biomass.time(latest_first[k]);
    return std::nullopt;
}

bool is_below_threshold_at_stop(double threshold, double growth_stop_time, const TimeSeries& concentrations) {
    return concentrations.at(growth_stop_time) < threshold;
}

bool was_above_threshold_at_any_time_before_stop(double threshold, double growth_stop_time,
                                                 const TimeSeries& concentrations) {
    for (std::size_t i = 0; i < concentrations.size(); ++i)
        if (concentrations.time(i) < growth_stop_time && concentrations.value(i) > threshold) return true;
    return false;
}

std::vector<std::string> get_limiting_metabolite_candidates_for_org(const TimeSeries& biomass_concentrations,
                                                                    const SeriesMap& metabolites_concentrations) {
    const std::optional<double> stop = find_growth_stop_time(biomass_concentrations);
    if (!stop) return {};
    std::vector<std::string> candidates;
    for (const auto& [name, series] : metabolites_concentrations) {
        // Must come before the two tests, since the first reads the series at this very time.
        if (!series.find(*stop))
            throw platform::KeyError("The series of '" + name + "' has no value at the growth stop time " +
                                     platform::float_text(*stop) + " h");
        if (is_below_threshold_at_stop(CONCENTRATION_THRESHOLD, *stop, series) &&
            was_above_threshold_at_any_time_before_stop(CONCENTRATION_THRESHOLD, *stop, series))
            candidates.push_back(name);
    }
    return candidates;
}

}  // namespace morvex
