/*
 * Shows a tile for each person who has faces, under a header that holds the suggestion row, the
 * scan progress and the empty state. The page keeps no edits of its own: handlers send commands to
 * the command manager, a committed change comes back through PeopleNotifier, and that schedules a
 * reload which rebuilds all tiles from the tables and then refreshes the header. The face
 * indexer's signals drive the scan row in the same way. Merging has two ways in, the menu and
 * dragging one tile onto another, which meet in merge_people.
 */
#include "people/PeopleDirectoryPage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/toggleaction.h>

#include <cinttypes>
#include <unordered_map>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Config.h"
#include "Debug.h"
#include "analysis/Analysis.h"
#include "analysis/FaceIndexer.h"
#include "core/ViewCollection.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "library/LibraryWindow.h"
#include "people/People.h"
#include "people/PeopleCommands.h"
#include "people/PeopleDialogs.h"
#include "people/PersonItem.h"
#include "people/PersonSource.h"
#include "util/OneShotScheduler.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PeopleDirectoryPage";

namespace {

// The cast gives null for any other kind of view object, and for null itself, so callers test the
// result. The const is dropped because the filter is handed a const view.
PeoplePersonItem *person_item_of(const DataObject *object) {
    return dynamic_cast<PeoplePersonItem *>(const_cast<DataObject *>(object));
}

// Without a command manager the command is dropped and nothing changes.
void execute(const std::shared_ptr<Command> &command) {
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(command);
}

bool faces_capable() {
    // The capabilities are bit flags, so the FACES bit is masked out before the comparison; other
    // analysers being present does not count.
    return (analysis::get_capabilities() & VespMediaAnalysisCapabilities::FACES) != VespMediaAnalysisCapabilities::NONE;
}

} // namespace

// ---- The section ----

std::string PeopleMasterDirectoryEntry::get_sidebar_name() {
    return _("People");
}

Glib::RefPtr<Gio::Icon> PeopleMasterDirectoryEntry::get_sidebar_icon() {
    return people::get_people_icon();
}

Page *PeopleMasterDirectoryEntry::create_page() {
    return PeopleDirectoryPage::create();
}

std::shared_ptr<PeopleBranch> PeopleBranch::create() {
    std::shared_ptr<PeopleBranch> branch(new PeopleBranch());
    branch->apply_options();
    return branch;
}

PeopleBranch::PeopleBranch()
    : SidebarBranch(std::make_shared<PeopleMasterDirectoryEntry>(), SidebarBranchOptions::NONE,
                    &PeopleBranch::comparator, nullptr) {}

// Treats all entries as equal, so the branch imposes no order of its own.
int PeopleBranch::comparator(const SidebarEntryPtr &, const SidebarEntryPtr &) {
    return 0;
}

std::shared_ptr<PeopleMasterDirectoryEntry> PeopleBranch::get_master_entry() const {
    return std::dynamic_pointer_cast<PeopleMasterDirectoryEntry>(get_root());
}

// ---- The filter ----

bool PeopleDirectoryPagePersonSearchViewFilter::predicate(const DataView &view) {
    if (!has_search_filter())
        return true;
    const PeoplePersonItem *item = person_item_of(&view);
    if (item == nullptr)
        return false;
    // An unnamed person is searched under the "Add Name" text, so typing "add" finds the persons
    // who still need a name.
    const std::string name = PeopleUi::name_or(item->get_person()->name, _("Add Name"));
    const std::string folded = utf8_strdown(name);
    // Every word has to occur somewhere in the name, in any order and also inside a word: "an sm"
    // finds "Anna Smith". Only the name is folded here, so a search word matches only if it is in
    // lower case already.
    for (const std::string &word : get_search_filter_words())
        if (folded.find(word) == std::string::npos)
            return false;
    return true;
}

SearchFilterCriteria PeopleDirectoryPagePersonSearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT;
}

// ---- The page ----

Comparator<DataObject> PeopleDirectoryPage::get_comparator() {
    // Sorts named persons before unnamed ones, then by falling face count, then by name, and last
    // by id. Anna with 3 faces, Bob with 5 and an unnamed person with 40 come out as Bob, Anna,
    // unnamed.
    return [](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
        const PeoplePersonItem *first = person_item_of(a.get());
        const PeoplePersonItem *second = person_item_of(b.get());
        if (first == nullptr || second == nullptr)
            return 0;
        const PersonRow &pa = *first->get_person();
        const PersonRow &pb = *second->get_person();
        const std::string name_a = pa.name.value_or("");
        const std::string name_b = pb.name.value_or("");
        // No name and an empty name are the same here, as in name_or. When just one of the two is
        // empty, that one goes last.
        if (name_a.empty() != name_b.empty())
            return name_a.empty() ? 1 : -1;
        if (pa.face_count != pb.face_count)
            return pb.face_count > pa.face_count ? 1 : -1;
        if (const int collated = utf8_cs_compare(name_a, name_b); collated != 0)
            return collated;
        // The id settles full ties, so that two persons never compare as equal and their order
        // holds from one reload to the next. The result is 64 bits wide, so the difference of two
        // ids is not cut.
        return pa.id - pb.id;
    };
}

PeopleDirectoryPage *PeopleDirectoryPage::create() {
    return Page::create<PeopleDirectoryPage>();
}

PeopleDirectoryPage::PeopleDirectoryPage()
    : CheckerboardPage(_("People")),
      reload_scheduler_(OneShotScheduler::create("PeopleDirectoryPage reload", [this] { reload(); })) {}

PeopleDirectoryPage::~PeopleDirectoryPage() {
    disconnect_signals();
}

void PeopleDirectoryPage::post_init() {
    // The order matters here: the comparator is in place before reload adds the first tiles, and
    // the header is built before reload sets its rows.
    CheckerboardPage::post_init();
    get_view()->set_comparator(get_comparator());
    init_item_context_menu("/PeopleDirectoryContextMenu");
    init_page_context_menu("/PeopleDirectoryContextMenu");
    setup_chrome();
    setup_drag_merge();
    reload();
    connections_.push_back(signal_page_destroyed().connect([this] { disconnect_signals(); }));
    // The notifier and the indexer are shared and can outlive the page. Each connection captures
    // this, so all of them are kept for disconnect_signals to cut.
    connections_.push_back(PeopleNotifier::get_instance()->signal_changed().connect([this] { schedule_reload(); }));
    std::shared_ptr<AnalysisFaceIndexer> indexer = AnalysisFaceIndexer::get_instance();
    connections_.push_back(indexer->signal_started().connect([this](int) { update_scan_ui(); }));
    connections_.push_back(indexer->signal_progress().connect([this](int, int) { update_scan_ui(); }));
    // The end of a scan can bring new persons, so it asks for a whole reload, which also refreshes
    // the scan row; the other indexer signals touch only the header.
    connections_.push_back(indexer->signal_finished().connect([this](int) { schedule_reload(); }));
    connections_.push_back(indexer->signal_paused_changed().connect([this](bool) { update_scan_ui(); }));
    update_scan_ui();
}

// Runs when the page is destroyed and again from the destructor; the second run finds an empty
// list and does no harm.
void PeopleDirectoryPage::disconnect_signals() {
    // A reload queued for a page that is going would rebuild destroyed widgets.
    reload_scheduler_->cancel();
    for (auto &connection : connections_)
        connection.disconnect();
    connections_.clear();
}

void PeopleDirectoryPage::setup_chrome() {
    chrome_.set_border_width(8);

    review_row_.set_border_width(6);
    review_label_.set_alignment(0.0, 0.5);
    review_button_.set_label(_("_Review"));
    review_button_.set_use_underline(true);
    review_button_.signal_clicked().connect([this] { on_review_suggestions(); });
    review_row_.pack_start(review_label_, true, true);
    review_row_.pack_start(review_button_, false, false);

    progress_label_.set_alignment(0.0, 0.5);
    progress_bar_.set_fraction(0);
    pause_button_.set_label(_("_Pause"));
    pause_button_.set_use_underline(true);
    pause_button_.signal_clicked().connect([this] { on_pause_clicked(); });
    scan_row_.pack_start(progress_label_, true, true);
    scan_row_.pack_start(progress_bar_, true, true);
    scan_row_.pack_start(pause_button_, false, false);

    empty_box_.set_border_width(18);
    empty_label_.set_text(_("People will appear here after photos are scanned."));
    hint_label_.set_text(_("Face analysis runs locally on this computer.  Scan your library to get started."));
    for (Gtk::Label *label : {&empty_label_, &hint_label_}) {
        label->set_justify(Gtk::JUSTIFY_CENTER);
        label->set_line_wrap(true);
    }
    scan_button_.set_label(_("_Scan Library"));
    scan_button_.set_use_underline(true);
    scan_button_.signal_clicked().connect([this] { on_scan(); });
    scan_alignment_.add(scan_button_);
    empty_box_.pack_start(empty_label_, false, false);
    empty_box_.pack_start(hint_label_, false, false);
    empty_box_.pack_start(scan_alignment_, false, false, 6);

    chrome_.pack_start(review_row_, false, false);
    chrome_.pack_start(scan_row_, false, false);
    chrome_.pack_start(empty_box_, false, false);
    // The two rows show only when wanted.
    review_row_.set_no_show_all(true);
    // A widget marked this way is passed over by show_all together with its children. The code
    // that shows one of these rows therefore has to show each child as well.
    scan_row_.set_no_show_all(true);
    chrome_.show_all();
}

void PeopleDirectoryPage::setup_drag_merge() {
    // The target is limited to this application, so a tile cannot be dropped on another program as
    // text, nor text from another program on a tile.
    const std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry("text/plain", Gtk::TARGET_SAME_APP, 0)};
    enable_drag_source(Gdk::ACTION_MOVE, targets);
    connections_.push_back(signal_page_drag_begin().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context) { on_drag_begin(context); }));
    connections_.push_back(signal_page_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context, Gtk::SelectionData &data, guint info, guint time) {
            on_drag_data_get(context, data, info, time);
        }));
    connections_.push_back(signal_page_drag_end().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context) { on_drag_end(context); }));
    Gtk::Widget *grid = get_event_source();
    // The grid is the drop target as a whole; which tile is meant is worked out from the pointer
    // position in drop_target_at.
    grid->drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);
    connections_.push_back(
        grid->signal_drag_motion().connect([this](const Glib::RefPtr<Gdk::DragContext> &context, int x, int y,
                                                  guint time) { return on_drag_motion(context, x, y, time); },
                                           false));
    // The false argument, here and for the motion signal, runs the handler before the default one,
    // so that the page's answer comes first.
    connections_.push_back(
        grid->signal_drag_drop().connect([this](const Glib::RefPtr<Gdk::DragContext> &context, int x, int y,
                                                guint time) { return on_drag_drop(context, x, y, time); },
                                         false));
}

Gtk::Widget *PeopleDirectoryPage::get_page_header() {
    return &chrome_;
}

void PeopleDirectoryPage::switched_to() {
    CheckerboardPage::switched_to();
    update_scan_ui();
}

void PeopleDirectoryPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CheckerboardPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("people_directory.ui");
}

std::vector<ActionEntry> PeopleDirectoryPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CheckerboardPage::init_collect_action_entries();
    entries.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    entries.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    entries.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    entries.push_back({"PeopleMenu", "", _("_People"), "", "", nullptr});
    entries.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    entries.push_back({"PeopleScanLibrary", "", _("_Scan Library"), "", "", [this] { on_scan(); }});
    // The names of these person actions are looked up again as strings in update_actions, so a
    // renamed action has to change in both places.
    entries.push_back({"NamePerson", "", _("Name Person..."), "", "", [this] { on_name_person(); }});
    entries.push_back({"MergePerson", "", _("Merge With..."), "", "", [this] { on_merge_person(); }});
    entries.push_back({"HidePerson", "", _("Hide Person"), "", "", [this] { on_hide_person(); }});
    entries.push_back({"SetPersonCover", "", _("Set Key Photo..."), "", "", [this] { on_set_cover(); }});
    entries.push_back({"DeletePerson", "", _("Delete Person"), "", "", [this] { on_delete_person(); }});
    return entries;
}

std::vector<ToggleActionEntry> PeopleDirectoryPage::init_collect_toggle_action_entries() {
    std::vector<ToggleActionEntry> entries = CheckerboardPage::init_collect_toggle_action_entries();
    ToggleActionEntry show_hidden;
    show_hidden.name = "ShowHiddenPeople";
    show_hidden.label = _("Show Hidden People");
    show_hidden.callback = [this] { on_show_hidden(); };
    // The toggle starts from the same setting that reload reads, so the menu and the tiles agree
    // from the start.
    show_hidden.is_active = Config::get_instance()->get_people_show_hidden();
    entries.push_back(show_hidden);
    return entries;
}

void PeopleDirectoryPage::update_actions(int selected_count, int count) {
    const bool one = selected_count == 1;
    // These actions work on a single person; with none or several tiles selected they are greyed
    // out.
    for (const char *name : {"NamePerson", "MergePerson", "HidePerson", "SetPersonCover", "DeletePerson"})
        set_action_sensitive(name, one);
    if (one)
        if (std::shared_ptr<PeoplePersonItem> item = selected_item())
            set_action_details("HidePerson", item->get_person()->hidden ? _("Unhide Person") : _("Hide Person"),
                               std::nullopt, true);
    CheckerboardPage::update_actions(selected_count, count);
}

std::string PeopleDirectoryPage::get_view_empty_message() {
    // The empty state lives in the header.
    return "";
}

void PeopleDirectoryPage::on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator,
                                            const CheckerboardPageKeyboardModifiers &) {
    auto tile = std::dynamic_pointer_cast<PeoplePersonItem>(item);
    if (!tile)
        return;
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_person(tile->get_person()->id);
}

std::shared_ptr<SearchViewFilter> PeopleDirectoryPage::get_search_view_filter() {
    return search_filter_;
}

// Null for a person without a tile, such as a hidden one while hidden people are not shown or one
// without faces.
std::shared_ptr<PeoplePersonItem> PeopleDirectoryPage::get_item_for(int64_t person_id) const {
    auto found = items_.find(person_id);
    return found == items_.end() ? nullptr : found->second;
}

void PeopleDirectoryPage::reload() {
    reload_count_++;
    // View and map are emptied together. A tile left in just one of them would be found by
    // get_item_for but not shown, or the reverse.
    get_view()->clear();
    items_.clear();
    const bool show_hidden = Config::get_instance()->get_people_show_hidden();
    DataObjectList added;
    for (const auto &person : PersonTable::get_instance()->get_people(show_hidden)) {
        // A person may be left without faces, for instance after the last one was removed; such a
        // person gets no tile, though the row stays in the table.
        if (person->face_count == 0)
            continue;
        std::shared_ptr<PeoplePersonItem> item =
            PeoplePersonItem::create(person, PeoplePersonSource::choose_cover(*person));
        if (!item)
            continue;
        items_[person->id] = item;
        added.push_back(item);
    }
    // The tiles are gathered first and added in a single call.
    if (!added.empty())
        get_view()->add_many(added);
    // Comes after the tiles are in place, since it looks at items_ to decide whether the empty
    // state is shown.
    update_scan_ui();
    update_suggestions();
}

void PeopleDirectoryPage::schedule_reload() {
    // Waiting for idle lets the command or signal that asked for the reload finish before the
    // tiles are replaced.
    reload_scheduler_->at_idle();
}

bool PeopleDirectoryPage::is_reload_pending() const {
    return reload_scheduler_->is_scheduled();
}

void PeopleDirectoryPage::update_suggestions() {
    // Counted in id order, so that of two persons with the same count the one
    // with the smaller id is offered.
    std::map<int64_t, int> counts;
    for (const auto &face : FaceDetectionTable::get_instance()->get_suggestions())
        counts[face->suggested_person_id]++;
    // Reset first, so that on_review_suggestions does nothing when no person qualifies below.
    review_person_id_ = -1;
    int best = 0;
    std::shared_ptr<PersonRow> chosen;
    for (const auto &[person_id, count] : counts) {
        std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id);
        // Suggestions may name a person who is gone or hidden; these are passed over however many
        // they have. Because an equal count does not replace the best, persons 4 and 9 with three
        // suggestions each leave person 4 chosen.
        if (!person || person->hidden || count <= best)
            continue;
        review_person_id_ = person_id;
        best = count;
        chosen = person;
    }
    if (review_person_id_ < 0) {
        review_row_.hide();
        return;
    }
    const std::string name = PeopleUi::name_or(chosen->name, _("this person"));
    // The count selects the singular or plural text and is then printed in it: 1 gives "1 photo
    // might be Anna", 3 gives "3 photos might be Anna".
    review_label_.set_text(printf_text(
        g_dngettext(GETTEXT_PACKAGE, "%d photo might be %s", "%d photos might be %s", static_cast<unsigned long>(best)),
        best, name.c_str()));
    review_label_.show();
    review_button_.show();
    review_row_.show();
}

void PeopleDirectoryPage::update_scan_ui() {
    std::shared_ptr<AnalysisFaceIndexer> indexer = AnalysisFaceIndexer::get_instance();
    // Takes a snapshot of the indexer and hands it on, so the drawing below works from one set of
    // values and does not ask the indexer again.
    update_scan_ui(
        ScanState{indexer->is_active(), indexer->is_paused(), indexer->get_completed(), indexer->get_total()});
}

void PeopleDirectoryPage::update_scan_ui(const ScanState &state) {
    if (state.active) {
        const int completed = state.completed;
        const int total = state.total;
        progress_label_.set_text(printf_text(_("Analysing photos: %d of %d"), completed, total));
        // A scan may be active before its total is known; the test avoids dividing by zero. With
        // 30 of 120 done the bar stands at 0.25.
        progress_bar_.set_fraction(total < 1 ? 0.0 : static_cast<double>(completed) / total);
        pause_button_.set_label(state.paused ? _("_Resume") : _("_Pause"));
        progress_label_.show();
        progress_bar_.show();
        pause_button_.show();
        scan_row_.show();
        chrome_.show();
        chrome_.queue_resize();
        // The empty state gives way while a scan runs, even if there are no people yet.
        empty_box_.hide();
    } else {
        scan_row_.hide();
        // With tiles on the page neither the scan row nor the empty state is needed.
        if (!items_.empty()) {
            empty_box_.hide();
        } else {
            // A scan whose analysers all miss their helper program finds nothing:
            // the page names the missing program instead of promising people.
            const std::optional<std::string> missing =
                analysis::missing_helpers_message(VespMediaAnalysisCapabilities::FACES);
            // Three cases in order: a missing helper program is named; with no face found so far a
            // scan is suggested; with faces but no tiles, the grouping is still to come.
            empty_label_.set_text(missing ? *missing
                                  : FaceDetectionTable::get_instance()->count() < 1
                                      ? _("People will appear here after photos are scanned.")
                                      : _("Faces are detected. People will appear once they are grouped."));
            empty_label_.show();
            hint_label_.show();
            scan_button_.show();
            empty_box_.show();
            chrome_.show();
            chrome_.queue_resize();
        }
    }
    // Set on every path, so that the button is insensitive whenever no analyser can find faces.
    scan_button_.set_sensitive(faces_capable());
}

// The one tile the person actions work on; null when none or several are selected, which each
// handler treats as nothing to do.
std::shared_ptr<PeoplePersonItem> PeopleDirectoryPage::selected_item() const {
    if (get_view()->get_selected_count() != 1)
        return nullptr;
    return std::dynamic_pointer_cast<PeoplePersonItem>(get_view()->get_selected_at(0));
}

void PeopleDirectoryPage::on_name_person() {
    // Holding the tile by shared pointer keeps it alive while the dialog runs its own main loop,
    // in which a queued reload may replace every tile on the page.
    std::shared_ptr<PeoplePersonItem> item = selected_item();
    if (!item)
        return;
    const PersonRow &person = *item->get_person();
    PeoplePersonNameDialog dialog(person.name);
    std::optional<std::string> name = dialog.execute();
    // A cancelled or empty entry gives no name and so cannot remove an existing one. An unchanged
    // name is dropped too, which keeps a rename without effect off the undo stack.
    if (name && *name != person.name.value_or(""))
        execute(PeopleRenamePersonCommand::create(person.id, *name));
}

void PeopleDirectoryPage::on_merge_person() {
    std::shared_ptr<PeoplePersonItem> item = selected_item();
    if (!item)
        return;
    const int64_t person_id = item->get_person()->id;
    PeopleMergePersonDialog dialog(person_id);
    std::optional<int64_t> chosen = dialog.execute();
    // The person is looked up again, since the list in the dialog was read when it opened.
    if (chosen && PersonTable::get_instance()->get_person(*chosen))
        merge_people(person_id, *chosen);
}

void PeopleDirectoryPage::on_hide_person() {
    if (std::shared_ptr<PeoplePersonItem> item = selected_item())
        execute(PeopleHidePersonCommand::create(item->get_person()->id, !item->get_person()->hidden));
}

void PeopleDirectoryPage::on_set_cover() {
    std::shared_ptr<PeoplePersonItem> item = selected_item();
    if (!item)
        return;
    const int64_t person_id = item->get_person()->id;
    PeopleKeyPhotoDialog dialog(person_id);
    // No face comes back when the dialog was cancelled or the person has none, and the cover then
    // stays as it is.
    if (std::optional<int64_t> face = dialog.execute())
        execute(PeopleSetPersonCoverCommand::create(person_id, *face));
}

void PeopleDirectoryPage::on_delete_person() {
    std::shared_ptr<PeoplePersonItem> item = selected_item();
    if (!item)
        return;
    // The id is copied before the question is asked, so the command does not depend on what
    // happens to the tile meanwhile.
    const int64_t person_id = item->get_person()->id;
    if (people::confirm_delete_person(item->get_person()->name))
        execute(PeopleDeletePersonCommand::create(person_id));
}

void PeopleDirectoryPage::on_show_hidden() {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ShowHiddenPeople"));
    if (!toggle)
        return;
    // The setting is stored before the reload, which reads it from there and not from the toggle.
    // This is not a catalogue change, so the page has to reload by itself.
    Config::get_instance()->set_people_show_hidden(toggle->get_active());
    reload();
}

void PeopleDirectoryPage::on_scan() {
    // Queues the library's photos and also asks for a new grouping of faces, then shows the state
    // at once and does not wait for the indexer's first signal.
    AnalysisFaceIndexer::get_instance()->scan_existing_library();
    people::recluster();
    update_scan_ui();
}

void PeopleDirectoryPage::on_pause_clicked() {
    std::shared_ptr<AnalysisFaceIndexer> indexer = AnalysisFaceIndexer::get_instance();
    if (indexer->is_paused())
        indexer->resume();
    else
        indexer->pause();
    // The label of the button depends on the paused state and is set here along with the rest of
    // the row.
    update_scan_ui();
}

void PeopleDirectoryPage::on_review_suggestions() {
    if (review_person_id_ < 0)
        return;
    PeopleSuggestionReviewDialog dialog(review_person_id_);
    dialog.run();
    // Needed even if no command ran: when the person or the suggestions were already gone, the
    // dialog returned at once and the row still shows the old offer.
    schedule_reload();
}

// Merges first into second, except when only first has a name: then the two change places, so the
// name survives. With first = 7 named Anna and second = 9 unnamed, 9 is merged into 7. With both
// or neither named, second is kept.
void PeopleDirectoryPage::merge_people(int64_t first, int64_t second) {
    PersonTable *persons = PersonTable::get_instance();
    std::shared_ptr<PersonRow> a = persons->get_person(first);
    std::shared_ptr<PersonRow> b = persons->get_person(second);
    if (!a || !b || first == second)
        return;
    const bool a_named = a->name && !a->name->empty();
    const bool b_named = b->name && !b->name->empty();
    if (!b_named && a_named)
        std::swap(first, second);
    // Read again after the possible swap, so that the question names the persons in their final
    // roles.
    std::shared_ptr<PersonRow> merged = persons->get_person(first);
    std::shared_ptr<PersonRow> kept = persons->get_person(second);
    if (!merged || !kept)
        return;
    if (people::confirm_merge(merged->name, kept->name))
        execute(PeopleMergePeopleCommand::create(second, first));
}

// ---- Drag merge ----

void PeopleDirectoryPage::on_drag_begin(const Glib::RefPtr<Gdk::DragContext> &context) {
    std::shared_ptr<PeoplePersonItem> item = selected_item();
    if (!item) {
        // With none or several tiles selected there is no single person to merge; -1 makes every
        // drop target refuse the drag.
        drag_person_id_ = -1;
        return;
    }
    drag_person_id_ = item->get_person()->id;
    if (context)
        if (Glib::RefPtr<Gdk::Pixbuf> image = item->get_image())
            context->set_icon(image, 0, 0);
}

void PeopleDirectoryPage::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext> &, Gtk::SelectionData &data, guint,
                                           guint) {
    // The text only accompanies the drag; the drop itself goes by drag_person_id_, not by this
    // data.
    if (drag_person_id_ >= 0)
        data.set_text(printf_text("%" PRId64, drag_person_id_));
}

std::shared_ptr<PeoplePersonItem> PeopleDirectoryPage::drop_target_at(int x, int y) const {
    auto item = std::dynamic_pointer_cast<PeoplePersonItem>(get_item_at_pixel(x, y));
    // Refuses empty space, a drag that did not start from a single person on this page, and the
    // dragged tile itself.
    if (!item || drag_person_id_ < 0 || item->get_person()->id == drag_person_id_)
        return nullptr;
    return item;
}

bool PeopleDirectoryPage::on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time) {
    const bool accepts = drop_target_at(x, y) != nullptr;
    // A status of no action shows the user that a drop would not be taken here. It is sent on each
    // motion, because the tile under the pointer changes.
    if (context)
        context->drag_status(accepts ? Gdk::ACTION_MOVE : static_cast<Gdk::DragAction>(0), time);
    return true;
}

bool PeopleDirectoryPage::drop_at(int x, int y) {
    std::shared_ptr<PeoplePersonItem> target = drop_target_at(x, y);
    if (!target)
        return false;
    // The id is passed by value, so the merge keeps the right person even if the drag ends, and
    // resets the member, while the question is open.
    merge_people(drag_person_id_, target->get_person()->id);
    // True means that the drop hit a valid tile, also when the user then declined the merge.
    return true;
}

bool PeopleDirectoryPage::on_drag_drop(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time) {
    const bool merged = drop_at(x, y);
    if (context)
        context->drag_finish(merged, false, time);
    return true;
}

void PeopleDirectoryPage::on_drag_end(const Glib::RefPtr<Gdk::DragContext> &) {
    // Forgets the person, so that a later drag from elsewhere in the application finds no valid
    // target here.
    drag_person_id_ = -1;
}
