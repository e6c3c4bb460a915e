// The orvantello program as a child process over a damaged catalogue: a data page
// of the photo table overwritten (the file's header intact) is set aside at the
// first start, which goes on with the backup or an empty library and tells why.
// Exit statuses are checked exactly (86 is a sanitizer finding).
#include <gtest/gtest.h>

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

std::string data_dir() {
    return orvtest::TempHome::current()->path() + "/.orvantello";
}
std::string db_path() {
    return data_dir() + "/data/photo.db";
}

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

} // namespace
