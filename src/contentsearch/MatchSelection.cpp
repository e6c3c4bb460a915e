/*
 * Turns a score snapshot into the ranked results to show, using two limits: a minimum score that
 * makes a row a candidate, and a cut that lies a margin below the best score. select_matches and
 * select_similar collect the candidates, count the rows near the best, derive from both how many
 * to take, and hand the candidates to fill. The snapshot is read but not changed, and nothing is
 * kept between calls.
 */
#include "contentsearch/MatchSelection.h"

#include <algorithm>

#include "Debug.h"

namespace content_search {

namespace {

struct Candidate {
    int64_t photo_id;
    float score;
    // The snapshot row, which orders equal scores.
    int32_t row;
};

// Higher scores first, equal scores in row order: the order of a stable sort by
// compare_scores. Candidates never hold NaN (they passed a minimum score), so this
// is a strict order and only the kept prefix (and the cut) needs sorting.
bool candidate_before(const Candidate &a, const Candidate &b) {
    // The row decides ties: rows 2 and 7, both at 0.31, come out as 2, 7. std::partial_sort is not
    // stable, so without this their order would be unspecified.
    if (a.score != b.score)
        return a.score > b.score;
    return a.row < b.row;
}

// Orders the first take + 1 candidates, turns the first take into results and the
// next into the cut.
void fill(ContentSearchScoredSelection &selection, std::vector<Candidate> &candidates, int32_t take) {
    // With 500 candidates and a take of 12, 13 are put in order, the last being the best one left
    // out. The minimum keeps the middle iterator inside the vector when every candidate is taken.
    const size_t wanted = std::min(candidates.size(), static_cast<size_t>(take) + 1);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(wanted), candidates.end(),
                      candidate_before);
    selection.results.reserve(static_cast<size_t>(take));
    // take must not exceed the number of candidates, as the loop indexes without a check; both
    // callers clamp it to kept first.
    for (int32_t i = 0; i < take; ++i)
        selection.results.push_back(ContentSearchSearchResult::create(candidates[static_cast<size_t>(i)].photo_id,
                                                                      candidates[static_cast<size_t>(i)].score));
    if (take > 0 && static_cast<size_t>(take) < candidates.size()) {
        selection.cut_photo_id = candidates[static_cast<size_t>(take)].photo_id;
        selection.cut_score = candidates[static_cast<size_t>(take)].score;
    }
}

bool usable(const ContentSearchScoreSnapshot &snapshot) {
    return !snapshot.scores.empty() && snapshot.scores.size() == snapshot.photo_ids.size();
}

} // namespace

// Repeats the arithmetic of select_matches without building candidates, so the two have to change
// together or the counts stop agreeing with the results. The cut is at least the threshold, so
// near cannot exceed above: 30 above and 5 near give 12, 30 and 20 give 20, 8 and 3 give 8.
int32_t count_matches(const float *scores, int32_t count, ContentSearchSensitivity sensitivity, float best) {
    float threshold = 0;
    float margin = 0;
    get_thresholds(sensitivity, &threshold, &margin);
    const float cut = std::max(threshold, best - margin);
    int32_t above = 0;
    int32_t near = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (scores[i] >= threshold)
            ++above;
        if (scores[i] >= cut)
            ++near;
    }
    return std::min(std::max(std::min(above, TEXT_MIN_RESULTS), near), TEXT_MAX_RESULTS);
}

std::shared_ptr<ContentSearchScoredSelection>
select_matches(const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot, ContentSearchSensitivity sensitivity) {
    CHECK_OR_RETURN_VAL(snapshot != nullptr, nullptr);
    auto selection = ContentSearchScoredSelection::create();
    // An empty or mismatched snapshot gives an empty selection with zero counts, which callers can
    // tell from the null of a missing snapshot.
    if (!usable(*snapshot))
        return selection;
    const std::vector<float> &scores = snapshot->scores;
    const int32_t count = static_cast<int32_t>(scores.size());
    float best = scores[0];
    for (float score : scores)
        if (score > best)
            best = score;
    selection->strict_count = count_matches(scores.data(), count, ContentSearchSensitivity::STRICT, best);
    selection->balanced_count = count_matches(scores.data(), count, ContentSearchSensitivity::BALANCED, best);
    selection->broad_count = count_matches(scores.data(), count, ContentSearchSensitivity::BROAD, best);

    float threshold = 0;
    float margin = 0;
    get_thresholds(sensitivity, &threshold, &margin);
    const float cut = std::max(threshold, best - margin);
    std::vector<Candidate> candidates;
    int32_t near = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float score = scores[static_cast<size_t>(i)];
        if (score >= threshold)
            candidates.push_back({snapshot->photo_ids[static_cast<size_t>(i)], score, i});
        if (score >= cut)
            ++near;
    }
    const int32_t kept = static_cast<int32_t>(candidates.size());
    int32_t take = std::min(kept, TEXT_MIN_RESULTS);
    take = std::max(take, near);
    take = std::min(take, TEXT_MAX_RESULTS);
    take = std::min(take, kept);
    fill(*selection, candidates, take);
    return selection;
}

std::shared_ptr<ContentSearchScoredSelection>
select_similar(const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot, int64_t source_photo_id, int32_t limit) {
    CHECK_OR_RETURN_VAL(snapshot != nullptr, nullptr);
    auto selection = ContentSearchScoredSelection::create();
    if (!usable(*snapshot))
        return selection;
    const int32_t count = static_cast<int32_t>(snapshot->scores.size());
    // Marks that best holds a real score. Comparing against the initial 0 alone would give a wrong
    // best when all scores are negative.
    bool any = false;
    float best = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (snapshot->photo_ids[static_cast<size_t>(i)] == source_photo_id)
            continue;
        const float score = snapshot->scores[static_cast<size_t>(i)];
        if (!any || score > best)
            best = score;
        any = true;
    }
    if (!any)
        return selection;
    // A best of 0.50 puts the cut at 0.42; a best of 0.25 would put it at 0.17, so the minimum of
    // 0.2 applies instead.
    const float cut = std::max(SIMILAR_MIN_SCORE, best - SIMILAR_MARGIN);
    std::vector<Candidate> candidates;
    int32_t near = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t photo_id = snapshot->photo_ids[static_cast<size_t>(i)];
        if (photo_id == source_photo_id)
            continue;
        const float score = snapshot->scores[static_cast<size_t>(i)];
        if (score >= SIMILAR_MIN_SCORE)
            candidates.push_back({photo_id, score, i});
        if (score >= cut)
            ++near;
    }
    const int32_t kept = static_cast<int32_t>(candidates.size());
    int32_t take = std::min(kept, SIMILAR_MIN_RESULTS);
    take = std::max(take, near);
    // The caller's limit outranks the minimum of five: a limit of 3 gives at most 3 results, and a
    // negative one ends as 0 through the last clamp.
    take = std::min(take, std::min(limit, SIMILAR_MAX_RESULTS));
    take = std::min(take, kept);
    take = std::max(take, 0);
    fill(*selection, candidates, take);
    return selection;
}

} // namespace content_search
