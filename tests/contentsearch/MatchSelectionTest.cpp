// Which photos of a score snapshot the text and similar selections keep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "contentsearch/MatchSelection.h"

namespace {

using S = ContentSearchSensitivity;

// Photo ids 1, 2, ... in row order.
std::shared_ptr<ContentSearchScoreSnapshot> snapshot_of(const std::vector<float> &scores) {
    // The id is the row index plus one, so the expected ids can be read off a score list: the
    // score at index 6 belongs to photo 7.
    std::vector<int64_t> ids;
    for (size_t i = 0; i < scores.size(); ++i)
        ids.push_back(static_cast<int64_t>(i) + 1);
    return ContentSearchScoreSnapshot::create("m", 4, ids, scores);
}

// `head` is a copy, so it can be extended and returned without touching the caller's list.
std::vector<float> repeated(std::vector<float> head, float value, int times) {
    head.insert(head.end(), static_cast<size_t>(times), value);
    return head;
}

// Keeps the order of the results, so comparing the ids checks the ranking as well as the
// membership.
std::vector<int64_t> ids_of(const ContentSearchScoredSelection &selection) {
    std::vector<int64_t> ids;
    for (const auto &result : selection.results)
        ids.push_back(result->photo_id);
    return ids;
}

// Both ends are included: range(2, 51) has 50 ids.
std::vector<int64_t> range(int64_t first, int64_t last) {
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

// One table serves both selections: text cases ignore `limit`, and similar cases ignore
// `sensitivity` and expect zero counts.
TEST(ContentSearchSelection, Scenarios) {
    struct Case {
        std::string name;
        std::vector<float> scores;
        bool similar;
        S sensitivity;
        int32_t limit;
        std::vector<int64_t> results;
        // The first photo that scored high enough but was still left out, as photo 13 in "at least
        // twelve". It is -1, with a score of 0, when the photos left out were all too low, and
        // also at limit 0.
        int64_t cut_photo_id;
        float cut_score;
        // strict, balanced, broad (text only)
        std::vector<int32_t> counts;
    };
    // The counts cover all three sensitivities whichever one is asked for: "strict finds none"
    // returns nothing yet reports 3 for broad. The cases also bracket the thresholds: 0.2 misses
    // broad and 0.21 meets it, 0.22 misses balanced and 0.26 meets it. The cap of 2000 applies to
    // the counts as well as to the results.
    const Case cases[] = {
        {"two above the cut", {0.30f, 0.29f, 0.10f}, false, S::BALANCED, 0, {1, 2}, -1, 0.0f, {2, 2, 2}},
        // Twelve are kept even below the margin; equal scores stay in row order.
        {"at least twelve", repeated({0.40f}, 0.26f, 20), false, S::BALANCED, 0, range(1, 12), 13, 0.26f, {1, 12, 12}},
        {"at most 2000", repeated({}, 0.5f, 3000), false, S::STRICT, 0, range(1, 2000), 2001, 0.5f, {2000, 2000, 2000}},
        {"all below", {0.20f, 0.1f, -0.3f}, false, S::BROAD, 0, {}, -1, 0.0f, {0, 0, 0}},
        {"strict finds none", {0.22f, 0.215f, 0.21f, 0.2f}, false, S::STRICT, 0, {}, -1, 0.0f, {0, 0, 3}},
        {"broad's cut is its threshold",
         {0.21f, 0.215f, 0.22f, 0.2f},
         false,
         S::BROAD,
         0,
         {3, 2, 1},
         -1,
         0.0f,
         {0, 0, 3}},
        {"empty", {}, false, S::BALANCED, 0, {}, -1, 0.0f, {0, 0, 0}},
        // The source (photo 1) scores 1.0 with itself.
        {"similar: five",
         {1.0f, 0.9f, 0.85f, 0.5f, 0.3f, 0.25f, 0.21f, 0.19f},
         true,
         S::BALANCED,
         50,
         {2, 3, 4, 5, 6},
         7,
         0.21f,
         {0, 0, 0}},
        {"similar: limit 3",
         {1.0f, 0.9f, 0.85f, 0.5f, 0.3f, 0.25f, 0.21f, 0.19f},
         true,
         S::BALANCED,
         3,
         {2, 3, 4},
         5,
         0.3f,
         {0, 0, 0}},
        {"similar: limit 0", {1.0f, 0.9f, 0.85f}, true, S::BALANCED, 0, {}, -1, 0.0f, {0, 0, 0}},
        {"similar: all below", {1.0f, 0.19f, 0.1f}, true, S::BALANCED, 50, {}, -1, 0.0f, {0, 0, 0}},
        {"similar: only the source", {1.0f}, true, S::BALANCED, 50, {}, -1, 0.0f, {0, 0, 0}},
        {"similar: near the best",
         repeated({1.0f, 0.9f}, 0.85f, 60),
         true,
         S::BALANCED,
         50,
         range(2, 51),
         52,
         0.85f,
         {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = snapshot_of(c.scores);
        // Photo 1, the first row, is the source of each similar case. It must not appear in the
        // results, although its score of 1.0 is the highest.
        auto selection = c.similar ? content_search::select_similar(snapshot, 1, c.limit)
                                   : content_search::select_matches(snapshot, c.sensitivity);
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(ids_of(*selection), c.results);
        EXPECT_EQ(selection->cut_photo_id, c.cut_photo_id);
        // Exact equality is right here: the cut score is one of the input floats passed through,
        // not a computed value.
        EXPECT_EQ(selection->cut_score, c.cut_score);
        EXPECT_EQ((std::vector<int32_t>{selection->strict_count, selection->balanced_count, selection->broad_count}),
                  c.counts);
        for (size_t i = 1; i < selection->results.size(); ++i)
            EXPECT_GE(selection->results[i - 1]->score, selection->results[i]->score);
        // count_matches() works on the bare score array and must agree with the number of results
        // select_matches() keeps, the minimum of twelve and the cap included. Similar cases have
        // no such count, and an empty list has no first score to start `best` from.
        if (!c.similar && !c.scores.empty()) {
            float best = c.scores[0];
            for (float score : c.scores)
                best = std::max(best, score);
            EXPECT_EQ(content_search::count_matches(c.scores.data(), static_cast<int32_t>(c.scores.size()),
                                                    c.sensitivity, best),
                      static_cast<int32_t>(c.results.size()));
        }
    }
}

// Two ids against one score. Both selections answer with an empty object and no cut photo instead
// of null, so a caller can read the result without a null check. The source id 5 is not in the
// snapshot either.
TEST(ContentSearchSelection, MismatchedArraysGiveAnEmptySelection) {
    auto snapshot = ContentSearchScoreSnapshot::create("m", 4, {1, 2}, {0.9f});
    auto text = content_search::select_matches(snapshot, S::BROAD);
    auto similar = content_search::select_similar(snapshot, 5, 50);
    for (const auto &selection : {text, similar}) {
        ASSERT_NE(selection, nullptr);
        EXPECT_TRUE(selection->results.empty());
        EXPECT_EQ(selection->cut_photo_id, -1);
    }
}

// -1 puts the first argument ahead, so sorting with this gives the highest score first. The photo
// id plays no part in the result.
TEST(ContentSearchSelection, CompareScores) {
    const ContentSearchSearchScore high{1, 0.5f};
    const ContentSearchSearchScore low{2, 0.25f};
    const ContentSearchSearchScore nan{3, std::nanf("")};
    EXPECT_EQ(content_search::compare_scores(high, low), -1);
    EXPECT_EQ(content_search::compare_scores(low, high), 1);
    EXPECT_EQ(content_search::compare_scores(high, high), 0);
    // NaN is neither greater nor less than any number, so neither side goes first and the result
    // is 0.
    EXPECT_EQ(content_search::compare_scores(nan, high), 0);
}

} // namespace
