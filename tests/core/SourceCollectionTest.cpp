/*
 * Checks the order in which a source collection destroys, unlinks and relinks its members, and
 * what its listeners may rely on at each step. Most tests fill a fixture with three sources, run
 * one bulk operation on a marker or a list, and compare the recorded texts with the expected
 * sequence. Sources keep their own record of deletions and commits, which shows effects that the
 * signals don't. Handlers also test membership while they run, since being told before or after
 * removal is part of the contract.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SourceTestDoubles.h"
#include "support/TestSupport.h"

using namespace srctest;

namespace {

std::string name_of(const std::shared_ptr<DataObject> &object) {
    return object->get_name();
}

// Keeps the order of the list, so a caller that doesn't care about order has to sort the result.
std::vector<std::string> names(const DataObjectList &objects) {
    std::vector<std::string> result;
    for (const auto &object : objects)
        result.push_back(name_of(object));
    return result;
}

// Three sources in a collection, with every announcement of the destroy and
// unlink paths recorded in order.
struct ThreeSources {
    std::shared_ptr<TestCollection> collection = TestCollection::create();
    std::vector<std::shared_ptr<DataSource>> sources;
    std::vector<std::string> events;

    // Call it once per fixture. The source at index i is named "test i+1", so sources[0] is "test
    // 1". The handlers hold `this`, so the fixture must not be copied or moved afterwards.
    template <typename Source> void fill() {
        for (int i = 1; i <= 3; ++i) {
            auto source = std::make_shared<Source>("test", i);
            sources.push_back(source);
            collection->add(source);
            // A plain pointer: the source owns its signal, which must not own it back.
            DataSource *raw = source.get();
            source->signal_destroyed().connect([this, raw] {
                EXPECT_TRUE(collection->contains(raw->shared_from_this())) << "destroyed while still a member";
                events.push_back("destroyed " + raw->get_name());
            });
        }
        // Connected after the loop has added the sources, and like the per-source handler it
        // insists that the source is still a member when its destruction is announced.
        collection->signal_item_destroyed().connect([this](const std::shared_ptr<DataSource> &s) {
            EXPECT_TRUE(collection->contains(s));
            events.push_back("item-destroyed " + s->get_name());
        });
        collection->signal_items_destroyed().connect(
            [this](const DataObjectList &list) { events.push_back("items-destroyed " + std::to_string(list.size())); });
        collection->signal_items_removed().connect(
            [this](const DataObjectList &list) { events.push_back("items-removed " + std::to_string(list.size())); });
    }

    // The vectors hold pointers to different types, so the list is built from the range, which
    // converts one pointer at a time to the base type.
    DataObjectList all() const { return DataObjectList(sources.begin(), sources.end()); }
};

TEST(SourceCollection, DestroyMarkedDestroysThenAnnouncesThenRemoves) {
    ThreeSources f;
    f.fill<TestSource>();
    // With false as the second argument the backings are left alone, which the delete_calls check
    // at the end confirms. The result counts failures, hence 0.
    int result = f.collection->destroy_marked(f.collection->mark_many(f.all()), false);
    EXPECT_EQ(result, 0);
    // Two events for each of three sources and two for the whole list make 3 * 2 + 2 = 8. This has
    // to be an ASSERT, because the fixed indexes below would otherwise read past the end.
    ASSERT_EQ(f.events.size(), 8u);
    // Marked order is the marker's own; item-destroyed follows the order of destruction.
    for (int i = 0; i < 3; ++i) {
        // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
        ASSERT_EQ(f.events[static_cast<size_t>(i)].rfind("destroyed ", 0), 0u) << f.events[static_cast<size_t>(i)];
        // Events 0 to 2 pair with 3 to 5: "destroyed test 2" at index 1 demands "item-destroyed
        // test 2" at index 4, whichever source the marker put there.
        EXPECT_EQ(f.events[static_cast<size_t>(i + 3)], "item-" + f.events[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(f.events[6], "items-destroyed 3");
    EXPECT_EQ(f.events[7], "items-removed 3");
    EXPECT_EQ(f.collection->get_count(), 0);
    for (const auto &source : f.sources)
        EXPECT_EQ(rec(source).delete_calls, 0);
}

// The second source (in marked order) whose backing cannot be deleted is still
// destroyed and removed but ends the walk: the third stays a member untouched.
struct FailingSecondCase {
    const char *label;
    // Picks the kind of source to fill in. A failed backing is counted for media, while for a
    // plain source it ends the walk just the same but leaves the count at 0.
    bool media;
    Backing failure;
    // Serves both as the return value and as the size of the not-removed list, so the two must
    // agree.
    int expected;
};

class DestroyWithFailingSecond : public testing::TestWithParam<FailingSecondCase> {};

// Arms all three sources with a hook, lets the second one asked for its backing fail, and then
// compares destruction, membership and the failure list.
TEST_P(DestroyWithFailingSecond, StopsAfterItAndCountsMediaOnly) {
    ThreeSources f;
    if (GetParam().media)
        f.fill<TestMedia>();
    else
        f.fill<TestSource>();

    // Which source comes second depends on the marker: the failure goes to the
    // second whose backing is asked for.
    int asked = 0;
    std::shared_ptr<DataSource> second;
    for (const auto &source : f.sources) {
        DataSource *raw = source.get();
        // The hook runs before the backing is deleted, so a failure set here still applies to that
        // same deletion. It holds a plain pointer because a shared one, stored inside the source,
        // would keep the source alive for good.
        rec(source).before_delete = [&asked, &second, raw] {
            if (++asked == 2) {
                second = std::static_pointer_cast<DataSource>(raw->shared_from_this());
                dynamic_cast<Recorder &>(*raw).backing = GetParam().failure;
            }
        };
    }

    DataObjectList not_removed;
    int result = f.collection->destroy_marked(f.collection->mark_many(f.all()), true, nullptr, &not_removed);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(not_removed.size(), static_cast<size_t>(GetParam().expected));
    // For a plain source the list is empty, so index 0 may be read only in the media cases.
    if (GetParam().expected == 1) {
        EXPECT_EQ(not_removed[0].get(), second.get());
    }

    // Destroyed and member must exclude each other for all sources. With the walk ending after the
    // second, that gives 2 destroyed and 1 member, and the member has never been asked to delete
    // its backing.
    int destroyed = 0, members = 0;
    for (const auto &source : f.sources) {
        destroyed += rec(source).destroyed() ? 1 : 0;
        members += f.collection->contains(source) ? 1 : 0;
        if (f.collection->contains(source)) {
            EXPECT_FALSE(rec(source).destroyed());
            EXPECT_EQ(rec(source).delete_calls, 0) << "the third is left untouched";
        } else {
            EXPECT_TRUE(rec(source).destroyed());
        }
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(members, 1);
    // The announcements cover the failed source too: it has lost its place in the collection
    // although its backing is still there.
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "items-destroyed 2"), 1);
    EXPECT_EQ(f.events.back(), "items-removed 2");
}

INSTANTIATE_TEST_SUITE_P(Backings, DestroyWithFailingSecond,
                         testing::Values(FailingSecondCase{"MediaRefused", true, Backing::REFUSED, 1},
                                         FailingSecondCase{"MediaThrows", true, Backing::THROWS, 1},
                                         FailingSecondCase{"PlainRefused", false, Backing::REFUSED, 0}),
                         [](const testing::TestParamInfo<FailingSecondCase> &info) {
                             return std::string(info.param.label);
                         });

TEST(SourceCollection, MonitorStoppingAtFirstCallDestroysOnlyTheFirst) {
    ThreeSources f;
    f.fill<TestSource>();
    std::vector<uint64_t> reports;
    // The monitor is called after a source has been dealt with, so its first report is already 1
    // of 3. Returning false stops the walk there, which leaves 3 - 1 = 2 members, and the one
    // destroyed source is still announced and removed.
    int result = f.collection->destroy_marked(f.collection->mark_many(f.all()), false, [&](uint64_t c, uint64_t t) {
        reports.push_back(c);
        EXPECT_EQ(t, 3u);
        return false;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reports, (std::vector<uint64_t>{1}));
    EXPECT_EQ(f.collection->get_count(), 2);
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "items-destroyed 1"), 1);
}

TEST(SourceCollection, UnlinkMarkedAnnouncesWhileSourcesAreStillMembers) {
    ThreeSources f;
    f.fill<TestSource>();
    // Hides the fixture's own record on purpose of order: only the handlers connected below write
    // to this one, so the expected sequence holds nothing else.
    std::vector<std::string> events;
    f.collection->signal_items_unlinking().connect([&](const DataObjectList &list) {
        events.push_back("items-unlinking " + std::to_string(list.size()));
        for (const auto &object : list) {
            EXPECT_TRUE(f.collection->contains(object));
            EXPECT_TRUE(rec(object).unlinking_or_unlinked());
            // No handler has recorded a backlink yet, so the answer is absent, not an empty list.
            EXPECT_FALSE(static_cast<DataSource &>(*object).get_backlinks("tag").has_value());
        }
    });
    for (int i = 0; i < 2; ++i) {
        f.sources[static_cast<size_t>(i)]->signal_unlinked().connect([&events, &f, i](SourceCollection &) {
            // By now the source has left the collection, the reverse of what holds during
            // items-unlinking. A listener that needs the membership must therefore use the earlier
            // signal.
            EXPECT_FALSE(f.collection->contains(f.sources[static_cast<size_t>(i)]));
            events.push_back("unlinked");
        });
    }
    f.collection->signal_items_removed().connect([&](const DataObjectList &) { events.push_back("items-removed"); });

    // An empty marker unlinks nothing and announces nothing.
    EXPECT_FALSE(f.collection->unlink_marked(f.collection->start_marking()).has_value());
    EXPECT_TRUE(events.empty());

    auto unlinked = f.collection->unlink_marked(f.collection->mark_many(list_of({f.sources[0], f.sources[1]})));
    ASSERT_TRUE(unlinked.has_value());
    EXPECT_EQ(unlinked->size(), 2u);
    // The two "unlinked" entries carry no name, so this fixes their place after the removal but
    // not which source comes first.
    EXPECT_EQ(events, (std::vector<std::string>{"items-unlinking 2", "items-removed", "unlinked", "unlinked"}));
    EXPECT_EQ(f.collection->get_count(), 1);
}

TEST(SourceCollection, RelinkManyAddsThenAnnouncesThenTellsEachSource) {
    ThreeSources f;
    f.fill<TestSource>();
    auto unlinked = f.collection->unlink_marked(f.collection->mark_many(list_of({f.sources[0], f.sources[1]})));
    ASSERT_TRUE(unlinked.has_value());

    std::vector<std::string> events;
    f.collection->signal_items_added().connect(
        [&](const DataObjectList &list) { events.push_back("items-added " + std::to_string(list.size())); });
    f.collection->signal_items_relinked().connect(
        [&](const DataObjectList &list) { events.push_back("items-relinked " + std::to_string(list.size())); });
    // The name is captured by value because the local string ends with each round of the loop,
    // long before relink_many fires the signal.
    for (const auto &object : *unlinked) {
        std::string name = object->get_name();
        static_cast<DataSource &>(*object).signal_relinked().connect(
            [&events, name](SourceCollection &) { events.push_back("relinked " + name); });
    }

    // An empty list must not even produce an "items-added 0".
    f.collection->relink_many(DataObjectList());
    EXPECT_TRUE(events.empty());

    // The list returned by unlink_marked can be handed straight back. The sources are told in the
    // order of that list, after both collection-wide signals, so the expected names are taken from
    // it.
    f.collection->relink_many(*unlinked);
    EXPECT_EQ(events,
              (std::vector<std::string>{"items-added 2", "items-relinked 2", "relinked " + name_of((*unlinked)[0]),
                                        "relinked " + name_of((*unlinked)[1])}));
    EXPECT_EQ(f.collection->get_count(), 3);
}

TEST(SourceCollection, BacklinkRecordsFromUnlinkingAndTheirRemoval) {
    ThreeSources f;
    f.fill<TestSource>();
    auto tag = SourceBacklink::create("tag", "4");
    EXPECT_FALSE(f.collection->has_backlink(*tag));

    // Backlinks are recorded while the sources are being unlinked. A new object is made for each
    // source, so the lookups below have to match by name and value, not by identity.
    sigc::connection connection = f.collection->signal_items_unlinking().connect([&](const DataObjectList &list) {
        for (const auto &object : list)
            static_cast<DataSource &>(*object).set_backlink(SourceBacklink::create("tag", "4"));
    });
    f.collection->unlink_marked(f.collection->mark_many(list_of({f.sources[0], f.sources[1]})));
    // The backlinks set so far stay on the sources; disconnecting merely ends the recording.
    connection.disconnect();
    EXPECT_TRUE(f.collection->has_backlink(*SourceBacklink::create("tag", "4")));
    EXPECT_FALSE(f.collection->has_backlink(*SourceBacklink::create("tag", "5")));

    std::vector<std::string> removed_from;
    f.collection->signal_backlink_removed().connect(
        [&](const std::shared_ptr<SourceBacklink> &link, const DataObjectList &list) {
            removed_from = names(list);
            // The link's text joins the names so that one comparison covers both. Sorting removes
            // any dependence on the order of the sources, and "Backlink" comes first because a
            // capital B sorts before a small t.
            removed_from.insert(removed_from.begin(), link->to_string());
            std::sort(removed_from.begin(), removed_from.end());
        });
    f.collection->remove_backlink(tag);
    EXPECT_EQ(removed_from, (std::vector<std::string>{"Backlink tag=4", "test 1", "test 2"}));
    for (int i = 0; i < 2; ++i) {
        const auto &source = f.sources[static_cast<size_t>(i)];
        EXPECT_FALSE(source->has_backlink(*tag));
        // "4" was the sole value, so its removal leaves no text to store, and the last commit
        // carries an absent value instead of an empty one.
        EXPECT_EQ(rec(source).commits.back(), (Commit{true, std::nullopt}));
    }

    // A backlink with no records is announced with nobody.
    removed_from = {"sentinel"};
    // If the signal stayed silent, "sentinel" would still be there. Its replacement by the link's
    // text alone shows that the handler ran with an empty list.
    f.collection->remove_backlink(SourceBacklink::create("album", "1"));
    EXPECT_EQ(removed_from, (std::vector<std::string>{"Backlink album=1"}));
}

TEST(SourceCollection, RefusesObjectsThatAreNoSources) {
    // Derives from DataObject directly, so it is a valid object of the general kind but no
    // DataSource.
    class View : public DataObject {
    public:
        std::string get_name() const override { return "view"; }
        std::string to_string() const override { return "view"; }
    };
    auto collection = TestCollection::create();
    EXPECT_FALSE(collection->valid_type(std::make_shared<View>()));
    EXPECT_TRUE(collection->valid_type(make_source(1)));
}

} // namespace
