// Categories: the fixed subjects of the vocabulary file shipped in the resources
// folder (data/labels/vocabulary.json), found in the library without a typed
// query. The store embeds each category's prompt once per model (the vectors are
// cached), scores it against the content-search index on a one-thread pool of its
// own, keeps the categories whose balanced selection holds more than two photos,
// leaves out what the user rejected for them and remembers which ones the user
// hid. Everything but the job's work runs on the main thread.
#pragma once

#include <giomm/file.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contentsearch/ContentSearchValues.h"
#include "threads/BackgroundJob.h"

class ContentSearchSearchIndex;
class Workers;

// One category of the vocabulary; never changes once made.
class ContentSearchLabelDefinition {
public:
    static std::shared_ptr<ContentSearchLabelDefinition> create(const std::string &id, const std::string &name,
                                                                const std::string &group,
                                                                std::vector<std::optional<std::string>> prompts,
                                                                std::vector<std::optional<std::string>> synonyms);

    // The name and the group in the program's message catalogue.
    std::string display_name() const;
    std::string display_group() const;
    // The first prompt when there is one (an absent first entry gives none),
    // otherwise the name.
    std::optional<std::string> primary_prompt() const;
    // The key the user's rejections of this category are stored under: the
    // normalised name, or the name lower-cased when it has no query key.
    std::string rejection_key() const;

    const std::string id;
    const std::string name;
    const std::string group;
    // Entries that were not strings in the file are absent.
    const std::vector<std::optional<std::string>> prompts;
    const std::vector<std::optional<std::string>> synonyms;

private:
    ContentSearchLabelDefinition(std::string id, std::string name, std::string group,
                                 std::vector<std::optional<std::string>> prompts,
                                 std::vector<std::optional<std::string>> synonyms);
};

using ContentSearchLabelDefinitions = std::vector<std::shared_ptr<ContentSearchLabelDefinition>>;

// One embedded prompt (of unit length when the job made it).
class ContentSearchLabelVector {
public:
    explicit ContentSearchLabelVector(std::vector<double> values) : values(std::move(values)) {}
    const std::vector<double> values;
};

using ContentSearchLabelVectors = std::map<std::string, std::shared_ptr<ContentSearchLabelVector>>;

// What one category found under one model: its photos best first and its cover.
class ContentSearchCategoryMatch {
public:
    static std::shared_ptr<ContentSearchCategoryMatch>
    create(const std::shared_ptr<ContentSearchLabelDefinition> &label);

    int count() const { return static_cast<int>(results.size()); }

    const std::shared_ptr<ContentSearchLabelDefinition> label;
    std::vector<std::shared_ptr<ContentSearchSearchResult>> results;
    int64_t cover_photo_id = -1;
    float cover_score = 0;

    explicit ContentSearchCategoryMatch(const std::shared_ptr<ContentSearchLabelDefinition> &label) : label(label) {}
};

using ContentSearchCategoryMatches = std::vector<std::shared_ptr<ContentSearchCategoryMatch>>;

namespace content_search {

// The categories of a vocabulary document and their groups in order of first use;
// none (and the parser's message) when the bytes are no JSON document. A root that
// is not an object, or without a "labels" array, gives no categories.
struct Vocabulary {
    ContentSearchLabelDefinitions definitions;
    std::vector<std::string> group_order;
};
std::optional<Vocabulary> parse_vocabulary(const char *data, size_t length, std::string &error);
// Reads the file; an unreadable or unparsable one logs "Unable to load category
// vocabulary" and gives no categories.
Vocabulary load_vocabulary(const Glib::RefPtr<Gio::File> &file);
// An enabled analyser offers object or scene labels: categories can be found.
bool labels_enabled();
// data/labels/vocabulary.json of the resources folder.
Glib::RefPtr<Gio::File> vocabulary_file();

} // namespace content_search

class ContentSearchCategoryStore;

// The computation for one model, on the store's worker.
class ContentSearchCategoryJob : public BackgroundJob {
public:
    ContentSearchCategoryJob(const std::shared_ptr<ContentSearchCategoryStore> &owner, const std::string &model_id,
                             const std::shared_ptr<const ContentSearchLabelDefinitions> &definitions,
                             std::optional<ContentSearchLabelVectors> existing_vectors,
                             const std::shared_ptr<ContentSearchSearchIndex> &index, uint32_t generation);
    void execute() override;
    BackgroundJobJobPriority get_priority() const override { return BackgroundJobJobPriority::LOW; }

    const std::string model_id;
    const uint32_t generation;
    // Set when the job ran to its end over the model's index.
    std::optional<ContentSearchLabelVectors> vectors;
    std::optional<ContentSearchCategoryMatches> matches;

private:
    std::shared_ptr<const ContentSearchLabelDefinitions> definitions_;
    std::optional<ContentSearchLabelVectors> existing_vectors_;
    std::shared_ptr<ContentSearchSearchIndex> index_;
};

class ContentSearchCategoryStore : public std::enable_shared_from_this<ContentSearchCategoryStore> {
public:
    // The process-wide store, made (over the shipped vocabulary) at the first call.
    static std::shared_ptr<ContentSearchCategoryStore> get_instance();
    // Puts another store in the singleton's place (tests); null drops it, and the
    // next get_instance makes a new one.
    static void set_instance(const std::shared_ptr<ContentSearchCategoryStore> &store);
    // A store over that vocabulary file, following the label indexer and the
    // search service that get_instance gives now.
    static std::shared_ptr<ContentSearchCategoryStore> create(const Glib::RefPtr<Gio::File> &vocabulary);
    ~ContentSearchCategoryStore();
    ContentSearchCategoryStore(const ContentSearchCategoryStore &) = delete;
    ContentSearchCategoryStore &operator=(const ContentSearchCategoryStore &) = delete;

    bool is_loading() const { return loading_; }
    const ContentSearchLabelDefinitions &get_definitions() const { return *definitions_; }
    const std::vector<std::string> &get_group_order() const { return group_order_; }
    // None until a computation for the model completed.
    const ContentSearchCategoryMatches *get_matches(const std::string &model_id) const;
    bool is_hidden(const std::string &label_id) const;
    // Stores the setting and emits "changed".
    void set_hidden(const std::string &label_id, bool hidden);
    // The search service's active model, else that of the latest label scan.
    std::optional<std::string> current_model_id() const;
    // Starts a computation (or the index load it needs) when one is due.
    void ensure_loaded(bool force);
    void on_job_completed(ContentSearchCategoryJob &job);
    // Jobs started so far (tests).
    uint32_t get_generation() const { return generation_; }

    sigc::signal<void()> &signal_changed() { return changed_; }
    sigc::signal<void()> &signal_loading_changed() { return loading_changed_; }

private:
    explicit ContentSearchCategoryStore(content_search::Vocabulary vocabulary);
    void connect();
    Workers &workers();
    // The matches less the photos rejected for each category; those left with two
    // photos or fewer go.
    static ContentSearchCategoryMatches filter_rejections(const ContentSearchCategoryMatches &matches);
    void set_loading(bool loading);
    void on_rejections_changed(const std::string &query_key);
    void on_index_loaded(const std::string &model_id);
    void on_index_finished();

    std::shared_ptr<const ContentSearchLabelDefinitions> definitions_;
    std::vector<std::string> group_order_;
    std::map<std::string, ContentSearchCategoryMatches> matches_;
    std::map<std::string, ContentSearchLabelVectors> vectors_;
    std::shared_ptr<Workers> workers_;
    std::shared_ptr<ContentSearchCategoryJob> job_;
    bool loading_ = false;
    uint32_t generation_ = 0;
    std::vector<sigc::connection> connections_;
    sigc::signal<void()> changed_;
    sigc::signal<void()> loading_changed_;
};
