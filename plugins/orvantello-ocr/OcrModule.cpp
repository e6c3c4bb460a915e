// The OCR module: its module object and the entry point the host calls.
#include <memory>
#include <vector>

#include "PluginCommon.h"
#include "TesseractOcr.h"

namespace orvocr {

namespace {

const orvplugin::ModuleDefinition MODULE{
    "Tesseract OCR", "org.mivo.orvantello.ocr",
    [](const Glib::RefPtr<Gio::File> &) -> std::vector<std::shared_ptr<VespPluggable>> {
        return {TesseractOcrDescriptor::create()};
    }};

} // namespace

} // namespace orvocr

// The module's other public constructor, as every module has one; the host uses
// only the entry point.
ORV_PLUGIN_EXPORT VespModule *ocr_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvocr::MODULE, module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvocr::MODULE);
}
