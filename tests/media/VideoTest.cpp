// The video object over its catalogue row and the video collection: what the
// setters write and announce, flags and the trash can and offline bin, look-ups
// by file, export, and the sorting of media into photos and videos.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Exporter.h"
#include "Photo.h"
#include "Rating.h"
#include "VideoMonitor.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "media/VideoTestSupport.h"
#include "support/TestMedia.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

using videotest::VideoCatalogueTest;
using Words = std::set<std::string>;

namespace {

class VideoTest : public VideoCatalogueTest {};

// The statements that write the video table.
size_t writes(const dbtest::StatementTrace &trace) {
    size_t n = 0;
    // rfind with position 0 is a prefix test. Updates count for the video table alone, while an
    // INSERT or DELETE counts whatever table it names, so a result of zero also rules out new or
    // deleted rows elsewhere.
    for (const auto &sql : trace.sql)
        n += sql.rfind("UPDATE VideoTable", 0) == 0 || sql.rfind("INSERT", 0) == 0 || sql.rfind("DELETE", 0) == 0;
    return n;
}

Glib::RefPtr<Gio::FileInfo> info_with(int64_t size, int64_t modified) {
    Glib::RefPtr<Gio::FileInfo> info = Glib::wrap(g_file_info_new());
    info->set_size(size);
    info->set_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED, static_cast<guint64>(modified));
    return info;
}

} // namespace

TEST_F(VideoTest, IdentityAndRow) {
    const VideoRow row = add_row("clip.mp4");
    std::shared_ptr<Video> video = load(row.video_id);
    EXPECT_EQ(video->to_string(), "[" + std::to_string(row.video_id.id) + "] " + path("clip.mp4"));
    EXPECT_EQ(video->get_typename(), "video");
    EXPECT_EQ(video->get_source_id(), VideoID::upgrade_video_id_to_source_id(row.video_id));
    EXPECT_EQ(video->get_source_id().substr(0, 6), "video-");
    EXPECT_EQ(video->get_frame_dimensions(), Dimensions(64, 48));
    EXPECT_EQ(video->get_dimensions(), Dimensions(64, 48));
    EXPECT_EQ(video->get_clip_duration(), 2.5);
    EXPECT_TRUE(video->get_is_interpretable());
    EXPECT_EQ(video->get_file()->get_path(), path("clip.mp4"));
    EXPECT_EQ(video->get_master_file()->get_path(), path("clip.mp4"));
    EXPECT_EQ(video->get_basename(), "clip.mp4");
    EXPECT_EQ(video->get_filesize(), row.filesize);
    EXPECT_EQ(video->get_master_md5(), row.md5);
    const auto states = video->get_backing_files_state();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->filepath, path("clip.mp4"));
    EXPECT_EQ(states[0]->modification_time, 1300000000);
    EXPECT_EQ(states[0]->md5, row.md5);
    // A title as a file or the user gave it is cleaned.
    VideoRow titled = row;
    titled.title = "  Harbour\nat night ";
    // create is given the row directly and cleans the title on the way in: the outer spaces go and
    // the line break becomes a space, giving "Harbour at night".
    EXPECT_EQ(Video::create(titled)->get_title(), "Harbour at night");
}

TEST_F(VideoTest, SettersWriteAndAnnounce) {
    std::shared_ptr<Video> video = add_video("clip.mp4");
    const VideoID id = video->get_video_id();
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(id.id);
    // The cases run in this order on one video and build on each other: the rating goes 4, 5, 4.
    // Moving a row changes what the next must store.
    const struct {
        const char *name;
        std::function<void()> change;
        std::string column;
        std::string stored;
        Words announced;
    } cases[] = {
        // A new name renews the search keywords as well.
        {"title",
         [&] { video->set_title(std::string(" Harbour ")); },
         "title",
         "Harbour",
         {"metadata:name", "indexable:keywords"}},
        {"rating", [&] { video->set_rating(Rating::FOUR); }, "rating", "4", {"metadata:rating"}},
        {"increase", [&] { video->increase_rating(); }, "rating", "5", {"metadata:rating"}},
        {"decrease", [&] { video->decrease_rating(); }, "rating", "4", {"metadata:rating"}},
        {"exposure time", [&] { video->set_exposure_time(1234); }, "exposure_time", "1234", {"metadata:exposure-time"}},
        {"timestamp",
         [&] { video->set_master_timestamp(info_with(1, 1400000000)); },
         "timestamp",
         "1400000000",
         {"metadata:master-timestamp"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clear_announced();
        c.change();
        // Asked of the database and not of the object, so a setter that changed only memory would
        // fail here.
        EXPECT_EQ(query("SELECT " + c.column + where), c.stored);
        // One change gives one announcement, even where it names two things: a new title announces
        // name and keywords together.
        ASSERT_EQ(announced().size(), 1u);
        EXPECT_EQ(announced()[0], c.announced);
    }
    EXPECT_EQ(video->get_title(), "Harbour");
    EXPECT_EQ(video->get_rating(), Rating::FOUR);
    EXPECT_EQ(video->get_exposure_time(), 1234);
    EXPECT_EQ(video->get_timestamp(), 1400000000);

    // A new file: the master index follows, and master-replaced names both files.
    std::string old_file, new_file;
    video->signal_master_replaced().connect(
        [&](const Glib::RefPtr<Gio::File> &from, const Glib::RefPtr<Gio::File> &to) {
            old_file = from->get_path();
            new_file = to->get_path();
        });
    clear_announced();
    // Read once before the move, so that a name kept from this call would show up as stale in the
    // check after it.
    EXPECT_EQ(video->get_basename(), "clip.mp4");
    video->set_master_file(Gio::File::create_for_path(path("moved.mp4")));
    EXPECT_EQ(query("SELECT filename" + where), path("moved.mp4"));
    // The base name follows the new file.
    EXPECT_EQ(video->get_basename(), "moved.mp4");
    EXPECT_EQ(old_file, path("clip.mp4"));
    EXPECT_EQ(new_file, path("moved.mp4"));
    ASSERT_EQ(announced().size(), 1u);
    EXPECT_EQ(announced()[0], (Words{"backing:master", "metadata:name", "indexable:keywords"}));
    EXPECT_EQ(video_global->fetch_by_master_file(Gio::File::create_for_path(path("moved.mp4"))), video);

    EXPECT_TRUE(video->set_event_id(EventID(7)));
    EXPECT_EQ(video->get_event_id(), EventID(7));
    EXPECT_EQ(query("SELECT event_id" + where), "7");
    EXPECT_EQ(video_global->get_event_source_ids(EventID(7)),
              std::vector<std::string>{VideoID::upgrade_video_id_to_source_id(id)});
}

TEST_F(VideoTest, NoOpSettersWriteNothing) {
    std::shared_ptr<Video> video = add_video("clip.mp4");
    // Title and rating are first given known values, so that the same values below are no change.
    // The trace begins after this, or these writes would be counted.
    video->set_title(std::string("Harbour"));
    video->set_rating(Rating::THREE);
    clear_announced();

    dbtest::StatementTrace trace(DatabaseTable::db);
    // The new title is cleaned before it is compared: "  Harbour " becomes "Harbour", which is
    // what the video has.
    video->set_title(std::string("  Harbour "));
    video->set_rating(Rating::THREE);
    // FIVE is stored as 5 and is the highest rating; 6 lies outside the range and is ignored,
    // neither stored nor lowered to 5.
    video->set_rating(static_cast<Rating>(6));
    // None of the flags cleared here is set, so clearing them changes no bit and no row.
    video->untrash();
    video->mark_online();
    video->mark_unflagged();
    video->remove_flags(Video::FLAG_TRASHED | Video::FLAG_OFFLINE);
    video->set_master_file(video->get_master_file());
    video->set_master_timestamp(info_with(1, video->get_timestamp()));
    EXPECT_EQ(writes(trace), 0u) << ::testing::PrintToString(trace.sql);
    EXPECT_TRUE(announced().empty());

    // Now the other end: the rating is brought to its top and the video into the trash, and the
    // trace is emptied because these steps do write. Raising and trashing once more must then do
    // nothing.
    video->set_rating(Rating::FIVE);
    video->increase_rating(); // already five
    video->trash();
    clear_announced();
    trace.sql.clear();
    video->increase_rating();
    video->trash();
    EXPECT_EQ(writes(trace), 0u) << ::testing::PrintToString(trace.sql);
    EXPECT_TRUE(announced().empty());
}

TEST_F(VideoTest, FlagsMoveVideosAndAnnounce) {
    std::shared_ptr<Video> video = add_video("clip.mp4");
    // The stored number is a sum of bits: trashed is 1, offline 2, flagged 4. The test goes
    // through 4, then 5 with the trash, back to 4, 6 with offline, and 0 once both are cleared.
    const std::string flags = "SELECT flags FROM VideoTable WHERE id=" + std::to_string(video->get_video_id().id);
    std::vector<std::string> tank_events;
    video_global->signal_trashcan_contents_altered().connect(
        [&](const DataObjectList *added, const DataObjectList *removed) {
            // A null list means nothing happened on that side, so each entry tells whether videos
            // came in or went out.
            tank_events.push_back(std::string("trash") + (added ? " +" : "") + (removed ? " -" : ""));
        });
    video_global->signal_offline_contents_altered().connect(
        [&](const DataObjectList *added, const DataObjectList *removed) {
            tank_events.push_back(std::string("offline") + (added ? " +" : "") + (removed ? " -" : ""));
        });

    video->mark_flagged();
    EXPECT_TRUE(video->is_flagged());
    EXPECT_EQ(query(flags), "4");
    ASSERT_EQ(announced().size(), 1u);
    // mark_flagged announces the flagged state besides the flags; add_flags with the same bit, at
    // the end of this test, announces just the flags and what it is given.
    EXPECT_EQ(announced()[0], (Words{"metadata:flags", "metadata:flagged"}));
    EXPECT_EQ(video_global->get_flagged().count(video), 1u);

    clear_announced();
    // The return value is the whole new set of flags, not the bits added: 4 + 1 = 5.
    EXPECT_EQ(video->add_flags(Video::FLAG_TRASHED), 5u);
    EXPECT_TRUE(video->is_trashed());
    EXPECT_EQ(query(flags), "5");
    ASSERT_EQ(announced().size(), 1u);
    EXPECT_EQ(announced()[0], Words{"metadata:flags"});
    // A trashed video is held by the trash can in place of the collection, so code that walks the
    // collection does not meet it.
    EXPECT_FALSE(video_global->contains(video));
    EXPECT_TRUE(video_global->get_trashcan()->contains(video));

    video->untrash();
    EXPECT_TRUE(video_global->contains(video));
    video->mark_offline();
    EXPECT_EQ(query(flags), "6");
    EXPECT_TRUE(video_global->get_offline_bin()->contains(video));
    video->mark_online();
    video->mark_unflagged();
    EXPECT_EQ(query(flags), "0");
    EXPECT_TRUE(video_global->contains(video));
    EXPECT_EQ(tank_events, (std::vector<std::string>{"trash +", "trash -", "offline +", "offline -"}));

    // An additional alteration rides along with the flags.
    clear_announced();
    video->add_flags(Video::FLAG_FLAGGED, Alteration::create("metadata", "extra"));
    ASSERT_EQ(announced().size(), 1u);
    EXPECT_EQ(announced()[0], (Words{"metadata:flags", "metadata:extra"}));
    // True when at least one of the given bits is set: the value is 4, the mask is 4 + 1, and the
    // trashed bit alone gives false.
    EXPECT_TRUE(video->is_flag_set(Video::FLAG_FLAGGED | Video::FLAG_TRASHED));
    EXPECT_FALSE(video->is_flag_set(Video::FLAG_TRASHED));
}

TEST_F(VideoTest, LookUpsByFile) {
    std::shared_ptr<Video> online = add_video("online.mp4");
    std::shared_ptr<Video> trashed = add_video("trashed.mp4", Video::FLAG_TRASHED);
    std::shared_ptr<Video> offline = add_video("offline.mp4", Video::FLAG_OFFLINE);
    const struct {
        const char *name;
        std::shared_ptr<Video> video;
        VideoSourceCollectionState state;
    } cases[] = {
        {"online.mp4", online, VideoSourceCollectionState::ONLINE},
        {"trashed.mp4", trashed, VideoSourceCollectionState::TRASH},
        {"offline.mp4", offline, VideoSourceCollectionState::OFFLINE},
        {"unknown.mp4", nullptr, VideoSourceCollectionState::ONLINE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The state starts as TRASH, so an ONLINE answer must have been written by the call. An
        // unknown file gives null and also reports ONLINE: the returned video has to be looked at
        // before the state.
        VideoSourceCollectionState state = VideoSourceCollectionState::TRASH;
        EXPECT_EQ(video_global->get_state_by_file(Gio::File::create_for_path(path(c.name)), state), c.video);
        EXPECT_EQ(state, c.state);
    }

    // All three have the same size and time: the trashed one never matches.
    MediaSourceList matching;
    // The match is by size and time, without the name, and takes in the offline bin: a file that
    // turns up somewhere else may be the one an offline video lost.
    video_global->fetch_by_matching_backing(info_with(online->get_filesize(), 1300000000), matching);
    EXPECT_EQ(matching, (MediaSourceList{online, offline}));
    matching.clear();
    video_global->fetch_by_matching_backing(info_with(online->get_filesize(), 1300000001), matching);
    EXPECT_TRUE(matching.empty());

    EXPECT_EQ(video_global->fetch(online->get_video_id()), online);
    // fetch looks among the collection's own videos, so a trashed one comes back as null though
    // its row exists.
    EXPECT_EQ(video_global->fetch(trashed->get_video_id()), nullptr);
    EXPECT_EQ(video_global->fetch_by_numeric_id(online->get_video_id().id), online);
    EXPECT_EQ(video_global->fetch_by_source_id(online->get_source_id()), online);
    // The path does not have to exist: recognition goes by the name, in either case of letters.
    EXPECT_TRUE(video_global->is_file_recognized(Gio::File::create_for_path("/x/clip.MOV")));
    EXPECT_FALSE(video_global->is_file_recognized(Gio::File::create_for_path("/x/photo.jpg")));
    EXPECT_EQ(video_global->get_typename(), "video");
    EXPECT_EQ(video_global->get_transaction_controller(), video_global->get_transaction_controller());

    Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
    std::shared_ptr<MediaMonitor> monitor = video_global->create_media_monitor(nullptr, cancellable);
    ASSERT_TRUE(std::dynamic_pointer_cast<VideoMonitor>(monitor) != nullptr);
    EXPECT_EQ(monitor->get_media_source_collection(), video_global);
    // Its flush timer holds it until the token is cancelled.
    cancellable->cancel();
    std::weak_ptr<MediaMonitor> weak = monitor;
    monitor.reset();
    EXPECT_TRUE(orvtest::pump_until([&] { return weak.expired(); }));

    // Only videos belong to the collection.
    auto other = mediatest::TestMedia::create(99, path("other.mp4"));
    EXPECT_FALSE(video_global->holds_type_of_source(*other));
    EXPECT_TRUE(video_global->holds_type_of_source(*online));
}

TEST_F(VideoTest, BacklinksAreStoredOnlyWhenWritten) {
    std::shared_ptr<Video> video = add_video("clip.mp4");
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(video->get_video_id().id);
    video->commit_backlinks(nullptr, std::string("tag=tag-0000000000000005\n"));
    EXPECT_EQ(query("SELECT backlinks" + where), "tag=tag-0000000000000005\n");

    // The trigger makes SQLite refuse changes to this one column, so the next write fails while
    // the row keeps its value.
    exec("CREATE TRIGGER no_links BEFORE UPDATE OF backlinks ON VideoTable BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    orvtest::LogCapture log;
    video->commit_backlinks(nullptr, std::string("tag=tag-0000000000000006\n"));
    // A failed write of backlinks is only warned about and the program goes on; the setters in
    // CatalogueFailuresAreFatal end it.
    EXPECT_TRUE(log.contains("Unable to update link state for " + video->to_string() + ": ", G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_EQ(query("SELECT backlinks" + where), "tag=tag-0000000000000005\n");
}

TEST_F(VideoTest, TrashedRowsBringTheirBacklinks) {
    // Each line of the stored text is a name, an equals sign and a value; the look-up by "tag"
    // gives the part after the sign.
    const VideoRow row = add_row("clip.mp4", Video::FLAG_TRASHED | Video::FLAG_OFFLINE,
                                 std::string("tag=tag-0000000000000005\nevent=event-0000000000000002\n"));
    std::shared_ptr<Video> video = load(row.video_id);
    auto tags = video->get_backlinks("tag");
    ASSERT_TRUE(tags.has_value());
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_EQ((*tags)[0]->get_value(), "tag-0000000000000005");
    EXPECT_TRUE(video->get_backlinks("event").has_value());

    // An ordinary row has no backlinks to restore.
    std::shared_ptr<Video> plain = load(add_row("plain.mp4", 0, std::string("tag=tag-0000000000000005\n")).video_id);
    // The same text in a row that is neither trashed nor offline is not handed to the object.
    EXPECT_FALSE(plain->get_backlinks("tag").has_value());
}

TEST_F(VideoTest, ExportReplacesItsDestination) {
    std::shared_ptr<Video> video = load(add_row("clip.mp4", 0, std::nullopt, "the video's own bytes").video_id);
    const std::string dest = path("copy.mp4");
    // The old file is 43 bytes and the video's 21, so writing over it without cutting it short
    // would leave a tail that the comparison finds.
    orvtest::write_file(dest, "an older and longer file that is in the way");
    video->export_to(Gio::File::create_for_path(dest));
    EXPECT_EQ(orvtest::read_file(dest), "the video's own bytes");

    // The folder is not made on the way: the GIO error reaches the caller, who has to catch it.
    EXPECT_THROW(video->export_to(Gio::File::create_for_path(path("no-such-folder/copy.mp4"))), Glib::Error);
}

TEST_F(VideoTest, ExportManyChoosesHowToExport) {
    std::shared_ptr<Video> a = load(add_row("a.mp4").video_id);
    std::shared_ptr<Video> b = load(add_row("b.mp4").video_id);
    int done = 0;
    auto on_done = [&](Exporter &) { ++done; };

    // An empty list gives no exporter and does not call on_done; the count of 1 further down would
    // be 2 otherwise.
    EXPECT_EQ(Video::export_many({}, on_done, true), nullptr);
    // In place the videos' own files are handed over: no job, the completion
    // comes before the call returns, and nothing is written. (The choosers of an
    // export to a file or a folder are tested with a display, tests/export.)
    std::vector<std::string> handed;
    std::shared_ptr<ExporterUI> ui = Video::export_many(
        {a, b},
        [&](Exporter &exporter) {
            ++done;
            for (const auto &file : exporter.get_exported_files())
                handed.push_back(file->get_path());
        },
        true);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->get_exporter()->get_dir(), Glib::RefPtr<Gio::File>());
    EXPECT_EQ(ui->get_exporter()->get_media(), (MediaSourceList{a, b}));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(ui->is_completed());
    EXPECT_EQ(handed, (std::vector<std::string>{path("a.mp4"), path("b.mp4")}));
    EXPECT_EQ(orvtest::names_in(path("")), (std::set<std::string>{"a.mp4", "b.mp4"}));
}

TEST_F(VideoTest, DestroyDropsTheRow) {
    std::shared_ptr<Video> video = add_video("clip.mp4");
    const std::string id = std::to_string(video->get_video_id().id);
    MediaSourceList not_removed;
    // Removing goes through the collection, which deletes the row as well as letting go of the
    // video; what could not be removed would be put in not_removed.
    video_global->remove_from_app({video}, false, nullptr, &not_removed);
    EXPECT_TRUE(not_removed.empty());
    EXPECT_EQ(query("SELECT COUNT(*) FROM VideoTable WHERE id=" + id), "0");
    EXPECT_FALSE(video_global->contains(video));
}

TEST_F(VideoTest, DeletingTheBackingMovesTheFileToTheTrash) {
    const auto trash = mediatest::desktop_trash_files();
    // The trash folder can be used by one test per process, so the result is empty when another
    // test got there first.
    if (!trash)
        GTEST_SKIP() << "the desktop trash of this process belongs to an earlier test";
    std::shared_ptr<Video> video = load(add_row("clip.mp4").video_id);
    EXPECT_TRUE(video->internal_delete_backing());
    EXPECT_FALSE(g_file_test(path("clip.mp4").c_str(), G_FILE_TEST_EXISTS));
    // Gone from its folder is not enough; the file must be found in the trash under its own name,
    // which rules out a plain delete.
    EXPECT_EQ(orvtest::names_in(*trash), std::set<std::string>{"clip.mp4"});
}

TEST_F(VideoTest, FilterMediaSortsPhotosAndVideos) {
    std::shared_ptr<Video> video = load(add_row("clip.mp4").video_id);
    PhotoRow photo_row;
    photo_row.photo_id = PhotoID(3);
    photo_row.master.filepath = path("photo.jpg");
    photo_row.master.file_format = PhotoFileFormat::JFIF;
    std::shared_ptr<LibraryPhoto> photo = LibraryPhoto::create(photo_row);
    // A photo outside the library is a photo, but not one of the library's.
    photo_row.photo_id = PhotoID(4);
    photo_row.master.filepath = path("plain.jpg");
    std::shared_ptr<Photo> plain = mediatest::TestPhoto::create(photo_row);
    auto other = mediatest::TestMedia::create(99, path("other.mp4"));
    const MediaSourceList media{photo, video, plain, other};

    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    std::vector<std::shared_ptr<Video>> videos;
    {
        orvtest::LogCapture log;
        // Each item goes to the list for its type; an item that fits no given list gets a warning.
        // Here that is two of four: the photo outside the library and the media of another kind.
        MediaSourceCollection::filter_media(media, &photos, &videos);
        EXPECT_EQ(photos, std::vector<std::shared_ptr<LibraryPhoto>>{photo});
        EXPECT_EQ(videos, std::vector<std::shared_ptr<Video>>{video});
        EXPECT_EQ(log.count("Unrecognized media: "), 2u) << log.dump();
        EXPECT_TRUE(log.contains("Unrecognized media: " + plain->to_string(), G_LOG_LEVEL_WARNING));
        EXPECT_TRUE(log.contains("Unrecognized media: " + other->to_string(), G_LOG_LEVEL_WARNING));
    }
    {
        orvtest::LogCapture log;
        videos.clear();
        // With a null photo list the library photo has nowhere to go and joins the warnings, which
        // makes three.
        MediaSourceCollection::filter_media(media, nullptr, &videos);
        EXPECT_EQ(videos, std::vector<std::shared_ptr<Video>>{video});
        EXPECT_EQ(log.count("Unrecognized media: "), 3u) << log.dump();
        EXPECT_TRUE(log.contains("Unrecognized media: " + photo->to_string())) << log.dump();
    }
    {
        orvtest::LogCapture log;
        // With both lists null there is nothing to fill, and the call ends without a single
        // warning, not with four.
        MediaSourceCollection::filter_media(media, nullptr, nullptr);
        EXPECT_TRUE(log.lines().empty()) << log.dump();
    }
    EXPECT_TRUE(MediaSourceCollection::has_photo(media));
    // has_photo takes in photos of either sort, so plain counts here although filter_media turned
    // it away.
    EXPECT_TRUE(MediaSourceCollection::has_photo({plain}));
    EXPECT_TRUE(MediaSourceCollection::has_video(media));
    EXPECT_FALSE(MediaSourceCollection::has_photo({video, other}));
    EXPECT_FALSE(MediaSourceCollection::has_video({photo, plain, other}));
    EXPECT_FALSE(MediaSourceCollection::has_video({}));
}

// Catalogue failures of the changes end the program; so does a row that cannot be
// removed.
TEST_F(VideoTest, CatalogueFailuresAreFatal) {
    // The column named in each row is the one its change writes; the trigger fires on updates of
    // that column, so the refusal hits the setter under test.
    const struct {
        const char *name;
        const char *column;
        std::function<void(Video &)> change;
    } cases[] = {
        {"exposure time", "exposure_time", [](Video &v) { v.set_exposure_time(1234); }},
        {"title", "title", [](Video &v) { v.set_title(std::string("New")); }},
        {"flags", "flags", [](Video &v) { v.trash(); }},
        {"file", "filename", [](Video &v) { v.set_master_file(Gio::File::create_for_path("/x/moved.mp4")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process that has to die; the pattern is searched in what the
        // child writes to its error output. The video is made inside the block, so the fixture's
        // process does not hold it.
        EXPECT_DEATH(
            {
                std::shared_ptr<Video> video = add_video(std::string(c.name) + ".mp4");
                exec(std::string("CREATE TRIGGER refuse BEFORE UPDATE OF ") + c.column +
                     " ON VideoTable BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
                c.change(*video);
            },
            "A fatal error occurred when accessing Orvantello's library.  Orvantello cannot continue.*refused by the "
            "test");
    }
    // The id is matched as digits since the database gives it out; the brackets are escaped
    // because the pattern is a regular expression and to_string puts the id in brackets.
    EXPECT_DEATH(
        {
            std::shared_ptr<Video> video = add_video("destroyed.mp4");
            exec("CREATE TRIGGER refuse BEFORE DELETE ON VideoTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
            video_global->remove_from_app({video}, true);
        },
        "failed to remove video \\[[0-9]+\\] .*destroyed.mp4 from video table");
}
