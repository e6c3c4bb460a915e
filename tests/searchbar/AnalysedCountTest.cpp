// "n of m photos analysed" counts the embeddings of the model in use: the label
// indexer's after a run, the latest label scan's before any run, every embedding
// when neither is known.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "SearchFilterToolbar.h"
#include "analysis/AnalysisTestSupport.h"
#include "analysis/IndexerTestSupport.h"
#include "analysis/LabelIndexer.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "searchbar/SearchBarTestSupport.h"

using analysistest::FakeAnalysers;
using searchbartest::SearchBarTest;

namespace {

void store_embeddings(const std::vector<PhotoID> &photos, size_t count, const std::string &model) {
    for (size_t i = 0; i < count; ++i)
        PhotoEmbeddingTable::get_instance()->replace_for_photo(photos[i], model, {0.5, 0.25});
}

std::vector<PhotoID> photo_ids(const std::vector<std::shared_ptr<MediaSource>> &media) {
    std::vector<PhotoID> ids;
    for (const auto &m : media)
        ids.push_back(std::dynamic_pointer_cast<LibraryPhoto>(m)->get_photo_id());
    return ids;
}

// The media's photo ids, the first three with an embedding of model "b", the model
// of the latest scan.
std::vector<PhotoID> three_analysed_by_the_latest_scans_model(const std::vector<std::shared_ptr<MediaSource>> &media) {
    const std::vector<PhotoID> ids = photo_ids(media);
    store_embeddings(ids, 3, "b");
    LabelScanTable::get_instance()->mark_scanned(ids[0], "b");
    return ids;
}

// A photo's embedding of model "b" stored and committed through a connection other
// than the program's, as a copy of the first photo's.
void store_by_another_connection(const std::vector<PhotoID> &photos, size_t index) {
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sqlite3_db_filename(DatabaseTable::db, "main"), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    const std::string insert =
        "INSERT INTO PhotoEmbeddingTable (photo_id, model_id, dim, vector, created_at) "
        "SELECT " +
        std::to_string(photos[index].id) +
        ", model_id, dim, vector, created_at FROM PhotoEmbeddingTable WHERE photo_id=" + std::to_string(photos[0].id);
    EXPECT_EQ(sqlite3_exec(other, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);
}

class AnalysedCountAfterARunTest : public analysistest::IndexerTest {};

} // namespace

TEST_F(AnalysedCountAfterARunTest, CountsTheIndexersModel) {
    FakeAnalysers fakes({"labels"});
    fakes.control("labels", "[analyser]\nname=Labels\ncapabilities=2\nembed_model=b\nembed_vector=1;0\nresults=e1\n"
                            "[e1]\nkind=4\nembedding=0.5;0.25\nmodel_id=b\n");
    fakes.start();
    auto photos = make_photos(10);
    std::shared_ptr<AnalysisLabelIndexer> indexer = AnalysisLabelIndexer::get_instance();
    // Before any run and any scan: every embedding counts.
    std::vector<PhotoID> ids;
    for (const auto &photo : photos)
        ids.push_back(photo->get_photo_id());
    store_embeddings(ids, 10, "a");
    EXPECT_EQ(SearchFilterToolbar::count_analysed_photos(), 10);

    int finished = 0;
    indexer->signal_finished().connect([&](int) { ++finished; });
    indexer->index_photos({photos[0], photos[1], photos[2]}, true, false);
    ASSERT_TRUE(orvtest::pump_until([&] { return finished > 0; }));
    ASSERT_EQ(indexer->get_model_id().value_or(""), "b");
    EXPECT_EQ(PhotoEmbeddingTable::get_instance()->count(), 13);
    EXPECT_EQ(SearchFilterToolbar::count_analysed_photos(), 3);
}

TEST_F(SearchBarTest, AnalysedLabelCountsTheLatestScansModelBeforeAnyRun) {
    // The label indexer is made once per process and keeps the model of an earlier test's run.
    ORVTEST_RUN_ALONE();
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(10, 0);
    const std::vector<PhotoID> ids = photo_ids(media);
    store_embeddings(ids, 10, "a");
    store_embeddings(ids, 3, "b");
    LabelScanTable::get_instance()->mark_scanned(ids[1], "b");
    ASSERT_FALSE(AnalysisLabelIndexer::get_instance()->get_model_id());
    ASSERT_EQ(LabelScanTable::get_instance()->get_latest_model_id().value_or(""), "b");

    bar_->set_view_filter(page_of(media).get_search_view_filter());
    actions_->get_text()->set_text(std::string("red car"));
    EXPECT_TRUE(bar_->get_content_status_label().get_visible());
    EXPECT_EQ(bar_->get_content_status_label().get_label_text(), "Content search: 3 of 10 photos analysed");

    // Once every photo has one of that model, the label hides.
    store_embeddings(ids, 10, "b");
    AnalysisLabelIndexer::get_instance()->signal_finished().emit(0);
    EXPECT_FALSE(bar_->get_content_status_label().get_visible());
    // An empty text hides it too.
    actions_->get_text()->set_text(std::string(""));
    EXPECT_FALSE(bar_->get_content_status_label().get_visible());
}

// The label's counts are read again only when the catalogue may have changed: they
// follow a write of this connection, a write rolled back and a commit of another
// connection, as counting afresh each time does.
TEST_F(SearchBarTest, AnalysedLabelFollowsEveryChangeOfTheCatalogue) {
    // The label indexer is made once per process and keeps the model of an earlier test's run.
    ORVTEST_RUN_ALONE();
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(10, 0);
    const std::vector<PhotoID> ids = three_analysed_by_the_latest_scans_model(media);
    bar_->set_view_filter(page_of(media).get_search_view_filter());
    actions_->get_text()->set_text(std::string("red car"));

    auto shows = [this](int analysed) {
        AnalysisLabelIndexer::get_instance()->signal_finished().emit(0);
        EXPECT_EQ(SearchFilterToolbar::count_analysed_photos(), analysed);
        EXPECT_EQ(bar_->get_content_status_label().get_label_text(),
                  "Content search: " + std::to_string(analysed) + " of 10 photos analysed");
    };
    shows(3);
    shows(3);
    PhotoEmbeddingTable::get_instance()->replace_for_photo(ids[3], "b", {0.5, 0.25});
    shows(4);

    DatabaseTable::begin_transaction();
    PhotoEmbeddingTable::get_instance()->replace_for_photo(ids[4], "b", {0.5, 0.25});
    shows(5);
    DatabaseTable::rollback_transaction();
    shows(4);

    ASSERT_NO_FATAL_FAILURE(store_by_another_connection(ids, 5));
    shows(5);
}

// The bar reads the label's counts ahead while the loop is idle, once it has a
// page's filter; what it read serves the first typed text only while the catalogue
// stays as it was: after each change the label shows what counting afresh gives.
TEST_F(SearchBarTest, AnalysedLabelReadAheadFollowsChangesBeforeTheFirstText) {
    // The label indexer is made once per process and keeps the model of an earlier test's run.
    ORVTEST_RUN_ALONE();
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(10, 0);
    const std::vector<PhotoID> ids = three_analysed_by_the_latest_scans_model(media);

    struct Case {
        const char *name;
        std::function<void()> change;
        int analysed;
    };
    // Each case starts from the counts the one before it left.
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, 3},
        {"a write of this connection", [&ids] { store_embeddings({ids[3]}, 1, "b"); }, 4},
        {"a commit of another connection", [&ids] { store_by_another_connection(ids, 4); }, 5},
        {"a write undone",
         [&ids] {
             DatabaseTable::begin_transaction();
             PhotoEmbeddingTable::get_instance()->replace_for_photo(ids[5], "b", {0.5, 0.25});
             DatabaseTable::rollback_transaction();
         },
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        actions_->get_text()->set_text(std::string(""));
        bar_->unset_view_filter();
        bar_->set_view_filter(page_of(media).get_search_view_filter());
        orvtest::pump_pending();
        c.change();
        actions_->get_text()->set_text(std::string("red car"));
        EXPECT_EQ(bar_->get_content_status_label().get_label_text(),
                  "Content search: " + std::to_string(c.analysed) + " of 10 photos analysed");
    }
}
