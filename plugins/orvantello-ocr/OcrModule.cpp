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

class OcrModule : public VespModule {
public:
    static OcrModule *create(const Glib::RefPtr<Gio::File> &module_file) {
        CHECK_OR_RETURN_VAL(module_file, nullptr);
        OcrModule *module = new OcrModule();
        module->pluggables_.push_back(TesseractOcrDescriptor::create());
        return module;
    }

    std::string get_module_name() const override { return "Tesseract OCR"; }
    std::string get_version() const override { return orvplugin::PLUGIN_VERSION; }
    std::string get_id() const override { return "org.mivo.orvantello.ocr"; }
    std::vector<std::shared_ptr<VespPluggable>> get_pluggables() const override { return pluggables_; }

private:
    OcrModule() = default;
    std::vector<std::shared_ptr<VespPluggable>> pluggables_;
};

} // namespace orvocr

// The module's other public constructor, as every module has one; the host uses
// only the entry point.
ORV_PLUGIN_EXPORT VespModule *ocr_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvocr::OcrModule::create(module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    params->module_version = vesp_negotiate_interfaces(params->host_min_version, params->host_max_version, 0);
    if (params->module_version == VESP_NO_VERSION)
        return nullptr;
    return orvocr::OcrModule::create(params->module_file);
}
