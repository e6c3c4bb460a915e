/*
 * Counts media by kind and by flag as views join, leave or change. Each accumulator goes from the
 * view to its source and sorts that source as photo or video, so a view whose source is neither
 * still counts in the total. Taking a view out mirrors putting it in and reads the source's state
 * at that moment, so a flag change in between has to be counted as it happens. The tracker owns
 * three such accumulators and hands them to its base class when it is created.
 */
#include "MediaViewTracker.h"

#include "Debug.h"
#include "MediaInterfaces.h"
#include "Photo.h"
#include "core/Alteration.h"
#include "core/DataView.h"
#include "core/SourceTypes.h"
#include "core/ViewCollection.h"
#include "photos/PhotoFileFormat.h"
#include "util/Cast.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "MediaViewTracker";

namespace {

// The view's source, which the view keeps alive.
const DataSource *source_of(const std::shared_ptr<DataObject> &object) {
    // Asked of every item the tracker hears of: the cast is made once per kind,
    // and the source's count of owners is left alone.
    auto *view = object ? cast_by_kind<DataView>(*object) : nullptr;
    return view ? view->get_source().get() : nullptr;
}

bool is_raw(const Photo &photo) {
    return photo.get_master_file_format() == PhotoFileFormat::RAW;
}

bool is_flagged(const DataSource *source) {
    auto *flaggable = source ? cast_by_kind<const Flaggable>(*source) : nullptr;
    return flaggable != nullptr && flaggable->is_flagged();
}

// Stops at zero, so an unmatched removal cannot turn a count negative.
void lower(int &count) {
    if (count > 0)
        count--;
}

} // namespace

bool MediaAccumulator::include(const std::shared_ptr<DataObject> &object) {
    total++;
    const DataSource *source = source_of(object);
    if (const Photo *photo = source ? cast_by_kind<const Photo>(*source) : nullptr) {
        photos++;
        if (is_raw(*photo))
            raw++;
    } else if (source && cast_by_kind<const VideoSource>(*source) != nullptr) {
        videos++;
    }
    if (is_flagged(source))
        flagged++;
    return true;
}

// An empty accumulator refuses the removal before any count is touched; otherwise the same tests
// as in include() choose which counts go down.
bool MediaAccumulator::uninclude(const std::shared_ptr<DataObject> &object) {
    if (total < 1)
        return false;
    total--;
    const DataSource *source = source_of(object);
    if (const Photo *photo = source ? cast_by_kind<const Photo>(*source) : nullptr) {
        lower(photos);
        if (is_raw(*photo))
            lower(raw);
    } else if (source && cast_by_kind<const VideoSource>(*source) != nullptr) {
        lower(videos);
    }
    if (is_flagged(source))
        lower(flagged);
    return true;
}

// The far step only hints the source's address, because casting the source would already read the
// memory being fetched. The near step may read it.
void MediaAccumulator::prefetch(const DataObject &object, bool near) const {
    auto *view = cast_by_kind<const DataView>(object);
    const DataSource *source = view ? view->get_source().get() : nullptr;
    if (source == nullptr)
        return;
    if (!near) {
        __builtin_prefetch(source);
        return;
    }
    if (auto *photo = cast_by_kind<const Photo>(*source))
        photo->prefetch_format_and_flags();
    // The flag is asked through the medium's flaggable part, which lies apart from
    // the rest that is read.
    if (auto *flaggable = cast_by_kind<const Flaggable>(*source))
        __builtin_prefetch(flaggable);
}

// The flag is read after the change: with 4 flagged, a photo just flagged makes 5, and one just
// unflagged makes 3.
bool MediaAccumulator::altered(const std::shared_ptr<DataObject> &object,
                               const std::shared_ptr<Alteration> &alteration) {
    if (!alteration || !alteration->has_detail("metadata", "flagged"))
        return false;
    const DataSource *source = source_of(object);
    // A null source gives a null result here, so one test covers both cases.
    auto *flaggable = dynamic_cast<const Flaggable *>(source);
    if (flaggable == nullptr)
        return false;
    if (flaggable->is_flagged())
        flagged++;
    else
        lower(flagged);
    return true;
}

std::string MediaAccumulator::to_string() const {
    return printf_text("%d photos/%d videos/%d raw/%d flagged", photos, videos, raw, flagged);
}

MediaViewTracker::MediaViewTracker(const std::shared_ptr<ViewCollection> &collection) : CoreViewTracker(collection) {}

std::shared_ptr<MediaViewTracker> MediaViewTracker::create(const std::shared_ptr<ViewCollection> &collection) {
    CHECK_OR_RETURN_VAL(collection != nullptr, nullptr);
    std::shared_ptr<MediaViewTracker> tracker(new MediaViewTracker(collection));
    // Runs once the constructor has finished, when the three accumulators exist.
    tracker->start(tracker->all_, tracker->visible_, tracker->selected_);
    return tracker;
}
