/*
 * Opens, fills and closes the two kinds of photo pages. A static show function closes the page of
 * its kind that is open, builds the new one, connects it to the search service, records it as
 * current and adds it to the library window. Whenever a page's photo ids become known or change,
 * show_ids installs a fresh filter over the library's photos. A page ends either through close,
 * which deletes it at idle, or through the window's destroy callback; both paths run forget, which
 * drops the connections and the current pointer.
 */
#include "contentsearch/PhotoSetPages.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>

#include "Config.h"
#include "Debug.h"
#include "Photo.h"
#include "Thumbnail.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/ContentSearch.h"
#include "core/Alteration.h"
#include "core/ViewCollection.h"
#include "db/SearchRejectionTable.h"
#include "library/LibraryWindow.h"
#include "util/String.h"

namespace {

// These pointers do not own the pages. The show functions set them, and forget clears them if they
// still point to the page that is leaving.
ContentSearchCategoryPage *current_category_page = nullptr;
ContentSearchSimilarPage *current_similar_page = nullptr;

// Gives null for an object that is not a thumbnail and for a thumbnail whose source is not a
// photo.
std::shared_ptr<Photo> photo_of(const std::shared_ptr<DataObject> &object) {
    auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(object);
    return thumbnail ? std::dynamic_pointer_cast<Photo>(thumbnail->get_media_source()) : nullptr;
}

// A page still open when the window goes is deleted with it.
void *delete_page_with_window(void *page) {
    // The cast must name the type that was converted to void * on registration. Deleting through
    // this base reaches the derived destructor because the base destructor is virtual.
    delete static_cast<ContentSearchPhotoSetPage *>(page);
    return nullptr;
}

// Adds the page to the library window's notebook and switches to it.
void show_in_window(ContentSearchPhotoSetPage *page) {
    if (LibraryWindow *window = LibraryWindow::get_app()) {
        // The page pointer doubles as the key under which close removes the callback again.
        window->add_destroy_notify_callback(page, &delete_page_with_window);
        window->show_transient_page(page);
    }
}

} // namespace

bool ContentSearchPhotoIdViewManager::include_in_view(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<Photo>(source);
    return photo && ids_->count(photo->get_photo_id().id) != 0;
}

// ---- ContentSearchPhotoSetPage

ContentSearchPhotoSetPage::ContentSearchPhotoSetPage(const std::string &name, int spacing, int cover_size)
    : CollectionPage(name), service_(ContentSearchSearchService::get_instance()), header_(false, spacing),
      cover_(cover_size, 6.0), title_box_(false, 2), close_button_(_("_Close"), true) {}

// Monitoring ends here because the view manager was built on this page. The base destructor cannot
// call forget, as the derived part is already gone by then, so each derived destructor does it.
ContentSearchPhotoSetPage::~ContentSearchPhotoSetPage() {
    get_view()->halt_all_monitoring();
}

void ContentSearchPhotoSetPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
}

// Meant to run once per page, since it packs the member widgets into their boxes. The title is
// escaped before it goes into the bold markup; otherwise an ampersand or angle bracket in a photo
// title would make the markup invalid.
void ContentSearchPhotoSetPage::build_header(const std::string &title, int64_t cover_photo_id) {
    header_.set_border_width(12);
    cover_.set_photo(cover_photo_id);
    header_.pack_start(cover_, false, false);
    title_label_.set_markup(printf_text("<b>%s</b>", guarded_markup_escape_text(title).c_str()));
    title_label_.set_alignment(0, 0.5);
    subtitle_label_.set_alignment(0, 0.5);
    title_box_.pack_start(title_label_, false, false);
    title_box_.pack_start(subtitle_label_, false, false);
    header_.pack_start(title_box_, true, true);
    header_.pack_end(close_button_, false, false);
    close_button_.signal_clicked().connect([this] { close(); });
    header_.show_all();
}

void ContentSearchPhotoSetPage::show_ids(std::unordered_set<int64_t> ids, const std::string &detail) {
    // Each call makes a new set and shares it with the new view manager. A set is never altered
    // once a manager holds it, so an earlier manager keeps a consistent filter for as long as it
    // exists.
    ids_ = std::make_shared<const std::unordered_set<int64_t>>(std::move(ids));
    // The old filter is stopped and the view emptied before the new one is installed, so that
    // photos of the previous set do not linger in the grid.
    get_view()->halt_all_monitoring();
    get_view()->clear();
    if (library_photo_global)
        get_view()->monitor_source_collection(library_photo_global,
                                              std::make_shared<ContentSearchPhotoIdViewManager>(*this, ids_),
                                              Alteration::create("metadata", detail));
}

void ContentSearchPhotoSetPage::close() {
    // A second close, such as another click before the idle handler runs, must not schedule a
    // second delete. The flag is set before anything else so that a nested call returns here too.
    if (closed_)
        return;
    closed_ = true;
    forget();
    if (LibraryWindow *window = LibraryWindow::get_app()) {
        // Without this removal the window's destruction could delete a page that the idle handler
        // also deletes.
        window->remove_destroy_notify_callback(this);
        window->close_transient_page(this);
    }
    Glib::signal_idle().connect([this] {
        delete this;
        // Returning false makes the idle handler run once.
        return false;
    });
}

// ---- ContentSearchCategoryPage

void ContentSearchCategoryPage::show_for_match(const std::shared_ptr<ContentSearchCategoryMatch> &match) {
    CHECK_OR_RETURN(match != nullptr);
    // Closing runs forget on the old page, which resets the current pointer before the new page
    // takes its place.
    if (current_category_page != nullptr)
        current_category_page->close();
    ContentSearchCategoryPage *page = Page::create<ContentSearchCategoryPage>(match);
    page->build_header(match->label->display_name(), match->cover_photo_id);
    page->reload_ids();
    // The lambda holds a bare page pointer, so the connection has to be cut in forget before the
    // page is deleted.
    page->rejections_connection_ = page->service_->signal_rejections_changed().connect(
        [page](const std::string &key) { page->on_rejections_changed(key); });
    current_category_page = page;
    show_in_window(page);
}

ContentSearchCategoryPage *ContentSearchCategoryPage::get_current() {
    return current_category_page;
}

ContentSearchCategoryPage::ContentSearchCategoryPage(const std::shared_ptr<ContentSearchCategoryMatch> &match)
    : ContentSearchPhotoSetPage(match->label->display_name(), 12, 52), match_(match),
      query_key_(match->label->rejection_key()) {
    // The ids matched at construction stay fixed; a set counts a photo listed twice once.
    for (const auto &result : match_->results)
        match_ids_.insert(result->photo_id);
}

// Covers a page deleted with the window, which never went through close. After a close this
// repeats forget without effect.
ContentSearchCategoryPage::~ContentSearchCategoryPage() {
    forget();
}

void ContentSearchCategoryPage::forget() {
    rejections_connection_.disconnect();
    if (current_category_page == this)
        current_category_page = nullptr;
}

std::string ContentSearchCategoryPage::get_view_empty_message() {
    return _("No photos in this category");
}

std::string ContentSearchCategoryPage::get_filter_no_match_message() {
    return _("No photos in this category");
}

void ContentSearchCategoryPage::reload_ids() {
    // Starts from the full match each time instead of trimming the shown set, so a photo whose
    // rejection is withdrawn comes back. With 40 matched ids of which 3 are rejected, 37 remain.
    const std::unordered_set<int64_t> rejected =
        SearchRejectionTable::get_instance()->get_rejected_photo_ids(query_key_);
    std::unordered_set<int64_t> visible;
    for (int64_t id : match_ids_)
        if (rejected.count(id) == 0)
            visible.insert(id);
    // Counted before the set is moved into show_ids, which leaves it unusable for counting.
    const int count = static_cast<int>(visible.size());
    show_ids(std::move(visible), "category");
    get_subtitle_label().set_text(
        printf_text(g_dngettext(GETTEXT_PACKAGE, "%d photo", "%d photos", static_cast<unsigned long>(count)), count));
    // Refilling the view changes the selection and the total, on which the actions depend.
    update_actions(get_view()->get_selected_count(), get_view()->get_count());
}

void ContentSearchCategoryPage::on_rejections_changed(const std::string &key) {
    if (key == query_key_)
        reload_ids();
}

// ---- ContentSearchSimilarPage

std::string ContentSearchSimilarPage::photo_title(const std::shared_ptr<LibraryPhoto> &photo) {
    const std::optional<std::string> title = photo->get_title();
    // Trimming serves the blank test alone; a title that passes is returned with its spaces.
    if (title && !content_search::trim_ascii(*title).empty())
        return *title;
    return photo->get_name();
}

void ContentSearchSimilarPage::show_for_photo(const std::shared_ptr<LibraryPhoto> &photo) {
    CHECK_OR_RETURN(photo != nullptr);
    if (current_similar_page != nullptr)
        current_similar_page->close();
    ContentSearchSimilarPage *page = Page::create<ContentSearchSimilarPage>(photo);
    page->build_header(printf_text(_("Similar to %s"), photo_title(photo).c_str()), photo->get_photo_id().id);
    page->get_subtitle_label().set_text(_("Finding similar photos..."));
    page->init_page_context_menu("/CollectionContextMenu");
    // Both signals are connected before the request is issued, so that its answer finds a
    // listener. The handlers compare ids with request_id_, which is assigned when similar_to
    // returns.
    page->connections_.push_back(page->service_->signal_similar_ready().connect(
        [page](const std::shared_ptr<ContentSearchSimilarResponse> &response) { page->on_similar_ready(response); }));
    page->connections_.push_back(page->service_->signal_similar_failed().connect(
        [page](uint32_t request_id, int64_t, const std::string &) { page->on_similar_failed(request_id); }));
    page->request_id_ = page->service_->similar_to(photo->get_photo_id().id, 50);
    current_similar_page = page;
    show_in_window(page);
}

ContentSearchSimilarPage *ContentSearchSimilarPage::get_current() {
    return current_similar_page;
}

ContentSearchSimilarPage::ContentSearchSimilarPage(const std::shared_ptr<LibraryPhoto> &photo)
    : ContentSearchPhotoSetPage(printf_text(_("Similar to %s"), photo_title(photo).c_str()), 10, 42),
      source_photo_(photo) {}

ContentSearchSimilarPage::~ContentSearchSimilarPage() {
    forget();
}

void ContentSearchSimilarPage::forget() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    if (current_similar_page == this)
        current_similar_page = nullptr;
}

std::string ContentSearchSimilarPage::get_view_empty_message() {
    return _("No similar photos");
}

std::string ContentSearchSimilarPage::get_filter_no_match_message() {
    return _("No similar photos");
}

int64_t ContentSearchSimilarPage::similarity_comparator(const std::shared_ptr<DataObject> &a,
                                                        const std::shared_ptr<DataObject> &b) {
    std::shared_ptr<Photo> pa = photo_of(a), pb = photo_of(b);
    if (!pa || !pb)
        return 0;
    // The page stores no scores: each comparison asks the service for them. Scores of 0.61 and
    // 0.48 give -1, which places the first photo ahead.
    ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
    const float sa = service->get_similar_score(pa->get_photo_id().id);
    const float sb = service->get_similar_score(pb->get_photo_id().id);
    return sa > sb ? -1 : (sa < sb ? 1 : 0);
}

void ContentSearchSimilarPage::on_similar_ready(const std::shared_ptr<ContentSearchSimilarResponse> &response) {
    // The signal is the service's, not this page's, so answers to other requests arrive here too
    // and are dropped.
    if (response->request_id != request_id_)
        return;
    std::unordered_set<int64_t> ids;
    for (const auto &result : response->results)
        ids.insert(result->photo_id);
    const int count = static_cast<int>(ids.size());
    show_ids(std::move(ids), "similar-results");
    get_view()->set_comparator(
        &ContentSearchSimilarPage::similarity_comparator,
        [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &) { return false; });
    get_subtitle_label().set_text(count == 0
                                      ? std::string(_("No similar photos found."))
                                      : printf_text(g_dngettext(GETTEXT_PACKAGE, "%d similar photo",
                                                                "%d similar photos", static_cast<unsigned long>(count)),
                                                    count));
}

void ContentSearchSimilarPage::on_similar_failed(uint32_t request_id) {
    // A failure reads the same to the user as an empty result; the service's message is not shown.
    if (request_id == request_id_)
        get_subtitle_label().set_text(_("No similar photos found."));
}
