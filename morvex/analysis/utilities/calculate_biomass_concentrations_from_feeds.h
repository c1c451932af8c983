#pragma once
// Feeds add liquid and no biomass: once they have raised the volume, every
// organism's concentration is scaled by old volume / new volume, so its
// amount stays, then floored at the biomass threshold again. A negative old
// volume counts as 0.

#include "morvex/analysis/morvex_result.h"

namespace morvex {

// A new map: the new state's biomass, diluted and floored.
QuantityMap calculate_new_biomass_concentrations_from_feed(const MorvexResult& old_morvex_result,
                                                           const MorvexResult& new_morvex_result,
                                                           double biomass_threshold);
// The same on `biomass` in place, from the volumes before and after the feeds.
void dilute_biomass_by_feeds(double old_volume, double new_volume, QuantityMap& biomass, double biomass_threshold);

}  // namespace morvex
