// Preparing video files for import and storing them, and testing a stored video
// again once its file decodes (or no longer does): real clips, the real
// thumbnailer and GStreamer restricted to the clips' plug-ins.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "AppDirs.h"
#include "BatchImport.h"
#include "Rating.h"
#include "Resources.h"
#include "ThumbnailCache.h"
#include "VideoReaderDeadlines.h"
#include "VideoSupport.h"
#include "db/VideoTable.h"
#include "media/VideoTestSupport.h"
#include "photos/PhotoFileFormat.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"
#include "util/Time.h"

using videotest::VideoCatalogueTest;

namespace {

constexpr int64_t GIVEN_EXPOSURE = 1234567890;
const ImportID IMPORT_ID(1700000000);

class VideoImportTest : public VideoCatalogueTest {
protected:
    void SetUp() override {
        VideoCatalogueTest::SetUp();
        videotest::start_gstreamer(videotest::clip_plugins());
        AppDirs::init((videotest::real_program_folder() + "/orvantello").c_str());
        // The thumbnail cache lives as long as the process: its folders go with each
        // test's home and its memory still holds an earlier test's images of the same
        // names. A start makes the folders and begins with nothing in memory.
        ThumbnailCache::init();
        ThumbnailCache::clear_memory();
    }

    // A loaded test machine reads its clips; the tests of a busy one shorten
    // the deadline they are about.
    videotest::PatientVideoReader patient_;
    static constexpr VideoReaderDeadlines LONG_DEADLINES = videotest::LONG_READER_DEADLINES;

    std::shared_ptr<VideoImportParams> params_for(const std::string &file, bool thumbnails = true) {
        return VideoImportParams::create(Gio::File::create_for_path(file), IMPORT_ID, std::string("0123abcd"),
                                         thumbnails ? Thumbnails::create() : nullptr, GIVEN_EXPOSURE);
    }

    static Dimensions badge_size() {
        Glib::RefPtr<Gdk::Pixbuf> badge = Gdk::Pixbuf::create_from_file(videotest::badge_path());
        return Dimensions(badge->get_width(), badge->get_height());
    }
};

} // namespace

TEST_F(VideoImportTest, PreparationResults) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    const std::string undecodable = path("undecodable.avi");
    orvtest::write_file(undecodable, "RIFF but nothing a decoder could read");
    const std::string photo = orvtest::make_image_file(path("photo.jpg"), 8, 8, "jpeg");
    // Named as videos, they are videos that do not decode: re-tested when the
    // installed decoders change.
    const std::string empty = path("empty.mp4");
    orvtest::write_file(empty, "");
    const std::string misnamed = orvtest::make_image_file(path("photo.mp4"), 8, 8, "jpeg");
    g_mkdir(path("folder.avi").c_str(), 0755);
    const std::string link = path("link.avi");
    ASSERT_EQ(symlink(clip.c_str(), link.c_str()), 0);

    const struct {
        const char *name;
        std::string file;
        ImportResult result;
        bool interpretable;
        double duration;
        Dimensions size;
    } cases[] = {
        {"clip", clip, ImportResult::SUCCESS, true, 2.5, Dimensions(64, 48)},
        {"undecodable clip", undecodable, ImportResult::SUCCESS, false, 0.0, badge_size()},
        {"empty file named .mp4", empty, ImportResult::SUCCESS, false, 0.0, badge_size()},
        // The thumbnailer makes its one picture the frame; GStreamer finds no length.
        {"JPEG named .mp4", misnamed, ImportResult::SUCCESS, false, 0.0, Dimensions(8, 8)},
        {"photo", photo, ImportResult::UNSUPPORTED_FORMAT, false, 0.0, Dimensions()},
        {"folder", path("folder.avi"), ImportResult::NOT_A_FILE, false, 0.0, Dimensions()},
        {"link", link, ImportResult::NOT_A_FILE, false, 0.0, Dimensions()},
        {"vanished file", path("vanished.avi"), ImportResult::FILE_ERROR, false, 0.0, Dimensions()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<VideoImportParams> params = params_for(c.file);
        std::shared_ptr<Thumbnails> given = params->thumbnails;
        orvtest::LogCapture log;
        const ImportResult result = VideoReader::prepare_for_import(*params);
        EXPECT_EQ(result, c.result) << import_result::get_name(result);
        if (c.result == ImportResult::UNSUPPORTED_FORMAT) {
            EXPECT_TRUE(log.contains("Not importing " + c.file +
                                         ": file is marked as a video file but doesn't have asupported extension",
                                     G_LOG_LEVEL_MESSAGE))
                << log.dump();
        }
        if (c.result != ImportResult::SUCCESS) {
            EXPECT_EQ(params->row.filepath, "");
            EXPECT_EQ(params->thumbnails, given);
            continue;
        }
        const VideoRow &row = params->row;
        EXPECT_EQ(row.video_id, VideoID());
        EXPECT_EQ(row.filepath, c.file);
        EXPECT_EQ(row.filesize, static_cast<int64_t>(orvtest::read_file(c.file).size()));
        EXPECT_EQ(row.is_interpretable, c.interpretable);
        EXPECT_NEAR(row.clip_duration, c.duration, 0.05);
        EXPECT_EQ(Dimensions(row.width, row.height), c.size);
        EXPECT_EQ(row.import_id.id, IMPORT_ID.id);
        EXPECT_EQ(row.event_id, EventID());
        EXPECT_EQ(row.md5, "0123abcd");
        EXPECT_EQ(row.rating, Rating::UNRATED);
        EXPECT_EQ(row.flags, 0u);
        EXPECT_EQ(row.backlinks, "");
        EXPECT_EQ(row.title, "");
        EXPECT_EQ(row.time_created, 0);
        EXPECT_EQ(row.time_reimported, 0);
        // Neither clip is dated by its container.
        EXPECT_EQ(row.exposure_time, GIVEN_EXPOSURE);
        // A new set holds the frame (or the badge) at both sizes.
        ASSERT_NE(params->thumbnails, nullptr);
        EXPECT_NE(params->thumbnails, given);
        Glib::RefPtr<Gdk::Pixbuf> large = params->thumbnails->get(ThumbnailCacheSize::LARGEST);
        Glib::RefPtr<Gdk::Pixbuf> small = params->thumbnails->get(ThumbnailCacheSize::SMALLEST);
        ASSERT_TRUE(large && small);
        EXPECT_EQ(std::max(large->get_width(), large->get_height()), 360);
        EXPECT_EQ(std::max(small->get_width(), small->get_height()), 128);
    }
}

TEST_F(VideoImportTest, ContainerDatesAndTitles) {
    // AVI dates are local time.
    orvtest::ScopedEnv tz("TZ", "UTC");
    tzset();
    const std::string plain = videotest::make_clip(path("clip.mov"), "jpegenc ! qtmux", 64, 48, 10, 10);
    const std::string avi = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 10, 10);
    auto copy = [&](const std::string &from, const std::string &name) {
        EXPECT_EQ(orvtest::run_command("cp '" + from + "' '" + path(name) + "'").status, 0);
        return path(name);
    };
    const std::string dated = copy(plain, "dated.mov");
    ASSERT_TRUE(metatest::exiftool_write(dated, {"-QuickTime:CreateDate=2011:03:12 14:05:30"}));
    // 1970-01-01 00:00:00 in the movie header reads as time 0: no date.
    const std::string epoch = copy(plain, "epoch.mov");
    ASSERT_TRUE(metatest::exiftool_write(epoch, {"-QuickTime:CreateDate=1970:01:01 00:00:00"}));
    // A header whose writer set no time holds 0.
    const std::string unset = copy(plain, "unset.mp4");
    videotest::set_movie_creation_time(unset, 0, false);
    // 2021-01-08 11:45:30 UTC in a version 1 header, whose times have 64 bits.
    const std::string version1 = copy(plain, "version1.mp4");
    videotest::set_movie_creation_time(version1, 3692951130u, true);
    const std::string avi_dated = copy(avi, "dated.avi");
    videotest::set_avi_date_text(avi_dated, "2011:03:12 14:05:30");
    const std::string avi_hours = copy(avi, "hours.avi");
    videotest::set_avi_date_text(avi_hours, "2011:03:12 99999999:05:30");
    const std::string avi_year = copy(avi, "year.avi");
    videotest::set_avi_date_text(avi_year, "SAT MAR 12 14:05:30 13619");

    const struct {
        const char *name;
        std::string file;
        int64_t exposure_time;
    } cases[] = {
        {"dated movie", dated, 1299938730},
        {"movie of 1970", epoch, GIVEN_EXPOSURE},
        {"movie time unset", unset, GIVEN_EXPOSURE},
        {"version 1 movie header", version1, 1610106330},
        {"undated AVI", avi, GIVEN_EXPOSURE},
        {"dated AVI", avi_dated, 1299938730},
        {"AVI date of 99999999 hours", avi_hours, GIVEN_EXPOSURE},
        {"AVI date of the year 13619", avi_year, GIVEN_EXPOSURE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<VideoImportParams> params = params_for(c.file, false);
        ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS);
        // The patched files still decode.
        EXPECT_TRUE(params->row.is_interpretable);
        EXPECT_EQ(params->row.exposure_time, c.exposure_time);
        EXPECT_EQ(params->thumbnails, nullptr);
    }

    // A container neither reader knows keeps the given time, with a warning.
    const std::string ogg = videotest::make_clip(path("clip.ogv"), "theoraenc ! oggmux");
    orvtest::LogCapture log;
    std::shared_ptr<VideoImportParams> params = params_for(ogg, false);
    ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS);
    EXPECT_TRUE(params->row.is_interpretable);
    EXPECT_EQ(params->row.exposure_time, GIVEN_EXPOSURE);
    EXPECT_EQ(params->row.title, "");
    EXPECT_TRUE(log.contains("Unable to read video metadata: File " + ogg + " is not a supported video format",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
}

TEST_F(VideoImportTest, StoringThePreparedRow) {
    const std::string clip = videotest::make_clip(path("clip.mkv"), "jpegenc ! matroskamux");
    std::shared_ptr<VideoImportParams> params = params_for(clip);
    ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS);
    EXPECT_FALSE(Video::is_duplicate("0123abcd"));

    const int64_t before = now_sec();
    std::shared_ptr<Video> video;
    ASSERT_EQ(Video::import_create(*params, video), ImportResult::SUCCESS);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(params->row.video_id.is_valid());
    EXPECT_EQ(video->get_video_id(), params->row.video_id);
    EXPECT_FALSE(video_global->contains(video));
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(video->get_video_id().id);
    EXPECT_GE(std::stoll(query("SELECT time_created" + where)), before);
    EXPECT_LE(std::stoll(query("SELECT time_created" + where)), now_sec());
    EXPECT_EQ(query("SELECT event_id" + where), "-1");
    EXPECT_EQ(query("SELECT width || 'x' || height" + where), "64x48");
    EXPECT_TRUE(Video::is_duplicate("0123abcd"));

    // The same file again: the table refuses it, and no video is made.
    std::shared_ptr<Video> again;
    EXPECT_EQ(Video::import_create(*params, again), ImportResult::DATABASE_ERROR);
    EXPECT_EQ(again, nullptr);

    Video::import_failed(video);
    EXPECT_EQ(query("SELECT COUNT(*)" + where), "0");
    EXPECT_FALSE(Video::is_duplicate("0123abcd"));
}

TEST_F(VideoImportTest, FailingInsertGivesADatabaseErrorAndNoVideo) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux");
    std::shared_ptr<VideoImportParams> params = params_for(clip, false);
    ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS);
    VideoTable::get_instance();
    exec("CREATE TRIGGER refuse BEFORE INSERT ON VideoTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    std::shared_ptr<Video> video;
    EXPECT_EQ(Video::import_create(*params, video), ImportResult::DATABASE_ERROR);
    EXPECT_EQ(video, nullptr);
    EXPECT_EQ(query("SELECT COUNT(*) FROM VideoTable"), "0");
}

TEST_F(VideoImportTest, MissingChecksumsAreFatal) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux");
    EXPECT_DEATH(
        {
            auto params =
                VideoImportParams::create(Gio::File::create_for_path(clip), IMPORT_ID, std::nullopt, nullptr, 0);
            VideoReader::prepare_for_import(*params);
        },
        "params.md5 != null");
    EXPECT_DEATH(Video::is_duplicate(nullptr), "full_md5 != null");
    orvtest::LogCapture log;
    EXPECT_EQ(VideoImportParams::create({}, IMPORT_ID, std::string("x"), nullptr, 0), nullptr);
    EXPECT_TRUE(log.contains("file", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

// A video imported while its decoder was missing: the badge's size, no length.
TEST_F(VideoImportTest, RetestOfAVideoThatNowDecodes) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    VideoRow row = add_row("clip.avi");
    VideoTable *table = VideoTable::get_instance();
    table->update_is_interpretable(row.video_id, false);
    table->set_clip_duration(row.video_id, 0.0);
    table->set_frame_dimensions(row.video_id, 160, 120);
    std::shared_ptr<Video> video = load(row.video_id);
    video_global->add(video);
    ASSERT_FALSE(video->get_is_interpretable());
    int thumbnail_altered = 0;
    video->signal_thumbnail_altered().connect([&] { ++thumbnail_altered; });

    orvtest::LogCapture log;
    video->check_is_interpretable();
    EXPECT_TRUE(log.contains("video clip.avi has become interpretable", G_LOG_LEVEL_DEBUG)) << log.dump();
    EXPECT_TRUE(video->get_is_interpretable());
    EXPECT_NEAR(video->get_clip_duration(), 2.5, 0.05);
    EXPECT_EQ(video->get_frame_dimensions(), Dimensions(64, 48));
    EXPECT_EQ(thumbnail_altered, 1);
    EXPECT_TRUE(announced().empty());
    for (int scale : {360, 128}) {
        Glib::RefPtr<Gdk::Pixbuf> thumbnail = ThumbnailCache::fetch(*video, scale);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->get_width(), scale);
    }
    // What the next start reads.
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(row.video_id.id);
    EXPECT_EQ(query("SELECT is_interpretable" + where), "1");
    EXPECT_NEAR(std::stod(query("SELECT clip_duration" + where)), 2.5, 0.05);
    EXPECT_EQ(query("SELECT width || 'x' || height" + where), "64x48");

    // Interpretable already: tested again, nothing changes.
    thumbnail_altered = 0;
    dbtest::StatementTrace trace(DatabaseTable::db);
    video->check_is_interpretable();
    EXPECT_EQ(thumbnail_altered, 0);
    for (const auto &sql : trace.sql)
        EXPECT_NE(sql.rfind("UPDATE", 0), 0u) << sql;
}

// A machine too busy for the thumbnailer's deadline gives no verdict on a good
// clip: it comes in interpretable with its length but without a frame, and the
// next test, once the thumbnailer is quick again, reads its frame.
TEST_F(VideoImportTest, ASlowThumbnailerLeavesTheVideoToBeReadAgain) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    // The real thumbnailer behind a wrapper that sleeps past the deadline while
    // the control file is there.
    const std::string slow = path("slow");
    orvtest::write_file(slow, "");
    const std::string folder = videotest::make_program_folder(
        "#!/bin/sh\nif [ -e '" + slow + "' ]; then exec sleep 60; fi\nexec '" + videotest::real_program_folder() +
        "/thumbnailer/orvantello-video-thumbnailer' \"$@\"\n");
    AppDirs::init((folder + "/orvantello").c_str());

    set_video_reader_deadlines({default_video_reader_deadlines().thumbnailer_msec, LONG_DEADLINES.length_wait_msec});
    std::shared_ptr<VideoImportParams> params = params_for(clip);
    orvtest::LogCapture log;
    ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS);
    EXPECT_TRUE(log.contains("Killing thumbnailer process: ")) << log.dump();
    EXPECT_TRUE(log.contains("Reading " + clip + " took too long; its preview and length are read again later",
                             G_LOG_LEVEL_MESSAGE))
        << log.dump();
    const VideoRow &row = params->row;
    EXPECT_TRUE(row.is_interpretable);
    EXPECT_NEAR(row.clip_duration, 2.5, 0.05);
    EXPECT_EQ(Dimensions(row.width, row.height), Dimensions(0, 0));
    // No thumbnails stand in for the frame: the badge would say "not interpretable".
    ASSERT_NE(params->thumbnails, nullptr);
    EXPECT_FALSE(params->thumbnails->get(ThumbnailCacheSize::LARGEST));
    EXPECT_FALSE(params->thumbnails->get(ThumbnailCacheSize::SMALLEST));

    std::shared_ptr<Video> video;
    ASSERT_EQ(Video::import_create(*params, video), ImportResult::SUCCESS);
    video_global->add(video);
    EXPECT_TRUE(video->is_read_pending());
    // Its tile has the badge's shape and no image until the frame is read (the
    // cache is process-wide: what an earlier video of this id left goes first).
    EXPECT_EQ(video->get_dimensions(), badge_size());
    ThumbnailCache::remove(*video);
    EXPECT_THROW(ThumbnailCache::fetch(*video, 128), Glib::Error);
    int thumbnail_altered = 0;
    video->signal_thumbnail_altered().connect([&] { ++thumbnail_altered; });

    // Still slow: nothing changes.
    video->check_is_interpretable();
    EXPECT_TRUE(video->is_read_pending());
    EXPECT_TRUE(video->get_is_interpretable());
    EXPECT_EQ(thumbnail_altered, 0);

    // Quick again: the frame, its size and both thumbnails.
    ASSERT_EQ(g_unlink(slow.c_str()), 0);
    set_video_reader_deadlines(LONG_DEADLINES);
    video->check_is_interpretable();
    EXPECT_FALSE(video->is_read_pending());
    EXPECT_TRUE(video->get_is_interpretable());
    EXPECT_EQ(video->get_frame_dimensions(), Dimensions(64, 48));
    EXPECT_EQ(video->get_dimensions(), Dimensions(64, 48));
    EXPECT_NEAR(video->get_clip_duration(), 2.5, 0.05);
    EXPECT_EQ(thumbnail_altered, 1);
    for (int scale : {360, 128}) {
        Glib::RefPtr<Gdk::Pixbuf> thumbnail = ThumbnailCache::fetch(*video, scale);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->get_width(), scale);
    }
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(video->get_video_id().id);
    EXPECT_EQ(query("SELECT width || 'x' || height || ' ' || is_interpretable" + where), "64x48 1");
}

// A length pipeline still changing state after its wait (here a clip read through
// a named pipe that holds its bytes back) is no verdict either: the test leaves
// the video as it was, and once the file reads, the next one reads it.
TEST_F(VideoImportTest, ALengthPipelinePastItsWaitLeavesTheVideoAsItWas) {
    const std::string clip = videotest::make_clip(path("real.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    const std::string fifo = path("clip.avi");
    VideoRow row = add_row("clip.avi");
    ASSERT_EQ(g_unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    VideoTable::get_instance()->set_frame_dimensions(row.video_id, 0, 0);
    std::shared_ptr<Video> video = load(row.video_id);
    video_global->add(video);
    ASSERT_TRUE(video->is_read_pending());

    set_video_reader_deadlines({LONG_DEADLINES.thumbnailer_msec, 1000});
    orvtest::LogCapture log;
    // The writer's end opens once the pipeline opened the reading end, and closes
    // once the pipeline gave up waiting.
    std::thread writer([&] {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!log.contains("The length pipeline of " + fifo + " was still changing state after 1000 ms") &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0)
            close(fd);
    });
    video->check_is_interpretable();
    writer.join();
    EXPECT_TRUE(log.contains("The length pipeline of " + fifo + " was still changing state", G_LOG_LEVEL_DEBUG))
        << log.dump();
    EXPECT_TRUE(video->get_is_interpretable());
    EXPECT_TRUE(video->is_read_pending());
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(row.video_id.id);
    EXPECT_EQ(query("SELECT is_interpretable" + where), "1");

    ASSERT_EQ(g_rename(clip.c_str(), fifo.c_str()), 0);
    set_video_reader_deadlines(LONG_DEADLINES);
    video->check_is_interpretable();
    EXPECT_FALSE(video->is_read_pending());
    EXPECT_EQ(video->get_frame_dimensions(), Dimensions(64, 48));
    EXPECT_EQ(query("SELECT width || 'x' || height || ' ' || is_interpretable" + where), "64x48 1");
}

TEST_F(VideoImportTest, RetestOfAVideoThatNoLongerDecodes) {
    VideoRow row = add_row("clip.avi", 0, std::nullopt, "no longer a video");
    std::shared_ptr<Video> video = load(row.video_id);
    video_global->add(video);
    int thumbnail_altered = 0;
    video->signal_thumbnail_altered().connect([&] { ++thumbnail_altered; });
    video->check_is_interpretable();
    EXPECT_FALSE(video->get_is_interpretable());
    const std::string where = " FROM VideoTable WHERE id=" + std::to_string(row.video_id.id);
    EXPECT_EQ(query("SELECT is_interpretable" + where), "0");
    // Its length and size stay; nothing is announced.
    EXPECT_EQ(video->get_clip_duration(), 2.5);
    EXPECT_EQ(query("SELECT width || 'x' || height" + where), "64x48");
    EXPECT_EQ(thumbnail_altered, 0);
    EXPECT_TRUE(announced().empty());
}

TEST_F(VideoImportTest, RetestFailuresAreFatal) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux");
    EXPECT_DEATH(
        {
            VideoRow row = add_row("clip.avi");
            VideoTable::get_instance()->update_is_interpretable(row.video_id, false);
            std::shared_ptr<Video> video = load(row.video_id);
            exec("CREATE TRIGGER refuse BEFORE UPDATE OF clip_duration ON VideoTable BEGIN SELECT RAISE(ABORT, "
                 "'refused by the test'); END");
            video->check_is_interpretable();
        },
        "A fatal error occurred when accessing Orvantello's library.*refused by the test");
}

TEST_F(VideoImportTest, ThumbnailsAndPreviews) {
    const std::string clip = videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 10, 10);
    std::shared_ptr<Video> video = load(add_row("clip.avi").video_id);
    // A fresh frame at its own size; a copy of the badge for a missing file.
    Glib::RefPtr<Gdk::Pixbuf> frame = video->create_thumbnail(360);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->get_width(), 64);
    EXPECT_EQ(video->get_preferred_thumbnail_format(), PhotoFileFormat::JFIF);

    ThumbnailCache::remove(*video);
    EXPECT_THROW(video->get_thumbnail(360), Glib::Error);
    ThumbnailCache::replace(*video, 360, frame);
    Glib::RefPtr<Gdk::Pixbuf> preview = video->get_preview_pixbuf(Scaling::for_best_fit(90, false));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->get_width(), 90);

    ASSERT_EQ(g_unlink(clip.c_str()), 0);
    Glib::RefPtr<Gdk::Pixbuf> badge = video->create_thumbnail(360);
    ASSERT_TRUE(badge);
    EXPECT_EQ(Dimensions(badge->get_width(), badge->get_height()), badge_size());
    EXPECT_NE(badge, Resources::get_noninterpretable_badge_pixbuf());
}
