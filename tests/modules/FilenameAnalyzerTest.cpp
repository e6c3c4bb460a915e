// The example module's file-name analyser, loaded as built: its labels, caption,
// progress and cancellation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/ModuleTestSupport.h"

namespace {

// Loads the module into the caller's unique_ptr and returns its first pluggable. The caller
// declares the module before the descriptor, so the descriptor is destroyed first. A failed load
// or a pluggable of another type gives null, which the caller must check; an empty pluggable list
// makes at(0) throw.
std::shared_ptr<VespMediaAnalysisDescriptor> filename_analyser(std::unique_ptr<VespModule> &module) {
    int version = -2;
    module = moduletest::call_entry(moduletest::open_module("example-media-analysis"), 0, 0, version);
    EXPECT_TRUE(module);
    if (!module)
        return nullptr;
    return std::dynamic_pointer_cast<VespMediaAnalysisDescriptor>(module->get_pluggables().at(0));
}

} // namespace

TEST(FilenameAnalyzer, LabelsAndCaptionFromTheFileName) {
    std::unique_ptr<VespModule> module;
    auto analyser = filename_analyser(module);
    ASSERT_TRUE(analyser);
    struct Row {
        std::string name;
        std::vector<std::string> labels;
    };
    // Short words drop out ("at", "no", "ab"), yet "öl" stays: two characters but three bytes in
    // UTF-8. 815, 2019, 007 and 0x1F give no label while 089 and 12345678901 do, so a plain digit
    // test would not pass these rows. Repeated words stay repeated.
    const std::vector<Row> rows = {
        {"IMG_815.JPG", {"img"}},
        {"beach-sunset_2019_at.png", {"beach", "sunset"}},
        {".hidden", {"hidden"}},
        {"a.b.c", {}},
        {"089_007_0x1F_12345678901.jpg", {"089", "12345678901"}},
        {"Tree_TREE.jpg", {"tree", "tree"}},
        {"Öl-ab__ÉTÉ.jpeg", {"öl", "été"}},
        {"no extension", {"extension"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto host = std::make_shared<moduletest::TestHost>();
        auto item = moduletest::photo_item("/photos/" + row.name);
        EXPECT_TRUE(analyser->supports(item));
        const VespMediaAnalysisResults results = analyser->analyze(item, host);
        // The extra result is the caption, which comes last. This must stop the test on a
        // mismatch, as the loop below indexes results by label.
        ASSERT_EQ(results.size(), row.labels.size() + 1);
        for (size_t i = 0; i < row.labels.size(); ++i) {
            EXPECT_EQ(results[i]->get_kind(), VespMediaAnalysisResultKind::OBJECT_LABEL);
            EXPECT_EQ(results[i]->get_value().value_or(""), row.labels[i]);
            EXPECT_DOUBLE_EQ(results[i]->get_confidence(), 0.5);
            EXPECT_FALSE(results[i]->get_language().has_value());
            EXPECT_FALSE(results[i]->has_box());
        }
        EXPECT_EQ(results.back()->get_kind(), VespMediaAnalysisResultKind::CAPTION);
        // The caption keeps the name whole, with its extension and letter case, unlike the labels.
        EXPECT_EQ(results.back()->get_value().value_or(""), "Example analysis of " + row.name);
        EXPECT_DOUBLE_EQ(results.back()->get_confidence(), 0.25);
        EXPECT_EQ(host->progress,
                  (std::vector<std::string>{"Reading filename 0.25", "Building caption 0.75", "Done 1.00"}));
    }

    // Cancelled before the call: nothing, and no progress.
    auto cancelled = std::make_shared<moduletest::TestHost>();
    // The host answers its first question with "cancelled", so analyze must ask before it reports
    // any progress.
    cancelled->cancel_at = 1;
    EXPECT_TRUE(analyser->analyze(moduletest::photo_item("/photos/beach.jpg"), cancelled).empty());
    EXPECT_TRUE(cancelled->progress.empty());
    // Videos are not supported.
    EXPECT_FALSE(analyser->supports(VespMediaAnalysisMediaItem::create(Gio::File::create_for_path("/v/clip.avi"), 2,
                                                                       true, 0, 0, std::nullopt, 1, false)));
}
