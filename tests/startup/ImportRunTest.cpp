// A new user's first run: `orvantello --import DIR` over generated JPEGs with Exif
// dates imports them in place with both thumbnail files and exits with 0; a second
// start without arguments opens the window over them and closes with 0, leaving
// the files byte for byte as they were and a ".bak" with the same rows.
#include <gtest/gtest.h>

#include <map>

#include "BackupTestSupport.h"
#include "ProgramSupport.h"
#include "import/ImportTestSupport.h"
#include "support/TestSupport.h"

using namespace programtest;
using backuptest::exists;
using backuptest::query_on;

namespace {

std::string data_dir() {
    return orvtest::TempHome::current()->path() + "/.orvantello";
}

TEST(ImportRunTest, TheImportOptionImportsInPlaceAndTheNextStartShowsTheLibrary) {
    const std::string dir = orvtest::make_temp_dir("pictures");
    const struct {
        const char *name;
        const char *date;
        guint32 rgb;
    } files[] = {{"red.jpg", "2021:05:01 10:00:00", 0xff0000},
                 {"green.jpg", "2021:05:03 10:00:00", 0x00ff00},
                 {"blue.jpg", "2021:05:02 10:00:00", 0x0000ff}};
    std::map<std::string, std::string> digests;
    for (const auto &file : files) {
        const std::string path = importtest::make_dated_jpeg(dir + "/" + file.name, file.date, 400, 300, file.rgb);
        digests[path] = orvtest::md5_of(orvtest::read_file(path));
    }

    Program import({"--import", dir});
    ASSERT_EQ(import.wait(), 0) << import.all();
    EXPECT_NE(import.all().find("Command-line import finished: 3 imported, 0 failed"), std::string::npos)
        << import.all();
    const std::string db = data_dir() + "/data/photo.db";
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable WHERE filename LIKE '" + dir + "/%'"), "3");
    for (const char *scale : {"thumbs360", "thumbs128"})
        EXPECT_EQ(orvtest::names_in(data_dir() + "/thumbs/" + scale).size(), 3u) << scale;

    Program browse({});
    ASSERT_TRUE(browse.wait_for_output("seconds to Gtk.main()")) << browse.all();
    ASSERT_TRUE(wait_for_windows("Orvantello", 1, browse)) << browse.all();
    for (Window window : windows_titled("Orvantello", browse.pid()))
        close_window(window);
    EXPECT_EQ(browse.wait(), 0) << browse.all();
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(query_on(db + ".bak", "SELECT COUNT(*) FROM PhotoTable"), "3");
    for (const auto &[path, digest] : digests)
        EXPECT_EQ(orvtest::md5_of(orvtest::read_file(path)), digest) << path;
}

} // namespace
