// The transitions module: fade, slide and crumble for slideshows.
#include "PluginCommon.h"
#include "Transitions.h"

ORV_PLUGIN_EXPORT VespModule *orvantello_transitions_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvtrans::module_definition(), module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvtrans::module_definition());
}
