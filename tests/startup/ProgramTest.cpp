// The orvantello program as a child process under the virtual display: its command
// line, the single-instance lock, the catalogue's verification and ".bak", the
// recovery record, the start-up progress meter, the welcome setting and the staged
// restore. Exit statuses are checked exactly (86 is a sanitizer finding).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <map>

#include "BackupTestSupport.h"
#include "ProgramSupport.h"
#include "import/ImportTestSupport.h"

using namespace programtest;
using backuptest::exec_on;
using backuptest::exists;
using backuptest::query_on;

namespace {

// The path follows the temporary home that is current at the call, so a test's home must already
// be set up when this runs.
std::string settings_path() {
    return orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini";
}

// A library run that ends by itself: the import of an empty folder, after which
// the program quits.
int run_to_end(const std::vector<std::string> &extra = {}, Program **keep = nullptr, bool shows_dialogs = false) {
    // A new folder for each call, so the import has nothing to take in and leaves the library's
    // contents as they were. The extra arguments go after it.
    std::vector<std::string> args = {"--import", orvtest::make_temp_dir("import")};
    args.insert(args.end(), extra.begin(), extra.end());
    // Static, so that the Program outlives the call and the pointer given through keep stays good.
    // It is good only until the next run_to_end, which replaces the object behind it.
    static std::unique_ptr<Program> last;
    last = std::make_unique<Program>(args, std::vector<std::string>{}, shows_dialogs);
    // The child has ended before the pointer is handed out, so a caller that reads its output
    // through keep sees the whole of it.
    const int status = last->wait();
    if (keep)
        *keep = last.get();
    return status;
}

// A catalogue made with the program itself, then closed.
void make_library() {
    // A failed ASSERT in here returns from this helper alone. A caller that must not go on without
    // a library has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    Program *run = nullptr;
    ASSERT_EQ(run_to_end({}, &run), 0) << run->all();
    ASSERT_TRUE(exists(db_path())) << run->all();
}

// The raw text after the key, up to the end of its line. Both a missing file and a missing key
// give "", so "" means never stored, unlike "false".
std::string welcome_setting() {
    const std::string text = exists(settings_path()) ? orvtest::read_file(settings_path()) : "";
    const std::string key = "/apps/orvantello/preferences/ui/show_welcome_dialog=";
    const size_t at = text.find(key);
    // The key is 52 characters long. Found at 13, with its line ending at 69, it leaves 69 - 13 -
    // 52 = 4 characters, "true". On a last line without a newline the length comes out huge and
    // substr stops at the end of the text.
    return at == std::string::npos ? "" : text.substr(at + key.size(), text.find('\n', at) - at - key.size());
}

// Closes the welcome dialog that a start with an empty library shows, as a
// window manager's close button does: it is asked again at the next start.
bool dismiss_welcome(Program &program) {
    // False means that the welcome did not come up; nothing has been closed then.
    if (!wait_for_windows("Welcome!", 1, program))
        return false;
    // Asked for by process id, so a window of the same title that belongs to another program on
    // the display is left alone.
    for (Window window : windows_titled("Welcome!", program.pid()))
        close_window(window);
    return true;
}

// Ends a library run whose window is open (after its welcome, when the library
// is empty).
int close_library_window(Program &program, bool welcome = false) {
    // The two negative results tell a failed comparison with 0 which window was missing: -2 for
    // the welcome, -1 for the library window. Otherwise the result is the program's exit status.
    if (welcome && !dismiss_welcome(program))
        return -2;
    if (!wait_for_windows("Orvantello", 1, program))
        return -1;
    // Closing the window is what ends the program. Without it the wait below would have nothing to
    // wait for.
    for (Window window : windows_titled("Orvantello", program.pid()))
        close_window(window);
    return program.wait();
}

// Each row runs in a process of its own. All of its expected texts must occur in the output and
// none of its unexpected ones, and the exit status must match exactly.
TEST(ProgramTest, CommandLine) {
    const std::string import_dir = orvtest::make_temp_dir("import");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;   // texts in the output
        std::vector<std::string> unexpected; // texts never in it
        // A row that names no status expects 0, which includes the unknown option. Only the
        // missing import folder asks for 1.
        int status = 0;
    } cases[] = {
        {{"--bogus"},
         {"Unknown option --bogus\nRun '" + program_path() +
          " --help' to see a full list of available command line "
          "options.\n"},
         {"Orvantello Photo"}},
        {{"--import", import_dir, "file:///media/camera"},
         {"Orvantello Photo Manager 0.1.0", "mount point reported: file:///media/camera"},
         {"Photo Viewer"}},
        {{"--import", import_dir, "x://y"}, {"Orvantello Photo Manager 0.1.0"}, {"Photo Viewer", "x://y"}},
        {{"--import", import_dir}, {"Command-line import finished: 0 imported, 0 failed"}, {"not available yet"}},
        // A folder that is not there is not imported: the reason, before anything starts.
        {{"--import", "/nonexistent"},
         {"Unable to import /nonexistent: ", "No such file or directory"},
         {"Verifying database", "Command-line import finished"},
         1},
    };
    for (const Case &c : cases) {
        // The joined arguments name the failing row in the test's report, since all rows share the
        // same checks.
        std::string joined;
        for (const std::string &arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        Program program(c.args);
        EXPECT_EQ(program.wait(), c.status);
        // Read after the wait, so a text that must be absent is absent from the whole run and not
        // just from its beginning.
        const std::string output = program.all();
        for (const std::string &text : c.expected)
            EXPECT_NE(output.find(text), std::string::npos) << text << "\n---\n" << output;
        for (const std::string &text : c.unexpected)
            EXPECT_EQ(output.find(text), std::string::npos) << text << "\n---\n" << output;
    }
}

TEST(ProgramTest, TheImportOptionCountsFilesAlreadyInTheLibraryAsDuplicatesNotFailures) {
    // The same folder serves both imports below. That is what turns the first run's two imported
    // files into duplicates in the second.
    const std::string dir = orvtest::make_temp_dir("pictures");
    // The three share date and size but differ in the last argument, 0x102030, 0x204060 and
    // 0x306090, so that none of them passes for a copy of another.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        importtest::make_dated_jpeg(dir + "/" + name, "2021:05:01 10:00:00", 64, 48, 0x102030u * (name[0] - 'a' + 1));
    // The third file read fails each time; the second import finds the other two
    // in the library.
    for (const char *counts : {"2 imported, 1 failed", "0 imported, 1 failed"}) {
        // Three files each time: first 2 imported and 1 failed, then 0 imported and 1 failed. The
        // two files already in the library appear in neither number of the second run.
        Program program({"--import", dir}, {"ORVANTELLO_FAIL_EVERY=3"});
        // A file that fails does not make the run fail: the status stays 0, and the count in the
        // output is the only sign checked here.
        EXPECT_EQ(program.wait(), 0) << program.all();
        EXPECT_NE(program.all().find(std::string("Command-line import finished: ") + counts), std::string::npos)
            << counts << "\n"
            << program.all();
    }
}

TEST(ProgramTest, VersionNeedsNoDisplayAndNoDataFolder) {
    // The first pass takes DISPLAY out of the child's environment. The second, with the null
    // pointer, leaves the environment alone, and both must give the same result.
    for (const char *display : {"DISPLAY", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> env;
        if (display)
            env.push_back(display); // removes DISPLAY
        Program program({"--version"}, env);
        EXPECT_EQ(program.wait(), 0);
        // Compared whole, as is the error output below, so that a toolkit warning or an extra line
        // fails the test.
        EXPECT_EQ(program.out(), "Orvantello 0.1.0\n");
        EXPECT_EQ(program.err(), "");
        // Answering the version must come before anything that creates the data folder.
        EXPECT_FALSE(exists(data_dir()));
    }
    // Without --version a display is needed. The run still ends with 0, and the reason goes to
    // standard output with the pointer to --help.
    Program without_display({}, {"DISPLAY"});
    EXPECT_EQ(without_display.wait(), 0);
    EXPECT_NE(without_display.out().find("Cannot open display"), std::string::npos) << without_display.all();
    EXPECT_NE(without_display.out().find("--help' to see a full list"), std::string::npos);
}

TEST(ProgramTest, ASecondLibraryProcessLeavesTheLockAndTheBakAlone) {
    make_library();
    // Taken before the first process starts. The comparison near the end therefore also covers
    // what that process does to the copy.
    const std::string bak = orvtest::read_file(db_path() + ".bak");
    struct stat lock_before {
    }, bak_before{};
    Program first({});
    // The open window shows that start-up has got past the lock and the copy, so the times read
    // below are no longer moved by the first process.
    ASSERT_TRUE(wait_for_windows("Orvantello", 1, first)) << first.all();
    ASSERT_EQ(stat((data_dir() + "/orvantello.lock").c_str(), &lock_before), 0);
    ASSERT_EQ(stat((db_path() + ".bak").c_str(), &bak_before), 0);
    // The lock holds the owner's process id and a newline, and nothing else.
    EXPECT_EQ(orvtest::read_file(data_dir() + "/orvantello.lock"), std::to_string(first.pid()) + "\n");
    // The mask leaves the permission bits without the file type. 0600 means that only the owner
    // may read or write the lock.
    EXPECT_EQ(lock_before.st_mode & 0777, 0600u);

    Program second({"--import", orvtest::make_temp_dir("import")});
    // Being turned away is not an error for the second process: it says so on standard error and
    // ends with 0.
    EXPECT_EQ(second.wait(), 0);
    EXPECT_NE(second.err().find("Orvantello is already running.\n"), std::string::npos) << second.all();
    // The second process must stop at the lock, before it reaches the catalogue. Verifying or
    // copying it while the first has it open is what the lock prevents.
    EXPECT_EQ(second.all().find("Verifying database"), std::string::npos);

    // Direct mode takes no lock.
    const std::string image = orvtest::make_image_file(orvtest::make_temp_dir("files") + "/one.jpg", 16, 16, "jpeg");
    Program direct({image});
    EXPECT_EQ(escape_direct_window(direct, image), 0) << direct.all();

    struct stat lock_after {
    }, bak_after{};
    ASSERT_EQ(stat((data_dir() + "/orvantello.lock").c_str(), &lock_after), 0);
    ASSERT_EQ(stat((db_path() + ".bak").c_str(), &bak_after), 0);
    // Times are compared as well as contents, because rewriting a file with the same bytes would
    // pass a comparison of contents but move its modification time.
    EXPECT_EQ(lock_after.st_mtim.tv_nsec, lock_before.st_mtim.tv_nsec);
    EXPECT_EQ(lock_after.st_mtim.tv_sec, lock_before.st_mtim.tv_sec);
    EXPECT_EQ(bak_after.st_mtim.tv_nsec, bak_before.st_mtim.tv_nsec);
    EXPECT_EQ(orvtest::read_file(db_path() + ".bak"), bak);
    // Still the first process's id, so the second did not write its own before finding the lock
    // taken.
    EXPECT_EQ(orvtest::read_file(data_dir() + "/orvantello.lock"), std::to_string(first.pid()) + "\n");

    // The library is empty, so the first process has had its welcome open all along and it has to
    // be closed before the window.
    EXPECT_EQ(close_library_window(first, true), 0) << first.all();
}

TEST(ProgramTest, AStaleLockOfAKilledProcessGivesWayAndLeavesNoTrailingDigits) {
    g_mkdir_with_parents(data_dir().c_str(), 0700);
    const std::string lock = data_dir() + "/orvantello.lock";
    // Longer than any process id written later. If "4321\n" were written over these twelve bytes
    // without cutting the file, "999999\n" would remain behind it.
    orvtest::write_file(lock, "99999999999\n");
    // A process that holds the lock and is killed, as after a crash.
    const pid_t holder = fork();
    if (holder == 0) {
        // The child takes the lock on a descriptor of its own and sleeps until it is killed. The
        // _exit keeps a forked copy of the test program from running the rest of the tests or its
        // exit handlers.
        const int fd = open(lock.c_str(), O_RDWR);
        flock(fd, LOCK_EX);
        pause();
        _exit(0);
    }
    // fork returns before the child has the lock, so the test asks until it is held. flock belongs
    // to the opened file, so a fresh open conflicts with the child's. A try that does get the lock
    // gives it up with the close, and the child can then take it.
    ASSERT_TRUE(orvtest::pump_until([&] {
        const int fd = open(lock.c_str(), O_RDWR);
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    }));
    // SIGKILL gives the holder no chance to tidy up, so its text stays in the file while the
    // kernel drops the lock. Waiting for the child makes sure that this has happened before the
    // program starts.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    Program program({"--import", orvtest::make_temp_dir("import")});
    EXPECT_EQ(program.wait(), 0) << program.all();
    EXPECT_EQ(program.all().find("already running"), std::string::npos);
    // An exact comparison: digits left over from the old text would fail it.
    EXPECT_EQ(orvtest::read_file(lock), std::to_string(program.pid()) + "\n");
}

TEST(ProgramTest, EachRefusedVerificationShowsItsTextAndKeepsTheBak) {
    // Just enough of a schema to be read: the refusals rest on the version row, and in the last
    // case on the photo table that is not there.
    const std::string VERSION_TABLE = "CREATE TABLE VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, "
                                      "app_version TEXT, user_data TEXT NULL);";
    const std::string PHOTO_TABLE = "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL);";
    // The sql makes the catalogue and the text is what the refusal must say. With 17 as the
    // program's schema, 18 is too new, 1 is too old to upgrade, and 5 is upgraded but fails on the
    // way.
    struct Case {
        std::string sql;
        std::string text;
    } cases[] = {
        {VERSION_TABLE + PHOTO_TABLE + "INSERT INTO VersionTable (schema_version, app_version) VALUES (18, '9.0');",
         "It appears it was created by Orvantello 9.0 (schema 18).  This version is 0.1.0 (schema 17).  Please use "
         "the latest version of Orvantello."},
        {VERSION_TABLE + PHOTO_TABLE + "INSERT INTO VersionTable (schema_version, app_version) VALUES (1, '0.0.1');",
         "It appears it was created by Orvantello 0.0.1 (schema 1).  This version is 0.1.0 (schema 17).  Please "
         "clear your library by deleting " +
             data_dir() + " and re-import your photos."},
        // No photo table to add the upgrade's first column to.
        {VERSION_TABLE + "INSERT INTO VersionTable (schema_version, app_version) VALUES (5, '0.0.5');",
         "Orvantello was unable to upgrade your photo library from version 0.0.5 (schema 5) to 0.1.0 (schema 17).  "
         "For more information please check the Orvantello Wiki at https://"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from an empty data folder, or it would run into the tables of the case
        // before.
        orvtest::remove_tree(data_dir());
        g_mkdir_with_parents((data_dir() + "/data").c_str(), 0700);
        ASSERT_EQ(exec_on(db_path(), c.sql), "");
        // Not a database on purpose: any copy made over it, even of an almost empty catalogue,
        // would change this text.
        orvtest::write_file(db_path() + ".bak", "the last good copy");

        Program program({}, {}, true);
        ASSERT_TRUE(wait_for_windows("Orvantello", 1, program)) << program.all();
        EXPECT_TRUE(program.wait_for_output(c.text)) << program.all();
        // The message is answered again and again until the program has ended, because a refused
        // catalogue leads to no library window that could be closed.
        answer_dialog(program, [&] { return !program.running(); });
        // A refusal shown to the user counts as an ordinary end, with status 0.
        EXPECT_EQ(program.wait(), 0) << program.all();
        EXPECT_EQ(orvtest::read_file(db_path() + ".bak"), "the last good copy");
        EXPECT_NE(program.all().find("Unable to back up the photo database: the catalogue did not pass this run's "
                                     "verification"),
                  std::string::npos)
            << program.all();
    }
}

TEST(ProgramTest, AnOkRunCopiesTheCatalogueToBak) {
    make_library();
    // Both files are read after the program has ended, so neither is still being written. The copy
    // must match the catalogue in every byte.
    EXPECT_EQ(orvtest::read_file(db_path() + ".bak"), orvtest::read_file(db_path()));
}

TEST(ProgramTest, ADamagedDataPageKeepsTheBakByteForByte) {
    make_library();
    // An extra table of one leaf page that neither verification nor start-up reads.
    ASSERT_EQ(exec_on(db_path(), "PRAGMA journal_mode=DELETE; CREATE TABLE Extra (a); INSERT INTO Extra VALUES "
                                 "(1), (2), (3);"),
              "");
    // The schema table names the page where Extra begins. The journal mode set above puts the
    // change into the main file, so the page is found in the bytes read below.
    const int root = std::stoi(query_on(db_path(), "SELECT rootpage FROM sqlite_master WHERE name='Extra'"));
    const int page_size = std::stoi(query_on(db_path(), "PRAGMA page_size"));
    std::string bytes = orvtest::read_file(db_path());
    // SQLite numbers its pages from 1, so page 40 of 4096 bytes begins at 39 * 4096 = 159744. On
    // every page but the first, the page type is the first byte. Checking it proves that the right
    // byte is about to be changed.
    ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<size_t>(root - 1) * page_size]), 0x0D) << "a leaf page";
    bytes[static_cast<size_t>(root - 1) * page_size] = 0x42; // no page type
    orvtest::write_file(db_path(), bytes);
    // Read after the damage but before the run, so it is the copy that the run has to leave alone.
    const std::string bak = orvtest::read_file(db_path() + ".bak");

    Program *run = nullptr;
    // The damage does not stop the program: the run ends with 0 and only the copy is refused, with
    // the reason in the output.
    EXPECT_EQ(run_to_end({}, &run), 0) << run->all();
    EXPECT_EQ(orvtest::read_file(db_path() + ".bak"), bak);
    EXPECT_NE(run->all().find("Unable to back up the photo database: the catalogue's check found:"), std::string::npos)
        << run->all();
}

TEST(ProgramTest, TheRecoveryRecordIsShownOnceOverTheWindow) {
    make_library();
    // A catalogue that is no database, beside a sound last good copy.
    orvtest::write_file(db_path(), std::string(8192, 'x'));
    {
        Program program({}, {}, true);
        // Two windows share this title: the library window and the recovery message over it.
        ASSERT_TRUE(wait_for_windows("Orvantello", 2, program)) << program.all();
        // The recovered library is empty: the welcome follows the message (a
        // Return meant for the message may answer it too).
        EXPECT_TRUE(answer_dialog(program, [&] {
            // Either sign ends the answering: the welcome has come up, or the main loop has
            // started because the welcome was already answered too.
            return !windows_titled("Welcome!", program.pid()).empty() ||
                   program.all().find("seconds to Gtk.main()") != std::string::npos;
        })) << program.all();
        // When a Return has already answered the welcome the list is empty and nothing is closed.
        for (Window window : windows_titled("Welcome!", program.pid()))
            close_window(window);
        EXPECT_TRUE(program.wait_for_output("seconds to Gtk.main()")) << program.all();
        EXPECT_EQ(close_library_window(program), 0) << program.all();
    }
    {
        Program program({}, {}, true);
        // The first run left "true" if the welcome was closed and may have left "false" if a
        // Return answered it. Only after "true" is there a welcome to dismiss here.
        if (welcome_setting() == "true") {
            ASSERT_TRUE(dismiss_welcome(program)) << program.all();
        }
        ASSERT_TRUE(program.wait_for_output("seconds to Gtk.main()")) << program.all();
        // Counted once start-up is over: one window is the library's own, and a second would be
        // the recovery message shown again.
        EXPECT_EQ(windows_titled("Orvantello", program.pid()).size(), 1u);
        EXPECT_EQ(close_library_window(program), 0) << program.all();
    }
}

// A library of one photo (counted twice) and events weighing 5000 rows, then 5001.
void make_weighted_library(bool above_the_threshold) {
    make_library();
    // The recursion yields 1 to 4998, one event for each. With the photo counted twice that makes
    // 2 + 4998 = 5000.
    ASSERT_EQ(exec_on(db_path(),
                      "INSERT INTO PhotoTable (filename, filesize, timestamp, orientation, original_orientation) "
                      "VALUES ('/gone.jpg', 1, 1, 1, 1);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4998) "
                      "INSERT INTO EventTable (name) SELECT 'e' FROM n;"),
              "");
    // One tag adds one row, 5001 in all, and so tests the first value above the limit.
    if (above_the_threshold) {
        ASSERT_EQ(exec_on(db_path(), "INSERT INTO TagTable (name) VALUES ('t')"), "");
    }
}

TEST(ProgramTest, TheProgressMeterStaysHiddenAtFiveThousandWeightedRows) {
    // Without this wrapper a failed insert would end only the helper. The absence of the meter
    // below would then prove nothing, as the library would simply be small.
    ASSERT_NO_FATAL_FAILURE(make_weighted_library(false));
    Program *run = nullptr;
    ASSERT_EQ(run_to_end({}, &run), 0) << run->all();
    // Exactly 5000 does not start the meter; it takes more than that.
    EXPECT_EQ(run->all().find("next step:"), std::string::npos) << run->all();
}

TEST(ProgramTest, TheProgressMeterStartsAboveFiveThousandWeightedRows) {
    ASSERT_NO_FATAL_FAILURE(make_weighted_library(true));
    Program *run = nullptr;
    // The progress window may show while the library loads.
    ASSERT_EQ(run_to_end({}, &run, true), 0) << run->all();
    const std::string output = run->all();
    // Each search starts where the last step was found, so the steps must be announced in this
    // order and not merely all occur.
    size_t at = 0;
    // The running count at each step's start: the events' loader counts on the meter.
    std::map<std::string, long> counted;
    for (const char *step :
         {"LibraryPhoto.init", "Video.init", "Event.init", "Tag.init", "Album.init", "LibraryWindow", "done"}) {
        // The opening bracket belongs to the searched text, so the number starts right behind it.
        const std::string announced = std::string("next step: ") + step + " (";
        const size_t found = output.find(announced, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << output;
        // stol stops at the first character that is no digit, so whatever follows the count does
        // no harm.
        counted[step] = std::stol(output.substr(found + announced.size()));
        at = found;
    }
    // The count at the next step less the count at Event.init is what loading the events added: at
    // least 4997, one less than the 4998 rows inserted.
    EXPECT_GE(counted["Tag.init"] - counted["Event.init"], 4997) << output;
}

TEST(ProgramTest, NoStartupProgressKeepsTheMeterHiddenAboveFiveThousandWeightedRows) {
    ASSERT_NO_FATAL_FAILURE(make_weighted_library(true));
    Program *run = nullptr;
    // The same 5001 rows that start the meter in the test above, so its absence is due to the
    // option.
    ASSERT_EQ(run_to_end({"--no-startup-progress"}, &run), 0) << run->all();
    EXPECT_EQ(run->all().find("next step:"), std::string::npos);
}

TEST(ProgramTest, TheWelcomeSetting) {
    make_library();
    // No value at all rather than "false": a run that imports and quits has neither asked nor
    // stored an answer.
    EXPECT_EQ(welcome_setting(), "") << "the import option leaves it alone";

    Program empty({});
    // This waits for the process to end. The next Program needs that, since a second library
    // process is turned away while the first one runs.
    EXPECT_EQ(close_library_window(empty, true), 0) << empty.all();
    EXPECT_EQ(welcome_setting(), "true") << "an empty library closed without an answer asks again";

    // A row for a file that does not exist is enough: the question is whether a video in the
    // catalogue keeps the welcome away.
    ASSERT_EQ(exec_on(db_path(), "INSERT INTO VideoTable (filename, filesize, timestamp) VALUES ('/v.avi', 1, 1)"), "");
    Program videos({});
    EXPECT_EQ(close_library_window(videos, true), 0) << videos.all();
    EXPECT_EQ(welcome_setting(), "true") << "videos alone count as empty";

    // Answered with OK as it is shown: not again.
    Program answered({});
    ASSERT_TRUE(wait_for_windows("Welcome!", 1, answered)) << answered.all();
    // A limit on the loop, so that a dialog that never closes fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Return is sent again every 200 ms while the dialog is there, since a key press can come
    // before the dialog is ready to take it.
    while (!windows_titled("Welcome!", answered.pid()).empty() && std::chrono::steady_clock::now() < deadline) {
        for (Window window : windows_titled("Welcome!", answered.pid()))
            orvtest::run_command("xdotool key --window " + std::to_string(window) + " Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(close_library_window(answered), 0) << answered.all();
    EXPECT_EQ(welcome_setting(), "false") << "OK with \"don't show\" ticked";

    const std::string photo = orvtest::make_image_file(orvtest::make_temp_dir("photos") + "/p.jpg", 40, 30, "jpeg");
    struct stat st {};
    // The size and time of the real file go into the row, so that the catalogue describes the
    // picture as it is on disk.
    ASSERT_EQ(stat(photo.c_str(), &st), 0);
    ASSERT_EQ(exec_on(db_path(), "INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, file_format, "
                                 "orientation, original_orientation) VALUES ('" +
                                     photo + "', 40, 30, " + std::to_string(st.st_size) + ", " +
                                     std::to_string(st.st_mtime) + ", 0, 1, 1)"),
              "");
    Program photos({});
    EXPECT_EQ(close_library_window(photos), 0) << photos.all();
    EXPECT_EQ(welcome_setting(), "false");
}

TEST(ProgramTest, AStagedRestoreWaitsThroughDirectModeAndItsSettingsSurviveTheFirstWrite) {
    make_library();
    const std::string restore = data_dir() + "/restore";
    g_mkdir_with_parents(restore.c_str(), 0700);
    // A catalogue of the library's own making, marked.
    orvtest::write_file(restore + "/photo.db", orvtest::read_file(db_path()));
    // The staged catalogue is otherwise a copy of the live one. This table is what tells them
    // apart after the restore.
    ASSERT_EQ(exec_on(restore + "/photo.db", "CREATE TABLE Marker (text TEXT); INSERT INTO Marker VALUES ('restored')"),
              "");
    orvtest::write_file(restore + "/settings.ini", "[orvantello]\n/apps/orvantello/test/restored=true\n");
    orvtest::write_file(restore + "/pending", "1");

    const std::string image = orvtest::make_image_file(orvtest::make_temp_dir("files") + "/one.jpg", 16, 16, "jpeg");
    Program direct({image});
    EXPECT_EQ(escape_direct_window(direct, image), 0) << direct.all();
    // A direct run leaves the marker where it is, so the restore is still due for the library run
    // that follows.
    EXPECT_TRUE(exists(restore + "/pending"));

    Program library({});
    // The restored catalogue holds no photos, so the welcome comes up and is closed first.
    EXPECT_EQ(close_library_window(library, true), 0) << library.all();
    EXPECT_FALSE(exists(restore));
    EXPECT_EQ(query_on(db_path(), "SELECT text FROM Marker"), "restored");
    const std::string settings = orvtest::read_file(settings_path());
    // The staged file brought this key and the run itself adds the welcome setting. Finding both
    // shows that the first write added to the restored settings instead of replacing them.
    EXPECT_NE(settings.find("/apps/orvantello/test/restored=true"), std::string::npos) << settings;
    EXPECT_NE(settings.find("show_welcome_dialog="), std::string::npos) << settings;
}

} // namespace
