/*
 * Puts each slow step of a content search into a background job whose inputs are fixed at
 * construction and whose results are left in public fields by execute. The callbacks given to
 * BackgroundJob pass the job itself to the matching handler of the search service. A text job
 * produces the embedding of a query, while the score and similar jobs take a ready vector and
 * share score_index for the pass over the service's index. A load job reads rows without touching
 * the index itself. A result still null after execute means that nothing was found or that the
 * work was cut short.
 */
#include "contentsearch/SearchJobs.h"

#include <glib.h>

#include <algorithm>
#include <functional>

#include "Debug.h"
#include "analysis/Analysis.h"
#include "contentsearch/ContentSearch.h"
#include "plugins/AnalysisInterfaces.h"

// ---- ContentSearchQueryEmbeddingCache

std::shared_ptr<VespMediaAnalysisTextEmbedding> ContentSearchQueryEmbeddingCache::get(const std::string &key) {
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return nullptr;
    // Relinks the key's node at the back without copying it. A splice keeps list iterators valid,
    // so the position stored in the entry needs no update.
    order_.splice(order_.end(), order_, found->second.position);
    return found->second.embedding;
}

// A null embedding is turned away before anything is stored, so a null from get means a missing
// key and nothing else.
void ContentSearchQueryEmbeddingCache::put(const std::string &key,
                                           const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding) {
    CHECK_OR_RETURN(embedding != nullptr);
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
        found->second.embedding = embedding;
        order_.splice(order_.end(), order_, found->second.position);
    } else {
        // The list node has to exist first, because the entry keeps an iterator to it. Both
        // containers hold the same keys, one node for each entry.
        order_.push_back(key);
        entries_.emplace(key, Entry{embedding, std::prev(order_.end())});
    }
    // With capacity 2 and the order a, b, storing c makes three keys and evicts a. A zero or
    // negative capacity counts as 0, so the key just stored goes at once.
    while (order_.size() > static_cast<size_t>(std::max(capacity_, 0))) {
        // The map entry goes first: its key is read from the front node, which pop_front destroys.
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

float content_search_elapsed_ms(int64_t start) {
    // The subtraction is done on whole microseconds before narrowing to float, so precision
    // depends on the span and not on the clock's size. A span of 2500 microseconds gives 2.5.
    return static_cast<float>(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
}

namespace {

// Scores the vector when the index still holds the job's model (it may have been
// loaded for another one meanwhile), selects from the snapshot, and sets the time
// spent; no selection and no time for another model.
void score_index(ContentSearchSearchIndex &index, const std::string &model_id, const std::vector<float> &vector,
                 float &elapsed_ms,
                 const std::function<void(const std::shared_ptr<ContentSearchScoreSnapshot> &)> &select) {
    // An index without a model gives an empty optional, which equals no string, so it ends here
    // too.
    if (index.get_model_id() != model_id)
        return;
    const int64_t start = g_get_monotonic_time();
    // A null snapshot (no rows, or a vector of another length) skips the selection, but the time
    // is still set. With a snapshot, the time covers the selection as well as the pass.
    if (const std::shared_ptr<ContentSearchScoreSnapshot> snapshot =
            index.score(vector.data(), static_cast<int32_t>(vector.size())))
        select(snapshot);
    elapsed_ms = content_search_elapsed_ms(start);
}

} // namespace

// ---- ContentSearchTextJob

ContentSearchTextJob::ContentSearchTextJob(const std::shared_ptr<ContentSearchSearchService> &owner,
                                           uint32_t request_id, const std::string &query,
                                           const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : BackgroundJob(
          owner,
          [](const std::shared_ptr<BackgroundJob> &job) {
              // The cast relies on this callback being handed only to the base of a
              // ContentSearchTextJob; the other jobs pair their callbacks with their own type in
              // the same way.
              auto &self = static_cast<ContentSearchTextJob &>(*job);
              self.owner_->on_text_completed(self);
          },
          cancellable,
          [](const std::shared_ptr<BackgroundJob> &job) {
              auto &self = static_cast<ContentSearchTextJob &>(*job);
              self.owner_->on_text_cancelled(self);
          }),
      request_id(request_id), query(query), owner_(owner) {}

void ContentSearchTextJob::execute() {
    // A job cancelled before it starts keeps a null embedding and an embed_ms of 0.
    if (is_cancelled())
        return;
    const int64_t start = g_get_monotonic_time();
    embedding = analysis::embed_text(query.c_str(), get_cancellable());
    embed_ms = content_search_elapsed_ms(start);
}

// ---- ContentSearchScoreJob

ContentSearchScoreJob::ContentSearchScoreJob(const std::shared_ptr<ContentSearchSearchService> &owner,
                                             uint32_t request_id, const std::string &query, std::vector<float> vector,
                                             float embed_ms, const std::string &model_id,
                                             ContentSearchSensitivity sensitivity)
    : BackgroundJob(
          owner,
          [](const std::shared_ptr<BackgroundJob> &job) {
              auto &self = static_cast<ContentSearchScoreJob &>(*job);
              self.owner_->on_score_completed(self);
          },
          Gio::Cancellable::create(),
          [](const std::shared_ptr<BackgroundJob> &job) {
              auto &self = static_cast<ContentSearchScoreJob &>(*job);
              self.owner_->on_score_cancelled(self);
          }),
      request_id(request_id), query(query), query_key(query), model_id(model_id), sensitivity(sensitivity),
      embed_ms(embed_ms), owner_(owner), vector_(std::move(vector)) {}

// The selection stays null when the job was cancelled, the index has another model, or the pass
// gave no snapshot.
void ContentSearchScoreJob::execute() {
    if (is_cancelled())
        return;
    score_index(*owner_->get_index(), model_id, vector_, score_ms,
                [this](const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot) {
                    // Called inside score_index before it returns, so the captured job outlives
                    // the lambda.
                    selection = content_search::select_matches(snapshot, sensitivity);
                });
}

// ---- ContentSearchSimilarJob

ContentSearchSimilarJob::ContentSearchSimilarJob(const std::shared_ptr<ContentSearchSearchService> &owner,
                                                 uint32_t request_id, int64_t photo_id, std::vector<float> vector,
                                                 int32_t limit, const std::string &model_id)
    : BackgroundJob(
          owner,
          [](const std::shared_ptr<BackgroundJob> &job) {
              auto &self = static_cast<ContentSearchSimilarJob &>(*job);
              self.owner_->on_similar_completed(self);
          },
          Gio::Cancellable::create(),
          [](const std::shared_ptr<BackgroundJob> &job) {
              auto &self = static_cast<ContentSearchSimilarJob &>(*job);
              self.owner_->on_similar_cancelled(self);
          }),
      request_id(request_id), photo_id(photo_id), model_id(model_id), owner_(owner), vector_(std::move(vector)),
      limit_(limit) {}

// The pass scores all rows, the photo's own among them if it is indexed; photo_id and limit_
// matter only to select_similar.
void ContentSearchSimilarJob::execute() {
    if (is_cancelled())
        return;
    score_index(*owner_->get_index(), model_id, vector_, elapsed_ms,
                [this](const std::shared_ptr<ContentSearchScoreSnapshot> &snapshot) {
                    selection = content_search::select_similar(snapshot, photo_id, limit_);
                });
}

// ---- ContentSearchLoadJob

ContentSearchLoadJob::ContentSearchLoadJob(const std::shared_ptr<ContentSearchSearchService> &owner,
                                           const std::string &model_id, const std::string &db_path, int32_t generation,
                                           const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : BackgroundJob(
          owner,
          [owner_ptr = owner.get()](const std::shared_ptr<BackgroundJob> &job) {
              owner_ptr->on_load_completed(static_cast<ContentSearchLoadJob &>(*job));
          },
          cancellable,
          [owner_ptr = owner.get()](const std::shared_ptr<BackgroundJob> &job) {
              owner_ptr->on_load_cancelled(static_cast<ContentSearchLoadJob &>(*job));
          }),
      model_id(model_id), db_path(db_path), generation(generation) {}

void ContentSearchLoadJob::execute() {
    if (is_cancelled())
        return;
    const int64_t start = g_get_monotonic_time();
    vectors = content_search::read_embedding_vectors(db_path, model_id);
    elapsed_ms = content_search_elapsed_ms(start);
    // Cancellation may arrive during the long read, so it is checked again and the rows are
    // dropped. Null vectors can therefore mean a cancelled load as well as a file that could not
    // be opened.
    if (is_cancelled())
        vectors.reset();
}

BackgroundJobJobPriority ContentSearchLoadJob::get_priority() const {
    return BackgroundJobJobPriority::HIGH;
}
