// Tags: flat, named labels on any number of photos and videos. A Tag keeps its
// catalogue row (name and the set of member source ids, rewritten whole after
// every change) and the view collection of its members; tag_global holds every
// tag with indexes by name and by tagged media.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "MediaDataRepresentation.h"
#include "MediaMembers.h"
#include "core/ContainerSourceCollection.h"
#include "core/SourceProxy.h"
#include "core/SourceTypes.h"
#include "core/ViewCollection.h"
#include "db/TagTable.h"
#include "util/PointerMap.h"

class PhotoMetadata;
class Tag;
class TagSourceCollection;

extern std::shared_ptr<TagSourceCollection> &tag_global;

using TagList = std::vector<std::shared_ptr<Tag>>;

class Tag : public DataSource, public ContainerSource, public Proxyable, public Indexable, public MediaMembers {
public:
    static constexpr const char TYPENAME[] = "tag";
    using InitMonitor = std::function<void(uint64_t, uint64_t)>;

    static std::shared_ptr<Tag> create(TagRow row, int64_t object_id = -1);
    ~Tag() override;

    // Start-up: builds tag_global from the catalogue (replacing any earlier one),
    // deleting rows of invalid names and empty tags nothing points to.
    static void init(const InitMonitor &monitor = nullptr);
    static void terminate();

    // A name cleaned, or none when nothing is left of it.
    static std::optional<std::string> prep_tag_name(const std::string &name);
    // The cleaned names that are not none, in order.
    static std::vector<std::string> prep_tag_names(const std::vector<std::string> &names);
    static unsigned hash_name_string(const std::string &name);
    static bool equal_name_strings(const std::string &a, const std::string &b);
    static std::string make_tag_string(const TagList &tags, const std::optional<std::string> &start,
                                       const std::string &separator, const std::optional<std::string> &end,
                                       bool escape);
    // Collation keys first, then bytes.
    static int compare_names(const std::shared_ptr<Tag> &a, const std::shared_ptr<Tag> &b);
    // The live tag of that name, the waiting one brought back, or a new one.
    static std::shared_ptr<Tag> for_name(const std::string &name);

    TagID get_tag_id() const { return row_.tag_id; }
    std::string get_name_collation_key() const;
    // False for a name that cleans to none or that a live or waiting tag carries.
    bool rename(const std::string &name);

    // DataObject
    std::string get_name() const override { return row_.name; }
    std::string to_string() const override;
    // DataSource
    std::string get_typename() const override { return TYPENAME; }
    int64_t get_instance_id() const override { return row_.tag_id.id; }
    std::shared_ptr<SourceSnapshot> save_snapshot() override;
    bool equals(const std::shared_ptr<DataSource> &other) const override;
    void destroy() override;
    // ContainerSource
    bool has_links() const override;
    std::shared_ptr<SourceBacklink> get_backlink() const override;
    void break_link(const std::shared_ptr<DataSource> &source) override;
    void break_link_many(const DataObjectList &sources) override;
    void establish_link(const std::shared_ptr<DataSource> &source) override;
    void establish_link_many(const DataObjectList &sources) override;
    // Proxyable
    std::shared_ptr<SourceProxy> get_proxy() override;
    // Indexable
    std::optional<std::string> get_indexable_keywords() const final { return indexable_keywords_; }
    // The same text without a copy, for a search that asks it of many objects.
    const std::optional<std::string> &indexable_keywords() const { return indexable_keywords_; }

protected:
    explicit Tag(TagRow row, int64_t object_id);

private:
    friend class TagTagProxy;

    void construct();
    void on_media_views_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    void on_sources_destroyed(const DataObjectList &sources);

    TagRow row_;
    mutable std::optional<std::string> name_collation_key_;
    bool unlinking_ = false;
    bool relinking_ = false;
    std::optional<std::string> indexable_keywords_;
    sigc::connection contents_connection_;
    std::vector<sigc::connection> connections_;
};

class TagSourceCollection : public ContainerSourceCollection {
public:
    static std::shared_ptr<TagSourceCollection> create();
    ~TagSourceCollection() override;

    std::shared_ptr<Tag> fetch(TagID tag_id) const;
    bool exists(const std::string &name) const;
    std::shared_ptr<Tag> fetch_by_name(const std::string &name) const;
    std::vector<std::string> get_all_names() const;
    // In attach order, or none.
    std::optional<TagList> fetch_for_source(const std::shared_ptr<MediaSource> &media) const;
    // The same list without a copy, or null; valid until tags are next attached or detached.
    const TagList *find_for_source(const MediaSource &media) const;
    // Ordered by name, or none.
    std::optional<TagList> fetch_sorted_for_source(const std::shared_ptr<MediaSource> &media) const;
    std::shared_ptr<Tag> restore_tag_from_holding_tank(const std::string &name);
    // Whether the holding tank holds a tag of exactly that name.
    bool is_name_waiting(const std::string &name) const;

    void notify_items_added(const DataObjectList &added) override;
    void notify_items_removed(const DataObjectList &removed) override;
    void notify_items_altered(const AlterationMap &items) override;
    bool holds_type_of_source(const DataSource &source) const override;
    void notify_container_contents_added(const std::shared_ptr<DataSource> &container, const DataObjectList &added,
                                         bool relinked) override;
    void notify_container_contents_removed(const std::shared_ptr<DataSource> &container, const DataObjectList &removed,
                                           bool unlinked) override;
    std::optional<ContainerList> get_containers_holding_source(const std::shared_ptr<DataSource> &source) override;
    std::shared_ptr<DataSource> convert_backlink_to_container(const SourceBacklink &backlink) override;

private:
    struct NameHash {
        size_t operator()(const std::string &name) const { return Tag::hash_name_string(name); }
    };
    struct NameEqual {
        bool operator()(const std::string &a, const std::string &b) const { return Tag::equal_name_strings(a, b); }
    };
    struct NameLess {
        bool operator()(const std::shared_ptr<Tag> &a, const std::shared_ptr<Tag> &b) const {
            return Tag::compare_names(a, b) < 0;
        }
    };

    TagSourceCollection();
    void on_photo_source_reimported(const std::shared_ptr<MediaSource> &photo,
                                    const std::shared_ptr<PhotoMetadata> &metadata);

    std::unordered_map<std::string, std::shared_ptr<Tag>, NameHash, NameEqual> name_map_;
    // Asked about every medium a saved search or a filter tests: one flat table.
    PointerMap<MediaSource, TagList> source_map_;
    std::unordered_map<const MediaSource *, std::set<std::shared_ptr<Tag>, NameLess>> sorted_source_map_;
    sigc::connection reimported_connection_;
};

class TagTagSnapshot : public SourceSnapshot {
public:
    static std::shared_ptr<TagTagSnapshot> create(const Tag &tag, const TagRow &row);
    ~TagTagSnapshot() override;

    const TagRow &get_row() const { return row_; }
    void notify_broken() override;

private:
    TagTagSnapshot() = default;
    // Breaks once a live or waiting tag carries the snapshot's name.
    void check_name_taken();

    TagRow row_;
    // The object id of the tag, which every tag rebuilt from the snapshot takes.
    int64_t object_id_ = -1;
    MediaSourceList sources_;
    std::vector<sigc::connection> connections_;
};

class TagTagProxy : public SourceProxy {
public:
    static std::shared_ptr<TagTagProxy> create(const std::shared_ptr<Tag> &tag);
    std::shared_ptr<DataSource> reconstitute(int64_t object_id,
                                             const std::shared_ptr<SourceSnapshot> &snapshot) override;

private:
    explicit TagTagProxy(const std::shared_ptr<Tag> &tag) : SourceProxy(tag) {}
};
