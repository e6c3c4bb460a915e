// The tags and albums sections and pages: showing the tags section, collation
// order and renames, refused names, drops on the headings and entries, the album
// covers and their setting, and renames that re-sort the album grid and section.
#include <gtest/gtest.h>

#include <clocale>

#include "Album.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "Config.h"
#include "NavigationTestSupport.h"
#include "Tag.h"
#include "albums/AlbumPage.h"
#include "albums/AlbumsBranch.h"
#include "albums/AlbumsDirectoryPage.h"
#include "core/ViewCollection.h"
#include "events/EventsDirectoryPage.h"
#include "tags/TagPage.h"
#include "tags/TagsBranch.h"

using namespace containertest;
using navtest::answer_text_entry;
using navtest::NavigationTest;

namespace {

using TagsAndAlbumsTest = NavigationTest;

// Null comes back both for a null entry and for one that stands for no page. The tests cast the
// result further with dynamic_cast, which keeps null as null, and assert on it before use.
Page *page_of(const SidebarEntryPtr &entry) {
    auto representative = std::dynamic_pointer_cast<SidebarPageRepresentative>(entry);
    return representative ? representative->get_page() : nullptr;
}

// A page without the action gives "?", so the comparison fails with a readable text and no empty
// RefPtr is dereferenced. The label keeps its mnemonic underscore, as in "_Delete Tag".
std::string label_of(Page &page, const std::string &action) {
    Glib::RefPtr<Gtk::Action> found = page.get_action(action);
    return found ? std::string(found->property_label().get_value()) : "?";
}

// Packs the first three channels as 0xRRGGBB, the form of the colour constants, and leaves an
// alpha channel out. Rows may be padded, so the row offset comes from the rowstride and not from
// width times channels. The coordinates are not checked: they must lie inside the pixbuf.
guint32 pixel_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

// JPEG coding and scaling shift a flat colour a little, so two colours match when no channel
// differs by more than 24. Blue 0x22 against 0x3a is a difference of 24 and passes, 0x3b fails;
// 0xdd2222 and 0x2222dd are 187 apart in red and in blue.
bool near(guint32 a, guint32 b) {
    // Both channels become int before the subtraction, as an unsigned difference would wrap round
    // when b's channel is the larger.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24)
            return false;
    return true;
}

// Presses OK whatever the box says; the tests check the text afterwards in the responder's seen().
int answer_ok(const orvtest::SeenDialog &) {
    return GTK_RESPONSE_OK;
}

// The expected colour of the cover of an album without media, at its centre and near its corner.
constexpr guint32 GREY = 0x202020;

} // namespace

TEST_F(TagsAndAlbumsTest, TagsShowInCollationOrderAndRenamesResortAndRefuseTakenNames) {
    const PhotoRow one = stored(1300000000);
    const PhotoRow two = stored(1300000100);
    with_nav_window([&](LibraryWindow &window) {
        // The expected order depends on the locale: by bytes it would be Zebra (0x5A), apple
        // (0x61), then the name starting with 0xC3. The assertion stops the body here where the
        // locale is not installed.
        ASSERT_NE(setlocale(LC_ALL, "en_US.UTF-8"), nullptr);
        const auto &branch = *window.get_tags_branch();
        // No tags: no section.
        EXPECT_FALSE(branch.get_show_branch());
        // The first tag is what brings the section up: it was hidden a line earlier and must now
        // have a row in the sidebar tree too.
        Tag::for_name("Zebra")->attach(photo_of(one));
        EXPECT_TRUE(branch.get_show_branch());
        EXPECT_TRUE(
            window.get_sidebar_tree().has_wrapper(branch.get_entry_for_tag(tag_global->fetch_by_name("Zebra"))));
        Tag::for_name("apple")->attach(photo_of(one));
        // The name starts with the UTF-8 bytes of a capital A with diaeresis. The hex escape ends
        // by itself at the p, which is no hex digit.
        Tag::for_name("\xC3\x84pfel")->attach(photo_of(two));
        // The locale's order, not the bytes'.
        EXPECT_EQ(child_names(branch, branch.get_root()), (std::vector<std::string>{"\xC3\x84pfel", "apple", "Zebra"}));

        // The tag, its entry and its page are all taken before the rename and used after it, so
        // the checks below prove that these same objects are updated and not replaced.
        std::shared_ptr<Tag> zebra = tag_global->fetch_by_name("Zebra");
        auto entry = branch.get_entry_for_tag(zebra);
        auto *page = dynamic_cast<TagPage *>(page_of(entry));
        ASSERT_NE(page, nullptr);
        window.switch_to_page(page);
        orvtest::pump_pending();
        EXPECT_EQ(label_of(*page, "RenameTag"), "Re_name Tag \"Zebra\"...");
        EXPECT_EQ(label_of(*page, "RemoveTagFromPhotos"), "Remove Tag \"Zebra\" From _Photos");
        // No photo has been selected on the page, so there is nothing to take the tag from.
        EXPECT_FALSE(page->get_action("RemoveTagFromPhotos")->get_sensitive());

        // The new name moves the tag from the last place to the first, so an unsorted section
        // would show.
        entry->rename("aardvark");
        EXPECT_EQ(zebra->get_name(), "aardvark");
        EXPECT_EQ(child_names(branch, branch.get_root()),
                  (std::vector<std::string>{"aardvark", "\xC3\x84pfel", "apple"}));
        EXPECT_EQ(page->get_page_name(), "aardvark");
        EXPECT_EQ(label_of(*page, "RenameTag"), "Re_name Tag \"aardvark\"...");
        EXPECT_EQ(label_of(*page, "DeleteTag"), "_Delete Tag \"aardvark\"");

        // Another tag's name is refused with the message; the tag's own name does nothing.
        librarytest::DialogResponder responder(&answer_ok);
        entry->rename("apple");
        // Apart from the blanks around it this is the tag's present name, so it must neither
        // change the name nor bring a second message.
        entry->rename(" aardvark ");
        ASSERT_TRUE(orvtest::pump_until([&] { return !responder.seen().empty(); }));
        // A wrongly shown second message gets 100 ms to appear before the count is taken; without
        // the wait, a late one would go unnoticed.
        orvtest::pump_for(std::chrono::milliseconds(100));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("Unable to rename tag to \"apple\" because the tag already exists."),
                  std::string::npos)
            << responder.seen()[0].text;
        // The refusal must leave all three tags as they were, the one whose name was asked for
        // included.
        EXPECT_EQ(zebra->get_name(), "aardvark");
        EXPECT_NE(tag_global->fetch_by_name("apple"), nullptr);
        EXPECT_NE(tag_global->fetch_by_name("\xC3\x84pfel"), nullptr);
    });
}

TEST_F(TagsAndAlbumsTest, DropsTagMediaAndOnTheHeadingMakeTheNamedTags) {
    const PhotoRow a = stored(1300000000);
    const PhotoRow b = stored(1300000100);
    const PhotoRow c = stored(1300000200);
    const PhotoRow d = stored(1300000300);
    const PhotoRow e = stored(1300000400);
    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_tags_branch();
        auto *heading = dynamic_cast<SidebarInternalDropTargetEntry *>(branch.get_root().get());
        ASSERT_NE(heading, nullptr);
        // The answer has to be armed before the drop: the drop returns with the dialog already
        // dealt with, so the timer must fire while the drop is still running.
        answer_text_entry(std::string("x, y"));
        // The text is split at the comma and the blank is dropped: "x, y" gives the tags x and y,
        // and both get both photos.
        ASSERT_TRUE(heading->internal_drop_received({photo_of(a), photo_of(b)}));
        ASSERT_TRUE(tag_global->exists("x") && tag_global->exists("y"));
        EXPECT_EQ(tag_global->fetch_by_name("x")->get_sources_count(), 2);
        EXPECT_EQ(tag_global->fetch_by_name("y")->get_sources_count(), 2);
        EXPECT_EQ(child_names(branch, branch.get_root()), (std::vector<std::string>{"x", "y"}));
        // With no text the dialog is cancelled, and the drop reports that it did nothing.
        answer_text_entry(std::nullopt);
        EXPECT_FALSE(heading->internal_drop_received({photo_of(c)}));

        // Three media dropped on a tag: one command, one undo.
        std::shared_ptr<Tag> x = tag_global->fetch_by_name("x");
        ASSERT_TRUE(branch.get_entry_for_tag(x)->internal_drop_received({photo_of(c), photo_of(d), photo_of(e)}));
        // The two photos from the heading's drop plus these three. The cancelled drop left c
        // untagged, or the number before this drop would have been three.
        EXPECT_EQ(x->get_sources_count(), 5);
        // One undo must go from 5 back to 2; with a command for each photo it would stop at 4.
        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        EXPECT_EQ(x->get_sources_count(), 2);
        EXPECT_FALSE(x->contains(photo_of(c)));
    });
}

// Undoing a drop on a tag takes the tag off only the media the drop gave it to;
// when every dropped medium had it already, the tag stays as it was.
TEST_F(TagsAndAlbumsTest, UndoingADropOnATagKeepsItOnMediaThatHadItBefore) {
    const PhotoRow a = stored(1300000000);
    const PhotoRow b = stored(1300000100);
    const PhotoRow c = stored(1300000200);
    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_tags_branch();
        std::shared_ptr<Tag> tag = Tag::for_name("kept");
        // The starting state is set on the tag itself and not by a drop, so undoing a drop must
        // come back to these two photos.
        tag->attach_many({photo_of(a), photo_of(b)});
        struct Case {
            const char *name;
            std::vector<PhotoRow> dropped;
            // The tag's photos after the drop, which are the two it starts with and the newly
            // tagged ones: a and c give 3 because a had it, a and b leave it at 2.
            int count_after_drop;
        };
        const Case cases[] = {
            {"one new among those that had it", {a, c}, 3},
            {"all had it", {a, b}, 2},
        };
        // The cases share one tag, so each pass has to leave it on a and b again for the next.
        for (const Case &k : cases) {
            SCOPED_TRACE(k.name);
            std::vector<std::shared_ptr<MediaSource>> media;
            for (const PhotoRow &row : k.dropped)
                media.push_back(photo_of(row));
            ASSERT_TRUE(branch.get_entry_for_tag(tag)->internal_drop_received(media));
            EXPECT_EQ(tag->get_sources_count(), k.count_after_drop);
            // The undo must succeed also where the drop changed nothing, as in the second case.
            ASSERT_TRUE(AppWindow::get_command_manager()->undo());
            // Compares the pointers: the undo must keep this very tag, not drop it and make
            // another of the same name.
            ASSERT_EQ(tag_global->fetch_by_name("kept"), tag);
            EXPECT_EQ(tag->get_sources_count(), 2);
            EXPECT_TRUE(tag->contains(photo_of(a)));
            EXPECT_TRUE(tag->contains(photo_of(b)));
            EXPECT_FALSE(tag->contains(photo_of(c)));
            // Redone, it tags again what it tagged.
            ASSERT_TRUE(AppWindow::get_command_manager()->redo());
            EXPECT_EQ(tag->get_sources_count(), k.count_after_drop);
            // Undoes the redo as well, which puts the tag back on a and b for the next case.
            ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        }
    });
}

TEST_F(TagsAndAlbumsTest, ADropOnAlbumsAsksForANameAndShowsTheNewAlbum) {
    const PhotoRow a = stored(1300000000);
    const PhotoRow b = stored(1300000100);
    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_albums_branch();
        // Unlike the tags section, this one shows while it is empty, so there is a heading to drop
        // the first photos on.
        EXPECT_TRUE(branch.get_show_branch()) << "the section stays without albums";
        auto *root = dynamic_cast<SidebarInternalDropTargetEntry *>(branch.get_root().get());
        ASSERT_NE(root, nullptr);
        answer_text_entry(std::nullopt);
        // Cancelling the name dialog must refuse the drop and leave no half-made album behind.
        EXPECT_FALSE(root->internal_drop_received({photo_of(a)}));
        EXPECT_TRUE(album_global->get_all().empty());

        answer_text_entry(std::string("Trip"));
        ASSERT_TRUE(root->internal_drop_received({photo_of(a), photo_of(b)}));
        std::shared_ptr<Album> trip = album_global->fetch_by_name("Trip");
        ASSERT_NE(trip, nullptr);
        EXPECT_EQ(trip->get_sources_count(), 2);
        // The test does not switch pages itself: the drop must have brought the window to the new
        // album's page.
        auto *shown = dynamic_cast<AlbumsAlbumPage *>(window.get_current_page());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->get_album(), trip);
        EXPECT_EQ(shown->get_view()->get_count(), 2);

        // A name in use is refused with the message.
        librarytest::DialogResponder responder(&answer_ok);
        // Two dialogs follow: the timer answers the name dialog, the responder the message. Both
        // are over when create_album returns, so the count is checked at once, without pumping.
        answer_text_entry(std::string("Trip"));
        EXPECT_FALSE(window.create_album(std::nullopt));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("Trip"), std::string::npos);
        EXPECT_EQ(album_global->get_all().size(), 1u);
    });
}

TEST_F(TagsAndAlbumsTest, CoversShowTheNewestMediaInTheirCells) {
    const guint32 colours[] = {0xdd2222, 0x22dd22, 0x2222dd, 0xdddd22, 0x22dddd};
    std::vector<PhotoRow> rows;
    // Exposure times fall by 100 seconds a step, so row 0 is the newest and an index into colours
    // is also the rank from the newest.
    for (int i = 0; i < 5; i++)
        rows.push_back(coloured(1300000000 - i * 100, EventID(), 64, 48, colours[i]));
    with_nav_window([&](LibraryWindow &) {
        make_thumbnails();
        // The cell centres of each count (medium 0 is the newest).
        const struct {
            size_t media;
            // Points to sample and the colour expected there. The cover is 244 pixels square, so
            // its middle is 122 and the middles of its halves are 61 and 183. Two media stand side
            // by side; of three, the newest fills the left half and the others share the right;
            // four fill the quarters row by row, and a fifth is left out.
            std::vector<std::pair<GdkPoint, guint32>> samples;
        } cases[] = {
            {0, {{{122, 122}, GREY}, {{5, 5}, GREY}}},
            {1, {{{122, 122}, colours[0]}, {{5, 239}, colours[0]}}},
            {2, {{{61, 122}, colours[0]}, {{183, 122}, colours[1]}}},
            {3, {{{61, 122}, colours[0]}, {{183, 61}, colours[1]}, {{183, 183}, colours[2]}}},
            {4, {{{61, 61}, colours[0]}, {{183, 61}, colours[1]}, {{61, 183}, colours[2]}, {{183, 183}, colours[3]}}},
            {5, {{{61, 61}, colours[0]}, {{183, 61}, colours[1]}, {{61, 183}, colours[2]}, {{183, 183}, colours[3]}}},
        };
        for (const auto &c : cases) {
            std::vector<std::string> ids;
            // The ids go in oldest first (for three media rows 2, 1, 0), so a cover that merely
            // followed the given order would fail.
            for (size_t i = 0; i < c.media; i++)
                ids.push_back(source_id(rows[c.media - 1 - i]));
            std::shared_ptr<Album> album = album_global->create_album("Cover " + std::to_string(c.media), ids);
            ASSERT_NE(album, nullptr);
            Glib::RefPtr<Gdk::Pixbuf> cover = AlbumsDirectoryItem::create_cover_pixbuf(*album);
            // The size is asserted before the sampling because pixel_at does not check its
            // coordinates, which go up to 239.
            ASSERT_EQ(cover->get_width(), 244);
            ASSERT_EQ(cover->get_height(), 244);
            for (const auto &[point, colour] : c.samples)
                EXPECT_TRUE(near(pixel_at(cover, point.x, point.y), colour))
                    << c.media << " media at " << point.x << "," << point.y << ": " << std::hex
                    << pixel_at(cover, point.x, point.y);
            EXPECT_NE(AlbumsDirectoryItem::get_formatted_title(*album).find(c.media == 1 ? "1 Photo" : " Photos"),
                      std::string::npos);
        }
    });
}

TEST_F(TagsAndAlbumsTest, TheMultipleImagesToggleRedrawsEveryExposedCoverAndIsStored) {
    const PhotoRow newer = coloured(1300000100, EventID(), 64, 48, 0xdd2222);
    const PhotoRow older = coloured(1300000000, EventID(), 64, 48, 0x2222dd);
    with_nav_window([&](LibraryWindow &window) {
        make_thumbnails();
        album_global->create_album("Pair", std::vector<std::string>{source_id(newer), source_id(older)});
        // This album's tile is never exposed; it shows below that the toggle leaves such tiles
        // alone.
        album_global->create_album("Other", std::vector<std::string>{source_id(older)});
        auto *page = dynamic_cast<AlbumsDirectoryPage *>(page_of(window.get_albums_branch()->get_root()));
        ASSERT_NE(page, nullptr);
        auto tile = page->get_item_for_album(album_global->fetch_by_name("Pair"));
        ASSERT_NE(tile, nullptr);
        // The sampled point is the middle of the right half: with several images it shows the
        // older photo's blue, with one the newer photo's red.
        tile->exposed();
        EXPECT_TRUE(near(pixel_at(tile->get_image(), 183, 122), 0x2222dd));
        auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(page->get_action("ShowMultipleAlbumImages"));
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->get_active());
        toggle->set_active(false);
        // Single covers: the newest over the whole square.
        EXPECT_TRUE(near(pixel_at(tile->get_image(), 183, 122), 0xdd2222));
        // Redrawing must not load covers for tiles that have not come into sight.
        EXPECT_FALSE(page->get_item_for_album(album_global->fetch_by_name("Other"))->has_image());
        // The next run reads it so.
        EXPECT_FALSE(SettingsStore::create()->get_bool("/apps/orvantello/preferences/ui/albums_show_multiple_images"));
        // A page made now reads the stored setting as a later run would. It is not put into the
        // window, so the test deletes it.
        AlbumsDirectoryPage *next = AlbumsDirectoryPage::create();
        EXPECT_FALSE(
            Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(next->get_action("ShowMultipleAlbumImages"))->get_active());
        delete next;
    });
}

TEST_F(TagsAndAlbumsTest, AlbumRenamesResortTheGridAndTheSectionAndDropsAddToTheAlbum) {
    const PhotoRow a = stored(1300000000);
    with_nav_window([&](LibraryWindow &window) {
        album_global->create_album("b", std::nullopt);
        album_global->create_album("c", std::nullopt);
        const auto &branch = *window.get_albums_branch();
        auto *page = dynamic_cast<AlbumsDirectoryPage *>(page_of(branch.get_root()));
        ASSERT_NE(page, nullptr);
        // Reads the names in the view's present order at every call, so it can be compared before
        // and after the rename. The items are cast without a check: the view must hold album tiles
        // and nothing else.
        auto grid = [&] {
            std::vector<std::string> names;
            for (int i = 0; i < page->get_view()->get_count(); i++)
                names.push_back(std::dynamic_pointer_cast<AlbumsDirectoryItem>(page->get_view()->get_at(i))
                                    ->get_album()
                                    ->get_name());
            return names;
        };
        EXPECT_EQ(grid(), (std::vector<std::string>{"b", "c"}));
        // The entry is kept across the rename and is the drop target later, by then under the name
        // "a".
        auto c = branch.get_entry_for_album(album_global->fetch_by_name("c"));
        auto *album_page = dynamic_cast<AlbumsAlbumPage *>(page_of(c));
        ASSERT_NE(album_page, nullptr);
        // From "c" to "a" the album passes "b", so the section and the grid both have to change
        // places.
        c->rename("a");
        EXPECT_EQ(child_names(branch, branch.get_root()), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(grid(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(album_page->get_page_name(), "a");

        window.switch_to_page(album_page);
        orvtest::pump_pending();
        EXPECT_EQ(label_of(*album_page, "DeleteAlbum"), "_Delete Album \"a\"");
        EXPECT_FALSE(album_page->get_action("RemoveFromAlbum")->get_sensitive());
        ASSERT_TRUE(c->internal_drop_received({photo_of(a)}));
        EXPECT_EQ(album_page->get_view()->get_count(), 1);
        const std::string long_tooltip = "Delete the album \"a\" (its photo stays in the library)";
        // The tooltip may follow the view's count a little later, so it is waited for. With one
        // photo in the album it speaks of "its photo" in the singular.
        EXPECT_TRUE(orvtest::pump_until(
            [&] { return album_page->get_action("DeleteAlbum")->property_tooltip().get_value() == long_tooltip; }));
        // The drop is the last command, so one undo takes the photo out again and leaves the
        // album.
        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        EXPECT_EQ(album_page->get_view()->get_count(), 0);
    });
}
