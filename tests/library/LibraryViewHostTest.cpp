// The host a views plug-in works through, made directly for a small view of the
// test's own, inside the library window over a real catalogue: the persons it
// lists whether or not clustering works, the face and photo squares cut from
// thumbnails the test stored (checked pixel by pixel), the person changes with
// the face indexer's "changed" or only a warning, the duplicate groups, trashing
// and dating as single undoable commands, the undated photos' proposed times, and
// an opened photo's way back to the page it was opened over.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CommandManager.h"
#include "Config.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "ThumbnailCache.h"
#include "analysis/FaceClusterer.h"
#include "analysis/FaceIndexer.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"
#include "library/LibraryViewHost.h"

namespace {

using librarytest::LibraryTest;

// The smallest views pluggable: an id, nothing else.
class TestView : public VespViewsDescriptor {
public:
    std::string get_id() const override { return "org.example.test-view"; }
    std::string get_pluggable_name() const override { return "Test View"; }
};

class LibraryViewHostTest : public LibraryTest {
protected:
    static std::shared_ptr<LibraryViewHost> make_host() {
        return LibraryViewHost::create(std::make_shared<TestView>());
    }

    // The photo's faces, with the boxes given as fractions (x, y, width, height);
    // their ids in the same order.
    static std::vector<int64_t> add_faces(PhotoID photo, const std::vector<std::vector<double>> &boxes,
                                          const std::vector<double> &embedding = {1, 0, 0}) {
        FaceRows rows;
        for (const std::vector<double> &box : boxes) {
            auto row = FaceRow::create();
            row->x = box.at(0);
            row->y = box.at(1);
            row->width = box.at(2);
            row->height = box.at(3);
            row->embedding = embedding;
            rows.push_back(row);
        }
        return FaceTable::get_instance()->replace_for_photo(photo, rows);
    }

    // A face of its own photo id (no photo row needed), given to the person.
    int64_t face_of(int64_t person, const std::vector<double> &embedding = {1, 0, 0}) {
        const int64_t face = add_faces(PhotoID(next_face_photo_++), {{0.1, 0.1, 0.2, 0.2}}, embedding).at(0);
        if (person >= 0)
            FaceTable::get_instance()->assign_person(face, person, true);
        return face;
    }

    // An image whose pixel (x, y) is red x mod 256, green y mod 256 and blue 128 per
    // 256 columns, so that a cut-out tells where it was taken from.
    static Glib::RefPtr<Gdk::Pixbuf> coordinate_image(int width, int height) {
        Glib::RefPtr<Gdk::Pixbuf> image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        for (int y = 0; y < height; y++) {
            guint8 *row = image->get_pixels() + y * image->get_rowstride();
            for (int x = 0; x < width; x++) {
                row[3 * x] = static_cast<guint8>(x & 0xff);
                row[3 * x + 1] = static_cast<guint8>(y & 0xff);
                row[3 * x + 2] = static_cast<guint8>((x >> 8) * 128);
            }
        }
        return image;
    }

    // Whether the pixel of the image shows the coordinates (x, y) of a coordinate image.
    static testing::AssertionResult shows(const Glib::RefPtr<Gdk::Pixbuf> &image, int px, int py, int x, int y) {
        const guint8 *p = image->get_pixels() + py * image->get_rowstride() + px * image->get_n_channels();
        const int want[3] = {x & 0xff, y & 0xff, (x >> 8) * 128};
        for (int c = 0; c < 3; c++) {
            if (std::abs(p[c] - want[c]) > 3)
                return testing::AssertionFailure()
                       << "pixel (" << px << ", " << py << ") channel " << c << " is " << int(p[c]) << ", not "
                       << want[c] << " of (" << x << ", " << y << ")";
        }
        return testing::AssertionSuccess();
    }

    static int64_t exposure_of(const PhotoRow &row) {
        return std::stoll(query("SELECT exposure_time FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)));
    }

    int64_t next_face_photo_ = 5000;
};

struct PersonLine {
    std::optional<std::string> name;
    int32_t face_count;

    bool operator==(const PersonLine &) const = default;
};

std::ostream &operator<<(std::ostream &out, const PersonLine &line) {
    return out << line.name.value_or("(unnamed)") << " ×" << line.face_count;
}

} // namespace

TEST_F(LibraryViewHostTest, PeopleLeaveOutHiddenAndFacelessPersonsAndStillAnswerWhenClusteringFails) {
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        ASSERT_NE(host, nullptr);
        // The settings live in the views domain under the pluggable's id.
        host->set_config_int("columns", 4);
        EXPECT_EQ(Config::get_instance()->get_plugin_int("views", "org.example.test-view", "columns", 0), 4);

        struct Case {
            bool clustering_fails;
            // Listed at once, and after the clustering run has ended.
            std::vector<PersonLine> people;
            std::vector<PersonLine> people_after;
        };
        const std::vector<Case> cases{
            // The two new similar faces become an unnamed person, listed last.
            {false,
             {{"anna", 1}, {"Bert", 2}, {std::nullopt, 1}},
             {{"anna", 1}, {"Bert", 2}, {std::nullopt, 1}, {std::nullopt, 2}}},
            {true, {{"anna", 1}, {"Bert", 2}, {std::nullopt, 1}}, {{"anna", 1}, {"Bert", 2}, {std::nullopt, 1}}},
        };
        int changed = 0;
        sigc::connection counting = AnalysisFaceIndexer::get_instance()->signal_changed().connect([&] { ++changed; });
        for (const Case &c : cases) {
            SCOPED_TRACE(c.clustering_fails ? "clustering fails" : "clustering works");
            exec("DELETE FROM FaceTable; DELETE FROM PersonTable; DROP TRIGGER IF EXISTS refuse;");
            PersonTable *persons = PersonTable::get_instance();
            const int64_t bert = persons->create(std::string("Bert"), {1, 0, 0});
            const int64_t anna = persons->create(std::string("anna"), {1, 0, 0});
            const int64_t unnamed = persons->create(std::nullopt, {1, 0, 0});
            const int64_t hidden = persons->create(std::string("Carl"), {1, 0, 0});
            persons->create(std::string("Dora"), {1, 0, 0}); // no face
            const int64_t bert_face = face_of(bert);
            face_of(bert);
            face_of(anna);
            face_of(unnamed);
            face_of(hidden);
            persons->set_hidden(hidden, true);
            // Unassigned, alike, and far from every person's centroid.
            face_of(-1, {0, 0, 1});
            face_of(-1, {0, 0.05, 1});
            if (c.clustering_fails)
                exec("CREATE TRIGGER refuse BEFORE INSERT ON PersonTable BEGIN SELECT RAISE(ABORT, 'refused'); END;");

            orvtest::LogCapture log;
            auto lines_of = [](const std::vector<std::shared_ptr<VespViewsPersonSummary>> &people) {
                std::vector<PersonLine> lines;
                for (const auto &person : people)
                    lines.push_back({person->get_name(), person->get_face_count()});
                return lines;
            };
            // The persons as they stand, while the clustering runs in the background;
            // a second request starts no second run.
            changed = 0;
            EXPECT_EQ(lines_of(host->get_people()), c.people);
            EXPECT_TRUE(AnalysisFaceClusterer::is_background_recluster_running());
            EXPECT_EQ(lines_of(host->get_people()), c.people);
            ASSERT_TRUE(orvtest::pump_until([] { return !AnalysisFaceClusterer::is_background_recluster_running(); },
                                            std::chrono::seconds(60)));
            orvtest::pump_pending();
            // The views are told to ask again once a run has given faces to persons.
            EXPECT_EQ(changed, c.clustering_fails ? 0 : 1);
            EXPECT_EQ(log.contains("Unable to cluster faces: ", G_LOG_LEVEL_WARNING), c.clustering_fails) << log.dump();
            const std::vector<std::shared_ptr<VespViewsPersonSummary>> people = host->get_people();
            EXPECT_EQ(lines_of(people), c.people_after);
            ASSERT_TRUE(orvtest::pump_until([] { return !AnalysisFaceClusterer::is_background_recluster_running(); },
                                            std::chrono::seconds(60)));
            ASSERT_GE(people.size(), 2u);
            EXPECT_EQ(people[1]->get_id(), bert);
            EXPECT_EQ(people[1]->get_cover_face_id(), *FaceTable::get_instance()->get_cover_face_for_person(bert));
            const std::vector<int64_t> photos = host->get_person_photo_ids(bert);
            EXPECT_EQ(std::set<int64_t>(photos.begin(), photos.end()).size(), 2u);
            EXPECT_NE(std::find(photos.begin(), photos.end(), FaceTable::get_instance()->get(bert_face)->photo_id),
                      photos.end());
        }
    });
}

TEST_F(LibraryViewHostTest, FaceAndPhotoSquaresAreCutFromTheThumbnails) {
    const PhotoRow faces = stored(1300000000);
    const PhotoRow no_thumbnail = stored(1300000100);
    const PhotoRow trashed = stored(1300000200, EventID(), 4);
    struct Box {
        const char *what;
        double x, y, width, height;
        // The square expected on the 360 × 240 thumbnail; none when side is 0.
        int left, top, side;
    };
    const std::vector<Box> boxes{
        {"inside: widened about its centre", 0.25, 0.25, 0.125, 0.25, 83, 60, 60},
        {"at the top left: moved into the image", 0, 0, 0.125, 0.375, 0, 0, 90},
        {"at the right edge: cut down", 0.875, 0.5, 0.25, 0.25, 315, 105, 45},
        {"entirely right of the image", 1.0, 0.25, 0.25, 0.25, 0, 0, 0},
        {"entirely below the image", 0.25, 1.125, 0.25, 0.25, 0, 0, 0},
    };
    std::vector<std::vector<double>> fractions;
    for (const Box &box : boxes)
        fractions.push_back({box.x, box.y, box.width, box.height});
    const std::vector<int64_t> face_ids = add_faces(faces.photo_id, fractions);
    const int64_t unthumbnailed_face = add_faces(no_thumbnail.photo_id, {{0.25, 0.25, 0.25, 0.25}}).at(0);
    const int64_t trashed_face = add_faces(trashed.photo_id, {{0.25, 0.25, 0.25, 0.25}}).at(0);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        ThumbnailCache::replace(*photo_of(faces), 360, coordinate_image(360, 240));
        ThumbnailCache::replace(*photo_of(trashed), 128, coordinate_image(128, 64));
        ASSERT_TRUE(photo_of(trashed)->is_trashed());

        for (size_t i = 0; i < boxes.size(); i++) {
            const Box &box = boxes[i];
            SCOPED_TRACE(box.what);
            // Asked at the square's own side, the scaling keeps every pixel.
            Glib::RefPtr<Gdk::Pixbuf> square = host->get_face_thumbnail(face_ids[i], box.side > 0 ? box.side : 32);
            if (box.side == 0) {
                EXPECT_FALSE(square);
                continue;
            }
            ASSERT_TRUE(square);
            EXPECT_EQ(square->get_width(), box.side);
            EXPECT_EQ(square->get_height(), box.side);
            EXPECT_TRUE(shows(square, 0, 0, box.left, box.top));
            EXPECT_TRUE(shows(square, box.side - 1, box.side - 1, box.left + box.side - 1, box.top + box.side - 1));
            // Any other size scales the same square.
            Glib::RefPtr<Gdk::Pixbuf> small = host->get_face_thumbnail(face_ids[i], 16);
            ASSERT_TRUE(small);
            EXPECT_EQ(small->get_width(), 16);
            EXPECT_EQ(small->get_height(), 16);
        }
        // No thumbnail, a photo in the trash, a face that does not exist: none.
        EXPECT_FALSE(host->get_face_thumbnail(unthumbnailed_face, 32));
        EXPECT_FALSE(host->get_face_thumbnail(trashed_face, 32));
        EXPECT_FALSE(host->get_face_thumbnail(999999, 32));

        // The photo square is the middle of the thumbnail, trashed photos too.
        Glib::RefPtr<Gdk::Pixbuf> middle = host->get_photo_thumbnail(trashed.photo_id.id, 64);
        ASSERT_TRUE(middle);
        EXPECT_EQ(middle->get_width(), 64);
        EXPECT_EQ(middle->get_height(), 64);
        EXPECT_TRUE(shows(middle, 0, 0, 32, 0));
        EXPECT_TRUE(shows(middle, 63, 63, 95, 63));
        EXPECT_FALSE(host->get_photo_thumbnail(no_thumbnail.photo_id.id, 64));
        EXPECT_FALSE(host->get_photo_thumbnail(999999, 64));
    });
}

TEST_F(LibraryViewHostTest, PersonChangesAnnounceChangedAndAFailureOnlyItsWarning) {
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        int changed = 0;
        sigc::connection counting = AnalysisFaceIndexer::get_instance()->signal_changed().connect([&] { ++changed; });

        struct Case {
            const char *what;
            // Makes the change on the two persons (kept, other).
            std::function<void(int64_t, int64_t)> change;
            // A trigger that refuses it, or none.
            const char *refusal;
            const char *warning;
            // What the catalogue holds afterwards.
            std::function<void(int64_t, int64_t, int64_t)> check;
        };
        const auto name_of = [](int64_t id) {
            return query("SELECT IFNULL(name, '-') FROM PersonTable WHERE id=" + std::to_string(id));
        };
        const auto person_of_face = [](int64_t face) {
            return query("SELECT IFNULL(person_id, -1) FROM FaceTable WHERE id=" + std::to_string(face));
        };
        const std::vector<Case> cases{
            {"rename", [&](int64_t kept, int64_t) { host->rename_person(kept, "  Anna  "); }, nullptr, nullptr,
             [&](int64_t kept, int64_t, int64_t) { EXPECT_EQ(name_of(kept), "Anna"); }},
            {"rename refused", [&](int64_t kept, int64_t) { host->rename_person(kept, "Anna"); },
             "BEFORE UPDATE ON PersonTable",
             "Unable to rename person: ", [&](int64_t kept, int64_t, int64_t) { EXPECT_EQ(name_of(kept), "-"); }},
            {"merge", [&](int64_t kept, int64_t other) { host->merge_people(kept, other); }, nullptr, nullptr,
             [&](int64_t kept, int64_t other, int64_t other_face) {
                 EXPECT_EQ(person_of_face(other_face), std::to_string(kept));
                 EXPECT_EQ(name_of(kept), "Bert"); // the kept person had no name
                 EXPECT_EQ(name_of(other), "");
             }},
            {"merge with itself", [&](int64_t kept, int64_t) { host->merge_people(kept, kept); }, nullptr, nullptr,
             [&](int64_t kept, int64_t other, int64_t other_face) {
                 EXPECT_EQ(person_of_face(other_face), std::to_string(other));
                 EXPECT_EQ(name_of(kept), "-");
                 EXPECT_EQ(name_of(other), "Bert");
             }},
            {"merge refused", [&](int64_t kept, int64_t other) { host->merge_people(kept, other); },
             "BEFORE UPDATE OF person_id ON FaceTable", "Unable to merge people: ",
             [&](int64_t, int64_t other, int64_t other_face) {
                 EXPECT_EQ(person_of_face(other_face), std::to_string(other));
                 EXPECT_EQ(name_of(other), "Bert");
             }},
            {"delete", [&](int64_t, int64_t other) { host->delete_person(other); }, nullptr, nullptr,
             [&](int64_t, int64_t other, int64_t other_face) {
                 EXPECT_EQ(name_of(other), "");
                 // The face stays, without a person and kept out of clustering.
                 EXPECT_EQ(person_of_face(other_face), "-1");
                 EXPECT_EQ(query("SELECT ignored FROM FaceTable WHERE id=" + std::to_string(other_face)), "1");
             }},
            {"delete refused", [&](int64_t, int64_t other) { host->delete_person(other); },
             "BEFORE DELETE ON PersonTable",
             "Unable to forget person: ", [&](int64_t, int64_t other, int64_t) { EXPECT_EQ(name_of(other), "Bert"); }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            exec("DELETE FROM FaceTable; DELETE FROM PersonTable; DROP TRIGGER IF EXISTS refuse;");
            const int64_t kept = PersonTable::get_instance()->create(std::nullopt, {1, 0, 0});
            const int64_t other = PersonTable::get_instance()->create(std::string("Bert"), {1, 0, 0});
            face_of(kept);
            const int64_t other_face = face_of(other);
            if (c.refusal != nullptr)
                exec(std::string("CREATE TRIGGER refuse ") + c.refusal + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
            orvtest::LogCapture log;
            changed = 0;
            c.change(kept, other);
            EXPECT_EQ(changed, c.warning == nullptr ? 1 : 0);
            if (c.warning != nullptr)
                EXPECT_TRUE(log.contains(c.warning, G_LOG_LEVEL_WARNING)) << log.dump();
            else
                EXPECT_FALSE(log.contains("Unable to", G_LOG_LEVEL_WARNING)) << log.dump();
            exec("DROP TRIGGER IF EXISTS refuse;");
            c.check(kept, other, other_face);
        }
        counting.disconnect();
    });
}

TEST_F(LibraryViewHostTest, PreviewGroupsWinOverExactOnesAndTrashedPhotosAreLeftOut) {
    // Rows with the checksums given: file MD5 and preview checksum ("" for none).
    const auto add = [&](const char *md5, const char *preview, uint64_t flags = 0,
                         std::optional<std::string> title = std::nullopt) {
        PhotoRow row;
        row.master = state_of(like_);
        row.master.filepath = path(std::string("dup-") + std::to_string(++made_) + ".jpg");
        row.master.filesize = 1000 + made_;
        row.import_id = ImportID(1000);
        row.md5 = md5;
        if (*preview != '\0')
            row.thumbnail_md5 = std::string(preview);
        row.title = std::move(title);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        if (flags != 0)
            PhotoTable::get_instance()->replace_flags(row.photo_id, flags);
        return row;
    };
    // Same preview and same file: one preview group, no exact one.
    const PhotoRow a = add("M1", "P1", 0, std::string("Sunset"));
    const PhotoRow b = add("M1", "P1", 0, std::string(""));
    // Shares the file checksum alone with the two claimed above: no group.
    add("M1", "");
    // An exact pair, and a trashed third copy left out.
    const PhotoRow d = add("M2", "");
    const PhotoRow e = add("M2", "");
    add("M2", "", 4);
    // A second preview pair; its one member's file copy stays alone.
    const PhotoRow g = add("M3", "P2");
    const PhotoRow h = add("M4", "P2");
    add("M3", "");
    // A trashed photo sharing a preview with a lone one: no group.
    add("M5", "P3");
    add("M6", "P3", 4);
    // Different everything.
    add("M7", "P4");
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        const std::vector<std::shared_ptr<VespViewsDuplicateGroup>> groups = make_host()->get_duplicate_groups();
        std::vector<std::pair<std::string, std::string>> kinds;
        std::set<std::tuple<std::string, std::string, std::set<int64_t>>> found;
        for (const auto &group : groups) {
            ASSERT_NE(group, nullptr);
            kinds.emplace_back(group->get_kind(), group->get_hash());
            std::set<int64_t> ids;
            for (const auto &photo : group->get_photos())
                ids.insert(photo->get_id());
            found.emplace(group->get_kind(), group->get_hash(), ids);
        }
        const std::set<std::tuple<std::string, std::string, std::set<int64_t>>> expected{
            {"preview", "P1", {a.photo_id.id, b.photo_id.id}},
            {"preview", "P2", {g.photo_id.id, h.photo_id.id}},
            {"exact", "M2", {d.photo_id.id, e.photo_id.id}},
        };
        EXPECT_EQ(found, expected);
        // Every preview group comes before every exact one.
        ASSERT_EQ(kinds.size(), 3u);
        EXPECT_EQ(kinds.back().first, "exact");

        // A photo's record: its title (none when empty), path, size and time added.
        const auto &p1 =
            std::find_if(groups.begin(), groups.end(), [](const auto &group) { return group->get_hash() == "P1"; })
                ->get()
                ->get_photos();
        ASSERT_EQ(p1.size(), 2u);
        const auto &sunset = p1[0]->get_id() == a.photo_id.id ? p1[0] : p1[1];
        const auto &untitled = p1[0]->get_id() == a.photo_id.id ? p1[1] : p1[0];
        EXPECT_EQ(sunset->get_title(), std::optional<std::string>("Sunset"));
        EXPECT_EQ(untitled->get_title(), std::nullopt);
        EXPECT_EQ(sunset->get_path(), a.master.filepath);
        EXPECT_EQ(sunset->get_filesize(), a.master.filesize);
        EXPECT_EQ(sunset->get_time_created(), a.time_created);
    });
}

TEST_F(LibraryViewHostTest, TrashingIsOneUndoableCommandAndTrashedOrMissingIdsAddNothing) {
    const PhotoRow first = stored(1300000000);
    const PhotoRow second = stored(1300000100);
    const PhotoRow trashed = stored(1300000200, EventID(), 4);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
        ASSERT_FALSE(manager->can_undo());

        // Only trashed and missing ids: nothing happens.
        host->trash_photos({trashed.photo_id.id, 999999});
        host->trash_photos({});
        EXPECT_FALSE(manager->can_undo());
        EXPECT_EQ(library_photo_global->get_trashcan_count(), 1);

        // Named twice, with a trashed and a missing id beside: one command.
        host->trash_photos({first.photo_id.id, trashed.photo_id.id, 999999, second.photo_id.id, first.photo_id.id});
        orvtest::pump_pending();
        EXPECT_TRUE(photo_of(first)->is_trashed());
        EXPECT_TRUE(photo_of(second)->is_trashed());
        EXPECT_EQ(library_photo_global->get_trashcan_count(), 3);
        ASSERT_TRUE(manager->undo());
        orvtest::pump_pending();
        EXPECT_FALSE(manager->can_undo());
        EXPECT_FALSE(photo_of(first)->is_trashed());
        EXPECT_FALSE(photo_of(second)->is_trashed());
        EXPECT_TRUE(photo_of(trashed)->is_trashed());
    });
}

TEST_F(LibraryViewHostTest, DatesAreSetAsOneCommandOnlyForPairsOfPhotosInTheLibrary) {
    const PhotoRow first = stored(0);
    const PhotoRow second = stored(1300000100);
    const PhotoRow third = stored(0);
    const PhotoRow trashed = stored(0, EventID(), 4);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
        struct Case {
            const char *what;
            std::vector<int64_t> ids;
            std::vector<int64_t> times;
            // The exposure times of first, second, third and trashed afterwards;
            // changed ones come back with one undo.
            std::vector<int64_t> after;
        };
        const int64_t t1 = 1500000000;
        const int64_t t2 = 1500000100;
        const int64_t t3 = 1500000200;
        const std::vector<int64_t> before{0, 1300000100, 0, 0};
        const std::vector<Case> cases{
            {"three ids, two times", {first.photo_id.id, second.photo_id.id, third.photo_id.id}, {t1, t2}, before},
            {"no ids", {}, {}, before},
            {"only trashed and missing photos", {trashed.photo_id.id, 999999}, {t1, t2}, before},
            {"pairs by place, the trashed and missing ones dropped",
             {first.photo_id.id, trashed.photo_id.id, 999999, third.photo_id.id},
             {t1, t2, t2, t3},
             {t1, 1300000100, t3, 0}},
        };
        const std::vector<const PhotoRow *> rows{&first, &second, &third, &trashed};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            host->set_photo_dates(c.ids, c.times);
            orvtest::pump_pending();
            std::vector<int64_t> times;
            for (const PhotoRow *row : rows)
                times.push_back(exposure_of(*row));
            EXPECT_EQ(times, c.after);
            if (c.after == before) {
                EXPECT_FALSE(manager->can_undo());
                continue;
            }
            ASSERT_TRUE(manager->can_undo());
            EXPECT_EQ(manager->get_undo_description()->get_name(), "Set Photo Date");
            ASSERT_TRUE(manager->undo());
            orvtest::pump_pending();
            EXPECT_FALSE(manager->can_undo());
            times.clear();
            for (const PhotoRow *row : rows)
                times.push_back(exposure_of(*row));
            EXPECT_EQ(times, before);
        }
    });
}

TEST_F(LibraryViewHostTest, UndatedPhotosProposeTheirFilesTimeOrTheStoredOne) {
    const auto undated = [&](const std::string &file, int64_t stored_time, uint64_t flags = 0) {
        PhotoRow row;
        row.master = state_of(like_);
        row.master.filepath = file;
        row.master.timestamp = stored_time;
        row.import_id = ImportID(1000);
        row.md5 = "md5-" + file;
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        if (flags != 0)
            PhotoTable::get_instance()->replace_flags(row.photo_id, flags);
        return row;
    };
    // A file whose modification time differs from the one stored.
    const std::string present = image("present.jpg", 8, 8);
    struct utimbuf times = {1500000000, 1500000000};
    ASSERT_EQ(g_utime(present.c_str(), &times), 0);
    const PhotoRow on_disk = undated(present, 1400000000);
    // A file that was removed.
    const std::string removed = image("removed.jpg", 8, 8);
    const PhotoRow gone = undated(removed, 1400000100);
    ASSERT_EQ(g_unlink(removed.c_str()), 0);
    const PhotoRow trashed = undated(path("trashed.jpg"), 1400000200, 4);
    stored(1300000000); // dated
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &) {
        std::vector<std::pair<int64_t, int64_t>> found;
        for (const auto &photo : make_host()->get_undated_photos()) {
            ASSERT_NE(photo, nullptr);
            found.emplace_back(photo->get_id(), photo->get_file_timestamp());
            EXPECT_EQ(photo->get_title(), std::nullopt);
            EXPECT_FALSE(photo->get_path().empty());
        }
        std::sort(found.begin(), found.end());
        const std::vector<std::pair<int64_t, int64_t>> expected{{on_disk.photo_id.id, 1500000000},
                                                                {gone.photo_id.id, 1400000100}};
        EXPECT_EQ(found, expected);
        (void)trashed;
    });
}

TEST_F(LibraryViewHostTest, AnOpenedPhotoReturnsToThePageThatWasCurrent) {
    const PhotoRow row = stored(1300000000);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        std::shared_ptr<LibraryViewHost> host = make_host();
        // The view's page stands in for any page with an entry: here the trash's.
        auto entry = std::dynamic_pointer_cast<SidebarPageRepresentative>(window.get_trash_branch()->get_root());
        ASSERT_NE(entry, nullptr);
        Page *from = entry->get_page();
        window.switch_to_page(from);
        ASSERT_EQ(window.get_current_page(), from);

        host->open_photo(999999);
        EXPECT_EQ(window.get_current_page(), from);

        host->open_photo(row.photo_id.id);
        auto *photo_page = dynamic_cast<LibraryPhotoPage *>(window.get_current_page());
        ASSERT_NE(photo_page, nullptr);
        EXPECT_EQ(photo_page->get_photo(), photo_of(row));
        EXPECT_EQ(photo_page->get_controller_page(), window.get_library_page());
        photo_page->return_to_collection();
        EXPECT_EQ(window.get_current_page(), from);
    });
}
