// The "Tags" sidebar section: one entry per tag in the collation order of the
// names, under a heading that takes drops of media to tag them with new names.
// Entries rename, delete and attach their tag through undoable commands and open
// the tag's page. Hidden while there are no tags.
#pragma once

#include <giomm/icon.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataCollection.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class Tag;

// The heading: media dropped on it get the tags the user names.
class TagsGrouping : public SidebarGrouping, public SidebarInternalDropTargetEntry {
public:
    static std::shared_ptr<TagsGrouping> create();
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

private:
    TagsGrouping();
};

class TagsSidebarEntry : public SidebarSimplePageEntry,
                         public SidebarRenameableEntry,
                         public SidebarDestroyableEntry,
                         public SidebarInternalDropTargetEntry {
public:
    // The unit's icon of every tag entry.
    static void init();
    static void terminate();

    static std::shared_ptr<TagsSidebarEntry> create(const std::shared_ptr<Tag> &tag);
    const std::shared_ptr<Tag> &for_tag() const { return tag_; }

    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // Another tag's name shows why nothing changes; the tag's own name or a name
    // that cleans to nothing changes nothing.
    void rename(const std::string &new_name) override;
    // After the user confirms.
    void destroy_source() override;
    // The media get the tag in one undoable command.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    Page *create_page() override;

private:
    explicit TagsSidebarEntry(const std::shared_ptr<Tag> &tag) : tag_(tag) {}
    std::shared_ptr<Tag> tag_;
};

class TagsBranch : public SidebarBranch {
public:
    static std::shared_ptr<TagsBranch> create();
    ~TagsBranch() override;

    std::shared_ptr<TagsSidebarEntry> get_entry_for_tag(const std::shared_ptr<Tag> &tag) const;
    static int comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

private:
    TagsBranch();
    void add_tag(const std::shared_ptr<Tag> &tag);
    void on_tags_added_removed(const DataObjectList *added, const DataObjectList *removed);
    void on_tags_altered(const AlterationMap &map);

    std::unordered_map<const Tag *, std::shared_ptr<TagsSidebarEntry>> entry_map_;
    std::vector<sigc::connection> connections_;
};
