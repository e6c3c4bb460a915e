#include "library/ImportQueuePage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/stock.h>
#include <gtkmm/toolbutton.h>

#include "AppWindow.h"
#include "BatchImport.h"
#include "Debug.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "ImportQueuePage";

ImportQueuePage::ImportQueuePage() : SinglePhotoPage(_("Importing..."), false) {}

ImportQueuePage::~ImportQueuePage() {
    for (auto &[batch, entry] : entries_)
        for (auto &connection : entry.connections)
            connection.disconnect();
}

void ImportQueuePage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    ui_filenames.push_back("import_queue.ui");
    SinglePhotoPage::init_collect_ui_filenames(ui_filenames);
}

std::vector<ActionEntry> ImportQueuePage::init_collect_action_entries() {
    std::vector<ActionEntry> actions = SinglePhotoPage::init_collect_action_entries();
    actions.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    actions.push_back({"Stop", "gtk-stop", _("_Stop Import"), "", _("Stop importing photos"), [this] { on_stop(); }});
    // Undo and Redo stay reachable while imports run.
    actions.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    actions.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    actions.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return actions;
}

void ImportQueuePage::post_init() {
    SinglePhotoPage::post_init();
    Gtk::Toolbar *toolbar = get_toolbar();
    if (toolbar == nullptr)
        return;
    auto *stop = Gtk::manage(new Gtk::ToolButton(Gtk::Stock::STOP));
    if (Glib::RefPtr<Gtk::Action> action = get_action("Stop"))
        gtk_activatable_set_related_action(GTK_ACTIVATABLE(stop->gobj()), action->gobj());
    toolbar->append(*stop);
    auto *separator = Gtk::manage(new Gtk::SeparatorToolItem());
    separator->set_draw(false);
    toolbar->append(*separator);
    auto *holder = Gtk::manage(new Gtk::ToolItem());
    holder->set_expand(true);
    holder->add(progress_bar_);
    toolbar->append(*holder);
    update_stop_action();
}

std::shared_ptr<BatchImport> ImportQueuePage::find(BatchImport *batch) const {
    for (const auto &queued : queue_)
        if (queued.get() == batch)
            return queued;
    return nullptr;
}

void ImportQueuePage::enqueue_and_schedule(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel) {
    CHECK_OR_RETURN(batch != nullptr);
    CHECK_OR_RETURN(!find(batch.get()));
    BatchImport *raw = batch.get();
    Entry &entry = entries_[raw];
    entry.connections.push_back(batch->signal_starting().connect([this, raw] { on_starting(raw); }));
    entry.connections.push_back(batch->signal_preparing().connect([this] { on_preparing(); }));
    entry.connections.push_back(batch->signal_progress().connect(sigc::mem_fun(*this, &ImportQueuePage::on_progress)));
    entry.connections.push_back(batch->signal_imported().connect(sigc::mem_fun(*this, &ImportQueuePage::on_imported)));
    entry.connections.push_back(batch->signal_import_complete().connect(
        [this, raw](const std::shared_ptr<ImportManifest> &, const std::shared_ptr<BatchImportRoll> &) {
            on_import_complete(raw);
        }));
    entry.connections.push_back(batch->signal_fatal_error().connect(
        [this, raw](ImportResult, const std::optional<std::string> &message) { on_fatal_error(raw, message); }));
    if (!allow_user_cancel)
        no_cancel_.insert(raw);
    queue_.push_back(batch);
    batch_added_.emit(batch);
    if (queue_.size() == 1)
        batch->schedule();
    update_stop_action();
}

void ImportQueuePage::on_starting(BatchImport *batch) {
    update_stop_action();
    current_ = batch;
    update_stop_action();
}

void ImportQueuePage::on_preparing() {
    progress_bar_.set_text(_("Preparing to import..."));
    progress_bar_.pulse();
}

void ImportQueuePage::on_progress(uint64_t completed, uint64_t total) {
    progress_bar_.set_fraction(total == 0 || total < completed ? 0.0 : static_cast<double>(completed) / total);
}

void ImportQueuePage::on_imported(const std::shared_ptr<MediaSource> &media, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                  int to_follow) {
    // Only the last medium of a delivery, and only while the page is seen.
    if (to_follow > 0 || !is_in_view() || !media)
        return;
    if (pixbuf)
        set_pixbuf(pixbuf, Dimensions(pixbuf->get_width(), pixbuf->get_height()));
    get_view()->clear();
    if (std::dynamic_pointer_cast<LibraryPhoto>(media))
        get_view()->add(PhotoView::create(media));
    else if (std::dynamic_pointer_cast<Video>(media))
        get_view()->add(VideoView::create(media));
    progress_bar_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    progress_bar_.set_text(printf_text(_("Imported %s"), media->get_name().c_str()));
}

void ImportQueuePage::on_stop() {
    update_stop_action();
    if (queue_.empty())
        return;
    if (!stopping_) {
        if (AppWindow *window = AppWindow::get_instance())
            window->set_busy_cursor();
    }
    stopping_ = true;
    // Halting may complete a batch at once: halt a copy of the queue.
    const std::vector<std::shared_ptr<BatchImport>> batches = queue_;
    for (const auto &batch : batches)
        batch->user_halt();
}

void ImportQueuePage::on_import_complete(BatchImport *batch) {
    std::shared_ptr<BatchImport> held = find(batch);
    CHECK_OR_RETURN(held != nullptr);
    if (queue_.front().get() != batch)
        LOG_CRITICAL("Completed import %s is not the head of the queue", batch->get_name().c_str());
    if (current_ == batch)
        current_ = nullptr;
    queue_.erase(std::find(queue_.begin(), queue_.end(), held));
    no_cancel_.erase(batch);
    auto entry = entries_.find(batch);
    if (entry != entries_.end()) {
        for (auto &connection : entry->second.connections)
            connection.disconnect();
        entries_.erase(entry);
    }
    if (queue_.empty()) {
        progress_bar_.set_ellipsize(Pango::ELLIPSIZE_NONE);
        progress_bar_.set_text("");
        progress_bar_.set_fraction(0.0);
        blank_display();
        if (stopping_) {
            if (AppWindow *window = AppWindow::get_instance())
                window->set_normal_cursor();
        }
        stopping_ = false;
    } else {
        queue_.front()->schedule();
    }
    update_stop_action();
    batch_removed_.emit(held);
}

void ImportQueuePage::on_fatal_error(BatchImport *batch, const std::optional<std::string> &message) {
    auto entry = entries_.find(batch);
    const std::string text = message.value_or("");
    // A full disk fails every remaining file alike: one dialog per batch, the rest
    // go to the log (the import report still counts each file).
    if (entry == entries_.end() || entry->second.fatal_error_shown) {
        LOG_WARNING("Import %s: %s", batch->get_name().c_str(), text.c_str());
        return;
    }
    entry->second.fatal_error_shown = true;
    AppWindow::error_message(text);
}

void ImportQueuePage::update_stop_action() {
    const bool no_cancel = current_ != nullptr && no_cancel_.count(current_) > 0;
    set_action_sensitive("Stop", !no_cancel && !queue_.empty());
}
