#pragma once

// A map that remembers the order in which keys were first inserted, like the
// dictionaries of the diagram text: writers emit entries in written order,
// while equality and hashing ignore that order.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace skedra {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries)
    {
        for (const auto& entry : entries)
            set(entry.first, entry.second);
    }

    // Inserts a new key at the end; an existing key keeps its position and
    // takes the new value.
    void set(const K& key, V value)
    {
        auto found = index_.find(key);
        if (found != index_.end()) {
            entries_[found->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
    }

    bool contains(const K& key) const { return index_.count(key) != 0; }

    const V* find(const K& key) const
    {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }

    V* find(const K& key)
    {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }

    const V& at(const K& key) const
    {
        const V* value = find(key);
        if (!value)
            throw std::out_of_range("OrderedMap::at: missing key");
        return *value;
    }

    V& at(const K& key)
    {
        V* value = find(key);
        if (!value)
            throw std::out_of_range("OrderedMap::at: missing key");
        return *value;
    }

    // Inserts a default value at the end when the key is new.
    V& operator[](const K& key)
    {
        if (V* value = find(key))
            return *value;
        set(key, V{});
        return entries_.back().second;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const std::vector<value_type>& entries() const { return entries_; }

    // Content equality: insertion order does not count.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.entries_) {
            const V* other = b.find(key);
            if (!other || !(*other == value))
                return false;
        }
        return true;
    }

private:
    std::vector<value_type> entries_;
    std::unordered_map<K, std::size_t> index_;
};

}  // namespace skedra
