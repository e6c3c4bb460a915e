// The categories vocabulary (fixture files in a temporary resources folder and the
// shipped file) and the category store over a real catalogue, the started search
// service and a fake text-query provider that answers chosen prompt vectors and
// records each call.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <regex>

#include "AppDirs.h"
#include "Config.h"
#include "ContentSearchTestSupport.h"
#include "analysis/LabelIndexer.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/SearchRejections.h"

namespace {

using contentsearchtest::ServiceTest;

// One row of the reading table: the JSON text and what must come out of it. The name labels a
// failure.
struct VocabularyCase {
    const char *name;
    const char *json;
    // "id|name|group|prompt" per category, the prompt "-" when there is none.
    std::vector<std::string> categories;
    // The expected group order, which follows first use in the text and not the alphabet.
    std::vector<std::string> groups;
};

// Flattens a definition to one string, so that whole lists compare with one check and a mismatch
// prints readably. An absent prompt becomes "-", which keeps it apart from a prompt taken from the
// name.
std::string describe(const ContentSearchLabelDefinition &definition) {
    const std::optional<std::string> prompt = definition.primary_prompt();
    return definition.id + "|" + definition.name + "|" + definition.group + "|" + prompt.value_or("-");
}

// An element without a non-empty string id, a string name and a group is skipped, and the rest are
// still read. Repeated ids are kept: "a" appears twice in the groups case. A prompts member that
// is empty or no list falls back to the name, but a list that starts with a non-string gives no
// prompt at all: [3, "dog"] yields neither "dog" nor "Dogs".
TEST(CategoryVocabulary, ReadingRules) {
    const std::vector<VocabularyCase> cases = {
        {"skipped elements",
         R"({"labels": [1, "x", null, [], {"id": "", "name": "A", "group": "G"},
             {"id": 7, "name": "A", "group": "G"}, {"id": "a", "name": null, "group": "G"},
             {"id": "a", "name": "A"}, {"id": "ok", "name": "Ok", "group": "G"}]})",
         {"ok|Ok|G|Ok"},
         {"G"}},
        {"no prompts uses the name",
         R"({"labels": [{"id": "a", "name": "Cats", "group": "G"},
             {"id": "b", "name": "Dogs", "group": "G", "prompts": "not a list"},
             {"id": "c", "name": "Birds", "group": "G", "prompts": []}]})",
         {"a|Cats|G|Cats", "b|Dogs|G|Dogs", "c|Birds|G|Birds"},
         {"G"}},
        {"only the first prompt counts; a non-string first prompt is absent",
         R"({"labels": [{"id": "a", "name": "Cats", "group": "G", "prompts": ["one", "two"]},
             {"id": "b", "name": "Dogs", "group": "G", "prompts": [3, "dog"]}]})",
         {"a|Cats|G|one", "b|Dogs|G|-"},
         {"G"}},
        {"groups in order of first use, other members ignored",
         R"({"labels": [{"id": "a", "name": "A", "group": "Two", "extra": true},
             {"id": "b", "name": "B", "group": "One"}, {"id": "c", "name": "C", "group": "Two"},
             {"id": "a", "name": "D", "group": "Three", "synonyms": ["x", 1]}]})",
         {"a|A|Two|A", "b|B|One|B", "c|C|Two|C", "a|D|Three|D"},
         {"Two", "One", "Three"}},
        {"a root that is no object", R"([{"id": "a", "name": "A", "group": "G"}])", {}, {}},
        {"no labels array", R"({"labels": {"id": "a", "name": "A", "group": "G"}})", {}, {}},
    };
    for (const VocabularyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = orvtest::make_temp_dir("vocabulary") + "/vocabulary.json";
        orvtest::write_file(path, c.json);
        // Starts after the file is written, so it covers the load.
        orvtest::LogCapture log;
        const content_search::Vocabulary vocabulary = content_search::load_vocabulary(Gio::File::create_for_path(path));
        std::vector<std::string> described;
        for (const auto &definition : vocabulary.definitions)
            described.push_back(describe(*definition));
        EXPECT_EQ(described, c.categories);
        EXPECT_EQ(vocabulary.group_order, c.groups);
        // Well-formed JSON of the wrong shape, even a root that is an array, gives an empty
        // vocabulary without the warning kept for files that cannot be loaded.
        EXPECT_EQ(log.count("Unable to load category vocabulary"), 0u) << log.dump();
    }
}

// Unlike a bad label element, a synonym that is no string keeps its place as an empty optional:
// ["x", 1, "y"] stays three entries long.
TEST(CategoryVocabulary, SynonymsKeepAbsentEntries) {
    std::string error;
    const std::string json = R"({"labels": [{"id": "a", "name": "A", "group": "G", "synonyms": ["x", 1, "y"]}]})";
    const auto vocabulary = content_search::parse_vocabulary(json.data(), json.size(), error);
    ASSERT_TRUE(vocabulary);
    ASSERT_EQ(vocabulary->definitions.size(), 1u);
    EXPECT_EQ(vocabulary->definitions[0]->synonyms, (std::vector<std::optional<std::string>>{"x", std::nullopt, "y"}));
}

// json-glib would read the first value of such a text and never free the nodes
// of the others: the text is refused before it parses, and nothing is left.
TEST(CategoryVocabulary, ATextOfSeveralValuesIsRefusedAndLeavesNothing) {
    // The leak check looks at the whole process, so the test needs one of its own, where blocks
    // lost by other tests cannot count against it.
    ORVTEST_RUN_ALONE();
    // Each text opens with a complete value, so a reader that stopped after the first one would
    // accept it.
    for (const std::string json : {R"({} {"a": "b"})", R"({"labels": []} [1, 2])"}) {
        std::string error;
        const auto vocabulary = content_search::parse_vocabulary(json.data(), json.size(), error);
        EXPECT_FALSE(vocabulary) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable check returns non-zero when it finds leaks and lets the process go on, so a
    // leak is reported as an ordinary test failure.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// Covers three ways to fail: no file, a text cut off in the middle, and two values in one file.
// Each must give an empty vocabulary.
TEST(CategoryVocabulary, AnUnreadableFileLogsOneWarning) {
    const std::string dir = orvtest::make_temp_dir("vocabulary");
    orvtest::write_file(dir + "/broken.json", "{\"labels\": [");
    // json-glib would read the first and lose the second.
    orvtest::write_file(dir + "/two.json",
                        R"({"labels": [{"id": "a", "name": "A", "group": "G"}]} {"labels": [{"id": "b"}]})");
    for (const std::string &name : {std::string("missing.json"), std::string("broken.json"), std::string("two.json")}) {
        SCOPED_TRACE(name);
        orvtest::LogCapture log;
        const content_search::Vocabulary vocabulary =
            content_search::load_vocabulary(Gio::File::create_for_path(dir + "/" + name));
        EXPECT_TRUE(vocabulary.definitions.empty());
        // The message must name the full path, and exactly one warning may come from each load.
        EXPECT_EQ(log.count("Unable to load category vocabulary " + dir + "/" + name + ": ", G_LOG_LEVEL_WARNING), 1u)
            << log.dump();
    }
}

// The file the program ships: found in the resources folder of the build, with a
// few dozen categories in a handful of groups, ids made only of lower-case
// letters, digits, "-", "_" and ".", names of at least two letters whose
// rejection key is the one the reject command stores, and one English prompt each.
TEST(CategoryVocabulary, TheShippedVocabulary) {
    // The path of the program in the build folder is what leads to the resources folder, so this
    // comes before the file is asked for.
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    const Glib::RefPtr<Gio::File> file = content_search::vocabulary_file();
    EXPECT_EQ(file->get_path(), ORVANTELLO_BUILD_DIR "/data/labels/vocabulary.json");
    orvtest::LogCapture log;
    const content_search::Vocabulary vocabulary = content_search::load_vocabulary(file);
    EXPECT_FALSE(log.contains("Unable to load")) << log.dump();
    // Ranges and not exact counts, so a few categories can come or go without a change here.
    EXPECT_GE(vocabulary.definitions.size(), 24u);
    EXPECT_LE(vocabulary.definitions.size(), 80u);
    EXPECT_GE(vocabulary.group_order.size(), 3u);
    EXPECT_LE(vocabulary.group_order.size(), 10u);
    std::set<std::string> ids;
    const std::regex id_pattern("[a-z0-9._-]+");
    for (const auto &definition : vocabulary.definitions) {
        SCOPED_TRACE(definition->id);
        // Hiding a category works by id, so two categories with one id could not be told apart.
        // insert() reports false in second for a repeat.
        EXPECT_TRUE(ids.insert(definition->id).second) << "duplicate id";
        EXPECT_TRUE(std::regex_match(definition->id, id_pattern));
        EXPECT_TRUE(content_search::normalize_query(definition->name).has_value());
        // If the two keys differed, a rejection stored by the command would not be found for its
        // category.
        EXPECT_EQ(definition->rejection_key(), content_search::query_key_or_raw(definition->name));
        // Stops the test before the first prompt is read from an empty list.
        ASSERT_EQ(definition->prompts.size(), 1u);
        ASSERT_TRUE(definition->prompts[0].has_value());
        EXPECT_FALSE(definition->prompts[0]->empty());
    }
}

// Six photos of model "m": photos 1-3 along x, 4-5 along y, photo 6 at a cosine
// of 0.23 to x (counted only by a broad search) and near z. Prompt
// vectors: "px" along x, "py" along y; "Zebras" (no prompt) along z.
class CategoryStore : public ServiceTest {
protected:
    // A skip in the base SetUp returns from that function alone, so it has to be asked for here
    // before any further set-up.
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped())
            return;
        // Replaces the four-number answer of the base with three numbers, to match the vectors of
        // library(). The vector 0;0;1 is given for any text not listed under embed_vectors.
        prompts("[analyser]\nname=Text\ncapabilities=2\nembed_model=m\nembed_vector=0;0;1\n");
    }
    // The store is taken down before the base fixture takes down the service. It is null when the
    // test was skipped.
    void TearDown() override {
        if (store_) {
            // Waits until the test holds the last reference, so nothing still pending can use the
            // store after the reset.
            EXPECT_TRUE(orvtest::pump_until([this] { return store_.use_count() == 1; }));
            for (sigc::connection &connection : store_connections_)
                connection.disconnect();
            store_.reset();
        }
        ServiceTest::TearDown();
    }

    // Takes the analyser section and appends the vectors of px and py. The section must end in a
    // newline, or the next header would run into its last line.
    void prompts(const std::string &analyser) {
        fakes_->control("text", analyser + "[embed_vectors]\npx=1;0;0\npy=0;1;0\n");
    }
    // Call it before the service starts, so that the first index load finds the photos.
    void library() {
        for (int64_t id : {1, 2, 3})
            ServiceTest::store(id, "m", {1, 0, 0});
        for (int64_t id : {4, 5})
            ServiceTest::store(id, "m", {0, 1, 0});
        // The vector has length one (0.0529 + 0.9471 = 1), so 0.23 is its cosine to x as it
        // stands; to y it is 0.
        ServiceTest::store(6, "m", {0.23, 0, 0.9731392500562045});
        LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");
    }
    // Takes the elements of the labels array, separated by commas; an empty string gives a
    // vocabulary of none. Signals are connected before the store is returned to the test, so
    // events_ also holds the first emission of a load.
    void make_store(const std::string &labels) {
        const std::string path = orvtest::make_temp_dir("resources") + "/vocabulary.json";
        orvtest::write_file(path, "{\"labels\": [" + labels + "]}");
        store_ = ContentSearchCategoryStore::create(Gio::File::create_for_path(path));
        // The handlers capture this, so the connections are kept for TearDown to cut.
        store_connections_.push_back(store_->signal_changed().connect([this] { events_.record("changed"); }));
        store_connections_.push_back(
            store_->signal_loading_changed().connect([this] { events_.record("loading-changed"); }));
    }
    // With the photos of library(), x matches three photos and y two, one on each side of the
    // limit for keeping a category.
    static std::string xy_labels() {
        return R"({"id": "x", "name": "Things X", "group": "G", "prompts": ["px"]},
                  {"id": "y", "name": "Things Y", "group": "G", "prompts": ["py"]})";
    }
    // The store's list for model "m": "id:photo,photo,..." per category.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        const ContentSearchCategoryMatches *matches = store_->get_matches("m");
        // Nothing computed gives "none", whereas a finished computation without matches gives an
        // empty list. Tests rely on the difference.
        if (matches == nullptr)
            return {"none"};
        for (const auto &match : *matches) {
            std::string line = match->label->id + ":";
            for (const auto &result : match->results)
                line += std::to_string(result->photo_id) + (result == match->results.back() ? "" : ",");
            out.push_back(line);
        }
        return out;
    }
    // Waits for the list and for the end of loading, since the last loading-changed comes after
    // changed; tests that look at the events need both.
    bool computed() {
        return orvtest::pump_until([this] { return store_->get_matches("m") != nullptr && !store_->is_loading(); });
    }
    // Counts the calls whose text begins with "p", that is px and py. A category embedded by its
    // name, such as "embed Zebras", is not counted.
    size_t embed_calls() const {
        size_t n = 0;
        for (const std::string &call : provider_calls())
            n += call.rfind("embed p", 0) == 0;
        return n;
    }

    std::shared_ptr<ContentSearchCategoryStore> store_;
    std::vector<sigc::connection> store_connections_;
    orvtest::SignalRecorder events_;
};

TEST_F(CategoryStore, WaitsForTheIndexThenComputesThreeKeepATwoDrop) {
    library();
    start_service();
    make_store(xy_labels());
    store_->ensure_loaded(false);
    // Whether the index is already loaded at this point depends on timing, so the waiting state is
    // checked just when it can be seen.
    if (find("index-loaded") == nullptr) {
        // Still loading: the store waits for the index and starts no job yet.
        EXPECT_TRUE(store_->is_loading());
        EXPECT_EQ(store_->get_generation(), 0u);
    }
    ASSERT_TRUE(computed());
    EXPECT_EQ(store_->get_generation(), 1u);
    // y is missing because photos 4 and 5 are one short of the three a category needs.
    EXPECT_EQ(listed(), (std::vector<std::string>{"x:1,2,3"}));
    const auto &match = store_->get_matches("m")->front();
    // Photos 1 to 3 all score 1.0 against px, and the cover is the first of them.
    EXPECT_EQ(match->cover_photo_id, 1);
    EXPECT_FLOAT_EQ(match->cover_score, 1.0f);
    EXPECT_EQ(events_.events().back(), "loading-changed");
    EXPECT_EQ(std::count(events_.events().begin(), events_.events().end(), "changed"), 1);
}

TEST_F(CategoryStore, EnsureLoadedTwiceDuringAJobStartsOneJob) {
    library();
    start_loaded();
    make_store(xy_labels());
    // The gate has to be in place before the first call, or the job could finish before the other
    // calls are made.
    const std::string gate = fakes_->make_gate("embed");
    prompts("[analyser]\nname=Text\ncapabilities=2\nembed_model=m\nembed_vector=0;0;1\nembed_block=" + gate + "\n");
    store_->ensure_loaded(false);
    store_->ensure_loaded(false);
    // Even a forced call joins the running job instead of starting another, so the generation
    // stays at 1.
    store_->ensure_loaded(true);
    EXPECT_EQ(store_->get_generation(), 1u);
    EXPECT_TRUE(store_->is_loading());
    // Each prompt's embedding waits at the gate until the test opens it.
    ASSERT_TRUE(orvtest::pump_until([&] {
        // Released on each turn of the wait, because px and py are embedded one after the other
        // and each stops at the gate.
        analysistest::FakeAnalysers::release(gate);
        return store_->get_matches("m") != nullptr && !store_->is_loading();
    }));
    EXPECT_EQ(store_->get_generation(), 1u);
    // Once computed, an unforced call does nothing.
    store_->ensure_loaded(false);
    EXPECT_EQ(store_->get_generation(), 1u);
}

TEST_F(CategoryStore, ARejectionDropsTheCategoryUntilTheNextComputation) {
    library();
    start_loaded();
    make_store(xy_labels());
    store_->ensure_loaded(false);
    ASSERT_TRUE(computed());
    ASSERT_EQ(listed(), (std::vector<std::string>{"x:1,2,3"}));

    // The reject command stores under the category's rejection key.
    auto reject = [](int64_t id, bool on) { ContentSearchRejectSearchMatchCommand::update({id}, "things x", on); };
    events_.clear();
    // Without photo 2 the category has two matches, below the three it needs, so it disappears as
    // a whole. The command is given "things x", the lower-case form of the name.
    reject(2, true);
    EXPECT_EQ(listed(), (std::vector<std::string>{}));
    EXPECT_EQ(events_.events(), (std::vector<std::string>{"changed"}));
    // Withdrawn, it does not come back before the next computation.
    reject(2, false);
    EXPECT_EQ(listed(), (std::vector<std::string>{}));
    // Forced, because a list exists, though an empty one, and an unforced call would leave it
    // alone.
    store_->ensure_loaded(true);
    ASSERT_TRUE(orvtest::pump_until([&] { return !store_->is_loading(); }));
    EXPECT_EQ(listed(), (std::vector<std::string>{"x:1,2,3"}));
    // Recomputed from the cached prompt vectors.
    EXPECT_EQ(embed_calls(), 2u);
}

// Hiding is a setting beside the matches and does not filter them: get_matches() still returns a
// hidden category, so whoever shows the list has to ask is_hidden() too.
TEST_F(CategoryStore, HidingEmitsChangedAndKeepsTheMatches) {
    library();
    start_loaded();
    make_store(xy_labels());
    store_->ensure_loaded(false);
    ASSERT_TRUE(computed());
    events_.clear();
    EXPECT_FALSE(store_->is_hidden("x"));
    store_->set_hidden("x", true);
    EXPECT_TRUE(store_->is_hidden("x"));
    EXPECT_TRUE(Config::get_instance()->get_content_search_category_hidden("x"));
    EXPECT_EQ(events_.events(), (std::vector<std::string>{"changed"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"x:1,2,3"}));
}

TEST_F(CategoryStore, TheEndOfALabelIndexingRunRecomputesWithoutEmbedding) {
    library();
    start_loaded();
    make_store(xy_labels());
    store_->ensure_loaded(false);
    ASSERT_TRUE(computed());
    EXPECT_EQ(embed_calls(), 2u);
    // Two more photos along y: now y has three.
    ServiceTest::store(7, "m", {0, 1, 0});
    // The new photo must be in the index before the signal is sent, or the computation would run
    // over six photos and y would still be short of three.
    ASSERT_TRUE(orvtest::pump_until([&] { return service_->get_index()->get_count() == 7; }));
    // Emitted by hand in place of a real indexing run.
    AnalysisLabelIndexer::get_instance()->signal_finished().emit(1);
    // The old list is dropped during the emission itself, as no main loop turn has run since.
    EXPECT_EQ(store_->get_matches("m"), nullptr);
    ASSERT_TRUE(computed());
    EXPECT_EQ(listed(), (std::vector<std::string>{"x:1,2,3", "y:4,5,7"}));
    // Still the two calls of the first computation: the prompt vectors were reused.
    EXPECT_EQ(embed_calls(), 2u);
    EXPECT_EQ(store_->get_generation(), 2u);
}

TEST_F(CategoryStore, TheSearchSensitivityChangesNothing) {
    library();
    start_loaded();
    // Photo 6 (0.23 to x) would be a broad match: x stays at three photos.
    service_->set_sensitivity(ContentSearchSensitivity::BROAD);
    make_store(xy_labels());
    store_->ensure_loaded(false);
    ASSERT_TRUE(computed());
    // If the store followed the service's setting, the list would read x:1,2,3,6.
    EXPECT_EQ(listed(), (std::vector<std::string>{"x:1,2,3"}));
}

TEST_F(CategoryStore, NoPromptsUsesTheNameAndAnUnembeddablePromptIsSkipped) {
    library();
    start_loaded();
    // "Zebras" has no prompt: its name is embedded (the default vector, along z:
    // no photo). "Dogs" has a non-string first prompt: never embedded.
    fakes_->control("text", "[analyser]\nname=Text\ncapabilities=2\nembed_model=m\nembed_vector=1;0;0\n"
                            "[embed_vectors]\npy=0;1;0\n");
    make_store(R"({"id": "z", "name": "Zebras", "group": "G"},
                  {"id": "d", "name": "Dogs", "group": "G", "prompts": [1]})");
    store_->ensure_loaded(false);
    ASSERT_TRUE(computed());
    // Texts not listed get 1;0;0 in this test, so the name "Zebras" lands on x and matches photos
    // 1 to 3.
    EXPECT_EQ(listed(), (std::vector<std::string>{"z:1,2,3"}));
    // A single call in all: "Dogs" is embedded neither by its prompt nor by its name.
    EXPECT_EQ(provider_calls(), (std::vector<std::string>{"embed Zebras"}));
}

TEST_F(CategoryStore, AVocabularyOfNoneStoresAnEmptyListAndEmitsChanged) {
    library();
    start_loaded();
    make_store("");
    orvtest::LogCapture log;
    store_->ensure_loaded(false);
    // Passes with an empty list, since that is not null; null would mean that nothing was
    // computed.
    ASSERT_TRUE(computed());
    EXPECT_EQ(listed(), (std::vector<std::string>{}));
    EXPECT_TRUE(log.contains("0 category match(es) for model m")) << log.dump();
    // The order is part of the contract: loading begins, the new list is announced, then loading
    // ends.
    EXPECT_EQ(events_.events(), (std::vector<std::string>{"loading-changed", "changed", "loading-changed"}));
}

TEST_F(CategoryStore, NothingIsComputedWithoutALabelAnalyser) {
    library();
    start_loaded();
    // Differs from the other tests in capabilities, 1 in place of 2, and with that the store finds
    // no analyser to embed its prompts.
    fakes_->control("text", "[analyser]\nname=Text\ncapabilities=1\nembed_model=m\nembed_vector=1;0;0\n");
    make_store(xy_labels());
    // Forced, to show that even this starts no job.
    store_->ensure_loaded(true);
    // Gives a job started by mistake time to show itself before the checks.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(store_->is_loading());
    EXPECT_EQ(store_->get_generation(), 0u);
    // Not even a loading-changed may be sent, so a listener would see no short flicker of loading.
    EXPECT_TRUE(events_.events().empty());
}

} // namespace
