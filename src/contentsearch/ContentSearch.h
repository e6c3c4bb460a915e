// The content-search unit and its search service over the photo embeddings. The
// index and its scoring are not built yet: the service hands out request ids,
// keeps the sensitivity setting and answers every text search with a failure, so
// that callers show the search as unavailable.
#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contentsearch/ContentSearchValues.h"

namespace content_search {

void init();
void terminate();

// Whether the last content search left relevance scores (the service's answer).
bool has_relevance_scores();
// The relevance score of a photo id in the last search, or none.
std::optional<float> get_relevance_score(int64_t photo_id);

} // namespace content_search

// The process-wide search service. Requests are answered later on the main loop
// through "results-ready" or "search-failed". Main thread only.
class ContentSearchSearchService {
public:
    // Never destroyed.
    static ContentSearchSearchService *get_instance();
    // Puts another service (a test's double) in the singleton's place; null puts
    // the program's own back. Whoever took the instance earlier keeps it.
    static void set_instance(ContentSearchSearchService *service);
    virtual ~ContentSearchSearchService();

    // Starts a text search; the returned ids grow from 1.
    virtual uint32_t search(const std::string &raw_query);
    // Forgets the current text query; requests made before are stale from now on.
    virtual void reset_query_state();
    virtual bool has_relevance_scores();
    // 0 for a photo without a score.
    virtual float get_relevance_score(int64_t photo_id);
    // The stored setting (BALANCED when absent or unrecognised).
    virtual ContentSearchSensitivity get_sensitivity();
    // Stores it and scores the current query again; nothing when unchanged.
    virtual void set_sensitivity(ContentSearchSensitivity sensitivity);

    sigc::signal<void(const std::shared_ptr<ContentSearchSearchResponse> &)> &signal_results_ready() {
        return results_ready_;
    }
    // The request id, the query and the message.
    sigc::signal<void(uint32_t, const std::string &, const std::string &)> &signal_search_failed() {
        return search_failed_;
    }

protected:
    ContentSearchSearchService() = default;
    // The next request id.
    uint32_t take_request_id() { return ++last_request_id_; }

private:
    uint32_t last_request_id_ = 0;
    sigc::signal<void(const std::shared_ptr<ContentSearchSearchResponse> &)> results_ready_;
    sigc::signal<void(uint32_t, const std::string &, const std::string &)> search_failed_;
};
