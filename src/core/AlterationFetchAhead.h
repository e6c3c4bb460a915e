// A walk's look-out over a map of altered objects for a walk that reads each
// entry's alteration and, for most entries, nothing of the object: each step
// starts loading the alteration (what Alteration::prefetch names) of the entry
// the distance ahead, as a large batch's alterations lie anywhere in memory.
#pragma once

#include <iterator>

template <typename Map> class AlterationFetchAhead {
public:
    static constexpr int DISTANCE = 16;

    explicit AlterationFetchAhead(const Map &items) : ahead_(items.begin()), end_(items.end()) {
        for (int i = 0; i < DISTANCE; i++)
            step();
    }
    // Once for each entry the walk comes to.
    void step() {
        if (ahead_ == end_)
            return;
        if (const auto &alteration = ahead_->second)
            alteration->prefetch();
        ++ahead_;
    }

private:
    typename Map::const_iterator ahead_, end_;
};
