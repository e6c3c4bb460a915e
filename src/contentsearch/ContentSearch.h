// The content-search unit and its search service: text searches and similar
// requests over the in-memory embedding index, which the service loads from the
// catalogue file on a worker thread and keeps in step with the embedding table.
// Only the newest request of each kind (text or similar) is answered; the user's
// rejections are left out of text results.
#pragma once

#include <giomm/cancellable.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "contentsearch/ContentSearchValues.h"
#include "contentsearch/SearchIndex.h"

class VespMediaAnalysisTextEmbedding;
class Workers;
class ContentSearchQueryEmbeddingCache;
class ContentSearchTextJob;
class ContentSearchScoreJob;
class ContentSearchSimilarJob;
class ContentSearchLoadJob;

namespace content_search {

// Creates the search service (which starts loading the index) and starts the
// debug search runner when its environment variable asks for it.
void init();
void terminate();

// Whether the last content search left relevance scores (the service's answer).
bool has_relevance_scores();
// The relevance score of a photo id in the last search, or none.
std::optional<float> get_relevance_score(int64_t photo_id);

} // namespace content_search

// The process-wide search service. Every operation, signal and job hand-over is on
// the main thread; the jobs' work runs on two one-thread pools (queries, loads).
class ContentSearchSearchService : public std::enable_shared_from_this<ContentSearchSearchService> {
public:
    // Never destroyed; created (and loading) on first use.
    static ContentSearchSearchService *get_instance();
    // Puts another service (a test's double or a fresh one) in the singleton's
    // place; null puts the program's own back. Whoever took the instance earlier
    // keeps it.
    static void set_instance(ContentSearchSearchService *service);
    // A new, started service over the open catalogue (the program makes one);
    // without an open catalogue it follows no table.
    static std::shared_ptr<ContentSearchSearchService> create();
    virtual ~ContentSearchSearchService();
    ContentSearchSearchService(const ContentSearchSearchService &) = delete;
    ContentSearchSearchService &operator=(const ContentSearchSearchService &) = delete;

    // Starts a text search of the typed text and returns its id; the answer is
    // "results-ready" or "search-failed" with that id.
    virtual uint32_t search(const std::string &raw_query);
    // Starts a search for the photos that look like this one; the answer is
    // "similar-ready" or "similar-failed".
    virtual uint32_t similar_to(int64_t photo_id, int32_t limit);
    // Forgets the text query; text requests made before are stale from now on.
    virtual void reset_query_state();
    virtual bool has_relevance_scores();
    // 0 for a photo without a score.
    virtual float get_relevance_score(int64_t photo_id);
    virtual void clear_relevance_scores();
    // The photo's score in the last similar results, 0 when absent.
    virtual float get_similar_score(int64_t photo_id);
    virtual ContentSearchSensitivity get_sensitivity();
    // Stores it and scores the last query again; nothing when unchanged.
    virtual void set_sensitivity(ContentSearchSensitivity sensitivity);
    // After the rejections of a query key changed: emits "rejections-changed" and
    // scores the last query again when it has that key.
    virtual void notify_rejections_changed(const std::string &query_key);

    // The one index; the reference never changes.
    std::shared_ptr<ContentSearchSearchIndex> get_index() const { return index_; }
    // The index's model, else the one loading, else none.
    std::optional<std::string> get_active_model_id();
    // Makes sure the index holds or is loading the model; false only when the
    // catalogue has no file.
    bool ensure_index(const std::string &model_id);
    // The model id, U+001F and the query key.
    static std::string make_cache_key(const std::string &model_id, const std::string &query_key);

    sigc::signal<void(const std::shared_ptr<ContentSearchSearchResponse> &)> &signal_results_ready() {
        return results_ready_;
    }
    // The request id, the query and the message.
    sigc::signal<void(uint32_t, const std::string &, const std::string &)> &signal_search_failed() {
        return search_failed_;
    }
    sigc::signal<void(const std::shared_ptr<ContentSearchSimilarResponse> &)> &signal_similar_ready() {
        return similar_ready_;
    }
    // The request id, the photo id and the message.
    sigc::signal<void(uint32_t, int64_t, const std::string &)> &signal_similar_failed() { return similar_failed_; }
    sigc::signal<void(const std::string &)> &signal_rejections_changed() { return rejections_changed_; }
    sigc::signal<void(const std::string &)> &signal_index_loaded() { return index_loaded_; }

    // The job hand-overs, on the main loop.
    void on_text_completed(ContentSearchTextJob &job);
    void on_text_cancelled(ContentSearchTextJob &job);
    void on_score_completed(ContentSearchScoreJob &job);
    void on_score_cancelled(ContentSearchScoreJob &job);
    void on_similar_completed(ContentSearchSimilarJob &job);
    void on_similar_cancelled(ContentSearchSimilarJob &job);
    void on_load_completed(ContentSearchLoadJob &job);
    void on_load_cancelled(ContentSearchLoadJob &job);

protected:
    // An idle service: no pools, no table connections, no load (test doubles).
    ContentSearchSearchService();
    // The next request id (one sequence for every kind).
    uint32_t take_request_id() { return next_request_id_++; }

private:
    // Connects the embedding table, reads the setting, loads the latest model.
    void start();
    Workers &query_workers();
    Workers &load_workers();

    // Text work (text job, score job, waiting text request) is superseded only by
    // text work, similar work only by similar work.
    uint32_t begin_text_request();
    uint32_t begin_similar_request();
    void cancel_text();
    void cancel_similar();
    void begin_scoring(uint32_t id, const std::string &query_key,
                       const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding, float embed_ms);
    void start_similar(uint32_t id, int64_t photo_id, int32_t limit, const std::string &model_id);
    void restart_scoring(const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding);
    void apply_pending(const std::string &model_id);
    void dispatch_waiting(const std::string &model_id);
    void abandon_load();
    // Reports from idle, dropped when the request is no longer active by then.
    void fail_text_later(uint32_t id, const std::string &query, const std::string &message);
    void fail_similar_later(uint32_t id, int64_t photo_id, const std::string &message);

    void on_embedding_stored(int64_t photo_id, const std::string &model_id);
    void on_embedding_removed(int64_t photo_id);
    void on_all_embeddings_removed();

    const std::shared_ptr<ContentSearchSearchIndex> index_;
    std::shared_ptr<Workers> query_workers_;
    std::shared_ptr<Workers> load_workers_;
    std::shared_ptr<ContentSearchLoadJob> load_job_;
    std::optional<std::string> loading_model_id_;
    int32_t load_generation_ = 0;
    std::unordered_map<int64_t, std::string> pending_stored_;
    std::set<int64_t> pending_removed_;

    std::shared_ptr<VespMediaAnalysisTextEmbedding> waiting_embedding_;
    std::string waiting_query_;
    uint32_t waiting_request_id_ = 0;
    float waiting_embed_ms_ = 0;
    int64_t waiting_similar_photo_id_ = 0;
    std::optional<std::string> waiting_similar_model_id_;
    uint32_t waiting_similar_request_id_ = 0;
    int32_t waiting_similar_limit_ = 0;

    std::unique_ptr<ContentSearchQueryEmbeddingCache> query_cache_;
    uint32_t next_request_id_ = 1;
    uint32_t active_text_request_id_ = 0;
    uint32_t active_similar_request_id_ = 0;
    Glib::RefPtr<Gio::Cancellable> active_cancellable_;
    std::shared_ptr<ContentSearchTextJob> text_job_;
    std::shared_ptr<ContentSearchScoreJob> score_job_;
    std::shared_ptr<ContentSearchSimilarJob> similar_job_;
    ContentSearchSensitivity sensitivity_ = ContentSearchSensitivity::BALANCED;
    std::shared_ptr<VespMediaAnalysisTextEmbedding> last_embedding_;
    std::optional<std::string> last_query_;
    std::optional<std::string> last_query_key_;
    std::unordered_map<int64_t, float> relevance_scores_;
    std::unordered_map<int64_t, float> similar_scores_;
    std::vector<sigc::connection> connections_;

    sigc::signal<void(const std::shared_ptr<ContentSearchSearchResponse> &)> results_ready_;
    sigc::signal<void(uint32_t, const std::string &, const std::string &)> search_failed_;
    sigc::signal<void(const std::shared_ptr<ContentSearchSimilarResponse> &)> similar_ready_;
    sigc::signal<void(uint32_t, int64_t, const std::string &)> similar_failed_;
    sigc::signal<void(const std::string &)> rejections_changed_;
    sigc::signal<void(const std::string &)> index_loaded_;
};
