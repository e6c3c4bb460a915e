// The exporter on screen: the overwrite question and its answers, the export error
// dialog with and without Continue (paths shown as typed), the lifetimes of an
// export that completes inside its own start, and sending photos with videos.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "AppDirs.h"
#include "Dialogs.h"
#include "Orientation.h"
#include "export/ExportTestSupport.h"
#include "support/DialogAnswer.h"

using namespace exporttest;

namespace {

// Runs the ExporterUI to its completion; the exported base names.
std::vector<std::string> run_ui(const std::shared_ptr<Exporter> &exporter) {
    std::shared_ptr<ExporterUI> ui = ExporterUI::create(exporter);
    std::vector<std::string> exported;
    int completions = 0;
    ui->start_export([&](Exporter &done) {
        completions++;
        for (const auto &file : done.get_exported_files())
            exported.push_back(file->get_basename());
    });
    EXPECT_TRUE(orvtest::pump_until([&] { return completions > 0; }));
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(commandtest::open_progress_dialogs().empty() ||
                commandtest::open_progress_dialogs().front()->is_closed());
    return exported;
}

TEST_F(ExportTest, TheOverwriteQuestionAndItsAnswers) {
    struct Case {
        int response;
        int questions;
        std::vector<std::string> exported;
    };
    // Two existing files: the answer to the first decides what comes of both.
    const std::vector<Case> cases = {
        {Gtk::RESPONSE_NO, 2, {}},
        {Gtk::RESPONSE_YES, 2, {"one.jpg", "two.jpg"}},
        {Gtk::RESPONSE_APPLY, 1, {"one.jpg", "two.jpg"}},
        {Gtk::RESPONSE_CANCEL, 1, {}},
        {Gtk::RESPONSE_DELETE_EVENT, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        const std::string tag = std::to_string(-c.response);
        std::vector<std::shared_ptr<LibraryPhoto>> photos = library({tag + "/one.jpg", tag + "/two.jpg"});
        const std::string out = folder("out" + tag);
        orvtest::write_file(out + "/one.jpg", "earlier");
        orvtest::write_file(out + "/two.jpg", "earlier");

        DialogAnswerer answerer(c.response);
        std::vector<std::string> exported =
            run_ui(Exporter::create(media_of(photos), Gio::File::create_for_path(out), Scaling::for_original(),
                                    ExportFormatParameters::current(), false, false));
        const orvtest::SeenDialog &seen = answerer.first();
        EXPECT_EQ(answerer.count(), c.questions);
        EXPECT_EQ(seen.title, "Export");
        EXPECT_EQ(seen.text, "File one.jpg already exists.  Replace?");
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"_Skip", "_Replace", "Replace _All", "_Cancel"}));
        std::sort(exported.begin(), exported.end());
        EXPECT_EQ(exported, c.exported);
    }
}

TEST_F(ExportTest, TheErrorDialogShowsThePathAsTypedAndClosingItStops) {
    // Three photos whose masters are gone, with names that markup would change.
    std::vector<std::shared_ptr<LibraryPhoto>> photos =
        library({"in/Salt & Pepper <1>.jpg", "in/b <2>.jpg", "in/c & d.jpg"});
    for (const auto &photo : photos)
        g_remove(photo->get_master_filepath().c_str());
    const std::string out = folder("out");

    // Closing the question stops the export: its token is cancelled and no failed
    // item is listed. Job ends that arrive while a question is open ask in turn
    // (the later question on top), so every question shown is answered.
    DialogAnswerer answerer(Gtk::RESPONSE_DELETE_EVENT);
    std::shared_ptr<Exporter> exporter =
        Exporter::create(media_of({photos[0], photos[1], photos[2]}), Gio::File::create_for_path(out),
                         Scaling::for_original(), ExportFormatParameters::current(), false, false);
    EXPECT_TRUE(run_ui(exporter).empty());
    EXPECT_TRUE(exporter->get_cancellable()->is_cancelled());
    ASSERT_GE(answerer.count(), 1);
    bool asked_to_continue = false;
    for (const orvtest::SeenDialog &seen : answerer.seen()) {
        EXPECT_NE(seen.text.find("Unable to export the following photo due to a file error.\n\n" + out + "/"),
                  std::string::npos)
            << seen.text;
        if (seen.text.find("Would you like to continue exporting?") != std::string::npos) {
            asked_to_continue = true;
            EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Con_tinue", "_Cancel"}));
        }
    }
    EXPECT_TRUE(asked_to_continue);

    // Without items remaining there is no Continue, and the path shows as typed.
    orvtest::SeenDialog last;
    orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &last);
    EXPECT_EQ(export_error_dialog(Gio::File::create_for_path(out + "/Salt & Pepper <1>.jpg"), false), -1);
    EXPECT_NE(last.text.find(out + "/Salt & Pepper <1>.jpg"), std::string::npos) << last.text;
    EXPECT_EQ(last.text.find("continue"), std::string::npos);

    // With Continue, the same path as typed.
    orvtest::SeenDialog question;
    orvtest::answer_next_dialog(Gtk::RESPONSE_YES, &question);
    EXPECT_EQ(export_error_dialog(Gio::File::create_for_path(out + "/Salt & Pepper <1>.jpg"), true), Gtk::RESPONSE_YES);
    EXPECT_NE(question.text.find(out + "/Salt & Pepper <1>.jpg\n\nWould you like"), std::string::npos) << question.text;
}

TEST_F(ExportTest, AnInPlaceSendToCompletesInsideItsStartAndReleasesItsSlot) {
    FakePrograms programs;
    programs.add("nautilus-sendto");
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg", "in/two.jpg"});
    commandtest::answer_next<ExportDialog>([](ExportDialog &) { return Gtk::RESPONSE_OK; });
    DesktopIntegration::send_to(media_of(photos));
    // Nothing needed a job: the files went out before send_to returned, and the
    // slot's ExporterUI is gone (ASan sees any use after it).
    EXPECT_EQ(DesktopIntegration::get_send_to_exporter(), nullptr);
    ASSERT_TRUE(programs.wait_calls(1));
    EXPECT_EQ(programs.calls(),
              std::vector<std::string>{"nautilus-sendto|" + path("in/one.jpg") + "|" + path("in/two.jpg")});
}

TEST_F(ExportTest, SendToWritesTemporaryCopiesAndIgnoresASecondRequest) {
    FakePrograms programs;
    programs.add("nautilus-sendto");
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg", "in/two.jpg"});
    photos[0]->rotate(Rotation::CLOCKWISE);
    commandtest::answer_next<ExportDialog>([](ExportDialog &) { return Gtk::RESPONSE_OK; });
    DesktopIntegration::send_to(media_of(photos));
    // The turned photo needs a job: the export still runs, and a second request
    // asks nothing and sends nothing.
    std::shared_ptr<ExporterUI> running = DesktopIntegration::get_send_to_exporter();
    if (running) {
        DesktopIntegration::send_to(media_of(photos));
        EXPECT_EQ(DesktopIntegration::get_send_to_exporter(), running);
    }
    running.reset();
    ASSERT_TRUE(programs.wait_calls(1));
    EXPECT_TRUE(orvtest::pump_until([] { return DesktopIntegration::get_send_to_exporter() == nullptr; }));
    orvtest::pump_for(std::chrono::milliseconds(100));
    const std::vector<std::string> calls = programs.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The turned one as a temporary copy, the other as its own file, in the order
    // they became final.
    const std::string temp = AppDirs::get_temp_dir()->get_path() + "/one.jpg";
    EXPECT_TRUE(calls[0] == "nautilus-sendto|" + path("in/two.jpg") + "|" + temp ||
                calls[0] == "nautilus-sendto|" + temp + "|" + path("in/two.jpg"))
        << calls[0];
    EXPECT_TRUE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(ExportTest, SendToOfPhotosWithVideosAsksOnceAndSendsThemAllInOneRun) {
    FakePrograms programs;
    programs.add("nautilus-sendto");
    orvtest::make_image_file(folder("in") + "/one.jpg", 32, 24, "jpeg");
    const PhotoRow photo_row = add_row(path("in/one.jpg"));
    const VideoRow video_row = stored_video(1300000000);
    orvtest::write_file(video_row.filepath, "clip");
    start();
    int asked = 0;
    std::string title;
    commandtest::answer_next<ExportDialog>([&](ExportDialog &dialog) {
        ++asked;
        title = dialog.get_title();
        return Gtk::RESPONSE_OK;
    });
    DesktopIntegration::send_to({photo_of(photo_row), video_of(video_row)});
    ASSERT_TRUE(programs.wait_calls(1));
    EXPECT_TRUE(orvtest::pump_until([] { return DesktopIntegration::get_send_to_exporter() == nullptr; }));
    orvtest::pump_for(std::chrono::milliseconds(100));
    // The photo asked how to export, for both; each went as its own file, together.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(title, "Send To");
    const std::vector<std::string> calls = programs.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0] == "nautilus-sendto|" + path("in/one.jpg") + "|" + video_row.filepath ||
                calls[0] == "nautilus-sendto|" + video_row.filepath + "|" + path("in/one.jpg"))
        << calls[0];
}

} // namespace
