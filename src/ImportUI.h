// The report shown when an import ends: one section per kind of outcome with its
// count, worded for photos, videos, both or plain files, and the first names of
// each section; optionally a closing question whose answer is returned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BatchImport.h"

class ImportUIQuestionParams {
public:
    // Every text is required (a critical message and nullptr otherwise).
    static std::shared_ptr<ImportUIQuestionParams> create(const char *question, const char *yes_button,
                                                          const char *no_button);
    std::string question;
    std::string yes_button;
    std::string no_button;

private:
    ImportUIQuestionParams() = default;
};

namespace ImportUI {

// One line per result for the first four (the destination or the source
// identifier), then "(and %d more)\n"; none for an empty list.
std::optional<std::string> generate_import_failure_list(const BatchImportResultList &failed, bool show_dest_id);
bool import_has_photos(const BatchImportResultList &collection);
bool import_has_videos(const BatchImportResultList &collection);
// both when the collection has photos and videos, photos or videos when it has
// only those, neither (which may be absent) when it has none.
std::optional<std::string> get_media_specific_string(const BatchImportResultList &collection, const std::string &photos,
                                                     const std::string &videos, const std::string &both,
                                                     const std::optional<std::string> &neither);
// The report's text without the question.
std::string build_report_text(const ImportManifest &manifest, bool show_dest_id);
// Shows the report modally; true only when the question was answered yes.
bool report_manifest(const std::shared_ptr<ImportManifest> &manifest, bool show_dest_id,
                     const std::shared_ptr<ImportUIQuestionParams> &question = nullptr);

} // namespace ImportUI
