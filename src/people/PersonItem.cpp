/*
 * Shows one person as a round tile that holds a picture only while the grid exposes it. The tile
 * starts with a blank square of its final size, so the layout can place it before a thumbnail
 * exists. Exposure loads the portrait through the person source, and unexposure swaps it for an
 * equally large blank. The hidden flag kept in the tile feeds both the title's markup and the
 * opacity at paint time, so a change to it needs a new title as well as a repaint.
 */
#include "people/PersonItem.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cmath>

#include "AppWindow.h"
#include "Debug.h"
#include "ThumbnailCache.h"
#include "people/PersonSource.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PersonItem";

namespace {

// The insensitive text colour of the main window's style, as "#rrggbb".
std::string muted_colour() {
    // Mid grey is the fallback when there is no main window or it has no style yet. Channels are
    // 16 bits wide and the shift by 8 keeps the high byte, so 0x8000 becomes 0x80 and the fallback
    // reads "#808080".
    Gdk::Color colour;
    colour.set_rgb(0x8000, 0x8000, 0x8000);
    if (AppWindow *window = AppWindow::get_instance())
        if (Glib::RefPtr<Gtk::Style> style = window->get_style())
            colour = style->get_text(Gtk::STATE_INSENSITIVE);
    return printf_text("#%02x%02x%02x", colour.get_red() >> 8, colour.get_green() >> 8, colour.get_blue() >> 8);
}

} // namespace

int PeoplePersonItem::get_side() {
    const int small = thumbnail_cache_size::get_scale(ThumbnailCacheSize::MEDIUM);
    const int big = thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG);
    return small + (big - small) / 2;
}

// An empty name counts as no name. The name is escaped before it enters the markup, since one such
// as "A & B" would otherwise make the markup invalid.
std::string PeoplePersonItem::format_title(const PersonRow &person, bool hidden) {
    const std::string name = person.name && !person.name->empty() ? *person.name : _("Add Name");
    const std::string count = printf_text(
        g_dngettext(GETTEXT_PACKAGE, "%d Photo", "%d Photos", static_cast<unsigned long>(person.face_count)),
        person.face_count);
    const std::string muted = muted_colour();
    std::string markup = hidden ? printf_text("<span foreground=\"%s\"><b>%s</b></span>", muted.c_str(),
                                              guarded_markup_escape_text(name).c_str())
                                : printf_text("<b>%s</b>", guarded_markup_escape_text(name).c_str());
    markup += printf_text("\n<span foreground=\"%s\" size=\"small\">%s</span>", muted.c_str(),
                          guarded_markup_escape_text(count).c_str());
    return markup;
}

// The null check must come first because the constructor reads through the person at once.
// construct() takes the shared pointer, so it can only run after the item has its owner, not from
// inside the constructor.
std::shared_ptr<PeoplePersonItem> PeoplePersonItem::create(const std::shared_ptr<PersonRow> &person,
                                                           const std::shared_ptr<FaceDetectionRow> &cover_face) {
    CHECK_OR_RETURN_VAL(person != nullptr, nullptr);
    std::shared_ptr<PeoplePersonItem> item(
        new PeoplePersonItem(person, PeoplePersonSource::create(person->id, cover_face)));
    construct(item);
    return item;
}

PeoplePersonItem::PeoplePersonItem(const std::shared_ptr<PersonRow> &person,
                                   const std::shared_ptr<PeoplePersonSource> &source)
    : CheckerboardItem(source, Dimensions(get_side(), get_side()), format_title(*person, person->hidden), true,
                       Pango::ALIGN_CENTER),
      person_(person), source_(source), hidden_(person->hidden) {
    clear_image(Dimensions(get_side(), get_side()));
}

// hidden_ changes before the notification, so a repaint that follows already uses the new opacity.
// The title takes the argument because the row keeps its own flag.
void PeoplePersonItem::set_hidden(bool hidden) {
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    set_title(format_title(*person_, hidden), true, Pango::ALIGN_CENTER);
    notify_view_altered();
}

// A tile that is already exposed returns early and does not load its thumbnail twice. A missing
// thumbnail or a Glib error leaves the blank square, and the base class still learns of the
// exposure.
void PeoplePersonItem::on_exposed() {
    if (is_exposed())
        return;
    const int side = get_side();
    try {
        Glib::RefPtr<Gdk::Pixbuf> thumbnail = source_->get_thumbnail(side);
        // The layout counts on an exact square, so any other size is scaled to it, even where that
        // changes the proportions.
        if (thumbnail && (thumbnail->get_width() != side || thumbnail->get_height() != side))
            thumbnail = thumbnail->scale_simple(side, side, Gdk::INTERP_BILINEAR);
        if (thumbnail)
            set_image(thumbnail);
        else
            clear_image(Dimensions(side, side));
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to load person thumbnail: %s", err.what().c_str());
        clear_image(Dimensions(side, side));
    }
    CheckerboardItem::on_exposed();
}

void PeoplePersonItem::on_unexposed() {
    if (!is_exposed())
        return;
    // Lets go of the pixbuf but keeps the tile's size, so the grid does not shift while scrolling.
    clear_image(Dimensions(get_side(), get_side()));
    CheckerboardItem::on_unexposed();
}

void PeoplePersonItem::paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                                    const GdkPoint &object_origin, int border_width) {
    ctx->begin_new_path();
    // A stroke covers half its width on either side of the path, so the extra half border puts the
    // ring's inner edge on the portrait's rim. With a side of 244 and a border of 4 the radius is
    // 124 and the ring spans 122 to 126.
    ctx->arc(object_origin.x + object_dimensions.width / 2.0, object_origin.y + object_dimensions.height / 2.0,
             std::max(object_dimensions.width, object_dimensions.height) / 2.0 + border_width / 2.0, 0, 2 * M_PI);
    ctx->set_line_width(border_width);
    ctx->stroke();
}

void PeoplePersonItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                   const GdkPoint &origin) {
    // The clip stays on the context until the matching restore, without which later painting would
    // be cut to this circle.
    ctx->save();
    ctx->begin_new_path();
    ctx->arc(origin.x + pixbuf->get_width() / 2.0, origin.y + pixbuf->get_height() / 2.0,
             std::min(pixbuf->get_width(), pixbuf->get_height()) / 2.0, 0, 2 * M_PI);
    ctx->close_path();
    ctx->clip();
    Gdk::Cairo::set_source_pixbuf(ctx, pixbuf, origin.x, origin.y);
    ctx->paint_with_alpha(hidden_ ? 0.45 : 1.0);
    ctx->restore();
}
