// The flat id set against std::unordered_set: lists with repeats, the extreme
// ids (the lowest is the table's free mark), runs of neighbouring ids and ids a
// power of two apart, each asked about every id it holds and about ids around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

#include "util/IdSet.h"

namespace {

constexpr int64_t LOWEST = std::numeric_limits<int64_t>::min();
constexpr int64_t HIGHEST = std::numeric_limits<int64_t>::max();

std::vector<int64_t> run(int64_t first, int64_t step, int count) {
    std::vector<int64_t> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(first + step * i);
    return ids;
}

std::vector<int64_t> random_ids(unsigned seed, int count, int64_t below) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> pick(1, below);
    std::vector<int64_t> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(pick(random));
    return ids;
}

TEST(IdSetTest, HoldsExactlyTheIdsOfItsList) {
    struct Case {
        const char *name;
        std::vector<int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one", {7}},
        {"zero and negatives", {0, -1, -2, 5}},
        {"repeats", {3, 3, 9, 3, 9, 9}},
        {"the lowest id", {LOWEST}},
        {"the lowest id with others and repeated", {LOWEST, 1, LOWEST, HIGHEST}},
        {"the highest id", {HIGHEST, HIGHEST - 1}},
        {"a run of neighbours", run(1, 1, 2000)},
        {"ids a power of two apart", run(0, 1 << 12, 3000)},
        {"ids far apart", run(-(int64_t{1} << 62), int64_t{1} << 50, 4096)},
        {"random with repeats", random_ids(11, 5000, 3000)},
        {"random sparse", random_ids(12, 5000, HIGHEST)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IdSet set(c.ids.begin(), c.ids.end());
        const std::unordered_set<int64_t> expected(c.ids.begin(), c.ids.end());
        EXPECT_EQ(set.size(), expected.size());
        EXPECT_EQ(set.empty(), expected.empty());
        // Every id held, and the ids beside each (most of them not held).
        std::vector<int64_t> asked = {0, 1, -1, LOWEST, HIGHEST, LOWEST + 1, HIGHEST - 1};
        for (int64_t id : c.ids)
            for (int64_t delta : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{1} << 12})
                if ((delta >= 0 && id <= HIGHEST - delta) || (delta < 0 && id >= LOWEST - delta))
                    asked.push_back(id + delta);
        for (int64_t id : asked)
            ASSERT_EQ(set.contains(id), expected.contains(id)) << id;
    }
}

TEST(IdSetTest, TakesAnyRangeOfIntegers) {
    const std::vector<int> small = {4, 8, 15, 16, 23, 42};
    const IdSet set(small.begin(), small.end());
    EXPECT_EQ(set.size(), 6u);
    EXPECT_TRUE(set.contains(42));
    EXPECT_FALSE(set.contains(43));
    EXPECT_FALSE(IdSet().contains(0));
    EXPECT_FALSE(IdSet().contains(LOWEST));
}

} // namespace
