// The OCR module: its module object and the entry point the host calls.
#include <memory>
#include <vector>

#include "Debug.h"
#include "PluginCommon.h"
#include "TesseractOcr.h"

namespace orvocr {

namespace {
constexpr const char LOG_PREFIX[] = "orvantello-ocr";
}

class OcrModule : public orvplugin::PluginModule {
public:
    static OcrModule *create(const Glib::RefPtr<Gio::File> &module_file) {
        CHECK_OR_RETURN_VAL(module_file, nullptr);
        return new OcrModule({TesseractOcrDescriptor::create()});
    }

private:
    explicit OcrModule(std::vector<std::shared_ptr<VespPluggable>> pluggables)
        : PluginModule("Tesseract OCR", "org.mivo.orvantello.ocr", std::move(pluggables)) {}
};

} // namespace orvocr

// The module's other public constructor, as every module has one; the host uses
// only the entry point.
ORV_PLUGIN_EXPORT VespModule *ocr_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvocr::OcrModule::create(module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvocr::OcrModule::create);
}
