/*
 * Exercises the collection of data objects: membership, ordering, markers, frozen notifications
 * and properties. Most tests build members that share a recorder with the collection, make a
 * change and compare the whole sequence of events, so a change in the order of signals fails them
 * just as a missing signal does. Setup events are usually cleared from the recorder before the
 * step under test. Markers are also run against a plain set with random operations, and the death
 * tests fix which misuses stop the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CoreTestObjects.h"

using namespace coretest;

namespace {

// A collection whose every signal and every member notification lands in one recorder.
class Recorded : public ::testing::Test {
protected:
    void SetUp() override {
        collection = DataCollection::create("photos");
        // Connected before a test can touch the collection, so its events are complete from the
        // first addition.
        record_collection(*collection, recorder);
    }
    std::shared_ptr<TestObject> object(const std::string &name, int key = 0) {
        return TestObject::create(name, key, &recorder);
    }
    // Converts the pointers to the base type the collection works with, so tests can list members
    // in braces.
    DataObjectList objects(std::initializer_list<std::shared_ptr<TestObject>> list) {
        return DataObjectList(list.begin(), list.end());
    }
    const Events &events() const { return recorder.events(); }

    // Declared before the collection and therefore destroyed after it; the connected handlers
    // refer to the recorder.
    orvtest::SignalRecorder recorder;
    std::shared_ptr<DataCollection> collection;
};

std::shared_ptr<Alteration> alt(const char *list) {
    return Alteration::create_from_list(list);
}

} // namespace

TEST_F(Recorded, AddAnnouncesAndRefusesDuplicates) {
    auto a = object("a");
    EXPECT_TRUE(collection->add(a));
    // The collection speaks first and the member is told last, so by the time an object hears of
    // its membership the listeners of the collection already know it.
    EXPECT_EQ(events(), (Events{"items-added[a]", "contents-altered[+a|-none]", "membership(a,photos)"}));
    recorder.clear();

    // The capture starts just before the refused addition. A duplicate is no error: it returns
    // false, emits nothing and leaves a debug message.
    orvtest::LogCapture capture;
    EXPECT_FALSE(collection->add(a));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(capture.contains("DataCollection:", G_LOG_LEVEL_DEBUG));
    EXPECT_TRUE(capture.contains(": photos (1) cannot add TestObject a: already present", G_LOG_LEVEL_DEBUG))
        << capture.dump();
    EXPECT_EQ(collection->get_count(), 1);
    EXPECT_EQ(collection->to_string(), "photos (1)");
}

TEST_F(Recorded, AddManySkipsMembersAndReportsProgress) {
    auto a = object("a"), b = object("b"), c = object("c");
    // "b" is already a member, so of the three offered below two are new.
    collection->add(b);
    recorder.clear();

    std::vector<std::pair<uint64_t, uint64_t>> progress;
    // Progress counts the new objects alone, from 0, which gives 0 of 2 and 1 of 2. Returning
    // false does not stop an addition, unlike in act_on_marked().
    auto added = collection->add_many(objects({a, b, c}), [&](uint64_t i, uint64_t n) {
        progress.emplace_back(i, n);
        return false; // ignored
    });
    EXPECT_EQ(names(added), "a,c");
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {1, 2}}));
    // A batch makes one announcement with all the new objects, followed by the notice to each of
    // them.
    EXPECT_EQ(events(), (Events{"items-added[a,c]", "contents-altered[+a,c|-none]", "membership(a,photos)",
                                "membership(c,photos)"}));
    EXPECT_EQ(order_of(collection->get_all()), "b,a,c");
    recorder.clear();

    // A batch with nothing new, or with nothing in it, stays silent; listeners never get an empty
    // list.
    EXPECT_TRUE(collection->add_many(objects({a, c})).empty());
    EXPECT_TRUE(collection->add_many({}).empty());
    EXPECT_TRUE(events().empty());
}

// A freeze holds back reports of altered items, and nothing in this test is one. Additions,
// removals and properties come through at once, between "frozen" and "thawed".
TEST_F(Recorded, AdditionsAndRemovalsAreAnnouncedWhileFrozen) {
    auto a = object("a"), b = object("b"), c = object("c");
    collection->freeze_notifications();
    collection->add(a);
    collection->add_many(objects({b, c}));
    collection->remove_marked(collection->mark(b));
    collection->clear();
    // The collection is empty by now, so the property events appear without any notice to members.
    collection->set_property("show-ratings", bool_value(true));
    collection->clear_property("show-ratings");
    collection->thaw_notifications();
    EXPECT_EQ(events(),
              (Events{"frozen", "items-added[a]", "contents-altered[+a|-none]", "membership(a,photos)",
                      "items-added[b,c]", "contents-altered[+b,c|-none]", "membership(b,photos)",
                      "membership(c,photos)", "items-removed[b]", "contents-altered[+none|-b]", "membership(b,none)",
                      "items-removed[a,c]", "contents-altered[+none|-a,c]", "membership(a,none)", "membership(c,none)",
                      "property-set(show-ratings,none,TRUE)", "property-cleared(show-ratings)", "thawed"}));
}

TEST_F(Recorded, RemoveMarkedAndClear) {
    auto a = object("a", 3), b = object("b", 1), c = object("c", 2), d = object("d", 0);
    collection->add_many(objects({a, b, c, d}));
    // By key the order becomes d, b, c, a, while the members were added as a, b, c, d. The two
    // orders differ so that the checks below can tell them apart.
    collection->set_comparator(by_key);
    recorder.clear();

    auto marker = collection->mark_many(objects({a, c}));
    EXPECT_EQ(marker->get_count(), 2);
    collection->remove_marked(marker);
    // Marked objects come in no particular order.
    ASSERT_EQ(events().size(), 4u);
    EXPECT_EQ(Events(events().begin(), events().begin() + 2),
              (Events{"items-removed[a,c]", "contents-altered[+none|-a,c]"}));
    // The order of the two notices is unspecified, so they are sorted before comparing; only their
    // place after the collection's signals is fixed.
    Events memberships(events().begin() + 2, events().end());
    std::sort(memberships.begin(), memberships.end());
    EXPECT_EQ(memberships, (Events{"membership(a,none)", "membership(c,none)"}));
    // A finished marker keeps the number of objects it acted on, although it can no longer be used
    // for another operation.
    EXPECT_EQ(marker->get_count(), 2);
    EXPECT_FALSE(a->has_membership());
    // Leaving takes the ordinal away again, and -1 marks an object that has none.
    EXPECT_EQ(c->internal_get_ordinal(), -1);
    EXPECT_EQ(order_of(collection->get_all()), "d,b");
    recorder.clear();

    // Clear goes in collection order.
    collection->clear();
    // The list reads b,d only because the recorder sorts removals. The membership notices show the
    // true order: d with key 0, then b with key 1.
    EXPECT_EQ(events(), (Events{"items-removed[b,d]", "contents-altered[+none|-b,d]", "membership(d,none)",
                                "membership(b,none)"}));
    recorder.clear();
    collection->clear();
    EXPECT_TRUE(events().empty());

    // Ordinals go on after a clear.
    auto e = object("e");
    collection->add(e);
    // The first four members took ordinals 0 to 3. Starting over after a clear would hand out
    // numbers that were already used.
    EXPECT_EQ(e->internal_get_ordinal(), 4);
}

TEST_F(Recorded, MarkersForgetObjectsThatLeftByAnotherRoad) {
    auto a = object("a"), b = object("b");
    collection->add_many(objects({a, b}));
    auto first = collection->mark_many(objects({a, b}));
    auto second = collection->mark(a);
    // A third marker does the removal, so the two above are not part of the operation and have to
    // be told that "a" is gone.
    collection->remove_marked(collection->mark(a));
    EXPECT_EQ(first->get_count(), 1);
    EXPECT_EQ(names(first->get_all()), "b");
    EXPECT_EQ(second->get_count(), 0);
    recorder.clear();

    // Every marked object already gone: nothing emitted, marker finished with 0.
    collection->remove_marked(second);
    // The marker is still valid, only empty, so using it is allowed and simply does nothing.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(second->get_count(), 0);
}

TEST_F(Recorded, MarkerOperations) {
    auto a = object("a"), b = object("b"), c = object("c");
    collection->add_many(objects({a, b, c}));
    auto marker = collection->start_marking();
    // toggle() returns the state it leaves behind: true for marked, false for unmarked.
    EXPECT_TRUE(marker->toggle(a));
    // "a" is marked already, so the count stays at 1.
    marker->mark(a);
    EXPECT_EQ(marker->get_count(), 1);
    EXPECT_FALSE(marker->toggle(a));
    // Unmarking an object that was not marked does nothing.
    marker->unmark(b);
    marker->mark_all();
    EXPECT_EQ(marker->get_count(), 3);
    marker->unmark_many(objects({a, c}));
    EXPECT_EQ(names(marker->get_all()), "b");
}

// Many marks, unmarks and toggles, and members leaving by another road, against a
// plain set: the marker holds each marked member once, whatever it went through,
// and a bulk operation acts on exactly those.
TEST(DataCollection, MarkersMatchASetUnderManyOperations) {
    // Fixed seeds make every run repeat the same operations, so a failure can be reproduced from
    // the seed and step in its message.
    for (unsigned seed = 1; seed <= 3; seed++) {
        std::mt19937 rng(seed);
        auto collection = DataCollection::create("photos");
        std::vector<std::shared_ptr<DataObject>> members;
        for (int i = 0; i < 400; i++)
            members.push_back(TestObject::create("m" + std::to_string(i), i));
        collection->add_many(members);
        auto marker = collection->start_marking();
        // The reference the marker is compared with. It holds plain addresses, so an object that
        // leaves must be erased from it before it can be freed.
        std::set<const DataObject *> model;
        // Picks among current members only, since marking an outsider stops the program.
        auto pick = [&] { return members[rng() % members.size()]; };
        // Reads the marker back as a set. An insertion that fails means the marker listed the same
        // object twice, which a count alone could not pin down.
        auto held = [&] {
            std::set<const DataObject *> seen;
            for (const auto &object : marker->get_all())
                EXPECT_TRUE(seen.insert(object.get()).second) << "marked twice";
            return seen;
        };
        for (int step = 0; step < 2000 && !members.empty(); step++) {
            const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int op = static_cast<int>(rng() % 10);
            if (op < 3) {
                auto object = pick();
                marker->mark(object);
                model.insert(object.get());
            } else if (op < 6) {
                // Unmarks outnumber marks for a while, so that most of the marked
                // objects go again.
                auto object = pick();
                marker->unmark(object);
                model.erase(object.get());
            } else if (op == 6) {
                auto object = pick();
                // The expected result is worked out before the model is changed: toggling must
                // return true just when the object was not marked.
                EXPECT_EQ(marker->toggle(object), model.count(object.get()) == 0) << what;
                if (!model.erase(object.get()))
                    model.insert(object.get());
            } else if (op == 7) {
                DataObjectList some;
                // From 0 to 29 picks, possibly the same object more than once, so the bulk calls
                // also meet empty and repeating lists.
                for (int i = static_cast<int>(rng() % 30); i > 0; i--)
                    some.push_back(pick());
                if (rng() % 2 == 0) {
                    marker->mark_many(some);
                    for (const auto &object : some)
                        model.insert(object.get());
                } else {
                    marker->unmark_many(some);
                    for (const auto &object : some)
                        model.erase(object.get());
                }
            } else if (op == 8 && rng() % 8 == 0) {
                // Members leave through another marker: this one forgets them.
                DataObjectList leaving;
                for (int i = static_cast<int>(rng() % 5) + 1; i > 0; i--)
                    leaving.push_back(pick());
                // A fresh marker over 1 to 5 picks does the removal. The marker under test is not
                // involved and must drop the leavers by itself.
                collection->remove_marked(collection->mark_many(leaving));
                for (const auto &object : leaving) {
                    model.erase(object.get());
                    // They leave the pool of picks too; otherwise a later step would mark an
                    // object that is no longer a member.
                    members.erase(std::remove(members.begin(), members.end(), object), members.end());
                }
            } else if (op == 9 && rng() % 50 == 0) {
                // Happens rarely, in about one step of 500, because it marks everything and wipes
                // out the mixture built up so far.
                marker->mark_all();
                for (const auto &object : members)
                    model.insert(object.get());
            }
            // The count is cheap and is compared at each step; the full contents are compared at
            // every fiftieth step, and once more after the loop.
            ASSERT_EQ(marker->get_count(), static_cast<int>(model.size())) << what;
            if (step % 50 == 0) {
                ASSERT_EQ(held(), model) << what;
            }
        }
        ASSERT_EQ(held(), model);
        std::set<const DataObject *> acted;
        collection->act_on_marked(marker, [&](const std::shared_ptr<DataObject> &object) {
            EXPECT_TRUE(acted.insert(object.get()).second) << "acted on twice";
            return true;
        });
        EXPECT_EQ(acted, model);
        // Acting on a marker does not remove its objects, so the count of the finished marker
        // still equals the size of the model.
        EXPECT_EQ(marker->get_count(), static_cast<int>(model.size()));

        // The same for a removal of what a marker holds after many changes.
        auto leaving = collection->start_marking();
        std::set<const DataObject *> gone;
        for (int i = 0; i < 300; i++) {
            auto object = pick();
            // Two marks to one unmark on average, so that the marker holds a good number of
            // objects, with some marked, dropped and marked again.
            if (rng() % 3 == 0) {
                leaving->unmark(object);
                gone.erase(object.get());
            } else {
                leaving->mark(object);
                gone.insert(object.get());
            }
        }
        const int before = collection->get_count();
        collection->remove_marked(leaving);
        // Compared with the set of distinct objects, so a member marked several times must be
        // removed once.
        EXPECT_EQ(collection->get_count(), before - static_cast<int>(gone.size()));
        // The list of members is left as it was before the removal, so this covers both sides:
        // those marked are gone and the others are still there.
        for (const auto &object : members)
            EXPECT_EQ(collection->contains(object), gone.count(object.get()) == 0);
    }
}

TEST_F(Recorded, ActOnMarkedStopsAtFirstRefusal) {
    std::vector<std::shared_ptr<TestObject>> members;
    for (const char *name : {"a", "b", "c", "d"}) {
        members.push_back(object(name));
        collection->add(members.back());
    }
    DataObjectList all(members.begin(), members.end());

    std::vector<uint64_t> counts;
    int acted = 0;
    // Each call to act_on_marked() uses up its marker, so the runs in this test mark the members
    // anew.
    collection->act_on_marked(
        collection->mark_many(all), [&](const std::shared_ptr<DataObject> &) { return ++acted < 100; },
        [&](uint64_t i, uint64_t n) {
            EXPECT_EQ(n, 4u);
            counts.push_back(i);
            return true;
        });
    EXPECT_EQ(acted, 4);
    // Progress is reported after an object has been dealt with, from 1 up to the total, whereas
    // add_many() starts at 0.
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 3, 4}));

    acted = 0;
    counts.clear();
    auto marker = collection->mark_many(all);
    collection->act_on_marked(
        marker, [&](const std::shared_ptr<DataObject> &) { return ++acted < 2; },
        [&](uint64_t i, uint64_t) {
            counts.push_back(i);
            return true;
        });
    EXPECT_EQ(acted, 2);
    // The second call refuses. It has run, so acted is 2, but no progress is reported for it and
    // the last two objects are not visited.
    EXPECT_EQ(counts, (std::vector<uint64_t>{1}));
    // The marker keeps its full count of four even though the operation stopped early.
    EXPECT_EQ(marker->get_count(), 4);

    acted = 0;
    collection->act_on_marked(
        collection->mark_many(all), [&](const std::shared_ptr<DataObject> &) { return ++acted > 0; },
        [&](uint64_t i, uint64_t) { return i < 3; });
    // Here the progress callback does the stopping: it returns false at 3, after the third object
    // was acted on, and the fourth is left alone.
    EXPECT_EQ(acted, 3);
    EXPECT_EQ(collection->get_count(), 4);
}

TEST_F(Recorded, AlterationsWithoutFreeze) {
    auto a = object("a", 1), b = object("b", 2);
    collection->add_many(objects({a, b}));
    recorder.clear();

    // In the order of addition nothing moves.
    a->key = 5;
    // The key has changed, but without a comparator the order does not depend on it, so no new
    // order is announced.
    a->notify_altered(alt("metadata:rating"));
    EXPECT_EQ(events(), (Events{"items-altered{a=metadata:rating}"}));
    EXPECT_EQ(order_of(collection->get_all()), "a,b");

    collection->set_comparator(by_key);
    // The keys are now a = 5 and b = 2, so the comparator puts "b" first.
    EXPECT_EQ(order_of(collection->get_all()), "b,a");
    recorder.clear();
    // A move announces the new order first, then the alteration.
    a->key = 0;
    a->notify_altered(alt("metadata:rating"));
    EXPECT_EQ(events(), (Events{"ordering-changed", "items-altered{a=metadata:rating}"}));
    recorder.clear();
    // The key has not changed since the last report, so the object stays where it is and the order
    // signal is left out.
    a->notify_altered(alt("metadata:title"));
    EXPECT_EQ(events(), (Events{"items-altered{a=metadata:title}"}));

    // Outside any collection a report goes nowhere.
    recorder.clear();
    // The object has a recorder but no collection, so a report that went anywhere would show in
    // the events.
    object("loose")->notify_altered(alt("metadata:rating"));
    EXPECT_TRUE(events().empty());
}

TEST_F(Recorded, FrozenAlterationsMergeIntoOneReportAtThaw) {
    auto a = object("a", 1), b = object("b", 2), c = object("c", 3);
    collection->add_many(objects({a, b, c}));
    // The second function tells which alterations can affect the order. Here those with the
    // subject "metadata" can, so an image alteration is never a reason to look at the order again.
    collection->set_comparator(by_key, [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &x) {
        return x->has_subject("metadata");
    });
    recorder.clear();

    collection->freeze_notifications();
    // Freezes nest: two are made here, and the report waits for the thaw that matches the first.
    collection->freeze_notifications();
    EXPECT_TRUE(collection->are_notifications_frozen());
    a->key = 10;
    // This report moves "a" from first to last place, since its key went from 1 to 10. It is later
    // merged with the crop of the same object.
    a->notify_altered(alt("metadata:rating"));
    // The order is up to date at once; only the report waits.
    EXPECT_EQ(order_of(collection->get_all()), "b,c,a");
    a->notify_altered(alt("image:crop"));
    b->notify_altered(alt("image:crop"));
    collection->thaw_notifications();
    // The inner thaw passes without a signal; even "thawed" waits for the outer one.
    EXPECT_EQ(events(), (Events{"frozen"}));
    collection->thaw_notifications();
    EXPECT_FALSE(collection->are_notifications_frozen());
    // At thaw the alterations come before the new order, the reverse of the unfrozen case. The two
    // reports for "a" are merged into one entry, and one order signal stands for the whole freeze.
    EXPECT_EQ(events(), (Events{"frozen", "items-altered{a=image:crop, metadata:rating;b=image:crop}",
                                "ordering-changed", "thawed"}));
    recorder.clear();

    // A thaw without a freeze does nothing; a freeze with no change reports only frozen and thawed.
    collection->thaw_notifications();
    EXPECT_TRUE(events().empty());
    collection->freeze_notifications();
    collection->thaw_notifications();
    EXPECT_EQ(events(), (Events{"frozen", "thawed"}));
    recorder.clear();

    // Room reserved for alterations announces nothing by itself, and changes
    // nothing of what is announced; outside a freeze it does nothing.
    collection->freeze_notifications();
    collection->reserve_frozen_alterations(100);
    collection->thaw_notifications();
    EXPECT_EQ(events(), (Events{"frozen", "thawed"}));
    recorder.clear();
    collection->freeze_notifications();
    b->notify_altered(alt("image:crop"));
    // Reserving in the middle of a freeze must keep what has been collected so far, here the
    // alteration of "b".
    collection->reserve_frozen_alterations(100);
    a->notify_altered(alt("image:crop"));
    collection->thaw_notifications();
    EXPECT_EQ(events(), (Events{"frozen", "items-altered{a=image:crop;b=image:crop}", "thawed"}));
    recorder.clear();
    // Called outside a freeze, this must not make the next report wait; the one for "c" goes out
    // directly.
    collection->reserve_frozen_alterations(100);
    c->notify_altered(alt("image:crop"));
    EXPECT_EQ(events(), (Events{"items-altered{c=image:crop}"}));
    recorder.clear();

    // Alterations that cannot move anything do not announce a new order.
    collection->freeze_notifications();
    c->key = -1;
    // By its new key "c" belongs in front, but the alteration has the subject "image", which the
    // filter above says cannot move anything. A member that changes its key must therefore report
    // it with a subject the filter lets through.
    c->notify_altered(alt("image:crop"));
    collection->thaw_notifications();
    EXPECT_EQ(events(), (Events{"frozen", "items-altered{c=image:crop}", "thawed"}));
}

TEST_F(Recorded, ComparatorChangesResortAndAnnounceOnce) {
    auto a = object("a", 3), b = object("b", 1), c = object("c", 2);
    collection->add_many(objects({a, b, c}));
    recorder.clear();
    collection->freeze_notifications();
    collection->set_comparator(by_key);
    EXPECT_EQ(order_of(collection->get_all()), "b,c,a");
    collection->reset_comparator();
    // Without a comparator the order of addition is back, although the members were sorted
    // differently in between.
    EXPECT_EQ(order_of(collection->get_all()), "a,b,c");
    EXPECT_FALSE(collection->get_comparator());
    collection->thaw_notifications();
    // Each change of comparator is announced at once, even in a freeze. Only the order changes
    // caused by alterations wait for the thaw, so "thawed" follows with no third signal.
    EXPECT_EQ(events(), (Events{"frozen", "ordering-changed", "ordering-changed", "thawed"}));
    EXPECT_EQ(collection->index_of(c), 2);
    EXPECT_EQ(collection->get_at(1), b);
}

TEST_F(Recorded, PropertiesStoreCopiesAndAnnounceChangesOnly) {
    auto a = object("a", 2), b = object("b", 1);
    collection->add_many(objects({a, b}));
    collection->set_comparator(by_key);
    recorder.clear();

    auto size = int_value(128);
    collection->set_property("thumbnail-size", size);
    // Changes the caller's value after it was stored; the collection must still give 128, as it
    // holds its own copy.
    size.set(360);
    EXPECT_EQ(g_value_get_int(collection->get_property("thumbnail-size")->gobj()), 128);
    // Equal to the stored value, so nothing is announced. The next line passes the changed value,
    // 360, which is a real change.
    collection->set_property("thumbnail-size", int_value(128));
    collection->set_property("thumbnail-size", size);
    // The first false is announced although false might look like a default: an unset property and
    // one set to false are different. The second call changes nothing.
    collection->set_property("show-titles", bool_value(false));
    collection->set_property("show-titles", bool_value(false));
    collection->clear_property("show-titles");
    collection->clear_property("show-titles");
    EXPECT_FALSE(collection->get_property("show-titles"));
    // The collection's own signal comes first, then each member is told in sorted order, b before
    // a. Setting an equal value or clearing an absent property adds no event.
    EXPECT_EQ(events(), (Events{"property-set(thumbnail-size,none,128)", "member-property-set(b,thumbnail-size)",
                                "member-property-set(a,thumbnail-size)", "property-set(thumbnail-size,128,360)",
                                "member-property-set(b,thumbnail-size)", "member-property-set(a,thumbnail-size)",
                                "property-set(show-titles,none,FALSE)", "member-property-set(b,show-titles)",
                                "member-property-set(a,show-titles)", "property-cleared(show-titles)",
                                "member-property-cleared(b,show-titles)", "member-property-cleared(a,show-titles)"}));
    recorder.clear();

    // Other types need their own equality; a stored value of another type is a change.
    auto same_text = [](const Glib::ValueBase &x, const Glib::ValueBase &y) {
        // Both types are checked before the strings are read, because the stored value may be of
        // another type and g_value_get_string() requires a string. g_strcmp0() also accepts null
        // strings.
        return G_VALUE_HOLDS_STRING(x.gobj()) && G_VALUE_HOLDS_STRING(y.gobj()) &&
               g_strcmp0(g_value_get_string(x.gobj()), g_value_get_string(y.gobj())) == 0;
    };
    collection->set_property("sort", string_value("title"), same_text);
    collection->set_property("sort", string_value("title"), same_text);
    // The stored value is an int and the new one a bool. The difference in type counts as a change
    // and replaces the old value.
    collection->set_property("thumbnail-size", bool_value(true));
    // Two announced changes, each with one signal and two notices to members. The second change
    // therefore begins at index 3.
    EXPECT_EQ(events().size(), 6u);
    EXPECT_EQ(events()[3], "property-set(thumbnail-size,360,TRUE)");
}

TEST(DataCollection, DroppedWithMembersFreesThem) {
    // A weak pointer, so that watching the object does not keep it alive.
    std::weak_ptr<TestObject> gone;
    auto kept = TestObject::create("kept");
    {
        auto collection = DataCollection::create("photos");
        auto object = TestObject::create("gone");
        gone = object;
        collection->add_many({object, kept});
        collection->set_comparator(by_key);
        auto marker = collection->mark(kept);
        collection->freeze_notifications();
        // Leaves as many links between collection and members as possible: sorted members, a live
        // marker, an open freeze and a waiting alteration. If any of them formed a cycle of shared
        // pointers, the object would outlive the block.
        object->notify_altered(Alteration::create("metadata", "rating"));
    }
    EXPECT_TRUE(gone.expired());
    // The member held from outside survives, but must not keep pointing to the collection that is
    // gone.
    EXPECT_FALSE(kept->has_membership());
    EXPECT_EQ(kept->get_membership(), nullptr);
    // It may join another collection afterwards.
    auto other = DataCollection::create("other");
    // This would be refused if the old membership were still recorded.
    EXPECT_TRUE(other->add(kept));
}

TEST(DataCollection, IndexOfAnOutsiderIsMinusOne) {
    // Two collections give their first members the same ordinal; under a comparator
    // that calls them equal, looking one up in the other must not find (or trip over)
    // the member at that place.
    auto photos = DataCollection::create("photos");
    auto videos = DataCollection::create("videos");
    auto a = TestObject::create("a", 1), v = TestObject::create("v", 1);
    photos->add(a);
    videos->add(v);
    EXPECT_EQ(photos->index_of(v), -1);
    photos->set_comparator(by_key);
    // Under the comparator "a" and "v" have equal keys and equal ordinals, so a lookup by position
    // lands on "a". Only comparing the objects themselves shows that "v" is not there.
    EXPECT_EQ(photos->index_of(v), -1);
    EXPECT_EQ(photos->index_of(a), 0);
    EXPECT_FALSE(photos->contains(v));
}

TEST(DataCollection, SingletonHelpers) {
    auto object = TestObject::create("a");
    auto singleton = DataCollection::get_singleton(object);
    EXPECT_EQ(singleton.size(), 1);
    EXPECT_TRUE(singleton.contains(object));
    auto rating = Alteration::create("metadata", "rating");
    auto map = DataCollection::get_alteration_singleton(object, rating);
    ASSERT_EQ(map.size(), 1u);
    // The map holds the alteration it was given, the same pointer and not a copy.
    EXPECT_EQ(map.begin()->second, rating);
}

TEST(DataCollectionDeathTest, MisusedMarkersAndBadValuesStopTheProgram) {
    auto photos = DataCollection::create("photos");
    auto videos = DataCollection::create("videos");
    auto a = TestObject::create("a");
    auto v = TestObject::create("v");
    photos->add(a);
    videos->add(v);

    // A marker belongs to the collection that made it and serves one operation. Each death check
    // runs in a child process, so this marker stays unused here until the removal further down.
    auto marker = photos->mark(a);
    EXPECT_DEATH(videos->remove_marked(marker), "marker.is_valid\\(this\\)");
    EXPECT_DEATH(videos->act_on_marked(marker, [](const std::shared_ptr<DataObject> &) { return true; }),
                 "marker.is_valid\\(this\\)");
    // "v" is a member elsewhere, but the marker accepts members of its own collection alone.
    EXPECT_DEATH(marker->mark(v), "owner.internal_contains\\(object\\)");
    // This removal runs in the test process itself and uses up the marker, so the next check meets
    // a finished marker and not a foreign one.
    photos->remove_marked(marker);
    EXPECT_DEATH(photos->remove_marked(marker), "marker.is_valid\\(this\\)");

    // An alteration may be passed on only for a member; "v" belongs to the other collection.
    EXPECT_DEATH(photos->internal_notify_altered(v, Alteration::create("metadata", "name")),
                 "internal_contains\\(object\\)");
    // For strings the collection has no equality of its own, so the caller must supply one. The
    // check applies on the first setting too, when there is no old value to compare with.
    EXPECT_DEATH(photos->set_property("title", string_value("x")), "value_equals must be specified for this type");
}
