/*
 * Runs a comma-separated list of queries from an environment variable through the search service,
 * one at a time, and prints a summary of each answer to standard output. run_next() sends one
 * query and returns; the signal handler that receives its answer, result or failure, prints it and
 * calls run_next() again until the list is used up. Waiting for each answer matters because a
 * newer text search supersedes the one before it. The request id ties an answer to the query that
 * is under way.
 */
#include "contentsearch/DebugSearchRunner.h"

#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "contentsearch/ContentSearch.h"
#include "db/PhotoTable.h"
#include "util/String.h"

namespace {

// The holder is allocated once and not freed, so the runner's destructor does not run during
// static destruction at exit. Assigning a new runner destroys the previous one, which disconnects
// its handlers.
std::unique_ptr<ContentSearchDebugSearchRunner> &the_runner() {
    static auto *runner = new std::unique_ptr<ContentSearchDebugSearchRunner>();
    return *runner;
}

// The base name of the photo's stored file, or its id when it has no row.
std::string photo_label(int64_t photo_id) {
    if (const std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(PhotoID(photo_id))) {
        // GLib returns a newly allocated string, which is copied into the label before it is
        // freed.
        gchar *base = g_path_get_basename(row->master.filepath.c_str());
        std::string label = base;
        g_free(base);
        return label;
    }
    return std::to_string(photo_id);
}

} // namespace

ContentSearchDebugSearchRunner::ContentSearchDebugSearchRunner(ContentSearchSearchService *service,
                                                               std::vector<std::string> queries)
    : service_(service), queries_(std::move(queries)) {
    connections_.push_back(service_->signal_results_ready().connect(
        sigc::mem_fun(*this, &ContentSearchDebugSearchRunner::on_results_ready)));
    connections_.push_back(service_->signal_search_failed().connect(
        sigc::mem_fun(*this, &ContentSearchDebugSearchRunner::on_search_failed)));
}

// The slots are bound to this object while the service can live longer, so they must be cut before
// the object goes; a later signal would otherwise call into freed memory.
ContentSearchDebugSearchRunner::~ContentSearchDebugSearchRunner() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

void ContentSearchDebugSearchRunner::run_next() {
    using content_search::debug_search_runner_log_line;
    if (position_ < queries_.size()) {
        current_query_ = queries_[position_];
        // Advancing before the log line makes the printed number one-based: the first of three
        // queries shows as 1/3.
        ++position_;
        debug_search_runner_log_line("");
        debug_search_runner_log_line(printf_text("CONTENT SEARCH DEBUG: query %d/%d \"%s\"",
                                                 static_cast<int>(position_), static_cast<int>(queries_.size()),
                                                 current_query_.c_str()));
        // The handlers compare answers with this id, so an answer must arrive after search() has
        // returned; during the call the member still holds the previous id.
        request_id_ = service_->search(current_query_);
        return;
    }
    debug_search_runner_log_line(
        printf_text("CONTENT SEARCH DEBUG: finished %d queries", static_cast<int>(queries_.size())));
}

void ContentSearchDebugSearchRunner::on_search_failed(uint32_t request_id, const std::string &,
                                                      const std::string &message) {
    // The signal reports every failed text search of the service, so those started elsewhere are
    // skipped without moving the list on.
    if (request_id != request_id_)
        return;
    content_search::debug_search_runner_log_line(printf_text("  failed: %s", message.c_str()));
    run_next();
}

void ContentSearchDebugSearchRunner::on_results_ready(const std::shared_ptr<ContentSearchSearchResponse> &response) {
    using content_search::debug_search_runner_log_line;
    if (response->request_id != request_id_)
        return;
    debug_search_runner_log_line(
        printf_text("  model=%s sensitivity=%s text=%.1f ms scoring=%.1f ms", response->model_id.c_str(),
                    content_search::sensitivity_to_string(response->sensitivity).c_str(),
                    static_cast<double>(response->embed_ms), static_cast<double>(response->score_ms)));
    debug_search_runner_log_line(printf_text("  matches: strict=%d balanced=%d broad=%d rejected=%d",
                                             response->strict_count, response->balanced_count, response->broad_count,
                                             response->rejected_count));
    const size_t n = response->results.size();
    debug_search_runner_log_line(printf_text("  returned=%d", static_cast<int>(n)));
    for (size_t i = 0; i < std::min<size_t>(5, n); ++i)
        debug_search_runner_log_line(printf_text("  top %d %.4f %s", static_cast<int>(i + 1),
                                                 static_cast<double>(response->results[i]->score),
                                                 photo_label(response->results[i]->photo_id).c_str()));
    // Raising n to at least 5 before subtracting keeps the unsigned value from wrapping: 3 results
    // start at 0, 8 start at 3. With fewer than ten results the top and bottom lists overlap, and
    // the bottom numbering restarts at 1 with the worst match last.
    const size_t start = std::max<size_t>(n, 5) - 5;
    for (size_t i = start; i < n; ++i)
        debug_search_runner_log_line(printf_text("  bottom %d %.4f %s", static_cast<int>(i - start + 1),
                                                 static_cast<double>(response->results[i]->score),
                                                 photo_label(response->results[i]->photo_id).c_str()));
    // The response starts with a cut photo id of -1, so a negative id means that no photo was
    // recorded as cut by the margin.
    if (response->cut_photo_id < 0)
        debug_search_runner_log_line("  highest rejected by margin: none");
    else
        debug_search_runner_log_line(printf_text("  highest rejected by margin: %.4f %s",
                                                 static_cast<double>(response->cut_score),
                                                 photo_label(response->cut_photo_id).c_str()));
    // The next search starts while this signal is still being emitted, so the response must be
    // fully printed by now.
    run_next();
}

namespace content_search {

std::vector<std::string> debug_search_queries(const char *value) {
    std::vector<std::string> queries;
    if (value == nullptr)
        return queries;
    const std::string text = value;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        // The last piece ends at the end of the text, which puts begin one past the size and stops
        // the loop. "cat, ,dog" gives "cat" and "dog"; the blank piece is trimmed to nothing and
        // dropped.
        if (end == std::string::npos)
            end = text.size();
        std::string piece = trim_ascii(text.substr(begin, end - begin));
        if (!piece.empty())
            queries.push_back(std::move(piece));
        begin = end + 1;
    }
    return queries;
}

void debug_search_runner_start_if_requested() {
    std::vector<std::string> queries = debug_search_queries(std::getenv("ORVANTELLO_DEBUG_SEARCH"));
    if (queries.empty())
        return;
    the_runner() = std::make_unique<ContentSearchDebugSearchRunner>(ContentSearchSearchService::get_instance(),
                                                                    std::move(queries));
    // The first query waits until the main loop is idle, so this function returns before any
    // search starts.
    Glib::signal_idle().connect_once(
        [] {
            // The holder is looked up again when the callback runs, so a runner released in the
            // meantime is not called.
            if (the_runner())
                the_runner()->run_next();
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

void debug_search_runner_log_line(const std::string &text) {
    // The text is passed as an argument, not as the format, so percent signs in queries or file
    // names print literally. Flushing makes each line appear at once even when the output goes to
    // a file or pipe.
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace content_search
