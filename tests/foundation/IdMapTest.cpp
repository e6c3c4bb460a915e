// The flat id map against std::unordered_map: long random runs of insertions,
// look-ups and erasures over pools of ids that hold zero, negative ids and the
// extremes, runs of neighbouring ids and ids a power of two apart, so that probe
// runs crowd together and erasures shift entries back across the table's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "util/IdMap.h"

namespace {

constexpr int64_t LOWEST = std::numeric_limits<int64_t>::min();
constexpr int64_t HIGHEST = std::numeric_limits<int64_t>::max();

std::vector<int64_t> pool(int64_t first, int64_t step, int count) {
    std::vector<int64_t> ids{0, -1, LOWEST, HIGHEST};
    for (int i = 0; i < count; i++)
        ids.push_back(first + step * i);
    return ids;
}

TEST(IdMapTest, AgreesWithAStandardMapThroughRandomRuns) {
    struct Case {
        const char *name;
        std::vector<int64_t> ids;
        int steps;
        int erase_percent;
        int check_every;
    };
    const Case cases[] = {
        {"few ids", pool(1, 1, 3), 3000, 50, 1},
        {"neighbours", pool(1000, 1, 60), 30000, 45, 1},
        {"powers of two apart", pool(1, 1 << 16, 40), 30000, 45, 1},
        {"many, mostly kept", pool(-5000, 3, 4000), 80000, 30, 1999},
        {"many, mostly erased", pool(-5000, 3, 4000), 80000, 70, 1999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IdMap<int> map;
        std::unordered_map<int64_t, int> expected;
        std::mt19937 random(static_cast<unsigned>(c.ids.size() * 7 + c.steps));
        std::uniform_int_distribution<size_t> pick(0, c.ids.size() - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int step = 0; step < c.steps; step++) {
            const int64_t id = c.ids[pick(random)];
            const int roll = percent(random);
            if (roll < c.erase_percent) {
                ASSERT_EQ(map.erase(id), expected.erase(id)) << "step " << step;
            } else if (roll < c.erase_percent + (100 - c.erase_percent) / 2) {
                // A present id keeps its value.
                ASSERT_EQ(map.insert(id, step), expected.emplace(id, step).second) << "step " << step;
            } else {
                map[id] += step;
                expected[id] += step;
            }
            ASSERT_EQ(map.size(), expected.size());
            if (step % c.check_every != 0)
                continue;
            for (int64_t asked : c.ids) {
                const int *found = map.find(asked);
                auto wanted = expected.find(asked);
                ASSERT_EQ(found == nullptr, wanted == expected.end()) << "step " << step << " id " << asked;
                ASSERT_EQ(map.count(asked), expected.count(asked));
                if (found != nullptr) {
                    ASSERT_EQ(*found, wanted->second) << "step " << step << " id " << asked;
                }
            }
        }
    }
}

TEST(IdMapTest, EmptyMapAndValuesThatOwn) {
    IdMap<std::shared_ptr<int>> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_EQ(map.erase(7), 0u);
    map.prefetch(7);

    auto value = std::make_shared<int>(3);
    EXPECT_TRUE(map.insert(7, value));
    EXPECT_FALSE(map.insert(7, std::make_shared<int>(4)));
    EXPECT_EQ(*map.find(7), value);
    EXPECT_EQ(value.use_count(), 2);
    // An erased entry lets its value go.
    EXPECT_EQ(map.erase(7), 1u);
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map[7], nullptr);
    EXPECT_EQ(map.size(), 1u);
}

} // namespace
