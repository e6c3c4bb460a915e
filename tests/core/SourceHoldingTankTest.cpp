/*
 * Follows sources out of a collection into a holding tank and back again, or on to their
 * destruction. The tank asks its check whenever a held source is altered: true keeps the source,
 * false releases it to relink with the collection, at once or at the thaw if notifications are
 * frozen. The fixture steers that check with one flag and records the tank's and the collection's
 * announcements in a shared list, so their relative order can be compared. Backlinks set during
 * unlinking are what ties a held source to its former containers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SourceTestDoubles.h"
#include "core/DataView.h"
#include "core/SourceHoldingTank.h"
#include "support/TestSupport.h"

using namespace srctest;

namespace {

// The checks in these tests ignore their arguments, so this alteration merely gives the tank a
// reason to ask.
std::shared_ptr<Alteration> trash_flag() {
    return Alteration::create("metadata", "flags");
}

// A null list reads "none" and an empty one reads "", so a side that did not change can be told
// from a list without entries.
std::string describe(const DataObjectList *list) {
    if (list == nullptr)
        return "none";
    std::string text;
    for (const auto &object : *list)
        text += (text.empty() ? "" : ",") + object->get_name();
    return text;
}

// A collection with a tank whose check keeps a source while `keep` says so, as a
// trash can keeps what is still trashed. Every announcement is recorded in order.
struct TankFixture {
    std::shared_ptr<TestCollection> collection = TestCollection::create();
    // Read afresh at each check. Changing it does nothing by itself; a held source has to be
    // altered before the tank notices.
    bool keep = true;
    std::shared_ptr<DatabaseSourceHoldingTank> tank;
    std::vector<std::shared_ptr<TestSource>> sources;
    std::vector<std::string> events;

    explicit TankFixture(int count = 3) {
        // The check holds `this`, so the fixture must stay where it was built. The last function
        // supplies the key for get_by_id, here the number the source was made with.
        tank = DatabaseSourceHoldingTank::create(
            collection,
            [this](const std::shared_ptr<DataSource> &, const std::shared_ptr<Alteration> &) { return keep; },
            [](const DataSource &s) { return s.get_instance_id(); });
        for (int i = 1; i <= count; ++i) {
            auto source = make_source(i);
            sources.push_back(source);
            collection->add(source);
            DataSource *raw = source.get();
            // Connected on the source itself, so it reports the final step of a relink, after the
            // collection's items-relinked.
            source->signal_relinked().connect(
                [this, raw](SourceCollection &) { events.push_back("relinked " + raw->get_name()); });
        }
        tank->signal_contents_altered().connect([this](const DataObjectList *added, const DataObjectList *removed) {
            events.push_back("tank added=" + describe(added) + " removed=" + describe(removed));
        });
        collection->signal_items_relinked().connect(
            [this](const DataObjectList &list) { events.push_back("items-relinked " + describe(&list)); });
    }

    // Needs a fixture with at least two sources.
    DataObjectList first_two() const { return list_of({sources[0], sources[1]}); }
};

TEST(SourceHoldingTank, UnlinkAndHoldCountsSourcesAsHeldWhileTheyMove) {
    TankFixture f;
    std::vector<std::string> during;
    // Looks at the tank in the middle of the move, when a source counts as contained in the tank
    // and as a member of the collection at once.
    f.collection->signal_items_unlinking().connect([&](const DataObjectList &list) {
        for (const auto &object : list) {
            auto source = std::static_pointer_cast<DataSource>(object);
            during.push_back(std::string(f.tank->contains(source) ? "contained" : "missing") +
                             (f.collection->contains(source) ? " member" : ""));
        }
        // The count lags behind contains(): it stays 0 until the sources have really been taken
        // in.
        EXPECT_EQ(f.tank->get_count(), 0);
        // Containers record their backlinks here.
        f.sources[0]->set_backlink(SourceBacklink::create("tag", "12"));
        // A second value under the same name joins the first instead of replacing it.
        f.sources[0]->set_backlink(SourceBacklink::create("tag", "40"));
    });

    f.tank->unlink_and_hold(f.first_two());
    EXPECT_EQ(during, (std::vector<std::string>{"contained member", "contained member"}));
    EXPECT_EQ(f.events, (std::vector<std::string>{"tank added=test 1,test 2 removed=none"}));
    EXPECT_EQ(f.tank->get_count(), 2);
    EXPECT_EQ(f.collection->get_count(), 1);
    // Adjacent ordinals show that the tank took the sources in one after the other.
    EXPECT_EQ(f.sources[0]->internal_get_ordinal() + 1, f.sources[1]->internal_get_ordinal());
    // Both values are stored by a single commit, as the name, an equals sign and each value closed
    // by a bar: 12 and 40 become "tag=12|40|".
    EXPECT_EQ(f.sources[0]->commits, (std::vector<Commit>{{true, "tag=12|40|\n"}}));
    // Without a backlink there is nothing to store, so being held does not cause a write.
    EXPECT_TRUE(f.sources[1]->commits.empty());
    EXPECT_TRUE(f.tank->has_backlink(*SourceBacklink::create("tag", "40")));
    EXPECT_FALSE(f.tank->has_backlink(*SourceBacklink::create("tag", "41")));

    // Found by key in the tank, not in the collection.
    EXPECT_EQ(f.tank->get_by_id(1), f.sources[0]);
    EXPECT_EQ(f.collection->fetch_by_key(1), nullptr);
    EXPECT_EQ(f.collection->fetch_by_key(3), f.sources[2]);
}

TEST(SourceHoldingTank, UnlinkAndHoldTakesTheSourcesInTheListsOrder) {
    struct Case {
        std::vector<int> unlinked;
        const char *left;
    };
    // The numbers are zero-based indexes, so {2, 0} unlinks "test 3,test 1" in that order and
    // leaves "test 2,test 4". Orders that run against the collection's own show that the list
    // decides, and the last case empties the collection.
    const Case cases[] = {
        {{0}, "test 2,test 3,test 4"},
        {{2, 0}, "test 2,test 4"},
        {{3, 1, 0}, "test 3"},
        {{1, 3, 2, 0}, ""},
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case, since the previous one has lost its sources to the tank.
        TankFixture f(4);
        DataObjectList list;
        std::string expected;
        for (int index : c.unlinked) {
            list.push_back(f.sources[static_cast<size_t>(index)]);
            expected += (expected.empty() ? "" : ",") + f.sources[static_cast<size_t>(index)]->get_name();
        }
        // Names the case in failure messages, which would otherwise look alike for all rounds of
        // the loop.
        SCOPED_TRACE(expected);
        std::vector<std::string> seen;
        f.collection->signal_items_unlinking().connect(
            [&](const DataObjectList &unlinking) { seen.push_back("unlinking " + describe(&unlinking)); });
        f.collection->signal_items_removed().connect(
            [&](const DataObjectList &removed) { seen.push_back("removed " + describe(&removed)); });

        f.tank->unlink_and_hold(list);
        EXPECT_EQ(seen, (std::vector<std::string>{"unlinking " + expected, "removed " + expected}));
        EXPECT_EQ(f.events, (std::vector<std::string>{"tank added=" + expected + " removed=none"}));
        // describe() takes a pointer, so the array needs a named variable that lives through the
        // call.
        DataObjectList held = f.tank->get_all().to_array();
        EXPECT_EQ(describe(&held), expected);
        DataObjectList left = f.collection->get_all().to_array();
        EXPECT_EQ(describe(&left), c.left);
        for (const auto &object : list) {
            auto source = std::static_pointer_cast<DataSource>(object);
            EXPECT_TRUE(f.tank->contains(source));
            EXPECT_FALSE(f.collection->contains(source));
        }
    }
}

TEST(SourceHoldingTank, KeptSourceStaysSilently) {
    TankFixture f;
    f.tank->unlink_and_hold(f.first_two());
    // Drops the entry for the move into the tank, so that whatever follows comes from the
    // alteration.
    f.events.clear();
    f.sources[0]->notify_altered(trash_flag());
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(f.tank->contains(f.sources[0]));
}

TEST(SourceHoldingTank, ReleasedSourceRelinksAtOnceWithItsBacklinks) {
    TankFixture f;
    f.collection->signal_items_unlinking().connect(
        [&](const DataObjectList &) { f.sources[0]->set_backlink(SourceBacklink::create("event", "3")); });
    f.tank->unlink_and_hold(f.first_two());
    f.events.clear();

    // The containers take the source back from its backlinks during items-relinked.
    std::vector<std::string> backlinks_seen;
    // Containers read the backlinks at this point, so the tank must not clear them before the
    // signal has run. The commit checked further down shows them gone once the relink is complete.
    f.collection->signal_items_relinked().connect([&](const DataObjectList &) {
        auto links = f.sources[0]->get_backlinks("event");
        backlinks_seen.push_back(links ? (*links)[0]->get_value() : "none");
    });

    // The flag alone releases nothing; the alteration on the next line makes the tank ask again.
    // Just the altered source leaves, although its neighbour would now fail the check as well.
    f.keep = false;
    f.sources[0]->notify_altered(trash_flag());
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"tank added=none removed=test 1", "items-relinked test 1", "relinked test 1"}));
    EXPECT_EQ(backlinks_seen, (std::vector<std::string>{"3"}));
    EXPECT_TRUE(f.collection->contains(f.sources[0]));
    EXPECT_FALSE(f.tank->contains(f.sources[0]));
    EXPECT_EQ(f.sources[0]->commits.back(), (Commit{false, std::nullopt}));
    EXPECT_EQ(f.collection->fetch_by_key(1), f.sources[0]);
    EXPECT_EQ(f.tank->get_by_id(1), nullptr);

    // Back in the collection, its changes go there again.
    int altered = 0;
    // Connected after the relink, so the single count stems from the alteration that follows.
    f.collection->signal_items_altered().connect([&](const AlterationMap &) { ++altered; });
    f.sources[0]->notify_altered(trash_flag());
    EXPECT_EQ(altered, 1);
}

TEST(SourceHoldingTank, ReleasedWhileFrozenRelinkAllAtTheThaw) {
    TankFixture f;
    f.collection->signal_items_unlinking().connect(
        [&](const DataObjectList &) { f.sources[1]->set_backlink(SourceBacklink::create("tag", "9")); });
    f.tank->unlink_and_hold(f.first_two());
    EXPECT_TRUE(f.tank->has_backlink(*SourceBacklink::create("tag", "9")));
    f.events.clear();

    f.keep = false;
    // From here to the thaw a released source belongs to neither side: the tank has let it go, but
    // the collection has not taken it back.
    f.collection->freeze_notifications();
    f.sources[0]->notify_altered(trash_flag());
    EXPECT_EQ(f.tank->get_count(), 1);
    // The backlink sits on the second source, which is still held. It disappears from the tank's
    // answers as soon as that source is released too, without waiting for the thaw.
    EXPECT_TRUE(f.tank->has_backlink(*SourceBacklink::create("tag", "9")));
    f.sources[1]->notify_altered(trash_flag());
    EXPECT_FALSE(f.tank->has_backlink(*SourceBacklink::create("tag", "9")));
    // Another change of a source that waits for the thaw must not upset the tank.
    f.sources[0]->notify_altered(Alteration::create("metadata", "rating"));

    EXPECT_EQ(f.tank->get_all().size(), 0);
    EXPECT_EQ(f.tank->get_count(), 0);
    EXPECT_FALSE(f.tank->contains(f.sources[0]));
    EXPECT_FALSE(f.collection->contains(f.sources[0]));
    EXPECT_FALSE(f.collection->contains(f.sources[1]));
    // Nothing is announced during the freeze, not even the departures that the counts already
    // reflect.
    EXPECT_TRUE(f.events.empty());

    // The two releases come out as one announcement naming both sources, in the order they were
    // released, followed by the relink signals.
    f.collection->thaw_notifications();
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"tank added=none removed=test 1,test 2", "items-relinked test 1,test 2",
                                        "relinked test 1", "relinked test 2"}));
    EXPECT_EQ(f.collection->get_count(), 3);

    // A later thaw has nothing left to do.
    f.events.clear();
    f.collection->freeze_notifications();
    f.collection->thaw_notifications();
    EXPECT_TRUE(f.events.empty());
}

TEST(SourceHoldingTank, DestroyOrphansDestroysEveryListedSource) {
    TankFixture f;
    f.tank->unlink_and_hold(list_of({f.sources[0], f.sources[1], f.sources[2]}));
    // A refused backing must not save the source or stop the others: it is destroyed all the same,
    // logged as a warning and listed in not_removed.
    f.sources[1]->backing = Backing::REFUSED;
    f.events.clear();
    int destroyed = 0;
    for (const auto &source : f.sources)
        source->signal_destroyed().connect([&destroyed] { ++destroyed; });
    int unlinked_destroyed = 0;
    f.collection->signal_unlinked_destroyed().connect(
        [&](const std::shared_ptr<DataSource> &) { ++unlinked_destroyed; });

    std::vector<std::pair<uint64_t, uint64_t>> reports;
    DataObjectList not_removed;
    // Has to exist before destroy_orphans runs, or the warning about the second source would be
    // missed.
    orvtest::LogCapture capture;
    f.tank->destroy_orphans(
        list_of({f.sources[0], f.sources[1], f.sources[2]}), true,
        [&](uint64_t c, uint64_t t) {
            reports.emplace_back(c, t);
            // Unlike destroy_marked in a collection, destroy_orphans carries on after false, so
            // all three reports arrive.
            return false;
        },
        &not_removed);

    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(unlinked_destroyed, 3);
    EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    ASSERT_EQ(not_removed.size(), 1u);
    EXPECT_EQ(not_removed[0], f.sources[1]);
    EXPECT_TRUE(capture.contains("Unable to delete backing for Source(test 2)", G_LOG_LEVEL_WARNING));
    EXPECT_EQ(f.events, (std::vector<std::string>{"tank added=none removed=test 1,test 2,test 3"}));
    EXPECT_EQ(f.tank->get_count(), 0);
    EXPECT_EQ(f.tank->get_by_id(2), nullptr);
}

TEST(SourceHoldingTank, DirectAdditionBacklinkRemovalAndEmptyTank) {
    // Starts with no sources, so the first lookup meets a tank that has never held anything.
    TankFixture f(0);
    EXPECT_FALSE(f.tank->has_backlink(*SourceBacklink::create("tag", "1")));

    // Sources loaded straight into the tank, with the backlinks stored in an earlier run.
    auto loaded = make_source(7);
    // Reads the stored text back into backlinks with the values 1 and 2, and names the collection
    // as the one the source was unlinked from. This source was never a member, so its release
    // depends on that.
    loaded->rehydrate_backlinks(f.collection.get(), std::string("tag=1|2|\n"));
    auto other = make_source(8);
    f.tank->add_many(list_of({loaded, other}));
    EXPECT_EQ(f.events, (std::vector<std::string>{"tank added=test 7,test 8 removed=none"}));
    EXPECT_TRUE(f.tank->has_backlink(*SourceBacklink::create("tag", "2")));

    // Taking 2 out of "tag=1|2|" leaves "tag=1|", which is committed at once so that the stored
    // text keeps up.
    f.tank->remove_backlink(SourceBacklink::create("tag", "2"));
    EXPECT_FALSE(f.tank->has_backlink(*SourceBacklink::create("tag", "2")));
    EXPECT_EQ(loaded->commits.back(), (Commit{true, "tag=1|\n"}));

    // Released, the loaded source joins the collection it was unlinked from.
    f.keep = false;
    loaded->notify_altered(trash_flag());
    EXPECT_TRUE(f.collection->contains(loaded));
    // The second source would fail the check too, but it has not been altered, so it stays and the
    // count goes from 2 to 1.
    EXPECT_EQ(f.tank->get_count(), 1);
}

// Uses a view as the witness: an alteration of the source reaches it while the source is free, but
// not while a tank holds the source.
TEST(SourceHoldingTank, SourceOutlivingItsTankNoLongerPointsAtIt) {
    auto collection = TestCollection::create();
    auto source = make_source(1);
    collection->add(source);
    auto view = DataView::create(source);
    int view_altered = 0;
    auto views = DataCollection::create("views");
    views->add(view);
    views->signal_items_altered().connect([&](const AlterationMap &) { ++view_altered; });

    auto tank = SourceHoldingTank::create(
        collection, [](const std::shared_ptr<DataSource> &, const std::shared_ptr<Alteration> &) { return true; });
    tank->unlink_and_hold(list_of({source}));
    source->notify_altered(trash_flag());
    // The tank received this alteration, so the view's collection heard nothing.
    EXPECT_EQ(view_altered, 0);

    // The source lives on without its tank. The next alteration must not go to the destroyed tank,
    // and its arrival at the view shows that the source has been detached.
    tank.reset();
    source->notify_altered(trash_flag());
    EXPECT_EQ(view_altered, 1);
}

} // namespace
