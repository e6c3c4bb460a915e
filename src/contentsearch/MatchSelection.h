// Which photos of a score snapshot a user sees: for a text query those above the
// sensitivity's threshold, at least the best twelve and more while they stay near
// the best score; for a similar request those near the best look-alike, at least
// five. Runs on worker threads over a snapshot nobody else changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "contentsearch/ContentSearchValues.h"
#include "contentsearch/SearchIndex.h"

class ContentSearchScoredSelection {
public:
    static std::shared_ptr<ContentSearchScoredSelection> create() {
        return std::make_shared<ContentSearchScoredSelection>();
    }

    // Best first; equal scores in the snapshot's row order.
    std::vector<std::shared_ptr<ContentSearchSearchResult>> results;
    // How many results each sensitivity would give (text selection only).
    int32_t strict_count = 0;
    int32_t balanced_count = 0;
    int32_t broad_count = 0;
    // The best candidate left out, or -1.
    int64_t cut_photo_id = -1;
    float cut_score = 0;
};

namespace content_search {

// The similar selection's numbers.
constexpr float SIMILAR_MIN_SCORE = 0.2f;
constexpr float SIMILAR_MARGIN = 0.08f;
constexpr int32_t SIMILAR_MIN_RESULTS = 5;
constexpr int32_t SIMILAR_MAX_RESULTS = 50;
// The text selection's.
constexpr int32_t TEXT_MIN_RESULTS = 12;
constexpr int32_t TEXT_MAX_RESULTS = 2000;

// Null, with a critical, without a snapshot.
std::shared_ptr<ContentSearchScoredSelection>
select_matches(const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot, ContentSearchSensitivity sensitivity);
std::shared_ptr<ContentSearchScoredSelection>
select_similar(const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot, int64_t source_photo_id, int32_t limit);
// How many results select_matches gives for these scores and their best one.
int32_t count_matches(const float *scores, int32_t count, ContentSearchSensitivity sensitivity, float best);

} // namespace content_search
