// The label indexer over fake analysers and library photos on a real catalogue:
// waiting for face analysis, the model job before the labels, skipping photos
// scanned with the current model, the first usable embedding, store failures
// and stale jobs after a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/FaceIndexer.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/LabelIndexer.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "support/ScopedConnections.h"

using analysistest::FakeAnalysers;

namespace {

// Writes the indexer's signals into one list of short strings, so that a test can compare their
// order as well as their numbers. The indexer is a shared instance; the connections belong to the
// fixture and end with it.
class LabelIndexerTest : public analysistest::IndexerTest {
protected:
    void SetUp() override {
        IndexerTest::SetUp();
        indexer = AnalysisLabelIndexer::get_instance();
        connections_ +=
            indexer->signal_started().connect([this](int t) { events.push_back("started " + std::to_string(t)); });
        connections_ += indexer->signal_progress().connect(
            [this](int c, int t) { events.push_back("progress " + std::to_string(c) + " " + std::to_string(t)); });
        connections_ += indexer->signal_finished().connect([this](int t) {
            events.push_back("finished " + std::to_string(t));
            finished++;
        });
        connections_ += indexer->signal_changed().connect([this] { events.push_back("changed"); });
    }

    // The count is a running total for the whole test, so a second run is awaited with 2. An
    // ASSERT inside a helper leaves only the helper; the test itself goes on after a timeout.
    void wait_finished(int count) {
        ASSERT_TRUE(orvtest::pump_until([&] { return finished >= count; }));
    }

    // Two embeddings after one without a model: the first usable one counts.
    static std::string labels_control(const std::string &extra = {}) {
        // The extra lines have to come before [e0], because a key belongs to the group header
        // above it. Added at the end, a "block=" line would land in [e2] instead of [analyser].
        return "[analyser]\nname=Labels\ncapabilities=2\nembed_model=clip\nembed_vector=1;0\nresults=e0;e1;e2\n" +
               extra +
               "[e0]\nkind=4\nembedding=9;9\nmodel_id= \n"
               "[e1]\nkind=4\nembedding=0.5;0.25\nmodel_id=clip\n"
               "[e2]\nkind=4\nembedding=7;7\nmodel_id=other\n";
    }

    AnalysisLabelStatus status_of(const std::shared_ptr<LibraryPhoto> &photo) {
        return indexer->get_status(photo->get_photo_id().id);
    }

    std::shared_ptr<AnalysisLabelIndexer> indexer;
    std::vector<std::string> events;
    int finished = 0;
    orvtest::ScopedConnections connections_; // broken before the members above go
};

} // namespace

// Holds face analysis at a gate to show that the label run waits for it, then follows three
// photos, one of them already scanned, to the end of the run.
TEST_F(LabelIndexerTest, WaitsForFacesThenSettlesTheModelThenLabels) {
    FakeAnalysers fakes({"labels", "faces"});
    const std::string gate = fakes.make_gate("faces");
    fakes.control("labels", labels_control());
    fakes.control("faces", "[analyser]\nname=Faces\ncapabilities=8\nblock=" + gate + "\n");
    fakes.start();
    auto photos = make_photos(3);
    auto faces = AnalysisFaceIndexer::get_instance();
    faces->index_photos({photos[0]}, true, false, false);
    ASSERT_TRUE(faces->is_active());

    // Scanned before with the model the provider will name, and not forced.
    LabelScanTable::get_instance()->mark_scanned(photos[1]->get_photo_id(), "clip");
    // The first argument after the photos is the force flag: photos 0 and 1 are queued without it,
    // photo 2 with it, so only photo 1, which has a scan mark, may be skipped.
    indexer->index_photos({photos[0], photos[1]}, false, false);
    indexer->index_photos({photos[2]}, true, false);
    // Photo 1 is counted although it will be skipped later. The second call joins the open run: no
    // second "started", just a total that grows from 2 to 3.
    EXPECT_EQ(events, (std::vector<std::string>{"started 2", "progress 0 3"}));
    // Gives the main loop time in which a run that did not wait would reach the analyser.
    orvtest::pump_for(std::chrono::milliseconds(50));
    // Nothing asked while face analysis runs.
    EXPECT_TRUE(fakes.calls("labels").empty());

    // The gate is released on every pass, since the blocked job may reach it only after the first
    // attempt.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 0;
    }));
    // The model job's "photo" came first, then one analysis per photo not skipped.
    const auto calls = fakes.calls("labels");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "embed photo");
    // rfind(..., 0) == 0 tests for a prefix. Three photos less the skipped one leave 2 analyses.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const std::string &c) { return c.rfind("analyze", 0) == 0; }), 2);
    EXPECT_EQ(indexer->get_model_id().value_or(""), "clip");
    EXPECT_EQ(events.back(), "finished 3");
    // The skipped photo reads DONE.
    EXPECT_EQ(status_of(photos[1]), AnalysisLabelStatus::DONE);
    for (const auto &photo : {photos[0], photos[2]}) {
        EXPECT_EQ(status_of(photo), AnalysisLabelStatus::DONE);
        auto row = PhotoEmbeddingTable::get_instance()->get(photo->get_photo_id(), "clip");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(LabelScanTable::get_instance()->is_scanned(photo->get_photo_id(), "clip"));
    }
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->get(photos[0]->get_photo_id(), "other"), nullptr);
    // Photo 1 has no row here: its scan mark was set by hand, without an embedding.
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->count(), 2);
}

// Covers two runs that store nothing. Neither may leave a scan mark, as the mark would make later
// unforced runs skip a photo that has no embedding.
TEST_F(LabelIndexerTest, NoEmbeddingIsEmptyAndAStoreFailureIsFailed) {
    FakeAnalysers fakes({"labels"});
    // The only result has a vector but no model_id, so it can't be used and the photo ends as
    // EMPTY, not FAILED.
    fakes.control("labels", "[analyser]\nname=Labels\ncapabilities=4\nresults=e0\n[e0]\nkind=4\nembedding=1\n");
    fakes.start();
    auto photos = make_photos(1);
    indexer->index_photos(photos, true, false);
    wait_finished(1);
    EXPECT_EQ(status_of(photos[0]), AnalysisLabelStatus::EMPTY);
    EXPECT_EQ(LabelScanTable::get_instance()->count(), 0);

    fakes.control("labels", labels_control());
    // Called only for its effect: SQLite refuses a trigger on a table that does not exist yet.
    PhotoEmbeddingTable::get_instance();
    // Makes every insert into the table fail, so the analysis itself succeeds and just the storing
    // goes wrong.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON PhotoEmbeddingTable BEGIN SELECT RAISE(ABORT, 'full'); END;");
    orvtest::LogCapture log;
    indexer->index_photos(photos, true, false);
    wait_finished(2);
    EXPECT_EQ(status_of(photos[0]), AnalysisLabelStatus::FAILED);
    EXPECT_EQ(LabelScanTable::get_instance()->count(), 0);
    EXPECT_TRUE(log.contains("Unable to store embedding for " + photos[0]->get_file()->get_path(), G_LOG_LEVEL_WARNING))
        << log.dump();
}

// Cancels a job that is held inside the analyser and queues the same photo again, so that the old
// job's end arrives while the photo belongs to the new one.
TEST_F(LabelIndexerTest, ResetWhileAJobRunsLeavesTheRequeuedPhotoToItsNewJob) {
    FakeAnalysers fakes({"labels"});
    const std::string gate = fakes.make_gate("labels");
    fakes.control("labels", labels_control("block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(1);
    const int64_t id = photos[0]->get_photo_id().id;
    indexer->index_photos(photos, true, false);
    // The cancel has to hit a job that has really begun; a photo that is merely queued would not
    // leave a stale job behind.
    ASSERT_TRUE(orvtest::pump_until([&] { return status_of(photos[0]) == AnalysisLabelStatus::RUNNING; }));

    indexer->cancel_all();
    EXPECT_EQ(events.back(), "finished 0");
    EXPECT_EQ(status_of(photos[0]), AnalysisLabelStatus::NONE);
    events.clear();
    // The photo is passed twice and counted once, hence "started 1".
    indexer->index_photos({photos[0], photos[0]}, true, false);
    EXPECT_EQ(events, (std::vector<std::string>{"started 1"}));

    std::vector<std::string> states;
    orvtest::ScopedConnections watching;
    watching += indexer->signal_status_changed().connect([&](int64_t photo, AnalysisLabelStatus status) {
        if (photo == id)
            states.push_back(analysis_status::nick(status));
    });
    // Releasing again and again lets both the old and the new job through. cancel_all() already
    // raised the counter to 1, so the new run's end is the one that makes it 2.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 1;
    }));
    EXPECT_TRUE(analysistest::only_the_new_jobs_states(states)) << ::testing::PrintToString(states);
    // Had the old job been counted, there would be another "progress" or "changed" here.
    EXPECT_EQ(events, (std::vector<std::string>{"started 1", "changed", "progress 1 1", "finished 1"}));
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->count(), 1);

    // Deleting the data forgets the model too.
    indexer->delete_all_content_data();
    EXPECT_FALSE(indexer->get_model_id().has_value());
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->count(), 0);
    EXPECT_EQ(LabelScanTable::get_instance()->count(), 0);
}

// The same kind of stale end as above, but for the job that settles the model, before a photo has
// been analysed.
TEST_F(LabelIndexerTest, CancelAllWhileTheModelJobRunsFinishesAtOnce) {
    FakeAnalysers fakes({"labels"});
    const std::string gate = fakes.make_gate("embed");
    fakes.control("labels", labels_control("embed_block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(2);
    indexer->index_photos(photos, true, false);
    // Pause and resume hold and restart the run.
    indexer->pause();
    EXPECT_TRUE(indexer->is_paused());
    indexer->resume();
    EXPECT_FALSE(indexer->is_paused());
    // The fake has recorded a call, so the model job is inside the analyser when the cancel comes.
    ASSERT_TRUE(orvtest::pump_until([&] { return !fakes.calls("labels").empty(); }));

    indexer->cancel_all();
    EXPECT_EQ(events.back(), "finished 0");
    EXPECT_FALSE(indexer->is_active());
    for (const auto &photo : photos)
        EXPECT_EQ(status_of(photo), AnalysisLabelStatus::NONE);
    events.clear();
    // Repeats until release() reports success, so the old job is known to have been let go before
    // the pause below gives its end time to arrive.
    ASSERT_TRUE(orvtest::pump_until([&] { return FakeAnalysers::release(gate); }));
    orvtest::pump_for(std::chrono::milliseconds(100));
    // The late end of the old model job changed nothing.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(indexer->is_active());
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->count(), 0);
}
