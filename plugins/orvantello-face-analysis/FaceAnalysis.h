// The face analyser: orvantello-faced run once per photo with the models folder
// and the image path, its one JSON object read when it ends, and each usable
// face turned into a face result.
#pragma once

#include <giomm/file.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginCommon.h"
#include "plugins/AnalysisInterfaces.h"
#include "util/Error.h"

namespace orvface {

ORV_ERROR_DOMAIN(FaceAnalysisError, "orvantello-face-analysis-error-quark", FAILED);

inline constexpr const char PLUGGABLE_ID[] = "org.mivo.orvantello.face-analysis.detector";
// Photos smaller than this on either side are not analysed.
inline constexpr int MIN_SIDE = 40;
// The helper's status for "face analysis is not available here".
inline constexpr int UNAVAILABLE_STATUS = 3;
// The most the helper may write to either of its outputs: several times the
// output for a hundred faces with vectors of 512 numbers and their landmarks.
inline constexpr size_t MAX_OUTPUT_BYTES = 16 * 1024 * 1024;

// The faces of the helper's output in their order, or none when the output is
// not a JSON object (a parse error logs its warning naming the path).
std::optional<VespMediaAnalysisResults> parse_results(const std::string &json, const std::string &path);
// The helper's standard error stripped, or "no diagnostics".
std::string safe_stderr(const std::optional<std::string> &text);

class FaceAnalysisDescriptor : public VespMediaAnalysisDescriptor,
                               public VespMediaAnalysisHelperProgram,
                               public orvplugin::ModulePluggable {
public:
    static std::shared_ptr<FaceAnalysisDescriptor> create(const Glib::RefPtr<Gio::File> &module_file);

    VespMediaAnalysisCapabilities get_capabilities() override;
    bool supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) override;
    // The photo's faces, none for a cancelled run or a clean run without faces;
    // a run that could not look (no helper, a failed start, a time-out, a
    // failing status, output that is no JSON object) raises FaceAnalysisError,
    // so that the photo keeps what was stored for it.
    VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                     const std::shared_ptr<VespMediaAnalysisHostInterface> &host) override;

    // "orvantello-faced" while the helper cannot be found.
    std::optional<std::string> get_missing_helper() override;

    std::optional<std::string> find_helper() const;
    std::string find_models_dir() const;

private:
    explicit FaceAnalysisDescriptor(Glib::RefPtr<Gio::File> module_file);

    Glib::RefPtr<Gio::File> module_file_;
};

} // namespace orvface
