// Substitute JPEG files over a test collection of RAW photos made from DNGs
// written by the test: names, the progress of a batch, pauses, reuse, deletes,
// the program's exit, photos destroyed while their jobs are under way, and a
// process killed while it writes mimics.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Application.h"
#include "MimicManager.h"
#include "PhotoTestSupport.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "support/TestDng.h"

using phototest::TestPhoto;
using Progress = std::vector<std::pair<int, int>>;

namespace {

bool is_whole_jpeg(const std::string &bytes) {
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 &&
           bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

class MimicManagerTest : public phototest::PhotoTest {
protected:
    void SetUp() override {
        PhotoTest::SetUp();
        mimics_ = Gio::File::create_for_path(orvtest::make_temp_dir("mimics"));
    }
    void TearDown() override {
        if (manager_)
            orvtest::pump_until([this] { return progress_.empty() || progress_.back() == std::make_pair(0, 0); });
        // Its pending jobs keep the manager: their ends must not reach this
        // fixture, and the next test starts once they are over.
        progress_connection_.disconnect();
        std::weak_ptr<MimicManager> weak = manager_;
        manager_.reset();
        EXPECT_TRUE(orvtest::pump_until([&] { return weak.expired(); }));
        PhotoTest::TearDown();
    }

    std::shared_ptr<MimicManager> make_manager() {
        manager_ = MimicManager::create(photos_, mimics_);
        progress_connection_ =
            manager_->signal_progress().connect([this](int done, int total) { progress_.emplace_back(done, total); });
        return manager_;
    }

    // A RAW photo over a DNG (its state as the RAW sniffer reads it), not yet in
    // the collection.
    std::shared_ptr<TestPhoto> raw_photo(int64_t id, dngtest::DngLayout dng = {}) {
        const std::string file = path("raw" + std::to_string(id) + ".dng");
        dngtest::write_dng(file, dng);
        PhotoRow row;
        row.photo_id = PhotoID(id);
        row.master = raw_state_of(file);
        return TestPhoto::create(row);
    }

    std::shared_ptr<TestPhoto> jpeg_photo(int64_t id) {
        PhotoRow row;
        row.photo_id = PhotoID(id);
        row.master = state_of(image("jpeg" + std::to_string(id) + ".jpg", 40, 30));
        return TestPhoto::create(row);
    }

    std::string mimic_of(const Photo &photo) const { return manager_->generate_impersonator_filepath(photo); }

    void destroy(const std::shared_ptr<TestPhoto> &photo) { photos_->destroy_marked(photos_->mark(photo), false); }

    bool batch_done() const { return !progress_.empty() && progress_.back() == std::make_pair(0, 0); }

    Glib::RefPtr<Gio::File> mimics_;
    std::shared_ptr<MimicManager> manager_;
    sigc::connection progress_connection_;
    Progress progress_;
};

} // namespace

TEST_F(MimicManagerTest, NamesFollowThePhotosId) {
    make_manager();
    PhotoRow row;
    row.photo_id = PhotoID(26);
    row.master = state_of(image("named.jpg", 20, 10));
    std::shared_ptr<TestPhoto> photo = TestPhoto::create(row);
    EXPECT_EQ(mimic_of(*photo), mimics_->get_path() + "/mimic000000000000001a.jpg");
    EXPECT_EQ(MimicManager::temporary_filepath(mimic_of(*photo)),
              mimics_->get_path() + "/.mimic000000000000001a.jpg.part");
}

// Three RAW photos: progress (1, 3), (2, 3), (0, 0); each mimic is a JPEG of the
// master's unturned pixels, and the photos render from it.
TEST_F(MimicManagerTest, ThreeRawPhotosMakeThreeMimics) {
    dngtest::DngLayout turned;
    turned.width = 96;
    turned.height = 64;
    turned.orientation = 6;
    std::vector<std::shared_ptr<TestPhoto>> raws{raw_photo(1, turned), raw_photo(2), raw_photo(3)};
    // The first is a member before the manager is made.
    photos_->add(raws[0]);
    make_manager();
    photos_->add_many({raws[1], raws[2]});
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{1, 3}, {2, 3}, {0, 0}}));
    for (const std::shared_ptr<TestPhoto> &photo : raws) {
        SCOPED_TRACE(photo->to_string());
        const std::string mimic = mimic_of(*photo);
        EXPECT_TRUE(is_whole_jpeg(orvtest::read_file(mimic)));
        EXPECT_FALSE(exists(MimicManager::temporary_filepath(mimic)));
        EXPECT_TRUE(photo->is_mimicked());
        EXPECT_EQ(photo->get_baseline_reader()->get_filepath(), mimic);
        EXPECT_EQ(photo->get_baseline_reader()->get_file_format(), PhotoFileFormat::JFIF);
    }
    EXPECT_EQ(Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(mimic_of(*raws[0]))), Dimensions(96, 64));
}

// Two pauses need two resumes; deletes run meanwhile. The held verifications
// then all run.
TEST_F(MimicManagerTest, PausesNest) {
    make_manager();
    std::shared_ptr<TestPhoto> jpeg = jpeg_photo(10);
    photos_->add(jpeg);
    manager_->pause();
    manager_->pause();
    EXPECT_EQ(progress_, (Progress{{0, 0}}));
    std::vector<std::shared_ptr<TestPhoto>> raws{raw_photo(11), raw_photo(12)};
    photos_->add_many({raws[0], raws[1]});
    manager_->resume();
    EXPECT_TRUE(manager_->is_paused());

    // The delete of the JPEG photo runs alone: the held verifications are not
    // in its batch.
    progress_.clear();
    destroy(jpeg);
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{0, 0}}));
    EXPECT_FALSE(raws[0]->is_mimicked());

    progress_.clear();
    manager_->resume();
    EXPECT_FALSE(manager_->is_paused());
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{1, 2}, {0, 0}}));
    EXPECT_TRUE(raws[0]->is_mimicked());
    EXPECT_TRUE(raws[1]->is_mimicked());
}

// An existing mimic is trusted as it is: not rewritten, and the photo renders
// from it.
TEST_F(MimicManagerTest, AnExistingMimicIsReusedUntouched) {
    make_manager();
    std::shared_ptr<TestPhoto> photo = raw_photo(20);
    const std::string mimic = mimic_of(*photo);
    orvtest::make_image_file(mimic, 24, 16, "jpeg", 0x00FF00);
    const std::string before = orvtest::read_file(mimic);
    photos_->add(photo);
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{0, 0}}));
    EXPECT_EQ(orvtest::read_file(mimic), before);
    EXPECT_TRUE(photo->is_mimicked());
    EXPECT_EQ(Dimensions::for_pixbuf(photo->get_baseline_reader()->unscaled_read()), Dimensions(24, 16));
}

// A JPEG photo gets no verification; its destruction still deletes its
// (absent) mimic, silently. A RAW photo's destruction deletes its mimic.
TEST_F(MimicManagerTest, DestructionDeletesTheMimic) {
    make_manager();
    std::shared_ptr<TestPhoto> jpeg = jpeg_photo(30);
    std::shared_ptr<TestPhoto> raw = raw_photo(31);
    photos_->add(jpeg);
    EXPECT_TRUE(progress_.empty());
    photos_->add(raw);
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_FALSE(exists(mimic_of(*jpeg)));
    ASSERT_TRUE(exists(mimic_of(*raw)));

    progress_.clear();
    orvtest::LogCapture log;
    destroy(jpeg);
    destroy(raw);
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{1, 2}, {0, 0}}));
    EXPECT_FALSE(exists(mimic_of(*raw)));
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// The program's end waits for the deletes already queued.
TEST_F(MimicManagerTest, ExitWaitsForPendingDeletes) {
    make_manager();
    std::vector<std::shared_ptr<TestPhoto>> photos;
    std::vector<std::string> files;
    for (int64_t id = 40; id < 70; ++id) {
        photos.push_back(jpeg_photo(id));
        photos_->add(photos.back());
        files.push_back(mimic_of(*photos.back()));
        orvtest::write_file(files.back(), "stale");
    }
    const std::shared_ptr<Marker> marker = photos_->start_marking();
    for (const std::shared_ptr<TestPhoto> &photo : photos)
        marker->mark(photo);
    photos_->destroy_marked(marker, false);
    Application::get_instance()->signal_exiting().emit(false);
    for (const std::string &file : files)
        EXPECT_FALSE(exists(file)) << file;
}

// A photo destroyed after its job ran but before the job's completion reached
// the main loop: its batch still ends with (0, 0), and its mimic goes.
TEST_F(MimicManagerTest, DestroyedBeforeItsCompletionWasDelivered) {
    make_manager();
    std::shared_ptr<TestPhoto> photo = raw_photo(80);
    const std::string mimic = mimic_of(*photo);
    photos_->add(photo);
    // Without the main loop, the mimic appears but its completion waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exists(mimic) && std::chrono::steady_clock::now() < deadline)
        g_usleep(2000);
    ASSERT_TRUE(exists(mimic));
    EXPECT_TRUE(progress_.empty());

    destroy(photo);
    ASSERT_TRUE(orvtest::pump_until([this, &mimic] { return !exists(mimic) && batch_done(); }));
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(progress_, (Progress{{0, 0}, {0, 0}}));
    EXPECT_FALSE(photo->is_mimicked());

    // The next batch counts from nothing.
    progress_.clear();
    photos_->add(raw_photo(81));
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }));
    EXPECT_EQ(progress_, (Progress{{0, 0}}));
}

// A process killed while it writes mimics leaves none that is cut short: a
// mimic is there whole or not at all.
TEST_F(MimicManagerTest, AKilledWriterLeavesNoCutMimic) {
    dngtest::DngLayout large;
    large.width = 1800;
    large.height = 1200;
    large.picture = [](int x, int y) {
        return static_cast<uint32_t>((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    };
    std::vector<std::shared_ptr<TestPhoto>> raws;
    for (int64_t id = 90; id < 96; ++id)
        raws.push_back(raw_photo(id, large));
    const std::string dir = mimics_->get_path();

    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::shared_ptr<MimicManager> manager = MimicManager::create(photos_, mimics_);
        photos_->add_many(DataObjectList(raws.begin(), raws.end()));
        GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop);
        _exit(0);
    }
    // Killed as soon as the first file appears in the mimics folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        writing = !orvtest::names_in(dir).empty();
        if (!writing)
            g_usleep(500);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "no mimic was written";
    ASSERT_TRUE(WIFSIGNALED(status));

    for (const std::string &name : orvtest::names_in(dir)) {
        if (name.ends_with(".part"))
            continue;
        EXPECT_TRUE(is_whole_jpeg(orvtest::read_file(dir + "/" + name))) << name;
    }

    // The next run makes what is missing and leaves nothing behind it.
    make_manager();
    photos_->add_many(DataObjectList(raws.begin(), raws.end()));
    ASSERT_TRUE(orvtest::pump_until([this] { return batch_done(); }, std::chrono::seconds(60)));
    for (const std::shared_ptr<TestPhoto> &photo : raws)
        EXPECT_TRUE(is_whole_jpeg(orvtest::read_file(mimic_of(*photo)))) << photo->to_string();
    for (const std::string &name : orvtest::names_in(dir))
        EXPECT_FALSE(name.ends_with(".part")) << name;
}
