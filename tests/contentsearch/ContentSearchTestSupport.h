// A started search service over a fresh catalogue file, with one fake analyser
// registered with the analysis host as the text-query provider, and a record of
// everything the service emits.
#pragma once

#include <giomm/file.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/IndexerTestSupport.h"
#include "contentsearch/ContentSearch.h"
#include "db/CatalogueTestSupport.h"
#include "db/Db.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/SearchRejectionTable.h"
#include "support/TestSupport.h"

namespace contentsearchtest {

// One emission of the service, kept whole.
struct Emission {
    std::string signal;
    uint32_t id = 0;
    std::string text;
    std::shared_ptr<ContentSearchSearchResponse> response;
    std::shared_ptr<ContentSearchSimilarResponse> similar;
};

class ServiceTest : public analysistest::IndexerTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        db::preconfigure(Gio::File::create_for_path(path_));
        PhotoEmbeddingTable::get_instance();
        LabelScanTable::get_instance();
        SearchRejectionTable::get_instance();
        fakes_ = std::make_unique<analysistest::FakeAnalysers>(std::vector<std::string>{"text"});
        answer("m", "1;0;0;0");
        fakes_->start();
        // The service's sensitivity lives in the settings, read once per process.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
    }
    void TearDown() override {
        if (service_) {
            // Every job the service queued is handed back before it goes.
            EXPECT_TRUE(orvtest::pump_until([this] { return service_.use_count() == 1; }));
            for (sigc::connection &connection : connections_)
                connection.disconnect();
            ContentSearchSearchService::set_instance(nullptr);
            service_.reset();
        }
        fakes_.reset();
        db::preconfigure({});
        IndexerTest::TearDown();
    }

    // What the provider answers from now on.
    void answer(const std::string &model, const std::string &vector) {
        fakes_->control("text", "[analyser]\nname=Text\ncapabilities=2\nembed_model=" + model +
                                    "\nembed_vector=" + vector + "\n");
    }
    // The queries the provider was asked for.
    std::vector<std::string> provider_calls() const { return fakes_->calls("text"); }

    static void store(int64_t photo_id, const std::string &model, const std::vector<double> &vector) {
        PhotoEmbeddingTable::get_instance()->replace_for_photo(PhotoID(photo_id), model, vector);
    }

    // Starts the service (which loads the latest model) and records its signals.
    void start_service() {
        service_ = ContentSearchSearchService::create();
        ContentSearchSearchService::set_instance(service_.get());
        auto push = [this](Emission emission) { emissions_.push_back(std::move(emission)); };
        connections_.push_back(
            service_->signal_results_ready().connect([push](const std::shared_ptr<ContentSearchSearchResponse> &r) {
                push({"results-ready", r->request_id, r->query, r, nullptr});
            }));
        connections_.push_back(service_->signal_search_failed().connect(
            [push](uint32_t id, const std::string &, const std::string &message) {
                push({"search-failed", id, message, nullptr, nullptr});
            }));
        connections_.push_back(
            service_->signal_similar_ready().connect([push](const std::shared_ptr<ContentSearchSimilarResponse> &r) {
                push({"similar-ready", r->request_id, std::to_string(r->photo_id), nullptr, r});
            }));
        connections_.push_back(
            service_->signal_similar_failed().connect([push](uint32_t id, int64_t, const std::string &message) {
                push({"similar-failed", id, message, nullptr, nullptr});
            }));
        connections_.push_back(service_->signal_rejections_changed().connect([push](const std::string &key) {
            push({"rejections-changed", 0, key, nullptr, nullptr});
        }));
        connections_.push_back(service_->signal_index_loaded().connect([push](const std::string &model) {
            push({"index-loaded", 0, model, nullptr, nullptr});
        }));
    }
    // Starts it and waits for the first load.
    void start_loaded() {
        start_service();
        ASSERT_TRUE(wait_for("index-loaded"));
    }

    // Waits until the signal was emitted (for that id, when given).
    bool wait_for(const std::string &signal, uint32_t id = 0) {
        return orvtest::pump_until([&] { return find(signal, id) != nullptr; });
    }
    const Emission *find(const std::string &signal, uint32_t id = 0) const {
        for (const Emission &e : emissions_)
            if (e.signal == signal && (id == 0 || e.id == id))
                return &e;
        return nullptr;
    }
    size_t count(const std::string &signal) const {
        size_t n = 0;
        for (const Emission &e : emissions_)
            n += e.signal == signal;
        return n;
    }
    std::vector<std::string> signals() const {
        std::vector<std::string> names;
        for (const Emission &e : emissions_)
            names.push_back(e.signal + (e.id != 0 ? " " + std::to_string(e.id) : "") +
                            (e.text.empty() ? "" : " " + e.text));
        return names;
    }
    // Everything queued on the query pool before now has been handed back, and
    // so has whatever its hand-overs queued: a similar request of a photo the
    // index holds runs behind them on the same one-thread pool (twice, since a
    // text job's hand-over queues the score job).
    void fence(int64_t indexed_photo) {
        for (int round = 0; round < 2; ++round) {
            const uint32_t id = service_->similar_to(indexed_photo, 50);
            ASSERT_TRUE(wait_for("similar-ready", id));
        }
    }

    static std::vector<int64_t> ids_of(const std::shared_ptr<ContentSearchSearchResponse> &response) {
        std::vector<int64_t> ids;
        for (const auto &result : response->results)
            ids.push_back(result->photo_id);
        return ids;
    }

    std::unique_ptr<analysistest::FakeAnalysers> fakes_;
    std::shared_ptr<ContentSearchSearchService> service_;
    std::vector<Emission> emissions_;
    std::vector<sigc::connection> connections_;
};

} // namespace contentsearchtest
