/*
 * Builds and clears away the surroundings of a command test: GTK, resources, plugins, analysers
 * and slideshow first, then the main window that relies on them. TearDown goes the other way,
 * removing waiting dialog answers before it deletes the window and ends the services. In between,
 * tests turn stored catalogue rows into library photos and those into views.
 */
#include "commands/CommandTestSupport.h"
#include "support/TestPaths.h"

#include <gtkmm/window.h>

#include <cstdio>

#include "AppDirs.h"
#include "Resources.h"
#include "analysis/Analysis.h"
#include "core/ViewTypes.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/TestSupport.h"

namespace commandtest {

std::vector<ProgressDialog *> open_progress_dialogs() {
    std::vector<ProgressDialog *> found;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        // Yields the existing C++ wrapper or null without creating one, so plain GTK toplevels
        // simply fail the cast.
        Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
        if (auto *dialog = dynamic_cast<ProgressDialog *>(base))
            found.push_back(dialog);
    }
    g_list_free(toplevels);
    return found;
}

void CommandTest::SetUp() {
    ContainerTest::SetUp();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    Resources::init();
    plugins::init();
    // The library window's search bar asks the analysers for their capabilities.
    analysis::init();
    slideshow::init();
    window_ = orvtest::TestAppWindow::create();
}

std::vector<unsigned> &pending_answers() {
    static std::vector<unsigned> ids;
    return ids;
}

void CommandTest::TearDown() {
    // Ids of timers that already fired find no source and are skipped.
    for (unsigned id : pending_answers())
        if (GSource *source = g_main_context_find_source_by_id(nullptr, id))
            g_source_destroy(source);
    pending_answers().clear();
    delete window_;
    window_ = nullptr;
    ProgressDialog::set_clock(nullptr);
    slideshow::terminate();
    plugins::terminate();
    ContainerTest::TearDown();
}

std::vector<std::shared_ptr<LibraryPhoto>> CommandTest::make_photos(int n, bool with_files) {
    std::vector<PhotoRow> rows;
    for (int i = 0; i < n; i++) {
        if (with_files)
            rows.push_back(add_row(image("photo-" + std::to_string(made_++) + ".jpg", 24, 16, "jpeg",
                                         0x204080 + 0x101010 * static_cast<guint32>(i % 8))));
        else
            rows.push_back(stored(1300000000 + i));
    }
    // All rows are stored before the start, and photos are looked up only after it.
    start();
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    for (const PhotoRow &row : rows) {
        photos.push_back(photo_of(row));
        EXPECT_NE(photos.back(), nullptr);
    }
    return photos;
}

DataViewList CommandTest::views_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    DataViewList views;
    for (const auto &photo : photos)
        views.push_back(ThumbnailView::create(photo));
    return views;
}

} // namespace commandtest
