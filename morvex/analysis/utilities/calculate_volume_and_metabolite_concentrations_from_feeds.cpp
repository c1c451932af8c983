/*
 * Works out how much liquid and how many mmol the feeds bring in one step, then mixes both into a
 * concentration map. Volumes and amounts are first summed over all feeds and mixed once, so the
 * order of the feeds does not change the dilution. apply_feeds runs this path in place, and the
 * variant returning a pair runs it on a copy. The new volume is handed back and not written to
 * either state, so the caller has to store it.
 */
#include "morvex/analysis/utilities/calculate_volume_and_metabolite_concentrations_from_feeds.h"

#include <algorithm>
#include <utility>

#include "morvex/analysis/utilities/time_window.h"

namespace morvex {

bool feed_takes_part(const FeedParameters& feed, double current_time, double delta_t) {
    return window_takes_part(feed.start_time(), feed.end_time(), current_time, delta_t);
}

double calculate_feed_delta_t(const FeedParameters& feed, double current_time, double delta_t) {
    return window_overlap(feed.start_time(), feed.end_time(), current_time, delta_t);
}

// Any type other than "absolute" and "current" falls through to the initial volume.
double get_feed_reference_volume(const FeedParameters& feed, double current_volume, double initial_volume) {
    if (feed.type() == "absolute") return 1.0;
    if (feed.type() == "current") return current_volume;
    return initial_volume;
}

double calculate_feed_added_volume(const FeedParameters& feed, double feed_delta_t, double feed_reference_volume) {
    // The 1000 turns millilitres into litres: reference 2 L, rate 50 and 0.5 h add 2 x 50 x 0.5 /
    // 1000 = 0.05 L.
    return feed_reference_volume * feed.rate() * feed_delta_t / 1000.0;
}

void calculate_feed_metabolite_concentrations_to_add(QuantityMap& metabolite_concentrations_to_add,
                                                     const FeedParameters& feed, double feed_added_volume) {
    // Despite the map's name these are amounts: 0.05 L at 100 mmol/L adds 5 mmol. Feeds that carry
    // the same metabolite accumulate in one entry.
    for (const auto& [id, concentration] : feed.metabolite_concentrations())
        metabolite_concentrations_to_add[id] += feed_added_volume * concentration;
}

std::pair<double, QuantityMap> calculate_new_volume_and_metabolite_concentrations_to_add(
    const std::vector<FeedParameters>& feeds, double initial_volume, const MorvexResult& old_morvex_result,
    double current_time, double delta_t) {
    const double current_volume = std::max(old_morvex_result.volume(), 0.0);
    double new_volume = current_volume;
    QuantityMap to_add;
    for (const FeedParameters& feed : feeds) {
        if (!feed_takes_part(feed, current_time, delta_t)) continue;
        const double hours = calculate_feed_delta_t(feed, current_time, delta_t);
        // Each "current" feed refers to the volume at the start of the step, not to the running
        // new_volume. Two such feeds that each add a tenth to 1 L give 1.2 L, not 1.21 L.
        const double reference = get_feed_reference_volume(feed, current_volume, initial_volume);
        const double added = calculate_feed_added_volume(feed, hours, reference);
        new_volume += added;
        // A feed taking part with 0 hours still enters its metabolites here with an amount of 0,
        // so they appear in the mixed map.
        calculate_feed_metabolite_concentrations_to_add(to_add, feed, added);
    }
    return {new_volume, std::move(to_add)};
}

// Pure dilution, which keeps the amount: 2 mmol/L in 1 L becomes 1.6 mmol/L in 1.25 L. Metabolites
// in the feeds are skipped because their mixing already divides by the new volume. The caller must
// make sure new_volume is above 0.
void update_metabolite_concentrations_for_metabolites_not_in_feeds(double new_volume,
                                                                   const QuantityMap& metabolite_concentrations_to_add,
                                                                   double old_volume,
                                                                   QuantityMap& new_metabolite_concentrations) {
    for (auto& [id, c] : new_metabolite_concentrations)
        if (!metabolite_concentrations_to_add.contains(id)) c = (old_volume * c) / new_volume;
}

namespace {

void mix_fed_metabolites(double new_volume, const QuantityMap& metabolite_concentrations_to_add, double old_volume,
                         QuantityMap& concentrations) {
    // Written as a negation so that a NaN volume also ends here and not in the divisions.
    // Concentrations already present are kept.
    if (!(new_volume > 0.0)) {
        // Nothing to mix into: what a feed of no volume brings is no mass.
        for (const auto& [id, amount] : metabolite_concentrations_to_add) concentrations.try_insert(id, 0.0);
        return;
    }
    for (const auto& [id, amount] : metabolite_concentrations_to_add) {
        // Old mass plus fed mass over the new volume: 1 L at 2 mmol/L that receives 0.25 L with 5
        // mmol gives (2 + 5) / 1.25 = 5.6 mmol/L.
        if (double* c = concentrations.find(id))
            *c = (old_volume * *c + amount) / new_volume;
        else
            concentrations.insert_or_assign(id, amount / new_volume);
    }
    update_metabolite_concentrations_for_metabolites_not_in_feeds(new_volume, metabolite_concentrations_to_add,
                                                                  old_volume, concentrations);
}

}  // namespace

QuantityMap calculate_new_metabolite_concentrations_from_added_metabolites_and_new_volume(
    double new_volume, const QuantityMap& metabolite_concentrations_to_add, const MorvexResult& old_morvex_result,
    const MorvexResult& new_morvex_result) {
    // The concentrations come from the new state but the volume they are held in comes from the
    // old one, since the feeds have not yet been mixed in.
    QuantityMap concentrations = new_morvex_result.metabolite_concentration();
    mix_fed_metabolites(new_volume, metabolite_concentrations_to_add, std::max(old_morvex_result.volume(), 0.0),
                        concentrations);
    return concentrations;
}

std::pair<double, QuantityMap> calculate_new_volume_and_metabolite_concentrations_from_feeds(
    const std::vector<FeedParameters>& feeds, double initial_volume, const MorvexResult& new_morvex_result,
    const MorvexResult& old_morvex_result, double current_time, double delta_t) {
    QuantityMap concentrations = new_morvex_result.metabolite_concentration();
    const double new_volume =
        apply_feeds(feeds, initial_volume, concentrations, old_morvex_result, current_time, delta_t);
    return {new_volume, std::move(concentrations)};
}

double apply_feeds(const std::vector<FeedParameters>& feeds, double initial_volume, QuantityMap& concentrations,
                   const MorvexResult& old_morvex_result, double current_time, double delta_t) {
    auto [new_volume, to_add] =
        calculate_new_volume_and_metabolite_concentrations_to_add(feeds, initial_volume, old_morvex_result, current_time,
                                                                  delta_t);
    const double old_volume = std::max(old_morvex_result.volume(), 0.0);
    // Both tests are needed: a feed without metabolites leaves to_add empty but still dilutes the
    // medium once it raises the volume.
    if (to_add.empty() && !(new_volume > old_volume)) return new_volume;
    mix_fed_metabolites(new_volume, to_add, old_volume, concentrations);
    return new_volume;
}

}  // namespace morvex
