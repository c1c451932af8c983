/*
 * Dilutes biomass by the ratio of the volumes before and after the feeds, then floors it.
 */
#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_feeds.h"

#include <algorithm>

#include "morvex/analysis/utilities/calculate_biomass_concentrations_from_fba.h"

namespace morvex {

QuantityMap calculate_new_biomass_concentrations_from_feed(const MorvexResult& old_morvex_result,
                                                           const MorvexResult& new_morvex_result,
                                                           double biomass_threshold) {
    QuantityMap biomass = new_morvex_result.biomass_concentration();
    dilute_biomass_by_feeds(old_morvex_result.volume(), new_morvex_result.volume(), biomass, biomass_threshold);
    return biomass;
}

void dilute_biomass_by_feeds(double old_volume, double new_volume, QuantityMap& biomass, double biomass_threshold) {
    const double v0 = std::max(old_volume, 0.0);
    const double v1 = new_volume;
    // Since v0 is at least 0, passing this test also means v1 is above 0 and the division is
    // defined. From volume 1.0 to 1.25, x = 2 becomes 1.6. Without a rise in volume the
    // concentrations are just floored.
    if (v1 > v0)
        for (auto& [name, x] : biomass) x = (x * v0) / v1;
    check_new_biomass_concentrations(biomass, biomass_threshold);
}

}  // namespace morvex
