// The example analysis module: a media analyser that needs no outside program or
// model. It turns the words of a photo's file name into object labels and adds a
// caption, to show the shape every analyser has.
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "Debug.h"
#include "PluginCommon.h"
#include "plugins/AnalysisInterfaces.h"
#include "util/String.h"

namespace orvexample {

namespace {

constexpr const char LOG_PREFIX[] = "example-media-analysis";

} // namespace

// Holds no state of its own beyond what ModulePluggable stores, so one analyze call leaves nothing
// behind for the next.
class FilenameAnalyzerDescriptor : public VespMediaAnalysisDescriptor, public orvplugin::ModulePluggable {
public:
    FilenameAnalyzerDescriptor()
        : ModulePluggable("org.mivo.orvantello.example.media-analysis.filename", "Filename Insights (example)",
                          "Example analysis plugin: turns filename words into labels and a caption.",
                          std::string("https://codeberg.org/orvantello/orvantello")) {}

    VespMediaAnalysisCapabilities get_capabilities() override {
        return VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::CAPTIONS;
    }

    // Videos are turned down, and so is a null item, which also trips the check.
    bool supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) override {
        CHECK_OR_RETURN_VAL(item, false);
        return !item->get_is_video();
    }

    // Cancellation is looked at once, before any work. For "IMG_2024_beach.jpg" the words are
    // "IMG", "2024" and "beach", which give the labels "img" and "beach" followed by the caption.
    VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                     const std::shared_ptr<VespMediaAnalysisHostInterface> &host) override {
        CHECK_OR_RETURN_VAL(item, VespMediaAnalysisResults());
        CHECK_OR_RETURN_VAL(host, VespMediaAnalysisResults());
        if (host->is_cancelled())
            return {};
        host->report_progress("Reading filename", 0.25);

        const std::string basename = item->get_file()->get_basename();
        const size_t dot = basename.rfind('.');
        // Only the last extension is cut, so "a.b.jpg" becomes "a.b". A dot in first place starts
        // a hidden file's name rather than an extension, so ".beach" is kept whole.
        std::string stem = dot != std::string::npos && dot > 0 ? basename.substr(0, dot) : basename;
        for (char &c : stem)
            if (c == '_' || c == '-' || c == '.')
                c = ' ';

        VespMediaAnalysisResults results;
        size_t start = 0;
        // Two separators in a row give an empty piece, which the length test below drops. Repeated
        // words are not merged: each one adds its own label.
        while (start <= stem.size()) {
            size_t end = stem.find(' ', start);
            if (end == std::string::npos)
                end = stem.size();
            const std::string piece = orvplugin::strip(stem.substr(start, end - start));
            start = end + 1;
            // Pieces of one or two bytes say little, and whole numbers such as a counter or a year
            // are no object names. read_int32 gives a value for "2024" and none for "beach", so
            // only the latter goes on.
            if (piece.size() <= 2 || orvplugin::read_int32(piece))
                continue;
            // The factory's result is tested before it is stored, so the list never holds a null
            // entry.
            if (std::shared_ptr<VespMediaAnalysisResult> label =
                    VespMediaAnalysisResult::object_label(utf8_strdown(piece).c_str(), 0.5))
                results.push_back(label);
        }

        host->report_progress("Building caption", 0.75);
        // The caption uses the full file name, extension included, unlike the labels.
        // g_strdup_printf allocates the text, hence the g_free below.
        gchar *caption = g_strdup_printf("Example analysis of %s", basename.c_str());
        if (std::shared_ptr<VespMediaAnalysisResult> result = VespMediaAnalysisResult::caption(caption, 0.25))
            results.push_back(result);
        g_free(caption);
        host->report_progress("Done", 1.0);
        return results;
    }
};

// The lambda ignores the module file because this analyser needs nothing that lies beside the
// module; make_module still insists on having one.
const orvplugin::ModuleDefinition MODULE{
    "Example Media Analysis", "org.mivo.orvantello.example.media-analysis",
    [](const Glib::RefPtr<Gio::File> &) -> std::vector<std::shared_ptr<VespPluggable>> {
        return {std::make_shared<FilenameAnalyzerDescriptor>()};
    }};

} // namespace orvexample

// Makes the module directly, without the version negotiation that vesp_entry_point goes through.
ORV_PLUGIN_EXPORT VespModule *example_module_new(const Glib::RefPtr<Gio::File> &module_file) {
    return orvplugin::make_module(orvexample::MODULE, module_file);
}

ORV_PLUGIN_EXPORT VespModule *vesp_entry_point(VespEntryPointParams *params) {
    return orvplugin::enter(params, orvexample::MODULE);
}
