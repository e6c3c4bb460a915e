/*
 * Keeps the program's tags: each tag pairs a database row, holding its name and a set of source
 * ids, with a live set of media views, and one global collection indexes the tags by name and by
 * medium. A membership change runs through the view signal into one handler, which updates the id
 * set, writes it to the table and then tells the collection. The collection answers look-ups from
 * its maps, so each of these notifications must arrive exactly once per change. Tags that have
 * lost their media but are still named by backlinks wait in a holding tank and keep their names
 * reserved. For undo, a snapshot and a proxy can rebuild a deleted tag under its old object id.
 */
#include "Tag.h"

#include <glib.h>

#include <algorithm>
#include <unordered_set>

#include "AppWindow.h"
#include "Debug.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/ViewTypes.h"
#include "photos/PhotoMetadata.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Tag";

namespace {

constexpr int TAG_NAME_LIMIT = 1024;

// Null until Tag::init runs, which is why so many methods here test tag_global before using it.
std::shared_ptr<TagSourceCollection> the_tags;

std::string id_text(int64_t id) {
    gchar *text = g_strdup_printf("%" G_GINT64_FORMAT, id);
    std::string result(text);
    g_free(text);
    return result;
}

std::shared_ptr<MediaSourceCollection> video_collection() {
    return video_global;
}

// Walks the whole tank and gives the first match, or null. The static cast relies on this
// collection holding nothing but tags.
std::shared_ptr<Tag> find_waiting(const TagSourceCollection &tags, const std::function<bool(const Tag &)> &test) {
    for (const std::shared_ptr<DataSource> &container : tags.get_holding_tank()) {
        auto tag = std::static_pointer_cast<Tag>(container);
        if (test(*tag))
            return tag;
    }
    return nullptr;
}

} // namespace

// An alias of the pointer above, not a second owner: assigning to tag_global replaces the_tags
// itself.
std::shared_ptr<TagSourceCollection> &tag_global = the_tags;

// ---- Names ----

std::optional<std::string> Tag::prep_tag_name(const std::string &name) {
    return prepare_input_text(name, PrepareInputTextOptions::DEFAULT, TAG_NAME_LIMIT);
}

// Names that prep_tag_name refuses are dropped, so the result can be shorter than the input and
// positions need not match. Order is kept and duplicates stay.
std::vector<std::string> Tag::prep_tag_names(const std::vector<std::string> &names) {
    std::vector<std::string> result;
    for (const std::string &name : names) {
        if (std::optional<std::string> cleaned = prep_tag_name(name))
            result.push_back(*cleaned);
    }
    return result;
}

// Has to agree with equal_name_strings: two names that compare equal there must hash alike, or a
// hash table using the pair would miss entries.
unsigned Tag::hash_name_string(const std::string &name) {
    return string_collated_hash(name);
}

bool Tag::equal_name_strings(const std::string &a, const std::string &b) {
    return string_collated_equals(a, b);
}

// Only the names are escaped; start, separator and end go in as given, so they may carry markup.
// With "<b>", ", " and "</b>", the tags Sea and Sky give "<b>Sea, Sky</b>"; an empty list gives
// just start and end.
std::string Tag::make_tag_string(const TagList &tags, const std::optional<std::string> &start,
                                 const std::string &separator, const std::optional<std::string> &end, bool escape) {
    std::string result = start.value_or("");
    bool first = true;
    for (const std::shared_ptr<Tag> &tag : tags) {
        if (!first)
            result += separator;
        first = false;
        result += escape ? guarded_markup_escape_text(tag->get_name()) : tag->get_name();
    }
    if (end)
        result += *end;
    return result;
}

// The key is worked out on first use and kept. Code that changes row_.name later must reset it, as
// rename does, or sorting goes on by the old name.
std::string Tag::get_name_collation_key() const {
    if (!name_collation_key_)
        name_collation_key_ = utf8_collate_key(row_.name);
    return *name_collation_key_;
}

int Tag::compare_names(const std::shared_ptr<Tag> &a, const std::shared_ptr<Tag> &b) {
    return string_precollated_compare(a->get_name(), a->get_name_collation_key(), b->get_name(),
                                      b->get_name_collation_key());
}

// ---- Tag ----

Tag::Tag(TagRow row, int64_t object_id)
    : DataSource(object_id), MediaMembers("ViewCollection for tag " + id_text(row.tag_id.id)), row_(std::move(row)) {}

Tag::~Tag() {
    contents_connection_.disconnect();
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

// Construction takes two steps because construct calls shared_from_this and weak_from_this, which
// work only once a shared_ptr owns the object.
std::shared_ptr<Tag> Tag::create(TagRow row, int64_t object_id) {
    std::shared_ptr<Tag> tag(new Tag(std::move(row), object_id));
    tag->construct();
    return tag;
}

void Tag::construct() {
    if (std::optional<std::string> cleaned = prep_tag_name(row_.name))
        row_.name = *cleaned;

    // Ids whose media the registry doesn't know are skipped here but stay in row_.source_id_list.
    // A tag can therefore have stored ids and yet no live members, a case that init sorts out.
    MediaSourceList found;
    if (row_.source_id_list) {
        std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
        for (const std::string &source_id : *row_.source_id_list) {
            if (std::shared_ptr<MediaSource> media = registry ? registry->fetch_media(source_id) : nullptr)
                found.push_back(media);
        }
    } else {
        // From here on the set exists, so the membership handler can use it without a null test.
        row_.source_id_list = std::make_shared<std::unordered_set<std::string>>();
    }
    // Before the membership handler is connected: the stored list stays as it is.
    members_.attach_many(found);

    std::shared_ptr<Tag> self = std::static_pointer_cast<Tag>(shared_from_this());
    // The handler isn't connected yet, so the collection is told of the first members by hand.
    // Without this its per-media maps would lack the tag, and a later removal would fail its
    // assertions. It happens before the tag itself is added to the collection.
    if (!found.empty() && tag_global) {
        const DataObjectList objects(found.begin(), found.end());
        tag_global->notify_container_contents_added(self, objects, false);
        tag_global->notify_container_contents_altered(self, &objects, false, nullptr, false);
    }

    // The slots hold a weak pointer because the tag owns the views that own the signal: a shared
    // pointer would close a cycle and keep the tag alive for good.
    std::weak_ptr<DataObject> weak = weak_from_this();
    contents_connection_ = members_.get_views()->signal_contents_altered().connect(
        [weak](const DataObjectList *added, const DataObjectList *removed) {
            if (auto tag = std::static_pointer_cast<Tag>(weak.lock()))
                tag->on_media_views_contents_altered(added, removed);
        });
    auto destroyed = [weak](const DataObjectList &sources) {
        if (auto tag = std::static_pointer_cast<Tag>(weak.lock()))
            tag->on_sources_destroyed(sources);
    };
    if (library_photo_global)
        connections_.push_back(library_photo_global->signal_items_destroyed().connect(destroyed));
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        connections_.push_back(videos->signal_items_destroyed().connect(destroyed));

    indexable_keywords_ = Indexable::prepare_indexable_string(row_.name);
}

std::string Tag::to_string() const {
    return "Tag " + row_.name + " (" + std::to_string(members_.get_count()) + " sources)";
}

// Looks for a live tag first, then for one in the holding tank, and only then adds a row. Skipping
// the tank would create a second tag with a name that a waiting one still holds.
std::shared_ptr<Tag> Tag::for_name(const std::string &name) {
    CHECK_OR_RETURN_VAL(tag_global != nullptr, nullptr);
    if (std::shared_ptr<Tag> tag = tag_global->fetch_by_name(name))
        return tag;
    if (tag_global->is_name_waiting(name)) {
        std::shared_ptr<Tag> tag = tag_global->restore_tag_from_holding_tank(name);
        ORV_ASSERT_TEXT(tag != nullptr, "relinked");
        return tag;
    }

    TagRow row;
    try {
        row = TagTable::get_instance()->add(name);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    // The row must be in the table before this, since the tag takes its id from it. The collection
    // receives the tag only when it is fully constructed.
    std::shared_ptr<Tag> tag = create(row);
    tag_global->add(tag);
    return tag;
}

// Returns false, with nothing changed, when the name is refused or taken. The tag's own present
// name counts as taken too, so renaming Sea to Sea gives false.
bool Tag::rename(const std::string &name) {
    std::optional<std::string> cleaned = prep_tag_name(name);
    if (!cleaned)
        return false;
    // Names are unique in the catalogue: a waiting tag keeps its name as a live one does.
    if (tag_global && (tag_global->exists(*cleaned) || tag_global->is_name_waiting(*cleaned)))
        return false;
    try {
        // The table is written before the name in memory, so a Glib::Error leaves the tag under
        // its old name.
        TagTable::get_instance()->rename(row_.tag_id, *cleaned);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to rename %s: %s", to_string().c_str(), err.what().c_str());
        return false;
    }
    row_.name = *cleaned;
    // The cached key and the keywords are renewed before the alteration goes out, because its
    // receivers, the collection's sorted sets among them, read them at once.
    name_collation_key_.reset();
    indexable_keywords_ = Indexable::prepare_indexable_string(row_.name);
    notify_altered(Alteration::create_from_list("metadata:name, indexable:keywords"));
    return true;
}

// The one place where a change of live membership reaches both the table and the collection.
// Either list may be null. A caller that bypasses it, as destroy does by blocking the connection,
// must send the notifications itself.
void Tag::on_media_views_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    DataObjectList added_sources;
    DataObjectList removed_sources;
    if (added != nullptr) {
        for (const std::shared_ptr<DataObject> &view : *added) {
            std::shared_ptr<DataSource> source = std::static_pointer_cast<DataView>(view)->get_source();
            const std::string source_id = source->get_source_id();
            // The id can already be present: construct keeps stored ids whose media wasn't found,
            // and such media may be attached later. The source still counts as added for the
            // collection.
            if (row_.source_id_list->count(source_id) == 0) {
                const bool is_added = row_.source_id_list->insert(source_id).second;
                ORV_ASSERT_TEXT(is_added, "is_added");
            }
            added_sources.push_back(source);
        }
    }
    if (removed != nullptr) {
        for (const std::shared_ptr<DataObject> &view : *removed) {
            std::shared_ptr<DataSource> source = std::static_pointer_cast<DataView>(view)->get_source();
            // Unlike an addition, a removal must find its id: each live member has one in the set.
            const bool is_removed = row_.source_id_list->erase(source->get_source_id()) > 0;
            ORV_ASSERT_TEXT(is_removed, "is_removed");
            removed_sources.push_back(source);
        }
    }

    try {
        // The whole set is written, not the difference: from {a, b, c}, adding d and removing a
        // stores {b, c, d}.
        TagTable::get_instance()->set_tagged_sources(row_.tag_id, *row_.source_id_list);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }

    std::shared_ptr<Tag> self = std::static_pointer_cast<Tag>(shared_from_this());
    // The added and removed notices keep the collection's maps current, and the altered notice
    // then carries both changes together, with null in place of an empty list. The relinking_ and
    // unlinking_ flags let receivers tell a restored or broken link from an ordinary edit.
    if (tag_global) {
        if (!added_sources.empty())
            tag_global->notify_container_contents_added(self, added_sources, relinking_);
        if (!removed_sources.empty())
            tag_global->notify_container_contents_removed(self, removed_sources, unlinking_);
        if (!added_sources.empty() || !removed_sources.empty())
            tag_global->notify_container_contents_altered(
                self, added_sources.empty() ? nullptr : &added_sources, relinking_,
                removed_sources.empty() ? nullptr : &removed_sources, unlinking_);
        // Comes last, so that the maps have already dropped the tag from its former media when an
        // empty tag is given up.
        if (members_.get_count() == 0)
            tag_global->evaporate(self);
    }
}

// Destroyed media leave by the ordinary path with unlinking_ false, so this is reported as a real
// removal and not as a broken link.
void Tag::on_sources_destroyed(const DataObjectList &sources) {
    detach_many(MediaViewSet::media_of(sources));
}

// True when a source in an attached collection still carries a backlink to this tag, even if the
// tag has no live members. Without the global collection the answer is false.
bool Tag::has_links() const {
    return tag_global && tag_global->attached_have_backlink(*get_backlink());
}

std::shared_ptr<SourceBacklink> Tag::get_backlink() const {
    return SourceBacklink::create_from_source(*this);
}

// The flag has to be up while detach runs, because the membership handler reads it when the views
// change, and down again afterwards, or later edits would pass for unlinking. Sources that aren't
// media are ignored.
void Tag::break_link(const std::shared_ptr<DataSource> &source) {
    unlinking_ = true;
    if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
        detach(media);
    unlinking_ = false;
}

void Tag::break_link_many(const DataObjectList &sources) {
    unlinking_ = true;
    detach_many(MediaViewSet::media_of(sources));
    unlinking_ = false;
}

// The counterpart of break_link: relinking_ marks the additions made during attach as restored
// links.
void Tag::establish_link(const std::shared_ptr<DataSource> &source) {
    relinking_ = true;
    if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
        attach(media);
    relinking_ = false;
}

void Tag::establish_link_many(const DataObjectList &sources) {
    relinking_ = true;
    attach_many(MediaViewSet::media_of(sources));
    relinking_ = false;
}

void Tag::destroy() {
    if (members_.get_count() > 0) {
        // With the handler blocked, clearing the views neither empties row_.source_id_list nor
        // rewrites the table nor evaporates the tag in the middle of its destruction. The intact
        // id set matters for undo, as a snapshot's row points to the same set.
        contents_connection_.block();
        // Taken before the views are cleared, since the notifications below need the former
        // members.
        MediaSourceList former = get_sources();
        members_.get_views()->clear();
        contents_connection_.unblock();
        if (tag_global) {
            const DataObjectList objects(former.begin(), former.end());
            std::shared_ptr<Tag> self = std::static_pointer_cast<Tag>(shared_from_this());
            // Stands in for the blocked handler: the collection's maps must let go of this tag
            // before it disappears.
            tag_global->notify_container_contents_removed(self, objects, false);
            tag_global->notify_container_contents_altered(self, nullptr, false, &objects, false);
        }
    }
    try {
        TagTable::get_instance()->remove(row_.tag_id);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    DataSource::destroy();
}

// Two different Tag objects must never share a row id; the assertion catches a row that was loaded
// twice.
bool Tag::equals(const std::shared_ptr<DataSource> &other) const {
    if (auto tag = std::dynamic_pointer_cast<Tag>(other)) {
        if (tag.get() != this)
            ORV_ASSERT_TEXT(tag->row_.tag_id.id != row_.tag_id.id, "tag.row.tag_id.id != row.tag_id.id");
    }
    return DataSource::equals(other);
}

std::shared_ptr<SourceSnapshot> Tag::save_snapshot() {
    return TagTagSnapshot::create(*this, row_);
}

std::shared_ptr<SourceProxy> Tag::get_proxy() {
    return TagTagProxy::create(std::static_pointer_cast<Tag>(shared_from_this()));
}

// ---- Start-up ----

void Tag::init(const InitMonitor &monitor) {
    // The collection has to exist before the first create call, because construct reports members
    // to it and has_links queries it. The photo and video collections must be there earlier still:
    // only those already set are attached.
    tag_global = TagSourceCollection::create();

    const std::vector<TagRow> rows = TagTable::get_instance()->get_all_rows();
    DataObjectList linked;
    ContainerList unlinked;
    const uint64_t count = rows.size();
    for (uint64_t i = 0; i < count; ++i) {
        TagRow row = rows[i];
        std::optional<std::string> cleaned = prep_tag_name(row.name);
        // A row whose name can't be used is deleted. If the deletion fails it is only logged, so
        // one bad row doesn't stop start-up.
        if (!cleaned) {
            LOG_WARNING("Invalid tag name \"%s\": removing from database", row.name.c_str());
            try {
                TagTable::get_instance()->remove(row.tag_id);
            } catch (const DatabaseError &err) {
                LOG_WARNING("Unable to delete tag \"%s\": %s", row.name.c_str(), err.what().c_str());
            }
            continue;
        }
        row.name = *cleaned;
        std::shared_ptr<Tag> tag = create(row);
        // Reports the zero-based index: three rows give 0, 1 and 2 of 3, never 3 of 3, and a row
        // removed above reports nothing.
        if (monitor)
            monitor(i, count);
        // Live members make a normal tag. Without members but with backlinks the tag has to wait,
        // since its media may come back. With neither, nothing refers to it any more and it is
        // destroyed.
        if (tag->get_sources_count() > 0) {
            linked.push_back(tag);
        } else if (tag->has_links()) {
            tag->rehydrate_backlinks(tag_global.get(), std::nullopt);
            unlinked.push_back(tag);
        } else {
            LOG_WARNING("Empty tag %s found with no backlinks, destroying", tag->to_string().c_str());
            tag->destroy_orphan(true);
        }
    }
    // By now construct has entered the linked tags in the per-media maps; this step puts them in
    // the name map as well. The unlinked ones take a separate route, so a name search finds them
    // only through the tank.
    tag_global->add_many(linked);
    tag_global->init_add_many_unlinked(unlinked);
}

void Tag::terminate() {}

// ---- The collection ----

namespace {
// Must give the same number as tag_id.id, the key that fetch looks up.
int64_t tag_key(const DataSource &source) {
    return source.get_instance_id();
}
} // namespace

TagSourceCollection::TagSourceCollection() : ContainerSourceCollection("tag", "TagSourceCollection", &tag_key) {}

// The slot made in create holds a bare pointer to this collection, so it has to be cut before the
// object goes.
TagSourceCollection::~TagSourceCollection() {
    reimported_connection_.disconnect();
}

std::shared_ptr<TagSourceCollection> TagSourceCollection::create() {
    std::shared_ptr<TagSourceCollection> collection(new TagSourceCollection());
    if (library_photo_global) {
        collection->attach_collection(library_photo_global);
        TagSourceCollection *self = collection.get();
        collection->reimported_connection_ = library_photo_global->signal_source_reimported().connect(
            [self](const std::shared_ptr<LibraryPhoto> &photo, const std::shared_ptr<PhotoMetadata> &metadata) {
                self->on_photo_source_reimported(photo, metadata);
            });
    }
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        collection->attach_collection(videos);
    return collection;
}

std::shared_ptr<Tag> TagSourceCollection::fetch(TagID tag_id) const {
    return std::static_pointer_cast<Tag>(fetch_by_key(tag_id.id));
}

bool TagSourceCollection::exists(const std::string &name) const {
    return name_map_.count(name) > 0;
}

std::shared_ptr<Tag> TagSourceCollection::fetch_by_name(const std::string &name) const {
    auto it = name_map_.find(name);
    return it == name_map_.end() ? nullptr : it->second;
}

std::vector<std::string> TagSourceCollection::get_all_names() const {
    std::vector<std::string> names;
    names.reserve(name_map_.size());
    for (const auto &[name, tag] : name_map_)
        names.push_back(name);
    return names;
}

// Gives nullopt, not an empty list, for null or untagged media. The list is a copy, so the caller
// may attach or detach tags while walking it.
std::optional<TagList> TagSourceCollection::fetch_for_source(const std::shared_ptr<MediaSource> &media) const {
    const TagList *tags = media ? find_for_source(*media) : nullptr;
    if (!tags)
        return std::nullopt;
    return *tags;
}

// Points straight into the map: it becomes invalid when the medium loses its last tag, and the
// list behind it changes with every edit. Use fetch_for_source to hold on to the result.
const TagList *TagSourceCollection::find_for_source(const MediaSource &media) const {
    auto it = source_map_.find(&media);
    return it == source_map_.end() ? nullptr : &it->second;
}

std::optional<TagList> TagSourceCollection::fetch_sorted_for_source(const std::shared_ptr<MediaSource> &media) const {
    auto it = sorted_source_map_.find(media.get());
    if (it == sorted_source_map_.end())
        return std::nullopt;
    return TagList(it->second.begin(), it->second.end());
}

// Compares names exactly, without collation.
bool TagSourceCollection::is_name_waiting(const std::string &name) const {
    return find_waiting(*this, [&](const Tag &tag) { return tag.get_name() == name; }) != nullptr;
}

// Null means that no tag of that name was waiting; a tag that is found but can't be relinked trips
// the assertion.
std::shared_ptr<Tag> TagSourceCollection::restore_tag_from_holding_tank(const std::string &name) {
    std::shared_ptr<Tag> tag = find_waiting(*this, [&](const Tag &waiting) { return waiting.get_name() == name; });
    if (!tag)
        return nullptr;
    const bool relinked = relink_from_holding_tank(tag);
    ORV_ASSERT_TEXT(relinked, "relinked");
    return tag;
}

// The name map is filled before the base class is called, so whatever that call sets off can
// already find the tag by name. Two tags with one name trip the assertion.
void TagSourceCollection::notify_items_added(const DataObjectList &added) {
    for (const std::shared_ptr<DataObject> &object : added) {
        auto tag = std::static_pointer_cast<Tag>(object);
        const bool is_added = name_map_.emplace(tag->get_name(), tag).second;
        ORV_ASSERT_TEXT(is_added, "!name_map.has_key(tag.get_name())");
    }
    ContainerSourceCollection::notify_items_added(added);
}

void TagSourceCollection::notify_items_removed(const DataObjectList &removed) {
    for (const std::shared_ptr<DataObject> &object : removed) {
        auto tag = std::static_pointer_cast<Tag>(object);
        // The look-up uses the present name, so a rename must have been through
        // notify_items_altered before the tag is removed.
        auto it = name_map_.find(tag->get_name());
        const bool unset = it != name_map_.end() && it->second == tag;
        ORV_ASSERT_TEXT(unset, "unset");
        name_map_.erase(it);
    }
    ContainerSourceCollection::notify_items_removed(removed);
}

void TagSourceCollection::notify_items_altered(const AlterationMap &items) {
    for (const auto &[object, alteration] : items) {
        auto tag = std::dynamic_pointer_cast<Tag>(object);
        if (!tag)
            continue;
        // A renamed tag is still under its old name; only renames move entries.
        if (name_map_.count(tag->get_name()) > 0 && name_map_.at(tag->get_name()) == tag)
            continue;
        // The old name is no longer known here, so the entry is searched for by its tag. When Sea
        // becomes Ocean, get_name already says Ocean while the map still has the tag under Sea;
        // that entry is erased and made again under Ocean.
        auto old = std::find_if(name_map_.begin(), name_map_.end(),
                                [&](const auto &entry) { return entry.second->equals(tag); });
        ORV_ASSERT_TEXT(old != name_map_.end(), "old_name != null");
        name_map_.erase(old);
        name_map_.emplace(tag->get_name(), tag);
        // The media's name-sorted tag sets were ordered by the old name: each set
        // that holds the tag is sorted again, or later look-ups in it go astray.
        for (auto &[media, tags] : source_map_) {
            // Membership is tested in the unsorted list, because a search in the sorted set
            // depends on the very order that the rename has upset.
            if (std::find(tags.begin(), tags.end(), tag) == tags.end())
                continue;
            auto sorted = sorted_source_map_.find(media);
            // The set is built afresh from the list: erasing and inserting in the old one would
            // also follow the broken order.
            if (sorted != sorted_source_map_.end())
                sorted->second = std::set<std::shared_ptr<Tag>, NameLess>(tags.begin(), tags.end());
        }
    }
    ContainerSourceCollection::notify_items_altered(items);
}

bool TagSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const Tag *>(&source) != nullptr;
}

void TagSourceCollection::notify_container_contents_added(const std::shared_ptr<DataSource> &container,
                                                          const DataObjectList &added, bool relinked) {
    auto tag = std::static_pointer_cast<Tag>(container);
    for (const std::shared_ptr<DataObject> &object : added) {
        // The keys are bare addresses that keep nothing alive, so an entry must be removed before
        // its medium is freed.
        const auto *media = static_cast<const MediaSource *>(static_cast<const DataSource *>(object.get()));
        // The list keeps the order of tagging and the set the order of names: a photo tagged Sky
        // and then Sea has Sky, Sea in one and Sea, Sky in the other. Both must always hold the
        // same tags.
        source_map_[media].push_back(tag);
        // Fails if the same medium is reported twice for one tag, which would also leave a
        // duplicate in the list.
        const bool is_added = sorted_source_map_[media].insert(tag).second;
        ORV_ASSERT_TEXT(is_added, "is_added");
    }
    ContainerSourceCollection::notify_container_contents_added(container, added, relinked);
}

void TagSourceCollection::notify_container_contents_removed(const std::shared_ptr<DataSource> &container,
                                                            const DataObjectList &removed, bool unlinked) {
    auto tag = std::static_pointer_cast<Tag>(container);
    for (const std::shared_ptr<DataObject> &object : removed) {
        const auto *media = static_cast<const MediaSource *>(static_cast<const DataSource *>(object.get()));
        auto tags = source_map_.find(media);
        ORV_ASSERT_TEXT(tags != source_map_.end(), "tags != null");
        auto sorted_tags = sorted_source_map_.find(media);
        ORV_ASSERT_TEXT(sorted_tags != sorted_source_map_.end(), "sorted_tags != null");
        auto in_list = std::find(tags->second.begin(), tags->second.end(), tag);
        // The erase finds the tag by its present name, which works only because renames sort these
        // sets again.
        const bool is_removed = in_list != tags->second.end() && sorted_tags->second.erase(tag) > 0;
        ORV_ASSERT_TEXT(is_removed, "is_removed");
        tags->second.erase(in_list);
        // Empty entries are dropped so that an untagged medium reads as nullopt, and so that no
        // address of a former medium stays behind as a key.
        if (tags->second.empty())
            source_map_.erase(tags);
        if (sorted_tags->second.empty())
            sorted_source_map_.erase(sorted_tags);
    }
    ContainerSourceCollection::notify_container_contents_removed(container, removed, unlinked);
}

// Gives nullopt both for a source that isn't a medium and for one without tags.
std::optional<ContainerList>
TagSourceCollection::get_containers_holding_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    std::optional<TagList> tags = media ? fetch_for_source(media) : std::nullopt;
    if (!tags)
        return std::nullopt;
    return ContainerList(tags->begin(), tags->end());
}

// A backlink may name a live tag or one in the holding tank, so both are searched; null means the
// tag is in neither.
std::shared_ptr<DataSource> TagSourceCollection::convert_backlink_to_container(const SourceBacklink &backlink) {
    const TagID tag_id(backlink.get_instance_id());
    if (std::shared_ptr<Tag> tag = fetch(tag_id))
        return tag;
    return find_waiting(*this, [&](const Tag &tag) { return tag.get_tag_id() == tag_id; });
}

// Reimporting only takes tags away. A photo tagged Sea and Sky whose file now lists Sky and Sun
// loses Sea, keeps Sky and doesn't gain Sun here. Missing metadata changes nothing, but metadata
// without keywords removes every tag.
void TagSourceCollection::on_photo_source_reimported(const std::shared_ptr<MediaSource> &photo,
                                                     const std::shared_ptr<PhotoMetadata> &metadata) {
    if (!metadata)
        return;
    std::optional<StringSet> keywords = metadata->get_keywords();
    // A copy is needed: each detach below edits the collection's own list for this photo and may
    // erase it.
    std::optional<TagList> tags = fetch_for_source(photo);
    if (!tags)
        return;
    for (const std::shared_ptr<Tag> &tag : *tags) {
        if (!keywords || keywords->count(tag->get_name()) == 0)
            tag->detach(photo);
    }
}

// ---- Snapshot and proxy ----

std::shared_ptr<TagTagSnapshot> TagTagSnapshot::create(const Tag &tag, const TagRow &row) {
    std::shared_ptr<TagTagSnapshot> snapshot(new TagTagSnapshot());
    // Copying the row copies the pointer to the id set, not the set, so the snapshot and the tag
    // share one. Reconstituting reads the members from it.
    snapshot->row_ = row;
    snapshot->object_id_ = tag.get_object_id();
    snapshot->sources_ = tag.get_sources();
    // The slots use a bare pointer, which stays valid because the destructor disconnects them all.
    TagTagSnapshot *raw = snapshot.get();
    auto destroyed = [raw](const std::shared_ptr<DataSource> &source) {
        // Losing a single member is enough to break the snapshot, as the tag could no longer be
        // rebuilt with all its media. The is_broken test comes first because notify_broken empties
        // the list.
        if (!raw->is_broken() && std::find(raw->sources_.begin(), raw->sources_.end(), source) != raw->sources_.end())
            raw->notify_broken();
    };
    if (library_photo_global)
        snapshot->connections_.push_back(library_photo_global->signal_item_destroyed().connect(destroyed));
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        snapshot->connections_.push_back(videos->signal_item_destroyed().connect(destroyed));
    if (tag_global) {
        // A new tag can take the name, and so can a renamed one, so both signals lead to the same
        // check.
        snapshot->connections_.push_back(
            tag_global->signal_items_added().connect([raw](const DataObjectList &) { raw->check_name_taken(); }));
        snapshot->connections_.push_back(
            tag_global->signal_items_altered().connect([raw](const AlterationMap &) { raw->check_name_taken(); }));
    }
    return snapshot;
}

TagTagSnapshot::~TagTagSnapshot() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

void TagTagSnapshot::check_name_taken() {
    if (is_broken() || !tag_global)
        return;
    // The tag this snapshot stands for (first the deleted one, later each one it
    // rebuilt, all under the proxy's object id) may carry the name; beside any
    // other tag of that name it could never be rebuilt.
    auto other = [this](const std::shared_ptr<Tag> &tag) { return tag && tag->get_object_id() != object_id_; };
    // A waiting tag blocks the name as much as a live one. If the snapshot has object id 7, a Sea
    // with id 9 in either place breaks it, while a Sea with id 7 doesn't.
    std::shared_ptr<Tag> waiting =
        find_waiting(*tag_global, [this](const Tag &tag) { return tag.get_name() == row_.name; });
    const bool taken = other(tag_global->fetch_by_name(row_.name)) || other(waiting);
    if (taken)
        notify_broken();
}

void TagTagSnapshot::notify_broken() {
    // The row and the sources are dropped before the base class passes the news on, so a broken
    // snapshot no longer keeps its media alive.
    row_ = TagRow();
    sources_.clear();
    SourceSnapshot::notify_broken();
}

std::shared_ptr<TagTagProxy> TagTagProxy::create(const std::shared_ptr<Tag> &tag) {
    return std::shared_ptr<TagTagProxy>(new TagTagProxy(tag));
}

std::shared_ptr<DataSource> TagTagProxy::reconstitute(int64_t object_id,
                                                      const std::shared_ptr<SourceSnapshot> &snapshot) {
    auto tag_snapshot = std::dynamic_pointer_cast<TagTagSnapshot>(snapshot);
    ORV_ASSERT_TEXT(tag_snapshot != nullptr, "snapshot is TagTagSnapshot");
    // A copy, so the snapshot's own row isn't altered. The table supplies the row id while the
    // object id is carried over: a tag deleted as row 12 may return as row 40 and still be object
    // 7, by which its snapshot knows it.
    TagRow row = tag_snapshot->get_row();
    try {
        row.tag_id = TagTable::get_instance()->create_from_row(row);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    // Create finds the members again from the row's id set and reports them to the collection; add
    // then files the tag under its name. The collection must exist by now, as add is called
    // without a null test.
    std::shared_ptr<Tag> tag = Tag::create(row, object_id);
    tag_global->add(tag);
    LOG_DEBUG("Reconstituted %s", tag->to_string().c_str());
    return tag;
}
