// What the page suites share: the program's resources, units and main window
// around a catalogue of library photos and videos, and a collection page whose
// sort is fixed (oldest first).
#pragma once

#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "AppDirs.h"
#include "CollectionPage.h"
#include "Resources.h"
#include "ThumbnailCache.h"
#include "analysis/Analysis.h"
#include "media/ContainerTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/TestSupport.h"

namespace pagetest {

class FixedSortPage : public CollectionPage {
public:
    explicit FixedSortPage(const std::string &name = "test page") : CollectionPage(name) {}
    void get_config_photos_sort(bool &sort_order, int &sort_by) override {
        sort_order = true;
        sort_by = 2;
    }
    void set_config_photos_sort(bool, int) override {}
};

class PageTest : public containertest::ContainerTest {
protected:
    // With a private display, keys and the pointer state never meet those of other tests.
    // Without start_thumbnail_cache the thumbnail cache (and its fetch threads) starts
    // at its first use, as suites that fork the code under test into a child need.
    void set_up_program(bool private_display, bool start_thumbnail_cache = true) {
        if (private_display) {
            ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        }
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        program_dir_ = orvtest::make_temp_dir("program");
        for (const char *folder : {"icons", "ui"})
            ASSERT_EQ(symlink((std::string(ORVANTELLO_BUILD_DIR "/") + folder).c_str(),
                              (program_dir_ + "/" + folder).c_str()),
                      0);
        AppDirs::init((program_dir_ + "/prog").c_str());
        Resources::init();
        plugins::init();
        analysis::init();
        slideshow::init();
        if (start_thumbnail_cache)
            ThumbnailCache::init();
        units_started_ = true;
    }
    void TearDown() override {
        if (units_started_) {
            slideshow::terminate();
            plugins::terminate();
        }
        ContainerTest::TearDown();
    }

    std::string program_dir_;
    bool units_started_ = false;
};

} // namespace pagetest
