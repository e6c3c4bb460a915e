// Helpers of the metadata suites: exiftool as the independent writer and reader of
// tags, gexiv2 as the writer of values exiftool refuses, reading a file's metadata
// as the program does, a pinned time zone with daylight-saving time, and Berlin wall-clock times
// worked out by GLib's zone tables.
#pragma once

#include <giomm/file.h>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "photos/PhotoMetadata.h"
#include "support/TestSupport.h"

namespace metatest {

// One tag as exiftool reports it with -j -n -G1: its texts (one for a single
// value, every item for a list) and, for a number, the number.
struct ExifToolValue {
    std::vector<std::string> texts;
    bool is_number = false;
    double number = 0.0;

    const std::string &text() const { return texts.front(); }
};
using ExifToolTags = std::map<std::string, ExifToolValue>;

// Runs exiftool on the file with the given arguments (each passed as one word);
// true when it succeeded. The file is changed in place.
bool exiftool_write(const std::string &path, const std::vector<std::string> &args);
// Every tag of the file, keyed "Group1:Name" ("ExifIFD:DateTimeOriginal",
// "XMP-dc:Subject", "IPTC:Keywords").
ExifToolTags exiftool_read(const std::string &path);
// The value of one key, or none.
std::optional<ExifToolValue> find(const ExifToolTags &tags, const std::string &key);

// Writes tag values with gexiv2 itself, for values exiftool will not write as
// given: one value as the tag's text, more as the items of a list.
void gexiv2_write(const std::string &path, const std::vector<std::pair<std::string, std::vector<std::string>>> &tags);

Glib::RefPtr<Gio::File> file_of(const std::string &path);
// The file's metadata as the program reads it.
std::shared_ptr<PhotoMetadata> read(const std::string &path);

// The moment of a wall-clock time in Berlin.
time_t berlin(int year, int month, int day, int hour, int minute, int second);

// Pins TZ to Europe/Berlin for the test.
class BerlinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh folder of the running test.
    std::string dir();
    // A JPEG (or other gdk-pixbuf format) of the given size in the test folder.
    std::string image(const std::string &name, int width = 64, int height = 48, const std::string &format = "jpeg");

private:
    std::unique_ptr<orvtest::ScopedEnv> tz_;
    std::string dir_;
};

} // namespace metatest
