// The five one-entry sections that live as long as the library window: Trash,
// Missing Files, Favorites, Last Import and the import queue ("Importing...").
// Each root entry makes its page on first use; the branches show or hide
// themselves as their media come and go.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <vector>

#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class BatchImport;
class ImportQueuePage;
class MediaSource;

class LibraryTrashSidebarEntry : public SidebarSimplePageEntry, public SidebarInternalDropTargetEntry {
public:
    // The two icons, made once for all trash entries by the library unit.
    static void init();
    static void terminate();

    static std::shared_ptr<LibraryTrashSidebarEntry> create();
    ~LibraryTrashSidebarEntry() override;
    std::string get_sidebar_name() override;
    // "user-trash-full" while any media collection has trashed media.
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // Moves the media to the trash through an undoable command.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    LibraryTrashSidebarEntry();
    Page *create_page() override;

private:
    std::vector<sigc::connection> connections_;
};

class LibraryOfflineSidebarEntry : public SidebarSimplePageEntry {
public:
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;
};

class LibraryFavoritesSidebarEntry : public SidebarSimplePageEntry, public SidebarInternalDropTargetEntry {
public:
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // Marks the media as favourites through an undoable command.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    Page *create_page() override;
};

class LibraryLastImportSidebarEntry : public SidebarSimplePageEntry {
public:
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;
};

class LibraryImportQueueSidebarEntry : public SidebarSimplePageEntry {
public:
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;
};

// The branches below follow the media collections registered when they are made.

class LibraryTrashBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryTrashBranch> create();

protected:
    explicit LibraryTrashBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}
};

// Shown while at least one medium of any collection is offline.
class LibraryOfflineBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryOfflineBranch> create();
    ~LibraryOfflineBranch() override;

protected:
    explicit LibraryOfflineBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}

private:
    void update_visibility();
    std::vector<sigc::connection> connections_;
};

class LibraryFavoritesBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryFavoritesBranch> create();

protected:
    explicit LibraryFavoritesBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}
};

// Shown while the collections know a last import.
class LibraryLastImportBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryLastImportBranch> create();
    ~LibraryLastImportBranch() override;
    SidebarEntryPtr get_main_entry() const { return get_root(); }

protected:
    explicit LibraryLastImportBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}

private:
    void update_visibility();
    std::vector<sigc::connection> connections_;
};

// Shown from the moment a batch is queued while the queue page holds a batch.
class LibraryImportQueueBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryImportQueueBranch> create();
    ~LibraryImportQueueBranch() override;

    // The queue page, made through the entry when it does not exist yet.
    ImportQueuePage *get_queue_page();
    // Shows the section, then queues the batch on the page.
    void enqueue_and_schedule(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel);

protected:
    explicit LibraryImportQueueBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}

private:
    void on_page_created(Page *page);
    void on_destroying_page(Page *page);
    void update_visibility();

    std::shared_ptr<LibraryImportQueueSidebarEntry> entry_;
    std::vector<sigc::connection> entry_connections_;
    std::vector<sigc::connection> page_connections_;
    sigc::connection idle_;
    ImportQueuePage *page_ = nullptr;
};
