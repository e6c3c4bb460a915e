// The OCR analyser's analyze: real tesseract on rendered text, and a fake
// tesseract for the runs, the argument vector, failures and cancellation. No
// run leaves its image file behind.
#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AppDirs.h"
#include "PluginCommon.h"
#include "TesseractOcr.h"
#include "modules/ModuleTestSupport.h"

using moduletest::FakeTesseract;
using moduletest::TestHost;
using moduletest::word_row;
using orvocr::TesseractOcrDescriptor;

namespace {

// Page, block and paragraph stay at 1, so rows with the same argument belong to one text line.
std::string key(int line) {
    return "1\t1\t1\t" + std::to_string(line);
}

class OcrAnalyzeTest : public testing::Test {
protected:
    void SetUp() override {
        private_dir = AppDirs::get_temp_dir()->get_path();
        ocr = TesseractOcrDescriptor::create();
        host = std::make_shared<TestHost>();
        // A language set in the tester's environment would otherwise reach the analyser and change
        // the expected "eng".
        g_unsetenv(orvocr::LANGUAGE_ENV);
    }

    // Runs even after a fatal assertion in the test body, so image files left by a test that
    // stopped early are reported too.
    void TearDown() override { expect_no_ocr_file_left(); }

    void expect_no_ocr_file_left() {
        EXPECT_TRUE(moduletest::ocr_files_in(private_dir).empty());
        // The system's temporary folder is searched as well, so an image written outside the
        // private folder does not go unnoticed.
        EXPECT_TRUE(moduletest::ocr_files_in(g_get_tmp_dir()).empty());
    }

    std::string photo(const std::vector<std::string> &lines = {"HELLO WORLD"}) {
        // Each call renders a new 1000 x 300 image into a folder of its own.
        return orvtest::render_text_png(orvtest::make_temp_dir("photo") + "/text.png", lines, 1000, 300);
    }

    std::string private_dir;
    std::shared_ptr<TesseractOcrDescriptor> ocr;
    std::shared_ptr<TestHost> host;
};

std::vector<std::string> values(const VespMediaAnalysisResults &results) {
    std::vector<std::string> texts;
    for (const auto &result : results)
        texts.push_back(result->get_value().value_or(""));
    return texts;
}

} // namespace

TEST_F(OcrAnalyzeTest, RealTesseractReadsRenderedTextUprightAndTurned) {
    ASSERT_TRUE(orvplugin::find_program("tesseract")) << "tesseract is not installed";
    // One thread per recognition: on a busy machine tesseract's spinning threads
    // slow each other to a crawl.
    orvtest::ScopedEnv one_thread("OMP_THREAD_LIMIT", "1");
    const std::string upright = photo({"HELLO WORLD", "QUICK BROWN FOX"});
    // The same photo stored lying on its side: orientation 6 turns it upright.
    const std::string turned_path = orvtest::make_temp_dir("turned") + "/turned.png";
    // The turned copy is 300 x 1000. Orientation 6 asks for a quarter turn clockwise, which undoes
    // this counterclockwise one.
    Gdk::Pixbuf::create_from_file(upright)
        ->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE)
        ->save(turned_path, "png");

    // Both files must give the same text and the same boxes, so boxes have to refer to the upright
    // image and not to the stored pixels.
    for (const auto &[path, orientation] : std::vector<std::pair<std::string, int>>{{upright, 1}, {turned_path, 6}}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const VespMediaAnalysisResults results = ocr->analyze(moduletest::photo_item(path, orientation), host);
        // Fatal on a mismatch because both results are indexed below.
        ASSERT_EQ(values(results), (std::vector<std::string>{"HELLO WORLD", "QUICK BROWN FOX"}));
        for (const auto &result : results) {
            EXPECT_EQ(result->get_kind(), VespMediaAnalysisResultKind::TEXT);
            EXPECT_EQ(result->get_language().value_or(""), "eng");
            EXPECT_GT(result->get_confidence(), 0.5);
            EXPECT_LE(result->get_confidence(), 1.0);
            // Drawn from 32 px of 1000 x 300 in 64 px type: fractions of the upright image.
            EXPECT_NEAR(result->get_box_x(), 0.04, 0.03);
            EXPECT_GT(result->get_box_width(), 0.3);
            EXPECT_LT(result->get_box_width(), 0.8);
            EXPECT_GT(result->get_box_height(), 0.1);
            EXPECT_LT(result->get_box_height(), 0.35);
        }
        // The first line's top may lie between 0.04 and 0.20 of the height, and the second must
        // start more than 0.15, or 45 of 300 pixels, further down.
        EXPECT_NEAR(results[0]->get_box_y(), 0.12, 0.08);
        EXPECT_GT(results[1]->get_box_y(), results[0]->get_box_y() + 0.15);
        // The host serves both orientations and its list keeps growing, so only the last entry is
        // compared.
        EXPECT_EQ(host->progress.back(), "Text recognized 1.00");
        expect_no_ocr_file_left();
    }
}

TEST_F(OcrAnalyzeTest, OneRunWithPsm3AndTheArgumentVector) {
    FakeTesseract fake;
    // One word at left 100, top 50, 200 wide and 40 high, with a confidence of 87.3 percent. The
    // results below are these numbers divided by the image size and by 100.
    fake.answer("3", word_row(key(1), 100, 50, 200, 40, 87.3, "Hello"));
    host->settings[orvocr::LANGUAGE_KEY] = "eng+deu";
    const VespMediaAnalysisResults results = ocr->analyze(moduletest::photo_item(photo()), host);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->get_value().value_or(""), "Hello");
    EXPECT_EQ(results[0]->get_language().value_or(""), "eng+deu");
    EXPECT_DOUBLE_EQ(results[0]->get_confidence(), 0.873);
    // The prepared image is 2000 x 600 (the photo doubled).
    EXPECT_DOUBLE_EQ(results[0]->get_box_x(), 100.0 / 2000);
    EXPECT_DOUBLE_EQ(results[0]->get_box_y(), 50.0 / 600);
    EXPECT_DOUBLE_EQ(results[0]->get_box_width(), 200.0 / 2000);
    EXPECT_DOUBLE_EQ(results[0]->get_box_height(), 40.0 / 600);

    const std::vector<std::string> runs = fake.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> argv;
    // Splitting works because none of the arguments contains "|". The program's own path comes
    // first, followed by eleven arguments.
    gchar **parts = g_strsplit(runs[0].c_str(), "|", -1);
    for (gchar **p = parts; *p; ++p)
        argv.push_back(*p);
    g_strfreev(parts);
    ASSERT_EQ(argv.size(), 12u);
    EXPECT_EQ(argv[0], fake.dir() + "/tesseract");
    // rfind with position 0 tests for a prefix; the part between the prefix and ".png" is left
    // open.
    EXPECT_EQ(argv[1].rfind(private_dir + "/orvantello-ocr-", 0), 0u) << argv[1];
    EXPECT_EQ(argv[1].substr(argv[1].size() - 4), ".png");
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()),
              (std::vector<std::string>{"stdout", "-l", "eng+deu", "--oem", "1", "--psm", "3", "--dpi", "300", "tsv"}));
    // The script logs the permissions while it runs, so "600" shows both that the image existed
    // then and that only its owner could read or write it.
    EXPECT_EQ(fake.modes(), (std::vector<std::string>{"600"}));
    EXPECT_EQ(host->progress,
              (std::vector<std::string>{"Preparing image 0.05", "Recognizing text 0.20", "Text recognized 1.00"}));
}

TEST_F(OcrAnalyzeTest, ThoroughRunsStopAtAConfidentRunAndGoPastEmptyOnes) {
    // Each answer pairs a page segmentation mode with the output for it. Modes that run without an
    // entry are empty runs.
    struct Case {
        const char *name;
        bool thorough;
        std::vector<std::pair<std::string, std::string>> answers;
        std::vector<std::string> psms_run;
        std::vector<std::string> texts;
    };
    // A confidence of 70 ends the search after mode 3, while 40 does not: mode 6 is then empty,
    // mode 11 yields 60, and the text with 60 is kept over the one with 40. Without the thorough
    // request mode 6 is never tried, although an answer waits there.
    const std::vector<Case> cases = {
        {"no thorough request: one run even when empty",
         false,
         {{"6", word_row(key(1), 0, 0, 9, 9, 90, "six")}},
         {"3"},
         {}},
        {"confident first run", true, {{"3", word_row(key(1), 0, 0, 9, 9, 70, "three")}}, {"3"}, {"three"}},
        {"past an empty run", true, {{"6", word_row(key(1), 0, 0, 9, 9, 90, "six")}}, {"3", "6"}, {"six"}},
        {"all three, the better kept",
         true,
         {{"3", word_row(key(1), 0, 0, 9, 9, 40, "low")}, {"11", word_row(key(1), 0, 0, 9, 9, 60, "higher")}},
         {"3", "6", "11"},
         {"higher"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts with no answers and empty logs, so nothing carries over
        // from the case before.
        FakeTesseract fake;
        for (const auto &[psm, tsv] : c.answers)
            fake.answer(psm, tsv);
        const VespMediaAnalysisResults results = ocr->analyze(moduletest::photo_item(photo(), 1, c.thorough), host);
        EXPECT_EQ(values(results), c.texts);
        std::vector<std::string> psms;
        for (const std::string &run : fake.runs())
            psms.push_back(run.substr(run.rfind("--psm|") + 6, run.find("|--dpi") - run.rfind("--psm|") - 6));
        EXPECT_EQ(psms, c.psms_run);
        if (c.texts.empty()) {
            EXPECT_EQ(host->progress.back(), "No text found 1.00");
        }
    }
}

TEST_F(OcrAnalyzeTest, FailedRecognitionAndUnreadableFilesFail) {
    FakeTesseract fake;
    // The script still prints this row before it exits with 3, so the test shows that a failing
    // status outweighs usable output.
    fake.answer("3", word_row(key(1), 0, 0, 9, 9, 90, "ignored"));
    fake.exit_with(3);
    for (bool thorough : {false, true}) {
        SCOPED_TRACE(thorough ? "thorough" : "one run");
        EXPECT_THROW(ocr->analyze(moduletest::photo_item(photo(), 1, thorough), host), Glib::Error);
        expect_no_ocr_file_left();
    }
    // One run for the plain request and three for the thorough one: a failed run does not end the
    // series, and the error comes once all three modes have failed.
    EXPECT_EQ(fake.runs().size(), 1u + 3u);

    // A file that is not there fails; one the loader cannot decode has no text.
    EXPECT_THROW(ocr->analyze(moduletest::photo_item(orvtest::make_temp_dir("gone") + "/missing.png"), host),
                 Glib::Error);
    const std::string garbage = orvtest::make_temp_dir("garbage") + "/garbage.png";
    orvtest::write_file(garbage, "not an image at all");
    EXPECT_TRUE(ocr->analyze(moduletest::photo_item(garbage), host).empty());
    EXPECT_EQ(host->progress.back(), "No image data 1.00");
    // The count is unchanged, so tesseract was started neither for the missing file nor for the
    // undecodable one.
    EXPECT_EQ(fake.runs().size(), 4u);
}

TEST_F(OcrAnalyzeTest, AnImageFileThatCannotBeCreatedFailsAnalyze) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    FakeTesseract fake;
    fake.answer("3", word_row(key(1), 0, 0, 9, 9, 90, "never"));
    // A plain file where the folder should be: nothing can be made in it.
    const std::string not_a_folder = orvtest::make_temp_dir("blocked") + "/file";
    orvtest::write_file(not_a_folder, "");
    // create_in sets the folder for the image file, which lets the test choose one where creating
    // it must fail.
    auto blocked = TesseractOcrDescriptor::create_in(not_a_folder);
    EXPECT_THROW(blocked->analyze(moduletest::photo_item(photo()), host), Glib::Error);
    // The image is written before tesseract starts, so a failure to create it leaves the log
    // empty.
    EXPECT_TRUE(fake.runs().empty());

    // As nobody, a private folder of root's refuses the file.
    const std::string root_only = orvtest::make_temp_dir("root-only");
    g_chmod(root_only.c_str(), 0700);
    const std::string image = photo();
    const std::string home = orvtest::TempHome::current()->path();
    // The child must be able to read the photo, or analyze would fail for the wrong reason. The
    // loop climbs from the photo's folder to the test home and opens each folder for passage: 0700
    // becomes 0711, and folders that already have all three execute bits are left alone. It ends
    // at the first path that no longer begins with the home path.
    for (std::string dir = image.substr(0, image.rfind('/')); dir.rfind(home, 0) == 0;
         dir = dir.substr(0, dir.rfind('/'))) {
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && (st.st_mode & 0111) != 0111)
            g_chmod(dir.c_str(), (st.st_mode & 07777) | 0711);
    }
    // Passage through the folders is not enough; the file itself must be readable by others.
    g_chmod(image.c_str(), 0644);
    // Status 0 stands for the expected error and 1 for an analyze that returned. The child's
    // objects are copies, so the parent learns the outcome only through this status.
    const orvtest::ChildResult child = orvtest::run_as_nobody([&] {
        auto refused = TesseractOcrDescriptor::create_in(root_only);
        auto child_host = std::make_shared<TestHost>();
        try {
            refused->analyze(moduletest::photo_item(image), child_host);
        } catch (const Glib::Error &) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    // Looked up by the parent, because nobody cannot list a folder with mode 0700.
    EXPECT_TRUE(moduletest::ocr_files_in(root_only).empty());
}

TEST_F(OcrAnalyzeTest, AFailedWriteFailsAndLeavesNoFile) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    FakeTesseract fake;
    // Rendered before the limit applies, because the limit would cut off this file as well.
    const std::string image = photo();
    // Files cannot grow past 1000 bytes: the PNG write stops part way.
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(1000, [&] {
        try {
            ocr->analyze(moduletest::photo_item(image), host);
        } catch (const Glib::Error &) {
            // The leftover check runs in the child right after the error: 0 means failed and
            // cleaned up, 2 failed with a file left, and 1 that no error was raised.
            return moduletest::ocr_files_in(private_dir).empty() ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_TRUE(fake.runs().empty());
}

TEST_F(OcrAnalyzeTest, CancellationAtEachCheck) {
    FakeTesseract fake;
    fake.answer("3", word_row(key(1), 0, 0, 9, 9, 90, "text"));
    // A whole run asks four times: at the start, after writing, before the run and
    // after the runs.
    ocr->analyze(moduletest::photo_item(photo()), host);
    // Fatal, because the loop below relies on there being exactly four questions.
    ASSERT_EQ(host->questions, 4);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("cancelled at question " + std::to_string(n));
        auto cancelling = std::make_shared<TestHost>();
        cancelling->cancel_at = n;
        EXPECT_TRUE(ocr->analyze(moduletest::photo_item(photo()), cancelling).empty());
        // Equality with n also shows that analyze stops asking once it has been told to cancel.
        EXPECT_EQ(cancelling->questions, n);
        // No progress once the cancellation was seen.
        const size_t expected_progress[] = {0, 1, 1, 2};
        // Questions 2 and 3 both come after "Preparing image" and before "Recognizing text", hence
        // one entry for each; question 4 follows the second message. "Text recognized" never
        // appears in a cancelled run.
        EXPECT_EQ(cancelling->progress.size(), expected_progress[n - 1]);
        expect_no_ocr_file_left();
    }
    // One run comes from the uncancelled analysis and one from the case cancelled at question 4;
    // the three earlier cancellations end before tesseract is started.
    EXPECT_EQ(fake.runs().size(), 1u + 1u);
}

TEST_F(OcrAnalyzeTest, OnlyAbsoluteSearchPathEntriesAreLookedIn) {
    FakeTesseract fake;
    fake.answer("3", word_row(key(1), 0, 0, 9, 9, 90, "fake"));
    // A tesseract in the folder the program runs in, named by "." and by an empty
    // entry before the fake's folder, is never run.
    const std::string here = orvtest::make_temp_dir("cwd");
    const std::string marker = here + "/ran";
    // Leaves a marker file if it is ever run, which is looked for once the search is done.
    orvtest::write_file(here + "/tesseract", "#!/bin/sh\ntouch '" + marker + "'\n");
    g_chmod((here + "/tesseract").c_str(), 0755);
    char *old_cwd = g_get_current_dir();
    ASSERT_EQ(chdir(here.c_str()), 0);
    {
        // Gives the entries ".", an empty one, the fake's folder and /usr/bin. The last is there
        // for the commands the fake script calls.
        const std::string path = std::string(".::") + fake.dir() + ":/usr/bin";
        orvtest::ScopedEnv env("PATH", path.c_str());
        EXPECT_TRUE(ocr->supports(moduletest::photo_item(photo())));
        EXPECT_EQ(values(ocr->analyze(moduletest::photo_item(photo()), host)), (std::vector<std::string>{"fake"}));
        // Only relative entries: no tesseract at all.
        orvtest::ScopedEnv relative("PATH", ".:bin:");
        // The trailing colon adds an empty entry, which counts as relative too. Both PATH changes
        // are undone at the end of the block, the inner one first.
        EXPECT_FALSE(ocr->supports(moduletest::photo_item(photo())));
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    EXPECT_EQ(chdir(old_cwd), 0);
    g_free(old_cwd);
    EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS));

    struct Row {
        std::optional<std::string> path;
        std::optional<std::string> found;
    };
    // An unset PATH falls back to a default that includes /usr/bin, while an empty one finds
    // nothing. A trailing slash in an entry must not be doubled in the result. The first row needs
    // tesseract installed in /usr/bin.
    const std::vector<Row> rows = {
        {std::nullopt, std::string("/usr/bin/tesseract")},
        {fake.dir() + "/", fake.dir() + "/tesseract"},
        {"", std::nullopt},
        {"relative/bin:/nonexistent", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.value_or("(unset)"));
        EXPECT_EQ(orvplugin::find_program_in("tesseract", row.path), row.found);
    }
    // The first row found /usr/bin/tesseract, so joining "/usr" and "bin/tesseract" would name an
    // existing program; the empty result comes from the slash in the name.
    EXPECT_EQ(orvplugin::find_program_in("bin/tesseract", std::string("/usr")), std::nullopt);
    // A video is never supported.
    EXPECT_FALSE(ocr->supports(VespMediaAnalysisMediaItem::create(Gio::File::create_for_path("/x.avi"), 1, true, 0, 0,
                                                                  std::nullopt, 1, false)));
}
