// The "Find Duplicates" page: the groups of copies the host finds, the copies of
// the shown group with their Keep marks, moving the unkept ones to the trash
// after a question, and opening a photo. All catalogue work is the host's.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/toolbutton.h>
#include <gtkmm/treeview.h>

#include <memory>
#include <string>
#include <vector>

#include "ThumbnailLoader.h"
#include "plugins/ViewInterfaces.h"

namespace orvdup {

class DuplicatesView : public Gtk::VBox {
public:
    static constexpr int GROUP_THUMBNAIL_SIZE = 48;
    static constexpr int PHOTO_THUMBNAIL_SIZE = 72;

    // Columns of the group list: thumbnail, row text (markup), first photo's path.
    enum GroupColumn { GROUP_THUMBNAIL = 0, GROUP_TEXT = 1, GROUP_PATH = 2 };
    // Columns of the photo list: keep, thumbnail, row text (markup), path.
    enum PhotoColumn { PHOTO_KEEP = 0, PHOTO_THUMBNAIL = 1, PHOTO_TEXT = 2, PHOTO_PATH = 3 };

    // The whole view, shown and refreshed once; null, with a critical, without a
    // host. The caller owns the widget.
    static DuplicatesView *create(const std::shared_ptr<VespViewsHostInterface> &host);
    ~DuplicatesView() override;

    // A fully transparent square of size × size pixels, until the thumbnail comes.
    static Glib::RefPtr<Gdk::Pixbuf> make_placeholder(int size);
    // "Unknown date" for 0 or less, else the local date "%Y-%m-%d".
    static std::string format_date(int64_t time);

    // Scans again: the groups replace the old ones and the first is shown.
    void refresh();
    // Moves the copies of the shown group that are not marked Keep to the trash,
    // after asking.
    void trash_unkept();

    Gtk::ToolButton &get_refresh_button() { return *refresh_button_; }
    Gtk::ToolButton &get_trash_button() { return *trash_button_; }
    Gtk::Label &get_group_count_label() { return group_count_label_; }
    Gtk::Label &get_detail_title_label() { return detail_title_label_; }
    Gtk::Label &get_detail_summary_label() { return detail_summary_label_; }
    Gtk::TreeView &get_group_view() { return group_view_; }
    Gtk::TreeView &get_photo_view() { return photo_view_; }
    Glib::RefPtr<Gtk::ListStore> get_group_store() const { return group_store_; }
    Glib::RefPtr<Gtk::ListStore> get_photo_store() const { return photo_store_; }

private:
    explicit DuplicatesView(const std::shared_ptr<VespViewsHostInterface> &host);

    Gtk::Widget *build_toolbar();
    Gtk::Widget *build_group_pane();
    Gtk::Widget *build_detail_pane();
    void on_group_selection_changed();
    void show_group(const std::shared_ptr<VespViewsDuplicateGroup> &group);
    void on_keep_toggled(const Glib::ustring &path);
    void on_row_activated(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn *column);
    void show_message(Gtk::MessageType type, const std::string &text);

    std::shared_ptr<VespViewsHostInterface> host_;
    Gtk::ToolButton *refresh_button_ = nullptr;
    Gtk::ToolButton *trash_button_ = nullptr;
    Gtk::Label group_count_label_;
    Gtk::Label detail_title_label_;
    Gtk::Label detail_summary_label_;
    Glib::RefPtr<Gtk::ListStore> group_store_;
    Gtk::TreeView group_view_;
    Glib::RefPtr<Gtk::ListStore> photo_store_;
    Gtk::TreeView photo_view_;
    std::vector<std::shared_ptr<VespViewsDuplicateGroup>> groups_;
    std::shared_ptr<VespViewsDuplicateGroup> current_group_;
    std::shared_ptr<ThumbnailLoader> group_thumbnail_loader_;
    std::shared_ptr<ThumbnailLoader> photo_thumbnail_loader_;
};

} // namespace orvdup
