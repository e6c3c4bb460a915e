/*
 * Runs a sorted list of shared pointers through fixed examples and long random sequences, and
 * compares contents, order and returned values with what is expected. In the random tests each
 * step is applied both to the list and to a plain vector that follows the same placement rules.
 * The two hold the same objects, so a key changed through one is changed for both, and comparison
 * is by pointer rather than by key. The random generators have fixed seeds, so a failure comes
 * back with the same steps, and the text attached to an assertion names the seed and step or the
 * case. Other tests record the comparisons a sort makes, check copies against the lists they came
 * from, and expect misuse to end the process.
 */
#include <giomm/file.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SortedList.h"

namespace {

// The key decides the order and can change while lists hold the object. The id takes no part in
// ordering; it tells objects with equal keys apart and often records the order in which they were
// made.
struct Item {
    int key;
    int id;
};
using ItemPtr = std::shared_ptr<Item>;

// One operand is widened before the subtraction, so the difference of two ints cannot overflow:
// 2147483647 minus -1 gives 2147483648, which an int could not hold.
int64_t by_key(const ItemPtr &a, const ItemPtr &b) {
    return static_cast<int64_t>(a->key) - b->key;
}

// Each call makes a new object, so item(2) never equals an earlier item(2) where identity is
// compared, only where keys are.
ItemPtr item(int key, int id = 0) {
    return std::make_shared<Item>(Item{key, id});
}

std::vector<int> keys_of(const SortedList<Item> &list) {
    std::vector<int> keys;
    for (const auto &element : list)
        keys.push_back(element->key);
    return keys;
}

// A plain array model of the list's documented behaviour, written independently
// of the list: bisecting insert, stable merge of additions, re-sort as remove and
// insert, removal by identity.
class Model {
public:
    std::vector<ItemPtr> items;

    // Bisects over the half-open range low to high and stops at the first equal key it meets,
    // which need not be the first or last of its run. With keys 1 2 2 2 3 and a new 2, the first
    // mid is 2 and the answer is 2. The list must pick the same midpoints, because the tests
    // compare exact positions.
    int insert_position(const ItemPtr &x) const {
        int count = static_cast<int>(items.size());
        if (count == 0)
            return 0;
        int low = 0, high = count;
        for (;;) {
            int mid = low + (high - low) / 2;
            ItemPtr candidate = items[mid];
            // Comparing x with itself would always give 0 and say nothing about where it belongs,
            // so the next entry stands in for it. If x is the last entry there is no next one and
            // the new entry goes to the end: adding x to a list of just x returns 1.
            if (candidate == x) { // another entry of the same object
                if (mid >= count - 1)
                    return count;
                candidate = items[mid + 1];
            }
            int64_t r = by_key(x, candidate);
            if (r < 0)
                high = mid;
            else if (r == 0)
                return mid;
            else
                low = mid + 1;
            // An empty range means no equal key was met, and high is then the place between the
            // smaller and the larger neighbours.
            if (low == high)
                return high;
        }
    }
    void add(const ItemPtr &x) { items.insert(items.begin() + insert_position(x), x); }
    // One element takes the bisecting path and may land inside a run of equal keys, while several
    // land after all old equals. With two old 2s, a single new 2 goes to index 1, but two new ones
    // go to 2 and 3. An empty batch would still sort the whole vector, which matters when keys
    // were changed in place.
    void add_many(const std::vector<ItemPtr> &xs) {
        if (xs.size() == 1) {
            add(xs[0]);
            return;
        }
        items.insert(items.end(), xs.begin(), xs.end());
        std::stable_sort(items.begin(), items.end(),
                         [](const ItemPtr &a, const ItemPtr &b) { return a->key < b->key; });
    }
    // Compares pointers and returns the first entry, so for an object held twice the answer is the
    // lower index.
    int find(const ItemPtr &x) const {
        for (size_t i = 0; i < items.size(); i++)
            if (items[i] == x)
                return static_cast<int>(i);
        return -1;
    }
    // The element must be present, since its index is used to erase it without a check. The new
    // position is searched with the element taken out, so both indices count the same remaining
    // elements. An unchanged key can still move: taking the first of three equal elements out
    // leaves two, the search meets index 1, and the result is true.
    bool resort(const ItemPtr &x) {
        int index = find(x);
        items.erase(items.begin() + index);
        int pos = insert_position(x);
        items.insert(items.begin() + pos, x);
        return pos != index;
    }
    // The upper bound is inclusive here, so the midpoints differ from those of insert_position.
    // Among four equal keys this returns 1, where an insertion would go to 2. Callers compare the
    // exact index, so which of several equal elements is found is part of what they check.
    int binary_search(const ItemPtr &x) const {
        int low = 0, high = static_cast<int>(items.size()) - 1;
        while (low <= high) {
            int mid = low + (high - low) / 2;
            int64_t r = by_key(items[mid], x);
            if (r == 0)
                return mid;
            if (r > 0)
                high = mid - 1;
            else
                low = mid + 1;
        }
        return -1;
    }
};

// The count comes first, so that a length mismatch is reported before elements are compared. A
// failed ASSERT leaves only this helper, not the test that called it, which is why callers look at
// HasFatalFailure and return themselves.
void expect_same(const SortedList<Item> &list, const Model &model, const std::string &step) {
    ASSERT_EQ(list.get_count(), static_cast<int>(model.items.size())) << step;
    int i = 0;
    for (const auto &element : list) {
        ASSERT_EQ(element.get(), model.items[i].get()) << step << " at " << i;
        // Reaching an element by walking and by index are separate ways in, and both must give the
        // same object.
        ASSERT_EQ(list.get_at(i).get(), element.get()) << step;
        i++;
    }
}

} // namespace

TEST(SortedList, InsertPlacesBeforeTheEqualElementTheSearchMeets) {
    auto list = SortedList<Item>::create(by_key);
    auto first = item(5, 1);
    list->add(first);
    EXPECT_EQ(list->get_at(0), first);

    // Keys 1 2 2 2 3: the search meets the middle 2 first, so a new 2 lands in
    // front of it, at index 2, between two older 2s.
    auto list2 = SortedList<Item>::create(by_key);
    std::vector<ItemPtr> olds = {item(1, 0), item(2, 1), item(2, 2), item(2, 3), item(3, 4)};
    list2->add_list(olds);
    auto fresh = item(2, 99);
    list2->add(fresh);
    // The ids show the shift: 1 stays at index 1, the new element takes index 2, and id 2, which
    // was there, moves to 3.
    EXPECT_EQ(list2->get_at(2), fresh);
    EXPECT_EQ(list2->get_at(1)->id, 1);
    EXPECT_EQ(list2->get_at(3)->id, 2);
}

// With no comparator there is nothing to sort by, so additions go to the end, and index_of has
// only the object itself to match.
TEST(SortedList, WithoutComparatorKeepsInsertionOrderAndFindsByIdentity) {
    auto list = SortedList<Item>::create();
    auto a = item(3), b = item(1), c = item(2);
    list->add(a);
    list->add(b);
    list->add_list({c, item(1)});
    EXPECT_EQ(keys_of(*list), (std::vector<int>{3, 1, 2, 1}));
    EXPECT_EQ(list->index_of(c), 2);
    EXPECT_EQ(list->index_of(item(2)), -1); // equal key, other object
}

TEST(SortedList, IndexOfFindsAnEqualElementOrNothing) {
    auto list = SortedList<Item>::create(by_key);
    EXPECT_EQ(list->index_of(item(1)), -1);
    for (int k : {1, 3, 5, 7})
        list->add(item(k));
    // Among 1 3 5 7 the search for 5 looks at index 1, goes right and stops at 2. For 9 and 4 the
    // range runs empty, which gives -1.
    EXPECT_EQ(list->index_of(item(5)), 2); // another object with an equal key
    EXPECT_EQ(list->index_of(item(9)), -1);
    EXPECT_EQ(list->index_of(item(4)), -1);

    // locate with an equality test stops at a match even when the key differs.
    auto target = list->get_at(1);
    // The test ignores the element sought and accepts just the object at index 1, so the answer
    // shows that the given test was used.
    EXPECT_EQ(list->locate(item(3), false, [&](const ItemPtr &e, const ItemPtr &) { return e == target; }), 1);
    // altered: a scan by the equality test (identity when none is given).
    target->key = 100;
    // The keys now read 1 100 5 7, which is no longer in order, and the element must still be
    // reported where it stands.
    EXPECT_EQ(list->locate(target, true, nullptr), 1);
}

TEST(SortedList, ResortItem) {
    // The keys are given in order, so changed_index is also the element's place in the list before
    // its key changes.
    struct Case {
        std::vector<int> keys;
        int changed_index;
        int new_key;
        bool moved;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{1, 2, 3, 5, 6}, 2, 3, false, {1, 2, 3, 5, 6}}, // key unchanged
        {{1, 2, 3, 5, 6}, 4, 9, false, {1, 2, 3, 5, 9}}, // last grew: stays last
        {{1, 2, 3, 5, 6}, 4, 4, true, {1, 2, 3, 4, 5}},  // last now belongs before its neighbour
        {{1, 2, 3, 5, 6}, 0, 7, true, {2, 3, 5, 6, 7}},  // first to the end
        {{1, 2, 3, 5, 6}, 3, 0, true, {0, 1, 2, 3, 6}},  // to the front
        {{1, 2, 3, 5, 6}, 1, 4, true, {1, 3, 4, 5, 6}},  // forward by one
        {{7}, 0, 1, false, {1}},                         // alone
    };
    for (const auto &c : cases) {
        auto list = SortedList<Item>::create(by_key);
        std::vector<ItemPtr> items;
        for (int k : c.keys)
            items.push_back(item(k));
        list->add_list(items);
        auto changed = items[c.changed_index];
        // The list shares this object, so its order may be broken from here until resort_item puts
        // the element in its place. For key 4 at index 4, the search runs over 1 2 3 5, gives 3,
        // and the result is true because 3 is not 4.
        changed->key = c.new_key;
        EXPECT_EQ(list->resort_item(changed), c.moved) << c.changed_index << "->" << c.new_key;
        EXPECT_EQ(keys_of(*list), c.after) << c.changed_index << "->" << c.new_key;
        // index_of bisects by key, so it finds the element only if the list is in order again.
        EXPECT_GE(list->index_of(changed), 0) << "a re-sorted item is found again";
    }
}

TEST(SortedList, AddListOfOneInsertsAndOfManyKeepsOldBeforeNew) {
    auto list = SortedList<Item>::create(by_key);
    std::vector<ItemPtr> olds;
    // Each key from 0 to 9 comes up 300 times with rising ids, so within a key the ids tell
    // whether the given order was kept.
    for (int i = 0; i < 3000; i++)
        olds.push_back(item(i % 10, i));
    list->add_list(olds);
    // Stability: equal keys stay in their given order.
    for (int i = 1; i < list->get_count(); i++) {
        auto a = list->get_at(i - 1), b = list->get_at(i);
        ASSERT_TRUE(a->key < b->key || (a->key == b->key && a->id < b->id));
    }
    // The first new 4 has the higher id on purpose: an order by id would pass for the old elements
    // but would swap these two.
    std::vector<ItemPtr> news = {item(4, 10001), item(4, 10000), item(2, 10002)};
    EXPECT_TRUE(list->add_list(news));
    std::vector<int> fours;
    for (const auto &e : *list)
        if (e->key == 4)
            fours.push_back(e->id);
    // There are 300 old 4s and two new ones, so the old ones fill indices 0 to 299.
    ASSERT_EQ(fours.size(), 302u);
    EXPECT_LT(fours[299], 10000); // every old 4 first
    EXPECT_EQ(fours[300], 10001); // then the new ones in their given order
    EXPECT_EQ(fours[301], 10000);

    // A list of one goes to the bisecting insert, not to the end of the equal run.
    auto single = SortedList<Item>::create(by_key);
    single->add_list({item(1, 0), item(2, 1), item(2, 2), item(2, 3), item(3, 4)});
    auto one = item(2, 50);
    single->add_list({one});
    EXPECT_EQ(single->get_at(2), one);

    // An empty batch reports no change, and the count stays at the five first elements plus the
    // one added.
    EXPECT_FALSE(single->add_list({}));
    EXPECT_EQ(single->get_count(), 6);
}

// Many additions into a list in order are merged into its blocks: large batches
// into small lists (blocks cut many times over), batches as large as the list,
// few into many, equal keys on both sides, and an element the list holds given
// again. The result is the stable sort of the old elements followed by the new
// ones, and every element finds its own place through its handle.
TEST(SortedList, AddListIntoAListInOrderIsTheStableSortOfBoth) {
    // The last number is how many different keys can be drawn. It sets how long the runs of equals
    // are: 5000 additions over 50 keys give about 100 for each, and with 1 every key is 0.
    struct Case {
        int olds;
        int news;
        int keys;
    };
    const Case cases[] = {{3, 5000, 50}, {5000, 5000, 100000}, {4000, 3, 10}, {1, 2, 1}, {700, 700, 2}};
    unsigned seed = 0;
    for (const Case &c : cases) {
        std::mt19937 rng(++seed);
        const std::string what = std::to_string(c.olds) + " + " + std::to_string(c.news);
        auto list = SortedList<Item>::create(by_key);
        Model model;
        int next_id = 0;
        std::vector<ItemPtr> olds;
        for (int i = 0; i < c.olds; i++)
            olds.push_back(item(static_cast<int>(rng() % c.keys), next_id++));
        list->add_list(olds);
        model.add_many(olds);
        // The second round adds to what the first one left. With 1 old and 2 new elements, the
        // sizes go from 1 to 3 and then to 6, because the second batch has one more element.
        for (int round = 0; round < 2; round++) {
            std::vector<ItemPtr> news;
            for (int i = 0; i < c.news; i++)
                news.push_back(item(static_cast<int>(rng() % c.keys), next_id++));
            // This element is already held, so the list must now carry two entries for it, and
            // locate must give the first of them, as the model does.
            if (round == 1)
                news.push_back(model.items[rng() % model.items.size()]);
            ASSERT_TRUE(list->add_list(news)) << what;
            model.add_many(news);
            expect_same(*list, model, what);
            if (HasFatalFailure())
                return;
            for (const auto &x : model.items)
                ASSERT_EQ(list->locate(x, true, nullptr), model.find(x)) << what;
        }
    }
}

namespace {

// The top-down stable merge sort that skips the merge of halves already in order,
// written plainly: each merge goes into a scratch array and back.
void plain_merge_sort(std::vector<ItemPtr> &array, size_t start, size_t end,
                      const std::function<int64_t(const ItemPtr &, const ItemPtr &)> &cmp) {
    // Both bounds are inclusive, so a single element ends the recursion. An empty array cannot be
    // passed: its last index, size minus 1, would wrap round to a huge number.
    if (start == end)
        return;
    // Counting the elements before halving gives the right half the extra one: with five, from 0
    // to 4, mid is 2, so the halves are 0 to 1 and 2 to 4. With two or more elements neither half
    // is empty, which the recursion relies on. Another split would ask other pairs and fail the
    // comparison of logs.
    const size_t mid = start + (end - start + 1) / 2;
    plain_merge_sort(array, start, mid - 1, cmp);
    plain_merge_sort(array, mid, end, cmp);
    // The last of the left half against the first of the right settles whether a merge is needed.
    // The question goes into the log even when the answer is yes, and the merge may ask about the
    // same pair again.
    if (cmp(array[mid - 1], array[mid]) <= 0)
        return;
    std::vector<ItemPtr> merged;
    size_t left = start, right = mid;
    // A tie takes the left element, which keeps equal elements in their given order.
    while (left < mid && right <= end)
        merged.push_back(cmp(array[left], array[right]) <= 0 ? array[left++] : array[right++]);
    // One half has run out by now, so one of these two insertions adds nothing. The second needs
    // end + 1 because the bound is inclusive.
    merged.insert(merged.end(), array.begin() + static_cast<std::ptrdiff_t>(left),
                  array.begin() + static_cast<std::ptrdiff_t>(mid));
    merged.insert(merged.end(), array.begin() + static_cast<std::ptrdiff_t>(right),
                  array.begin() + static_cast<std::ptrdiff_t>(end + 1));
    std::copy(merged.begin(), merged.end(), array.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace

// The lists' sort asks the comparator exactly what the plain top-down merge sort
// asks, in the same sequence, and leaves the same order: for keys with ties, in
// order, reversed, all equal, up and down, and for a comparator that is no order
// at all (each key's remainder of three beats the next), at sizes around powers of
// two and at one whose longest merge fetches farther ahead than the others.
TEST(SortedList, TheSortAsksWhatThePlainMergeSortAsks) {
    using Compare = std::function<int64_t(const ItemPtr &, const ItemPtr &)>;
    const std::vector<std::pair<const char *, Compare>> comparators = {
        {"keys", by_key},
        {"cycle", [](const ItemPtr &a, const ItemPtr &b) -> int64_t {
             // Remainder 0 comes before 1, 1 before 2 and 2 before 0, so no consistent order
             // exists. The result then depends on which pairs are asked, and the standard sorts
             // may not be given such a comparator, hence the hand-written one for reference.
             const int x = a->key % 3, y = b->key % 3;
             return x == y ? 0 : (x + 1) % 3 == y ? -1 : 1;
         }}};
    // Each function gets the position, the size and the generator, and gives the key for that
    // position.
    const std::vector<std::pair<const char *, std::function<int(int, int, std::mt19937 &)>>> shapes = {
        {"random", [](int, int n, std::mt19937 &rng) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }},
        {"ascending", [](int i, int, std::mt19937 &) { return i; }},
        {"descending", [](int i, int n, std::mt19937 &) { return n - i; }},
        {"equal", [](int, int, std::mt19937 &) { return 7; }},
        {"up and down", [](int i, int n, std::mt19937 &) { return i < n / 2 ? i : n - i; }},
        {"runs", [](int i, int, std::mt19937 &rng) { return i % 5 == 0 ? static_cast<int>(rng() % 50) : i; }},
    };
    std::mt19937 rng(11);
    for (const auto &[comparator, cmp] : comparators) {
        for (const auto &[shape, key] : shapes) {
            for (int n : {1, 2, 3, 5, 8, 16, 17, 31, 64, 100, 255, 1000, 20000}) {
                const std::string what = std::string(comparator) + ", " + shape + ", " + std::to_string(n);
                std::vector<ItemPtr> items;
                // The id is the starting position, so a logged pair names two particular elements
                // even when all keys are equal.
                for (int i = 0; i < n; i++)
                    items.push_back(item(key(i, n, rng), i));
                std::vector<std::pair<int, int>> asked, plain_asked;
                // Wraps the comparator so that it writes down the ids in the order of the
                // arguments before it answers. The log is held by reference and must outlive the
                // wrapper.
                auto logged = [&](std::vector<std::pair<int, int>> &log) {
                    return [&log, &cmp](const ItemPtr &a, const ItemPtr &b) {
                        log.emplace_back(a->id, b->id);
                        return cmp(a, b);
                    };
                };
                std::vector<ItemPtr> sorted = items, plain = items;
                auto ours = logged(asked);
                sorted_list_detail::merge_sort(sorted, ours);
                // For the keys 3 2 1, ids 0 to 2, the plain sort logs (1,2), (1,2), (0,2), (0,2),
                // (0,1): each merge first asks whether it is needed, then asks about the same pair
                // while merging.
                plain_merge_sort(plain, 0, plain.size() - 1, logged(plain_asked));
                // The whole sequence is compared, so an extra question, a missing one or swapped
                // arguments fail here even if the final order is right.
                ASSERT_EQ(asked, plain_asked) << what;
                ASSERT_EQ(sorted, plain) << what;
            }
        }
    }
}

TEST(SortedList, CopyKeepsThePresentOrder) {
    auto list = SortedList<Item>::create(by_key);
    std::vector<ItemPtr> items = {item(1), item(2), item(3)};
    list->add_list(items);
    // The list and its copy share this object, so the new key shows in both, while each keeps its
    // own sequence.
    items[0]->key = 10; // changed without a re-sort
    auto copy = list->copy();
    EXPECT_EQ(keys_of(*copy), (std::vector<int>{10, 2, 3}));
    copy->add(item(5));
    EXPECT_EQ(list->get_count(), 3);
    // The addition went into 10 2 3, where the search for 5 ends at the back; only this full sort
    // puts 10 behind it.
    copy->resort(by_key);
    EXPECT_EQ(keys_of(*copy), (std::vector<int>{2, 3, 5, 10}));
}

// A list made of given elements makes its table of their places when it is first
// asked for one. Whatever it is asked first, and whatever follows, it answers as
// the copy that had every other element removed from it.
TEST(SortedList, CopyOfAnswersWhateverItIsAskedFirst) {
    using List = SortedList<Item>;
    using First = std::function<int64_t(List &, const std::vector<ItemPtr> &)>;
    // Elements from outside, the same for both lists.
    const ItemPtr newcomer = item(55, -1);
    // The keys lie near the start, at the end and in the middle of the range 0 to 99 used below,
    // so the additions do not all fall in one place.
    const std::vector<ItemPtr> newcomers = {item(1, -2), item(99, -3), item(50, -4)};
    const ItemPtr outsider = item(4, -5);
    // Each step turns its result into a number, so that steps with different return types can be
    // compared between the two lists. The positions used must exist in the smaller list too, which
    // has 1001 entries: 1501 less the 500 whose id is a multiple of three.
    const std::vector<std::pair<const char *, First>> cases = {
        {"contains", [](List &l, const auto &xs) { return int64_t(l.contains(xs[7])); }},
        {"locate", [](List &l, const auto &xs) { return int64_t(l.locate(xs[301], true, nullptr)); }},
        {"index_of", [](List &l, const auto &xs) { return int64_t(l.index_of(xs[40])); }},
        {"remove", [](List &l, const auto &xs) { return int64_t(l.remove(xs[3])); }},
        {"remove_at", [](List &l, const auto &) { return int64_t(l.remove_at(10)->id); }},
        {"erase", [](List &l, const auto &) { return int64_t(l.erase(l.begin()) == l.begin()); }},
        {"add", [&](List &l, const auto &) { return int64_t(l.add(newcomer)); }},
        {"add again", [](List &l, const auto &xs) { return int64_t(l.add(xs[9])); }},
        {"add_list", [&](List &l, const auto &) { return int64_t(l.add_list(newcomers)); }},
        {"remove_every",
         [&](List &l, const auto &xs) { return int64_t(l.remove_every({xs[0], xs[5], xs[200], outsider})); }},
        {"resort_item",
         [](List &l, const auto &xs) {
             // The object is in both lists, and the second run sets the same key again. Each list
             // therefore starts its re-sort with the element at the old place and the key already
             // 1000.
             xs[20]->key = 1000;
             return int64_t(l.resort_item(xs[20]));
         }},
        {"resort", [](List &l, const auto &) {
             l.resort(by_key);
             return int64_t(0);
         }},
        {"release_all", [](List &l, const auto &) { return int64_t(l.release_all().size()); }},
    };
    for (const auto &[name, first] : cases) {
        for (const bool every : {true, false}) {
            const std::string what = std::string(name) + (every ? " (every element)" : " (a part)");
            // Everything is made anew for each case, because a step may change keys, and those
            // changes would otherwise show in later cases.
            auto source = List::create(by_key);
            std::vector<ItemPtr> all;
            // 7919 leaves 19 when divided by 100, which shares no factor with 100, so any 100
            // successive values give each key once. The 1500 elements hold every key 15 times, in
            // a scattered order.
            for (int i = 0; i < 1500; i++)
                all.push_back(item((i * 7919) % 100, i));
            source->add_list(all);
            // Held twice.
            source->add(all[11]);
            std::vector<ItemPtr> members;
            for (const auto &element : *source)
                if (every || element->id % 3 != 0)
                    members.push_back(element);
            std::vector<ItemPtr> others;
            // With every element kept this stays empty, and the removal below must then leave the
            // whole copy as it is.
            for (const auto &element : *source)
                if (!every && element->id % 3 == 0)
                    others.push_back(element);

            // The members are handed over in the source's own order, which is the order the copy
            // with the others removed has too.
            auto made = source->copy_of(members);
            auto expected = source->copy();
            expected->remove_every(others);
            ASSERT_EQ(made->to_array(), expected->to_array()) << what;

            EXPECT_EQ(first(*made, members), first(*expected, members)) << what;
            ASSERT_EQ(made->to_array(), expected->to_array()) << what;
            // This goes over all the elements, also those left out or just removed, so the answers
            // for absent ones must agree as well.
            for (const auto &x : all) {
                ASSERT_EQ(made->contains(x), expected->contains(x)) << what << " id " << x->id;
                ASSERT_EQ(made->locate(x, true, nullptr), expected->locate(x, true, nullptr)) << what << " id " << x->id;
            }
            // What follows finds the places the first step left.
            const std::vector<ItemPtr> leaving = {all[12], all[600], all[1499]};
            // Ids 12 and 600 are multiples of three and so are absent from the lists made of a
            // part, while 1499 is in both kinds unless the first step took it out. The batch thus
            // mixes present and absent elements.
            EXPECT_EQ(made->remove_every(leaving), expected->remove_every(leaving)) << what;
            made->add(all[11]);
            expected->add(all[11]);
            EXPECT_EQ(made->to_array(), expected->to_array()) << what;
            // The copy is taken after several changes, and a removal from it has to find places of
            // its own. Later checks use the copy in place of the list it came from.
            auto copied = made->copy();
            EXPECT_EQ(copied->remove(all[30]), expected->remove(all[30])) << what;
            EXPECT_EQ(copied->to_array(), expected->to_array()) << what;
        }
    }
}

TEST(SortedList, CollectionOperationsUseIdentity) {
    auto list = SortedList<Item>::create(by_key);
    auto a = item(1), b = item(2), c = item(2), d = item(3);
    list->add_list({a, b, c, d});
    auto view = list->get_read_only_view_as_list();
    // The key is equal but the object is another one, so nothing may leave.
    EXPECT_FALSE(list->remove(item(2)));
    EXPECT_TRUE(list->contains(c));
    EXPECT_FALSE(list->contains(item(2)));
    EXPECT_TRUE(list->remove(b));
    EXPECT_EQ(view.size(), 3); // the view is live
    EXPECT_EQ(view.index_of(c), 1);
    EXPECT_TRUE(list->contains_all({a, c}));
    // Only c is dropped here, since b has left already, and that one removal is enough for true.
    EXPECT_TRUE(list->retain_all({a, d}));
    EXPECT_EQ(list->to_array(), (std::vector<ItemPtr>{a, d}));
    // b is no longer there, but d is, so the call reports a change. The same request for d alone
    // then finds nothing.
    EXPECT_TRUE(list->remove_all({d, b}));
    EXPECT_FALSE(list->remove_all({d}));
    EXPECT_EQ(list->remove_at(0), a);
    EXPECT_TRUE(list->is_empty());

    list->add_list({a, b, c, d});
    // erase gives the iterator of the element after the removed one, so the loop steps forward
    // only when nothing was removed. The two elements with key 2 stand side by side, and an extra
    // step would skip the second.
    for (auto it = list->begin(); it != list->end();) {
        if ((*it)->key == 2)
            it = list->erase(it);
        else
            ++it;
    }
    EXPECT_EQ(list->to_array(), (std::vector<ItemPtr>{a, d}));
    list->clear();
    EXPECT_EQ(view.size(), 0);
}

TEST(SortedList, MatchesTheModelUnderRandomOperations) {
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        auto list = SortedList<Item>::create(by_key);
        Model model;
        int next_id = 0;
        // Forty keys over up to 400 steps make ties common, and ties are where the choice of
        // midpoint shows in the result.
        auto random_key = [&] { return static_cast<int>(rng() % 40); };
        for (int step = 0; step < 400; step++) {
            int op = static_cast<int>(rng() % 6);
            std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (op <= 1) {
                auto x = item(random_key(), next_id++);
                list->add(x);
                model.add(x);
            } else if (op == 2) {
                // The batch has 0 to 4 elements, which covers the empty one that changes nothing,
                // the single one that is placed by bisecting, and the ones that are merged.
                std::vector<ItemPtr> xs;
                int n = static_cast<int>(rng() % 5);
                for (int i = 0; i < n; i++)
                    xs.push_back(item(random_key(), next_id++));
                EXPECT_EQ(list->add_list(xs), !xs.empty()) << what;
                if (!xs.empty())
                    model.add_many(xs);
            } else if (op == 3 && !model.items.empty()) {
                auto x = model.items[rng() % model.items.size()];
                // One assignment changes the key for both sides. The model moves its entry first,
                // and the list must then report the same answer.
                x->key = random_key();
                bool moved_model = model.resort(x);
                EXPECT_EQ(list->resort_item(x), moved_model) << what;
            } else if (op == 4 && !model.items.empty()) {
                auto x = model.items[rng() % model.items.size()];
                model.items.erase(model.items.begin() + model.find(x));
                EXPECT_TRUE(list->remove(x)) << what;
            } else if (op == 5) {
                // The probe is never added, so it can only be found through its key, and the index
                // must be the one the model's search meets first.
                auto probe = item(random_key());
                EXPECT_EQ(list->index_of(probe), model.binary_search(probe)) << what;
                if (!model.items.empty()) {
                    int at = static_cast<int>(rng() % model.items.size());
                    EXPECT_EQ(list->remove_at(at), model.items[at]) << what;
                    model.items.erase(model.items.begin() + at);
                }
            }
            expect_same(*list, model, what);
            if (HasFatalFailure())
                return;
        }
    }
}

// Large enough lists that the storage splits, joins and drops its inner blocks,
// with duplicate entries of one object and removal through an iterator.
TEST(SortedList, MatchesTheModelAcrossGrowthAndShrinkage) {
    for (unsigned seed = 1; seed <= 3; seed++) {
        std::mt19937 rng(seed);
        auto list = SortedList<Item>::create(by_key);
        Model model;
        int next_id = 0;
        auto random_key = [&] { return static_cast<int>(rng() % 500); };
        std::vector<ItemPtr> initial;
        for (int i = 0; i < 2000; i++)
            initial.push_back(item(random_key(), next_id++));
        list->add_list(initial);
        model.add_many(initial);
        for (int step = 0; step < 6000; step++) {
            bool growing = step < 2500;
            int op = static_cast<int>(rng() % 10);
            // Values 0 to 4 become 7, 8, 9, 7, 8, so in this phase eight steps in ten remove an
            // element and two re-sort one.
            if (!growing && op < 5)
                op = 7 + op % 3; // shrinking: removals instead of additions
            std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (growing && op < 4) {
                // About one addition in fifty repeats an object already held, which gives it two
                // entries.
                auto x = rng() % 50 == 0 && !model.items.empty() ? model.items[rng() % model.items.size()]
                                                                 : item(random_key(), next_id++);
                list->add(x);
                model.add(x);
            } else if (growing && op == 4) {
                std::vector<ItemPtr> xs;
                for (int i = static_cast<int>(rng() % 10); i > 0; i--)
                    xs.push_back(item(random_key(), next_id++));
                list->add_list(xs);
                if (!xs.empty())
                    model.add_many(xs);
            } else if (model.items.empty()) {
                continue;
            } else if (op == 5 || op == 6) {
                // An object held twice changes its key at both places, while the re-sort moves one
                // entry. The other can be left out of order, and the list must still agree with
                // the model then.
                auto x = model.items[rng() % model.items.size()];
                x->key = random_key();
                bool moved = model.resort(x);
                ASSERT_EQ(list->resort_item(x), moved) << what;
            } else if (op == 7) {
                auto x = model.items[rng() % model.items.size()];
                model.items.erase(model.items.begin() + model.find(x));
                ASSERT_TRUE(list->remove(x)) << what;
            } else if (op == 8) {
                int at = static_cast<int>(rng() % model.items.size());
                ASSERT_EQ(list->remove_at(at), model.items[at]) << what;
                model.items.erase(model.items.begin() + at);
            } else {
                int at = static_cast<int>(rng() % model.items.size());
                auto it = list->begin();
                std::advance(it, at);
                // The iterator must point at what followed the removed element. In the model that
                // element now has the same index, and after removing the last one it must be the
                // end.
                it = list->erase(it);
                model.items.erase(model.items.begin() + at);
                if (at < static_cast<int>(model.items.size()))
                    ASSERT_EQ(*it, model.items[at]) << what;
                else
                    ASSERT_TRUE(it == list->end()) << what;
            }
            auto probe = item(random_key());
            ASSERT_EQ(list->index_of(probe), model.binary_search(probe)) << what;
            // A full walk after every one of 6000 steps would be slow, so the whole contents are
            // compared every hundred steps and after the last, while the probe above runs on each
            // step.
            if (step % 100 == 0 || step == 5999) {
                expect_same(*list, model, what);
                if (HasFatalFailure())
                    return;
                for (int i = 0; i < 20; i++) {
                    auto x = model.items[rng() % model.items.size()];
                    ASSERT_EQ(list->locate(x, true, nullptr), model.find(x)) << what;
                }
            }
        }
        auto copy = list->copy();
        expect_same(*copy, model, "copy");
        // Growth adds about 0.85 elements a step and removes 0.3, so 2000 becomes roughly 3375
        // after 2500 steps. The other 3500 steps take away about 2800, which leaves near 575.
        EXPECT_LT(list->get_count(), 1000) << "the shrinking phase removed most elements";
    }
}

// The bulk operations over lists of many blocks: removal of a batch (repeated and
// absent objects, objects the list holds twice), copies that then go their own
// way, keys changed without a re-sort (a list out of order, whose removals keep the
// order it has), re-sorts by the comparator and handing everything over. Every
// element's own place is checked through its handle after each step.
TEST(SortedList, MatchesTheModelUnderBulkRemovalCopiesAndResorts) {
    for (unsigned seed = 1; seed <= 2; seed++) {
        std::mt19937 rng(seed);
        auto list = SortedList<Item>::create(by_key);
        Model model;
        int next_id = 0;
        auto random_key = [&] { return static_cast<int>(rng() % 300); };
        // The model must not be empty, or the remainder would divide by zero. Below 200 elements
        // the loop always adds, and the checks after each step test for emptiness first.
        auto pick = [&] { return model.items[rng() % model.items.size()]; };
        // Additions in order that none of the elements sorts after are appended,
        // whatever order the list is in; others are merged in by one stable sort.
        auto model_add_many = [&](const std::vector<ItemPtr> &xs) {
            // On a list that reads 9 2 5, adding 5 and 6 gives 9 2 5 5 6, where a sort would have
            // given 2 5 5 6 9. A single element is left out because it goes through the bisecting
            // insert.
            bool appends = xs.size() > 1 && (model.items.empty() || model.items.back()->key <= xs.front()->key);
            for (size_t i = 1; appends && i < xs.size(); i++)
                appends = xs[i - 1]->key <= xs[i]->key;
            if (appends)
                model.items.insert(model.items.end(), xs.begin(), xs.end());
            else if (!xs.empty())
                model.add_many(xs);
        };
        // Collecting pointers in a set makes repeats in the batch harmless, and the filter drops
        // every entry of an object, so one held twice leaves completely. The answer is whether the
        // size changed.
        auto model_remove_every = [&](const std::vector<ItemPtr> &leaving) {
            std::set<const Item *> gone;
            for (const auto &x : leaving)
                gone.insert(x.get());
            const size_t before = model.items.size();
            model.items.erase(std::remove_if(model.items.begin(), model.items.end(),
                                             [&](const ItemPtr &x) { return gone.count(x.get()) > 0; }),
                              model.items.end());
            return model.items.size() != before;
        };
        std::vector<ItemPtr> initial;
        for (int i = 0; i < 3000; i++)
            initial.push_back(item(random_key(), next_id++));
        list->add_list(initial);
        model.add_many(initial);
        for (int step = 0; step < 300; step++) {
            const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int op = static_cast<int>(rng() % 8);
            if (op == 0 || model.items.size() < 200) {
                std::vector<ItemPtr> xs;
                for (int i = static_cast<int>(rng() % 400); i > 0; i--)
                    xs.push_back(item(random_key(), next_id++));
                list->add_list(xs);
                model_add_many(xs);
            } else if (op == 1) {
                // Held twice: the second entry goes where the bisecting search puts it.
                auto x = pick();
                list->add(x);
                model.add(x);
            } else if (op == 2) {
                // Nothing is told to the list here. It stays out of order until a later step sorts
                // it, and the steps in between must treat it as the model does.
                for (int i = static_cast<int>(rng() % 20); i > 0; i--)
                    pick()->key = random_key();
            } else if (op == 3 || op == 4) {
                std::vector<ItemPtr> leaving;
                const int count = static_cast<int>(rng() % (op == 3 ? 40 : 1500));
                // About one in ten is a new object that the list does not hold, and pick may also
                // draw the same element more than once.
                for (int i = 0; i < count; i++)
                    leaving.push_back(rng() % 10 == 0 ? item(random_key()) : pick());
                if (!leaving.empty() && rng() % 2 == 0)
                    leaving.push_back(leaving.front());
                const bool changed = model_remove_every(leaving);
                ASSERT_EQ(list->remove_every(leaving), changed) << what;
            } else if (op == 5) {
                list->resort(by_key);
                // The sort has to be stable from the order the list has now, which may come from
                // changed keys and not from the order of insertion.
                std::stable_sort(model.items.begin(), model.items.end(),
                                 [](const ItemPtr &a, const ItemPtr &b) { return a->key < b->key; });
            } else if (op == 6) {
                // The copy carries on; the original must not move meanwhile.
                auto original = list;
                // The model moves on with the copy, so its present contents are kept aside to
                // check the original against.
                const std::vector<ItemPtr> kept = model.items;
                list = list->copy();
                expect_same(*list, model, what + " copy");
                const std::vector<ItemPtr> ends = {model.items.front(), model.items.back()};
                list->remove_every(ends);
                model_remove_every(ends);
                Model old;
                old.items = kept;
                expect_same(*original, old, what + " original");
                for (int i = 0; i < 20; i++) {
                    auto x = old.items[rng() % old.items.size()];
                    // The two lists hold the same objects at different indices once the ends are
                    // gone, so each must answer with its own.
                    ASSERT_EQ(original->locate(x, true, nullptr), old.find(x)) << what;
                }
            } else {
                auto x = pick();
                model.items.erase(model.items.begin() + model.find(x));
                ASSERT_TRUE(list->remove(x)) << what;
            }
            expect_same(*list, model, what);
            if (HasFatalFailure())
                return;
            for (int i = 0; i < 30 && !model.items.empty(); i++) {
                auto x = pick();
                ASSERT_EQ(list->locate(x, true, nullptr), model.find(x)) << what;
                ASSERT_TRUE(list->contains(x)) << what;
            }
        }
        const std::vector<ItemPtr> all = list->release_all();
        EXPECT_EQ(all, model.items);
        EXPECT_TRUE(list->is_empty());
        // An element that was handed over must also be forgotten by the look-up, not just be
        // missing from the sequence.
        EXPECT_FALSE(list->contains(all.front()));
    }
}

// A removal given at least as many elements as the list holds: every element
// may leave, or some stay. The list ends as the model says, keeps no reference to
// what left, and finds and places what it holds and what joins it afterwards.
TEST(SortedList, RemoveEveryGivenAsManyAsItHolds) {
    struct Case {
        const char *name;
        bool held_twice;       // one element is in the list twice
        size_t staying;        // members not given
        size_t outsiders;      // elements of no list given besides
        bool repeat;           // a given element given again
        bool changed;
    };
    // Every row gives at least as many elements as the list holds. With one staying, 699 members
    // and 3 outsiders make 702 against 700; with five staying and one held twice, 695 and 9 and a
    // repeat make 705 against 701.
    const std::vector<Case> cases = {
        {"every element", false, 0, 0, false, true},
        {"every element, a repeat and an outsider", false, 0, 1, true, true},
        {"every element, one held twice", true, 0, 1, false, true},
        {"all but one, outsiders making up the count", false, 1, 3, false, true},
        {"all but a few, one held twice", true, 5, 9, true, true},
        {"only outsiders", false, 700, 700, false, false},
    };
    for (const Case &c : cases) {
        // With the table of places made by a look-up first, and without.
        for (const bool looked_up : {false, true}) {
            const std::string what = std::string(c.name) + (looked_up ? " (looked up)" : "");
            std::mt19937 rng(7);
            auto list = SortedList<Item>::create(by_key);
            Model model;
            std::vector<ItemPtr> members;
            for (int i = 0; i < 700; i++)
                members.push_back(item(static_cast<int>(rng() % 50), i));
            list->add_list(members);
            model.add_many(members);
            if (c.held_twice) {
                list->add(members[3]);
                model.add(members[3]);
            }
            if (looked_up) {
                ASSERT_TRUE(list->contains(members[10])) << what;
            }
            // The limit keeps the start within the vector. When all 700 stay, the range is empty
            // and only outsiders are given.
            std::vector<ItemPtr> given(members.begin() + static_cast<std::ptrdiff_t>(std::min(c.staying, members.size())),
                                       members.end());
            // Outsiders get negative ids, which the count of references below uses to tell them
            // from members.
            for (size_t i = 0; i < c.outsiders; i++)
                given.push_back(item(static_cast<int>(rng() % 50), -1 - static_cast<int>(i)));
            if (c.repeat)
                given.push_back(given.front());
            std::shuffle(given.begin(), given.end(), rng);
            // Guards the case itself: with fewer elements given, the test would no longer cover
            // what it is for.
            ASSERT_GE(given.size(), static_cast<size_t>(list->size())) << what;

            // Raw pointers are kept here so that the set adds no references to the counts checked
            // below.
            std::set<const Item *> gone;
            for (const auto &x : given)
                gone.insert(x.get());
            model.items.erase(std::remove_if(model.items.begin(), model.items.end(),
                                             [&](const ItemPtr &x) { return gone.count(x.get()) > 0; }),
                              model.items.end());
            EXPECT_EQ(list->remove_every(given), c.changed) << what;
            ASSERT_EQ(list->to_array(), model.items) << what;
            EXPECT_EQ(list->size(), static_cast<int>(model.items.size())) << what;
            // What left is held by the given list (and the members' list) alone.
            for (const auto &x : given) {
                EXPECT_FALSE(list->contains(x)) << what << " id " << x->id;
                // A member has one reference from the members' list and one for each time it was
                // given, so a repeated member must show 3 and an outsider given once 1. A higher
                // number means that the list still holds on to it.
                EXPECT_EQ(x.use_count(), std::count(given.begin(), given.end(), x) + (x->id >= 0 ? 1 : 0))
                    << what << " id " << x->id;
            }
            // The additions show that the list still places elements correctly after a removal
            // that may have emptied it.
            for (int i = 0; i < 40; i++) {
                auto x = item(static_cast<int>(rng() % 50), 1000 + i);
                list->add(x);
                model.add(x);
            }
            ASSERT_EQ(list->to_array(), model.items) << what;
            for (const auto &x : model.items)
                ASSERT_EQ(list->locate(x, true, nullptr), model.find(x)) << what << " id " << x->id;
        }
    }
}

TEST(SortedList, FileComparatorOrdersNumbersByValueAndPathlessFilesLast) {
    auto img2 = Gio::File::create_for_path("/photos/img2.jpg");
    auto img10 = Gio::File::create_for_path("/photos/img10.jpg");
    auto remote = Gio::File::create_for_uri("http://example.com/img1.jpg");
    // Compared as text, img10 would come first, because 1 sorts before 2. The digits have to be
    // read as the numbers 2 and 10.
    EXPECT_LT(file_comparator(img2, img10), 0);
    EXPECT_GT(file_comparator(img10, img2), 0);
    // The two file objects are different, so the result rests on the path and not on identity.
    EXPECT_EQ(file_comparator(img2, Gio::File::create_for_path("/photos/img2.jpg")), 0);
    // The remote file has no local path and must come after the others, although its number, 1, is
    // the lowest. Both argument orders are checked, since a sort may ask either way round.
    EXPECT_GT(file_comparator(remote, img2), 0);
    EXPECT_LT(file_comparator(img10, remote), 0);
    EXPECT_EQ(file_comparator(remote, remote), 0);
}

TEST(SortedListDeathTest, ProgrammingErrorsStopTheProgram) {
    auto list = SortedList<Item>::create(by_key);
    list->add(item(1));
    // The statement runs in a child process, so the list here is unchanged afterwards, and the
    // text must match what the child prints as it dies. The argument has the same key as the held
    // element but is another object, so the list has no place for it.
    EXPECT_DEATH(list->resort_item(item(1)), "index >= 0");
    EXPECT_DEATH(list->resort(nullptr), "cmp != null");
}
