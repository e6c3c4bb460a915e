/*
 * Shows the photos of one person below a header with the round key face, an editable name and the
 * photo count. The page keeps the person's id rather than the row, and looks the row up again when
 * it needs it, because the person may be gone by then. Edits go out as commands through the
 * command manager. Change signals from the people notifier come back through an idle scheduler to
 * refresh(), which rebuilds header, tiles and action states. Teardown must cancel that scheduler
 * and cut the connections before the widgets go.
 */
#include "people/PersonPage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/menu.h>

#include <set>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Config.h"
#include "Debug.h"
#include "Photo.h"
#include "Thumbnail.h"
#include "core/ViewCollection.h"
#include "db/PersonTable.h"
#include "library/LibraryWindow.h"
#include "people/People.h"
#include "people/PeopleCommands.h"
#include "people/PeopleDialogs.h"
#include "people/PersonSource.h"
#include "util/OneShotScheduler.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PersonPage";

namespace {

// Side in pixels of the header portrait, used for the space reserved, the thumbnail asked for and
// the final scaling, so the three agree.
constexpr int KEY_FACE_SIDE = 96;

// Without a command manager the command is dropped silently and nothing changes.
void execute(const std::shared_ptr<Command> &command) {
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(command);
}

// A free function because it runs while the base class is being initialised, before the page's own
// members exist. An id without a row gives the generic "Person".
std::string page_name_of(const std::shared_ptr<PersonRow> &person) {
    return person ? PeopleUi::name_or(person->name, _("Person")) : std::string(_("Person"));
}

} // namespace

PeoplePersonPage *PeoplePersonPage::create(int64_t person_id) {
    return Page::create<PeoplePersonPage>(person_id);
}

// The two menu items are made here, before it is known whether there is a context menu to take
// them. Until a menu adopts them the page has to free them, which drop_context_items() does.
PeoplePersonPage::PeoplePersonPage(int64_t person_id)
    : CollectionPage(page_name_of(PersonTable::get_instance()->get_person(person_id))), person_id_(person_id),
      remove_face_item_(Gtk::manage(new Gtk::MenuItem(_("This Is Not This Person")))),
      set_key_photo_item_(Gtk::manage(new Gtk::MenuItem(_("Set Key _Photo"), true))),
      refresh_scheduler_(OneShotScheduler::create("PeoplePersonPage refresh", [this] { refresh(); })) {}

// Covers a page whose destroyed signal did not run the same two steps. Running them twice does no
// harm: the connection list is empty and the item pointers are null by then.
PeoplePersonPage::~PeoplePersonPage() {
    disconnect_signals();
    drop_context_items();
}

void PeoplePersonPage::drop_context_items() {
    // Items in the menu go with it; items that never joined one are still ours.
    for (Gtk::MenuItem *item : {remove_face_item_, set_key_photo_item_})
        if (item != nullptr && item->get_parent() == nullptr)
            delete item;
    // The null pointers make a second call do nothing, and update_actions() tests them before it
    // touches an item.
    remove_face_item_ = nullptr;
    set_key_photo_item_ = nullptr;
}

// Header and menu items are set up before the first refresh, which fills the one and relabels the
// other. That refresh runs directly, so the page has its content without waiting for an idle or a
// change signal.
void PeoplePersonPage::post_init() {
    CollectionPage::post_init();
    setup_header();
    append_photo_context_items();
    connections_.push_back(signal_page_destroyed().connect([this] {
        disconnect_signals();
        drop_context_items();
    }));
    // The rebuild is left to the idle scheduler instead of running inside the signal, whose sender
    // may still be in the middle of its work.
    connections_.push_back(PeopleNotifier::get_instance()->signal_changed().connect([this] { schedule_refresh(); }));
    refresh();
}

void PeoplePersonPage::disconnect_signals() {
    // A refresh queued for a page that is going would rebuild destroyed widgets.
    refresh_scheduler_->cancel();
    for (auto &connection : connections_)
        connection.disconnect();
    connections_.clear();
}

void PeoplePersonPage::setup_header() {
    header_.set_border_width(10);
    key_face_.set_size_request(KEY_FACE_SIDE, KEY_FACE_SIDE);
    name_entry_.set_has_frame(false);
    name_entry_.set_tooltip_text(_("Click to rename this person"));
    // Enter and loss of focus both commit. Leaving the entry without an edit does nothing, since
    // commit_name() compares the text with the stored name first.
    name_entry_.signal_activate().connect([this] { commit_name(); });
    // Connected to run before the entry's own handler (the last argument is false). Returning
    // false lets the event travel on, so the entry still handles its loss of focus.
    name_entry_.signal_focus_out_event().connect(
        [this](GdkEventFocus *) {
            commit_name();
            return false;
        },
        false);
    count_label_.set_alignment(0.0, 0.5);
    name_box_.pack_start(name_entry_, false, false);
    name_box_.pack_start(count_label_, false, false);
    header_.pack_start(key_face_, false, false);
    header_.pack_start(name_box_, true, true);
    header_.show_all();
}

// With no context menu the items stay without a parent, and drop_context_items() deletes them
// later. Once appended they belong to the menu.
void PeoplePersonPage::append_photo_context_items() {
    Gtk::Menu *menu = get_item_context_menu();
    if (menu == nullptr)
        return;
    remove_face_item_->signal_activate().connect([this] { on_remove_face_from_person(); });
    set_key_photo_item_->signal_activate().connect([this] { on_set_cover(); });
    auto *separator = Gtk::manage(new Gtk::SeparatorMenuItem());
    menu->append(*separator);
    menu->append(*remove_face_item_);
    menu->append(*set_key_photo_item_);
    separator->show();
    remove_face_item_->show();
    set_key_photo_item_->show();
}

Gtk::Widget *PeoplePersonPage::get_page_header() {
    return &header_;
}

void PeoplePersonPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CollectionPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("people_person.ui");
}

// The names given here are the keys update_actions() uses for labels and sensitivity, so a renamed
// action must be changed in both places. "PeopleMenu" has no handler of its own.
std::vector<ActionEntry> PeoplePersonPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CollectionPage::init_collect_action_entries();
    entries.push_back({"PeopleMenu", "", _("_People"), "", "", nullptr});
    entries.push_back({"NamePerson", "", _("Name Person..."), "", "", [this] { on_name_person(); }});
    entries.push_back({"MergePerson", "", _("Merge With..."), "", "", [this] { on_merge_person(); }});
    entries.push_back({"HidePerson", "", _("Hide Person"), "", "", [this] { on_hide_person(); }});
    entries.push_back({"SetPersonCover", "", _("Set Key Photo..."), "", "", [this] { on_set_cover(); }});
    entries.push_back(
        {"RemoveFaceFromPerson", "", _("This Is Not This Person"), "", "", [this] { on_remove_face_from_person(); }});
    entries.push_back({"DeletePerson", "", _("Delete Person"), "", "", [this] { on_delete_person(); }});
    return entries;
}

// The sort order is read from and written to the event photos setting, so a change made on this
// page also changes that setting.
void PeoplePersonPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_event_photos_sort(sort_order, sort_by);
}

void PeoplePersonPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_event_photos_sort(sort_order, sort_by);
}

// Gives null unless exactly one tile is selected and its source is a library photo; callers take
// null as "no single photo to act on".
std::shared_ptr<LibraryPhoto> PeoplePersonPage::selected_photo() const {
    if (get_view()->get_selected_count() != 1)
        return nullptr;
    std::shared_ptr<DataView> view = get_view()->get_selected_at(0);
    return view ? std::dynamic_pointer_cast<LibraryPhoto>(view->get_source()) : nullptr;
}

// A photo can hold several faces given to this person, and the one with the highest confidence
// wins. The comparison is strict, so a tie keeps the earlier face: 0.7, 0.9, 0.9 gives the second.
// Null means that no face in the photo belongs to the person.
std::shared_ptr<FaceDetectionRow> PeoplePersonPage::find_face_in_photo(const LibraryPhoto &photo) const {
    std::shared_ptr<FaceDetectionRow> best;
    for (const auto &face : FaceDetectionTable::get_instance()->get_for_photo(photo.get_photo_id()))
        if (face->person_id == person_id_ && (!best || face->confidence > best->confidence))
            best = face;
    return best;
}

// Brings labels and sensitivity in line with the person and the selection. Removing a face needs
// one selected photo that shows this person, while setting the key photo needs just one selected
// photo. The action and its context menu item are set separately and must get the same value. If
// the person is gone the labels stay as they were.
void PeoplePersonPage::update_actions(int selected_count, int count) {
    if (std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_)) {
        set_action_details("HidePerson", person->hidden ? _("Unhide Person") : _("Hide Person"), std::nullopt, true);
        if (remove_face_item_ != nullptr)
            remove_face_item_->set_label(
                printf_text(_("This Is Not %s"), PeopleUi::name_or(person->name, _("This Person")).c_str()));
    }
    std::shared_ptr<LibraryPhoto> photo = selected_photo();
    const bool has_face = photo && find_face_in_photo(*photo);
    set_action_sensitive("RemoveFaceFromPerson", has_face);
    if (remove_face_item_ != nullptr)
        remove_face_item_->set_sensitive(has_face);
    set_action_sensitive("SetPersonCover", photo != nullptr);
    if (set_key_photo_item_ != nullptr)
        set_key_photo_item_->set_sensitive(photo != nullptr);
    // These act on the page's person, so they stay available whatever is selected.
    for (const char *name : {"NamePerson", "MergePerson", "HidePerson", "DeletePerson"})
        set_action_sensitive(name, true);
    CollectionPage::update_actions(selected_count, count);
}

void PeoplePersonPage::schedule_refresh() {
    refresh_scheduler_->at_idle();
}

bool PeoplePersonPage::is_refresh_pending() const {
    return refresh_scheduler_->is_scheduled();
}

// Rebuilds everything from the tables. The counter also rises when the person turns out to be
// gone, so it counts runs, not successful rebuilds.
void PeoplePersonPage::refresh() {
    refresh_count_++;
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person) {
        // Only the page in view leaves: a gone person's page kept in the window
        // must not pull the user away from whatever page is shown.
        if (LibraryWindow *window = LibraryWindow::get_app(); window && window->get_current_page() == this)
            window->switch_to_people();
        return;
    }
    set_page_name(PeopleUi::name_or(person->name, _("Person")));
    // While the flag is set commit_name() returns at once, so text put in by the program is not
    // taken for a rename by the user.
    updating_name_ = true;
    // An entry with the focus keeps its text, or a refresh in the middle of typing would wipe out
    // what the user has entered.
    if (!name_entry_.has_focus())
        name_entry_.set_text(person->name.value_or(""));
    updating_name_ = false;
    count_label_.set_text(printf_text(
        g_dngettext(GETTEXT_PACKAGE, "%d Photo", "%d Photos", static_cast<unsigned long>(person->face_count)),
        person->face_count));
    load_key_face();
    load_photos();
    // Comes last because load_photos() has emptied the view and with it the selection, on which
    // the action states depend.
    update_actions(get_view()->get_selected_count(), get_view()->get_count());
}

// The cover may stay null, and the source is then created without a face. An error, a missing
// thumbnail and a failed rounding all clear the image, so the portrait of an earlier refresh does
// not linger.
void PeoplePersonPage::load_key_face() {
    std::shared_ptr<FaceDetectionRow> cover;
    if (std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_))
        cover = PeoplePersonSource::choose_cover(*person);
    Glib::RefPtr<Gdk::Pixbuf> thumbnail;
    try {
        thumbnail = PeoplePersonSource::create(person_id_, cover)->get_thumbnail(KEY_FACE_SIDE);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to load person key face: %s", err.what().c_str());
        key_face_.clear();
        return;
    }
    if (!thumbnail) {
        key_face_.clear();
        return;
    }
    // Scaled to the exact square before it is cut to a circle; a 100 by 80 thumbnail is stretched
    // to 96 by 96.
    if (thumbnail->get_width() != KEY_FACE_SIDE || thumbnail->get_height() != KEY_FACE_SIDE)
        thumbnail = thumbnail->scale_simple(KEY_FACE_SIDE, KEY_FACE_SIDE, Gdk::INTERP_BILINEAR);
    if (Glib::RefPtr<Gdk::Pixbuf> round = PeopleUi::circle_pixbuf(thumbnail))
        key_face_.set(round);
    else
        key_face_.clear();
}

// The view is emptied first, so it stays empty when there is no photo collection or no photo is
// left to show.
void PeoplePersonPage::load_photos() {
    get_view()->clear();
    if (!library_photo_global)
        return;
    // The set gives each photo one tile even if several of its faces belong to the person: faces
    // in photos 7, 3 and 7 yield the ids 3 and 7.
    std::set<int64_t> photo_ids;
    for (const auto &face : FaceDetectionTable::get_instance()->get_for_person(person_id_))
        photo_ids.insert(face->photo_id);
    DataObjectList thumbnails;
    for (int64_t id : photo_ids) {
        std::shared_ptr<LibraryPhoto> photo = library_photo_global->fetch(PhotoID(id));
        // Faces can refer to photos that the collection does not return or that lie in the trash;
        // neither gets a tile.
        if (!photo || photo->is_trashed())
            continue;
        thumbnails.push_back(Thumbnail::create(photo, get_thumb_size()));
    }
    if (!thumbnails.empty())
        get_view()->add_many(thumbnails);
}

void PeoplePersonPage::on_name_person() {
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person)
        return;
    // A dialog that returns no name or the current one leads to no command, which keeps empty
    // steps out of the undo history.
    PeoplePersonNameDialog dialog(person->name);
    std::optional<std::string> name = dialog.execute();
    if (name && *name != person->name.value_or(""))
        execute(PeopleRenamePersonCommand::create(person_id_, *name));
}

void PeoplePersonPage::commit_name() {
    if (updating_name_)
        return;
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person)
        return;
    // An emptied entry gives no name: the person becomes unnamed, as any unnamed
    // person is stored.
    const std::optional<std::string> name = PeopleUi::strip_name(std::string(name_entry_.get_text()));
    // A missing name and an empty one compare as equal, so leaving an unnamed person's entry blank
    // does not run a rename.
    if (name.value_or("") == person->name.value_or(""))
        return;
    execute(PeopleRenamePersonCommand::create(person_id_, name));
}

// Merges this person with one picked in a dialog. The dialog yields an id only, so the row is
// fetched and its absence ends the merge.
void PeoplePersonPage::on_merge_person() {
    PersonTable *persons = PersonTable::get_instance();
    std::shared_ptr<PersonRow> person = persons->get_person(person_id_);
    if (!person)
        return;
    PeopleMergePersonDialog dialog(person_id_);
    std::optional<int64_t> chosen_id = dialog.execute();
    if (!chosen_id)
        return;
    std::shared_ptr<PersonRow> chosen = persons->get_person(*chosen_id);
    if (!chosen)
        return;
    const bool named = person->name && !person->name->empty();
    const bool chosen_named = chosen->name && !chosen->name->empty();
    // A named person survives a merge with an unnamed one.
    std::shared_ptr<PersonRow> kept = chosen;
    std::shared_ptr<PersonRow> merged = person;
    if (named && !chosen_named)
        std::swap(kept, merged);
    if (!people::confirm_merge(merged->name, kept->name))
        return;
    execute(PeopleMergePeopleCommand::create(kept->id, merged->id));
    // This page's person may be the one merged away, so the window moves to the survivor,
    // whichever of the two it is.
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_person(kept->id);
}

// One action serves both directions: it asks for the opposite of the state stored now, matching
// the label set in update_actions().
void PeoplePersonPage::on_hide_person() {
    if (std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_))
        execute(PeopleHidePersonCommand::create(person_id_, !person->hidden));
}

// A single selected photo that shows this person supplies the face directly, with no question
// asked. In every other case the dialog lets the user pick one, and closing it without a choice
// changes nothing.
void PeoplePersonPage::on_set_cover() {
    if (!PersonTable::get_instance()->get_person(person_id_))
        return;
    if (std::shared_ptr<LibraryPhoto> photo = selected_photo())
        if (std::shared_ptr<FaceDetectionRow> face = find_face_in_photo(*photo)) {
            execute(PeopleSetPersonCoverCommand::create(person_id_, face->id));
            return;
        }
    PeopleKeyPhotoDialog dialog(person_id_);
    if (std::optional<int64_t> face = dialog.execute())
        execute(PeopleSetPersonCoverCommand::create(person_id_, *face));
}

// Acts on the same face that update_actions() found when it enabled the command. One call passes
// on one face, even if the photo holds more of this person's.
void PeoplePersonPage::on_remove_face_from_person() {
    std::shared_ptr<LibraryPhoto> photo = selected_photo();
    if (!photo)
        return;
    if (std::shared_ptr<FaceDetectionRow> face = find_face_in_photo(*photo))
        execute(PeopleRemoveFaceFromPersonCommand::create(face->id, person_id_));
}

// The person is looked up before the question, whose text needs the name. The window leaves for
// the People page right after the command, as this page would have no person left to show.
void PeoplePersonPage::on_delete_person() {
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person)
        return;
    if (!people::confirm_delete_person(person->name))
        return;
    execute(PeopleDeletePersonCommand::create(person_id_));
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_people();
}
