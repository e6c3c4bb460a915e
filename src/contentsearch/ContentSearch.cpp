#include "contentsearch/ContentSearch.h"

namespace content_search {

void init() {}
void terminate() {}

bool has_relevance_scores() {
    return false;
}

std::optional<float> get_relevance_score(int64_t) {
    return std::nullopt;
}

} // namespace content_search
