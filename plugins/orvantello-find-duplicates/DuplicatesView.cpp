/*
 * Builds a two-pane page over the host's duplicate groups: group rows on the left, the copies of
 * the selected group on the right. A refresh asks the host for the groups, fills the group list
 * and selects its first row; the selection handler then fills the photo list. Rows and host
 * objects are tied together by position alone, so both stores must keep the order in which they
 * were appended. Keep marks live only in the photo store, and the trash action reads them back
 * from there. Thumbnails arrive later through two loaders, which are cancelled before the store
 * they write to is cleared.
 */
#include "DuplicatesView.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/dialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/paned.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/stock.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/window.h>

#include <cstdlib>

#include "Debug.h"

namespace orvdup {

namespace {

// The order of the add() calls fixes the column numbers, and these must agree with the GroupColumn
// enum in the header: the tooltip and the thumbnail loader address columns by number, while the
// rest of the code uses these typed members.
struct GroupColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> thumbnail;
    Gtk::TreeModelColumn<Glib::ustring> text;
    Gtk::TreeModelColumn<Glib::ustring> path;
    GroupColumns() {
        add(thumbnail);
        add(text);
        add(path);
    }
};

// Must be added in the order of the PhotoColumn enum. With keep first, the thumbnail is column 1,
// which is the number handed to the loader; swapping two add() calls would make it write pixbufs
// into another column.
struct PhotoColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<bool> keep;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> thumbnail;
    Gtk::TreeModelColumn<Glib::ustring> text;
    Gtk::TreeModelColumn<Glib::ustring> path;
    PhotoColumns() {
        add(keep);
        add(thumbnail);
        add(text);
        add(path);
    }
};

// Built on first use, not while the module loads, and never deleted, so the reference stays valid
// for as long as a store or view may need it.
const GroupColumns &group_columns() {
    static const GroupColumns *columns = new GroupColumns();
    return *columns;
}

const PhotoColumns &photo_columns() {
    static const PhotoColumns *columns = new PhotoColumns();
    return *columns;
}

// Takes ownership of a string allocated by GLib and frees it after copying. Null becomes an empty
// string, so the result of a GLib call that can fail may be passed in directly.
std::string take(gchar *text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// A bold first line and a small second one, both escaped.
std::string row_text(const std::string &first, const std::string &second) {
    return take(g_markup_printf_escaped("<b>%s</b>\n<span size=\"small\">%s</span>", first.c_str(), second.c_str()));
}

std::string bold(const std::string &text) {
    return take(g_markup_printf_escaped("<b>%s</b>", text.c_str()));
}

std::string separated(const std::string &first, const std::string &second) {
    return take(g_strdup_printf("%s  \u00b7  %s", first.c_str(), second.c_str()));
}

// The default flags count in powers of 1000, so 1500000 bytes reads as 1.5 MB. The cast to
// unsigned requires a size that is not negative.
std::string format_size(int64_t bytes) {
    return take(g_format_size_full(static_cast<guint64>(bytes), G_FORMAT_SIZE_DEFAULT));
}

std::string basename_of(const std::string &path) {
    return take(g_path_get_basename(path.c_str()));
}

bool is_exact(const VespViewsDuplicateGroup &group) {
    return group.get_kind() == "exact";
}

// The number covers the whole group, including the copy that will be kept. The plural form is
// chosen for n by the translation catalogue: 1 gives "1 identical copy", 3 gives "3 identical
// copies".
std::string count_text(const VespViewsDuplicateGroup &group) {
    const int n = static_cast<int>(group.get_photos().size());
    const char *format = is_exact(group) ? g_dngettext(GETTEXT_PACKAGE, "%d identical copy", "%d identical copies", n)
                                         : g_dngettext(GETTEXT_PACKAGE, "%d matching copy", "%d matching copies", n);
    return take(g_strdup_printf(format, n));
}

// Every kind other than "exact" gets the second text, as it gets the "matching" wording in
// count_text.
std::string explanation(const VespViewsDuplicateGroup &group) {
    return is_exact(group) ? _("These files have identical content hashes.")
                           : _("These photos share the same embedded image preview; file bytes or metadata differ.");
}

// The index a row path names ("3"), or -1.
int index_of(const std::string &path) {
    // The whole string must be one number: "12" gives 12, while "1:0", the path of a nested row,
    // stops at the colon and gives -1. The upper bound is tested on the long, before the cast
    // could cut it short.
    char *end = nullptr;
    const long index = std::strtol(path.c_str(), &end, 10);
    if (path.empty() || *end != '\0' || index < 0 || index > INT32_MAX)
        return -1;
    return static_cast<int>(index);
}

// The look both lists share: no headers or expanders, no search, plain rows,
// and the row's tooltip from that column.
void set_up_list(Gtk::TreeView &view, const Glib::RefPtr<Gtk::ListStore> &store, int tooltip_column) {
    view.set_model(store);
    view.set_headers_visible(false);
    view.set_show_expanders(false);
    view.set_enable_search(false);
    view.set_rules_hint(false);
    view.set_tooltip_column(tooltip_column);
}

void append_thumbnail_column(Gtk::TreeView &view, const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> &column) {
    auto *thumbnail_column = Gtk::manage(new Gtk::TreeViewColumn());
    auto *pixbuf = Gtk::manage(new Gtk::CellRendererPixbuf());
    thumbnail_column->pack_start(*pixbuf, false);
    thumbnail_column->add_attribute(pixbuf->property_pixbuf(), column);
    thumbnail_column->set_spacing(6);
    view.append_column(*thumbnail_column);
}

// Markup, ellipsized at the end, taking the width left.
void append_text_column(Gtk::TreeView &view, const Gtk::TreeModelColumn<Glib::ustring> &column) {
    auto *text_column = Gtk::manage(new Gtk::TreeViewColumn());
    auto *text = Gtk::manage(new Gtk::CellRendererText());
    text->property_ellipsize() = Pango::ELLIPSIZE_END;
    text_column->pack_start(*text, true);
    text_column->add_attribute(text->property_markup(), column);
    text_column->set_expand(true);
    view.append_column(*text_column);
}

// The returned window is managed, so the container it is packed into owns it. The view is a member
// of the page and is only added here.
Gtk::ScrolledWindow *scrolled(Gtk::TreeView &view, Gtk::PolicyType horizontal) {
    auto *window = Gtk::manage(new Gtk::ScrolledWindow());
    window->set_policy(horizontal, Gtk::POLICY_AUTOMATIC);
    window->set_shadow_type(Gtk::SHADOW_IN);
    window->add(view);
    return window;
}

Gtk::ToolButton *tool_button(const Gtk::StockID &stock, const char *label, const char *tooltip) {
    auto *button = Gtk::manage(new Gtk::ToolButton(stock));
    button->set_label(label);
    button->set_tooltip_text(tooltip);
    button->set_is_important(true);
    return button;
}

} // namespace

// The constructor only builds widgets; the host is first asked for groups in refresh(), once the
// panes, signal handlers and buttons it touches are in place.
DuplicatesView *DuplicatesView::create(const std::shared_ptr<VespViewsHostInterface> &host) {
    CHECK_OR_RETURN_VAL(host != NULL, nullptr);
    auto *view = new DuplicatesView(host);
    view->show_all();
    view->refresh();
    return view;
}

// The stores are created in the initialiser list because the pane builders attach them to the
// views. Each list has its own loader since a loader runs one request at a time: with a shared
// one, showing a group would stop the group list's thumbnails.
DuplicatesView::DuplicatesView(const std::shared_ptr<VespViewsHostInterface> &host)
    : Gtk::VBox(false, 0), host_(host), group_store_(Gtk::ListStore::create(group_columns())),
      photo_store_(Gtk::ListStore::create(photo_columns())), group_thumbnail_loader_(ThumbnailLoader::create(host)),
      photo_thumbnail_loader_(ThumbnailLoader::create(host)) {
    set_border_width(0);
    pack_start(*build_toolbar(), false, false);

    auto *paned = Gtk::manage(new Gtk::HPaned());
    // The group pane keeps its width when the page is resized and the detail pane takes the
    // difference. Neither can be shrunk below its minimum size.
    paned->pack1(*build_group_pane(), false, false);
    paned->pack2(*build_detail_pane(), true, false);
    paned->set_position(300);
    pack_start(*paned, true, true);
}

// A scheduled idle step holds its own reference to the loader, so the loader can outlive the page.
// Cancelling makes the next step see a changed generation and end.
DuplicatesView::~DuplicatesView() {
    // No step of a page that is gone asks the host for more thumbnails.
    group_thumbnail_loader_->cancel();
    photo_thumbnail_loader_->cancel();
}

Gtk::Widget *DuplicatesView::build_toolbar() {
    auto *toolbar = Gtk::manage(new Gtk::Toolbar());
    toolbar->set_icon_size(Gtk::ICON_SIZE_SMALL_TOOLBAR);
    refresh_button_ = tool_button(Gtk::Stock::REFRESH, _("Refresh"), _("Scan the library for identical photos"));
    refresh_button_->signal_clicked().connect(sigc::mem_fun(*this, &DuplicatesView::refresh));
    toolbar->append(*refresh_button_);
    toolbar->append(*Gtk::manage(new Gtk::SeparatorToolItem()));
    trash_button_ = tool_button(Gtk::Stock::DELETE, _("Trash Unkept"),
                                _("Move all copies that are not marked Keep to the Orvantello trash"));
    // Stays off until show_group has a group on display.
    trash_button_->set_sensitive(false);
    trash_button_->signal_clicked().connect(sigc::mem_fun(*this, &DuplicatesView::trash_unkept));
    toolbar->append(*trash_button_);
    return toolbar;
}

Gtk::Widget *DuplicatesView::build_group_pane() {
    auto *pane = Gtk::manage(new Gtk::VBox(false, 4));
    pane->set_border_width(8);

    auto *header = Gtk::manage(new Gtk::HBox(false, 6));
    auto *title = Gtk::manage(new Gtk::Label());
    title->set_markup(bold(_("Duplicate groups")));
    title->set_alignment(0.0, 0.5);
    header->pack_start(*title, true, true);
    group_count_label_.set_alignment(1.0, 0.5);
    header->pack_end(group_count_label_, false, false);
    pane->pack_start(*header, false, false);

    set_up_list(group_view_, group_store_, GROUP_PATH);
    append_thumbnail_column(group_view_, group_columns().thumbnail);
    append_text_column(group_view_, group_columns().text);
    // Single selection is what lets the handler ask for one selected row with get_selected().
    group_view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
    group_view_.get_selection()->signal_changed().connect(
        sigc::mem_fun(*this, &DuplicatesView::on_group_selection_changed));

    pane->pack_start(*scrolled(group_view_, Gtk::POLICY_NEVER), true, true);
    return pane;
}

Gtk::Widget *DuplicatesView::build_detail_pane() {
    auto *pane = Gtk::manage(new Gtk::VBox(false, 4));
    pane->set_border_width(8);

    auto *header = Gtk::manage(new Gtk::VBox(false, 1));
    for (Gtk::Label *label : {&detail_title_label_, &detail_summary_label_}) {
        label->set_alignment(0.0, 0.5);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        header->pack_start(*label, false, false);
    }
    pane->pack_start(*header, false, false);

    set_up_list(photo_view_, photo_store_, PHOTO_PATH);
    auto *keep_column = Gtk::manage(new Gtk::TreeViewColumn(_("Keep")));
    auto *toggle = Gtk::manage(new Gtk::CellRendererToggle());
    toggle->set_activatable(true);
    // The renderer only reports the click. The mark changes when on_keep_toggled writes the store,
    // and the cell is then redrawn from the keep column.
    toggle->signal_toggled().connect(sigc::mem_fun(*this, &DuplicatesView::on_keep_toggled));
    keep_column->pack_start(*toggle, false);
    keep_column->add_attribute(toggle->property_active(), photo_columns().keep);
    photo_view_.append_column(*keep_column);
    append_thumbnail_column(photo_view_, photo_columns().thumbnail);
    append_text_column(photo_view_, photo_columns().text);
    photo_view_.signal_row_activated().connect(sigc::mem_fun(*this, &DuplicatesView::on_row_activated));

    pane->pack_start(*scrolled(photo_view_, Gtk::POLICY_AUTOMATIC), true, true);
    return pane;
}

// The fill value is read as RGBA, so the alpha channel requested in create() is what makes the
// zero pixels transparent. The square gives the cell its size before the loader replaces it.
Glib::RefPtr<Gdk::Pixbuf> DuplicatesView::make_placeholder(int size) {
    Glib::RefPtr<Gdk::Pixbuf> placeholder = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, size, size);
    placeholder->fill(0x00000000);
    return placeholder;
}

std::string DuplicatesView::format_date(int64_t time) {
    if (time <= 0)
        return _("Unknown date");
    // Takes seconds since 1970 and returns null for a time it cannot represent, which is shown
    // like a missing date.
    GDateTime *local = g_date_time_new_from_unix_local(time);
    if (!local)
        return _("Unknown date");
    std::string text = take(g_date_time_format(local, "%Y-%m-%d"));
    g_date_time_unref(local);
    return text;
}

// Replaces all state derived from the host. Marks set in the photo list are lost, because showing
// a group fills that list anew.
void DuplicatesView::refresh() {
    // Cancelled before its store is cleared, so that no late step writes into rows
    // of other groups.
    group_thumbnail_loader_->cancel();
    photo_thumbnail_loader_->cancel();
    // Left empty so that the check after the selection below can tell whether the selection
    // handler has already shown the first group.
    current_group_.reset();

    // Replaced before the new rows are added, because the selection handler uses a row's number as
    // an index into this vector.
    groups_ = host_->get_duplicate_groups();

    group_store_->clear();
    std::vector<int64_t> ids;
    ids.reserve(groups_.size());
    for (const std::shared_ptr<VespViewsDuplicateGroup> &group : groups_) {
        const VespViewsDuplicatePhotos &photos = group->get_photos();
        const std::string path = photos.empty() ? std::string() : photos.front()->get_path();
        Gtk::TreeRow row = *group_store_->append();
        row[group_columns().thumbnail] = make_placeholder(GROUP_THUMBNAIL_SIZE);
        row[group_columns().text] = row_text(count_text(*group), basename_of(path));
        row[group_columns().path] = path;
        // A group without photos has no thumbnail; its row stays in step all the same.
        ids.push_back(photos.empty() ? -1 : photos.front()->get_id());
    }

    const int count = static_cast<int>(groups_.size());
    group_count_label_.set_text(count == 1 ? std::string(_("1 group")) : take(g_strdup_printf(_("%d groups"), count)));
    // Started only after the rows exist, since the loader puts the thumbnail of ids[i] into row i.
    // The vector therefore needs exactly one entry per row.
    group_thumbnail_loader_->start(group_store_, ids, GROUP_THUMBNAIL_SIZE, GROUP_THUMBNAIL);

    if (!groups_.empty()) {
        const Gtk::TreeModel::Path first("0");
        group_view_.get_selection()->select(first);
        group_view_.scroll_to_row(first);
        // Selecting emits "changed" only when the row was not selected already.
        if (current_group_ != groups_.front())
            on_group_selection_changed();
        return;
    }
    // With no groups there is nothing to select, so the labels, the photo list and the button are
    // reset here instead of through show_group.
    detail_title_label_.set_markup(bold(_("No duplicates found")));
    detail_summary_label_.set_text(_("Identical files are matched by content hash, not by filename."));
    photo_store_->clear();
    trash_button_->set_sensitive(false);
    group_view_.get_selection()->unselect_all();
}

// Runs for clicks and for selections made by refresh(). Without a selection it drops the current
// group, so that trashing and opening photos do nothing.
void DuplicatesView::on_group_selection_changed() {
    Gtk::TreeModel::iterator selected = group_view_.get_selection()->get_selected();
    if (!selected) {
        current_group_.reset();
        trash_button_->set_sensitive(false);
        return;
    }
    // Row "2" shows groups_[2]. The range check covers a row number that has no counterpart in the
    // vector.
    const int index = index_of(group_store_->get_path(selected).to_string());
    if (index >= 0 && index < static_cast<int>(groups_.size()))
        show_group(groups_[index]);
}

void DuplicatesView::show_group(const std::shared_ptr<VespViewsDuplicateGroup> &group) {
    current_group_ = group;
    // Only the photo list is cleared: the group list's thumbnails go on filling.
    photo_thumbnail_loader_->cancel();
    photo_store_->clear();
    detail_title_label_.set_markup(bold(count_text(*group)));

    std::vector<int64_t> ids;
    // Summed in 64 bits, as a group of large files can pass the range of an int.
    int64_t total = 0;
    bool first = true;
    for (const std::shared_ptr<VespViewsDuplicatePhoto> &photo : group->get_photos()) {
        const std::string name = photo->get_title() ? *photo->get_title() : basename_of(photo->get_path());
        const std::string details =
            separated(format_size(photo->get_filesize()), format_date(photo->get_time_created()));
        Gtk::TreeRow row = *photo_store_->append();
        // The first copy starts out marked Keep and the others do not. For a group of three the
        // marks are true, false, false, so using the trash button at once offers to move two
        // copies.
        row[photo_columns().keep] = first;
        row[photo_columns().thumbnail] = make_placeholder(PHOTO_THUMBNAIL_SIZE);
        row[photo_columns().text] = row_text(name, details);
        row[photo_columns().path] = photo->get_path();
        ids.push_back(photo->get_id());
        total += photo->get_filesize();
        first = false;
    }

    const std::string total_text = take(g_strdup_printf(_("Total size: %s"), format_size(total).c_str()));
    detail_summary_label_.set_text(separated(explanation(*group), total_text));
    photo_thumbnail_loader_->start(photo_store_, ids, PHOTO_THUMBNAIL_SIZE, PHOTO_THUMBNAIL);
    // Enabled for every group shown; whether anything can be moved is decided from the marks in
    // trash_unkept.
    trash_button_->set_sensitive(true);
}

// Flips the mark in the store only; neither the host nor the group object hears of it. Selecting
// another group and coming back restores the default marks.
void DuplicatesView::on_keep_toggled(const Glib::ustring &path) {
    Gtk::TreeModel::iterator row = photo_store_->get_iter(path);
    if (!row)
        return;
    (*row)[photo_columns().keep] = !(*row)[photo_columns().keep];
}

// Opens the photo at the row's position in the current group, which works because show_group
// appends one row per photo in the group's order.
void DuplicatesView::on_row_activated(const Gtk::TreeModel::Path &path, Gtk::TreeViewColumn * /*column*/) {
    if (!current_group_)
        return;
    const int index = index_of(path.to_string());
    const VespViewsDuplicatePhotos &photos = current_group_->get_photos();
    if (index >= 0 && index < static_cast<int>(photos.size()))
        host_->open_photo(photos[index]->get_id());
}

// Sorts the copies by their marks, refuses when none or all are kept, asks, and only then calls
// the host. With ids 11, 12, 13 and marks true, false, false, kept is 1 and unkept holds 12 and
// 13.
void DuplicatesView::trash_unkept() {
    if (!current_group_)
        return;
    // The group stays referenced while the question is up.
    const std::shared_ptr<VespViewsDuplicateGroup> group = current_group_;
    int kept = 0;
    std::vector<int64_t> unkept;
    const VespViewsDuplicatePhotos &photos = group->get_photos();
    for (size_t i = 0; i < photos.size(); i++) {
        // Row i belongs to photos[i]. A photo without a row counts as neither kept nor unkept, so
        // it is never sent to the trash.
        Gtk::TreeModel::iterator row = photo_store_->get_iter(std::to_string(i));
        if (!row)
            continue;
        if ((*row)[photo_columns().keep])
            kept++;
        else
            unkept.push_back(photos[i]->get_id());
    }
    // Checked before the empty test, so at least one copy marked Keep is certain before anything
    // is moved. A group without photos ends here too.
    if (kept == 0) {
        show_message(Gtk::MESSAGE_WARNING, _("Keep at least one copy before moving the others to Trash."));
        return;
    }
    if (unkept.empty()) {
        show_message(Gtk::MESSAGE_INFO, _("Every copy is marked Keep. Nothing to move to Trash."));
        return;
    }

    Gtk::Dialog dialog(_("Move Duplicates to Trash"), true);
    // For a widget that is not inside a window, get_toplevel() returns the topmost widget it has,
    // hence both the cast and the is_toplevel() test.
    if (auto *window = dynamic_cast<Gtk::Window *>(get_toplevel()); window && window->is_toplevel())
        dialog.set_transient_for(*window);
    dialog.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    dialog.add_button(_("_Move to Trash"), Gtk::RESPONSE_OK);
    // Pressing Enter straight away cancels; moving the files takes a deliberate choice.
    dialog.set_default_response(Gtk::RESPONSE_CANCEL);
    const int n = static_cast<int>(unkept.size());
    Gtk::Label label(take(g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "Move %d unkept copy to the Orvantello trash?",
                                                      "Move %d unkept copies to the Orvantello trash?", n),
                                          n)));
    label.set_line_wrap(true);
    label.set_alignment(0.0, 0.5);
    dialog.get_vbox()->pack_start(label, false, false);
    label.show();
    // Runs a nested main loop until answered, so idle work such as thumbnail loading goes on
    // meanwhile. Closing the dialog gives a response other than OK and moves nothing.
    const int response = dialog.run();
    dialog.hide();
    if (response != Gtk::RESPONSE_OK)
        return;
    host_->trash_photos(unkept);
    // The group just handled no longer matches the library, so the groups are asked for again and
    // the first of them is shown.
    refresh();
}

void DuplicatesView::show_message(Gtk::MessageType type, const std::string &text) {
    // No parent window; the text is shown as it is, never read as a format.
    Gtk::MessageDialog dialog(text, false, type, Gtk::BUTTONS_OK);
    dialog.run();
}

} // namespace orvdup
