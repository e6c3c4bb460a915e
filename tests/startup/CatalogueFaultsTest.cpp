// The orvantello program as a child process over a catalogue that is damaged or
// held by another program: a data page of the photo table overwritten (the
// file's header intact) is set aside at the first start, which goes on with the
// backup or an empty library and tells why; a catalogue that another sqlite3
// holds locked keeps the program waiting, tells the user after a few seconds and
// goes on once it is free, during an import and at start-up alike. Exit
// statuses are checked exactly (86 is a sanitizer finding).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "BackupTestSupport.h"
#include "ProgramSupport.h"
#include "import/ImportTestSupport.h"

using namespace programtest;
using backuptest::exec_on;
using backuptest::exists;
using backuptest::query_on;

namespace {

// What the program logs when it tells the user that another program holds the
// library.
constexpr const char IN_USE[] = "The photo library is in use by another program.";

// A catalogue made with the program itself (the import of an empty folder, after
// which it quits), then given `rows` photo rows whose long names fill several
// pages of the photo table. Their files do not exist: the library shows them as
// missing.
void make_library(int rows) {
    Program run({"--import", orvtest::make_temp_dir("empty")});
    ASSERT_EQ(run.wait(), 0) << run.all();
    if (rows > 0) {
        ASSERT_EQ(exec_on(db_path(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                         std::to_string(rows) +
                                         ") INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, "
                                         "file_format, orientation, original_orientation) SELECT '/gone/' || "
                                         "printf('%0120d', i) || '.jpg', 40, 30, 1, 1, 0, 1, 1 FROM n;"),
                  "");
    }
    ASSERT_FALSE(exists(db_path() + "-wal") && !orvtest::read_file(db_path() + "-wal").empty())
        << "every change is in the main file";
}

// Overwrites one page of photo rows as a whole; the file's header (page 1) stays.
void overwrite_photo_page() {
    const std::string page = query_on(db_path(), "SELECT pageno FROM dbstat WHERE name = 'PhotoTable' AND pagetype = "
                                                 "'leaf' ORDER BY pageno LIMIT 1 OFFSET 1");
    const std::string size = query_on(db_path(), "PRAGMA page_size");
    ASSERT_FALSE(page.empty() || size.empty());
    ASSERT_GT(std::stoll(page), 1);
    std::string bytes = orvtest::read_file(db_path());
    const size_t at = static_cast<size_t>(std::stoll(page) - 1) * std::stoull(size);
    for (size_t i = 0; i < std::stoull(size); ++i)
        bytes[at + i] = static_cast<char>((i * 37 + 11) & 0xFF);
    orvtest::write_file(db_path(), bytes);
}

// Answers the dialogs of a start after a recovery until the library window is
// the only window left: the recovery message, and the welcome that follows it
// when the recovered library is empty.
bool answer_until_the_window_alone(Program &program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        for (Window window : windows_titled("Welcome!", program.pid()))
            close_window(window);
        if (program.all().find("seconds to Gtk.main()") != std::string::npos &&
            windows_titled("Welcome!", program.pid()).empty() &&
            windows_titled("Orvantello", program.pid()).size() == 1)
            return true;
        press_return(program.pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

TEST(CatalogueFaultsTest, ADamagedDataPageIsSetAsideAtTheFirstStart) {
    const int rows = 200;
    for (const bool with_backup : {true, false}) {
        SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
        orvtest::remove_tree(data_dir());
        ASSERT_NO_FATAL_FAILURE(make_library(rows));
        if (with_backup)
            orvtest::write_file(db_path() + ".bak", orvtest::read_file(db_path()));
        else
            g_remove((db_path() + ".bak").c_str());
        ASSERT_NO_FATAL_FAILURE(overwrite_photo_page());
        const std::string damaged = orvtest::read_file(db_path());

        Program program({}, {}, true);
        ASSERT_TRUE(program.wait_for_output("has been set aside as " + db_path() + ".corrupt.")) << program.all();
        ASSERT_TRUE(answer_until_the_window_alone(program)) << program.all();
        for (Window window : windows_titled("Orvantello", program.pid()))
            close_window(window);
        EXPECT_EQ(program.wait(), 0) << program.all();

        const std::string output = program.all();
        EXPECT_NE(output.find(with_backup ? "The library was restored from its backup of"
                                          : "No usable backup was found, so an empty library was started."),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        EXPECT_TRUE(orvtest::read_file(db_path() + ".corrupt") == damaged) << "the keepsake holds the damaged bytes";
        EXPECT_FALSE(exists(db_path() + ".damaged"));
        EXPECT_EQ(query_on(db_path(), "SELECT COUNT(*) FROM PhotoTable"), with_backup ? std::to_string(rows) : "0");
    }
}

// A sqlite3 process of its own over the catalogue, whose input the test holds
// open: it runs the statements it is given and keeps what they took until it is
// released.
class CatalogueHolder {
public:
    CatalogueHolder(const std::string &path, const std::string &sql) {
        const gchar *argv[] = {"sqlite3", "-batch", path.c_str(), nullptr};
        GError *error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid_, &in_, &out_, nullptr, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        // The program started later must not keep the other's input open.
        for (const int fd : {in_, out_})
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        send(".timeout 60000\n" + sql + "\nSELECT 'held';\n");
        // Whatever the statements print comes first.
        for (std::string line = read_line(); !line.empty(); line = read_line()) {
            if (line == "held") {
                held_ = true;
                break;
            }
        }
        EXPECT_TRUE(held_) << "the other program holds the catalogue";
    }
    ~CatalogueHolder() { release(); }

    bool held() const { return held_; }

    // Ends the other program: what it held is let go, uncommitted work undone.
    void release() {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
            pid_ = 0;
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
    }

private:
    void send(const std::string &text) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(in_, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    std::string read_line() {
        std::string line;
        char c = 0;
        while (read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    GPid pid_ = 0;
    int in_ = -1, out_ = -1;
    bool held_ = false;
};

TEST(CatalogueFaultsTest, AnImportWaitsForACatalogueAnotherProgramHoldsAndLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(make_library(0));
    const std::string dir = orvtest::make_temp_dir("pictures");
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        importtest::make_dated_jpeg(dir + "/" + name, "2021:05:01 10:00:00", 64, 48, 0x102030u * (name[0] - 'a' + 1));

    // Another program writes: the library still reads, so the start goes on, and
    // the import's first write waits.
    CatalogueHolder holder(db_path(), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(holder.held());
    Program program({"--import", dir}, {}, true);
    ASSERT_TRUE(program.wait_for_output(IN_USE)) << program.all();
    ASSERT_TRUE(wait_for_windows("Orvantello", 2, program)) << "the library window and the notice\n" << program.all();
    const std::string output = program.all();
    EXPECT_LT(output.find("seconds to Gtk.main()"), output.find(IN_USE)) << "the import waited, not the start";
    // Past the wait that used to end the program.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ASSERT_TRUE(program.running()) << program.all();

    holder.release();
    EXPECT_EQ(program.wait(), 0) << program.all();
    EXPECT_NE(program.all().find("Command-line import finished: 3 imported, 0 failed"), std::string::npos)
        << program.all();
    EXPECT_EQ(program.all().find("database is locked"), std::string::npos) << program.all();
    EXPECT_EQ(query_on(db_path(), "SELECT COUNT(*) FROM PhotoTable WHERE filename LIKE '" + dir + "/%'"), "3");
}

TEST(CatalogueFaultsTest, AStartWaitsForACatalogueAnotherProgramHoldsUntilItIsFreeOrTheUserQuits) {
    ASSERT_NO_FATAL_FAILURE(make_library(3));
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "freed");
        // In exclusive locking mode, once it wrote, it keeps the file to itself.
        CatalogueHolder holder(db_path(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
        ASSERT_TRUE(holder.held());
        Program program({}, {}, true);
        ASSERT_TRUE(program.wait_for_output(IN_USE)) << program.all();
        ASSERT_TRUE(wait_for_windows("Orvantello", 1, program)) << "the notice\n" << program.all();
        EXPECT_EQ(program.all().find("Unable to open/create photo database"), std::string::npos) << program.all();
        EXPECT_EQ(program.all().find("seconds to Gtk.main()"), std::string::npos) << program.all();

        if (quit) {
            for (Window window : windows_titled("Orvantello", program.pid()))
                orvtest::run_command("xdotool key --window " + std::to_string(window) + " alt+q");
            EXPECT_EQ(program.wait(), 1) << program.all();
            holder.release();
        } else {
            holder.release();
            // The notice goes by itself, and the start goes on.
            ASSERT_TRUE(program.wait_for_output("seconds to Gtk.main()")) << program.all();
            ASSERT_TRUE(wait_for_windows("Orvantello", 1, program)) << program.all();
            for (Window window : windows_titled("Orvantello", program.pid()))
                close_window(window);
            EXPECT_EQ(program.wait(), 0) << program.all();
        }
        EXPECT_EQ(query_on(db_path(), "SELECT COUNT(*) FROM PhotoTable"), "3");
        EXPECT_FALSE(exists(db_path() + ".corrupt")) << "a busy catalogue is not a damaged one";
        EXPECT_FALSE(exists(db_path() + ".damaged"));
    }
}

} // namespace
