// The Trash and Missing Files pages in the library window over a real catalogue:
// the trash's tiles, Restore and its undo, Delete through the removal question
// (files kept, or moved to the desktop trash of the test's home), Delete of media
// trashed in the same run, the actions that need a selection, and the progress
// window of large removals.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommandManager.h"
#include "Dialogs.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/ViewCollection.h"
#include "library/TrashPage.h"
#include "support/TestMedia.h"

namespace {

using librarytest::DialogResponder;
using librarytest::LibraryTest;

// Separate bits of a photo's stored flags, so a row can carry either or both. They go into the row
// itself, so a photo is already trashed or offline when the window opens. Videos use
// Video::FLAG_TRASHED instead.
constexpr uint64_t PHOTO_TRASHED = 4, PHOTO_OFFLINE = 8;

// True for directories as well as files. A symbolic link counts by its target, so a dangling one
// is reported as absent.
bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

std::string basename_of(const std::string &path) {
    return Glib::path_get_basename(path);
}

// The titles of the progress windows open now.
std::vector<std::string> open_progress_titles() {
    std::vector<std::string> titles;
    // The caller owns the list but not the windows in it, so only the list is freed below.
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *l = toplevels; l != nullptr; l = l->next) {
        // Looks up an existing C++ wrapper without making one. A window known only to GTK gives
        // null, which the dynamic_cast passes on as null, so the loop skips it.
        Glib::ObjectBase *base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(l->data));
        // A dialog may still be among the toplevels after it was closed, so being listed is not
        // enough to count as open.
        if (auto *dialog = dynamic_cast<ProgressDialog *>(base); dialog != nullptr && !dialog->is_closed())
            titles.push_back(dialog->get_title());
    }
    g_list_free(toplevels);
    return titles;
}

// Fixture that puts media with real files into the catalogue and drives the pages by their
// actions. The tests write their rows before with_window, then use photo_of and video_of inside it
// to get from a row to the live object. Checks on the table go by the row's id, so they still work
// once the object is gone.
class TrashPageTest : public LibraryTest {
protected:
    // A stored photo whose master file exists.
    PhotoRow stored_real(uint64_t flags = 0) {
        // The counter goes up here, before its other uses, so file name, exposure time and md5
        // agree and differ between photos: the second call gives real2.jpg, 1300000002 and
        // real-md5-2.
        const std::string file = image("real" + std::to_string(++real_made_) + ".jpg", 64, 48, "jpeg", 0x336699);
        PhotoRow row;
        row.master = state_of(file);
        row.exposure_time = 1300000000 + real_made_;
        row.import_id = ImportID(1000);
        row.md5 = "real-md5-" + std::to_string(real_made_);
        // Must come before the flags are written and the row is returned, as both replace_flags
        // and photo_rows find the photo by row.photo_id.
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        if (flags != 0)
            PhotoTable::get_instance()->replace_flags(row.photo_id, flags);
        // The flags were written to the table by id only. This row is not read back, so ask the
        // live photo, not the row, whether it is trashed.
        return row;
    }

    // A stored video whose file exists (its bytes are never read here).
    VideoRow stored_real_video(uint64_t flags) {
        const VideoRow row = stored_video(1300000500, flags);
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the row is returned.
        std::ofstream(row.filepath) << "not a clip";
        return row;
    }

    // Asks the database rather than the loaded collections, so 0 means the row is really gone and
    // not just hidden from a page. COUNT gives a row even when nothing matches, so stoll has a
    // number to parse.
    static int64_t photo_rows(const PhotoRow &row) {
        return std::stoll(query("SELECT COUNT(*) FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)));
    }
    static int64_t video_rows(const VideoRow &row) {
        return std::stoll(query("SELECT COUNT(*) FROM VideoTable WHERE id=" + std::to_string(row.video_id.id)));
    }

    // The page of the section's entry, shown.
    static Page *shown_page(LibraryWindow &window, const SidebarBranchPtr &branch) {
        // Null when the section's root has no page to show. The callers assert on the returned
        // page before using it.
        auto entry = std::dynamic_pointer_cast<SidebarPageRepresentative>(branch->get_root());
        Page *page = entry ? entry->get_page() : nullptr;
        if (page != nullptr)
            window.switch_to_page(page);
        orvtest::pump_pending();
        return page;
    }
    static Page *trash_page(LibraryWindow &window) { return shown_page(window, window.get_trash_branch()); }
    static Page *offline_page(LibraryWindow &window) { return shown_page(window, window.get_offline_branch()); }

    // Selects exactly the tiles of the media, and lets the page follow.
    static void select(Page &page, const std::vector<std::shared_ptr<MediaSource>> &media) {
        const std::shared_ptr<ViewCollection> &view = page.get_view();
        // Marking only adds to the selection, so whatever an earlier step left selected has to go
        // first.
        view->unselect_all();
        std::shared_ptr<Marker> marker = view->start_marking();
        for (const auto &medium : media)
            if (std::shared_ptr<DataView> tile = view->get_view_for_source(medium))
                marker->mark(tile);
        // Media without a tile on this page were passed over silently, so a wrong setup shows up
        // later, as a smaller number in the question or rows that are not deleted.
        view->select_marked(marker);
        orvtest::pump_pending();
    }

    // False for an unknown action as well as a disabled one, so a test expecting false should also
    // show that the action exists, as by a later check that it is sensitive.
    static bool sensitive(Page &page, const char *action) {
        Glib::RefPtr<Gtk::Action> found = page.get_action(action);
        return found && found->is_sensitive();
    }

    // Starts at 0 in each test, since googletest builds a new fixture object for every one.
    int real_made_ = 0;
};

} // namespace

TEST_F(TrashPageTest, ShowsTheTrashAndRestoreIsUndoable) {
    const PhotoRow first = stored_real(PHOTO_TRASHED);
    const PhotoRow second = stored_real(PHOTO_TRASHED);
    const VideoRow clip = stored_real_video(Video::FLAG_TRASHED);
    // A photo outside the trash: with it the catalogue holds four media, and the count of 3 below
    // shows that the page leaves it out.
    stored_real();
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        Page *page = trash_page(window);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_view()->get_count(), 3);
        EXPECT_TRUE(window.get_common_action("CommonEmptyTrash")->get_is_important());
        for (const char *action : {"Delete", "Restore"}) {
            EXPECT_FALSE(sensitive(*page, action)) << action << " with nothing selected";
            EXPECT_TRUE(page->get_action(action)->get_is_important()) << action;
        }

        select(*page, {photo_of(first)});
        EXPECT_TRUE(sensitive(*page, "Delete"));
        EXPECT_TRUE(sensitive(*page, "Restore"));
        page->get_action("Restore")->activate();
        orvtest::pump_pending();
        EXPECT_EQ(page->get_view()->get_count(), 2);
        EXPECT_EQ(page->get_view()->get_view_for_source(photo_of(first)), nullptr);
        EXPECT_FALSE(photo_of(first)->is_trashed());
        EXPECT_NE(page->get_view()->get_view_for_source(photo_of(second)), nullptr);
        EXPECT_NE(page->get_view()->get_view_for_source(video_of(clip)), nullptr);

        // Undo puts the photo back in the trash, so its tile must return to the page that is still
        // open: 2 becomes 3 again.
        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        orvtest::pump_pending();
        EXPECT_EQ(page->get_view()->get_count(), 3);
        EXPECT_TRUE(photo_of(first)->is_trashed());
    });
}

TEST_F(TrashPageTest, DeleteWithOnlyRemoveKeepsTheFilesAndDropsTheRows) {
    const PhotoRow photo = stored_real(PHOTO_TRASHED);
    const VideoRow clip = stored_real_video(Video::FLAG_TRASHED);
    const PhotoRow kept = stored_real(PHOTO_TRASHED);
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        Page *page = trash_page(window);
        ASSERT_NE(page, nullptr);
        select(*page, {photo_of(photo), video_of(clip)});
        {
            // Answering No means removing from the library only; Yes would move the files to the
            // desktop trash too.
            DialogResponder responder([](const orvtest::SeenDialog &) { return Gtk::RESPONSE_NO; });
            page->get_action("Delete")->activate();
            // Checked before any pumping, so the question must have been asked and answered within
            // activate().
            ASSERT_EQ(responder.seen().size(), 1u);
            // A photo and a video together give the mixed wording, and the 2 confirms that
            // select() found both tiles.
            EXPECT_EQ(responder.seen()[0].text,
                      "Delete\nThis will remove 2 photos/videos from your Orvantello library.  Would you also like "
                      "to move the files to your desktop trash?\n\nThis action cannot be undone.");
        }
        orvtest::pump_pending();
        EXPECT_EQ(photo_rows(photo), 0);
        EXPECT_EQ(video_rows(clip), 0);
        EXPECT_TRUE(exists(photo.master.filepath));
        EXPECT_TRUE(exists(clip.filepath));
        EXPECT_EQ(page->get_view()->get_count(), 1);
        EXPECT_EQ(photo_rows(kept), 1);
        EXPECT_TRUE(photo_of(kept)->is_trashed());
    });
}

TEST_F(TrashPageTest, DeleteWithTrashMovesTheFilesToTheDesktopTrash) {
    const std::optional<std::string> trash_files = mediatest::desktop_trash_files();
    if (!trash_files)
        GTEST_SKIP() << "the desktop trash of this process belongs to an earlier test";
    // The desktop trash keeps a record for each file in "info", the sibling of its "files"
    // directory.
    const std::string trash_info = Glib::path_get_dirname(*trash_files) + "/info";
    const PhotoRow photo = stored_real(PHOTO_TRASHED);
    const VideoRow clip = stored_real_video(Video::FLAG_TRASHED);
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        Page *page = trash_page(window);
        ASSERT_NE(page, nullptr);
        // One medium at a time, to get the singular wording for each kind. The vector is built
        // before the first deletion and holds both objects until the loop ends.
        for (const auto &[media, text] : std::vector<std::pair<std::shared_ptr<MediaSource>, std::string>>{
                 {photo_of(photo), "Delete\nThis will remove the photo from your Orvantello library.  Would you "
                                   "also like to move the file to your desktop trash?\n\nThis action cannot be "
                                   "undone."},
                 {video_of(clip), "Delete\nThis will remove the video from your Orvantello library.  Would you "
                                  "also like to move the file to your desktop trash?\n\nThis action cannot be "
                                  "undone."}}) {
            select(*page, {media});
            // A new responder each time round, so the count of 1 below covers this deletion alone.
            DialogResponder responder([](const orvtest::SeenDialog &) { return Gtk::RESPONSE_YES; });
            page->get_action("Delete")->activate();
            orvtest::pump_pending();
            ASSERT_EQ(responder.seen().size(), 1u) << "no second question when the files could be trashed";
            EXPECT_EQ(responder.seen()[0].text, text);
        }
        EXPECT_EQ(photo_rows(photo), 0);
        EXPECT_EQ(video_rows(clip), 0);
        EXPECT_EQ(page->get_view()->get_count(), 0);
        for (const std::string &path : {photo.master.filepath, clip.filepath}) {
            EXPECT_FALSE(exists(path)) << path;
            EXPECT_TRUE(exists(*trash_files + "/" + basename_of(path))) << path;
            // The record's name is the whole file name with the suffix added, as in
            // real1.jpg.trashinfo.
            EXPECT_TRUE(exists(trash_info + "/" + basename_of(path) + ".trashinfo")) << path;
        }
    });
}

TEST_F(TrashPageTest, DeletingMediaTrashedInTheSameRunRemovesThemAndTheWindowGoesOn) {
    const PhotoRow first = stored_real();
    const PhotoRow second = stored_real();
    const PhotoRow other = stored_real();
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        select(*library, {photo_of(first), photo_of(second)});
        // Trashing through the page's action, not through stored flags, leaves a command in the
        // undo history, which the end of the test depends on.
        library->get_action("MoveToTrash")->activate();
        orvtest::pump_pending();
        ASSERT_TRUE(photo_of(first)->is_trashed());

        Page *page = trash_page(window);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->get_view()->get_count(), 2);
        page->get_view()->select_all();
        orvtest::pump_pending();
        {
            DialogResponder responder([](const orvtest::SeenDialog &) { return Gtk::RESPONSE_NO; });
            page->get_action("Delete")->activate();
            ASSERT_EQ(responder.seen().size(), 1u);
        }
        orvtest::pump_pending();
        EXPECT_EQ(photo_rows(first), 0);
        EXPECT_EQ(photo_rows(second), 0);
        EXPECT_EQ(photo_of(first), nullptr);
        EXPECT_EQ(page->get_view()->get_count(), 0);

        // What was deleted cannot come back through the trashing's undo.
        std::shared_ptr<CommandManager> commands = AppWindow::get_command_manager();
        // The result is ignored because either answer will do; what matters is that neither row
        // nor object comes back.
        commands->undo();
        orvtest::pump_pending();
        EXPECT_EQ(photo_rows(first), 0);
        EXPECT_EQ(photo_of(first), nullptr);
        window.switch_to_library_page();
        orvtest::pump_pending();
        // Three photos less the two deleted leaves the one that was never trashed.
        EXPECT_EQ(library->get_view()->get_count(), 1);
        EXPECT_NE(library->get_view()->get_view_for_source(photo_of(other)), nullptr);
        EXPECT_EQ(library_photo_global->get_count(), 1);
    });
}

TEST_F(TrashPageTest, LargeRemovalsShowTheirProgress) {
    struct Case {
        const char *what;
        int count;
        bool progress;
    };
    // For trashed photos the cases sit on both sides of the limit: 20 shows progress, 19 does not.
    // For missing files they only place it above 19 and no higher than 25.
    const std::vector<Case> cases = {{"25 missing files", 25, true},
                                     {"19 missing files", 19, false},
                                     {"20 trashed photos", 20, true},
                                     {"19 trashed photos", 19, false}};
    std::vector<std::vector<PhotoRow>> rows;
    for (const Case &c : cases) {
        rows.emplace_back();
        // The word "missing" in the case's text picks the kind of row here, and the page, action
        // and answer below, so rewording a case can change what it tests.
        const bool missing = std::string(c.what).find("missing") != std::string::npos;
        for (int i = 0; i < c.count; ++i)
            rows.back().push_back(missing ? stored(1300000000 + i, EventID(), PHOTO_OFFLINE)
                                          : stored_real(PHOTO_TRASHED));
    }
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        std::vector<std::string> seen_titles;
        // Samples the open progress windows from inside the removal, since they may be gone once
        // activate() returns. Additions are ignored.
        const auto watch = [&seen_titles](const DataObjectList *, const DataObjectList *removed) {
            if (removed != nullptr && !removed->empty())
                for (const std::string &title : open_progress_titles())
                    seen_titles.push_back(title);
        };
        sigc::connection offline = library_photo_global->signal_offline_contents_altered().connect(watch);
        sigc::connection trash = library_photo_global->signal_trashcan_contents_altered().connect(watch);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(c.what);
            const bool missing = std::string(c.what).find("missing") != std::string::npos;
            Page *page = missing ? offline_page(window) : trash_page(window);
            ASSERT_NE(page, nullptr);
            std::vector<std::shared_ptr<MediaSource>> media;
            // Both cases of a kind share a page: the first finds 25 + 19 = 44 missing files there.
            // So each selects its own media by row instead of using select_all().
            for (const PhotoRow &row : rows[i])
                media.push_back(photo_of(row));
            const char *action = missing ? "RemoveFromLibrary" : "Delete";
            page->get_view()->unselect_all();
            orvtest::pump_pending();
            EXPECT_FALSE(sensitive(*page, action)) << "nothing is selected";
            select(*page, media);
            EXPECT_TRUE(sensitive(*page, action));
            // Cleared just before the removal, so that titles from an earlier case cannot count
            // for this one.
            seen_titles.clear();
            {
                DialogResponder responder(
                    [missing](const orvtest::SeenDialog &) { return missing ? Gtk::RESPONSE_OK : Gtk::RESPONSE_NO; });
                page->get_action(action)->activate();
                ASSERT_EQ(responder.seen().size(), 1u);
            }
            orvtest::pump_pending();
            for (const PhotoRow &row : rows[i])
                EXPECT_EQ(photo_rows(row), 0);
            const std::string title = missing ? "Deleting..." : "Deleting Photos";
            if (c.progress) {
                // Has to stop the test when empty, because the next line reads the first element.
                ASSERT_FALSE(seen_titles.empty());
                EXPECT_EQ(seen_titles[0], title);
            } else {
                EXPECT_TRUE(seen_titles.empty());
            }
        }
        // The handlers refer to seen_titles, a local of this lambda, so they must be disconnected
        // before it goes out of scope.
        offline.disconnect();
        trash.disconnect();
    });
}
