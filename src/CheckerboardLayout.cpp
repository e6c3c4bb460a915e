/*
 * Lays the items of a view out in a grid and paints them, their texts and the drag band. An item
 * works out its wanted size in recalc_size(); changes in size, order or content reach the layout
 * as view signals and end in need_reflow(), which queues one idle call of do_reflow(). That writes
 * the items' allocations and grid places and fills layout_rows_, which hit tests, neighbour
 * lookups and painting then search. The next expose runs exposure_pass() first, so items entering
 * the visible page are told before they are painted. Changes in looks alone go through
 * items_dirty(), which redraws without a new layout.
 */
#include "CheckerboardLayout.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "AppWindow.h"
#include "Box.h"
#include "Config.h"
#include "Debug.h"
#include "Thumbnail.h"
#include "core/Util.h"
#include "core/ViewCollection.h"
#include "util/Cast.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "CheckerboardLayout";

namespace {

// Free pixels around the image on each side; recalc_size() reserves them and paint() starts the
// image after them, so the two must agree.
constexpr int IMAGE_INSET = 4;
constexpr int TEXT_GAP = 4;
constexpr int TRINKET_SCALE = 12;
// The outer edges kept free when counting fixed-scale columns, the least space
// between columns, the space between rows and above the first and below the last.
constexpr int COLUMN_EDGES = 48;
constexpr int COLUMN_GUTTER = 24;
constexpr int ROW_GUTTER = 24;
constexpr int TOP_PADDING = 16;
constexpr int BOTTOM_PADDING = 16;
constexpr int AUTOSIZE_MARGIN = 24;
// How many items ahead the reflow fetches the geometry it is about to read or write.
constexpr size_t PREFETCH_AHEAD = 32;

void set_source_color(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Color &color) {
    ctx->set_source_rgb(color.get_red_p(), color.get_green_p(), color.get_blue_p());
}

bool rectangles_intersect(const GdkRectangle &a, const GdkRectangle &b) {
    GdkRectangle unused;
    // Rectangles that merely touch do not intersect: x 0 with width 10 and x 10 share no pixel.
    return gdk_rectangle_intersect(&a, &b, &unused);
}

DataObjectList selected_list(const ViewCollection &view) {
    DataObjectList list;
    for (const auto &object : view.get_selected())
        list.push_back(object);
    return list;
}

bool bool_value(const Glib::ValueBase &value, bool fallback) {
    // A value of another type gives the fallback; reading it as a boolean would make GLib log a
    // critical warning.
    return G_VALUE_HOLDS_BOOLEAN(value.gobj()) ? g_value_get_boolean(value.gobj()) != FALSE : fallback;
}

} // namespace

// ---- CheckerboardItemText ----

int CheckerboardItemText::single_line_height_ = 0;

// Nothing is measured here: the Pango layout is made on first need. A text without a line break
// counts as a single line and can take the height shared by all such texts.
CheckerboardItemText::CheckerboardItemText(const std::string &text, Pango::Alignment alignment, bool marked_up)
    : text_(text), marked_up_(marked_up), alignment_(alignment), single_line_(text.find('\n') == std::string::npos) {}

bool CheckerboardItemText::is_set_to(const std::string &text, bool marked_up, Pango::Alignment alignment) const {
    return marked_up_ == marked_up && alignment_ == alignment && text_ == text;
}

int CheckerboardItemText::get_height() {
    if (height_ != 0)
        return height_;
    // Once one single-line text has been measured, the others take its height without making a
    // layout, which saves a Pango layout per tile when a large grid is first sized.
    if (single_line_ && single_line_height_ > 0) {
        height_ = single_line_height_;
        return height_;
    }
    create_pango();
    return height_;
}

Glib::RefPtr<Pango::Layout> CheckerboardItemText::get_pango_layout(int max_width) {
    if (!layout_)
        create_pango();
    // Pango counts in units of Pango::SCALE per pixel. A max_width of 0 or less leaves the width
    // as last set.
    if (max_width > 0)
        layout_->set_width(max_width * Pango::SCALE);
    return layout_;
}

void CheckerboardItemText::create_pango() {
    // The texts use the main window's font.
    if (AppWindow *window = AppWindow::get_instance())
        layout_ = window->create_pango_layout("");
    else
        layout_ = Pango::Layout::create(Glib::wrap(gdk_pango_context_get()));
    if (marked_up_)
        layout_->set_markup(text_);
    else
        layout_->set_text(text_);
    layout_->set_ellipsize(Pango::ELLIPSIZE_END);
    layout_->set_alignment(alignment_);
    if (single_line_ && single_line_height_ > 0) {
        height_ = single_line_height_;
        return;
    }
    // Measured before a width is set, so this is the height of the text without ellipsis or
    // wrapping.
    int width = 0, height = 0;
    layout_->get_pixel_size(width, height);
    height_ = height;
    // The first single-line text to be measured fixes the height for all later ones.
    if (single_line_ && single_line_height_ == 0)
        single_line_height_ = height;
}

// ---- CheckerboardItem ----

namespace {

// The slots of every size of item, in blocks that are never given back; each size
// keeps its free slots in a list threaded through them. Freed slots are marked
// unaddressable for the address checker, as a freed allocation would be.
class ItemSlots {
public:
    static ItemSlots &get() {
        // Never deleted, so that items freed while static objects are torn down still find their
        // lists.
        static ItemSlots *const slots = new ItemSlots();
        return *slots;
    }

    void *take(std::size_t size, std::size_t alignment) {
        const std::size_t slot = slot_size(size, alignment);
        std::lock_guard<std::mutex> lock(mutex_);
        Size &kind = kind_of(slot, alignment);
        if (!kind.free) {
            auto *block = static_cast<char *>(::operator new(slot *SLOTS_PER_BLOCK, std::align_val_t(alignment)));
            blocks_.push_back(block);
            // Threaded from the block's end, so that the first slot is taken first.
            for (std::size_t i = SLOTS_PER_BLOCK; i-- > 0;) {
                // A free slot stores the link to the next one in its own first bytes, so the lists
                // need no memory beside the blocks.
                auto *free_slot = reinterpret_cast<FreeSlot *>(block + i * slot);
                free_slot->next = kind.free;
                kind.free = free_slot;
            }
            // Only after the threading, since writing the links into poisoned memory would itself
            // be reported.
            ASAN_POISON_MEMORY_REGION(block, slot * SLOTS_PER_BLOCK);
        }
        FreeSlot *taken = kind.free;
        // The link is still inside the slot, so the slot is opened before next is read.
        ASAN_UNPOISON_MEMORY_REGION(taken, slot);
        kind.free = taken->next;
        return taken;
    }

    // size and alignment must be those given to take(), as together they pick the list. The slot
    // goes to the head, so the one freed last is taken first.
    void give_back(void *item, std::size_t size, std::size_t alignment) noexcept {
        const std::size_t slot = slot_size(size, alignment);
        std::lock_guard<std::mutex> lock(mutex_);
        Size &kind = kind_of(slot, alignment);
        auto *free_slot = static_cast<FreeSlot *>(item);
        free_slot->next = kind.free;
        kind.free = free_slot;
        ASAN_POISON_MEMORY_REGION(item, slot);
    }

private:
    static constexpr std::size_t SLOTS_PER_BLOCK = 64;

    struct FreeSlot {
        FreeSlot *next;
    };
    struct Size {
        std::size_t slot;
        std::size_t alignment;
        FreeSlot *free = nullptr;
    };

    static std::size_t slot_size(std::size_t size, std::size_t alignment) {
        // A slot must hold the link, and a whole number of alignments keeps each slot in a block
        // aligned: 100 bytes at alignment 16 take 112, 3 bytes at alignment 8 take 8.
        size = std::max(size, sizeof(FreeSlot));
        return (size + alignment - 1) / alignment * alignment;
    }

    // A handful of item classes: a short list.
    Size &kind_of(std::size_t slot, std::size_t alignment) {
        for (Size &kind : sizes_)
            if (kind.slot == slot && kind.alignment == alignment)
                return kind;
        return sizes_.emplace_back(Size{slot, alignment});
    }

    std::mutex mutex_;
    std::deque<Size> sizes_;
    std::vector<char *> blocks_;
};

} // namespace

void *CheckerboardItem::operator new(std::size_t size, std::align_val_t alignment) {
    return ItemSlots::get().take(size, static_cast<std::size_t>(alignment));
}

void CheckerboardItem::operator delete(void *item, std::size_t size, std::align_val_t alignment) noexcept {
    if (item)
        ItemSlots::get().give_back(item, size, static_cast<std::size_t>(alignment));
}

// The size is not worked out yet; notify_membership_changed() does it when the item joins a
// collection without an area.
CheckerboardItem::CheckerboardItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim,
                                   const std::string &title, bool marked_up, Pango::Alignment alignment)
    : ThumbnailView(std::move(source)), pixbuf_dim_(initial_pixbuf_dim),
      title_(std::make_shared<CheckerboardItemText>(title, alignment, marked_up)) {}

CheckerboardItem::~CheckerboardItem() = default;

// Separate from the constructor because the subscription needs the shared_ptr that owns the item,
// and none exists while the constructor runs.
void CheckerboardItem::construct(const std::shared_ptr<CheckerboardItem> &item) {
    subscribe_to_source(item);
}

void CheckerboardItem::on_visibility_changed(bool visible) {
    if (!visible)
        unbrighten();
}

std::string CheckerboardItem::get_title() const {
    return title_ ? title_->get_text() : std::string();
}

std::string CheckerboardItem::get_subtitle() const {
    return subtitle_ ? subtitle_->get_text() : std::string();
}

void CheckerboardItem::set_title(const std::string &text, bool marked_up, Pango::Alignment alignment) {
    // The same text again costs neither a new object nor a reflow.
    if (title_ && title_->is_set_to(text, marked_up, alignment))
        return;
    title_ = std::make_shared<CheckerboardItemText>(text, alignment, marked_up);
    // A hidden title takes no space; its height is counted when set_title_visible() shows it.
    if (title_visible_) {
        recalc_size("set_title");
        notify_view_altered();
    }
}

void CheckerboardItem::clear_title() {
    if (!title_)
        return;
    title_.reset();
    if (title_visible_) {
        recalc_size("clear_title");
        notify_view_altered();
    }
}

void CheckerboardItem::set_subtitle(const std::string &text, bool marked_up, Pango::Alignment alignment) {
    if (subtitle_ && subtitle_->is_set_to(text, marked_up, alignment))
        return;
    subtitle_ = std::make_shared<CheckerboardItemText>(text, alignment, marked_up);
    if (subtitle_visible_) {
        recalc_size("set_subtitle");
        notify_view_altered();
    }
}

void CheckerboardItem::clear_subtitle() {
    if (!subtitle_)
        return;
    subtitle_.reset();
    if (subtitle_visible_) {
        recalc_size("clear_subtitle");
        notify_view_altered();
    }
}

void CheckerboardItem::set_title_visible(bool visible) {
    if (title_visible_ == visible)
        return;
    title_visible_ = visible;
    recalc_size("set_title_visible");
    notify_view_altered();
}

void CheckerboardItem::set_subtitle_visible(bool visible) {
    if (subtitle_visible_ == visible)
        return;
    subtitle_visible_ = visible;
    recalc_size("set_subtitle_visible");
    notify_view_altered();
}

void CheckerboardItem::get_border_dimensions(const Dimensions &object_dim, int border_width, Dimensions &dimensions) {
    // An object of 100 by 80 with a border of 4 gives 108 by 88; get_border_origin() moves the
    // corner out by the same 4.
    dimensions = Dimensions(object_dim.width + border_width * 2, object_dim.height + border_width * 2);
}

void CheckerboardItem::get_border_origin(const GdkPoint &object_origin, int border_width, GdkPoint &origin) {
    origin.x = object_origin.x - border_width;
    origin.y = object_origin.y - border_width;
}

int CheckerboardItem::get_selection_border_width() const {
    const int longest = std::max(pixbuf_dim_.width, pixbuf_dim_.height);
    // At most 4 pixels, the same as IMAGE_INSET, so the border stays within the item's allocation.
    return longest > (Thumbnail::MIN_SCALE + Thumbnail::MAX_SCALE) / 3 ? 4 : 3;
}

void CheckerboardItem::recalc_size(const char *reason) {
    const Dimensions old_requisition = requisition;
    const int title_height = (title_ && title_visible_) ? title_->get_height() + TEXT_GAP : 0;
    const int subtitle_height = (subtitle_ && subtitle_visible_) ? subtitle_->get_height() + TEXT_GAP : 0;
    requisition.width = pixbuf_dim_.width + IMAGE_INSET * 2;
    // An image of 120 by 90 with a title 15 high and no subtitle needs 128 by 117: 90 + 8 + 15 +
    // 4. The new size is stored even when the change is too small to be announced.
    requisition.height = pixbuf_dim_.height + IMAGE_INSET * 2 + title_height + subtitle_height;
    // A change of one pixel is not worth laying the whole grid out again.
    if (!requisition.approx_equals(old_requisition, 1)) {
        // Every item of a new grid passes here: its description is made only when
        // the line is written.
        if (debug_is_enabled(G_LOG_LEVEL_DEBUG))
            LOG_DEBUG("%s: %s: geometry altered", reason, to_string().c_str());
        notify_geometry_altered();
    }
}

void CheckerboardItem::on_exposed() {
    exposure_ = true;
}

void CheckerboardItem::on_unexposed() {
    exposure_ = false;
    // The layouts are dropped for items out of sight and made again by get_pango_layout() on the
    // next paint.
    if (title_)
        title_->clear_pango_layout();
    if (subtitle_)
        subtitle_->clear_pango_layout();
}

void CheckerboardItem::set_image(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN(pixbuf);
    pixbuf_ = pixbuf;
    // What paint() draws: pixbuf_ itself or, after brighten(), the brightened copy.
    shown_pixbuf_ = pixbuf;
    pixbuf_dim_ = Dimensions::for_pixbuf(pixbuf);
    recalc_size("set_image");
    notify_view_altered();
}

void CheckerboardItem::clear_image(const Dimensions &dim) {
    // Read before the reset below; without an earlier image there is nothing to repaint. The item
    // goes on taking the space of dim while it has no image.
    const bool had_image = static_cast<bool>(pixbuf_);
    pixbuf_.reset();
    shown_pixbuf_.reset();
    pixbuf_dim_ = dim;
    recalc_size("clear_image");
    if (had_image)
        notify_view_altered();
}

void CheckerboardItem::set_horizontal_trinket_offset(int offset) {
    // paint() moves left trinkets right and right ones left by this amount, so a negative value
    // would push them out of the image.
    ORV_ASSERT(offset >= 0);
    horizontal_trinket_offset_ = offset;
}

void CheckerboardItem::set_grid_coordinates(int column, int row) {
    // do_reflow() sets these for get_item_relative_to(), which takes a negative value as not
    // placed.
    column_ = column;
    row_ = row;
}

void CheckerboardItem::paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                                    const GdkPoint &object_origin, int border_width) {
    // Filled as a whole in the source colour already set; the image painted over it later leaves
    // just the rim visible. A border of 1 is a plain rectangle, one pixel larger on each side.
    if (border_width == 1) {
        ctx->rectangle(object_origin.x - 1, object_origin.y - 1, object_dimensions.width + 2,
                       object_dimensions.height + 2);
        ctx->fill();
        return;
    }
    Dimensions dimensions;
    get_border_dimensions(object_dimensions, border_width, dimensions);
    GdkPoint origin;
    get_border_origin(object_origin, border_width, origin);
    draw_rounded_corners_filled(ctx, dimensions, origin,
                                std::max(object_dimensions.width, object_dimensions.height) * 0.25);
}

void CheckerboardItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                   const GdkPoint &origin) {
    // Puts the background under transparent pixels, where the border fills painted before would
    // otherwise show through.
    if (pixbuf->get_has_alpha()) {
        ctx->rectangle(origin.x, origin.y, pixbuf->get_width(), pixbuf->get_height());
        ctx->fill();
    }
    Gdk::Cairo::set_source_pixbuf(ctx, pixbuf, origin.x, origin.y);
    ctx->paint();
}

Glib::RefPtr<Gdk::Pixbuf> CheckerboardItem::get_top_left_trinket(int) {
    return {};
}
Glib::RefPtr<Gdk::Pixbuf> CheckerboardItem::get_top_right_trinket(int) {
    return {};
}
Glib::RefPtr<Gdk::Pixbuf> CheckerboardItem::get_bottom_left_trinket(int) {
    return {};
}
Glib::RefPtr<Gdk::Pixbuf> CheckerboardItem::get_bottom_right_trinket(int) {
    return {};
}

void CheckerboardItem::paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Color &bg_color,
                             const Gdk::Color &selected_color, const Gdk::Color &text_color,
                             const Gdk::Color *border_color) {
    const GdkPoint origin{allocation.x + IMAGE_INSET, allocation.y + IMAGE_INSET};
    ctx->set_line_width(3);
    set_source_color(ctx, selected_color);

    // Borders come first as filled shapes, the image covers their middle, then follow the texts
    // and the trinkets on top.
    if (is_selected()) {
        ctx->save();
        paint_border(ctx, pixbuf_dim_, origin, get_selection_border_width());
        ctx->restore();
    }
    if (border_color != nullptr) {
        ctx->save();
        set_source_color(ctx, *border_color);
        paint_border(ctx, pixbuf_dim_, origin, 1);
        ctx->restore();
    }
    if (shown_pixbuf_) {
        ctx->save();
        set_source_color(ctx, bg_color);
        paint_image(ctx, shown_pixbuf_, origin);
        ctx->restore();
    }

    set_source_color(ctx, text_color);
    int y = allocation.y + pixbuf_dim_.height + 10;
    for (auto [text, visible] :
         {std::pair{title_.get(), title_visible_}, std::pair{subtitle_.get(), subtitle_visible_}}) {
        if (text == nullptr || !visible)
            continue;
        const int height = text->get_height();
        // Kept for query_tooltip(), which compares the pointer with the place where the text was
        // last painted.
        text->allocation = GdkRectangle{allocation.x + 3, y, pixbuf_dim_.width, height};
        ctx->move_to(text->allocation.x, y);
        text->get_pango_layout(pixbuf_dim_.width)->show_in_cairo_context(ctx);
        // Advances by what recalc_size() reserved for this text, so the subtitle cannot overlap
        // the title.
        y += height + TEXT_GAP;
    }

    set_source_color(ctx, selected_color);
    const int offset = horizontal_trinket_offset_;
    const int w = pixbuf_dim_.width, h = pixbuf_dim_.height;
    auto paint_trinket = [&](const Glib::RefPtr<Gdk::Pixbuf> &trinket, bool left, bool top) {
        if (!trinket)
            return;
        const int tw = trinket->get_width(), th = trinket->get_height();
        // With origin.x 10, an image 100 wide, a trinket 12 wide and no offset, the left one
        // starts at 11 and the right one at 97, each a pixel inside the image.
        const int x = left ? origin.x + 1 + offset : origin.x + w - tw - offset - 1;
        const int ty = top ? origin.y + 1 : origin.y + h - th - 1;
        Gdk::Cairo::set_source_pixbuf(ctx, trinket, x, ty);
        ctx->rectangle(x, ty, tw, th);
        ctx->fill();
    };
    paint_trinket(get_bottom_left_trinket(TRINKET_SCALE), true, false);
    paint_trinket(get_top_left_trinket(TRINKET_SCALE), true, true);
    paint_trinket(get_top_right_trinket(TRINKET_SCALE), false, true);
    paint_trinket(get_bottom_right_trinket(TRINKET_SCALE), false, false);
}

void CheckerboardItem::brighten() {
    if (brightened_ || !pixbuf_)
        return;
    // The colours are shifted in a copy, since pixbuf_ must stay as it is for unbrighten() to
    // return to.
    brightened_ = pixbuf_->copy();
    shift_colors(brightened_, 24, 24, 24, 0);
    shown_pixbuf_ = brightened_;
    notify_view_altered();
}

void CheckerboardItem::unbrighten() {
    if (!brightened_ || !pixbuf_)
        return;
    brightened_.reset();
    shown_pixbuf_ = pixbuf_;
    notify_view_altered();
}

bool CheckerboardItem::query_tooltip_on_text(CheckerboardItemText &text, const Glib::RefPtr<Gtk::Tooltip> &tooltip) {
    Glib::RefPtr<Pango::Layout> layout = text.get_pango_layout();
    if (!layout->is_ellipsized())
        return false;
    if (text.is_marked_up())
        tooltip->set_markup(text.get_text());
    else
        tooltip->set_text(text.get_text());
    return true;
}

bool CheckerboardItem::query_tooltip(int x, int y, const Glib::RefPtr<Gtk::Tooltip> &tooltip) {
    if (title_ && title_visible_ && coord_in_rectangle(x, y, title_->allocation))
        return query_tooltip_on_text(*title_, tooltip);
    if (subtitle_ && subtitle_visible_ && coord_in_rectangle(x, y, subtitle_->allocation))
        return query_tooltip_on_text(*subtitle_, tooltip);
    return false;
}

void CheckerboardItem::notify_membership_changed(DataCollection *collection) {
    // Every tile of a new grid passes here: the names are made once, and the
    // collection's values are read where they are kept.
    static const std::string *const show_titles = new std::string("show-titles");
    static const std::string *const show_subtitles = new std::string("show-subtitles");
    const Glib::ValueBase *titles = find_collection_property(*show_titles);
    const Glib::ValueBase *subtitles = find_collection_property(*show_subtitles);
    // Without a value from the collection titles are shown and subtitles are not; a value of the
    // wrong type counts as missing.
    const bool title_visible = titles ? bool_value(*titles, true) : true;
    const bool subtitle_visible = subtitles ? bool_value(*subtitles, false) : false;
    bool altered = false;
    if (title_visible != title_visible_ || subtitle_visible != subtitle_visible_) {
        // Set directly instead of through the two setters, so that a change of both costs one
        // recalc_size().
        title_visible_ = title_visible;
        subtitle_visible_ = subtitle_visible;
        altered = true;
    }
    // An item never sized before has no area and must get one now, as do_reflow() relies on it.
    if (altered || !requisition.has_area()) {
        recalc_size("notify_membership_changed");
        notify_view_altered();
    }
    ThumbnailView::notify_membership_changed(collection);
}

void CheckerboardItem::notify_collection_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                                      const Glib::ValueBase &new_value) {
    // The present flag is the fallback, so a value of another type changes nothing.
    if (name == "show-titles")
        set_title_visible(bool_value(new_value, title_visible_));
    else if (name == "show-subtitles")
        set_subtitle_visible(bool_value(new_value, subtitle_visible_));
    ThumbnailView::notify_collection_property_set(name, old_value, new_value);
}

// ---- CheckerboardLayout ----

CheckerboardLayout::CheckerboardLayout(const std::shared_ptr<ViewCollection> &view) : view_(view) {
    clear_drag_select();
    // Kept for the destructor: the lambdas capture this, and unlike sigc::mem_fun slots they are
    // not dropped when the layout goes.
    connections_.push_back(
        view_->signal_contents_altered().connect(sigc::mem_fun(*this, &CheckerboardLayout::on_contents_altered)));
    connections_.push_back(
        view_->signal_items_altered().connect([this](const AlterationMap &) { need_reflow("on_items_altered"); }));
    connections_.push_back(
        view_->signal_items_state_changed().connect(sigc::mem_fun(*this, &CheckerboardLayout::on_items_state_changed)));
    connections_.push_back(view_->signal_items_visibility_changed().connect(
        [this](const DataObjectList &) { need_reflow("on_items_visibility_changed"); }));
    connections_.push_back(view_->signal_ordering_changed().connect([this] { need_reflow("on_ordering_changed"); }));
    connections_.push_back(view_->signal_views_altered().connect(
        [this](const DataObjectList &altered) { items_dirty("on_views_altered", altered); }));
    connections_.push_back(view_->signal_geometries_altered().connect(
        [this](const DataObjectList &) { need_reflow("on_geometries_altered"); }));
    // A new selection gives up the old anchor, so the next reflow picks a selected item where one
    // is visible.
    connections_.push_back(view_->signal_items_selected().connect([this](const DataObjectList &) { clear_anchor(); }));
    connections_.push_back(
        view_->signal_items_unselected().connect([this](const DataObjectList &) { clear_anchor(); }));

    modify_bg(Gtk::STATE_NORMAL, Config::get_instance()->get_bg_color());
    connections_.push_back(Config::get_instance()->signal_colors_changed().connect(
        sigc::mem_fun(*this, &CheckerboardLayout::on_colors_changed)));
    // Usable colours before the widget is mapped (painting into an image).
    selected_color_ = Config::get_instance()->get_selected_color(true);
    unselected_color_ = Config::get_instance()->get_unselected_color();
    border_color_ = Config::get_instance()->get_border_color();
    bg_color_ = Config::get_instance()->get_bg_color();
    set_has_tooltip(true);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &CheckerboardLayout::on_tooltip_query));
}

CheckerboardLayout::~CheckerboardLayout() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    // A queued reflow would otherwise run on a destroyed object.
    reflow_idle_.disconnect();
}

void CheckerboardLayout::set_adjustments(Gtk::Adjustment &hadjustment, Gtk::Adjustment &vadjustment) {
    // Only the addresses are stored, so both adjustments must live as long as the layout uses
    // them.
    hadjustment_ = &hadjustment;
    vadjustment_ = &vadjustment;
    connections_.push_back(hadjustment.signal_value_changed().connect([this] { on_viewport_shifted(); }));
    connections_.push_back(vadjustment.signal_value_changed().connect([this] { on_viewport_shifted(); }));
    // Only a layout already placed in its parent follows the parent's size, so it must be packed
    // before this call.
    if (Gtk::Widget *parent = get_parent())
        connections_.push_back(
            parent->signal_size_allocate().connect(sigc::mem_fun(*this, &CheckerboardLayout::on_viewport_resized)));
}

void CheckerboardLayout::set_message(const std::optional<std::string> &text) {
    if (text == message_)
        return;
    message_ = text;
    if (!text) {
        need_reflow("set_message");
        return;
    }
    // The message is centred in the widget, so the widget is made as large as its parent to centre
    // it in view.
    if (Gtk::Widget *parent = get_parent())
        set_size_request(parent->get_allocation().get_width(), parent->get_allocation().get_height());
    queue_draw();
}

void CheckerboardLayout::set_in_view(bool in_view) {
    in_view_flag_ = in_view;
    if (in_view) {
        // A reflow asked for while out of view was only noted by need_reflow(); in_view_flag_ is
        // already true here, so now it gets scheduled.
        if (reflow_needed_)
            need_reflow("set_in_view (true)");
        else
            need_exposure("set_in_view (true)");
        return;
    }
    view_->freeze_notifications();
    for (const auto &item : exposed_set_)
        item->unexposed();
    exposed_set_.clear();
    exposure_pending_ = false;
    view_->thaw_notifications();
}

void CheckerboardLayout::on_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    // New items end the message, which would otherwise keep do_reflow() from placing them.
    if (added != nullptr)
        message_.reset();
    // The set owns its items, so removed ones must leave it here. The key shares ownership with
    // the object but compares by the item's address, which is what the set looks up.
    if (removed != nullptr && !exposed_set_.empty())
        for (const auto &object : *removed)
            if (CheckerboardItem *item = object ? cast_by_kind<CheckerboardItem>(*object) : nullptr)
                exposed_set_.erase(std::shared_ptr<CheckerboardItem>(object, item));
    need_reflow("on_contents_altered");
    // The rows are out of date either way. When items only came and a reflow is
    // due, the old rows hold nothing that left the view: they wait, out of sight,
    // for that reflow to take them over or let them go, so that adding one item
    // does not walk every shown one here as well.
    if (removed == nullptr && reflow_scheduled_) {
        if (stale_rows_.empty())
            stale_rows_ = std::move(layout_rows_);
    } else {
        stale_rows_.clear();
    }
    // Leaves the vector empty on both paths; until the reflow, hit tests find no item.
    layout_rows_.clear();
}

void CheckerboardLayout::on_items_state_changed(const DataObjectList &changed) {
    items_dirty("on_items_state_changed", changed);
}

void CheckerboardLayout::need_reflow(const char *caller, const char *detail) {
    // A burst of changes gives one reflow, since the flag stays set until do_reflow() ends.
    if (reflow_scheduled_)
        return;
    if (!in_view_flag_) {
        // Kept for set_in_view(true), so hidden pages do no layout work.
        reflow_needed_ = true;
        return;
    }
    LOG_DEBUG("%s: need_reflow: %s%s", page_name_.c_str(), caller, detail);
    reflow_scheduled_ = true;
    // Above the main loop's drawing priority, so the grid is placed before it is painted.
    reflow_idle_ = Glib::signal_idle().connect([this] { return do_reflow(); }, -100);
}

void CheckerboardLayout::need_exposure(const char *caller) {
    LOG_DEBUG("%s: need_exposure: %s", page_name_.c_str(), caller);
    // Makes the next paint_area() compare the visible items with exposed_set_ before painting.
    exposure_pending_ = true;
    queue_draw();
}

void CheckerboardLayout::flush_reflow() {
    if (reflow_scheduled_) {
        // The idle call is withdrawn first, or the grid would be laid out a second time later.
        reflow_idle_.disconnect();
        do_reflow();
    }
}

void CheckerboardLayout::clear_anchor() {
    // do_reflow() scrolls to the anchor itself, and the scroll comes back here through
    // on_viewport_shifted(); that must not lose the anchor.
    if (in_center_on_anchor_)
        return;
    anchor_.reset();
}

void CheckerboardLayout::update_anchor() {
    const auto items = get_visible_items();
    if (items.empty()) {
        anchor_.reset();
        return;
    }
    // The first selected item on the page wins; without one the middle item is taken, index 4 of
    // 9.
    for (const auto &item : items)
        if (item->is_selected()) {
            anchor_ = item;
            return;
        }
    // At the very top with nothing selected the grid stays at the top.
    if (vadjustment_ != nullptr && vadjustment_->get_value() == 0) {
        anchor_.reset();
        return;
    }
    anchor_ = items[items.size() / 2];
}

namespace {

// Calls f(object, item) for every item of the view in order, fetching the item
// PREFETCH_AHEAD places ahead into the cache.
template <typename F> void for_each_item(const DataSet::View &all, F &&f) {
    auto ahead = all.begin();
    const auto end = all.end();
    // Starts the lead of 32 items; from then on each step fetches one more, so item 32 is fetched
    // just before item 0 is worked on.
    for (size_t i = 0; i < PREFETCH_AHEAD && ahead != end; ++i, ++ahead)
        static_cast<const CheckerboardItem *>(ahead->get())->prefetch_geometry();
    for (auto it = all.begin(); it != end; ++it) {
        if (ahead != end) {
            static_cast<const CheckerboardItem *>(ahead->get())->prefetch_geometry();
            ++ahead;
        }
        f(*it, *static_cast<const CheckerboardItem *>(it->get()));
    }
}

} // namespace

// Places all items for the present width, reusing what it can of the last grid, and keeps the
// anchor item centred when the height changes. Returns false so that the idle source runs once.
bool CheckerboardLayout::do_reflow() {
    struct Timed {
        double &seconds;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Timed() { seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    } timed{reflow_seconds_};
    reflow_needed_ = false;
    const int allocation_width = get_allocation().get_width();
    const int allocation_height = get_allocation().get_height();
    const int count = view_->get_count();
    // GTK gives a widget a width of 1 until it is first allocated, and a message takes the place
    // of the grid.
    if (message_ || allocation_width <= 1) {
        // nothing to lay out
    } else if (count == 0) {
        set_size_request(allocation_width, 0);
        layout_rows_.clear();
        column_widths_.clear();
        columns_ = rows_ = 0;
    } else {
        // Has to run before the old rows are moved away: update_anchor() looks for visible items
        // in them.
        if (!anchor_ || !anchor_->is_visible())
            update_anchor();
        // The rows go, but they are kept until the new rows are built: an item that
        // comes at the same place in layout order again (the same view at a new
        // width, new sizes, a redraw) hands its reference over instead of counting
        // it down here and up again below, where the count lies in memory of its own.
        std::vector<std::shared_ptr<CheckerboardLayoutLayoutRow>> previous_rows =
            std::move(layout_rows_.empty() ? stale_rows_ : layout_rows_);
        layout_rows_.clear();
        stale_rows_.clear();

        // The items lie all over the heap and a large library does not fit into the
        // caches: each sweep over the view fetches the items a few places ahead of
        // the one it works on, and there are few: one when the column widths stay
        // those of the last reflow, two (three without a fixed scale) otherwise.
        const DataSet::View all = view_->get_all();

        int cols = 0;
        if (scale_ > 0) {
            const int max_item_width = CheckerboardItem::get_max_width(scale_);
            // The first guess ignores the gutters, and the loop takes columns off until they fit
            // too: width 1000 and items of 150 give 952 / 150 = 6, which needs 1020, then 5, which
            // needs 846.
            cols = std::max(1, (allocation_width - COLUMN_EDGES) / max_item_width);
            while (cols != 1 && cols * max_item_width + COLUMN_GUTTER * (cols - 1) > allocation_width - COLUMN_EDGES)
                --cols;
            cols = std::min(cols, count);
        } else {
            // Without a fixed scale the items are laid in trial rows as text would flow, and the
            // widest of these rows, by the sum of its item widths, gives the number of columns.
            int x = COLUMN_GUTTER, row_width = 0, widest_row = 0, widest_count = 0, row_count = 0;
            for_each_item(all, [&](const std::shared_ptr<DataObject> &, const CheckerboardItem &item) {
                ORV_ASSERT(item.requisition.has_area());
                const int width = item.requisition.width;
                // Leaves a gutter after the item as well: x + width + 24 may at most equal the
                // allocated width.
                if (width + (COLUMN_GUTTER - 1) + x < allocation_width) {
                    row_width += width;
                    ++row_count;
                    x += width + COLUMN_GUTTER;
                } else {
                    if (row_width > widest_row) {
                        widest_row = row_width;
                        widest_count = row_count;
                    }
                    x = COLUMN_GUTTER + width + COLUMN_GUTTER;
                    row_count = 1;
                    row_width = width;
                }
            });
            // The last trial row was never closed by a following one, so it is compared here.
            cols = row_width > widest_row ? row_count : widest_count;
            cols = std::max(cols, 1);
        }
        ORV_ASSERT(cols > 0);

        // 10 items in 4 columns make 3 rows; 8 also make 3, the last one empty. Later steps count
        // on this last row being there.
        int max_rows = count / cols + 1, gutter = 0;
        std::vector<int> column_widths, row_heights, max_alignment;

        // Placing the items, row by row. A previous row with as many slots is taken
        // over when no one else holds it; the item at a place in layout order that
        // it held before keeps its reference (and a taken-over row its slot as it was).
        size_t previous_cols = static_cast<size_t>(std::max(columns_, 0));
        // Walks the old grid item by item, whatever the new column count: going from 4 to 5
        // columns, the item at index 5 moves from old row 1, column 1 to new row 1, column 0.
        size_t previous_row = 0, previous_col = 0;
        std::shared_ptr<CheckerboardLayoutLayoutRow> current;
        auto start_row = [&](int index) {
            if (previous_cols == static_cast<size_t>(cols) && static_cast<size_t>(index) < previous_rows.size()) {
                std::shared_ptr<CheckerboardLayoutLayoutRow> &old = previous_rows[index];
                // A count of 1 means no holder outside previous_rows would see the row change.
                if (old && old.use_count() == 1 && old->items.size() == previous_cols)
                    return std::move(old);
            }
            auto fresh = std::make_shared<CheckerboardLayoutLayoutRow>();
            fresh->items.resize(cols);
            return fresh;
        };
        auto begin_placement = [&] {
            layout_rows_.assign(max_rows, nullptr);
            previous_row = previous_col = 0;
            current = start_row(0);
        };
        auto place = [&](const std::shared_ptr<DataObject> &object, int col, int row, int x, int y) {
            auto *item = static_cast<CheckerboardItem *>(object.get());
            // Centred in its column, and let down until its alignment point meets the row's
            // lowest: with 100 for the row and 76 for the item it starts 24 lower.
            const int offset_x = (column_widths[col] - item->requisition.width) / 2;
            const int offset_y = max_alignment[row] - item->get_alignment_point();
            ORV_ASSERT(offset_x >= 0 && offset_y >= 0);
            item->allocation =
                GdkRectangle{x + offset_x, y + offset_y, item->requisition.width, item->requisition.height};
            item->set_grid_coordinates(col, row);

            std::shared_ptr<CheckerboardItem> &slot = current->items[col];
            // In a row taken over, an unchanged item is already in its slot and costs no reference
            // counting.
            if (slot.get() != item) {
                std::shared_ptr<CheckerboardItem> *previous = nullptr;
                if (previous_row < previous_rows.size() && previous_rows[previous_row] &&
                    previous_col < previous_rows[previous_row]->items.size())
                    previous = &previous_rows[previous_row]->items[previous_col];
                // The old slot is emptied only when it holds this very item and no one else holds
                // its row; otherwise the reference is copied.
                if (previous && previous->get() == item && previous_rows[previous_row].use_count() == 1)
                    slot = std::move(*previous);
                else
                    slot = std::static_pointer_cast<CheckerboardItem>(object);
            }
            if (++previous_col >= previous_cols) {
                previous_col = 0;
                ++previous_row;
            }
        };
        // Stores the row; a partly filled (or empty) last row ends at col.
        auto end_row = [&](int row, int y, int col) {
            // A row taken over may still hold items from before in the places now empty.
            for (int empty = col; empty < cols; ++empty)
                current->items[empty].reset();
            current->y = y;
            current->height = row_heights[row];
            layout_rows_[row] = std::move(current);
            if (row + 1 < max_rows)
                current = start_row(row + 1);
        };

        // Column widths seldom change from one reflow to the next (the same items
        // at a new width, a new order, new titles). Expecting those of the last
        // reflow, one sweep places the items row by row, the row's items still in
        // the cache; when the widths do turn out different, the items are placed
        // again below, over the rows made here, as if this had not happened.
        int row = 0;
        bool placed = false;
        if (scale_ > 0 && column_widths_.size() == static_cast<size_t>(cols)) {
            const std::vector<int> &expected = column_widths_;
            // A copy, because it may grow during the sweep while expected stays fixed for the
            // comparison at the end.
            column_widths = expected;
            int total = 0;
            for (int width : column_widths)
                total += width;
            // The free width is split evenly into the gaps between columns and at both edges: 800
            // with four columns of 160 leaves 160 for 5 gaps, 32 each.
            gutter = (allocation_width - total) / (cols + 1);
            // Expected widths that leave too little room are no use; the placing below then looks
            // for a smaller number of columns.
            if (cols == 1 || gutter >= COLUMN_GUTTER) {
                std::vector<int> found_widths(cols, 0);
                row_heights.assign(max_rows, 0);
                max_alignment.assign(max_rows, 0);
                // Items wait here until their row is complete, as their y depends on the row's
                // largest alignment point.
                std::vector<const std::shared_ptr<DataObject> *> pending;
                pending.reserve(cols);
                int y = TOP_PADDING;
                auto place_pending = [&] {
                    // Up to here the entry held only the largest part below the alignment point;
                    // 100 above and 40 below make 140.
                    row_heights[row] += max_alignment[row];
                    int x = gutter;
                    for (size_t col = 0; col < pending.size(); ++col) {
                        place(*pending[col], static_cast<int>(col), row, x, y);
                        x += column_widths[col] + gutter;
                    }
                };
                begin_placement();
                int col = 0;
                for_each_item(all, [&](const std::shared_ptr<DataObject> &object, const CheckerboardItem &item) {
                    const int alignment_point = item.get_alignment_point();
                    ORV_ASSERT(alignment_point < item.requisition.height);
                    found_widths[col] = std::max(found_widths[col], item.requisition.width);
                    // A wider item means another placing; until then its cell holds it.
                    column_widths[col] = std::max(column_widths[col], item.requisition.width);
                    max_alignment[row] = std::max(max_alignment[row], alignment_point);
                    row_heights[row] = std::max(row_heights[row], item.requisition.height - alignment_point);
                    pending.push_back(&object);
                    if (++col >= cols) {
                        place_pending();
                        end_row(row, y, cols);
                        y += row_heights[row] + ROW_GUTTER;
                        pending.clear();
                        col = 0;
                        ++row;
                    }
                });
                if (!pending.empty())
                    place_pending();
                end_row(row, y, col);
                // Narrower columns count as different too, since they would change the gutter.
                placed = found_widths == expected;
                if (!placed) {
                    // These rows hold every item in layout order: the placing below
                    // takes them over or hands their references on.
                    previous_rows = std::move(layout_rows_);
                    layout_rows_.clear();
                    // The walk over the old grid must now use the column count of the rows just
                    // made.
                    previous_cols = static_cast<size_t>(cols);
                }
            }
        }

        if (!placed) {
            // Column widths, each row's largest alignment point and its height.
            // Items line up on their alignment point, so a row's height is its
            // largest alignment point plus the most any item reaches below its own.
            for (;;) {
                // Fewer columns mean other rows, so each try measures everything anew. The loop
                // ends with one column at the latest.
                max_rows = count / cols + 1;
                column_widths.assign(cols, 0);
                row_heights.assign(max_rows, 0);
                max_alignment.assign(max_rows, 0);
                int r = 0, c = 0;
                for_each_item(all, [&](const std::shared_ptr<DataObject> &, const CheckerboardItem &item) {
                    const int alignment_point = item.get_alignment_point();
                    ORV_ASSERT(alignment_point < item.requisition.height);
                    column_widths[c] = std::max(column_widths[c], item.requisition.width);
                    max_alignment[r] = std::max(max_alignment[r], alignment_point);
                    row_heights[r] = std::max(row_heights[r], item.requisition.height - alignment_point);
                    if (++c >= cols) {
                        c = 0;
                        ++r;
                    }
                });
                int total = 0;
                for (int width : column_widths)
                    total += width;
                gutter = (allocation_width - total) / (cols + 1);
                if (cols == 1 || gutter >= COLUMN_GUTTER)
                    break;
                --cols;
            }
            // A filled row has a height above 0, because an alignment point lies above its item's
            // bottom; the empty last row stays at 0.
            for (int r = 0; r < max_rows; ++r)
                if (row_heights[r] > 0)
                    row_heights[r] += max_alignment[r];

            begin_placement();
            int y = TOP_PADDING, x = gutter, col = 0;
            row = 0;
            for_each_item(all, [&](const std::shared_ptr<DataObject> &object, const CheckerboardItem &) {
                place(object, col, row, x, y);
                x += column_widths[col] + gutter;
                if (++col >= cols) {
                    end_row(row, y, cols);
                    y += row_heights[row] + ROW_GUTTER;
                    x = gutter;
                    col = 0;
                    ++row;
                }
            });
            // The last row, partly filled or (when count is a multiple of cols) empty.
            end_row(row, y, col);
        }
        previous_rows.clear();
        column_widths_ = std::move(column_widths);
        ORV_ASSERT(row + 1 == max_rows);
        columns_ = cols;
        rows_ = row + 1;

        // With 8 items in 4 columns and rows 140 high, the rows start at 16, 180 and 344; the
        // third is empty, so the grid is 344 + 0 + 16 = 360 high.
        const int total_height = layout_rows_[rows_ - 1]->y + layout_rows_[rows_ - 1]->height + BOTTOM_PADDING;
        if (total_height != allocation_height) {
            set_size_request(allocation_width, total_height);
            // Tells on_viewport_resized() that the coming resize is the layout's own and the
            // anchor is to be kept.
            resized_by_reflow_ = true;
            if (anchor_ && vadjustment_ != nullptr) {
                in_center_on_anchor_ = true;
                // Set ahead of the new allocation, since set_value() would clamp to the old range.
                vadjustment_->set_upper(total_height);
                double value =
                    anchor_->allocation.y + anchor_->allocation.height / 2 - vadjustment_->get_page_size() * 0.5;
                // Centring an anchor at 900 with height 140 on a page of 600 gives 670. The lower
                // limit is applied last, so it wins when the page is taller than the grid.
                value = std::min(value, vadjustment_->get_upper() - vadjustment_->get_page_size());
                value = std::max(value, vadjustment_->get_lower());
                vadjustment_->set_value(value);
                in_center_on_anchor_ = false;
            }
        }
    }
    stale_rows_.clear();
    need_exposure("do_reflow");
    // Cleared at the end, so changes signalled during the reflow do not queue another.
    reflow_scheduled_ = false;
    return false;
}

std::vector<std::shared_ptr<CheckerboardItem>> CheckerboardLayout::get_visible_items() const {
    return intersection(visible_page_);
}

std::vector<std::shared_ptr<CheckerboardItem>> CheckerboardLayout::intersection(const GdkRectangle &area) const {
    std::vector<std::shared_ptr<CheckerboardItem>> result;
    // Rows are sorted by y and their bottoms grow with them: start at the first row
    // that reaches down to the area instead of walking from the top.
    auto first = std::partition_point(layout_rows_.begin(), layout_rows_.end(),
                                      [&](const auto &row) { return row && row->y + row->height < area.y; });
    const int width = get_allocation().get_width();
    for (auto it = first; it != layout_rows_.end(); ++it) {
        const auto &row = *it;
        if (!row)
            continue;
        if (row->y > area.y + area.height)
            break;
        if (area.y > row->y + row->height)
            continue;
        if (!rectangles_intersect(GdkRectangle{0, row->y, width, row->height}, area))
            continue;
        for (const auto &item : row->items)
            if (item && rectangles_intersect(item->allocation, area))
                result.push_back(item);
    }
    return result;
}

std::shared_ptr<CheckerboardItem> CheckerboardLayout::get_item_at_pixel(double xd, double yd) const {
    if (message_ || layout_rows_.empty())
        return nullptr;
    const int x = static_cast<int>(xd), y = static_cast<int>(yd);
    int low = 0, high = static_cast<int>(layout_rows_.size()) - 1;
    const CheckerboardLayoutLayoutRow *found = nullptr;
    // Binary search over the rows, whose spans do not overlap. A y in the gutter between two rows
    // ends the loop with nothing found.
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const auto &row = layout_rows_[middle];
        if (!row)
            return nullptr;
        if (y < row->y)
            high = middle - 1;
        else if (y > row->y + row->height)
            low = middle + 1;
        else {
            found = row.get();
            break;
        }
    }
    if (found == nullptr)
        return nullptr;
    for (const auto &item : found->items) {
        // Rows fill from the left, so the first empty slot ends the row.
        if (!item)
            break;
        // Items stand in order of x: left of this one and not hit by an earlier one means a gap.
        if (x < item->allocation.x)
            return nullptr;
        if (x <= item->allocation.x + item->allocation.width && y >= item->allocation.y &&
            y <= item->allocation.y + item->allocation.height)
            return item;
    }
    return nullptr;
}

std::shared_ptr<CheckerboardItem> CheckerboardLayout::get_item_at_coordinate(int column, int row) const {
    if (row < 0 || column < 0 || row >= static_cast<int>(layout_rows_.size()) || !layout_rows_[row])
        return nullptr;
    const auto &items = layout_rows_[row]->items;
    if (column >= static_cast<int>(items.size()))
        return nullptr;
    return items[column];
}

// Looks the neighbour up by grid place and gives back the item itself where there is none. A null
// item, an empty view or an item not placed gives nullptr.
std::shared_ptr<CheckerboardItem>
CheckerboardLayout::get_item_relative_to(const std::shared_ptr<CheckerboardItem> &item, CompassPoint point) const {
    CHECK_OR_RETURN_VAL(item != nullptr, nullptr);
    if (view_->get_count() == 0)
        return nullptr;
    // Needs a finished reflow: a view with items has no columns before it.
    ORV_ASSERT(columns_ > 0 && rows_ > 0);
    int col = item->get_column(), row = item->get_row();
    if (col < 0 || row < 0) {
        LOG_CRITICAL("Attempting to locate item not placed in layout: %s", item->get_title().c_str());
        return nullptr;
    }
    switch (point) {
    case CompassPoint::NORTH:
        row = std::max(row - 1, 0);
        break;
    case CompassPoint::SOUTH: {
        const int r = row;
        row = std::min(row + 1, rows_ - 1);
        // The place below may be unfilled: with 10 items in 4 columns, index 7 has nothing under
        // it and goes to the last item, index 9. If the last item is not in a lower row, the move
        // stays put.
        if (!get_item_at_coordinate(col, row)) {
            auto last = std::static_pointer_cast<CheckerboardItem>(view_->get_last());
            return (last && last->get_row() > r) ? last : item;
        }
        break;
    }
    case CompassPoint::EAST:
        if (++col >= columns_) {
            // Past the end of a row the move goes on at the start of the next; at the end of the
            // grid it stays.
            if (row + 1 < rows_) {
                col = 0;
                ++row;
            } else {
                col = columns_ - 1;
                row = rows_ - 1;
            }
        }
        break;
    case CompassPoint::WEST:
        if (--col < 0) {
            if (row == 0) {
                col = 0;
            } else {
                col = columns_ - 1;
                --row;
            }
        }
        break;
    default:
        LOG_ERROR("Bad compass point %d", static_cast<int>(point));
        return nullptr;
    }
    auto found = get_item_at_coordinate(col, row);
    // An empty place in the last row, such as right of the last item, leads back to the item.
    return found ? found : item;
}

void CheckerboardLayout::set_drag_select_origin(int x, int y) {
    clear_drag_select();
    const Gtk::Allocation allocation = get_allocation();
    drag_origin_.x = std::clamp(x, 0, allocation.get_width());
    drag_origin_.y = std::clamp(y, 0, allocation.get_height());
}

void CheckerboardLayout::set_drag_select_endpoint(int x, int y) {
    const Gtk::Allocation allocation = get_allocation();
    drag_endpoint_.x = std::clamp(x, 0, allocation.get_width());
    drag_endpoint_.y = std::clamp(y, 0, allocation.get_height());
    const GdkRectangle old_band = selection_band_;
    // Both points belong to the band, and the Box made here is never narrower than 2 pixels, so
    // even a drag without movement has an area.
    selection_band_ = Box::from_points(drag_origin_, drag_endpoint_).get_rectangle();
    if (Glib::RefPtr<Gdk::Window> window = get_window()) {
        GdkRectangle united;
        // Covers the old band too, so that what a shrinking band leaves is repainted.
        gdk_rectangle_union(&old_band, &selection_band_, &united);
        queue_draw_area(united.x, united.y, united.width, united.height);
    }
}

std::optional<std::vector<std::shared_ptr<CheckerboardItem>>> CheckerboardLayout::items_in_selection_band() const {
    // No band at all is nullopt; a band that meets no item is an empty list.
    if (selection_band_.width <= 0 || selection_band_.height <= 0)
        return std::nullopt;
    return intersection(selection_band_);
}

void CheckerboardLayout::clear_drag_select() {
    selection_band_ = GdkRectangle{0, 0, 0, 0};
    drag_origin_ = GdkPoint{-1, -1};
    drag_endpoint_ = GdkPoint{-1, -1};
    queue_draw();
}

void CheckerboardLayout::items_dirty(const char *caller, const DataObjectList &items) {
    GdkRectangle dirty{0, 0, 0, 0};
    bool started = false;
    for (const auto &object : items) {
        CheckerboardItem *item = object ? cast_by_kind<CheckerboardItem>(*object) : nullptr;
        if (!item || !item->is_visible())
            continue;
        ORV_ASSERT(view_->contains(object));
        // An item without an allocation has not been placed; a reflow ends in a redraw of the
        // whole widget, so the rest need not be looked at.
        if (item->allocation.width <= 0 || item->allocation.height <= 0) {
            need_reflow("items_dirty: ", caller);
            return;
        }
        GdkRectangle part;
        if (!gdk_rectangle_intersect(&item->allocation, &visible_page_, &part))
            continue;
        // The first part is copied, as a union with the empty rectangle at 0, 0 would stretch the
        // area to the origin.
        if (started) {
            gdk_rectangle_union(&dirty, &part, &dirty);
        } else {
            dirty = part;
            started = true;
        }
    }
    if (dirty.width >= 1 && dirty.height >= 1)
        queue_draw_area(dirty.x, dirty.y, dirty.width, dirty.height);
}

void CheckerboardLayout::exposure_pass() {
    view_->freeze_notifications();
    std::unordered_set<std::shared_ptr<CheckerboardItem>> exposed;
    for (const auto &item : get_visible_items()) {
        exposed.insert(item);
        // Items found in the old set were shown already and are taken out of it; what remains has
        // left the page. With A and B shown before and B and C now, C is exposed and A unexposed.
        if (exposed_set_.erase(item) == 0)
            item->exposed();
    }
    for (const auto &item : exposed_set_)
        item->unexposed();
    exposed_set_ = std::move(exposed);
    exposure_pending_ = false;
    view_->thaw_notifications();
}

void CheckerboardLayout::paint_area(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkRectangle &area) {
    if (exposure_pending_)
        exposure_pass();
    for (const auto &item : intersection(area))
        item->paint(ctx, bg_color_, item->is_selected() ? selected_color_ : unselected_color_, unselected_color_,
                    &border_color_);
}

bool CheckerboardLayout::on_expose_event(GdkEventExpose *event) {
    Cairo::RefPtr<Cairo::Context> ctx = get_window()->create_cairo_context();
    if (!message_) {
        paint_area(ctx, event->area);
    } else {
        Glib::RefPtr<Pango::Layout> layout = create_pango_layout(*message_);
        int text_width = 0, text_height = 0;
        layout->get_pixel_size(text_width, text_height);
        const int x = std::max(0, (get_allocation().get_width() - text_width) / 2);
        const int y = std::max(0, (get_allocation().get_height() - text_height) / 2);
        set_source_color(ctx, unselected_color_);
        ctx->move_to(x, y);
        layout->show_in_cairo_context(ctx);
    }
    const bool result = Gtk::DrawingArea::on_expose_event(event);

    if (selection_band_.width > 1 && selection_band_.height > 1 && hadjustment_ != nullptr && vadjustment_ != nullptr) {
        const Gdk::Rectangle page = get_adjustment_page(*hadjustment_, *vadjustment_);
        GdkRectangle visible_band;
        // The translucent fill is confined to the visible page, as a band can run far beyond it.
        if (gdk_rectangle_intersect(&selection_band_, page.gobj(), &visible_band) && visible_band.width > 1 &&
            visible_band.height > 1) {
            set_source_color_with_alpha(ctx, selected_color_, 0.4);
            ctx->rectangle(visible_band.x, visible_band.y, visible_band.width, visible_band.height);
            ctx->fill();
        }
        ctx->set_line_width(1.0);
        ctx->set_line_cap(Cairo::LINE_CAP_SQUARE);
        set_source_color(ctx, selected_color_);
        // The half pixel puts the one-pixel line on pixel centres: a band at 10 with width 20 is
        // stroked from 10.5 to 29.5 and covers 10 to 29.
        ctx->rectangle(selection_band_.x + 0.5, selection_band_.y + 0.5, selection_band_.width - 1,
                       selection_band_.height - 1);
        ctx->stroke();
    }
    return result;
}

void CheckerboardLayout::set_colors(bool in_focus) {
    Glib::RefPtr<Gdk::Drawable> drawable = get_window();
    Config *config = Config::get_instance();
    selected_color_ = fetch_color(config->get_selected_color(in_focus).to_string(), drawable);
    unselected_color_ = fetch_color(config->get_unselected_color().to_string(), drawable);
    border_color_ = fetch_color(config->get_border_color().to_string(), drawable);
    // Read from the style, so modify_bg() has to come first, as in on_colors_changed().
    bg_color_ = get_style()->get_bg(Gtk::STATE_NORMAL);
}

void CheckerboardLayout::on_colors_changed() {
    modify_bg(Gtk::STATE_NORMAL, Config::get_instance()->get_bg_color());
    set_colors(true);
}

void CheckerboardLayout::on_map() {
    Gtk::DrawingArea::on_map();
    set_colors(true);
}

bool CheckerboardLayout::on_focus_in_event(GdkEventFocus *event) {
    set_colors(true);
    // Only selected items change colour with the focus.
    items_dirty("on_focus_in_event", selected_list(*view_));
    return Gtk::DrawingArea::on_focus_in_event(event);
}

bool CheckerboardLayout::on_focus_out_event(GdkEventFocus *event) {
    set_colors(false);
    items_dirty("on_focus_out_event", selected_list(*view_));
    return Gtk::DrawingArea::on_focus_out_event(event);
}

bool CheckerboardLayout::on_tooltip_query(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip> &tooltip) {
    auto item = get_item_at_pixel(x, y);
    return item ? item->query_tooltip(x, y, tooltip) : false;
}

void CheckerboardLayout::update_visible_page() {
    // The pointed-to rectangle belongs to a temporary, so it is copied within the same statement.
    // Without adjustments the page stays as it was.
    if (hadjustment_ != nullptr && vadjustment_ != nullptr)
        visible_page_ = *get_adjustment_page(*hadjustment_, *vadjustment_).gobj();
}

void CheckerboardLayout::on_viewport_shifted() {
    // Comes first, because the exposure works on the new page. Scrolling also drops the anchor, so
    // a later reflow chooses from what is now in view.
    update_visible_page();
    need_exposure("on_viewport_shift");
    clear_anchor();
}

void CheckerboardLayout::on_viewport_resized(Gtk::Allocation &parent_allocation) {
    if (!message_) {
        int width = 0, height = 0;
        get_size_request(width, height);
        set_size_request(parent_allocation.get_width(), height);
    } else
        set_size_request(parent_allocation.get_width(), parent_allocation.get_height());
    viewport_resized();
    // The flag covers a single resize. Any other one lets the anchor go, so the next reflow picks
    // a new one.
    if (resized_by_reflow_)
        resized_by_reflow_ = false;
    else
        clear_anchor();
}

void CheckerboardLayout::viewport_resized() {
    update_visible_page();
    const int width = get_allocation().get_width();
    // Rows depend on the width alone, so a new height only changes which items are exposed.
    if (width == known_width_) {
        need_exposure("viewport_resized (same width)");
        return;
    }
    const int old_width = known_width_;
    known_width_ = width;
    need_reflow(("viewport_resized (" + std::to_string(old_width) + " -> " + std::to_string(width) + ")").c_str());
}

void CheckerboardLayout::on_size_allocate(Gtk::Allocation &allocation) {
    // The base class stores the new allocation that viewport_resized() reads. When the parent's
    // handler follows with the same width, known_width_ keeps it from causing a second reflow.
    Gtk::DrawingArea::on_size_allocate(allocation);
    viewport_resized();
}
