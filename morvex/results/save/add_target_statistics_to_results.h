#pragma once
// The "Target Statistics" table: for each target metabolite of the
// environment sheet (Target / Source 1) its final, maximum and minimum
// concentration, its productivity over the run and its yield on every
// source (Target / Source 2).
//
// A yield divides the target's final concentration by the concentration
// the source would have at the run's end had nothing taken it up: the
// run's feeds and effluxes replayed alone from the initial concentrations,
// with the community loop's own feed and efflux steps, up to the run's own
// end time.

#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/parameter_setup/parameters/efflux_parameters.h"
#include "morvex/parameter_setup/parameters/feed_parameters.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

class ParametersLoader;

using Yields = platform::OrderedMap<std::string, double>;

class TargetStatistics {
public:
    TargetStatistics() = default;
    TargetStatistics(std::string identifier, double final_concentration, double maximum_concentration,
                     double minimum_concentration, double productivity, Yields yields)
        : identifier_(std::move(identifier)),
          final_concentration_(final_concentration),
          maximum_concentration_(maximum_concentration),
          minimum_concentration_(minimum_concentration),
          productivity_(productivity),
          yields_(std::move(yields)) {}

    const std::string& identifier() const noexcept { return identifier_; }
    double final_concentration() const noexcept { return final_concentration_; }
    double maximum_concentration() const noexcept { return maximum_concentration_; }
    double minimum_concentration() const noexcept { return minimum_concentration_; }
    double productivity() const noexcept { return productivity_; }
    const Yields& yields() const noexcept { return yields_; }

private:
    std::string identifier_;
    double final_concentration_ = 0.0;
    double maximum_concentration_ = 0.0;
    double minimum_concentration_ = 0.0;
    double productivity_ = 0.0;
    Yields yields_;
};

// No target: a table without columns or rows. A target the results lack is
// left out with a warning.
platform::Table add_target_statistics_to_results_as_dataframe(
    const ParametersLoader& parameters_loader, const ExtractedSimulationResults& extracted_simulation_results);

// The yields of one target; only the number of entries of the volume series
// is used. A run of one time point has no span to replay: its consumed
// concentrations are the initial ones.
Yields calculate_yields(double target_final_concentration, const std::vector<std::string>& source_ids,
                        const TimeSeries& final_volume_results, const ParametersLoader& parameters_loader,
                        double final_time);

// The replay: steps of `delta_t` from 0 while they end at or before
// `final_time`, then one shorter step to `final_time` itself when the grid
// stops short of it. Returns every metabolite the replay holds.
QuantityMap calculate_consumed_source_concentrations(double final_time, double delta_t,
                                                     const std::vector<FeedParameters>& feeds,
                                                     const std::vector<EffluxParameters>& effluxes,
                                                     const QuantityMap& initial_source_concentrations,
                                                     double initial_volume);

// (previous state, new state) at the start of the replay.
std::pair<MorvexResult, MorvexResult> initialize_morvex_results(const QuantityMap& initial_source_concentrations,
                                                                double initial_volume);

platform::Table create_target_statistics_df(const std::vector<TargetStatistics>& target_statistics_list);

}  // namespace morvex
