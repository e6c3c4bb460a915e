// Library mode in the test's own process: what a start loads from the catalogue
// and which services run while the main loop turns, looked at from an idle
// callback queued before the mode starts, which then ends the loop.
#include "support/TestPaths.h"
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Album.h"
#include "AppDirs.h"
#include "Application.h"
#include "BackupTestSupport.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "MetadataWriter.h"
#include "Photo.h"
#include "Resources.h"
#include "Startup.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "db/AlbumTable.h"
#include "db/EventTable.h"
#include "db/TagTable.h"
#include "db/VideoTable.h"

using namespace backuptest;

namespace {

VideoRow store_video(const std::string &name, EventID event, uint64_t flags = 0) {
    // Its file need not exist: start-up reads only the catalogue.
    VideoRow row;
    row.filepath = orvtest::TempHome::current()->path() + "/" + name;
    row.md5 = "md5-" + name;
    EXPECT_TRUE(VideoTable::get_instance()->add(row).is_valid());
    if (event.is_valid())
        VideoTable::get_instance()->set_event(row.video_id, event);
    if (flags != 0)
        VideoTable::get_instance()->set_flags(row.video_id, flags);
    return row;
}

// What the idle callback saw inside the running library.
struct Seen {
    bool ran = false;
    std::vector<std::string> registered;
    int videos = -1;
    int trashed_videos = -1;
    std::string event_of_video;
    int event_members = -1;
    bool tagged = false;
    bool in_album = false;
    bool writer_running = false;
};

TEST(LibraryStartTest, AStartLoadsVideosEventsTagsAndAlbumsAndRunsTheWriterWhileTheLoopTurns) {
    // GDK's display stays open for the rest of the process once opened, and the
    // other cases of this program fork children: this one has a process of its own.
    ORVTEST_RUN_ALONE();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    // The window's pages load their menus from the build folder's resources.
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    Resources::init();
    // GStreamer starts with the videos: no plug-ins to scan.
    orvtest::ScopedEnv system_plugins("GST_PLUGIN_SYSTEM_PATH_1_0", "");
    orvtest::ScopedEnv plugins("GST_PLUGIN_PATH_1_0", "");

    std::string video_id;
    {
        LibraryCatalogue catalogue;
        const EventRow event = EventTable::get_instance()->create(VideoID::upgrade_video_id_to_source_id(VideoID(1)));
        EventTable::get_instance()->rename(event.event_id, "Harbour");
        const VideoRow live = store_video("live.avi", event.event_id);
        store_video("trashed.avi", EventID(), 1);
        video_id = VideoID::upgrade_video_id_to_source_id(live.video_id);
        ASSERT_EQ(video_id, VideoID::upgrade_video_id_to_source_id(VideoID(1)));
        const TagRow tag = TagTable::get_instance()->add("boats");
        TagTable::get_instance()->set_tagged_sources(tag.tag_id, std::vector<std::string>{video_id});
        const AlbumRow album = AlbumTable::get_instance()->add("Summer");
        AlbumTable::get_instance()->add_source(album.album_id, video_id);
    }

    Application::init();
    startup::startup_timer = g_timer_new();

    Seen seen;
    Glib::signal_idle().connect_once([&] {
        seen.ran = true;
        for (const auto &collection : MediaCollectionRegistry::get_instance()->get_all())
            seen.registered.push_back(collection == library_photo_global ? "photos"
                                      : collection == video_global       ? "videos"
                                                                         : "other");
        seen.videos = video_global->get_count();
        seen.trashed_videos = video_global->get_trashcan_count();
        std::shared_ptr<MediaSource> video = MediaCollectionRegistry::get_instance()->fetch_media(video_id);
        if (!video) {
            Application::get_instance()->exit();
            return;
        }
        if (std::shared_ptr<Event> event = video->get_event()) {
            seen.event_of_video = event->get_name();
            seen.event_members = event->get_media_count();
        }
        std::shared_ptr<Tag> tag = tag_global->fetch_by_name("boats");
        seen.tagged = tag && tag->contains(video);
        std::shared_ptr<Album> album = album_global->fetch_by_name("Summer");
        seen.in_album = album && album->contains(video);
        seen.writer_running = MetadataWriter::get_instance() != nullptr;
        Application::get_instance()->exit();
    });
    // The library holds no photo: no welcome, which would wait for an answer.
    Config::get_instance()->set_show_welcome_dialog(false);
    startup::library_exec({});

    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.registered, (std::vector<std::string>{"photos", "videos"}));
    EXPECT_EQ(seen.videos, 1);
    EXPECT_EQ(seen.trashed_videos, 1);
    EXPECT_EQ(seen.event_of_video, "Harbour");
    EXPECT_EQ(seen.event_members, 1);
    EXPECT_TRUE(seen.tagged);
    EXPECT_TRUE(seen.in_album);
    EXPECT_TRUE(seen.writer_running);
    EXPECT_EQ(MetadataWriter::get_instance(), nullptr) << "stopped with the library";

    g_timer_destroy(startup::startup_timer);
    startup::startup_timer = nullptr;
    Application::terminate();
}

} // namespace
