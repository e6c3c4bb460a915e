/*
 * Cuts a library photo's preview to a centred square, paints it with rounded corners and builds a
 * category's tile around it. The tile's constructor hands the match's cover photo id to the cover
 * widget, which loads the square once and keeps the pixbuf; each expose then only repaints it. The
 * tile never opens or hides a category by itself: mouse presses become signals that carry the
 * match, and whoever listens acts on them.
 */
#include "contentsearch/CategoryWidgets.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/menuitem.h>

#include <algorithm>

#include "Config.h"
#include "Dimensions.h"
#include "Photo.h"
#include "contentsearch/CategoryStore.h"
#include "util/String.h"
#include "util/image.h"

namespace content_search {

Glib::RefPtr<Gdk::Pixbuf> square_from_center(const Glib::RefPtr<Gdk::Pixbuf> &image, int size) {
    if (!image || size <= 0)
        return {};
    const int w = image->get_width(), h = image->get_height();
    if (w <= 0 || h <= 0)
        return {};
    // For an image of 300 x 200 the side is 200 and the origin (50, 0). The sub-pixbuf shares the
    // image's pixels, while the scaled copy has its own, so the result doesn't keep the whole
    // preview in memory.
    const int m = std::min(w, h);
    Glib::RefPtr<Gdk::Pixbuf> square = Gdk::Pixbuf::create_subpixbuf(image, (w - m) / 2, (h - m) / 2, m, m);
    return square->scale_simple(size, size, Gdk::INTERP_BILINEAR);
}

Glib::RefPtr<Gdk::Pixbuf> load_square_cover(int64_t photo_id, int size) {
    // The global collection may not exist yet; that counts as a photo not found.
    std::shared_ptr<LibraryPhoto> photo =
        library_photo_global ? library_photo_global->fetch(PhotoID(photo_id)) : nullptr;
    if (!photo || size <= 0)
        return {};
    try {
        return square_from_center(photo->get_preview_pixbuf(Scaling::to_fill_viewport(Dimensions(size, size))), size);
    } catch (const Glib::Error &) {
        // An unreadable preview leaves the cover empty.
        return {};
    }
}

} // namespace content_search

// ---- ContentSearchRoundedCover

ContentSearchRoundedCover::ContentSearchRoundedCover(int size, double corner_proportion)
    : size_(size), corner_proportion_(corner_proportion) {
    set_size_request(size, size);
    // The widget paints its whole surface itself, so GTK must not draw the theme's background
    // first.
    set_app_paintable(true);
}

void ContentSearchRoundedCover::set_photo(int64_t photo_id) {
    pixbuf_ = content_search::load_square_cover(photo_id, size_);
    queue_draw();
}

void ContentSearchRoundedCover::clear_photo() {
    pixbuf_.reset();
    queue_draw();
}

// The radius follows the space the widget was given, not the size it asked for, and so can change
// with the layout.
double ContentSearchRoundedCover::get_corner_radius() const {
    const Gtk::Allocation allocation = get_allocation();
    return rounded_corner_radius(Dimensions(allocation.get_width(), allocation.get_height()), corner_proportion_);
}

bool ContentSearchRoundedCover::on_expose_event(GdkEventExpose *) {
    Glib::RefPtr<Gdk::Window> window = get_window();
    if (!window)
        return false;
    Cairo::RefPtr<Cairo::Context> ctx = window->create_cairo_context();
    // The source operator replaces pixels instead of blending them. With the over operator a fully
    // transparent fill would change nothing, and an earlier cover would stay visible after
    // clear_photo.
    ctx->set_operator(Cairo::OPERATOR_SOURCE);
    ctx->set_source_rgba(0, 0, 0, 0);
    ctx->paint();
    ctx->set_operator(Cairo::OPERATOR_OVER);
    if (pixbuf_) {
        const Gtk::Allocation allocation = get_allocation();
        GdkPoint origin{0, 0};
        context_rounded_corners(ctx, Dimensions(allocation.get_width(), allocation.get_height()), origin,
                                corner_proportion_);
        // A drawing area has its own window, so drawing starts at (0, 0) and not at the
        // allocation's position in the parent.
        Gdk::Cairo::set_source_pixbuf(ctx, pixbuf_, 0, 0);
        ctx->paint();
    }
    return false;
}

// ---- ContentSearchCategoryTile

ContentSearchCategoryTile::ContentSearchCategoryTile(const std::shared_ptr<ContentSearchCategoryMatch> &match,
                                                     bool hidden)
    : match_(match), hidden_(hidden), box_(false, 4), cover_(132, 6.0) {
    set_size_request(150, -1);
    set_visible_window(false);
    // Its input window lies above the cover's own window, so that a click on the
    // cover reaches the tile too.
    set_above_child(true);
    const std::string name = match_->label->display_name();
    set_tooltip_text(name);
    add_events(Gdk::BUTTON_PRESS_MASK);

    cover_.set_photo(match_->cover_photo_id);
    // The label parses its text as markup, so a name with "&" or "<" has to be escaped before it
    // goes between the tags.
    name_label_.set_markup(printf_text("<b>%s</b>", guarded_markup_escape_text(name).c_str()));
    name_label_.set_alignment(0.5, 0.5);
    name_label_.set_ellipsize(Pango::ELLIPSIZE_END);
    name_label_.set_max_width_chars(18);
    const int count = match_->count();
    // The catalogue picks the plural form for the count, and the same count then fills the
    // placeholder: 1 gives "1 photo", 5 gives "5 photos".
    count_label_.set_text(
        printf_text(g_dngettext(GETTEXT_PACKAGE, "%d photo", "%d photos", static_cast<unsigned long>(count)), count));
    count_label_.set_alignment(0.5, 0.5);
    box_.pack_start(cover_, false, false, 0);
    box_.pack_start(name_label_, false, false, 0);
    box_.pack_start(count_label_, false, false, 0);
    add(box_);
    show_all();

    const Gdk::Color unselected = Config::get_instance()->get_unselected_color();
    count_label_.modify_fg(Gtk::STATE_NORMAL, unselected);
    if (hidden_) {
        name_label_.modify_fg(Gtk::STATE_NORMAL, unselected);
        cover_.set_sensitive(false);
    }
}

ContentSearchCategoryTile::~ContentSearchCategoryTile() {
    if (menu_)
        menu_->popdown();
}

bool ContentSearchCategoryTile::on_button_press_event(GdkEventButton *event) {
    if (event->button == 3) {
        if (menu_)
            menu_->popdown();
        // A new menu is built at each right click and kept in the member, since it must outlive
        // this handler while it is open. The old one is closed before it is replaced.
        menu_ = std::make_unique<Gtk::Menu>();
        auto *item = Gtk::manage(new Gtk::MenuItem(hidden_ ? _("Show Category") : _("Hide Category")));
        item->signal_activate().connect([this] { hide_requested_.emit(match_); });
        menu_->append(*item);
        menu_->show_all();
        menu_->popup(event->button, event->time);
        return true;
    }
    // GTK delivers a double click as plain presses followed by a press of this type, so a single
    // click falls through and is left to other handlers.
    if (event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
        activated_.emit(match_);
        return true;
    }
    return false;
}
