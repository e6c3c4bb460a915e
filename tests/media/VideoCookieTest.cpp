// The video unit over runs of the program on one catalogue: GStreamer's
// feature-list cookie tells when the installed decoders changed, and videos that
// could not be decoded are tested again then. Each run is a child process with a
// plug-in set of its own, as a real start would see it.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "Config.h"
#include "ThumbnailCache.h"
#include "VideoSupport.h"
#include "db/DatabaseTable.h"
#include "db/VideoTable.h"
#include "media/VideoTestSupport.h"
#include "support/TestSupport.h"

namespace {

using orvtest::LogCapture;

const char NOT_FOUND[] = "interpreter state cookie not found; assuming all video thumbnails are out of date";
const char CHANGED[] = "interpreter state has changed; video thumbnails may be out of date";
const char SAVING[] = "saving video interpreter state to configuration system";

std::vector<std::string> without(std::vector<std::string> plugins, const std::string &name) {
    plugins.erase(std::remove(plugins.begin(), plugins.end(), name), plugins.end());
    return plugins;
}

class VideoCookieTest : public testing::Test {
protected:
    void SetUp() override {
        // GStreamer reads its plug-ins once per process; the runs below are children
        // of a process that has not started it, with nothing an earlier test left.
        if (orvtest::run_alone()) {
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
        if (gst_is_initialized())
            GTEST_SKIP() << "GStreamer was started by an earlier test of this process";
        dir_ = orvtest::make_temp_dir("library");
        catalogue_ = dir_ + "/photo.db";
        avi_ = videotest::make_clip(dir_ + "/clip.avi", "jpegenc ! avimux", 64, 48, 25, 10);
        second_avi_ = videotest::make_clip(dir_ + "/second.avi", "jpegenc ! avimux", 64, 48, 25, 10);
        mkv_ = videotest::make_clip(dir_ + "/clip.mkv", "jpegenc ! matroskamux", 64, 48, 10, 10);
    }

    // One start of the library with the plug-ins: the catalogue, the thumbnailer
    // beside the program, the video unit; then the run's own steps.
    void run(const std::vector<std::string> &plugins, const std::function<void(LogCapture &)> &steps) {
        orvtest::ChildResult result = orvtest::run_in_child([&] {
            videotest::restrict_gstreamer(plugins);
            AppDirs::init((videotest::real_program_folder() + "/orvantello").c_str());
            DatabaseTable::init(catalogue_.c_str());
            LogCapture log;
            if (begun_ahead_) {
                // The start's own order: GStreamer starts on its thread while
                // this one goes on with the catalogue and the settings.
                Video::begin_init();
                EXPECT_EQ(VideoTable::get_instance()->get_all().size(), catalogued_);
                Config::get_instance()->get_video_interpreter_state_cookie();
            }
            Video::init();
            steps(log);
            DatabaseTable::terminate();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(result.status, 0) << result.output;
    }

    // The clips imported together, as an import of them does.
    void import_clips(const std::vector<std::string> &files) {
        MediaSourceList imported;
        for (const std::string &file : files) {
            auto params = VideoImportParams::create(Gio::File::create_for_path(file), ImportID(1700000000),
                                                    orvtest::md5_of(file), nullptr, 0);
            ASSERT_EQ(VideoReader::prepare_for_import(*params), ImportResult::SUCCESS) << file;
            std::shared_ptr<Video> video;
            ASSERT_EQ(Video::import_create(*params, video), ImportResult::SUCCESS) << file;
            imported.push_back(video);
        }
        video_global->import_many(imported);
    }

    std::shared_ptr<Video> video_of(const std::string &path) {
        VideoSourceCollectionState state;
        return video_global->get_state_by_file(Gio::File::create_for_path(path), state);
    }

    std::string dir_, catalogue_, avi_, second_avi_, mkv_;
    // Whether run begins GStreamer's start ahead of Video::init, and the rows the
    // catalogue holds then.
    bool begun_ahead_ = false;
    size_t catalogued_ = 0;
};

// GStreamer's start begun on a thread of its own, ahead of Video::init.
class VideoStartTest : public VideoCookieTest {};

} // namespace

TEST_F(VideoCookieTest, DecodersThatChangeBringARetest) {
    const std::vector<std::string> all = videotest::clip_plugins();
    const std::vector<std::string> no_avi = without(all, "avi");

    // First run: no cookie yet, and no AVI demuxer. Both clips are imported; the
    // AVI clip cannot be decoded.
    run(no_avi, [&](LogCapture &log) {
        EXPECT_TRUE(log.contains(NOT_FOUND, G_LOG_LEVEL_MESSAGE)) << log.dump();
        EXPECT_TRUE(Video::has_interpreter_state_changed());
        ASSERT_NO_FATAL_FAILURE(import_clips({avi_, second_avi_, mkv_}));
        for (const std::string &file : {avi_, second_avi_}) {
            EXPECT_FALSE(video_of(file)->get_is_interpretable());
            EXPECT_EQ(video_of(file)->get_clip_duration(), 0.0);
            EXPECT_EQ(video_of(file)->get_frame_dimensions(), Dimensions(160, 120));
        }
        EXPECT_TRUE(video_of(mkv_)->get_is_interpretable());

        // The monitor's passes: the cookie is saved once, at the second.
        Video::notify_offline_thumbs_regenerated();
        EXPECT_FALSE(log.contains(SAVING));
        Video::notify_normal_thumbs_regenerated();
        Video::notify_normal_thumbs_regenerated();
        Video::notify_offline_thumbs_regenerated();
        EXPECT_EQ(log.count(SAVING), 1u) << log.dump();
        EXPECT_EQ(log.count("offline video thumbnail regeneration completed"), 1u);
        EXPECT_EQ(log.count("normal video thumbnail regeneration completed"), 1u);
        EXPECT_FALSE(Video::has_interpreter_state_changed());
        EXPECT_NE(Config::get_instance()->get_video_interpreter_state_cookie(), -1);
    });

    // Second run, the same plug-ins: the same cookie, so nothing is tested again.
    run(no_avi, [&](LogCapture &log) {
        EXPECT_FALSE(log.contains("interpreter state")) << log.dump();
        EXPECT_FALSE(Video::has_interpreter_state_changed());
        std::shared_ptr<Video> avi = video_of(avi_);
        ASSERT_NE(avi, nullptr);
        avi->mark_offline();
        avi->mark_online();
        EXPECT_FALSE(log.contains("Launching thumbnailer")) << log.dump();
        EXPECT_FALSE(avi->get_is_interpretable());
        // Both passes done without a change: nothing is saved.
        Video::notify_normal_thumbs_regenerated();
        Video::notify_offline_thumbs_regenerated();
        EXPECT_FALSE(log.contains(SAVING));
    });

    // Third run with the AVI demuxer: the cookie differs, and the monitor tests
    // again what could not be decoded: a video whose file comes back online, and
    // the videos it finds marked.
    run(all, [&](LogCapture &log) {
        EXPECT_TRUE(log.contains(CHANGED, G_LOG_LEVEL_MESSAGE)) << log.dump();
        EXPECT_TRUE(Video::has_interpreter_state_changed());
        std::shared_ptr<Video> avi = video_of(avi_);
        std::shared_ptr<Video> second = video_of(second_avi_);
        ASSERT_TRUE(avi && second);
        int thumbnail_altered = 0;
        avi->signal_thumbnail_altered().connect([&] { ++thumbnail_altered; });
        second->signal_thumbnail_altered().connect([&] { ++thumbnail_altered; });
        second->mark_offline();
        second->mark_online();
        EXPECT_TRUE(second->get_is_interpretable());
        EXPECT_EQ(thumbnail_altered, 1);
        for (const auto &object : video_global->get_all()) {
            auto video = std::static_pointer_cast<Video>(object);
            if (!video->get_is_interpretable())
                video->check_is_interpretable();
        }
        Video::notify_normal_thumbs_regenerated();
        Video::notify_offline_thumbs_regenerated();
        EXPECT_EQ(log.count(SAVING), 1u) << log.dump();

        EXPECT_TRUE(avi->get_is_interpretable());
        EXPECT_EQ(thumbnail_altered, 2);
        for (const auto &video : {avi, second}) {
            for (int scale : {360, 128}) {
                Glib::RefPtr<Gdk::Pixbuf> thumbnail = ThumbnailCache::fetch(*video, scale);
                ASSERT_TRUE(thumbnail);
                EXPECT_EQ(thumbnail->get_width(), scale);
            }
        }
    });

    // The next run reads the clips' lengths and sizes, and tests nothing.
    run(all, [&](LogCapture &log) {
        EXPECT_FALSE(log.contains("interpreter state")) << log.dump();
        for (const std::string &file : {avi_, second_avi_}) {
            std::shared_ptr<Video> video = video_of(file);
            ASSERT_NE(video, nullptr);
            EXPECT_TRUE(video->get_is_interpretable());
            EXPECT_NEAR(video->get_clip_duration(), 2.5, 0.05);
            EXPECT_EQ(video->get_frame_dimensions(), Dimensions(64, 48));
        }
    });
}

// Start-up sorts the rows by their flags: trashed wins over offline.
TEST_F(VideoCookieTest, StartUpSortsRowsIntoTheirPlaces) {
    orvtest::ChildResult setup = orvtest::run_in_child([&] {
        DatabaseTable::init(catalogue_.c_str());
        VideoTable *table = VideoTable::get_instance();
        const struct {
            const char *name;
            uint64_t flags;
        } rows[] = {{"online.mp4", 0}, {"trashed.mp4", 1}, {"offline.mp4", 2}, {"both.mp4", 3}, {"flagged.mp4", 4}};
        for (const auto &r : rows) {
            VideoRow row;
            row.filepath = dir_ + "/" + r.name;
            row.md5 = r.name;
            table->add(row);
            table->set_flags(row.video_id, r.flags);
            table->update_backlinks(row.video_id, "tag=tag-0000000000000005\n");
        }
        DatabaseTable::terminate();
        return 0;
    });
    ASSERT_EQ(setup.status, 0) << setup.output;

    run(videotest::clip_plugins(), [&](LogCapture &) {
        auto names = [](const MediaSourceList &media) {
            std::vector<std::string> names;
            for (const auto &m : media)
                names.push_back(m->get_basename());
            std::sort(names.begin(), names.end());
            return names;
        };
        MediaSourceList main;
        for (const auto &object : video_global->get_all())
            main.push_back(std::static_pointer_cast<MediaSource>(object));
        EXPECT_EQ(names(main), (std::vector<std::string>{"flagged.mp4", "online.mp4"}));
        EXPECT_EQ(names(video_global->get_trashcan_contents()), (std::vector<std::string>{"both.mp4", "trashed.mp4"}));
        EXPECT_EQ(names(video_global->get_offline_bin_contents()), std::vector<std::string>{"offline.mp4"});
        EXPECT_EQ(video_global->get_flagged().size(), 1u);
        // Waiting ones keep their links; the others have none to restore.
        VideoSourceCollectionState state;
        EXPECT_TRUE(video_global->get_state_by_file(Gio::File::create_for_path(dir_ + "/both.mp4"), state)
                        ->get_backlinks("tag")
                        .has_value());
        EXPECT_FALSE(video_global->get_state_by_file(Gio::File::create_for_path(dir_ + "/online.mp4"), state)
                         ->get_backlinks("tag")
                         .has_value());

        // Each row is reported to the progress monitor.
        std::vector<std::pair<uint64_t, uint64_t>> steps;
        Video::init([&](uint64_t i, uint64_t count) {
            steps.emplace_back(i, count);
            return true;
        });
        EXPECT_EQ(steps, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
    });
}

// A start of GStreamer begun ahead, while the main thread goes on, ends as the
// start in Video::init's own turn: the same messages, the same verdict on the
// decoders and the same cookie, and the same videos, each as interpretable and
// as long, with and without the decoders the saved cookie was taken with.
TEST_F(VideoStartTest, AStartBegunAheadEndsAsOneInItsTurn) {
    const std::vector<std::string> all = videotest::clip_plugins();
    const std::vector<std::string> no_avi = without(all, "avi");
    // The catalogue's clips and the cookie of a run without the AVI demuxer.
    run(no_avi, [&](LogCapture &) {
        ASSERT_NO_FATAL_FAILURE(import_clips({avi_, mkv_}));
        Video::notify_normal_thumbs_regenerated();
        Video::notify_offline_thumbs_regenerated();
    });
    catalogued_ = 2;

    // What a start saw, written by its child for the comparison.
    const std::string summary = dir_ + "/summary.txt";
    auto start = [&](const std::vector<std::string> &plugins, bool ahead) {
        begun_ahead_ = ahead;
        run(plugins, [&](LogCapture &log) {
            std::ofstream out(summary);
            for (const auto &line : log.lines())
                out << "log " << line.level << " " << line.text << "\n";
            out << "changed " << Video::has_interpreter_state_changed() << "\n";
            out << "cookie " << gst_registry_get_feature_list_cookie(gst_registry_get()) << "\n";
            for (const std::string &file : {avi_, mkv_}) {
                std::shared_ptr<Video> video = video_of(file);
                ASSERT_NE(video, nullptr) << file;
                out << video->get_basename() << " " << video->get_is_interpretable() << " "
                    << video->get_clip_duration() << "\n";
            }
        });
        std::ifstream in(summary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    const struct {
        const char *name;
        const std::vector<std::string> &plugins;
        const char *expected_line;
    } cases[] = {
        {"the decoders of the saved cookie", no_avi, "changed 0\n"},
        {"a decoder more", all, "changed 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A first start with another set of decoders reads them all again, and
        // may say more for that: the two compared read the registry it left.
        start(c.plugins, false);
        const std::string in_turn = start(c.plugins, false);
        const std::string ahead = start(c.plugins, true);
        EXPECT_NE(in_turn.find(c.expected_line), std::string::npos) << in_turn;
        EXPECT_EQ(ahead, in_turn);
    }
}
