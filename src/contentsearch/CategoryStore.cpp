/*
 * Works out which vocabulary labels have enough matching photos in the library, and keeps the
 * result per model. The vocabulary is read once, when the store is created. ensure_loaded() first
 * sees to it that the search index of the current model is loaded, then queues a job that scores
 * each label's prompt against that index; on_job_completed() filters out rejected photos and
 * stores the rest. Label vectors are cached next to the matches, so a later job need not embed the
 * same prompts again. Signals from the label indexer and the search service start reloads, and a
 * generation number keeps results of an older load from being stored.
 */
#include "contentsearch/CategoryStore.h"

#include <glib/gi18n-lib.h>
#include <json-glib/json-glib.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "AppDirs.h"
#include "Config.h"
#include "Debug.h"
#include "analysis/Analysis.h"
#include "analysis/LabelIndexer.h"
#include "contentsearch/ContentSearch.h"
#include "contentsearch/MatchSelection.h"
#include "contentsearch/SearchIndex.h"
#include "db/LabelScanTable.h"
#include "db/SearchRejectionTable.h"
#include "threads/Workers.h"
#include "util/Json.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "CategoryStore";

// ---- ContentSearchLabelDefinition

ContentSearchLabelDefinition::ContentSearchLabelDefinition(std::string id, std::string name, std::string group,
                                                           std::vector<std::optional<std::string>> prompts,
                                                           std::vector<std::optional<std::string>> synonyms)
    : id(std::move(id)), name(std::move(name)), group(std::move(group)), prompts(std::move(prompts)),
      synonyms(std::move(synonyms)) {}

std::shared_ptr<ContentSearchLabelDefinition>
ContentSearchLabelDefinition::create(const std::string &id, const std::string &name, const std::string &group,
                                     std::vector<std::optional<std::string>> prompts,
                                     std::vector<std::optional<std::string>> synonyms) {
    return std::shared_ptr<ContentSearchLabelDefinition>(
        new ContentSearchLabelDefinition(id, name, group, std::move(prompts), std::move(synonyms)));
}

// The vocabulary's own text serves as the gettext message id and comes back unchanged when it has
// no translation. gettext("") would return the catalogue header, but read_root() lets no empty
// name or group through.
std::string ContentSearchLabelDefinition::display_name() const {
    return gettext(name.c_str());
}

std::string ContentSearchLabelDefinition::display_group() const {
    return gettext(group.c_str());
}

// Only an empty list falls back to the name. If the first entry was not a string, as in [5, "a
// dog"], the result is absent and the job skips a label that has no cached vector.
std::optional<std::string> ContentSearchLabelDefinition::primary_prompt() const {
    if (!prompts.empty())
        return prompts.front();
    return name;
}

// Built from the untranslated name, so rejections stay attached to a label when the interface
// language changes. A name that normalises to nothing still gets a key, its lower-case form.
std::string ContentSearchLabelDefinition::rejection_key() const {
    if (std::optional<std::string> key = content_search::normalize_query(name))
        return *key;
    return utf8_strdown(name);
}

// ---- ContentSearchCategoryMatch

std::shared_ptr<ContentSearchCategoryMatch>
ContentSearchCategoryMatch::create(const std::shared_ptr<ContentSearchLabelDefinition> &label) {
    CHECK_OR_RETURN_VAL(label != nullptr, nullptr);
    return std::make_shared<ContentSearchCategoryMatch>(label);
}

// ---- The vocabulary

namespace content_search {

namespace {

// A missing, null or non-string member counts as empty.
std::string string_member(JsonObject *object, const char *member) {
    JsonNode *node = json_object_get_member(object, member);
    if (node == nullptr || JSON_NODE_TYPE(node) != JSON_NODE_VALUE || json_node_get_value_type(node) != G_TYPE_STRING)
        return "";
    const char *text = json_node_get_string(node);
    return text != nullptr ? text : "";
}

// A missing or non-array member gives an empty list; non-string entries are absent.
std::vector<std::optional<std::string>> string_list_member(JsonObject *object, const char *member) {
    std::vector<std::optional<std::string>> list;
    JsonNode *node = json_object_get_member(object, member);
    if (node == nullptr || JSON_NODE_TYPE(node) != JSON_NODE_ARRAY)
        return list;
    JsonArray *array = json_node_get_array(node);
    const guint length = json_array_get_length(array);
    for (guint i = 0; i < length; ++i) {
        // An entry that is not a string keeps its place as absent, so ["a", 3] gives two entries.
        // primary_prompt() depends on positions.
        JsonNode *entry = json_array_get_element(array, i);
        if (JSON_NODE_TYPE(entry) == JSON_NODE_VALUE && json_node_get_value_type(entry) == G_TYPE_STRING &&
            json_node_get_string(entry) != nullptr)
            list.emplace_back(json_node_get_string(entry));
        else
            list.emplace_back(std::nullopt);
    }
    return list;
}

// A root or "labels" member of the wrong type gives an empty vocabulary and not an error, so
// parse_vocabulary() still succeeds.
Vocabulary read_root(JsonNode *root) {
    Vocabulary vocabulary;
    if (root == nullptr || JSON_NODE_TYPE(root) != JSON_NODE_OBJECT)
        return vocabulary;
    JsonNode *labels = json_object_get_member(json_node_get_object(root), "labels");
    if (labels == nullptr || JSON_NODE_TYPE(labels) != JSON_NODE_ARRAY)
        return vocabulary;
    JsonArray *array = json_node_get_array(labels);
    const guint length = json_array_get_length(array);
    for (guint i = 0; i < length; ++i) {
        JsonNode *element = json_array_get_element(array, i);
        if (JSON_NODE_TYPE(element) != JSON_NODE_OBJECT)
            continue;
        JsonObject *object = json_node_get_object(element);
        const std::string id = string_member(object, "id");
        const std::string name = string_member(object, "name");
        const std::string group = string_member(object, "group");
        // All three fields are required. Ids must also be unique in the file: the job caches
        // vectors by id, so a second entry with the same id would be scored with the first one's
        // vector.
        if (id.empty() || name.empty() || group.empty())
            continue;
        vocabulary.definitions.push_back(ContentSearchLabelDefinition::create(
            id, name, group, string_list_member(object, "prompts"), string_list_member(object, "synonyms")));
        // Groups are ordered by first appearance: entries in groups A, B, A give A, B. The page
        // shows its headings in this order.
        if (std::find(vocabulary.group_order.begin(), vocabulary.group_order.end(), group) ==
            vocabulary.group_order.end())
            vocabulary.group_order.push_back(group);
    }
    return vocabulary;
}

} // namespace

// Returns nothing and fills error when the text is not valid JSON or has more text after its first
// value. On success error is left untouched.
std::optional<Vocabulary> parse_vocabulary(const char *data, size_t length, std::string &error) {
    if (const std::optional<size_t> end = json_data_after_value(std::string(data, length))) {
        error = json_data_after_value_message(*end);
        return std::nullopt;
    }
    JsonParser *parser = json_parser_new();
    GError *parse_error = nullptr;
    std::optional<Vocabulary> vocabulary;
    if (json_parser_load_from_data(parser, data, static_cast<gssize>(length), &parse_error))
        vocabulary = read_root(json_parser_get_root(parser));
    else {
        error = parse_error != nullptr ? parse_error->message : "";
        g_clear_error(&parse_error);
    }
    // The root node belongs to the parser, so read_root() must have copied everything it needs
    // before this.
    g_object_unref(parser);
    return vocabulary;
}

// Any failure to read or parse ends in a warning and an empty vocabulary, so a store can still be
// created and simply finds no categories.
Vocabulary load_vocabulary(const Glib::RefPtr<Gio::File> &file) {
    const std::string path = file ? file->get_path() : "";
    std::string error;
    try {
        char *contents = nullptr;
        gsize length = 0;
        file->load_contents(contents, length);
        std::optional<Vocabulary> vocabulary = parse_vocabulary(contents, length, error);
        // Freed before the result is checked, so both outcomes release the buffer. The vocabulary
        // holds its own copies of the strings.
        g_free(contents);
        if (vocabulary)
            return std::move(*vocabulary);
    } catch (const Glib::Error &e) {
        error = e.what();
    }
    LOG_WARNING("Unable to load category vocabulary %s: %s", path.c_str(), error.c_str());
    return {};
}

bool labels_enabled() {
    const int capabilities = static_cast<int>(analysis::get_capabilities());
    // Either capability is enough, because the two bits are joined into one mask.
    return (capabilities & (static_cast<int>(VespMediaAnalysisCapabilities::OBJECT_LABELS) |
                            static_cast<int>(VespMediaAnalysisCapabilities::SCENE_LABELS))) != 0;
}

Glib::RefPtr<Gio::File> vocabulary_file() {
    return AppDirs::get_resources_dir()->get_child("data")->get_child("labels")->get_child("vocabulary.json");
}

} // namespace content_search

// ---- ContentSearchCategoryJob

ContentSearchCategoryJob::ContentSearchCategoryJob(
    const std::shared_ptr<ContentSearchCategoryStore> &owner, const std::string &model_id,
    const std::shared_ptr<const ContentSearchLabelDefinitions> &definitions,
    std::optional<ContentSearchLabelVectors> existing_vectors, const std::shared_ptr<ContentSearchSearchIndex> &index,
    uint32_t generation)
    : BackgroundJob(
          owner,
          [owner_ptr = owner.get()](const std::shared_ptr<BackgroundJob> &job) {
              owner_ptr->on_job_completed(static_cast<ContentSearchCategoryJob &>(*job));
          },
          Gio::Cancellable::create(), nullptr),
      model_id(model_id), generation(generation), definitions_(definitions),
      existing_vectors_(std::move(existing_vectors)), index_(index) {}

// Works only on what the constructor was given and does not touch the store. Every early return
// leaves matches and vectors unset, which on_job_completed() takes as no result. The model is
// compared again because the job may run some time after it was queued.
void ContentSearchCategoryJob::execute() {
    if (is_cancelled() || !index_ || index_->get_model_id() != model_id)
        return;
    // Starts from the vectors of earlier loads, so only labels without one need embedding.
    ContentSearchLabelVectors made = existing_vectors_ ? std::move(*existing_vectors_) : ContentSearchLabelVectors{};
    ContentSearchCategoryMatches found;
    for (const auto &definition : *definitions_) {
        if (is_cancelled())
            return;
        std::vector<double> values;
        auto cached = made.find(definition->id);
        if (cached != made.end() && cached->second && !cached->second->values.empty()) {
            values = cached->second->values;
        } else {
            const std::optional<std::string> prompt = definition->primary_prompt();
            if (!prompt)
                continue;
            std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding =
                analysis::embed_text(prompt->c_str(), get_cancellable());
            // A failed embedding skips this label alone. Nothing is cached for it, so the next job
            // tries it again.
            if (!embedding || embedding->get_embedding().empty())
                continue;
            values = embedding->get_embedding();
            double sum = 0;
            for (double value : values)
                sum += value * value;
            // Scales the vector to length 1: {3, 4} has the sum 25 and the factor 0.2, giving
            // {0.6, 0.8}. A vector of zeros stays as it is, since it would mean dividing by zero.
            if (sum > 0) {
                const double factor = 1.0 / std::sqrt(sum);
                for (double &value : values)
                    value *= factor;
            }
            // Cached after scaling, so the branch for cached vectors can use the values directly.
            made[definition->id] = std::make_shared<ContentSearchLabelVector>(values);
        }
        const std::vector<float> query(values.begin(), values.end());
        std::shared_ptr<ContentSearchScoreSnapshot> snapshot =
            index_->score(query.data(), static_cast<int32_t>(query.size()));
        if (!snapshot)
            continue;
        std::shared_ptr<ContentSearchScoredSelection> selection =
            content_search::select_matches(snapshot, ContentSearchSensitivity::BALANCED);
        // A category needs at least three photos. filter_rejections() applies the same limit after
        // removing photos, so the two must be changed together. The check also guarantees that
        // front() below has an element.
        if (!selection || selection->results.size() <= 2)
            continue;
        auto match = ContentSearchCategoryMatch::create(definition);
        match->results = selection->results;
        match->cover_photo_id = match->results.front()->photo_id;
        match->cover_score = match->results.front()->score;
        found.push_back(match);
    }
    // Results are published only after the whole loop, so a cancelled job never hands over a
    // partial list.
    vectors = std::move(made);
    matches = std::move(found);
}

// ---- ContentSearchCategoryStore

namespace {

// Returns a reference to the pointer itself, so that get_instance() can fill it and set_instance()
// can replace it.
std::shared_ptr<ContentSearchCategoryStore> &store_instance() {
    // Never destroyed: the store lives until the process ends.
    static auto *instance = new std::shared_ptr<ContentSearchCategoryStore>();
    return *instance;
}

} // namespace

std::shared_ptr<ContentSearchCategoryStore> ContentSearchCategoryStore::get_instance() {
    std::shared_ptr<ContentSearchCategoryStore> &instance = store_instance();
    if (!instance)
        instance = create(content_search::vocabulary_file());
    return instance;
}

// Passing null makes the next get_instance() create a fresh store. Pages that already hold the old
// store keep using it.
void ContentSearchCategoryStore::set_instance(const std::shared_ptr<ContentSearchCategoryStore> &store) {
    store_instance() = store;
}

std::shared_ptr<ContentSearchCategoryStore>
ContentSearchCategoryStore::create(const Glib::RefPtr<Gio::File> &vocabulary) {
    std::shared_ptr<ContentSearchCategoryStore> store(
        new ContentSearchCategoryStore(content_search::load_vocabulary(vocabulary)));
    // Cannot be done in the constructor: weak_from_this() gives an empty pointer until a
    // shared_ptr owns the object.
    store->connect();
    return store;
}

ContentSearchCategoryStore::ContentSearchCategoryStore(content_search::Vocabulary vocabulary)
    : definitions_(std::make_shared<const ContentSearchLabelDefinitions>(std::move(vocabulary.definitions))),
      group_order_(std::move(vocabulary.group_order)) {}

ContentSearchCategoryStore::~ContentSearchCategoryStore() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

void ContentSearchCategoryStore::connect() {
    // The handlers hold weak pointers so that a connected signal does not keep the store alive.
    // lock() then holds it for the length of one call.
    std::weak_ptr<ContentSearchCategoryStore> weak = weak_from_this();
    connections_.push_back(AnalysisLabelIndexer::get_instance()->signal_finished().connect([weak](int) {
        if (auto self = weak.lock())
            self->on_index_finished();
    }));
    ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
    connections_.push_back(service->signal_rejections_changed().connect([weak](const std::string &key) {
        if (auto self = weak.lock())
            self->on_rejections_changed(key);
    }));
    connections_.push_back(service->signal_index_loaded().connect([weak](const std::string &model) {
        if (auto self = weak.lock())
            self->on_index_loaded(model);
    }));
}

Workers &ContentSearchCategoryStore::workers() {
    if (!workers_)
        workers_ = Workers::create(1, false);
    return *workers_;
}

// Null means not computed yet, while an empty list means computed with nothing found. The pointer
// leads into matches_ and must not be kept across calls that change the store.
const ContentSearchCategoryMatches *ContentSearchCategoryStore::get_matches(const std::string &model_id) const {
    auto found = matches_.find(model_id);
    return found != matches_.end() ? &found->second : nullptr;
}

bool ContentSearchCategoryStore::is_hidden(const std::string &label_id) const {
    return Config::get_instance()->get_content_search_category_hidden(label_id);
}

// The flag lives in Config under the label id alone, so it holds for every model. The matches stay
// untouched, and listeners apply the flag when they redraw.
void ContentSearchCategoryStore::set_hidden(const std::string &label_id, bool hidden) {
    Config::get_instance()->set_content_search_category_hidden(label_id, hidden);
    changed_.emit();
}

// The service's active model comes first. The latest scanned model is the fallback, which gives
// ensure_loaded() a model to request an index for when none is active.
std::optional<std::string> ContentSearchCategoryStore::current_model_id() const {
    if (std::optional<std::string> active = ContentSearchSearchService::get_instance()->get_active_model_id())
        return active;
    return LabelScanTable::get_instance()->get_latest_model_id();
}

void ContentSearchCategoryStore::set_loading(bool loading) {
    loading_ = loading;
    loading_changed_.emit();
}

// Loads in up to two rounds: without the right index it only requests one and returns, and
// on_index_loaded() calls it again. force bypasses the cached matches but not the loading check,
// so a caller that wants a restart must clear loading_ first.
void ContentSearchCategoryStore::ensure_loaded(bool force) {
    if (!content_search::labels_enabled())
        return;
    const std::optional<std::string> model = current_model_id();
    if (!model || loading_)
        return;
    if (!force && matches_.count(*model) != 0)
        return;
    ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
    std::shared_ptr<ContentSearchSearchIndex> index = service->get_index();
    if (index->get_model_id() != model) {
        if (service->ensure_index(*model))
            set_loading(true);
        return;
    }
    std::optional<ContentSearchLabelVectors> existing;
    // The job gets its own copy of the map, because it adds entries while the store's map stays in
    // use.
    auto cached = vectors_.find(*model);
    if (cached != vectors_.end())
        existing = cached->second;
    // Raised before the job is built, so the job carries the new number and every earlier job
    // becomes outdated.
    ++generation_;
    set_loading(true);
    job_ = std::make_shared<ContentSearchCategoryJob>(shared_from_this(), *model, definitions_, std::move(existing),
                                                      index, generation_);
    workers().enqueue(job_);
}

// Builds new match objects and leaves the given ones alone, since tiles may still hold them. The
// cover is chosen again because the old one may be among the rejected photos. Four results with
// two rejected leave two, so that category is dropped.
ContentSearchCategoryMatches
ContentSearchCategoryStore::filter_rejections(const ContentSearchCategoryMatches &matches) {
    ContentSearchCategoryMatches kept;
    SearchRejectionTable *rejections = SearchRejectionTable::get_instance();
    for (const auto &match : matches) {
        const std::unordered_set<int64_t> rejected = rejections->get_rejected_photo_ids(match->label->rejection_key());
        auto filtered = ContentSearchCategoryMatch::create(match->label);
        for (const auto &result : match->results)
            if (rejected.count(result->photo_id) == 0)
                filtered->results.push_back(result);
        if (filtered->results.size() <= 2)
            continue;
        filtered->cover_photo_id = filtered->results.front()->photo_id;
        filtered->cover_score = filtered->results.front()->score;
        kept.push_back(filtered);
    }
    return kept;
}

void ContentSearchCategoryStore::on_job_completed(ContentSearchCategoryJob &job) {
    // A job from an older generation stores nothing. job_ is left alone here because it may
    // already hold a newer job.
    if (job.generation != generation_) {
        set_loading(false);
        return;
    }
    job_.reset();
    // Set directly and not through set_loading(), so that listeners of the changed signal already
    // see loading as finished; the page's rebuild() reads it. The loading signal follows once the
    // matches are stored.
    loading_ = false;
    // Both are unset when the job stopped early. Earlier matches then stay in place and only the
    // loading state ends.
    if (job.matches && job.vectors) {
        ContentSearchCategoryMatches kept = filter_rejections(*job.matches);
        const int count = static_cast<int>(kept.size());
        matches_[job.model_id] = std::move(kept);
        vectors_[job.model_id] = *job.vectors;
        LOG_DEBUG("Content search categories: %d category match(es) for model %s", count, job.model_id.c_str());
        changed_.emit();
    }
    loading_changed_.emit();
}

void ContentSearchCategoryStore::on_rejections_changed(const std::string &) {
    if (matches_.empty())
        return;
    // Filters the lists of all models whatever the key, as each match looks up its own. Lists can
    // only shrink here; full results come from a new job.
    for (auto &[model, list] : matches_)
        list = filter_rejections(list);
    changed_.emit();
}

void ContentSearchCategoryStore::on_index_loaded(const std::string &model_id) {
    if (current_model_id() != model_id)
        return;
    if (job_) {
        // A cancelled job's completion never arrives: it has no cancellation
        // callback.
        job_->cancel();
        job_.reset();
    }
    // The flag may still be set from the wait for this index or from the job just cancelled, and
    // ensure_loaded() would return at once if it were.
    loading_ = false;
    // Forced, because cached matches were scored against the earlier index. The label vectors do
    // not depend on the index and are used again.
    ensure_loaded(true);
}

// The finished scan makes the current model's matches outdated. Erasing them lets the unforced
// load go ahead, and get_matches() returns null until new ones are stored. Other models keep
// theirs.
void ContentSearchCategoryStore::on_index_finished() {
    if (std::optional<std::string> model = current_model_id())
        matches_.erase(*model);
    ensure_loaded(false);
}
