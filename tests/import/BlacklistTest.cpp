// The library monitor's blacklist over the timed queue's clock moved by the test:
// counted holds, the 5000 ms release and releases from worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LibraryMonitor.h"
#include "TimedQueue.h"
#include "support/TestSupport.h"

namespace {

class BlacklistTest : public ::testing::Test {
protected:
    void SetUp() override {
        now_ = timed_queue::now_ms();
        timed_queue::set_clock([this] { return now_.load(); });
        file_ = Gio::File::create_for_path(orvtest::make_temp_dir("bl") + "/IMG_1.JPG");
    }
    void TearDown() override { timed_queue::set_clock({}); }

    // Moves the clock to `offset` ms after `base` and lets a heartbeat pass.
    void at(uint64_t base, uint64_t offset) {
        now_ = base + offset;
        orvtest::pump_for(std::chrono::milliseconds(600));
    }
    // The same, waiting (on a busy machine) until the file is free.
    bool freed_at(uint64_t base, uint64_t offset) {
        now_ = base + offset;
        return orvtest::pump_until([this] { return !LibraryMonitor::is_blacklisted(file_); }, std::chrono::seconds(5));
    }

    std::atomic<uint64_t> now_{0};
    Glib::RefPtr<Gio::File> file_;
};

TEST_F(BlacklistTest, EachHoldIsReleasedOnItsOwn) {
    orvtest::LogCapture log;
    LibraryMonitor::blacklist_file(file_, "MetadataWriter.commit_master");
    LibraryMonitor::blacklist_file(Gio::File::create_for_path(file_->get_path()), "Photo.start_monitoring_editable");
    const uint64_t first = now_;
    LibraryMonitor::unblacklist_file(file_);
    // A second release of the one hold already on its way queues nothing more.
    at(first, 4999);
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file_));
    at(first, 5000);
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file_)) << "the other writer still holds it";

    const uint64_t second = now_;
    LibraryMonitor::unblacklist_file(file_);
    LibraryMonitor::unblacklist_file(file_); // no hold left to release
    at(second, 4999);
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file_));
    EXPECT_TRUE(freed_at(second, 5000));
    at(second, 20000);
    EXPECT_FALSE(log.contains("was not blacklisted but unblacklisted")) << log.dump();

    // A file never blacklisted is released harmlessly.
    LibraryMonitor::unblacklist_file(file_);
    at(now_, 6000);
    EXPECT_FALSE(log.contains("was not blacklisted")) << log.dump();
}

TEST_F(BlacklistTest, AWorkersReleaseCountsFromTheMainLoop) {
    // The worker writes and releases while the main loop runs; the queue's clock
    // stands still meanwhile, so the hold counts from this reading.
    const uint64_t reached = now_;
    std::atomic<bool> done{false};
    std::thread writer([this, &done] {
        LibraryMonitor::blacklist_file(file_, "LibraryFiles.duplicate");
        LibraryMonitor::unblacklist_file(file_);
        done = true;
    });
    ASSERT_TRUE(orvtest::pump_until([&] { return done.load(); }));
    writer.join();
    orvtest::pump_pending();
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file_));
    at(reached, 4999);
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file_));
    EXPECT_TRUE(freed_at(reached, 5000));
}

} // namespace
