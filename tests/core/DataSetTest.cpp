#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CoreTestObjects.h"
#include "core/DataSet.h"
#include "support/TestSupport.h"

using coretest::by_key;
using coretest::order_of;
using coretest::TestObject;

namespace {

// Objects outside any collection with given ordinals, as a holding tank gives them.
std::shared_ptr<TestObject> with_ordinal(const std::string &name, int64_t ordinal, int key = 0) {
    auto object = TestObject::create(name, key);
    object->internal_set_ordinal(ordinal);
    return object;
}

} // namespace

TEST(DataSet, OrderAddedFollowsOrdinals) {
    auto set = DataSet::create();
    auto five = with_ordinal("5", 5), three = with_ordinal("3", 3), nine = with_ordinal("9", 9);
    EXPECT_TRUE(set->add(five));
    EXPECT_TRUE(set->add_many({nine, three}));
    EXPECT_EQ(order_of(set->get_all()), "3,5,9");
    EXPECT_EQ(set->index_of(five), 1);
    // A look-alike with the same ordinal is not a member.
    EXPECT_EQ(set->index_of(with_ordinal("5", 5)), -1);
    EXPECT_FALSE(set->get_comparator());
    // No alteration can move a member while the order is that of addition.
    five->key = -100;
    EXPECT_FALSE(set->resort_object(five, Alteration::create("metadata", "rating")));
}

TEST(DataSet, ComparatorWithOrdinalTieBreakAndReset) {
    auto set = DataSet::create();
    auto a = with_ordinal("a", 7, 1), b = with_ordinal("b", 2, 1), c = with_ordinal("c", 4, 0);
    set->add_many({a, b, c});
    EXPECT_EQ(order_of(set->get_all()), "b,c,a");
    set->set_comparator(by_key);
    EXPECT_EQ(order_of(set->get_all()), "c,b,a");
    EXPECT_TRUE(set->get_comparator());

    // The view handed out earlier is live.
    auto view = set->get_all();
    set->reset_comparator();
    EXPECT_FALSE(set->get_comparator());
    EXPECT_EQ(order_of(view), "b,c,a");
}

TEST(DataSet, AddingTwiceKeepsOneEntry) {
    auto set = DataSet::create();
    auto a = with_ordinal("a", 1), b = with_ordinal("b", 2), c = with_ordinal("c", 3);
    EXPECT_TRUE(set->add(a));
    EXPECT_FALSE(set->add(a));
    EXPECT_EQ(set->get_count(), 1);

    EXPECT_TRUE(set->add_many({}));
    EXPECT_EQ(set->get_count(), 1);
    EXPECT_FALSE(set->add_many({a}));
    EXPECT_EQ(set->get_count(), 1);

    // Some new, some present, one repeated: only what the set gained is listed.
    EXPECT_TRUE(set->add_many({a, b, c, b}));
    EXPECT_EQ(order_of(set->get_all()), "a,b,c");
    EXPECT_EQ(set->get_count(), 3);
    for (const auto &object : {a, b, c})
        EXPECT_TRUE(set->contains(object));
}

// Membership is answered by what the list holds: a large batch with repeats and
// members lists each newcomer once; a batch refused for a missing object leaves no
// member behind; a copy's members are its own.
TEST(DataSet, MembershipIsWhatTheListHolds) {
    std::vector<std::shared_ptr<DataObject>> objects;
    for (int i = 0; i < 300; i++)
        objects.push_back(with_ordinal(std::to_string(i), i, 300 - i));
    auto set = DataSet::create();
    EXPECT_TRUE(set->add_many({objects[7], objects[3]}));

    // Every object of 0..149 twice, interleaved, the members among them.
    std::vector<std::shared_ptr<DataObject>> batch;
    for (int i = 149; i >= 0; i--) {
        batch.push_back(objects[static_cast<size_t>(i)]);
        batch.push_back(objects[static_cast<size_t>((i * 7) % 150)]);
    }
    EXPECT_TRUE(set->add_many(batch));
    EXPECT_EQ(set->get_count(), 150);
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(set->contains(objects[static_cast<size_t>(i)]), i < 150) << i;
    EXPECT_EQ(order_of(set->get_all()).substr(0, 12), "0,1,2,3,4,5,");
    EXPECT_FALSE(set->add_many(batch));

    {
        orvtest::LogCapture capture;
        EXPECT_FALSE(set->add_many({objects[200], nullptr, objects[201]}));
        EXPECT_TRUE(capture.contains("object != nullptr")) << capture.dump();
    }
    EXPECT_EQ(set->get_count(), 150);
    EXPECT_FALSE(set->contains(objects[200]));
    EXPECT_TRUE(set->add(objects[200]));
    EXPECT_TRUE(set->contains(objects[200]));

    auto copy = set->copy();
    EXPECT_TRUE(copy->remove(objects[0]));
    EXPECT_TRUE(set->contains(objects[0]));
    EXPECT_TRUE(set->add(objects[250]));
    EXPECT_FALSE(copy->contains(objects[250]));
    EXPECT_FALSE(copy->contains(objects[0]));
    EXPECT_TRUE(copy->add(objects[0]));
    EXPECT_EQ(copy->get_count(), 151);
    EXPECT_EQ(set->get_count(), 152);
    EXPECT_EQ(set->index_of(objects[250]), 151);
}

TEST(DataSet, RemoveSingleAndMany) {
    auto set = DataSet::create();
    std::vector<std::shared_ptr<DataObject>> objects;
    for (int i = 0; i < 60; i++)
        objects.push_back(with_ordinal(std::to_string(i), i, (i * 37) % 60));
    set->add_many(objects);
    set->set_comparator(by_key);

    EXPECT_TRUE(set->remove(objects[5]));
    EXPECT_FALSE(set->remove(objects[5]));
    EXPECT_FALSE(set->contains(objects[5]));

    // Few and many at once (the latter rebuilds the list); order and index stay right.
    EXPECT_TRUE(set->remove_many({objects[1], objects[2], objects[5]}));
    std::vector<std::shared_ptr<DataObject>> many(objects.begin() + 10, objects.begin() + 50);
    EXPECT_TRUE(set->remove_many(many));
    EXPECT_FALSE(set->remove_many(many));
    EXPECT_EQ(set->get_count(), 60 - 3 - 40);
    int previous = -1;
    for (int i = 0; i < set->get_count(); i++) {
        auto object = std::static_pointer_cast<TestObject>(set->get_at(i));
        EXPECT_GT(object->key, previous);
        previous = object->key;
        EXPECT_EQ(set->index_of(object), i);
        EXPECT_TRUE(set->contains(object));
    }
}

TEST(DataSet, ResortObjectFollowsPredicate) {
    auto set = DataSet::create();
    auto a = with_ordinal("a", 0, 1), b = with_ordinal("b", 1, 2), c = with_ordinal("c", 2, 3);
    set->add_many({a, b, c});
    auto rating = Alteration::create("metadata", "rating");
    auto title = Alteration::create("metadata", "title");

    // No predicate: every alteration re-places the object.
    set->set_comparator(by_key);
    a->key = 10;
    EXPECT_TRUE(set->resort_object(a, title));
    EXPECT_EQ(order_of(set->get_all()), "b,c,a");
    EXPECT_FALSE(set->resort_object(a, title));

    set->set_comparator(by_key, [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &alt) {
        return alt->has_detail("metadata", "rating");
    });
    a->key = 0;
    EXPECT_FALSE(set->resort_object(a, title));
    EXPECT_EQ(order_of(set->get_all()), "b,c,a");
    EXPECT_TRUE(set->resort_object(a, rating));
    EXPECT_EQ(order_of(set->get_all()), "a,b,c");
    // Without an alteration the object is always re-placed.
    c->key = -1;
    EXPECT_TRUE(set->resort_object(c, nullptr));
    EXPECT_EQ(order_of(set->get_all()), "c,a,b");
}

TEST(DataSet, CopyKeepsOrderAndPlacesByTheCopiedSetsOrder) {
    auto set = DataSet::create();
    auto a = with_ordinal("a", 0, 3), b = with_ordinal("b", 1, 1), c = with_ordinal("c", 2, 2);
    set->add_many({a, b, c});
    set->set_comparator(by_key);

    auto copy = set->copy();
    EXPECT_EQ(order_of(copy->get_all()), "b,c,a");
    EXPECT_FALSE(copy->get_comparator());
    EXPECT_TRUE(copy->contains(a));
    // New members of the copy go by the copied set's present order, keys first.
    auto d = with_ordinal("d", 3, 0);
    copy->add(d);
    EXPECT_EQ(order_of(copy->get_all()), "d,b,c,a");
    EXPECT_EQ(set->get_count(), 3);

    // The copied set going back to ordinals, or dying, leaves the copy sound.
    set->reset_comparator();
    set.reset();
    auto e = with_ordinal("e", 4, -5);
    copy->add(e);
    EXPECT_EQ(copy->get_at(copy->get_count() - 1).get(), e.get());
    copy->set_comparator(by_key);
    EXPECT_EQ(order_of(copy->get_all()), "e,d,b,c,a");
}

namespace {

// Keys descending, as a page's plain comparator function orders, and a keyed order
// registered for it that counts its runs and may decline.
int64_t key_descending(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    return by_key(b, a);
}

int keyed_runs = 0;
bool keyed_declines = false;

bool key_descending_keyed(std::vector<std::shared_ptr<DataObject>> &objects) {
    ++keyed_runs;
    if (keyed_declines)
        return false;
    std::stable_sort(objects.begin(), objects.end(), [](const auto &a, const auto &b) {
        const int key_a = std::static_pointer_cast<TestObject>(a)->key;
        const int key_b = std::static_pointer_cast<TestObject>(b)->key;
        return key_a != key_b ? key_a > key_b : a->internal_get_ordinal() < b->internal_get_ordinal();
    });
    return true;
}

} // namespace

// Sorts of many members go through the comparator's keyed order, and every order is
// the one the comparator itself gives (the same function in a lambda, which has no
// keyed order): keys tied in numbers, ordinals out of order, later additions merged
// in, a copy placing by the set's order, a re-sort, a keyed order that declines.
TEST(DataSet, AKeyedOrderSortsManyAsTheComparatorDoes) {
    DataSet::register_keyed_order(&key_descending, &key_descending_keyed);
    auto keyed = DataSet::create(), plain = DataSet::create();
    keyed->set_comparator(key_descending);
    plain->set_comparator([](const auto &a, const auto &b) { return key_descending(a, b); });
    std::vector<std::shared_ptr<DataObject>> first, second;
    for (int i = 0; i < 60; i++)
        (i < 40 ? first : second).push_back(with_ordinal("o" + std::to_string(i), (i * 37) % 60, i % 4));

    keyed_runs = 0;
    for (const auto &set : {keyed, plain})
        set->add_many(first);
    EXPECT_EQ(keyed_runs, 1);
    EXPECT_EQ(order_of(keyed->get_all()), order_of(plain->get_all()));
    for (const auto &set : {keyed, plain})
        set->add_many(second);
    EXPECT_EQ(keyed_runs, 2);
    EXPECT_EQ(order_of(keyed->get_all()), order_of(plain->get_all()));

    auto copy = keyed->copy(), plain_copy = plain->copy();
    for (const auto &set : {copy, plain_copy})
        set->add_many({with_ordinal("x", 70, 2), with_ordinal("y", 61, 2)});
    EXPECT_EQ(keyed_runs, 3);
    EXPECT_EQ(order_of(copy->get_all()), order_of(plain_copy->get_all()));

    // A key changes while the keyed order declines: the sort itself places it.
    std::static_pointer_cast<TestObject>(first[5])->key = 9;
    keyed_declines = true;
    keyed->set_comparator(key_descending);
    keyed_declines = false;
    plain->set_comparator([](const auto &a, const auto &b) { return key_descending(a, b); });
    EXPECT_EQ(keyed_runs, 4);
    EXPECT_EQ(keyed->get_at(0).get(), first[5].get());
    EXPECT_EQ(order_of(keyed->get_all()), order_of(plain->get_all()));

    // Back to the order of addition: the keyed order is no longer asked.
    keyed->reset_comparator();
    keyed->add_many({with_ordinal("z", 80, 1), with_ordinal("w", 75, 3)});
    EXPECT_EQ(keyed_runs, 4);
    EXPECT_EQ(keyed->get_at(keyed->get_count() - 1)->get_name(), "z");
}

namespace {

// Keys ascending; no keyed order is ever registered for it.
int64_t key_ascending(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    return by_key(a, b);
}

// Keys by their remainder of three, each beating the next: no order at all, so
// that only the same comparisons in the same sequence give the same result.
int64_t key_cycle(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    const int x = std::static_pointer_cast<TestObject>(a)->key % 3;
    const int y = std::static_pointer_cast<TestObject>(b)->key % 3;
    if (x == y)
        return 0;
    return (x + 1) % 3 == y ? -1 : 1;
}

} // namespace

// A plain comparator function without a keyed order is called directly in sorts of
// many members; the order is the one the same function gives through the set's
// own comparator (inside a lambda), for an order with ties and for no order at all,
// through additions merged in, a copy and a re-sort after keys changed.
TEST(DataSet, APlainFunctionSortsManyAsTheComparatorDoes) {
    for (DataSet::ComparatorFunction function : {&key_ascending, &key_cycle}) {
        auto direct = DataSet::create(), wrapped = DataSet::create();
        direct->set_comparator(function);
        wrapped->set_comparator([function](const auto &a, const auto &b) { return function(a, b); });
        std::vector<std::shared_ptr<DataObject>> first, second;
        for (int i = 0; i < 300; i++)
            (i < 200 ? first : second).push_back(with_ordinal("o" + std::to_string(i), (i * 37) % 300, (i * 7) % 11));
        for (const auto &set : {direct, wrapped})
            set->add_many(first);
        EXPECT_EQ(order_of(direct->get_all()), order_of(wrapped->get_all()));
        for (const auto &set : {direct, wrapped})
            set->add_many(second);
        EXPECT_EQ(order_of(direct->get_all()), order_of(wrapped->get_all()));

        auto copy = direct->copy(), wrapped_copy = wrapped->copy();
        for (const auto &set : {copy, wrapped_copy})
            set->add_many({with_ordinal("x", 370, 2), with_ordinal("y", 361, 5), with_ordinal("z", 365, 2)});
        EXPECT_EQ(order_of(copy->get_all()), order_of(wrapped_copy->get_all()));

        for (int i = 0; i < 300; i += 13)
            std::static_pointer_cast<TestObject>(i < 200 ? first[i] : second[i - 200])->key = (i * 5) % 17;
        direct->set_comparator(function);
        wrapped->set_comparator([function](const auto &a, const auto &b) { return function(a, b); });
        EXPECT_EQ(order_of(direct->get_all()), order_of(wrapped->get_all()));
    }
}

namespace {

// The comparisons asked of the logged functions, by the objects' names.
std::vector<std::pair<std::string, std::string>> comparisons_asked;

int64_t logged_ascending(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    comparisons_asked.emplace_back(a->get_name(), b->get_name());
    return key_ascending(a, b);
}

int64_t logged_cycle(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    comparisons_asked.emplace_back(a->get_name(), b->get_name());
    return key_cycle(a, b);
}

} // namespace

// Adding many objects to a set sorted by a plain function asks the function exactly
// what the same function is asked inside a lambda, in the same sequence, and gives
// the same order: a batch among the members, before all, after all, tied with
// them, into members whose keys changed unseen (found out of order), into a copy,
// and into a copy after the copied set went back to the order of addition; for an
// order with ties and for no order at all.
TEST(DataSet, AddingManyAsksAPlainFunctionWhatALambdaAsks) {
    enum class Into { Set, Copy, CopyAfterReset };
    struct Case {
        const char *name;
        std::function<int(int)> key;
        bool keys_changed;
        Into into;
    };
    const std::vector<Case> cases = {
        {"among", [](int i) { return (i * 5) % 13; }, false, Into::Set},
        {"before all", [](int i) { return -1 - i; }, false, Into::Set},
        {"after all", [](int i) { return 100 + i; }, false, Into::Set},
        {"after all, unsorted", [](int i) { return 100 + (i * 7) % 30; }, false, Into::Set},
        {"tied", [](int i) { return i % 11; }, false, Into::Set},
        {"keys changed", [](int i) { return (i * 3) % 17; }, true, Into::Set},
        {"copy", [](int i) { return (i * 5) % 13; }, false, Into::Copy},
        {"copy after reset", [](int i) { return (i * 5) % 13; }, false, Into::CopyAfterReset},
    };
    for (DataSet::ComparatorFunction function : {&logged_ascending, &logged_cycle}) {
        for (const Case &c : cases) {
            const std::string what = std::string(function == &logged_cycle ? "cycle, " : "ascending, ") + c.name;
            auto direct = DataSet::create(), wrapped = DataSet::create();
            direct->set_comparator(function);
            wrapped->set_comparator([function](const auto &a, const auto &b) { return function(a, b); });
            std::vector<std::shared_ptr<DataObject>> members, batch;
            for (int i = 0; i < 200; i++)
                members.push_back(with_ordinal("m" + std::to_string(i), (i * 37) % 200, (i * 7) % 11));
            for (int i = 0; i < 60; i++)
                batch.push_back(with_ordinal("b" + std::to_string(i), 200 + (i * 13) % 60, c.key(i)));
            for (const auto &set : {direct, wrapped})
                set->add_many(members);
            if (c.keys_changed)
                for (int i = 0; i < 200; i += 9)
                    std::static_pointer_cast<TestObject>(members[i])->key = (i * 5) % 23;

            std::vector<std::vector<std::pair<std::string, std::string>>> asked;
            std::vector<std::string> orders;
            for (const auto &set : {direct, wrapped}) {
                std::shared_ptr<DataSet> target = set;
                if (c.into != Into::Set)
                    target = set->copy();
                if (c.into == Into::CopyAfterReset)
                    set->reset_comparator();
                comparisons_asked.clear();
                target->add_many(batch);
                asked.push_back(comparisons_asked);
                orders.push_back(order_of(target->get_all()));
            }
            // Once the copied set orders by ordinals, the copy asks the function nothing.
            EXPECT_EQ(asked[0].empty(), c.into == Into::CopyAfterReset) << what;
            EXPECT_EQ(asked[0], asked[1]) << what;
            EXPECT_EQ(orders[0], orders[1]) << what;
        }
    }
}

TEST(DataSetDeathTest, DistinctMembersWithOneOrdinalStopTheProgram) {
    auto set = DataSet::create();
    auto a = with_ordinal("a", 4, 1), b = with_ordinal("b", 4, 1);
    set->add(a);
    set->set_comparator(by_key);
    EXPECT_DEATH(set->add(b), "result != 0");
}
