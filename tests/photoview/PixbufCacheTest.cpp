// The scaled-photo cache over real JPEG files of a temporary catalogue: eviction
// and recency, read-ahead without duplicates, waiting for a read in flight,
// cancellation, following the collection, vanished and broken files, the batch
// order on the shared pool, and the master cache's own reader.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "PixbufCache.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "support/TestSupport.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Shared.h"

namespace {

using photoviewtest::GatedPhoto;

// One announcement of signal_fetched, kept so that a test can check it after the main loop has
// run. Of the error only its presence is kept; a failed read is recorded with error set and no
// pixbuf.
struct Fetched {
    std::shared_ptr<Photo> photo;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    bool error = false;
};

// The caches made here record into the one list fetched_, in order of arrival. A record does not
// say which cache announced it, so a test with two caches must know which of them can announce.
// Announcements come through the main loop, so a test has to pump it before it looks at fetched_.
class PixbufCacheTest : public phototest::PhotoTest {
protected:
    // Reads still running keep their cache; what they announce later no longer reaches this test.
    void TearDown() override {
        for (auto &connection : connections_)
            connection.disconnect();
        PhotoTest::TearDown();
    }

    // Each cache holds five images, which the eviction test relies on, and follows photos_, so
    // photos added after its creation count too. The original scaling keeps the pixel size of the
    // files, so results can be compared with the sizes given to image().
    std::shared_ptr<PixbufCache> make_cache(PixbufCachePhotoType type = PixbufCachePhotoType::BASELINE,
                                            PixbufCache::Filter filter = nullptr) {
        auto cache = PixbufCache::create(photos_, type, Scaling::for_original(), 5, std::move(filter));
        // The handler refers to the fixture, while a running read can keep the cache alive beyond
        // the test. The connection is therefore stored for TearDown to cut.
        connections_.push_back(cache->signal_fetched().connect([this](const std::shared_ptr<Photo> &photo,
                                                                      const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                                                      const std::optional<Glib::Error> &error) {
            fetched_.push_back({photo, pixbuf, error.has_value()});
        }));
        return cache;
    }
    // The default size is not square, so that a quarter turn shows in the dimensions. The counter
    // made_ is shared with make_gated and goes on over several calls, which keeps file names
    // distinct within a test.
    std::vector<std::shared_ptr<Photo>> make_photos(int count, int width = 40, int height = 20) {
        std::vector<std::shared_ptr<Photo>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(add_photo(image("p" + std::to_string(++made_) + ".jpg", width, height)));
        return made;
    }
    // The photo is built by hand from a stored row, so it has to be added to photos_ here. While
    // its gate is closed, a baseline read blocks the thread that makes it until open() is called.
    std::shared_ptr<GatedPhoto> make_gated(bool closed = true) {
        auto photo = GatedPhoto::create(add_row(image("g" + std::to_string(++made_) + ".jpg", 30, 10)), closed);
        photos_->add(photo);
        return photo;
    }
    int fetched_count(const std::shared_ptr<Photo> &photo) const {
        int count = 0;
        // Compares by object, not by file, and counts failed reads as well as good ones.
        for (const auto &entry : fetched_)
            count += entry.photo == photo;
        return count;
    }

    std::vector<Fetched> fetched_;
    std::vector<sigc::connection> connections_;
    int made_ = 0;
};

TEST_F(PixbufCacheTest, TheLeastRecentlyUsedGoesAndAHitProtects) {
    auto cache = make_cache();
    auto photos = make_photos(6);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cache->fetch(photos[i]));
    // photos[0] is the oldest; the hit makes it the newest, so photos[1] goes.
    EXPECT_TRUE(cache->get_ready_pixbuf(photos[0]));
    ASSERT_TRUE(cache->fetch(photos[5]));
    EXPECT_FALSE(cache->is_cached(photos[1]));
    EXPECT_TRUE(cache->is_cached(photos[0]));
    // Newest first. After the loop the order is 4, 3, 2, 1, 0; the hit on 0 makes it 0, 4, 3, 2,
    // 1; fetching 5 puts it in front and pushes out 1 as the sixth image.
    EXPECT_EQ(cache->get_recency(),
              (std::vector<std::shared_ptr<Photo>>{photos[5], photos[0], photos[4], photos[3], photos[2]}));
    EXPECT_FALSE(cache->get_ready_pixbuf(photos[1]));
    EXPECT_TRUE(fetched_.empty()) << "fetch announces nothing";
}

TEST_F(PixbufCacheTest, PrefetchOfACachedPhotoOnlyReordersUnlessForced) {
    auto cache = make_cache();
    auto photos = make_photos(2);
    cache->fetch(photos[0]);
    // Holding this reference keeps the first image alive, so the image of the forced read cannot
    // get the same address and the pointer comparison at the end means something.
    Glib::RefPtr<Gdk::Pixbuf> first = cache->fetch(photos[1]);
    cache->prefetch(photos[0], BackgroundJobJobPriority::HIGHEST);
    EXPECT_FALSE(cache->is_in_flight(photos[0]));
    EXPECT_EQ(cache->get_recency().front(), photos[0]);

    cache->prefetch(photos[1], BackgroundJobJobPriority::HIGHEST, true);
    // Reliable even if the worker has already finished: the read counts as in flight until its
    // completion runs in the main loop, which has not been pumped yet.
    EXPECT_TRUE(cache->is_in_flight(photos[1]));
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(photos[1]) == 1; }));
    EXPECT_FALSE(cache->is_in_flight(photos[1]));
    EXPECT_NE(cache->get_ready_pixbuf(photos[1]), first) << "the forced read replaced the image";
}

TEST_F(PixbufCacheTest, OneReadPerPhotoInFlightWhateverPriorityOrForce) {
    auto cache = make_cache();
    auto gated = make_gated();
    // The closed gate keeps this first read unfinished, so the next two requests are sure to meet
    // it in flight, one with a higher priority and one with force.
    cache->prefetch(gated, BackgroundJobJobPriority::LOWEST);
    cache->prefetch(gated, BackgroundJobJobPriority::HIGHEST);
    cache->prefetch(gated, BackgroundJobJobPriority::HIGHEST, true);
    gated->open();
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(gated) == 1; }));
    // A second read would announce itself later than the first. Running what is pending gives it
    // the chance to show up before the counts are compared.
    orvtest::pump_pending();
    EXPECT_EQ(gated->reads.load(), 1);
    EXPECT_EQ(fetched_count(gated), 1);
    EXPECT_TRUE(cache->is_cached(gated));
}

TEST_F(PixbufCacheTest, TheFilterStopsReadAheadButNotFetch) {
    auto photos = make_photos(2);
    // The filter refers to the local photos, which therefore has to be filled before the cache is
    // made.
    auto cache = make_cache(PixbufCachePhotoType::BASELINE,
                            [&](const std::shared_ptr<Photo> &photo) { return photo == photos[1]; });
    cache->prefetch(photos[0], BackgroundJobJobPriority::HIGHEST);
    EXPECT_FALSE(cache->is_in_flight(photos[0]));
    cache->prefetch(photos[1], BackgroundJobJobPriority::HIGHEST);
    EXPECT_TRUE(cache->is_in_flight(photos[1]));
    EXPECT_TRUE(cache->fetch(photos[0]));
    EXPECT_TRUE(cache->is_cached(photos[0]));
    // Lets the started read complete before the photos and the cache of this test go out of scope.
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(photos[1]) == 1; }));
}

TEST_F(PixbufCacheTest, FetchWaitsForTheReadInFlightWhichStoresOnlyAtItsCompletion) {
    auto cache = make_cache();
    auto gated = make_gated();
    cache->prefetch(gated, BackgroundJobJobPriority::HIGHEST);
    // fetch blocks this thread until the read is done, so another thread has to open the gate. It
    // first waits until the read has entered get_pixbuf. Should the gate open before fetch is even
    // called, the checks still hold, because the completion needs the main loop.
    std::thread opener([&] {
        while (gated->reads.load() == 0)
            std::this_thread::yield();
        gated->open();
    });
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = cache->fetch(gated);
    opener.join();
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(pixbuf->get_width(), 30);
    EXPECT_EQ(gated->reads.load(), 1) << "no second read";
    EXPECT_FALSE(cache->is_cached(gated)) << "stored only by the completion";
    EXPECT_TRUE(fetched_.empty());
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(gated) == 1; }));
    // The completion stores the very image that fetch handed out, not a second copy.
    EXPECT_EQ(cache->get_ready_pixbuf(gated), pixbuf);
}

TEST_F(PixbufCacheTest, ACancelledReadIsNeverAnnounced) {
    auto cache = make_cache();
    auto photos = make_photos(1);
    // With nothing in flight there is nothing to cancel, and the result says so.
    EXPECT_FALSE(cache->cancel_prefetch(photos[0]));

    auto gated = make_gated();
    cache->prefetch(gated, BackgroundJobJobPriority::HIGHEST);
    // Waits until a worker stands at the gate, so that the cancellation meets a running read and
    // not one still in the queue.
    ASSERT_TRUE(orvtest::pump_until([&] { return gated->reads.load() == 1; }));
    EXPECT_TRUE(cache->cancel_prefetch(gated));
    EXPECT_FALSE(cache->is_in_flight(gated));
    gated->open();
    // finished goes up as get_pixbuf returns, so from here on the cancelled read has produced its
    // image and only the announcement could still follow.
    ASSERT_TRUE(orvtest::pump_until([&] { return gated->finished.load() == 1; }));
    // The completion would arrive at once; give it every chance.
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fetched_.empty());
    EXPECT_FALSE(cache->is_cached(gated));

    // cancel_all leaves cached images alone.
    cache->fetch(photos[0]);
    auto other = make_gated();
    cache->prefetch(other, BackgroundJobJobPriority::HIGHEST);
    cache->cancel_all();
    EXPECT_FALSE(cache->is_in_flight(other));
    EXPECT_TRUE(cache->is_cached(photos[0]));
    // A worker of the shared pool may already be waiting at this gate. Without opening it, that
    // thread would stay blocked after the test.
    other->open();
}

TEST_F(PixbufCacheTest, TheBaselineCacheRereadsAnAlteredCachedPhotoAndTheMasterCacheIgnoresIt) {
    auto baseline = make_cache(PixbufCachePhotoType::BASELINE);
    auto master = make_cache(PixbufCachePhotoType::MASTER);
    auto photos = make_photos(2);
    baseline->fetch(photos[0]);
    master->fetch(photos[0]);
    // Both caches hold photos[0] and neither holds photos[1], so the two rotations cover the
    // cached and the uncached case for each cache.
    photos[0]->rotate(Rotation::CLOCKWISE);
    photos[1]->rotate(Rotation::CLOCKWISE);

    EXPECT_FALSE(baseline->is_cached(photos[0]));
    EXPECT_EQ(baseline->get_in_flight_priority(photos[0]), BackgroundJobJobPriority::HIGH);
    EXPECT_FALSE(baseline->is_in_flight(photos[1])) << "an uncached photo is not read";
    EXPECT_TRUE(master->is_cached(photos[0]));
    EXPECT_FALSE(master->is_in_flight(photos[0]));

    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(photos[0]) == 1; }));
    ASSERT_TRUE(fetched_[0].pixbuf);
    // The 40 by 20 file turned by a quarter gives 20 by 40. Only the baseline cache reads again,
    // so the first record is its own.
    EXPECT_EQ(Dimensions::for_pixbuf(fetched_[0].pixbuf), Dimensions(20, 40));

    // A removed photo is forgotten.
    photos_->destroy_marked(photos_->mark(photos[0]), false);
    EXPECT_FALSE(baseline->is_cached(photos[0]));
    EXPECT_FALSE(master->is_cached(photos[0]));
}

TEST_F(PixbufCacheTest, AMasterCacheReadsTheMasterEvenWhenFetchingNow) {
    auto photos = make_photos(1, 40, 20);
    // Rotated before the caches exist, so the differing sizes come from what each one reads and
    // not from a reaction to the change.
    photos[0]->rotate(Rotation::CLOCKWISE);
    auto baseline = make_cache(PixbufCachePhotoType::BASELINE);
    auto master = make_cache(PixbufCachePhotoType::MASTER);
    EXPECT_EQ(Dimensions::for_pixbuf(baseline->fetch(photos[0])), Dimensions(20, 40));
    EXPECT_EQ(Dimensions::for_pixbuf(master->fetch(photos[0])), Dimensions(40, 20));
    EXPECT_EQ(Dimensions::for_pixbuf(master->get_ready_pixbuf(photos[0])), Dimensions(40, 20));
}

TEST_F(PixbufCacheTest, VanishedAndBrokenFiles) {
    auto cache = make_cache();
    auto photos = make_photos(2);
    ASSERT_TRUE(cache->fetch(photos[0]));
    ASSERT_TRUE(cache->fetch(photos[1]));
    ASSERT_EQ(g_unlink(photos[0]->get_file()->get_path().c_str()), 0);
    ASSERT_EQ(g_unlink(photos[1]->get_file()->get_path().c_str()), 0);
    // The ready image does not look at the file; fetch and prefetch do.
    EXPECT_TRUE(cache->get_ready_pixbuf(photos[0]));
    // A cached image does not save the fetch: the missing file makes it throw and the entry is
    // dropped. The check of the ready image therefore has to come before this.
    EXPECT_THROW(cache->fetch(photos[0]), Glib::Error);
    EXPECT_FALSE(cache->is_cached(photos[0]));

    orvtest::LogCapture log;
    cache->prefetch(photos[1], BackgroundJobJobPriority::HIGHEST);
    EXPECT_FALSE(cache->is_cached(photos[1]));
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched_count(photos[1]) == 1; }));
    // The fetch that threw announced nothing, so the first record belongs to the read-ahead of
    // photos[1].
    EXPECT_TRUE(fetched_[0].error);
    EXPECT_FALSE(fetched_[0].pixbuf);
    EXPECT_FALSE(cache->is_in_flight(photos[1]));
    EXPECT_TRUE(log.contains("Unable to readahead", G_LOG_LEVEL_CRITICAL)) << log.dump();

    // A truncated JPEG: the decoder's own error.
    std::string broken = image("broken.jpg", 64, 64);
    // Added while the file is still whole; it is cut to a third of its bytes only afterwards, so
    // the failure comes from reading the picture and not from adding it.
    auto photo = add_photo(broken);
    std::string bytes;
    {
        std::ifstream in(broken, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(broken, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 3));
    }
    EXPECT_THROW(cache->fetch(photo), Glib::Error);
    EXPECT_FALSE(cache->is_cached(photo));
}

TEST_F(PixbufCacheTest, ABatchQueuesTheHigherPriorityFirst) {
    auto cache = make_cache();
    // Every thread of the shared pool waits at a gate of its own.
    const int threads = Workers::thread_per_cpu_minus_one();
    std::vector<std::shared_ptr<GatedPhoto>> blockers;
    for (int i = 0; i < threads; ++i) {
        blockers.push_back(make_gated());
        cache->prefetch(blockers.back(), BackgroundJobJobPriority::HIGHEST);
    }
    // Each blocker adds one when its read begins, so the sum reaches the thread count only when
    // all of them are held. A thread left free would take batch photos at once and spoil the
    // order.
    ASSERT_TRUE(orvtest::pump_until([&] {
        int started = 0;
        for (const auto &blocker : blockers)
            started += blocker->reads.load();
        return started == threads;
    }));

    std::vector<const GatedPhoto *> order;
    // The four photos are read on worker threads and append to the same vector, so they need one
    // common mutex in place of the one each was made with.
    auto shared_mutex = std::make_shared<std::mutex>();
    std::vector<std::shared_ptr<GatedPhoto>> low, high;
    for (int i = 0; i < 2; ++i) {
        for (auto *list : {&low, &high}) {
            auto photo = make_gated(false);
            photo->order = &order;
            photo->order_mutex = shared_mutex;
            list->push_back(photo);
        }
    }
    PixbufCache::Batch batch;
    // The low ones go in first: the batch orders by priority, not by insertion.
    for (const auto &photo : low)
        batch.emplace(BackgroundJobJobPriority::LOW, photo);
    for (const auto &photo : high)
        batch.emplace(BackgroundJobJobPriority::HIGHEST, photo);
    cache->prefetch_batch(batch);

    // One thread comes free and takes the rest in queue order.
    blockers[0]->open();
    ASSERT_TRUE(orvtest::pump_until([&] {
        std::lock_guard<std::mutex> lock(*shared_mutex);
        return order.size() == 4;
    }));
    // Frees the remaining threads of the shared pool, which would otherwise stay at their gates
    // after the test.
    for (const auto &blocker : blockers)
        blocker->open();
    std::lock_guard<std::mutex> lock(*shared_mutex);
    // Within one priority either order is accepted; only the two high ones must come before the
    // two low ones.
    EXPECT_TRUE((order[0] == high[0].get() || order[0] == high[1].get()));
    EXPECT_TRUE((order[1] == high[0].get() || order[1] == high[1].get()));
    EXPECT_TRUE((order[2] == low[0].get() || order[2] == low[1].get()));
    EXPECT_TRUE((order[3] == low[0].get() || order[3] == low[1].get()));
}

} // namespace
