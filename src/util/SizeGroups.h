// SizeGroups: items grouped under 64-bit keys (file sizes), each key's items in
// the order they were added. Adding, finding a key and removing an item take
// constant time (removal amortised), however many items share a key: files of
// one size are common (uncompressed RAW files of one camera, links to one file).
//
// One flat table of keys (open addressing, linear probing, deletion by backward
// shift) holds each key's first item inline, so that a key of one item, the
// usual case, costs no allocation. A key with more items has a list of the later
// ones; a removed item leaves a hole in it, and the list is closed up once half
// of it is holes. Each entry's place in that list is kept by the item itself:
// PlaceOf()(item, key) answers a reference to a uint32_t that only the index
// writes, so that removal goes straight to the entry. An item stands at most
// once under a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "util/FlatTable.h"

template <typename Item, typename PlaceOf> class SizeGroups {
public:
    void add(int64_t key, Item *item) {
        const size_t found = find(key);
        if (found != NONE) {
            Slot &slot = slots_[found];
            if (!slot.later)
                slot.later = std::make_unique<Later>();
            place(item, key) = static_cast<uint32_t>(slot.later->items.size());
            slot.later->items.push_back(item);
            slot.later->live++;
            return;
        }
        if ((used_ + 1) * 4 > slots_.size() * 3)
            grow();
        const size_t mask = slots_.size() - 1;
        size_t index = home(key);
        while (slots_[index].first != nullptr)
            index = (index + 1) & mask;
        slots_[index].key = key;
        slots_[index].first = item;
        place(item, key) = FIRST;
        used_++;
    }

    // Removes the item's entry under the key; whether it had one.
    bool remove(int64_t key, Item *item) {
        const size_t found = find(key);
        if (found == NONE)
            return false;
        Slot &slot = slots_[found];
        const uint32_t at = place(item, key);
        if (at == FIRST) {
            if (slot.first != item)
                return false;
            if (!slot.later) {
                erase_slot(found);
                return true;
            }
            // The earliest later item becomes the first.
            Later &later = *slot.later;
            while (later.items[later.head] == nullptr)
                later.head++;
            Item *next = later.items[later.head];
            later.items[later.head++] = nullptr;
            slot.first = next;
            place(next, key) = FIRST;
        } else {
            if (!slot.later || at >= slot.later->items.size() || slot.later->items[at] != item)
                return false;
            slot.later->items[at] = nullptr;
        }
        Later &later = *slot.later;
        if (--later.live == 0)
            slot.later.reset();
        else if (later.live * 2 < later.items.size())
            close_up(later, key);
        return true;
    }

    // Appends the items of the key, in the order they were added.
    void append(int64_t key, std::vector<Item *> &items) const {
        const size_t found = find(key);
        if (found == NONE)
            return;
        const Slot &slot = slots_[found];
        items.push_back(slot.first);
        if (!slot.later)
            return;
        for (size_t i = slot.later->head; i < slot.later->items.size(); i++) {
            if (Item *item = slot.later->items[i])
                items.push_back(item);
        }
    }

private:
    static constexpr uint32_t FIRST = UINT32_MAX;
    static constexpr size_t NONE = SIZE_MAX;

    // A key's items after the first, with holes (nullptr) where items left; none
    // before head.
    struct Later {
        std::vector<Item *> items;
        size_t head = 0;
        size_t live = 0;
    };
    struct Slot {
        int64_t key = 0;
        // None: the slot is free.
        Item *first = nullptr;
        std::unique_ptr<Later> later;
    };

    static uint32_t &place(Item *item, int64_t key) { return PlaceOf()(*item, key); }

    size_t home(int64_t key) const { return flat_table::home_of(static_cast<uint64_t>(key), slots_.size() - 1); }
    static bool used(const Slot &slot) { return slot.first != nullptr; }

    size_t find(int64_t key) const {
        if (slots_.empty())
            return NONE;
        const size_t mask = slots_.size() - 1;
        for (size_t index = home(key); slots_[index].first != nullptr; index = (index + 1) & mask) {
            if (slots_[index].key == key)
                return index;
        }
        return NONE;
    }

    // Drops the holes, keeping the order, and tells the items their new places.
    static void close_up(Later &later, int64_t key) {
        size_t to = 0;
        for (size_t from = later.head; from < later.items.size(); from++) {
            if (Item *item = later.items[from]) {
                later.items[to] = item;
                place(item, key) = static_cast<uint32_t>(to);
                to++;
            }
        }
        later.items.resize(to);
        later.head = 0;
    }

    void erase_slot(size_t hole) {
        flat_table::erase_at(slots_, hole, used, [this](const Slot &slot) { return home(slot.key); });
        used_--;
    }

    void grow() {
        flat_table::grow(slots_, used, [this](const Slot &slot) { return home(slot.key); });
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};
