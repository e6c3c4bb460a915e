#include "library/Library.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "Config.h"
#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "analysis/FaceClusterer.h"
#include "core/ViewCollection.h"
#include "library/FixedBranches.h"
#include "plugins/Plugins.h"
#include "plugins/ViewInterfaces.h"
#include "util/Cast.h"

namespace library {

void init() {
    plugins::register_extension_point(
        PluggableType::of<VespViewsDescriptor>(), _("Library Views"), "view-list", {"org.mivo.orvantello.people.view"},
        std::string(_("Optional sidebar views supplied by plugins, such as People or Labels")), std::string("views"));
    LibraryTrashSidebarEntry::init();
}

void terminate() {
    // Closing the program ends a face clustering run of the views host.
    AnalysisFaceClusterer::cancel_background_recluster();
    LibraryTrashSidebarEntry::terminate();
}

} // namespace library

namespace {

std::unique_ptr<ThumbnailsMadeAhead> tiles_made_ahead;

} // namespace

LibraryMainPage *LibraryMainPage::create(const ProgressMonitor &monitor) {
    LibraryMainPage *page = Page::create<LibraryMainPage>();
    page->mirror_collections(monitor);
    return page;
}

LibraryMainPage::LibraryMainPage() : CollectionPage(_("Library")) {}

LibraryMainPage::~LibraryMainPage() = default;

bool LibraryMainPage::makes_tiles_ahead() {
    // A tile logs a change of its geometry in the debug log, which names its
    // object id: with that log on, the page makes every tile itself.
    return !debug_is_enabled(G_LOG_LEVEL_DEBUG);
}

void LibraryMainPage::make_tiles_ahead() {
    if (!library_photo_global || library_photo_global->get_count() == 0 || !makes_tiles_ahead())
        return;
    DataObjectList photos;
    photos.reserve(static_cast<size_t>(library_photo_global->get_count()));
    for (const auto &object : library_photo_global->get_all())
        photos.push_back(object);
    tiles_made_ahead = ThumbnailsMadeAhead::start(*library_photo_global, std::move(photos),
                                                  Config::get_instance()->get_photo_thumbnail_scale());
}

void LibraryMainPage::drop_tiles_made_ahead() {
    tiles_made_ahead.reset();
}

void LibraryMainPage::mirror_collections(const ProgressMonitor &monitor) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (!registry)
        return;
    made_ahead_ = std::move(tiles_made_ahead);
    for (const auto &collection : registry->get_all())
        get_view()->monitor_source_collection(collection, std::make_shared<CollectionViewManager>(*this), nullptr,
                                              nullptr, monitor);
    made_ahead_.reset();
}

std::shared_ptr<DataView> LibraryMainPage::create_thumbnail(const std::shared_ptr<DataSource> &source) {
    if (made_ahead_) {
        MediaSource *media = source ? cast_by_kind<MediaSource>(*source) : nullptr;
        if (media != nullptr)
            if (std::shared_ptr<Thumbnail> tile =
                    made_ahead_->take(std::shared_ptr<MediaSource>(source, media), get_thumb_size()))
                return tile;
    }
    return CollectionPage::create_thumbnail(source);
}

void LibraryMainPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
}

void LibraryMainPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_library_photos_sort(sort_order, sort_by);
}

std::shared_ptr<LibrarySidebarEntry> LibrarySidebarEntry::create() {
    return std::shared_ptr<LibrarySidebarEntry>(new LibrarySidebarEntry());
}

LibrarySidebarEntry::LibrarySidebarEntry() : icon_(Gio::ThemedIcon::create("orvantello-16")) {}

std::string LibrarySidebarEntry::get_sidebar_name() {
    return _("Library");
}

void LibrarySidebarEntry::pruned(SidebarTree *) {}

Page *LibrarySidebarEntry::create_page() {
    return LibraryMainPage::create();
}

std::shared_ptr<LibraryBranch> LibraryBranch::create() {
    std::shared_ptr<LibraryBranch> branch(new LibraryBranch(LibrarySidebarEntry::create()));
    branch->apply_options();
    return branch;
}

Page *LibraryBranch::get_main_page() {
    return std::dynamic_pointer_cast<SidebarPageRepresentative>(get_root())->get_page();
}
