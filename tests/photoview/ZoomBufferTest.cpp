// The zoom buffer over real image files: the size of its full-resolution read and
// the half-size copy, its states with and without colour adjustments, the
// on-demand transformation of the visible part (one job per view, a stale one
// cancelled and never delivered), the reuse of transformed pixels when panning,
// and which completions repaint the page. The buffer's own pool is held at gates
// where the order of its jobs matters.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "AppDirs.h"
#include "ColorTransformation.h"
#include "PhotoPage.h"
#include "Resources.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/TestSupport.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Shared.h"

namespace {

// A job that holds a pool thread until the test opens its gate.
class GateJob : public BackgroundJob {
public:
    static std::shared_ptr<GateJob> create(BackgroundJobJobPriority priority) {
        auto job = make_shared_protected<GateJob>();
        job->priority_ = priority;
        return job;
    }
    void execute() override {
        started = true;
        gate->wait();
    }
    BackgroundJobJobPriority get_priority() const override { return priority_; }
    std::shared_ptr<Semaphore> gate = Semaphore::create();
    std::atomic<bool> started{false};

protected:
    GateJob() = default;

private:
    BackgroundJobJobPriority priority_ = BackgroundJobJobPriority::LOWEST;
};

class PaintCountingPage : public SinglePhotoPage {
public:
    PaintCountingPage() : SinglePhotoPage("zoom test", false) {}
    int paints = 0;

protected:
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim) override {
        ++paints;
        SinglePhotoPage::paint(ctx, dim);
    }
};

std::shared_ptr<PixelTransformationBundle> brighter() {
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(ExposureTransformation::create(12.0f));
    return bundle;
}

class ZoomBufferTest : public photoviewtest::DisplayPhotoTest {
protected:
    void TearDown() override {
        for (auto &gate : gates_)
            gate->gate->notify();
        if (buffer_)
            orvtest::pump_until([&] { return buffer_->get_workers()->get_pending_job_count() == 0; });
        orvtest::pump_for(std::chrono::milliseconds(50));
        buffer_.reset();
        if (window_) {
            window_->remove();
            window_.reset();
        }
        page_.reset();
        DisplayPhotoTest::TearDown();
    }

    std::shared_ptr<ZoomBuffer> buffer_for(const std::shared_ptr<Photo> &photo, SinglePhotoPage *page = nullptr) {
        // Without the colour adjustments, so that transformed pixels stand out.
        Glib::RefPtr<Gdk::Pixbuf> preview =
            photo->get_pixbuf_with_options(Scaling::for_best_fit(400, false), PhotoException::ADJUST);
        buffer_ = ZoomBuffer::create(page, photo, preview);
        return buffer_;
    }
    ZoomState zoom(const std::shared_ptr<Photo> &photo, double factor) {
        return ZoomState(photo->get_dimensions(), Dimensions(400, 300), factor);
    }
    // A shown page with the photo's preview.
    PaintCountingPage &show_page(const std::shared_ptr<Photo> &photo) {
        page_.reset(Page::create<PaintCountingPage>());
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(400, 300);
        window_->add(*page_);
        window_->show_all();
        page_->switched_to();
        page_->set_pixbuf(photo->get_pixbuf(Scaling::for_best_fit(400, false)), photo->get_dimensions());
        EXPECT_TRUE(orvtest::pump_until([&] { return static_cast<bool>(page_->get_scaled_pixbuf()); }));
        return *page_;
    }
    std::shared_ptr<GateJob> hold(BackgroundJobJobPriority priority) {
        auto gate = GateJob::create(priority);
        gates_.push_back(gate);
        buffer_->get_workers()->enqueue(gate);
        return gate;
    }
    // With one thread held and the source read just queued: holds the other thread
    // once the read is done, before the transformation that the read's completion
    // queues. The gate is queued once the read has left the queue (the main loop
    // not turning meanwhile, so the completion cannot queue the transformation
    // yet) and above the transformation, so that the freed thread takes the gate
    // whichever comes first after that, the thread or the main loop.
    std::shared_ptr<GateJob> hold_after_the_read() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (buffer_->get_workers()->get_pending_job_count() > 0 && std::chrono::steady_clock::now() < deadline)
            g_usleep(1000);
        EXPECT_EQ(buffer_->get_workers()->get_pending_job_count(), 0) << "the read never started";
        return hold(BackgroundJobJobPriority::HIGH);
    }

    std::shared_ptr<ZoomBuffer> buffer_;
    std::unique_ptr<PaintCountingPage> page_;
    std::unique_ptr<Gtk::Window> window_;
    std::vector<std::shared_ptr<GateJob>> gates_;
};

TEST_F(ZoomBufferTest, TheFullResolutionReadIsCappedAndLargeImagesGetAHalfSizeCopy) {
    struct Case {
        Dimensions photo;
        Dimensions fetched;
        Dimensions reduced;
    };
    const Case cases[] = {
        {Dimensions(4000, 3000), Dimensions(4000, 3000), Dimensions(2000, 1500)},
        {Dimensions(1500, 1000), Dimensions(1500, 1000), Dimensions()},
        {Dimensions(4096, 300), Dimensions(4096, 300), Dimensions()},
        {Dimensions(8193, 100), Dimensions(4096, 50), Dimensions()},
        {Dimensions(10000, 500), Dimensions(2500, 125), Dimensions()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.photo.to_string());
        EXPECT_EQ(ZoomBuffer::get_iso_source_scaling(c.photo).get_scaled_dimensions(c.photo), c.fetched);
        auto photo = add_photo(image("size" + std::to_string(++n) + ".jpg", c.photo.width, c.photo.height));
        auto buffer = buffer_for(photo);
        EXPECT_EQ(buffer->get_load_state(), ZoomBufferLoadState::NOTHING_LOADED);
        // Even a request at the fit zoom starts the read, and is answered from the preview.
        Glib::RefPtr<Gdk::Pixbuf> answer = buffer->get_zoomed_image(zoom(photo, 0.0));
        ASSERT_TRUE(answer);
        EXPECT_EQ(buffer->get_load_state(), ZoomBufferLoadState::SOURCE_LOADING);
        // Without colour adjustments the read is the result.
        ASSERT_TRUE(orvtest::pump_until([&] { return buffer->get_load_state() == ZoomBufferLoadState::FULLY_READY; }));
        ASSERT_TRUE(buffer->get_iso_source_image());
        EXPECT_EQ(Dimensions::for_pixbuf(buffer->get_iso_source_image()), c.fetched);
        EXPECT_EQ(buffer->get_transformed_image(), buffer->get_iso_source_image());
        if (c.reduced.has_area()) {
            ASSERT_TRUE(buffer->get_reduced_iso_source_image());
            EXPECT_EQ(Dimensions::for_pixbuf(buffer->get_reduced_iso_source_image()), c.reduced);
        } else {
            EXPECT_FALSE(buffer->get_reduced_iso_source_image());
        }
        EXPECT_EQ(buffer->get_reduced_transformed_image(), buffer->get_reduced_iso_source_image());
        EXPECT_FALSE(buffer->get_demand_transform_job());
        buffer_.reset();
    }
}

TEST_F(ZoomBufferTest, ColourAdjustmentsAreAppliedToTheWholeImageInTheBackground) {
    auto photo = add_photo(image("adjusted.jpg", 600, 400, "jpeg", 0x404040));
    photo->set_color_adjustments(brighter());
    ASSERT_TRUE(photo->has_color_adjustments());
    auto buffer = buffer_for(photo);
    buffer->get_zoomed_image(zoom(photo, 0.5));
    ASSERT_TRUE(orvtest::pump_until([&] { return buffer->get_load_state() == ZoomBufferLoadState::FULLY_READY; }));
    EXPECT_FALSE(buffer->get_iso_source_image()) << "dropped once transformed";
    ASSERT_TRUE(buffer->get_transformed_image());
    EXPECT_EQ(Dimensions::for_pixbuf(buffer->get_transformed_image()), Dimensions(600, 400));
    EXPECT_GT(buffer->get_transformed_image()->get_pixels()[0], 0x40 + 16) << "brighter than the file";
    // A settled zoom is now cut from the transformed image.
    Glib::RefPtr<Gdk::Pixbuf> zoomed = buffer->get_zoomed_image(zoom(photo, 0.5));
    ASSERT_TRUE(zoomed);
    EXPECT_GT(zoomed->get_pixels()[0], 0x40 + 16);
}

TEST_F(ZoomBufferTest, OnDemandTransformsOneJobPerViewAndAStaleOneNeverArrives) {
    auto photo = add_photo(image("demand.jpg", 2000, 1500, "jpeg", 0x404040));
    photo->set_color_adjustments(brighter());
    auto buffer = buffer_for(photo);
    // One thread is held now; the other takes the read and then the second gate.
    auto first = hold(BackgroundJobJobPriority::LOWEST);
    ASSERT_TRUE(orvtest::pump_until([&] { return first->started.load(); }));
    buffer->get_zoomed_image(zoom(photo, 0.5));
    auto second = hold_after_the_read();
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return buffer->get_load_state() == ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED && second->started; }));

    const ZoomState near = zoom(photo, 0.5);
    const ZoomState far = zoom(photo, 0.8);
    buffer->get_zoomed_image(near);
    std::shared_ptr<BackgroundJob> job = buffer->get_demand_transform_job();
    ASSERT_TRUE(job);
    const int pending = buffer->get_workers()->get_pending_job_count();
    Glib::RefPtr<Gdk::Pixbuf> again = buffer->get_zoomed_image(near);
    EXPECT_EQ(buffer->get_demand_transform_job(), job) << "the same view, the same job";
    EXPECT_EQ(buffer->get_workers()->get_pending_job_count(), pending);
    EXPECT_EQ(Dimensions::for_pixbuf(again), Dimensions::for_rectangle(near.get_viewing_rectangle_wrt_content()))
        << "the preview answer meanwhile";

    buffer->get_zoomed_image(far);
    EXPECT_TRUE(job->is_cancelled());
    ASSERT_TRUE(buffer->get_demand_transform_job());
    EXPECT_NE(buffer->get_demand_transform_job(), job);

    first->gate->notify();
    second->gate->notify();
    ASSERT_TRUE(orvtest::pump_until([&] {
        return buffer->get_demand_transform_cached_pixbuf() && !buffer->get_demand_transform_job() &&
               buffer->get_workers()->get_pending_job_count() == 0;
    }));
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Dimensions::for_pixbuf(buffer->get_demand_transform_cached_pixbuf()),
              Dimensions::for_rectangle(far.get_viewing_rectangle_wrt_content()))
        << "only the view still wanted";
}

TEST_F(ZoomBufferTest, APanReusesTheTransformedPixelsAndOnlyTheDemandCompletionRepaintsWhileInteractive) {
    auto photo = add_photo(pattern("pan.png", 3000, 2000));
    photo->set_color_adjustments(brighter());
    PaintCountingPage &page = show_page(photo);
    auto buffer = buffer_for(photo, &page);

    auto first = hold(BackgroundJobJobPriority::LOWEST);
    ASSERT_TRUE(orvtest::pump_until([&] { return first->started.load(); }));
    buffer->get_zoom_preview_image(zoom(photo, 0.6));
    EXPECT_TRUE(buffer->is_interactive());
    auto second = hold_after_the_read();
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return buffer->get_load_state() == ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED && second->started; }));
    orvtest::pump_pending();
    const int paints_after_fetch = page.paints;

    // The whole image takes one thread; the visible part the other.
    const ZoomState before = zoom(photo, 0.6);
    buffer->get_zoomed_image(before);
    buffer->get_zoom_preview_image(before);
    ASSERT_TRUE(buffer->is_interactive());
    first->gate->notify();
    // The freed thread takes a job; it may finish the small one and take the other
    // before the loop looks again, so "one left" is only a moment: wait for "at most one".
    ASSERT_TRUE(orvtest::pump_until([&] { return buffer->get_workers()->get_pending_job_count() <= 1; }));
    second->gate->notify();
    ASSERT_TRUE(orvtest::pump_until([&] { return static_cast<bool>(buffer->get_demand_transform_cached_pixbuf()); }));
    EXPECT_GT(page.paints, paints_after_fetch) << "the on-demand result repaints even while interactive";
    ASSERT_EQ(buffer->get_load_state(), ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED)
        << "the whole image must still be in work for the pan";

    const GdkPoint centre = before.get_viewport_center();
    const ZoomState after = ZoomState::init_pan(before, GdkPoint{centre.x + 40, centre.y + 30});
    const GdkRectangle old_view = before.get_viewing_rectangle_wrt_content();
    const GdkRectangle new_view = after.get_viewing_rectangle_wrt_content();
    const int dx = new_view.x - old_view.x, dy = new_view.y - old_view.y;
    ASSERT_GT(dx, 0);
    ASSERT_GT(dy, 0);
    Glib::RefPtr<Gdk::Pixbuf> panned = buffer->get_zoomed_image(after);
    EXPECT_FALSE(buffer->get_demand_transform_job()) << "nothing new is queued";
    Glib::RefPtr<Gdk::Pixbuf> cached = buffer->get_demand_transform_cached_pixbuf();
    auto pixel = [](const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
        const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Inside the overlap: the transformed pixels, moved by the pan.
    for (auto [x, y] :
         {std::pair{0, 0}, std::pair{50, 20}, std::pair{old_view.width - dx - 1, old_view.height - dy - 1}})
        EXPECT_EQ(pixel(panned, x, y), pixel(cached, x + dx, y + dy)) << x << "," << y;
    // Beyond it: the preview answer, not yet transformed.
    Glib::RefPtr<Gdk::Pixbuf> preview = buffer->get_zoom_preview_image(after);
    const int outside_x = panned->get_width() - 1, outside_y = panned->get_height() - 1;
    EXPECT_EQ(pixel(panned, outside_x, outside_y), pixel(preview, outside_x, outside_y));
    EXPECT_NE(pixel(panned, 0, 0), pixel(preview, 0, 0)) << "the transformed part is brighter";

    // A flush transforms the new view.
    buffer->flush_demand_cache(after);
    EXPECT_FALSE(buffer->get_demand_transform_cached_pixbuf());
    EXPECT_TRUE(buffer->get_demand_transform_job());
}

} // namespace
