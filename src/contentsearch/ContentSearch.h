// The content-search unit: the search service over the photo embeddings. Until it is
// built there is nothing to start: both operations do nothing and never fail.
#pragma once

#include <cstdint>
#include <optional>

namespace content_search {

void init();
void terminate();

// Whether the last content search left relevance scores; there are none yet.
bool has_relevance_scores();
// The relevance score of a photo id in the last search, or none.
std::optional<float> get_relevance_score(int64_t photo_id);

} // namespace content_search
