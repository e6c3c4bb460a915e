// Helpers of the import suites: a fresh catalogue with the library's photos,
// videos, events, tags and tombstones started over it, a library folder and a
// source folder in the test's home, JPEG files with an Exif date and an embedded
// preview, and a run of a BatchImport to its end with every signal recorded.
#pragma once

#include <gexiv2/gexiv2.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BatchImport.h"
#include "Event.h"
#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "MimicManager.h"
#include "Photo.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "analysis/Analysis.h"
#include "db/CatalogueTestSupport.h"
#include "plugins/Plugins.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"
#include "threads/BackgroundJob.h"
#include "threads/Semaphore.h"

namespace importtest {

// Gives a JPEG the Exif dates ("2021:05:01 10:00:00") and a small embedded preview.
inline void add_exif(const std::string &path, const std::string &date, guint32 rgb = 0xcc9966) {
    const std::string preview = path + ".preview.jpg";
    orvtest::make_image_file(preview, 16, 12, "jpeg", rgb);
    GExiv2Metadata *md = gexiv2_metadata_new();
    GError *error = nullptr;
    EXPECT_TRUE(gexiv2_metadata_open_path(md, path.c_str(), &error)) << (error ? error->message : "");
    EXPECT_TRUE(gexiv2_metadata_try_set_tag_string(md, "Exif.Photo.DateTimeOriginal", date.c_str(), &error));
    EXPECT_TRUE(gexiv2_metadata_try_set_tag_string(md, "Exif.Image.DateTime", date.c_str(), &error));
    EXPECT_TRUE(gexiv2_metadata_set_exif_thumbnail_from_file(md, preview.c_str(), &error));
    EXPECT_TRUE(gexiv2_metadata_save_file(md, path.c_str(), &error)) << (error ? error->message : "");
    g_object_unref(md);
    g_remove(preview.c_str());
}

// Writes a one-colour JPEG with DateTimeOriginal ("2021:05:01 10:00:00") and a
// small embedded preview of another colour; returns its path.
inline std::string make_dated_jpeg(const std::string &path, const std::string &date, int width = 64, int height = 48,
                                   guint32 rgb = 0x336699) {
    orvtest::make_image_file(path, width, height, "jpeg", rgb);
    add_exif(path, date, rgb ^ 0xffffff);
    return path;
}

// A JPEG that cannot be read, as a damaged card leaves one: a dated JPEG whose
// Exif block is scrambled after its first bytes (the metadata library then
// complains of nearly every entry) and whose image data is cut off shortly after
// the Exif block. Returns its path.
inline std::string make_broken_jpeg(const std::string &path) {
    make_dated_jpeg(path, "2021:05:01 10:00:00", 400, 300);
    std::string bytes = orvtest::read_file(path);
    const size_t app1 = bytes.find("\xFF\xE1");
    EXPECT_NE(app1, std::string::npos) << "an Exif block";
    if (app1 == std::string::npos)
        return path;
    const size_t length =
        static_cast<unsigned char>(bytes[app1 + 2]) * 256u + static_cast<unsigned char>(bytes[app1 + 3]);
    for (size_t i = app1 + 20; i + 10 < app1 + 2 + length; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) * 7 + 13);
    bytes.resize(std::min(bytes.size(), app1 + 2 + length + 200));
    orvtest::write_file(path, bytes);
    return path;
}

// What a new user imports beside a photo already in the library: a copy of that
// photo (a duplicate), a JPEG that cannot be read, a camera RAW file (not
// imported) and an empty clip, all in the folder.
struct MixedFolder {
    std::string duplicate, broken, raw, clip;
};

inline MixedFolder make_mixed_folder(const std::string &dir, const std::string &library_photo) {
    MixedFolder folder;
    folder.duplicate = dir + "/photo copy.jpg";
    orvtest::write_file(folder.duplicate, orvtest::read_file(library_photo));
    folder.broken = make_broken_jpeg(dir + "/broken.jpg");
    folder.raw = dir + "/raw.dng";
    const std::vector<uint8_t> dng = dngtest::make_dng(dngtest::DngLayout{});
    orvtest::write_file(folder.raw, std::string(dng.begin(), dng.end()));
    folder.clip = dir + "/empty.mp4";
    orvtest::write_file(folder.clip, "");
    return folder;
}

// The library's start-up over the open catalogue, in the library's order (videos
// without GStreamer: nothing here decodes a frame). The indexers the run feeds
// at its end find no analyser installed.
inline void start_library() {
    plugins::init();
    analysis::init();
    ThumbnailCache::init();
    Tombstone::init();
    LibraryFiles::clear_staging();
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    Event::init();
    Tag::init();
}

// Holds one thread of a pool until its gate opens.
class BlockingJob : public BackgroundJob {
public:
    explicit BlockingJob(std::shared_ptr<Semaphore> gate) : gate_(std::move(gate)) {}
    void execute() override {
        started = true;
        gate_->wait();
    }
    std::atomic<bool> started{false};

private:
    std::shared_ptr<Semaphore> gate_;
};

// Everything a run said, in order, with the manifest it ended with.
struct RunRecord {
    std::vector<std::string> events;
    std::vector<int> remaining;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    std::vector<std::shared_ptr<BatchImportResult>> failed;
    std::vector<ImportResult> fatal;
    std::shared_ptr<ImportManifest> manifest;
    int completes = 0;
    int reports = 0;
};

class ImportTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        source_ = orvtest::make_temp_dir("source");
        library_ = orvtest::make_temp_dir("library");
        AppDirs::set_import_dir(library_);
        start();
    }

    void TearDown() override {
        stop();
        orvtest::pump_pending();
        CatalogueTest::TearDown();
    }

    // The library's start-up over the catalogue, in the library's order.
    void start() {
        stop();
        start_library();
    }

    void stop() {
        // The library's folder monitor first: a discovery still under way would
        // otherwise look its files up in the collections reset below the next
        // time the loop runs (the program stops it after its main loop ends).
        LibraryMonitorPool::terminate();
        tag_global.reset();
        event_global.reset();
        MediaCollectionRegistry::terminate();
        video_global.reset();
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        tombstone_global.reset();
        analysis::terminate();
        plugins::terminate();
    }

    std::string src(const std::string &name) const { return source_ + "/" + name; }
    std::string lib(const std::string &name) const { return library_ + "/" + name; }

    // Runs the import to import-complete, recording every signal.
    RunRecord run(const std::shared_ptr<BatchImport> &batch, const std::function<void()> &after_schedule = nullptr) {
        RunRecord record;
        batch->signal_starting().connect([&] { record.events.push_back("starting"); });
        batch->signal_preparing().connect([&] {
            if (record.events.empty() || record.events.back() != "preparing")
                record.events.push_back("preparing");
        });
        batch->signal_progress().connect(
            [&](uint64_t done, uint64_t total) { record.progress.emplace_back(done, total); });
        batch->signal_imported().connect(
            [&](const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gdk::Pixbuf> &, int remaining) {
                record.events.push_back("imported");
                record.remaining.push_back(remaining);
            });
        batch->signal_import_job_failed().connect([&](const std::shared_ptr<BatchImportResult> &result) {
            record.events.push_back(std::string("failed:") + import_result::get_nick(result->result));
            record.failed.push_back(result);
        });
        batch->signal_fatal_error().connect([&](ImportResult result, const std::optional<std::string> &) {
            record.events.push_back("fatal");
            record.fatal.push_back(result);
        });
        batch->signal_import_complete().connect(
            [&](const std::shared_ptr<ImportManifest> &manifest, const std::shared_ptr<BatchImportRoll> &) {
                record.events.push_back("complete");
                record.completes++;
                record.manifest = manifest;
            });
        batch->schedule();
        if (after_schedule)
            after_schedule();
        EXPECT_TRUE(orvtest::pump_until([&] { return record.completes > 0; }, std::chrono::seconds(30)));
        // Let the display timer see the completed run and stop.
        orvtest::pump_for(std::chrono::milliseconds(150));
        return record;
    }

    static BatchImportJobList folder_job(const std::string &path, bool copy) {
        return {FileImportJob::create(Gio::File::create_for_path(path), copy)};
    }

    std::string source_;
    std::string library_;
};

} // namespace importtest
