#pragma once
// The feeds of one step, over the interval (current_time - delta_t,
// current_time]: the liquid each adds (reference volume x rate x hours /
// 1000; the reference is 1 L for "absolute" feeds, whose rate is in ml/h,
// the volume at the start of the step for "current" ones and the initial
// volume for "starting" ones) and the metabolites it carries, mixed into
// the new state's concentrations as held in the old volume.
//
// A feed counts by the overlap of its window with the step, also a window
// that lies wholly inside the step: a short feed is not lost. A feed whose
// window touches the step without overlapping it takes part with 0 hours.
//
// A negative old volume counts as 0. Into a medium of volume 0 a feed's
// metabolites arrive at the fed mass over the fed volume; when nothing
// raised the volume above 0 either, nothing is mixed and nothing divided.

#include <utility>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "morvex/parameter_setup/parameters/feed_parameters.h"

namespace morvex {

// (new volume, new concentrations).
std::pair<double, QuantityMap> calculate_new_volume_and_metabolite_concentrations_from_feeds(
    const std::vector<FeedParameters>& feeds, double initial_volume, const MorvexResult& new_morvex_result,
    const MorvexResult& old_morvex_result, double current_time, double delta_t);
// The same on `concentrations` in place (the new state's own map, for the
// loop); returns the new volume.
double apply_feeds(const std::vector<FeedParameters>& feeds, double initial_volume, QuantityMap& concentrations,
                   const MorvexResult& old_morvex_result, double current_time, double delta_t);
// (new volume, amounts in mmol brought by the feeds).
std::pair<double, QuantityMap> calculate_new_volume_and_metabolite_concentrations_to_add(
    const std::vector<FeedParameters>& feeds, double initial_volume, const MorvexResult& old_morvex_result,
    double current_time, double delta_t);
// Whether the feed's window meets the step at all.
bool feed_takes_part(const FeedParameters& feed, double current_time, double delta_t);
double calculate_feed_delta_t(const FeedParameters& feed, double current_time, double delta_t);
double get_feed_reference_volume(const FeedParameters& feed, double current_volume, double initial_volume);
double calculate_feed_added_volume(const FeedParameters& feed, double feed_delta_t, double feed_reference_volume);
void calculate_feed_metabolite_concentrations_to_add(QuantityMap& metabolite_concentrations_to_add,
                                                     const FeedParameters& feed, double feed_added_volume);
QuantityMap calculate_new_metabolite_concentrations_from_added_metabolites_and_new_volume(
    double new_volume, const QuantityMap& metabolite_concentrations_to_add, const MorvexResult& old_morvex_result,
    const MorvexResult& new_morvex_result);
void update_metabolite_concentrations_for_metabolites_not_in_feeds(double new_volume,
                                                                   const QuantityMap& metabolite_concentrations_to_add,
                                                                   double old_volume,
                                                                   QuantityMap& new_metabolite_concentrations);

}  // namespace morvex
