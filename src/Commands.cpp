/*
 * Carries out edits to photos, videos, events, tags, albums and saved searches as commands that
 * can be undone. The constructors record what undo will need, so a command has to be built before
 * its change is made. Shared base classes handle the return to the page, the loop over many
 * sources with its progress dialog, and the database transactions, while the concrete commands
 * supply the change for one source or for the whole list. Commands that hold sources, proxies or
 * saved photo states listen for their end and call reset_command_manager() then. Album commands
 * instead keep ids and look the objects up on each run.
 */
#include "Commands.h"

#include <giomm/cancellable.h>
#include <glib/gi18n-lib.h>

#include <algorithm>

#include "Album.h"
#include "AppWindow.h"
#include "ColorTransformation.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "Page.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "Resources.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "core/DataView.h"
#include "core/SourceCollection.h"
#include "core/SourceProxy.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "db/DatabaseTable.h"
#include "library/LibraryWindow.h"
#include "searches/SavedSearch.h"
#include "util/String.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "Commands";

namespace {

// Paired with set_normal_cursor() around long work. Both do nothing when there is no application
// window, so callers need no check of their own.
void set_busy_cursor() {
    if (AppWindow *window = AppWindow::get_instance())
        window->set_busy_cursor();
}

void set_normal_cursor() {
    if (AppWindow *window = AppWindow::get_instance())
        window->set_normal_cursor();
}

// The handlers in these commands capture a bare this pointer, so they must be cut before the
// command goes. Clearing the list also lets it be filled again, as hook_collections() does.
void disconnect_all(std::vector<sigc::connection> &connections) {
    for (auto &connection : connections)
        connection.disconnect();
    connections.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// PageCommand

PageCommand::PageCommand(const std::string &name, const std::string &explanation) : Command(name, explanation) {
    // Remembers the page that is current when the command is built, so that return_to_page() can
    // show it again later. Without a window or a page the pointer stays null and the return does
    // nothing.
    AppWindow *window = AppWindow::get_instance();
    page_ = window != nullptr ? window->get_current_page() : nullptr;
    if (page_ == nullptr)
        return;
    // The page is held by raw pointer and may go before the command does. This handler nulls the
    // pointer, so that return_to_page() does not follow a dangling one.
    page_destroyed_ = page_->signal_page_destroyed().connect([this] {
        page_destroyed_.disconnect();
        page_ = nullptr;
    });

    // A single-photo page cannot be brought back by itself: it is reopened with a photo and with
    // the page whose view lists that photo. Both are therefore kept beside the page.
    if (auto *photo_page = dynamic_cast<LibraryPhotoPage *>(page_)) {
        photo_ = photo_page->get_photo();
        controller_ = photo_page->get_controller_page();
        // Photo and controller are useful only as a pair. If one is missing, the other is dropped
        // too, and return_to_page() then leaves the user where they are.
        if (photo_ && controller_ != nullptr) {
            // A destroyed photo must not be opened again, and the shared pointer alone would not
            // reveal that it has been destroyed. Letting go of it here makes the check in
            // return_to_page() fail.
            photo_destroyed_ = photo_->signal_destroyed().connect([this] {
                photo_destroyed_.disconnect();
                photo_.reset();
            });
            controller_destroyed_ = controller_->signal_page_destroyed().connect([this] {
                controller_destroyed_.disconnect();
                controller_ = nullptr;
            });
        } else {
            clear_photo_and_controller();
        }
    }
}

PageCommand::~PageCommand() {
    // The handlers above capture this, so each connection is cut here; those that a handler has
    // already cut are not harmed by a second disconnect.
    page_destroyed_.disconnect();
    photo_destroyed_.disconnect();
    controller_destroyed_.disconnect();
    disconnect_all(connections_);
}

void PageCommand::clear_photo_and_controller() {
    photo_destroyed_.disconnect();
    controller_destroyed_.disconnect();
    photo_.reset();
    controller_ = nullptr;
}

// The page change comes before the base class prepares, so the user can see the place where the
// edit is about to happen. Commands with auto_return_to_page_ unset stay on the page now shown.
void PageCommand::prepare() {
    if (auto_return_to_page_)
        return_to_page();
    Command::prepare();
}

// Shows the page on which the command was made. It gives up quietly when that page, its photo or
// its controller has gone, since the edit itself does not depend on what is displayed.
void PageCommand::return_to_page() {
    if (page_ == nullptr)
        return;
    if (dynamic_cast<LibraryPhotoPage *>(page_) != nullptr) {
        if (!photo_ || controller_ == nullptr)
            return;
        const std::shared_ptr<ViewCollection> &view = controller_->get_view();
        if (!view)
            return;
        const int count = view->get_count();
        // The photo may have left the controller's view since the command was made, so it is
        // looked for by identity first. Only a photo still listed there is opened; otherwise the
        // current page stays.
        for (int i = 0; i < count; i++) {
            auto item = std::dynamic_pointer_cast<DataView>(view->get_at(i));
            if (item && item->get_source().get() == photo_.get()) {
                if (LibraryWindow *window = LibraryWindow::get_app())
                    window->switch_to_photo_page(controller_, photo_);
                return;
            }
        }
        return;
    }
    if (AppWindow *window = AppWindow::get_instance()) {
        // Setting the page that is already current is skipped.
        if (window->get_current_page() != page_)
            window->set_current_page(page_);
    }
}

// ---------------------------------------------------------------------------
// SingleDataSourceCommand

SingleDataSourceCommand::SingleDataSourceCommand(const std::shared_ptr<DataSource> &source, const std::string &name,
                                                 const std::string &explanation)
    : PageCommand(name, explanation), source_(source) {
    // Holding the shared pointer keeps the object in memory but does not keep the source from
    // being destroyed in the library. Once that happens the command can no longer be carried out
    // or undone in a useful way, so the command manager is reset.
    if (source_)
        track(source_->signal_destroyed().connect([this] { reset_command_manager(); }));
}

// ---------------------------------------------------------------------------
// SimpleProxyableCommand

SimpleProxyableCommand::SimpleProxyableCommand(const std::shared_ptr<DataSource> &proxyable, const std::string &name,
                                               const std::string &explanation)
    : PageCommand(name, explanation) {
    // Keeps a proxy instead of the object itself. A destroyed source can come back through its
    // proxy as a rebuilt object, which is what the undo of DeleteTagCommand relies on. A source
    // that is not Proxyable leaves proxy_ null, and execute() and undo() check for that.
    auto *as_proxyable = dynamic_cast<Proxyable *>(proxyable.get());
    CHECK_OR_RETURN(as_proxyable != nullptr);
    proxy_ = as_proxyable->get_proxy();
    // A broken proxy can no longer lead back to its source, which takes the ground from under both
    // undo and redo.
    if (proxy_)
        track(proxy_->signal_broken().connect([this] { reset_command_manager(); }));
}

void SimpleProxyableCommand::execute() {
    CHECK_OR_RETURN(proxy_ != nullptr);
    // The source is fetched anew for each run, because after a deletion and its undo the proxy may
    // hand out a different object from the one the command was built with. Subclasses should work
    // on the source passed to them and not store one.
    if (std::shared_ptr<DataSource> source = proxy_->get_source())
        execute_on_source(source);
}

void SimpleProxyableCommand::undo() {
    CHECK_OR_RETURN(proxy_ != nullptr);
    if (std::shared_ptr<DataSource> source = proxy_->get_source())
        undo_on_source(source);
}

// ---------------------------------------------------------------------------
// SinglePhotoTransformationCommand

SinglePhotoTransformationCommand::SinglePhotoTransformationCommand(const std::shared_ptr<Photo> &photo,
                                                                   const std::string &name,
                                                                   const std::string &explanation)
    : SingleDataSourceCommand(photo, name, explanation) {
    // The state is saved while the command is being built, so the command must be created before
    // the photo is changed; otherwise undo would bring back the edited state.
    CHECK_OR_RETURN(photo != nullptr);
    state_ = photo->save_transformation_state();
    if (state_)
        track(state_->signal_broken().connect([this] { reset_command_manager(); }));
}

void SinglePhotoTransformationCommand::undo() {
    auto photo = std::dynamic_pointer_cast<Photo>(get_source());
    CHECK_OR_RETURN(photo != nullptr);
    // Loads the whole saved state instead of reversing one edit, so subclasses need to supply only
    // the forward step.
    photo->load_transformation_state(state_);
}

// ---------------------------------------------------------------------------
// GenericPhotoTransformationCommand

GenericPhotoTransformationCommand::GenericPhotoTransformationCommand(const std::shared_ptr<Photo> &photo,
                                                                     const std::string &name,
                                                                     const std::string &explanation)
    : SingleDataSourceCommand(photo, name, explanation) {}

// Gives null when the source is not a photo; the callers check before using it.
std::shared_ptr<Photo> GenericPhotoTransformationCommand::get_photo() const {
    return std::dynamic_pointer_cast<Photo>(get_source());
}

// Used for the states before and after the edit alike. Once a saved state is broken it cannot be
// loaded again, so the history that depends on it is dropped.
void GenericPhotoTransformationCommand::watch_state(const std::shared_ptr<PhotoTransformationState> &state) {
    if (state)
        track(state->signal_broken().connect([this] { reset_command_manager(); }));
}

// Takes one snapshot on each side of the edit. undo() loads the first and redo() the second, so
// neither has to know which edit a subclass made in execute_on_photo().
void GenericPhotoTransformationCommand::execute() {
    std::shared_ptr<Photo> photo = get_photo();
    CHECK_OR_RETURN(photo != nullptr);
    before_state_ = photo->save_transformation_state();
    watch_state(before_state_);
    execute_on_photo(photo);
    after_state_ = photo->save_transformation_state();
    watch_state(after_state_);
}

void GenericPhotoTransformationCommand::undo() {
    std::shared_ptr<Photo> photo = get_photo();
    CHECK_OR_RETURN(photo != nullptr && before_state_ != nullptr);
    photo->load_transformation_state(before_state_);
}

// Loads the recorded result instead of running the edit again, so redo gives exactly the state
// that the first run reached. It needs an earlier execute(), which is what sets after_state_.
void GenericPhotoTransformationCommand::redo() {
    std::shared_ptr<Photo> photo = get_photo();
    CHECK_OR_RETURN(photo != nullptr && after_state_ != nullptr);
    photo->load_transformation_state(after_state_);
}

// The default refuses to merge. A subclass that allows it overrides either this test, as
// AdjustColorsCommand does, or the whole of compress(), as the revert and enhance commands do.
bool GenericPhotoTransformationCommand::can_compress(const std::shared_ptr<Command> &) {
    return false;
}

// Folds a newer command into this one, so that both are undone in a single step. If this command
// took the photo from state A to B and the newer one takes it from B to C, this command ends up
// with A and C: undo goes straight back to A and redo straight to C. It returns false, without
// running anything, when the two do not belong together.
bool GenericPhotoTransformationCommand::compress(const std::shared_ptr<Command> &command) {
    if (!can_compress(command))
        return false;
    auto newer = std::dynamic_pointer_cast<GenericPhotoTransformationCommand>(command);
    // can_compress() may look at the kind of command alone, so the photo is compared here. Merging
    // edits of two different photos would load one photo's state into the other.
    if (!newer || newer->get_source().get() != get_source().get())
        return false;
    // The newer command has to run first, because its after state does not exist until then. Its
    // own before state is not taken over, since this command already holds the older one.
    newer->execute();
    after_state_ = newer->after_state_;
    // This command now depends on the adopted state, so it has to watch that state itself instead
    // of relying on the newer command, which may go away.
    watch_state(after_state_);
    return true;
}

// ---------------------------------------------------------------------------
// MultipleDataSourceCommand

MultipleDataSourceCommand::MultipleDataSourceCommand(const DataViewList &views, const std::string &progress_text,
                                                     const std::string &undo_progress_text, const std::string &name,
                                                     const std::string &explanation)
    : PageCommand(name, explanation), progress_text_(progress_text), undo_progress_text_(undo_progress_text) {
    // Gathers the sources behind the views, in the order of the views, and notes which collections
    // they belong to. Subclass constructors run after this and read the result through
    // get_sources() to record the old values.
    for (const auto &view : views) {
        CHECK_OR_RETURN(view != nullptr);
        const std::shared_ptr<DataSource> &source = view->get_source();
        if (auto collection = std::dynamic_pointer_cast<SourceCollection>(source->get_membership())) {
            // Each collection is noted once, however many of the sources it holds. This matters
            // beyond the hooks: the same list drives the transactions, and a collection listed
            // twice would have its transaction begun twice. The weak pointers keep the command
            // from prolonging a collection's life.
            const bool known =
                std::any_of(hooked_collections_.begin(), hooked_collections_.end(),
                            [&](const std::weak_ptr<SourceCollection> &c) { return c.lock() == collection; });
            if (!known)
                hooked_collections_.push_back(collection);
        }
        source_list_.push_back(source);
        // Sources destroyed where their collection does not announce it (in its
        // trash can or offline bin) are gone all the same.
        track(source->signal_destroyed().connect([this] { reset_command_manager(); }));
    }
    // Hooked once the lists are complete, with one handler for each collection that searches the
    // whole source list.
    hook_collections();
}

MultipleDataSourceCommand::~MultipleDataSourceCommand() {
    unhook_collections();
}

// Cuts the old hooks before it makes new ones, so a repeated call does not leave two handlers on a
// collection. Collections that no longer exist are passed over.
void MultipleDataSourceCommand::hook_collections() {
    unhook_collections();
    for (const auto &weak : hooked_collections_) {
        std::shared_ptr<SourceCollection> collection = weak.lock();
        if (!collection)
            continue;
        hook_connections_.push_back(
            collection->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &source) {
                // The comparison is by identity, as the signal reports any item destroyed in the
                // collection. The handler returns straight after the reset and does not go on with
                // the loop, because the reset may have ended the list it runs over.
                for (const auto &own : source_list_) {
                    if (own.get() == source.get()) {
                        reset_command_manager();
                        return;
                    }
                }
            }));
    }
}

void MultipleDataSourceCommand::unhook_collections() {
    disconnect_all(hook_connections_);
}

// Only media collections have a transaction controller here, so sources in other collections run
// without one. commit_transaction() walks the same list, which keeps the begins and commits in
// pairs.
void MultipleDataSourceCommand::start_transaction() {
    for (const auto &weak : hooked_collections_)
        if (auto media = std::dynamic_pointer_cast<MediaSourceCollection>(weak.lock()))
            media->get_transaction_controller()->begin();
}

void MultipleDataSourceCommand::commit_transaction() {
    for (const auto &weak : hooked_collections_)
        if (auto media = std::dynamic_pointer_cast<MediaSourceCollection>(weak.lock()))
            media->get_transaction_controller()->commit();
}

// Runs the change over all sources inside one transaction per media collection and records which
// sources were reached. The record is emptied first, so that a repeated run does not add to an
// older one.
void MultipleDataSourceCommand::execute() {
    acted_upon_.clear();
    start_transaction();
    // The run works on a copy: a reset from inside it may end this command's lists.
    const DataSourceList sources = source_list_;
    // The record lets undo follow a cancelled run. If the user cancels after 12 of 200 sources,
    // acted_upon_ holds those 12, and undo() leaves the other 188 alone.
    execute_all(true, true, sources, &acted_upon_);
    commit_transaction();
}

// Reverses just the sources that the last run reached. With an empty record, before a first run or
// after an undo, there is nothing to do and no transaction is opened.
void MultipleDataSourceCommand::undo() {
    if (acted_upon_.empty())
        return;
    start_transaction();
    const DataSourceList sources = acted_upon_;
    // Undo cannot be cancelled: no cancellable is made and no second record is kept, so a
    // half-finished undo would leave nothing to tell which sources are still changed.
    execute_all(false, false, sources, nullptr);
    commit_transaction();
    acted_upon_.clear();
}

// The loop shared by execute() and undo(): it calls the subclass for one source at a time and
// keeps the progress dialog alive meanwhile. The completed list may be null when no record is
// wanted.
void MultipleDataSourceCommand::execute_all(bool execute, bool can_cancel, const DataSourceList &sources,
                                            DataSourceList *completed) {
    set_busy_cursor();

    const int total = static_cast<int>(sources.size());
    // Updates the dialog about fifty times over a long run and at least at every source in a short
    // one. With 500 sources the interval is 10, with 120 it is 2, and with 20 the division gives
    // 0, which max() lifts to 1 so that the remainder below does not divide by zero.
    const int interval = std::max(1, static_cast<int>(total / 50.0));
    const std::string &text = execute ? progress_text_ : undo_progress_text_;

    Glib::RefPtr<Gio::Cancellable> cancellable;
    std::shared_ptr<ProgressDialog> dialog;
    // Four sources or fewer run without a dialog, and then without any chance to cancel. From five
    // on the dialog appears, with a cancellable only for the forward run.
    if (total > 4) {
        if (can_cancel)
            cancellable = Gio::Cancellable::create();
        dialog = ProgressDialog::create(AppWindow::get_instance(), text, cancellable);
    }

    int count = 0;
    for (const auto &source : sources) {
        if (execute)
            execute_on_source(source);
        else
            undo_on_source(source);
        // Recorded before the cancel test, so the source just changed is included when the loop
        // stops right after it.
        if (completed != nullptr)
            completed->push_back(source);
        if (dialog) {
            count++;
            // Spinning the event loop lets the dialog redraw and lets a click on its cancel button
            // arrive. Other handlers can run in here too, among them those that reset the command
            // manager, which is why the callers pass a copy of their list.
            if (count % interval == 0) {
                dialog->set_fraction(count, total);
                spin_event_loop();
            }
            if (cancellable && cancellable->is_cancelled())
                break;
        }
    }

    if (dialog)
        dialog->close();
    set_normal_cursor();
}

// ---------------------------------------------------------------------------
// MultipleDataSourceAtOnceCommand

MultipleDataSourceAtOnceCommand::MultipleDataSourceAtOnceCommand(const DataSourceList &sources, const std::string &name,
                                                                 const std::string &explanation)
    : PageCommand(name, explanation) {
    // Keeps the source collections found so far, so that each is hooked once in the loop after
    // this one, even when many of the sources share it.
    std::vector<std::shared_ptr<SourceCollection>> hooked;
    for (const auto &source : sources) {
        CHECK_OR_RETURN(source != nullptr);
        // A source given twice is kept once; otherwise the change would be applied to it twice and
        // it would be watched twice.
        if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
            sources_.push_back(source);
            // Also when it goes from a trash can or offline bin, which the
            // collection does not announce.
            hook_connections_.push_back(source->signal_destroyed().connect([this] { reset_command_manager(); }));
        }
        if (auto collection = std::dynamic_pointer_cast<SourceCollection>(source->get_membership()))
            if (std::find(hooked.begin(), hooked.end(), collection) == hooked.end())
                hooked.push_back(collection);
    }
    for (const auto &collection : hooked) {
        // This signal reports a whole batch of destroyed objects. One match with a held source is
        // enough for the reset, and the handler returns at once because the command must not be
        // touched after that.
        hook_connections_.push_back(collection->signal_items_destroyed().connect([this](const DataObjectList &gone) {
            for (const auto &object : gone) {
                for (const auto &own : sources_) {
                    if (own.get() == object.get()) {
                        reset_command_manager();
                        return;
                    }
                }
            }
        }));
    }
}

MultipleDataSourceAtOnceCommand::~MultipleDataSourceAtOnceCommand() {
    disconnect_all(hook_connections_);
}

void MultipleDataSourceAtOnceCommand::execute() {
    run_at_once(true);
}

void MultipleDataSourceAtOnceCommand::undo() {
    run_at_once(false);
}

// Wraps one call for the whole list in a database transaction and a freeze of the media
// collections, so that many small changes are stored together and announced after the work.
// Subclasses implement execute_on_all() and undo_on_all() and need not handle either. There is no
// progress dialog and no cancelling here.
void MultipleDataSourceAtOnceCommand::run_at_once(bool execute) {
    set_busy_cursor();
    DatabaseTable::begin_transaction();
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (registry)
        registry->freeze_all();
    // Works on a copy, because a source destroyed during the run can reset the command manager and
    // with it end this command's own list.
    const DataSourceList sources = sources_;
    if (execute)
        execute_on_all(sources);
    else
        undo_on_all(sources);
    // The thaw comes before the commit, so anything that the released notifications write to the
    // database still falls within this transaction.
    if (registry)
        registry->thaw_all();
    // A failed commit is passed on to the application window for reporting instead of leaving the
    // command as an exception.
    try {
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    set_normal_cursor();
}

// ---------------------------------------------------------------------------
// MultiplePhotoTransformationCommand

MultiplePhotoTransformationCommand::MultiplePhotoTransformationCommand(const DataViewList &views,
                                                                       const std::string &progress_text,
                                                                       const std::string &undo_progress_text,
                                                                       const std::string &name,
                                                                       const std::string &explanation)
    : MultipleDataSourceCommand(views, progress_text, undo_progress_text, name, explanation) {
    // Saves the state of each photo before any of them is changed, since the base constructor has
    // gathered the sources but nothing has run yet. Sources that are not photos are left out.
    for (const auto &source : get_sources()) {
        auto photo = std::dynamic_pointer_cast<Photo>(source);
        if (!photo)
            continue;
        std::shared_ptr<PhotoTransformationState> state = photo->save_transformation_state();
        if (!state)
            continue;
        // One broken state is enough to reset the history, because the command is undone as a
        // whole.
        track(state->signal_broken().connect([this] { reset_command_manager(); }));
        // The raw pointer works as a key because the base class holds the sources for as long as
        // the command lives, so an address cannot pass to another object in the meantime.
        map_states_[source.get()] = state;
    }
}

// Loads the state saved by the constructor. A photo without an entry counts as a programming
// error, and g_error() ends the program.
void MultiplePhotoTransformationCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    CHECK_OR_RETURN(photo != nullptr);
    auto found = map_states_.find(source.get());
    if (found == map_states_.end())
        g_error("MultiplePhotoTransformationCommand: state != null");
    photo->load_transformation_state(found->second);
}

// ---------------------------------------------------------------------------
// MovePhotosCommand

std::shared_ptr<MovePhotosCommandRealMovePhotosCommand>
MovePhotosCommandRealMovePhotosCommand::create(const std::shared_ptr<Event> &new_event, const DataViewList &views,
                                               const std::string &progress_text, const std::string &undo_progress_text,
                                               const std::string &name, const std::string &explanation) {
    CHECK_OR_RETURN_VAL(new_event != nullptr, nullptr);
    return std::shared_ptr<MovePhotosCommandRealMovePhotosCommand>(new MovePhotosCommandRealMovePhotosCommand(
        new_event, views, progress_text, undo_progress_text, name, explanation));
}

MovePhotosCommandRealMovePhotosCommand::MovePhotosCommandRealMovePhotosCommand(
    const std::shared_ptr<Event> &new_event, const DataViewList &views, const std::string &progress_text,
    const std::string &undo_progress_text, const std::string &name, const std::string &explanation)
    : MultipleDataSourceCommand(views, progress_text, undo_progress_text, name, explanation) {
    // Records the former event of each item by proxy. Items that had no event get no entry, and
    // undo_on_source() takes a missing entry to mean just that.
    for (const auto &source : get_sources()) {
        auto media = std::dynamic_pointer_cast<MediaSource>(source);
        std::shared_ptr<Event> event = media ? media->get_event() : nullptr;
        if (!event)
            continue;
        std::shared_ptr<SourceProxy> proxy = event->get_proxy();
        track(proxy->signal_broken().connect([this] { reset_command_manager(); }));
        old_events_[source.get()] = proxy;
    }
    // The target is held by proxy too, so each run asks for the event as it is then. If this proxy
    // or one of the old events' proxies breaks, the move can no longer be undone or repeated.
    new_event_proxy_ = new_event->get_proxy();
    track(new_event_proxy_->signal_broken().connect([this] { reset_command_manager(); }));
}

// Opens the target event before the items are moved, so the user watches them arrive; the move
// itself is the ordinary run of the base class.
void MovePhotosCommandRealMovePhotosCommand::execute() {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_event(std::dynamic_pointer_cast<Event>(new_event_proxy_->get_source()));
    MultipleDataSourceCommand::execute();
}

void MovePhotosCommandRealMovePhotosCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    CHECK_OR_RETURN(media != nullptr);
    media->set_event(std::dynamic_pointer_cast<Event>(new_event_proxy_->get_source()));
}

void MovePhotosCommandRealMovePhotosCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    CHECK_OR_RETURN(media != nullptr);
    // For example, when one selected photo came from an event and another had none, undo puts the
    // first back into its event and sets the second to no event.
    auto found = old_events_.find(source.get());
    media->set_event(found != old_events_.end() ? std::dynamic_pointer_cast<Event>(found->second->get_source())
                                                : nullptr);
}

// The outer command gives the manager a name to show, while real_command does the work. Subclass
// constructors must set real_command, since prepare(), execute() and undo() each treat a missing
// one as a programming error.
MovePhotosCommand::MovePhotosCommand(const std::string &name, const std::string &explanation)
    : Command(name, explanation) {}

void MovePhotosCommand::prepare() {
    if (!real_command)
        g_error("MovePhotosCommand: real_command != null");
    // The working command is never executed through the manager itself: it
    // resets this command's manager when what its undo needs goes away.
    if (!real_command->get_command_manager())
        if (std::shared_ptr<CommandManager> manager = get_command_manager())
            real_command->internal_set_command_manager(manager);
    // Forwarded as well, so the inner command can return to the page on which it was built.
    real_command->prepare();
}

void MovePhotosCommand::execute() {
    if (!real_command)
        g_error("MovePhotosCommand: real_command != null");
    real_command->execute();
}

void MovePhotosCommand::undo() {
    if (!real_command)
        g_error("MovePhotosCommand: real_command != null");
    real_command->undo();
}

// ---------------------------------------------------------------------------
// Photo edits

std::shared_ptr<RotateSingleCommand> RotateSingleCommand::create(const std::shared_ptr<Photo> &photo, Rotation rotation,
                                                                 const std::string &name,
                                                                 const std::string &explanation) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<RotateSingleCommand>(new RotateSingleCommand(photo, rotation, name, explanation));
}

RotateSingleCommand::RotateSingleCommand(const std::shared_ptr<Photo> &photo, Rotation rotation,
                                         const std::string &name, const std::string &explanation)
    : SingleDataSourceCommand(photo, name, explanation), rotation_(rotation) {}

// Keeps no saved state: a rotation is undone by turning the photo the opposite way.
void RotateSingleCommand::execute() {
    if (auto photo = std::dynamic_pointer_cast<Photo>(get_source()))
        photo->rotate(rotation_);
}

void RotateSingleCommand::undo() {
    if (auto photo = std::dynamic_pointer_cast<Photo>(get_source()))
        photo->rotate(rotation::opposite(rotation_));
}

std::shared_ptr<RotateMultipleCommand> RotateMultipleCommand::create(const DataViewList &views, Rotation rotation,
                                                                     const std::string &name,
                                                                     const std::string &explanation,
                                                                     const std::string &progress_text,
                                                                     const std::string &undo_progress_text) {
    return std::shared_ptr<RotateMultipleCommand>(
        new RotateMultipleCommand(views, rotation, name, explanation, progress_text, undo_progress_text));
}

RotateMultipleCommand::RotateMultipleCommand(const DataViewList &views, Rotation rotation, const std::string &name,
                                             const std::string &explanation, const std::string &progress_text,
                                             const std::string &undo_progress_text)
    : MultipleDataSourceCommand(views, progress_text, undo_progress_text, name, explanation), rotation_(rotation) {}

// The same turn is applied to each photo relative to how it stands, so undo can use the opposite
// turn for all of them, without a record per photo.
void RotateMultipleCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    CHECK_OR_RETURN(photo != nullptr);
    photo->rotate(rotation_);
}

void RotateMultipleCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    CHECK_OR_RETURN(photo != nullptr);
    photo->rotate(rotation::opposite(rotation_));
}

namespace {
// Whether the newer command is of type T and acts on the very same photo.
template <class T>
bool same_kind_on_same_photo(const GenericPhotoTransformationCommand &self, const std::shared_ptr<Command> &command) {
    // The cast gives null for a command of another kind, which makes the answer false before the
    // sources are compared.
    auto newer = std::dynamic_pointer_cast<T>(command);
    return newer && newer->get_source().get() == self.get_source().get();
}
} // namespace

std::shared_ptr<RevertSingleCommand> RevertSingleCommand::create(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<RevertSingleCommand>(new RevertSingleCommand(photo));
}

RevertSingleCommand::RevertSingleCommand(const std::shared_ptr<Photo> &photo)
    : GenericPhotoTransformationCommand(photo, _("Revert to Original"), "") {}

void RevertSingleCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    photo->remove_all_transformations();
}

// Answers true without running the newer command. Reverting a photo that has just been reverted
// changes nothing, so this command's two states already describe the result.
bool RevertSingleCommand::compress(const std::shared_ptr<Command> &command) {
    return same_kind_on_same_photo<RevertSingleCommand>(*this, command);
}

std::shared_ptr<RevertMultipleCommand> RevertMultipleCommand::create(const DataViewList &views) {
    return std::shared_ptr<RevertMultipleCommand>(new RevertMultipleCommand(views));
}

RevertMultipleCommand::RevertMultipleCommand(const DataViewList &views)
    : MultiplePhotoTransformationCommand(views, _("Reverting"), _("Undoing Revert"), _("Revert to Original"), "") {}

// Only the forward step is needed here; undo loads the states that the
// MultiplePhotoTransformationCommand constructor saved.
void RevertMultipleCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    CHECK_OR_RETURN(photo != nullptr);
    photo->remove_all_transformations();
}

std::shared_ptr<EnhanceSingleCommand> EnhanceSingleCommand::create(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<EnhanceSingleCommand>(new EnhanceSingleCommand(photo));
}

EnhanceSingleCommand::EnhanceSingleCommand(const std::shared_ptr<Photo> &photo)
    : GenericPhotoTransformationCommand(photo, _("Enhance"), _("Automatically improve the photo's appearance")) {}

void EnhanceSingleCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    set_busy_cursor();
    photo->enhance();
    set_normal_cursor();
}

// A second enhancement of the same photo right after the first is absorbed without being run. The
// photo keeps the result of the first one, and a single undo takes it away.
bool EnhanceSingleCommand::compress(const std::shared_ptr<Command> &command) {
    return same_kind_on_same_photo<EnhanceSingleCommand>(*this, command);
}

std::shared_ptr<EnhanceMultipleCommand> EnhanceMultipleCommand::create(const DataViewList &views) {
    return std::shared_ptr<EnhanceMultipleCommand>(new EnhanceMultipleCommand(views));
}

EnhanceMultipleCommand::EnhanceMultipleCommand(const DataViewList &views)
    : MultiplePhotoTransformationCommand(views, _("Enhancing"), _("Undoing Enhance"), _("Enhance"),
                                         _("Automatically improve the photo's appearance")) {}

// Needs no cursor handling of its own, unlike the single-photo version, because execute_all()
// shows the busy cursor for the whole run.
void EnhanceMultipleCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    CHECK_OR_RETURN(photo != nullptr);
    photo->enhance();
}

std::shared_ptr<CropCommand> CropCommand::create(const std::shared_ptr<Photo> &photo, const Box &crop,
                                                 const std::string &name, const std::string &explanation) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<CropCommand>(new CropCommand(photo, crop, name, explanation));
}

CropCommand::CropCommand(const std::shared_ptr<Photo> &photo, const Box &crop, const std::string &name,
                         const std::string &explanation)
    : GenericPhotoTransformationCommand(photo, name, explanation), crop_(crop) {}

// The merge test is not overridden here, so two crops in a row stay two separate steps for undo.
void CropCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    photo->set_crop(crop_);
}

std::shared_ptr<AdjustColorsCommand>
AdjustColorsCommand::create(const std::shared_ptr<Photo> &photo,
                            const std::shared_ptr<PixelTransformationBundle> &transformations, const std::string &name,
                            const std::string &explanation) {
    // Both pointers are checked before the object is built, because the stored bundle is handed to
    // the photo later without another test.
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(transformations != nullptr, nullptr);
    return std::shared_ptr<AdjustColorsCommand>(new AdjustColorsCommand(photo, transformations, name, explanation));
}

AdjustColorsCommand::AdjustColorsCommand(const std::shared_ptr<Photo> &photo,
                                         const std::shared_ptr<PixelTransformationBundle> &transformations,
                                         const std::string &name, const std::string &explanation)
    : GenericPhotoTransformationCommand(photo, name, explanation), transformations_(transformations) {}

void AdjustColorsCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    set_busy_cursor();
    photo->set_color_adjustments(transformations_);
    set_normal_cursor();
}

// Looks only at the kind of command; compress() then makes sure that the photo is the same. A
// series of colour adjustments to one photo thereby becomes one step, whose undo returns to the
// colours before the first of them.
bool AdjustColorsCommand::can_compress(const std::shared_ptr<Command> &command) {
    return std::dynamic_pointer_cast<AdjustColorsCommand>(command) != nullptr;
}

std::shared_ptr<RedeyeCommand> RedeyeCommand::create(const std::shared_ptr<Photo> &photo,
                                                     const RedeyeInstance &redeye_instance, const std::string &name,
                                                     const std::string &explanation) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<RedeyeCommand>(new RedeyeCommand(photo, redeye_instance, name, explanation));
}

RedeyeCommand::RedeyeCommand(const std::shared_ptr<Photo> &photo, const RedeyeInstance &redeye_instance,
                             const std::string &name, const std::string &explanation)
    : GenericPhotoTransformationCommand(photo, name, explanation), redeye_instance_(redeye_instance) {}

// Adds to the corrections on the photo instead of replacing them. Undo loads the earlier state as
// a whole, so the added instance does not have to be found and taken out again.
void RedeyeCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    photo->add_redeye_instance(redeye_instance_);
}

// ---------------------------------------------------------------------------
// Media properties

std::shared_ptr<EditTitleCommand> EditTitleCommand::create(const std::shared_ptr<MediaSource> &source,
                                                           const std::string &new_title) {
    // The constructor reads the old title in its initializer list, before any check in its body
    // could run, so a null source has to be turned away here.
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    return std::shared_ptr<EditTitleCommand>(new EditTitleCommand(source, new_title));
}

// The old title is read here, before execute() overwrites it; a command built after the change
// would restore the new title.
EditTitleCommand::EditTitleCommand(const std::shared_ptr<MediaSource> &source, const std::string &new_title)
    : SingleDataSourceCommand(source, _("Edit Title"), ""), new_title_(new_title), old_title_(source->get_title()) {}

void EditTitleCommand::execute() {
    if (auto media = std::dynamic_pointer_cast<MediaSource>(get_source()))
        media->set_title(new_title_);
}

void EditTitleCommand::undo() {
    if (auto media = std::dynamic_pointer_cast<MediaSource>(get_source()))
        media->set_title(old_title_);
}

namespace {
// A vector of pointers to media does not convert to a vector of pointers to their base class, so
// the elements are converted one by one into a new list.
DataSourceList as_sources(const std::vector<std::shared_ptr<MediaSource>> &media) {
    return DataSourceList(media.begin(), media.end());
}
} // namespace

std::shared_ptr<EditMultipleTitlesCommand>
EditMultipleTitlesCommand::create(const std::vector<std::shared_ptr<MediaSource>> &sources,
                                  const std::string &new_title) {
    return std::shared_ptr<EditMultipleTitlesCommand>(new EditMultipleTitlesCommand(sources, new_title));
}

EditMultipleTitlesCommand::EditMultipleTitlesCommand(const std::vector<std::shared_ptr<MediaSource>> &sources,
                                                     const std::string &new_title)
    : MultipleDataSourceAtOnceCommand(as_sources(sources), _("Edit Title"), ""), new_title_(new_title) {
    // One old title is kept for each source, because the selected items may have had different
    // titles even though they all receive the same new one.
    for (const auto &media : sources)
        if (media)
            old_titles_[media.get()] = media->get_title();
}

void EditMultipleTitlesCommand::execute_on_all(const DataSourceList &sources) {
    for (const auto &source : sources)
        if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
            media->set_title(new_title_);
}

void EditMultipleTitlesCommand::undo_on_all(const DataSourceList &sources) {
    for (const auto &source : sources) {
        auto media = std::dynamic_pointer_cast<MediaSource>(source);
        auto found = old_titles_.find(source.get());
        // A source without a recorded title is left as it is and does not have its title cleared.
        if (media && found != old_titles_.end())
            media->set_title(found->second);
    }
}

std::shared_ptr<SetRatingSingleCommand> SetRatingSingleCommand::create(const std::shared_ptr<MediaSource> &source,
                                                                       Rating rating) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    return std::shared_ptr<SetRatingSingleCommand>(
        new SetRatingSingleCommand(source, Resources::rating_label(rating), rating, true, false));
}

// Makes a command that steps the rating. The rating passed on is a mere filler: with set_rating
// false, change_rating() does not look at it.
std::shared_ptr<SetRatingSingleCommand>
SetRatingSingleCommand::create_inc_dec(const std::shared_ptr<MediaSource> &source, bool incrementing) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    return std::shared_ptr<SetRatingSingleCommand>(new SetRatingSingleCommand(
        source, incrementing ? _("Increase Rating") : _("Decrease Rating"), Rating::UNRATED, false, incrementing));
}

// The current rating is read at construction in both modes, as undo needs it whether the rating is
// set or stepped.
SetRatingSingleCommand::SetRatingSingleCommand(const std::shared_ptr<MediaSource> &source, const std::string &name,
                                               Rating new_rating, bool set_rating, bool incrementing)
    : SingleDataSourceCommand(source, name, ""), last_rating_(source->get_rating()), new_rating_(new_rating),
      set_rating_(set_rating), incrementing_(incrementing) {}

namespace {
// Sets the rating, or steps it up or down.
void change_rating(MediaSource &media, bool set_rating, Rating new_rating, bool incrementing) {
    // With set_rating true the incrementing flag plays no part; with it false the flag alone picks
    // the direction and new_rating is ignored.
    if (set_rating)
        media.set_rating(new_rating);
    else if (incrementing)
        media.increase_rating();
    else
        media.decrease_rating();
}
} // namespace

void SetRatingSingleCommand::execute() {
    auto media = std::dynamic_pointer_cast<MediaSource>(get_source());
    CHECK_OR_RETURN(media != nullptr);
    change_rating(*media, set_rating_, new_rating_, incrementing_);
}

// Puts back the recorded rating instead of stepping the other way, so undo is also right when the
// step left the rating unchanged.
void SetRatingSingleCommand::undo() {
    if (auto media = std::dynamic_pointer_cast<MediaSource>(get_source()))
        media->set_rating(last_rating_);
}

std::shared_ptr<SetRatingCommand> SetRatingCommand::create(const DataViewList &views, Rating rating) {
    return std::shared_ptr<SetRatingCommand>(
        new SetRatingCommand(views, Resources::rating_progress(rating), _("Restoring previous rating"),
                             Resources::rating_label(rating), rating, true, false));
}

std::shared_ptr<SetRatingCommand> SetRatingCommand::create_inc_dec(const DataViewList &views, bool incrementing) {
    // The two progress texts are swapped for undo: while an increase is being undone, the dialog
    // speaks of decreasing ratings.
    const std::string increasing = _("Increasing ratings");
    const std::string decreasing = _("Decreasing ratings");
    return std::shared_ptr<SetRatingCommand>(new SetRatingCommand(
        views, incrementing ? increasing : decreasing, incrementing ? decreasing : increasing,
        incrementing ? _("Increase Rating") : _("Decrease Rating"), Rating::UNRATED, false, incrementing));
}

SetRatingCommand::SetRatingCommand(const DataViewList &views, const std::string &progress_text,
                                   const std::string &undo_progress_text, const std::string &name, Rating new_rating,
                                   bool set_rating, bool incrementing)
    : MultipleDataSourceCommand(views, progress_text, undo_progress_text, name, ""), new_rating_(new_rating),
      set_rating_(set_rating), incrementing_(incrementing) {
    save_source_states();
}

// Ratings are recorded per source, since a selection may be mixed. For example, items rated 1 and
// 4 that are both set to 5 return to 1 and 4.
void SetRatingCommand::save_source_states() {
    for (const auto &source : get_sources())
        if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
            last_rating_map_[source.get()] = media->get_rating();
}

void SetRatingCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    CHECK_OR_RETURN(media != nullptr);
    change_rating(*media, set_rating_, new_rating_, incrementing_);
}

void SetRatingCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    auto found = last_rating_map_.find(source.get());
    // Both conditions are needed before the iterator is read: the source must be a media item and
    // must have been recorded at construction.
    CHECK_OR_RETURN(media != nullptr && found != last_rating_map_.end());
    media->set_rating(found->second);
}

std::shared_ptr<FlagUnflagCommand> FlagUnflagCommand::create(const DataSourceList &sources, bool flag) {
    return std::shared_ptr<FlagUnflagCommand>(new FlagUnflagCommand(sources, flag));
}

FlagUnflagCommand::FlagUnflagCommand(const DataSourceList &sources, bool flag)
    : MultipleDataSourceAtOnceCommand(sources, flag ? _("Add to Favorites") : _("Remove from Favorites"),
                                      flag ? _("Add the selected photos to Favorites")
                                           : _("Remove the selected photos from Favorites")),
      flag_(flag) {}

// Sources that cannot be flagged are passed over in silence, so a mixed selection does not stop
// the run.
void FlagUnflagCommand::flag_unflag(const std::shared_ptr<DataSource> &source, bool flag) {
    auto *flaggable = dynamic_cast<Flaggable *>(source.get());
    if (flaggable == nullptr)
        return;
    if (flag)
        flaggable->mark_flagged();
    else
        flaggable->mark_unflagged();
}

void FlagUnflagCommand::execute_on_all(const DataSourceList &sources) {
    for (const auto &source : sources)
        flag_unflag(source, flag_);
}

void FlagUnflagCommand::undo_on_all(const DataSourceList &sources) {
    for (const auto &source : sources)
        flag_unflag(source, !flag_);
}

std::shared_ptr<TrashUntrashPhotosCommand>
TrashUntrashPhotosCommand::create(const std::vector<std::shared_ptr<MediaSource>> &sources, bool to_trash) {
    return std::shared_ptr<TrashUntrashPhotosCommand>(new TrashUntrashPhotosCommand(sources, to_trash));
}

TrashUntrashPhotosCommand::TrashUntrashPhotosCommand(const std::vector<std::shared_ptr<MediaSource>> &sources,
                                                     bool to_trash)
    : PageCommand(to_trash ? _("Move Photos to Trash") : _("Restore Photos from Trash"),
                  to_trash ? _("Move the photos to the Orvantello trash")
                           : _("Restore the photos back to the Orvantello library")),
      sources_(sources), to_trash_(to_trash) {
    // Unlike the multi-source bases, this command survives the loss of single sources, so its
    // handlers go through on_source_destroyed() and do not reset the manager directly.
    auto on_destroyed = [this](const std::shared_ptr<DataSource> &source) { on_source_destroyed(source.get()); };
    if (library_photo_global)
        hook_connections_.push_back(library_photo_global->signal_item_destroyed().connect(on_destroyed));
    if (video_global)
        hook_connections_.push_back(video_global->signal_item_destroyed().connect(on_destroyed));
    // Trashed media are destroyed in the trash can, which the collections do not
    // announce: each source's own signal tells.
    for (const auto &media : sources_) {
        if (!media)
            continue;
        // Captures the raw pointer on purpose: a shared pointer held by a handler on the source's
        // own signal would keep that source alive. The address is only compared, not followed.
        DataSource *raw = media.get();
        hook_connections_.push_back(media->signal_destroyed().connect([this, raw] { on_source_destroyed(raw); }));
    }
}

TrashUntrashPhotosCommand::~TrashUntrashPhotosCommand() {
    disconnect_all(hook_connections_);
}

// Drops one destroyed item, so that the remaining ones can still be undone, and resets the manager
// when the last has gone. The collection signal and the source's own signal may both report the
// same item; the second report finds nothing and returns.
void TrashUntrashPhotosCommand::on_source_destroyed(const DataSource *source) {
    auto found = std::find_if(sources_.begin(), sources_.end(),
                              [&](const std::shared_ptr<MediaSource> &own) { return own.get() == source; });
    if (found == sources_.end())
        return;
    sources_.erase(found);
    if (sources_.empty())
        reset_command_manager();
}

// Returns null for fewer than six items, and run() then goes without a dialog.
std::shared_ptr<ProgressDialog> TrashUntrashPhotosCommand::get_progress_dialog(bool trashing) {
    const int count = static_cast<int>(sources_.size());
    if (count < 6)
        return nullptr;
    std::shared_ptr<ProgressDialog> dialog = ProgressDialog::create(
        AppWindow::get_instance(), trashing ? _("Moving Photos to Trash") : _("Restoring Photos From Trash"));
    // Redraws less often the more items there are: every 2nd item for 6 to 9 items, about five
    // times in all for 10 to 54, so every 6th of 30, and every 10th item above 54.
    dialog->update_display_every(count > 54 ? 10 : count >= 10 ? count / 5 : 2);
    return dialog;
}

void TrashUntrashPhotosCommand::execute() {
    run(to_trash_);
}

void TrashUntrashPhotosCommand::undo() {
    run(!to_trash_);
}

// Moves the items in the direction given, which lets execute() and undo() share one body. The
// direction says what this run does and may be the opposite of to_trash_, so the dialog text
// follows it as well.
void TrashUntrashPhotosCommand::run(bool trashing) {
    std::shared_ptr<ProgressDialog> dialog = get_progress_dialog(trashing);
    // A copy: a destroyed source leaves sources_ while the run goes on.
    const std::vector<std::shared_ptr<MediaSource>> sources = sources_;
    const uint64_t total = sources.size();
    std::shared_ptr<TransactionController> photo_controller =
        library_photo_global ? library_photo_global->get_transaction_controller() : nullptr;
    std::shared_ptr<TransactionController> video_controller =
        video_global ? video_global->get_transaction_controller() : nullptr;
    // The commit of a row per medium can take the log past its checkpoint size:
    // copying it into the catalogue file, and waiting for the disk, is left to a
    // thread of its own instead of lengthening this turn of the main loop.
    const std::shared_ptr<void> background_checkpoints = DatabaseTable::checkpoint_in_background();
    // A selection can mix photos and videos, whose collections have separate controllers. Both
    // transactions are therefore open during the loop, and each begin has its commit below.
    if (photo_controller)
        photo_controller->begin();
    if (video_controller)
        video_controller->begin();
    uint64_t count = 0;
    for (const auto &source : sources) {
        if (trashing)
            source->trash();
        else
            source->untrash();
        // The count is raised after the item has been moved, so the dialog shows finished items.
        if (dialog)
            dialog->monitor(++count, total);
    }
    if (photo_controller)
        photo_controller->commit();
    if (video_controller)
        video_controller->commit();
    // Closed after the commits, so the dialog stays up while the transactions end.
    if (dialog)
        dialog->close();
}

std::shared_ptr<DuplicateMultiplePhotosCommand> DuplicateMultiplePhotosCommand::create(const DataViewList &views) {
    auto command = std::shared_ptr<DuplicateMultiplePhotosCommand>(new DuplicateMultiplePhotosCommand(views));
    return command;
}

DuplicateMultiplePhotosCommand::DuplicateMultiplePhotosCommand(const DataViewList &views)
    : MultipleDataSourceCommand(views, _("Duplicating photos"), _("Removing duplicated photos"), _("Duplicate"),
                                _("Make a duplicate of the photo")) {
    watch_duplicates();
}

DuplicateMultiplePhotosCommand::~DuplicateMultiplePhotosCommand() {
    photo_destroyed_.disconnect();
}

// Watches for the copies being destroyed by something other than this command's undo. Cutting the
// old connection first keeps a repeated call from leaving two handlers.
void DuplicateMultiplePhotosCommand::watch_duplicates() {
    photo_destroyed_.disconnect();
    if (!library_photo_global)
        return;
    photo_destroyed_ =
        library_photo_global->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &source) {
            for (const auto &entry : dupes_) {
                // The base class watches the originals; here it is the copies in dupes_ that
                // count, because undo must be able to find and remove them.
                if (entry.second.get() == source.get()) {
                    reset_command_manager();
                    return;
                }
            }
        });
}

// Starts with an empty map and a zero count, since running the command again makes new copies that
// have nothing to do with the earlier ones.
void DuplicateMultiplePhotosCommand::execute() {
    dupes_.clear();
    failed_ = 0;
    MultipleDataSourceCommand::execute();
    // Failures are counted during the run and reported once at the end, so a long selection with
    // several unreadable files brings up one message instead of many.
    if (failed_ > 0) {
        // The singular text has no place for a number, so the count passed to printf_text() is
        // used by the plural text only.
        AppWindow::error_message(
            printf_text(g_dngettext(GETTEXT_PACKAGE, "Unable to duplicate one photo due to a file error",
                                    "Unable to duplicate %d photos due to file errors", failed_),
                        failed_));
    }
}

void DuplicateMultiplePhotosCommand::undo() {
    // Undo destroys the copies itself. With the handler still connected, the first removal would
    // be taken for a loss from outside and would reset the command manager in the middle of the
    // undo. Watching resumes once the map is empty.
    photo_destroyed_.disconnect();
    MultipleDataSourceCommand::undo();
    dupes_.clear();
    failed_ = 0;
    watch_duplicates();
}

void DuplicateMultiplePhotosCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source);
    CHECK_OR_RETURN(photo != nullptr);
    // A thrown error and an empty result both count as a failure, and the run goes on with the
    // next photo. Neither puts an entry into dupes_.
    try {
        std::shared_ptr<LibraryPhoto> duplicate = photo->duplicate();
        if (duplicate)
            dupes_[source.get()] = duplicate;
        else
            failed_++;
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to duplicate file %s: %s", photo->get_master_filepath().c_str(), err.what().c_str());
        failed_++;
    }
}

void DuplicateMultiplePhotosCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    // The base class also passes in sources whose copying failed, as these were reached by the run
    // too. They have no entry here, and nothing is removed for them.
    auto found = dupes_.find(source.get());
    CHECK_OR_RETURN(found != dupes_.end());
    std::shared_ptr<LibraryPhoto> duplicate = found->second;
    CHECK_OR_RETURN(library_photo_global != nullptr);
    // Its file may have gone missing or it may have been trashed since: it is
    // destroyed from the collection, the offline bin or the trash, wherever it is.
    library_photo_global->remove_from_app({duplicate}, true);
}

// ---------------------------------------------------------------------------
// Dates and times

namespace {

// Sets the item's exposure time, into the photo file too when asked; false when
// the file could not be written (the catalogue then keeps the old time).
bool set_item_time(const std::shared_ptr<DataSource> &item, int64_t time, bool modify_file) {
    auto *dateable = dynamic_cast<Dateable *>(item.get());
    CHECK_OR_RETURN_VAL(dateable != nullptr, false);
    auto photo = std::dynamic_pointer_cast<Photo>(item);
    // Writing into the file applies to photos only. Other dateable items, such as videos, take the
    // catalogue path below even when modify_file is true.
    if (modify_file && photo) {
        try {
            photo->set_exposure_time_persistent(time);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to write the exposure time into %s: %s", photo->to_string().c_str(),
                        err.what().c_str());
            return false;
        }
        return true;
    }
    dateable->set_exposure_time(time);
    return true;
}

// Gives 0 for something that has no exposure time to ask for. In the batch command a time of 0
// also means that there is nothing to shift from.
int64_t exposure_time_of(const std::shared_ptr<DataSource> &item) {
    auto *dateable = dynamic_cast<Dateable *>(item.get());
    CHECK_OR_RETURN_VAL(dateable != nullptr, 0);
    return dateable->get_exposure_time();
}

// Watches item-destroyed of the photo and video collections; the check tells
// whether the destroyed source is one the command depends on.
void watch_media_destroyed(const std::function<void(sigc::connection)> &track,
                           const std::function<void(const DataSource *)> &on_destroyed) {
    // The connections are handed to the caller's track function, because this helper belongs to no
    // command and could not cut them later. The handler passes on a raw pointer meant for
    // comparing.
    auto handler = [on_destroyed](const std::shared_ptr<DataSource> &source) { on_destroyed(source.get()); };
    if (library_photo_global)
        track(library_photo_global->signal_item_destroyed().connect(handler));
    if (video_global)
        track(video_global->signal_item_destroyed().connect(handler));
}

bool holds_source(const std::vector<std::shared_ptr<MediaSource>> &sources, const DataSource *source) {
    return std::any_of(sources.begin(), sources.end(), [source](const auto &s) { return s.get() == source; });
}

} // namespace

std::shared_ptr<AdjustDateTimePhotoCommand>
AdjustDateTimePhotoCommand::create(const std::shared_ptr<MediaSource> &dateable, int64_t time_shift,
                                   bool modify_original) {
    // An item that is not dateable is refused here, as exposure_time_of() would otherwise give 0
    // and the shift would start from there.
    CHECK_OR_RETURN_VAL(dynamic_cast<Dateable *>(dateable.get()) != nullptr, nullptr);
    return std::shared_ptr<AdjustDateTimePhotoCommand>(
        new AdjustDateTimePhotoCommand(dateable, time_shift, modify_original));
}

AdjustDateTimePhotoCommand::AdjustDateTimePhotoCommand(const std::shared_ptr<MediaSource> &dateable, int64_t time_shift,
                                                       bool modify_original)
    : SingleDataSourceCommand(dateable, _("Adjust Date and Time"), ""), dateable_(dateable), time_shift_(time_shift),
      modify_original_(modify_original) {}

// Writes the time and tells the user when the file could not be changed. The result decides
// whether the caller may flip shifted_.
bool AdjustDateTimePhotoCommand::set_time(int64_t time) {
    if (set_item_time(dateable_, time, modify_original_))
        return true;
    AppWindow::error_message(_("Original photo could not be adjusted."));
    return false;
}

// shifted_ follows whether the shift really took effect. With a time of 1000 and a shift of 3600,
// a successful run stores 4600 and undo returns to 1000. If the write fails, the flag stays false,
// and undo does not subtract a shift that was never applied.
void AdjustDateTimePhotoCommand::execute() {
    if (shifted_)
        return;
    if (set_time(exposure_time_of(dateable_) + time_shift_))
        shifted_ = true;
}

void AdjustDateTimePhotoCommand::undo() {
    if (!shifted_)
        return;
    // Computes from the current time, not from a stored one. When this write fails, shifted_ stays
    // true, so a following execute() does not add the shift a second time.
    if (set_time(exposure_time_of(dateable_) - time_shift_))
        shifted_ = false;
}

std::shared_ptr<AdjustDateTimePhotosCommand> AdjustDateTimePhotosCommand::create(const DataViewList &views,
                                                                                 int64_t time_shift,
                                                                                 bool keep_relativity,
                                                                                 bool modify_originals) {
    return std::shared_ptr<AdjustDateTimePhotosCommand>(
        new AdjustDateTimePhotosCommand(views, time_shift, keep_relativity, modify_originals));
}

AdjustDateTimePhotosCommand::AdjustDateTimePhotosCommand(const DataViewList &views, int64_t time_shift,
                                                         bool keep_relativity, bool modify_originals)
    : MultipleDataSourceCommand(views, _("Adjusting Date and Time"), _("Undoing Date and Time Adjustment"),
                                _("Adjust Date and Time"), ""),
      time_shift_(time_shift), keep_relativity_(keep_relativity), modify_originals_(modify_originals) {
    // The first item serves as the reference: its shifted time becomes the common time for items
    // that are not shifted on their own. With no first view new_time_ stays unset, and such items
    // are then left alone.
    if (!views.empty() && views.front())
        new_time_ = exposure_time_of(views.front()->get_source()) + time_shift_;
}

// Collects the failures instead of showing a message for each; execute() and undo() present the
// list in a single dialog when the run is over.
bool AdjustDateTimePhotosCommand::set_time(const std::shared_ptr<DataSource> &item, int64_t time) {
    if (set_item_time(item, time, modify_originals_))
        return true;
    error_list_.push_back(item);
    return false;
}

void AdjustDateTimePhotosCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    // An item still marked as changed, because its last undo failed, keeps its new time and is not
    // shifted again.
    if (changed_.count(source.get()) > 0)
        return;
    const int64_t time = exposure_time_of(source);
    // With a shift of 3600 and a first item at 1000, the common time is 4600. An item at 2000
    // becomes 5600 when relative distances are kept and 4600 when they are not. An item with time
    // 0 has nothing to be relative to and gets 4600 in both cases.
    if (keep_relativity_ && time != 0) {
        if (set_time(source, time + time_shift_))
            changed_.insert(source.get());
        return;
    }
    if (!new_time_)
        return;
    if (set_time(source, *new_time_)) {
        // The old time is recorded only on this path. A common time wipes out the distance to the
        // old one, whereas a plain shift can be undone by subtraction.
        prev_times_[source.get()] = time;
        changed_.insert(source.get());
    }
}

void AdjustDateTimePhotosCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    // Skips items whose time could not be written, so undo does not move times that were never
    // changed.
    if (changed_.count(source.get()) == 0)
        return;
    auto recorded = prev_times_.find(source.get());
    // An entry in prev_times_ shows that the item was given the common time and must get its
    // recorded time back. Without one it was shifted, and the shift is taken off below.
    if (recorded != prev_times_.end()) {
        // Both records are erased only after a successful write; after a failed one the item still
        // counts as changed.
        if (set_time(source, recorded->second)) {
            prev_times_.erase(recorded);
            changed_.erase(source.get());
        }
        return;
    }
    if (set_time(source, exposure_time_of(source) - time_shift_))
        changed_.erase(source.get());
}

// The list is emptied before the run, filled by set_time() during it and shown after it, so the
// dialog names the failures of this run alone.
void AdjustDateTimePhotosCommand::execute() {
    error_list_.clear();
    MultipleDataSourceCommand::execute();
    if (!error_list_.empty()) {
        multiple_object_error_dialog(error_list_,
                                     g_dngettext(GETTEXT_PACKAGE, "One original photo could not be adjusted.",
                                                 "The following original photos could not be adjusted.",
                                                 error_list_.size()),
                                     _("Time Adjustment Error"));
    }
}

void AdjustDateTimePhotosCommand::undo() {
    // Emptied again here, or failures from the forward run would be reported as failures of the
    // undo.
    error_list_.clear();
    MultipleDataSourceCommand::undo();
    if (!error_list_.empty()) {
        multiple_object_error_dialog(
            error_list_,
            g_dngettext(GETTEXT_PACKAGE, "Time adjustments could not be undone on the following photo file.",
                        "Time adjustments could not be undone on the following photo files.", error_list_.size()),
            _("Time Adjustment Error"));
    }
}

std::shared_ptr<SetPhotoDatesCommand>
SetPhotoDatesCommand::create(const std::vector<std::shared_ptr<LibraryPhoto>> &photos,
                             const std::vector<int64_t> &times) {
    return std::shared_ptr<SetPhotoDatesCommand>(new SetPhotoDatesCommand(photos, times));
}

SetPhotoDatesCommand::SetPhotoDatesCommand(const std::vector<std::shared_ptr<LibraryPhoto>> &photos,
                                           const std::vector<int64_t> &times)
    : PageCommand(_("Set Photo Date"), ""), photos_(photos), times_(times) {
    // Photos and times are matched by index, so execute() would read past the end of times_ if
    // that list were shorter.
    ORV_ASSERT_TEXT(photos.size() == times.size(), "photos.length == times.length");
    for (const auto &photo : photos_) {
        CHECK_OR_RETURN(photo != nullptr);
        prev_times_[photo.get()] = photo->get_exposure_time();
        // Remembers which photos belonged to no event at the start. Only these may be given an
        // event by execute() or lose one in undo(); photos that already had an event keep it.
        if (!photo->get_event_id().is_valid())
            had_no_event_.insert(photo.get());
    }
}

// Sets all the times first and then builds events for the photos that lacked one, so the grouping
// sees the new dates of the whole set together.
void SetPhotoDatesCommand::execute() {
    MediaSourceList unassigned;
    for (size_t i = 0; i < photos_.size(); i++) {
        const auto &photo = photos_[i];
        photo->set_exposure_time(times_[i]);
        // Three conditions must hold: the new time is a real one and not 0, the photo had no event
        // when the command was built, and it still has none now, since setting the time or another
        // action may have given it one.
        if (times_[i] != 0 && had_no_event_.count(photo.get()) > 0 && !photo->get_event_id().is_valid())
            unassigned.push_back(photo);
    }
    if (!unassigned.empty())
        Event::generate_events_for_unassigned(unassigned);
}

// Takes the photos out of the events they have gained before the old times come back, so they
// leave with the dates under which they were grouped.
void SetPhotoDatesCommand::undo() {
    for (const auto &photo : photos_) {
        if (had_no_event_.count(photo.get()) > 0 && photo->get_event_id().is_valid())
            photo->set_event(nullptr);
    }
    for (const auto &photo : photos_)
        photo->set_exposure_time(prev_times_[photo.get()]);
}

// ---------------------------------------------------------------------------
// Events

std::shared_ptr<RenameEventCommand> RenameEventCommand::create(const std::shared_ptr<Event> &event,
                                                               const std::string &new_name) {
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    return std::shared_ptr<RenameEventCommand>(new RenameEventCommand(event, new_name));
}

// Both names are fixed at construction. The event itself is held through the proxy of the base
// class, so the rename still reaches it if the object has been rebuilt.
RenameEventCommand::RenameEventCommand(const std::shared_ptr<Event> &event, const std::string &new_name)
    : SimpleProxyableCommand(event, _("Rename Event"), ""), new_name_(new_name), old_name_(event->get_raw_name()) {}

void RenameEventCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto event = std::dynamic_pointer_cast<Event>(source);
    CHECK_OR_RETURN(event != nullptr);
    event->rename(new_name_);
}

void RenameEventCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto event = std::dynamic_pointer_cast<Event>(source);
    CHECK_OR_RETURN(event != nullptr);
    event->rename(old_name_);
}

std::shared_ptr<SetKeyPhotoCommand> SetKeyPhotoCommand::create(const std::shared_ptr<Event> &event,
                                                               const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(media != nullptr, nullptr);
    return std::shared_ptr<SetKeyPhotoCommand>(new SetKeyPhotoCommand(event, media));
}

// Reads the event's present primary source before it is replaced; that is the one undo() sets
// again.
SetKeyPhotoCommand::SetKeyPhotoCommand(const std::shared_ptr<Event> &event, const std::shared_ptr<MediaSource> &media)
    : SingleDataSourceCommand(event, _("Make Key Photo for Event"), ""), new_primary_source_(media),
      old_primary_source_(event->get_primary_source()) {}

void SetKeyPhotoCommand::execute() {
    if (auto event = std::dynamic_pointer_cast<Event>(get_source()))
        event->set_primary_source(new_primary_source_);
}

void SetKeyPhotoCommand::undo() {
    if (auto event = std::dynamic_pointer_cast<Event>(get_source()))
        event->set_primary_source(old_primary_source_);
}

std::shared_ptr<NewEventCommand> NewEventCommand::create(const DataViewList &views) {
    return std::shared_ptr<NewEventCommand>(new NewEventCommand(views));
}

// Creates the event already while the command is being built; running the command then only moves
// the items into it. The first selected item becomes the key source, so the selection must not be
// empty and must start with a media item.
NewEventCommand::NewEventCommand(const DataViewList &views) : MovePhotosCommand(_("New Event"), "") {
    std::shared_ptr<MediaSource> key_source;
    if (!views.empty() && views.front())
        key_source = std::dynamic_pointer_cast<MediaSource>(views.front()->get_source());
    ORV_ASSERT_TEXT(key_source != nullptr, "key_source != null");
    std::shared_ptr<Event> event = Event::create_empty_event(key_source);
    real_command = MovePhotosCommandRealMovePhotosCommand::create(event, views, _("Creating New Event"),
                                                                  _("Removing Event"), _("New Event"), "");
}

std::shared_ptr<SetEventCommand> SetEventCommand::create(const DataViewList &views,
                                                         const std::shared_ptr<Event> &event) {
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    return std::shared_ptr<SetEventCommand>(new SetEventCommand(views, event));
}

SetEventCommand::SetEventCommand(const DataViewList &views, const std::shared_ptr<Event> &event)
    : MovePhotosCommand(_("Move Photos"), _("Move photos to an event")) {
    // The event exists already, so all that differs from the new-event command is the texts and
    // where the target comes from.
    real_command = MovePhotosCommandRealMovePhotosCommand::create(
        event, views, _("Moving Photos to New Event"), _("Setting Photos to Previous Event"), _("Move Photos"), "");
}

std::shared_ptr<MergeEventsCommand> MergeEventsCommand::create(const DataViewList &views) {
    return std::shared_ptr<MergeEventsCommand>(new MergeEventsCommand(views));
}

MergeEventsCommand::MergeEventsCommand(const DataViewList &views) : MovePhotosCommand(_("Merge"), "") {
    std::shared_ptr<Event> master_event;
    std::vector<std::shared_ptr<Event>> events;
    for (const auto &view : views) {
        auto event = view ? std::dynamic_pointer_cast<Event>(view->get_source()) : nullptr;
        if (!event)
            continue;
        events.push_back(event);
        // The first event is the target unless it has no name and a later one has. With an unnamed
        // A followed by B and C, both named, B is chosen and C does not displace it; if A is
        // named, A stays. This keeps a name given by the user from being lost in the merge.
        if (!master_event || (!master_event->has_name() && event->has_name()))
            master_event = event;
    }
    DataViewList media_thumbs;
    // The working command takes views, so each media item is wrapped in one made for the purpose.
    // The items of the target event are included; their recorded old event is the target itself,
    // and undo leaves them there.
    for (const auto &event : events)
        for (const auto &media : event->get_media())
            media_thumbs.push_back(ThumbnailView::create(media));
    ORV_ASSERT_TEXT(master_event != nullptr, "master_event != null");
    // Events without any media leave nothing to move, so callers must not offer such a selection
    // for merging.
    ORV_ASSERT_TEXT(!media_thumbs.empty(), "media_thumbs.size > 0");
    real_command = MovePhotosCommandRealMovePhotosCommand::create(master_event, media_thumbs, _("Merging"),
                                                                  _("Unmerging"), _("Merge"), "");
}

// ---------------------------------------------------------------------------
// Tags

std::shared_ptr<AddTagsCommand> AddTagsCommand::create(const std::vector<std::string> &names,
                                                       const std::vector<std::shared_ptr<MediaSource>> &sources) {
    return std::shared_ptr<AddTagsCommand>(new AddTagsCommand(names, sources));
}

AddTagsCommand::AddTagsCommand(const std::vector<std::string> &names,
                               const std::vector<std::shared_ptr<MediaSource>> &sources)
    : PageCommand(Resources::add_tags_label(names), "") {
    // Works out for each name which sources still lack the tag, and keeps only those. If two of
    // five photos already carry it, the list holds three, and undo takes the tag from these three
    // alone.
    for (const std::string &name : names) {
        std::shared_ptr<Tag> tag = Tag::for_name(name);
        if (!tag)
            continue;
        std::vector<std::shared_ptr<MediaSource>> list;
        for (const auto &source : sources)
            if (source && !tag->contains(source))
                list.push_back(source);
        // A tag that all the sources already carry is left out, so it is neither touched nor
        // watched.
        if (list.empty())
            continue;
        std::shared_ptr<SourceProxy> proxy = tag->get_proxy();
        track(proxy->signal_broken().connect([this] { reset_command_manager(); }));
        map_.emplace_back(proxy, std::move(list));
    }
    // The lists in map_ hold the media directly, without proxies, so the loss of one listed item
    // resets the manager. Items that were dropped from the lists above do not matter here.
    watch_media_destroyed([this](sigc::connection c) { track(c); },
                          [this](const DataSource *source) {
                              for (const auto &entry : map_) {
                                  if (holds_source(entry.second, source)) {
                                      reset_command_manager();
                                      return;
                                  }
                              }
                          });
}

void AddTagsCommand::execute() {
    for (const auto &entry : map_)
        if (auto tag = std::dynamic_pointer_cast<Tag>(entry.first->get_source()))
            tag->attach_many(entry.second);
}

void AddTagsCommand::undo() {
    for (const auto &entry : map_)
        if (auto tag = std::dynamic_pointer_cast<Tag>(entry.first->get_source()))
            tag->detach_many(entry.second);
}

std::shared_ptr<RenameTagCommand> RenameTagCommand::create(const std::shared_ptr<Tag> &tag,
                                                           const std::string &new_name) {
    CHECK_OR_RETURN_VAL(tag != nullptr, nullptr);
    return std::shared_ptr<RenameTagCommand>(new RenameTagCommand(tag, new_name));
}

// The label and the tooltip are made from the tag's name at construction, so they go on naming the
// old tag after the rename.
RenameTagCommand::RenameTagCommand(const std::shared_ptr<Tag> &tag, const std::string &new_name)
    : SimpleProxyableCommand(tag, Resources::rename_tag_label(tag->get_name(), new_name),
                             Resources::rename_tag_tooltip(tag->get_name())),
      old_name_(tag->get_name()), new_name_(new_name) {}

void RenameTagCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto tag = std::dynamic_pointer_cast<Tag>(source);
    CHECK_OR_RETURN(tag != nullptr);
    // The outcome is kept for undo_on_source(): a name that is taken is reported to the user and
    // leaves the tag unchanged.
    renamed_ = tag->rename(new_name_);
    if (!renamed_)
        AppWindow::error_message(Resources::rename_tag_exists_message(new_name_));
}

void RenameTagCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    auto tag = std::dynamic_pointer_cast<Tag>(source);
    CHECK_OR_RETURN(tag != nullptr);
    // A refused rename left the tag as it was: there is nothing to undo.
    if (!renamed_)
        return;
    // The old name may have been taken by another tag in the meantime. renamed_ then stays true,
    // because the tag still carries the new name.
    if (tag->rename(old_name_))
        renamed_ = false;
    else
        AppWindow::error_message(Resources::rename_tag_exists_message(old_name_));
}

std::shared_ptr<DeleteTagCommand> DeleteTagCommand::create(const std::shared_ptr<Tag> &tag) {
    CHECK_OR_RETURN_VAL(tag != nullptr, nullptr);
    return std::shared_ptr<DeleteTagCommand>(new DeleteTagCommand(tag));
}

// The number of sources for the tooltip is read now, while the tag still has them.
DeleteTagCommand::DeleteTagCommand(const std::shared_ptr<Tag> &tag)
    : SimpleProxyableCommand(tag, Resources::delete_tag_label(tag->get_name()),
                             Resources::delete_tag_tooltip(tag->get_name(), tag->get_sources_count())) {}

// Destroys the tag object but not the proxy, which the base class keeps so that undo can call the
// tag back.
void DeleteTagCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN(tag_global != nullptr);
    tag_global->destroy_marked(tag_global->mark(source), false);
}

void DeleteTagCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    // Fetching the tag through its proxy has already rebuilt it with its media.
    ORV_ASSERT_TEXT(std::dynamic_pointer_cast<Tag>(source) != nullptr, "source is Tag");
}

std::shared_ptr<ModifyTagsCommand> ModifyTagsCommand::create(const std::shared_ptr<MediaSource> &media,
                                                             const std::vector<std::shared_ptr<Tag>> &new_tag_list) {
    CHECK_OR_RETURN_VAL(media != nullptr, nullptr);
    return std::shared_ptr<ModifyTagsCommand>(new ModifyTagsCommand(media, new_tag_list));
}

// Compares the tags on the media item with the wanted list and keeps only the differences. With A
// and B present and B and C wanted, A goes to to_remove_, C to to_add_, and B is left alone.
ModifyTagsCommand::ModifyTagsCommand(const std::shared_ptr<MediaSource> &media,
                                     const std::vector<std::shared_ptr<Tag>> &new_tag_list)
    : SingleDataSourceCommand(media, _("Modify Tags"), ""), media_(media) {
    std::optional<TagList> current = tag_global ? tag_global->fetch_for_source(media) : std::nullopt;
    // Stores a proxy in the given list and watches it, so that tags to add and tags to remove are
    // treated alike.
    auto watch = [this](const std::shared_ptr<Tag> &tag, std::vector<std::shared_ptr<SourceProxy>> &list) {
        std::shared_ptr<SourceProxy> proxy = tag->get_proxy();
        track(proxy->signal_broken().connect([this] { reset_command_manager(); }));
        list.push_back(proxy);
    };
    if (current) {
        for (const auto &tag : *current)
            if (std::find(new_tag_list.begin(), new_tag_list.end(), tag) == new_tag_list.end())
                watch(tag, to_remove_);
    }
    for (const auto &tag : new_tag_list) {
        if (!tag)
            continue;
        // Without a list of current tags, all the wanted ones count as new.
        if (!current || std::find(current->begin(), current->end(), tag) == current->end())
            watch(tag, to_add_);
    }
}

// Gives null when the proxy yields no tag; the callers then pass over that entry.
std::shared_ptr<Tag> ModifyTagsCommand::tag_of(const std::shared_ptr<SourceProxy> &proxy) {
    return std::dynamic_pointer_cast<Tag>(proxy->get_source());
}

void ModifyTagsCommand::execute() {
    for (const auto &proxy : to_add_)
        if (auto tag = tag_of(proxy))
            tag->attach(media_);
    for (const auto &proxy : to_remove_)
        if (auto tag = tag_of(proxy))
            tag->detach(media_);
}

// The exact mirror of execute(): since both lists hold only real differences, tags that were there
// before and stayed are not touched.
void ModifyTagsCommand::undo() {
    for (const auto &proxy : to_add_)
        if (auto tag = tag_of(proxy))
            tag->detach(media_);
    for (const auto &proxy : to_remove_)
        if (auto tag = tag_of(proxy))
            tag->attach(media_);
}

std::shared_ptr<TagUntagPhotosCommand>
TagUntagPhotosCommand::create(const std::shared_ptr<Tag> &tag, const std::vector<std::shared_ptr<MediaSource>> &sources,
                              int count, bool attach) {
    CHECK_OR_RETURN_VAL(tag != nullptr, nullptr);
    return std::shared_ptr<TagUntagPhotosCommand>(new TagUntagPhotosCommand(tag, sources, count, attach));
}

TagUntagPhotosCommand::TagUntagPhotosCommand(const std::shared_ptr<Tag> &tag,
                                             const std::vector<std::shared_ptr<MediaSource>> &sources, int count,
                                             bool attach)
    : SimpleProxyableCommand(tag,
                             attach ? Resources::tag_photos_label(tag->get_name(), count)
                                    : Resources::untag_photos_label(tag->get_name(), count),
                             attach ? Resources::tag_photos_tooltip(tag->get_name(), count)
                                    : Resources::untag_photos_tooltip(tag->get_name(), count)),
      sources_(sources), attach_(attach) {
    // The count given to the constructor serves the texts alone; which media are affected comes
    // from sources_. Losing one of these resets the manager.
    watch_media_destroyed([this](sigc::connection c) { track(c); },
                          [this](const DataSource *source) {
                              if (holds_source(sources_, source))
                                  reset_command_manager();
                          });
}

void TagUntagPhotosCommand::apply(const std::shared_ptr<DataSource> &source, bool attach,
                                  const std::vector<std::shared_ptr<MediaSource>> &media) {
    auto tag = std::dynamic_pointer_cast<Tag>(source);
    CHECK_OR_RETURN(tag != nullptr);
    // With no media to change, the tag is not called at all.
    if (media.empty())
        return;
    if (attach)
        tag->attach_many(media);
    else
        tag->detach_many(media);
}

void TagUntagPhotosCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    // Only the media whose tagging this changes are undone: media that had the tag
    // before keep it, and those that lacked it do not gain it.
    changed_.clear();
    if (auto tag = std::dynamic_pointer_cast<Tag>(source)) {
        // The comparison covers both directions: when attaching it picks the media that lack the
        // tag, when detaching those that have it. The choice is made at each run and not at
        // construction, because the tagging may have changed in between.
        for (const std::shared_ptr<MediaSource> &media : sources_)
            if (media && tag->contains(media) != attach_)
                changed_.push_back(media);
    }
    apply(source, attach_, changed_);
}

void TagUntagPhotosCommand::undo_on_source(const std::shared_ptr<DataSource> &source) {
    // Reverses exactly the media recorded by the last run, then empties the record so that a
    // second undo would change nothing.
    apply(source, !attach_, changed_);
    changed_.clear();
}

// ---------------------------------------------------------------------------
// Albums

namespace {

// Stores a destroyed album again under its id. The catalogue hands a freed id to
// the next new album, so an album registered under the id now is another one:
// like a taken name, that keeps the album from coming back.
void restore_album(AlbumID album_id, const std::string &name, const std::vector<std::string> &source_ids,
                   int64_t time_created) {
    // The lookup has to come first: restore() is tried only when the id is free. An occupied id
    // and a refused restore end in the same message to the user.
    if (album_global->fetch(album_id) || !album_global->restore(album_id, name, source_ids, time_created))
        AppWindow::error_message(Resources::album_exists_message(name));
}

} // namespace

std::shared_ptr<NewAlbumCommand> NewAlbumCommand::create(const std::string &name,
                                                         const std::optional<std::vector<std::string>> &source_ids) {
    return std::shared_ptr<NewAlbumCommand>(new NewAlbumCommand(name, source_ids));
}

// A missing list of sources is treated as an empty one, so the album starts without content.
NewAlbumCommand::NewAlbumCommand(const std::string &name, const std::optional<std::vector<std::string>> &source_ids)
    : Command(Resources::new_album_label(name), ""), name_(name),
      source_ids_(source_ids.value_or(std::vector<std::string>{})) {}

void NewAlbumCommand::execute() {
    CHECK_OR_RETURN(album_global != nullptr);
    // An id of -1 means that no album has been made yet. The first successful run creates one and
    // notes its id and creation time; later runs restore that same album instead of making
    // another.
    if (album_id_ == -1) {
        // A taken name (or a catalogue failure, reported there) leaves the command
        // without effect.
        if (std::shared_ptr<Album> album = album_global->create_album(name_, source_ids_, 0)) {
            album_id_ = album->get_album_id().id;
            time_created_ = album->get_time_created();
        }
        return;
    }
    // Bringing the album back under its old id matters to later commands on the same album, for
    // example a rename: they hold the id and would not find an album created afresh under a
    // different one.
    restore_album(AlbumID{album_id_}, name_, source_ids_, time_created_);
}

void NewAlbumCommand::undo() {
    CHECK_OR_RETURN(album_global != nullptr);
    // If the name was taken and no album came about, the id is still -1 and there is nothing to
    // destroy.
    if (album_id_ != -1)
        album_global->destroy(AlbumID{album_id_});
}

std::shared_ptr<RenameAlbumCommand> RenameAlbumCommand::create(const std::shared_ptr<Album> &album,
                                                               const std::string &new_name) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    return std::shared_ptr<RenameAlbumCommand>(new RenameAlbumCommand(album, new_name));
}

// Keeps the id and not the object, because an album that is deleted and then restored may be a new
// object under the same id.
RenameAlbumCommand::RenameAlbumCommand(const std::shared_ptr<Album> &album, const std::string &new_name)
    : Command(Resources::rename_album_label(album->get_name(), new_name),
              Resources::rename_album_tooltip(album->get_name())),
      album_id_(album->get_album_id().id), old_name_(album->get_name()), new_name_(new_name) {}

void RenameAlbumCommand::execute() {
    CHECK_OR_RETURN(album_global != nullptr);
    std::shared_ptr<Album> album = album_global->fetch(AlbumID{album_id_});
    // An album that no longer exists is passed over without a message; only a refused name is
    // reported.
    if (album && !album->rename(new_name_))
        AppWindow::error_message(Resources::rename_album_exists_message(new_name_));
}

void RenameAlbumCommand::undo() {
    CHECK_OR_RETURN(album_global != nullptr);
    if (std::shared_ptr<Album> album = album_global->fetch(AlbumID{album_id_}))
        album->rename(old_name_);
}

std::shared_ptr<DeleteAlbumCommand> DeleteAlbumCommand::create(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    return std::shared_ptr<DeleteAlbumCommand>(new DeleteAlbumCommand(album));
}

// Copies everything needed to rebuild the album, that is its id, name, source ids and creation
// time, since none of it can be asked for once the album is destroyed.
DeleteAlbumCommand::DeleteAlbumCommand(const std::shared_ptr<Album> &album)
    : Command(Resources::delete_album_label(album->get_name()),
              Resources::delete_album_tooltip(album->get_name(), album->get_sources_count())),
      album_id_(album->get_album_id().id), name_(album->get_name()), source_ids_(album->get_source_ids()),
      time_created_(album->get_time_created()) {}

void DeleteAlbumCommand::execute() {
    CHECK_OR_RETURN(album_global != nullptr);
    album_global->destroy(AlbumID{album_id_});
}

void DeleteAlbumCommand::undo() {
    CHECK_OR_RETURN(album_global != nullptr);
    // Uses the content as it was when the command was built, and fails with a message if the id or
    // the name has been taken since.
    restore_album(AlbumID{album_id_}, name_, source_ids_, time_created_);
}

std::shared_ptr<AlbumAddRemoveSourcesCommand>
AlbumAddRemoveSourcesCommand::create(const std::shared_ptr<Album> &album, const std::vector<std::string> &source_ids,
                                     bool add) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    return std::shared_ptr<AlbumAddRemoveSourcesCommand>(new AlbumAddRemoveSourcesCommand(album, source_ids, add));
}

// The texts use the number of ids passed in, while the list kept below may be shorter.
AlbumAddRemoveSourcesCommand::AlbumAddRemoveSourcesCommand(const std::shared_ptr<Album> &album,
                                                           const std::vector<std::string> &source_ids, bool add)
    : Command(add ? Resources::add_to_album_label(album->get_name(), static_cast<int>(source_ids.size()))
                  : Resources::remove_from_album_label(album->get_name(), static_cast<int>(source_ids.size())),
              add ? Resources::add_to_album_tooltip(album->get_name(), static_cast<int>(source_ids.size()))
                  : Resources::remove_from_album_tooltip(album->get_name(), static_cast<int>(source_ids.size()))),
      album_id_(album->get_album_id().id), add_(add) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    CHECK_OR_RETURN(registry != nullptr);
    for (const std::string &id : source_ids) {
        std::shared_ptr<MediaSource> media = registry->fetch_media(id);
        if (!media)
            continue;
        // Keeps just the ids that will really change: those not yet in the album when adding,
        // those in it when removing. Adding five photos of which two are already there stores
        // three ids, so undo does not remove the two that were there before.
        if (add_ != album->contains(media))
            source_ids_.push_back(id);
    }
}

// Serves both directions. Album and media are looked up by id on each run, so objects replaced
// since the last run are found again, and media that no longer exist drop out of the list without
// stopping the rest.
void AlbumAddRemoveSourcesCommand::apply(bool attach) {
    CHECK_OR_RETURN(album_global != nullptr);
    std::shared_ptr<Album> album = album_global->fetch(AlbumID{album_id_});
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    // Without the album or the registry there is nothing to act on, and the run ends without a
    // message.
    if (!album || !registry)
        return;
    MediaSourceList media;
    for (const std::string &id : source_ids_)
        if (std::shared_ptr<MediaSource> source = registry->fetch_media(id))
            media.push_back(source);
    if (attach)
        album->attach_many(media);
    else
        album->detach_many(media);
}

void AlbumAddRemoveSourcesCommand::execute() {
    apply(add_);
}

void AlbumAddRemoveSourcesCommand::undo() {
    apply(!add_);
}

// ---------------------------------------------------------------------------
// Saved searches

std::shared_ptr<RenameSavedSearchCommand> RenameSavedSearchCommand::create(const std::shared_ptr<SavedSearch> &search,
                                                                           const std::string &new_name) {
    CHECK_OR_RETURN_VAL(search != nullptr, nullptr);
    return std::shared_ptr<RenameSavedSearchCommand>(new RenameSavedSearchCommand(search, new_name));
}

// The search is kept both in the base class, which watches for its destruction, and in its own
// type here, which spares a cast on each run.
RenameSavedSearchCommand::RenameSavedSearchCommand(const std::shared_ptr<SavedSearch> &search,
                                                   const std::string &new_name)
    : SingleDataSourceCommand(search, Resources::rename_search_label(search->get_name(), new_name),
                              Resources::rename_search_tooltip(search->get_name())),
      search_(search), old_name_(search->get_name()), new_name_(new_name) {}

void RenameSavedSearchCommand::execute() {
    // Records whether the name was accepted, so that undo() does not rename a search that was
    // never changed.
    renamed_ = search_->rename(new_name_);
    if (!renamed_)
        AppWindow::error_message(Resources::rename_search_exists_message(new_name_));
}

void RenameSavedSearchCommand::undo() {
    // A refused rename left the search as it was: there is nothing to undo.
    if (!renamed_)
        return;
    // When the old name has been taken meanwhile, the search keeps the new one and renamed_ stays
    // true.
    if (search_->rename(old_name_))
        renamed_ = false;
    else
        AppWindow::error_message(Resources::rename_search_exists_message(old_name_));
}

std::shared_ptr<DeleteSavedSearchCommand> DeleteSavedSearchCommand::create(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN_VAL(search != nullptr, nullptr);
    return std::shared_ptr<DeleteSavedSearchCommand>(new DeleteSavedSearchCommand(search));
}

DeleteSavedSearchCommand::DeleteSavedSearchCommand(const std::shared_ptr<SavedSearch> &search)
    : SingleDataSourceCommand(search, Resources::delete_search_label(search->get_name()),
                              Resources::delete_search_tooltip(search->get_name())),
      search_(search) {}

// Takes the search out of the table while search_ still holds the object, and it is this object
// that undo() stores again.
void DeleteSavedSearchCommand::execute() {
    SavedSearchTable::get_instance()->remove(search_);
}

void DeleteSavedSearchCommand::undo() {
    // A search that cannot be stored again must not stay on the redo stack: its
    // redo would take a newer search of the same name out of the registry.
    if (!search_->reconstitute())
        reset_command_manager();
}
