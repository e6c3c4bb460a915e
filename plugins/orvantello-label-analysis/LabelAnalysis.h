// The label analyser: image vectors for the label indexer and text vectors for
// the content search, both from the label helper through the client.
#pragma once

#include <giomm/file.h>

#include <memory>
#include <string>

#include "LabelClient.h"
#include "PluginCommon.h"
#include "plugins/AnalysisInterfaces.h"

namespace orvlabel {

inline constexpr const char PLUGGABLE_ID[] = "org.mivo.orvantello.label-analysis.clip";

class LabelAnalysisDescriptor : public VespMediaAnalysisDescriptor,
                                public VespMediaAnalysisTextQuery,
                                public VespMediaAnalysisHelperProgram,
                                public orvplugin::ModulePluggable {
public:
    static std::shared_ptr<LabelAnalysisDescriptor> create(const Glib::RefPtr<Gio::File> &module_file);

    // Disabling stops the helper; enabling starts nothing.
    void activation(bool enabled) override;

    VespMediaAnalysisCapabilities get_capabilities() override;
    bool supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) override;
    // One EMBEDDING result, or none when the helper gave no vector this time.
    VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                     const std::shared_ptr<VespMediaAnalysisHostInterface> &host) override;

    std::shared_ptr<VespMediaAnalysisTextEmbedding>
    embed_text(const std::string &query, const Glib::RefPtr<Gio::Cancellable> &cancellable) override;

    // "orvantello-labeld" while the helper cannot be found.
    std::optional<std::string> get_missing_helper() override;

    const std::shared_ptr<LabelClient> &get_client() const { return client_; }

private:
    explicit LabelAnalysisDescriptor(const Glib::RefPtr<Gio::File> &module_file);

    Glib::RefPtr<Gio::File> module_file_;
    std::shared_ptr<LabelClient> client_;
};

} // namespace orvlabel
