/*
 * Tests how a data source passes on changes, keeps and stores its backlinks, and behaves when it
 * is held, unlinked, relinked or destroyed; a last test covers the look-ahead that prefetches
 * alterations. Two fixtures carry most of the work by appending strings to a vector from signal
 * handlers, so the order of calls is checked by comparing whole vectors. Stored backlink text is
 * seen through the commits that the test source records. Handlers capture their fixture by pointer
 * or reference, so a fixture has to stay in place while its signals can fire.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CoreTestObjects.h"
#include "SourceTestDoubles.h"
#include "core/AlterationFetchAhead.h"
#include "core/DataView.h"
#include "core/SourceHoldingTank.h"
#include "support/TestSupport.h"

using namespace srctest;

namespace {

// Builds a fresh alteration for every call, with the subject and detail that the held-source test
// looks for again in its checker.
std::shared_ptr<Alteration> rating() {
    return Alteration::create("metadata", "rating");
}

// A source in its collection, and views of it, each in a collection of its own so
// that the order in which views hear of a change shows in their collections' signals.
struct SourceWithViews {
    std::shared_ptr<TestCollection> collection = TestCollection::create();
    std::shared_ptr<TestSource> source = make_source(1);
    // Runs parallel to views: index i here is the collection that contains views[i], and drop_view
    // relies on that pairing.
    std::vector<std::shared_ptr<DataCollection>> view_collections;
    std::vector<std::shared_ptr<DataView>> views;
    std::vector<std::string> heard;

    // The source joins the collection before the handler is connected. The handler keeps a pointer
    // to this object, so a copied or moved fixture would log into the wrong place.
    SourceWithViews() {
        collection->add(source);
        collection->signal_items_altered().connect([this](const AlterationMap &items) {
            // A failed ASSERT leaves the lambda at once, so a change with a wrong item count also
            // goes missing from heard and fails the order check.
            ASSERT_EQ(items.size(), 1u);
            heard.push_back("collection");
        });
    }

    void add_view(const std::string &name) {
        auto view = DataView::create(source);
        auto views_of = DataCollection::create(name);
        views_of->add(view);
        // The name is captured by value because the parameter is a reference that may be gone by
        // the time the signal fires.
        views_of->signal_items_altered().connect([this, name](const AlterationMap &) { heard.push_back(name); });
        views.push_back(view);
        view_collections.push_back(views_of);
    }

    // Drops the view with its collection: the view unsubscribes as it goes.
    void drop_view(size_t index) {
        // Both the collection and the vector were given the view, so both references are let go.
        // The entries are reset and not erased, which keeps the other indexes valid and makes a
        // second call for the same index do nothing.
        view_collections[index].reset();
        views[index].reset();
    }
};

TEST(DataSource, AlterationReachesViewsInSlotOrderThenCollection) {
    SourceWithViews f;
    f.add_view("v1");
    f.add_view("v2");
    f.add_view("v3");
    f.source->notify_altered(rating());
    EXPECT_EQ(f.heard, (std::vector<std::string>{"v1", "v2", "v3", "collection"}));

    // The second slot is emptied and reused by the next subscriber.
    f.drop_view(1);
    // Were v4 appended after the last slot, it would be heard after v3; the expected order below
    // has it where v2 used to be.
    f.add_view("v4");
    f.heard.clear();
    f.source->notify_altered(rating());
    EXPECT_EQ(f.heard, (std::vector<std::string>{"v1", "v4", "v3", "collection"}));
}

TEST(DataSource, ViewDroppedByAHandlerDuringTheWalkGoesAfterIt) {
    SourceWithViews f;
    f.add_view("v1");
    f.add_view("v2");
    f.add_view("v3");
    // A weak pointer lets the test see the view die without keeping it alive itself.
    std::weak_ptr<DataView> second = f.views[1];
    // The first view's collection drops the second view as it hears of the change.
    f.view_collections[0]->signal_items_altered().connect([&f](const AlterationMap &) { f.drop_view(1); });
    f.source->notify_altered(rating());
    // The handler that logs "v1" was connected before the one that drops the view, so "v1" is in
    // the log first. The walk then passes over the dropped view and still reaches v3.
    EXPECT_EQ(f.heard, (std::vector<std::string>{"v1", "v3", "collection"}));
    EXPECT_TRUE(second.expired());

    // The dropping handler is still connected and runs again here, this time on pointers that are
    // already null.
    f.heard.clear();
    f.source->notify_altered(rating());
    EXPECT_EQ(f.heard, (std::vector<std::string>{"v1", "v3", "collection"}));
}

TEST(DataSource, HeldSourceReportsToItsTankOnly) {
    SourceWithViews f;
    f.add_view("v1");
    int checks = 0;
    // The checker counts its calls and compares what it is given, so the test shows that the tank
    // was asked once, about this source and this alteration.
    auto tank = SourceHoldingTank::create(
        f.collection, [&](const std::shared_ptr<DataSource> &s, const std::shared_ptr<Alteration> &a) {
            ++checks;
            EXPECT_EQ(s.get(), f.source.get());
            EXPECT_TRUE(a->has_detail("metadata", "rating"));
            return true;
        });
    tank->unlink_and_hold(list_of({f.source}));
    // Discards whatever was logged while the source was being unlinked, so the check at the end
    // concerns the alteration alone.
    f.heard.clear();

    f.source->notify_altered(rating());
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(f.heard.empty());
}

TEST(DataSource, SourceIdIsTypeNameAndSixteenHexDigits) {
    // The id is printed as an unsigned 64-bit number in lower-case hex: 26 is 0x1a, padded with
    // zeros to sixteen digits, and -1 becomes sixteen f digits.
    EXPECT_EQ(make_source(26, "tag")->get_source_id(), "tag-000000000000001a");
    EXPECT_EQ(make_source(-1, "event")->get_source_id(), "event-ffffffffffffffff");
}

TEST(DataSource, DestroyDropsEveryViewAndAnnounces) {
    SourceWithViews f;
    f.add_view("v1");
    f.add_view("v2");
    std::vector<std::string> events;
    // The index is captured by value, so each handler keeps its own number; i = 0 logs
    // "unsubscribed v1", matching the name given in add_view.
    for (size_t i = 0; i < f.views.size(); ++i) {
        f.views[i]->signal_unsubscribed().connect([&events, i, &f](DataSource &s) {
            EXPECT_EQ(&s, f.source.get());
            events.push_back("unsubscribed v" + std::to_string(i + 1));
        });
    }
    f.source->signal_destroyed().connect([&events] { events.push_back("destroyed"); });

    f.collection->destroy_marked(f.collection->mark(f.source), false);
    // The views are released in slot order, and the source announces its destruction once they
    // have gone.
    EXPECT_EQ(events, (std::vector<std::string>{"unsubscribed v1", "unsubscribed v2", "destroyed"}));
    EXPECT_TRUE(f.source->is_destroyed());

    // The views keep their source until they go; changes no longer reach them.
    f.heard.clear();
    f.source->notify_altered(rating());
    EXPECT_TRUE(f.heard.empty());
    EXPECT_EQ(f.views[0]->get_source(), f.source);
}

TEST(DataSource, BacklinkValidationTrimmingAndParsing) {
    // Spaces and tabs around the name and the value are removed, while the value keeps its written
    // form: get_value still gives "0x1a" after the number is parsed.
    auto link = SourceBacklink::create("  tag ", " 0x1a\t");
    EXPECT_EQ(link->get_name(), "tag");
    EXPECT_EQ(link->get_typename(), "tag");
    EXPECT_EQ(link->get_value(), "0x1a");
    EXPECT_EQ(link->get_instance_id(), 26);
    EXPECT_EQ(link->to_string(), "Backlink tag=0x1a");
    // A leading zero makes the number octal, so "017" is 1 * 8 + 7 = 15. Anyone who changes the
    // parser must keep the hex, octal and signed decimal forms apart.
    EXPECT_EQ(SourceBacklink::create("tag", "017")->get_instance_id(), 15);
    EXPECT_EQ(SourceBacklink::create("tag", "-40")->get_instance_id(), -40);

    auto same = SourceBacklink::create("tag", "0x1a");
    EXPECT_TRUE(link->equals(*same));
    EXPECT_EQ(link->hash(), same->hash());
    // Names are compared with regard to case, so "Tag" and "tag" are different links even with the
    // same value.
    EXPECT_FALSE(link->equals(*SourceBacklink::create("Tag", "0x1a")));

    auto from_source = SourceBacklink::create_from_source(*make_source(-12, "event"));
    EXPECT_EQ(from_source->get_name(), "event");
    // The value made from a source is the signed decimal id, not the hex digits that get_source_id
    // would print for it.
    EXPECT_EQ(from_source->get_value(), "-12");
}

TEST(DataSourceDeathTest, BacklinkWithSeparatorInItStops) {
    // The equals sign and the bar separate names and values in the stored text, so a link
    // containing either could not be read back. The second argument is a pattern that has to match
    // what the dying process prints.
    EXPECT_DEATH(SourceBacklink::create("a=b", "1"), "validate_name_value");
    EXPECT_DEATH(SourceBacklink::create("tag", "1|2"), "validate_name_value");
}

// Unlinks the source from its collection while a container records backlinks
// during items-unlinking, as the container collections do.
struct Unlinking {
    std::shared_ptr<TestCollection> collection = TestCollection::create();
    std::shared_ptr<TestSource> source = make_source(5);
    std::vector<std::string> events;

    Unlinking() {
        collection->add(source);
        source->signal_unlinked().connect([this](SourceCollection &c) {
            EXPECT_EQ(&c, collection.get());
            // The number of commits goes into the event text, so one string shows both that the
            // signal fired and whether the text had been stored by then.
            events.push_back("unlinked commits=" + std::to_string(source->commits.size()));
        });
        source->signal_relinked().connect([this](SourceCollection &) {
            // By the time relinked is emitted the backlinks map has to be gone, so handlers see a
            // source without leftovers from its unlinked time.
            EXPECT_FALSE(source->has_backlinks_map());
            events.push_back("relinked commits=" + std::to_string(source->commits.size()));
        });
    }

    void unlink(const std::vector<std::pair<std::string, std::string>> &links) {
        // The handler refers to the links parameter, so it is disconnected before this method
        // returns. Left connected, it would read a dead reference at the next unlinking.
        sigc::connection connection = collection->signal_items_unlinking().connect([&](const DataObjectList &) {
            for (const auto &[name, value] : links)
                source->set_backlink(SourceBacklink::create(name, value));
        });
        collection->unlink_marked(collection->mark(source));
        connection.disconnect();
    }
};

TEST(DataSource, UnlinkCommitsBacklinksTextAndRemovalsRecommit) {
    Unlinking f;
    f.unlink({{"tag", "12"}, {"tag", "40"}, {"event", "3"}});
    EXPECT_EQ(f.events, (std::vector<std::string>{"unlinked commits=0"}));
    ASSERT_EQ(f.source->commits.size(), 1u);
    // The event line comes first although tag was set first, while the values of one name keep the
    // order in which they were set. A bar follows each value, the last one included, and a line
    // break ends each name.
    EXPECT_EQ(f.source->commits[0], (Commit{true, "event=3|\ntag=12|40|\n"}));

    auto tags = f.source->get_backlinks("tag");
    ASSERT_TRUE(tags.has_value());
    ASSERT_EQ(tags->size(), 2u);
    EXPECT_EQ((*tags)[0]->get_instance_id(), 12);
    EXPECT_EQ((*tags)[1]->get_instance_id(), 40);
    EXPECT_TRUE(f.source->has_backlink(*SourceBacklink::create("tag", "40")));

    // The link passed in is a new object, so the removal has to match by name and value and not by
    // pointer.
    EXPECT_TRUE(f.source->remove_backlink(SourceBacklink::create("tag", "12")));
    EXPECT_EQ(f.source->commits.back(), (Commit{true, "event=3|\ntag=40|\n"}));
    EXPECT_TRUE(f.source->remove_backlink(SourceBacklink::create("tag", "40")));
    EXPECT_EQ(f.source->commits.back(), (Commit{true, "event=3|\n"}));
    // Once its last value is removed a name is gone altogether: the answer is no value at all, not
    // an empty list.
    EXPECT_FALSE(f.source->get_backlinks("tag").has_value());
    EXPECT_FALSE(f.source->remove_backlink(SourceBacklink::create("tag", "40")));
    EXPECT_TRUE(f.source->remove_backlink(SourceBacklink::create("event", "3")));
    EXPECT_EQ(f.source->commits.back(), (Commit{true, std::nullopt}));
    // One commit comes from the unlinking and three from the removals that found something. The
    // removal that returned false stored nothing.
    EXPECT_EQ(f.source->commits.size(), 4u);
}

TEST(DataSource, UnlinkWithoutBacklinksCommitsNothingAndRelinkClears) {
    Unlinking f;
    f.unlink({});
    EXPECT_EQ(f.events, (std::vector<std::string>{"unlinked commits=0"}));
    EXPECT_TRUE(f.source->commits.empty());
    // An empty map is different from no map: it marks the source as unlinked even though no
    // container left a link.
    EXPECT_TRUE(f.source->has_backlinks_map());

    // Relinking clears the map before relinked, then asks the kind to clear its text.
    f.collection->relink(f.source);
    EXPECT_EQ(f.events.back(), "relinked commits=0");
    // The single commit follows the relinked signal, which still saw none. It carries false where
    // an unlink commit carries true, and has no text.
    EXPECT_EQ(f.source->commits, (std::vector<Commit>{{false, std::nullopt}}));
    EXPECT_TRUE(f.collection->contains(f.source));
}

TEST(DataSource, DuplicateBacklinkValueIsKeptTwice) {
    Unlinking f;
    f.unlink({{"tag", "7"}, {"tag", "7"}});
    EXPECT_EQ(f.source->commits.back(), (Commit{true, "tag=7|7|\n"}));
    // One removal takes every entry of the value.
    EXPECT_TRUE(f.source->remove_backlink(SourceBacklink::create("tag", "7")));
    // With both entries gone nothing is left to store, so the commit carries no text instead of a
    // name without values.
    EXPECT_EQ(f.source->commits.back(), (Commit{true, std::nullopt}));
}

TEST(DataSource, RehydrateReadsStoredText) {
    auto collection = TestCollection::create();
    auto source = make_source(9);
    orvtest::LogCapture capture;
    // The text mixes good and damaged lines. The gap between two bars in the tag line yields no
    // value, so 7 and 9 remain; event has no value and so gets no entry; the album line lacks its
    // closing bar but still yields a and b.
    source->rehydrate_backlinks(collection.get(), std::string("tag=7||9|\nno separator\n\nevent=|\nalbum=a|b\n"
                                                              "tag|x=4|\n"));
    EXPECT_TRUE(capture.contains("DataSource:", G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(capture.contains("Unable to rehydrate \"no separator\" for Source(test 9): name and value not present",
                                 G_LOG_LEVEL_WARNING))
        << capture.dump();
    // A name that holds a bar could never form a backlink: skipped like any damaged line.
    EXPECT_TRUE(capture.contains("Unable to rehydrate \"tag|x=4|\"", G_LOG_LEVEL_WARNING)) << capture.dump();

    auto tags = source->get_backlinks("tag");
    ASSERT_TRUE(tags.has_value());
    ASSERT_EQ(tags->size(), 2u);
    EXPECT_EQ((*tags)[0]->get_value(), "7");
    EXPECT_EQ((*tags)[1]->get_value(), "9");
    EXPECT_FALSE(source->get_backlinks("event").has_value());
    auto albums = source->get_backlinks("album");
    ASSERT_TRUE(albums.has_value());
    EXPECT_EQ(albums->size(), 2u);

    // The rehydrated source can be relinked into the collection it names.
    source->notify_relinking(*collection);
}

TEST(DataSource, RehydrateWithoutTextGivesEmptyMap) {
    for (const std::optional<std::string> &text : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto source = make_source(3);
        // The collection may be null here. Both cases leave a map in place, so the look-ups below
        // answer with nothing found instead of failing.
        source->rehydrate_backlinks(nullptr, text);
        EXPECT_TRUE(source->has_backlinks_map());
        EXPECT_FALSE(source->get_backlinks("tag").has_value());
        EXPECT_FALSE(source->has_backlink(*SourceBacklink::create("tag", "1")));
    }
}

TEST(DataSource, DestroyOrphanWithFailedDeletion) {
    struct Case {
        // Selects how the test source answers the request to delete its backing: by refusing or by
        // throwing.
        Backing backing;
        const char *warning;
    };
    const Case cases[] = {
        {Backing::REFUSED, "DataSource:"},
        {Backing::THROWS, "Unable to delete backing for Source(test 5): disk on fire"},
    };
    for (const Case &c : cases) {
        Unlinking f;
        // Unlinking first makes the source an orphan that still knows its collection, which is
        // what lets the collection announce the destruction below.
        f.unlink({});
        f.source->backing = c.backing;
        std::vector<std::string> seen;
        f.source->signal_destroyed().connect([&] { seen.push_back("destroyed"); });
        f.collection->signal_unlinked_destroyed().connect([&](const std::shared_ptr<DataSource> &s) {
            EXPECT_EQ(s.get(), f.source.get());
            seen.push_back("unlinked-destroyed");
        });

        orvtest::LogCapture capture;
        // False reports that the backing could not be deleted. The source is destroyed all the
        // same, and its own signal comes before that of the collection.
        EXPECT_FALSE(f.source->destroy_orphan(true));
        EXPECT_TRUE(capture.contains("Unable to delete backing for Source(test 5)", G_LOG_LEVEL_WARNING));
        EXPECT_TRUE(capture.contains(c.warning, G_LOG_LEVEL_WARNING)) << capture.dump();
        EXPECT_EQ(seen, (std::vector<std::string>{"destroyed", "unlinked-destroyed"}));
        EXPECT_TRUE(f.source->is_destroyed());
    }

    // Without deletion the backing is left alone and the answer is true.
    auto orphan = make_source(8);
    orphan->backing = Backing::REFUSED;
    // This orphan was in no collection, and its backing would refuse deletion. The true result and
    // the count of zero together show that the backing was not asked.
    EXPECT_TRUE(orphan->destroy_orphan(false));
    EXPECT_EQ(orphan->delete_calls, 0);
}

TEST(DataSource, DefaultCommitWarnsOnlyWhenThereIsSomethingToStore) {
    // Leaves the storing of backlinks and the snapshot to the base class, so the test exercises
    // the defaults of DataSource itself.
    class Plain : public DataSource {
    public:
        std::string get_typename() const override { return "plain"; }
        int64_t get_instance_id() const override { return 1; }
        std::string get_name() const override { return "plain"; }
        std::string to_string() const override { return "Plain"; }
    };
    auto collection = TestCollection::create();
    auto plain = std::make_shared<Plain>();
    collection->add(plain);
    orvtest::LogCapture capture;
    sigc::connection connection = collection->signal_items_unlinking().connect(
        [&](const DataObjectList &) { plain->set_backlink(SourceBacklink::create("tag", "1")); });
    collection->unlink_marked(collection->mark(plain));
    EXPECT_EQ(capture.count("No implementation to commit link state for Plain", G_LOG_LEVEL_WARNING), 1u)
        << capture.dump();
    collection->relink(plain);
    // Relinking clears the stored state, and with nothing to store the default stays silent, so
    // the count remains at the one warning from the unlinking.
    EXPECT_EQ(capture.count("No implementation to commit link state"), 1u);
    EXPECT_TRUE(plain->equals(plain));
    EXPECT_FALSE(plain->equals(nullptr));
    EXPECT_EQ(plain->save_snapshot(), nullptr);
}

} // namespace

// A walk over a map's entries fetches each entry's alteration once, in the walk's
// order, before the walk comes to it, and skips an entry without one; sources and
// other objects alike, whether the walk reads the objects too or not. The rest
// of a short walk is fetched at its start.
TEST(SourceFetchAhead, AWalkOverAlteredObjectsFetchesEachAlterationOnceBeforeItsTurn) {
    // Stands in for an alteration and logs its index when it is prefetched. The log is reached
    // through a pointer, so the const method can append to it and both walks share it.
    struct Recorder {
        int index;
        std::vector<int> *fetched;
        void prefetch() const { fetched->push_back(index); }
    };
    using Entry = std::pair<const std::shared_ptr<DataObject>, std::shared_ptr<Recorder>>;
    struct Case {
        int count;
        int without_alteration_every; // 0: every entry has one
    };
    // The counts cover an empty walk, short ones, the neighbours 16 and 17, and a long one.
    // Case{40, 3} leaves out entries 0, 3, 6 up to 39, so 26 of 40 are expected; Case{5, 1} leaves
    // out all five.
    for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{8, 0}, Case{16, 0}, Case{17, 0}, Case{40, 0}, Case{40, 3},
                          Case{5, 1}}) {
        std::vector<int> fetched;
        std::vector<Entry> entries;
        std::vector<int> expected;
        for (int i = 0; i < c.count; i++) {
            const bool without = c.without_alteration_every != 0 && i % c.without_alteration_every == 0;
            // Odd indexes hold sources and even ones plain objects, so a look-ahead that handled
            // one kind alone would miss entries.
            std::shared_ptr<DataObject> object =
                i % 2 ? std::shared_ptr<DataObject>(make_source(i + 1))
                      : std::shared_ptr<DataObject>(coretest::TestObject::create("object"));
            entries.emplace_back(object, without ? nullptr : std::make_shared<Recorder>(Recorder{i, &fetched}));
            if (!without)
                expected.push_back(i);
        }
        // The look-out of walks that read the objects too, and that of walks that
        // read only the alterations.
        auto walk = [&](auto &ahead, const char *which) {
            for (int i = 0; i < c.count; i++) {
                // The step comes before the entry is examined, because it is what moves the
                // look-ahead on in time for this entry.
                ahead.step();
                if (entries[static_cast<size_t>(i)].second) {
                    EXPECT_NE(std::find(fetched.begin(), fetched.end(), i), fetched.end())
                        << which << ": entry " << i << " of " << c.count
                        << " reached before its alteration was fetched";
                }
            }
            // Comparing the whole log catches a second fetch, a wrong order and a fetch for an
            // entry that should be skipped.
            EXPECT_EQ(fetched, expected) << which << ": " << c.count << " entries";
            // The log is emptied after the walk and not before it, since the look-ahead may
            // already fetch while it is being constructed. For the same reason the second one is
            // built after the first walk has ended.
            fetched.clear();
        };
        SourceFetchAhead with_objects(entries.cbegin(), entries.cend());
        walk(with_objects, "with the objects");
        AlterationFetchAhead<std::vector<Entry>> alterations_only(entries);
        walk(alterations_only, "alterations only");
    }
}
