// The loader that fills a list store's thumbnail column from the views host in
// idle steps of four, and how a newer request or a cancel stops an older one.
#include <gtest/gtest.h>
#include <gtkmm/liststore.h>

#include <memory>
#include <vector>

#include "ThumbnailLoader.h"
#include "modules/ViewsHostDouble.h"
#include "support/TestSupport.h"

namespace {

// The order of the add calls fixes the column numbers: thumbnail comes second and is column 1, the
// number the tests pass as the last argument of start. Swapping the two would break every test
// that fills thumbnails.
struct Columns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> thumbnail;
    Columns() {
        add(name);
        add(thumbnail);
    }
};

const Columns &columns() {
    // Built on first use, not before main, and never freed, so no destructor runs at exit. All
    // stores share this one record, which lets thumbnail_at read any of them.
    static const Columns *made = new Columns();
    return *made;
}

Glib::RefPtr<Gtk::ListStore> store_with_rows(int rows) {
    Glib::RefPtr<Gtk::ListStore> store = Gtk::ListStore::create(columns());
    for (int i = 0; i < rows; i++)
        (*store->append())[columns().name] = std::to_string(i);
    return store;
}

// Row i's thumbnail, or null.
Glib::RefPtr<Gdk::Pixbuf> thumbnail_at(const Glib::RefPtr<Gtk::ListStore> &store, int row) {
    // A row that does not exist gives an invalid iterator and so null, the same answer as for a
    // row whose thumbnail is still unset.
    Gtk::TreeModel::iterator it = store->get_iter(std::to_string(row));
    return it ? (*it)[columns().thumbnail] : Glib::RefPtr<Gdk::Pixbuf>();
}

std::vector<int64_t> ids_from(int64_t first, int count) {
    std::vector<int64_t> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(first + i);
    return ids;
}

class ThumbnailLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        host = std::make_shared<moduletest::ViewsHostDouble>();
        loader = orvdup::ThumbnailLoader::create(host);
        ASSERT_TRUE(loader);
    }

    // Runs the main loop until the host was asked for more thumbnails (or
    // nothing is left to run); how many more it was asked for.
    size_t next_step() {
        // The iterations do not block, and the loop ends as soon as the host's list has grown, so
        // the difference is the size of one step. The limit of 1000 keeps a source that never
        // finishes from hanging the test.
        const size_t before = host->fetched.size();
        for (int i = 0; i < 1000 && host->fetched.size() == before; i++)
            if (!g_main_context_iteration(nullptr, FALSE))
                break;
        return host->fetched.size() - before;
    }

    // Runs whatever is left.
    void finish() {
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
        }
    }

    std::shared_ptr<moduletest::ViewsHostDouble> host;
    std::shared_ptr<orvdup::ThumbnailLoader> loader;
};

} // namespace

TEST_F(ThumbnailLoaderTest, ElevenIdsFillInStepsOfFourFourAndThree) {
    Glib::RefPtr<Gtk::ListStore> store = store_with_rows(11);
    std::vector<int64_t> ids = ids_from(100, 11);
    // Thumbnails of size 48 go into column 1. Nothing is fetched inside this call; the work waits
    // for the main loop, which next_step turns.
    loader->start(store, ids, 48, 1);
    // The caller's array is copied.
    ids.assign(11, 7);
    EXPECT_TRUE(host->fetched.empty()) << "start returns at once";
    EXPECT_EQ(next_step(), 4u);
    EXPECT_EQ(next_step(), 4u);
    EXPECT_EQ(next_step(), 3u);
    EXPECT_EQ(next_step(), 0u);
    for (int i = 0; i < 11; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host->fetched[i], std::make_pair(int64_t(100 + i), 48));
        Glib::RefPtr<Gdk::Pixbuf> thumbnail = thumbnail_at(store, i);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->get_width(), 48);
        // The first three bytes of the top left pixel are packed as 0xRRGGBB00, and the mask
        // clears the low byte of the expected colour to match.
        EXPECT_EQ(*thumbnail->get_pixels() << 24 | thumbnail->get_pixels()[1] << 16 | thumbnail->get_pixels()[2] << 8,
                  moduletest::ViewsHostDouble::thumbnail_colour(100 + i) & 0xffffff00u);
    }
}

// The main loop does not run between the two requests, so the older one is stopped before its
// first step. Even a start with no ids replaces it.
TEST_F(ThumbnailLoaderTest, ANewerStartOrACancelStopsTheOlderRequest) {
    struct Case {
        const char *name;
        // Ids of the second request; none means a cancel in its place.
        std::optional<int> second_ids;
        size_t fetched;
    };
    const std::vector<Case> cases = {
        {"second start", 6, 6},
        {"second start without ids", 0, 0},
        {"cancel", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Host and loader serve all the cases, so what the last case fetched has to be forgotten
        // first.
        host->fetched.clear();
        Glib::RefPtr<Gtk::ListStore> first = store_with_rows(8);
        Glib::RefPtr<Gtk::ListStore> second = store_with_rows(8);
        // The requests differ in both ids (1 to 8 against 50 and up) and size (48 against 72), so
        // a single fetch left over from the first would be noticed.
        loader->start(first, ids_from(1, 8), 48, 1);
        if (c.second_ids)
            loader->start(second, ids_from(50, *c.second_ids), 72, 1);
        else
            loader->cancel();
        finish();
        ASSERT_EQ(host->fetched.size(), c.fetched);
        for (const auto &[id, size] : host->fetched) {
            EXPECT_GE(id, 50);
            EXPECT_EQ(size, 72);
        }
        for (int i = 0; i < 8; i++) {
            EXPECT_FALSE(thumbnail_at(first, i)) << "the first request's row " << i << " stays as it was";
            // Six ids fill rows 0 to 5 of the second store and leave 6 and 7 empty; with no ids or
            // a cancel all eight stay empty.
            EXPECT_EQ(bool(thumbnail_at(second, i)), i < static_cast<int>(c.fetched));
        }
    }
}

// Nine ids meet five rows: ids 6 to 9 have no row, are still asked for and add none. Id 4 has no
// thumbnail, so row 3 keeps its placeholder.
TEST_F(ThumbnailLoaderTest, RowsThatAreMissingOrWithoutThumbnailKeepWhatTheyHad) {
    Glib::RefPtr<Gtk::ListStore> store = store_with_rows(5);
    host->without_thumbnail = {4}; // the id of row 3
    Glib::RefPtr<Gdk::Pixbuf> placeholder = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 4, 4);
    (*store->get_iter("3"))[columns().thumbnail] = placeholder;
    loader->start(store, ids_from(1, 9), 48, 1);
    finish();
    EXPECT_EQ(host->fetched.size(), 9u) << "every id is asked for";
    EXPECT_EQ(store->children().size(), 5u);
    // The comparison is by object, so only row 3 may still hold the placeholder. A null would pass
    // for the other rows, which is why row 4 is checked once more below.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(thumbnail_at(store, i) == placeholder, i == 3) << i;
    EXPECT_TRUE(thumbnail_at(store, 4));
}

// The fixture's pointer is the only other owner. Six ids take two steps, 4 and 2, so the first
// step must also keep the loader alive for the second.
TEST_F(ThumbnailLoaderTest, ALoaderDroppedWithAStepPendingLivesUntilTheStepEnded) {
    Glib::RefPtr<Gtk::ListStore> store = store_with_rows(6);
    std::weak_ptr<orvdup::ThumbnailLoader> weak = loader;
    loader->start(store, ids_from(1, 6), 48, 1);
    loader.reset();
    EXPECT_FALSE(weak.expired()) << "the scheduled step holds it";
    finish();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(host->fetched.size(), 6u);
}

TEST(ThumbnailLoader, WithoutHostOrModelNothingHappens) {
    // Has to exist before the calls below, since it is what catches their critical messages.
    orvtest::LogCapture log;
    EXPECT_FALSE(orvdup::ThumbnailLoader::create(nullptr));
    EXPECT_TRUE(log.contains("host != NULL", G_LOG_LEVEL_CRITICAL));
    auto host = std::make_shared<moduletest::ViewsHostDouble>();
    std::shared_ptr<orvdup::ThumbnailLoader> loader = orvdup::ThumbnailLoader::create(host);
    // The empty braces make a null model. The ids are valid, so the missing model alone must stop
    // the request.
    loader->start({}, {1, 2}, 48, 1);
    EXPECT_TRUE(log.contains("model", G_LOG_LEVEL_CRITICAL));
    // Fetching happens in the main loop, so the empty list proves something only after pending
    // work has had its chance to run.
    orvtest::pump_pending();
    EXPECT_TRUE(host->fetched.empty());
}
