// The OCR side panel over the real OCR indexer, fake analysers and library
// photos of a real catalogue, in a private X server: the status it shows for
// each state, the line count and confidence, and which changes refresh it.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/OcrIndexer.h"
#include "db/OcrLineTable.h"
#include "library/OcrPanel.h"
#include "support/TestSupport.h"

using analysistest::FakeAnalysers;

namespace {

// Each panel case builds fake analysers from a control text, takes photos from the catalogue,
// hands one to an OcrPanel and compares snapshots of its widgets before and after a change. The
// indexer is shared by the whole process, so SetUp gives each case a process of its own, and a
// case that starts a recognition waits for the indexer to stop before its fakes go. The line
// summary is tested apart from the fixture, since describe_lines needs only a list of rows.
class OcrPanelTest : public analysistest::IndexerTest {
protected:
    void SetUp() override {
        // The OCR indexer, made once per process, keeps the states of earlier
        // tests' photos, whose ids these photos take again.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            // A true run_alone() means the case has already run in its own process, so the body is
            // skipped here; in that process it returns false and the set-up goes on.
            GTEST_SKIP() << "ran in a process of its own";
        }
        // The display comes before gtk_init_check, which connects to whatever display the
        // environment names at that moment. The macro is needed because a fatal assertion inside a
        // helper returns from that helper only.
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        IndexerTest::SetUp();
    }
    // Holds copies, not widget references, so a snapshot taken before a change can still be
    // checked after the panel has refreshed.
    struct Shown {
        std::string status, action;
        bool action_sensitive, cancel_sensitive, copy_sensitive, boxes_sensitive;
    };
    static Shown shown(OcrPanel &panel) {
        // Filled by position: the order must follow the fields of Shown. Four of them are bools,
        // so a swapped pair would still compile.
        return {panel.get_status_label().get_text(),      panel.get_action_button().get_label(),
                panel.get_action_button().is_sensitive(), panel.get_cancel_button().is_sensitive(),
                panel.get_copy_button().is_sensitive(),   panel.get_boxes_check().is_sensitive()};
    }
};

std::shared_ptr<OcrLineRow> line_with(double confidence) {
    auto line = OcrLineRow::create();
    line->text = "x";
    line->width = line->height = 0.1;
    line->confidence = confidence;
    return line;
}

// Every line counts, but only confidences above zero enter the mean: 0.9, 0.8 and 0.0 give 3 lines
// and (0.9 + 0.8) / 2 = 85%, where dividing by three would give 57%. With no positive value the
// confidence part is dropped, and an empty list gives an empty text.
TEST(OcrPanelLines, CountAndMeanOfThePositiveConfidences) {
    const struct {
        std::vector<double> confidences;
        const char *text;
    } cases[] = {{{}, ""},
                 {{0.9}, "1 line · 90% confidence"},
                 {{0.9, 0.8, 0.0}, "3 lines · 85% confidence"},
                 {{0.0, 0.0, 0.0}, "3 lines"}};
    for (const auto &c : cases) {
        std::vector<std::shared_ptr<OcrLineRow>> lines;
        for (double confidence : c.confidences)
            lines.push_back(line_with(confidence));
        EXPECT_EQ(OcrPanel::describe_lines(lines), c.text) << c.confidences.size();
    }
}

// An enabled analyser that does not recognise text.
void start_without_ocr(FakeAnalysers &fakes) {
    fakes.control("labeller", "[analyser]\nname=Labeller\ncapabilities=2\n");
    fakes.start();
}

TEST_F(OcrPanelTest, StoredTextWithOcrDisabledAndNoPhoto) {
    FakeAnalysers fakes({"labeller"});
    start_without_ocr(fakes);
    auto photos = make_photos(1);
    // The text is stored directly, with no recognition run, so the panel has to offer it from the
    // photo alone.
    photos[0]->set_ocr_text(std::string("HELLO"));
    OcrPanel panel;
    const Shown none = shown(panel);
    EXPECT_EQ(none.status, "No photo selected");
    EXPECT_FALSE(none.action_sensitive || none.cancel_sensitive || none.copy_sensitive || none.boxes_sensitive);

    panel.set_photo(photos[0]);
    const Shown text = shown(panel);
    EXPECT_EQ(text.status, "Recognized text");
    // The label follows the stored text and the sensitivity follows the analysers, so the button
    // reads as a re-run while it cannot be clicked.
    EXPECT_EQ(text.action, "_Re-run");
    EXPECT_FALSE(text.action_sensitive) << "no OCR analyser is enabled";
    EXPECT_FALSE(text.cancel_sensitive);
    EXPECT_TRUE(text.copy_sensitive);
    EXPECT_TRUE(text.boxes_sensitive);
    EXPECT_EQ(panel.get_text_view().get_buffer()->get_text(), "HELLO");
}

TEST_F(OcrPanelTest, RecognizeQueuesThePhotoAndOnlyItsOwnChangesRefresh) {
    FakeAnalysers fakes({"reader"});
    // The reader blocks on this gate, which keeps a started recognition from finishing until the
    // test releases it; the queued state can then be observed without a race.
    const std::string gate = fakes.make_gate("gate");
    fakes.control("reader", "[analyser]\nname=Reader\ncapabilities=1\nresults=r0\nblock=" + gate +
                                "\n[r0]\nkind=0\nvalue=Hello\nbox=0.1;0.1;0.5;0.1\nconfidence=0.9\n");
    fakes.start();
    auto photos = make_photos(2);
    OcrPanel panel;
    panel.set_photo(photos[0]);
    Shown before = shown(panel);
    EXPECT_EQ(before.status, "Not recognized yet");
    EXPECT_EQ(before.action, "_Recognize");
    EXPECT_TRUE(before.action_sensitive);
    EXPECT_FALSE(before.cancel_sensitive);

    // Another photo's state leaves the panel alone.
    const int refreshes = panel.get_refresh_count();
    AnalysisOcrIndexer::get_instance()->index_photos({photos[1]}, true, true, false);
    EXPECT_EQ(panel.get_refresh_count(), refreshes);

    panel.get_action_button().clicked();
    const Shown queued = shown(panel);
    EXPECT_EQ(queued.status, "Queued for recognition");
    EXPECT_FALSE(queued.action_sensitive);
    EXPECT_TRUE(queued.cancel_sensitive);

    // The gate is released on every poll, not once, because the recognitions of both photos go
    // through the same blocking reader.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return AnalysisOcrIndexer::get_instance()->get_status(photos[0]->get_photo_id().id) == AnalysisOcrStatus::DONE;
    }));
    const Shown done = shown(panel);
    EXPECT_EQ(done.status, "Recognized text");
    EXPECT_EQ(done.action, "_Re-run");
    EXPECT_TRUE(done.action_sensitive);
    EXPECT_EQ(panel.get_info_label().get_text(), "1 line · 90% confidence");
    // DONE for the first photo says nothing about the second; the indexer must be idle before the
    // fakes and the catalogue are torn down.
    ASSERT_TRUE(orvtest::pump_until([&] {
        FakeAnalysers::release(gate);
        return !AnalysisOcrIndexer::get_instance()->is_running();
    }));
}

TEST_F(OcrPanelTest, SettingTheBoxesFromOutsideEmitsNothing) {
    FakeAnalysers fakes({"labeller"});
    start_without_ocr(fakes);
    auto photos = make_photos(1);
    photos[0]->set_ocr_text(std::string("HELLO"));
    OcrPanel panel;
    panel.set_photo(photos[0]);
    std::vector<bool> toggled;
    panel.signal_boxes_toggled().connect([&](bool on) { toggled.push_back(on); });
    panel.set_boxes_active(true);
    EXPECT_TRUE(panel.get_boxes_check().get_active());
    EXPECT_TRUE(toggled.empty());
    // The box is already on, so the click turns it off and exactly one false is recorded. A true
    // here would mean that set_boxes_active had not taken effect.
    panel.get_boxes_check().clicked();
    EXPECT_EQ(toggled, std::vector<bool>{false});
}

} // namespace
