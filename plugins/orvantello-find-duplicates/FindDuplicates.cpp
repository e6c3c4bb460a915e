/*
 * Describes the duplicates view to the host: the module definition creates the descriptor, which
 * negotiates the interface version and builds a new DuplicatesView whenever a widget is asked for.
 */
#include "FindDuplicates.h"

#include "Debug.h"
#include "DuplicatesView.h"

namespace orvdup {

namespace {

// Shared by the module, the pluggable and the view, so the three names cannot drift apart.
constexpr const char VIEW_NAME[] = "Find Duplicates";

} // namespace

FindDuplicatesDescriptor::FindDuplicatesDescriptor()
    : ModulePluggable("org.mivo.orvantello.find-duplicates.view", VIEW_NAME,
                      "Find photos with matching file or preview hashes and move extra copies to Trash.") {}

int FindDuplicatesDescriptor::get_pluggable_interface(int lowest, int highest) const {
    return vesp_negotiate_interfaces(lowest, highest, VIEWS_INTERFACE_VERSION);
}

std::string FindDuplicatesDescriptor::get_view_name() {
    return VIEW_NAME;
}

std::optional<std::string> FindDuplicatesDescriptor::get_view_icon_name() {
    return std::string("edit-find");
}

Gtk::Widget *FindDuplicatesDescriptor::create_view_widget(const std::shared_ptr<VespViewsHostInterface> &host) {
    CHECK_OR_RETURN_VAL(host != NULL, nullptr);
    return DuplicatesView::create(host);
}

// The callback ignores the module file, as this view loads nothing from beside the module.
orvplugin::ModuleDefinition module_definition() {
    return {VIEW_NAME, "org.mivo.orvantello.find-duplicates",
            [](const Glib::RefPtr<Gio::File> &) -> std::vector<std::shared_ptr<VespPluggable>> {
                return {std::make_shared<FindDuplicatesDescriptor>()};
            }};
}

} // namespace orvdup
