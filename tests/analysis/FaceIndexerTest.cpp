// The face indexer over fake analysers and library photos on a real catalogue:
// storing and scan marks, pause and resume, cancellation, store failures, runs in
// which no analyser could look, and stale jobs after a deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/FaceIndexer.h"
#include "analysis/IndexerTestSupport.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "support/ScopedConnections.h"

using analysistest::FakeAnalysers;

namespace {

// Runs the face indexer against scripted fake analysers and records its signals as one ordered
// list of strings, so a test can compare the whole course of a run as well as its outcome. A test
// writes control text for an analyser, starts the fakes, queues photos, then pumps until the
// finish signal before it reads the detection and scan tables. Where a test must act in the middle
// of a job, a gate in the control text holds that job until it is released. The finish counter and
// the event list are shared by all runs within a test.
class FaceIndexerTest : public analysistest::IndexerTest {
protected:
    void SetUp() override {
        IndexerTest::SetUp();
        indexer = AnalysisFaceIndexer::get_instance();
        auto number = [](int n) { return std::to_string(n); };
        connections_ +=
            indexer->signal_started().connect([=, this](int t) { events.push_back("started " + number(t)); });
        connections_ += indexer->signal_progress().connect(
            [=, this](int c, int t) { events.push_back("progress " + number(c) + " " + number(t)); });
        connections_ += indexer->signal_finished().connect([=, this](int t) {
            events.push_back("finished " + number(t));
            finished++;
        });
        connections_ += indexer->signal_paused_changed().connect(
            [this](bool paused) { events.push_back(paused ? "paused" : "unpaused"); });
        connections_ += indexer->signal_changed().connect([this] { events.push_back("changed"); });
    }

    // The count is cumulative over the test: clearing events does not reset finished, so a second
    // run waits for 2. A timeout here returns from this helper, not from the test that called it.
    void wait_finished(int count) {
        ASSERT_TRUE(orvtest::pump_until([&] { return finished >= count; }));
    }

    // Three results go in and one usable face comes out, which is why the tests expect one row per
    // photo. The extra text lands before the first result section, so it is read as part of
    // [analyser] and must bring its own newline. The spaces around the model id are deliberate:
    // the stored id is expected without them.
    static std::string faces_control(const std::string &extra = {}) {
        return "[analyser]\nname=Faces\ncapabilities=8\nresults=f0;f1;f2\n" + extra +
               "[f0]\nkind=3\nbox=0.1;0.1;0.2;0.2\nembedding=1;0\nmodel_id= other-model \n"
               // No box, then no embedding: both dropped.
               "[f1]\nkind=3\nembedding=0;1\n"
               "[f2]\nkind=3\nbox=0.5;0.5;0.2;0.2\n";
    }

    // Counts automatic rows alone, so a row of another origin would not disturb the expected
    // numbers.
    size_t auto_detections(const std::shared_ptr<LibraryPhoto> &photo) {
        size_t n = 0;
        for (const auto &row : FaceDetectionTable::get_instance()->get_for_photo(photo->get_photo_id()))
            n += row->is_auto() ? 1 : 0;
        return n;
    }
    AnalysisFaceStatus status_of(const std::shared_ptr<LibraryPhoto> &photo) {
        return indexer->get_status(photo->get_photo_id().id);
    }

    std::shared_ptr<AnalysisFaceIndexer> indexer;
    std::vector<std::string> events;
    int finished = 0;
    orvtest::ScopedConnections connections_; // broken before the members above go
};

} // namespace

TEST_F(FaceIndexerTest, StoresUsableFacesAndMarksThePhotoScanned) {
    FakeAnalysers fakes({"faces"});
    fakes.control("faces", faces_control());
    fakes.start();
    auto photos = make_photos(2);
    indexer->index_photos(photos, false, true, false);
    wait_finished(1);
    // For each photo the change is announced before the progress step that counts it. The end of a
    // run reports "unpaused" even though nothing was paused.
    EXPECT_EQ(events, (std::vector<std::string>{"started 2", "changed", "progress 1 2", "changed", "progress 2 2",
                                                "unpaused", "finished 2"}));
    for (const auto &photo : photos) {
        EXPECT_EQ(status_of(photo), AnalysisFaceStatus::DONE);
        auto rows = FaceDetectionTable::get_instance()->get_for_photo(photo->get_photo_id());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->model_id, "other-model");
        // The mark is under the model the analyser named.
        EXPECT_TRUE(FaceScanTable::get_instance()->is_scanned(photo->get_photo_id(), "other-model"));
    }
    // ... so a scan without force, which looks under the indexer's own model id,
    // queues the photos again.
    events.clear();
    fakes.control("faces", "[analyser]\nname=Faces\ncapabilities=8\nresults=f1\n[f1]\nkind=3\nembedding=0;1\n");
    indexer->index_photos({photos[0]}, false, false, false);
    wait_finished(2);
    // Only unusable faces: EMPTY, marked scanned under the indexer's model id.
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::EMPTY);
    // The row stored by the first run is gone: an answer with no usable face still replaces the
    // earlier automatic faces.
    EXPECT_EQ(auto_detections(photos[0]), 0u);
    EXPECT_TRUE(
        FaceScanTable::get_instance()->is_scanned(photos[0]->get_photo_id(), AnalysisFaceIndexer::SCAN_MODEL_ID));
    events.clear();
    indexer->index_photos({photos[0]}, false, false, false);
    // Checked without pumping: with every photo already marked, the call queues nothing and does
    // not even announce a start.
    EXPECT_TRUE(events.empty());
}

TEST_F(FaceIndexerTest, PauseHoldsTheQueueUntilResume) {
    FakeAnalysers fakes({"faces"});
    const std::string gate = fakes.make_gate("gate");
    fakes.control("faces", faces_control("block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(4);
    // Pause and resume while idle do nothing.
    indexer->pause();
    indexer->resume();
    EXPECT_TRUE(events.empty());

    indexer->index_photos(photos, true, false, false);
    // The first job is already under way, so the pause holds back the other three and lets this
    // one end.
    indexer->pause();
    EXPECT_TRUE(indexer->is_paused());
    ASSERT_TRUE(orvtest::pump_until([&] { return FakeAnalysers::release(gate); }));
    ASSERT_TRUE(orvtest::pump_until([&] { return indexer->get_completed() == 1; }));
    // Gives a wrongly started job time to reach the gate; without the wait, the failed release
    // below would prove little.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(FakeAnalysers::release(gate)); // nothing else started
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(status_of(photos[i]), AnalysisFaceStatus::QUEUED);
    // The change and progress follow "paused": the running job's faces are still stored during the
    // pause.
    EXPECT_EQ(events, (std::vector<std::string>{"started 4", "paused", "changed", "progress 1 4"}));

    indexer->resume();
    // Each remaining job stops at the gate in its turn, so the release is repeated until the run
    // ends.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 0;
    }));
    EXPECT_EQ(events.back(), "finished 4");
    EXPECT_EQ(events[events.size() - 2], "unpaused");
}

TEST_F(FaceIndexerTest, CancelAllDuringAJobFinishesAfterItsCancellation) {
    FakeAnalysers fakes({"faces"});
    const std::string gate = fakes.make_gate("gate");
    fakes.control("faces", faces_control("block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(3);
    indexer->index_photos(photos, true, false, false);
    // Waits for RUNNING so that the cancellation meets a job in progress, not one still in the
    // queue.
    ASSERT_TRUE(orvtest::pump_until([&] { return status_of(photos[0]) == AnalysisFaceStatus::RUNNING; }));
    indexer->cancel_all();
    // Queued photos fall back to NONE at once, but the finish is held until the running job has
    // ended.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(status_of(photos[1]), AnalysisFaceStatus::NONE);
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 0;
    }));
    // One, not three: the two photos dropped from the queue no longer count, while the cancelled
    // job does.
    EXPECT_EQ(events.back(), "finished 1");
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::NONE);
    EXPECT_EQ(auto_detections(photos[0]), 0u);
    EXPECT_FALSE(indexer->is_active());
}

TEST_F(FaceIndexerTest, StoreFailureGivesFailedWithoutScanMark) {
    FakeAnalysers fakes({"faces"});
    fakes.control("faces", faces_control());
    fakes.start();
    auto photos = make_photos(1);
    // SQLite refuses a trigger on a missing table, so the table object is fetched first.
    FaceDetectionTable::get_instance();
    // Makes inserts of faces fail while the scan table stays writable, so a missing mark is the
    // indexer's decision.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON FaceDetectionTable BEGIN SELECT RAISE(ABORT, 'full'); END;");
    orvtest::LogCapture log;
    indexer->index_photos(photos, true, false, false);
    wait_finished(1);
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::FAILED);
    // A mark here would make a later scan without force skip a photo whose faces were never
    // stored.
    EXPECT_EQ(FaceScanTable::get_instance()->count(), 0);
    EXPECT_TRUE(log.contains("Unable to store faces for " + photos[0]->get_file()->get_path(), G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_EQ(std::count(events.begin(), events.end(), "changed"), 0);
}

TEST_F(FaceIndexerTest, NoAnalyserThatCouldLookKeepsStoredFaces) {
    FakeAnalysers fakes({"faces", "other"});
    fakes.control("faces", faces_control());
    fakes.start();
    auto photos = make_photos(1);
    indexer->index_photos(photos, true, false, false);
    wait_finished(1);
    ASSERT_EQ(auto_detections(photos[0]), 1u);
    // Removes the first run's mark, so that a count of 0 below speaks for the runs in the loop.
    exec("DELETE FROM FaceScanTable");

    int runs = 1;
    // Two ways of not looking: the analyser fails, or it declines the photo. Both must end as
    // FAILED, not EMPTY, because EMPTY would mean that someone looked and found nothing.
    for (const char *control : {"[analyser]\nname=Faces\ncapabilities=8\nerror=helper crashed\n",
                                "[analyser]\nname=Faces\ncapabilities=8\nsupports=false\n"}) {
        fakes.control("faces", control);
        events.clear();
        indexer->index_photos(photos, true, false, false);
        wait_finished(++runs);
        EXPECT_EQ(events, (std::vector<std::string>{"started 1", "progress 1 1", "unpaused", "finished 1"}));
        EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::FAILED);
        EXPECT_EQ(auto_detections(photos[0]), 1u);
        EXPECT_EQ(FaceScanTable::get_instance()->count(), 0);
    }
    // A later scan without force queues the photo again.
    events.clear();
    indexer->index_photos(photos, false, false, false);
    EXPECT_EQ(events.front(), "started 1");
    wait_finished(++runs);

    // One failing and one answering: the answer is stored.
    fakes.control("faces", "[analyser]\nname=Faces\ncapabilities=8\nerror=helper crashed\n");
    std::string other = faces_control();
    // 10 is the length of "name=Faces".
    other.replace(other.find("name=Faces"), 10, "name=Other");
    fakes.control("other", other);
    indexer->index_photos(photos, true, false, false);
    wait_finished(++runs);
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::DONE);
    EXPECT_EQ(FaceScanTable::get_instance()->count(), 1);
}

TEST_F(FaceIndexerTest, StaleJobAfterDeletionTouchesNothing) {
    FakeAnalysers fakes({"faces"});
    const std::string gate = fakes.make_gate("gate");
    fakes.control("faces", faces_control("block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(1);
    const int64_t id = photos[0]->get_photo_id().id;
    indexer->index_photos(photos, true, false, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return status_of(photos[0]) == AnalysisFaceStatus::RUNNING; }));

    // Unlike cancel_all, the deletion reports the finish at once, with 0, although the old job is
    // still held at the gate.
    indexer->delete_all_face_data();
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::NONE);
    EXPECT_EQ(events.back(), "finished 0");
    // Queued again while the old job still runs: queued once.
    events.clear();
    indexer->index_photos({photos[0], photos[0]}, true, false, false);
    EXPECT_EQ(events, (std::vector<std::string>{"started 1"}));
    EXPECT_EQ(status_of(photos[0]), AnalysisFaceStatus::QUEUED);

    // The old job ends (cancelled by the deletion), then the new one runs.
    std::vector<std::string> states;
    // Declared after states, so the connection is broken before the vector it writes to is
    // destroyed.
    orvtest::ScopedConnections watching;
    watching += indexer->signal_status_changed().connect([&](int64_t photo, AnalysisFaceStatus status) {
        if (photo == id)
            states.push_back(analysis_status::nick(status));
    });
    // The deletion already counted as one finish, so the new run is the second. The loop releases
    // the old job and then the new one.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 1;
    }));
    EXPECT_TRUE(analysistest::only_the_new_jobs_states(states)) << ::testing::PrintToString(states);
    // One change and one progress step: the old job's end adds no event of its own.
    EXPECT_EQ(events, (std::vector<std::string>{"started 1", "changed", "progress 1 1", "unpaused", "finished 1"}));
    EXPECT_EQ(auto_detections(photos[0]), 1u);
}
