// The import queue: runs the library window's imports one after another, shows
// the image of the media as they arrive with a progress bar, and stops the queued
// imports on request.
#pragma once

#include <gtkmm/progressbar.h>
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Page.h"

class BatchImport;
class MediaSource;

class ImportQueuePage : public SinglePhotoPage {
public:
    static ImportQueuePage *create() { return Page::create<ImportQueuePage>(); }
    ~ImportQueuePage() override;

    // Queues the batch (once); the first batch of the queue starts at once.
    void enqueue_and_schedule(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel);
    int get_batch_count() const { return static_cast<int>(queue_.size()); }
    Gtk::ProgressBar &get_progress_bar() { return progress_bar_; }
    bool is_stopping() const { return stopping_; }
    // The Stop action's handler.
    void on_stop();

    sigc::signal<void(const std::shared_ptr<BatchImport> &)> &signal_batch_added() { return batch_added_; }
    sigc::signal<void(const std::shared_ptr<BatchImport> &)> &signal_batch_removed() { return batch_removed_; }

protected:
    friend class Page;
    ImportQueuePage();
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;

private:
    struct Entry {
        std::vector<sigc::connection> connections;
        bool fatal_error_shown = false;
    };

    void on_starting(BatchImport *batch);
    void on_preparing();
    void on_progress(uint64_t completed, uint64_t total);
    void on_imported(const std::shared_ptr<MediaSource> &media, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int to_follow);
    void on_import_complete(BatchImport *batch);
    void on_fatal_error(BatchImport *batch, const std::optional<std::string> &message);
    void update_stop_action();
    std::shared_ptr<BatchImport> find(BatchImport *batch) const;

    std::vector<std::shared_ptr<BatchImport>> queue_;
    std::set<BatchImport *> no_cancel_;
    std::map<BatchImport *, Entry> entries_;
    BatchImport *current_ = nullptr;
    Gtk::ProgressBar progress_bar_;
    bool stopping_ = false;

    sigc::signal<void(const std::shared_ptr<BatchImport> &)> batch_added_;
    sigc::signal<void(const std::shared_ptr<BatchImport> &)> batch_removed_;
};
