#pragma once
// A map that keeps its keys in insertion order, as the system's mappings do
// everywhere (stage thresholds, configuration sections, result maps).
// Replacing a value keeps the key's place; erasing and re-inserting moves it
// to the end.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/errors.h"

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

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    bool contains(const Key& key) const { return index_.count(key) != 0; }

    T* find(const Key& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    const T* find(const Key& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }

    // Position of a key in insertion order, or size() when absent.
    std::size_t position(const Key& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? items_.size() : it->second;
    }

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
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        const std::size_t pos = it->second;
        index_.erase(it);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        for (std::size_t i = pos; i < items_.size(); ++i) index_[items_[i].first] = i;
        return true;
    }

    void clear() noexcept {
        items_.clear();
        index_.clear();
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
    template <class V>
    T& emplace_new(const Key& key, V&& value) {
        index_.emplace(key, items_.size());
        items_.emplace_back(key, std::forward<V>(value));
        return items_.back().second;
    }

    std::vector<value_type> items_;
    std::unordered_map<Key, std::size_t, Hash> index_;
};

}  // namespace platform
