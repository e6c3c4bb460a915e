// What one flush of a media monitor has to work with, found the plain way: a walk
// over every pending record in map order. A record in alteration is left alone, a
// record with nothing left to do is to be dropped, every other one is to be
// written in that order. Tests compare a flush with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MediaMonitor.h"

namespace monitortest {

struct PendingWalk {
    // Every record the flush may write, in map order.
    MediaMonitor::UpdatesList to_write;
    // The media whose records the flush drops.
    std::vector<std::shared_ptr<Monitorable>> to_drop;
    // Every medium with a record, and its record.
    std::vector<std::shared_ptr<Monitorable>> media;
    MediaMonitor::UpdatesList records;
};

inline PendingWalk walk_pending(const MediaMonitor &monitor) {
    PendingWalk walk;
    walk.media = monitor.get_monitorables();
    for (const std::shared_ptr<Monitorable> &monitorable : walk.media) {
        std::shared_ptr<MonitorableUpdates> updates = monitor.get_existing_updates(monitorable);
        walk.records.push_back(updates);
        if (updates->is_in_alteration())
            continue;
        if (updates->is_all_updated())
            walk.to_drop.push_back(monitorable);
        else
            walk.to_write.push_back(updates);
    }
    return walk;
}

// After the flush: exactly the records the walk found with nothing to do are gone,
// every other one is still the medium's record.
inline void expect_dropped_as_walked(const MediaMonitor &monitor, const PendingWalk &walk) {
    for (size_t i = 0; i < walk.media.size(); i++) {
        const bool dropped = std::find(walk.to_drop.begin(), walk.to_drop.end(), walk.media[i]) != walk.to_drop.end();
        std::shared_ptr<MonitorableUpdates> now = monitor.get_existing_updates(walk.media[i]);
        if (dropped)
            EXPECT_EQ(now, nullptr) << "record " << i << " of the walk has nothing to do and stays";
        else
            EXPECT_EQ(now, walk.records[i]) << "record " << i << " of the walk has work and went";
    }
    EXPECT_EQ(monitor.get_monitorables().size(), walk.media.size() - walk.to_drop.size());
}

} // namespace monitortest
