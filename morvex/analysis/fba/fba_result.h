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
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/ordered_map.h"
#include "platform/text/number_text.h"

namespace morvex {

// Reaction identifier to flux (mmol/gDCW/h).
using FluxMap = platform::OrderedMap<std::string, double>;

// Identifiers in order, each with its position: the keys that the internal
// flux maps of one model's results share.
struct FluxLayout {
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::size_t> index;

    const std::size_t* find(const std::string& id) const {
        const auto it = index.find(id);
        return it == index.end() ? nullptr : &it->second;
    }
    // An identifier already there keeps its one place.
    void add(const std::string& id) {
        if (index.emplace(id, ids.size()).second) ids.push_back(id);
    }
};

// An ordered flux map whose keys may be another's: a step's result takes
// its model's layout of internal reactions and only the values are its own,
// written by position, so a result of some hundred fluxes costs one vector
// rather than a map entry per reaction. A key the layout lacks gives the map
// keys of its own first. Otherwise it reads and is filled as a FluxMap is.
class PositionalFluxMap {
public:
    template <bool Const>
    class Iterator {
    public:
        using Value = std::conditional_t<Const, const double, double>;
        using Map = std::conditional_t<Const, const PositionalFluxMap, PositionalFluxMap>;
        using value_type = std::pair<const std::string&, Value&>;
        using difference_type = std::ptrdiff_t;

        Iterator(Map* map, std::size_t at) : map_(map), at_(at) {}
        value_type operator*() const { return {map_->layout_->ids[at_], map_->values_[at_]}; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        Map* map_;
        std::size_t at_;
    };

    PositionalFluxMap() = default;
    // Every key of the layout, each with 0.
    explicit PositionalFluxMap(std::shared_ptr<const FluxLayout> layout)
        : layout_(std::move(layout)), values_(layout_ ? layout_->ids.size() : 0, 0.0) {}
    PositionalFluxMap(const FluxMap& map) { *this = map; }
    PositionalFluxMap(std::initializer_list<std::pair<std::string, double>> items) {
        for (const auto& [id, flux] : items) insert_or_assign(id, flux);
    }
    PositionalFluxMap& operator=(std::initializer_list<std::pair<std::string, double>> items) {
        clear();
        for (const auto& [id, flux] : items) insert_or_assign(id, flux);
        return *this;
    }
    PositionalFluxMap& operator=(const FluxMap& map) {
        clear();
        for (const auto& [id, flux] : map) insert_or_assign(id, flux);
        return *this;
    }
    operator FluxMap() const {
        FluxMap out;
        for (const auto& [id, flux] : *this) out.insert_or_assign(id, flux);
        return out;
    }

    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }
    Iterator<false> begin() { return {this, 0}; }
    Iterator<false> end() { return {this, values_.size()}; }
    Iterator<true> begin() const { return {this, 0}; }
    Iterator<true> end() const { return {this, values_.size()}; }

    const double* find(const std::string& id) const {
        const std::size_t* at = layout_ ? layout_->find(id) : nullptr;
        return at ? &values_[*at] : nullptr;
    }
    double* find(const std::string& id) { return const_cast<double*>(std::as_const(*this).find(id)); }
    bool contains(const std::string& id) const { return find(id) != nullptr; }
    const double& at(const std::string& id) const {
        if (const double* flux = find(id)) return *flux;
        throw platform::KeyError("key not found");
    }
    double& at(const std::string& id) { return const_cast<double&>(std::as_const(*this).at(id)); }
    std::vector<std::string> keys() const { return layout_ ? layout_->ids : std::vector<std::string>{}; }

    // True when the key was new.
    bool insert_or_assign(const std::string& id, double flux) {
        if (double* known = find(id)) {
            *known = flux;
            return false;
        }
        own_layout().add(id);
        values_.push_back(flux);
        return true;
    }
    void clear() {
        layout_.reset();
        values_.clear();
    }

    // The shared keys and the values by their position.
    const std::shared_ptr<const FluxLayout>& layout() const noexcept { return layout_; }
    std::vector<double>& values() noexcept { return values_; }
    const std::vector<double>& values() const noexcept { return values_; }

    friend bool operator==(const PositionalFluxMap& a, const PositionalFluxMap& b) {
        if (a.values_ != b.values_) return false;
        return a.layout_ == b.layout_ || a.empty() || a.layout_->ids == b.layout_->ids;
    }

private:
    FluxLayout& own_layout() {
        if (!layout_) layout_ = std::make_shared<FluxLayout>();
        else if (layout_.use_count() > 1) layout_ = std::make_shared<FluxLayout>(*layout_);
        // Held by this map alone from here.
        return const_cast<FluxLayout&>(*layout_);
    }

    std::shared_ptr<const FluxLayout> layout_;
    std::vector<double> values_;
};

struct FBAResult {
    double atpm_ratio = 0.0;
    double optimal_growth_rate = 0.0;
    FluxMap uptake_fluxes;
    FluxMap secretion_fluxes;
    PositionalFluxMap internal_fluxes;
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
