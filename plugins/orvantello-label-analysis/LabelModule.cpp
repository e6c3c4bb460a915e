// The label-analysis module: its module object and the entry point the host calls.
#include <memory>
#include <vector>

#include "LabelAnalysis.h"
#include "PluginCommon.h"

namespace orvlabel {

namespace {

const orvplugin::ModuleDefinition MODULE{
    "Label Analysis", "org.mivo.orvantello.label-analysis",
    [](const Glib::RefPtr<Gio::File> &module_file) -> std::vector<std::shared_ptr<VespPluggable>> {
        return {LabelAnalysisDescriptor::create(module_file)};
    }};

} // namespace

} // namespace orvlabel

// The module's other public constructor, as every module has one; the host uses
// only the entry point.
ORV_PLUGIN_EXPORT VespModule *label_analysis_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvlabel::MODULE, module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvlabel::MODULE);
}
