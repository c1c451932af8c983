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

}  // namespace morvex
