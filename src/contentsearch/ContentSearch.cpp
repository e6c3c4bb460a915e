/*
 * Answers text queries and "photos like this one" requests from an index that holds the embeddings
 * of one model at a time. A text query is normalised, embedded by a job or taken from the cache,
 * scored by a second job and stripped of rejected photos before the result signal goes out; a
 * similar request starts from the photo's own vector and needs only one job. When the index holds
 * another model, the request waits until the load completes. Request ids and a load generation
 * tell current work from stale work, and the embedding table's signals keep the index up to date,
 * also for changes made during a load.
 */
#include "contentsearch/ContentSearch.h"

#include <glib.h>
#include <glibmm/main.h>

#include <cmath>

#include "Config.h"
#include "Debug.h"
#include "contentsearch/DebugSearchRunner.h"
#include "contentsearch/SearchJobs.h"
#include "db/DatabaseTable.h"
#include "db/Db.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/SearchRejectionTable.h"
#include "plugins/AnalysisInterfaces.h"
#include "threads/Workers.h"

static constexpr const char LOG_PREFIX[] = "ContentSearch";

namespace {

constexpr int REPORT_PRIORITY = Glib::PRIORITY_DEFAULT_IDLE;
constexpr int32_t QUERY_CACHE_CAPACITY = 100;

// Borrowed, not owned: whoever installs a service keeps it alive and takes it out again with a
// null pointer. It goes before the program's own service.
ContentSearchSearchService *installed = nullptr;
// The program's own service, once made.
std::shared_ptr<ContentSearchSearchService> *own_service = nullptr;

// The service in use, without making one: before the unit starts there are no
// scores to ask about.
ContentSearchSearchService *existing_service() {
    if (installed != nullptr)
        return installed;
    return own_service != nullptr ? own_service->get() : nullptr;
}

// The embedding's numbers in single precision, scaled to unit length with the
// factor taken from the 64-bit values.
std::vector<float> unit_query_vector(const std::vector<double> &values) {
    std::vector<float> vector(values.size());
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        vector[i] = static_cast<float>(values[i]);
        sum += values[i] * values[i];
    }
    // The values (3, 4) have a sum of squares of 25 and a factor of 0.2, which gives (0.6, 0.8). A
    // vector of zeros has no direction and stays as it is, which also avoids a division by zero.
    if (sum > 0) {
        const float factor = static_cast<float>(1.0 / std::sqrt(sum));
        for (float &element : vector)
            element *= factor;
    }
    return vector;
}

} // namespace

namespace content_search {

void init() {
    ContentSearchSearchService::get_instance();
    debug_search_runner_start_if_requested();
}

void terminate() {}

bool has_relevance_scores() {
    ContentSearchSearchService *service = existing_service();
    return service != nullptr && service->has_relevance_scores();
}

std::optional<float> get_relevance_score(int64_t photo_id) {
    ContentSearchSearchService *service = existing_service();
    // No value means that there are no scores at all; once there are some, a photo outside the
    // results gets 0 instead.
    if (service == nullptr || !service->has_relevance_scores())
        return std::nullopt;
    return service->get_relevance_score(photo_id);
}

} // namespace content_search

// ---- Creation

ContentSearchSearchService::ContentSearchSearchService()
    : index_(ContentSearchSearchIndex::create()),
      query_cache_(std::make_unique<ContentSearchQueryEmbeddingCache>(QUERY_CACHE_CAPACITY)) {}

ContentSearchSearchService::~ContentSearchSearchService() {
    // The slots refer to this object without owning it, so none may stay connected once it is
    // gone.
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

ContentSearchSearchService *ContentSearchSearchService::get_instance() {
    if (installed != nullptr)
        return installed;
    if (own_service == nullptr)
        own_service = new std::shared_ptr<ContentSearchSearchService>(create());
    return own_service->get();
}

void ContentSearchSearchService::set_instance(ContentSearchSearchService *service) {
    installed = service;
}

std::shared_ptr<ContentSearchSearchService> ContentSearchSearchService::create() {
    std::shared_ptr<ContentSearchSearchService> service(new ContentSearchSearchService());
    // The start may load an index, and the load job takes shared_from_this, which works only once
    // a shared pointer owns the service. The constructor therefore can't do this.
    service->start();
    return service;
}

void ContentSearchSearchService::start() {
    sensitivity_ = content_search::sensitivity_from_string(Config::get_instance()->get_content_search_sensitivity());
    // The unit starts after the catalogue's; a service made without one (a
    // window part built on its own) has no table to follow.
    if (DatabaseTable::db == nullptr)
        return;
    // The signals are connected before the first load is started, so an embedding stored or
    // removed while that load runs is noted and applied afterwards.
    PhotoEmbeddingTable *embeddings = PhotoEmbeddingTable::get_instance();
    connections_.push_back(embeddings->signal_embedding_stored().connect(
        sigc::mem_fun(*this, &ContentSearchSearchService::on_embedding_stored)));
    connections_.push_back(embeddings->signal_embedding_removed().connect(
        sigc::mem_fun(*this, &ContentSearchSearchService::on_embedding_removed)));
    connections_.push_back(embeddings->signal_all_embeddings_removed().connect(
        sigc::mem_fun(*this, &ContentSearchSearchService::on_all_embeddings_removed)));
    if (const std::optional<std::string> model = LabelScanTable::get_instance()->get_latest_model_id())
        ensure_index(*model);
}

Workers &ContentSearchSearchService::query_workers() {
    if (!query_workers_)
        query_workers_ = Workers::create(1, false);
    return *query_workers_;
}

Workers &ContentSearchSearchService::load_workers() {
    // Loads have a pool of their own, so that reading a whole model's vectors doesn't hold up the
    // queries' jobs.
    if (!load_workers_)
        load_workers_ = Workers::create(1, false);
    return *load_workers_;
}

std::string ContentSearchSearchService::make_cache_key(const std::string &model_id, const std::string &query_key) {
    // The separator keeps pairs apart that would otherwise join to the same text: model "m1" with
    // query "2x" and model "m12" with query "x" would both give "m12x".
    return model_id + "\x1F" + query_key;
}

// ---- Request ids

uint32_t ContentSearchSearchService::begin_text_request() {
    const uint32_t id = take_request_id();
    // Cancelling drops the old cancellable, so the new one must be made after it. What makes late
    // results of the previous request count for nothing is the new active id, which the completion
    // handlers compare with the job's.
    cancel_text();
    active_text_request_id_ = id;
    active_cancellable_ = Gio::Cancellable::create();
    return id;
}

uint32_t ContentSearchSearchService::begin_similar_request() {
    const uint32_t id = take_request_id();
    cancel_similar();
    active_similar_request_id_ = id;
    return id;
}

void ContentSearchSearchService::cancel_text() {
    if (active_cancellable_)
        active_cancellable_->cancel();
    active_cancellable_.reset();
    text_job_.reset();
    score_job_.reset();
    waiting_embedding_.reset();
}

void ContentSearchSearchService::cancel_similar() {
    similar_job_.reset();
    // Without this, a similar request still waiting for its index would keep its place in the
    // queue for dispatch_waiting.
    waiting_similar_model_id_.reset();
}

void ContentSearchSearchService::fail_text_later(uint32_t id, const std::string &query, const std::string &message) {
    // The failure is reported from the main loop, so that the caller has received the request id
    // before the signal names it. The captured pointer keeps the service alive until then, and a
    // request begun in the meantime silences the message.
    std::shared_ptr<ContentSearchSearchService> self = shared_from_this();
    Glib::signal_idle().connect_once(
        [self, id, query, message] {
            if (self->active_text_request_id_ == id)
                self->search_failed_.emit(id, query, message);
        },
        REPORT_PRIORITY);
}

void ContentSearchSearchService::fail_similar_later(uint32_t id, int64_t photo_id, const std::string &message) {
    std::shared_ptr<ContentSearchSearchService> self = shared_from_this();
    Glib::signal_idle().connect_once(
        [self, id, photo_id, message] {
            if (self->active_similar_request_id_ == id)
                self->similar_failed_.emit(id, photo_id, message);
        },
        REPORT_PRIORITY);
}

// ---- Text searches

uint32_t ContentSearchSearchService::search(const std::string &raw_query) {
    // The id is taken before the query is checked, so even an unusable query supersedes the search
    // that was running.
    const uint32_t id = begin_text_request();
    const std::optional<std::string> key = content_search::normalize_query(raw_query);
    if (!key) {
        fail_text_later(id, raw_query, "Query is empty or too short");
        return id;
    }
    // This may be a model that is still loading. A cached embedding then waits in begin_scoring
    // for the index, and the encoder isn't needed.
    const std::optional<std::string> model = get_active_model_id();
    if (model) {
        if (std::shared_ptr<VespMediaAnalysisTextEmbedding> cached = query_cache_->get(make_cache_key(*model, *key))) {
            // A cached answer is the last query as much as a fresh one: a later
            // rejection or sensitivity change must score it again.
            last_embedding_ = cached;
            last_query_ = *key;
            last_query_key_ = *key;
            begin_scoring(id, *key, cached, 0);
            return id;
        }
    }
    // The job embeds the normalised key, not the raw text, so its query field can serve as cache
    // key and rejection key when it completes.
    text_job_ = std::make_shared<ContentSearchTextJob>(shared_from_this(), id, *key, active_cancellable_);
    query_workers().enqueue(text_job_);
    return id;
}

void ContentSearchSearchService::on_text_completed(ContentSearchTextJob &job) {
    if (job.request_id != active_text_request_id_)
        return;
    text_job_.reset();
    if (!job.embedding) {
        search_failed_.emit(job.request_id, job.query, "Text encoder is unavailable");
        return;
    }
    // Filed under the model that made the embedding, which need not be the one that was active
    // when the search began.
    query_cache_->put(make_cache_key(job.embedding->get_model_id(), job.query), job.embedding);
    last_embedding_ = job.embedding;
    last_query_ = job.query;
    last_query_key_ = job.query;
    begin_scoring(job.request_id, job.query, job.embedding, job.embed_ms);
}

void ContentSearchSearchService::on_text_cancelled(ContentSearchTextJob &job) {
    if (job.request_id == active_text_request_id_)
        text_job_.reset();
}

void ContentSearchSearchService::begin_scoring(uint32_t id, const std::string &query_key,
                                               const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding,
                                               float embed_ms) {
    const std::string &model = embedding->get_model_id();
    // Vectors of different models can't be compared, so the search waits for the right index.
    // There is room for one waiting text search, and a newer one takes its place. The failure is
    // sent later because this can run inside search, before the caller has the id.
    if (index_->get_model_id() != model) {
        if (ensure_index(model)) {
            waiting_request_id_ = id;
            waiting_query_ = query_key;
            waiting_embedding_ = embedding;
            waiting_embed_ms_ = embed_ms;
        } else {
            fail_text_later(id, query_key, "Content search index is unavailable");
        }
        return;
    }
    // The query vector is brought to unit length as the index's vectors are, so a plain product of
    // the two is their cosine.
    score_job_ = std::make_shared<ContentSearchScoreJob>(shared_from_this(), id, query_key,
                                                         unit_query_vector(embedding->get_embedding()), embed_ms, model,
                                                         sensitivity_);
    query_workers().enqueue(score_job_);
}

void ContentSearchSearchService::restart_scoring(const std::shared_ptr<VespMediaAnalysisTextEmbedding> &embedding) {
    // The rescoring runs under a new id that no caller asked for, so listeners of the result
    // signal must expect it. The text isn't encoded again, hence the embedding time of 0. The
    // argument may refer to last_embedding_, which beginning a request leaves alone.
    const uint32_t id = begin_text_request();
    begin_scoring(id, last_query_.value_or(""), embedding, 0);
}

void ContentSearchSearchService::on_score_completed(ContentSearchScoreJob &job) {
    if (job.request_id != active_text_request_id_)
        return;
    score_job_.reset();
    auto response = ContentSearchSearchResponse::create();
    response->request_id = job.request_id;
    response->query = job.query;
    response->query_key = job.query_key;
    response->model_id = job.model_id;
    response->sensitivity = job.sensitivity;
    response->embed_ms = job.embed_ms;
    response->score_ms = job.score_ms;
    // The scores are emptied even when the job brings no selection; the response then goes out
    // without results.
    relevance_scores_.clear();
    if (job.selection) {
        const ContentSearchScoredSelection &selection = *job.selection;
        // These counts are those of the selection before rejections are taken out. With 5 selected
        // photos, 2 of them rejected, the response lists 3 results and a rejected count of 2,
        // while these counts stay unchanged.
        response->strict_count = selection.strict_count;
        response->balanced_count = selection.balanced_count;
        response->broad_count = selection.broad_count;
        response->cut_photo_id = selection.cut_photo_id;
        response->cut_score = selection.cut_score;
        // Rejections are read afresh at each completion, which is why scoring again is enough to
        // make a changed rejection take effect.
        const std::unordered_set<int64_t> rejected =
            SearchRejectionTable::get_instance()->get_rejected_photo_ids(job.query_key);
        for (const std::shared_ptr<ContentSearchSearchResult> &result : selection.results) {
            if (rejected.contains(result->photo_id)) {
                ++response->rejected_count;
                continue;
            }
            response->results.push_back(result);
            relevance_scores_[result->photo_id] = result->score;
        }
        g_debug("Content search: query \"%s\", %u rejection(s), %d result(s), %.1f ms", job.query_key.c_str(),
                static_cast<unsigned>(rejected.size()), static_cast<int>(response->results.size()),
                static_cast<double>(job.score_ms));
    }
    // Emitted last, so that handlers already find the new scores through get_relevance_score.
    results_ready_.emit(response);
}

void ContentSearchSearchService::on_score_cancelled(ContentSearchScoreJob &job) {
    if (job.request_id == active_text_request_id_)
        score_job_.reset();
}

void ContentSearchSearchService::reset_query_state() {
    // The running text request goes stale with the query it answers: its late
    // results would otherwise refill the relevance scores of a query not shown.
    begin_text_request();
    // Beginning the request made a new cancellable, but no job follows that could use it. With the
    // last embedding gone too, a change of sensitivity or rejections no longer starts a scoring.
    active_cancellable_.reset();
    last_embedding_.reset();
    last_query_.reset();
    last_query_key_.reset();
    relevance_scores_.clear();
}

bool ContentSearchSearchService::has_relevance_scores() {
    return !relevance_scores_.empty();
}

float ContentSearchSearchService::get_relevance_score(int64_t photo_id) {
    const auto found = relevance_scores_.find(photo_id);
    // A photo outside the current results gets 0, which can't be told from a real score of 0.
    return found != relevance_scores_.end() ? found->second : 0.0f;
}

void ContentSearchSearchService::clear_relevance_scores() {
    relevance_scores_.clear();
}

ContentSearchSensitivity ContentSearchSearchService::get_sensitivity() {
    return sensitivity_;
}

void ContentSearchSearchService::set_sensitivity(ContentSearchSensitivity sensitivity) {
    if (sensitivity == sensitivity_)
        return;
    sensitivity_ = sensitivity;
    // The setting is saved with or without a query on show; only the rescoring needs a last
    // embedding.
    Config::get_instance()->set_content_search_sensitivity(content_search::sensitivity_to_string(sensitivity));
    if (last_embedding_ && last_query_)
        restart_scoring(last_embedding_);
}

void ContentSearchSearchService::notify_rejections_changed(const std::string &query_key) {
    // Other listeners are told about every key, but the current search is scored again only when
    // the key is its own.
    rejections_changed_.emit(query_key);
    if (last_query_key_ && *last_query_key_ == query_key && last_embedding_)
        restart_scoring(last_embedding_);
}

// ---- Similar requests

uint32_t ContentSearchSearchService::similar_to(int64_t photo_id, int32_t limit) {
    const uint32_t id = begin_similar_request();
    // The old scores go at once, so get_similar_score gives 0 for each photo until the new results
    // are in.
    similar_scores_.clear();
    std::optional<std::string> model = get_active_model_id();
    if (!model)
        model = LabelScanTable::get_instance()->get_latest_model_id();
    if (!model) {
        fail_similar_later(id, photo_id, "No content-search model is available");
        return id;
    }
    if (index_->get_model_id() != *model) {
        // The request is parked before the load is asked for, and taken back if no load can start;
        // otherwise a later load of this model would still find it.
        waiting_similar_request_id_ = id;
        waiting_similar_photo_id_ = photo_id;
        waiting_similar_limit_ = limit;
        waiting_similar_model_id_ = *model;
        if (!ensure_index(*model)) {
            waiting_similar_model_id_.reset();
            fail_similar_later(id, photo_id, "Content search index is unavailable");
        }
        return id;
    }
    start_similar(id, photo_id, limit, *model);
    return id;
}

void ContentSearchSearchService::start_similar(uint32_t id, int64_t photo_id, int32_t limit,
                                               const std::string &model_id) {
    std::optional<std::vector<float>> vector = index_->get_vector(photo_id);
    if (!vector) {
        // The index may lack the photo although the table has its vector. A vector of another
        // length than the index's can't be compared with the rest and counts as none.
        const std::shared_ptr<PhotoEmbeddingRow> row =
            PhotoEmbeddingTable::get_instance()->get(PhotoID(photo_id), model_id);
        if (row && !row->vector.empty() && static_cast<int32_t>(row->vector.size()) == index_->get_dim()) {
            // Scaled as the index scales what it holds, so that scores stay cosines.
            vector = row->vector;
            content_search::scale_to_unit_length(vector->data(), static_cast<int32_t>(vector->size()));
        }
    }
    if (!vector) {
        fail_similar_later(id, photo_id, "No embedding for this photo and model");
        return;
    }
    similar_job_ = std::make_shared<ContentSearchSimilarJob>(shared_from_this(), id, photo_id, std::move(*vector),
                                                             limit, model_id);
    query_workers().enqueue(similar_job_);
}

void ContentSearchSearchService::on_similar_completed(ContentSearchSimilarJob &job) {
    if (job.request_id != active_similar_request_id_)
        return;
    similar_job_.reset();
    auto response = ContentSearchSimilarResponse::create();
    response->request_id = job.request_id;
    response->photo_id = job.photo_id;
    response->model_id = job.model_id;
    response->elapsed_ms = job.elapsed_ms;
    similar_scores_.clear();
    if (job.selection) {
        for (const std::shared_ptr<ContentSearchSearchResult> &result : job.selection->results) {
            // The photo is its own best match, with a cosine of about 1, and would otherwise head
            // the list.
            if (result->photo_id == job.photo_id)
                continue;
            response->results.push_back(result);
            similar_scores_[result->photo_id] = result->score;
        }
    }
    LOG_DEBUG("Content search similar: photo %s, model %s, %d result(s), %.1f ms", std::to_string(job.photo_id).c_str(),
              job.model_id.c_str(), static_cast<int>(response->results.size()), static_cast<double>(job.elapsed_ms));
    similar_ready_.emit(response);
}

void ContentSearchSearchService::on_similar_cancelled(ContentSearchSimilarJob &job) {
    if (job.request_id == active_similar_request_id_)
        similar_job_.reset();
}

float ContentSearchSearchService::get_similar_score(int64_t photo_id) {
    const auto found = similar_scores_.find(photo_id);
    return found != similar_scores_.end() ? found->second : 0.0f;
}

// ---- The index

std::optional<std::string> ContentSearchSearchService::get_active_model_id() {
    // The installed model goes before the one being loaded: while B loads over A, this stays A
    // until B is installed.
    if (std::optional<std::string> model = index_->get_model_id())
        return model;
    return loading_model_id_;
}

void ContentSearchSearchService::abandon_load() {
    // A load that finished just before the cancel can still report; the raised generation makes
    // on_load_completed ignore it.
    ++load_generation_;
    if (load_job_)
        load_job_->cancel();
    load_job_.reset();
    loading_model_id_.reset();
    pending_stored_.clear();
    pending_removed_.clear();
}

bool ContentSearchSearchService::ensure_index(const std::string &model_id) {
    // True means that the index is there or on its way, not that it can be searched yet, so
    // callers compare the index's model themselves. If A is installed while B is loading, asking
    // for A drops the load of B, which would otherwise replace A. False means that there is no
    // database file to load from.
    if (index_->get_model_id() == model_id) {
        if (loading_model_id_ && *loading_model_id_ != model_id)
            abandon_load();
        return true;
    }
    if (loading_model_id_ == model_id)
        return true;
    const std::optional<std::string> db_path = db::get_filename();
    if (!db_path)
        return false;
    // The raised generation also shields the new load from the old one: when the cancelled job
    // reports, its number no longer matches and it can't clear the new job's state.
    ++load_generation_;
    if (load_job_)
        load_job_->cancel();
    loading_model_id_ = model_id;
    load_job_ = std::make_shared<ContentSearchLoadJob>(shared_from_this(), model_id, *db_path, load_generation_,
                                                       Gio::Cancellable::create());
    load_workers().enqueue(load_job_);
    return true;
}

void ContentSearchSearchService::on_load_completed(ContentSearchLoadJob &job) {
    if (job.generation != load_generation_ || loading_model_id_ != job.model_id)
        return;
    loading_model_id_.reset();
    load_job_.reset();
    // A load without vectors still installs an empty set under the model's name. The index then
    // counts as loaded for that model, waiting requests get their answer and embeddings stored
    // later are added to it.
    std::shared_ptr<ContentSearchEmbeddingVectors> data =
        job.vectors ? job.vectors : ContentSearchEmbeddingVectors::create();
    data->model_id = job.model_id;
    index_->install(*data);
    // Changes noted during the load are applied once its data is in place and before anyone hears
    // of the index, so listeners and waiting requests see the updated vectors.
    apply_pending(job.model_id);
    LOG_DEBUG("Content search: loaded %d vector(s), dim %d, model %s in %.1f ms", data->count, data->dim,
              job.model_id.c_str(), static_cast<double>(job.elapsed_ms));
    index_loaded_.emit(job.model_id);
    dispatch_waiting(job.model_id);
}

void ContentSearchSearchService::on_load_cancelled(ContentSearchLoadJob &job) {
    if (job.generation != load_generation_)
        return;
    loading_model_id_.reset();
    load_job_.reset();
}

void ContentSearchSearchService::apply_pending(const std::string &model_id) {
    PhotoEmbeddingTable *table = PhotoEmbeddingTable::get_instance();
    for (auto it = pending_stored_.begin(); it != pending_stored_.end();) {
        // Entries noted for another model aren't meant for this index and are left in place.
        if (it->second != model_id) {
            ++it;
            continue;
        }
        // The row is read from the table now, so the index gets the vector as it is at this
        // moment; a photo whose row has gone is passed over.
        const std::shared_ptr<PhotoEmbeddingRow> row = table->get(PhotoID(it->first), model_id);
        if (row && !row->vector.empty())
            index_->update(it->first, model_id, row->vector.data(), static_cast<int32_t>(row->vector.size()));
        it = pending_stored_.erase(it);
    }
    for (int64_t photo_id : pending_removed_)
        index_->remove(photo_id);
    pending_removed_.clear();
}

void ContentSearchSearchService::dispatch_waiting(const std::string &model_id) {
    if (waiting_embedding_ && waiting_embedding_->get_model_id() == model_id) {
        // Taken out of its slot first, so that a waiting search is started once at most. Handlers
        // of the index signal have run by now and may have begun a newer request, which the id
        // check finds out.
        const std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding = std::move(waiting_embedding_);
        waiting_embedding_.reset();
        const std::string query = waiting_query_;
        const uint32_t id = waiting_request_id_;
        if (id == active_text_request_id_)
            begin_scoring(id, query, embedding, waiting_embed_ms_);
    }
    if (waiting_similar_model_id_ == model_id && waiting_similar_request_id_ == active_similar_request_id_) {
        waiting_similar_model_id_.reset();
        start_similar(waiting_similar_request_id_, waiting_similar_photo_id_, waiting_similar_limit_, model_id);
    }
}

void ContentSearchSearchService::on_embedding_stored(int64_t photo_id, const std::string &model_id) {
    const std::optional<std::string> index_model = index_->get_model_id();
    if (index_model == model_id) {
        const std::shared_ptr<PhotoEmbeddingRow> row =
            PhotoEmbeddingTable::get_instance()->get(PhotoID(photo_id), model_id);
        if (row && !row->vector.empty())
            index_->update(photo_id, model_id, row->vector.data(), static_cast<int32_t>(row->vector.size()));
        return;
    }
    // With A installed and no load of B under way, an embedding stored for B is ignored: it is in
    // the table for a later load and must not push A out of use.
    if (loading_model_id_ != model_id && index_model)
        return;
    // Noted even when this very embedding sets off the load, because the load may or may not see
    // the new row; apply_pending reads it again in either case.
    pending_stored_[photo_id] = model_id;
    if (!loading_model_id_)
        ensure_index(model_id);
    else if (*loading_model_id_ != model_id)
        pending_stored_.erase(photo_id);
}

void ContentSearchSearchService::on_embedding_removed(int64_t photo_id) {
    // A running load may have read this photo's vector already, so the removal is also noted and
    // repeated after the install.
    index_->remove(photo_id);
    if (loading_model_id_)
        pending_removed_.insert(photo_id);
}

void ContentSearchSearchService::on_all_embeddings_removed() {
    // The load goes first: completing later, it would bring back vectors that have just been
    // removed.
    abandon_load();
    index_->clear();
}
