// The exporter through its recorded callbacks: where each item goes, what is asked
// and listed, when the completion comes; items of one name, library originals,
// cancels and the modes of the written files.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "AppDirs.h"
#include "Orientation.h"
#include "export/ExportTestSupport.h"

using namespace exporttest;

namespace {

// Builds small photo libraries in the fixture's folder, exports them and compares the recorded run
// with what ends up on disk. The usual path is library() for the photos, then edits or files
// placed at the destination, an Exporter from create() or create_for_temp_file(), and run(), whose
// Recorded holds the questions, exported files, errors and completions. Edits and existing files
// have to be in place before the run, since they decide whether an item is rendered, asked about
// or renamed. The test about nested job ends calls export_files() itself, because it needs a
// monitor of its own. Folder prefixes keep the photos of different cases and passes apart.
TEST_F(ExportTest, TheQueuePassCases) {
    struct Case {
        const char *name;
        // Photos by name; the case may edit them or make files before the run.
        std::vector<std::string> photos;
        // Called once the library exists and before the exporter is created, so it can remove a
        // master or fill the output folder while nothing is running yet.
        std::function<void(ExportTest &, std::vector<std::shared_ptr<LibraryPhoto>> &, const std::string &out)> prepare;
        ExportFormatParameters params;
        // Chooses create_for_temp_file(), which takes neither an output folder nor replace_all;
        // both are ignored in such a row.
        bool to_temp;
        bool in_place;
        bool replace_all;
        // Handed to run() for the overwrite questions. Each row gives as many answers as it
        // expects questions.
        std::vector<ExporterOverwrite> answers;
        bool go_on;
        // Expected: questions asked, base names listed, failures with what remained.
        std::vector<std::string> questions;
        // Compared after sorting both sides, so a row does not depend on the order in which jobs
        // end.
        std::vector<std::string> listed;
        // One number per reported error, in the order of the reports: {0} means a single failure
        // with no item left after it.
        std::vector<int> remaining_at_errors;
        // True where the completion comes inside the start: nothing to export, every item handed
        // over in place, or a cancel at the first question. Rows that need a job complete later,
        // even if that job fails.
        bool before_return;
    };
    auto nothing = [](ExportTest &, std::vector<std::shared_ptr<LibraryPhoto>> &, const std::string &) {};
    // The returned lambda copies the names, because it is kept in the case table and runs long
    // after this parameter is gone. The text it writes is what the check on skipped files looks
    // for later.
    auto existing = [](std::vector<std::string> names) {
        return [names](ExportTest &, std::vector<std::shared_ptr<LibraryPhoto>> &, const std::string &out) {
            for (const std::string &name : names)
                orvtest::write_file(out + "/" + name, "earlier");
        };
    };
    const std::vector<Case> cases = {
        {"empty", {}, nothing, ExportFormatParameters::current(), false, false, false, {}, true, {}, {}, {}, true},
        {"in place needs no job",
         {"a/one.jpg", "a/two.jpg"},
         nothing,
         ExportFormatParameters::current(),
         true,
         true,
         false,
         {},
         true,
         {},
         {"one.jpg", "two.jpg"},
         {},
         true},
        {"an existing file is asked about; skipped",
         {"a/one.jpg", "a/two.jpg"},
         existing({"one.jpg"}),
         ExportFormatParameters::current(),
         false,
         false,
         false,
         {ExporterOverwrite::NO},
         true,
         {"one.jpg"},
         {"two.jpg"},
         {},
         false},
        {"replace all on: no question",
         {"a/one.jpg", "a/two.jpg"},
         existing({"one.jpg", "two.jpg"}),
         ExportFormatParameters::current(),
         false,
         false,
         true,
         {},
         true,
         {},
         {"one.jpg", "two.jpg"},
         {},
         false},
        {"REPLACE_ALL on the first question",
         {"a/one.jpg", "a/two.jpg", "a/three.jpg"},
         existing({"one.jpg", "two.jpg", "three.jpg"}),
         ExportFormatParameters::current(),
         false,
         false,
         false,
         {ExporterOverwrite::REPLACE_ALL},
         true,
         {"one.jpg"},
         {"one.jpg", "two.jpg", "three.jpg"},
         {},
         false},
        {"the last items skipped",
         {"a/one.jpg", "a/two.jpg", "a/three.jpg"},
         existing({"two.jpg", "three.jpg"}),
         ExportFormatParameters::current(),
         false,
         false,
         false,
         {ExporterOverwrite::NO, ExporterOverwrite::NO},
         true,
         {"two.jpg", "three.jpg"},
         {"one.jpg"},
         {},
         false},
        {"CANCEL at the question ends at once",
         {"a/one.jpg", "a/two.jpg"},
         existing({"one.jpg"}),
         ExportFormatParameters::current(),
         false,
         false,
         false,
         {ExporterOverwrite::CANCEL},
         true,
         {"one.jpg"},
         {},
         {},
         true},
        {"a failure on the last item",
         {"a/one.jpg"},
         [](ExportTest &, std::vector<std::shared_ptr<LibraryPhoto>> &photos, const std::string &) {
             // The photo stays in the library but its file is gone, so the failure shows up during
             // the export. With one photo, that failure is also the last item, hence 0 remaining.
             g_remove(photos[0]->get_master_filepath().c_str());
         },
         ExportFormatParameters::current(),
         false,
         false,
         false,
         {},
         true,
         {},
         {},
         {0},
         false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index, taken from its address within the vector, names the folder: out-0,
        // out-1 and so on. This needs c to be a reference; the address of a copy would give no
        // index. The same number prefixes the photos, so a/one.jpg of row 1 becomes 1/a/one.jpg
        // and does not collide with other rows.
        const std::string out = folder(std::string("out-") + std::to_string(&c - cases.data()));
        std::vector<std::string> names;
        for (const std::string &name : c.photos)
            names.push_back(std::to_string(&c - cases.data()) + "/" + name);
        std::vector<std::shared_ptr<LibraryPhoto>> photos = library(names);
        c.prepare(*this, photos, out);
        std::shared_ptr<Exporter> exporter =
            c.to_temp ? Exporter::create_for_temp_file(media_of(photos), Scaling::for_original(), c.params, c.in_place)
                      : Exporter::create(media_of(photos), Gio::File::create_for_path(out), Scaling::for_original(),
                                         c.params, c.in_place, c.replace_all);
        const Recorded recorded = run(exporter, c.answers, c.go_on);
        EXPECT_EQ(recorded.completions, 1);
        EXPECT_EQ(recorded.completed_before_return, c.before_return);
        EXPECT_EQ(recorded.questions, c.questions);
        std::vector<std::string> listed;
        for (const std::string &file : recorded.exported) {
            listed.push_back(Glib::path_get_basename(file));
            // An in-place item is listed under its master's path, such as 1/a/one.jpg, which
            // contains /a/. Otherwise the file must lie directly in the output folder.
            if (c.in_place)
                EXPECT_NE(file.find("/a/"), std::string::npos) << "its own file: " << file;
            else
                EXPECT_EQ(Glib::path_get_dirname(file), out);
        }
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected = c.listed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        std::vector<int> remaining;
        for (const auto &[failed, left] : recorded.errors)
            remaining.push_back(left);
        EXPECT_EQ(remaining, c.remaining_at_errors);
        // Skipped files keep what they held.
        for (const std::string &question : c.questions) {
            // A name that was asked about but is not expected in the list was answered with NO or
            // CANCEL, so its old content must survive. After REPLACE_ALL, one.jpg is both asked
            // about and listed, and is passed over here.
            if (std::find(expected.begin(), expected.end(), question) == expected.end()) {
                EXPECT_EQ(orvtest::read_file(out + "/" + question), "earlier");
            }
        }
    }
    // In place wrote nothing into the temporary folder.
    EXPECT_TRUE(orvtest::names_in(AppDirs::get_temp_dir()->get_path()).empty());
}

// The rotation and the best fit to 8 would each change the bytes if they were applied. Equality of
// the whole content therefore shows that the unmodified format bypasses both.
TEST_F(ExportTest, AnUnmodifiedExportIsTheMasterWhateverTheScaling) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/IMG_0001.JPG"});
    photos[0]->rotate(Rotation::CLOCKWISE);
    const std::string out = folder("out");
    const Recorded recorded =
        run(Exporter::create(media_of(photos), Gio::File::create_for_path(out), Scaling::for_best_fit(8, false),
                             ExportFormatParameters::unmodified(), false, false));
    ASSERT_EQ(recorded.exported.size(), 1u);
    EXPECT_EQ(orvtest::read_file(recorded.exported[0]), orvtest::read_file(path("in/IMG_0001.JPG")));
}

TEST_F(ExportTest, AStopFromTheMonitorRunsNoQueuedJobAndCompletesOnce) {
    // The first photo is handed over in place; the monitor stops there, before the
    // turned ones (which need a rendering) are queued.
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"a/plain.jpg", "a/turned1.jpg", "a/turned2.jpg"});
    photos[1]->rotate(Rotation::CLOCKWISE);
    photos[2]->rotate(Rotation::CLOCKWISE);
    std::shared_ptr<Exporter> exporter = Exporter::create_for_temp_file(media_of(photos), Scaling::for_original(),
                                                                        ExportFormatParameters::current(), true);
    // The last argument makes the monitor stop at its first call. No job has been queued by then,
    // so the completion is expected before the start returns.
    const Recorded recorded = run(exporter, {}, true, 1);
    EXPECT_EQ(recorded.completions, 1);
    EXPECT_TRUE(recorded.completed_before_return);
    EXPECT_EQ(recorded.exported, std::vector<std::string>{path("a/plain.jpg")});
    // The monitor's refusal has to reach the exporter's own cancellable, where other holders of
    // the token can see it.
    EXPECT_TRUE(exporter->get_cancellable()->is_cancelled());
    EXPECT_TRUE(orvtest::names_in(AppDirs::get_temp_dir()->get_path()).empty());

    // A stop at a job's end lists nothing more and completes once.
    std::vector<std::shared_ptr<LibraryPhoto>> more = library({"b/one.jpg", "b/two.jpg", "b/three.jpg"});
    // Scaling to 16 makes each photo need a job, unlike the plain photo above. The stop therefore
    // falls at a job's end, and even the item whose end called the monitor stays off the list.
    const Recorded stopped =
        run(Exporter::create(media_of(more), Gio::File::create_for_path(folder("out")),
                             Scaling::for_best_fit(16, false), ExportFormatParameters::current(), false, false),
            {}, true, 1);
    EXPECT_EQ(stopped.completions, 1);
    EXPECT_TRUE(stopped.exported.empty());
}

// Covers re-entry: a monitor that runs the main loop lets further job ends arrive while the first
// is still being handled. Completing as soon as the third end arrives would be too early, since
// the outermost one has yet to list its file.
TEST_F(ExportTest, JobEndsThatArriveInsideTheMonitorAreAllListed) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/a.jpg", "in/b.jpg", "in/c.jpg"});
    const std::string out = folder("out");
    std::shared_ptr<Exporter> exporter =
        Exporter::create(media_of(photos), Gio::File::create_for_path(out), Scaling::for_best_fit(16, false),
                         ExportFormatParameters::current(), false, false);
    int completions = 0;
    size_t listed_at_completion = 0;
    int monitor_calls = 0;
    exporter->export_files(
        [&](Exporter &done) {
            completions++;
            // The size is taken inside the callback; read afterwards, a list filled late would
            // hide a completion that came too soon.
            listed_at_completion = done.get_exported_files().size();
        },
        nullptr, nullptr, {},
        [&](uint64_t, uint64_t) {
            // The first end's monitor runs the main loop (as the progress window
            // does) until the other two ends have come inside it.
            if (++monitor_calls == 1) {
                // The counter is raised before the test, so the nested calls see 2 and 3 and
                // return at once. Only the first call waits, and it resumes when the count reaches
                // 3.
                EXPECT_TRUE(orvtest::pump_until([&] { return monitor_calls == 3; }));
            }
            return true;
        });
    EXPECT_TRUE(orvtest::pump_until([&] { return completions > 0; }));
    // Leaves time for a second, unwanted completion to arrive before the count is checked.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(listed_at_completion, 3u) << "the completion came before the first end had listed its file";
    EXPECT_EQ(orvtest::names_in(out), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// The clash is between two items of the same run, not with an earlier file, so it must be settled
// by a new name without a question. With replace all on, the second photo could otherwise
// overwrite the first.
TEST_F(ExportTest, TwoItemsOfOneNameNeverShareAFile) {
    for (bool replace_all : {false, true}) {
        SCOPED_TRACE(replace_all ? "slideshow (replace all)" : "folder");
        const std::string tag = replace_all ? "r" : "f";
        std::vector<std::shared_ptr<LibraryPhoto>> photos =
            library({tag + "/one/IMG_0001.JPG", tag + "/two/IMG_0001.JPG"}, {0xff0000, 0x0000ff});
        const std::string out = folder("out-" + tag);
        const Recorded recorded =
            run(Exporter::create(media_of(photos), Gio::File::create_for_path(out), Scaling::for_original(),
                                 ExportFormatParameters::current(), false, replace_all));
        EXPECT_TRUE(recorded.questions.empty());
        ASSERT_EQ(recorded.exported.size(), 2u);
        EXPECT_EQ(orvtest::names_in(out), (std::set<std::string>{"IMG_0001.JPG", "IMG_0001_1.JPG"}));
        EXPECT_NE(recorded.exported[0], recorded.exported[1]);
        // Each file holds its own photo.
        EXPECT_EQ(colour_of(out + "/IMG_0001.JPG"), colour_of(path(tag + "/one/IMG_0001.JPG")));
        // The second photo in the list gets the suffix. Comparing colours, red against blue, would
        // reveal swapped contents that the file names alone would not show.
        EXPECT_EQ(colour_of(out + "/IMG_0001_1.JPG"), colour_of(path(tag + "/two/IMG_0001.JPG")));
    }
}

TEST_F(ExportTest, AnExportNeverReplacesALibraryOriginal) {
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"lib/IMG_0001.JPG", "lib/IMG_0002.JPG"});
    // Turned, so that an export written over the master would change its bytes and fail the
    // comparison below.
    photos[0]->rotate(Rotation::CLOCKWISE);
    const std::string master = orvtest::read_file(path("lib/IMG_0001.JPG"));
    // Through a second name of the folder: the identity counts, not the path.
    ASSERT_EQ(symlink(path("lib").c_str(), path("alias").c_str()), 0);

    // The order of the passes matters, as both write into the same folder: the first leaves
    // IMG_0001_1.JPG behind, so the second has to move on to IMG_0001_2.JPG. The YES answer is
    // there in case a question is asked after all; it would permit the replacement, and the master
    // check would catch it.
    for (bool replace_all : {true, false}) {
        SCOPED_TRACE(replace_all ? "Replace All" : "Replace");
        const Recorded recorded =
            run(Exporter::create(media_of({photos[0]}), Gio::File::create_for_path(path("alias")),
                                 Scaling::for_original(), ExportFormatParameters::current(), false, replace_all),
                {ExporterOverwrite::YES});
        EXPECT_TRUE(recorded.questions.empty());
        EXPECT_EQ(orvtest::read_file(path("lib/IMG_0001.JPG")), master);
        ASSERT_EQ(recorded.exported.size(), 1u);
        EXPECT_EQ(Glib::path_get_basename(recorded.exported[0]), replace_all ? "IMG_0001_1.JPG" : "IMG_0001_2.JPG");
    }
    // Its own folder gives the next free name too, without a question; a file of
    // that name that is no original is still asked about.
    const Recorded own =
        run(Exporter::create(media_of({photos[1]}), Gio::File::create_for_path(path("lib")), Scaling::for_original(),
                             ExportFormatParameters::current(), false, false));
    EXPECT_TRUE(own.questions.empty());
    EXPECT_EQ(Glib::path_get_basename(own.exported.at(0)), "IMG_0002_1.JPG");
    orvtest::write_file(folder("elsewhere") + "/IMG_0002.JPG", "not in the library");
    const Recorded other =
        run(Exporter::create(media_of({photos[1]}), Gio::File::create_for_path(path("elsewhere")),
                             Scaling::for_original(), ExportFormatParameters::current(), false, false),
            {ExporterOverwrite::YES});
    // The name matches an original but the file is not one, so the ordinary question applies and
    // YES keeps the plain name.
    EXPECT_EQ(other.questions, std::vector<std::string>{"IMG_0002.JPG"});
    EXPECT_EQ(other.exported, std::vector<std::string>{path("elsewhere/IMG_0002.JPG")});
}

TEST_F(ExportTest, WrittenFilesTakeThePlainModes) {
    // The umask is the process's own.
    ORVTEST_RUN_ALONE();
    std::vector<std::shared_ptr<LibraryPhoto>> photos = library({"in/turned.jpg", "in/kept.jpg"});
    photos[0]->rotate(Rotation::CLOCKWISE);
    chmod(path("in/kept.jpg").c_str(), 0640);
    // Octal masks, shown in decimal by the trace and the folder names: 022 gives out-18 and 027
    // gives out-23.
    for (mode_t mask : {022, 027}) {
        SCOPED_TRACE(mask);
        {
            umask(mask);
            const std::string out = folder("out-" + std::to_string(mask));
            // A new rendering: a plain creation's mode.
            Recorded rendered = run(Exporter::create(media_of({photos[0]}), Gio::File::create_for_path(out),
                                                     Scaling::for_best_fit(16, false),
                                                     ExportFormatParameters::current(), false, false));
            ASSERT_EQ(rendered.exported.size(), 1u);
            // With mask 022 this is 0644, with 027 it is 0640.
            EXPECT_EQ(mode_of(rendered.exported[0]), 0666 & ~mask);
            // A replaced file keeps its mode.
            chmod(rendered.exported[0].c_str(), 0604);
            rendered =
                run(Exporter::create(media_of({photos[0]}), Gio::File::create_for_path(out),
                                     Scaling::for_best_fit(16, false), ExportFormatParameters::current(), false, true));
            ASSERT_EQ(rendered.exported.size(), 1u);
            EXPECT_EQ(mode_of(rendered.exported[0]), 0604u);
            // An unmodified copy has the master's.
            const Recorded copied =
                run(Exporter::create(media_of({photos[1]}), Gio::File::create_for_path(out), Scaling::for_original(),
                                     ExportFormatParameters::unmodified(), false, false));
            ASSERT_EQ(copied.exported.size(), 1u);
            // Mask 022 is the telling pass: a plain creation would give 0644 there, while under
            // 027 it would be 0640 as well.
            EXPECT_EQ(mode_of(copied.exported[0]), 0640u);
        }
    }
}

} // namespace
