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

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
// by position. A key the layout lacks gives the map keys of its own first.
// Otherwise it reads and is filled as a FluxMap is.
//
// Filled, a map holds a value for every key. compact() then keeps a bit per
// key for the values other than +0 (a -0 is kept: every value reads back to
// the bit), and those values as codes into their distinct values: most of a
// pFBA solution is zeros and a pathway's reactions carry one flux, and a
// model keeps every result it made for as long as it lives. A compact map
// reads as it did; what writes to it (values(), insert_or_assign, a
// non-const find or at) makes it whole again first.
class PositionalFluxMap {
public:
    // Each key with its value, in the keys' order, zeros included.
    class Iterator {
    public:
        using value_type = std::pair<const std::string&, const double&>;
        using difference_type = std::ptrdiff_t;

        Iterator(const PositionalFluxMap* map, std::size_t at) : map_(map), at_(at) {}
        value_type operator*() const { return {map_->layout_->ids[at_], map_->value_at(at_, stored_)}; }
        Iterator& operator++() {
            if (map_->compact_ && map_->held(at_)) ++stored_;
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const PositionalFluxMap* map_;
        std::size_t at_;
        std::size_t stored_ = 0;  // the stored values of a compact map passed
    };

    PositionalFluxMap() = default;
    PositionalFluxMap(const PositionalFluxMap&) = default;
    PositionalFluxMap& operator=(const PositionalFluxMap&) = default;
    // A map moved from is empty, as a FluxMap moved from is: a compact one
    // would otherwise keep its flag without the keys it reads by.
    PositionalFluxMap(PositionalFluxMap&& other) noexcept { *this = std::move(other); }
    PositionalFluxMap& operator=(PositionalFluxMap&& other) noexcept {
        if (this != &other) {
            layout_ = std::move(other.layout_);
            values_ = std::move(other.values_);
            held_ = std::move(other.held_);
            codes_ = std::move(other.codes_);
            wide_ = other.wide_;
            compact_ = other.compact_;
            other.clear();
        }
        return *this;
    }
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
        out.reserve(size());
        for (const auto& [id, flux] : *this) out.insert_or_assign(id, flux);
        return out;
    }

    std::size_t size() const noexcept { return compact_ ? layout_->ids.size() : values_.size(); }
    bool empty() const noexcept { return size() == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    const double* find(const std::string& id) const {
        const std::size_t* at = layout_ ? layout_->find(id) : nullptr;
        if (!at) return nullptr;
        if (!compact_) return &values_[*at];
        return held(*at) ? &values_[code(rank(*at))] : &kZero;
    }
    double* find(const std::string& id) {
        expand();
        return const_cast<double*>(std::as_const(*this).find(id));
    }
    bool contains(const std::string& id) const { return find(id) != nullptr; }
    const double& at(const std::string& id) const {
        if (const double* flux = find(id)) return *flux;
        throw platform::KeyError("key not found");
    }
    double& at(const std::string& id) {
        expand();
        return const_cast<double&>(std::as_const(*this).at(id));
    }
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
    void clear() noexcept {
        layout_.reset();
        values_.clear();
        held_.clear();
        codes_.clear();
        compact_ = false;
    }

    // The shared keys, and the values by their position: every value, the
    // map made whole for it.
    const std::shared_ptr<const FluxLayout>& layout() const noexcept { return layout_; }
    std::vector<double>& values() {
        expand();
        return values_;
    }

    // Calls visit(position, value) for every key in order, zeros included,
    // until it returns false; false then.
    template <class Visit>
    bool visit(Visit&& visit) const {
        if (!compact_) {
            for (std::size_t k = 0; k < values_.size(); ++k)
                if (!visit(k, values_[k])) return false;
            return true;
        }
        return wide_ ? visit_compact<2>(visit) : visit_compact<1>(visit);
    }

    // Keeps the values other than +0 alone, when that takes less room.
    void compact() {
        if (compact_ || !layout_) return;
        const std::size_t count = values_.size();
        std::size_t kept = 0;
        for (double v : values_) kept += !is_plain_zero(v);
        // The distinct values by their bits, in the order met, through a
        // table of their places (+1, 0 when free).
        std::size_t spread = 16;
        while (spread < 2 * kept) spread *= 2;
        std::vector<std::uint32_t> table(spread, 0);
        std::vector<double> distinct;
        distinct.reserve(kept);
        std::vector<std::uint32_t> codes;
        codes.reserve(kept);
        const std::size_t words = kept ? (count + 63) / 64 : 0;
        std::vector<std::uint64_t> held(words, 0);
        for (std::size_t k = 0; k < count; ++k) {
            const double v = values_[k];
            if (is_plain_zero(v)) continue;
            held[k / 64] |= std::uint64_t{1} << (k % 64);
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
            std::size_t s = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (spread - 1);
            while (table[s] != 0 && std::bit_cast<std::uint64_t>(distinct[table[s] - 1]) != bits) s = (s + 1) & (spread - 1);
            if (table[s] == 0) {
                distinct.push_back(v);
                table[s] = static_cast<std::uint32_t>(distinct.size());
            }
            codes.push_back(table[s] - 1);
        }
        const std::size_t width = distinct.size() <= 0x100 ? 1 : distinct.size() <= 0x10000 ? 2 : 0;
        if (width == 0 || words * 8 + kept * width + distinct.size() * sizeof(double) >= count * sizeof(double)) return;
        std::vector<std::uint8_t> packed(kept * width);
        for (std::size_t j = 0; j < kept; ++j) {
            packed[j * width] = static_cast<std::uint8_t>(codes[j]);
            if (width == 2) packed[j * width + 1] = static_cast<std::uint8_t>(codes[j] >> 8);
        }
        std::vector<double> values(distinct.begin(), distinct.end());  // no room to spare
        held_ = std::move(held);
        codes_ = std::move(packed);
        values_ = std::move(values);
        wide_ = width == 2;
        compact_ = true;
    }
    bool is_compact() const noexcept { return compact_; }
    // The bytes its values, codes and bits take.
    std::size_t stored_bytes() const noexcept {
        return values_.capacity() * sizeof(double) + codes_.capacity() + held_.capacity() * sizeof(std::uint64_t);
    }

    friend bool operator==(const PositionalFluxMap& a, const PositionalFluxMap& b) {
        if (a.size() != b.size()) return false;
        if (!(a.layout_ == b.layout_ || a.empty() || a.layout_->ids == b.layout_->ids)) return false;
        if (!a.compact_ && !b.compact_) return a.values_ == b.values_;
        const std::vector<double> other = b.whole_values();
        return a.visit([&](std::size_t k, double v) { return v == other[k]; });
    }

private:
    static constexpr double kZero = 0.0;

    static bool is_plain_zero(double v) noexcept { return v == 0.0 && !std::signbit(v); }

    // Of a compact map: whether position k holds a stored value, how many
    // stored values lie before it, and the code of stored value j.
    bool held(std::size_t k) const noexcept { return k / 64 < held_.size() && (held_[k / 64] >> (k % 64)) & 1u; }
    std::size_t rank(std::size_t k) const noexcept {
        std::size_t before = 0;
        for (std::size_t w = 0; w < k / 64; ++w) before += static_cast<std::size_t>(std::popcount(held_[w]));
        const std::uint64_t below = (std::uint64_t{1} << (k % 64)) - 1;
        return before + static_cast<std::size_t>(std::popcount(held_[k / 64] & below));
    }
    std::size_t code(std::size_t j) const noexcept {
        if (!wide_) return codes_[j];
        return static_cast<std::size_t>(codes_[2 * j]) | static_cast<std::size_t>(codes_[2 * j + 1]) << 8;
    }
    // Word by word through the bits, the codes read in turn.
    template <std::size_t Width, class Visit>
    bool visit_compact(Visit& visit) const {
        const std::size_t count = layout_->ids.size();
        const std::uint8_t* code = codes_.data();
        const double* distinct = values_.data();
        std::size_t k = 0;
        for (std::uint64_t word : held_) {
            const std::size_t end = std::min(count, k + 64);
            for (; k < end; ++k, word >>= 1) {
                double v = 0.0;
                if (word & 1u) {
                    std::size_t c = code[0];
                    if constexpr (Width == 2) c |= static_cast<std::size_t>(code[1]) << 8;
                    v = distinct[c];
                    code += Width;
                }
                if (!visit(k, v)) return false;
            }
        }
        for (; k < count; ++k)
            if (!visit(k, 0.0)) return false;
        return true;
    }
    const double& value_at(std::size_t at, std::size_t stored) const noexcept {
        if (!compact_) return values_[at];
        return held(at) ? values_[code(stored)] : kZero;
    }
    std::vector<double> whole_values() const {
        std::vector<double> out;
        out.reserve(size());
        visit([&](std::size_t, double v) {
            out.push_back(v);
            return true;
        });
        return out;
    }
    void expand() {
        if (!compact_) return;
        std::vector<double> whole = whole_values();
        values_ = std::move(whole);
        held_ = {};
        codes_ = {};
        compact_ = false;
    }
    FluxLayout& own_layout() {
        if (!layout_) layout_ = std::make_shared<FluxLayout>();
        else if (layout_.use_count() > 1) layout_ = std::make_shared<FluxLayout>(*layout_);
        // Held by this map alone from here.
        return const_cast<FluxLayout&>(*layout_);
    }

    std::shared_ptr<const FluxLayout> layout_;
    // Whole: one value per key. Compact: the distinct stored values.
    std::vector<double> values_;
    std::vector<std::uint64_t> held_;  // compact: a bit per key, set where a value is stored
    std::vector<std::uint8_t> codes_;  // compact: per stored value its place in values_, 1 or 2 bytes
    bool wide_ = false;                // 2-byte codes
    bool compact_ = false;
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
