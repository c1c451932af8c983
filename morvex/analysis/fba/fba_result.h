#pragma once
// One organism's flux balance result at one time point: its growth rate, the
// share of its maintenance demand it met, and the fluxes of its reactions
// split into uptakes (positive), secretions (negative) and internal fluxes,
// each map in the order of the model's reactions.
//
// A plain record: results are shared, not copied, once the flux balance step
// has handed them out (a reused earlier result is the same record in several
// time points and in its model's store), and nothing changes them then.
//
// Equality compares the growth rate, the maintenance ratio and the uptake and
// secretion maps as maps (order ignored); the internal fluxes and the growth
// status take no part. The hash covers exactly what equality compares, so
// equal records hash alike.
//
// Header only: the organism models keep these records in their stores, and
// the flux balance step that makes them builds on those models.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/ordered_map.h"
#include "platform/text/number_text.h"

namespace morvex {

// Reaction identifier to flux (mmol/gDCW/h).
using FluxMap = platform::OrderedMap<std::string, double>;

struct FBAResult {
    double atpm_ratio = 0.0;
    double optimal_growth_rate = 0.0;
    FluxMap uptake_fluxes;
    FluxMap secretion_fluxes;
    FluxMap internal_fluxes;
    // Status text of the step's growth optimisation ("optimal", "infeasible",
    // "time_limit", ...); empty for a record no step has made.
    std::string growth_status;

    std::string text() const;
};

namespace fba_result_detail {

inline bool same_map(const FluxMap& a, const FluxMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [id, flux] : a) {
        const double* other = b.find(id);
        if (!other || !(*other == flux)) return false;
    }
    return true;
}

inline std::size_t hash_real(double value) { return std::hash<double>{}(value == 0.0 ? 0.0 : value); }

inline void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Order-independent, as the map comparison is.
inline std::size_t hash_map(const FluxMap& map) {
    std::size_t sum = map.size();
    for (const auto& [id, flux] : map) {
        std::size_t pair = std::hash<std::string>{}(id);
        hash_combine(pair, hash_real(flux));
        sum += pair;
    }
    return sum;
}

inline std::string map_text(const FluxMap& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [id, flux] : map) {
        if (!first) out += ", ";
        first = false;
        out += "'" + id + "': " + platform::float_text(flux);
    }
    return out + "}";
}

}  // namespace fba_result_detail

inline bool operator==(const FBAResult& a, const FBAResult& b) {
    return a.atpm_ratio == b.atpm_ratio && a.optimal_growth_rate == b.optimal_growth_rate &&
           fba_result_detail::same_map(a.uptake_fluxes, b.uptake_fluxes) &&
           fba_result_detail::same_map(a.secretion_fluxes, b.secretion_fluxes);
}

inline bool operator!=(const FBAResult& a, const FBAResult& b) { return !(a == b); }

inline std::size_t hash_value(const FBAResult& result) {
    std::size_t seed = fba_result_detail::hash_real(result.atpm_ratio);
    fba_result_detail::hash_combine(seed, fba_result_detail::hash_real(result.optimal_growth_rate));
    fba_result_detail::hash_combine(seed, fba_result_detail::hash_map(result.uptake_fluxes));
    fba_result_detail::hash_combine(seed, fba_result_detail::hash_map(result.secretion_fluxes));
    return seed;
}

// "FBAResult(atpm_ratio=1.0, optimal_growth_rate=0.5, uptake_fluxes={...},
// secretion_fluxes={...})": the internal fluxes are not shown.
inline std::string FBAResult::text() const {
    return "FBAResult(atpm_ratio=" + platform::float_text(atpm_ratio) +
           ", optimal_growth_rate=" + platform::float_text(optimal_growth_rate) +
           ", uptake_fluxes=" + fba_result_detail::map_text(uptake_fluxes) +
           ", secretion_fluxes=" + fba_result_detail::map_text(secretion_fluxes) + ")";
}

}  // namespace morvex

template <>
struct std::hash<morvex::FBAResult> {
    std::size_t operator()(const morvex::FBAResult& r) const { return morvex::hash_value(r); }
};
