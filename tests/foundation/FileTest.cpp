/*
 * Runs the file helpers on real files and checks their results, their errors and what is left on
 * disk. Tests that create files do so in temporary folders of their own, so they don't see each
 * other's leftovers. Cases that depend on permissions or a file-size limit run in a child process,
 * whose callback returns zero for success or a number that tells which step went wrong; the parent
 * then checks the status and the files. The tests of large skips use a small GObject stream that
 * notes its requests in a shared vector, which has to be cleared before each case.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <giomm/error.h>
#include <giomm/memoryinputstream.h>
#include <glib/gstdio.h>
#include <glibmm/fileutils.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "util/File.h"

namespace {

Glib::RefPtr<Gio::File> at(const std::string &path) {
    return Gio::File::create_for_path(path);
}

// Makes the test's home and `dir` reachable for the unprivileged user.
void open_way_down(const std::string &dir) {
    // Mode 0711 lets other users pass through the home without listing it. Mode 0755 also lets
    // them list `dir` but not change it, and the failed deletions in
    // DeleteAllFilesGoesOnPastFailures depend on that.
    chmod(orvtest::TempHome::current()->path().c_str(), 0711);
    chmod(dir.c_str(), 0755);
}

} // namespace

TEST(File, ClaimFileIsExclusive) {
    std::string dir = orvtest::make_temp_dir("claim");
    EXPECT_TRUE(claim_file(at(dir + "/new.jpg")));
    EXPECT_EQ(orvtest::read_file(dir + "/new.jpg"), "");
    // A name that is already taken is an ordinary false, not an error. Other failures, such as the
    // missing folder below, are logged as a warning and also thrown.
    EXPECT_FALSE(claim_file(at(dir + "/new.jpg")));

    orvtest::LogCapture capture;
    try {
        claim_file(at(dir + "/missing/new.jpg"));
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const Gio::Error &err) {
        EXPECT_EQ(err.code(), Gio::Error::NOT_FOUND);
    }
    EXPECT_TRUE(capture.contains("file:", G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_TRUE(capture.contains(": claim_file " + dir + "/missing/new.jpg: ")) << capture.dump();
}

TEST(File, GenerateUniqueFileNames) {
    struct Case {
        std::vector<std::string> present;
        std::string basename;
        std::string expected;
        bool collision;
    };
    // The number goes before the last dot, so archive.tar.gz becomes archive.tar_1.gz. A leading
    // dot starts no extension, so .profile becomes .profile_1. The lowest free number is taken:
    // with a.jpg and a_2.jpg present the result is a_1.jpg.
    const Case cases[] = {
        {{}, "a.jpg", "a.jpg", false},
        {{"a.jpg"}, "a.jpg", "a_1.jpg", true},
        {{"a.jpg", "a_1.jpg"}, "a.jpg", "a_2.jpg", true},
        {{"a.jpg", "a_2.jpg"}, "a.jpg", "a_1.jpg", true},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar_1.gz", true},
        {{"archive.tar.gz", "archive.tar_1.gz"}, "archive.tar.gz", "archive.tar_2.gz", true},
        {{".profile"}, ".profile", ".profile_1", true},
        {{"README"}, "README", "README_1", true},
        {{"name."}, "name.", "name_1.", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string dir = orvtest::make_temp_dir("unique" + std::to_string(n++));
        for (const std::string &name : c.present)
            orvtest::write_file(dir + "/" + name, "taken");
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unset.
        bool collision = !c.collision;
        Glib::RefPtr<Gio::File> file = generate_unique_file(at(dir), c.basename, collision);
        ASSERT_TRUE(file) << c.basename;
        EXPECT_EQ(file->get_path(), dir + "/" + c.expected);
        EXPECT_EQ(collision, c.collision) << c.basename;
        // The name is claimed: an empty file, and the files that were there are untouched.
        EXPECT_EQ(orvtest::read_file(dir + "/" + c.expected), "");
        for (const std::string &name : c.present)
            EXPECT_EQ(orvtest::read_file(dir + "/" + name), "taken");
    }
}

TEST(File, GenerateUniqueFileRefusesAnythingButOneName) {
    std::string dir = orvtest::make_temp_dir("refuse");
    // The folder is nested so that a file created through "../escape.jpg" would land in `dir`,
    // where the test can see it.
    std::string inner = dir + "/inner";
    g_mkdir(inner.c_str(), 0700);
    orvtest::write_file(inner + "/x.jpg", "taken");
    // The last name needs its explicit length of 7. Without it the string would end at the zero
    // byte and be just "a", which is a valid name.
    const std::string refused[] = {"", ".", "..", "../escape.jpg", "sub/x.jpg", "/etc/x", std::string("a\0b.jpg", 7)};
    for (const std::string &name : refused) {
        bool collision = true;
        try {
            generate_unique_file(at(inner), name, collision);
            ADD_FAILURE() << "accepted " << name;
        } catch (const Gio::Error &err) {
            EXPECT_EQ(err.code(), Gio::Error::INVALID_FILENAME) << name;
        }
    }
    // Nothing was created inside or beside the folder.
    EXPECT_EQ(orvtest::names_in(inner), std::set<std::string>{"x.jpg"});
    EXPECT_EQ(orvtest::names_in(dir), std::set<std::string>{"inner"});
}

TEST(File, DisassembleFilename) {
    struct Case {
        const char *basename;
        const char *name;
        std::optional<std::string> ext;
    };
    // A missing extension and an empty one are different: README has none, while "name." has "".
    // The split is at the last dot unless that dot is the first character, so "..x" gives "." and
    // "x".
    const Case cases[] = {
        {"a.jpg", "a", "jpg"},
        {"archive.tar.gz", "archive.tar", "gz"},
        {".profile", ".profile", {}},
        {"README", "README", {}},
        {"name.", "name", ""},
        {"", "", {}},
        {"..x", ".", "x"},
    };
    for (const Case &c : cases) {
        // Both outputs start with old values to show that they are overwritten even when there is
        // no extension.
        std::string name = "stale";
        std::optional<std::string> ext = "stale";
        disassemble_filename(c.basename, name, ext);
        EXPECT_EQ(name, c.name) << c.basename;
        EXPECT_EQ(ext, c.ext) << c.basename;
    }
}

TEST(File, TotalSizeCountsRegularFilesOnly) {
    std::string dir = orvtest::make_temp_dir("size");
    orvtest::write_file(dir + "/ten", "0123456789");
    g_mkdir(std::string(dir + "/sub").c_str(), 0700);
    orvtest::write_file(dir + "/sub/five", "01234");
    ASSERT_EQ(symlink((dir + "/ten").c_str(), (dir + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/sub").c_str(), (dir + "/link-to-dir").c_str()), 0);

    // The sum is 10 bytes for `ten` and 5 for `sub/five`. Following the two links would count both
    // files again and give 30.
    EXPECT_EQ(query_total_file_size(at(dir)), 15);
    EXPECT_EQ(query_total_file_size(at(dir + "/ten")), 10);
    EXPECT_EQ(query_total_file_size(at(dir + "/link-to-dir")), 0);
    // A missing file counts as zero and throws nothing. Cancellation is the exception, as the loop
    // below shows for a folder, a file and a subfolder.
    EXPECT_EQ(query_total_file_size(at(dir + "/missing")), 0);

    Glib::RefPtr<Gio::Cancellable> cancelled = Gio::Cancellable::create();
    cancelled->cancel();
    for (const std::string &path : {dir, dir + "/ten", dir + "/sub"}) {
        try {
            query_total_file_size(at(path), cancelled);
            ADD_FAILURE() << "cancellation was not passed up for " << path;
        } catch (const Gio::Error &err) {
            EXPECT_EQ(err.code(), Gio::Error::CANCELLED);
        }
    }
}

TEST(File, TotalSizeTreatsUnreadableFoldersAsEmpty) {
    std::string dir = orvtest::make_temp_dir("size");
    open_way_down(dir);
    orvtest::write_file(dir + "/ten", "0123456789");
    chmod((dir + "/ten").c_str(), 0644);
    std::string locked = dir + "/locked";
    g_mkdir(locked.c_str(), 0700);
    orvtest::write_file(locked + "/five", "01234");

    // The owner could read the 0700 folder, so the query has to run as another user. Status 1
    // means that the locked folder itself did not count as zero, and 2 that it upset the sum of
    // its parent, which should still be 10.
    orvtest::ChildResult result = orvtest::run_as_nobody([&] {
        if (query_total_file_size(at(locked)) != 0)
            return 1;
        return query_total_file_size(at(dir)) == 10 ? 0 : 2;
    });
    EXPECT_EQ(result.status, 0) << result.output;
}

TEST(File, DeleteAllFilesKeepsExceptionsAndFolders) {
    std::string dir = orvtest::make_temp_dir("clear");
    std::string outside = orvtest::make_temp_dir("outside");
    for (const char *name : {"keep.xml", "a.txt", "b.jpg"})
        orvtest::write_file(dir + "/" + name, "x");
    g_mkdir(std::string(dir + "/sub").c_str(), 0700);
    orvtest::write_file(dir + "/sub/c.txt", "x");
    orvtest::write_file(outside + "/target", "x");
    ASSERT_EQ(symlink((outside + "/target").c_str(), (dir + "/link").c_str()), 0);

    std::unordered_set<std::string> exceptions{"keep.xml"};
    // Only a.txt and b.jpg go. The subfolder and its contents stay, and so does the link, whose
    // target outside the folder is also untouched.
    delete_all_files(at(dir), &exceptions);
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"keep.xml", "sub", "link"}));
    EXPECT_EQ(orvtest::names_in(dir + "/sub"), std::set<std::string>{"c.txt"});
    EXPECT_EQ(orvtest::names_in(outside), std::set<std::string>{"target"});

    // Without exceptions keep.xml is deleted too.
    delete_all_files(at(dir));
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"sub", "link"}));

    try {
        delete_all_files(at(dir + "/sub/c.txt"));
        ADD_FAILURE() << "a file was cleared as a folder";
    } catch (const Gio::Error &err) {
        EXPECT_EQ(err.code(), Gio::Error::NOT_DIRECTORY);
        EXPECT_EQ(err.what(), dir + "/sub/c.txt is not a directory");
    }
}

TEST(File, DeleteAllFilesGoesOnPastFailures) {
    std::string dir = orvtest::make_temp_dir("clear");
    open_way_down(dir);
    orvtest::write_file(dir + "/a.txt", "x");
    orvtest::write_file(dir + "/b.txt", "x");
    // The other user may list the folder but not remove entries from it, so both deletions fail. A
    // message for each file shows that the first failure did not stop the run, and status 0 shows
    // that no error was thrown.
    orvtest::ChildResult result = orvtest::run_as_nobody([&] {
        delete_all_files(at(dir));
        return 0;
    });
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Unable to delete file " + dir + "/a.txt: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Unable to delete file " + dir + "/b.txt: "), std::string::npos) << result.output;
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(File, SmallQueries) {
    std::string dir = orvtest::make_temp_dir("query");
    std::string empty = dir + "/empty";
    g_mkdir(empty.c_str(), 0700);
    orvtest::write_file(dir + "/file", "x");
    ASSERT_EQ(symlink(empty.c_str(), (dir + "/link").c_str()), 0);

    EXPECT_TRUE(query_is_directory(at(dir)));
    EXPECT_FALSE(query_is_directory(at(dir + "/file")));
    // A link to a folder is not followed and counts as no directory.
    EXPECT_FALSE(query_is_directory(at(dir + "/link")));
    EXPECT_FALSE(query_is_directory(at(dir + "/missing")));

    EXPECT_TRUE(query_is_directory_empty(at(empty)));
    EXPECT_FALSE(query_is_directory_empty(at(dir)));
    // Anything that is not a folder gives false here rather than an error.
    EXPECT_FALSE(query_is_directory_empty(at(dir + "/file")));
    EXPECT_FALSE(query_is_directory_empty(at(dir + "/link")));

    // The first entry is the access time, the second the modification time. The 123456789
    // nanoseconds are cut to 123456 microseconds; rounding would give 123457.
    struct timespec times[2] = {{1000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/file").c_str(), times, 0), 0);
    struct timeval modified = query_file_modified(at(dir + "/file"));
    EXPECT_EQ(modified.tv_sec, 1234567890);
    EXPECT_EQ(modified.tv_usec, 123456);
    EXPECT_THROW(query_file_modified(at(dir + "/missing")), Glib::Error);

    Glib::RefPtr<Gio::FileInfo> info = at(dir + "/file")->query_info(G_FILE_ATTRIBUTE_ID_FILE);
    std::optional<std::string> id = get_file_info_id(info);
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(id->empty());
    EXPECT_NE(id, get_file_info_id(at(empty)->query_info(G_FILE_ATTRIBUTE_ID_FILE)));
    // A new file info carries no attributes, so there is no id to return. Passing false to wrap
    // hands over the reference that g_file_info_new created.
    EXPECT_EQ(get_file_info_id(Glib::wrap(g_file_info_new(), false)), std::nullopt);

    EXPECT_TRUE(file_equal(at(dir + "/file"), at(dir + "/./file")));
    EXPECT_FALSE(file_equal(at(dir + "/file"), at(dir)));
    EXPECT_FALSE(file_equal(at(dir), Glib::RefPtr<Gio::File>()));
    // Two null files are not equal, although both hash to zero.
    EXPECT_FALSE(file_equal(Glib::RefPtr<Gio::File>(), Glib::RefPtr<Gio::File>()));
    // Equal files must have equal hashes, or a hash container would not find a file under another
    // spelling of its path.
    EXPECT_EQ(file_hash(at(dir + "/file")), file_hash(at(dir + "/./file")));
    EXPECT_EQ(file_hash(Glib::RefPtr<Gio::File>()), 0u);
}

TEST(File, HomeRelativePaths) {
    const std::string home = g_get_home_dir();
    const std::pair<std::string, std::string> cases[] = {
        {home + "/Pictures", "~/Pictures"},
        {home, "~"},
        // A plain text prefix: a sibling folder whose name continues the home's.
        {home + "a/x", "~a/x"},
        {"/elsewhere/x", "/elsewhere/x"},
    };
    // Each pair is checked in both directions, so shortening a path and expanding it again must
    // give back the same path. This holds even for "~a/x", because the tilde is replaced as plain
    // text.
    for (const auto &[path, pretty] : cases) {
        EXPECT_EQ(get_display_pathname(at(path)), pretty);
        EXPECT_EQ(strip_pretty_path(pretty), path);
    }
    EXPECT_EQ(strip_pretty_path(""), "");
    // Only a tilde at the start is expanded.
    EXPECT_EQ(strip_pretty_path("x~"), "x~");
}

namespace {

// An input stream that records the size of every skip request.
struct RecordingStream {
    // The parent must be the first member, because GObject casts between pointers to the two
    // structs.
    GInputStream parent_instance;
};
struct RecordingStreamClass {
    GInputStreamClass parent_class;
};
// Shared by all streams of this type, since the callbacks are plain functions.
std::vector<gsize> recorded_skips;

GType recording_stream_get_type();
// The macro defines recording_stream_get_type and expects class_init and init functions with the
// same prefix, so these names have to change together.
G_DEFINE_TYPE(RecordingStream, recording_stream, G_TYPE_INPUT_STREAM)

gssize recording_read(GInputStream *, void *, gsize, GCancellable *, GError **) {
    return 0;
}
// Reports the whole request as skipped, so the caller has nothing left to ask for again. The cast
// stays positive only up to the largest signed value, and a negative result would mean an error.
gssize recording_skip(GInputStream *, gsize count, GCancellable *, GError **) {
    recorded_skips.push_back(count);
    return static_cast<gssize>(count);
}
void recording_stream_class_init(RecordingStreamClass *klass) {
    klass->parent_class.read_fn = recording_read;
    // Overriding skip as well as read lets the test see the sizes requested, which the default
    // skip could turn into reads.
    klass->parent_class.skip = recording_skip;
}
void recording_stream_init(RecordingStream *) {}

} // namespace

TEST(File, SkipUint64SplitsLargeAmounts) {
    constexpr gsize MAX = static_cast<gsize>(std::numeric_limits<int64_t>::max());
    // A request can be at most MAX, the largest signed 64-bit number. The largest unsigned number
    // is 2 * MAX + 1 and so takes three requests: MAX, MAX and 1. An amount of zero makes none.
    const std::pair<uint64_t, std::vector<gsize>> cases[] = {
        {0, {}},
        {5, {5}},
        {MAX - 1, {MAX - 1}},
        {MAX, {MAX}},
        {uint64_t(MAX) + 7, {MAX, 7}},
        {std::numeric_limits<uint64_t>::max(), {MAX, MAX, 1}},
    };
    for (const auto &[amount, requests] : cases) {
        recorded_skips.clear();
        Glib::RefPtr<Gio::InputStream> stream =
            Glib::wrap(G_INPUT_STREAM(g_object_new(recording_stream_get_type(), nullptr)), false);
        skip_uint64(stream, amount);
        EXPECT_EQ(recorded_skips, requests) << amount;
    }
}

TEST(File, SkipUint64ReadsPastBytesAndPassesErrorsUp) {
    Glib::RefPtr<Gio::MemoryInputStream> stream = Gio::MemoryInputStream::create();
    stream->add_data(std::string("0123456789"));
    skip_uint64(stream, 4);
    char buffer[8] = {};
    // Bytes 0 to 3 were skipped, so reading goes on at "4".
    EXPECT_EQ(stream->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "456");

    stream->close();
    skip_uint64(stream, 0); // no request, so no error from the closed stream
    EXPECT_THROW(skip_uint64(stream, 1), Glib::Error);
}

// A replacement of a file with a second name goes into the file itself, so that
// both names show the new bytes; where the rewrite fails on the way (a file-size
// limit between the old and the new length), the file is as it was, under both
// names, and nothing is left beside it.
TEST(File, AReplacementKeepsTheTargetsHardLinks) {
    // The lengths lie on either side of the 200-byte limit set below: the new bytes don't fit
    // under it, but the old ones do.
    const std::string old_bytes(100, 'o');
    const std::string new_bytes(300, 'n');
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "written" : "past a file-size limit");
        const std::string dir = orvtest::make_temp_dir("linked");
        const std::string target = dir + "/photo.jpg";
        const std::string second = dir + "/second.jpg";
        orvtest::write_file(target, old_bytes);
        ASSERT_EQ(link(target.c_str(), second.c_str()), 0);
        // A lowered hard limit can't normally be raised again, so it is set in a child process and
        // leaves the other tests alone.
        const orvtest::ChildResult child = orvtest::run_with_file_size_limit(1000, [&] {
            ReplacementFile replacement(target);
            replacement.write(reinterpret_cast<const unsigned char *>(new_bytes.data()), new_bytes.size());
            // The limit drops only after the new bytes were handed to the replacement under the
            // limit of 1000, so the failure comes during the commit.
            if (!fits) {
                struct rlimit limit {};
                limit.rlim_cur = limit.rlim_max = 200;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 10;
            }
            try {
                replacement.commit_keeping_links(reinterpret_cast<const unsigned char *>(old_bytes.data()),
                                                 old_bytes.size());
            } catch (const Glib::FileError &err) {
                std::printf("%s\n", err.what().c_str());
                return fits ? 11 : 0;
            }
            // Status 10 means the limit could not be set, 11 that a commit failed though the bytes
            // fit, and 12 that one succeeded past the limit.
            return fits ? 0 : 12;
        });
        EXPECT_EQ(child.status, 0) << child.output;
        struct stat a = {}, b = {};
        ASSERT_EQ(stat(target.c_str(), &a), 0);
        ASSERT_EQ(stat(second.c_str(), &b), 0);
        // The same inode and a count of two links show that the file was rewritten in place.
        // Renaming a new file over the target would separate the names and leave the second with
        // the old bytes.
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(a.st_nlink, 2u);
        EXPECT_EQ(orvtest::read_file(second), fits ? new_bytes : old_bytes);
        EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"photo.jpg", "second.jpg"}));
    }
}
