// The OCR module enabled in the program: the OCR indexer stores the lines that
// the real tesseract reads in a rendered photo, and a recognition that fails
// leaves them as they were.
#include "support/TestPaths.h"
#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config.h"
#include "analysis/Analysis.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/OcrIndexer.h"
#include "db/OcrLineTable.h"
#include "plugins/Plugins.h"
#include "support/ScopedConnections.h"
#include "support/TextImage.h"

namespace {

constexpr const char OCR_ID[] = "org.mivo.orvantello.ocr.tesseract";

class OcrModuleEndToEndTest : public analysistest::IndexerTest {
protected:
    void TearDown() override {
        // The indexer lives on after the test: its ends must not reach its locals,
        // and a run a failed case left behind ends before the catalogue and the
        // library it writes to go.
        connections.disconnect();
        std::shared_ptr<AnalysisOcrIndexer> indexer = AnalysisOcrIndexer::get_instance();
        indexer->cancel_all();
        EXPECT_TRUE(orvtest::pump_until([&] { return !indexer->is_running(); }, std::chrono::seconds(120)));
        IndexerTest::TearDown();
    }
    std::vector<std::string> line_texts(const std::shared_ptr<LibraryPhoto> &photo) {
        std::vector<std::string> texts;
        for (const auto &line : OcrLineTable::get_instance()->get_for_photo(photo->get_photo_id()))
            texts.push_back(line->text);
        return texts;
    }

    orvtest::ScopedConnections connections;
    // One thread per recognition: on a busy machine tesseract's spinning threads
    // slow each other to a crawl.
    orvtest::ScopedEnv one_thread{"OMP_THREAD_LIMIT", "1"};
};

} // namespace

TEST_F(OcrModuleEndToEndTest, IndexerStoresTheLinesTesseractReads) {
    const std::string plugins_dir = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";
    g_mkdir_with_parents(plugins_dir.c_str(), 0755);
    orvtest::write_file(plugins_dir + "/orvantello-ocr.so",
                        orvtest::read_file(std::string(ORVANTELLO_BUILD_DIR) + "/plugins/orvantello-ocr.so"));
    Config::get_instance()->set_plugin_enabled(OCR_ID, true);
    plugins::init();
    analysis::init();

    auto photos = make_photos(1);
    const std::string rendered =
        orvtest::render_text_png(orvtest::make_temp_dir("render") + "/text.png", {"HELLO WORLD"}, 1000, 300);
    Gdk::Pixbuf::create_from_file(rendered)->save(photos[0]->get_master_filepath(), "jpeg");

    auto indexer = AnalysisOcrIndexer::get_instance();
    int finished = 0;
    connections += indexer->signal_finished().connect([&](int) { finished++; });
    indexer->index_photos(photos, true, false, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisOcrStatus::DONE);
    EXPECT_EQ(line_texts(photos[0]), (std::vector<std::string>{"HELLO WORLD"}));
    EXPECT_EQ(photos[0]->get_ocr_text().value_or(""), "HELLO WORLD");

    // A tesseract that fails every run: the photo keeps its lines and text.
    const std::string fake_dir = orvtest::make_temp_dir("failing-tesseract");
    orvtest::write_file(fake_dir + "/tesseract", "#!/bin/sh\nexit 1\n");
    g_chmod((fake_dir + "/tesseract").c_str(), 0755);
    const std::string path = fake_dir + ":" + g_getenv("PATH");
    orvtest::ScopedEnv env("PATH", path.c_str());
    indexer->index_photos(photos, true, true, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 2; }, std::chrono::seconds(120)));
    EXPECT_EQ(line_texts(photos[0]), (std::vector<std::string>{"HELLO WORLD"}));
    EXPECT_EQ(photos[0]->get_ocr_text().value_or(""), "HELLO WORLD");
}
