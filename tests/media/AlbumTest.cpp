// Albums over real catalogues: members across a restart (trashed, offline, not
// loaded, deleted), emptying the trash, covers, names and restoring.
#include <gtest/gtest.h>

#include <set>

#include "ContainerTestSupport.h"
#include "photos/PhotoFileFormat.h"

using namespace containertest;

namespace {

// Sets what album objects report against the rows of AlbumPhotoTable, which memberships() reads
// with its own SQL so that an album's state in memory cannot hide a wrong row. The tests store
// photo rows first and call start() afterwards, because start() builds the collections from the
// catalogue. From then on albums are made and found through album_global, and photos through
// photo_of(), which also looks in the trash and the offline bin. The restart test drops the
// collections with stop() and loads them again in a child process, so the catalogue is what links
// the two runs.
class AlbumTest : public ContainerTest {
protected:
    static std::set<std::string> memberships(AlbumID album_id) {
        std::set<std::string> ids;
        sqlite3_stmt *stmt = nullptr;
        const std::string sql = "SELECT source_id FROM AlbumPhotoTable WHERE album_id=" + std::to_string(album_id.id);
        EXPECT_EQ(sqlite3_prepare_v2(DatabaseTable::db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        // The text pointer is valid only until the next step or finalize, so each id is copied at
        // once. The set drops the row order, and a source stored twice would count once.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.insert(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return ids;
    }
};

TEST_F(AlbumTest, MembersSurviveARestartUnlessTheirRowIsGone) {
    PhotoRow live = stored(1457172000);
    PhotoRow trashed = stored(1457175600, EventID(), Photo::FLAG_TRASHED);
    PhotoRow offline = stored(1457179200, EventID(), Photo::FLAG_OFFLINE);
    PhotoRow raw = stored(1457182800, EventID(), 0, PhotoFileFormat::RAW);
    PhotoRow doomed = stored(1457186400);
    const std::string deleted = source_id(doomed);
    start();
    std::shared_ptr<Album> album =
        album_global->create_album("Holiday", std::vector<std::string>{source_id(live), source_id(trashed),
                                                                       source_id(offline), source_id(raw), deleted});
    ASSERT_NE(album, nullptr);
    const AlbumID id = album->get_album_id();
    EXPECT_EQ(memberships(id).size(), 5u);
    // The collections go before the row does, so no library still holds the doomed photo when it
    // is deleted.
    stop();
    // The photo's row goes between the runs.
    exec("DELETE FROM PhotoTable WHERE id=" + std::to_string(doomed.photo_id.id));

    // The next run, in a process of its own over the same catalogue.
    const orvtest::ChildResult restart = orvtest::run_in_child([&] {
        // Each failed check returns its own number, and restart.status then tells the parent which
        // one it was.
        start();
        std::shared_ptr<Album> loaded = album_global->fetch(id);
        if (!loaded)
            return 10;
        // Four memberships are left but only three count as sources: the RAW row is kept as an id
        // without a photo object, as the id list below shows.
        if (loaded->get_sources_count() != 3)
            return 11;
        for (const PhotoRow &row : {live, trashed, offline})
            if (!loaded->contains(photo_of(row)))
                return 12;
        const std::vector<std::string> ids = loaded->get_source_ids();
        const std::set<std::string> kept(ids.begin(), ids.end());
        if (kept != std::set<std::string>{source_id(live), source_id(trashed), source_id(offline), source_id(raw)})
            return 13;
        return 0;
    });
    EXPECT_EQ(restart.status, 0) << restart.output;
    // Only the deleted photo's membership went.
    EXPECT_EQ(memberships(id),
              (std::set<std::string>{source_id(live), source_id(trashed), source_id(offline), source_id(raw)}));

    // Emptying the trash removes the destroyed member and its row; the trashed
    // member waits in the album until then.
    start();
    album = album_global->fetch(id);
    photo_of(live)->trash();
    EXPECT_TRUE(album->contains(photo_of(live)));
    int changed = 0;
    album->signal_contents_changed().connect([&] { ++changed; });
    library_photo_global->remove_from_app(library_photo_global->get_trashcan_contents(), false);
    // Both live and trashed were in the trash, so the three sources drop to the offline one, while
    // the table keeps two rows, offline and raw.
    EXPECT_EQ(album->get_sources_count(), 1);
    EXPECT_GE(changed, 1);
    EXPECT_EQ(memberships(id), (std::set<std::string>{source_id(offline), source_id(raw)}));
}

TEST_F(AlbumTest, CoversAreTheNewestMembersFirstInVisitOrder) {
    PhotoRow ten = stored(36000);
    PhotoRow twelve = stored(43200);
    PhotoRow eleven = stored(39600);
    PhotoRow twelve_again = stored(43200);
    start();
    std::shared_ptr<Album> album = album_global->create_album("Covers", std::nullopt);
    album->attach_many({photo_of(ten), photo_of(twelve), photo_of(eleven), photo_of(twelve_again)});
    // Two photos share the time 43200, so their order is taken from the album instead of being
    // assumed.
    const MediaSourceList visit = album->get_sources();

    // The expected order by the rule, from the album's own visiting order.
    MediaSourceList expected;
    for (const auto &media : visit)
        if (get_effective_exposure_time(media) == 43200)
            expected.push_back(media);
    // The two at 43200 come first, then 39600; the photo at 36000 falls outside a request for
    // three.
    expected.push_back(photo_of(eleven));
    EXPECT_EQ(album->get_cover_sources(3), expected);
    EXPECT_EQ(album->get_cover_source(), expected.front());
    EXPECT_TRUE(album->get_cover_sources(0).empty());
    // Asking for more covers than there are members gives the four that exist.
    EXPECT_EQ(album->get_cover_sources(10).size(), 4u);
}

TEST_F(AlbumTest, NamesAndRestoring) {
    PhotoRow row = stored(36000);
    start();
    std::vector<std::string> renamed;
    album_global->signal_album_renamed().connect([&](const std::shared_ptr<Album> &album, const std::string &old_name) {
        // The new name is read inside the handler, so it must already be set when the signal goes
        // out.
        renamed.push_back(old_name + "->" + album->get_name());
    });
    std::shared_ptr<Album> first = album_global->create_album("  First ", std::nullopt);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_name(), "First");
    std::shared_ptr<Album> second = album_global->create_album("Second", std::vector<std::string>{source_id(row)});
    // A name in use and a name that is blank after trimming are both refused with a null album.
    EXPECT_EQ(album_global->create_album("First", std::nullopt), nullptr);
    EXPECT_EQ(album_global->create_album("   ", std::nullopt), nullptr);

    // Renaming to the current name succeeds but announces nothing; a taken or blank name fails,
    // and the name stays.
    EXPECT_TRUE(first->rename("First"));
    EXPECT_FALSE(first->rename("Second"));
    EXPECT_FALSE(first->rename(" "));
    EXPECT_TRUE(renamed.empty());
    EXPECT_TRUE(first->rename("Renamed"));
    EXPECT_EQ(renamed, std::vector<std::string>{"First->Renamed"});
    EXPECT_EQ(album_global->fetch_by_name("Renamed"), first);
    EXPECT_FALSE(album_global->exists("First"));

    // Restoring a registered id gives it as it is and writes nothing.
    {
        dbtest::StatementTrace trace(DatabaseTable::db);
        // The name "Other" and the time 5 are ignored, since the id is still registered.
        EXPECT_EQ(album_global->restore(second->get_album_id(), "Other", {}, 5), second);
        for (const std::string &sql : trace.sql)
            EXPECT_EQ(sql.find("INSERT"), std::string::npos) << sql;
    }

    // Deleted and restored under its old id, with its members.
    const AlbumID id = second->get_album_id();
    const int64_t created = second->get_time_created();
    EXPECT_TRUE(album_global->destroy(id));
    EXPECT_FALSE(album_global->destroy(id));
    EXPECT_EQ(query("SELECT COUNT(*) FROM AlbumPhotoTable"), "0");
    std::shared_ptr<Album> restored = album_global->restore(id, "Second", {source_id(row)}, created);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->get_album_id(), id);
    EXPECT_TRUE(restored->contains(photo_of(row)));
    EXPECT_EQ(memberships(id), std::set<std::string>{source_id(row)});
}

TEST_F(AlbumTest, AnEmptiedAlbumStaysAndAttachingAgainChangesNothing) {
    PhotoRow row = stored(36000);
    start();
    std::shared_ptr<Album> album = album_global->create_album("Album", std::nullopt);
    album->attach(photo_of(row));
    int changed = 0;
    // Connected after the first attach, so only the repeated attaches and the detach are counted.
    album->signal_contents_changed().connect([&] { ++changed; });
    album->attach(photo_of(row));
    album->attach_many({photo_of(row)});
    EXPECT_EQ(changed, 0);

    EXPECT_TRUE(album->detach(photo_of(row)));
    EXPECT_EQ(changed, 1);
    // An album stays registered without members, unlike an event, which is destroyed when its last
    // member leaves and nothing points to it.
    EXPECT_EQ(album_global->fetch(album->get_album_id()), album);
    // Without a member there is no cover to draw from, so the thumbnail is empty and the format
    // falls back to the system default.
    EXPECT_FALSE(album->get_thumbnail(128));
    EXPECT_EQ(album->get_preferred_thumbnail_format(), photo_file_format::get_system_default_format());
    EXPECT_TRUE(memberships(album->get_album_id()).empty());
}

} // namespace
