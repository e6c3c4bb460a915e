// Dragging media out of a page: the direct-save exchange with a drop site that
// names a folder, what is exported there, and the media ids a drop inside the
// program gets. The drop site's side is played by the test on the page's window,
// and by a drop site of another process in a real drag.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "CheckerboardLayout.h"
#include "Config.h"
#include "DragAndDropHandler.h"
#include "Exporter.h"
#include "PageTestSupport.h"
#include "core/ViewCollection.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/DragAndDrop.h"

namespace {

using DragPage = pagetest::FixedSortPage;

// A drag as GDK would hand it to the source: a context whose source window is the page's.
struct FakeDrag {
    explicit FakeDrag(GdkWindow *window) : context(gdk_drag_context_new()) {
        context->source_window = GDK_WINDOW(g_object_ref(window));
    }
    ~FakeDrag() { g_object_unref(context); }

    // What the source answers for the target; empty when it set no data.
    std::string ask(DragAndDropHandler &handler, const char *target, guint info) {
        GtkSelectionData data{};
        data.selection = gdk_atom_intern_static_string("XdndSelection");
        data.target = gdk_atom_intern(target, FALSE);
        data.length = -1;
        handler.on_drag_data_get(context, &data, info);
        std::string answer;
        if (data.data && data.length >= 0)
            answer.assign(reinterpret_cast<const char *>(data.data), static_cast<size_t>(data.length));
        type = data.type ? gdk_atom_name(data.type) : nullptr;
        type_name = type ? type : "";
        g_free(type);
        g_free(data.data);
        return answer;
    }
    // The drop site's side: where it wants the file.
    void write_uri(const std::string &uri) {
        gdk_property_change(context->source_window, gdk_atom_intern_static_string("XdndDirectSave0"),
                            gdk_atom_intern_static_string("text/plain"), 8, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar *>(uri.data()), static_cast<gint>(uri.size()));
    }
    // The proposed name the source set on its window, or none.
    std::optional<std::string> proposed() {
        guchar *data = nullptr;
        gint length = 0, format = 0;
        GdkAtom actual = GDK_NONE;
        std::optional<std::string> result;
        if (gdk_property_get(context->source_window, gdk_atom_intern_static_string("XdndDirectSave0"),
                             gdk_atom_intern_static_string("text/plain"), 0, 4096, FALSE, &actual, &format, &length,
                             &data) &&
            data)
            result = std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
        g_free(data);
        return result;
    }
    void clear() { gdk_property_delete(context->source_window, gdk_atom_intern_static_string("XdndDirectSave0")); }

    GdkDragContext *context;
    gchar *type = nullptr;
    std::string type_name;
};

class DragTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(set_up_program(true));
        window_.reset(orvtest::TestAppWindow::create());

        std::vector<PhotoRow> rows = {stored(1300000000), stored(1300086400)};
        VideoRow video_row = stored_video(1300172800);
        start();
        for (const PhotoRow &row : rows)
            media_.push_back(photo_of(row));
        media_.push_back(video_of(video_row));

        page_.reset(Page::create<DragPage>());
        DataObjectList views;
        for (const auto &m : media_)
            views.push_back(page_->create_thumbnail(m));
        page_->get_view()->add_many(views);
        window_->set_current_page(page_.get());
        window_->add(*page_);
        page_->switched_to();
        window_->resize(600, 400);
        window_->show_all();
        ASSERT_TRUE(orvtest::pump_until([&] { return page_->get_checkerboard_layout().get_realized(); }));
        handler_ = page_->get_drag_handler();
        ASSERT_TRUE(handler_);
    }
    void TearDown() override {
        if (page_)
            window_->clear_current_page();
        page_.reset();
        window_.reset();
        PageTest::TearDown();
    }

    GdkWindow *source_window() { return page_->get_checkerboard_layout().get_window()->gobj(); }

    void select(size_t count) {
        ViewCollection &view = *page_->get_view();
        view.unselect_all();
        std::shared_ptr<Marker> marker = view.start_marking();
        for (size_t i = 0; i < count; ++i)
            marker->mark(view.get_view_for_source(media_[i]));
        view.select_marked(marker);
    }

    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::unique_ptr<DragPage> page_;
    DragAndDropHandler *handler_ = nullptr;
    MediaSourceList media_;
};

TEST_F(DragTest, TheDropSiteNamesAFolderAndGetsTheSelectionExported) {
    select(3);
    FakeDrag drag(source_window());
    handler_->on_drag_begin(drag.context);
    EXPECT_EQ(drag.proposed(), std::optional<std::string>("orvantello.txt"));

    const std::string folder = orvtest::make_temp_dir("drop");
    drag.write_uri(Glib::filename_to_uri(folder + "/orvantello.txt"));
    EXPECT_EQ(drag.ask(*handler_, "XdndDirectSave0", DragAndDropHandler::TARGET_TYPE_XDS), "S");
    EXPECT_EQ(drag.type_name, "XdndDirectSave0");
    // The stored media have no files: each failed write is reported, and every
    // report is answered (Continue where it asks).
    const unsigned answer_reports = g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            if (GtkWidget *dialog = orvtest::find_visible_message_dialog())
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
            return TRUE;
        },
        nullptr);
    handler_->on_drag_end(drag.context);

    // Every selected item goes to the folder at full size.
    ASSERT_TRUE(handler_->get_exporter());
    const std::shared_ptr<Exporter> exporter = handler_->get_exporter()->get_exporter();
    EXPECT_EQ(exporter->get_dir()->get_path(), folder);
    EXPECT_EQ(exporter->get_media(), media_);
    EXPECT_FALSE(handler_->get_drag_destination());

    // A second drag while that export runs sets no property and exports nothing more.
    drag.clear();
    FakeDrag second(source_window());
    handler_->on_drag_begin(second.context);
    EXPECT_FALSE(second.proposed());
    EXPECT_EQ(handler_->get_exporter()->get_exporter(), exporter);

    // Once the export has ended, the next drag may export again.
    EXPECT_TRUE(orvtest::pump_until([&] { return handler_->get_exporter() == nullptr; }));
    handler_->on_drag_begin(second.context);
    EXPECT_TRUE(second.proposed());
    g_source_remove(answer_reports);
}

// A real drag with the pointer (XTest through xdotool on this test's own display)
// from a thumbnail onto a drop site of another process: the site is offered the
// direct save, reads the proposed name, names its folder and gets "S"; the page
// then exports the selection there.
TEST_F(DragTest, ADropSiteOfAnotherProcessSavesTheSelectionDirectly) {
    // Moves the real pointer between this window and another program's: no window
    // or grab an earlier test of this process left behind may stand in the way.
    ORVTEST_RUN_ALONE();
    select(3);
    const DataSourceList selected = page_->get_view()->get_selected_sources();
    const std::string folder = orvtest::make_temp_dir("drop");
    const std::string out = orvtest::make_temp_dir("site") + "/out";
    // The site's leaks are not this test's.
    orvtest::ChildResult started = orvtest::run_command(
        "(ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " ORVANTELLO_BUILD_DIR "/tests/pages-drop-site 700 100 '" +
        folder + "'; echo \"exit $?\") >" + out + " 2>&1 </dev/null &");
    ASSERT_EQ(started.status, 0) << started.output;
    std::string output;
    auto site_said = [&](const std::string &text) {
        output = orvtest::read_file(out);
        return output.find(text) != std::string::npos;
    };
    ASSERT_TRUE(orvtest::pump_until([&] { return site_said("ready\n"); }, std::chrono::seconds(15))) << output;

    auto xdotool = [](const std::string &args) {
        orvtest::ChildResult result = orvtest::run_command("xdotool " + args);
        ASSERT_EQ(result.status, 0) << args << "\n" << result.output;
    };
    auto item = std::dynamic_pointer_cast<CheckerboardItem>(page_->get_view()->get_view_for_source(media_[0]));
    ASSERT_TRUE(item);
    int ox = 0, oy = 0;
    page_->get_checkerboard_layout().get_window()->get_origin(ox, oy);
    const int x = ox + item->allocation.x + item->allocation.width / 2;
    const int y = oy + item->allocation.y + item->allocation.height / 2;
    // Each pointer event is handled before the next: the round trip brings every
    // event the server sent before it, however busy the machine.
    auto handle_events = [] {
        gdk_display_sync(gdk_display_get_default());
        orvtest::pump_pending();
    };
    bool drag_begun = false;
    sigc::connection begun = page_->get_event_source()->signal_drag_begin().connect(
        [&](const Glib::RefPtr<Gdk::DragContext> &) { drag_begun = true; });
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    handle_events();
    xdotool("mousedown 1");
    handle_events();
    // Past the drag threshold; the moves over the site come once the drag holds
    // the pointer, or they would reach the page instead.
    for (int i = 0; i < 4; i++) {
        xdotool("mousemove_relative --sync 10 10");
        handle_events();
    }
    ASSERT_TRUE(orvtest::pump_until([&] { return drag_begun; }));
    begun.disconnect();
    for (int step = 1; step <= 8; step++) {
        xdotool("mousemove --sync " + std::to_string(x + (800 - x) * step / 8) + " " +
                std::to_string(y + (200 - y) * step / 8));
        handle_events();
    }
    ASSERT_TRUE(orvtest::pump_until([&] { return site_said("offered"); }, std::chrono::seconds(30))) << output;
    xdotool("mousemove --sync 800 201");
    handle_events();
    // The stored media have no files: each failed write is reported, and every
    // report is answered (Continue where it asks).
    const unsigned answer_reports = g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            if (GtkWidget *dialog = orvtest::find_visible_message_dialog())
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
            return TRUE;
        },
        nullptr);
    xdotool("mouseup 1");

    // Caught while it runs: the export may end soon after it starts.
    std::shared_ptr<Exporter> exporter;
    EXPECT_TRUE(orvtest::pump_until(
        [&] {
            if (handler_->get_exporter() && !exporter)
                exporter = handler_->get_exporter()->get_exporter();
            return site_said("exit ") && exporter;
        },
        std::chrono::seconds(20)))
        << output;
    // GTK 2 lists every target of a drag to any site (the media-id target's
    // same-application flag is for sites of this program to honour), so the
    // direct save is looked for among them.
    const size_t offered = output.find("offered ");
    ASSERT_NE(offered, std::string::npos) << output;
    const std::string targets = output.substr(offered, output.find('\n', offered) - offered) + " ";
    EXPECT_NE(targets.find(" XdndDirectSave0 "), std::string::npos) << output;
    EXPECT_NE(output.find("proposed orvantello.txt\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answer S\nexit 0\n"), std::string::npos) << output;
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->get_dir()->get_path(), folder);
    MediaSourceList expected;
    for (const auto &source : selected)
        expected.push_back(std::dynamic_pointer_cast<MediaSource>(source));
    EXPECT_EQ(exporter->get_media(), expected);
    EXPECT_TRUE(orvtest::pump_until([&] { return handler_->get_exporter() == nullptr; }));
    g_source_remove(answer_reports);
}

TEST_F(DragTest, WithoutAUriTheAnswerIsAnErrorAndNothingIsExported) {
    select(2);
    FakeDrag drag(source_window());
    handler_->on_drag_begin(drag.context);
    drag.clear();
    EXPECT_EQ(drag.ask(*handler_, "XdndDirectSave0", DragAndDropHandler::TARGET_TYPE_XDS), "E");
    handler_->on_drag_end(drag.context);
    EXPECT_FALSE(handler_->get_exporter());
}

// The dialog runs in a child: the fonts GTK loads for it stay in caches that have
// no names to suppress.
TEST_F(DragTest, ANonLocalFolderIsRefused) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    select(1);
    orvtest::ChildResult child = orvtest::run_in_child([this] {
        FakeDrag drag(source_window());
        handler_->on_drag_begin(drag.context);
        drag.write_uri("sftp://example.invalid/pictures/orvantello.txt");
        if (drag.ask(*handler_, "XdndDirectSave0", DragAndDropHandler::TARGET_TYPE_XDS) != "S")
            return 1;
        orvtest::SeenDialog seen;
        int answered = 0;
        orvtest::answer_next_dialog(GTK_RESPONSE_OK, &seen, &answered);
        handler_->on_drag_end(drag.context);
        if (answered != 1 || seen.text.find("Photos cannot be exported to this directory.") == std::string::npos) {
            fprintf(stderr, "dialog: %d \"%s\"\n", answered, seen.text.c_str());
            return 2;
        }
        return handler_->get_exporter() ? 3 : 0;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

TEST_F(DragTest, InsideTheProgramTheDropGetsTheMediaIds) {
    select(3);
    FakeDrag drag(source_window());
    handler_->on_drag_begin(drag.context);
    const std::string bytes =
        drag.ask(*handler_, "orvantello/media-id-atom", DragAndDropHandler::TARGET_TYPE_MEDIA_LIST);
    EXPECT_EQ(drag.type_name, "SourceIDAtom");
    std::optional<MediaSourceList> back =
        unserialize_media_sources(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, media_);
    handler_->on_drag_end(drag.context);
    EXPECT_FALSE(handler_->get_exporter());
}

TEST_F(DragTest, NothingSelectedAnswersNothing) {
    FakeDrag drag(source_window());
    drag.clear();
    handler_->on_drag_begin(drag.context);
    EXPECT_FALSE(drag.proposed());
    drag.write_uri(Glib::filename_to_uri(orvtest::make_temp_dir("drop") + "/orvantello.txt"));
    EXPECT_EQ(drag.ask(*handler_, "XdndDirectSave0", DragAndDropHandler::TARGET_TYPE_XDS), "");
    handler_->on_drag_end(drag.context);
    EXPECT_FALSE(handler_->get_exporter());
}

} // namespace
