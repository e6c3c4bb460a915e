/*
 * Shows one photo at a time with zoom, pan, editing tools, overlays and navigation, and adds the
 * library's actions, ratings and tags on top. The shown photo is the single selected item of the
 * page's view, so replace_photo() changes the picture by moving that selection. Pixels come first
 * from a quick preview, then from two caches that fetch the photo and its neighbours on workers
 * and report back through on_pixbuf_fetched(). Zoomed views come from a ZoomBuffer, which starts
 * with the scaled preview and moves to better sources as its jobs finish. A tool is hosted between
 * activate_tool() and deactivate_tool(), which share the current toggle and the pixbuf to restore
 * on cancel. The library page reuses that machinery and adds where to return to and a filter that
 * hides trashed photos.
 */
#include "PhotoPage.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/stock.h>
#include <gtkmm/toggleaction.h>

#include <algorithm>
#include <cmath>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "DragAndDropHandler.h"
#include "EditingTools.h"
#include "Exporter.h"
#include "OcrTextDialog.h"
#include "Orientation.h"
#include "Photo.h"
#include "PixbufCache.h"
#include "Printing.h"
#include "Rating.h"
#include "Resources.h"
#include "Share.h"
#include "SlideshowPage.h"
#include "Tag.h"
#include "analysis/FaceIndexer.h"
#include "core/SourceCollection.h"
#include "core/ViewCollection.h"
#include "core/ViewFilter.h"
#include "core/ViewTypes.h"
#include "db/FaceDetectionTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "direct/DirectWindow.h"
#include "library/LibraryWindow.h"
#include "people/People.h"
#include "people/PeopleCommands.h"
#include "people/PeopleDialogs.h"
#include "photos/PhotoFileFormat.h"
#include "threads/Workers.h"
#include "util/OneShotScheduler.h"
#include "util/Shared.h"
#include "util/String.h"
#include "util/image.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "PhotoPage";

namespace {
// Images above this many pixels carry a half-size copy for zoomed-out views.
constexpr int64_t REDUCED_COPY_PIXELS = 2097152;
// The long side of a zoom buffer's full-resolution source.
constexpr int ISO_SOURCE_MAX_SIDE = 4096;
// The type name of photo source ids: neighbours of other types are stepped over.
constexpr const char PHOTO_TYPENAME[] = "thumb";
// Given to both caches as their maximum count, the one for the photos as shown and the one for
// their unedited masters, so raising it costs memory twice.
constexpr int CACHE_MAX_COUNT = 5;
constexpr int IDLE_PRIORITY = 200;

// Empty for a null pixbuf and for one at or below the limit. 2048 x 1024 is exactly 2097152 pixels
// and gets no copy, 2048 x 1025 gets one. The product is taken in 64 bits so that large sides
// cannot overflow an int. Callers must accept a null result as "use the full image".
Glib::RefPtr<Gdk::Pixbuf> half_size(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    if (!pixbuf || static_cast<int64_t>(pixbuf->get_width()) * pixbuf->get_height() <= REDUCED_COPY_PIXELS)
        return {};
    return scale_to_half(pixbuf);
}

// The part of the pixbuf, clamped into it, at least 1 x 1, scaled to the target.
Glib::RefPtr<Gdk::Pixbuf> cut_and_scale(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y, int width, int height,
                                        int target_width, int target_height) {
    // The position is clamped before the size, because the room left depends on it. For a pixbuf
    // 100 wide, x = 90 with width 30 becomes x = 90, width 10; x = 120 becomes x = 99, width 1.
    // Without this, create_subpixbuf() would be asked for an area outside the pixbuf.
    x = std::clamp(x, 0, pixbuf->get_width() - 1);
    y = std::clamp(y, 0, pixbuf->get_height() - 1);
    width = std::clamp(width, 1, pixbuf->get_width() - x);
    height = std::clamp(height, 1, pixbuf->get_height() - y);
    // The subpixbuf shares its pixels with the source, so cutting costs no copy; scaling then
    // produces a new pixbuf that the caller may write into.
    Glib::RefPtr<Gdk::Pixbuf> part = Gdk::Pixbuf::create_subpixbuf(pixbuf, x, y, width, height);
    return part->scale_simple(std::max(1, target_width), std::max(1, target_height), Gdk::INTERP_BILINEAR);
}

// Holds the name that place_tool_window() uses in place of the real window manager's. It is
// allocated once and not deleted, so it stays usable while other static objects are being
// destroyed at exit.
std::optional<std::string> &window_manager_override() {
    static auto *name = new std::optional<std::string>();
    return *name;
}
} // namespace

// ---- ZoomBuffer ----

std::shared_ptr<ZoomBuffer> ZoomBuffer::create(SinglePhotoPage *parent_page,
                                               const std::shared_ptr<Photo> &backing_photo,
                                               const Glib::RefPtr<Gdk::Pixbuf> &preview_image) {
    // Both the photo and a first preview are required, because get_zoom_preview_image_internal()
    // scales the preview without checking it. On a null argument the caller gets a null buffer and
    // has to cope with that, as the pages here do by testing zoom_buffer_.
    CHECK_OR_RETURN_VAL(backing_photo != nullptr && preview_image, nullptr);
    return make_shared_protected<ZoomBuffer>(parent_page, backing_photo, preview_image);
}

// The page is held as a plain pointer, so its destroyed signal has to clear it: a job may finish
// after the page is gone, and repaint_parent() then finds null and does nothing. A buffer without
// a page is allowed.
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

// Replaces the picture that is scaled while no better source is loaded. The loading state and any
// loaded source stay as they are, so this suits a better preview of the same content, not a
// changed photo.
void ZoomBuffer::update_preview_image(const Glib::RefPtr<Gdk::Pixbuf> &preview_image) {
    CHECK_OR_RETURN(preview_image);
    preview_image_ = preview_image;
}

// Halves the long side until it fits the limit, so the source is a power of two smaller than the
// photo. A long side of 4096 stays original, 6000 gives 3000, and 10000 gives 5000, still too
// large, then 2500. The fetch job calls this on a worker, so it must stay free of shared state.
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

// Gives a picture at once, however coarse, and starts the load of the real source on the first
// call. Moving the state to SOURCE_LOADING straight after the enqueue keeps later calls from
// queueing the fetch again. The visible area is projected into the preview's own pixels, cut out
// and scaled to the size needed on screen.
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

// For zooming or panning in progress. The interactive flag makes a finished source fetch or full
// transformation skip its repaint, so a late result does not replace the frame being dragged.
Glib::RefPtr<Gdk::Pixbuf> ZoomBuffer::get_zoom_preview_image(const ZoomState &zoom_state) {
    interactive_ = true;
    return get_zoom_preview_image_internal(zoom_state);
}

// For the picture at rest: takes the best source loaded so far. At interpolation factor 0 the
// photo is fitted to the page, where the preview is used whatever the state. Clearing the
// interactive flag lets the load jobs repaint the page when something better arrives.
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

// Cuts the visible area from the full image, or from its half-size copy when the zoom factor is
// below 0.5. The area is computed in pixels of the full image, so it is halved for the copy: x =
// 300 with width 800 becomes x = 150 with width 400. The copy then still has at least as many
// pixels as are shown, and there is less to scale.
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

// Serves the time between the arrival of the source and the end of its full colour transformation.
// Just the visible part is transformed, as a job of its own, and the scaled preview stands in
// until that job repaints the page. A job for another zoom state is cancelled first, since its
// result would be for a view that has been left.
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
                // The overlap is in content coordinates and is moved into each pixbuf's own by
                // subtracting that view's origin. Panning right from x = 100 to x = 150 with a
                // view 800 wide leaves an overlap of 750 at 150: it is read from column 50 of the
                // cached part and written to column 0 of the answer.
                const int src_x = std::clamp(overlap.x - before.x, 0, demand_cached_pixbuf_->get_width());
                const int src_y = std::clamp(overlap.y - before.y, 0, demand_cached_pixbuf_->get_height());
                const int dest_x = std::clamp(overlap.x - now.x, 0, answer->get_width());
                const int dest_y = std::clamp(overlap.y - now.y, 0, answer->get_height());
                // Rounding can make a pixbuf slightly smaller than its viewing rectangle, so the
                // copied size is also limited by what each pixbuf has left after its offset.
                // copy_area() must not be asked for more than that. The answer was freshly scaled,
                // so writing into it leaves the preview untouched.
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
    // The state was asked for before and its job is still under way, so the preview is returned
    // and no second job is queued. Repaints for other reasons would otherwise restart the same
    // work.
    if (demand_job_) {
        if (zoom_state.equals(demand_zoom_state_))
            return get_zoom_preview_image_internal(zoom_state);
        demand_job_->cancel();
        demand_job_.reset();
    }
    // The part is cut and scaled to screen size before it is transformed, so the job's cost
    // follows the size of the view and not that of the photo. The source image is set here,
    // because this state is entered after it was stored.
    Glib::RefPtr<Gdk::Pixbuf> part =
        get_view_projection_pixbuf(zoom_state, iso_source_image_, reduced_iso_source_image_);
    demand_job_ = ZoomBufferTransformationJob::create(
        shared_from_this(), part, backing_photo_->get_pixel_transformer(), Gio::Cancellable::create(),
        [this](const std::shared_ptr<BackgroundJob> &done) { on_demand_transform_complete(done); });
    demand_zoom_state_ = zoom_state;
    workers_->enqueue(demand_job_);
    return get_zoom_preview_image_internal(zoom_state);
}

// Called when a pan ends. With the cached part gone, the branch that patches an old part into the
// preview is not taken, so get_zoomed_image() can start a job for the new position. Its picture is
// dropped on purpose; the call is made for the job it starts.
void ZoomBuffer::flush_demand_cache(const std::optional<ZoomState> &zoom_state) {
    demand_cached_pixbuf_.reset();
    if (zoom_state)
        get_zoomed_image(*zoom_state);
}

// Stores the source and then decides whether it can be shown as it is. Without colour adjustments
// the source already is the final picture and the buffer is ready at once, with both sets of
// fields sharing the same pixbufs. With adjustments the whole source is transformed by another
// job, and the visible part is served on demand meanwhile.
void ZoomBuffer::on_iso_source_fetch_complete(const std::shared_ptr<BackgroundJob> &done) {
    auto job = std::static_pointer_cast<ZoomBufferIsoSourceFetchJob>(done);
    // The state stays at SOURCE_LOADING after a failed fetch, so the buffer goes on answering with
    // the scaled preview and does not queue the fetch again.
    if (!job->fetched_image) {
        LOG_CRITICAL("ZoomBuffer: iso_source_fetch_complete( ): fetch job has null image member");
        return;
    }
    iso_source_image_ = job->fetched_image;
    reduced_iso_source_image_ = job->reduced_fetched_image;
    state_ = ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED;
    if (backing_photo_->has_color_adjustments()) {
        // This repaint asks for the zoomed image in the new state and so starts the job for the
        // visible part. It comes before the long job is enqueued, so that the part on screen is
        // queued ahead of the whole image.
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
    // Once the state is FULLY_READY the untransformed source is no longer read, so it is released;
    // a source can have a side of 4096 pixels, and two such images need not be kept. The
    // transformed image has to be stored before the state changes.
    iso_source_image_.reset();
    reduced_iso_source_image_.reset();
    state_ = ZoomBufferLoadState::FULLY_READY;
    if (!interactive_)
        repaint_parent();
}

// Keeps the transformed part for the next paint and repaints without looking at the interactive
// flag. The part is picked up when that paint asks for the zoomed image.
void ZoomBuffer::on_demand_transform_complete(const std::shared_ptr<BackgroundJob> &done) {
    auto job = std::static_pointer_cast<ZoomBufferTransformationJob>(done);
    if (!job->transformed_image) {
        LOG_CRITICAL("ZoomBuffer: on_demand_transform_complete( ): completed job has null image");
        return;
    }
    demand_cached_pixbuf_ = job->transformed_image;
    // A newer request may have replaced this job in the meantime. The pointer is compared so that
    // the newer job stays registered and can still be cancelled.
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

// Runs on a worker and leaves its result in public fields, which the completion callback reads.
// The ADJUST exception leaves the colour adjustments out of the picture, since the buffer applies
// them itself through the transformation job. A failed read is logged and leaves the image null,
// which the callback tests.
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

// Transforms into a copy, so the source stays usable for other parts and a missing transformer
// simply yields an unchanged picture. The token is checked before the costly copy and again after
// the transformation, because a cancelled transformation can leave the copy half done; in that
// case the result stays null.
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
    // The window a tool has on its page: surface, scaled pixbuf and position are taken from the
    // host at this moment. Later changes have to be passed on, which new_surface() and
    // updated_pixbuf() do. It keeps a reference to the page, so the tool holding it must be
    // dropped before the page ends.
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
      zoom_slider_(zoom_adjustment_), face_overlay_(Config::get_instance()->get_show_face_boxes()) {
    // A page can be built without a source collection; it then gets no alteration signals, and
    // rebuild_caches() leaves it without caches as well. That is why the cache pointers are tested
    // wherever they are used.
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

    zoom_out_.set(Resources::load_icon("zoom-out.png", 16));
    zoom_in_.set(Resources::load_icon("zoom-in.png", 16));
    for (Gtk::EventBox *box : {&zoom_out_box_, &zoom_in_box_}) {
        // The event box is made to lie above its image and has no window to draw, so clicks on the
        // icon reach the box, which can receive events where a plain image cannot.
        box->set_above_child(true);
        box->set_visible_window(false);
    }
    zoom_out_box_.add(zoom_out_);
    zoom_in_box_.add(zoom_in_);
    zoom_out_box_.signal_button_press_event().connect([this](GdkEventButton *) {
        snap_zoom_to_min();
        return true;
    });
    zoom_in_box_.signal_button_press_event().connect([this](GdkEventButton *) {
        snap_zoom_to_max();
        return true;
    });
    zoom_slider_.set_draw_value(false);
    zoom_slider_.set_size_request(120, -1);
    zoom_value_changed_ = zoom_slider_.signal_value_changed().connect(
        sigc::mem_fun(*this, &EditingHostPage::on_zoom_slider_value_changed));
    // The last argument puts the handler before the slider's own, which would otherwise consume
    // the press. Returning false lets the slider still start its drag. While the flag is set,
    // value changes are treated as interactive and, except at the default zoom, the zoom state is
    // not stored.
    zoom_slider_.signal_button_press_event().connect(
        [this](GdkEventButton *) {
            slider_dragging_ = true;
            return false;
        },
        false);
    zoom_slider_.signal_button_release_event().connect(
        [this](GdkEventButton *) {
            // The flag is cleared before the final state is set, which closes the interactive
            // phase. During the drag the state was mostly just painted, so it is stored here and
            // then painted once at full quality.
            slider_dragging_ = false;
            set_zoom_state(ZoomState::init_rescale(get_zoom_state(), zoom_slider_.get_value()));
            repaint();
            return false;
        },
        false);
    zoom_slider_.signal_key_press_event().connect(
        [this](GdkEventKey *event) { return on_zoom_slider_key_press(event); }, false);
    zoom_box_.pack_start(zoom_out_box_, false, false);
    zoom_box_.pack_start(zoom_slider_, false, false);
    zoom_box_.pack_start(zoom_in_box_, false, false);
    zoom_group_.add(zoom_box_);
    toolbar->append(zoom_group_);
    zoom_repaint_scheduler_ =
        OneShotScheduler::create("EditingHostPage zoom repaint", [this] { on_zoom_quality_repaint(); });

    // This connection is kept, unlike the one of the enhance button, because
    // set_rotate_button_left() replaces the handler while Ctrl is held.
    rotate_clicked_ = rotate_button_.signal_clicked().connect([this] { on_rotate_clockwise(); });
    enhance_button_.signal_clicked().connect([this] { on_enhance(); });

    prev_button_.set_stock_id(Gtk::Stock::GO_BACK);
    prev_button_.set_tooltip_text(_("Previous photo"));
    prev_button_.signal_clicked().connect([this] { on_previous_photo(); });
    toolbar->append(prev_button_);
    next_button_.set_stock_id(Gtk::Stock::GO_FORWARD);
    next_button_.set_tooltip_text(_("Next photo"));
    next_button_.signal_clicked().connect([this] { on_next_photo(); });
    toolbar->append(next_button_);
    toolbar->show_all();
}

// The order matters: the alive token goes first so that queued idle callbacks turn into no-ops,
// then the scheduler and the signals, so that nothing calls into a page half taken apart. The
// tool's connections are cut before the tool is deactivated, because on_tool_deactivated() expects
// a current toggle. Releasing the tool also releases its hold on the canvas, which refers to this
// page.
EditingHostPage::~EditingHostPage() {
    alive_.reset();
    if (zoom_repaint_scheduler_)
        zoom_repaint_scheduler_->cancel();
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
    // The items are members of the page and end with it. They are taken out of the toolbar first,
    // each after a check that it is still that toolbar's child.
    for (Gtk::Widget *item : std::initializer_list<Gtk::Widget *>{&rotate_button_, &crop_button_, &redeye_button_,
                                                                  &adjust_button_, &enhance_button_, &separator_,
                                                                  &zoom_group_, &prev_button_, &next_button_})
        if (toolbar != nullptr && item->get_parent() == toolbar)
            toolbar->remove(*item);
}

// May run more than once: the flag makes a second call do nothing.
void EditingHostPage::disconnect_editing_signals() {
    if (!editing_signals_connected_)
        return;
    for (auto &connection : editing_connections_)
        connection.disconnect();
    editing_connections_.clear();
    editing_signals_connected_ = false;
}

// Takes effect at the next placing of a tool window. An empty optional goes back to asking the
// system.
void EditingHostPage::set_window_manager_override(const std::optional<std::string> &name) {
    window_manager_override() = name;
}

// Runs the callback once from the main loop, provided the page still exists. The callbacks capture
// the page as a bare pointer, so the weak token is what protects them: the destructor resets
// alive_, lock() then fails, and the callback is dropped.
void EditingHostPage::add_idle(std::function<void()> callback) {
    Glib::signal_idle().connect(
        [alive = std::weak_ptr<int>(alive_), callback = std::move(callback)] {
            if (alive.lock())
                callback();
            return false;
        },
        IDLE_PRIORITY);
}

// The shown photo is whatever the view has selected, and no other field stores it. More than one
// selected item is a programming error and asserts, so code that changes the selection must
// unselect before it selects. Null is returned for no view, no selection or a selected item that
// is not a photo.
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

// Fills the page's view with the controller's photos and shows the starting one. The controller
// must contain that photo, otherwise the assertion fails. If the same controller is already in
// use, the view is kept and just the photo changes, which saves rebuilding it; switching_from()
// forgets the controller, so the next display fills the view again.
void EditingHostPage::display_of(const std::shared_ptr<ViewCollection> &controller,
                                 const std::shared_ptr<Photo> &starting_photo, bool mirror) {
    CHECK_OR_RETURN(controller != nullptr && starting_photo != nullptr);
    ORV_ASSERT_TEXT(controller->get_view_for_source(starting_photo) != nullptr,
                    "controller.get_view_for_source(starting_photo) != null");
    const std::shared_ptr<ViewCollection> &view = get_view();
    if (controller != view && controller != parent_view_) {
        // Mirroring of the former collection is stopped before the view is cleared, so that the
        // old collection no longer feeds a view that is being filled from another.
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

// The one path by which another photo comes on screen. It asks the subclass for leave, ends the
// tool, moves the selection, and only then sets up caches, zoom and pixbuf, since those steps read
// the photo back through get_photo(). Showing the current photo again is cheap unless its pixbuf
// is dirty or its file was missing.
void EditingHostPage::replace_photo(const std::shared_ptr<Photo> &new_photo) {
    CHECK_OR_RETURN(new_photo != nullptr);
    const std::shared_ptr<Photo> shown = get_photo();
    if (shown == new_photo && !pixbuf_dirty_ && !photo_missing_) {
        new_zoom_buffer(new_photo, get_zoom_pixbuf(new_photo));
        return;
    }
    if (shown && shown != new_photo && !confirm_replace_photo(shown, new_photo))
        return;
    // Ended while the old photo is still selected, because deactivation puts the old photo's
    // picture back on the page.
    deactivate_tool();
    const std::shared_ptr<Photo> old_photo = shown;

    // Set without the signal: the zoom belongs to the photo being left, and the slider's handler
    // would rescale and paint it once more.
    set_zoom_slider_quietly(0.0);
    // Announced before the selection moves, so a listener that calls get_photo() still gets the
    // photo being left and receives the new one as the argument.
    photo_changing(new_photo);
    const std::shared_ptr<ViewCollection> &view = get_view();
    std::shared_ptr<DataView> photo_view = view->get_view_for_source(new_photo);
    ORV_ASSERT_TEXT(photo_view != nullptr, "view != null");
    view->unselect_all();
    view->select_marked(view->mark(photo_view));
    // The collection the photos came from is kept on the same photo, so going back to it finds the
    // photo last viewed selected. The filtered lookup yields nothing for a photo hidden there, and
    // then no item is selected.
    if (parent_view_) {
        parent_view_->unselect_all();
        if (std::shared_ptr<DataView> parent = parent_view_->get_view_for_source_filtered(new_photo))
            parent_view_->select_marked(parent_view_->mark(parent));
    }
    set_page_name(new_photo->get_name());
    // The picture saved for the comparison with the original belongs to the former photo. If it
    // stayed, releasing Shift would put that old picture on the new photo.
    swapped_.reset();
    read_error_.reset();
    Glib::RefPtr<Gio::File> file = new_photo->get_file();
    set_photo_missing(!file || !file->query_exists());
    // This runs after the selection has moved, because set_photo_missing() reads the photo from
    // the view and darkens that one's preview.
    pixbuf_dirty_ = true;
    rebuild_caches("replace_photo");

    if (old_photo) {
        // Cached pixbufs near the old photo are dropped unless they are near the new one too. If
        // photo 4 had the neighbours 2, 3, 5 and 6, and photo 5 has 3, 4, 6 and 7, then stepping
        // from 4 to 5 drops 2 and keeps the rest, including 4 itself.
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

    // Resets the zoom to the new photo's dimensions, so it has to follow the change of selection.
    // The zoom buffer is then built anew, as one buffer serves one photo.
    cancel_zoom();
    new_zoom_buffer(new_photo, get_zoom_pixbuf(new_photo));
    quick_update_pixbuf();
    refresh_caches("replace_photo");
}

// Replaces the buffer instead of updating it, so the new one loads its source afresh. If the
// preview is null, the page is left without a zoom buffer.
void EditingHostPage::new_zoom_buffer(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &preview) {
    zoom_buffer_ = ZoomBuffer::create(this, photo, preview);
}

// Puts something on screen at once: the cached pixbuf if there is one, else a preview read here on
// the main thread. In the second case the proper pixbuf is requested at the highest priority and
// arrives through on_pixbuf_fetched().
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
    // Cleared although just a preview may be showing, because the better pixbuf is already on its
    // way. A flag left set would make switched_to() run the whole replacement again.
    pixbuf_dirty_ = false;
}

// Tries the cache, then a preview, then a stock icon for a missing image, so that a photo that
// cannot be read still gives the zoom buffer something to scale. The icon is rendered by the main
// window, or by the page itself when there is none.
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

// The caches hold pixbufs made for one scaling, so they are thrown away when the canvas asks for
// another. With an equal scaling the call returns at once, which lets the resize and switch
// handlers call it freely. The reason is used for logging.
void EditingHostPage::rebuild_caches(const char *reason) {
    if (!sources_)
        return;
    const Scaling scaling = get_canvas_scaling();
    if (cache_ && cache_->get_scaling().equals(scaling))
        return;
    LOG_DEBUG("Rebuild pixbuf caches: %s (%s)", reason, scaling.to_string().c_str());
    if (cache_) {
        // The old cache is disconnected before its jobs are cancelled, so a fetch that ends late
        // cannot deliver a pixbuf of the former size to the page.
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

// Queues the shown photo and its neighbours again, without touching the caches themselves. Called
// when the photo, the order or the contents of the view change, since these decide who the
// neighbours are.
void EditingHostPage::refresh_caches(const char *reason) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo) {
        LOG_DEBUG("Refresh pixbuf caches (%s): (no photo)", reason);
        return;
    }
    LOG_DEBUG("Refresh pixbuf caches (%s): prefetching neighbors of %s", reason, photo->to_string().c_str());
    prefetch_neighbors(get_view(), photo);
}

// Orders the work by how soon a picture may be wanted: the shown photo first, the two next to it
// after that, then the wider neighbourhood. Masters follow at low priorities, as they serve the
// comparison with the original. If the view reports no immediate neighbours for the photo, nothing
// is queued.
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

// Receives the fetched pixbufs of neighbours as well; these stay in the cache and are ignored
// here. For the shown photo the pixbuf replaces the preview, or an error turns the page to its
// missing state and tells the subclass.
void EditingHostPage::on_pixbuf_fetched(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                        const std::optional<Glib::Error> &error) {
    if (!photo || photo != get_photo())
        return;
    if (pixbuf) {
        // Built anew and not merely given the new preview: the pixbuf may have been fetched
        // because the photo was edited, and a full-size source loaded earlier would then show the
        // old content.
        if (zoom_buffer_ && zoom_buffer_->get_backing_photo() == photo)
            new_zoom_buffer(photo, pixbuf);
        Dimensions max_dim = photo->get_dimensions();
        Glib::RefPtr<Gdk::Pixbuf> shown = pixbuf;
        // A tool may show something other than the finished photo, so it is asked for its own
        // pixbuf together with that picture's dimensions. If it has none to give, the fetched
        // pixbuf is shown with the photo's dimensions.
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
        // Kept as text so that the reason for the failure outlives the callback. replace_photo()
        // clears it for the next photo.
        read_error_ = error->what();
        set_photo_missing(true);
        notify_photo_backing_missing(photo, true);
    }
}

// Refreshes the picture for the current size. The tool is asked first and the cache second; if
// neither has anything, the pixbuf is requested and the dirty flag stays set until
// on_pixbuf_fetched() delivers it. max_dim starts as the photo's dimensions and may be overwritten
// by the tool.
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

// Acts when the state changes, so repeated reports of the same failure cost nothing. The controls
// are updated in both directions, while the darkened picture is made just for a missing file.
// Without a shown photo the flag alone is recorded.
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
        // The preview is laid over a black ground at an alpha of 100 out of 255, which keeps about
        // 39 percent of its brightness: a channel value of 200 comes out near 78. Both check
        // colours are black, so no pattern appears.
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
                // The photo is asked for again when the idle callback runs, because the user may
                // have moved on since; the master is then fetched for whichever photo is shown.
                if (std::shared_ptr<Photo> shown = get_photo(); shown && master_cache_)
                    master_cache_->prefetch(shown, BackgroundJobJobPriority::LOW, false);
            });
    }
    update_actions(get_view()->get_selected_count(), get_view()->get_count());
}

void EditingHostPage::on_view_contents_ordering_altered() {
    refresh_caches("on_view_contents_ordering_altered");
}

// Size allocations come often and not always with a new size. rebuild_caches() compares the
// scaling and keeps the caches if it is the same, while the pixbuf is looked up again in either
// case.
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

// Follows the selection made on the fullscreen window's page. The first selected item that holds a
// photo is shown; the rest of the list is ignored.
void EditingHostPage::on_selection_changed(const DataObjectList &selected) {
    for (const auto &object : selected)
        if (auto view = std::dynamic_pointer_cast<DataView>(object))
            if (auto photo = std::dynamic_pointer_cast<Photo>(view->get_source())) {
                replace_photo(photo);
                return;
            }
}

void EditingHostPage::photo_changing(const std::shared_ptr<Photo> &) {}

// Disables what needs pixels when the file is missing and enables it again when it returns. The
// tool ends in both cases, since its picture is about to be replaced. Subclasses do their own
// actions and then call this.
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

// Availability depends on the scaling as well as on the photo, so it has to be asked again after
// the page changes size. A null photo gives false before a tool class is asked.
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

// Sets the buttons from the photo shown. Navigation counts the photos and not all items of the
// view, because step_photo() skips other media: one photo among ten videos leaves both buttons
// off.
void EditingHostPage::update_actions(int selected_count, int count) {
    const bool several = get_view()->get_sources_of_type_count<PhotoSource>() > 1;
    prev_button_.set_sensitive(several);
    next_button_.set_sensitive(several);
    if (const std::shared_ptr<Photo> photo = get_photo()) {
        rotate_button_.set_sensitive(is_rotate_available(photo));
        // The tools work on the picture shown: there is none while the file is
        // missing or could not be read.
        const bool picture = !photo_missing_;
        crop_button_.set_sensitive(picture && is_tool_available(EditingToolKind::CROP, photo));
        redeye_button_.set_sensitive(picture && is_tool_available(EditingToolKind::REDEYE, photo));
        adjust_button_.set_sensitive(picture && is_tool_available(EditingToolKind::ADJUST, photo));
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
        // The old handler is released before the new one is built. Plain assignment would
        // construct the new one first, and for a moment two handlers would serve the same page. A
        // fullscreen window gets no handler here.
        dnd_handler_.reset();
        dnd_handler_ = std::make_shared<DragAndDropHandler>(*this);
    }
}

void EditingHostPage::switched_to() {
    SinglePhotoPage::switched_to();
    rebuild_caches("switched_to");
    // A photo altered while the page was hidden has left the pixbuf dirty. Passing the same photo
    // to replace_photo() then reloads it, because the shortcut for an unchanged photo requires a
    // pixbuf that is not dirty.
    if (const std::shared_ptr<Photo> photo = get_photo(); photo && pixbuf_dirty_)
        replace_photo(photo);
}

// Ends zoom, pan and tool while the photo is still selected, hands the selection back to the
// collection, and empties the view last, after which get_photo() gives null. Forgetting the
// collection makes the next display copy or mirror it afresh.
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
    // Disconnected before connecting, so that entering fullscreen twice does not leave two
    // handlers that each replace the photo.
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

// Goes through the button, whose toggled handler starts or ends the tool. Menu, shortcut and
// button therefore share one path, and the button shows the true state.
void EditingHostPage::toggle_crop() {
    crop_button_.set_active(!crop_button_.get_active());
}

void EditingHostPage::toggle_redeye() {
    redeye_button_.set_active(!redeye_button_.get_active());
}

void EditingHostPage::toggle_adjust() {
    adjust_button_.set_active(!adjust_button_.get_active());
}

// Runs for clicks and also for changes made in code, so it has to tell them apart. Switching off
// the current toggle ends the tool; switching off another one is ignored; switching on starts a
// tool. Changing from crop to adjust runs it again for crop: deactivate_tool() turns the crop
// button off, and that inner call finds the tool already taken and just resumes cursor hiding.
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
        // The current toggle is cleared before the button is switched off, so the nested handler
        // call ignores it. Cursor hiding is then resumed here instead, once.
        current_editing_toggle_ = nullptr;
        toggle.set_active(false);
        restore_cursor_hiding();
        return;
    }
    for (auto &connection : tool_connections_)
        connection.disconnect();
    // The signals are connected before activation, because activating the tool emits one that
    // on_tool_activated() has to receive.
    tool_connections_ = {
        tool->signal_activated().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_activated)),
        tool->signal_deactivated().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_deactivated)),
        tool->signal_applied().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_applied)),
        tool->signal_cancelled().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_cancelled)),
        tool->signal_aborted().connect(sigc::mem_fun(*this, &EditingHostPage::on_tool_aborted)),
    };
    activate_tool(tool);
}

// Prepares the page for a tool: the zoom is saved and left, the current picture is kept for a
// cancel, and the tool's own picture is shown. A tool without pixels to work on is refused, which
// also switches its button off again. The current toggle must be set beforehand.
void EditingHostPage::activate_tool(const std::shared_ptr<EditingTool> &tool) {
    save_zoom_state();
    cancel_zoom();
    if (current_tool_)
        deactivate_tool();
    // Taken after the zoom is cancelled and before the tool's picture is set, so it holds what the
    // page showed without the tool. deactivate_tool() puts it back when the tool brings no new
    // pixbuf.
    cancel_editing_pixbuf_ = get_unscaled_pixbuf();

    const std::shared_ptr<Photo> photo = get_photo();
    auto refuse = [this] {
        ORV_ASSERT_TEXT(current_editing_toggle_ != nullptr, "current_editing_toggle != null");
        for (auto &connection : tool_connections_)
            connection.disconnect();
        tool_connections_.clear();
        cancel_editing_pixbuf_.reset();
        // The toggle's handler finds it current: nothing to deactivate, cursor hiding resumes.
        current_editing_toggle_->set_active(false);
        current_editing_toggle_ = nullptr;
    };
    Dimensions max_dim;
    Glib::RefPtr<Gdk::Pixbuf> display;
    try {
        if (photo)
            display = tool->get_display_pixbuf(get_canvas_scaling(), photo, max_dim);
    } catch (const Glib::Error &error) {
        LOG_WARNING("%s", error.what().c_str());
        // Marking the photo missing also calls deactivate_tool(), which returns at once because
        // current_tool_ is not set yet. The cleanup for this attempt is therefore left to
        // refuse().
        set_photo_missing(true);
        refuse();
        return;
    }
    // A tool works on the pixels shown; before any arrive (a file not read yet, or
    // one that cannot be read) there is nothing to work on.
    if (!display && (!cancel_editing_pixbuf_ || photo_missing_)) {
        refuse();
        return;
    }
    // Shown before the tool becomes current: updated_pixbuf() discards the cancel picture when a
    // tool with a canvas is active, and that picture is still needed.
    if (display)
        set_pixbuf(display, max_dim);

    // Created after the pixbuf is set, because the canvas copies the scaled pixbuf and its
    // position at construction. The tool becomes current before it is activated, so a repaint
    // caused by the activation already goes to it.
    std::shared_ptr<EditingHostCanvas> canvas = EditingHostCanvas::create(*this);
    current_tool_ = tool;
    tool->activate(canvas);
    place_tool_window();
    repaint();
}

// Ends the current tool, settles which picture the page shows, and runs the tool's command last,
// when the page is back in its normal state. Does nothing without a tool, so callers use it freely
// before changing the photo. Without arguments it acts as a cancel.
void EditingHostPage::deactivate_tool(const std::shared_ptr<Command> &command,
                                      const Glib::RefPtr<Gdk::Pixbuf> &new_pixbuf, const Dimensions &new_max_dim,
                                      bool pixbuf_is_provisional) {
    if (!current_tool_)
        return;
    // Taken out of the member first. Deactivating switches the button off, and its handler calls
    // this method again; that inner call finds no tool and returns.
    std::shared_ptr<EditingTool> tool = std::move(current_tool_);
    current_tool_.reset();
    // Must come before the connections are cut and the current toggle is cleared, because
    // on_tool_deactivated() uses that toggle to switch the button off and asserts that it is set.
    tool->deactivate();
    for (auto &connection : tool_connections_)
        connection.disconnect();
    tool_connections_.clear();
    current_editing_toggle_ = nullptr;

    // A result of the tool is shown as given, provisional or not. Without one, the picture kept at
    // activation returns and counts as final. If that was dropped because the page changed size
    // meanwhile, there is nothing fitting to show, and the picture is fetched again.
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
        // Put off until the main loop is idle, so that the command below has run by then and the
        // fetch sees the photo with the edit applied.
        add_idle([this] { update_pixbuf(); });
    }
    if (command)
        get_command_manager()->execute(command);
}

// The slider is locked because a tool works on the fitted picture. The mouse wheel handlers test
// the slider's sensitivity, so this stops zooming by wheel as well. Setting the button active
// changes nothing when a click on it started the tool.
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

// The zoom saved by activate_tool() returns here, but not after an applied edit, which may have
// changed the photo's dimensions. The picture has to be back before the zoom is restored.
void EditingHostPage::on_tool_cancelled() {
    deactivate_tool();
    restore_zoom_state();
    repaint();
}

// The tool could not go on with the photo's pixels, so the photo is treated as missing. The tool
// is ended first, which leaves set_photo_missing() to put its darkened preview on a page without a
// tool.
void EditingHostPage::on_tool_aborted() {
    deactivate_tool();
    set_photo_missing(true);
}

// Places the tool's window near the bottom of the picture and keeps it on the screen. It needs the
// current toggle to choose the place in fullscreen, so it runs while a tool is active.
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
        // Centred over the viewport, with a quarter of its height hanging below the lower edge. If
        // the viewport ends at y = 900 and the window is 120 high, it is put at 900 - 90 = 810 and
        // reaches down to 930, covering less of the photo.
        x = root_x + viewport.get_x() + viewport.get_width() / 2 - width / 2;
        y = root_y + viewport.get_y() + viewport.get_height() - (height / 4) * 3;
    } else {
        ORV_ASSERT_TEXT(dynamic_cast<FullscreenWindow *>(container) != nullptr, "get_container() is FullscreenWindow");
        const int toolbar_height = get_toolbar() != nullptr ? get_toolbar()->get_allocation().get_height() : 0;
        y = screen_height - toolbar_height - height - 8;
        // In fullscreen the adjust window goes to the right, where it hides less of the picture's
        // middle; the others are centred. On a screen 1920 wide it is placed at 1440, and if it is
        // 600 wide the limit below moves it back to 1320.
        x = current_editing_toggle_ == &adjust_button_ ? (screen_width * 3) / 4 : (screen_width - width) / 2;
    }
    x = x > screen_width - width ? screen_width - width : std::max(x, 0);
    y = y > screen_height - height ? screen_height - height : std::max(y, 0);
    window->move(x, y);
    window->show();

    std::string manager = window_manager_override() ? *window_manager_override() : get_window_manager();
    manager = utf8_strdown(manager);
    // Under compiz the window is shown but not presented. The name is lowered in case first, so
    // the comparison does not depend on how the manager spells it.
    if (manager.find("compiz") == std::string::npos)
        window->present();
}

// Keeps the tool's window at its place while the main window moves or changes size. Once the user
// has moved it, it stays where the user put it.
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

// Offers the click in a fixed order: double click, active tool, unnamed face, pan, base class.
// While a tool is active, clicks beside the picture are swallowed too, and a double click is left
// unhandled so that it cannot leave the page in the middle of an edit.
bool EditingHostPage::on_left_click(GdkEventButton *event) {
    if (event->type == GDK_2BUTTON_PRESS)
        return current_tool_ ? false : on_double_click(event);
    const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
    if (current_tool_) {
        if (is_inside_pixbuf(x, y))
            current_tool_->on_left_click(x, y);
        return true;
    }
    if (face_overlay_ && get_zoom_state().is_default()) {
        // Faces are tested at the default zoom alone, since their boxes are painted just there. A
        // person id below 0 means the face has no name yet. The click counts as handled even if
        // the name dialog is cancelled, so it does not also start something else.
        std::shared_ptr<FaceDetectionRow> face = face_at_event(event);
        if (face && face->person_id < 0) {
            if (std::optional<std::string> name = ask_person_name())
                AppWindow::get_command_manager()->execute(PeopleFaceNamingCommand::create(face->id, *name));
            return true;
        }
    }
    if (event->type == GDK_BUTTON_PRESS && zoom_slider_.get_value() != 0.0) {
        pan_in_progress_ = true;
        // The starting point stays fixed for the whole drag, and panned_state() measures from it.
        pan_start_ = GdkPoint{x, y};
        suspend_cursor_hiding();
        return true;
    }
    return SinglePhotoPage::on_left_click(event);
}

bool EditingHostPage::on_right_click(GdkEventButton *event) {
    return on_context_buttonpress(event);
}

// Finishes a pan by storing the final position and painting it at full quality. The pending
// quality repaint is cancelled, as this repaint takes its place, and the demand cache is flushed
// so that the zoom buffer prepares the part now visible.
bool EditingHostPage::on_left_released(GdkEventButton *event) {
    if (pan_in_progress_) {
        const ZoomState new_state = panned_state(static_cast<int>(event->x), static_cast<int>(event->y));
        set_zoom_state(new_state);
        zoom_repaint_scheduler_->cancel();
        if (zoom_buffer_)
            zoom_buffer_->flush_demand_cache(new_state);
        repaint();
        pan_in_progress_ = false;
        restore_cursor_hiding();
    }
    if (current_tool_) {
        current_tool_->on_left_released(static_cast<int>(event->x), static_cast<int>(event->y));
        return false;
    }
    return SinglePhotoPage::on_left_released(event);
}

// An active tool gets the motion and nothing else happens. Otherwise the cursor is adjusted, and a
// running pan paints the moved view from the quick preview, with the costlier picture left for
// later.
bool EditingHostPage::on_motion(GdkEventMotion *event, int x, int y, Gdk::ModifierType mask) {
    if (current_tool_) {
        current_tool_->on_motion(x, y, mask);
        return true;
    }
    update_cursor_for_zoom_context();
    if (!pan_in_progress_)
        return SinglePhotoPage::on_motion(event, x, y, mask);
    on_interactive_zoom(panned_state(x, y));
    schedule_zoom_quality_repaint();
    return true;
}

// The tool's canvas keeps its own surface from its creation, so it is handed the new one. Without
// this the tool would go on drawing on a surface the page no longer shows.
void EditingHostPage::new_surface(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) {
    if (current_tool_ && current_tool_->canvas)
        current_tool_->canvas->set_surface(ctx, ctx_dim);
    SinglePhotoPage::new_surface(ctx, ctx_dim);
}

// A better pixbuf of the same size leaves the tool's geometry as it is. With other reasons the
// tool must learn the new size and position, and the picture kept for a cancel no longer fits, so
// it is dropped; deactivate_tool() then fetches a fresh one.
void EditingHostPage::updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, SinglePhotoPageUpdateReason reason,
                                     const Dimensions &old_dim) {
    if (reason != SinglePhotoPageUpdateReason::QUALITY_IMPROVEMENT && current_tool_ && current_tool_->canvas) {
        current_tool_->canvas->resized_pixbuf(old_dim, pixbuf, get_scaled_pixbuf_position());
        cancel_editing_pixbuf_.reset();
    }
    SinglePhotoPage::updated_pixbuf(pixbuf, reason, old_dim);
}

// An active tool does all the painting itself. A missing photo gets a black page with a message
// and its path. Otherwise the base class paints the picture and the overlays follow, trinkets last
// so that they lie on top. Overlays are placed relative to the whole fitted picture, so they are
// left out when zoomed.
void EditingHostPage::paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) {
    if (current_tool_) {
        current_tool_->paint(ctx);
        return;
    }
    const std::shared_ptr<Photo> photo = get_photo();
    if (photo_missing_ && photo) {
        const Dimensions surface = get_surface_dim();
        Gdk::Cairo::set_source_color(ctx, get_event_source() != nullptr ? get_event_source()->get_style()->get_black()
                                                                        : get_style()->get_black());
        ctx->rectangle(0, 0, surface.width, surface.height);
        ctx->fill();
        Glib::RefPtr<Gio::File> file = photo->get_file();
        draw_message(Glib::ustring::compose(_("Photo source file missing: %1"), file ? file->get_path() : ""));
        return;
    }
    SinglePhotoPage::paint(ctx, ctx_dim);
    if (!photo || !get_zoom_state().is_default())
        return;
    const Gdk::Rectangle rect = get_scaled_pixbuf_position();
    if (ocr_overlay_) {
        load_ocr_lines(photo);
        paint_ocr_overlay(ctx, rect);
    }
    if (face_overlay_)
        paint_face_overlay(ctx, photo, rect);
    paint_trinkets(ctx, rect);
}

// ---- Overlays and painting ----

void EditingHostPage::set_ocr_overlay(bool on) {
    if (ocr_overlay_ == on)
        return;
    ocr_overlay_ = on;
    repaint();
    ocr_overlay_changed_.emit(on);
}

void EditingHostPage::set_face_overlay(bool on) {
    if (face_overlay_ == on)
        return;
    face_overlay_ = on;
    // Saved at once, so a page opened later starts with the same choice; the constructor reads it
    // back.
    Config::get_instance()->set_show_face_boxes(on);
    repaint();
}

Glib::RefPtr<Gdk::Pixbuf> EditingHostPage::get_bottom_left_trinket(int) {
    return {};
}

Glib::RefPtr<Gdk::Pixbuf> EditingHostPage::get_top_left_trinket(int) {
    return {};
}

Glib::RefPtr<Gdk::Pixbuf> EditingHostPage::get_top_right_trinket(int) {
    return {};
}

Glib::RefPtr<Gdk::Pixbuf> EditingHostPage::get_bottom_right_trinket(int) {
    return {};
}

// Virtual in effect for the click handler above: an empty result means the dialog gave no name,
// and no command is run.
std::optional<std::string> EditingHostPage::ask_person_name() {
    PeoplePersonNameDialog dialog(std::nullopt);
    return dialog.execute();
}

void EditingHostPage::on_faces_indexed() {
    // An id of -1 matches no loaded photo, so the next load_faces() reads the table again instead
    // of keeping the boxes and names from before the change.
    faces_photo_id_ = -1;
    person_names_.clear();
    bool has_toggle = false;
    // Not every page built on this class defines the ShowFaceOverlay action, so it is looked for
    // in the action groups before its visibility is set. A page without it still repaints its
    // boxes.
    for (const Glib::RefPtr<Gtk::ActionGroup> &group : get_ui_manager()->get_action_groups())
        has_toggle = has_toggle || group->get_action("ShowFaceOverlay");
    if (!has_toggle) {
        if (face_overlay_)
            repaint();
        return;
    }
    if (const std::shared_ptr<Photo> photo = get_photo())
        set_action_visible("ShowFaceOverlay",
                           FaceDetectionTable::get_instance()->count_for_photo(photo->get_photo_id()) > 0);
    if (face_overlay_)
        repaint();
}

// Centres the text on the page. Text longer than the page starts at 0, so its beginning stays
// readable instead of both ends being cut off.
void EditingHostPage::draw_message(const std::string &message) {
    Glib::RefPtr<Pango::Layout> layout = create_pango_layout(message);
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    const Gtk::Allocation allocation = get_allocation();
    const int x = allocation.get_width() - width > 0 ? (allocation.get_width() - width) / 2 : 0;
    const int y = allocation.get_height() - height > 0 ? (allocation.get_height() - height) / 2 : 0;
    paint_text(layout, x, y);
}

// Runs on each paint with the overlay on, so the table is read just when something changed. The
// text is compared along with the id: recognizing the same photo again changes the text and
// thereby reloads the boxes. A photo without text gets no boxes and no query.
void EditingHostPage::load_ocr_lines(const std::shared_ptr<Photo> &photo) {
    const int64_t id = photo->get_photo_id().id;
    const std::optional<std::string> text = photo->get_ocr_text();
    if (id == ocr_photo_id_ && text == ocr_text_)
        return;
    ocr_photo_id_ = id;
    ocr_text_ = text;
    ocr_lines_.clear();
    if (text)
        ocr_lines_ = OcrLineTable::get_instance()->get_for_photo(photo->get_photo_id());
}

void EditingHostPage::paint_ocr_overlay(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Rectangle &rect) {
    if (ocr_lines_.empty())
        return;
    const int X = rect.get_x(), Y = rect.get_y(), W = rect.get_width(), H = rect.get_height();
    ctx->save();
    ctx->set_source_rgba(0, 0.85, 1, 0.9);
    ctx->set_line_width(2);
    for (const auto &line : ocr_lines_) {
        // The boxes are stored as fractions of the picture and follow its size on screen. A width
        // of 0.25 on a picture 800 wide gives 200 pixels, while 0.001 rounds down to 0 and the box
        // is skipped.
        const int bw = static_cast<int>(W * line->width);
        const int bh = static_cast<int>(H * line->height);
        if (bw <= 0 || bh <= 0)
            continue;
        ctx->rectangle(X + static_cast<int>(W * line->x), Y + static_cast<int>(H * line->y), bw, bh);
        ctx->stroke();
    }
    ctx->restore();
}

// Reads the faces when the photo changes or on_faces_indexed() has reset the id, and looks up the
// names in the same pass, so painting needs no database access. Faces without a person, or with a
// person whose name is empty, get no entry and are drawn without a label.
void EditingHostPage::load_faces(const std::shared_ptr<Photo> &photo) {
    const int64_t id = photo->get_photo_id().id;
    if (id == faces_photo_id_)
        return;
    faces_photo_id_ = id;
    face_detections_ = FaceDetectionTable::get_instance()->get_for_photo(photo->get_photo_id());
    person_names_.clear();
    for (const auto &face : face_detections_) {
        if (face->person_id < 0)
            continue;
        std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(face->person_id);
        if (person && person->name && !person->name->empty())
            person_names_[std::to_string(face->id)] = *person->name;
    }
}

double EditingHostPage::get_face_corner_radius(double width, double height) {
    const double smaller = std::min(width, height);
    return smaller > 6 ? 3.0 : std::max(2.0, smaller) / 2.0;
}

// Turns a face stored as fractions of the master into fractions of the photo as shown. The box
// goes back to the raw orientation, then into the current one, and then the crop is taken off.
// Returns false when a dimension is unusable or nothing of the face remains inside the crop.
bool EditingHostPage::get_face_display_box(const Photo &photo, const FaceDetectionRow &face, double &x, double &y,
                                           double &w, double &h) {
    x = y = w = h = 0;
    const Dimensions raw = photo.get_raw_dimensions();
    const Dimensions master = photo.get_master_dimensions();
    if (master.width <= 0 || master.height <= 0)
        return false;
    // The edges are inclusive pixels. With a master 4000 wide, x = 0.25 and w = 0.1 give left 1000
    // and width 400, so the right edge is 1399. A crop starting at 600 moves this to 400 and 799,
    // and on a shown width of 2000 the results are x = 0.2 and w = 0.1995.
    const int left = static_cast<int>(std::round(master.width * face.x));
    const int top = static_cast<int>(std::round(master.height * face.y));
    const int width = static_cast<int>(std::round(master.width * face.w));
    const int height = static_cast<int>(std::round(master.height * face.h));
    Box box(left, top, left + width - 1, top + height - 1);
    box = orientation::derotate_box(photo.get_original_orientation(), raw, box);
    box = orientation::rotate_box(photo.get_orientation(), raw, box);
    Box crop;
    if (photo.get_crop(crop))
        box = Box(box.left - crop.left, box.top - crop.top, box.right - crop.left, box.bottom - crop.top);
    const Dimensions shown = photo.get_dimensions();
    if (shown.width <= 0 || shown.height <= 0)
        return false;
    // A face wholly outside the crop collapses when clamped: edges of -500 and -100 both become 0,
    // the width is 0 and the face is rejected. One that is cut by the crop keeps its visible part.
    const int l = std::clamp(box.left, 0, shown.width - 1), r = std::clamp(box.right, 0, shown.width - 1);
    const int t = std::clamp(box.top, 0, shown.height - 1), b = std::clamp(box.bottom, 0, shown.height - 1);
    x = static_cast<double>(l) / shown.width;
    y = static_cast<double>(t) / shown.height;
    w = static_cast<double>(r - l) / shown.width;
    h = static_cast<double>(b - t) / shown.height;
    return w > 0 && h > 0;
}

// Draws a rounded box around each face that is large enough, and the person's name if known.
// Drawing settings are saved and restored around it, because trinkets are painted afterwards on
// the same context.
void EditingHostPage::paint_face_overlay(const Cairo::RefPtr<Cairo::Context> &ctx, const std::shared_ptr<Photo> &photo,
                                         const Gdk::Rectangle &rect) {
    load_faces(photo);
    if (face_detections_.empty())
        return;
    const double X = rect.get_x(), Y = rect.get_y(), W = rect.get_width(), H = rect.get_height();
    ctx->save();
    ctx->set_source_rgba(1, 0.65, 0.1, 0.95);
    ctx->set_line_width(1.5);
    for (const auto &face : face_detections_) {
        double fx = 0, fy = 0, fw = 0, fh = 0;
        if (!get_face_display_box(*photo, *face, fx, fy, fw, fh))
            continue;
        const double bw = fw * W;
        if (!(bw > 1))
            continue;
        const double bh = fh * H;
        if (!(bh > 1))
            continue;
        const double r = get_face_corner_radius(bw, bh);
        const double left = X + fx * W, top = Y + fy * H;
        // Goes clockwise from the end of the top left corner: a straight side, then a quarter
        // circle, four times. Cairo's angles grow clockwise here as y points down, so the top
        // right arc runs from -90 degrees to 0. Starting a new path keeps a line from being drawn
        // from the previous label.
        ctx->begin_new_path();
        ctx->move_to(left + r, top);
        ctx->line_to(left + bw - r, top);
        ctx->arc(left + bw - r, top + r, r, -M_PI / 2, 0);
        ctx->line_to(left + bw, top + bh - r);
        ctx->arc(left + bw - r, top + bh - r, r, 0, M_PI / 2);
        ctx->line_to(left + r, top + bh);
        ctx->arc(left + r, top + bh - r, r, M_PI / 2, M_PI);
        ctx->line_to(left, top + r);
        ctx->arc(left + r, top + r, r, M_PI, 3 * M_PI / 2);
        ctx->close_path();
        ctx->stroke();

        auto name = person_names_.find(std::to_string(face->id));
        if (name == person_names_.end() || name->second.empty())
            continue;
        Gtk::Widget *owner = dynamic_cast<Gtk::Widget *>(AppWindow::get_instance());
        Glib::RefPtr<Pango::Layout> layout = (owner != nullptr ? *owner : *this).create_pango_layout("");
        // The name was typed by a user and becomes part of markup, so characters such as & or <
        // have to be escaped; unescaped they would make the markup invalid.
        layout->set_markup("<span size=\"small\">" + guarded_markup_escape_text(name->second) + "</span>");
        int lw = 0, lh = 0;
        layout->get_pixel_size(lw, lh);
        const double bottom = top + bh;
        // The label goes 3 pixels below the box, or inside its lower edge if it would leave the
        // picture. With the picture ending at 600 and a label 15 high, a box ending at 580 gets it
        // at 583; one ending at 590 would reach 608, so it goes to 572.
        ctx->move_to(left, bottom + 3 + lh > Y + H ? bottom - lh - 3 : bottom + 3);
        layout->show_in_cairo_context(ctx);
    }
    ctx->restore();
}

void EditingHostPage::paint_trinkets(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Rectangle &rect) {
    const int X = rect.get_x(), Y = rect.get_y(), W = rect.get_width(), H = rect.get_height();
    // Each badge is placed by its real size and kept 1 pixel inside the picture's corner. The 20
    // is a requested size that an override may ignore, so the positions must not be computed from
    // it.
    auto draw = [&ctx](const Glib::RefPtr<Gdk::Pixbuf> &trinket, int x, int y) {
        Gdk::Cairo::set_source_pixbuf(ctx, trinket, x, y);
        ctx->rectangle(x, y, trinket->get_width(), trinket->get_height());
        ctx->fill();
    };
    if (auto t = get_bottom_left_trinket(20))
        draw(t, X + 1, Y + H - t->get_height() - 1);
    if (auto t = get_top_left_trinket(20))
        draw(t, X + 1, Y + 1);
    if (auto t = get_top_right_trinket(20))
        draw(t, X + W - t->get_width() - 1, Y + 1);
    if (auto t = get_bottom_right_trinket(20))
        draw(t, X + W - t->get_width() - 1, Y + H - t->get_height() - 1);
}

// Converts the click to fractions of the picture and compares it with the same boxes that are
// painted. If boxes overlap, the first one in the table's order wins. An empty picture area is
// refused before the division.
std::shared_ptr<FaceDetectionRow> EditingHostPage::face_at_event(GdkEventButton *event) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return nullptr;
    load_faces(photo);
    const Gdk::Rectangle rect = get_scaled_pixbuf_position();
    if (rect.get_width() <= 0 || rect.get_height() <= 0)
        return nullptr;
    const double fx = static_cast<double>(static_cast<int>(event->x) - rect.get_x()) / rect.get_width();
    const double fy = static_cast<double>(static_cast<int>(event->y) - rect.get_y()) / rect.get_height();
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1)
        return nullptr;
    for (const auto &face : face_detections_) {
        double x = 0, y = 0, w = 0, h = 0;
        if (get_face_display_box(*photo, *face, x, y, w, h) && fx >= x && fx <= x + w && fy >= y && fy <= y + h)
            return face;
    }
    return nullptr;
}

// ---- Zoom and pan ----

void EditingHostPage::set_zoom_slider_quietly(double value) {
    // The signal is blocked because the value handler would rescale, repaint and possibly cancel
    // the zoom. Callers here set the zoom state themselves and just need the slider to show it.
    zoom_value_changed_.block();
    zoom_slider_.set_value(value);
    zoom_value_changed_.unblock();
}

// Values close to an end are pulled onto it, so that repeated steps of 0.1 really reach the fitted
// view and the maximum despite rounding. 0.02 becomes 0 and 0.98 becomes 1, and results outside
// the range are caught too: 0.95 + 0.1 gives 1 and 0.05 - 0.1 gives 0.
double EditingHostPage::snap_interpolation_factor(double value) {
    if (value < 0.03)
        return 0.0;
    if (value > 0.97)
        return 1.0;
    return value;
}

double EditingHostPage::adjust_interpolation_factor(double adjustment) const {
    return snap_interpolation_factor(get_zoom_state().get_interpolation_factor() + adjustment);
}

// This and its neighbours move the slider with its signal on, so the value handler does the actual
// zooming. If the slider already has the value, no signal comes and nothing is repainted.
void EditingHostPage::snap_zoom_to_min() {
    zoom_slider_.set_value(0.0);
}

void EditingHostPage::snap_zoom_to_max() {
    zoom_slider_.set_value(1.0);
}

// The slider runs on interpolation factors, not percentages, so the factor that shows one photo
// pixel per screen pixel is computed from the current zoom state.
void EditingHostPage::snap_zoom_to_isomorphic() {
    zoom_slider_.set_value(ZoomState::init_rescale_to_isomorphic(get_zoom_state()).get_interpolation_factor());
}

void EditingHostPage::on_increase_size() {
    zoom_slider_.set_value(adjust_interpolation_factor(0.1));
}

void EditingHostPage::on_decrease_size() {
    zoom_slider_.set_value(adjust_interpolation_factor(-0.1));
}

// During a drag the new state is just painted quickly, and the release handler stores it; the
// default state is the exception and is stored at once. Without a drag, reaching the default ends
// the zoom, and other values are stored, painted quickly and scheduled for a better repaint.
void EditingHostPage::on_zoom_slider_value_changed() {
    const ZoomState new_state = ZoomState::init_rescale(get_zoom_state(), zoom_slider_.get_value());
    if (slider_dragging_) {
        on_interactive_zoom(new_state);
        if (new_state.is_default())
            set_zoom_state(new_state);
    } else if (new_state.is_default()) {
        cancel_zoom();
    } else {
        set_zoom_state(new_state);
        on_interactive_zoom(new_state);
        schedule_zoom_quality_repaint();
    }
    update_cursor_for_zoom_context();
}

// Works through named actions, so a key respects the action's sensitivity and runs the page's own
// callback, just like the menu. Names are compared since one function can have several keys, such
// as plus, equal and the keypad's plus. Returns false for other keys so that the caller can go on.
bool EditingHostPage::on_zoom_slider_key_press(GdkEventKey *event) {
    const char *name = gdk_keyval_name(event->keyval);
    if (name == nullptr)
        return false;
    const std::string key = name;
    if (key == "equal" || key == "plus" || key == "KP_Add") {
        activate_action("IncreaseSize");
        return true;
    }
    if (key == "minus" || key == "underscore" || key == "KP_Subtract") {
        activate_action("DecreaseSize");
        return true;
    }
    if (key == "KP_Divide") {
        activate_action("Zoom100");
        return true;
    }
    if (key == "KP_Multiply") {
        activate_action("ZoomFit");
        return true;
    }
    return false;
}

// Interactive zooming paints the coarse preview; this asks for the full-quality picture 120
// milliseconds later, when a quick series of steps may be over.
void EditingHostPage::schedule_zoom_quality_repaint() {
    zoom_repaint_scheduler_->after_timeout(120, true);
}

void EditingHostPage::on_zoom_quality_repaint() {
    // The user may have gone back to the fitted view while the timer ran. The fitted view has no
    // better zoomed picture to wait for, so neither the repaint nor the signal is needed.
    if (get_zoom_state().is_default())
        return;
    repaint();
    zoom_quality_repaint_signal_.emit();
}

// True if the zoomed picture is larger than the surface in at least one direction. A wide photo on
// a surface of 1000 x 800, zoomed to 1400 x 700, can be panned although its height fits.
bool EditingHostPage::is_panning_possible() const {
    const ZoomState state = get_zoom_state();
    const Dimensions surface = get_surface_dim();
    return surface.width < state.get_zoomed_width() || surface.height < state.get_zoomed_height();
}

void EditingHostPage::update_cursor_for_zoom_context() {
    set_page_cursor(is_panning_possible() ? Gdk::FLEUR : Gdk::LEFT_PTR);
}

// Back to the fitted view: slider, zoom state, cursor and picture are reset together. Without a
// photo the state is built from empty dimensions. The cursor needs a window, which a page that is
// not realized yet does not have.
void EditingHostPage::cancel_zoom() {
    SinglePhotoPage::cancel_zoom();
    set_zoom_slider_quietly(0.0);
    const std::shared_ptr<Photo> photo = get_photo();
    set_zoom_state(ZoomState::init(photo ? photo->get_dimensions() : Dimensions(), get_surface_dim(), 0.0));
    if (get_event_source() != nullptr && get_event_source()->get_window())
        set_page_cursor(Gdk::LEFT_PTR);
    repaint();
}

// There is one place for a saved zoom, shared by the tools and the comparison with the original,
// so a second save overwrites the first. The slider's value is kept along with the state of the
// base class, and both are restored as a pair.
void EditingHostPage::save_zoom_state() {
    SinglePhotoPage::save_zoom_state();
    saved_slider_value_ = zoom_slider_.get_value();
}

void EditingHostPage::restore_zoom_state() {
    SinglePhotoPage::restore_zoom_state();
    set_zoom_slider_quietly(saved_slider_value_);
}

// Zooms about the pointer unless the maximum is reached. The slider is insensitive while a tool is
// active or the file is missing, which blocks the wheel in the same way.
bool EditingHostPage::on_mousewheel_up(GdkEventScroll *event) {
    if (!get_zoom_state().is_max() && zoom_slider_.get_sensitive())
        zoom_about_event_cursor_point(event, 0.1);
    return false;
}

bool EditingHostPage::on_mousewheel_down(GdkEventScroll *event) {
    if (!get_zoom_state().is_min() && zoom_slider_.get_sensitive())
        zoom_about_event_cursor_point(event, -0.1);
    return false;
}

// Zooms so that the photo pixel under the pointer stays under it. That pixel is found at the old
// zoom factor, scaled with the new one, and the viewport's centre is placed so that the distance
// from centre to pointer is unchanged.
void EditingHostPage::zoom_about_event_cursor_point(GdkEventScroll *event, double increment) {
    if (photo_missing_)
        return;
    const ZoomState state = get_zoom_state();
    const GdkRectangle rect = state.get_viewing_rectangle_wrt_screen();
    const GdkPoint cursor{std::clamp(static_cast<int>(event->x) - rect.x, 0, rect.width),
                          std::clamp(static_cast<int>(event->y) - rect.y, 0, rect.height)};
    const GdkPoint from_center = subtract_points(cursor, GdkPoint{rect.width / 2, rect.height / 2});
    const double inverse = 1.0 / state.get_zoom_factor();
    // With the centre at (500, 400), the pointer (100, 50) away from it and a zoom factor of 0.5,
    // the photo pixel is (1000 + 200, 800 + 100) = (1200, 900). At a factor of 0.75 it lies at
    // (900, 675), so the new centre becomes (800, 625), again (100, 50) away from the pointer.
    const GdkPoint iso_pixel =
        add_points(scale_point(state.get_viewport_center(), inverse), scale_point(from_center, inverse));

    const double factor = adjust_interpolation_factor(increment);
    set_zoom_slider_quietly(factor);
    ZoomState new_state = ZoomState::init_rescale(state, factor);
    // At the lower end the picture fits the page and has no point to hold on to, so the zoom is
    // cancelled instead of being panned to a computed centre.
    if (new_state.is_min()) {
        cancel_zoom();
        update_cursor_for_zoom_context();
        repaint();
        return;
    }
    const GdkPoint center = subtract_points(scale_point(iso_pixel, new_state.get_zoom_factor()), from_center);
    new_state = ZoomState::init_pan(new_state, center);
    set_zoom_state(new_state);
    on_interactive_zoom(new_state);
    schedule_zoom_quality_repaint();
    update_cursor_for_zoom_context();
}

// The picture follows the pointer, so the centre moves the opposite way. With the centre at (800,
// 600), a drag from (100, 100) to (130, 90) moves by (30, -10) and gives (770, 610). The stored
// zoom state has to stay as it was at the press, as the distance is counted from there.
ZoomState EditingHostPage::panned_state(int x, int y) const {
    const ZoomState state = get_zoom_state();
    const GdkPoint center = subtract_points(state.get_viewport_center(), subtract_points(GdkPoint{x, y}, pan_start_));
    return ZoomState::init_pan(state, center);
}

// Moves the viewport's centre by 64 zoomed pixels per key press. The caller tests first that
// panning is possible; otherwise the arrow keys would not reach navigation. Returns false for keys
// other than the arrows and their keypad forms.
bool EditingHostPage::on_keyboard_pan_event(GdkEventKey *event) {
    const char *name = gdk_keyval_name(event->keyval);
    if (name == nullptr)
        return false;
    const std::string key = name;
    GdkPoint center = get_zoom_state().get_viewport_center();
    if (key == "Left" || key == "KP_Left" || key == "KP_4")
        center.x -= 64;
    else if (key == "Right" || key == "KP_Right" || key == "KP_6")
        center.x += 64;
    else if (key == "Down" || key == "KP_Down" || key == "KP_2")
        center.y += 64;
    else if (key == "Up" || key == "KP_Up" || key == "KP_8")
        center.y -= 64;
    else
        return false;
    const ZoomState new_state = ZoomState::init_pan(get_zoom_state(), center);
    set_zoom_state(new_state);
    on_interactive_zoom(new_state);
    schedule_zoom_quality_repaint();
    return true;
}

// ---- Photo commands, navigation and keys ----

void EditingHostPage::rotate(Rotation rotation, const std::string &name, const std::string &explanation) {
    // Zoom and tool end before the command runs, because a rotation exchanges the photo's sides
    // and both depend on its present geometry. The four rotation and flip handlers come through
    // here and differ in the rotation and the texts of the command.
    cancel_zoom();
    deactivate_tool();
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    get_command_manager()->execute(RotateSingleCommand::create(photo, rotation, name, explanation));
}

void EditingHostPage::on_rotate_clockwise() {
    rotate(Rotation::CLOCKWISE, _("Rotate Right"), _("Rotate the photos right (press Ctrl to rotate left)"));
}

void EditingHostPage::on_rotate_counterclockwise() {
    rotate(Rotation::COUNTERCLOCKWISE, _("Rotate Left"), _("Rotate the photos left"));
}

void EditingHostPage::on_flip_horizontally() {
    rotate(Rotation::MIRROR, _("Flip Horizontally"), "");
}

void EditingHostPage::on_flip_vertically() {
    rotate(Rotation::UPSIDE_DOWN, _("Flip Vertically"), "");
}

void EditingHostPage::on_revert() {
    if (photo_missing_)
        return;
    deactivate_tool();
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    // An outside editor's file is given up just after the user agrees; refusing leaves the photo's
    // own edits alone as well. This step is called directly on the photo, while the edits below
    // are reverted by a command that goes through the command manager.
    if (photo->has_editable()) {
        std::vector<std::shared_ptr<Photo>> sources;
        for (const auto &source : get_view()->get_sources())
            if (auto each = std::dynamic_pointer_cast<Photo>(source))
                sources.push_back(each);
        if (!revert_editable_dialog(AppWindow::get_instance(), sources))
            return;
        photo->revert_to_master();
    }
    cancel_zoom();
    set_photo_missing(false);
    get_command_manager()->execute(RevertSingleCommand::create(photo));
}

// With the adjust tool open, the enhancement sets the tool's values and stays part of that edit,
// so cancelling the tool cancels it too. Otherwise another open tool is ended, and the enhancement
// runs as a command of its own.
void EditingHostPage::on_enhance() {
    auto *adjust = dynamic_cast<AdjustTool *>(current_tool_.get());
    if (adjust == nullptr) {
        deactivate_tool();
        cancel_zoom();
    }
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    if (adjust != nullptr) {
        adjust->enhance();
        return;
    }
    get_command_manager()->execute(EnhanceSingleCommand::create(photo));
}

void EditingHostPage::on_edit_title() {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(get_photo());
    if (!photo)
        return;
    EditTitleDialog dialog(photo->get_title());
    if (std::optional<std::string> title = dialog.execute())
        get_command_manager()->execute(EditTitleCommand::create(photo, *title));
}

void EditingHostPage::on_adjust_date_time() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    int64_t time_shift = 0;
    bool keep_relativity = false;
    bool modify_originals = false;
    // Direct mode has no library whose other photos the options would touch.
    AdjustDateTimeDialog dialog(photo, 1, dynamic_cast<DirectPhotoPage *>(this) == nullptr);
    if (dialog.execute(time_shift, keep_relativity, modify_originals))
        get_command_manager()->execute(AdjustDateTimePhotoCommand::create(photo, time_shift, modify_originals));
}

void EditingHostPage::on_show_recognized_text() {
    if (std::shared_ptr<Photo> photo = get_photo())
        OcrTextDialog::show_for_photo(photo);
}

void EditingHostPage::on_set_background() {
    if (const std::shared_ptr<Photo> photo = get_photo())
        DesktopIntegration::set_background(photo);
}

// Walks the view from the shown photo until it meets another photo, stepping over other media. If
// the walk comes round to the start, it finds the shown photo itself and changes nothing; callers
// recognize "no other photo" by get_photo() being the same as before.
void EditingHostPage::step_photo(bool forward) {
    deactivate_tool();
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    const std::shared_ptr<ViewCollection> &view = get_view();
    const std::shared_ptr<DataView> start = view->get_view_for_source(photo);
    if (!start)
        return;
    std::shared_ptr<DataView> current = start;
    std::shared_ptr<Photo> found;
    for (;;) {
        current = forward ? view->get_next(current) : view->get_previous(current);
        if (!current)
            break;
        if (auto each = std::dynamic_pointer_cast<Photo>(current->get_source())) {
            found = each;
            break;
        }
        if (current == start)
            break;
    }
    if (found && found != photo)
        replace_photo(found);
}

void EditingHostPage::on_next_photo() {
    step_photo(true);
}

void EditingHostPage::on_previous_photo() {
    step_photo(false);
}

bool EditingHostPage::on_app_key_pressed(GdkEventKey *event) {
    // The master shows only while Shift alone is held. A key pressed without
    // that state tells that the modifiers changed even when their own presses
    // and releases were read too late to count (a busy main loop reads the
    // pointer state after the key went up): the comparison ends before what
    // the key starts runs, such as a modal dialog that takes the keyboard.
    if (!current_tool_ && (event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK)) != GDK_SHIFT_MASK)
        swap_out_original();
    // The order of the tests gives the keys their meaning: an open tool first, then panning a
    // zoomed picture, then zoom keys, then navigation. Left therefore pans when the picture is
    // larger than the page and goes to the previous photo when it fits.
    if (current_tool_ && current_tool_->on_keypress(event))
        return true;
    if (is_panning_possible() && on_keyboard_pan_event(event))
        return true;
    if (on_zoom_slider_key_press(event))
        return true;
    const char *name = gdk_keyval_name(event->keyval);
    const std::string key = name != nullptr ? name : "";
    const bool back = key == "Left" || key == "KP_Left" || key == "BackSpace";
    if (back || key == "Right" || key == "KP_Right" || key == "space") {
        // Limits a held key to one step per 200 milliseconds of event time, so that loading can
        // keep up. With a step at 1000, a repeat at 1150 is swallowed and one at 1210 steps again.
        // Swallowed repeats still count as handled and do not reach other handlers.
        if (event->time - last_nav_key_time_ > 200) {
            if (back)
                on_previous_photo();
            else
                on_next_photo();
            last_nav_key_time_ = event->time;
        }
        return true;
    }
    if (key == "Down" || key == "KP_Down")
        return true;
    return SinglePhotoPage::on_app_key_pressed(event);
}

// Swaps icon, tooltip and handler together. The old connection is cut first; otherwise a click
// would rotate in both directions, one after the other.
void EditingHostPage::set_rotate_button_left(bool left) {
    rotate_clicked_.disconnect();
    rotate_button_.set_icon_name(left ? "object-rotate-left" : "object-rotate-right");
    rotate_button_.set_label(_("Rotate"));
    rotate_button_.set_tooltip_text(left ? _("Rotate the photos left")
                                         : _("Rotate the photos right (press Ctrl to rotate left)"));
    rotate_clicked_ = rotate_button_.signal_clicked().connect(
        [this, left] { left ? on_rotate_counterclockwise() : on_rotate_clockwise(); });
}

// Shift with Ctrl is a shortcut prefix and no longer a request to compare, so the original is
// taken away. The same holds for Alt.
bool EditingHostPage::on_ctrl_pressed(GdkEventKey *event) {
    set_rotate_button_left(true);
    if (!current_tool_)
        swap_out_original();
    return SinglePhotoPage::on_ctrl_pressed(event);
}

bool EditingHostPage::on_ctrl_released(GdkEventKey *event) {
    set_rotate_button_left(false);
    // Shift may still be down when Ctrl is released, and the comparison then resumes. Alt must be
    // up too, since the original is shown for Shift alone.
    if (!current_tool_ && get_shift_pressed() && !get_alt_pressed())
        swap_in_original();
    return SinglePhotoPage::on_ctrl_released(event);
}

bool EditingHostPage::on_alt_pressed(GdkEventKey *event) {
    if (!current_tool_)
        swap_out_original();
    return SinglePhotoPage::on_alt_pressed(event);
}

bool EditingHostPage::on_alt_released(GdkEventKey *event) {
    if (!current_tool_ && get_shift_pressed() && !get_ctrl_pressed())
        swap_in_original();
    return SinglePhotoPage::on_alt_released(event);
}

bool EditingHostPage::on_shift_pressed(GdkEventKey *event) {
    if (!current_tool_ && !get_ctrl_pressed() && !get_alt_pressed())
        swap_in_original();
    return SinglePhotoPage::on_shift_pressed(event);
}

bool EditingHostPage::on_shift_released(GdkEventKey *event) {
    if (!current_tool_)
        swap_out_original();
    return SinglePhotoPage::on_shift_released(event);
}

// Shows the unedited master while Shift is held. The saved pixbuf also serves as the flag that a
// swap is on, so a repeated key press does not save the master as if it were the edited picture.
void EditingHostPage::swap_in_original() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo || swapped_)
        return;
    Glib::RefPtr<Gdk::Pixbuf> original;
    try {
        // Read at the scaling of the cache, so the original appears at the size of the picture it
        // replaces and the two can be compared in place.
        original = photo->get_master_pixbuf(cache_ ? cache_->get_scaling() : get_canvas_scaling(), true);
    } catch (const Glib::Error &) {
        // Not shown: comparing is a convenience, a failed read needs no message.
        return;
    }
    if (!original)
        return;
    // Saved before the zoom is cancelled and the original is set. Zoomed comparison is not
    // offered: the zoom is saved and left, and swap_out_original() brings it back.
    swapped_ = get_unscaled_pixbuf();
    if (zoom_slider_.get_value() != 0.0) {
        save_zoom_state();
        cancel_zoom();
    }
    set_pixbuf(original, photo->get_master_dimensions());
}

// Puts the edited picture back with its own dimensions, which may differ from the master's after a
// crop, and then restores the zoom that depends on them. The saved pixbuf is released last, which
// marks the swap as over. Safe to call when no swap is on, as most key handlers do.
void EditingHostPage::swap_out_original() {
    if (!swapped_)
        return;
    const std::shared_ptr<Photo> photo = get_photo();
    set_pixbuf(swapped_, photo ? photo->get_dimensions() : Dimensions::for_pixbuf(swapped_));
    restore_zoom_state();
    update_cursor_for_zoom_context();
    swapped_.reset();
}

// ---- LibraryPhotoPage ----

namespace {

// The rating actions with their ratings and accelerators.
struct RatingAction {
    const char *name;
    Rating rating;
    const char *accelerator;
};
// Used twice: to create the actions with their keys and to grey out the one matching the photo's
// present rating. A rating added here gets both.
constexpr RatingAction RATING_ACTIONS[] = {
    {"RateRejected", Rating::REJECTED, "9"}, {"RateUnrated", Rating::UNRATED, "0"}, {"RateOne", Rating::ONE, "1"},
    {"RateTwo", Rating::TWO, "2"},           {"RateThree", Rating::THREE, "3"},     {"RateFour", Rating::FOUR, "4"},
    {"RateFive", Rating::FIVE, "5"}};

} // namespace

class LibraryPhotoPage::NotTrashedFilter : public ViewFilter {
public:
    bool predicate(const DataView &view) override { return LibraryPhotoPage::not_trashed_view_filter(view); }
};

// Hides trashed media. Items whose source is not media pass, since they have no trash state to
// test.
bool LibraryPhotoPage::not_trashed_view_filter(const DataView &view) {
    auto media = std::dynamic_pointer_cast<MediaSource>(view.get_source());
    return !media || !media->is_trashed();
}

LibraryPhotoPage::LibraryPhotoPage() : EditingHostPage(library_photo_global, _("Photo")) {}

// Connects the library's signals after the base class is set up. The handlers capture the page, so
// their connections are collected and cut both when the page is destroyed and in the destructor.
void LibraryPhotoPage::post_init() {
    EditingHostPage::post_init();
    library_connections_.push_back(get_view()->signal_items_altered().connect([this](const AlterationMap &) {
        const std::shared_ptr<Photo> photo = get_photo();
        set_action_sensitive("Revert", photo && (photo->has_transformations() || photo->has_editable()));
        update_flag_action();
    }));
    if (library_photo_global) {
        library_connections_.push_back(
            library_photo_global->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &source) {
                const std::shared_ptr<Photo> shown = get_photo();
                if (!shown || shown != source)
                    return;
                // The destroyed photo cannot stay on screen. The next one is tried first; if the
                // photo is still the same afterwards there was no other, and the window goes back
                // to the library.
                on_next_photo();
                if (get_photo() == shown)
                    if (LibraryWindow *window = LibraryWindow::get_app())
                        window->switch_to_library_page();
            }));
        library_connections_.push_back(
            library_photo_global->signal_items_altered().connect([this](const AlterationMap &map) {
                const std::shared_ptr<Photo> shown = get_photo();
                if (!shown)
                    return;
                auto found = map.find(shown);
                // Metadata such as the rating or the favorite mark is painted on top of the
                // picture as a trinket, so a repaint is enough and no pixels are fetched.
                if (found != map.end() && found->second && found->second->has_subject("metadata"))
                    repaint();
            }));
    }
    library_connections_.push_back(
        Config::get_instance()->signal_external_app_changed().connect([this] { update_external_edit(); }));
    view_filter_ = std::make_shared<NotTrashedFilter>();
    get_view()->install_view_filter(view_filter_);
    if (library_photo_global) {
        // The filter's answer depends on the sources, so it is told to test them again when photos
        // leave the library's collection or come back to it.
        library_connections_.push_back(library_photo_global->signal_items_unlinking().connect(
            [this](const DataObjectList &) { view_filter_->signal_refresh().emit(); }));
        library_connections_.push_back(library_photo_global->signal_items_relinked().connect(
            [this](const DataObjectList &) { view_filter_->signal_refresh().emit(); }));
    }
    // Whichever way the page ends, none of its handlers runs after it.
    library_connections_.push_back(signal_page_destroyed().connect([this] {
        for (auto &connection : library_connections_)
            connection.disconnect();
        clear_return_page();
        clear_return_override();
    }));
}

LibraryPhotoPage::~LibraryPhotoPage() {
    for (auto &connection : library_connections_)
        connection.disconnect();
    clear_return_page();
    clear_return_override();
}

// Opens a photo from a page and remembers where to go back to. The list to step through is the
// given view, or else the return page's. It is copied and not mirrored. Return targets are plain
// pointers, so their destroyed signals must clear them before they dangle.
void LibraryPhotoPage::display_for_collection(Page *return_page, const std::shared_ptr<Photo> &photo,
                                              const std::shared_ptr<ViewCollection> &view, Page *return_override) {
    CHECK_OR_RETURN(photo != nullptr);
    // The former return page's handler goes with it: destroying a page the photo
    // was once opened from must not drop the current one.
    clear_return_page();
    return_page_ = return_page;
    if (return_page_ != nullptr)
        return_page_destroyed_ = return_page_->signal_page_destroyed().connect([this] {
            clear_return_page();
            // With the return page its view goes as well, so the link to that collection is
            // dropped too; the photo itself stays on the page.
            unset_view_collection();
        });
    clear_return_override();
    return_override_ = return_override;
    if (return_override_ != nullptr)
        return_override_destroyed_ =
            return_override_->signal_page_destroyed().connect([this] { clear_return_override(); });

    std::shared_ptr<ViewCollection> controller = view;
    if (!controller && return_page_ != nullptr)
        controller = return_page_->get_view();
    if (controller && controller->get_view_for_source(photo)) {
        display_copy_of(controller, photo);
        return;
    }
    // Opened from nowhere that holds it: the photo alone.
    unset_view_collection();
    // The view is filled with a single item, so navigation finds no other photo. It has to be
    // added before replace_photo(), which asserts that the view holds the photo.
    get_view()->halt_mirroring();
    get_view()->clear();
    get_view()->add(PhotoView::create(photo));
    replace_photo(photo);
}

void LibraryPhotoPage::clear_return_page() {
    return_page_destroyed_.disconnect();
    return_page_ = nullptr;
}

void LibraryPhotoPage::clear_return_override() {
    return_override_destroyed_.disconnect();
    return_override_ = nullptr;
}

// The override wins over the page the photo was opened from, and the library page is the last
// resort when both are gone or were not given.
void LibraryPhotoPage::return_to_collection() {
    LibraryWindow *window = LibraryWindow::get_app();
    if (window == nullptr)
        return;
    if (return_override_ != nullptr)
        window->switch_to_page(return_override_);
    else if (return_page_ != nullptr)
        window->switch_to_page(return_page_);
    else
        window->switch_to_library_page();
}

void LibraryPhotoPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    EditingHostPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("photo.ui");
}

// Entries shared by the pages built on this class. The tool entries press the toolbar's toggles
// instead of starting tools directly, so button and menu cannot disagree.
void EditingHostPage::add_photo_action_entries(std::vector<ActionEntry> &entries) {
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    add("PrevPhoto", "gtk-go-back", _("_Previous Photo"), "", _("Previous Photo"), [this] { on_previous_photo(); });
    add("NextPhoto", "gtk-go-forward", _("_Next Photo"), "", _("Next Photo"), [this] { on_next_photo(); });
    add("RotateClockwise", "object-rotate-right", _("Rotate _Right"), "<Ctrl>R",
        _("Rotate the photos right (press Ctrl to rotate left)"), [this] { on_rotate_clockwise(); });
    add("RotateCounterclockwise", "object-rotate-left", _("Rotate _Left"), "<Ctrl><Shift>R",
        _("Rotate the photos left"), [this] { on_rotate_counterclockwise(); });
    add("FlipHorizontally", "object-flip-horizontal", _("Flip Hori_zontally"), "", "",
        [this] { on_flip_horizontally(); });
    add("FlipVertically", "object-flip-vertical", _("Flip Verti_cally"), "", "", [this] { on_flip_vertically(); });
    add("Enhance", "orvantello-auto-enhance", _("_Enhance"), "<Ctrl>E",
        _("Automatically improve the photo's appearance"), [this] { on_enhance(); });
    add("Crop", "orvantello-crop", _("_Crop"), "<Ctrl>O", _("Crop the photo's size"), [this] { toggle_crop(); });
    add("RedEye", "orvantello-redeye", _("_Red-eye"), "<Ctrl>Y",
        _("Reduce or eliminate any red-eye effects in the photo"), [this] { toggle_redeye(); });
    add("Adjust", "orvantello-adjust", _("_Adjust"), "<Ctrl>D", _("Adjust the photo's color and tone"),
        [this] { toggle_adjust(); });
    add("Revert", "gtk-revert-to-saved", _("Re_vert to Original"), "", "", [this] { on_revert(); });
}

// The zoom callbacks call methods that a subclass can extend, which lets the library page update
// its menu after a step. Fit to page and 200% drive the slider to its two ends, while 100% has to
// be computed from the photo.
void EditingHostPage::add_zoom_action_entries(std::vector<ActionEntry> &entries) {
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    add("IncreaseSize", "gtk-zoom-in", _("Zoom _In"), "<Ctrl>plus", _("Increase the magnification of the photo"),
        [this] { on_increase_size(); });
    add("DecreaseSize", "gtk-zoom-out", _("Zoom _Out"), "<Ctrl>minus", _("Decrease the magnification of the photo"),
        [this] { on_decrease_size(); });
    add("ZoomFit", "gtk-zoom-fit", _("Fit to _Page"), "<Ctrl>0", _("Zoom the photo to fit on the screen"),
        [this] { snap_zoom_to_min(); });
    add("Zoom100", "gtk-zoom-100", _("Zoom _100%"), "<Ctrl>1", _("Zoom the photo to 100% magnification"),
        [this] { snap_zoom_to_isomorphic(); });
    add("Zoom200", "", _("Zoom _200%"), "<Ctrl>2", _("Zoom the photo to 200% magnification"),
        [this] { snap_zoom_to_max(); });
}

// Adds the library's menus and actions to those of the base class. Menus have no callback except
// the view menu, which uses its activation to bring the zoom entries up to date, because zooming
// by wheel or slider does not do that.
std::vector<ActionEntry> LibraryPhotoPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = EditingHostPage::init_collect_action_entries();
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    add("FileMenu", "", _("_File"), "", "", nullptr);
    add("EditMenu", "", _("_Edit"), "", "", nullptr);
    add("ViewMenu", "", _("_View"), "", "", [this] { update_zoom_sensitivity(); });
    add("PhotoMenu", "", _("_Photo"), "", "", nullptr);
    add("Tools", "", _("_Tools"), "", "", nullptr);
    add("Rate", "", _("_Set Rating"), "", "", nullptr);
    add("HelpMenu", "", _("_Help"), "", "", nullptr);
    add("TagsMenu", "", _("Ta_gs"), "", "", nullptr);
    add("Export", "gtk-save-as", _("_Export..."), "<Ctrl><Shift>E", "", [this] { on_export(); });
    add("Print", "gtk-print", _("_Print..."), "<Ctrl>P", "", [this] {
        if (get_view()->get_selected_count() > 0)
            PrintManager::get_instance()->spool_photo(get_view()->get_selected_sources());
    });
    add("Share", "document-send", _("_Share..."), "<Ctrl><Shift>P", _("Share the selected photos or videos"), [this] {
        if (get_view()->get_count() > 0)
            ShareUI::share(selected_media());
    });
    // The page is not left here. When the photo is destroyed, the handler from post_init() moves
    // on to the next one or back to the library, so cancelling the removal leaves everything as it
    // was.
    add("RemoveFromLibrary", "gtk-remove", _("R_emove From Library"), "<Shift>Delete", "", [this] {
        if (auto photo = get_photo())
            remove_from_app({photo}, _("Remove From Library"), _("Removing Photo From Library"));
    });
    add("MoveToTrash", "user-trash-full", _("_Move to Trash"), "Delete", "", [this] { on_move_to_trash(); });
    add_photo_action_entries(entries);
    add("EditTitle", "", _("E_dit Title..."), "F2", "", [this] { on_edit_title(); });
    add("AdjustDateTime", "", _("_Adjust Date and Time..."), "", "", [this] { on_adjust_date_time(); });
    add("ShowRecognizedText", "", _("Show _Recognized Text..."), "", "", [this] { on_show_recognized_text(); });
    add("ExternalEdit", "gtk-edit", _("_Open With External Editor"), "<Ctrl>Return", "",
        [this] { on_external_edit(); });
    add("ExternalEditRAW", "", _("Open With RA_W Editor"), "<Ctrl><Shift>Return", "",
        [this] { on_external_edit_raw(); });
    add("SendTo", "document-send", _("Send _To..."), "", "", [this] {
        if (get_photo())
            DesktopIntegration::send_to(selected_media());
    });
    add("SetBackground", "", _("Set as _Desktop Background"), "<Ctrl>B",
        _("Set selected image to be the new desktop background"), [this] { on_set_background(); });
    add("Flag", "favorite", _("_Favorite"), "<Ctrl>G", _("_Favorite"), [this] {
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(get_photo()))
            get_command_manager()->execute(FlagUnflagCommand::create({photo}, !photo->is_flagged()));
    });
    add("IncreaseRating", "", _("_Increase"), "greater", "", [this] { change_rating(true); });
    add("DecreaseRating", "", _("_Decrease"), "less", "", [this] { change_rating(false); });
    for (const RatingAction &each : RATING_ACTIONS) {
        // Copied so that the callback holds its own rating and does not refer to the loop's
        // variable.
        const Rating rating = each.rating;
        add(each.name, "", Resources::rating_menu(rating), each.accelerator, "",
            [this, rating] { set_rating(rating); });
    }
    add_zoom_action_entries(entries);
    add("AddTags", "", _("Add _Tags..."), "<Ctrl>T", "", [this] { on_add_tags(); });
    add("ModifyTags", "", _("Modif_y Tags..."), "<Ctrl>M", "", [this] { on_modify_tags(); });
    add("Slideshow", "", _("S_lideshow"), "F5", _("Play a slideshow"), [this] { on_slideshow(); });
    return entries;
}

std::vector<ToggleActionEntry> LibraryPhotoPage::init_collect_toggle_action_entries() {
    std::vector<ToggleActionEntry> entries = EditingHostPage::init_collect_toggle_action_entries();
    auto add = [&entries](const char *name, std::string label, const char *accel, std::string tooltip, bool active,
                          std::function<void()> callback) {
        // The callbacks take no state, so each one looks up its own action and reads whether it is
        // active. The cast gives null if the action is not a toggle, and then nothing changes.
        ToggleActionEntry entry;
        entry.name = name;
        entry.label = std::move(label);
        entry.accelerator = accel;
        entry.tooltip = std::move(tooltip);
        entry.is_active = active;
        entry.callback = std::move(callback);
        entries.push_back(std::move(entry));
    };
    add("ViewRatings", _("_Ratings"), "<Ctrl><Shift>N", _("Display each photo's rating"),
        Config::get_instance()->get_display_photo_ratings(), [this] {
            auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ViewRatings"));
            if (toggle)
                on_display_ratings(toggle->get_active());
        });
    add("ShowOcrOverlay", _("Show _Text Boxes"), "", _("Overlay the regions where text was recognized"), false, [this] {
        if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ShowOcrOverlay")))
            set_ocr_overlay(toggle->get_active());
    });
    add("ShowFaceOverlay", _("Show _Faces"), "", _("Overlay detected faces and their names"),
        Config::get_instance()->get_show_face_boxes(), [this] {
            if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ShowFaceOverlay")))
                set_face_overlay(toggle->get_active());
        });
    return entries;
}

std::vector<std::shared_ptr<InjectionGroup>> LibraryPhotoPage::init_collect_injection_groups() {
    std::vector<std::shared_ptr<InjectionGroup>> groups = EditingHostPage::init_collect_injection_groups();
    // Puts these items at named placeholders of the shared menu bar, so that they stand among its
    // other entries.
    for (const auto &[path, action] : {std::pair{"/MenuBar/FileMenu/PrintPlaceholder", "Print"},
                                       std::pair{"/MenuBar/FileMenu/SharePlaceholder", "Share"},
                                       std::pair{"/MenuBar/FileMenu/SetBackgroundPlaceholder", "SetBackground"}}) {
        groups.push_back(InjectionGroup::create(path));
        groups.back()->add_menu_item(action);
    }
    return groups;
}

void LibraryPhotoPage::switched_to() {
    EditingHostPage::switched_to();
    update_zoom_sensitivity();
    update_rating_sensitivity();
    // The setting can have been changed on another page since this one was last shown. If the
    // toggle changes here, its callback runs and stores the same value again.
    if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ViewRatings")))
        toggle->set_active(Config::get_instance()->get_display_photo_ratings());
}

void LibraryPhotoPage::photo_changing(const std::shared_ptr<Photo> &new_photo) {
    EditingHostPage::photo_changing(new_photo);
    photo_view_changed_.emit(new_photo);
}

// The media source is told whether its file could be read, so the rest of the library learns of a
// missing file from the attempt to show it.
void LibraryPhotoPage::notify_photo_backing_missing(const std::shared_ptr<Photo> &photo, bool missing) {
    if (auto media = std::dynamic_pointer_cast<MediaSource>(photo)) {
        if (missing)
            media->mark_offline();
        else
            media->mark_online();
    }
    EditingHostPage::notify_photo_backing_missing(photo, missing);
}

// Disables the actions that need the file while it is missing and enables them once it is back.
// update_actions() applies the finer rules that depend on the photo itself.
void LibraryPhotoPage::update_ui(bool missing) {
    for (const char *name : {"SendTo",
                             "Share",
                             "Print",
                             "IncreaseSize",
                             "DecreaseSize",
                             "ZoomFit",
                             "Zoom100",
                             "Zoom200",
                             "Slideshow",
                             "RotateClockwise",
                             "RotateCounterclockwise",
                             "FlipHorizontally",
                             "FlipVertically",
                             "Enhance",
                             "Crop",
                             "RedEye",
                             "Adjust",
                             "EditTitle",
                             "AdjustDateTime",
                             "ExternalEdit",
                             "ExternalEditRAW",
                             "Revert",
                             "Rate",
                             "Flag",
                             "AddTags",
                             "ModifyTags",
                             "SetBackground"})
        set_action_sensitive(name, !missing);
    // These belong to the window and not to this page, so each is looked up first and skipped when
    // it does not exist.
    for (const char *name : {"CommonJumpToFile", "CommonUndo", "CommonRedo"})
        if (get_common_action(name, false))
            set_common_action_sensitive(name, !missing);
    EditingHostPage::update_ui(missing);
}

void LibraryPhotoPage::update_external_edit() {
    set_action_sensitive("ExternalEdit", has_photo() && !Config::get_instance()->get_external_photo_app().empty());
}

// Brings the menus in line with the photo shown. Entries for recognized text, faces and the RAW
// editor are hidden when they have no use, while most others are just greyed out. The base class
// is called last for the toolbar and the common part.
void LibraryPhotoPage::update_actions(int selected_count, int count) {
    const std::shared_ptr<Photo> photo = get_photo();
    const bool missing = get_photo_missing();
    update_external_edit();
    set_action_sensitive("Revert", photo && (photo->has_transformations() || photo->has_editable()));
    if (photo && !missing)
        update_rating_sensitivity();
    set_action_sensitive("SetBackground", photo != nullptr);
    const bool text = photo && !photo->get_ocr_text().value_or("").empty();
    set_action_visible("ShowRecognizedText", text);
    set_action_visible("ShowOcrOverlay", text);
    const bool faces = photo && FaceDetectionTable::get_instance()->count_for_photo(photo->get_photo_id()) > 0;
    set_action_visible("ShowFaceOverlay", faces);
    set_action_sensitive("PrevPhoto", count > 1);
    set_action_sensitive("NextPhoto", count > 1);
    for (const char *name : {"RotateClockwise", "RotateCounterclockwise", "FlipHorizontally", "FlipVertically"})
        set_action_sensitive(name, photo && is_rotate_available(photo));
    update_flag_action();
    set_action_visible("ExternalEditRAW", photo && photo->get_master_file_format() == PhotoFileFormat::RAW &&
                                              !Config::get_instance()->get_external_raw_app().empty());
    EditingHostPage::update_actions(selected_count, count);
}

// The action for the present rating is greyed out because choosing it would change nothing. The
// step actions are off when there is no further rating in their direction.
void LibraryPhotoPage::update_rating_sensitivity() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    const Rating rating = photo->get_rating();
    for (const RatingAction &each : RATING_ACTIONS)
        set_action_sensitive(each.name, rating != each.rating);
    set_action_sensitive("IncreaseRating", rating::can_increase(rating));
    set_action_sensitive("DecreaseRating", rating::can_decrease(rating));
}

void LibraryPhotoPage::update_zoom_sensitivity() {
    const ZoomState state = get_zoom_state();
    set_action_sensitive("IncreaseSize", !state.is_max() && !get_photo_missing());
    set_action_sensitive("DecreaseSize", !state.is_default() && !get_photo_missing());
}

// The label names what the action will do, so it changes with the mark. Photos outside the library
// have no mark, and the action is disabled for them.
void LibraryPhotoPage::update_flag_action() {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(get_photo());
    if (!photo) {
        set_action_sensitive("Flag", false);
        return;
    }
    const std::string text = photo->is_flagged() ? _("Remove from _Favorites") : _("_Favorite");
    set_action_details("Flag", text, text, true);
}

void LibraryPhotoPage::on_increase_size() {
    EditingHostPage::on_increase_size();
    update_zoom_sensitivity();
}

void LibraryPhotoPage::on_decrease_size() {
    EditingHostPage::on_decrease_size();
    update_zoom_sensitivity();
}

// A photo whose file is missing cannot be rated here. The sensitivity is updated straight after
// the command, so the menu already reflects the new rating.
void LibraryPhotoPage::set_rating(Rating rating) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo || get_photo_missing())
        return;
    get_command_manager()->execute(SetRatingSingleCommand::create(photo, rating));
    update_rating_sensitivity();
}

void LibraryPhotoPage::change_rating(bool increase) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo || get_photo_missing())
        return;
    get_command_manager()->execute(SetRatingSingleCommand::create_inc_dec(photo, increase));
    update_rating_sensitivity();
}

// Steps on before the photo is trashed. The filter would otherwise remove the selected item from
// the view, leaving the page without a photo. The local pointer keeps the photo alive for the
// command, and if it was the only one the library page is shown.
void LibraryPhotoPage::on_move_to_trash() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    on_next_photo();
    if (get_photo() == photo)
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->switch_to_library_page();
    get_command_manager()->execute(TrashUntrashPhotosCommand::create({photo}, true));
}

// Used for both kinds of editor. The cursor is set back on both ways out, and before the error
// dialog opens, since a dialog would otherwise wait under a busy cursor. The main window may be
// absent, so it is tested each time.
void open_photo_in_external_editor(Photo &photo, bool raw) {
    AppWindow *window = AppWindow::get_instance();
    if (window)
        window->set_busy_cursor();
    try {
        if (raw)
            photo.open_master_with_external_editor();
        else
            photo.open_with_external_editor();
    } catch (const Glib::Error &error) {
        if (window)
            window->set_normal_cursor();
        if (raw)
            AppWindow::error_message(Resources::launch_editor_failed(error.what()));
        else
            open_external_editor_error_dialog(error, photo);
        return;
    }
    if (window)
        window->set_normal_cursor();
}

void LibraryPhotoPage::on_external_edit() {
    if (const std::shared_ptr<Photo> photo = get_photo())
        open_photo_in_external_editor(*photo, false);
}

void LibraryPhotoPage::on_external_edit_raw() {
    const std::shared_ptr<Photo> photo = get_photo();
    // Tested again although the menu entry is hidden for other formats, so the RAW editor is not
    // started for them by another route.
    if (photo && photo->get_master_file_format() == PhotoFileFormat::RAW)
        open_photo_in_external_editor(*photo, true);
}

void LibraryPhotoPage::on_export() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return;
    int scale = 0;
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    ExportFormatParameters parameters = ExportFormatParameters::last();
    {
        // The dialog lives in its own block, so it is destroyed before the export starts and does
        // not stay open over its progress. Cancelling leaves without touching the photo.
        ExportDialog dialog(_("Export Photo"));
        if (!dialog.execute(scale, constraint, parameters))
            return;
    }
    ExportUI::export_photo(photo, Scaling::for_constraint(constraint, scale, false), parameters,
                           [](const Glib::RefPtr<Gio::File> &file, const Glib::Error &error) {
                               AppWindow::error_message(printf_text(
                                   _("Unable to export %s: %s"), file->get_parse_name().c_str(), error.what().c_str()));
                           });
}

MediaSourceList LibraryPhotoPage::selected_media() const {
    MediaSourceList media;
    for (const std::shared_ptr<DataSource> &source : get_view()->get_selected_sources())
        if (auto each = std::dynamic_pointer_cast<MediaSource>(source))
            media.push_back(each);
    return media;
}

void LibraryPhotoPage::on_add_tags() {
    if (!get_photo())
        return;
    AddTagsDialog dialog;
    // An empty optional means the dialog was cancelled, which differs from a list without names;
    // the same holds for the dialog in on_modify_tags().
    std::optional<std::vector<std::string>> names = dialog.execute();
    if (!names)
        return;
    std::vector<std::shared_ptr<MediaSource>> sources;
    for (const auto &source : get_view()->get_selected_sources())
        if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
            sources.push_back(media);
    get_command_manager()->execute(AddTagsCommand::create(*names, sources));
}

void LibraryPhotoPage::on_modify_tags() {
    if (get_view()->get_selected_count() == 0)
        return;
    auto source = std::dynamic_pointer_cast<MediaSource>(get_view()->get_selected_source_at(0));
    if (!source)
        return;
    ModifyTagsDialog dialog(source);
    if (std::optional<std::vector<std::shared_ptr<Tag>>> tags = dialog.execute())
        get_command_manager()->execute(ModifyTagsCommand::create(source, *tags));
}

void LibraryPhotoPage::on_slideshow() {
    if (const std::shared_ptr<Photo> photo = get_photo())
        SlideshowPage::play(library_photo_global, get_view(), photo);
}

void LibraryPhotoPage::on_display_ratings(bool display) {
    Config::get_instance()->set_display_photo_ratings(display);
    repaint();
}

// The base class has the first choice, which gives some keys two meanings. The keypad's 4 pans a
// picture that is larger than the page and sets four stars on one that fits. Keys in the table run
// named actions, so a greyed-out action is respected.
bool LibraryPhotoPage::on_app_key_pressed(GdkEventKey *event) {
    if (EditingHostPage::on_app_key_pressed(event))
        return true;
    const char *name = gdk_keyval_name(event->keyval);
    if (name == nullptr)
        return false;
    const std::string key = name;
    if (key == "Escape" || key == "Return" || key == "KP_Enter") {
        return_to_collection();
        return true;
    }
    static const std::pair<const char *, const char *> keys[] = {{"Delete", "MoveToTrash"},
                                                                 {"period", "IncreaseRating"},
                                                                 {"greater", "IncreaseRating"},
                                                                 {"comma", "DecreaseRating"},
                                                                 {"less", "DecreaseRating"},
                                                                 {"KP_1", "RateOne"},
                                                                 {"KP_2", "RateTwo"},
                                                                 {"KP_3", "RateThree"},
                                                                 {"KP_4", "RateFour"},
                                                                 {"KP_5", "RateFive"},
                                                                 {"KP_0", "RateUnrated"},
                                                                 {"KP_9", "RateRejected"},
                                                                 {"bracketright", "RotateClockwise"},
                                                                 {"bracketleft", "RotateCounterclockwise"},
                                                                 {"slash", "Flag"}};
    for (const auto &[key_name, action] : keys)
        if (key == key_name) {
            activate_action(action);
            return true;
        }
    return false;
}

// While the slider has the focus it gets the keys first, so Escape is handled here too and leaves
// the page from there.
bool LibraryPhotoPage::on_zoom_slider_key_press(GdkEventKey *event) {
    if (EditingHostPage::on_zoom_slider_key_press(event))
        return true;
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && std::string(name) == "Escape") {
        return_to_collection();
        return true;
    }
    return false;
}

// In fullscreen a double click ends fullscreen. In the main window it goes back to the collection,
// but not before the button is released: on_left_released() does it, so the release still belongs
// to this page and not to the one shown next.
bool LibraryPhotoPage::on_double_click(GdkEventButton *event) {
    if (dynamic_cast<FullscreenWindow *>(get_container()) != nullptr) {
        if (AppWindow *window = AppWindow::get_instance())
            window->end_fullscreen();
        return EditingHostPage::on_double_click(event);
    }
    return_on_release_ = true;
    return true;
}

bool LibraryPhotoPage::on_left_released(GdkEventButton *event) {
    if (return_on_release_) {
        return_on_release_ = false;
        return_to_collection();
        return true;
    }
    return EditingHostPage::on_left_released(event);
}

// The mark for favorites, always 24 pixels whatever size is asked for. paint_trinkets() places it
// by its real width, so it still sits in the corner.
Glib::RefPtr<Gdk::Pixbuf> LibraryPhotoPage::get_top_right_trinket(int) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(get_photo());
    if (!photo || !photo->is_flagged())
        return {};
    return Resources::get_icon("favorite.svg", 24);
}

Glib::RefPtr<Gdk::Pixbuf> LibraryPhotoPage::get_bottom_left_trinket(int size) {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo || !Config::get_instance()->get_display_photo_ratings())
        return {};
    return Resources::get_rating_trinket(photo->get_rating(), size);
}

Gtk::Menu *LibraryPhotoPage::get_page_context_menu() {
    // Null if the UI definition has no such menu or the widget is of another type.
    return dynamic_cast<Gtk::Menu *>(get_ui_manager()->get_widget("/PhotoContextMenu"));
}

bool LibraryPhotoPage::on_context_keypress() {
    popup_context_menu(get_page_context_menu(), nullptr);
    return true;
}

bool LibraryPhotoPage::on_context_buttonpress(GdkEventButton *event) {
    popup_context_menu(get_page_context_menu(), event);
    return true;
}
