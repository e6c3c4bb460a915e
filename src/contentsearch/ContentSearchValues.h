// The small values every piece of the content search shares: the sensitivity with
// its text forms and numbers, the result and response records the search service
// hands out, and the rule that turns what the user typed into the query key under
// which queries are cached and rejections stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class ContentSearchSensitivity : int {
    STRICT = 0,
    BALANCED = 1,
    BROAD = 2,
};

namespace content_search {

// "strict", "broad", and "balanced" for every other value.
std::string sensitivity_to_string(ContentSearchSensitivity sensitivity);
// Trimmed of ASCII white space and lower-cased: "strict" and "broad" give their
// value, anything else (null included) BALANCED.
ContentSearchSensitivity sensitivity_from_string(const std::optional<std::string> &text);
// The lowest score of a text match and how far below the best score a photo may
// lie beyond the first results; values outside the three give BALANCED's.
void get_thresholds(ContentSearchSensitivity sensitivity, float *threshold, float *margin);

// The text without ASCII white space at either end.
std::string trim_ascii(const std::string &text);

// The query key of a typed text: lower-cased, each run of white space one blank,
// stripped, at most 512 characters; none for fewer than two characters.
std::optional<std::string> normalize_query(const std::optional<std::string> &raw);

} // namespace content_search

// One match of a search: a photo and its similarity score.
class ContentSearchSearchResult {
public:
    static std::shared_ptr<ContentSearchSearchResult> create(int64_t photo_id, float score) {
        return std::make_shared<ContentSearchSearchResult>(photo_id, score);
    }
    ContentSearchSearchResult(int64_t photo_id, float score) : photo_id(photo_id), score(score) {}

    int64_t photo_id;
    float score;
};

// A photo and its score as the selection sorts them: higher scores first.
class ContentSearchSearchScore {
public:
    int64_t photo_id = 0;
    float score = 0;
};

namespace content_search {
// -1 when a scores higher than b, 1 when lower, 0 otherwise (equal, or NaN).
int compare_scores(const ContentSearchSearchScore &a, const ContentSearchSearchScore &b);
} // namespace content_search

// The outcome of one text search, read by the signal handlers it is given to.
class ContentSearchSearchResponse {
public:
    static std::shared_ptr<ContentSearchSearchResponse> create() {
        return std::make_shared<ContentSearchSearchResponse>();
    }

    // The id the service returned for the request.
    uint32_t request_id = 0;
    // The query key that was scored, and the one rejections were looked up under.
    std::string query;
    std::string query_key;
    std::string model_id;
    ContentSearchSensitivity sensitivity = ContentSearchSensitivity::BALANCED;
    // Best first, rejected photos removed.
    std::vector<std::shared_ptr<ContentSearchSearchResult>> results;
    int32_t strict_count = 0;
    int32_t balanced_count = 0;
    int32_t broad_count = 0;
    float embed_ms = 0;
    float score_ms = 0;
    int64_t cut_photo_id = -1;
    float cut_score = 0;
    int32_t rejected_count = 0;
};

// The outcome of one similar request: the photos that look like `photo_id`.
class ContentSearchSimilarResponse {
public:
    static std::shared_ptr<ContentSearchSimilarResponse> create() {
        return std::make_shared<ContentSearchSimilarResponse>();
    }

    uint32_t request_id = 0;
    int64_t photo_id = 0;
    std::string model_id;
    // Best first; never the photo itself.
    std::vector<std::shared_ptr<ContentSearchSearchResult>> results;
    float elapsed_ms = 0;
};
