// PointerMap: a hash map from non-null object pointers to values, kept in one
// flat table (open addressing, linear probing, deletion by backward shift). A
// look-up touches one slot where a node-based map touches a bucket and a chain:
// it serves maps that are asked about every medium of a large library in turn.
// Iteration order is unspecified, as with std::unordered_map. Adding or erasing
// an entry may move every other entry: pointers and iterators into the map are
// valid only until the next change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "util/FlatTable.h"

template <typename Key, typename Value> class PointerMap {
public:
    using key_type = const Key *;
    using value_type = std::pair<key_type, Value>;

    template <typename Slot, typename Pair> class basic_iterator {
    public:
        basic_iterator() = default;
        basic_iterator(Slot *slot, Slot *end) : slot_(slot), end_(end) { skip_empty(); }
        Pair &operator*() const { return *slot_; }
        Pair *operator->() const { return slot_; }
        basic_iterator &operator++() {
            ++slot_;
            skip_empty();
            return *this;
        }
        bool operator==(const basic_iterator &other) const { return slot_ == other.slot_; }
        bool operator!=(const basic_iterator &other) const { return slot_ != other.slot_; }

    private:
        friend class PointerMap;
        void skip_empty() {
            while (slot_ != end_ && slot_->first == nullptr)
                ++slot_;
        }
        Slot *slot_ = nullptr;
        Slot *end_ = nullptr;
    };
    using iterator = basic_iterator<value_type, value_type>;
    using const_iterator = basic_iterator<const value_type, const value_type>;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
    iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
    const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
    const_iterator end() const { return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }

    iterator find(key_type key) {
        const size_t index = find_index(key);
        return index == NONE ? end() : iterator(slots_.data() + index, slots_.data() + slots_.size());
    }
    const_iterator find(key_type key) const {
        const size_t index = find_index(key);
        return index == NONE ? end() : const_iterator(slots_.data() + index, slots_.data() + slots_.size());
    }
    size_t count(key_type key) const { return find_index(key) == NONE ? 0 : 1; }
    // Starts loading the key's first slot, for a walk that looks up or adds many
    // keys in turn: it asks this of a key some steps ahead.
    void prefetch(key_type key) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(key)]);
    }

    // The key's value, made (value-initialised) when absent. The key must not be null.
    Value &operator[](key_type key) {
        if ((size_ + 1) * 4 > slots_.size() * 3)
            grow();
        size_t index = home(key);
        while (slots_[index].first != nullptr) {
            if (slots_[index].first == key)
                return slots_[index].second;
            index = (index + 1) & mask();
        }
        slots_[index].first = key;
        slots_[index].second = Value();
        ++size_;
        return slots_[index].second;
    }

    void erase(iterator position) { erase_index(static_cast<size_t>(position.slot_ - slots_.data())); }
    size_t erase(key_type key) {
        const size_t index = find_index(key);
        if (index == NONE)
            return 0;
        erase_index(index);
        return 1;
    }

    void clear() {
        slots_.clear();
        size_ = 0;
    }

private:
    static constexpr size_t NONE = SIZE_MAX;

    size_t mask() const { return slots_.size() - 1; }
    size_t home(key_type key) const {
        // Objects lie at least 8 bytes apart: the low bits say nothing.
        return flat_table::home_of(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)), mask());
    }
    static bool used(const value_type &slot) { return slot.first != nullptr; }

    size_t find_index(key_type key) const {
        if (slots_.empty() || key == nullptr)
            return NONE;
        size_t index = home(key);
        while (slots_[index].first != nullptr) {
            if (slots_[index].first == key)
                return index;
            index = (index + 1) & mask();
        }
        return NONE;
    }

    void erase_index(size_t hole) {
        flat_table::erase_at(slots_, hole, used, [this](const value_type &slot) { return home(slot.first); });
        --size_;
    }

    void grow() {
        flat_table::grow(slots_, used, [this](const value_type &slot) { return home(slot.first); });
    }

    std::vector<value_type> slots_;
    size_t size_ = 0;
};
