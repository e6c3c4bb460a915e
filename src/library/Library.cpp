#include "library/Library.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "Config.h"
#include "MediaDataRepresentation.h"
#include "analysis/FaceClusterer.h"
#include "core/ViewCollection.h"
#include "library/FixedBranches.h"
#include "plugins/Plugins.h"
#include "plugins/ViewInterfaces.h"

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

LibraryMainPage *LibraryMainPage::create(const ProgressMonitor &monitor) {
    LibraryMainPage *page = Page::create<LibraryMainPage>();
    page->mirror_collections(monitor);
    return page;
}

LibraryMainPage::LibraryMainPage() : CollectionPage(_("Library")) {}

void LibraryMainPage::mirror_collections(const ProgressMonitor &monitor) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (!registry)
        return;
    for (const auto &collection : registry->get_all())
        get_view()->monitor_source_collection(collection, std::make_shared<CollectionViewManager>(*this), nullptr,
                                              nullptr, monitor);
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
