#pragma once
// The cheap first screen for what stopped an organism's growth: the time it
// last grew, and the metabolites that had run out by then after having
// been present before it.

#include <optional>
#include <string>
#include <vector>

#include "morvex/results/format/formatted_simulation_results.h"

namespace morvex {

// mmol/L; both tests compare strictly.
inline constexpr double CONCENTRATION_THRESHOLD = 1e-05;

// Metabolite names in the order of `metabolites_concentrations`. A series
// without a value at the growth stop time raises a KeyError.
std::vector<std::string> get_limiting_metabolite_candidates_for_org(const TimeSeries& biomass_concentrations,
                                                                    const SeriesMap& metabolites_concentrations);
// The latest time at which the biomass had risen since the time before;
// none for fewer than two points or a biomass that never rose.
std::optional<double> find_growth_stop_time(const TimeSeries& biomass_concentrations);
bool is_below_threshold_at_stop(double threshold, double growth_stop_time,
                                const TimeSeries& current_metabolite_concentrations);
bool was_above_threshold_at_any_time_before_stop(double threshold, double growth_stop_time,
                                                 const TimeSeries& current_metabolite_concentrations);

}  // namespace morvex
