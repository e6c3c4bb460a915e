/*
 * Keeps the stored searches in memory, keyed by name, as a mirror of their catalogue rows. A
 * creation, removal, rename or reconstitution writes the catalogue first and then goes through
 * take_out() and enter(), which change the map before they emit, so listeners find the registry
 * already up to date. Callers reach the registry through get_instance(), which reloads the map
 * when the catalogue connection has changed. A search does its own rename and reconstitution by
 * working on the registry's private parts.
 */
#include "searches/SavedSearch.h"

#include <glib/gi18n-lib.h>

#include <climits>

#include "AppWindow.h"
#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "Resources.h"
#include "library/LibraryWindow.h"
#include "util/String.h"

namespace {

constexpr const char LOG_PREFIX[] = "SavedSearch";

// Handed out by reference when a row has no condition list, so it must outlive every caller.
const SearchConditionList NO_CONDITIONS;

// The library window shows the search's page (nothing without that window).
void show_page_of(const std::shared_ptr<SavedSearch> &search) {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_saved_search(search);
}

// Runs a catalogue step of the registry; a DatabaseError ends the program.
template <typename Body> auto or_database_exit(Body &&body) {
    try {
        return body();
    } catch (const DatabaseError &err) {
        // Control must not come back from here: a body that yields a value has none to return
        // after a failure.
        AppWindow::database_error(err);
    }
}

} // namespace

std::shared_ptr<SavedSearch> SavedSearch::create(const SavedSearchRow &row) {
    return std::shared_ptr<SavedSearch>(new SavedSearch(row));
}

const SearchConditionList &SavedSearch::get_conditions() const {
    return row_.conditions ? *row_.conditions : NO_CONDITIONS;
}

bool SavedSearch::predicate(const std::shared_ptr<MediaSource> &source) const {
    CHECK_OR_RETURN_VAL(source != nullptr, false);
    return search_conditions_join(row_.search_operator, get_conditions(), source);
}

int SavedSearch::compare_names(const SavedSearch &a, const SavedSearch &b) {
    return string_collated_compare(a.row_.name, b.row_.name);
}

bool SavedSearch::rename(const std::string &new_name) {
    SavedSearchTable *table = SavedSearchTable::get_instance();
    if (is_string_empty(new_name) || table->exists(new_name))
        return false;
    or_database_exit([&] { SavedSearchDBTable::get_instance()->rename(row_.search_id, new_name); });

    auto found = table->searches_.find(row_.name);
    std::shared_ptr<SavedSearch> self;
    if (found != table->searches_.end() && found->second.get() == this)
        self = found->second;
    CHECK_OR_RETURN_VAL(self != nullptr, false);
    // take_out() finds the entry by the search's current name, so it has to run before the name
    // changes. Going from "Cats" to "Dogs" the other way round, it would look up "Dogs", find
    // nothing and leave the old key behind.
    table->take_out(self);
    row_.name = new_name;
    table->enter(self);
    show_page_of(self);
    return true;
}

bool SavedSearch::reconstitute() {
    SavedSearchTable *table = SavedSearchTable::get_instance();
    // A search made under the same name since the deletion holds the name: the
    // catalogue's unique name column would refuse this one.
    if (table->exists(row_.name)) {
        AppWindow::error_message(Resources::search_exists_message(row_.name));
        return false;
    }
    // The new id must be in the row before enter() announces the search, since listeners may ask
    // for it.
    row_.search_id = or_database_exit([&] { return SavedSearchDBTable::get_instance()->create_from_row(row_); });
    std::shared_ptr<SavedSearch> self = std::static_pointer_cast<SavedSearch>(shared_from_this());
    table->enter(self);
    LOG_DEBUG("Reconstituted %s", to_string().c_str());
    return true;
}

// ---- Registry ----

SavedSearchTable *SavedSearchTable::get_instance() {
    static SavedSearchTable *instance = new SavedSearchTable();
    const uint64_t serial = DatabaseTable::get_connection_serial();
    if (instance->loaded_for_ != serial) {
        // Marked as loaded before load() runs: its signals can lead listeners back here, and they
        // must not start a second load.
        instance->loaded_for_ = serial;
        instance->load();
    }
    return instance;
}

void SavedSearchTable::load() {
    // Walks the copy that get_all() makes, because take_out() erases from the map.
    for (const auto &search : get_all())
        take_out(search);
    std::vector<SavedSearchRow> rows =
        or_database_exit([] { return SavedSearchDBTable::get_instance()->get_all_rows(); });
    for (const SavedSearchRow &row : rows)
        enter(SavedSearch::create(row));
}

void SavedSearchTable::enter(const std::shared_ptr<SavedSearch> &search) {
    // An entry already under this name would be replaced without a removal signal, so callers
    // bring a free name.
    searches_[search->get_name()] = search;
    search_added_.emit(search);
}

void SavedSearchTable::take_out(const std::shared_ptr<SavedSearch> &search) {
    auto found = searches_.find(search->get_name());
    // Another search may hold the name by now; only this very object is taken out.
    if (found == searches_.end() || found->second != search)
        return;
    // The argument must not be a reference to the map's own pointer, which ends here, before the
    // signal uses it.
    searches_.erase(found);
    search_removed_.emit(search);
}

std::shared_ptr<SavedSearch> SavedSearchTable::create(const std::string &name, SearchOperator search_operator,
                                                      const std::shared_ptr<const SearchConditionList> &conditions) {
    SavedSearchRow row =
        or_database_exit([&] { return SavedSearchDBTable::get_instance()->add(name, search_operator, conditions); });
    std::shared_ptr<SavedSearch> search = SavedSearch::create(row);
    enter(search);
    show_page_of(search);
    return search;
}

void SavedSearchTable::remove(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN(search != nullptr);
    or_database_exit([&] { SavedSearchDBTable::get_instance()->remove(search->get_saved_search_id()); });
    take_out(search);
}

bool SavedSearchTable::exists(const std::string &name) const {
    return searches_.count(name) > 0;
}

std::string SavedSearchTable::generate_unique_name() const {
    // Gaps are filled: with numbers 1 and 3 taken, the answer ends in 2.
    for (int n = 1; n < INT_MAX; n++) {
        std::string candidate = printf_text("%s %d", _("Saved Search"), n);
        if (!exists(candidate))
            return candidate;
    }
    return "";
}

std::vector<std::shared_ptr<SavedSearch>> SavedSearchTable::get_all() const {
    std::vector<std::shared_ptr<SavedSearch>> all;
    all.reserve(searches_.size());
    for (const auto &[name, search] : searches_)
        all.push_back(search);
    return all;
}
