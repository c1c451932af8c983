#pragma once
// A map that keeps its keys in insertion order, as the system's mappings do
// everywhere (stage thresholds, configuration sections, result maps).
// Replacing a value keeps the key's place; erasing and re-inserting moves it
// to the end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/version_token.h"

namespace platform {

template <class Key, class T, class Hash = std::hash<Key>>
class OrderedMap {
public:
    using value_type = std::pair<Key, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) insert_or_assign(item.first, item.second);
    }
    OrderedMap(const OrderedMap&) = default;
    // Reuses this map's storage. A copy that fails half-way (out of memory)
    // leaves the map empty: its index and layout never describe keys it
    // does not hold.
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            try {
                items_ = other.items_;
                slots_ = other.slots_;
            } catch (...) {
                clear();
                throw;
            }
            layout_ = other.layout_;
            hash_ = other.hash_;
        }
        return *this;
    }
    // A map moved from is empty, and says so by its layout.
    OrderedMap(OrderedMap&& other) noexcept
        : items_(std::move(other.items_)),
          slots_(std::move(other.slots_)),
          layout_(std::move(other.layout_)),
          hash_(other.hash_) {
        other.items_.clear();
        other.slots_.clear();
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            slots_ = std::move(other.slots_);
            layout_ = std::move(other.layout_);
            hash_ = other.hash_;
            other.items_.clear();
            other.slots_.clear();
        }
        return *this;
    }

    std::size_t size() const noexcept { return items_.size(); }
    // Names the sequence of keys: maps of one layout hold the same keys in
    // the same order. A copy keeps its original's; adding or erasing a key
    // draws a fresh one; every empty map has 0. A caller that remembers
    // where keys stand may skip comparing them while the layout is the same.
    // (Keys changed in place through item_at or an iterator are not seen.)
    std::uint64_t layout() const noexcept { return layout_.value(); }
    bool empty() const noexcept { return items_.empty(); }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    bool contains(const Key& key) const { return locate(key) != items_.size(); }

    T* find(const Key& key) {
        const std::size_t pos = locate(key);
        return pos == items_.size() ? nullptr : &items_[pos].second;
    }
    const T* find(const Key& key) const {
        const std::size_t pos = locate(key);
        return pos == items_.size() ? nullptr : &items_[pos].second;
    }

    // Position of a key in insertion order, or size() when absent.
    std::size_t position(const Key& key) const { return locate(key); }

    T& at(const Key& key) {
        if (T* value = find(key)) return *value;
        throw KeyError("key not found");
    }
    const T& at(const Key& key) const {
        if (const T* value = find(key)) return *value;
        throw KeyError("key not found");
    }

    // Inserts a default value at the end when the key is new.
    T& operator[](const Key& key) {
        if (T* value = find(key)) return *value;
        return emplace_new(key, T{});
    }

    // Returns true when the key was new.
    template <class V>
    bool insert_or_assign(const Key& key, V&& value) {
        if (T* existing = find(key)) {
            *existing = std::forward<V>(value);
            return false;
        }
        emplace_new(key, std::forward<V>(value));
        return true;
    }

    // Inserts only when the key is new; returns true then.
    template <class V>
    bool try_insert(const Key& key, V&& value) {
        if (contains(key)) return false;
        emplace_new(key, std::forward<V>(value));
        return true;
    }

    bool erase(const Key& key) {
        const std::size_t pos = locate(key);
        if (pos == items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        if (items_.empty()) layout_.reset();
        else layout_.renew();
        reindex();
        return true;
    }

    void clear() noexcept {
        items_.clear();
        slots_.clear();
        layout_.reset();
    }

    // Room for this many keys without moving the items or rebuilding the index.
    void reserve(std::size_t count) {
        items_.reserve(count);
        // Never fewer slots than the keys held want (an index a failed
        // allocation dropped is rebuilt here for all of them).
        count = std::max(count, items_.size());
        if (count >= kIndexedFrom && slots_.size() < slot_count_for(count)) index_for(count);
    }

    std::vector<Key> keys() const {
        std::vector<Key> out;
        out.reserve(items_.size());
        for (const auto& item : items_) out.push_back(item.first);
        return out;
    }

    const value_type& item_at(std::size_t pos) const { return items_.at(pos); }
    value_type& item_at(std::size_t pos) { return items_.at(pos); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.items_ == b.items_; }

private:
    // The keys live once, in the items; the index holds positions only, so
    // a map costs no node or key copy per entry. A small map is searched in
    // order, which beats hashing its few keys.
    static constexpr std::size_t kIndexedFrom = 9;

    // At most half the slots in use keeps the probes short.
    static std::size_t slot_count_for(std::size_t count) {
        std::size_t n = 32;  // not "slots": Qt defines that word
        while (n < 2 * count) n *= 2;
        return n;
    }

    std::size_t home(const Key& key) const {
        // Spread by a multiplication: integer keys hash to themselves.
        const std::uint64_t mixed = static_cast<std::uint64_t>(hash_(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 32) & (slots_.size() - 1);
    }

    std::size_t locate(const Key& key) const {
        if (slots_.empty()) {
            for (std::size_t i = 0; i < items_.size(); ++i)
                if (items_[i].first == key) return i;
            return items_.size();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = home(key);; s = (s + 1) & mask) {
            const std::uint32_t slot = slots_[s];
            if (slot == 0) return items_.size();
            if (items_[slot - 1].first == key) return slot - 1;
        }
    }

    void place(std::size_t pos) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = home(items_[pos].first);
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(pos + 1);
    }

    // An index sized for `count` keys, holding those the map has. Emptied
    // first: an allocation that fails leaves no index, and the map is
    // searched in order.
    void index_for(std::size_t count) {
        slots_.clear();
        slots_.assign(slot_count_for(count), 0);
        for (std::size_t i = 0; i < items_.size(); ++i) place(i);
    }

    void reindex() {
        if (items_.size() < kIndexedFrom) slots_.clear();
        else index_for(items_.size());
    }

    template <class V>
    T& emplace_new(const Key& key, V&& value) {
        items_.emplace_back(key, std::forward<V>(value));
        layout_.renew();
        if (!slots_.empty() && 2 * items_.size() <= slots_.size()) place(items_.size() - 1);
        else if (items_.size() >= kIndexedFrom) reindex();
        return items_.back().second;
    }

    std::vector<value_type> items_;
    std::vector<std::uint32_t> slots_;  // position + 1, 0 when free; none while the map is small
    VersionToken layout_;
    [[no_unique_address]] Hash hash_{};
};

// Where a key stood in a map of a given layout (the map's size when it was
// absent from it).
struct PositionHint {
    std::uint64_t layout = ~std::uint64_t{0};  // no map's
    std::size_t position = 0;
};

// The value of `key` through `hint`, which is the key's own: in a map of the
// hint's layout (a copy of the map it was taken on, say) without comparing
// keys, in one whose keys kept their places with one comparison.
template <class Key, class T, class Hash>
[[gnu::noinline]] void renew_hint(const OrderedMap<Key, T, Hash>& map, const Key& key, PositionHint& hint) {
    const bool kept = hint.position < map.size() && map.item_at(hint.position).first == key;
    hint.position = kept ? hint.position : map.position(key);
    hint.layout = map.layout();
}

// Inlined: a loop reads most of its values through hints that hold.
template <class Key, class T, class Hash>
[[gnu::always_inline]] inline const T* find_hinted(const OrderedMap<Key, T, Hash>& map, const Key& key,
                                                   PositionHint& hint) {
    if (hint.layout != map.layout()) [[unlikely]]
        renew_hint(map, key, hint);
    return hint.position < map.size() ? &map.item_at(hint.position).second : nullptr;
}

template <class Key, class T, class Hash>
[[gnu::always_inline]] inline T* find_hinted(OrderedMap<Key, T, Hash>& map, const Key& key, PositionHint& hint) {
    return const_cast<T*>(find_hinted(static_cast<const OrderedMap<Key, T, Hash>&>(map), key, hint));
}

}  // namespace platform
