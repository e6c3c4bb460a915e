// What the photo view suites share: a fixture with a private X server, a
// temporary catalogue and the program's resources and units; a photo double whose baseline reads can wait
// at a gate the test opens and whose preview may be a fixed image (as the
// thumbnail cache would give it, file or no file), and a test tool with an
// optional window that records what the host hands it.
#pragma once

#include "support/TestPaths.h"
#include <giomm/error.h>
#include <gtkmm/label.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "AppDirs.h"
#include "EditingTools.h"
#include "Resources.h"
#include "media/PhotoTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"
#include "threads/Semaphore.h"
#include "util/Shared.h"

namespace photoviewtest {

class DisplayPhotoTest : public phototest::PhotoTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        PhotoTest::SetUp();
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        Resources::init();
        plugins::init();
        slideshow::init();
        units_started_ = true;
    }
    void TearDown() override {
        if (units_started_) {
            slideshow::terminate();
            plugins::terminate();
        }
        PhotoTest::TearDown();
    }

private:
    bool units_started_ = false;
};

// A canvas without a drawing window that counts its repaints; the tool paints
// into the given context's surface.
class RecordingCanvas : public PhotoCanvas {
public:
    static std::shared_ptr<RecordingCanvas>
    create(Gtk::Window *container, const std::shared_ptr<Photo> &photo, const Cairo::RefPtr<Cairo::Context> &ctx,
           const Dimensions &surface_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled, const Gdk::Rectangle &position) {
        return make_shared_protected<RecordingCanvas>(container, Glib::RefPtr<Gdk::Window>(), photo, ctx, surface_dim,
                                                      scaled, position);
    }
    void repaint() override { ++repaints; }
    int repaints = 0;

protected:
    using PhotoCanvas::PhotoCanvas;
};

class GatedPhoto : public mediatest::TestPhoto {
public:
    static std::shared_ptr<GatedPhoto> create(const PhotoRow &row, bool closed) {
        auto photo = make_shared_protected<GatedPhoto>(row);
        if (!closed)
            photo->open();
        return photo;
    }
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(const Scaling &scaling) override {
        {
            std::lock_guard<std::mutex> lock(*order_mutex);
            if (order != nullptr)
                order->push_back(this);
        }
        ++reads;
        gate->wait();
        struct Finish {
            std::atomic<int> &count;
            ~Finish() { ++count; }
        } finish{finished};
        return TestPhoto::get_pixbuf(scaling);
    }
    // The fixed preview when there is one; else the rendering, without the gate.
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) override {
        if (preview)
            return preview;
        return TestPhoto::get_pixbuf(scaling);
    }
    void open() { gate->notify(); }

    std::shared_ptr<Semaphore> gate = Semaphore::create();
    std::atomic<int> reads{0};
    std::atomic<int> finished{0};
    Glib::RefPtr<Gdk::Pixbuf> preview;
    std::vector<const GatedPhoto *> *order = nullptr;
    std::shared_ptr<std::mutex> order_mutex = std::make_shared<std::mutex>();

protected:
    explicit GatedPhoto(const PhotoRow &row) : TestPhoto(row) {}
};

// A tool window with one label in it.
class TestToolWindow : public EditingToolWindow {
public:
    explicit TestToolWindow(Gtk::Window &container) : EditingToolWindow(container), label_("tool") {
        add(label_);
        label_.show();
    }
    Gtk::Label label_;
};

class TestTool : public EditingTool {
public:
    static std::shared_ptr<TestTool> create(bool with_window = false) {
        auto tool = make_shared_protected<TestTool>();
        tool->with_window = with_window;
        return tool;
    }
    void activate(const std::shared_ptr<PhotoCanvas> &new_canvas) override {
        if (with_window && new_canvas->get_container() != nullptr)
            window = std::make_unique<TestToolWindow>(*new_canvas->get_container());
        EditingTool::activate(new_canvas);
    }
    void deactivate() override {
        if (window)
            window->hide();
        window.reset();
        EditingTool::deactivate();
    }
    EditingToolWindow *get_tool_window() override { return window.get(); }
    Glib::RefPtr<Gdk::Pixbuf> get_display_pixbuf(const Scaling &, const std::shared_ptr<Photo> &,
                                                 Dimensions &max_dim) override {
        ++display_requests;
        if (fail_display)
            throw Gio::Error(Gio::Error::FAILED, "unreadable");
        max_dim = display ? Dimensions::for_pixbuf(display) : Dimensions();
        return display;
    }
    void on_left_click(int x, int y) override { clicks.push_back({x, y}); }
    void on_left_released(int x, int y) override { releases.push_back({x, y}); }
    void on_motion(int x, int y, Gdk::ModifierType) override { motions.push_back({x, y}); }
    void paint(const Cairo::RefPtr<Cairo::Context> &) override { ++paints; }

    bool with_window = false;
    bool fail_display = false;
    Glib::RefPtr<Gdk::Pixbuf> display;
    int display_requests = 0;
    int paints = 0;
    std::vector<GdkPoint> clicks, releases, motions;
    std::unique_ptr<TestToolWindow> window;

protected:
    TestTool() = default;
};

} // namespace photoviewtest
