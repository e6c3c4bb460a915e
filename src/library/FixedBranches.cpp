#include "library/FixedBranches.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>
#include <glibmm/main.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "library/FavoritesPage.h"
#include "library/ImportQueuePage.h"
#include "library/TrashPage.h"

static constexpr const char LOG_PREFIX[] = "FixedBranches";

namespace {

Glib::RefPtr<Gio::Icon> *trash_full_icon = nullptr;
Glib::RefPtr<Gio::Icon> *trash_empty_icon = nullptr;

std::vector<std::shared_ptr<MediaSourceCollection>> registered_collections() {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (!registry)
        return {};
    return registry->get_all();
}

void run_command(const std::shared_ptr<Command> &command) {
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(command);
}

} // namespace

// ---- Trash ----

void LibraryTrashSidebarEntry::init() {
    if (trash_full_icon == nullptr) {
        trash_full_icon = new Glib::RefPtr<Gio::Icon>;
        trash_empty_icon = new Glib::RefPtr<Gio::Icon>;
    }
    *trash_full_icon = Gio::ThemedIcon::create("user-trash-full");
    *trash_empty_icon = Gio::ThemedIcon::create("user-trash");
}

void LibraryTrashSidebarEntry::terminate() {
    if (trash_full_icon == nullptr)
        return;
    trash_full_icon->reset();
    trash_empty_icon->reset();
}

std::shared_ptr<LibraryTrashSidebarEntry> LibraryTrashSidebarEntry::create() {
    return std::shared_ptr<LibraryTrashSidebarEntry>(new LibraryTrashSidebarEntry());
}

LibraryTrashSidebarEntry::LibraryTrashSidebarEntry() {
    for (const auto &collection : registered_collections())
        connections_.push_back(collection->signal_trashcan_contents_altered().connect(
            [this](const DataObjectList *, const DataObjectList *) {
                signal_sidebar_icon_changed().emit(get_sidebar_icon());
            }));
}

LibraryTrashSidebarEntry::~LibraryTrashSidebarEntry() {
    for (auto &connection : connections_)
        connection.disconnect();
}

std::string LibraryTrashSidebarEntry::get_sidebar_name() {
    return _("Trash");
}

Glib::RefPtr<Gio::Icon> LibraryTrashSidebarEntry::get_sidebar_icon() {
    bool full = false;
    for (const auto &collection : registered_collections())
        full = full || collection->get_trashcan_count() > 0;
    // Before the unit made them (tests of single entries), the icons are made here.
    if (trash_full_icon == nullptr || !*trash_full_icon)
        init();
    return full ? *trash_full_icon : *trash_empty_icon;
}

bool LibraryTrashSidebarEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    run_command(TrashUntrashPhotosCommand::create(media, true));
    return true;
}

Page *LibraryTrashSidebarEntry::create_page() {
    return TrashPage::create();
}

std::shared_ptr<LibraryTrashBranch> LibraryTrashBranch::create() {
    return std::shared_ptr<LibraryTrashBranch>(new LibraryTrashBranch(LibraryTrashSidebarEntry::create()));
}

// ---- Missing Files ----

std::string LibraryOfflineSidebarEntry::get_sidebar_name() {
    return _("Missing Files");
}

Glib::RefPtr<Gio::Icon> LibraryOfflineSidebarEntry::get_sidebar_icon() {
    return Gio::ThemedIcon::create("process-stop");
}

Page *LibraryOfflineSidebarEntry::create_page() {
    return OfflinePage::create();
}

std::shared_ptr<LibraryOfflineBranch> LibraryOfflineBranch::create() {
    std::shared_ptr<LibraryOfflineBranch> branch =
        std::shared_ptr<LibraryOfflineBranch>(new LibraryOfflineBranch(std::make_shared<LibraryOfflineSidebarEntry>()));
    LibraryOfflineBranch *raw = branch.get();
    for (const auto &collection : registered_collections())
        branch->connections_.push_back(collection->signal_offline_contents_altered().connect(
            [raw](const DataObjectList *, const DataObjectList *) { raw->update_visibility(); }));
    branch->update_visibility();
    return branch;
}

LibraryOfflineBranch::~LibraryOfflineBranch() {
    for (auto &connection : connections_)
        connection.disconnect();
}

void LibraryOfflineBranch::update_visibility() {
    size_t total = 0;
    for (const auto &collection : registered_collections())
        total += collection->get_offline_bin_contents().size();
    set_show_branch(total > 0);
}

// ---- Favorites ----

std::string LibraryFavoritesSidebarEntry::get_sidebar_name() {
    return _("Favorites");
}

Glib::RefPtr<Gio::Icon> LibraryFavoritesSidebarEntry::get_sidebar_icon() {
    return Gio::ThemedIcon::create("favorite");
}

bool LibraryFavoritesSidebarEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    DataSourceList sources(media.begin(), media.end());
    run_command(FlagUnflagCommand::create(sources, true));
    return true;
}

Page *LibraryFavoritesSidebarEntry::create_page() {
    return FavoritesPage::create();
}

std::shared_ptr<LibraryFavoritesBranch> LibraryFavoritesBranch::create() {
    return std::shared_ptr<LibraryFavoritesBranch>(
        new LibraryFavoritesBranch(std::make_shared<LibraryFavoritesSidebarEntry>()));
}

// ---- Last Import ----

std::string LibraryLastImportSidebarEntry::get_sidebar_name() {
    return _("Last Import");
}

Glib::RefPtr<Gio::Icon> LibraryLastImportSidebarEntry::get_sidebar_icon() {
    return Gio::ThemedIcon::create("document-open-recent");
}

Page *LibraryLastImportSidebarEntry::create_page() {
    return LastImportPage::create();
}

std::shared_ptr<LibraryLastImportBranch> LibraryLastImportBranch::create() {
    std::shared_ptr<LibraryLastImportBranch> branch = std::shared_ptr<LibraryLastImportBranch>(
        new LibraryLastImportBranch(std::make_shared<LibraryLastImportSidebarEntry>()));
    LibraryLastImportBranch *raw = branch.get();
    for (const auto &collection : registered_collections())
        branch->connections_.push_back(
            collection->signal_import_roll_altered().connect([raw] { raw->update_visibility(); }));
    branch->update_visibility();
    return branch;
}

LibraryLastImportBranch::~LibraryLastImportBranch() {
    for (auto &connection : connections_)
        connection.disconnect();
}

void LibraryLastImportBranch::update_visibility() {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    set_show_branch(registry && registry->get_last_import_id().has_value());
}

// ---- Import queue ----

std::string LibraryImportQueueSidebarEntry::get_sidebar_name() {
    return _("Importing...");
}

Glib::RefPtr<Gio::Icon> LibraryImportQueueSidebarEntry::get_sidebar_icon() {
    return Gio::ThemedIcon::create("go-down");
}

Page *LibraryImportQueueSidebarEntry::create_page() {
    return ImportQueuePage::create();
}

std::shared_ptr<LibraryImportQueueBranch> LibraryImportQueueBranch::create() {
    std::shared_ptr<LibraryImportQueueSidebarEntry> entry = std::make_shared<LibraryImportQueueSidebarEntry>();
    std::shared_ptr<LibraryImportQueueBranch> branch =
        std::shared_ptr<LibraryImportQueueBranch>(new LibraryImportQueueBranch(entry));
    branch->entry_ = entry;
    LibraryImportQueueBranch *raw = branch.get();
    branch->set_show_branch(false);
    branch->entry_connections_.push_back(
        entry->signal_page_created().connect([raw](Page *page) { raw->on_page_created(page); }));
    branch->entry_connections_.push_back(
        entry->signal_destroying_page().connect([raw](Page *page) { raw->on_destroying_page(page); }));
    return branch;
}

LibraryImportQueueBranch::~LibraryImportQueueBranch() {
    for (auto &connection : entry_connections_)
        connection.disconnect();
    for (auto &connection : page_connections_)
        connection.disconnect();
    idle_.disconnect();
}

ImportQueuePage *LibraryImportQueueBranch::get_queue_page() {
    return dynamic_cast<ImportQueuePage *>(entry_->get_page());
}

void LibraryImportQueueBranch::enqueue_and_schedule(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel) {
    CHECK_OR_RETURN(batch != nullptr);
    set_show_branch(true);
    if (ImportQueuePage *page = get_queue_page())
        page->enqueue_and_schedule(batch, allow_user_cancel);
}

void LibraryImportQueueBranch::on_page_created(Page *page) {
    page_ = dynamic_cast<ImportQueuePage *>(page);
    CHECK_OR_RETURN(page_ != nullptr);
    page_connections_.push_back(
        page_->signal_batch_added().connect([this](const std::shared_ptr<BatchImport> &) { update_visibility(); }));
    page_connections_.push_back(page_->signal_batch_removed().connect([this](const std::shared_ptr<BatchImport> &) {
        // Hiding destroys the page, which is still inside its own announcement:
        // the section goes once the announcement is over.
        idle_.disconnect();
        idle_ = Glib::signal_idle().connect([this] {
            update_visibility();
            return false;
        });
    }));
}

void LibraryImportQueueBranch::on_destroying_page(Page *) {
    for (auto &connection : page_connections_)
        connection.disconnect();
    page_connections_.clear();
    page_ = nullptr;
}

void LibraryImportQueueBranch::update_visibility() {
    set_show_branch(page_ != nullptr && page_->get_batch_count() > 0);
}
