// The flat pointer map against std::unordered_map: long random runs of adds,
// look-ups and erasures over keys that crowd a few runs of the table, so that
// erasures shift entries back across the table's end.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "util/PointerMap.h"

namespace {

struct Object {
    int payload = 0;
};

// Copies the entries into an ordered map, so the final comparison does not depend on the order in
// which the flat table is iterated.
std::map<const Object *, int> contents(const PointerMap<Object, int> &map) {
    std::map<const Object *, int> result;
    for (const auto &[key, value] : map)
        result.emplace(key, value);
    return result;
}

TEST(PointerMapTest, AgreesWithAStandardMapThroughRandomRuns) {
    struct Case {
        size_t objects;
        int steps;
        int erase_percent;
        int check_every;
    };
    // The small cases look up every object after each step. With 3000 objects that would be slow,
    // so the look-ups run at steps 0, 997, 1994 and so on, 61 times in 60000 steps.
    for (const Case &c :
         {Case{5, 2000, 50, 1}, Case{40, 20000, 45, 1}, Case{3000, 60000, 30, 997}, Case{3000, 60000, 70, 997}}) {
        SCOPED_TRACE(c.objects);
        // The keys are addresses of these elements, so the vector must keep its size while the
        // maps are in use.
        std::vector<Object> objects(c.objects);
        PointerMap<Object, int> map;
        std::unordered_map<const Object *, int> expected;
        // The seed comes from the case's own numbers, so the same choices come up in each run with
        // the same standard library, though the addresses may differ.
        std::mt19937 random(static_cast<unsigned>(c.objects * 7 + c.steps));
        std::uniform_int_distribution<size_t> pick(0, c.objects - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int step = 0; step < c.steps; step++) {
            const Object *key = &objects[pick(random)];
            const int roll = percent(random);
            // One roll picks the operation. With erase_percent 45, rolls 0 to 21 erase by key, 22
            // to 44 erase through an iterator, and 45 to 99 add.
            if (roll < c.erase_percent / 2) {
                ASSERT_EQ(map.erase(key), expected.erase(key));
            } else if (roll < c.erase_percent) {
                auto found = map.find(key);
                ASSERT_EQ(found != map.end(), expected.count(key) == 1);
                if (found != map.end()) {
                    EXPECT_EQ(found->first, key);
                    map.erase(found);
                    expected.erase(key);
                }
            } else {
                // Relies on operator[] giving a new key the value zero. At step 0 an add leaves an
                // entry whose value is 0, which must still count as present.
                map[key] += step;
                expected[key] += step;
            }
            ASSERT_EQ(map.size(), expected.size());
            if (step % c.check_every != 0)
                continue;
            for (const Object &object : objects) {
                auto found = map.find(&object);
                auto wanted = expected.find(&object);
                ASSERT_EQ(found == map.end(), wanted == expected.end()) << "step " << step;
                if (wanted != expected.end()) {
                    ASSERT_EQ(found->second, wanted->second) << "step " << step;
                }
            }
        }
        const std::map<const Object *, int> wanted(expected.begin(), expected.end());
        EXPECT_EQ(contents(map), wanted);
    }
}

TEST(PointerMapTest, EmptyAndNullKeys) {
    PointerMap<Object, std::vector<int>> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(nullptr), map.end());
    EXPECT_EQ(map.begin(), map.end());
    Object a;
    EXPECT_EQ(map.find(&a), map.end());
    EXPECT_EQ(map.erase(&a), 0u);
    // The look-up itself inserts an empty vector, which is why the count is 1 further down after a
    // single push_back.
    EXPECT_TRUE(map[&a].empty());
    map[&a].push_back(3);
    EXPECT_EQ(map.count(&a), 1u);
    // Asked again now that the table holds an entry: a null key must not match an unused slot.
    EXPECT_EQ(map.find(nullptr), map.end());
    EXPECT_EQ(map.find(&a)->second, std::vector<int>{3});
    map.clear();
    EXPECT_EQ(map.count(&a), 0u);
    EXPECT_EQ(map.size(), 0u);
}

} // namespace
