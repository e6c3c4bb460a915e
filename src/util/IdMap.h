// IdMap: a hash map from 64-bit ids (catalogue keys) to values, kept in one flat
// table (open addressing, linear probing, deletion by backward shift). A look-up
// or an erasure touches one run of slots where a node-based map touches a bucket,
// its chain and, on erasure, the node that follows: it serves the maps that every
// medium of a large library passes through when it leaves or joins a collection.
// It has no iteration: nothing may depend on the order of its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "util/FlatTable.h"

template <typename Value> class IdMap {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The id's value, or nullptr.
    Value *find(int64_t id) {
        const size_t index = find_index(id);
        return index == NONE ? nullptr : &slots_[index].value;
    }
    const Value *find(int64_t id) const {
        const size_t index = find_index(id);
        return index == NONE ? nullptr : &slots_[index].value;
    }
    size_t count(int64_t id) const { return find_index(id) == NONE ? 0 : 1; }

    // Starts loading the slot where the id's probe begins, for a walk that looks up
    // many ids that lie anywhere in the table.
    void prefetch(int64_t id) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(id)]);
    }

    // The id's value, made (value-initialised) when absent.
    Value &operator[](int64_t id) { return slots_[place(id)].value; }
    // False, with the map unchanged, when the id is present already.
    bool insert(int64_t id, Value value) {
        const size_t before = size_;
        Value &slot = slots_[place(id)].value;
        if (size_ == before)
            return false;
        slot = std::move(value);
        return true;
    }
    size_t erase(int64_t id) {
        const size_t index = find_index(id);
        if (index == NONE)
            return 0;
        erase_index(index);
        return 1;
    }

private:
    struct Slot {
        int64_t id = 0;
        bool used = false;
        Value value{};
    };
    static constexpr size_t NONE = SIZE_MAX;

    size_t mask() const { return slots_.size() - 1; }
    // Catalogue ids are close together: the table's mixing spreads them.
    size_t home(int64_t id) const { return flat_table::home_of(static_cast<uint64_t>(id), mask()); }
    static bool used(const Slot &slot) { return slot.used; }

    size_t find_index(int64_t id) const {
        if (slots_.empty())
            return NONE;
        for (size_t index = home(id); slots_[index].used; index = (index + 1) & mask()) {
            if (slots_[index].id == id)
                return index;
        }
        return NONE;
    }

    // The id's slot, taken (with a value-initialised value) when it was free.
    size_t place(int64_t id) {
        if ((size_ + 1) * 4 > slots_.size() * 3)
            grow();
        size_t index = home(id);
        for (; slots_[index].used; index = (index + 1) & mask()) {
            if (slots_[index].id == id)
                return index;
        }
        slots_[index].id = id;
        slots_[index].used = true;
        ++size_;
        return index;
    }

    void erase_index(size_t hole) {
        flat_table::erase_at(slots_, hole, used, [this](const Slot &slot) { return home(slot.id); });
        --size_;
    }

    void grow() {
        flat_table::grow(slots_, used, [this](const Slot &slot) { return home(slot.id); });
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};
