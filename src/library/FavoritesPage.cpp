/*
 * Provides two collection pages that draw on every registered media collection: one for flagged
 * media, one for the media of the latest import. In both, a view manager decides which sources
 * belong, and an alteration passed along with it names the metadata that decision rests on. The
 * favourites keep one manager for good, whereas the import page replaces its manager and refills
 * its view whenever the last import changes. Both read and write the library's sort setting.
 */
#include "library/FavoritesPage.h"

#include <glib/gi18n-lib.h>

#include "Config.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "core/Alteration.h"
#include "core/ViewCollection.h"

namespace {

// Favourites: flagged media only.
class FavoritesViewManager : public CollectionViewManager {
public:
    using CollectionViewManager::CollectionViewManager;
    bool include_in_view(const std::shared_ptr<DataSource> &source) override {
        // A source that cannot be flagged at all fails the cast and is left out.
        auto flaggable = std::dynamic_pointer_cast<Flaggable>(source);
        return flaggable && flaggable->is_flagged();
    }
};

// The media of one import.
class LastImportViewManager : public CollectionViewManager {
public:
    // The import is fixed for the manager's lifetime, so showing another one takes a new manager.
    LastImportViewManager(CollectionPage &page, ImportID import_id)
        : CollectionViewManager(page), import_id_(import_id) {}
    bool include_in_view(const std::shared_ptr<DataSource> &source) override {
        auto media = std::dynamic_pointer_cast<MediaSource>(source);
        return media && media->get_import_id().id == import_id_.id;
    }

private:
    ImportID import_id_;
};

std::vector<std::shared_ptr<MediaSourceCollection>> registered_collections() {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    // Without a registry the list is empty, and the loops over it simply do nothing.
    return registry ? registry->get_all() : std::vector<std::shared_ptr<MediaSourceCollection>>{};
}

} // namespace

SearchFilterCriteria FavoritesPageSearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT | SearchFilterCriteria::MEDIA | SearchFilterCriteria::RATING;
}

FavoritesPage *FavoritesPage::create() {
    // The page has to exist first, since the manager is built with a reference to it.
    FavoritesPage *page = Page::create<FavoritesPage>();
    std::shared_ptr<Alteration> flagged = Alteration::create("metadata", "flagged");
    std::shared_ptr<FavoritesViewManager> manager = std::make_shared<FavoritesViewManager>(*page);
    for (const auto &collection : registered_collections())
        page->get_view()->monitor_source_collection(collection, manager, flagged);
    return page;
}

FavoritesPage::FavoritesPage() : CollectionPage(_("Favorites")) {}

// The order is shared with the library, so changing it here changes it there as well.
void FavoritesPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
}

void FavoritesPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_library_photos_sort(sort_order, sort_by);
}

LastImportPage *LastImportPage::create() {
    LastImportPage *page = Page::create<LastImportPage>();
    for (const auto &collection : registered_collections())
        page->connections_.push_back(
            collection->signal_import_roll_altered().connect([page] { page->on_import_rolls_altered(); }));
    // The signals report only later changes, so the first fill is done by hand.
    page->on_import_rolls_altered();
    return page;
}

LastImportPage::LastImportPage()
    : CollectionPage(_("Last Import")), alteration_(Alteration::create("metadata", "import-id")) {}

LastImportPage::~LastImportPage() {
    // The handlers hold a raw pointer to the page and must not outlive it.
    for (auto &connection : connections_)
        connection.disconnect();
}

void LastImportPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
}

void LastImportPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_library_photos_sort(sort_order, sort_by);
}

void LastImportPage::on_import_rolls_altered() {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    std::optional<ImportID> last = registry ? registry->get_last_import_id() : std::nullopt;
    if (!last) {
        get_view()->halt_all_monitoring();
        get_view()->clear();
        return;
    }
    // Skips a needless rebuild: with import 41 shown, a signal that still reports 41 ends here,
    // while 42 goes on to refill the view.
    if (last->id == shown_import_id_.id)
        return;
    shown_import_id_ = *last;
    // Monitoring stops before the view is cleared, so the old manager can no longer add media of
    // the previous import.
    get_view()->halt_all_monitoring();
    get_view()->clear();
    std::shared_ptr<LastImportViewManager> manager = std::make_shared<LastImportViewManager>(*this, *last);
    for (const auto &collection : registered_collections())
        get_view()->monitor_source_collection(collection, manager, alteration_);
}
