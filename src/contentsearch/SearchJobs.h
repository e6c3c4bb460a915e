// The search service's slow work off the main thread: the text job (a query's
// embedding from the text-query providers), the score and similar jobs (a pass
// over the index and the selection), the load job (the bulk read of a model), and
// the least-recently-used cache of query embeddings.
#pragma once

#include <giomm/cancellable.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "contentsearch/ContentSearchValues.h"
#include "contentsearch/MatchSelection.h"
#include "contentsearch/SearchIndex.h"
#include "threads/BackgroundJob.h"

class ContentSearchSearchService;
class VespMediaAnalysisTextEmbedding;

// Main thread only.
class ContentSearchQueryEmbeddingCache {
public:
    explicit ContentSearchQueryEmbeddingCache(int32_t capacity) : capacity_(capacity) {}

    // The embedding or null; a hit makes the key the most recently used.
    std::shared_ptr<VespMediaAnalysisTextEmbedding> get(const std::string &key);
    // Stores it as the most recently used and evicts the least recently used keys
    // beyond the capacity.
    void put(const std::string &key, const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding);
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding;
        std::list<std::string>::iterator position;
    };

    int32_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
    // Least recently used first.
    std::list<std::string> order_;
};

// Milliseconds on the monotonic clock since `start` (microseconds).
float content_search_elapsed_ms(int64_t start);

class ContentSearchTextJob : public BackgroundJob {
public:
    ContentSearchTextJob(const std::shared_ptr<ContentSearchSearchService> &owner, uint32_t request_id,
                         const std::string &query, const Glib::RefPtr<Gio::Cancellable> &cancellable);
    void execute() override;

    const uint32_t request_id;
    const std::string query;
    std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding;
    float embed_ms = 0;

private:
    std::shared_ptr<ContentSearchSearchService> owner_;
};

class ContentSearchScoreJob : public BackgroundJob {
public:
    ContentSearchScoreJob(const std::shared_ptr<ContentSearchSearchService> &owner, uint32_t request_id,
                          const std::string &query, std::vector<float> vector, float embed_ms,
                          const std::string &model_id, ContentSearchSensitivity sensitivity);
    void execute() override;

    const uint32_t request_id;
    const std::string query;
    const std::string query_key;
    const std::string model_id;
    const ContentSearchSensitivity sensitivity;
    const float embed_ms;
    float score_ms = 0;
    std::shared_ptr<ContentSearchScoredSelection> selection;

private:
    std::shared_ptr<ContentSearchSearchService> owner_;
    std::vector<float> vector_;
};

class ContentSearchSimilarJob : public BackgroundJob {
public:
    ContentSearchSimilarJob(const std::shared_ptr<ContentSearchSearchService> &owner, uint32_t request_id,
                            int64_t photo_id, std::vector<float> vector, int32_t limit, const std::string &model_id);
    void execute() override;

    const uint32_t request_id;
    const int64_t photo_id;
    const std::string model_id;
    float elapsed_ms = 0;
    std::shared_ptr<ContentSearchScoredSelection> selection;

private:
    std::shared_ptr<ContentSearchSearchService> owner_;
    std::vector<float> vector_;
    int32_t limit_;
};

class ContentSearchLoadJob : public BackgroundJob {
public:
    ContentSearchLoadJob(const std::shared_ptr<ContentSearchSearchService> &owner, const std::string &model_id,
                         const std::string &db_path, int32_t generation,
                         const Glib::RefPtr<Gio::Cancellable> &cancellable);
    void execute() override;
    // Before the queries of the other pool's kind: HIGH.
    BackgroundJobJobPriority get_priority() const override;

    const std::string model_id;
    const std::string db_path;
    const int32_t generation;
    std::shared_ptr<ContentSearchEmbeddingVectors> vectors;
    float elapsed_ms = 0;
};
