/*
 * Checks the system helpers against the real system: the processor count against sysconf(), exit
 * codes against forked children, and the opening of a URI against a handler script installed in
 * the test's own data home. That script writes its argument to a file, which the test reads back
 * once the main loop has run. Tests that need a display run alone and skip without one.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"
#include "util/System.h"

TEST(System, ProcessorCountIsTheOnlineCount) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() answers -1 on failure, for which the helper must give 1.
    EXPECT_EQ(number_of_processors(), online > 0 ? online : 1);
    EXPECT_GE(number_of_processors(), 1);
}

// The match is by path component: "/usrlocal/bin" begins with the same letters but lies outside
// "/usr", and "/usr" is not its own descendant.
TEST(System, InstallDirIsUsrForItsDescendantsOnly) {
    const std::pair<const char *, bool> cases[] = {
        {"/usr/bin", true},       {"/usr/lib/orvantello/bin", true}, {"/usr", false},
        {"/usrlocal/bin", false}, {"/opt/app/bin", false},
    };
    for (const auto &[path, inside] : cases) {
        Glib::RefPtr<Gio::File> dir = get_sys_install_dir(Gio::File::create_for_path(path));
        if (inside) {
            ASSERT_TRUE(dir) << path;
            EXPECT_EQ(dir->get_path(), "/usr");
        } else {
            EXPECT_FALSE(dir) << path;
        }
    }
    orvtest::LogCapture capture;
    EXPECT_FALSE(get_sys_install_dir(Glib::RefPtr<Gio::File>()));
    EXPECT_TRUE(capture.contains("exec_dir", G_LOG_LEVEL_CRITICAL)) << capture.dump();
}

TEST(System, ExitStatusOfRealChildren) {
    // The wait status keeps the exit code in bits 8 to 15, so 0x0100 is code 1.
    EXPECT_EQ(posix_wexitstatus(0x0100), 1);
    EXPECT_EQ(posix_wexitstatus(0), 0);
    for (int code : {0, 1, 3, 255}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must leave at once with _exit(): carrying on would run the remaining tests a
        // second time.
        if (pid == 0)
            _exit(code);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(posix_wexitstatus(status), code);
    }
}

namespace {

// Opens the test display for GTK, or answers false where there is none. GDK's
// display stays open once opened, and other tests of this program fork: the
// callers run alone.
bool have_display() {
    if (gdk_display_get_default())
        return true;
    return g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr);
}

} // namespace

TEST(System, ShowUriStartsTheDesktopHandler) {
    ORVTEST_RUN_ALONE();
    if (!have_display())
        GTEST_SKIP() << "no display";
    // A handler for a scheme of our own, registered in the test's data home, that
    // records the URI it was started with.
    orvtest::TempHome *home = orvtest::TempHome::current();
    std::string apps = home->data_dir() + "/applications";
    std::string record = home->path() + "/opened.txt";
    std::string script = home->path() + "/record-uri";
    g_mkdir_with_parents(apps.c_str(), 0700);
    orvtest::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    chmod(script.c_str(), 0755);
    orvtest::write_file(apps + "/orvtest-handler.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                                               script + " %u\nMimeType=x-scheme-handler/orvtest;\n");
    orvtest::write_file(home->config_dir() + "/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/orvtest=orvtest-handler.desktop\n");

    // The screen is borrowed from GDK; true makes the wrapper take a reference of its own to drop
    // later.
    Glib::RefPtr<Gdk::Screen> screen = Glib::wrap(gdk_screen_get_default(), true);
    sys_show_uri(screen, "orvtest://help/page");
    // The shell creates the file before printf fills it, so existence alone is not enough to wait
    // for.
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return g_file_test(record.c_str(), G_FILE_TEST_EXISTS) && !orvtest::read_file(record).empty(); }));
    EXPECT_EQ(orvtest::read_file(record), "orvtest://help/page");
}

TEST(System, ShowUriPassesTheFailureUp) {
    ORVTEST_RUN_ALONE();
    if (!have_display())
        GTEST_SKIP() << "no display";
    Glib::RefPtr<Gdk::Screen> screen = Glib::wrap(gdk_screen_get_default(), true);
    EXPECT_THROW(sys_show_uri(screen, "no-such-scheme-here:nothing"), Glib::Error);
}
