#include "Commands.h"

#include <giomm/cancellable.h>
#include <glib/gi18n-lib.h>

#include <algorithm>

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
#include "VideoSupport.h"
#include "core/DataView.h"
#include "core/SourceCollection.h"
#include "core/SourceProxy.h"
#include "core/ViewCollection.h"
#include "db/DatabaseTable.h"
#include "library/LibraryWindow.h"
#include "util/String.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "Commands";

namespace {

void set_busy_cursor() {
    if (AppWindow *window = AppWindow::get_instance())
        window->set_busy_cursor();
}

void set_normal_cursor() {
    if (AppWindow *window = AppWindow::get_instance())
        window->set_normal_cursor();
}

void disconnect_all(std::vector<sigc::connection> &connections) {
    for (auto &connection : connections)
        connection.disconnect();
    connections.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// PageCommand

PageCommand::PageCommand(const std::string &name, const std::string &explanation) : Command(name, explanation) {
    AppWindow *window = AppWindow::get_instance();
    page_ = window != nullptr ? window->get_current_page() : nullptr;
    if (page_ == nullptr)
        return;
    page_destroyed_ = page_->signal_page_destroyed().connect([this] {
        page_destroyed_.disconnect();
        page_ = nullptr;
    });

    if (auto *photo_page = dynamic_cast<LibraryPhotoPage *>(page_)) {
        photo_ = photo_page->get_photo();
        controller_ = photo_page->get_controller_page();
        if (photo_ && controller_ != nullptr) {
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

void PageCommand::prepare() {
    if (auto_return_to_page_)
        return_to_page();
    Command::prepare();
}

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
        if (window->get_current_page() != page_)
            window->set_current_page(page_);
    }
}

// ---------------------------------------------------------------------------
// SingleDataSourceCommand

SingleDataSourceCommand::SingleDataSourceCommand(const std::shared_ptr<DataSource> &source, const std::string &name,
                                                 const std::string &explanation)
    : PageCommand(name, explanation), source_(source) {
    if (source_)
        track(source_->signal_destroyed().connect([this] { reset_command_manager(); }));
}

// ---------------------------------------------------------------------------
// SimpleProxyableCommand

SimpleProxyableCommand::SimpleProxyableCommand(const std::shared_ptr<DataSource> &proxyable, const std::string &name,
                                               const std::string &explanation)
    : PageCommand(name, explanation) {
    auto *as_proxyable = dynamic_cast<Proxyable *>(proxyable.get());
    CHECK_OR_RETURN(as_proxyable != nullptr);
    proxy_ = as_proxyable->get_proxy();
    if (proxy_)
        track(proxy_->signal_broken().connect([this] { reset_command_manager(); }));
}

void SimpleProxyableCommand::execute() {
    CHECK_OR_RETURN(proxy_ != nullptr);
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
    CHECK_OR_RETURN(photo != nullptr);
    state_ = photo->save_transformation_state();
    if (state_)
        track(state_->signal_broken().connect([this] { reset_command_manager(); }));
}

void SinglePhotoTransformationCommand::undo() {
    auto photo = std::dynamic_pointer_cast<Photo>(get_source());
    CHECK_OR_RETURN(photo != nullptr);
    photo->load_transformation_state(state_);
}

// ---------------------------------------------------------------------------
// GenericPhotoTransformationCommand

GenericPhotoTransformationCommand::GenericPhotoTransformationCommand(const std::shared_ptr<Photo> &photo,
                                                                     const std::string &name,
                                                                     const std::string &explanation)
    : SingleDataSourceCommand(photo, name, explanation) {}

std::shared_ptr<Photo> GenericPhotoTransformationCommand::get_photo() const {
    return std::dynamic_pointer_cast<Photo>(get_source());
}

void GenericPhotoTransformationCommand::watch_state(const std::shared_ptr<PhotoTransformationState> &state) {
    if (state)
        track(state->signal_broken().connect([this] { reset_command_manager(); }));
}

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

void GenericPhotoTransformationCommand::redo() {
    std::shared_ptr<Photo> photo = get_photo();
    CHECK_OR_RETURN(photo != nullptr && after_state_ != nullptr);
    photo->load_transformation_state(after_state_);
}

bool GenericPhotoTransformationCommand::can_compress(const std::shared_ptr<Command> &) {
    return false;
}

bool GenericPhotoTransformationCommand::compress(const std::shared_ptr<Command> &command) {
    if (!can_compress(command))
        return false;
    auto newer = std::dynamic_pointer_cast<GenericPhotoTransformationCommand>(command);
    if (!newer || newer->get_source().get() != get_source().get())
        return false;
    newer->execute();
    after_state_ = newer->after_state_;
    watch_state(after_state_);
    return true;
}

// ---------------------------------------------------------------------------
// MultipleDataSourceCommand

MultipleDataSourceCommand::MultipleDataSourceCommand(const DataViewList &views, const std::string &progress_text,
                                                     const std::string &undo_progress_text, const std::string &name,
                                                     const std::string &explanation)
    : PageCommand(name, explanation), progress_text_(progress_text), undo_progress_text_(undo_progress_text) {
    for (const auto &view : views) {
        CHECK_OR_RETURN(view != nullptr);
        const std::shared_ptr<DataSource> &source = view->get_source();
        if (auto collection = std::dynamic_pointer_cast<SourceCollection>(source->get_membership())) {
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
    hook_collections();
}

MultipleDataSourceCommand::~MultipleDataSourceCommand() {
    unhook_collections();
}

void MultipleDataSourceCommand::hook_collections() {
    unhook_collections();
    for (const auto &weak : hooked_collections_) {
        std::shared_ptr<SourceCollection> collection = weak.lock();
        if (!collection)
            continue;
        hook_connections_.push_back(
            collection->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &source) {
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

void MultipleDataSourceCommand::execute() {
    acted_upon_.clear();
    start_transaction();
    // The run works on a copy: a reset from inside it may end this command's lists.
    const DataSourceList sources = source_list_;
    execute_all(true, true, sources, &acted_upon_);
    commit_transaction();
}

void MultipleDataSourceCommand::undo() {
    if (acted_upon_.empty())
        return;
    start_transaction();
    const DataSourceList sources = acted_upon_;
    execute_all(false, false, sources, nullptr);
    commit_transaction();
    acted_upon_.clear();
}

void MultipleDataSourceCommand::execute_all(bool execute, bool can_cancel, const DataSourceList &sources,
                                            DataSourceList *completed) {
    set_busy_cursor();

    const int total = static_cast<int>(sources.size());
    const int interval = std::max(1, static_cast<int>(total / 50.0));
    const std::string &text = execute ? progress_text_ : undo_progress_text_;

    Glib::RefPtr<Gio::Cancellable> cancellable;
    std::shared_ptr<ProgressDialog> dialog;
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
        if (completed != nullptr)
            completed->push_back(source);
        if (dialog) {
            count++;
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
    std::vector<std::shared_ptr<SourceCollection>> hooked;
    for (const auto &source : sources) {
        CHECK_OR_RETURN(source != nullptr);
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

void MultipleDataSourceAtOnceCommand::run_at_once(bool execute) {
    set_busy_cursor();
    DatabaseTable::begin_transaction();
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (registry)
        registry->freeze_all();
    const DataSourceList sources = sources_;
    if (execute)
        execute_on_all(sources);
    else
        undo_on_all(sources);
    if (registry)
        registry->thaw_all();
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
    for (const auto &source : get_sources()) {
        auto photo = std::dynamic_pointer_cast<Photo>(source);
        if (!photo)
            continue;
        std::shared_ptr<PhotoTransformationState> state = photo->save_transformation_state();
        if (!state)
            continue;
        track(state->signal_broken().connect([this] { reset_command_manager(); }));
        map_states_[source.get()] = state;
    }
}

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
    for (const auto &source : get_sources()) {
        auto media = std::dynamic_pointer_cast<MediaSource>(source);
        std::shared_ptr<Event> event = media ? media->get_event() : nullptr;
        if (!event)
            continue;
        std::shared_ptr<SourceProxy> proxy = event->get_proxy();
        track(proxy->signal_broken().connect([this] { reset_command_manager(); }));
        old_events_[source.get()] = proxy;
    }
    new_event_proxy_ = new_event->get_proxy();
    track(new_event_proxy_->signal_broken().connect([this] { reset_command_manager(); }));
}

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
    auto found = old_events_.find(source.get());
    media->set_event(found != old_events_.end() ? std::dynamic_pointer_cast<Event>(found->second->get_source())
                                                : nullptr);
}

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

bool RevertSingleCommand::compress(const std::shared_ptr<Command> &command) {
    return same_kind_on_same_photo<RevertSingleCommand>(*this, command);
}

std::shared_ptr<RevertMultipleCommand> RevertMultipleCommand::create(const DataViewList &views) {
    return std::shared_ptr<RevertMultipleCommand>(new RevertMultipleCommand(views));
}

RevertMultipleCommand::RevertMultipleCommand(const DataViewList &views)
    : MultiplePhotoTransformationCommand(views, _("Reverting"), _("Undoing Revert"), _("Revert to Original"), "") {}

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

bool EnhanceSingleCommand::compress(const std::shared_ptr<Command> &command) {
    return same_kind_on_same_photo<EnhanceSingleCommand>(*this, command);
}

std::shared_ptr<EnhanceMultipleCommand> EnhanceMultipleCommand::create(const DataViewList &views) {
    return std::shared_ptr<EnhanceMultipleCommand>(new EnhanceMultipleCommand(views));
}

EnhanceMultipleCommand::EnhanceMultipleCommand(const DataViewList &views)
    : MultiplePhotoTransformationCommand(views, _("Enhancing"), _("Undoing Enhance"), _("Enhance"),
                                         _("Automatically improve the photo's appearance")) {}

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

void CropCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    photo->set_crop(crop_);
}

std::shared_ptr<AdjustColorsCommand>
AdjustColorsCommand::create(const std::shared_ptr<Photo> &photo,
                            const std::shared_ptr<PixelTransformationBundle> &transformations, const std::string &name,
                            const std::string &explanation) {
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

void RedeyeCommand::execute_on_photo(const std::shared_ptr<Photo> &photo) {
    photo->add_redeye_instance(redeye_instance_);
}

// ---------------------------------------------------------------------------
// Media properties

std::shared_ptr<EditTitleCommand> EditTitleCommand::create(const std::shared_ptr<MediaSource> &source,
                                                           const std::string &new_title) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    return std::shared_ptr<EditTitleCommand>(new EditTitleCommand(source, new_title));
}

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

std::shared_ptr<SetRatingSingleCommand>
SetRatingSingleCommand::create_inc_dec(const std::shared_ptr<MediaSource> &source, bool incrementing) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    return std::shared_ptr<SetRatingSingleCommand>(new SetRatingSingleCommand(
        source, incrementing ? _("Increase Rating") : _("Decrease Rating"), Rating::UNRATED, false, incrementing));
}

SetRatingSingleCommand::SetRatingSingleCommand(const std::shared_ptr<MediaSource> &source, const std::string &name,
                                               Rating new_rating, bool set_rating, bool incrementing)
    : SingleDataSourceCommand(source, name, ""), last_rating_(source->get_rating()), new_rating_(new_rating),
      set_rating_(set_rating), incrementing_(incrementing) {}

namespace {
// Sets the rating, or steps it up or down.
void change_rating(MediaSource &media, bool set_rating, Rating new_rating, bool incrementing) {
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
        DataSource *raw = media.get();
        hook_connections_.push_back(media->signal_destroyed().connect([this, raw] { on_source_destroyed(raw); }));
    }
}

TrashUntrashPhotosCommand::~TrashUntrashPhotosCommand() {
    disconnect_all(hook_connections_);
}

void TrashUntrashPhotosCommand::on_source_destroyed(const DataSource *source) {
    auto found = std::find_if(sources_.begin(), sources_.end(),
                              [&](const std::shared_ptr<MediaSource> &own) { return own.get() == source; });
    if (found == sources_.end())
        return;
    sources_.erase(found);
    if (sources_.empty())
        reset_command_manager();
}

std::shared_ptr<ProgressDialog> TrashUntrashPhotosCommand::get_progress_dialog(bool trashing) {
    const int count = static_cast<int>(sources_.size());
    if (count < 6)
        return nullptr;
    std::shared_ptr<ProgressDialog> dialog = ProgressDialog::create(
        AppWindow::get_instance(), trashing ? _("Moving Photos to Trash") : _("Restoring Photos From Trash"));
    dialog->update_display_every(count > 54 ? 10 : count >= 10 ? count / 5 : 2);
    return dialog;
}

void TrashUntrashPhotosCommand::execute() {
    run(to_trash_);
}

void TrashUntrashPhotosCommand::undo() {
    run(!to_trash_);
}

void TrashUntrashPhotosCommand::run(bool trashing) {
    std::shared_ptr<ProgressDialog> dialog = get_progress_dialog(trashing);
    // A copy: a destroyed source leaves sources_ while the run goes on.
    const std::vector<std::shared_ptr<MediaSource>> sources = sources_;
    const uint64_t total = sources.size();
    std::shared_ptr<TransactionController> photo_controller =
        library_photo_global ? library_photo_global->get_transaction_controller() : nullptr;
    std::shared_ptr<TransactionController> video_controller =
        video_global ? video_global->get_transaction_controller() : nullptr;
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
        if (dialog)
            dialog->monitor(++count, total);
    }
    if (photo_controller)
        photo_controller->commit();
    if (video_controller)
        video_controller->commit();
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

void DuplicateMultiplePhotosCommand::watch_duplicates() {
    photo_destroyed_.disconnect();
    if (!library_photo_global)
        return;
    photo_destroyed_ =
        library_photo_global->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &source) {
            for (const auto &entry : dupes_) {
                if (entry.second.get() == source.get()) {
                    reset_command_manager();
                    return;
                }
            }
        });
}

void DuplicateMultiplePhotosCommand::execute() {
    dupes_.clear();
    failed_ = 0;
    MultipleDataSourceCommand::execute();
    if (failed_ > 0) {
        AppWindow::error_message(
            printf_text(g_dngettext(GETTEXT_PACKAGE, "Unable to duplicate one photo due to a file error",
                                    "Unable to duplicate %d photos due to file errors", failed_),
                        failed_));
    }
}

void DuplicateMultiplePhotosCommand::undo() {
    photo_destroyed_.disconnect();
    MultipleDataSourceCommand::undo();
    dupes_.clear();
    failed_ = 0;
    watch_duplicates();
}

void DuplicateMultiplePhotosCommand::execute_on_source(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source);
    CHECK_OR_RETURN(photo != nullptr);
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
    auto found = dupes_.find(source.get());
    CHECK_OR_RETURN(found != dupes_.end());
    std::shared_ptr<LibraryPhoto> duplicate = found->second;
    CHECK_OR_RETURN(library_photo_global != nullptr);
    library_photo_global->destroy_marked(library_photo_global->mark(duplicate), true);
}
