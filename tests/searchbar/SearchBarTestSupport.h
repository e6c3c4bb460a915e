// The bar's suites: the program's resources and units around a real catalogue,
// collection pages of its photos and videos, the fake analysers giving (or not)
// image labels, and a scripted content-search service in the real one's place.
#pragma once

#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "analysis/AnalysisTestSupport.h"
#include "contentsearch/ContentSearch.h"
#include "pages/PageTestSupport.h"

namespace searchbartest {

// Records every request and lets the test answer or fail it.
class ScriptedSearchService : public ContentSearchSearchService {
public:
    struct Request {
        uint32_t id;
        std::string query;
        std::chrono::steady_clock::time_point at;
    };

    uint32_t search(const std::string &raw_query) override {
        const uint32_t id = take_request_id();
        requests.push_back({id, raw_query, std::chrono::steady_clock::now()});
        return id;
    }
    void reset_query_state() override { ++resets; }
    ContentSearchSensitivity get_sensitivity() override { return sensitivity; }
    void set_sensitivity(ContentSearchSensitivity value) override { sensitivity = value; }

    void answer(uint32_t id, const std::string &query, const std::vector<int64_t> &photos) {
        auto response = ContentSearchSearchResponse::create();
        response->request_id = id;
        response->query = query;
        response->query_key = query;
        for (int64_t photo : photos)
            response->results.push_back(ContentSearchSearchResult::create(photo, 0.3f));
        signal_results_ready().emit(response);
    }
    void fail(uint32_t id, const std::string &query) { signal_search_failed().emit(id, query, "scripted failure"); }

    std::vector<Request> requests;
    int resets = 0;
    ContentSearchSensitivity sensitivity = ContentSearchSensitivity::BALANCED;
};

class SearchBarTest : public pagetest::PageTest {
protected:
    void TearDown() override {
        if (window_)
            window_->remove();
        bar_.reset();
        window_.reset();
        pages_.clear();
        actions_.reset();
        ContentSearchSearchService::set_instance(nullptr);
        PageTest::TearDown();
    }

    // The units, the service double and the bar in a window of its own; with
    // labels, an enabled analyser offers object labels.
    void start_bar(bool labels) {
        if (labels) {
            fakes_ = std::make_unique<analysistest::FakeAnalysers>(std::vector<std::string>{"labels"});
            fakes_->control("labels", "[analyser]\nname=Labels\ncapabilities=2\n");
        }
        ASSERT_NO_FATAL_FAILURE(set_up_program(false));
        ContentSearchSearchService::set_instance(&service_);
        actions_ = SearchFilterActions::create();
        bar_ = std::make_unique<SearchFilterToolbar>(actions_);
        window_ = std::make_unique<Gtk::Window>();
        window_->add(*bar_);
        window_->resize(1400, 60);
        window_->show_all();
        orvtest::pump_pending();
    }

    // A collection page over the media (its filter supports every control).
    pagetest::FixedSortPage &page_of(const std::vector<std::shared_ptr<MediaSource>> &media) {
        auto *page = Page::create<pagetest::FixedSortPage>();
        pages_.emplace_back(page);
        DataObjectList views;
        for (const auto &m : media)
            views.push_back(page->create_thumbnail(m));
        page->get_view()->add_many(views);
        return *page;
    }

    std::vector<std::shared_ptr<MediaSource>> library(int photos, int videos) {
        std::vector<PhotoRow> photo_rows;
        std::vector<VideoRow> video_rows;
        for (int i = 0; i < photos; ++i)
            photo_rows.push_back(stored(1300000000 + i * 86400));
        for (int i = 0; i < videos; ++i)
            video_rows.push_back(stored_video(1300000000 + (photos + i) * 86400));
        start();
        std::vector<std::shared_ptr<MediaSource>> media;
        for (const PhotoRow &row : photo_rows)
            media.push_back(photo_of(row));
        for (const VideoRow &row : video_rows)
            media.push_back(video_of(row));
        return media;
    }

    // Types the text into the search box as one replacement of its content.
    void type(const std::string &text) { bar_->get_search_box().get_entry().set_text(text); }

    ScriptedSearchService service_;
    std::unique_ptr<analysistest::FakeAnalysers> fakes_;
    std::shared_ptr<SearchFilterActions> actions_;
    std::unique_ptr<SearchFilterToolbar> bar_;
    std::unique_ptr<Gtk::Window> window_;
    std::vector<std::unique_ptr<pagetest::FixedSortPage>> pages_;
};

} // namespace searchbartest
