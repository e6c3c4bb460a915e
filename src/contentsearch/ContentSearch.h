// The content-search unit: the search service over the photo embeddings. Until it is
// built there is nothing to start: both operations do nothing and never fail.
#pragma once

namespace content_search {

void init();
void terminate();

} // namespace content_search
