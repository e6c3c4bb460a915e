/*
 * Leads data sources through destruction, unlinking and relinking, and records which sources carry
 * which backlink. Destroying and unlinking both tell the sources first, announce the batch next,
 * and drop the membership last, so handlers still meet the sources as members. Relinking runs the
 * other way: the source is added before the announcement. The backlink records are made on first
 * use and lose an entry once no source is left under it.
 */
#include "core/SourceCollection.h"

#include <glibmm/error.h>

#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "util/Cast.h"

SourceCollection::SourceCollection(const std::string &name) : DataCollection(name) {}

SourceCollection::~SourceCollection() = default;

// A null object is turned down before the cast can dereference it.
bool SourceCollection::valid_type(const std::shared_ptr<DataObject> &object) const {
    // Asked of every member added: the cast is made once per kind.
    return object && cast_by_kind<const DataSource>(*object) != nullptr;
}

void SourceCollection::notify_items_unlinking(const DataObjectList &sources) {
    items_unlinking_.emit(sources);
}

void SourceCollection::notify_items_relinked(const DataObjectList &sources) {
    items_relinked_.emit(sources);
}

void SourceCollection::notify_item_destroyed(const std::shared_ptr<DataSource> &source) {
    item_destroyed_.emit(source);
}

void SourceCollection::notify_items_destroyed(const DataObjectList &sources) {
    items_destroyed_.emit(sources);
}

void SourceCollection::notify_unlinked_destroyed(const std::shared_ptr<DataSource> &source) {
    unlinked_destroyed_.emit(source);
}

void SourceCollection::notify_backlink_removed(const std::shared_ptr<SourceBacklink> &backlink,
                                               const DataObjectList &sources) {
    backlink_removed_.emit(backlink, sources);
}

bool SourceCollection::has_backlink(const SourceBacklink &backlink) const {
    if (!backlinks_)
        return false;
    // The records are keyed by shared backlinks; look up through an equal key.
    return backlinks_->count(SourceBacklink::create(backlink.get_name(), backlink.get_value())) > 0;
}

void SourceCollection::remove_backlink(const std::shared_ptr<SourceBacklink> &backlink) {
    CHECK_OR_RETURN(backlink != nullptr);
    if (!backlinks_)
        return;

    // A copy: the records change while the sources are told.
    DataObjectList sources;
    auto it = backlinks_->find(backlink);
    if (it != backlinks_->end())
        sources.assign(it->second.begin(), it->second.end());

    for (const std::shared_ptr<DataObject> &object : sources)
        std::static_pointer_cast<DataSource>(object)->remove_backlink(backlink);

    // Announced even when no record was found, then with an empty list.
    notify_backlink_removed(backlink, sources);
}

int SourceCollection::destroy_marked(const std::shared_ptr<Marker> &marker, bool delete_backing,
                                     const ProgressMonitor &monitor, DataObjectList *not_removed) {
    CHECK_OR_RETURN_VAL(marker != nullptr, 0);

    // A second marker gathers just the sources the walk reached, since it can end early. If the
    // second of three marked media sources keeps its backing, the first two are destroyed and
    // removed, the third stays a member, and the result is 1.
    std::shared_ptr<Marker> to_remove = start_marking();
    DataObjectList destroyed;
    DataObjectList not_removed_media;

    act_on_marked(
        marker,
        [&](const std::shared_ptr<DataObject> &object) {
            std::shared_ptr<DataSource> source = std::static_pointer_cast<DataSource>(object);
            // Without delete_backing this stays true, so no failure ends the walk and the result
            // is 0.
            bool deleted = true;
            if (delete_backing) {
                try {
                    deleted = source->internal_delete_backing();
                } catch (const Glib::Error &) {
                    // A Glib error counts as a backing that was not deleted; other exceptions pass
                    // through.
                    deleted = false;
                }
                // Only media sources are reported back. A failure of another kind also ends the
                // walk but does not show in the result.
                if (!deleted && dynamic_cast<MediaSource *>(source.get()) != nullptr)
                    not_removed_media.push_back(source);
            }

            source->internal_mark_for_destroy();
            source->destroy();
            to_remove->mark(source);
            // The list holds a reference to each source, keeping it alive through the
            // announcements and the removal.
            destroyed.push_back(source);

            // A backing that stays on disk ends the walk; this source is destroyed all the same.
            return deleted;
        },
        monitor);

    // Every source is announced singly before the batch signal, which is emitted even for an empty
    // list.
    for (const std::shared_ptr<DataObject> &object : destroyed)
        notify_item_destroyed(std::static_pointer_cast<DataSource>(object));
    notify_items_destroyed(destroyed);

    // The sources were still members while destroyed and its announcements ran.
    remove_marked(to_remove);

    // Appended, so entries the caller already had in the list are kept.
    if (not_removed != nullptr)
        not_removed->insert(not_removed->end(), not_removed_media.begin(), not_removed_media.end());

    return static_cast<int>(not_removed_media.size());
}

std::optional<DataObjectList> SourceCollection::unlink_marked(const std::shared_ptr<Marker> &marker,
                                                              const ProgressMonitor &monitor) {
    CHECK_OR_RETURN_VAL(marker != nullptr, std::nullopt);

    DataObjectList unlinking;
    act_on_marked(
        marker,
        [&](const std::shared_ptr<DataObject> &object) {
            // The marked snapshot holds the source.
            static_cast<DataSource &>(*object).notify_unlinking(*this);
            // Only collected here; the membership ends in finish_unlinking(), after all of the
            // sources have been told.
            unlinking.push_back(object);
            return true;
        },
        monitor);
    return finish_unlinking(unlinking);
}

// Takes a plain list where unlink_marked() takes a marker. Nothing here filters duplicates, so the
// caller must pass each source once.
std::optional<DataObjectList> SourceCollection::unlink_members(const DataObjectList &sources) {
    // The checks of mark_many, then those of act_on_marked, each fetching the
    // memberships some steps ahead.
    const size_t count = sources.size();
    // The whole list is checked before the first source is told anything.
    for (size_t i = 0; i < count; i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < count)
            prefetch_membership(sources[i + MEMBERSHIP_FETCH_AHEAD].get());
        ORV_ASSERT_TEXT(sources[i] && internal_contains(sources[i]), "owner.internal_contains(object)");
    }
    DataObjectList unlinking;
    unlinking.reserve(count);
    for (size_t i = 0; i < count; i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < count)
            prefetch_membership(sources[i + MEMBERSHIP_FETCH_AHEAD].get());
        const std::shared_ptr<DataObject> &object = sources[i];
        // Checked again because notify_unlinking() runs between the steps, and a source that is no
        // longer a member by its turn must be skipped.
        if (!internal_contains(object)) {
            warn_unknown_marked(*object);
            continue;
        }
        static_cast<DataSource &>(*object).notify_unlinking(*this);
        unlinking.push_back(object);
    }
    return finish_unlinking(unlinking);
}

std::optional<DataObjectList> SourceCollection::finish_unlinking(DataObjectList &unlinking) {
    // With nothing to unlink, no signal is emitted and the caller gets nullopt instead of an empty
    // list.
    if (unlinking.empty())
        return std::nullopt;

    // The containers record their backlinks while the sources are still members.
    notify_items_unlinking(unlinking);

    // Each removed source hears notify_membership_changed(nullptr), which ends its
    // unlinking. The list holds each source once: it was taken from the marker.
    remove_members(unlinking);

    // The parameter is a reference, so this returns a copy, whose references keep the removed
    // sources alive for the caller.
    return unlinking;
}

void SourceCollection::relink(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN(source != nullptr);
    // The source hears of the relinking before it is a member, and notify_relinked() reaches it
    // only after the handlers of the relinked signal have run.
    source->notify_relinking(*this);
    add(source);
    notify_items_relinked(DataObjectList{source});
    source->notify_relinked();
}

void SourceCollection::relink_many(const DataObjectList &sources) {
    if (sources.empty())
        return;
    // The list holds the sources: each is told without a reference of its own.
    for (const std::shared_ptr<DataObject> &object : sources)
        static_cast<DataSource &>(*object).notify_relinking(*this);
    // Each phase finishes for the whole batch before the next starts: with two sources, both hear
    // notify_relinking(), both become members, one signal names both, and then both hear
    // notify_relinked().
    add_many(sources);
    notify_items_relinked(sources);
    for (const std::shared_ptr<DataObject> &object : sources)
        static_cast<DataSource &>(*object).notify_relinked();
}

void SourceCollection::internal_backlink_set(DataSource &source, const std::shared_ptr<SourceBacklink> &backlink) {
    // Indexing the map makes an empty record for a backlink seen for the first time. The source
    // must be owned by a shared_ptr, since the record stores a reference to it.
    if (!backlinks_)
        backlinks_ = std::make_unique<BacklinkRecords>();
    (*backlinks_)[backlink].insert(source.shared_from_this());
}

void SourceCollection::internal_backlink_removed(DataSource &source, const std::shared_ptr<SourceBacklink> &backlink) {
    ORV_ASSERT_TEXT(backlinks_ != nullptr, "backlinks != null");
    bool removed = false;
    auto it = backlinks_->find(backlink);
    if (it != backlinks_->end()) {
        removed = it->second.erase(source.shared_from_this()) > 0;
        // An empty record must go, because has_backlink() asks only whether the key exists.
        if (it->second.empty())
            backlinks_->erase(it);
    }
    // Removing a backlink that was not recorded for this source trips the assertion.
    ORV_ASSERT_TEXT(removed, "removed");
}

void SourceCollection::internal_backlinks_forgotten(DataSource &source,
                                                    const std::vector<std::shared_ptr<SourceBacklink>> &lost) {
    // Unlike internal_backlink_removed(), this accepts backlinks without a record and passes over
    // them.
    if (!backlinks_)
        return;
    const std::shared_ptr<DataObject> self = source.shared_from_this();
    for (const std::shared_ptr<SourceBacklink> &backlink : lost) {
        auto it = backlinks_->find(backlink);
        if (it == backlinks_->end())
            continue;
        it->second.erase(self);
        // Erasing is fine within this loop: it walks the lost list and looks up a new iterator for
        // each backlink.
        if (it->second.empty())
            backlinks_->erase(it);
    }
}
