// Photos handed to an outside editor: the editable's name, the editor's command
// line, the watch that follows the editor's saves, reverting, a rewrite cut off
// half way, and deleting a photo with its files.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "Config.h"
#include "PhotoTestSupport.h"
#include "support/TestDng.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

using namespace phototest;

namespace {

// Records each call's arguments, one a line, then does what FAKE_EDITOR_ACTION
// says with its file (rewrite, recreate or delete), then writes "done".
constexpr const char FAKE_EDITOR[] = R"(#!/bin/sh
log="$FAKE_EDITOR_LOG"
echo call >> "$log"
for argument in "$@"; do printf '%s\n' "$argument" >> "$log"; done
case "$FAKE_EDITOR_ACTION" in
rewrite) cat "$FAKE_EDITOR_SOURCE" > "$1" ;;
recreate) rm -f "$1"; sleep 0.3; cat "$FAKE_EDITOR_SOURCE" > "$1" ;;
delete) rm -f "$1" ;;
esac
echo done >> "$log"
)";

// Fixture that puts a shell script in the place of the outside editor. A test chooses what the
// script does, opens a photo, waits until the log shows the call as finished, then checks the log,
// the files, the catalogue and the photo. The choice travels through environment variables, so it
// has to be made before the editor is started.
class EditorTest : public PhotoTest {
protected:
    void SetUp() override {
        PhotoTest::SetUp();
        bin_ = orvtest::make_temp_dir("bin");
        orvtest::write_file(bin_ + "/fake-editor", FAKE_EDITOR);
        // Without the execute bit the script could not be started by its bare name through PATH.
        ASSERT_EQ(g_chmod((bin_ + "/fake-editor").c_str(), 0755), 0);
        log_ = bin_ + "/calls";
        // The script's directory goes in front, so the bare name fake-editor is looked up there
        // first. The old PATH stays behind it because the script itself needs cat, rm and sleep.
        path_env_ = std::make_unique<orvtest::ScopedEnv>("PATH", (bin_ + ":" + g_getenv("PATH")).c_str());
        log_env_ = std::make_unique<orvtest::ScopedEnv>("FAKE_EDITOR_LOG", log_.c_str());
        // An empty action matches no branch of the script's case, so by default a call is only
        // logged and the file stays untouched.
        action("");
        Config::get_instance()->set_external_photo_app("fake-editor");
        LibraryPhoto::init();
    }
    void TearDown() override {
        // The global collection and the mimic manager are released before the base fixture is torn
        // down, the reverse of the order in SetUp.
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        PhotoTest::TearDown();
    }

    // What the editor does with its file at the next call; source is what it
    // writes there.
    void action(const std::string &what, const std::string &source = "") {
        // The old guards are destroyed before new ones are built. A plain assignment would
        // construct the new guard first and destroy the old one after it, so the old one's
        // clean-up would run last and could undo the new value.
        action_env_.reset();
        source_env_.reset();
        action_env_ = std::make_unique<orvtest::ScopedEnv>("FAKE_EDITOR_ACTION", what.c_str());
        source_env_ = std::make_unique<orvtest::ScopedEnv>("FAKE_EDITOR_SOURCE", source.c_str());
    }

    // Stores a row for the file, reads it back from the table and builds the photo from that.
    // Adding it to the global collection is what lets fetch_by_editable_file and the items-altered
    // signal cover it.
    std::shared_ptr<LibraryPhoto> library_photo(const std::string &file) {
        PhotoRow row = add_row(file);
        std::shared_ptr<LibraryPhoto> photo = LibraryPhoto::create(*PhotoTable::get_instance()->get_row(row.photo_id));
        library_photo_global->add(photo);
        return photo;
    }

    // A library photo over a camera RAW master (a DNG written by the test under
    // the given name), stored as the RAW sniffer reads it.
    std::shared_ptr<LibraryPhoto> raw_library_photo(const std::string &file) {
        // The content is a DNG whatever the extension says; the RAW test below passes names ending
        // in .CR2.
        dngtest::write_dng(file, {});
        PhotoRow row;
        row.master = raw_state_of(file);
        row.import_id = ImportID(1000);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does
        // not compile in a function that returns a photo.
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid()) << file;
        std::shared_ptr<LibraryPhoto> photo = LibraryPhoto::create(*PhotoTable::get_instance()->get_row(row.photo_id));
        library_photo_global->add(photo);
        return photo;
    }

    // The arguments of each finished call of the editor.
    std::vector<std::vector<std::string>> calls() const {
        // Parses the whole log anew each time. A "call" line starts an empty list and "done"
        // stores it, so a call still running is left out. The lines call, --raw, /x/a.CR2, done
        // give one entry {"--raw", "/x/a.CR2"}. Before the first call there is no log, the loop
        // reads nothing and the result is empty. Arguments must not hold a newline or be one of
        // the two marker words.
        std::vector<std::vector<std::string>> result;
        std::ifstream in(log_);
        std::string line;
        std::vector<std::string> current;
        while (std::getline(in, line)) {
            if (line == "call")
                current.clear();
            else if (line == "done")
                result.push_back(current);
            else
                current.push_back(line);
        }
        return result;
    }
    // The count is the total since SetUp, not the number of new calls, since the log is never
    // emptied. The script writes "done" after it has dealt with its file, so that work is over
    // once this returns true.
    bool wait_for_calls(size_t count) {
        return orvtest::pump_until([&] { return calls().size() >= count; });
    }

    std::string bin_;
    std::string log_;
    // These guards belong to the fixture object, so the variables stay set through the whole test
    // body and TearDown.
    std::unique_ptr<orvtest::ScopedEnv> path_env_, log_env_, action_env_, source_env_;
};

// A file shorter than count gives all of its bytes, so a comparison with a signature then fails
// instead of throwing.
std::string head(const std::string &path, size_t count) {
    return orvtest::read_file(path).substr(0, count);
}

} // namespace

TEST_F(EditorTest, ANewEditableIsNamedAfterTheMasterInAWritableFormat) {
    const std::string other = orvtest::make_temp_dir("other");
    const std::string taken = gif("IMG_0001.gif", 40, 30);
    // The first GIF is moved away so that the table below can create another IMG_0001.gif in the
    // test's own directory. Two masters then share a name in two directories.
    ASSERT_EQ(g_rename(taken.c_str(), (other + "/IMG_0001.gif").c_str()), 0);
    // This occupies the name the second master's editable would take, which is why that case
    // expects the _1 suffix. The content is compared again after the loop to show it was not
    // overwritten.
    orvtest::write_file(other + "/IMG_0001_modified.jpg", "someone else's");

    struct Case {
        std::string master;
        std::string editable;
        // The first bytes of the expected format, FF D8 for JPEG and 89 followed by "PNG" for PNG.
        // Its length also decides how much of the file is read.
        std::string signature;
    };
    // A GIF master gets a JPEG, a PNG stays a PNG, and a master named without an extension gets
    // .jpg.
    const Case cases[] = {
        {gif("IMG_0001.gif", 40, 30), path("IMG_0001_modified.jpg"), "\xff\xd8"},
        {other + "/IMG_0001.gif", other + "/IMG_0001_modified_1.jpg", "\xff\xd8"},
        {image("a.png", 40, 30, "png"), path("a_modified.png"), "\x89PNG"},
        {image("scan", 40, 30), path("scan_modified.jpg"), "\xff\xd8"},
    };
    size_t count = 0;
    for (const Case &c : cases) {
        auto photo = library_photo(c.master);
        photo->open_with_external_editor();
        ASSERT_TRUE(wait_for_calls(++count)) << c.master;
        EXPECT_EQ(calls().back(), std::vector<std::string>{c.editable});
        EXPECT_EQ(head(c.editable, c.signature.size()), c.signature) << c.editable;
        ASSERT_TRUE(photo->get_editable_file()) << c.master;
        EXPECT_EQ(photo->get_editable_file()->get_path(), c.editable);
        EXPECT_TRUE(photo->is_editable_baseline());
        EXPECT_EQ(library_photo_global->fetch_by_editable_file(photo->get_editable_file()), photo);
    }
    EXPECT_EQ(orvtest::read_file(other + "/IMG_0001_modified.jpg"), "someone else's");

    // An editable without edits since is opened as it is.
    auto photo = library_photo_global->fetch_by_editable_file(Gio::File::create_for_path(path("a_modified.png")));
    // The fake editor changes nothing here, so any difference in the bytes would come from the
    // program writing the editable again.
    const std::string before = orvtest::read_file(path("a_modified.png"));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(++count));
    EXPECT_EQ(orvtest::read_file(path("a_modified.png")), before);

    // After a crop it is written again, cropped, and the crop is in its pixels.
    photo->set_crop(Box(0, 0, 19, 14));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(++count));
    EXPECT_EQ(calls().back(), std::vector<std::string>{path("a_modified.png")});
    // Box corners are inclusive: columns 0 to 19 and rows 0 to 14 make 20 by 15 pixels.
    EXPECT_EQ(Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(path("a_modified.png"))), Dimensions(20, 15));
    // The crop must be gone from the stored edits once it is in the pixels, or it would be applied
    // a second time to the smaller picture.
    EXPECT_FALSE(photo->has_crop());
    EXPECT_EQ(photo->get_dimensions(), Dimensions(20, 15));
}

// RAW cannot be written: its editable is a JPEG, opened with the photo editor;
// the master itself goes to the RAW editor.
TEST_F(EditorTest, ARawMasterGetsAJpegEditable) {
    // The extra option tells the two editors apart in the log: a call of the photo editor shows
    // the path alone, one of the RAW editor shows --raw before it.
    Config::get_instance()->set_external_raw_app("fake-editor --raw");
    const std::string other = orvtest::make_temp_dir("other");
    orvtest::write_file(other + "/IMG_0001_modified.jpg", "someone else's");
    const std::pair<std::string, std::string> cases[] = {
        {path("IMG_0001.CR2"), path("IMG_0001_modified.jpg")},
        {other + "/IMG_0001.CR2", other + "/IMG_0001_modified_1.jpg"},
    };
    size_t count = 0;
    for (const auto &[master, editable] : cases) {
        auto photo = raw_library_photo(master);
        photo->open_with_external_editor();
        ASSERT_TRUE(wait_for_calls(++count)) << master;
        EXPECT_EQ(calls().back(), std::vector<std::string>{editable});
        EXPECT_EQ(head(editable, 2), "\xff\xd8") << editable;
        ASSERT_TRUE(photo->get_editable_file()) << master;
        EXPECT_EQ(photo->get_editable_file()->get_path(), editable);
        // The photo now reports the format of its editable, not that of the RAW master.
        EXPECT_EQ(photo->get_file_format(), PhotoFileFormat::JFIF);
        EXPECT_EQ(Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(editable)), Dimensions(64, 48));

        photo->open_master_with_external_editor();
        ASSERT_TRUE(wait_for_calls(++count)) << master;
        // The option and the path arrive as two arguments. The outer parentheses keep the macro
        // from splitting its arguments at the comma inside the braces.
        EXPECT_EQ(calls().back(), (std::vector<std::string>{"--raw", master}));
    }
    EXPECT_EQ(orvtest::read_file(other + "/IMG_0001_modified.jpg"), "someone else's");
}

TEST_F(EditorTest, APathWithBlanksAndQuotesIsOneArgument) {
    auto photo = library_photo(image("it's a \"quoted\" name.jpg", 40, 30));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    // A list with exactly one entry: a command line split at the blanks or ending at a quote would
    // log more entries or a different path.
    EXPECT_EQ(calls()[0], std::vector<std::string>{path("it's a \"quoted\" name_modified.jpg")});

    // The master itself, without an editable of its own.
    photo->open_master_with_external_editor();
    ASSERT_TRUE(wait_for_calls(2));
    EXPECT_EQ(calls()[1], std::vector<std::string>{path("it's a \"quoted\" name.jpg")});
}

TEST_F(EditorTest, OneSaveIsOneReimport) {
    auto photo = library_photo(image("a.jpg", 64, 48));
    const std::string saved = image("saved-by-editor.jpg", 200, 150);
    // The wait below takes the reimport as done when the photo's recorded size equals this one, so
    // the saved file has to differ in size from the editable first written.
    const int64_t saved_size = static_cast<int64_t>(orvtest::read_file(saved).size());
    std::vector<Words> words;
    library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            words.push_back(words_of(*alteration));
    });

    orvtest::LogCapture log;
    action("rewrite", saved);
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    ASSERT_TRUE(orvtest::pump_until([&] { return photo->get_editable_filesize() == saved_size; }));
    // A further reimport would follow within its delay.
    orvtest::pump_for(std::chrono::milliseconds(1300));
    // The script's redirection truncates the file and cat then fills it, so one save can reach the
    // watch as several changes. They have to end in a single reimport.
    EXPECT_EQ(log.count("Reimporting editable for " + photo->to_string(), G_LOG_LEVEL_DEBUG), 1u) << log.dump();
    EXPECT_EQ(photo->get_dimensions(), Dimensions(200, 150));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().count("image:editable"), 1u);
    EXPECT_TRUE(photo->is_editable_monitored());
}

TEST_F(EditorTest, ASaveByDeletingAndRecreatingDetachesNothing) {
    auto photo = library_photo(image("a.jpg", 64, 48));
    const std::string saved = image("saved-by-editor.jpg", 120, 90);
    orvtest::LogCapture log;
    // The script removes the file, sleeps 0.3 seconds and only then writes it again, so the watch
    // has time to see a file that is really missing.
    action("recreate", saved);
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    ASSERT_TRUE(orvtest::pump_until([&] { return log.contains("Not removing editable for"); })) << log.dump();
    // The capital R matters: the "Not removing" message awaited above has a small r and does not
    // match.
    EXPECT_FALSE(log.contains("Removing editable for")) << log.dump();
    EXPECT_EQ(log.count("Reimporting editable for", G_LOG_LEVEL_DEBUG), 1u) << log.dump();
    ASSERT_TRUE(photo->get_editable_file());
    EXPECT_EQ(photo->get_editable_file()->get_path(), path("a_modified.jpg"));
    EXPECT_EQ(photo->get_dimensions(), Dimensions(120, 90));
    // The value -1 stands for no editable, as the next test shows after a detach.
    EXPECT_NE(query("SELECT editable_id FROM PhotoTable"), "-1");
}

TEST_F(EditorTest, AnEditableThatStaysDeletedIsDetached) {
    auto photo = library_photo(image("a.jpg", 64, 48));
    orvtest::LogCapture log;
    action("delete");
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    // Detaching happens some time after the deletion, so the test waits for the photo's state and
    // not just for the editor to finish.
    ASSERT_TRUE(orvtest::pump_until([&] { return !photo->has_editable(); })) << log.dump();
    EXPECT_TRUE(log.contains("Removing editable for", G_LOG_LEVEL_DEBUG)) << log.dump();
    EXPECT_TRUE(log.contains("file no longer exists", G_LOG_LEVEL_DEBUG)) << log.dump();
    EXPECT_EQ(query("SELECT editable_id FROM PhotoTable"), "-1");
    // Both sides of the link go: the photo's reference is reset and the backing row it pointed to
    // is deleted.
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable"), "0");
    EXPECT_EQ(library_photo_global->fetch_by_editable_file(Gio::File::create_for_path(path("a_modified.jpg"))),
              nullptr);
    EXPECT_FALSE(photo->is_editable_monitored());
}

TEST_F(EditorTest, RevertingTrashesTheEditable) {
    auto photo = library_photo(image("a.jpg", 64, 48));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    photo->rotate(Rotation::CLOCKWISE);
    std::vector<Words> words;
    // Connected after the rotation, so the rotation's own announcement is not among the recorded
    // words.
    library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            words.push_back(words_of(*alteration));
    });

    photo->revert_to_master();
    EXPECT_FALSE(photo->has_editable());
    EXPECT_FALSE(photo->is_editable_monitored());
    EXPECT_EQ(photo->get_orientation(), Orientation::TOP_LEFT);
    EXPECT_FALSE(g_file_test(path("a_modified.jpg").c_str(), G_FILE_TEST_EXISTS));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back(), Words{"image:revert"});
    EXPECT_EQ(query("SELECT editable_id FROM PhotoTable"), "-1");
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable"), "0");
    // The trash is checked only where its directory is known. The exact set also shows that the
    // master was not trashed along with the editable.
    if (std::optional<std::string> trash = mediatest::desktop_trash_files()) {
        EXPECT_EQ(orvtest::names_in(*trash), std::set<std::string>{"a_modified.jpg"});
    }

    // Without an editable a revert still removes the edits and says so.
    words.clear();
    photo->revert_to_master();
    EXPECT_EQ(words, std::vector<Words>{Words{"image:revert"}});
}

TEST_F(EditorTest, ACutOffRewriteKeepsTheEditableWholeAndWatched) {
    auto photo = library_photo(pattern("a.jpg", 400, 300, "jpeg"));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    const std::string editable = path("a_modified.jpg");
    const std::string before = orvtest::read_file(editable);
    // The pending crop forces the editable to be written again; without an edit it would be opened
    // as it is and nothing could be cut off.
    photo->set_crop(Box(0, 0, 199, 149));
    // Taken right before the attempt, so a partly written file left behind would show up as an
    // extra name.
    const std::set<std::string> names = orvtest::names_in(path(""));

    // The rewrite has to need more than the limit, so that it fails with a Glib::Error. Status 0
    // is reached only through the catch block with the watch, crop and editable intact; 11 means
    // no error was thrown, 12 that the watch was lost, 13 that the crop or the editable was lost.
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(2048, [&] {
        try {
            photo->open_with_external_editor();
        } catch (const Glib::Error &err) {
            std::printf("%s\n", err.what().c_str());
            if (!photo->is_editable_monitored())
                return 12;
            if (!photo->has_crop() || !photo->has_editable())
                return 13;
            return 0;
        }
        return 11;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_EQ(orvtest::read_file(editable), before);
    EXPECT_EQ(orvtest::names_in(path("")), names);
    // Still the one call from before: after a failed rewrite the editor is not started on the old
    // content.
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(EditorTest, DeletingAPhotoTrashesBothFiles) {
    auto photo = library_photo(image("a.jpg", 64, 48));
    photo->open_with_external_editor();
    ASSERT_TRUE(wait_for_calls(1));
    // Makes sure there is a second file to delete; otherwise the empty directory checked below
    // would prove nothing about the editable.
    ASSERT_TRUE(g_file_test(path("a_modified.jpg").c_str(), G_FILE_TEST_EXISTS));

    MediaSourceList not_removed;
    library_photo_global->remove_from_app({photo}, true, nullptr, &not_removed);
    EXPECT_TRUE(not_removed.empty());
    EXPECT_EQ(orvtest::names_in(path("")), std::set<std::string>{});
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "0");
    if (std::optional<std::string> trash = mediatest::desktop_trash_files()) {
        EXPECT_EQ(orvtest::names_in(*trash), (std::set<std::string>{"a.jpg", "a_modified.jpg"}));
    }
}
