// The label and face modules enabled in the program, with the fake helpers
// named through their variables: the label indexer stores the helper's vector
// under its model, a text query is embedded through the label module (and a
// content search finds the photo whose vector it matches), and the face indexer stores the helper's faces and keeps
// them when a forced run fails; without their helpers the modules name them.
#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Config.h"
#include "analysis/Analysis.h"
#include "analysis/FaceIndexer.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/LabelIndexer.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/ContentSearch.h"
#include "db/Db.h"
#include "db/FaceDetectionTable.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "modules/fakes/FakeVectors.h"
#include "plugins/Plugins.h"
#include "support/HelperFakes.h"
#include "support/ScopedConnections.h"

namespace {

constexpr const char LABEL_ID[] = "org.mivo.orvantello.label-analysis.clip";
constexpr const char FACE_ID[] = "org.mivo.orvantello.face-analysis.detector";

class HelperModulesEndToEndTest : public analysistest::IndexerTest {
protected:
    // Installs the built modules into the home's plug-in folder, enabled.
    void start_modules() {
        // start_modules() works on the current TempHome, so the copied modules and the enabled
        // flags stay inside the test's own home. Every test calls it first, before it makes photos
        // or asks for an analysis.
        const std::string plugins_dir = orvtest::TempHome::current()->path() + "/.gnome2/orvantello/plugins";
        g_mkdir_with_parents(plugins_dir.c_str(), 0755);
        for (const char *name : {"orvantello-label-analysis", "orvantello-face-analysis"})
            orvtest::write_file(plugins_dir + "/" + name + ".so",
                                orvtest::read_file(std::string(ORVANTELLO_BUILD_DIR) + "/plugins/" + name + ".so"));
        // Both flags are set after the files are in place and before plugins::init(), so the
        // modules are there and enabled when the plug-ins are brought up. analysis::init() follows
        // last, once there are plug-ins to work with.
        Config::get_instance()->set_plugin_enabled(LABEL_ID, true);
        Config::get_instance()->set_plugin_enabled(FACE_ID, true);
        plugins::init();
        analysis::init();
    }

    void TearDown() override {
        // The indexers live on after the test: their ends must not reach its locals.
        connections.disconnect();
        // The label helper stays running between requests until disabled.
        if (std::shared_ptr<VespPluggable> label = plugins::get_pluggable(LABEL_ID))
            label->activation(false);
        // The base class goes last because it drops the library photos and then the catalogue,
        // which the indexers and the label module may still use until the steps above are done.
        IndexerTest::TearDown();
    }

    orvtest::FakeHelperLog log;
    // Fixture members are built before the test body runs, so both helper variables already point
    // at the fakes when start_modules() loads the modules. A test can hide one of them with a
    // ScopedEnv of its own in a narrower scope.
    orvtest::ScopedEnv labeld{"ORVANTELLO_LABELD", orvtest::fake_labeld_path().c_str()};
    orvtest::ScopedEnv faced{"ORVANTELLO_FACED", orvtest::fake_faced_path().c_str()};
    // The failing-run test changes this variable with a plain g_setenv() and does not put it back
    // itself; this fixture-wide guard covers the name.
    orvtest::ScopedEnv status{"FAKE_FACED_STATUS", nullptr};
    orvtest::ScopedEnv mode{"FAKE_LABELD_MODE", nullptr};
    orvtest::ScopedConnections connections;
};

} // namespace

// Sends one text and two photos through the label module, then compares the stored rows with what
// the fake helper was told to answer.
TEST_F(HelperModulesEndToEndTest, LabelIndexerStoresTheHelpersVectorAndTextsAreEmbedded) {
    start_modules();
    auto photos = make_photos(2);
    const std::string vectors = orvtest::make_temp_dir("vectors") + "/vectors.tsv";
    // Each line is a file path, a tab and comma-separated numbers. The vectors differ in length, 3
    // and 2 values, so the check of dim below can't pass with one fixed size.
    orvtest::write_file(vectors, photos[0]->get_master_filepath() + "\t0.5,0.25,1\n" +
                                     photos[1]->get_master_filepath() + "\t-1,2\n");
    // Both variables must be set before the first request below: the same helper process serves
    // the whole test, and a running process does not see later changes to its parent's
    // environment.
    orvtest::ScopedEnv vectors_var("FAKE_LABELD_VECTORS", vectors.c_str());
    orvtest::ScopedEnv model_var("FAKE_LABELD_MODEL", "fake-clip-b32");

    // The spaces around the text are deliberate. The expected vector is the one for "two dogs", so
    // outer blanks must not change the result.
    std::shared_ptr<VespMediaAnalysisTextEmbedding> text = analysis::embed_text(" two dogs ", {});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get_embedding(), fakehelpers::text_vector("two dogs"));
    EXPECT_EQ(text->get_model_id(), "fake-clip-b32");

    auto indexer = AnalysisLabelIndexer::get_instance();
    int finished = 0;
    connections += indexer->signal_finished().connect([&](int) { finished++; });
    // The call only queues the work; the results arrive through the main loop. The counter is
    // therefore connected first, and pump_until() runs the loop for up to 30 seconds because a
    // real child process is involved.
    indexer->index_photos(photos, true, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(30)));
    // All these values are exact in binary floating point, so the stored vectors can be compared
    // with == and need no tolerance.
    const std::vector<std::vector<float>> expected = {{0.5f, 0.25f, 1.0f}, {-1.0f, 2.0f}};
    for (size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(i);
        auto row = PhotoEmbeddingTable::get_instance()->get(photos[i]->get_photo_id(), "fake-clip-b32");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->dim, static_cast<int>(expected[i].size()));
        EXPECT_EQ(row->vector, expected[i]);
        // The embedding and the scan mark are separate records, both kept per photo and model. The
        // mark is what lets a later unforced run skip the photo.
        EXPECT_TRUE(LabelScanTable::get_instance()->is_scanned(photos[i]->get_photo_id(), "fake-clip-b32"));
    }
    // One helper served the text, the model question and both photos.
    EXPECT_EQ(log.pids().size(), 1u);
    EXPECT_EQ(log.requests().size(), 4u);
}

// Runs the face indexer twice over one photo, first with a working helper and then with one that
// exits with an error, and compares the stored faces before and after.
TEST_F(HelperModulesEndToEndTest, FaceIndexerStoresTheHelpersFacesAndKeepsThemWhenARunFails) {
    start_modules();
    auto photos = make_photos(1, 64, 48);
    auto indexer = AnalysisFaceIndexer::get_instance();
    int finished = 0;
    connections += indexer->signal_finished().connect([&](int) { finished++; });
    indexer->index_photos(photos, true, false, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisStatus::DONE);
    // Renders each stored face as "model x w embedding-size", so that one comparison covers the
    // whole row set. std::to_string() prints six decimals: an x of 0.1 becomes "0.100000", which
    // also hides tiny rounding differences.
    auto stored = [&] {
        std::vector<std::string> faces;
        for (const auto &row : FaceDetectionTable::get_instance()->get_for_photo(photos[0]->get_photo_id()))
            faces.push_back(row->model_id + " " + std::to_string(row->x) + " " + std::to_string(row->w) + " " +
                            std::to_string(row->embedding.size()));
        return faces;
    };
    const std::vector<std::string> first = stored();
    EXPECT_EQ(first, (std::vector<std::string>{"fake-faces 0.100000 0.300000 3"}));
    // ASSERT, not EXPECT, because the next line reads the first element.
    ASSERT_EQ(log.starts().size(), 1u);
    EXPECT_NE(log.starts()[0].find(photos[0]->get_master_filepath()), std::string::npos);

    // A helper that fails: the forced run leaves the stored faces alone.
    g_setenv("FAKE_FACED_STATUS", "1", TRUE);
    // The face helper is started anew for this run, as the growth of starts() from 1 to 2 shows,
    // so the new process inherits the changed status variable. The label helper, which stays
    // running, would not notice such a change.
    indexer->index_photos(photos, true, false, false);
    // The counter is not reset between the runs, so the second end brings it to 2. A failed run
    // still ends with the finished signal.
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(log.starts().size(), 2u);
    EXPECT_EQ(indexer->get_status(photos[0]->get_photo_id().id), AnalysisStatus::FAILED);
    EXPECT_EQ(stored(), first);
}

// The helpers the modules miss are named while every analyser of the kind misses
// its own, and no longer once one of them can work.
TEST_F(HelperModulesEndToEndTest, MissingHelpersAreNamedOnlyWhileNoAnalyserOfTheKindCanWork) {
    start_modules();
    // The directory is new and nothing is put in it, so a helper path inside it names no file.
    const std::string nowhere = orvtest::make_temp_dir("nowhere");
    const auto faces = VespMediaAnalysisCapabilities::FACES;
    const auto labels = VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::SCENE_LABELS;
    EXPECT_TRUE(analysis::get_missing_helpers(faces).empty());
    EXPECT_TRUE(analysis::get_missing_helpers(labels).empty());
    EXPECT_EQ(analysis::missing_helpers_message(faces), std::nullopt);
    {
        // Hides the fixture's value for this block only. When the block ends the face helper can
        // be found again, which keeps the label checks further down apart from the face ones.
        orvtest::ScopedEnv gone{"ORVANTELLO_FACED", (nowhere + "/orvantello-faced").c_str()};
        // The answer holds the bare program name, not the path it was looked for under, so it can
        // go straight into the message for the user.
        EXPECT_EQ(analysis::get_missing_helpers(faces), (std::vector<std::string>{"orvantello-faced"}));
        EXPECT_EQ(analysis::missing_helpers_message(faces),
                  "Face analysis is unavailable: its helper program orvantello-faced is not installed.");
        EXPECT_TRUE(analysis::get_missing_helpers(labels).empty()) << "the label helper is there";
        // Every enabled analyser counts: the label module offers no faces.
        EXPECT_EQ(analysis::get_missing_helpers(VespMediaAnalysisCapabilities::NONE), std::vector<std::string>{});
    }
    // This one lives to the end of the test, so the label helper is still missing when the module
    // is disabled.
    orvtest::ScopedEnv gone{"ORVANTELLO_LABELD", (nowhere + "/orvantello-labeld").c_str()};
    EXPECT_EQ(analysis::missing_helpers_message(labels),
              "Content search is unavailable: its helper program orvantello-labeld is not installed.");
    // A disabled module is not asked.
    plugins::set_pluggable_enabled(LABEL_ID, false);
    // The helper has not come back; the list is empty only because the disabled module no longer
    // counts.
    EXPECT_TRUE(analysis::get_missing_helpers(labels).empty());
}

// A typed text finds the photos the label indexer stored through the label
// module, embedded by the same helper.
TEST_F(HelperModulesEndToEndTest, ContentSearchFindsTheIndexedPhotoOfAText) {
    start_modules();
    // Set before the photos are made and undone by the empty value at the end of the test, so that
    // later tests don't inherit this catalogue path.
    db::preconfigure(Gio::File::create_for_path(path_));
    auto photos = make_photos(3);
    const std::vector<double> text = fakehelpers::text_vector("two dogs");
    // Looks for a position where the text's vector is zero. The loop has no bound of its own: it
    // relies on text_vector() leaving at least one component at zero.
    size_t empty_slot = 0;
    while (text[empty_slot] != 0.0)
        ++empty_slot;
    // Writes a vector the way the fake helper's file wants it, for example {1, 0.5} as
    // "1.000000,0.500000". Values are cut to six decimals.
    auto join = [](const std::vector<double> &v) {
        std::string out;
        for (double x : v)
            out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    };
    // A single 1 where the text has 0 makes the dot product with the text 0, so this photo is
    // unrelated to it. The four entries match the length of the text's vector.
    std::vector<double> other(4, 0.0);
    other[empty_slot] = 1.0;
    const std::string vectors = orvtest::make_temp_dir("vectors") + "/vectors.tsv";
    // Photo 0 gets the text's own vector, photo 1 the unrelated one, and photo 2 a vector whose
    // product with the text is minus the sum of the text's components. Only photo 0 may be found.
    orvtest::write_file(vectors, photos[0]->get_master_filepath() + "\t" + join(text) + "\n" +
                                     photos[1]->get_master_filepath() + "\t" + join(other) + "\n" +
                                     photos[2]->get_master_filepath() + "\t-1,-1,-1,-1\n");
    orvtest::ScopedEnv vectors_var("FAKE_LABELD_VECTORS", vectors.c_str());
    orvtest::ScopedEnv model_var("FAKE_LABELD_MODEL", "fake-clip-b32");
    auto indexer = AnalysisLabelIndexer::get_instance();
    int finished = 0;
    connections += indexer->signal_finished().connect([&](int) { finished++; });
    indexer->index_photos(photos, true, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(30)));

    auto service = ContentSearchSearchService::create();
    // The service is registered by raw pointer, so the local shared_ptr has to stay alive until
    // the registration is cleared below.
    ContentSearchSearchService::set_instance(service.get());
    std::shared_ptr<ContentSearchSearchResponse> response;
    std::string failure;
    // Both outcomes are connected before search() is called, so neither can be missed.
    sigc::connection ready = service->signal_results_ready().connect([&](const auto &r) { response = r; });
    sigc::connection failed = service->signal_search_failed().connect(
        [&](uint32_t, const std::string &, const std::string &message) { failure = message; });
    // Case and spacing differ from "two dogs", the text photo 0's vector was made from. The score
    // of 1 below shows that neither matters.
    const uint32_t id = service->search(" Two  Dogs");
    // Waits for either outcome, so a failed search ends the wait early and the next line prints
    // its message instead of a bare timeout.
    EXPECT_TRUE(orvtest::pump_until([&] { return response || !failure.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->request_id, id);
    EXPECT_EQ(response->model_id, "fake-clip-b32");
    ASSERT_EQ(response->results.size(), 1u);
    EXPECT_EQ(response->results[0]->photo_id, photos[0]->get_photo_id().id);
    // The vector is compared with itself, which gives a similarity of 1; the float comparison
    // leaves room for the last bits of rounding.
    EXPECT_FLOAT_EQ(response->results[0]->score, 1.0f);
    // These are plain connections that don't end with the scope, and their lambdas refer to locals
    // of this test.
    ready.disconnect();
    failed.disconnect();
    // A count of 1 means that only the local pointer is left, so no pending work still holds the
    // service when it is unregistered and destroyed.
    EXPECT_TRUE(orvtest::pump_until([&] { return service.use_count() == 1; }));
    ContentSearchSearchService::set_instance(nullptr);
    db::preconfigure({});
}

// The category store embeds its prompts through the label module and its helper:
// the three photos whose vector the helper gives "two dogs" make the category.
TEST_F(HelperModulesEndToEndTest, CategoryStoreEmbedsItsPromptsThroughTheLabelModule) {
    start_modules();
    db::preconfigure(Gio::File::create_for_path(path_));
    auto photos = make_photos(4);
    auto join = [](const std::vector<double> &v) {
        std::string out;
        for (double x : v)
            out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    };
    const std::vector<double> dogs = fakehelpers::text_vector("two dogs");
    std::string lines;
    // Three photos share the prompt's vector and the fourth gets one that must stay out of the
    // category.
    for (size_t i = 0; i < 3; ++i)
        lines += photos[i]->get_master_filepath() + "\t" + join(dogs) + "\n";
    lines += photos[3]->get_master_filepath() + "\t-1,-1,-1,-1\n";
    const std::string vectors = orvtest::make_temp_dir("vectors") + "/vectors.tsv";
    orvtest::write_file(vectors, lines);
    orvtest::ScopedEnv vectors_var("FAKE_LABELD_VECTORS", vectors.c_str());
    orvtest::ScopedEnv model_var("FAKE_LABELD_MODEL", "fake-clip-b32");
    auto indexer = AnalysisLabelIndexer::get_instance();
    int finished = 0;
    connections += indexer->signal_finished().connect([&](int) { finished++; });
    indexer->index_photos(photos, true, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(30)));

    auto service = ContentSearchSearchService::create();
    ContentSearchSearchService::set_instance(service.get());
    const std::string vocabulary = orvtest::make_temp_dir("resources") + "/vocabulary.json";
    // A vocabulary of one label with one prompt. The prompt is the very text the three photos'
    // vectors were made from, so each of them matches it fully.
    orvtest::write_file(vocabulary, R"({"labels": [{"id": "dogs", "name": "Dogs", "group": "Animals",
                                                     "prompts": ["two dogs"]}]})");
    auto store = ContentSearchCategoryStore::create(Gio::File::create_for_path(vocabulary));
    store->ensure_loaded(false);
    // Both conditions are needed: the matches are null until there are some for this model, and
    // the store may still be loading when they appear.
    ASSERT_TRUE(
        orvtest::pump_until([&] { return !store->is_loading() && store->get_matches("fake-clip-b32") != nullptr; },
                            std::chrono::seconds(30)));
    // A reference into the matches, not a copy, so the store must outlive the checks below; it is
    // released only after them.
    const ContentSearchCategoryMatches &matches = *store->get_matches("fake-clip-b32");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0]->label->id, "dogs");
    // A set, because the order of the results is not part of what is tested.
    std::set<int64_t> ids;
    for (const auto &result : matches[0]->results)
        ids.insert(result->photo_id);
    EXPECT_EQ(ids, (std::set<int64_t>{photos[0]->get_photo_id().id, photos[1]->get_photo_id().id,
                                      photos[2]->get_photo_id().id}));
    // The store is let go first and the service second, so that a reference the store may hold on
    // the service does not keep the second count above 1.
    EXPECT_TRUE(orvtest::pump_until([&] { return store.use_count() == 1; }));
    store.reset();
    EXPECT_TRUE(orvtest::pump_until([&] { return service.use_count() == 1; }));
    ContentSearchSearchService::set_instance(nullptr);
    db::preconfigure({});
}
