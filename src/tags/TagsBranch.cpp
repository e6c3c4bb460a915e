/*
 * Keeps a sorted sidebar section in step with the global tag collection. The branch adds an entry
 * for each existing tag, then follows two signals: one adds and prunes entries, the other renames
 * and reorders them. entry_map_ finds the entry of a tag by its address. User actions on the
 * heading or an entry don't touch the tree; they execute commands, and the tree changes when the
 * collection signals the result. TagsSidebarEntry::init has to run before entries are asked for
 * their icon.
 */
#include "tags/TagsBranch.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Resources.h"
#include "Tag.h"
#include "core/Alteration.h"
#include "tags/TagPage.h"

static constexpr const char LOG_PREFIX[] = "TagsBranch";

namespace {
// Shared by all tag entries; empty before init and again after terminate.
Glib::RefPtr<Gio::Icon> tag_icon;
}

// ---- The heading ----

std::shared_ptr<TagsGrouping> TagsGrouping::create() {
    return std::shared_ptr<TagsGrouping>(new TagsGrouping());
}

TagsGrouping::TagsGrouping() : SidebarGrouping(_("Tags"), Gio::ThemedIcon::create("multiple-tags"), {}) {}

bool TagsGrouping::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    AddTagsDialog dialog;
    std::optional<std::vector<std::string>> names = dialog.execute();
    // No result and an empty list of names both count as a refused drop: false is returned and no
    // command is executed.
    if (!names || names->empty())
        return false;
    AppWindow::get_command_manager()->execute(AddTagsCommand::create(*names, media));
    return true;
}

// ---- Tag entries ----

void TagsSidebarEntry::init() {
    tag_icon = Gio::ThemedIcon::create("one-tag");
}

void TagsSidebarEntry::terminate() {
    tag_icon.reset();
}

std::shared_ptr<TagsSidebarEntry> TagsSidebarEntry::create(const std::shared_ptr<Tag> &tag) {
    CHECK_OR_RETURN_VAL(tag != nullptr, nullptr);
    return std::shared_ptr<TagsSidebarEntry>(new TagsSidebarEntry(tag));
}

std::string TagsSidebarEntry::get_sidebar_name() {
    return tag_->get_name();
}

Glib::RefPtr<Gio::Icon> TagsSidebarEntry::get_sidebar_icon() {
    return tag_icon;
}

Page *TagsSidebarEntry::create_page() {
    return TagPage::create(tag_);
}

// The cleaned name, not the typed one, is tested and stored. With tags Lake and Sea, renaming Lake
// to Sea finds an existing tag with a different name and shows the message; renaming Lake to Lake
// also finds an existing tag, but it equals the current name, so the method returns silently.
void TagsSidebarEntry::rename(const std::string &new_name) {
    std::optional<std::string> prepped = Tag::prep_tag_name(new_name);
    if (!prepped)
        return;
    if (tag_global && tag_global->exists(*prepped)) {
        if (*prepped != tag_->get_name())
            AppWindow::error_message(Resources::rename_tag_exists_message(*prepped));
        return;
    }
    AppWindow::get_command_manager()->execute(RenameTagCommand::create(tag_, *prepped));
}

void TagsSidebarEntry::destroy_source() {
    if (dialogs::confirm_delete_tag(*tag_))
        AppWindow::get_command_manager()->execute(DeleteTagCommand::create(tag_));
}

bool TagsSidebarEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    // The final true attaches the tag; TagPage passes false to the same command to take it off.
    AppWindow::get_command_manager()->execute(
        TagUntagPhotosCommand::create(tag_, media, static_cast<int>(media.size()), true));
    return true;
}

// ---- The branch ----

std::shared_ptr<TagsBranch> TagsBranch::create() {
    std::shared_ptr<TagsBranch> branch(new TagsBranch());
    branch->apply_options();
    if (tag_global) {
        for (const auto &object : tag_global->get_all())
            if (auto tag = std::dynamic_pointer_cast<Tag>(object))
                branch->add_tag(tag);
        // The handlers capture a bare pointer because a shared one would keep the branch alive
        // through its own connections, and the destructor that disconnects them would not run.
        TagsBranch *raw = branch.get();
        branch->connections_.push_back(tag_global->signal_contents_altered().connect(
            [raw](const DataObjectList *added, const DataObjectList *removed) {
                raw->on_tags_added_removed(added, removed);
            }));
        branch->connections_.push_back(
            tag_global->signal_items_altered().connect([raw](const AlterationMap &map) { raw->on_tags_altered(map); }));
    }
    return branch;
}

TagsBranch::TagsBranch()
    : SidebarBranch(TagsGrouping::create(),
                    SidebarBranchOptions::HIDE_IF_EMPTY | SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD |
                        SidebarBranchOptions::STARTUP_EXPAND_TO_FIRST_CHILD,
                    &TagsBranch::comparator, nullptr) {}

// Must disconnect here, since the handlers hold a bare pointer to this branch and tag_global can
// outlive it.
TagsBranch::~TagsBranch() {
    for (auto &connection : connections_)
        connection.disconnect();
}

// Orders entries by tag name, which is read from the tag at each comparison, so a renamed tag's
// entry stays in its old place until reorder is called. An entry of another type fails the check
// and compares as equal.
int TagsBranch::comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    auto *first = dynamic_cast<TagsSidebarEntry *>(a.get());
    auto *second = dynamic_cast<TagsSidebarEntry *>(b.get());
    CHECK_OR_RETURN_VAL(first != nullptr && second != nullptr, 0);
    return Tag::compare_names(first->for_tag(), second->for_tag());
}

// Returns null for a tag without an entry. The address is a sound key because the mapped entry
// holds a reference on its tag, so the address can't be reused while it is in the map.
std::shared_ptr<TagsSidebarEntry> TagsBranch::get_entry_for_tag(const std::shared_ptr<Tag> &tag) const {
    auto found = entry_map_.find(tag.get());
    return found == entry_map_.end() ? nullptr : found->second;
}

// The tag must not have an entry yet: a second call would overwrite the map record and leave the
// first entry in the tree with nothing to find it by.
void TagsBranch::add_tag(const std::shared_ptr<Tag> &tag) {
    std::shared_ptr<TagsSidebarEntry> entry = TagsSidebarEntry::create(tag);
    entry_map_[tag.get()] = entry;
    graft(get_root(), entry);
}

void TagsBranch::on_tags_added_removed(const DataObjectList *added, const DataObjectList *removed) {
    if (added != nullptr)
        for (const auto &object : *added)
            if (auto tag = std::dynamic_pointer_cast<Tag>(object))
                add_tag(tag);
    if (removed != nullptr)
        for (const auto &object : *removed) {
            // A removed object that is not a Tag casts to null, which is not in the map, so it
            // stops at the assertion just as an unknown tag does.
            auto found = entry_map_.find(dynamic_cast<const Tag *>(object.get()));
            ORV_ASSERT_TEXT(found != entry_map_.end(), "entry != null");
            // This copy keeps the entry alive for prune, after erase has dropped the map's
            // reference.
            std::shared_ptr<TagsSidebarEntry> entry = found->second;
            entry_map_.erase(found);
            prune(entry);
        }
}

void TagsBranch::on_tags_altered(const AlterationMap &map) {
    for (const auto &[object, alteration] : map) {
        auto tag = std::dynamic_pointer_cast<Tag>(object);
        // Only a change of the name affects the sidebar; other alterations, such as a change in
        // the tag's media, are skipped.
        if (!tag || !alteration || !alteration->has_detail("metadata", "name"))
            continue;
        std::shared_ptr<TagsSidebarEntry> entry = get_entry_for_tag(tag);
        ORV_ASSERT_TEXT(entry != nullptr, "entry != null");
        entry->signal_sidebar_name_changed().emit(tag->get_name());
        entry->signal_sidebar_tooltip_changed().emit(tag->get_name());
        // Comes last, when the tag already has its new name, so that the comparator finds the new
        // place.
        reorder(entry);
    }
}
