/*
 * Changes which photos are rejected for a search, in a form that can be undone. Each command fixes
 * its photo ids and query key when it is built, so execute and undo work on the same data however
 * often they alternate. Reject and restore are mirror images that run through one static update,
 * differing only in the flag they pass. Reset clears the marks by key and puts them back from the
 * ids it read at construction. Database errors are logged here rather than thrown, and the search
 * service is notified afterwards in either case.
 */
#include "contentsearch/SearchRejections.h"

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "Photo.h"
#include "contentsearch/ContentSearch.h"
#include "contentsearch/ContentSearchValues.h"
#include "db/DatabaseTable.h"
#include "db/SearchRejectionTable.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "ContentSearch";

namespace content_search {

// Null entries are skipped, so the result can be shorter than the input and its positions need not
// match those of the photos.
std::vector<int64_t> photo_ids_of(const std::vector<std::shared_ptr<Photo>> &photos) {
    std::vector<int64_t> ids;
    ids.reserve(photos.size());
    for (const std::shared_ptr<Photo> &photo : photos)
        if (photo)
            ids.push_back(photo->get_photo_id().id);
    return ids;
}

// Commands build their key here, so the same query text leads to the same rows in the rejection
// table.
std::string query_key_or_raw(const std::string &query) {
    if (std::optional<std::string> key = normalize_query(query))
        return *key;
    // g_strstrip works in place and returns the pointer it was given, so copy is still the start
    // of the allocation and can be freed. If normalize_query gives no key for " A ", the result is
    // "a".
    gchar *copy = g_strstrip(g_strdup(query.c_str()));
    std::string key = utf8_strdown(copy);
    g_free(copy);
    return key;
}

} // namespace content_search

namespace {

void notify(const std::string &query_key) {
    ContentSearchSearchService::get_instance()->notify_rejections_changed(query_key);
}

} // namespace

// ---- Reject

ContentSearchRejectSearchMatchCommand::ContentSearchRejectSearchMatchCommand(
    const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query)
    : Command(ngettext("This Is Not a Match", "These Are Not Matches", photos.size()),
              _("Reject the selected photos for this search")),
      photo_ids_(content_search::photo_ids_of(photos)), query_key_(content_search::query_key_or_raw(query)) {}

std::shared_ptr<ContentSearchRejectSearchMatchCommand>
ContentSearchRejectSearchMatchCommand::create(const std::vector<std::shared_ptr<Photo>> &photos,
                                              const std::string &query) {
    // The constructor is private, which rules out std::make_shared; the object is created with new
    // inside the class's own member.
    return std::shared_ptr<ContentSearchRejectSearchMatchCommand>(
        new ContentSearchRejectSearchMatchCommand(photos, query));
}

// Goes through the ids one by one and undoes nothing on failure. With ids 5, 7, 9 and an error at
// 7, 5 has been handled and 9 is never tried. It neither logs nor notifies, which is left to the
// caller, so that reset can word its own warning.
std::optional<std::string> ContentSearchRejectSearchMatchCommand::apply(const std::vector<int64_t> &photo_ids,
                                                                        const std::string &query_key, bool reject) {
    SearchRejectionTable *table = SearchRejectionTable::get_instance();
    try {
        for (int64_t id : photo_ids) {
            if (reject)
                table->reject(PhotoID(id), query_key);
            else
                table->restore(PhotoID(id), query_key);
        }
    } catch (const DatabaseError &err) {
        return err.what();
    }
    return std::nullopt;
}

void ContentSearchRejectSearchMatchCommand::update(const std::vector<int64_t> &photo_ids, const std::string &query_key,
                                                   bool reject) {
    if (const std::optional<std::string> error = apply(photo_ids, query_key, reject))
        LOG_WARNING("Unable to update search rejections: %s", error->c_str());
    // Sent after a failure too, since the ids before the failing one may already have changed.
    notify(query_key);
}

void ContentSearchRejectSearchMatchCommand::execute() {
    update(photo_ids_, query_key_, true);
}

void ContentSearchRejectSearchMatchCommand::undo() {
    // Takes back the mark of every id held by the command, using the same key as execute.
    update(photo_ids_, query_key_, false);
}

// ---- Restore

ContentSearchRestoreSearchMatchCommand::ContentSearchRestoreSearchMatchCommand(
    const std::vector<std::shared_ptr<Photo>> &photos, const std::string &query)
    : Command(ngettext("Restore Search Match", "Restore Search Matches", photos.size()),
              _("Allow the selected photos to match this search again")),
      photo_ids_(content_search::photo_ids_of(photos)), query_key_(content_search::query_key_or_raw(query)) {}

std::shared_ptr<ContentSearchRestoreSearchMatchCommand>
ContentSearchRestoreSearchMatchCommand::create(const std::vector<std::shared_ptr<Photo>> &photos,
                                               const std::string &query) {
    return std::shared_ptr<ContentSearchRestoreSearchMatchCommand>(
        new ContentSearchRestoreSearchMatchCommand(photos, query));
}

void ContentSearchRestoreSearchMatchCommand::execute() {
    // Borrows the reject command's update with the flag turned round, so both commands share their
    // error handling and notification.
    ContentSearchRejectSearchMatchCommand::update(photo_ids_, query_key_, false);
}

void ContentSearchRestoreSearchMatchCommand::undo() {
    ContentSearchRejectSearchMatchCommand::update(photo_ids_, query_key_, true);
}

// ---- Reset

ContentSearchResetSearchRejectionsCommand::ContentSearchResetSearchRejectionsCommand(const std::string &query)
    : Command(_("Reset Search Corrections"), _("Restore all rejected photos for this search")),
      query_key_(content_search::query_key_or_raw(query)) {
    // The ids must be read before execute runs, because it removes the very rows they come from
    // and undo has no other source for them.
    for (int64_t id : SearchRejectionTable::get_instance()->get_rejected_photo_ids(query_key_))
        photo_ids_.push_back(id);
}

std::shared_ptr<ContentSearchResetSearchRejectionsCommand>
ContentSearchResetSearchRejectionsCommand::create(const std::string &query) {
    return std::shared_ptr<ContentSearchResetSearchRejectionsCommand>(
        new ContentSearchResetSearchRejectionsCommand(query));
}

void ContentSearchResetSearchRejectionsCommand::execute() {
    try {
        // Removes by key and leaves photo_ids_ untouched, so a later undo still has its list.
        SearchRejectionTable::get_instance()->remove_all_for_query(query_key_);
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to reset search corrections: %s", err.what().c_str());
    }
    notify(query_key_);
}

void ContentSearchResetSearchRejectionsCommand::undo() {
    // Calls apply rather than update to log a message of its own, and so has to notify the service
    // itself.
    if (const std::optional<std::string> error =
            ContentSearchRejectSearchMatchCommand::apply(photo_ids_, query_key_, true))
        LOG_WARNING("Unable to restore search corrections: %s", error->c_str());
    notify(query_key_);
}
