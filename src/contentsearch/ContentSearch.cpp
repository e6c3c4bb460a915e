#include "contentsearch/ContentSearch.h"

#include <glibmm/main.h>

#include "Config.h"

namespace content_search {

void init() {
    ContentSearchSearchService::get_instance();
}

void terminate() {}

bool has_relevance_scores() {
    return ContentSearchSearchService::get_instance()->has_relevance_scores();
}

std::optional<float> get_relevance_score(int64_t photo_id) {
    ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
    if (!service->has_relevance_scores())
        return std::nullopt;
    return service->get_relevance_score(photo_id);
}

} // namespace content_search

namespace {

ContentSearchSearchService *installed = nullptr;

// The program's own service.
class StandInSearchService : public ContentSearchSearchService {};

} // namespace

ContentSearchSearchService *ContentSearchSearchService::get_instance() {
    static ContentSearchSearchService *const own = new StandInSearchService();
    return installed != nullptr ? installed : own;
}

void ContentSearchSearchService::set_instance(ContentSearchSearchService *service) {
    installed = service;
}

ContentSearchSearchService::~ContentSearchSearchService() = default;

uint32_t ContentSearchSearchService::search(const std::string &raw_query) {
    const uint32_t id = take_request_id();
    // There is no index to score yet: the request fails, reported on the main loop
    // as every answer is.
    Glib::signal_idle().connect_once(
        [this, id, raw_query] { search_failed_.emit(id, raw_query, "The content-search index is not available"); });
    return id;
}

void ContentSearchSearchService::reset_query_state() {}

bool ContentSearchSearchService::has_relevance_scores() {
    return false;
}

float ContentSearchSearchService::get_relevance_score(int64_t) {
    return 0.0f;
}

ContentSearchSensitivity ContentSearchSearchService::get_sensitivity() {
    return content_search::sensitivity_from_string(Config::get_instance()->get_content_search_sensitivity());
}

void ContentSearchSearchService::set_sensitivity(ContentSearchSensitivity sensitivity) {
    if (sensitivity == get_sensitivity())
        return;
    Config::get_instance()->set_content_search_sensitivity(content_search::sensitivity_to_string(sensitivity));
}
