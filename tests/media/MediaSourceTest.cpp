// Media sources: names and search keywords, the thumbnail announcements of
// sources and their views, the source and view kinds, backing file states, and
// moving an original file to the desktop trash with the folders it leaves empty.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "AppDirs.h"
#include "MediaDataRepresentation.h"
#include "core/SourceTypes.h"
#include "core/ViewTypes.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

namespace {

using mediatest::TestMedia;
using mediatest::TestMediaCollection;
namespace fs = std::filesystem;

// A video source with just enough to be viewed. Its file does not exist, and each instance gives
// the same instance id, 1, so two of them can be told apart by object id alone.
class StubVideo : public StubMedia<VideoSource> {
public:
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path("/nowhere/clip.video"); }
    std::string get_typename() const override { return "video"; }
    int64_t get_instance_id() const override { return 1; }
    std::string to_string() const override { return "StubVideo"; }
};

// An event with no media, times or thumbnails. The view tests need it for its kind, as a source
// that is neither a photo nor a video.
class StubEvent : public EventSource {
public:
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int) override { return {}; }
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int) override { return {}; }
    PhotoFileFormat get_preferred_thumbnail_format() const override { return PhotoFileFormat::JFIF; }
    int64_t get_start_time() const override { return 0; }
    int64_t get_end_time() const override { return 0; }
    int64_t get_total_filesize() const override { return 0; }
    int get_media_count() const override { return 0; }
    MediaSourceList get_media() const override { return {}; }
    std::string get_typename() const override { return "event"; }
    int64_t get_instance_id() const override { return 7; }
    std::string get_name() const override { return "event"; }
    std::string to_string() const override { return "StubEvent"; }
};

TEST(MediaSource, NameAndKeywordsFollowTheTitle) {
    auto collection = TestMediaCollection::create();
    auto media = TestMedia::create(1, "/library/Beach DAY.video");
    media->additional_text = "Anna";
    EXPECT_EQ(media->get_indexable_keywords(), std::nullopt);
    // Keywords come when the media first joins a collection.
    collection->add(media);
    EXPECT_EQ(media->get_name(), "Beach DAY.video");
    // The keywords are the lowercased name followed by the additional text, with a space between.
    // With no title set, the basename appears once and leaves no gap in front.
    EXPECT_EQ(media->get_indexable_keywords(), "beach day.video anna");

    // An empty title shows the basename, and the keywords keep only what is not empty.
    media->set_title(std::string());
    EXPECT_EQ(media->get_name(), "Beach DAY.video");
    EXPECT_EQ(media->get_indexable_keywords(), "beach day.video anna");

    // The title is cleaned before it is stored: the outer spaces go and the line break becomes a
    // space. The keywords then start with the title and still keep the basename, so a search for
    // the file name goes on working.
    media->set_title(std::string("  Sunset\nat Sea "));
    EXPECT_EQ(media->get_title(), "Sunset at Sea");
    EXPECT_EQ(media->get_name(), "Sunset at Sea");
    EXPECT_EQ(media->get_indexable_keywords(), "sunset at sea beach day.video anna");

    // Other changes leave the keywords alone until they are refreshed.
    media->additional_text = "Bruno";
    // A rating change does not rebuild the keywords, so "anna" is still there although the
    // additional text now says "Bruno". Whoever changes that text has to ask for the refresh.
    media->set_rating(Rating::THREE);
    EXPECT_EQ(media->get_indexable_keywords(), "sunset at sea beach day.video anna");
    media->refresh_indexable_keywords();
    EXPECT_EQ(media->get_indexable_keywords(), "sunset at sea beach day.video bruno");
}

TEST(MediaSource, TitleChangeReachesTheCollectionWithItsKeywords) {
    auto collection = TestMediaCollection::create();
    auto media = TestMedia::create(1, "/library/a.video");
    collection->add(media);
    int heard = 0;
    collection->signal_items_altered().connect([&](const AlterationMap &items) {
        // Counted before the assertions, because a failed ASSERT leaves just this handler and the
        // test goes on to check the count.
        ++heard;
        ASSERT_EQ(items.size(), 1u);
        const auto &alteration = items.begin()->second;
        EXPECT_TRUE(alteration->has_detail("metadata", "name"));
        EXPECT_TRUE(alteration->has_detail("indexable", "keywords"));
        // The keywords are already renewed when the signal arrives, and name and keywords share
        // one alteration, so a listener can update its search index at once.
        EXPECT_EQ(media->get_indexable_keywords(), "holiday a.video");
    });
    media->set_title(std::string("Holiday"));
    EXPECT_EQ(heard, 1);

    // A new master file renews them as well; the people's names refresh announces them.
    heard = 0;
    // The first handler expects a name change and the keywords of a.video, neither of which holds
    // for the steps below, so it has to be disconnected first.
    collection->signal_items_altered().clear();
    std::vector<std::string> alterations;
    collection->signal_items_altered().connect(
        [&](const AlterationMap &items) { alterations.push_back(items.begin()->second->to_string()); });
    media->set_master_file(Gio::File::create_for_path("/library/b.video"));
    media->refresh_people_keywords();
    ASSERT_EQ(alterations.size(), 2u);
    EXPECT_NE(alterations[0].find("indexable:keywords"), std::string::npos);
    EXPECT_EQ(alterations[1], "indexable:keywords");
    EXPECT_EQ(media->get_indexable_keywords(), "holiday b.video");
}

TEST(MediaSource, ThumbnailChangeReachesTheSourceThenEachView) {
    auto media = TestMedia::create(1, "/library/a.video");
    EXPECT_EQ(media->get_representative_id(), media->get_source_id());
    std::vector<std::string> heard;
    media->signal_thumbnail_altered().connect([&] { heard.push_back("source"); });
    auto first = ThumbnailView::create(media);
    // This view has a source of its own and must stay silent, which shows that the announcement
    // goes to the views of one source and not to every view.
    auto second = VideoView::create(std::make_shared<StubVideo>());
    auto third = ThumbnailView::create(media);
    ASSERT_TRUE(first && second && third);
    first->signal_thumbnail_altered().connect([&] { heard.push_back("first"); });
    second->signal_thumbnail_altered().connect([&] { heard.push_back("other source"); });
    third->signal_thumbnail_altered().connect([&] { heard.push_back("third"); });

    media->notify_thumbnail_altered();
    // The source's own handlers run first, then its views in the order they were made.
    EXPECT_EQ(heard, (std::vector<std::string>{"source", "first", "third"}));
}

TEST(MediaSource, ViewsOnlyOfTheirOwnKindOfSource) {
    auto event = std::make_shared<StubEvent>();
    auto video = std::make_shared<StubVideo>();
    orvtest::LogCapture log;
    // A view of the wrong kind of source is refused with null and one critical message, so callers
    // have to check the result. The empty text in the count below matches any message, giving 3
    // for the three refusals.
    EXPECT_EQ(PhotoView::create(event), nullptr);
    EXPECT_EQ(VideoView::create(event), nullptr);
    EXPECT_EQ(EventView::create(video), nullptr);
    EXPECT_EQ(log.count("", G_LOG_LEVEL_CRITICAL), 3u);

    auto event_view = EventView::create(event);
    ASSERT_NE(event_view, nullptr);
    EXPECT_EQ(event_view->get_event_source(), event);
    auto video_view = VideoView::create(video);
    ASSERT_NE(video_view, nullptr);
    EXPECT_EQ(video_view->get_video_source(), video);
}

TEST(MediaSource, VideoSourcesTakeConsecutiveObjectIds) {
    auto first = std::make_shared<StubVideo>();
    auto second = std::make_shared<StubVideo>();
    // Holds while nothing else draws an object id between the two constructions, so keep them next
    // to each other.
    EXPECT_EQ(second->get_object_id(), first->get_object_id() + 1);
}

TEST(MediaSource, TitlesAreCleaned) {
    EXPECT_EQ(MediaSource::prep_title(std::nullopt), std::nullopt);
    // A title of nothing but spaces becomes an empty string, while a missing title stays nullopt;
    // the two are kept apart.
    EXPECT_EQ(MediaSource::prep_title(std::string("  ")), std::string());
    // The carriage return and the line feed are replaced one by one, which leaves two spaces.
    EXPECT_EQ(MediaSource::prep_title(std::string("a\r\nb")), "a  b");
    // The byte 0xff cannot occur in UTF-8, and the whole title is given up, not just the bad byte.
    EXPECT_EQ(MediaSource::prep_title(std::string("bad \xff")), std::nullopt);
    // Composed form; cut to 1024 bytes.
    EXPECT_EQ(MediaSource::prep_title(std::string("e\xcc\x81")), "\xc3\xa9");
    EXPECT_EQ(MediaSource::prep_title(std::string(2000, 'x'))->size(), 1024u);
}

TEST(MediaSource, FlagWords) {
    EXPECT_EQ(MediaSource::internal_add_flags(0x10, 0x4), 0x14u);
    EXPECT_EQ(MediaSource::internal_remove_flags(0x14, 0x4), 0x10u);
    // One matching bit is enough: 0x14 and 0x6 share 0x4. With 0x10 there is no common bit, so the
    // answer is false.
    EXPECT_TRUE(MediaSource::internal_is_flag_set(0x14, 0x6));
    EXPECT_FALSE(MediaSource::internal_is_flag_set(0x10, 0x6));
}

TEST(BackingFileState, NeedsAPath) {
    orvtest::LogCapture log;
    EXPECT_EQ(BackingFileState::create(nullptr, 1, 2, std::nullopt), nullptr);
    EXPECT_TRUE(log.contains("filepath != nullptr", G_LOG_LEVEL_CRITICAL));

    BackingPhotoState photo_state;
    photo_state.filepath = "/library/a.jpg";
    photo_state.filesize = 1234;
    photo_state.timestamp = 1700000000;
    // The photo state has no checksum to offer here, so it is passed separately; the timestamp
    // becomes the modification time.
    auto state = BackingFileState::create_from_photo_state(photo_state, std::string("abc"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->get_file()->get_path(), "/library/a.jpg");
    EXPECT_EQ(state->filesize, 1234);
    EXPECT_EQ(state->modification_time, 1700000000);
    EXPECT_EQ(state->md5, "abc");
}

// ---- Deleting the original file ----

TEST(MediaSource, DeletingTheOriginalFile) {
    std::optional<std::string> trash = mediatest::desktop_trash_files();
    if (!trash)
        GTEST_SKIP() << "the desktop trash of this process belongs to an earlier test";
    // Paths are relative to a home folder made anew for each case. A folder listed as present must
    // still be there after the deletion, even if it is now empty.
    struct Case {
        const char *name;
        std::vector<std::string> files; // made below the home folder
        std::string target;             // the media's file
        bool trashed;
        std::vector<std::string> present; // folders that stay
        std::vector<std::string> gone;    // folders that are removed
    };
    // The walk upwards removes emptied folders and ends at the first one that still holds
    // something, or at the library folder. From 2024/05/17 it clears 17, 05 and 2024 in turn and
    // leaves Pictures. In Pictures2, a folder that is now empty stays, since sharing the first
    // letters of the path does not put it inside the library.
    const Case cases[] = {
        {"only photo three folders deep",
         {"Pictures/2024/05/17/a.jpg"},
         "Pictures/2024/05/17/a.jpg",
         true,
         {"Pictures"},
         {"Pictures/2024"}},
        {"a sibling stops the walk",
         {"Pictures/2024/05/17/a.jpg", "Pictures/2024/05/b.jpg"},
         "Pictures/2024/05/17/a.jpg",
         true,
         {"Pictures/2024/05"},
         {"Pictures/2024/05/17"}},
        {"a folder whose name only begins like the library's",
         {"Pictures2/a/b.jpg"},
         "Pictures2/a/b.jpg",
         true,
         {"Pictures2/a", "Pictures"},
         {}},
        {"outside the library", {"elsewhere/x/y.jpg"}, "elsewhere/x/y.jpg", true, {"elsewhere/x"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = orvtest::make_temp_dir("home");
        // Made for every case, including those whose file lies elsewhere, so the import folder
        // exists even when nothing is in it.
        fs::create_directories(home + "/Pictures");
        AppDirs::set_import_dir(home + "/Pictures");
        for (const std::string &file : c.files) {
            fs::create_directories(fs::path(home + "/" + file).parent_path());
            orvtest::write_file(home + "/" + file, "bytes");
        }
        auto media = TestMedia::create(1, home + "/" + c.target);

        EXPECT_EQ(media->delete_original_file(), c.trashed);
        EXPECT_FALSE(fs::exists(home + "/" + c.target));
        for (const std::string &folder : c.present)
            EXPECT_TRUE(fs::is_directory(home + "/" + folder)) << folder;
        for (const std::string &folder : c.gone)
            EXPECT_FALSE(fs::exists(home + "/" + folder)) << folder;
    }
    // The files went to the desktop trash.
    EXPECT_TRUE(fs::exists(*trash + "/a.jpg"));
    // This file lay outside the library: it goes to the trash like the others, and just the
    // clearing of folders is limited to the library.
    EXPECT_TRUE(fs::exists(*trash + "/y.jpg"));
}

TEST(MediaSource, DeletingAMissingOriginalFileFails) {
    std::string library = orvtest::make_temp_dir("Pictures");
    AppDirs::set_import_dir(library);
    // The path is not written to disk, so the move to the trash has to fail. That is reported by
    // the return value and a message naming the file.
    auto media = TestMedia::create(1, library + "/gone.jpg");
    orvtest::LogCapture log;
    EXPECT_FALSE(media->delete_original_file());
    EXPECT_TRUE(log.contains("Unable to move original photo " + library + "/gone.jpg to trash: ", G_LOG_LEVEL_MESSAGE))
        << log.dump();
    // The library folder is empty here and must still survive the failed deletion.
    EXPECT_TRUE(fs::is_directory(library));
}

} // namespace
