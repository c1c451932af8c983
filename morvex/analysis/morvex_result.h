#pragma once
// The state of the microbial community at one time point: the regulatory
// results, one flux balance result per organism, the external metabolite
// concentrations (mmol/L), the biomass concentrations (gDCW/L), the medium
// (exchange and sink reactions open for uptake), the volume (L) and the pH.
//
// A getter hands out the held container itself; a setter replaces the whole
// field. The setters' parameter types already refuse a value of the wrong
// kind; an integer volume or pH is refused at compile time.
//
// Equality compares every field but the pH, the maps as maps (order
// ignored), the medium as a sequence. The hash covers the same fields in
// the maps' walking order, so equal records filled in the same order hash
// alike.
//
// Header only: the state-update steps read it, and the loop that stores it
// builds on those steps.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/fba/fba_analysis.h"
#include "morvex/analysis/fba/fba_result.h"
#include "morvex/analysis/rsa/rsa_analysis.h"
#include "morvex/model_setup/model_dfba.h"
#include "platform/core/ordered_map.h"

namespace morvex {

class MorvexResult {
public:
    MorvexResult() = default;

    RegulatoryResults& rsa_results() noexcept { return rsa_results_; }
    const RegulatoryResults& rsa_results() const noexcept { return rsa_results_; }
    FBAResults& fba_results() noexcept { return fba_results_; }
    const FBAResults& fba_results() const noexcept { return fba_results_; }
    QuantityMap& metabolite_concentration() noexcept { return metabolite_concentration_; }
    const QuantityMap& metabolite_concentration() const noexcept { return metabolite_concentration_; }
    QuantityMap& biomass_concentration() noexcept { return biomass_concentration_; }
    const QuantityMap& biomass_concentration() const noexcept { return biomass_concentration_; }
    // The medium is shared and cannot change in place: a new one is set whole.
    const std::vector<std::string>& medium() const noexcept { return medium_ ? *medium_ : no_medium(); }
    const SharedMedium& shared_medium() const noexcept { return medium_; }
    double volume() const noexcept { return volume_; }
    double ph() const noexcept { return ph_; }

    void set_rsa_results(RegulatoryResults value) { rsa_results_ = std::move(value); }
    void set_fba_results(FBAResults value) { fba_results_ = std::move(value); }
    void set_metabolite_concentration(QuantityMap value) { metabolite_concentration_ = std::move(value); }
    void set_biomass_concentration(QuantityMap value) { biomass_concentration_ = std::move(value); }
    void set_medium(std::vector<std::string> value) { medium_ = std::make_shared<const Medium>(std::move(value)); }
    void set_medium(SharedMedium value) { medium_ = std::move(value); }
    // A medium its giver could still change is not taken: states and the
    // history share it by address, on the word that it stays as it is.
    void set_medium(std::shared_ptr<Medium>) = delete;
    void set_volume(double value) noexcept { volume_ = value; }
    void set_ph(double value) noexcept { ph_ = value; }
    // "The volume attribute should be of type float.": a whole number is
    // not a volume here, as 0 would silently be taken for 0.0.
    template <std::integral T>
    void set_volume(T) = delete;
    template <std::integral T>
    void set_ph(T) = delete;

    // What the organisms' uptake bounds and the regulatory network read of
    // a previous state: views of this record, valid while it lives.
    operator CommunityMediumState() const noexcept {
        return {medium(), metabolite_concentration_, biomass_concentration_, &medium_};
    }
    operator RSAInputs() const noexcept { return {metabolite_concentration_, biomass_concentration_}; }

private:
    RegulatoryResults rsa_results_;
    FBAResults fba_results_;
    QuantityMap metabolite_concentration_;
    QuantityMap biomass_concentration_;
    static const Medium& no_medium() noexcept {
        static const Medium empty;
        return empty;
    }

    SharedMedium medium_;
    double volume_ = 0.0;
    double ph_ = 0.0;
};

namespace morvex_result_detail {

template <class Map, class Same>
bool same_entries(const Map& a, const Map& b, Same same) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const auto* other = b.find(key);
        if (!other || !same(value, *other)) return false;
    }
    return true;
}

inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

inline std::size_t real_hash(double value) { return std::hash<double>{}(value == 0.0 ? 0.0 : value); }

}  // namespace morvex_result_detail

inline bool operator==(const MorvexResult& a, const MorvexResult& b) {
    using morvex_result_detail::same_entries;
    const auto same_number = [](double x, double y) { return x == y; };
    return same_entries(a.rsa_results(), b.rsa_results(),
                        [](const std::array<double, 2>& x, const std::array<double, 2>& y) { return x == y; }) &&
           same_entries(a.fba_results(), b.fba_results(),
                        [](const std::shared_ptr<FBAResult>& x, const std::shared_ptr<FBAResult>& y) {
                            if (!x || !y) return x == y;
                            return x == y || *x == *y;
                        }) &&
           same_entries(a.metabolite_concentration(), b.metabolite_concentration(), same_number) &&
           same_entries(a.biomass_concentration(), b.biomass_concentration(), same_number) &&
           a.medium() == b.medium() && a.volume() == b.volume();
}

inline bool operator!=(const MorvexResult& a, const MorvexResult& b) { return !(a == b); }

inline std::size_t hash_value(const MorvexResult& r) {
    using morvex_result_detail::combine;
    using morvex_result_detail::real_hash;
    std::size_t seed = 0;
    for (const auto& [id, bounds] : r.rsa_results()) {
        combine(seed, std::hash<std::string>{}(id));
        combine(seed, real_hash(bounds[0]));
        combine(seed, real_hash(bounds[1]));
    }
    for (const auto& [name, result] : r.fba_results()) {
        combine(seed, std::hash<std::string>{}(name));
        combine(seed, result ? hash_value(*result) : 0);
    }
    for (const auto* map : {&r.metabolite_concentration(), &r.biomass_concentration()}) {
        combine(seed, map->size());
        for (const auto& [id, value] : *map) {
            combine(seed, std::hash<std::string>{}(id));
            combine(seed, real_hash(value));
        }
    }
    for (const std::string& id : r.medium()) combine(seed, std::hash<std::string>{}(id));
    combine(seed, real_hash(r.volume()));
    return seed;
}

}  // namespace morvex

template <>
struct std::hash<morvex::MorvexResult> {
    std::size_t operator()(const morvex::MorvexResult& r) const { return morvex::hash_value(r); }
};
