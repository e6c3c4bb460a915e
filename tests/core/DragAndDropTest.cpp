/*
 * Tests how photos and other media are packed into bytes for a drag and unpacked again, and how
 * the registry finds a medium from its source id. Photo ids travel as plain numbers, media as
 * atoms whose names are source ids, and both take eight bytes per item. Unpacking media goes from
 * atom to name to registry to the collection of that type, so the tests set up a registry with a
 * photo and a video collection. Those collections count their look-ups, which shows how far a
 * damaged id gets.
 */
#include "util/DragAndDrop.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "SourceTestDoubles.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

namespace {

class TestPhoto : public StubPhoto<Photo> {
public:
    static std::shared_ptr<TestPhoto> create(int64_t id) {
        PhotoRow row;
        row.photo_id = PhotoID(id);
        // The constructor is private, so std::make_shared could not reach it and the object is
        // created with new inside this member.
        return std::shared_ptr<TestPhoto>(new TestPhoto(row));
    }
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path("/tmp/photo.jpg"); }
    std::string get_typename() const override { return "thumb"; }
    int64_t get_instance_id() const override { return get_photo_id().id; }
    // Photo ids have their own form without a dash, such as thumb000000000000002a for id 42,
    // unlike the "video-" form of other media.
    std::string get_source_id() const override { return PhotoID::upgrade_photo_id_to_source_id(get_photo_id()); }
    std::string get_name() const override { return "photo " + std::to_string(get_instance_id()); }
    std::string to_string() const override { return get_name(); }

private:
    explicit TestPhoto(const PhotoRow &row) : StubPhoto<Photo>(row) {}
};

using TestVideo = srctest::TestMedia;

// A media collection of one type name that counts the look-ups by source id; ids
// are "thumb" or "<type>-" followed by the hexadecimal id.
class TestMediaCollection : public mediatest::TestMediaCollection {
public:
    static std::shared_ptr<TestMediaCollection> create(std::string type_name) {
        return mediatest::TestMediaCollection::create<TestMediaCollection>(std::move(type_name));
    }
    explicit TestMediaCollection(std::string type_name) : mediatest::TestMediaCollection(std::move(type_name)) {}
    bool holds_type_of_source(const DataSource &) const override { return true; }
    std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const override {
        // Counts before looking, so a look-up that finds nothing is counted too.
        ++fetches;
        return mediatest::TestMediaCollection::fetch_by_source_id(source_id);
    }
    // Mutable because the look-up that counts is a const method.
    mutable int fetches = 0;
};

struct Library {
    std::shared_ptr<TestMediaCollection> photos = TestMediaCollection::create("thumb");
    std::shared_ptr<TestMediaCollection> videos = TestMediaCollection::create("video");
    Library() {
        // The registry has to exist before get_instance is used to register the collections.
        MediaCollectionRegistry::init();
        MediaCollectionRegistry::get_instance()->register_collection(photos);
        MediaCollectionRegistry::get_instance()->register_collection(videos);
    }
};

// Lays the values out as the drag data does, eight bytes each in the byte order of the machine, so
// tests can build data that the serializer would not produce.
std::vector<uint8_t> words(std::initializer_list<uint64_t> values) {
    std::vector<uint8_t> bytes(values.size() * 8);
    size_t at = 0;
    for (uint64_t value : values) {
        std::memcpy(bytes.data() + at, &value, 8);
        at += 8;
    }
    return bytes;
}

uint64_t atom_word(const char *name) {
    // Passing FALSE makes GDK create the atom if the name is new, so any text gets a real handle.
    // The handle is a pointer and is widened to 64 bits.
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(gdk_atom_intern(name, FALSE)));
}

} // namespace

TEST(DragAndDrop, PhotoIdsTravelAsEightBytesEach) {
    // A negative id and one beyond 32 bits are included, so a narrower or unsigned conversion on
    // the way would show up in the comparison.
    auto bytes = serialize_photo_ids({TestPhoto::create(5), TestPhoto::create(-2), TestPhoto::create(1LL << 40)});
    ASSERT_EQ(bytes.size(), 24u);
    auto ids = unserialize_photo_ids(bytes.data(), bytes.size());
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<PhotoID>{PhotoID(5), PhotoID(-2), PhotoID(1LL << 40)}));

    // Trailing bytes beyond the last whole group are ignored; too short is nothing.
    auto twenty = unserialize_photo_ids(bytes.data(), 20);
    ASSERT_TRUE(twenty);
    EXPECT_EQ(twenty->size(), 2u);
    EXPECT_EQ(unserialize_photo_ids(bytes.data(), 7), std::nullopt);
    EXPECT_EQ(unserialize_photo_ids(nullptr, 16), std::nullopt);
    EXPECT_TRUE(serialize_photo_ids({}).empty());
}

TEST(DragAndDrop, MediaTravelAsAtomsOfTheirSourceIds) {
    Library library;
    auto photo = TestPhoto::create(42);
    auto video = std::make_shared<TestVideo>("video", 7);
    library.photos->add(photo);
    library.videos->add(video);

    auto bytes = serialize_media_sources({video, photo});
    ASSERT_EQ(bytes.size(), 16u);
    uint64_t first;
    // The bytes have no promised alignment for a 64-bit number, so they are copied out and not
    // read through a cast pointer.
    std::memcpy(&first, bytes.data(), 8);
    gchar *name = gdk_atom_name(reinterpret_cast<GdkAtom>(static_cast<uintptr_t>(first)));
    EXPECT_STREQ(name, "video-0000000000000007");
    // gdk_atom_name returns a newly allocated string that the caller has to free.
    g_free(name);

    auto media = unserialize_media_sources(bytes.data(), bytes.size());
    ASSERT_TRUE(media);
    EXPECT_EQ(*media, (std::vector<std::shared_ptr<MediaSource>>{video, photo}));
    EXPECT_EQ(unserialize_media_sources(bytes.data(), 7), std::nullopt);
    EXPECT_EQ(unserialize_media_sources(nullptr, 8), std::nullopt);
}

// Drag data may come from anywhere: only the exact forms of photo and video ids
// reach the registry, and any other handle or name is skipped.
TEST(DragAndDrop, HostileAtomsAreSkipped) {
    Library library;
    auto photo = TestPhoto::create(1);
    library.photos->add(photo);

    // Most entries are near misses: too few or too many digits, an upper-case hex digit, trailing
    // text, a sign among the digits, or a type that is neither photo nor video.
    const char *hostile[] = {"thumb",
                             "thumb000000000000000",
                             "thumb0000000000000001x",
                             "thumb00000000000000010",
                             "thumb000000000000000A",
                             "video-",
                             "video-000000000000001",
                             "video-0000000000000001-1",
                             "video--000000000000001",
                             "tag-0000000000000001",
                             "a-b-c",
                             "../../etc/passwd",
                             "thumb ../0000000000001",
                             "SourceIDAtom"};
    std::vector<uint8_t> bytes;
    for (const char *name : hostile) {
        // The names are interned as real atoms, so their handles resolve and it is the form of the
        // name that must rule them out.
        auto word = words({atom_word(name)});
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    // Handles that no atom has, and none at all.
    for (uint64_t value : {0ULL, 0xdeadbeefULL, 0xffffffffffffffffULL, 0x7fffffff00000000ULL}) {
        auto word = words({value});
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    // The one good atom comes last, so finding the photo proves that the walk carried on past all
    // the bad entries.
    auto valid = words({atom_word("thumb0000000000000001")});
    bytes.insert(bytes.end(), valid.begin(), valid.end());

    orvtest::LogCapture log;
    auto media = unserialize_media_sources(bytes.data(), bytes.size());
    ASSERT_TRUE(media);
    EXPECT_EQ(*media, (std::vector<std::shared_ptr<MediaSource>>{photo}));
    // One look-up in total, for the good id; the refused names did not get as far as a collection.
    EXPECT_EQ(library.photos->fetches + library.videos->fetches, 1);
    EXPECT_FALSE(log.contains("", G_LOG_LEVEL_CRITICAL)) << log.dump();
    // A lower bound, because the handles without an atom may add warnings of the same kind to
    // those for the names.
    EXPECT_GE(log.count("does not name a photo or video", G_LOG_LEVEL_WARNING), std::size(hostile));
}

TEST(DragAndDrop, MediaGoneSinceTheDragAreSkipped) {
    Library library;
    auto video = std::make_shared<TestVideo>("video", 3);
    library.videos->add(video);
    auto bytes = serialize_media_sources({video});
    // The source is destroyed after packing, so the bytes still hold a well-formed id that no
    // longer leads to a member. The result is then an empty list, not the missing value that
    // stands for unusable data.
    library.videos->destroy_marked(library.videos->mark(video), false);
    orvtest::LogCapture log;
    auto media = unserialize_media_sources(bytes.data(), bytes.size());
    ASSERT_TRUE(media);
    EXPECT_TRUE(media->empty());
    EXPECT_TRUE(log.contains("no longer exists", G_LOG_LEVEL_WARNING));
}

TEST(MediaCollectionRegistry, FetchMediaByTheTypeNameOfTheId) {
    Library library;
    auto photo = TestPhoto::create(0x2a);
    library.photos->add(photo);
    auto registry = MediaCollectionRegistry::get_instance();
    ASSERT_NE(registry, nullptr);

    EXPECT_EQ(registry->fetch_media("thumb000000000000002a"), photo);
    // A known type with an unknown id reaches the video collection and gives null; this is the one
    // look-up counted further down.
    EXPECT_EQ(registry->fetch_media("video-0000000000000001"), nullptr);

    orvtest::LogCapture log;
    EXPECT_EQ(registry->fetch_media("event-0000000000000001"), nullptr);
    EXPECT_TRUE(
        log.contains("source id 'event-0000000000000001' has unrecognized media type 'event'", G_LOG_LEVEL_CRITICAL));
    // An id of another number of parts names no type: refused, the program goes on.
    log.clear();
    // Splitting at the dash gives three parts here and one part in the next call, where two are
    // required. Both are refused before any look-up, so the video count stays at 1.
    EXPECT_EQ(registry->fetch_media("video-1-2"), nullptr);
    EXPECT_EQ(registry->fetch_media("video"), nullptr);
    EXPECT_EQ(log.count("components.length == 2", G_LOG_LEVEL_CRITICAL), 2u);
    EXPECT_EQ(library.videos->fetches, 1);

    // A later collection of the same type name takes the name over.
    auto other = TestMediaCollection::create("thumb");
    registry->register_collection(other);
    // The photo is still in the first collection, yet the id now gives null, and the count below
    // shows that the new collection was the one asked.
    EXPECT_EQ(registry->fetch_media("thumb000000000000002a"), nullptr);
    EXPECT_EQ(other->fetches, 1);
}

TEST(MediaCollectionRegistry, TypeNamesOfSourceIds) {
    struct Case {
        const char *id;
        std::optional<std::string> type_name;
    };
    // Ids that start with "thumb" are recognized before any splitting, so "thumb" alone and
    // "thumb-1-2" both count as photos. Others need exactly two parts: "tag" has one and "a-b-c"
    // has three, so neither yields a type name.
    for (const Case &c : {Case{"thumb", "thumb"}, Case{"thumb-1-2", "thumb"}, Case{"video-00ff", "video"},
                          Case{"-1", ""}, Case{"tag", std::nullopt}, Case{"a-b-c", std::nullopt}}) {
        SCOPED_TRACE(c.id);
        // A new capture for each case keeps the messages of one id from counting against the next.
        orvtest::LogCapture log;
        EXPECT_EQ(MediaCollectionRegistry::get_typename_from_source_id(c.id), c.type_name);
        EXPECT_EQ(log.contains("", G_LOG_LEVEL_CRITICAL), !c.type_name.has_value());
    }
}
