// The find-duplicates module's one pluggable: the "Find Duplicates" library view.
#pragma once

#include "PluginCommon.h"
#include "plugins/ViewInterfaces.h"

namespace orvdup {

class FindDuplicatesDescriptor : public VespViewsDescriptor, public orvplugin::ModulePluggable {
public:
    // The version of the views interface this view speaks.
    static constexpr int VIEWS_INTERFACE_VERSION = 3;

    FindDuplicatesDescriptor();

    int get_pluggable_interface(int lowest, int highest) const override;
    std::string get_view_name() override;
    std::optional<std::string> get_view_icon_name() override;
    // Needs no analyser, so the view is always offered.
    VespMediaAnalysisCapabilities get_required_capabilities() override { return VespMediaAnalysisCapabilities::NONE; }
    VespViewsSearchCapabilities get_search_capabilities() override { return VespViewsSearchCapabilities::NONE; }
    // A DuplicatesView on the host, or null (with a critical) without one.
    Gtk::Widget *create_view_widget(const std::shared_ptr<VespViewsHostInterface> &host) override;
};

orvplugin::ModuleDefinition module_definition();

} // namespace orvdup
