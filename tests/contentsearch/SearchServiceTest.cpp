// The search service over a real catalogue file, its two pools and the main loop,
// with a fake analyser as the text-query provider.
#include <gtest/gtest.h>

#include "Config.h"
#include "ContentSearchTestSupport.h"
#include "contentsearch/SearchJobs.h"
#include "plugins/AnalysisInterfaces.h"

namespace {

using contentsearchtest::ServiceTest;

// Fixture for the service tests. The base class supplies the service, the fake provider and the
// recorded emissions; this one adds a small photo library whose scores can be worked out by hand.
class SearchService : public ServiceTest {
protected:
    // Four photos of model "m" (scores for the query 1;0;0;0: 1, 0.6, 0, 0.5),
    // the latest label scan of "m".
    void library() {
        // The stored vectors need not have length one. Photo 2 has length 5, so against the query
        // its cosine is 3/5 = 0.6; a plain dot product would give 3 and put it ahead of photo 1.
        store(1, "m", {1, 0, 0, 0});
        store(2, "m", {3, 4, 0, 0});
        store(3, "m", {0, 1, 0, 0});
        store(4, "m", {0.5, 0, 0.8660254037844386, 0});
        // The label scan is what makes "m" the latest model, so it is the one the service picks
        // when it starts.
        LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");
    }
};

// Follows one query from raw text to scores: the text is normalised, embedded by the provider,
// scored against the loaded index and kept, so that later lookups by photo id find its scores.
TEST_F(SearchService, LoadsTheLatestModelAndAnswersWithCosines) {
    library();
    start_loaded();
    EXPECT_EQ(service_->get_index()->get_count(), 4);
    // Stray spaces and capitals are there on purpose. Trimming, collapsing inner blanks and
    // lowering the case turn this into "red car", the form the response, its key and the provider
    // call must all show.
    const uint32_t id = service_->search("  Red   CAR ");
    ASSERT_TRUE(wait_for("results-ready", id));
    const auto response = find("results-ready", id)->response;
    EXPECT_EQ(response->query, "red car");
    EXPECT_EQ(response->query_key, "red car");
    EXPECT_EQ(response->model_id, "m");
    // Best score first. Photo 3 is orthogonal to the query, scores 0 and is left out, which is
    // also why the balanced count is 3 and not 4.
    EXPECT_EQ(ids_of(response), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_FLOAT_EQ(response->results[1]->score, 0.6f);
    EXPECT_EQ(response->balanced_count, 3);
    EXPECT_GT(response->embed_ms, 0.0f);
    EXPECT_EQ(provider_calls(), (std::vector<std::string>{"embed red car"}));
    EXPECT_TRUE(service_->has_relevance_scores());
    EXPECT_FLOAT_EQ(service_->get_relevance_score(2), 0.6f);
    // A photo outside the results reads as 0 rather than as an error.
    EXPECT_EQ(service_->get_relevance_score(3), 0.0f);

    // The same key again comes from the cache: no provider call, no embedding time.
    const uint32_t again = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", again));
    EXPECT_EQ(find("results-ready", again)->response->embed_ms, 0.0f);
    EXPECT_EQ(provider_calls().size(), 1u);

    // A reset drops the scores of the last answer as well, so callers must ask again before they
    // read any.
    service_->reset_query_state();
    EXPECT_FALSE(service_->has_relevance_scores());
}

// Each new text request makes the earlier ones stale. A stale request ends in silence: it gets
// neither results nor a failure, so a caller must not wait for an answer to every id.
TEST_F(SearchService, OnlyTheNewestTextRequestIsAnswered) {
    library();
    start_loaded();
    // Both requests are issued before the main loop runs, so the first cannot have been answered
    // by the time the second replaces it.
    const uint32_t first = service_->search("red car");
    const uint32_t second = service_->search("blue sky");
    EXPECT_GT(second, first);
    ASSERT_TRUE(wait_for("results-ready", second));
    // Absence can be checked only once work queued earlier has had its chance to report. Without
    // the fence the next checks could pass merely because they ran too soon.
    fence(1);
    EXPECT_EQ(find("results-ready", first), nullptr);
    EXPECT_EQ(count("results-ready"), 1u);
    EXPECT_EQ(count("search-failed"), 0u);

    // A query too short fails from idle; a newer search before then drops it.
    const uint32_t short_id = service_->search(" x ");
    // Trimming leaves one character, which is too short. The failure still comes as a signal after
    // the id has been returned, so the caller knows the id by the time it hears of it.
    ASSERT_TRUE(wait_for("search-failed", short_id));
    EXPECT_EQ(find("search-failed", short_id)->text, "Query is empty or too short");
    // This query would fail like the one before it, but its failure is still pending when the next
    // search takes over, and a pending failure goes stale just as results do.
    const uint32_t dropped = service_->search("y");
    const uint32_t kept = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", kept));
    fence(1);
    EXPECT_EQ(find("search-failed", dropped), nullptr);
}

TEST_F(SearchService, AQueryOfAnotherModelLoadsItAndIsAnsweredUnderItsId) {
    library();
    store(10, "n", {0, 0, 1});
    store(11, "n", {0, 1, 0});
    start_loaded();
    // The provider now answers with model "n" and a vector of length 2 while the index holds "m".
    // Vectors of different models cannot be compared, so the service has to switch the index
    // before it scores.
    answer("n", "0;0;2");
    const uint32_t id = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", id));
    // The order matters: "m" from the start, then "n" on account of the answer, and results only
    // after that. The request keeps its id across the load.
    EXPECT_EQ(signals(), (std::vector<std::string>{"index-loaded m", "index-loaded n",
                                                   "results-ready " + std::to_string(id) + " red car"}));
    const auto response = find("results-ready", id)->response;
    EXPECT_EQ(response->model_id, "n");
    // Photo 10 points the same way as the query and scores 1 whatever the query's length; photo 11
    // is orthogonal to it and is left out.
    EXPECT_EQ(ids_of(response), (std::vector<int64_t>{10}));
    EXPECT_FLOAT_EQ(response->results[0]->score, 1.0f);
    EXPECT_EQ(service_->get_index()->get_model_id(), "n");
}

TEST_F(SearchService, WithoutACatalogueFileNothingCanLoad) {
    // The database has to be configured before the service starts, since the service is to find no
    // catalogue file from the outset.
    db::preconfigure({});
    start_service();
    EXPECT_FALSE(service_->ensure_index("m"));
    const uint32_t id = service_->search("red car");
    ASSERT_TRUE(wait_for("search-failed", id));
    EXPECT_EQ(find("search-failed", id)->text, "Content search index is unavailable");

    // Nothing has made a model active so far: the refused load above did not leave "m" behind. The
    // request therefore fails for want of a model, before the index comes into question.
    const uint32_t no_model = service_->similar_to(1, 50);
    ASSERT_TRUE(wait_for("similar-failed", no_model));
    EXPECT_EQ(find("similar-failed", no_model)->text, "No content-search model is available");
    LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");
    // With the label scan in place a model can be named, so the same request gets one step further
    // and fails on the missing file instead.
    const uint32_t no_file = service_->similar_to(1, 50);
    ASSERT_TRUE(wait_for("similar-failed", no_file));
    EXPECT_EQ(find("similar-failed", no_file)->text, "Content search index is unavailable");

    // A text provider that gives nothing.
    fakes_->control("text", "[analyser]\nname=Text\ncapabilities=2\n");
    // The catalogue file is still missing, yet the provider is what the message names: the text is
    // embedded before an index is needed, so the first step that fails decides the error.
    const uint32_t silent = service_->search("red car");
    ASSERT_TRUE(wait_for("search-failed", silent));
    EXPECT_EQ(find("search-failed", silent)->text, "Text encoder is unavailable");
}

TEST_F(SearchService, ChangesDuringALoadAreAppliedStoresFirst) {
    library();
    start_service();
    // The load's completion cannot be handed back before the loop runs: these all
    // arrive while it is under way.
    store(5, "m", {0, 0, 0, 1});
    store(6, "m", {0, 0, 1, 0});
    // Photo 6 is stored and then removed while the load is pending. Replaying the removals before
    // the stores would bring it back, hence stores first.
    PhotoEmbeddingTable::get_instance()->remove_for_photo(PhotoID(6));
    // Photo 2 was in the table before the load began, so the load may already have read its
    // vector. The removal has to be applied to the loaded index too, or the photo would stay in
    // it.
    PhotoEmbeddingTable::get_instance()->remove_for_photo(PhotoID(2));
    // A vector of another model must not enter the index of "m", even when it has the same number
    // of components.
    store(7, "other", {1, 0, 0, 0});
    ASSERT_TRUE(wait_for("index-loaded"));
    auto index = service_->get_index();
    EXPECT_TRUE(index->get_vector(5));
    EXPECT_FALSE(index->get_vector(6));
    EXPECT_FALSE(index->get_vector(2));
    EXPECT_FALSE(index->get_vector(7));
    // The four of the library, plus photo 5, minus photo 2, leaves photos 1, 3, 4 and 5.
    EXPECT_EQ(index->get_count(), 4);

    // Once loaded, the index follows the table at once.
    store(8, "m", {0, 2, 0, 0});
    // No waiting here: the store has reached the index by the time it returns. The index keeps the
    // vector scaled to length one, so {0, 2, 0, 0} reads back as {0, 1, 0, 0}.
    EXPECT_EQ(index->get_vector(8), (std::vector<float>{0, 1, 0, 0}));
    PhotoEmbeddingTable::get_instance()->remove_for_photo(PhotoID(8));
    EXPECT_FALSE(index->get_vector(8));

    // After every embedding went, the next request loads again.
    PhotoEmbeddingTable::get_instance()->remove_all();
    // Emptying the table also makes the index forget its model. That is how the service can tell
    // an index that must be loaded again from one that is loaded and merely empty.
    EXPECT_EQ(index->get_model_id(), std::nullopt);
    store(1, "m", {1, 0, 0, 0});
    const uint32_t id = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", id));
    // One load from the start and one after the table was emptied. Storing photo 1 and then
    // searching must not load twice.
    EXPECT_EQ(count("index-loaded"), 2u);
    EXPECT_EQ(ids_of(find("results-ready", id)->response), (std::vector<int64_t>{1}));
}

// With no embeddings and no label scan there is no model to load at the start. The first store
// names one, and the model is active at once, before its load has finished.
TEST_F(SearchService, TheFirstStoredEmbeddingStartsTheLoad) {
    start_service();
    EXPECT_EQ(service_->get_active_model_id(), std::nullopt);
    store(3, "m", {0, 1, 0, 0});
    EXPECT_EQ(service_->get_active_model_id(), "m");
    ASSERT_TRUE(wait_for("index-loaded"));
    EXPECT_EQ(service_->get_index()->get_count(), 1);
}

// A rejection belongs to a query key and hides the photo from the results of that key. The counts
// per sensitivity are taken with the rejected photo included.
TEST_F(SearchService, RejectedPhotosAreLeftOutButCounted) {
    library();
    start_loaded();
    SearchRejectionTable::get_instance()->reject(PhotoID(2), "red car");
    // The rejection was stored under "red car"; the capitals show that it is looked up by the
    // normalised key and not by the text as typed.
    const uint32_t id = service_->search("Red Car");
    ASSERT_TRUE(wait_for("results-ready", id));
    const auto response = find("results-ready", id)->response;
    EXPECT_EQ(ids_of(response), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(response->rejected_count, 1);
    EXPECT_EQ(response->balanced_count, 3);
    EXPECT_EQ(response->strict_count, 3);
    EXPECT_EQ(response->broad_count, 3);
    EXPECT_EQ(service_->get_relevance_score(2), 0.0f);

    // Rejections of the last key score it again under a new id; others only emit.
    SearchRejectionTable::get_instance()->restore(PhotoID(2), "red car");
    // Clearing the record matters here: the wait below gives no id, so it would be satisfied by
    // the results of the first search.
    emissions_.clear();
    service_->notify_rejections_changed("blue sky");
    EXPECT_EQ(signals(), (std::vector<std::string>{"rejections-changed blue sky"}));
    service_->notify_rejections_changed("red car");
    ASSERT_TRUE(wait_for("results-ready"));
    const auto rescored = find("results-ready")->response;
    // The new answer carries a higher id, so a listener can tell it from the one it replaces. The
    // embedding is reused, hence no embedding time and still a single provider call.
    EXPECT_GT(rescored->request_id, id);
    EXPECT_EQ(rescored->query, "red car");
    EXPECT_EQ(ids_of(rescored), (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(rescored->embed_ms, 0.0f);
    EXPECT_EQ(provider_calls().size(), 1u);
}

TEST_F(SearchService, SensitivityIsStoredAndRescoresOnlyWhenChanged) {
    library();
    start_loaded();
    const uint32_t id = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", id));
    emissions_.clear();
    int writes = 0;
    sigc::connection written =
        Config::get_instance()->signal_string_changed().connect([&](const auto &, const auto &) { ++writes; });
    // Balanced is already in force, so setting it again must neither write the setting nor score
    // the last query again.
    service_->set_sensitivity(ContentSearchSensitivity::BALANCED);
    EXPECT_EQ(writes, 0);
    fence(1);
    EXPECT_EQ(count("results-ready"), 0u);

    service_->set_sensitivity(ContentSearchSensitivity::STRICT);
    written.disconnect();
    // At least one write, since the signal covers every string setting and this test does not fix
    // how many are written.
    EXPECT_GE(writes, 1);
    EXPECT_EQ(Config::get_instance()->get_content_search_sensitivity(), "strict");
    ASSERT_TRUE(wait_for("results-ready"));
    EXPECT_EQ(find("results-ready")->response->sensitivity, ContentSearchSensitivity::STRICT);
    EXPECT_EQ(service_->get_sensitivity(), ContentSearchSensitivity::STRICT);
}

TEST_F(SearchService, SimilarRequests) {
    library();
    start_loaded();
    const uint32_t id = service_->similar_to(2, 50);
    // The request has only been queued, so there is no score to read yet.
    EXPECT_EQ(service_->get_similar_score(1), 0.0f);
    ASSERT_TRUE(wait_for("similar-ready", id));
    const auto similar = find("similar-ready", id)->similar;
    EXPECT_EQ(similar->photo_id, 2);
    // Scaled to length one, photo 2 is {0.6, 0.8, 0, 0}. Its product with photo 4 is 0.6 * 0.5 =
    // 0.3, and the weakest of the three is still returned.
    ASSERT_EQ(similar->results.size(), 3u);
    // 0.8 with photo 3, 0.6 with photo 1, 0.3 with photo 4; never itself.
    EXPECT_EQ(similar->results[0]->photo_id, 3);
    EXPECT_EQ(similar->results[1]->photo_id, 1);
    EXPECT_FLOAT_EQ(service_->get_similar_score(1), 0.6f);

    // Neither the index nor the table has a vector for this photo.
    const uint32_t missing = service_->similar_to(99, 50);
    ASSERT_TRUE(wait_for("similar-failed", missing));
    EXPECT_EQ(find("similar-failed", missing)->text, "No embedding for this photo and model");
}

// Text and similar work go stale only to their own kind.
TEST_F(SearchService, TextAndSimilarRequestsAreBothAnsweredInEitherOrder) {
    library();
    start_loaded();
    // The two kinds are interleaved so that the last request of each is issued with one of the
    // other kind beside it. A single counter for both kinds would make the second similar request
    // stale as soon as the second text request came.
    const uint32_t text = service_->search("red car");
    const uint32_t similar = service_->similar_to(1, 50);
    const uint32_t similar2 = service_->similar_to(2, 50);
    const uint32_t text2 = service_->search("blue sky");
    ASSERT_TRUE(wait_for("results-ready", text2));
    ASSERT_TRUE(wait_for("similar-ready", similar2));
    EXPECT_EQ(find("results-ready", text), nullptr);
    EXPECT_EQ(find("similar-ready", similar), nullptr);
    EXPECT_EQ(count("results-ready"), 1u);
    EXPECT_EQ(count("similar-ready"), 1u);
}

TEST_F(SearchService, ASimilarRequestWaitingForALoadIsAnsweredAfterAReset) {
    store(10, "n", {0, 0, 1});
    store(11, "n", {0, 1, 1});
    start_service();
    // No model yet: the request takes the latest label scan's and waits for it.
    LabelScanTable::get_instance()->mark_scanned(PhotoID(10), "n");
    // Taking the request makes the scan's model active at once and starts its load; the request
    // itself is held until the vectors are there.
    const uint32_t id = service_->similar_to(10, 50);
    EXPECT_EQ(service_->get_active_model_id(), "n");
    // The reset comes while the request is still waiting. It must clear the text query's state
    // without dropping held similar requests.
    service_->reset_query_state();
    ASSERT_TRUE(wait_for("similar-ready", id));
    ASSERT_EQ(find("similar-ready", id)->similar->results.size(), 1u);
    // Photo 11 is the one other photo of the model, at a cosine of 1/sqrt(2), about 0.71.
    EXPECT_EQ(find("similar-ready", id)->similar->results[0]->photo_id, 11);
}

TEST_F(SearchService, NoResultsArriveAfterAReset) {
    library();
    start_loaded();
    service_->search("red car");
    // The text job is already queued here, so the reset has to make its outcome stale rather than
    // rely on stopping it in time.
    service_->reset_query_state();
    fence(1);
    // The text job, had it been left, ran before the fence on the same pool.
    EXPECT_EQ(count("results-ready"), 0u);
    EXPECT_FALSE(service_->has_relevance_scores());
}

TEST_F(SearchService, ARejectionOnCachedResultsRescoresThem) {
    library();
    start_loaded();
    const uint32_t fresh = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", fresh));
    // The search bar resets before each new search.
    service_->reset_query_state();
    // Answered from the cache, this search still has to set the last key again after the reset.
    // Otherwise the rejection below would only emit its signal and nothing would be scored.
    const uint32_t cached = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", cached));
    EXPECT_EQ(provider_calls().size(), 1u);
    SearchRejectionTable::get_instance()->reject(PhotoID(1), "red car");
    emissions_.clear();
    service_->notify_rejections_changed("red car");
    ASSERT_TRUE(wait_for("results-ready"));
    // Photo 1 was the best match, so its absence shows that the results were selected anew.
    EXPECT_EQ(ids_of(find("results-ready")->response), (std::vector<int64_t>{2, 4}));
}

TEST_F(SearchService, AnEmptyModelLoadAnswersWithNoResults) {
    // A scan but no embeddings: the model is known while its index has no vectors. That counts as
    // loaded, so a search gets an empty answer and not the "unavailable" failure.
    LabelScanTable::get_instance()->mark_scanned(PhotoID(1), "m");
    start_loaded();
    EXPECT_EQ(service_->get_index()->get_model_id(), "m");
    const uint32_t id = service_->search("red car");
    ASSERT_TRUE(wait_for("results-ready", id));
    const auto response = find("results-ready", id)->response;
    EXPECT_TRUE(response->results.empty());
    EXPECT_EQ(response->balanced_count, 0);
    // With no results there is no photo at which to cut the list, and -1 stands for that.
    EXPECT_EQ(response->cut_photo_id, -1);
}

// Jobs run on this thread: cancelled before they run, or for a model the index no
// longer holds, they leave nothing behind and ask no provider.
TEST_F(SearchService, CancelledOrStaleJobsLeaveNothing) {
    library();
    start_loaded();
    auto cancelled = Gio::Cancellable::create();
    cancelled->cancel();
    // No search handed out the id 999. The job objects are built directly, so only the outcome
    // left in their fields is looked at, without the service's pools or signals.
    ContentSearchTextJob text(service_, 999, "red car", cancelled);
    text.execute();
    EXPECT_EQ(text.embedding, nullptr);
    EXPECT_EQ(text.embed_ms, 0.0f);
    EXPECT_TRUE(provider_calls().empty());

    ContentSearchLoadJob load(service_, "m", path_, 0, cancelled);
    load.execute();
    EXPECT_EQ(load.vectors, nullptr);

    // The scoring job names the model its query vector was made for. The index holds "m", so the
    // job must notice the mismatch and leave its selection null instead of comparing unrelated
    // vectors.
    ContentSearchScoreJob stale(service_, 999, "red car", {1, 0, 0, 0}, 0, "other", ContentSearchSensitivity::BROAD);
    stale.execute();
    EXPECT_EQ(stale.selection, nullptr);
    EXPECT_EQ(stale.score_ms, 0.0f);
    // The same job with the right model, as a control: it shows that the null selection above came
    // from the model name and not from the other arguments. Photo 3 scores 0 and is missing from
    // the three.
    ContentSearchScoreJob current(service_, 999, "red car", {1, 0, 0, 0}, 0, "m", ContentSearchSensitivity::BROAD);
    current.execute();
    ASSERT_NE(current.selection, nullptr);
    EXPECT_EQ(current.selection->results.size(), 3u);
}

TEST(ContentSearchQueryCache, KeepsTheHundredMostRecentlyUsed) {
    ContentSearchQueryEmbeddingCache cache(100);
    auto embedding = [](double v) { return VespMediaAnalysisTextEmbedding::create({v}, "m"); };
    EXPECT_EQ(cache.get("absent"), nullptr);
    EXPECT_EQ(cache.size(), 0u);
    for (int i = 0; i < 100; ++i)
        cache.put("k" + std::to_string(i), embedding(i));
    // Using the first key spares it: the second goes instead.
    ASSERT_NE(cache.get("k0"), nullptr);
    // The cache is full at 100, so this entry pushes out the least recently used one. That is
    // "k1", because the lookup above moved "k0" to the recent end.
    cache.put("k100", embedding(100));
    EXPECT_NE(cache.get("k0"), nullptr);
    EXPECT_EQ(cache.get("k1"), nullptr);
    EXPECT_EQ(cache.size(), 100u);
    // Putting a key again replaces it without growing.
    cache.put("k5", embedding(55));
    EXPECT_EQ(cache.get("k5")->get_embedding(), (std::vector<double>{55}));
    EXPECT_EQ(cache.size(), 100u);
    // 98 new keys push out 98 old ones. "k5" was originally among the first in line; it survives
    // because putting and reading it above moved it to the recent end, behind "k0" and "k100".
    for (int i = 101; i < 199; ++i)
        cache.put("k" + std::to_string(i), embedding(i));
    EXPECT_NE(cache.get("k5"), nullptr);
    // The separator is a control character, which keeps the model and the query apart in the key.
    // In the literal the hex escape ends at "r", which is no hex digit; a query starting with a
    // letter from a to f would be swallowed by the escape.
    EXPECT_EQ(ContentSearchSearchService::make_cache_key("m", "red car"), std::string("m\x1Fred car"));
}

} // namespace
