// Running counts of what a media page's view collection holds: media, photos,
// videos, RAW photos and favourites, among all, visible and selected views.
#pragma once

#include <memory>
#include <string>

#include "core/Tracker.h"

class MediaAccumulator : public CoreTrackerAccumulator {
public:
    static std::shared_ptr<MediaAccumulator> create() { return std::make_shared<MediaAccumulator>(); }

    // Each returns true when it changed a count; no count goes below zero.
    bool include(const std::shared_ptr<DataObject> &object) override;
    bool uninclude(const std::shared_ptr<DataObject> &object) override;
    // Only "metadata" / "flagged" counts, as one change of the flag: the
    // accumulator does not remember which media it counted as flagged.
    bool altered(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration) override;
    // The view's source, then the photo's format and flags.
    void prefetch(const DataObject &object, bool near) const override;

    // "%d photos/%d videos/%d raw/%d flagged"
    std::string to_string() const;

    int total = 0;
    // RAW photos included.
    int photos = 0;
    int videos = 0;
    int raw = 0;
    int flagged = 0;
};

class MediaViewTracker : public CoreViewTracker {
public:
    // Counts every view of the collection (filtered or not) from the start; null,
    // with a critical message, without a collection.
    static std::shared_ptr<MediaViewTracker> create(const std::shared_ptr<ViewCollection> &collection);

    const std::shared_ptr<MediaAccumulator> &get_all() const { return all_; }
    const std::shared_ptr<MediaAccumulator> &get_visible() const { return visible_; }
    const std::shared_ptr<MediaAccumulator> &get_selected() const { return selected_; }

protected:
    explicit MediaViewTracker(const std::shared_ptr<ViewCollection> &collection);

private:
    std::shared_ptr<MediaAccumulator> all_ = MediaAccumulator::create();
    std::shared_ptr<MediaAccumulator> visible_ = MediaAccumulator::create();
    std::shared_ptr<MediaAccumulator> selected_ = MediaAccumulator::create();
};
