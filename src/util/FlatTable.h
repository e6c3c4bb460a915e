// The steps the flat hash tables of the utilities share (open addressing, linear
// probing over a power-of-two table, deletion by backward shift): where a key's
// probe begins, how a removal closes the hole it leaves, and how the table doubles.
// A table's slot type is default-constructed free; used(slot) tells a taken slot
// and home(slot) the place its key's probe begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace flat_table {

// Spreads 64-bit keys that lie close together (ids, addresses) over a table of
// mask + 1 slots.
inline size_t home_of(uint64_t bits, size_t mask) {
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdULL;
    bits ^= bits >> 33;
    return static_cast<size_t>(bits) & mask;
}

// Frees the slot at hole; later slots of the same run move back into the hole
// when their home lies at or before it, so that no look-up stops short of them.
template <typename Slot, typename Used, typename Home>
void erase_at(std::vector<Slot> &slots, size_t hole, Used used, Home home) {
    const size_t mask = slots.size() - 1;
    slots[hole] = Slot();
    for (size_t index = (hole + 1) & mask; used(slots[index]); index = (index + 1) & mask) {
        const size_t wanted = home(slots[index]);
        if (((index - wanted) & mask) >= ((index - hole) & mask)) {
            slots[hole] = std::move(slots[index]);
            slots[index] = Slot();
            hole = index;
        }
    }
}

// Doubles the table (16 slots at first) and puts every taken slot in its new place.
template <typename Slot, typename Used, typename Home> void grow(std::vector<Slot> &slots, Used used, Home home) {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.empty() ? 16 : old.size() * 2);
    const size_t mask = slots.size() - 1;
    for (Slot &slot : old) {
        if (!used(slot))
            continue;
        size_t index = home(slot);
        while (used(slots[index]))
            index = (index + 1) & mask;
        slots[index] = std::move(slot);
    }
}

} // namespace flat_table
