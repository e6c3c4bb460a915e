#include "PhotoPage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/stock.h>

#include <algorithm>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandManager.h"
#include "Debug.h"
#include "DragAndDropHandler.h"
#include "EditingTools.h"
#include "Photo.h"
#include "PixbufCache.h"
#include "analysis/FaceIndexer.h"
#include "core/SourceCollection.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "people/People.h"
#include "threads/Workers.h"
#include "util/Shared.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "PhotoPage";

namespace {
// Images above this many pixels carry a half-size copy for zoomed-out views.
constexpr int64_t REDUCED_COPY_PIXELS = 2097152;
// The long side of a zoom buffer's full-resolution source.
constexpr int ISO_SOURCE_MAX_SIDE = 4096;
// The type name of photo source ids: neighbours of other types are stepped over.
constexpr const char PHOTO_TYPENAME[] = "thumb";
constexpr int CACHE_MAX_COUNT = 5;
constexpr int IDLE_PRIORITY = 200;

Glib::RefPtr<Gdk::Pixbuf> half_size(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    if (!pixbuf || static_cast<int64_t>(pixbuf->get_width()) * pixbuf->get_height() <= REDUCED_COPY_PIXELS)
        return {};
    return pixbuf->scale_simple(pixbuf->get_width() / 2, pixbuf->get_height() / 2, Gdk::INTERP_BILINEAR);
}

// The part of the pixbuf, clamped into it, at least 1 x 1, scaled to the target.
Glib::RefPtr<Gdk::Pixbuf> cut_and_scale(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y, int width, int height,
                                        int target_width, int target_height) {
    x = std::clamp(x, 0, pixbuf->get_width() - 1);
    y = std::clamp(y, 0, pixbuf->get_height() - 1);
    width = std::clamp(width, 1, pixbuf->get_width() - x);
    height = std::clamp(height, 1, pixbuf->get_height() - y);
    Glib::RefPtr<Gdk::Pixbuf> part = Gdk::Pixbuf::create_subpixbuf(pixbuf, x, y, width, height);
    return part->scale_simple(std::max(1, target_width), std::max(1, target_height), Gdk::INTERP_BILINEAR);
}

std::optional<std::string> &window_manager_override() {
    static auto *name = new std::optional<std::string>();
    return *name;
}
} // namespace

// ---- ZoomBuffer ----

std::shared_ptr<ZoomBuffer> ZoomBuffer::create(SinglePhotoPage *parent_page,
                                               const std::shared_ptr<Photo> &backing_photo,
                                               const Glib::RefPtr<Gdk::Pixbuf> &preview_image) {
    CHECK_OR_RETURN_VAL(backing_photo != nullptr && preview_image, nullptr);
    return make_shared_protected<ZoomBuffer>(parent_page, backing_photo, preview_image);
}

ZoomBuffer::ZoomBuffer(SinglePhotoPage *parent_page, const std::shared_ptr<Photo> &backing_photo,
                       const Glib::RefPtr<Gdk::Pixbuf> &preview_image)
    : parent_page_(parent_page), preview_image_(preview_image), backing_photo_(backing_photo),
      workers_(Workers::create(2, false)) {
    if (parent_page_ != nullptr)
        parent_destroyed_ = parent_page_->signal_page_destroyed().connect([this] {
            parent_destroyed_.disconnect();
            parent_page_ = nullptr;
        });
}

ZoomBuffer::~ZoomBuffer() {
    parent_destroyed_.disconnect();
}

void ZoomBuffer::update_preview_image(const Glib::RefPtr<Gdk::Pixbuf> &preview_image) {
    CHECK_OR_RETURN(preview_image);
    preview_image_ = preview_image;
}

Scaling ZoomBuffer::get_iso_source_scaling(const Dimensions &dimensions) {
    const int major = dimensions.major_axis();
    if (major <= ISO_SOURCE_MAX_SIDE)
        return Scaling::for_original();
    int divisor = 2;
    while (major / divisor > ISO_SOURCE_MAX_SIDE)
        divisor *= 2;
    return Scaling::for_best_fit(major / divisor, false);
}

void ZoomBuffer::repaint_parent() {
    if (parent_page_ != nullptr)
        parent_page_->repaint();
}

Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_zoom_preview_image_internal(const ZoomState &zoom_state) {
    if (state_ == ZoomBufferLoadState::NOTHING_LOADED) {
        auto job = ZoomBufferIsoSourceFetchJob::create(
            shared_from_this(), backing_photo_,
            [this](const std::shared_ptr<BackgroundJob> &done) { on_iso_source_fetch_complete(done); });
        workers_->enqueue(job);
        state_ = ZoomBufferLoadState::SOURCE_LOADING;
    }
    const GdkRectangle target = zoom_state.get_viewing_rectangle_wrt_content();
    const GdkRectangle projection = zoom_state.get_viewing_rectangle_projection(preview_image_);
    return cut_and_scale(preview_image_, projection.x, projection.y, projection.width, projection.height, target.width,
                         target.height);
}

Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_zoom_preview_image(const ZoomState &zoom_state) {
    interactive_ = true;
    return get_zoom_preview_image_internal(zoom_state);
}

Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_zoomed_image(const ZoomState &zoom_state) {
    interactive_ = false;
    if (zoom_state.get_interpolation_factor() == 0.0)
        return get_zoom_preview_image_internal(zoom_state);
    switch (state_) {
    case ZoomBufferLoadState::NOTHING_LOADED:
    case ZoomBufferLoadState::SOURCE_LOADING:
        return get_zoom_preview_image_internal(zoom_state);
    case ZoomBufferLoadState::FULLY_READY:
        return get_view_projection_pixbuf(zoom_state, transformed_image_, reduced_transformed_image_);
    case ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED:
        return get_zoomed_image_source_not_transformed(zoom_state);
    }
    LOG_CRITICAL("ZoomBuffer: get_zoomed_image( ): object is an inconsistent state");
    return get_zoom_preview_image_internal(zoom_state);
}

Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_view_projection_pixbuf(const ZoomState &zoom_state,
                                                                 const Glib::RefPtr<Gdk::Pixbuf> &iso_pixbuf,
                                                                 const Glib::RefPtr<Gdk::Pixbuf> &reduced_pixbuf) {
    const GdkRectangle target = zoom_state.get_viewing_rectangle_wrt_content();
    GdkRectangle area = zoom_state.get_viewing_rectangle_projection(iso_pixbuf);
    Glib::RefPtr<Gdk::Pixbuf> source = iso_pixbuf;
    if (reduced_pixbuf && zoom_state.get_zoom_factor() < 0.5) {
        source = reduced_pixbuf;
        area.x /= 2;
        area.y /= 2;
        area.width /= 2;
        area.height /= 2;
    }
    Glib::RefPtr<Gdk::Pixbuf> zoomed =
        cut_and_scale(source, area.x, area.y, area.width, area.height, target.width, target.height);
    ORV_ASSERT_TEXT(zoomed, "zoomed != null");
    return zoomed;
}

Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_zoomed_image_source_not_transformed(const ZoomState &zoom_state) {
    if (demand_cached_pixbuf_) {
        if (zoom_state.equals(demand_zoom_state_))
            return demand_cached_pixbuf_;
        if (zoom_state.get_zoom_factor() == demand_zoom_state_.get_zoom_factor()) {
            // Only panned: what is still visible of the transformed part is reused.
            Glib::RefPtr<Gdk::Pixbuf> answer = get_zoom_preview_image_internal(zoom_state);
            const GdkRectangle now = zoom_state.get_viewing_rectangle_wrt_content();
            const GdkRectangle before = demand_zoom_state_.get_viewing_rectangle_wrt_content();
            GdkRectangle overlap;
            if (gdk_rectangle_intersect(&now, &before, &overlap)) {
                const int src_x = std::clamp(overlap.x - before.x, 0, demand_cached_pixbuf_->get_width());
                const int src_y = std::clamp(overlap.y - before.y, 0, demand_cached_pixbuf_->get_height());
                const int dest_x = std::clamp(overlap.x - now.x, 0, answer->get_width());
                const int dest_y = std::clamp(overlap.y - now.y, 0, answer->get_height());
                const int width =
                    std::min({overlap.width, demand_cached_pixbuf_->get_width() - src_x, answer->get_width() - dest_x});
                const int height = std::min(
                    {overlap.height, demand_cached_pixbuf_->get_height() - src_y, answer->get_height() - dest_y});
                if (width > 0 && height > 0)
                    demand_cached_pixbuf_->copy_area(src_x, src_y, width, height, answer, dest_x, dest_y);
            }
            return answer;
        }
    }
    if (demand_job_) {
        if (zoom_state.equals(demand_zoom_state_))
            return get_zoom_preview_image_internal(zoom_state);
        demand_job_->cancel();
        demand_job_.reset();
    }
    Glib::RefPtr<Gdk::Pixbuf> part =
        get_view_projection_pixbuf(zoom_state, iso_source_image_, reduced_iso_source_image_);
    demand_job_ = ZoomBufferTransformationJob::create(
        shared_from_this(), part, backing_photo_->get_pixel_transformer(), Gio::Cancellable::create(),
        [this](const std::shared_ptr<BackgroundJob> &done) { on_demand_transform_complete(done); });
    demand_zoom_state_ = zoom_state;
    workers_->enqueue(demand_job_);
    return get_zoom_preview_image_internal(zoom_state);
}

void ZoomBuffer::flush_demand_cache(const std::optional<ZoomState> &zoom_state) {
    demand_cached_pixbuf_.reset();
    if (zoom_state)
        get_zoomed_image(*zoom_state);
}

void ZoomBuffer::on_iso_source_fetch_complete(const std::shared_ptr<BackgroundJob> &done) {
    auto job = std::static_pointer_cast<ZoomBufferIsoSourceFetchJob>(done);
    if (!job->fetched_image) {
        LOG_CRITICAL("ZoomBuffer: iso_source_fetch_complete( ): fetch job has null image member");
        return;
    }
    iso_source_image_ = job->fetched_image;
    reduced_iso_source_image_ = job->reduced_fetched_image;
    state_ = ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED;
    if (backing_photo_->has_color_adjustments()) {
        if (!interactive_)
            repaint_parent();
        auto transformation = ZoomBufferTransformationJob::create(
            shared_from_this(), iso_source_image_, backing_photo_->get_pixel_transformer(), Gio::Cancellable::create(),
            [this](const std::shared_ptr<BackgroundJob> &finished) { on_iso_transformation_complete(finished); });
        workers_->enqueue(transformation);
    } else {
        transformed_image_ = iso_source_image_;
        reduced_transformed_image_ = reduced_iso_source_image_;
        state_ = ZoomBufferLoadState::FULLY_READY;
        if (!interactive_)
            repaint_parent();
    }
}

void ZoomBuffer::on_iso_transformation_complete(const std::shared_ptr<BackgroundJob> &done) {
    auto job = std::static_pointer_cast<ZoomBufferTransformationJob>(done);
    if (!job->transformed_image) {
        LOG_CRITICAL("ZoomBuffer: on_iso_transformation_complete( ): completed job has null image");
        return;
    }
    transformed_image_ = job->transformed_image;
    reduced_transformed_image_ = job->reduced_transformed_image;
    iso_source_image_.reset();
    reduced_iso_source_image_.reset();
    state_ = ZoomBufferLoadState::FULLY_READY;
    if (!interactive_)
        repaint_parent();
}

void ZoomBuffer::on_demand_transform_complete(const std::shared_ptr<BackgroundJob> &done) {
    auto job = std::static_pointer_cast<ZoomBufferTransformationJob>(done);
    if (!job->transformed_image) {
        LOG_CRITICAL("ZoomBuffer: on_demand_transform_complete( ): completed job has null image");
        return;
    }
    demand_cached_pixbuf_ = job->transformed_image;
    if (demand_job_ == done)
        demand_job_.reset();
    repaint_parent();
}

std::shared_ptr<ZoomBufferIsoSourceFetchJob>
ZoomBufferIsoSourceFetchJob::create(const std::shared_ptr<ZoomBuffer> &owner, const std::shared_ptr<Photo> &to_fetch,
                                    Callback completion) {
    return make_shared_protected<ZoomBufferIsoSourceFetchJob>(owner, to_fetch, std::move(completion));
}

ZoomBufferIsoSourceFetchJob::ZoomBufferIsoSourceFetchJob(const std::shared_ptr<ZoomBuffer> &owner,
                                                         const std::shared_ptr<Photo> &to_fetch, Callback completion)
    : BackgroundJob(owner, std::move(completion)), to_fetch_(to_fetch) {}

void ZoomBufferIsoSourceFetchJob::execute() {
    const Scaling scaling = ZoomBuffer::get_iso_source_scaling(to_fetch_->get_dimensions());
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = to_fetch_->get_pixbuf_with_options(scaling, PhotoException::ADJUST, BackingFetchMode::BASELINE);
    } catch (const Glib::Error &) {
        pixbuf.reset();
    }
    if (!pixbuf) {
        LOG_CRITICAL("IsoSourceFetchJob: execute( ): can't get pixbuf from backing photo");
        return;
    }
    fetched_image = pixbuf;
    LOG_DEBUG("ZoomBuffer: loaded %dx%d (%s) from %s", pixbuf->get_width(), pixbuf->get_height(),
              scaling.to_string().c_str(), to_fetch_->to_string().c_str());
    reduced_fetched_image = half_size(pixbuf);
}

std::shared_ptr<ZoomBufferTransformationJob>
ZoomBufferTransformationJob::create(const std::shared_ptr<ZoomBuffer> &owner,
                                    const Glib::RefPtr<Gdk::Pixbuf> &to_transform,
                                    const std::shared_ptr<PixelTransformer> &transformer,
                                    const Glib::RefPtr<Gio::Cancellable> &cancellable, Callback completion) {
    return make_shared_protected<ZoomBufferTransformationJob>(owner, to_transform, transformer, cancellable,
                                                              std::move(completion));
}

ZoomBufferTransformationJob::ZoomBufferTransformationJob(const std::shared_ptr<ZoomBuffer> &owner,
                                                         const Glib::RefPtr<Gdk::Pixbuf> &to_transform,
                                                         const std::shared_ptr<PixelTransformer> &transformer,
                                                         const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                                         Callback completion)
    : BackgroundJob(owner, std::move(completion), cancellable), to_transform_(to_transform), transformer_(transformer) {
}

void ZoomBufferTransformationJob::execute() {
    if (is_cancelled())
        return;
    Glib::RefPtr<Gdk::Pixbuf> result = to_transform_->copy();
    if (transformer_)
        transformer_->transform_to_other_pixbuf(to_transform_, result, get_cancellable());
    if (is_cancelled())
        return;
    transformed_image = result;
    reduced_transformed_image = half_size(result);
}

// ---- EditingHostPage ----

class EditingHostPage::EditingHostCanvas : public PhotoCanvas {
public:
    static std::shared_ptr<EditingHostCanvas> create(EditingHostPage &host) {
        return make_shared_protected<EditingHostCanvas>(host);
    }
    void repaint() override { host_.repaint(); }

protected:
    explicit EditingHostCanvas(EditingHostPage &host)
        : PhotoCanvas(host.get_container(), host.get_canvas().get_window(), host.get_photo(), host.get_cairo_context(),
                      host.get_surface_dim(), host.get_scaled_pixbuf(), host.get_scaled_pixbuf_position()),
          host_(host) {}

private:
    EditingHostPage &host_;
};

EditingHostPage::EditingHostPage(const std::shared_ptr<SourceCollection> &sources, const std::string &page_name)
    : SinglePhotoPage(page_name, false), sources_(sources), zoom_adjustment_(0.0, 0.0, 1.1, 0.1, 0.1, 0.1),
      zoom_slider_(zoom_adjustment_) {
    if (sources_)
        editing_connections_.push_back(
            sources_->signal_items_altered().connect(sigc::mem_fun(*this, &EditingHostPage::on_photos_altered)));
    editing_connections_.push_back(AnalysisFaceIndexer::get_instance()->signal_changed().connect(
        sigc::mem_fun(*this, &EditingHostPage::on_faces_indexed)));
    editing_connections_.push_back(PeopleNotifier::get_instance()->signal_changed().connect(
        sigc::mem_fun(*this, &EditingHostPage::on_faces_indexed)));
    editing_connections_.push_back(get_view()->signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { on_view_contents_ordering_altered(); }));
    editing_connections_.push_back(
        get_view()->signal_ordering_changed().connect([this] { on_view_contents_ordering_altered(); }));
    editing_connections_.push_back(
        get_viewport().signal_size_allocate().connect(sigc::mem_fun(*this, &EditingHostPage::on_viewport_resized)));
    editing_signals_connected_ = true;

    Gtk::Toolbar *toolbar = get_toolbar();

    rotate_button_.set_icon_name("object-rotate-right");
    rotate_button_.set_label(_("Rotate"));
    rotate_button_.set_tooltip_text(_("Rotate the photos right (press Ctrl to rotate left)"));
    crop_button_.set_stock_id(Gtk::StockID("orvantello-crop"));
    crop_button_.set_label(_("Crop"));
    crop_button_.set_tooltip_text(_("Crop the photo's size"));
    crop_button_.signal_toggled().connect([this] { on_tool_button_toggled(crop_button_, EditingToolKind::CROP); });
    redeye_button_.set_stock_id(Gtk::StockID("orvantello-redeye"));
    redeye_button_.set_label(_("Red-eye"));
    redeye_button_.set_tooltip_text(_("Reduce or eliminate any red-eye effects in the photo"));
    redeye_button_.signal_toggled().connect(
        [this] { on_tool_button_toggled(redeye_button_, EditingToolKind::REDEYE); });
    adjust_button_.set_stock_id(Gtk::StockID("orvantello-adjust"));
    adjust_button_.set_label(_("Adjust"));
    adjust_button_.set_tooltip_text(_("Adjust the photo's color and tone"));
    adjust_button_.signal_toggled().connect(
        [this] { on_tool_button_toggled(adjust_button_, EditingToolKind::ADJUST); });
    enhance_button_.set_stock_id(Gtk::StockID("orvantello-auto-enhance"));
    enhance_button_.set_label(_("Enhance"));
    enhance_button_.set_tooltip_text(_("Automatically improve the photo's appearance"));
    for (Gtk::ToolItem *item : std::initializer_list<Gtk::ToolItem *>{&rotate_button_, &crop_button_, &redeye_button_,
                                                                      &adjust_button_, &enhance_button_}) {
        item->set_is_important(true);
        toolbar->append(*item);
    }

    separator_.set_expand(true);
    separator_.set_draw(false);
    toolbar->append(separator_);

    zoom_out_.set_from_icon_name("zoom-out", Gtk::ICON_SIZE_MENU);
    zoom_in_.set_from_icon_name("zoom-in", Gtk::ICON_SIZE_MENU);
    zoom_slider_.set_draw_value(false);
    zoom_slider_.set_size_request(120, -1);
    zoom_box_.pack_start(zoom_out_, false, false);
    zoom_box_.pack_start(zoom_slider_, false, false);
    zoom_box_.pack_start(zoom_in_, false, false);
    zoom_group_.add(zoom_box_);
    toolbar->append(zoom_group_);

    prev_button_.set_stock_id(Gtk::Stock::GO_BACK);
    prev_button_.set_tooltip_text(_("Previous photo"));
    toolbar->append(prev_button_);
    next_button_.set_stock_id(Gtk::Stock::GO_FORWARD);
    next_button_.set_tooltip_text(_("Next photo"));
    toolbar->append(next_button_);
    toolbar->show_all();
}

EditingHostPage::~EditingHostPage() {
    alive_.reset();
    disconnect_editing_signals();
    fullscreen_selection_.disconnect();
    cache_fetched_.disconnect();
    for (auto &connection : tool_connections_)
        connection.disconnect();
    if (current_tool_ && current_tool_->is_activated())
        current_tool_->deactivate();
    current_tool_.reset();
    if (cache_)
        cache_->cancel_all();
    if (master_cache_)
        master_cache_->cancel_all();
    // The toolbar outlives its items when the page hands it to a window.
    Gtk::Toolbar *toolbar = get_toolbar();
    for (Gtk::Widget *item : std::initializer_list<Gtk::Widget *>{&rotate_button_, &crop_button_, &redeye_button_,
                                                                  &adjust_button_, &enhance_button_, &separator_,
                                                                  &zoom_group_, &prev_button_, &next_button_})
        if (toolbar != nullptr && item->get_parent() == toolbar)
            toolbar->remove(*item);
}

void EditingHostPage::disconnect_editing_signals() {
    if (!editing_signals_connected_)
        return;
    for (auto &connection : editing_connections_)
        connection.disconnect();
    editing_connections_.clear();
    editing_signals_connected_ = false;
}

void EditingHostPage::set_window_manager_override(const std::optional<std::string> &name) {
    window_manager_override() = name;
}

void EditingHostPage::add_idle(std::function<void()> callback) {
    Glib::signal_idle().connect(
        [alive = std::weak_ptr<int>(alive_), callback = std::move(callback)] {
            if (alive.lock())
                callback();
            return false;
        },
        IDLE_PRIORITY);
}

std::shared_ptr<Photo> EditingHostPage::get_photo() const {
    const std::shared_ptr<ViewCollection> &view = get_view();
    if (!view || view->get_selected_count() == 0)
        return nullptr;
    ORV_ASSERT_TEXT(view->get_selected_count() == 1, "get_view().get_selected_count() == 1");
    return std::dynamic_pointer_cast<Photo>(view->get_selected_source_at(0));
}

bool EditingHostPage::is_rotate_available(const std::shared_ptr<Photo> &) const {
    return !photo_missing_;
}

bool EditingHostPage::is_enhance_available(const std::shared_ptr<Photo> &) const {
    return !photo_missing_;
}

void EditingHostPage::display_copy_of(const std::shared_ptr<ViewCollection> &controller,
                                      const std::shared_ptr<Photo> &starting_photo) {
    display_of(controller, starting_photo, false);
}

void EditingHostPage::display_mirror_of(const std::shared_ptr<ViewCollection> &controller,
                                        const std::shared_ptr<Photo> &starting_photo) {
    display_of(controller, starting_photo, true);
}

void EditingHostPage::display_of(const std::shared_ptr<ViewCollection> &controller,
                                 const std::shared_ptr<Photo> &starting_photo, bool mirror) {
    CHECK_OR_RETURN(controller != nullptr && starting_photo != nullptr);
    ORV_ASSERT_TEXT(controller->get_view_for_source(starting_photo) != nullptr,
                    "controller.get_view_for_source(starting_photo) != null");
    const std::shared_ptr<ViewCollection> &view = get_view();
    if (controller != view && controller != parent_view_) {
        view->halt_mirroring();
        view->clear();
        auto factory = [](const std::shared_ptr<DataSource> &source) -> std::shared_ptr<DataView> {
            return PhotoView::create(source);
        };
        auto is_photo = [](const std::shared_ptr<DataSource> &source) {
            return std::dynamic_pointer_cast<PhotoSource>(source) != nullptr;
        };
        if (mirror)
            view->mirror(controller, factory, is_photo);
        else
            view->copy_into(controller, factory, is_photo);
        parent_view_ = controller;
    }
    replace_photo(starting_photo);
}

void EditingHostPage::replace_photo(const std::shared_ptr<Photo> &new_photo) {
    CHECK_OR_RETURN(new_photo != nullptr);
    const std::shared_ptr<Photo> shown = get_photo();
    if (shown == new_photo && !pixbuf_dirty_ && !photo_missing_) {
        new_zoom_buffer(new_photo, get_zoom_pixbuf(new_photo));
        return;
    }
    if (shown && shown != new_photo && !confirm_replace_photo(shown, new_photo))
        return;
    deactivate_tool();
    const std::shared_ptr<Photo> old_photo = shown;

    zoom_slider_.set_value(0.0);
    photo_changing(new_photo);
    const std::shared_ptr<ViewCollection> &view = get_view();
    std::shared_ptr<DataView> photo_view = view->get_view_for_source(new_photo);
    ORV_ASSERT_TEXT(photo_view != nullptr, "view != null");
    view->unselect_all();
    view->select_marked(view->mark(photo_view));
    if (parent_view_) {
        parent_view_->unselect_all();
        if (std::shared_ptr<DataView> parent = parent_view_->get_view_for_source_filtered(new_photo))
            parent_view_->select_marked(parent_view_->mark(parent));
    }
    set_page_name(new_photo->get_name());
    swapped_.reset();
    Glib::RefPtr<Gio::File> file = new_photo->get_file();
    set_photo_missing(!file || !file->query_exists());
    pixbuf_dirty_ = true;
    rebuild_caches("replace_photo");

    if (old_photo) {
        const auto kept = view->get_extended_neighbors(new_photo, std::string(PHOTO_TYPENAME));
        auto drop = [&](const std::shared_ptr<DataSource> &source) {
            auto photo = std::dynamic_pointer_cast<Photo>(source);
            if (!photo || photo == new_photo || kept.count(source))
                return;
            if (cache_)
                cache_->drop(photo);
            if (master_cache_)
                master_cache_->drop(photo);
        };
        for (const auto &neighbour : view->get_extended_neighbors(old_photo, std::string(PHOTO_TYPENAME)))
            drop(neighbour);
        drop(old_photo);
    }

    cancel_zoom();
    new_zoom_buffer(new_photo, get_zoom_pixbuf(new_photo));
    quick_update_pixbuf();
    refresh_caches("replace_photo");
}

void EditingHostPage::new_zoom_buffer(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &preview) {
    zoom_buffer_ = ZoomBuffer::create(this, photo, preview);
}

void EditingHostPage::quick_update_pixbuf() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    // A missing file keeps its darkened preview; there is nothing to read.
    if (photo_missing_) {
        pixbuf_dirty_ = false;
        return;
    }
    if (Glib::RefPtr<Gdk::Pixbuf> ready = cache_ ? cache_->get_ready_pixbuf(photo) : Glib::RefPtr<Gdk::Pixbuf>()) {
        set_pixbuf(ready, photo->get_dimensions());
        pixbuf_dirty_ = false;
        return;
    }
    const Scaling scaling = get_canvas_scaling();
    LOG_DEBUG("Using progressive load for %s (%s)", photo->to_string().c_str(), scaling.to_string().c_str());
    try {
        if (Glib::RefPtr<Gdk::Pixbuf> preview = photo->get_preview_pixbuf(scaling))
            set_pixbuf(preview, photo->get_dimensions());
    } catch (const Glib::Error &error) {
        LOG_WARNING("%s", error.what().c_str());
    }
    if (cache_)
        cache_->prefetch(photo, BackgroundJobJobPriority::HIGHEST, false);
    pixbuf_dirty_ = false;
}

Glib::RefPtr<Gdk::Pixbuf> EditingHostPage::get_zoom_pixbuf(const std::shared_ptr<Photo> &photo) {
    if (cache_)
        if (Glib::RefPtr<Gdk::Pixbuf> ready = cache_->get_ready_pixbuf(photo))
            return ready;
    try {
        if (Glib::RefPtr<Gdk::Pixbuf> preview = photo->get_preview_pixbuf(get_canvas_scaling()))
            return preview;
    } catch (const Glib::Error &error) {
        LOG_WARNING("%s", error.what().c_str());
    }
    Gtk::Widget *widget = dynamic_cast<Gtk::Widget *>(AppWindow::get_instance());
    if (widget == nullptr)
        widget = this;
    return widget->render_icon(Gtk::Stock::MISSING_IMAGE, Gtk::ICON_SIZE_DIALOG);
}

void EditingHostPage::rebuild_caches(const char *reason) {
    if (!sources_)
        return;
    const Scaling scaling = get_canvas_scaling();
    if (cache_ && cache_->get_scaling().equals(scaling))
        return;
    LOG_DEBUG("Rebuild pixbuf caches: %s (%s)", reason, scaling.to_string().c_str());
    if (cache_) {
        cache_fetched_.disconnect();
        cache_->cancel_all();
    }
    cache_ = PixbufCache::create(sources_, PixbufCachePhotoType::BASELINE, scaling, CACHE_MAX_COUNT);
    cache_fetched_ = cache_->signal_fetched().connect(sigc::mem_fun(*this, &EditingHostPage::on_pixbuf_fetched));
    master_cache_ = PixbufCache::create(sources_, PixbufCachePhotoType::MASTER, scaling, CACHE_MAX_COUNT,
                                        [](const std::shared_ptr<Photo> &photo) {
                                            // Only there does the unedited master differ from what is shown.
                                            return photo->has_transformations() || photo->has_editable();
                                        });
    refresh_caches(reason);
}

void EditingHostPage::refresh_caches(const char *reason) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo) {
        LOG_DEBUG("Refresh pixbuf caches (%s): (no photo)", reason);
        return;
    }
    LOG_DEBUG("Refresh pixbuf caches (%s): prefetching neighbors of %s", reason, photo->to_string().c_str());
    prefetch_neighbors(get_view(), photo);
}

void EditingHostPage::prefetch_neighbors(const std::shared_ptr<ViewCollection> &view,
                                         const std::shared_ptr<Photo> &photo) {
    if (!cache_ || !master_cache_)
        return;
    PixbufCache::Batch batch, master_batch;
    batch.emplace(BackgroundJobJobPriority::HIGHEST, photo);
    master_batch.emplace(BackgroundJobJobPriority::LOW, photo);
    std::shared_ptr<DataSource> next, previous;
    if (!view->get_immediate_neighbors(photo, next, previous, std::string(PHOTO_TYPENAME)))
        return;
    for (const auto &neighbour : view->get_extended_neighbors(photo, std::string(PHOTO_TYPENAME))) {
        auto neighbour_photo = std::dynamic_pointer_cast<Photo>(neighbour);
        if (!neighbour_photo)
            continue;
        const bool immediate = neighbour == next || neighbour == previous;
        batch.emplace(immediate ? BackgroundJobJobPriority::HIGH : BackgroundJobJobPriority::NORMAL, neighbour_photo);
        master_batch.emplace(BackgroundJobJobPriority::LOWEST, neighbour_photo);
    }
    cache_->prefetch_batch(batch, false);
    master_cache_->prefetch_batch(master_batch, false);
}

void EditingHostPage::on_pixbuf_fetched(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                        const std::optional<Glib::Error> &error) {
    if (!photo || photo != get_photo())
        return;
    if (pixbuf) {
        if (zoom_buffer_ && zoom_buffer_->get_backing_photo() == photo)
            new_zoom_buffer(photo, pixbuf);
        Dimensions max_dim = photo->get_dimensions();
        Glib::RefPtr<Gdk::Pixbuf> shown = pixbuf;
        if (current_tool_) {
            try {
                Dimensions tool_dim;
                if (Glib::RefPtr<Gdk::Pixbuf> tool_pixbuf =
                        current_tool_->get_display_pixbuf(get_canvas_scaling(), photo, tool_dim)) {
                    shown = tool_pixbuf;
                    max_dim = tool_dim;
                }
            } catch (const Glib::Error &tool_error) {
                LOG_WARNING("Unable to fetch tool pixbuf for %s: %s", photo->to_string().c_str(),
                            tool_error.what().c_str());
                set_photo_missing(true);
                return;
            }
        }
        set_pixbuf(shown, max_dim);
        pixbuf_dirty_ = false;
        notify_photo_backing_missing(photo, false);
    } else if (error) {
        set_photo_missing(true);
        notify_photo_backing_missing(photo, true);
    }
}

void EditingHostPage::update_pixbuf() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    Dimensions max_dim = photo->get_dimensions();
    if (current_tool_) {
        Glib::RefPtr<Gdk::Pixbuf> tool_pixbuf;
        try {
            tool_pixbuf = current_tool_->get_display_pixbuf(get_canvas_scaling(), photo, max_dim);
        } catch (const Glib::Error &error) {
            LOG_WARNING("%s", error.what().c_str());
            set_photo_missing(true);
            return;
        }
        if (photo_missing_)
            return;
        if (tool_pixbuf) {
            set_pixbuf(tool_pixbuf, max_dim);
            pixbuf_dirty_ = false;
            return;
        }
    } else if (photo_missing_) {
        return;
    }
    if (Glib::RefPtr<Gdk::Pixbuf> ready = cache_ ? cache_->get_ready_pixbuf(photo) : Glib::RefPtr<Gdk::Pixbuf>()) {
        set_pixbuf(ready, max_dim);
        pixbuf_dirty_ = false;
    } else if (cache_) {
        cache_->prefetch(photo, BackgroundJobJobPriority::NORMAL, false);
    }
}

void EditingHostPage::set_photo_missing(bool missing) {
    if (photo_missing_ == missing)
        return;
    photo_missing_ = missing;
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    update_ui(missing);
    if (!missing)
        return;
    try {
        Glib::RefPtr<Gdk::Pixbuf> preview = photo->get_preview_pixbuf(get_canvas_scaling());
        if (!preview)
            return;
        Glib::RefPtr<Gdk::Pixbuf> darkened = preview->composite_color_simple(
            preview->get_width(), preview->get_height(), Gdk::INTERP_NEAREST, 100, 2, 0, 0);
        set_pixbuf(darkened, photo->get_dimensions());
    } catch (const Glib::Error &error) {
        LOG_WARNING("%s", error.what().c_str());
    }
}

void EditingHostPage::on_photos_altered(const AlterationMap &map) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (photo && map.count(photo)) {
        pixbuf_dirty_ = true;
        if (photo->has_transformations())
            add_idle([this] {
                if (std::shared_ptr<Photo> shown = get_photo(); shown && master_cache_)
                    master_cache_->prefetch(shown, BackgroundJobJobPriority::LOW, false);
            });
    }
    update_actions(get_view()->get_selected_count(), get_view()->get_count());
}

void EditingHostPage::on_view_contents_ordering_altered() {
    refresh_caches("on_view_contents_ordering_altered");
}

void EditingHostPage::on_viewport_resized(Gtk::Allocation &) {
    rebuild_caches("on_viewport_resized");
    pixbuf_dirty_ = true;
    update_pixbuf();
}

void EditingHostPage::on_resize_finished(const Gdk::Rectangle &) {
    rebuild_caches("on_resize_finished");
    pixbuf_dirty_ = true;
    update_pixbuf();
}

void EditingHostPage::on_faces_indexed() {}

void EditingHostPage::on_selection_changed(const DataObjectList &selected) {
    for (const auto &object : selected)
        if (auto view = std::dynamic_pointer_cast<DataView>(object))
            if (auto photo = std::dynamic_pointer_cast<Photo>(view->get_source())) {
                replace_photo(photo);
                return;
            }
}

void EditingHostPage::photo_changing(const std::shared_ptr<Photo> &) {}

void EditingHostPage::update_ui(bool missing) {
    for (Gtk::Widget *widget : std::initializer_list<Gtk::Widget *>{&rotate_button_, &crop_button_, &redeye_button_,
                                                                    &adjust_button_, &enhance_button_, &zoom_slider_})
        widget->set_sensitive(!missing);
    deactivate_tool();
}

void EditingHostPage::notify_photo_backing_missing(const std::shared_ptr<Photo> &, bool) {}

bool EditingHostPage::confirm_replace_photo(const std::shared_ptr<Photo> &, const std::shared_ptr<Photo> &) {
    return true;
}

bool EditingHostPage::on_double_click(GdkEventButton *) {
    return false;
}

std::shared_ptr<EditingTool> EditingHostPage::create_tool(EditingToolKind kind) {
    switch (kind) {
    case EditingToolKind::CROP:
        return CropTool::create();
    case EditingToolKind::REDEYE:
        return RedeyeTool::create();
    case EditingToolKind::ADJUST:
        return AdjustTool::create();
    }
    return nullptr;
}

bool EditingHostPage::is_tool_available(EditingToolKind kind, const std::shared_ptr<Photo> &photo) {
    if (!photo)
        return false;
    switch (kind) {
    case EditingToolKind::CROP:
        return CropTool::is_available(photo, get_canvas_scaling());
    case EditingToolKind::REDEYE:
        return RedeyeTool::is_available(photo, get_canvas_scaling());
    case EditingToolKind::ADJUST:
        return AdjustTool::is_available(photo, get_canvas_scaling());
    }
    return false;
}

void EditingHostPage::update_actions(int selected_count, int count) {
    const bool several = get_view()->get_sources_of_type_count<PhotoSource>() > 1;
    prev_button_.set_sensitive(several);
    next_button_.set_sensitive(several);
    if (const std::shared_ptr<Photo> photo = get_photo()) {
        rotate_button_.set_sensitive(is_rotate_available(photo));
        crop_button_.set_sensitive(is_tool_available(EditingToolKind::CROP, photo));
        redeye_button_.set_sensitive(is_tool_available(EditingToolKind::REDEYE, photo));
        adjust_button_.set_sensitive(is_tool_available(EditingToolKind::ADJUST, photo));
        enhance_button_.set_sensitive(is_enhance_available(photo));
    } else {
        for (Gtk::Widget *widget : std::initializer_list<Gtk::Widget *>{&rotate_button_, &crop_button_, &redeye_button_,
                                                                        &adjust_button_, &enhance_button_})
            widget->set_sensitive(false);
    }
    SinglePhotoPage::update_actions(selected_count, count);
}

void EditingHostPage::on_realize() {
    SinglePhotoPage::on_realize();
    rebuild_caches("realize");
}

void EditingHostPage::set_container(Gtk::Window *container) {
    SinglePhotoPage::set_container(container);
    if (dynamic_cast<FullscreenWindow *>(container) == nullptr && get_event_source() != nullptr &&
        get_event_source()->get_has_window()) {
        dnd_handler_.reset();
        dnd_handler_ = std::make_shared<DragAndDropHandler>(*this);
    }
}

void EditingHostPage::switched_to() {
    SinglePhotoPage::switched_to();
    rebuild_caches("switched_to");
    if (const std::shared_ptr<Photo> photo = get_photo(); photo && pixbuf_dirty_)
        replace_photo(photo);
}

void EditingHostPage::switching_from() {
    SinglePhotoPage::switching_from();
    cancel_zoom();
    pan_in_progress_ = false;
    deactivate_tool();
    const std::shared_ptr<Photo> photo = get_photo();
    if (photo && parent_view_) {
        if (std::shared_ptr<DataView> view = parent_view_->get_view_for_source(photo))
            parent_view_->select_marked(parent_view_->mark(view));
    }
    parent_view_.reset();
    get_view()->halt_mirroring();
    get_view()->clear();
}

void EditingHostPage::switching_to_fullscreen(FullscreenWindow *window) {
    SinglePhotoPage::switching_to_fullscreen(window);
    deactivate_tool();
    cancel_zoom();
    pan_in_progress_ = false;
    fullscreen_selection_.disconnect();
    if (window != nullptr && window->get_current_page() != nullptr && window->get_current_page()->get_view())
        fullscreen_selection_ = window->get_current_page()->get_view()->signal_items_selected().connect(
            sigc::mem_fun(*this, &EditingHostPage::on_selection_changed));
}

void EditingHostPage::returning_from_fullscreen(FullscreenWindow *window) {
    SinglePhotoPage::returning_from_fullscreen(window);
    repaint();
    fullscreen_selection_.disconnect();
}

// ---- Tool hosting ----

Gtk::ToggleToolButton &EditingHostPage::toggle_of(EditingToolKind kind) {
    switch (kind) {
    case EditingToolKind::CROP:
        return crop_button_;
    case EditingToolKind::REDEYE:
        return redeye_button_;
    case EditingToolKind::ADJUST:
        break;
    }
    return adjust_button_;
}

void EditingHostPage::toggle_crop() {
    crop_button_.set_active(!crop_button_.get_active());
}

void EditingHostPage::toggle_redeye() {
    redeye_button_.set_active(!redeye_button_.get_active());
}

void EditingHostPage::toggle_adjust() {
    adjust_button_.set_active(!adjust_button_.get_active());
}

void EditingHostPage::on_tool_button_toggled(Gtk::ToggleToolButton &toggle, EditingToolKind kind) {
    if (!toggle.get_active() && &toggle == current_editing_toggle_) {
        deactivate_tool();
        restore_cursor_hiding();
        return;
    }
    if (!toggle.get_active())
        return;
    deactivate_tool();
    suspend_cursor_hiding();
    current_editing_toggle_ = &toggle;
    std::shared_ptr<EditingTool> tool = create_tool(kind);
    if (!tool) {
        current_editing_toggle_ = nullptr;
        toggle.set_active(false);
        restore_cursor_hiding();
        return;
    }
    for (auto &connection : tool_connections_)
        connection.disconnect();
    tool_connections_ = {
        tool->signal_activated().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_activated)),
        tool->signal_deactivated().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_deactivated)),
        tool->signal_applied().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_applied)),
        tool->signal_cancelled().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_cancelled)),
        tool->signal_aborted().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_aborted)),
    };
    activate_tool(tool);
}

void EditingHostPage::activate_tool(const std::shared_ptr<EditingTool> &tool) {
    save_zoom_state();
    cancel_zoom();
    if (current_tool_)
        deactivate_tool();
    cancel_editing_pixbuf_ = get_unscaled_pixbuf();

    const std::shared_ptr<Photo> photo = get_photo();
    Dimensions max_dim;
    Glib::RefPtr<Gdk::Pixbuf> display;
    try {
        if (photo)
            display = tool->get_display_pixbuf(get_canvas_scaling(), photo, max_dim);
    } catch (const Glib::Error &error) {
        LOG_WARNING("%s", error.what().c_str());
        set_photo_missing(true);
        ORV_ASSERT_TEXT(current_editing_toggle_ != nullptr, "current_editing_toggle != null");
        for (auto &connection : tool_connections_)
            connection.disconnect();
        tool_connections_.clear();
        cancel_editing_pixbuf_.reset();
        // The toggle's handler finds it current: nothing to deactivate, cursor hiding resumes.
        current_editing_toggle_->set_active(false);
        current_editing_toggle_ = nullptr;
        return;
    }
    if (display)
        set_pixbuf(display, max_dim);

    std::shared_ptr<EditingHostCanvas> canvas = EditingHostCanvas::create(*this);
    current_tool_ = tool;
    tool->activate(canvas);
    place_tool_window();
    repaint();
}

void EditingHostPage::deactivate_tool(const std::shared_ptr<Command> &command,
                                      const Glib::RefPtr<Gdk::Pixbuf> &new_pixbuf, const Dimensions &new_max_dim,
                                      bool pixbuf_is_provisional) {
    if (!current_tool_)
        return;
    std::shared_ptr<EditingTool> tool = std::move(current_tool_);
    current_tool_.reset();
    tool->deactivate();
    for (auto &connection : tool_connections_)
        connection.disconnect();
    tool_connections_.clear();
    current_editing_toggle_ = nullptr;

    if (new_pixbuf) {
        set_pixbuf(new_pixbuf, new_max_dim);
    } else if (cancel_editing_pixbuf_) {
        set_pixbuf(cancel_editing_pixbuf_, Dimensions::for_pixbuf(cancel_editing_pixbuf_));
        pixbuf_is_provisional = false;
    } else {
        pixbuf_is_provisional = true;
    }
    cancel_editing_pixbuf_.reset();

    if (pixbuf_is_provisional) {
        pixbuf_dirty_ = true;
        add_idle([this] { update_pixbuf(); });
    }
    if (command)
        get_command_manager()->execute(command);
}

void EditingHostPage::on_tool_activated() {
    zoom_slider_.set_sensitive(false);
    ORV_ASSERT_TEXT(current_editing_toggle_ != nullptr, "current_editing_toggle != null");
    current_editing_toggle_->set_active(true);
}

void EditingHostPage::on_tool_deactivated() {
    zoom_slider_.set_sensitive(true);
    ORV_ASSERT_TEXT(current_editing_toggle_ != nullptr, "current_editing_toggle != null");
    // Runs the toggle's handler, which finds it current and resumes cursor hiding.
    current_editing_toggle_->set_active(false);
}

void EditingHostPage::on_tool_applied(const std::shared_ptr<Command> &command,
                                      const Glib::RefPtr<Gdk::Pixbuf> &new_pixbuf, const Dimensions &new_max_dim,
                                      bool pixbuf_is_provisional) {
    deactivate_tool(command, new_pixbuf, new_max_dim, pixbuf_is_provisional);
}

void EditingHostPage::on_tool_cancelled() {
    deactivate_tool();
    restore_zoom_state();
    repaint();
}

void EditingHostPage::on_tool_aborted() {
    deactivate_tool();
    set_photo_missing(true);
}

void EditingHostPage::place_tool_window() {
    if (!current_tool_)
        return;
    EditingToolWindow *window = current_tool_->get_tool_window();
    if (window == nullptr)
        return;
    // Shown and hidden once, so that it has its size; a shown window keeps its own
    // (hiding it again would leave it where it was).
    if (!window->get_visible()) {
        window->show_all();
        window->hide();
    }
    const int width = window->get_allocation().get_width();
    const int height = window->get_allocation().get_height();
    Glib::RefPtr<Gdk::Screen> screen = window->get_screen();
    const int screen_width = screen->get_width(), screen_height = screen->get_height();

    int x = 0, y = 0;
    Gtk::Window *container = get_container();
    if (container != nullptr && container == dynamic_cast<Gtk::Window *>(AppWindow::get_instance())) {
        int root_x = 0, root_y = 0;
        if (container->get_window())
            container->get_window()->get_root_origin(root_x, root_y);
        const Gtk::Allocation viewport = get_viewport().get_allocation();
        x = root_x + viewport.get_x() + viewport.get_width() / 2 - width / 2;
        y = root_y + viewport.get_y() + viewport.get_height() - (height / 4) * 3;
    } else {
        ORV_ASSERT_TEXT(dynamic_cast<FullscreenWindow *>(container) != nullptr, "get_container() is FullscreenWindow");
        const int toolbar_height = get_toolbar() != nullptr ? get_toolbar()->get_allocation().get_height() : 0;
        y = screen_height - toolbar_height - height - 8;
        x = current_editing_toggle_ == &adjust_button_ ? (screen_width * 3) / 4 : (screen_width - width) / 2;
    }
    x = x > screen_width - width ? screen_width - width : std::max(x, 0);
    y = y > screen_height - height ? screen_height - height : std::max(y, 0);
    window->move(x, y);
    window->show();

    std::string manager = window_manager_override() ? *window_manager_override() : get_window_manager();
    manager = Glib::ustring(manager).lowercase();
    if (manager.find("compiz") == std::string::npos)
        window->present();
}

void EditingHostPage::track_tool_window() {
    if (!current_tool_)
        return;
    EditingToolWindow *window = current_tool_->get_tool_window();
    if (window != nullptr && !window->has_user_moved())
        place_tool_window();
}

void EditingHostPage::on_move(const Gdk::Rectangle &rect) {
    track_tool_window();
    SinglePhotoPage::on_move(rect);
}

void EditingHostPage::on_resize(const Gdk::Rectangle &rect) {
    SinglePhotoPage::on_resize(rect);
    track_tool_window();
}

bool EditingHostPage::on_left_click(GdkEventButton *event) {
    if (event->type == GDK_2BUTTON_PRESS)
        return current_tool_ ? false : on_double_click(event);
    if (current_tool_) {
        const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
        if (is_inside_pixbuf(x, y))
            current_tool_->on_left_click(x, y);
        return true;
    }
    return SinglePhotoPage::on_left_click(event);
}

bool EditingHostPage::on_right_click(GdkEventButton *event) {
    return on_context_buttonpress(event);
}

bool EditingHostPage::on_left_released(GdkEventButton *event) {
    if (current_tool_) {
        current_tool_->on_left_released(static_cast<int>(event->x), static_cast<int>(event->y));
        return false;
    }
    return SinglePhotoPage::on_left_released(event);
}

bool EditingHostPage::on_motion(GdkEventMotion *event, int x, int y, Gdk::ModifierType mask) {
    if (current_tool_) {
        current_tool_->on_motion(x, y, mask);
        return true;
    }
    return SinglePhotoPage::on_motion(event, x, y, mask);
}

bool EditingHostPage::on_app_key_pressed(GdkEventKey *event) {
    if (current_tool_ && current_tool_->on_keypress(event))
        return true;
    return SinglePhotoPage::on_app_key_pressed(event);
}

void EditingHostPage::new_surface(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) {
    if (current_tool_ && current_tool_->canvas)
        current_tool_->canvas->set_surface(ctx, ctx_dim);
    SinglePhotoPage::new_surface(ctx, ctx_dim);
}

void EditingHostPage::updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, SinglePhotoPageUpdateReason reason,
                                     const Dimensions &old_dim) {
    if (reason != SinglePhotoPageUpdateReason::QUALITY_IMPROVEMENT && current_tool_ && current_tool_->canvas) {
        current_tool_->canvas->resized_pixbuf(old_dim, pixbuf, get_scaled_pixbuf_position());
        cancel_editing_pixbuf_.reset();
    }
    SinglePhotoPage::updated_pixbuf(pixbuf, reason, old_dim);
}

void EditingHostPage::paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) {
    if (current_tool_) {
        current_tool_->paint(ctx);
        return;
    }
    SinglePhotoPage::paint(ctx, ctx_dim);
}

// ---- LibraryPhotoPage ----

LibraryPhotoPage::LibraryPhotoPage() : EditingHostPage(library_photo_global, _("Photo")) {}

LibraryPhotoPage::~LibraryPhotoPage() {
    return_page_destroyed_.disconnect();
}

void LibraryPhotoPage::display_for_collection(Page *return_page, const std::shared_ptr<Photo> &photo) {
    clear_return_page();
    return_page_ = return_page;
    if (return_page_ != nullptr)
        return_page_destroyed_ = return_page_->signal_page_destroyed().connect([this] {
            clear_return_page();
            unset_view_collection();
        });
    CHECK_OR_RETURN(photo != nullptr);
    if (return_page_ != nullptr && return_page_->get_view() && return_page_->get_view()->get_view_for_source(photo)) {
        display_mirror_of(return_page_->get_view(), photo);
        return;
    }
    // Opened from nowhere that holds it: the photo alone.
    unset_view_collection();
    get_view()->halt_mirroring();
    get_view()->clear();
    get_view()->add(PhotoView::create(photo));
    replace_photo(photo);
}

void LibraryPhotoPage::clear_return_page() {
    return_page_destroyed_.disconnect();
    return_page_ = nullptr;
}
