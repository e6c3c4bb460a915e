// Helpers of the event, tag and album suites: library photos built from catalogue
// rows (their master paths need not exist), the library's start-up of photos,
// registry, events, tags and albums over that catalogue, and local times in a
// pinned time zone.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Album.h"
#include "Event.h"
#include "MimicManager.h"
#include "Photo.h"
#include "PhotoTestSupport.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "VideoSupport.h"
#include "db/VideoTable.h"
#include "support/TestSupport.h"

namespace containertest {

// Seconds since the epoch of a local time in the zone the test pinned.
inline int64_t local_time(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// Pins TZ for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) : env_("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }

private:
    orvtest::ScopedEnv env_;
};

class ContainerTest : public phototest::PhotoTest {
protected:
    void SetUp() override {
        PhotoTest::SetUp();
        like_ = image("like.jpg", 8, 8);
    }

    void TearDown() override {
        stop();
        PhotoTest::TearDown();
    }

    // A stored photo row; `flags` as the catalogue keeps them (trashed 4, offline 8).
    PhotoRow stored(int64_t exposure_time, EventID event = EventID(), uint64_t flags = 0,
                    std::optional<PhotoFileFormat> format = std::nullopt) {
        PhotoRow row;
        row.master = phototest::PhotoTest::state_of(like_);
        row.master.filepath = path("photo" + std::to_string(++made_) + ".jpg");
        if (format)
            row.master.file_format = *format;
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        row.md5 = "md5-" + std::to_string(made_);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        if (event.is_valid())
            PhotoTable::get_instance()->set_event(row.photo_id, event);
        if (flags != 0)
            PhotoTable::get_instance()->replace_flags(row.photo_id, flags);
        row.event_id = event;
        row.flags = flags;
        return row;
    }

    // A stored video row (trashed 1, offline 2); its file need not exist.
    VideoRow stored_video(int64_t exposure_time, uint64_t flags = 0) {
        VideoRow row;
        row.filepath = path("video" + std::to_string(++made_) + ".avi");
        row.filesize = 1000;
        row.timestamp = 1300000000;
        row.width = 64;
        row.height = 48;
        row.clip_duration = 2.5;
        row.is_interpretable = true;
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        row.md5 = "video-md5-" + std::to_string(made_);
        EXPECT_TRUE(VideoTable::get_instance()->add(row).is_valid());
        if (flags != 0)
            VideoTable::get_instance()->set_flags(row.video_id, flags);
        row.flags = flags;
        return row;
    }

    // A stored event whose key media is the photo.
    EventID stored_event(const PhotoRow &key, const std::optional<std::string> &name = std::nullopt) {
        EventRow row = EventTable::get_instance()->create(PhotoID::upgrade_photo_id_to_source_id(key.photo_id));
        if (name)
            EventTable::get_instance()->rename(row.event_id, name->c_str());
        return row.event_id;
    }

    static std::string source_id(const PhotoRow &row) { return PhotoID::upgrade_photo_id_to_source_id(row.photo_id); }

    // The units' start-up over the catalogue, in the library's order. The videos
    // are loaded as the video unit loads them, without starting GStreamer: nothing
    // here decodes a frame.
    void start() {
        stop();
        ThumbnailCache::init();
        LibraryPhoto::init();
        load_videos();
        MediaCollectionRegistry::init();
        MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
        MediaCollectionRegistry::get_instance()->register_collection(video_global);
        Event::init();
        Tag::init();
        Album::init();
    }

    void stop() {
        album_global.reset();
        tag_global.reset();
        event_global.reset();
        MediaCollectionRegistry::terminate();
        video_global.reset();
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
    }

    static void load_videos() {
        video_global = VideoSourceCollection::create();
        MediaSourceList trashed;
        MediaSourceList offline;
        DataObjectList online;
        for (const VideoRow &row : VideoTable::get_instance()->get_all()) {
            std::shared_ptr<Video> video = Video::create(row);
            if (video->is_trashed())
                trashed.push_back(video);
            else if (video->is_offline())
                offline.push_back(video);
            else
                online.push_back(video);
        }
        video_global->add_many_to_trash(trashed);
        video_global->add_many_to_offline(offline);
        video_global->add_many(online);
    }

    static std::shared_ptr<Video> video_of(const VideoRow &row) {
        if (!video_global)
            return nullptr;
        if (auto video = std::dynamic_pointer_cast<Video>(video_global->fetch_by_numeric_id(row.video_id.id)))
            return video;
        for (const auto &tank : {video_global->get_trashcan(), video_global->get_offline_bin()}) {
            if (auto video = std::dynamic_pointer_cast<Video>(tank->get_by_id(row.video_id.id)))
                return video;
        }
        return nullptr;
    }

    // The photo of the row wherever the library keeps it.
    static std::shared_ptr<LibraryPhoto> photo_of(const PhotoRow &row) {
        if (!library_photo_global)
            return nullptr;
        if (auto photo = library_photo_global->fetch(row.photo_id))
            return photo;
        for (const auto &tank : {library_photo_global->get_trashcan(), library_photo_global->get_offline_bin()}) {
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(tank->get_by_id(row.photo_id.id)))
                return photo;
        }
        return nullptr;
    }

    // The stored event of a photo, -1 for none.
    static int64_t stored_event_of(const PhotoRow &row) {
        return std::stoll(query("SELECT event_id FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)));
    }

    std::string like_;
    int made_ = 0;
};

} // namespace containertest
