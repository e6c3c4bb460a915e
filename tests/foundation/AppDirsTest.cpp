// AppDirs: install prefix detection, the data, import, temporary and log
// locations. Its state (and GLib's cached folders) is per process, so cases
// that set it run in a child process or a death test.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AppDirs.h"
#include "Config.h"
#include "support/ChildExit.h"
#include "support/TestSupport.h"

namespace {

// A null file becomes "(none)", so a folder or log file that is absent can be compared like any
// path and a mismatch prints readably.
std::string path_of(const Glib::RefPtr<Gio::File> &file) {
    return file ? file->get_path() : std::string("(none)");
}

// Makes the missing parent folders too, and sets the execute bits explicitly, since a file found
// by searching PATH must be executable.
void make_program(const std::string &path) {
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0755);
    g_free(dir);
    orvtest::write_file(path, "#!/bin/sh\n");
    g_chmod(path.c_str(), 0755);
}

// Runs the checks in a child; their failures are reported from the child's output.
void in_child(const std::function<void()> &checks) {
    // A failure recorded in the child does not reach the parent's test result, so it travels as
    // exit status 1. A failed ASSERT inside checks leaves only checks; HasFailure still sees it.
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        checks();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.status, 0) << result.output;
}

// lstat looks at the entry itself and does not follow a symbolic link. A missing entry gives -1,
// which equals no mode, and the mask keeps the set-id and sticky bits, so a stray one fails the
// comparison.
int mode_of(const std::string &path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        return -1;
    return st.st_mode & 07777;
}

} // namespace

TEST(AppDirs, InstallDirFromThePrefixBesideTheProgram) {
    const std::string prefix = orvtest::make_temp_dir("opt");
    make_program(prefix + "/bin/prog");
    // This folder beside bin is what marks the prefix. No lib folder is made, yet the lib and
    // plugin paths below are still expected: they are derived from the prefix, not searched for.
    g_mkdir_with_parents((prefix + "/share/orvantello").c_str(), 0755);
    in_child([&] {
        AppDirs::init((prefix + "/bin/prog").c_str());
        EXPECT_EQ(path_of(AppDirs::get_exec_dir()), prefix + "/bin");
        EXPECT_EQ(path_of(AppDirs::get_install_dir()), prefix);
        EXPECT_EQ(path_of(AppDirs::get_resources_dir()), prefix + "/share/orvantello");
        EXPECT_EQ(path_of(AppDirs::get_lib_dir()), prefix + "/lib/orvantello");
        EXPECT_EQ(path_of(AppDirs::get_system_plugins_dir()), prefix + "/lib/orvantello/plugins");
        // Once found, the prefix stays for the run.
        orvtest::remove_tree(prefix + "/share");
        EXPECT_EQ(path_of(AppDirs::get_install_dir()), prefix);
    });
}

TEST(AppDirs, BuildTreeWithoutPrefixUsesTheProgramsFolder) {
    const std::string tree = orvtest::make_temp_dir("build");
    // The program's folder is called "out" and nothing lies beside it, so no prefix can be found
    // and the resources, lib and plugin paths fall back to the program's own folder.
    make_program(tree + "/out/prog");
    in_child([&] {
        AppDirs::init((tree + "/out/prog").c_str());
        EXPECT_EQ(path_of(AppDirs::get_install_dir()), "(none)");
        EXPECT_EQ(path_of(AppDirs::get_resources_dir()), tree + "/out");
        EXPECT_EQ(path_of(AppDirs::get_lib_dir()), tree + "/out");
        EXPECT_EQ(path_of(AppDirs::get_system_plugins_dir()), tree + "/out/plugins");
        // Not found is asked again: a prefix that appears later is seen.
        g_mkdir_with_parents((tree + "/share/orvantello").c_str(), 0755);
        // The folder just made is a sibling of "out", so the parent of the program's folder
        // becomes the prefix.
        EXPECT_EQ(path_of(AppDirs::get_install_dir()), tree);
    });
}

TEST(AppDirs, ProgramBelowUsrHasTheUsrPrefix) {
    // The case needs this folder to be absent; otherwise the prefix could be found through it, and
    // the rule for programs below /usr would go untested.
    ASSERT_FALSE(g_file_test("/usr/share/orvantello", G_FILE_TEST_EXISTS));
    in_child([&] {
        AppDirs::init("/usr/bin/env");
        EXPECT_EQ(path_of(AppDirs::get_install_dir()), "/usr");
        EXPECT_EQ(path_of(AppDirs::get_resources_dir()), "/usr/share/orvantello");
        EXPECT_EQ(path_of(AppDirs::get_system_plugins_dir()), "/usr/lib/orvantello/plugins");
    });
}

TEST(AppDirs, ProgramNameIsLookedUpOnThePath) {
    const std::string bin = orvtest::make_temp_dir("bin");
    make_program(bin + "/orvantello-prog");
    in_child([&] {
        // The search path is changed in the child, so the other cases keep theirs.
        g_setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), TRUE);
        // A bare name has no folder of its own; the expected one comes from the search.
        AppDirs::init("orvantello-prog");
        EXPECT_EQ(path_of(AppDirs::get_exec_dir()), bin);
    });
}

TEST(AppDirs, ThumbnailerInItsSubfolderOrBesideTheProgram) {
    const std::string dir = orvtest::make_temp_dir("tree");
    make_program(dir + "/prog");
    in_child([&] {
        AppDirs::init((dir + "/prog").c_str());
        // Neither place holds the thumbnailer yet, and the answer is still the path beside the
        // program, not null.
        EXPECT_EQ(path_of(AppDirs::get_thumbnailer_bin()), dir + "/orvantello-video-thumbnailer");
        // Once the file exists in the subfolder it takes precedence, in the same process: the
        // earlier answer was not kept.
        make_program(dir + "/thumbnailer/orvantello-video-thumbnailer");
        EXPECT_EQ(path_of(AppDirs::get_thumbnailer_bin()), dir + "/thumbnailer/orvantello-video-thumbnailer");
    });
}

TEST(AppDirs, DataDirForms) {
    // Both a bare relative name and one starting with "~/" resolve against this home folder, not
    // against the working directory; an absolute path stays as it is.
    const std::string home = orvtest::TempHome::current()->path();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", home + "/.orvantello"}, // not set: the default
        {"library", home + "/library"},
        {"~/library", home + "/library"},
        {"/srv/photos/lib", "/srv/photos/lib"},
    };
    // One child for each case, because the data folder can be set only once in a process.
    for (const auto &[option, expected] : cases) {
        in_child([&] {
            orvtest::LogCapture capture;
            if (!option.empty()) {
                AppDirs::set_data_dir(option);
                EXPECT_TRUE(capture.contains("AppDirs:", G_LOG_LEVEL_MESSAGE)) << capture.dump();
                // The message carries the resolved path, so for "~/library" it shows the full path
                // below the home folder.
                EXPECT_TRUE(capture.contains(": Setting private data directory to " + expected)) << capture.dump();
            }
            EXPECT_EQ(path_of(AppDirs::get_data_dir()), expected) << option;
        });
    }
    // An empty option is refused and changes nothing.
    in_child([&] {
        orvtest::LogCapture capture;
        AppDirs::set_data_dir("");
        EXPECT_TRUE(capture.contains("is_string_empty", G_LOG_LEVEL_CRITICAL)) << capture.dump();
        EXPECT_EQ(path_of(AppDirs::get_data_dir()), home + "/.orvantello");
    });
}

TEST(AppDirs, DataDirIsSetOnlyOnce) {
    // The statement runs in a process of its own, so the first call leaves no data folder set for
    // the other cases. The second call must end that process with the failed assertion's text,
    // which the pattern looks for.
    EXPECT_DEATH(
        {
            AppDirs::set_data_dir("/a");
            AppDirs::set_data_dir("/b");
        },
        "data_dir == null");
}

TEST(AppDirs, DataFoldersAreCreatedOnDemand) {
    const std::string base = orvtest::make_temp_dir("data");
    in_child([&] {
        // Neither "deep" nor "lib" exists, so the missing parents have to be made as well.
        AppDirs::set_data_dir(base + "/deep/lib");
        AppDirs::verify_data_dir();
        EXPECT_TRUE(g_file_test((base + "/deep/lib").c_str(), G_FILE_TEST_IS_DIR));
        // The second name nests one level below the first, and asking for the path also creates
        // it; the call with one name stops at the first level.
        EXPECT_EQ(path_of(AppDirs::get_data_subdir("thumbs", std::string("thumbs128"))),
                  base + "/deep/lib/thumbs/thumbs128");
        EXPECT_TRUE(g_file_test((base + "/deep/lib/thumbs/thumbs128").c_str(), G_FILE_TEST_IS_DIR));
        EXPECT_EQ(path_of(AppDirs::get_data_subdir("data")), base + "/deep/lib/data");
        // Asking again finds what is there.
        EXPECT_EQ(path_of(AppDirs::get_data_subdir("data")), base + "/deep/lib/data");
    });
}

TEST(AppDirs, DataFolderThatCannotBeMadePanics) {
    // A plain file stands where a folder must be.
    const std::string base = orvtest::make_temp_dir("data");
    // No folder can be made below a plain file, whoever runs the test, so this failure does not
    // depend on permissions.
    orvtest::write_file(base + "/file", "x");
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        orvtest::end_without_cleanup_on_exit();
        AppDirs::set_data_dir(base + "/file/lib");
        AppDirs::verify_data_dir();
        return 0;
    });
    // The child returns 0 if verify_data_dir comes back, so status 1 shows that the process ended
    // inside the call.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("AppWindow:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Unable to create data directory " + base + "/file/lib: "), std::string::npos)
        << result.output;

    // This time the data folder itself is fine and the file blocks the "thumbs" level, which leads
    // to the message about the subdirectory.
    orvtest::write_file(base + "/thumbs", "x");
    result = orvtest::run_in_child([&] {
        orvtest::end_without_cleanup_on_exit();
        AppDirs::set_data_dir(base);
        AppDirs::get_data_subdir("thumbs", std::string("thumbs360"));
        return 0;
    });
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Unable to create data subdirectory " + base + "/thumbs/thumbs360: "),
              std::string::npos)
        << result.output;
}

TEST(AppDirs, DataFolderWithoutPermissionPanics) {
    // The unprivileged user reaches the case folder but may not write in it.
    const std::string home = orvtest::TempHome::current()->path();
    const std::string base = orvtest::make_temp_dir("readonly");
    // 0711 lets other users pass through the home folder without listing it. 0755 on the case
    // folder lets them enter but not write, so creating "lib" is the step that fails.
    ASSERT_EQ(g_chmod(home.c_str(), 0711), 0);
    ASSERT_EQ(g_chmod(base.c_str(), 0755), 0);
    // Permission bits do not stop root, so the check needs an unprivileged user to fail as
    // intended.
    orvtest::ChildResult result = orvtest::run_as_nobody([&] {
        orvtest::end_without_cleanup_on_exit();
        AppDirs::set_data_dir(base + "/lib");
        AppDirs::verify_data_dir();
        return 0;
    });
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Unable to create data directory " + base + "/lib: "), std::string::npos)
        << result.output;
    // The first letter is left out so that either capitalisation matches.
    EXPECT_NE(result.output.find("ermission denied"), std::string::npos) << result.output;
}

TEST(AppDirs, TemporaryFolderIsPrivatePerUserAndProcess) {
    const std::string tmp = orvtest::make_temp_dir("tmp");
    // With user id 1000 and process id 4242 the whole path would be TMP/orvantello-1000/4242.
    const std::string user = tmp + "/orvantello-" + std::to_string(getuid());
    in_child([&] {
        // GLib remembers its temporary folder after the first request, so the variable is set
        // before anything in the child asks. The ASSERT below catches a value remembered earlier.
        g_setenv("TMPDIR", tmp.c_str(), TRUE);
        ASSERT_EQ(std::string(g_get_tmp_dir()), tmp);
        // Taken inside the child, since the parent has another process id.
        const std::string run = user + "/" + std::to_string(getpid());
        EXPECT_EQ(path_of(AppDirs::get_temp_dir()), run);
        EXPECT_EQ(mode_of(user), 0700);
        EXPECT_EQ(mode_of(run), 0700);
        // The next call finds it in place.
        EXPECT_EQ(path_of(AppDirs::get_temp_dir()), run);
    });
    // Another process of the same user shares the per-user folder.
    in_child([&] {
        g_setenv("TMPDIR", tmp.c_str(), TRUE);
        // The per-user folder is left from the first child, so this also shows that an existing
        // folder with the right owner and mode is accepted.
        EXPECT_EQ(path_of(AppDirs::get_temp_dir()), user + "/" + std::to_string(getpid()));
    });
}

TEST(AppDirs, ForeignOrOpenTemporaryFolderIsRefused) {
    // How another user could have prepared the predictable per-user folder.
    enum Trap { FOREIGN, GROUP_WRITABLE, OTHERS_READABLE, SYMLINK, PLAIN_FILE };
    for (Trap trap : {FOREIGN, GROUP_WRITABLE, OTHERS_READABLE, SYMLINK, PLAIN_FILE}) {
        SCOPED_TRACE(trap);
        const std::string tmp = orvtest::make_temp_dir("tmp");
        const std::string user = tmp + "/orvantello-" + std::to_string(getuid());
        const std::string elsewhere = orvtest::make_temp_dir("elsewhere");
        // The link's target has the right owner and mode, so following the link would find nothing
        // wrong; the link itself has to be the reason for the refusal.
        ASSERT_EQ(g_chmod(elsewhere.c_str(), 0700), 0);
        // Each trap spoils one property of the per-user folder and leaves the rest in order, so a
        // dropped check shows up as the one case that no longer fails.
        switch (trap) {
        case FOREIGN:
            ASSERT_EQ(g_mkdir(user.c_str(), 0700), 0);
            // The mode stays at the right 0700 and only the owner is wrong. Giving a folder to
            // another user takes root's rights, so without them the case stops here.
            ASSERT_EQ(chown(user.c_str(), 65534, 65534), 0);
            break;
        case GROUP_WRITABLE:
            ASSERT_EQ(g_mkdir(user.c_str(), 0700), 0);
            // Set by a separate call because the umask may remove the group's bits from the mode
            // given to g_mkdir.
            ASSERT_EQ(g_chmod(user.c_str(), 0770), 0);
            break;
        case OTHERS_READABLE:
            ASSERT_EQ(g_mkdir(user.c_str(), 0700), 0);
            ASSERT_EQ(g_chmod(user.c_str(), 0705), 0);
            break;
        case SYMLINK:
            ASSERT_EQ(symlink(elsewhere.c_str(), user.c_str()), 0);
            break;
        case PLAIN_FILE:
            orvtest::write_file(user, "x");
            break;
        }
        orvtest::ChildResult result = orvtest::run_in_child([&] {
            orvtest::end_without_cleanup_on_exit();
            g_setenv("TMPDIR", tmp.c_str(), TRUE);
            // An ASSERT cannot leave a lambda that returns a number, so an unusable setup reports
            // 3, apart from 1 for the refusal and 0 for an accepted folder.
            if (std::string(g_get_tmp_dir()) != tmp)
                return 3;
            AppDirs::get_temp_dir();
            return 0;
        });
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("Unable to create temporary directory " + user + ": "), std::string::npos)
            << result.output;
        // Nothing was made inside the trap.
        EXPECT_EQ(orvtest::run_command("ls -A " + elsewhere).output, "");
    }
}

TEST(AppDirs, ImportDirIsTheDesktopsPicturesFolder) {
    const std::string home = orvtest::TempHome::current()->path();
    // The desktop's own file of user folders, written before the child starts, so it is there when
    // the folder is first looked up.
    orvtest::write_file(orvtest::TempHome::current()->config_dir() + "/user-dirs.dirs",
                        "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    in_child([&] {
        EXPECT_EQ(path_of(AppDirs::get_import_dir()), home + "/Fotos");
        EXPECT_TRUE(AppDirs::is_in_import_dir(Gio::File::create_for_path(home + "/Fotos/2026/a.jpg")));
        // The folder itself counts as inside.
        EXPECT_TRUE(AppDirs::is_in_import_dir(Gio::File::create_for_path(home + "/Fotos")));
        // "Fotos2" begins with the same letters but is another folder, so the comparison must go
        // by path components and not by a plain string prefix.
        EXPECT_FALSE(AppDirs::is_in_import_dir(Gio::File::create_for_path(home + "/Fotos2/a.jpg")));
    });
}

TEST(AppDirs, ImportDirWithoutDesktopFolderOrFromTheSetting) {
    const std::string home = orvtest::TempHome::current()->path();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", home + "/Pictures"}, // neither setting nor desktop folder
        {"~/Library", home + "/Library"},
        {"Library", home + "/Library"},
        {"/srv/photos", "/srv/photos"},
    };
    for (const auto &[setting, expected] : cases) {
        in_child([&] {
            if (!setting.empty())
                AppDirs::set_import_dir(setting);
            // The setting is kept as it was written, so "~/Library" reads back unexpanded and is
            // resolved when the folder is asked for. An unset value reads as empty here, which
            // matches the first case.
            EXPECT_EQ(Config::get_instance()->get_import_dir().value_or(""), setting);
            EXPECT_EQ(path_of(AppDirs::get_import_dir()), expected) << setting;
        });
    }
}

TEST(AppDirs, BakedImportDirFollowsThePattern) {
    in_child([&] {
        Config *config = Config::get_instance();
        // The import folder is fixed so that what follows it in each result comes from the pattern
        // alone.
        config->set_import_dir("/srv/photos");
        // No pattern at all: year, month and day.
        EXPECT_EQ(path_of(AppDirs::get_baked_import_dir(86400 * 40)), "/srv/photos/1970/02/10");
        // The custom pattern stands in for an empty directory pattern.
        config->set_directory_pattern_custom("%Y-%m");
        EXPECT_EQ(path_of(AppDirs::get_baked_import_dir(0)), "/srv/photos/1970-01");
        config->set_directory_pattern("%Y");
        // The custom pattern is still set, but a directory pattern that is not empty wins over it.
        EXPECT_EQ(path_of(AppDirs::get_baked_import_dir(0)), "/srv/photos/1970");
        // The time is taken in UTC, whatever the local zone.
        g_setenv("TZ", "America/New_York", TRUE);
        // Makes the C library take up the changed TZ in the running process.
        tzset();
        // Time 0 is still the evening of 31 December 1969 in New York, so local time would give
        // the folder 1969.
        EXPECT_EQ(path_of(AppDirs::get_baked_import_dir(0)), "/srv/photos/1970");
    });
}

TEST(AppDirs, LogFileChoice) {
    const std::string cache = orvtest::TempHome::current()->cache_dir();
    in_child([&] {
        // Removes a value the test run may have inherited, so the default is what gets tested.
        g_unsetenv("ORVANTELLO_LOG_FILE");
        EXPECT_EQ(path_of(AppDirs::get_log_file()), cache + "/orvantello/orvantello.log");
        g_setenv("ORVANTELLO_LOG_FILE", ":console:", TRUE);
        // The console is expressed as no file at all. The three answers come from one process, so
        // the variable is read again on each call.
        EXPECT_EQ(path_of(AppDirs::get_log_file()), "(none)");
        g_setenv("ORVANTELLO_LOG_FILE", "/var/tmp/o.log", TRUE);
        EXPECT_EQ(path_of(AppDirs::get_log_file()), "/var/tmp/o.log");
    });
}

TEST(AppDirs, HomeAndUserPluginFolders) {
    const std::string home = orvtest::TempHome::current()->path();
    // These two folders follow from the home folder alone and nothing is set here, so the case
    // needs no child.
    EXPECT_EQ(path_of(AppDirs::get_home_dir()), home);
    EXPECT_EQ(path_of(AppDirs::get_user_plugins_dir()), home + "/.gnome2/orvantello/plugins");
}
