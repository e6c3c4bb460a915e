// The OCR indexer over fake analysers and library photos on a real catalogue:
// signal sequences, dedup and force, lines and text, cancellation, and runs in
// which no analyser could look at the photo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/OcrIndexer.h"
#include "db/OcrLineTable.h"
#include "support/ScopedConnections.h"

using analysistest::FakeAnalysers;

namespace {

// Records started, progress and finished as strings in the order they come, for comparison with
// whole sequences.
class OcrIndexerTest : public analysistest::IndexerTest {
protected:
    void SetUp() override {
        IndexerTest::SetUp();
        indexer = AnalysisOcrIndexer::get_instance();
        connections_ += indexer->signal_started().connect(
            [this](int total) { events.push_back("started " + std::to_string(total)); });
        connections_ += indexer->signal_progress().connect([this](int completed, int total) {
            events.push_back("progress " + std::to_string(completed) + " " + std::to_string(total));
        });
        connections_ += indexer->signal_finished().connect([this](int total) {
            events.push_back("finished " + std::to_string(total));
            finished++;
        });
    }

    // Counts the ends since the start of the test, not since the last call: a test with several
    // runs passes 2, 3 and so on.
    void wait_finished(int count = 1) {
        ASSERT_TRUE(orvtest::pump_until([&] { return finished >= count; }));
    }

    // Gives each stored line as "number:text", for example "1:World", so that a comparison checks
    // the numbering together with the content.
    std::vector<std::string> line_texts(const std::shared_ptr<LibraryPhoto> &photo) {
        std::vector<std::string> texts;
        for (const auto &line : OcrLineTable::get_instance()->get_for_photo(photo->get_photo_id()))
            texts.push_back(std::to_string(line->line_number) + ":" + line->text);
        return texts;
    }

    std::shared_ptr<AnalysisOcrIndexer> indexer;
    std::vector<std::string> events;
    int finished = 0;
    orvtest::ScopedConnections connections_; // broken before the members above go
};

// An analyser that reads four lines: two boxed, one without a box, one empty;
// extra goes into its [analyser] group.
std::string reads_text(const std::string &extra = {}) {
    // The extra keys are put in before [r0] so that they still belong to the [analyser] group.
    return "[analyser]\nname=Reader\ncapabilities=1\nresults=r0;r1;r2;r3\n" + extra +
           "[r0]\nkind=0\nvalue=Hello\nbox=0.1;0.1;0.5;0.1\nlanguage=eng\nconfidence=0.9\n"
           "[r1]\nkind=0\nvalue=no box\n"
           "[r2]\nkind=0\nvalue=\nbox=0.1;0.3;0.5;0.1\n"
           "[r3]\nkind=0\nvalue=World\nbox=0;0.5;0.5;0.1\n";
}

} // namespace

// Follows one run that is extended while open, then an unforced run that finds nothing to do, then
// a forced one whose empty answer clears the stored text.
TEST_F(OcrIndexerTest, RunStoresLinesAndTextAndSignalsItsProgress) {
    FakeAnalysers fakes({"reader"});
    fakes.control("reader", reads_text());
    fakes.start();
    auto photos = make_photos(3);

    // Photo 0 is named twice but counted once, so the run starts with 2.
    indexer->index_photos({photos[0], photos[1], photos[0]}, true, true, false);
    EXPECT_EQ(events, (std::vector<std::string>{"started 2"}));
    indexer->index_photos({photos[1], photos[2]}, true, true, false);
    ASSERT_EQ(events.size(), 2u);
    // Photo 1 is already part of the run and only photo 2 is new, which makes the total 3. Just
    // the number after the last space is compared, leaving the completed count open.
    EXPECT_EQ(events[1].substr(events[1].rfind(' ')), " 3");
    wait_finished();
    EXPECT_EQ(events.back(), "finished 3");
    // The last progress comes directly before the end and has reached the total.
    EXPECT_EQ(events[events.size() - 2], "progress 3 3");
    EXPECT_FALSE(indexer->is_running());
    // Both counters go back to 0 with the end of the run, so the next run starts counting afresh.
    EXPECT_EQ(indexer->get_total(), 0);
    EXPECT_EQ(indexer->get_completed(), 0);

    for (const auto &photo : photos) {
        EXPECT_EQ(indexer->get_status(photo->get_photo_id().id), AnalysisOcrStatus::DONE);
        EXPECT_EQ(photo->get_ocr_text().value_or(""), "Hello\nno box\nWorld");
        // Box-less text joins the text but makes no line; numbers follow the lines.
        EXPECT_EQ(line_texts(photo), (std::vector<std::string>{"0:Hello", "1:World"}));
    }
    // Each photo was analysed once, thoroughly.
    size_t analysed = 0;
    // The record may hold other kinds of calls, so only those that begin with "analyze" are
    // counted.
    for (const std::string &call : fakes.calls("reader"))
        if (call.rfind("analyze", 0) == 0) {
            analysed++;
            // The true passed as third argument to both index_photos() calls shows up as the 1 at
            // the end of the recorded call.
            EXPECT_EQ(call.back(), '1');
        }
    EXPECT_EQ(analysed, 3u);

    // Without force, photos with text are skipped: nothing queued, no signal.
    events.clear();
    indexer->index_photos(photos, false, false, false);
    EXPECT_TRUE(events.empty());

    // With force the text and lines are replaced; an empty answer clears them.
    fakes.control("reader", "[analyser]\nname=Reader\ncapabilities=1\n");
    indexer->index_photos({photos[0]}, true, false, false);
    wait_finished(2);
    // An analyser that looked and found nothing is an answer, so the old text goes. The next test
    // shows the opposite case, where nobody could look and the text stays.
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisOcrStatus::EMPTY);
    EXPECT_FALSE(photos[0]->get_ocr_text().has_value());
    EXPECT_TRUE(line_texts(photos[0]).empty());
}

// Stores a text first, then runs with force while no analyser can give an answer, and checks that
// the text and its lines survive.
TEST_F(OcrIndexerTest, NoAnalyserThatCouldLookKeepsWhatIsStored) {
    FakeAnalysers fakes({"reader", "broken"});
    fakes.control("reader", reads_text());
    fakes.start();
    auto photos = make_photos(1);
    const int64_t id = photos[0]->get_photo_id().id;
    indexer->index_photos(photos, true, false, false);
    wait_finished();
    ASSERT_EQ(photos[0]->get_ocr_text().value_or(""), "Hello\nno box\nWorld");

    struct Case {
        const char *reader;
        const char *broken;
    };
    const Case cases[] = {
        // Every supporting analyser fails.
        {"[analyser]\nname=Reader\ncapabilities=1\nerror=engine crashed\n",
         "[analyser]\nname=Broken\ncapabilities=1\nerror=missing model\n"},
        // None supports the photo.
        {"[analyser]\nname=Reader\ncapabilities=1\nsupports=false\n",
         "[analyser]\nname=Broken\ncapabilities=1\nsupports=false\n"},
    };
    // The first run has ended already. ++runs therefore waits for the second and third end in the
    // loop and for the fourth after it.
    int runs = 1;
    for (const Case &c : cases) {
        fakes.control("reader", c.reader);
        fakes.control("broken", c.broken);
        events.clear();
        indexer->index_photos(photos, true, false, false);
        wait_finished(++runs);
        // A photo that fails still counts as completed; otherwise the run would never reach its
        // total and end.
        EXPECT_EQ(events, (std::vector<std::string>{"started 1", "progress 1 1", "finished 1"}));
        EXPECT_EQ(indexer->get_status(id), AnalysisOcrStatus::FAILED);
        EXPECT_EQ(photos[0]->get_ocr_text().value_or(""), "Hello\nno box\nWorld");
        EXPECT_EQ(line_texts(photos[0]), (std::vector<std::string>{"0:Hello", "1:World"}));
    }
    // Without force the photo with kept text is still skipped.
    events.clear();
    indexer->index_photos(photos, false, false, false);
    EXPECT_TRUE(events.empty());

    // One failing and one answering: the answer is stored.
    fakes.control("reader", "[analyser]\nname=Reader\ncapabilities=1\nresults=r0\n[r0]\nkind=0\nvalue=New\n");
    indexer->index_photos(photos, true, false, false);
    wait_finished(++runs);
    EXPECT_EQ(indexer->get_status(id), AnalysisOcrStatus::DONE);
    EXPECT_EQ(photos[0]->get_ocr_text().value_or(""), "New");
    // The new answer has no box, so it replaces the text but brings no line, and the two old lines
    // are removed with the old text.
    EXPECT_TRUE(line_texts(photos[0]).empty());
}

// Takes one of three queued photos out of the run and checks that the others are still processed
// and the run reaches its end.
TEST_F(OcrIndexerTest, CancellingOnePhotoStillEndsTheRun) {
    FakeAnalysers fakes({"reader"});
    const std::string gate = fakes.make_gate("gate");
    fakes.control("reader", reads_text("block=" + gate + "\n"));
    fakes.start();
    auto photos = make_photos(3);
    std::vector<std::string> states;
    orvtest::ScopedConnections watching;
    watching += indexer->signal_status_changed().connect([&](int64_t id, AnalysisOcrStatus status) {
        states.push_back(std::to_string(id) + " " + analysis_status::nick(status));
    });
    indexer->index_photos(photos, true, false, false);
    const int64_t last = photos[2]->get_photo_id().id;
    // Called straight after queuing, without running the main loop in between. The total is not
    // lowered: the run still ends with "finished 3", so the cancelled photo is counted too.
    indexer->cancel_photo(last);
    // Release the jobs one by one as they reach the analyser.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return finished > 0;
    }));
    EXPECT_EQ(events.back(), "finished 3");
    // A cancelled photo goes back to NONE, as if it had never been queued, and not to FAILED.
    EXPECT_EQ(indexer->get_status(last), AnalysisOcrStatus::NONE);
    EXPECT_FALSE(photos[2]->get_ocr_text().has_value());
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisOcrStatus::DONE);

    // A late mark_running for a photo no longer queued changes nothing.
    states.clear();
    // Photo 0 is DONE and out of the queue. The states were cleared just before, so a single
    // recorded entry would show that the call had an effect.
    indexer->mark_running(photos[0]->get_photo_id().id);
    orvtest::pump_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisOcrStatus::DONE);
}

// Two reasons for an import or a request to stay silent: no analyser with the OCR capability, and
// automatic analysis of imported photos being off.
TEST_F(OcrIndexerTest, NothingQueuedWithoutAnOcrAnalyserOrWithAutoImportOff) {
    FakeAnalysers fakes({"faces"});
    // Capabilities are bits. 8 lacks the bit 1 that the OCR readers in the other tests have, so
    // this analyser can't serve the request.
    fakes.control("faces", "[analyser]\nname=Faces\ncapabilities=8\n");
    fakes.start();
    auto photos = make_photos(1);
    orvtest::LogCapture log;
    indexer->index_photos(photos, true, false, false);
    EXPECT_TRUE(events.empty());
    // The request is dropped without a signal; the debug message is the only trace of it.
    EXPECT_TRUE(log.contains("OCR requested but no OCR analyzer is enabled", G_LOG_LEVEL_DEBUG));
    EXPECT_FALSE(indexer->is_auto_enabled());
    // 9 is 8 + 1, so the analyser now offers OCR as well, and the second silence is about the
    // automatic setting, which the line above found to be off.
    fakes.control("faces", "[analyser]\nname=Faces\ncapabilities=9\n");
    indexer->index_imported_photos(photos);
    EXPECT_TRUE(events.empty());
}
