// IdSet: a set of 64-bit ids made once from a list and afterwards only asked
// whether it holds an id. The ids lie in one flat table at least twice as large as
// the set (open addressing, linear probing), so that a look-up mostly reads one
// slot where a node-based set divides into a bucket and follows its chain: it
// serves sets asked about every medium of a large library in turn.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class IdSet {
public:
    IdSet() = default;

    // The distinct ids of the range.
    template <typename Iterator> IdSet(Iterator first, Iterator last) {
        size_t wanted = 0;
        for (Iterator it = first; it != last; ++it)
            wanted++;
        if (wanted == 0)
            return;
        const size_t capacity = std::bit_ceil(std::max<size_t>(8, 2 * wanted));
        slots_.assign(capacity, FREE);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        for (Iterator it = first; it != last; ++it)
            insert(static_cast<int64_t>(*it));
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool contains(int64_t id) const {
        if (id == FREE)
            return holds_free_value_;
        if (slots_.empty())
            return false;
        for (size_t slot = home_of(id);; slot = (slot + 1) & mask_) {
            const int64_t held = slots_[slot];
            if (held == id)
                return true;
            if (held == FREE)
                return false;
        }
    }

private:
    // The value that marks a free slot; the set notes apart whether it holds it.
    static constexpr int64_t FREE = std::numeric_limits<int64_t>::min();

    // Multiplicative hashing: the top bits of the product spread ids that are
    // close together (as a catalogue's are) over the whole table.
    size_t home_of(int64_t id) const {
        return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void insert(int64_t id) {
        if (id == FREE) {
            if (!holds_free_value_)
                size_++;
            holds_free_value_ = true;
            return;
        }
        for (size_t slot = home_of(id);; slot = (slot + 1) & mask_) {
            int64_t &held = slots_[slot];
            if (held == id)
                return;
            if (held == FREE) {
                held = id;
                size_++;
                return;
            }
        }
    }

    std::vector<int64_t> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t size_ = 0;
    bool holds_free_value_ = false;
};
