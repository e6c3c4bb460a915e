// The size index against the plain way (a list per size, searched and erased in
// place): long random runs of adds and removals over few sizes, so that many items
// share one, removed from the front, the back and anywhere, with items that stand
// under two sizes at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "util/SizeGroups.h"

namespace {

// Stands under up to two sizes, as a photo under its master's and its editable's.
struct Item {
    int64_t sizes[2] = {-1, -1};
    uint32_t places[2] = {0, 0};
};

struct PlaceOf {
    uint32_t &operator()(Item &item, int64_t size) const {
        return size == item.sizes[0] ? item.places[0] : item.places[1];
    }
};

using Index = SizeGroups<Item, PlaceOf>;
using Plain = std::map<int64_t, std::vector<Item *>>;

std::vector<Item *> listed(const Index &index, int64_t size) {
    std::vector<Item *> items;
    index.append(size, items);
    return items;
}

void add(Index &index, Plain &plain, Item &item, int which, int64_t size) {
    item.sizes[which] = size;
    index.add(size, &item);
    plain[size].push_back(&item);
}

// Removes the item's entry under its size in both; the index must agree that it had one.
void remove(Index &index, Plain &plain, Item &item, int which) {
    const int64_t size = item.sizes[which];
    std::vector<Item *> &items = plain[size];
    auto it = std::find(items.begin(), items.end(), &item);
    ASSERT_NE(it, items.end());
    items.erase(it);
    if (items.empty())
        plain.erase(size);
    ASSERT_TRUE(index.remove(size, &item));
    item.sizes[which] = -1;
}

void expect_same_size(const Index &index, const Plain &plain, int64_t size, int step) {
    auto found = plain.find(size);
    const std::vector<Item *> wanted = found == plain.end() ? std::vector<Item *>() : found->second;
    ASSERT_EQ(listed(index, size), wanted) << "size " << size << " at step " << step;
}

void expect_same(const Index &index, const Plain &plain, int64_t sizes, int step) {
    for (int64_t size = 0; size < sizes; size++)
        ASSERT_NO_FATAL_FAILURE(expect_same_size(index, plain, size, step));
}

TEST(SizeGroupsTest, AgreesWithAListPerSizeThroughRandomRuns) {
    enum class Pick { ANY, OLDEST, NEWEST };
    struct Case {
        const char *name;
        int items;
        int64_t sizes;
        int steps;
        int remove_percent;
        Pick pick;
    };
    const Case cases[] = {
        {"one size, oldest first", 300, 1, 4000, 50, Pick::OLDEST},
        {"one size, newest first", 300, 1, 4000, 50, Pick::NEWEST},
        {"one size, anywhere", 300, 1, 6000, 50, Pick::ANY},
        {"few sizes, mostly removals", 500, 3, 8000, 65, Pick::ANY},
        {"many sizes, mostly adds", 2000, 700, 10000, 35, Pick::ANY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items(static_cast<size_t>(c.items));
        Index index;
        Plain plain;
        // Every entry that stands, oldest first: (item, which of its two sizes).
        std::vector<std::pair<Item *, int>> standing;
        std::mt19937 random(static_cast<unsigned>(c.items + c.sizes * 31 + c.remove_percent));
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<size_t> pick_item(0, items.size() - 1);
        std::uniform_int_distribution<int64_t> pick_size(0, c.sizes - 1);
        for (int step = 0; step < c.steps; step++) {
            if (percent(random) < c.remove_percent && !standing.empty()) {
                size_t at = std::uniform_int_distribution<size_t>(0, standing.size() - 1)(random);
                if (c.pick == Pick::OLDEST)
                    at = 0;
                else if (c.pick == Pick::NEWEST)
                    at = standing.size() - 1;
                const auto [item, which] = standing[at];
                standing.erase(standing.begin() + static_cast<std::ptrdiff_t>(at));
                const int64_t size = item->sizes[which];
                ASSERT_NO_FATAL_FAILURE(remove(index, plain, *item, which));
                ASSERT_NO_FATAL_FAILURE(expect_same_size(index, plain, size, step));
            } else {
                Item &item = items[pick_item(random)];
                const int which = item.sizes[0] < 0 ? 0 : 1;
                const int64_t size = pick_size(random);
                // An item stands once under a size, as a photo whose editable has its master's size.
                if (item.sizes[which] >= 0 || item.sizes[1 - which] == size)
                    continue;
                add(index, plain, item, which, size);
                standing.emplace_back(&item, which);
                ASSERT_NO_FATAL_FAILURE(expect_same_size(index, plain, size, step));
            }
            if (step % 211 == 0) {
                ASSERT_NO_FATAL_FAILURE(expect_same(index, plain, c.sizes, step));
            }
        }
        // Emptied again, in the order of the items.
        for (Item &item : items) {
            for (int which : {0, 1}) {
                if (item.sizes[which] >= 0) {
                    ASSERT_NO_FATAL_FAILURE(remove(index, plain, item, which));
                }
            }
        }
        EXPECT_TRUE(plain.empty());
        ASSERT_NO_FATAL_FAILURE(expect_same(index, plain, c.sizes, c.steps));
    }
}

// What is not indexed under a size is not removed from it, and leaves the others be.
TEST(SizeGroupsTest, RemovingWhatIsNotThereChangesNothing) {
    Item a, b, c, stranger;
    Index index;
    Plain plain;
    EXPECT_FALSE(index.remove(5, &stranger));
    add(index, plain, a, 0, 5);
    add(index, plain, b, 0, 5);
    add(index, plain, c, 0, 9);
    // The stranger's place says first, and then a place inside the size's list.
    stranger.sizes[0] = 5;
    stranger.places[0] = UINT32_MAX;
    EXPECT_FALSE(index.remove(5, &stranger));
    stranger.places[0] = 0;
    EXPECT_FALSE(index.remove(5, &stranger));
    EXPECT_FALSE(index.remove(7, &a));
    EXPECT_FALSE(index.remove(9, &a));
    expect_same(index, plain, 10, 0);
    remove(index, plain, a, 0);
    EXPECT_EQ(listed(index, 5), std::vector<Item *>{&b});
    EXPECT_FALSE(index.remove(5, &a));
    expect_same(index, plain, 10, 1);
}

} // namespace
