// The find-duplicates module: one library view over the host's duplicate groups.
#include "FindDuplicates.h"
#include "PluginCommon.h"

ORV_PLUGIN_EXPORT VespModule *find_duplicates_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvdup::module_definition(), module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvdup::module_definition());
}
