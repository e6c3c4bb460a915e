// Tags over real catalogues: names and renames, membership through trash and
// start-up, undo of a deletion, and the library photos' keywords as tags.
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "Rating.h"
#include "ThumbnailCache.h"
#include "core/SourceProxy.h"
#include "support/MetadataTestSupport.h"

using namespace containertest;

namespace {

// Adds two ways to look beneath the Tag objects: the member list as the table stores it, and a
// count of the statements that wrote to that table. With them a test can tell what a tag holds in
// memory from what reached the database.
class TagTest : public ContainerTest {
protected:
    // The stored list is text in which each source id is followed by a comma, the last one
    // included, so a single member reads as its id plus "," and a tag without members as "".
    static std::string members_of(TagID tag_id) {
        return query("SELECT photo_id_list FROM TagTable WHERE id=" + std::to_string(tag_id.id));
    }
    static size_t tag_writes(const dbtest::StatementTrace &trace) {
        size_t writes = 0;
        // A statement adds at most one to the count, whichever of the two texts it holds.
        // Deletions are not counted.
        for (const std::string &sql : trace.sql)
            writes += sql.find("UPDATE TagTable") != std::string::npos ||
                      sql.find("INSERT INTO TagTable") != std::string::npos;
        return writes;
    }
};

TEST_F(TagTest, NamesDifferingInCaseAreTwoTags) {
    start();
    std::shared_ptr<Tag> upper = Tag::for_name("Beach");
    std::shared_ptr<Tag> lower = Tag::for_name("beach");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    // Asking for a name already in use gives the existing tag, the same object, and not a second
    // one.
    EXPECT_EQ(Tag::for_name("Beach"), upper);
    EXPECT_EQ(tag_global->fetch_by_name("beach"), lower);
    EXPECT_EQ(Tag::make_tag_string({upper, lower}, std::string("["), ", ", std::string("]"), false), "[Beach, beach]");
    // The last argument turns on markup escaping, and the missing start and end strings leave the
    // text bare.
    EXPECT_EQ(Tag::make_tag_string({Tag::for_name("a<b")}, std::nullopt, ",", std::nullopt, true), "a&lt;b");
}

TEST_F(TagTest, RenamesAndTheWaitingTagsName) {
    PhotoRow row = stored(1457172000);
    PhotoRow kept = stored(1457175600);
    start();
    std::shared_ptr<Tag> waiting = Tag::for_name("waiting");
    waiting->attach(photo_of(row));
    std::shared_ptr<Tag> other = Tag::for_name("other");
    other->attach(photo_of(kept));
    std::shared_ptr<Tag> tag = Tag::for_name("tag");
    tag->attach(photo_of(kept));

    // The waiting tag's only member goes to the trash: the tag waits for it.
    photo_of(row)->trash();
    ASSERT_EQ(tag_global->fetch_by_name("waiting"), nullptr);
    // A tag in the holding tank can't be fetched by name, yet its name stays reserved, which the
    // cases below rely on.
    ASSERT_EQ(tag_global->get_holding_tank().count(waiting), 1u);

    struct Case {
        std::string name;
        bool renamed;
        std::string after;
    };
    // The cases run in order on the same tag, so the one that succeeds has to come last. Refused
    // are the tag's own name, a live tag's name, a blank one and the name of the tag in the
    // holding tank. Surrounding whitespace is trimmed before the clash is looked for: "  waiting
    // " is refused just as "waiting" is, and "  fresh \n" is stored as "fresh".
    const Case cases[] = {
        {"tag", false, "tag"},     {"other", false, "tag"},       {"   ", false, "tag"},
        {"waiting", false, "tag"}, {"  waiting  ", false, "tag"}, {"  fresh \n", true, "fresh"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tag->rename(c.name), c.renamed) << c.name;
        EXPECT_EQ(tag->get_name(), c.after) << c.name;
    }
    EXPECT_EQ(query("SELECT name FROM TagTable WHERE id=" + std::to_string(tag->get_tag_id().id)), "fresh");
    EXPECT_EQ(tag_global->fetch_by_name("fresh"), tag);
    EXPECT_EQ(tag_global->fetch_by_name("tag"), nullptr);
    EXPECT_EQ(other->get_name(), "other");

    // Untrashing brings the waiting tag back under its own name.
    photo_of(row)->untrash();
    // The very same object returns from the holding tank, not a new tag built from the row.
    EXPECT_EQ(tag_global->fetch_by_name("waiting"), waiting);
    EXPECT_TRUE(waiting->contains(photo_of(row)));
    EXPECT_EQ(members_of(waiting->get_tag_id()), source_id(row) + ",");
}

TEST_F(TagTest, ARenameThatMovesATagAmongAMediumsTagsKeepsThemSorted) {
    PhotoRow row = stored(1457172000);
    start();
    std::shared_ptr<Tag> zebra = Tag::for_name("zebra");
    std::shared_ptr<Tag> mango = Tag::for_name("mango");
    std::shared_ptr<Tag> kiwi = Tag::for_name("kiwi");
    for (const auto &tag : {zebra, mango, kiwi})
        tag->attach(photo_of(row));
    // The photo's tags stood as kiwi, mango, zebra. The rename changes the key they are sorted by
    // while the tag is in that list, and has to move it from last place to first.
    ASSERT_TRUE(zebra->rename("apple"));
    auto names = [&] {
        std::vector<std::string> result;
        // A photo without tags gives no list at all, which is read here as an empty one.
        for (const auto &tag : tag_global->fetch_sorted_for_source(photo_of(row)).value_or(TagList{}))
            result.push_back(tag->get_name());
        return result;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"apple", "kiwi", "mango"}));
    // Each tag is found again under its new place when it leaves the medium.
    EXPECT_TRUE(zebra->detach(photo_of(row)));
    EXPECT_TRUE(mango->detach(photo_of(row)));
    EXPECT_EQ(names(), (std::vector<std::string>{"kiwi"}));
}

TEST_F(TagTest, AttachingAMemberAgainWritesNothing) {
    PhotoRow row = stored(1457172000);
    start();
    std::shared_ptr<Tag> tag = Tag::for_name("x");
    tag->attach(photo_of(row));
    // Tracing begins after the first attach, whose write is expected and must not be counted.
    dbtest::StatementTrace trace(DatabaseTable::db);
    tag->attach(photo_of(row));
    tag->attach_many({photo_of(row)});
    EXPECT_EQ(tag_writes(trace), 0u);
    // Detaching a photo that was never a member reports false. The tag y is created after the
    // count was checked, so its insertion doesn't disturb it.
    EXPECT_FALSE(Tag::for_name("y")->detach(photo_of(row)));
}

TEST_F(TagTest, DetachingOrTrashingTheLastMember) {
    PhotoRow row = stored(1457172000);
    start();
    std::shared_ptr<Tag> gone = Tag::for_name("gone");
    gone->attach(photo_of(row));
    // The id is taken beforehand because the tag is destroyed, row included, when its last member
    // is detached.
    const TagID gone_id = gone->get_tag_id();
    EXPECT_TRUE(gone->detach(photo_of(row)));
    EXPECT_EQ(tag_global->fetch(gone_id), nullptr);
    EXPECT_EQ(query("SELECT COUNT(*) FROM TagTable WHERE id=" + std::to_string(gone_id.id)), "0");

    std::shared_ptr<Tag> kept = Tag::for_name("kept");
    kept->attach(photo_of(row));
    // Unlike a detach, trashing the last member keeps the tag: it moves to the holding tank, its
    // row stays with an empty member list, and untrashing brings back the same object.
    photo_of(row)->trash();
    EXPECT_EQ(tag_global->get_holding_tank().count(kept), 1u);
    EXPECT_EQ(members_of(kept->get_tag_id()), "");
    photo_of(row)->untrash();
    EXPECT_EQ(tag_global->fetch(kept->get_tag_id()), kept);
    EXPECT_EQ(kept->get_sources(), MediaSourceList{photo_of(row)});
}

TEST_F(TagTest, StartUpCleansUp) {
    PhotoRow live = stored(1457172000);
    PhotoRow trashed = stored(1457175600, EventID(), Photo::FLAG_TRASHED);
    TagTable::get_instance();
    // These rows are written by SQL before start(), so that start-up meets them as leftovers in
    // the database: a blank name, a tag without members, and a list with one real photo and one
    // unknown id.
    exec("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES ('   ', '" + source_id(live) + ",', 1)");
    exec("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES ('empty', '', 1)");
    exec("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES ('members', '" + source_id(live) +
         ",thumb00000000000000ff,', 1)");
    exec("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES ('waits', '', 1)");
    const std::string waits = query("SELECT id FROM TagTable WHERE name='waits'");
    // Both "empty" and "waits" have no stored members. What sets them apart is this backlink, by
    // which the trashed photo remembers its tag: start-up destroys the first and puts the second
    // in the holding tank.
    exec("UPDATE PhotoTable SET backlinks='tag=" + waits + "\n' WHERE id=" + std::to_string(trashed.photo_id.id));

    // The capture has to be in place before start(), which logs the warnings checked below.
    orvtest::LogCapture log;
    start();
    EXPECT_TRUE(log.contains("Invalid tag name \"   \": removing from database", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_TRUE(
        log.contains("Empty tag Tag empty (0 sources) found with no backlinks, destroying", G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_EQ(query("SELECT COUNT(*) FROM TagTable WHERE name IN ('   ', 'empty')"), "0");

    std::shared_ptr<Tag> members = tag_global->fetch_by_name("members");
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->get_sources(), MediaSourceList{photo_of(live)});
    // The id of a photo that is not there stays in the stored list.
    EXPECT_NE(members_of(members->get_tag_id()).find("thumb00000000000000ff"), std::string::npos);

    EXPECT_EQ(tag_global->fetch_by_name("waits"), nullptr);
    ASSERT_EQ(tag_global->get_holding_tank().size(), 1u);
    photo_of(trashed)->untrash();
    ASSERT_NE(tag_global->fetch_by_name("waits"), nullptr);
    EXPECT_TRUE(tag_global->fetch_by_name("waits")->contains(photo_of(trashed)));
}

TEST_F(TagTest, UndoingADeletionReturnsTheMembersThatStillExist) {
    PhotoRow a = stored(1457172000);
    PhotoRow b = stored(1457175600);
    PhotoRow c = stored(1457179200);
    start();
    std::shared_ptr<Tag> tag = Tag::for_name("trip");
    tag->attach_many({photo_of(a), photo_of(b), photo_of(c)});
    Tag::for_name("later")->attach(photo_of(a));
    // The proxy is taken while the tag still exists, since it is what can rebuild the tag after
    // the deletion.
    std::shared_ptr<SourceProxy> proxy = tag->get_proxy();
    const TagID old_id = tag->get_tag_id();

    tag_global->destroy_marked(tag_global->mark(tag), true);
    EXPECT_EQ(tag_global->fetch_by_name("trip"), nullptr);
    // Photo b had no other tag, so the answer is no list and not an empty one.
    EXPECT_EQ(tag_global->fetch_sorted_for_source(photo_of(b)), std::nullopt);

    // Asking the proxy for its source rebuilds the tag. It gets a new row and therefore a new id,
    // so an id kept from before the deletion no longer finds it.
    std::shared_ptr<Tag> back = std::static_pointer_cast<Tag>(proxy->get_source());
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->get_tag_id(), old_id);
    EXPECT_EQ(back->get_name(), "trip");
    EXPECT_EQ(back->get_sources_count(), 3);
    EXPECT_EQ(tag_global->fetch_by_name("trip"), back);
    std::optional<TagList> sorted = tag_global->fetch_sorted_for_source(photo_of(a));
    ASSERT_TRUE(sorted.has_value());
    // Photo a is in "later" as well, and the rebuilt "trip" is sorted in after it.
    EXPECT_EQ(sorted->size(), 2u);
    EXPECT_EQ(sorted->front()->get_name(), "later");

    // Deleted again and undone again: the rebuilt tag was the snapshot's own.
    tag_global->destroy_marked(tag_global->mark(back), true);
    // The test lets go of its own reference, so that the proxy has to supply the tag by itself.
    back.reset();
    ASSERT_NE(proxy->get_source(), nullptr);
    EXPECT_EQ(std::static_pointer_cast<Tag>(proxy->get_source())->get_sources_count(), 3);
}

TEST_F(TagTest, ANewTagOfADeletedTagsNameBreaksItsSnapshot) {
    PhotoRow a = stored(1457172000);
    PhotoRow imported = stored(1457175600);
    start();
    // A name can be taken in two ways, by a new tag or by renaming an existing one, and both must
    // break the snapshot. Otherwise an undo would bring back a second tag named x.
    for (const bool by_rename : {false, true}) {
        std::shared_ptr<Tag> tag = Tag::for_name("x");
        tag->attach(photo_of(a));
        std::shared_ptr<SourceProxy> proxy = tag->get_proxy();
        bool broken = false;
        proxy->signal_broken().connect([&] { broken = true; });
        tag_global->destroy_marked(tag_global->mark(tag), true);
        tag.reset();

        if (by_rename) {
            std::shared_ptr<Tag> other = Tag::for_name("other");
            other->attach(photo_of(imported));
            ASSERT_TRUE(other->rename("x"));
        } else {
            // An import's keyword x.
            Tag::for_name("x")->attach(photo_of(imported));
        }
        EXPECT_TRUE(broken) << by_rename;
        EXPECT_EQ(proxy->get_source(), nullptr) << by_rename;
        EXPECT_EQ(query("SELECT COUNT(*) FROM TagTable WHERE name='x'"), "1") << by_rename;
        ASSERT_NE(tag_global->fetch_by_name("x"), nullptr);
        EXPECT_EQ(tag_global->fetch_by_name("x")->get_sources(), MediaSourceList{photo_of(imported)});
        // Frees the name again, so that the second round can start with its own tag x.
        tag_global->destroy_marked(tag_global->mark(tag_global->fetch_by_name("x")), true);
    }
}

TEST_F(TagTest, AReimportKeepsOnlyTheTagsTheFileStillNames) {
    const std::string file = image("keywords.jpg", 16, 16);
    PhotoRow row = add_row(file);
    start();
    std::shared_ptr<LibraryPhoto> photo = photo_of(row);
    Tag::for_name("a")->attach(photo);
    Tag::for_name("b")->attach(photo);

    // The photo is tagged a and b while the file now names a and c. The notification keeps a, and
    // drops b, which disappears because this was its only member. It doesn't create c.
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Subject=a", "-XMP-dc:Subject=c"}));
    library_photo_global->notify_source_reimported(photo, metatest::read(file));
    EXPECT_TRUE(tag_global->fetch_by_name("a")->contains(photo));
    EXPECT_EQ(tag_global->fetch_by_name("b"), nullptr);
    EXPECT_EQ(tag_global->fetch_by_name("c"), nullptr);

    // A reimport that takes the file's keywords over makes and attaches tags.
    photo->apply_user_metadata_for_reimport(metatest::read(file));
    ASSERT_NE(tag_global->fetch_by_name("c"), nullptr);
    EXPECT_TRUE(tag_global->fetch_by_name("c")->contains(photo));
}

TEST_F(TagTest, ImportKeywordsBecomeTagsWithOneAttachPerTag) {
    start();
    MediaSourceList imported;
    for (int i = 0; i < 3; ++i) {
        PhotoRow row = stored(1457172000 + i);
        // The photos are created after start() and join the library only through import_many. The
        // first one yields sea, sun and first, the others sea and sun: the blank keyword is
        // skipped, " sun " is trimmed and the repeated sea counts once.
        std::shared_ptr<LibraryPhoto> photo =
            LibraryPhoto::create(*PhotoTable::get_instance()->get_row(row.photo_id),
                                 std::vector<std::string>{"sea", " sun ", "", i == 0 ? "first" : "sea"});
        imported.push_back(photo);
    }
    dbtest::StatementTrace trace(DatabaseTable::db);
    library_photo_global->import_many(imported);
    size_t member_writes = 0;
    for (const std::string &sql : trace.sql)
        member_writes += sql.find("UPDATE TagTable SET photo_id_list") != std::string::npos;
    // One write per tag, for sea, sun and first. Attaching photo by photo would take seven: three
    // for sea, three for sun and one for first.
    EXPECT_EQ(member_writes, 3u);
    EXPECT_EQ(tag_global->fetch_by_name("sea")->get_sources_count(), 3);
    EXPECT_EQ(tag_global->fetch_by_name("sun")->get_sources_count(), 3);
    EXPECT_EQ(tag_global->fetch_by_name("first")->get_sources_count(), 1);
    for (const auto &media : imported)
        EXPECT_EQ(std::static_pointer_cast<LibraryPhoto>(media)->get_import_keywords(), nullptr);
}

TEST_F(TagTest, TagsBecomeExportKeywordsAndUserMetadata) {
    const std::string file = image("export.jpg", 16, 16);
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Subject=old"}));
    PhotoRow row = add_row(file);
    start();
    std::shared_ptr<LibraryPhoto> photo = photo_of(row);

    // No tags, the file has a keyword: the library knows less than the file says... and differs.
    EXPECT_TRUE(photo->has_user_generated_metadata());
    Tag::for_name("old")->attach(photo);
    // The tags now match the file's keywords. The rename below makes them differ again, and after
    // it is undone the rating alone is enough to count as a difference.
    EXPECT_FALSE(photo->has_user_generated_metadata());
    ASSERT_TRUE(tag_global->fetch_by_name("old")->rename("renamed"));
    EXPECT_TRUE(photo->has_user_generated_metadata());
    ASSERT_TRUE(tag_global->fetch_by_name("renamed")->rename("old"));
    photo->set_rating(Rating::THREE);
    EXPECT_TRUE(photo->has_user_generated_metadata());

    Tag::for_name("Café")->attach(photo);
    std::shared_ptr<PhotoMetadata> metadata = metatest::read(file);
    // This changes only the metadata object; the file stays as it was until write_to_file. The
    // result is then read with ExifTool, so the check doesn't depend on the code that wrote it.
    photo->set_user_metadata_for_export(*metadata);
    metadata->write_to_file(metatest::file_of(file));
    const metatest::ExifToolTags tags = metatest::exiftool_read(file);
    std::optional<metatest::ExifToolValue> subject = metatest::find(tags, "XMP-dc:Subject");
    ASSERT_TRUE(subject.has_value());
    EXPECT_EQ(subject->texts, (std::vector<std::string>{"old", "Café"}));
    EXPECT_EQ(metatest::find(tags, "XMP-xmp:Rating")->number, 3);
    // The file now says what the library knows, composed accents included.
    EXPECT_FALSE(photo->has_user_generated_metadata());

    // Without tags, the keywords go.
    tag_global->fetch_by_name("old")->detach(photo);
    tag_global->fetch_by_name("Café")->detach(photo);
    metadata = metatest::read(file);
    photo->set_user_metadata_for_export(*metadata);
    metadata->write_to_file(metatest::file_of(file));
    // The property is gone from the file altogether, not left behind as an empty list.
    EXPECT_FALSE(metatest::find(metatest::exiftool_read(file), "XMP-dc:Subject").has_value());
}

TEST_F(TagTest, ADuplicateJoinsItsOriginalsEventAndTags) {
    const std::string file = image("original.jpg", 16, 16);
    PhotoRow row = add_row(file);
    const EventID event_id = stored_event(row);
    // The event is set on the stored row before start(), so the photo is loaded as a member of it.
    PhotoTable::get_instance()->set_event(row.photo_id, event_id);
    PhotoRow plain = add_row(image("plain.jpg", 16, 16));
    start();
    Tag::for_name("t1")->attach(photo_of(row));
    Tag::for_name("t2")->attach(photo_of(row));

    std::shared_ptr<LibraryPhoto> copy = photo_of(row)->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->get_event(), event_global->fetch(event_id));
    // The original and its copy.
    EXPECT_EQ(event_global->fetch(event_id)->get_media_count(), 2);
    EXPECT_TRUE(tag_global->fetch_by_name("t1")->contains(copy));
    EXPECT_TRUE(tag_global->fetch_by_name("t2")->contains(copy));

    // With its thumbnails stored, so that their copy has nothing to say either.
    ThumbnailCache::import_from_source(*photo_of(plain), true);
    // Capturing starts after the thumbnails are stored, so the log holds what the duplication
    // itself says, which should be nothing.
    orvtest::LogCapture log;
    std::shared_ptr<LibraryPhoto> lone = photo_of(plain)->duplicate();
    EXPECT_EQ(lone->get_event(), nullptr);
    EXPECT_EQ(tag_global->fetch_for_source(lone), std::nullopt);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

} // namespace

namespace {

TEST_F(TagTest, AFailedMemberWriteIsFatal) {
    PhotoRow row = stored(1457172000);
    start();
    std::shared_ptr<Tag> tag = Tag::for_name("x");
    // The trigger is created after the tag and refuses updates alone, so the tag's own insertion
    // goes through and the first statement to fail is the write of its member list.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON TagTable BEGIN SELECT RAISE(ABORT, 'no members'); END");
    // The attach runs in a child process, which is expected to exit with code 1, and the test
    // process carries on. The pattern asks for the general message and, after it, the trigger's
    // own text, so that an exit for another reason doesn't pass.
    EXPECT_EXIT(tag->attach(photo_of(row)), testing::ExitedWithCode(1),
                "A fatal error occurred when accessing Orvantello's library.*no members");
}

} // namespace
