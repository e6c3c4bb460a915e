/*
 * Shows the media of one tag by having the tag mirror its sources into the page's view, and keeps
 * the page name and the tag actions in step with the tag. The action handlers confirm or gather
 * input here and pass the change on: deleting and untagging go to the command manager as commands,
 * renaming goes to the sidebar. post_init makes the mirroring and the signal connection, and the
 * destructor ends both.
 */
#include "tags/TagPage.h"

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Resources.h"
#include "Tag.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"

static constexpr const char LOG_PREFIX[] = "TagPage";

TagPage *TagPage::create(const std::shared_ptr<Tag> &tag) {
    // The constructor dereferences the tag to get the page name, so null has to be stopped here.
    CHECK_OR_RETURN_VAL(tag != nullptr, nullptr);
    return Page::create<TagPage>(tag);
}

TagPage::TagPage(const std::shared_ptr<Tag> &tag) : CollectionPage(tag->get_name()), tag_(tag) {}

// The signal handler captures a bare this and the page shares the tag with others, so both links
// must be cut before the members go away.
TagPage::~TagPage() {
    get_view()->halt_mirroring();
    tags_altered_.disconnect();
}

void TagPage::post_init() {
    CollectionPage::post_init();
    if (tag_global)
        tags_altered_ = tag_global->signal_items_altered().connect([this](const AlterationMap &map) {
            // One map can report alterations of several tags; one without this page's tag is
            // ignored.
            if (map.count(tag_) == 0)
                return;
            set_page_name(tag_->get_name());
            // The action texts contain the tag's name, so they are rebuilt with the view's current
            // counts.
            update_actions(get_view()->get_selected_count(), get_view()->get_count());
        });
    tag_->mirror_sources(get_view(),
                         [this](const std::shared_ptr<DataSource> &source) { return create_thumbnail(source); });
    init_page_context_menu("/TagsContextMenu");
}

void TagPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CollectionPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("tags.ui");
}

std::vector<ActionEntry> TagPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CollectionPage::init_collect_action_entries();
    entries.push_back({"DeleteTag", "", "translatable", "", "", [this] { on_delete_tag(); }});
    entries.push_back({"RenameTag", "", "translatable", "", "", [this] { on_rename_tag(); }});
    entries.push_back({"RemoveTagFromPhotos", "", "translatable", "", "", [this] { on_remove_tag_from_photos(); }});
    return entries;
}

void TagPage::update_actions(int selected_count, int count) {
    const std::string name = tag_->get_name();
    // Deleting and renaming concern the tag itself and stay enabled with an empty selection;
    // untagging needs at least one selected item.
    set_action_details("DeleteTag", Resources::delete_tag_menu(name),
                       Resources::delete_tag_tooltip(name, tag_->get_sources_count()), true);
    set_action_details("RenameTag", Resources::rename_tag_menu(name), Resources::rename_tag_tooltip(name), true);
    set_action_details("RemoveTagFromPhotos", Resources::untag_photos_menu(name, selected_count),
                       Resources::untag_photos_tooltip(name, selected_count), selected_count > 0);
    CollectionPage::update_actions(selected_count, count);
}

void TagPage::on_delete_tag() {
    if (dialogs::confirm_delete_tag(*tag_))
        AppWindow::get_command_manager()->execute(DeleteTagCommand::create(tag_));
}

void TagPage::on_rename_tag() {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->rename_tag_in_sidebar(tag_);
}

void TagPage::on_remove_tag_from_photos() {
    const int selected = get_view()->get_selected_count();
    if (selected == 0)
        return;
    std::vector<std::shared_ptr<MediaSource>> media;
    for (const auto &source : get_view()->get_selected_sources())
        if (auto medium = std::dynamic_pointer_cast<MediaSource>(source))
            media.push_back(medium);
    // The count passed is that of the whole selection, while media holds just the sources that are
    // MediaSource. The final false takes the tag off; the sidebar drop passes true to put it on.
    get_command_manager()->execute(TagUntagPhotosCommand::create(tag_, media, selected, false));
}

void TagPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_event_photos_sort(sort_order, sort_by);
}

void TagPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_event_photos_sort(sort_order, sort_by);
}
