// Sharing the media's own files: by e-mail, to KDE Connect devices (the device
// list as the program prints it), and with another application or each file's
// default handler.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <map>

#include "Share.h"
#include "export/ExportTestSupport.h"
#include "support/DialogAnswer.h"

using namespace exporttest;

namespace {

// Creating a Gio::File does no I/O, so the "/p/..." paths used below need not exist. The files
// keep the order of the paths, which the expected command lines rely on.
ShareUI::FileList files_at(const std::vector<std::string> &paths) {
    ShareUI::FileList files;
    for (const std::string &p : paths)
        files.push_back(Gio::File::create_for_path(p));
    return files;
}

// Two files must give one recorded call, with an --attach pair for each file. The recorded line
// joins the program's name and its arguments with "|", so "/p/a b.jpg" between two bars shows that
// the space did not split the path.
TEST_F(ExportTest, EmailOfTwoFilesIsOneRun) {
    FakePrograms programs;
    programs.add("xdg-email");
    ShareUI::share_by_email(files_at({"/p/a b.jpg", "/p/c.jpg"}));
    ASSERT_TRUE(programs.wait_calls(1));
    EXPECT_EQ(programs.calls(), std::vector<std::string>{"xdg-email|--utf8|--attach|/p/a b.jpg|--attach|/p/c.jpg"});
}

TEST_F(ExportTest, TheKdeConnectDeviceList) {
    struct Case {
        const char *output;
        std::vector<std::pair<std::string, std::string>> devices;
    };
    // Each line is cut at the first space after any leading blanks: the id stands before it, the
    // name after it. Blanks around the line and a "\r" go, but inner double spaces stay, so "  id9
    // Big  Tablet  of  Mine " gives "id9" and "Big  Tablet  of  Mine". A line without a space
    // gives no device, and the last line counts even without a newline.
    const std::vector<Case> cases = {
        {"abc123 My Phone\n\n", {{"abc123", "My Phone"}}},
        {"  id9 Big  Tablet  of  Mine \n", {{"id9", "Big  Tablet  of  Mine"}}},
        {"nospace\n", {}},
        {"", {}},
        {"a1 One\nb2 Two\r\nc3 Three", {{"a1", "One"}, {"b2", "Two"}, {"c3", "Three"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(ShareUI::parse_kde_connect_devices(c.output), c.devices);
    }
}

TEST_F(ExportTest, KdeConnectSendsEachFileToTheDevice) {
    const ShareUI::FileList files = files_at({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"});
    {
        SCOPED_TRACE("one device: no dialog, one run per file");
        FakePrograms programs;
        programs.add("kdeconnect-cli", "abc123 My Phone\n\n");
        ShareUI::share_by_kde_connect(files);
        // Four calls: one that lists the devices and three that send a file each.
        ASSERT_TRUE(programs.wait_calls(4));
        EXPECT_EQ(programs.calls(), (std::vector<std::string>{"kdeconnect-cli|--list-available|--id-name-only",
                                                              "kdeconnect-cli|--share|/p/1.jpg|--device|abc123",
                                                              "kdeconnect-cli|--share|/p/2.jpg|--device|abc123",
                                                              "kdeconnect-cli|--share|/p/3.jpg|--device|abc123"}));
    }
    {
        SCOPED_TRACE("several devices: the chosen one");
        FakePrograms programs;
        programs.add("kdeconnect-cli", "a1 One\nb2 Two\n");
        ShareUI::share_by_kde_connect(files_at({"/p/1.jpg"}));
        // The share call has already returned while its dialog is still open, so the test can find
        // the dialog and answer it from here.
        ShareUI::DeviceDialog *dialog = visible<ShareUI::DeviceDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->get_title(), "Share via KDE Connect");
        // Rows count from zero, so row 1 is the second line of the output, "b2 Two".
        dialog->get_chooser().set_active(1);
        dialog->response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(programs.wait_calls(2));
        EXPECT_EQ(programs.calls().back(), "kdeconnect-cli|--share|/p/1.jpg|--device|b2");
        // Waiting for the dialog to go keeps the next block from finding this one instead of its
        // own.
        EXPECT_TRUE(orvtest::pump_until([] { return visible<ShareUI::DeviceDialog>() == nullptr; }));
    }
    {
        SCOPED_TRACE("several devices, cancelled");
        FakePrograms programs;
        programs.add("kdeconnect-cli", "a1 One\nb2 Two\n");
        ShareUI::share_by_kde_connect(files_at({"/p/1.jpg"}));
        ShareUI::DeviceDialog *dialog = visible<ShareUI::DeviceDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->response(Gtk::RESPONSE_CANCEL);
        // A call that must not happen cannot be waited for, so the main loop runs for a fixed
        // time. The one call counted afterwards is the listing, made before the dialog opened.
        orvtest::pump_for(std::chrono::milliseconds(200));
        EXPECT_EQ(programs.calls().size(), 1u);
    }
    {
        SCOPED_TRACE("no device");
        FakePrograms programs;
        // A lone newline parses to an empty device list, the same as a listing without reachable
        // devices.
        programs.add("kdeconnect-cli", "\n");
        orvtest::SeenDialog seen;
        // The answer is arranged before the call because the message is read from seen as soon as
        // the call returns.
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen);
        ShareUI::share_by_kde_connect(files);
        EXPECT_NE(seen.text.find("No reachable KDE Connect devices were found."), std::string::npos) << seen.text;
    }
}

TEST_F(ExportTest, TheShareDialogWithoutTheProgramsOffersOpenWithOnly) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg", "in/two.jpg"});
    {
        FakePrograms without(false);
        ShareUI::share(media_of(photos));
        ShareUI::ShareDialog *dialog = visible<ShareUI::ShareDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->get_title(), "Share");
        // The label counts the media and picks the plural; the block below checks the singular
        // with one photo.
        EXPECT_EQ(dialog->get_label_text(), "Share 2 items using:");
        EXPECT_FALSE(dialog->get_email_button().is_sensitive());
        EXPECT_FALSE(dialog->get_kde_connect_button().is_sensitive());
        EXPECT_TRUE(dialog->get_open_with_button().is_sensitive());
        dialog->response(Gtk::RESPONSE_CLOSE);
        EXPECT_TRUE(orvtest::pump_until([] { return visible<ShareUI::ShareDialog>() == nullptr; }));

        orvtest::SeenDialog seen;
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen);
        // Calling the function directly goes past the insensitive button, so the missing program
        // has to be reported in a message.
        ShareUI::share_by_email(files_at({"/p/a.jpg"}));
        EXPECT_NE(seen.text.find("No email application is configured on this system."), std::string::npos);
    }
    {
        FakePrograms with;
        with.add("xdg-email");
        with.add("kdeconnect-cli");
        ShareUI::share(media_of({photos[0]}));
        ShareUI::ShareDialog *dialog = visible<ShareUI::ShareDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->get_label_text(), "Share 1 item using:");
        EXPECT_TRUE(dialog->get_email_button().is_sensitive());
        EXPECT_TRUE(dialog->get_kde_connect_button().is_sensitive());
        // A button closes the dialog, then acts.
        dialog->get_email_button().clicked();
        ASSERT_TRUE(with.wait_calls(1));
        EXPECT_EQ(with.calls(), std::vector<std::string>{"xdg-email|--utf8|--attach|" + path("in/one.jpg")});
        EXPECT_EQ(visible<ShareUI::ShareDialog>(), nullptr);
    }
}

// Fixture for the tests that choose among installed applications. It replaces the system's data
// folders, then lets each test install fake applications in the user's data folder, whose runs end
// up in the log that programs_ reads.
class OpenWithTest : public ExportTest {
protected:
    // Only the test's own applications count: the system's data folders lend
    // their MIME database, not their applications.
    OpenWithTest() : data_dirs_("XDG_DATA_DIRS", without_applications().c_str()) {}

    // Static because the constructor calls it before any member exists. The links are checked with
    // EXPECT, since an ASSERT cannot leave a function that returns a value.
    static std::string without_applications() {
        const std::string dir = orvtest::make_temp_dir("no-system-apps");
        EXPECT_EQ(symlink("/usr/share/mime", (dir + "/mime").c_str()), 0);
        EXPECT_EQ(symlink("/usr/share/icons", (dir + "/icons").c_str()), 0);
        return dir;
    }

    // A fake application for image/jpeg (or another type) that records its files.
    void add_application(const std::string &id, const std::string &name, const std::string &mime) {
        const std::string apps = std::string(g_get_user_data_dir()) + "/applications";
        g_mkdir_with_parents(apps.c_str(), 0755);
        // The id comes first in Exec so that the shared script knows which application was
        // started. %F stands for all the chosen files as separate arguments, which lets one run
        // receive the whole selection.
        orvtest::write_file(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name +
                                                              "\nExec=" + programs_.log() + ".sh " + id + " %F\n" +
                                                              "MimeType=" + mime + ";\n");
        // The cache file is written whole on each call, so the ids gather here. After both viewers
        // the entry reads "image/jpeg=viewer-a.desktop;viewer-b.desktop;".
        cache_[mime] += id + ".desktop;";
        std::string cache = "[MIME Cache]\n";
        for (const auto &[type, ids] : cache_)
            cache += type + "=" + ids + "\n";
        orvtest::write_file(apps + "/mimeinfo.cache", cache);
        // The script starts its line with the id, adds each file after a "|" and appends the line
        // to the log, as in "viewer-b|/x/one.jpg|/x/two.jpg". One run is one line, so the number
        // of calls is the number of starts.
        orvtest::write_file(programs_.log() + ".sh", "#!/bin/sh\nline=\"$1\"\nshift\nfor a in \"$@\"; do "
                                                     "line=\"$line|$a\"; done\necho \"$line\" >> '" +
                                                         programs_.log() + "'\n");
        chmod((programs_.log() + ".sh").c_str(), 0755);
        // The desktop's list of applications notices the new files on the main loop.
        orvtest::pump_for(std::chrono::milliseconds(300));
    }
    // Declared before programs_, so the changed environment is in place first and is given back
    // last.
    orvtest::ScopedEnv data_dirs_;
    FakePrograms programs_;
    std::map<std::string, std::string> cache_;
};

TEST_F(OpenWithTest, TheChosenApplicationOpensAllTheFilesOnce) {
    add_application("viewer-a", "Alpha Viewer", "image/jpeg");
    add_application("viewer-b", "Beta Viewer", "image/jpeg");
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/one.jpg", "in/two.jpg"});
    ShareUI::open_with(files_at({path("in/one.jpg"), path("in/two.jpg")}));
    ShareUI::AppDialog *dialog = visible<ShareUI::AppDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_title(), "Share with Application");
    dialog->get_chooser().set_active(1);
    // Confirms that row 1 is the second viewer before the answer, so a changed order fails here
    // and not as a puzzling call.
    EXPECT_EQ(dialog->get_chooser().get_active_text(), "Beta Viewer");
    dialog->response(Gtk::RESPONSE_OK);
    ASSERT_TRUE(programs_.wait_calls(1));
    // Leaves time for a second start to show up in the log; without it, a run for each file could
    // pass unseen.
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(programs_.calls(), std::vector<std::string>{"viewer-b|" + path("in/one.jpg") + "|" + path("in/two.jpg")});
}

TEST_F(OpenWithTest, WithoutAnApplicationTheDefaultHandlersStopAtTheFirstFailure) {
    // Registered for a type that the two files below do not have, so an application exists but
    // does not fit.
    add_application("reader", "Reader", "text/x-orvantello-test");
    const std::string a = path("a.orvtest-unknown"), b = path("b.orvtest-unknown");
    orvtest::write_file(a, std::string("\x01\x02\x03", 3));
    orvtest::write_file(b, std::string("\x01\x02\x03", 3));
    DialogAnswerer answerer(Gtk::RESPONSE_OK);
    ShareUI::open_with(files_at({a, b}));
    EXPECT_EQ(visible<ShareUI::AppDialog>(), nullptr);
    orvtest::pump_for(std::chrono::milliseconds(200));
    // Both files lack a handler, so going on after the first failure would have brought up a
    // second dialog.
    EXPECT_EQ(answerer.count(), 1);
    const orvtest::SeenDialog &seen = answerer.first();
    EXPECT_NE(seen.text.find("Unable to open the selected files: "), std::string::npos) << seen.text;
    EXPECT_TRUE(programs_.calls().empty());
}

} // namespace
