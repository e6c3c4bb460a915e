// A diagnostic of the content search: with ORVANTELLO_DEBUG_SEARCH set to a
// comma-separated list of queries, runs each through the search service once the
// main loop is idle and prints what it found to standard output.
#pragma once

#include <sigc++/connection.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contentsearch/ContentSearchValues.h"

class ContentSearchSearchService;

class ContentSearchDebugSearchRunner {
public:
    ContentSearchDebugSearchRunner(ContentSearchSearchService *service, std::vector<std::string> queries);
    ~ContentSearchDebugSearchRunner();
    ContentSearchDebugSearchRunner(const ContentSearchDebugSearchRunner &) = delete;
    ContentSearchDebugSearchRunner &operator=(const ContentSearchDebugSearchRunner &) = delete;

    // Issues the next query, or prints the finish line after the last.
    void run_next();

private:
    void on_results_ready(const std::shared_ptr<ContentSearchSearchResponse> &response);
    void on_search_failed(uint32_t request_id, const std::string &query, const std::string &message);

    ContentSearchSearchService *service_;
    std::vector<std::string> queries_;
    size_t position_ = 0;
    uint32_t request_id_ = 0;
    std::string current_query_;
    std::vector<sigc::connection> connections_;
};

namespace content_search {

// The queries of the variable's value: split at commas, each piece stripped, the
// empty ones left out.
std::vector<std::string> debug_search_queries(const char *value);
// Starts the one runner of the process when the variable names queries.
void debug_search_runner_start_if_requested();
// Writes the text and a line feed to standard output and flushes it.
void debug_search_runner_log_line(const std::string &text);

} // namespace content_search
