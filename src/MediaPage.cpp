#include "MediaPage.h"

#include <gdkmm/general.h>
#include <glibmm/i18n.h>

#include <algorithm>

#include "Config.h"
#include "Debug.h"
#include "Resources.h"
#include "Thumbnail.h"
#include "core/ThumbnailSource.h"

static constexpr const char LOG_PREFIX[] = "MediaPage";

// ---- MediaSourceItem ----

namespace {

// Shared by every item, main thread only: the master loaded by the first item and
// the scaled copy kept between paints.
Glib::RefPtr<Gdk::Pixbuf> sprocket_master;
Glib::RefPtr<Gdk::Pixbuf> current_sprocket;

} // namespace

MediaSourceItem::MediaSourceItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim,
                                 const std::string &title, bool marked_up, Pango::Alignment alignment)
    : CheckerboardItem(std::move(source), initial_pixbuf_dim, title, marked_up, alignment) {
    if (!sprocket_master)
        sprocket_master = Resources::load_icon("sprocket.png", 0);
}

std::shared_ptr<MediaSourceItem> MediaSourceItem::create(const std::shared_ptr<DataSource> &source,
                                                         const Dimensions &initial_pixbuf_dim, const std::string &title,
                                                         bool marked_up, Pango::Alignment alignment) {
    CHECK_OR_RETURN_VAL(std::dynamic_pointer_cast<ThumbnailSource>(source) != nullptr, nullptr);
    std::shared_ptr<MediaSourceItem> item(new MediaSourceItem(source, initial_pixbuf_dim, title, marked_up, alignment));
    construct(item);
    return item;
}

Glib::RefPtr<Gdk::Pixbuf> MediaSourceItem::get_current_sprocket() {
    return current_sprocket;
}

Glib::RefPtr<Gdk::Pixbuf> MediaSourceItem::get_sprocket_master() {
    return sprocket_master;
}

void MediaSourceItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                  const GdkPoint &origin) {
    CHECK_OR_RETURN(pixbuf);
    const Dimensions d = Dimensions::for_pixbuf(pixbuf);
    const bool sprockets = enable_sprockets_ && sprocket_master;
    if (sprockets) {
        const double factor = std::max(d.width, d.height) / 360.0;
        const int wanted = static_cast<int>(sprocket_master->get_width() * factor);
        if (wanted > 0 && (!current_sprocket || current_sprocket->get_width() != wanted))
            current_sprocket = sprocket_master->scale_simple(wanted, wanted, Gdk::INTERP_HYPER);
    }
    const bool paint = sprockets && current_sprocket;
    set_horizontal_trinket_offset(paint ? current_sprocket->get_width() : 0);
    CheckerboardItem::paint_image(ctx, pixbuf, origin);
    if (paint)
        paint_sprockets(ctx, origin, d);
}

void MediaSourceItem::paint_one_sprocket(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &origin) {
    ctx->save();
    Gdk::Cairo::set_source_pixbuf(ctx, current_sprocket, origin.x, origin.y);
    ctx->paint();
    ctx->restore();
}

void MediaSourceItem::paint_sprockets(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &item_origin,
                                      const Dimensions &item_dimensions) {
    CHECK_OR_RETURN(current_sprocket);
    const int sw = current_sprocket->get_width();
    const int sh = current_sprocket->get_height();
    const int x = item_origin.x, y = item_origin.y;
    const int right = x + item_dimensions.width - sw;
    const int n = item_dimensions.height / sh;
    for (int i = 0; i < n; i++) {
        paint_one_sprocket(ctx, GdkPoint{x, y + i * sh});
        paint_one_sprocket(ctx, GdkPoint{right, y + i * sh});
    }
    const int rest = item_dimensions.height % sh;
    if (rest > 0) {
        ctx->save();
        for (int column : {x, right}) {
            Gdk::Cairo::set_source_pixbuf(ctx, current_sprocket, column, y + n * sh);
            ctx->rectangle(column, y + n * sh, sw, rest);
            ctx->fill();
        }
        ctx->restore();
    }
}

// ---- MediaPageZoomSliderAssembly ----

namespace {

Gtk::Adjustment *global_slider_adjustment = nullptr;

} // namespace

double MediaPageZoomSliderAssembly::scale_to_slider(int value) {
    ORV_ASSERT_TEXT(value >= Thumbnail::MIN_SCALE, "value >= Thumbnail.MIN_SCALE");
    ORV_ASSERT_TEXT(value <= Thumbnail::MAX_SCALE, "value <= Thumbnail.MAX_SCALE");
    return static_cast<double>((value - Thumbnail::MIN_SCALE) / 4);
}

int MediaPageZoomSliderAssembly::slider_to_scale(double value) {
    const int res = Thumbnail::MIN_SCALE + static_cast<int>(value * 4);
    ORV_ASSERT_TEXT(res >= Thumbnail::MIN_SCALE, "res >= Thumbnail.MIN_SCALE");
    ORV_ASSERT_TEXT(res <= Thumbnail::MAX_SCALE, "res <= Thumbnail.MAX_SCALE");
    return res;
}

Gtk::Adjustment &MediaPageZoomSliderAssembly::get_global_slider_adjustment() {
    if (global_slider_adjustment == nullptr) {
        // Never released: every slider of every page shows it.
        global_slider_adjustment =
            new Gtk::Adjustment(scale_to_slider(Config::get_instance()->get_photo_thumbnail_scale()), 0,
                                scale_to_slider(Thumbnail::MAX_SCALE), 1, 10, 0);
    }
    return *global_slider_adjustment;
}

MediaPageZoomSliderAssembly::MediaPageZoomSliderAssembly() : box_(false, 0), slider_(get_global_slider_adjustment()) {
    zoom_out_box_.set_above_child(true);
    zoom_out_box_.set_visible_window(false);
    zoom_out_image_.set(Resources::load_icon("zoom-out.png", 16));
    zoom_out_box_.add(zoom_out_image_);
    zoom_out_box_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_zoom_out_pressed));
    box_.pack_start(zoom_out_box_, false, false, 0);

    slider_.set_draw_value(false);
    slider_.set_size_request(200, -1);
    slider_.set_tooltip_text(_("Adjust the size of the thumbnails"));
    slider_.signal_value_changed().connect(sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_slider_changed));
    box_.pack_start(slider_, false, false, 0);

    zoom_in_box_.set_above_child(true);
    zoom_in_box_.set_visible_window(false);
    zoom_in_image_.set(Resources::load_icon("zoom-in.png", 16));
    zoom_in_box_.add(zoom_in_image_);
    zoom_in_box_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_zoom_in_pressed));
    box_.pack_start(zoom_in_box_, false, false, 0);

    add(box_);
}

MediaPageZoomSliderAssembly::~MediaPageZoomSliderAssembly() = default;

int MediaPageZoomSliderAssembly::get_scale() const {
    return slider_to_scale(slider_.get_value());
}

void MediaPageZoomSliderAssembly::snap_to_min() {
    slider_.set_value(scale_to_slider(Thumbnail::MIN_SCALE));
}

void MediaPageZoomSliderAssembly::snap_to_max() {
    slider_.set_value(scale_to_slider(Thumbnail::MAX_SCALE));
}

void MediaPageZoomSliderAssembly::increase_step() {
    const int scale = get_scale();
    const int next = std::clamp(scale + 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (next != scale)
        slider_.set_value(scale_to_slider(next));
}

void MediaPageZoomSliderAssembly::decrease_step() {
    const int scale = get_scale();
    const int next = std::clamp(scale - 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (next != scale)
        slider_.set_value(scale_to_slider(next));
}

bool MediaPageZoomSliderAssembly::on_zoom_out_pressed(GdkEventButton *) {
    snap_to_min();
    return true;
}

bool MediaPageZoomSliderAssembly::on_zoom_in_pressed(GdkEventButton *) {
    snap_to_max();
    return true;
}

void MediaPageZoomSliderAssembly::on_slider_changed() {
    zoom_changed_.emit();
}

// ---- MediaPage ----

int MediaPage::get_global_thumbnail_scale() {
    return MediaPageZoomSliderAssembly::slider_to_scale(
        MediaPageZoomSliderAssembly::get_global_slider_adjustment().get_value());
}
