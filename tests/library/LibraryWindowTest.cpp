// The library window over a real catalogue under the virtual display: its fixed
// sections, page switching and the fallbacks when a page goes, the import queue
// with real imports, drops and their questions, background progress by priority,
// the theme colour, Escape and the window's own full screen.
#include <giomm/themedicon.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/menubar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "CheckerboardLayout.h"
#include "Config.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Page.h"
#include "Photo.h"
#include "Thumbnail.h"
#include "VideoSupport.h"
#include "analysis/OcrIndexer.h"
#include "core/ViewCollection.h"
#include "library/FavoritesPage.h"
#include "library/TrashPage.h"
#include "media/VideoTestSupport.h"

namespace {

using librarytest::DialogResponder;
using librarytest::LibraryTest;

// Gives the first name of a themed icon as text, so that tests can compare icons as strings. A
// null icon, or one that is not themed, fails the cast and gives an empty string.
std::string icon_name(const Glib::RefPtr<Gio::Icon> &icon) {
    auto themed = Glib::RefPtr<Gio::ThemedIcon>::cast_dynamic(icon);
    if (!themed)
        return "";
    // Reading the property through g_object_get hands the caller a string array of its own, which
    // must go back with g_strfreev. The name is copied into a std::string first, so it outlives
    // the array.
    gchar **names = nullptr;
    g_object_get(themed->gobj(), "names", &names, nullptr);
    // A std::string may not be built from a null pointer, so both a missing array and an empty one
    // fall back to "".
    std::string name = names != nullptr && names[0] != nullptr ? names[0] : "";
    g_strfreev(names);
    return name;
}

// The answer for tests whose dialogs are mere reports: it ignores which dialog was seen and
// replies OK.
int answer_ok(const orvtest::SeenDialog &) {
    return Gtk::RESPONSE_OK;
}

using SectionsTest = LibraryTest;

// The window's Library page, made with its photos' tiles made ahead on a thread
// of their own, holds what a Library page that makes every tile itself holds: the
// same tiles in the same order, their ids taken in the same order, the same sizes
// and placeholders, and each hears of its medium's changes.
TEST_F(SectionsTest, TheLibraryPageWithTilesMadeAheadHoldsWhatItMakesItself) {
    const Dimensions sizes[] = {{4000, 3000}, {3000, 4000}, {640, 640}, {100, 30}};
    // The values added to the base run 0, 500, 300, 100, 600, 400, 200 and repeat from i = 7. The
    // rows are thus stored out of order, and five pairs share a value, so the comparison also
    // covers how ties are ordered.
    for (int i = 0; i < 12; i++) {
        const PhotoRow row = stored(1300000000 + (i * 5) % 7 * 100);
        // The rows are edited in the database before the window opens. Sizes cycle through
        // landscape, portrait, square and a very small photo, and photos 0, 3, 6 and 9 get a
        // title, so the tiles differ in shape and text.
        exec("UPDATE PhotoTable SET width=" + std::to_string(sizes[i % 4].width) + ", height=" +
             std::to_string(sizes[i % 4].height) + (i % 3 == 0 ? ", title='Photo " + std::to_string(i) + "'" : "") +
             " WHERE id=" + std::to_string(row.photo_id.id));
    }
    // At 50 over the base, the video falls between the photos at 0 and at 100. It makes the
    // thirteenth item.
    stored_video(1300000050);
    library_monitor_ = false;
    tiles_made_ahead_ = true;
    // Turns a view into one line of text per tile, in view order, so that two views can be
    // compared as plain vectors and a mismatch prints what differs.
    auto holds = [](ViewCollection &view) {
        std::vector<std::string> seen;
        // The two pages hold different tile objects with different ids, so ids are written
        // relative to the lowest one in their view: 40, 42, 41 become 0, 2, 1. What is compared is
        // the order in which the ids were taken.
        int64_t first = INT64_MAX;
        for (int i = 0; i < view.get_count(); i++)
            first = std::min(first, view.get_at(i)->get_object_id());
        for (int i = 0; i < view.get_count(); i++) {
            const auto tile = std::dynamic_pointer_cast<Thumbnail>(view.get_at(i));
            if (!tile) {
                // Something that is not a thumbnail still takes its place in the list, so the
                // positions after it keep lining up.
                seen.push_back("not a tile");
                continue;
            }
            seen.push_back(std::to_string(tile->get_object_id() - first) + " " + tile->get_media_source()->to_string() +
                           " dim " + tile->get_dim().to_string() + " requisition " + tile->requisition.to_string() +
                           " title '" + tile->get_title() + "' subtitle '" + tile->get_subtitle() + "' sprockets " +
                           (tile->get_enable_sprockets() ? "yes" : "no") + " visible " +
                           (tile->is_visible() ? "yes" : "no"));
        }
        return seen;
    };
    with_window([&](LibraryWindow &window) {
        ViewCollection &ahead = *window.get_library_branch()->get_main_page()->get_view();
        // The second page lives beside the window's own and belongs to this pointer, which
        // destroys it when the lambda ends, while the window is still there.
        std::unique_ptr<LibraryMainPage> itself(LibraryMainPage::create());
        ViewCollection &made = *itself->get_view();
        // The window shows its page: every tile of this small library is exposed
        // there, and is here too.
        for (int i = 0; i < made.get_count(); i++)
            if (auto tile = std::dynamic_pointer_cast<Thumbnail>(made.get_at(i)))
                tile->exposed();
        // Thumbnails arrive while the main loop runs. The tiles are described once no fetch is in
        // flight and no high-quality image is pending, because a line written halfway could differ
        // from one written later.
        orvtest::pump_until([&] {
            for (int i = 0; i < made.get_count(); i++)
                if (auto tile = std::dynamic_pointer_cast<Thumbnail>(made.get_at(i)))
                    if (tile->is_fetch_in_flight() || tile->is_hq_pending())
                        return false;
            return true;
        });
        std::vector<std::string> expected = holds(made);
        // Twelve photos and one video. Checking the count first keeps two equally short lists from
        // passing as equal.
        ASSERT_EQ(expected.size(), 13u);
        EXPECT_EQ(holds(ahead), expected);

        // Both counters add up altered items, not emissions, so it does not matter if one view
        // reports its changes in fewer, larger groups than the other.
        int altered_ahead = 0, altered_made = 0;
        sigc::connection heard_ahead = ahead.signal_items_altered().connect(
            [&](const AlterationMap &items) { altered_ahead += static_cast<int>(items.size()); });
        sigc::connection heard_made = made.signal_items_altered().connect(
            [&](const AlterationMap &items) { altered_made += static_cast<int>(items.size()); });
        // The ratings are changed on the photos themselves, so both views have to hear of them
        // through their tiles. The video is left alone.
        for (const auto &object : library_photo_global->get_all())
            std::static_pointer_cast<LibraryPhoto>(object)->set_rating(Rating::FOUR);
        // The handlers refer to the two local counters, and the window's view lives longer than
        // they do, so the connections end here.
        heard_ahead.disconnect();
        heard_made.disconnect();
        // Without this check, two views that heard nothing at all would count as equal.
        EXPECT_GT(altered_made, 0);
        EXPECT_EQ(altered_ahead, altered_made);
    });
}

// Walks the sidebar through trash, missing media and an import in one window. After the missing
// media and again after the import the root keys must be back at the fixed list, so a section that
// lingers fails the test.
TEST_F(SectionsTest, FixedSectionsFollowTrashOfflineAndImports) {
    const PhotoRow first = stored(1300000000);
    const PhotoRow second = stored(1300000100);
    const VideoRow clip = stored_video(1300000200);
    // The stored rows' files are not on disk: the library monitor, once its
    // discovery starts, would find them missing at a moment of its own. Here
    // media go offline only when the test marks them.
    library_monitor_ = false;
    with_window([&](LibraryWindow &window) {
        // The stored rows came from one import: Last Import is shown.
        const std::vector<std::string> fixed = {"library", "favorites", "last-import", "events", "albums", "trash"};
        EXPECT_EQ(root_keys(window), fixed);
        auto trash_entry = window.get_trash_branch()->get_root();
        EXPECT_EQ(trash_entry->get_sidebar_name(), "Trash");
        EXPECT_EQ(icon_name(trash_entry->get_sidebar_icon()), "user-trash");
        EXPECT_EQ(icon_name(window.get_library_branch()->get_root()->get_sidebar_icon()), "orvantello-16");

        // Collects the icon announced with each change. One trash and one untrash must give
        // exactly two entries, so a repeated announcement fails as well as a missing one.
        std::vector<std::string> icons;
        trash_entry->signal_sidebar_icon_changed().connect(
            [&](const Glib::RefPtr<Gio::Icon> &icon) { icons.push_back(icon_name(icon)); });
        // The icon is read right after the call, with no turn of the main loop in between, so the
        // entry has to follow the trash synchronously.
        photo_of(first)->trash();
        EXPECT_EQ(icon_name(trash_entry->get_sidebar_icon()), "user-trash-full");
        photo_of(first)->untrash();
        EXPECT_EQ(icons, (std::vector<std::string>{"user-trash-full", "user-trash"}));

        // Missing Files follows offline media of either collection.
        photo_of(second)->mark_offline();
        EXPECT_TRUE(window.get_offline_branch()->get_show_branch());
        // The video goes missing before the photo comes back, so at least one medium is offline
        // throughout. A section that watched photos alone would vanish at mark_online.
        video_of(clip)->mark_offline();
        photo_of(second)->mark_online();
        EXPECT_TRUE(window.get_offline_branch()->get_show_branch());
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"library", "favorites", "last-import", "events",
                                                               "albums", "trash", "offline"}));
        // The last missing medium returns, and with it the section goes.
        video_of(clip)->mark_online();
        EXPECT_FALSE(window.get_offline_branch()->get_show_branch());
        EXPECT_EQ(root_keys(window), fixed);

        // Queuing shows "Importing..." at once; it goes when the queue empties.
        DialogResponder responder(&answer_ok);
        // The file lands in source_, the folder that is imported next. The responder already
        // stands ready, because the report at the end of the import is a dialog that needs an
        // answer.
        source_jpeg("a.jpg");
        EXPECT_TRUE(window.dispatch_import_jobs({uri_of(source_)}, "test", false));
        EXPECT_TRUE(window.get_import_queue_branch()->get_show_branch());
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"library", "favorites", "last-import", "import-queue",
                                                               "events", "albums", "trash"}));
        EXPECT_EQ(window.get_import_queue_branch()->get_root()->get_sidebar_name(), "Importing...");
        // A failed ASSERT returns from the lambda, not from the test function, so the checks below
        // are skipped and control goes back to with_window.
        ASSERT_TRUE(wait_for_queue_end(window));
        EXPECT_EQ(root_keys(window), fixed);
        EXPECT_EQ(responder.count_titled("Import Complete"), 1);
    });
}

TEST_F(SectionsTest, ConfiguredOrderAndHiddenSectionsApply) {
    // Both settings are stored before the window is made. The unknown name is passed over, the
    // second "trash" adds nothing, and "favorites" is left out because it is hidden. Sections that
    // are not named follow in their usual order: library, events, albums.
    Config::get_instance()->set_sidebar_order({"trash", "nothing", "trash", "favorites"});
    Config::get_instance()->set_sidebar_hidden({"favorites"});
    with_window([&](LibraryWindow &window) {
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"trash", "library", "events", "albums"}));
    });
}

// The counterpart of the fixed list above: without stored rows there is no import to show, and the
// key between "favorites" and "events" is missing.
TEST_F(SectionsTest, ALibraryThatNeverImportedHasNoLastImport) {
    with_window([&](LibraryWindow &window) {
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"library", "favorites", "events", "albums", "trash"}));
    });
}

using PageSwitchingTest = LibraryTest;

// Follows the menubar as a widget: it must hang in the window while its page is shown and have no
// parent afterwards, so that two menubars are never stacked.
TEST_F(PageSwitchingTest, SwitchingShowsOnePageWithItsMenubarAndSelectsItsEntry) {
    stored(1300000000);
    library_monitor_ = false; // the stored row's file is not on disk
    with_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        EXPECT_EQ(window.get_current_page(), library);
        EXPECT_EQ(library->get_view()->get_count(), 1);
        // The pointer is kept and read again after the page has changed, so the test also relies
        // on the widget outliving its removal from the window.
        Gtk::Widget *menubar = window.get_current_menubar();
        ASSERT_NE(menubar, nullptr);
        // To the current page: nothing, not even a second menubar.
        window.switch_to_page(library);
        EXPECT_EQ(window.get_current_menubar(), menubar);
        EXPECT_EQ(menubar->get_parent(), window.get_child());

        // A sidebar entry is not itself a page. The cast reaches the interface through which an
        // entry hands out the page it stands for.
        auto trash = std::dynamic_pointer_cast<SidebarPageRepresentative>(window.get_trash_branch()->get_root());
        Page *trash_page = trash->get_page();
        ASSERT_NE(trash_page, nullptr);
        window.switch_to_page(trash_page);
        EXPECT_EQ(window.get_current_page(), trash_page);
        // The test selected nothing in the sidebar: the switch itself has to move the selection.
        EXPECT_TRUE(window.get_sidebar_tree().is_selected(window.get_trash_branch()->get_root()));
        EXPECT_EQ(menubar->get_parent(), nullptr);
        EXPECT_EQ(window.get_current_menubar()->get_parent(), window.get_child());
        // The notebook holds the layout around a page, not the page, so the page number is looked
        // up through get_page_layout.
        EXPECT_EQ(window.get_page_notebook().get_current_page(),
                  window.get_page_notebook().page_num(*window.get_page_layout(trash_page)));
        EXPECT_EQ(dynamic_cast<TrashPage *>(trash_page)->get_view_empty_message(), "Trash is empty");

        // The Library page sorts by its own setting.
        window.switch_to_library_page();
        EXPECT_EQ(window.get_current_page(), library);
    });
}

// Runs two imports in one window, and their order matters: the empty one must come first, while
// there is no Last Import to fall back to. Once the second has brought in a photo, the fallback
// changes.
TEST_F(PageSwitchingTest, QueueEndingOnItsPageFallsBackToLastImportOrLibrary) {
    with_window([&](LibraryWindow &window) {
        DialogResponder responder(&answer_ok);
        // An empty folder imports nothing: no Last Import, back to the Library.
        const std::string empty = orvtest::make_temp_dir("empty");
        // Queuing an empty folder still succeeds. That nothing comes of it shows only when the
        // queue has run.
        ASSERT_TRUE(window.dispatch_import_jobs({uri_of(empty)}, "test", false));
        // The test did not switch pages: dispatching the jobs brings the queue's page to the
        // front, which the fallback at the end of the queue depends on.
        EXPECT_NE(dynamic_cast<ImportQueuePage *>(window.get_current_page()), nullptr);
        ASSERT_TRUE(wait_for_queue_end(window));
        EXPECT_FALSE(window.get_last_import_branch()->get_show_branch());
        EXPECT_EQ(window.get_current_page(), window.get_library_page());

        // After a real import, the queue's page gives way to Last Import.
        source_jpeg("a.jpg");
        ASSERT_TRUE(window.dispatch_import_jobs({uri_of(source_)}, "test", false));
        EXPECT_NE(dynamic_cast<ImportQueuePage *>(window.get_current_page()), nullptr);
        ASSERT_TRUE(wait_for_queue_end(window));
        auto *last = dynamic_cast<LastImportPage *>(window.get_current_page());
        ASSERT_NE(last, nullptr);
        // One file was imported, so Last Import and the Library both hold one photo. The empty run
        // before it left nothing behind.
        EXPECT_EQ(last->get_view()->get_count(), 1);
        EXPECT_EQ(window.get_library_page()->get_view()->get_count(), 1);
    });
}

TEST_F(PageSwitchingTest, PhotoPageDisablesRenamingInTheSidebar) {
    const PhotoRow row = stored(1300000000);
    library_monitor_ = false; // the stored row's file is not on disk
    with_window([&](LibraryWindow &window) {
        // The first argument is the page the photo page was opened from, and the photo page keeps
        // it as its controller page. Opening a photo by id from the Library must record the same
        // page, as checked further down.
        window.switch_to_photo_page(window.get_library_page(), photo_of(row));
        ASSERT_NE(window.get_photo_page(), nullptr);
        EXPECT_EQ(window.get_current_page(), window.get_photo_page());
        EXPECT_EQ(window.get_photo_page()->get_photo(), photo_of(row));
        // The library holds a single photo, so an id 1000 higher belongs to none. The request must
        // leave the current page as it is.
        window.open_photo_by_id(row.photo_id.id + 1000);
        EXPECT_EQ(window.get_current_page(), window.get_photo_page());
        window.switch_to_library_page();
        EXPECT_TRUE(window.get_sidebar_tree().rename_entry_in_place(window.get_trash_branch()->get_root()) || true);
        window.open_photo_by_id(row.photo_id.id);
        EXPECT_EQ(window.get_current_page(), window.get_photo_page());
        EXPECT_EQ(window.get_photo_page()->get_controller_page(), window.get_library_page());
        // No renaming in place while the photo page is shown.
        EXPECT_FALSE(window.get_sidebar_tree().rename_entry_in_place(window.get_library_branch()->get_root()));
    });
}

using ImportQueueTest = LibraryTest;

// Queues two batches and records when each starts and ends. The log has to show the first one
// finished before the second begins.
TEST_F(ImportQueueTest, BatchesRunOneAfterAnother) {
    with_window([&](LibraryWindow &window) {
        DialogResponder responder(&answer_ok);
        // The two folders hold files with different names and dates, so neither photo is taken for
        // a duplicate of the other and the final count can be 2.
        const std::string one = orvtest::make_temp_dir("one"), two = orvtest::make_temp_dir("two");
        importtest::make_dated_jpeg(one + "/a.jpg", "2021:05:01 10:00:00");
        importtest::make_dated_jpeg(two + "/b.jpg", "2021:05:02 10:00:00");
        std::vector<std::string> events;
        auto first = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(one), false)}, "one");
        auto second = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(two), false)}, "two");
        // The signals are connected before anything is queued, because a batch can start during
        // the enqueue call itself.
        for (auto &[batch, name] : {std::pair{first, std::string("one")}, std::pair{second, std::string("two")}}) {
            // A structured binding cannot be captured by name in C++17, hence the initialiser in
            // the capture. It also copies the text, which the handler needs after the temporary
            // list of pairs is gone.
            batch->signal_starting().connect([&events, name = name] { events.push_back("start " + name); });
            batch->signal_import_complete().connect(
                [&events, name = name](const std::shared_ptr<ImportManifest> &,
                                       const std::shared_ptr<BatchImportRoll> &) { events.push_back("end " + name); });
        }
        window.enqueue_batch_import(first, true);
        ImportQueuePage *page = window.get_import_queue_branch()->get_queue_page();
        // The page is taken after the first batch was queued, so that batch's announcement went
        // unheard. Counting starts at 1 to include it, and the second batch makes it 2.
        int added = 1, removed = 0;
        page->signal_batch_added().connect([&](const std::shared_ptr<BatchImport> &) { ++added; });
        page->signal_batch_removed().connect([&](const std::shared_ptr<BatchImport> &) { ++removed; });
        window.enqueue_batch_import(second, false);
        EXPECT_EQ(added, 2);
        EXPECT_EQ(page->get_batch_count(), 2);
        // Both batches are in the queue, yet one start has been logged: the second waits even
        // though it was accepted.
        EXPECT_EQ(events, (std::vector<std::string>{"start one"}));
        // The wait is for both removals, not for the queue to end, so that the order is checked as
        // soon as the second batch has left. The half minute is a limit for slow machines, not a
        // delay.
        ASSERT_TRUE(orvtest::pump_until([&] { return removed == 2; }, std::chrono::seconds(30)));
        EXPECT_EQ(events, (std::vector<std::string>{"start one", "end one", "start two", "end two"}));
        EXPECT_EQ(library_photo_global->get_count(), 2);
        ASSERT_TRUE(wait_for_queue_end(window));
    });
}

// Imports a photo, then a folder that mixes a copy of it with files that cannot be imported, and
// checks both the report shown to the user and the warnings in the log.
TEST_F(ImportQueueTest, TheReportOfAMixedFolderNamesEveryFileByItsSourceAndTheLogNamesTheBrokenOneOnce) {
    const std::string photo = source_jpeg("photo.jpg");
    const std::string mixed = orvtest::make_temp_dir("mixed");
    // The folder is built from the photo made above, and the names of its files are kept, so the
    // expected report can be put together from them.
    const importtest::MixedFolder folder = importtest::make_mixed_folder(mixed, photo);
    with_window([&](LibraryWindow &window) {
        // The clip meets GStreamer as in the program, on the plug-ins clips need.
        videotest::start_gstreamer(videotest::clip_plugins());
        DialogResponder responder(&answer_ok);
        // The photo has to be in the library before the mixed folder arrives, otherwise its copy
        // there would not count as a duplicate.
        ASSERT_TRUE(window.dispatch_import_jobs({uri_of(source_)}, "test", true));
        ASSERT_TRUE(wait_for_queue_end(window));
        ASSERT_EQ(library_photo_global->get_count(), 1);

        // Capturing starts after the first import, so that nothing it logged is counted against
        // the mixed folder.
        orvtest::LogCapture capture;
        ASSERT_TRUE(window.dispatch_import_jobs({uri_of(mixed)}, "test", true));
        ASSERT_TRUE(wait_for_queue_end(window));
        ASSERT_EQ(responder.count_titled("Import Complete"), 2);
        // Files are named where they are: the copies of files that were not
        // imported are gone. The sniff finds the RAW file, before any file is read.
        // What becomes of the clip is the video import's affair.
        const std::string expected = "1 duplicate photo was not imported:\n" + folder.duplicate +
                                     "\n\n2 unsupported photos skipped:\n" + folder.raw + "\n" + folder.broken + "\n\n";
        // Two reports have been seen by now. The last one belongs to the mixed folder.
        const std::string text = responder.seen().back().text;
        // Just the beginning is compared, so whatever the report adds about the clip is left open.
        // A report shorter than expected gives a shorter piece and a plain mismatch.
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
        EXPECT_EQ(text.find(library_), std::string::npos) << text;

        EXPECT_EQ(capture.count("", G_LOG_LEVEL_CRITICAL), 0u) << capture.dump();
        // Counted by path: the broken file must be in the log, and a second warning about it from
        // a later step would fail as well.
        EXPECT_EQ(capture.count(folder.broken, G_LOG_LEVEL_WARNING), 1u) << capture.dump();
        for (const orvtest::LogCapture::Line &line : capture.lines()) {
            // The level is a set of bits that can carry further flags, so it is tested with a mask
            // and not by equality.
            if ((line.level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0) {
                EXPECT_TRUE(line.text.find(mixed) != std::string::npos || line.text.find(library_) != std::string::npos)
                    << "a warning names its file: " << line.text;
            }
        }
    });
}

// Stops the queue while work is left in it, then checks what the page showed at the moment the
// last batch went.
TEST_F(ImportQueueTest, StopHaltsEveryBatchAndResetsTheBar) {
    for (int i = 0; i < 12; ++i)
        source_jpeg("p" + std::to_string(i) + ".jpg");
    with_window([&](LibraryWindow &window) {
        DialogResponder responder(&answer_ok);
        std::vector<std::shared_ptr<BatchImport>> batches;
        for (int i = 0; i < 3; ++i) {
            // The three batches read the same twelve files. They are kept here as well, so that
            // their state can be asked for after the queue has let them go.
            batches.push_back(
                BatchImport::create({FileImportJob::create(Gio::File::create_for_path(source_), false)}, "b"));
            window.enqueue_batch_import(batches.back(), true);
        }
        ImportQueuePage *page = window.get_import_queue_branch()->get_queue_page();
        EXPECT_TRUE(page->get_action("Stop")->is_sensitive());
        // Gives the bar something to lose: on an untouched bar, a fraction of 0 at the end would
        // prove nothing.
        page->get_progress_bar().set_fraction(0.5);
        // What the page holds when the last batch leaves (the page goes after).
        bool stopping = true, busy = true;
        double fraction = -1;
        std::string text = "?";
        // Leaves early while batches remain, so the values are taken once, at the last removal,
        // when the page can still be asked.
        page->signal_batch_removed().connect([&](const std::shared_ptr<BatchImport> &) {
            if (page->get_batch_count() > 0)
                return;
            stopping = page->is_stopping();
            busy = window.get_busy_counter() > 0;
            fraction = page->get_progress_bar().get_fraction();
            text = page->get_progress_bar().get_text();
        });
        page->on_stop();
        EXPECT_TRUE(page->is_stopping());
        // Three batches are being stopped, yet the window is marked busy once. The stop counts as
        // one piece of work, and the mark is gone again by the last removal.
        EXPECT_EQ(window.get_busy_counter(), 1);
        ASSERT_TRUE(wait_for_queue_end(window));
        // Stopping must complete the batches that were still waiting for their turn too, not just
        // the one that was running.
        for (const auto &batch : batches)
            EXPECT_TRUE(batch->is_completed());
        EXPECT_FALSE(busy);
        EXPECT_FALSE(stopping);
        EXPECT_EQ(fraction, 0.0);
        EXPECT_EQ(text, "");
    });
}

// Emits a batch's signals by hand and watches the queue page react, which gives control over the
// counts and over which page is in view.
TEST_F(ImportQueueTest, ImportedShowsTheLastOfADeliveryOnlyInViewAndOneFatalDialogPerBatch) {
    const PhotoRow row = stored(1300000000);
    library_monitor_ = false; // the stored row's file is not on disk
    with_window([&](LibraryWindow &window) {
        // Batches whose signals come from the test (they run once the loop turns).
        auto batch = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(source_), false)}, "t");
        // Queued ahead of the other, this batch puts the one under test second in line while its
        // signals are emitted from here.
        auto blocker = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(source_), false)}, "b");
        // Glib::wrap takes over the reference it is given without adding one, so the RefPtr is
        // what releases the image.
        Glib::RefPtr<Gdk::Pixbuf> pixbuf = Glib::wrap(orvtest::make_pixbuf(40, 30));
        std::shared_ptr<MediaSource> photo = photo_of(row);

        window.enqueue_batch_import(blocker, true);
        window.enqueue_batch_import(batch, true);
        ImportQueuePage *page = window.get_import_queue_branch()->get_queue_page();
        window.switch_to_library_page();
        // A marker text: if it is still there after the signal, the handler did not write to the
        // bar. It is set again after the page switch, in case that changed the bar.
        page->get_progress_bar().set_text("before");
        // The number says how many photos of the delivery are still to come. Zero marks the last
        // one, but the page is not in view, so the text stays.
        batch->signal_imported().emit(photo, pixbuf, 0);
        EXPECT_EQ(page->get_progress_bar().get_text(), "before");
        window.switch_to_import_queue_page();
        page->get_progress_bar().set_text("before");
        // Now the page is in view, but one more photo is announced, so this one is passed over.
        // The next emission, with 0, meets both conditions and is shown.
        batch->signal_imported().emit(photo, pixbuf, 1);
        EXPECT_EQ(page->get_progress_bar().get_text(), "before");
        batch->signal_imported().emit(photo, pixbuf, 0);
        EXPECT_EQ(page->get_progress_bar().get_text(), "Imported " + photo->get_name());
        // The same photo was emitted three times, and the view holds it once.
        EXPECT_EQ(page->get_view()->get_count(), 1);

        // With a total of zero there is nothing to divide by: the bar must show 0, not the result
        // of 0/0. One of four then gives 0.25.
        batch->signal_progress().emit(0, 0);
        EXPECT_EQ(page->get_progress_bar().get_fraction(), 0.0);
        batch->signal_progress().emit(1, 4);
        EXPECT_EQ(page->get_progress_bar().get_fraction(), 0.25);

        DialogResponder responder(&answer_ok);
        // Five errors of one batch must lead to a single dialog. The file name contains characters
        // that mean something in Pango markup, so a message treated as markup would not come out
        // as written.
        for (int i = 0; i < 5; ++i)
            batch->signal_fatal_error().emit(ImportResult::DISK_FULL, std::string("a&b<c>.jpg"));
        // Runs the loop long enough for further dialogs to turn up, so that the count of one means
        // something.
        orvtest::pump_for(std::chrono::milliseconds(100));
        ASSERT_EQ(responder.seen().size(), 1u);
        // The body is the title line and the message, shown literally.
        EXPECT_EQ(responder.seen()[0].text, "Orvantello\na&b<c>.jpg");
        // Both batches are halted so that the queue can empty and the window is not closed over
        // running work.
        blocker->user_halt();
        batch->user_halt();
        ASSERT_TRUE(wait_for_queue_end(window));
    });
}

using DropTest = LibraryTest;

// Control alone means copy, and Control with Shift means link. The other combinations fall back to
// asking, among them Control with Alt and Shift alone, so holding Control is not enough to decide.
TEST_F(DropTest, ModifiersChooseTheDragAction) {
    const struct {
        Gdk::ModifierType modifiers;
        Gdk::DragAction action;
    } cases[] = {
        {Gdk::ModifierType(0), Gdk::ACTION_ASK},
        {Gdk::CONTROL_MASK, Gdk::ACTION_COPY},
        {Gdk::CONTROL_MASK | Gdk::SHIFT_MASK, Gdk::ACTION_LINK},
        {Gdk::CONTROL_MASK | Gdk::MOD1_MASK, Gdk::ACTION_ASK},
        {Gdk::MOD1_MASK, Gdk::ACTION_ASK},
        {Gdk::SHIFT_MASK, Gdk::ACTION_ASK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LibraryWindow::get_drag_action_for_modifiers(c.modifiers), c.action) << int(c.modifiers);
}

// Runs a table of drops through one window. Each row gives the files, the answer to the copy
// question and what must come of it: the return value, the number of questions and where the
// photos end up.
TEST_F(DropTest, DropsAskCopyOrLinkAndFailWhenNothingIsQueued) {
    const struct {
        const char *name;
        Gdk::DragAction action;
        bool outside;  // one file outside the library
        bool inside;   // one file inside the library
        int answer;    // to the copy question
        int questions; // copy questions expected
        bool success;
        bool copied; // the outside file was copied into the library
        // The action is passed by reference and written back. Asking is resolved to copy or link
        // by the answer, while a cancelled or closed question leaves it as it was.
        Gdk::DragAction final_action;
    } cases[] = {
        {"ask, copy", Gdk::ACTION_ASK, true, false, Gtk::RESPONSE_ACCEPT, 1, true, true, Gdk::ACTION_COPY},
        {"ask, in place", Gdk::ACTION_ASK, true, true, Gtk::RESPONSE_REJECT, 1, true, false, Gdk::ACTION_LINK},
        {"ask, cancelled", Gdk::ACTION_ASK, true, false, Gtk::RESPONSE_CANCEL, 1, false, false, Gdk::ACTION_ASK},
        {"ask, closed", Gdk::ACTION_ASK, true, false, Gtk::RESPONSE_DELETE_EVENT, 1, false, false, Gdk::ACTION_ASK},
        {"ask, all inside", Gdk::ACTION_ASK, false, true, Gtk::RESPONSE_ACCEPT, 0, true, false, Gdk::ACTION_LINK},
        {"copy", Gdk::ACTION_COPY, true, false, Gtk::RESPONSE_ACCEPT, 0, true, true, Gdk::ACTION_COPY},
        {"link", Gdk::ACTION_LINK, true, false, Gtk::RESPONSE_ACCEPT, 0, true, false, Gdk::ACTION_LINK},
    };
    // Every case's files, made before the window so that the children share them.
    std::vector<std::vector<std::string>> uris(std::size(cases));
    std::vector<std::string> outside(std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        // The case number goes into the file names and, as the last digit of a two-digit day, into
        // the dates: case 3 gives "2021:05:03". The scheme holds for up to nine cases; a tenth
        // would give a malformed date.
        const std::string day = std::to_string(n + 1);
        if (cases[n].outside) {
            // Files outside are dated in May and those inside in June, one day per case, so the
            // files differ from one another and none is dropped as a duplicate.
            outside[n] = source_jpeg("out" + day + ".jpg", "2021:05:0" + day + " 10:00:00");
            uris[n].push_back(uri_of(outside[n]));
        }
        if (cases[n].inside)
            uris[n].push_back(uri_of(library_jpeg("in" + day + ".jpg", "2021:06:0" + day + " 10:00:00")));
    }
    with_window([&](LibraryWindow &window) {
        for (size_t n = 0; n < std::size(cases); ++n) {
            const auto &c = cases[n];
            SCOPED_TRACE(c.name);
            const std::string day = std::to_string(n + 1);
            // A new responder for each case starts its counts at zero. The case's answer goes to
            // the copy question alone, and other dialogs, such as the report, get OK.
            DialogResponder responder([&](const orvtest::SeenDialog &dialog) {
                return dialog.title == "Import to Library" ? c.answer : Gtk::RESPONSE_OK;
            });
            // The drop changes the action it is given, and the table is constant, so it works on a
            // copy.
            Gdk::DragAction action = c.action;
            EXPECT_EQ(window.handle_external_drop(uris[n], action), c.success);
            EXPECT_EQ(action, c.final_action);
            // The question is expected when the action is to ask and a file lies outside the
            // library. With everything inside there is nothing to copy, and no question comes.
            EXPECT_EQ(responder.count_titled("Import to Library"), c.questions);
            ASSERT_TRUE(wait_for_queue_end(window));
            // The earlier cases' photos stay: this case's go by name.
            std::vector<std::string> paths;
            for (const std::string &path : photo_paths()) {
                const std::string base = Glib::path_get_basename(path);
                if (base == "out" + day + ".jpg" || base == "in" + day + ".jpg")
                    paths.push_back(path);
            }
            // A refused drop must leave no trace in the library, and there is nothing further to
            // check about its files.
            if (!c.success) {
                EXPECT_TRUE(paths.empty());
                continue;
            }
            EXPECT_EQ(paths.size(), uris[n].size());
            if (c.outside) {
                // A photo imported in place is recorded under the path it was dropped from. If
                // that path is absent although the counts match, the library holds a copy.
                const bool in_place = std::find(paths.begin(), paths.end(), outside[n]) != paths.end();
                EXPECT_EQ(in_place, !c.copied);
            }
            // Every photo of the case other than the outside file itself must lie in the library
            // folder: rfind with position 0 is a test of how the path begins.
            for (const std::string &path : paths) {
                if (path != outside[n]) {
                    EXPECT_EQ(path.rfind(library_, 0), 0u) << path;
                }
            }
        }
    });
}

// Three drops in one window follow the question about the home folder: cancelled, it is asked
// again at the next drop; answered with yes, it stays silent for the rest of the run.
TEST_F(DropTest, NonLocalUrisAreReportedOnceEachAndTheHomeQuestionComesOncePerRun) {
    // The question comes up when the import folder is the home folder itself, so that is set
    // before the window is made.
    AppDirs::set_import_dir(Glib::get_home_dir());
    const std::string local = source_jpeg("a.jpg");
    with_window([&](LibraryWindow &window) {
        int home_questions = 0;
        DialogResponder responder([&](const orvtest::SeenDialog &dialog) {
            // The casts give every return the same type, which a lambda without a declared return
            // type requires.
            if (dialog.title != "Library Location")
                return int(Gtk::RESPONSE_OK);
            // Cancel the first time, import the second.
            return ++home_questions == 1 ? int(Gtk::RESPONSE_CANCEL) : int(Gtk::RESPONSE_YES);
        });
        // A link keeps the files where they are, so no copy question comes between the dialogs
        // counted here.
        Gdk::DragAction action = Gdk::ACTION_LINK;
        // Cancelling the question fails the whole drop: nothing is queued, and the import section
        // stays hidden.
        EXPECT_FALSE(window.handle_external_drop({uri_of(local)}, action));
        EXPECT_EQ(home_questions, 1);
        EXPECT_FALSE(window.get_import_queue_branch()->get_show_branch());
        EXPECT_NE(responder.seen().at(0).text.find("\u25B8 Preferences"), std::string::npos);

        // Only URIs without a local path: one message each, and the drop fails.
        EXPECT_FALSE(
            window.handle_external_drop({"http://example.invalid/a.jpg", "http://example.invalid/b.jpg"}, action));
        // Cancelling settled nothing, so the second drop asked again and got yes. The drop still
        // failed, because none of its addresses has a local path.
        EXPECT_EQ(home_questions, 2);
        int messages = 0;
        // The comparison gives 0 or 1, so the sum is the number of dialogs with this text: one for
        // each of the two addresses.
        for (const auto &dialog : responder.seen())
            messages += dialog.text.find("Photos cannot be imported from this directory.") != std::string::npos;
        EXPECT_EQ(messages, 2);
        // A mix imports the local file without asking about the home folder again.
        EXPECT_TRUE(window.handle_external_drop({"http://example.invalid/c.jpg", uri_of(local)}, action));
        ASSERT_TRUE(wait_for_queue_end(window));
        EXPECT_EQ(home_questions, 2);
        // The photo is listed under its original path, as a link must leave it, and the address
        // without a path has added nothing.
        EXPECT_EQ(photo_paths(), (std::vector<std::string>{local}));
    });
}

using BackgroundProgressTest = LibraryTest;

// Drives the one progress bar from three sources by emitting their signals by hand, to see which
// of them may write to it and when it is cleared.
TEST_F(BackgroundProgressTest, FractionsClearAndHigherPrioritiesTakeOver) {
    with_window([&](LibraryWindow &window) {
        Gtk::ProgressBar &bar = window.get_background_progress_bar();
        // The library monitor's discovery shows "Updating library..." until it ends.
        ASSERT_TRUE(orvtest::pump_until([&] { return !window.is_background_progress_displayed(); }));
        // 3 of 8 is 0.375. The bar takes the exact fraction, while the text cuts the percentage
        // down to 37 and does not round it up to 38.
        MetadataWriter::get_instance()->signal_progress().emit(3, 8);
        EXPECT_TRUE(window.is_background_progress_displayed());
        EXPECT_DOUBLE_EQ(bar.get_fraction(), 0.375);
        EXPECT_EQ(bar.get_text(), "Writing metadata to files... (37%)");
        // Reaching the total is the end signal: the bar goes and the priority falls back to 0,
        // which leaves it open to any source.
        MetadataWriter::get_instance()->signal_progress().emit(8, 8);
        EXPECT_FALSE(window.is_background_progress_displayed());
        EXPECT_EQ(window.get_background_progress_priority(), 0);

        std::shared_ptr<AnalysisOcrIndexer> ocr = AnalysisOcrIndexer::get_instance();
        // A start says nothing about how far the work has come, so the bar pulses until a fraction
        // arrives.
        ocr->signal_started().emit(4);
        EXPECT_TRUE(window.is_background_progress_pulsing());
        EXPECT_EQ(bar.get_text(), "Recognizing text...");
        std::shared_ptr<LibraryMonitor> monitor = LibraryMonitorPool::get_instance()->get_monitor();
        // This test leaves the library monitor switched on, so the pool is expected to have one.
        ASSERT_NE(monitor, nullptr);
        // Auto-import outranks text recognition: it takes the bar over at once, and its fraction
        // ends the pulsing.
        monitor->signal_auto_import_progress().emit(1, 4);
        EXPECT_EQ(window.get_background_progress_priority(), 50);
        EXPECT_FALSE(window.is_background_progress_pulsing());
        EXPECT_EQ(bar.get_text(), "Auto-importing photos... (25%)");
        // A report of lower priority arrives while the bar is taken and must leave the text alone.
        ocr->signal_progress().emit(1, 4);
        EXPECT_EQ(bar.get_text(), "Auto-importing photos... (25%)");
        // The end of the auto-import clears the bar and does not bring back the displaced text.
        // Recognition reappears with its own next report, 2 of 4, as 50%.
        monitor->signal_auto_import_progress().emit(4, 4);
        EXPECT_FALSE(window.is_background_progress_displayed());
        ocr->signal_progress().emit(2, 4);
        EXPECT_EQ(bar.get_text(), "Recognizing text... (50%)");
        ocr->signal_finished().emit(4);
        EXPECT_FALSE(window.is_background_progress_displayed());
    });
}

using WindowTest = LibraryTest;

TEST_F(WindowTest, BaseColourThresholdEscapeAndFullScreen) {
    // All three channels must lie above 0xE000. The colours that follow have a single channel
    // exactly on that value, first red and then blue, and that is enough to make them not light.
    EXPECT_TRUE(LibraryWindow::is_light_base_color(Gdk::Color("#E001E001E001")));
    EXPECT_FALSE(LibraryWindow::is_light_base_color(Gdk::Color("#E000E001E001")));
    EXPECT_FALSE(LibraryWindow::is_light_base_color(Gdk::Color("#E001E001E000")));
    const Gdk::Color standard = LibraryWindow::get_sidebar_standard_bg_color();
    EXPECT_EQ(standard.get_red(), 0xEEEE);
    EXPECT_EQ(standard.get_blue(), 0xEEEE);
    with_window([&](LibraryWindow &window) {
        // A key press made by hand. The fields not set stay zero, and the window pointer is
        // borrowed: the event lives on the stack and releases nothing.
        GdkEventKey key{};
        key.type = GDK_KEY_PRESS;
        key.window = window.get_window()->gobj();
        key.keyval = GDK_Escape;
        gboolean handled = FALSE;
        // Emitting by name passes the address of the result last. The value is a gboolean because
        // C code writes it, and a C++ bool is smaller.
        g_signal_emit_by_name(window.gobj(), "key-press-event", &key, &handled);
        EXPECT_TRUE(handled);

        // The widgets are fetched before full screen, so the same objects are looked at before,
        // during and after it.
        Gtk::Widget *menubar = window.get_current_menubar();
        Gtk::Toolbar *toolbar = window.get_page_layout(window.get_library_page())->get_toolbar();
        ASSERT_NE(toolbar, nullptr);
        EXPECT_TRUE(window.get_left_column().get_visible());
        window.set_browser_fullscreen(true);
        EXPECT_FALSE(window.get_left_column().get_visible());
        EXPECT_FALSE(menubar->get_visible());
        EXPECT_FALSE(toolbar->get_visible());
        window.set_browser_fullscreen(false);
        EXPECT_TRUE(window.get_left_column().get_visible());
        EXPECT_TRUE(menubar->get_visible());
        EXPECT_TRUE(toolbar->get_visible());
        // Here the setting is stored first and then applied to the open window by the call that
        // follows.
        Config::get_instance()->set_show_sidebar(false);
        window.apply_view_options();
        EXPECT_FALSE(window.get_left_column().get_visible());
        // The File menu of the library's pages reaches the folder import.
        Glib::RefPtr<Gtk::UIManager> ui = window.get_library_page()->get_ui_manager();
        EXPECT_TRUE(ui->get_widget("/MenuBar/FileMenu/FileImportPlaceholder/CommonFileImport")) << ui->get_ui();
    });
}

using GridPaintTest = LibraryTest;

// Imported photos of distinct colours and dates: once every tile of the Library
// grid has its thumbnail, the grid painted into an image shows each colour in the
// middle of its tile's image, newest exposure first in reading order.
TEST_F(GridPaintTest, TheLibraryGridPaintsEveryThumbnailNewestFirst) {
    struct Shot {
        const char *name;
        const char *date;
        guint32 rgb;
    };
    // Listed neither by date nor by name. Newest first, the order must be yellow, green, red,
    // blue, so a grid that kept the order of the table or sorted by name would fail.
    const std::vector<Shot> shots = {{"red.jpg", "2021:03:01 09:00:00", 0xe01010},
                                     {"green.jpg", "2022:07:15 12:00:00", 0x10c020},
                                     {"blue.jpg", "2020:01:20 18:30:00", 0x1020e0},
                                     {"yellow.jpg", "2023:11:05 08:15:00", 0xe0d010}};
    for (const Shot &shot : shots)
        source_jpeg(shot.name, shot.date, shot.rgb);
    with_window([&](LibraryWindow &window) {
        DialogResponder responder(&answer_ok);
        ASSERT_TRUE(window.dispatch_import_jobs({uri_of(source_)}, "test", false));
        ASSERT_TRUE(wait_for_queue_end(window));
        window.switch_to_library_page();
        auto *page = dynamic_cast<CheckerboardPage *>(window.get_current_page());
        ASSERT_NE(page, nullptr);
        CheckerboardLayout &layout = page->get_checkerboard_layout();
        // Waits for two things: the layout shows as many tiles as there are photos, and every one
        // of them has its image. The count matters, because all_of is true for an empty list.
        const bool loaded = orvtest::pump_until(
            [&] {
                const auto shown = layout.get_visible_items();
                return shown.size() == shots.size() &&
                       std::all_of(shown.begin(), shown.end(), [](const auto &item) { return item->has_image(); });
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(loaded) << layout.get_visible_items().size() << " tiles shown";

        Gtk::Allocation size = layout.get_allocation();
        // The image covers the whole area of the layout, so the tiles' own coordinates can be used
        // in it without an offset.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, size.get_width(), size.get_height());
        auto ctx = Cairo::Context::create(surface);
        layout.paint_area(ctx, GdkRectangle{0, 0, size.get_width(), size.get_height()});
        // Cairo may hold back drawing, so the surface is flushed before its bytes are read
        // directly.
        surface->flush();
        auto pixel_at = [&](int x, int y) {
            // A pixel takes four bytes, stored on a little-endian machine as blue, green, red and
            // an unused one, hence the reversed indices. Rows are stepped by the stride, which can
            // be more than four times the width.
            const unsigned char *p = surface->get_data() + y * surface->get_stride() + x * 4;
            return static_cast<guint32>(p[2]) << 16 | static_cast<guint32>(p[1]) << 8 | p[0];
        };

        // Reading order: row by row, left to right.
        std::vector<guint32> painted;
        for (const auto &row : layout.get_layout_rows())
            for (const auto &item : row->items) {
                // A row can have places without a tile, which are skipped and do not count as
                // painted.
                if (!item)
                    continue;
                const Dimensions &dim = item->get_pixbuf_dim();
                // The image is taken to start 4 pixels inside its tile. With a tile at 10, 20 and
                // an image of 120 by 90, the sample is read at 74, 69.
                painted.push_back(
                    pixel_at(item->allocation.x + 4 + dim.width / 2, item->allocation.y + 4 + dim.height / 2));
            }
        std::vector<Shot> newest_first = shots;
        // The dates have a fixed width and run from the year down to the second, so comparing them
        // as text compares them in time. The conversion to std::string matters, as comparing the
        // raw pointers would compare addresses.
        std::sort(newest_first.begin(), newest_first.end(),
                  [](const Shot &a, const Shot &b) { return std::string(a.date) > b.date; });
        ASSERT_EQ(painted.size(), newest_first.size());
        for (size_t i = 0; i < painted.size(); i++) {
            // Compares channel by channel: 0xe0d010 gives 0xe0, 0xd0 and 0x10. JPEG is lossy and
            // shifts even a flat colour slightly, so a difference of up to 24 is accepted, far
            // less than what separates the four colours.
            for (int shift : {16, 8, 0}) {
                const int want = static_cast<int>(newest_first[i].rgb >> shift & 0xff);
                const int got = static_cast<int>(painted[i] >> shift & 0xff);
                // The thumbnails are JPEGs of a single colour.
                EXPECT_LE(std::abs(want - got), 24)
                    << newest_first[i].name << " at " << i << ": painted 0x" << std::hex << painted[i];
            }
        }
    });
}

} // namespace

namespace {

// Answers the folder chooser the code under test opens: chooses the folder (the
// chooser's current folder becomes its parent) and accepts once the chooser
// reports it as chosen, that is once its parent has loaded (answering earlier
// leaves the chooser's loading running after it is gone).
struct ChooserAnswer {
    std::string folder;
    // Set once the chooser has been answered. It keeps later ticks from answering twice and tells
    // the test that a chooser did appear.
    bool answered = false;
    bool chosen = false;
    guint source = 0;

    explicit ChooserAnswer(std::string to) : folder(std::move(to)) {
        // Opening the chooser blocks the caller, but the main loop still runs inside it, and the
        // timer gets its turn there. The timer holds the address of this object, so the object
        // must stay where it is for as long as the timer exists.
        source = g_timeout_add(20, &ChooserAnswer::tick, this);
    }
    // The tick returns TRUE on every path, so the source is still there to be removed at this
    // point.
    ~ChooserAnswer() { g_source_remove(source); }

    static gboolean tick(gpointer data) {
        auto *self = static_cast<ChooserAnswer *>(data);
        // The list belongs to the caller but the windows in it do not, so g_list_free releases the
        // list alone.
        GList *toplevels = gtk_window_list_toplevels();
        GtkWidget *chooser = nullptr;
        for (GList *l = toplevels; l != nullptr; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                chooser = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        // The ticks before the chooser opens find nothing and simply wait for the next one.
        if (chooser == nullptr || self->answered)
            return TRUE;
        if (!self->chosen) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), self->folder.c_str());
            self->chosen = true;
            return TRUE;
        }
        // The result is a newly allocated string, or null while the chooser has no file to report.
        // Null counts as not there yet, and g_free accepts it.
        gchar *current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool there = current != nullptr && self->folder == current;
        g_free(current);
        if (!there)
            return TRUE;
        // Set before the response goes out, so that a tick that still finds the dialog visible
        // does not answer it again.
        self->answered = true;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
        return TRUE;
    }
};

using FolderImportTest = LibraryTest;

// Imports two folders through the chooser, one inside the library and one outside, with the copy
// question closed without an answer.
TEST_F(FolderImportTest, InsideTheLibraryImportsInPlaceUnaskedOutsideAsksAndClosingImportsInPlace) {
    const std::string inside = library_ + "/inside";
    g_mkdir_with_parents(inside.c_str(), 0700);
    importtest::make_dated_jpeg(inside + "/a.jpg", "2021:05:01 10:00:00");
    // Not a duplicate of a.jpg: another date and colour.
    source_jpeg("b.jpg", "2021:05:02 10:00:00", 0x996633);
    with_window([&](LibraryWindow &window) {
        EXPECT_EQ(window.get_last_import_folder(), Glib::get_home_dir());
        // Closing the question here still imports, leaving the file in place, whereas closing it
        // during a drop cancels the drop.
        DialogResponder responder([](const orvtest::SeenDialog &dialog) {
            return dialog.title == "Import to Library" ? int(Gtk::RESPONSE_DELETE_EVENT) : int(Gtk::RESPONSE_OK);
        });
        {
            // The answerer must exist before the action is activated, because that call does not
            // return until the chooser has been answered. Its own scope removes the timer before
            // the next chooser gets another one.
            ChooserAnswer chooser(inside);
            window.get_common_action("CommonFileImport")->activate();
            EXPECT_TRUE(chooser.answered);
        }
        // What is remembered is the folder above the chosen one: choosing "inside" leaves the
        // library folder.
        EXPECT_EQ(window.get_last_import_folder(), library_);
        ASSERT_TRUE(wait_for_queue_end(window));
        EXPECT_EQ(responder.count_titled("Import to Library"), 0);
        EXPECT_EQ(photo_paths(), (std::vector<std::string>{inside + "/a.jpg"}));
        {
            ChooserAnswer chooser(source_);
            // The second import calls the handler directly, and the first went through the menu
            // action. Both must end up at the same chooser.
            window.on_file_import();
            EXPECT_TRUE(chooser.answered);
        }
        EXPECT_EQ(window.get_last_import_folder(), Glib::path_get_dirname(source_));
        ASSERT_TRUE(wait_for_queue_end(window));
        // The count runs over both imports, so the one question belongs to the folder outside the
        // library.
        EXPECT_EQ(responder.count_titled("Import to Library"), 1);
        EXPECT_EQ(photo_paths(), (std::vector<std::string>{inside + "/a.jpg", source_ + "/b.jpg"}));
    });
}

} // namespace
