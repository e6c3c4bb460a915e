// The face-analysis module: its module object and the entry point the host calls.
#include <memory>
#include <vector>

#include "FaceAnalysis.h"
#include "PluginCommon.h"

namespace orvface {

namespace {

const orvplugin::ModuleDefinition MODULE{
    "Face Analysis", "org.mivo.orvantello.face-analysis",
    [](const Glib::RefPtr<Gio::File> &module_file) -> std::vector<std::shared_ptr<VespPluggable>> {
        return {FaceAnalysisDescriptor::create(module_file)};
    }};

} // namespace

} // namespace orvface

// The module's other public constructor, as every module has one; the host uses
// only the entry point.
ORV_PLUGIN_EXPORT VespModule *face_analysis_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvface::MODULE, module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvface::MODULE);
}
