// The records of the media-analysis interface: defaults of the factories, boxes,
// copies of the vectors, and the null checks.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/AnalysisInterfaces.h"
#include "support/TestSupport.h"

using Kind = VespMediaAnalysisResultKind;

// Every factory returns a shared record with the fields it was not given left at a default: -1 for
// the four box numbers, an empty optional for text fields and 0.0 for the confidence.
TEST(AnalysisInterfaces, FactoriesFillTheirKindAndDefaults) {
    auto text = VespMediaAnalysisResult::text("hello", std::string("en"), 0.9);
    EXPECT_EQ(text->get_kind(), Kind::TEXT);
    // With value_or("") an unset value fails as a mismatch against "hello", where value() would
    // throw and end the test.
    EXPECT_EQ(text->get_value().value_or(""), "hello");
    EXPECT_EQ(text->get_language().value_or(""), "en");
    EXPECT_EQ(text->get_box_x(), -1);
    EXPECT_EQ(text->get_box_y(), -1);
    EXPECT_EQ(text->get_box_width(), -1);
    EXPECT_EQ(text->get_box_height(), -1);
    EXPECT_FALSE(text->has_box());
    EXPECT_FALSE(text->get_provider_id().has_value());

    // Leaving out the model id is allowed and still gives a record, unlike the null model id that
    // the text embedding refuses further down.
    auto vector = VespMediaAnalysisResult::vector({1, 2}, std::nullopt);
    EXPECT_EQ(vector->get_kind(), Kind::EMBEDDING);
    EXPECT_FALSE(vector->get_model_id().has_value());
    EXPECT_EQ(vector->get_confidence(), 0.0);
    EXPECT_FALSE(vector->get_value().has_value());

    // The comparison is exact, so the confidence has to stay a double all the way: 0.7 kept as a
    // float would read back as a slightly different number.
    EXPECT_EQ(VespMediaAnalysisResult::quality(0.7)->get_confidence(), 0.7);
    EXPECT_EQ(VespMediaAnalysisResult::quality(0.7)->get_kind(), Kind::QUALITY);
    EXPECT_EQ(VespMediaAnalysisResult::object_label("cat", 0.5)->get_kind(), Kind::OBJECT_LABEL);
    EXPECT_EQ(VespMediaAnalysisResult::scene_label("beach", 0.5)->get_kind(), Kind::SCENE_LABEL);
    EXPECT_EQ(VespMediaAnalysisResult::caption("A cat.", 0.5)->get_kind(), Kind::CAPTION);
    // Landmarks and embedding have the same type, so only their different values, {1, 2} and {3,
    // 4}, would show the two being swapped.
    auto face = VespMediaAnalysisResult::face({1, 2}, {3, 4}, std::string("m"), 0.1, 0.2, 0.3, 0.4, 0.8);
    EXPECT_EQ(face->get_kind(), Kind::FACE);
    EXPECT_EQ(face->get_landmarks(), (std::vector<double>{1, 2}));
    EXPECT_EQ(face->get_embedding(), (std::vector<double>{3, 4}));
    EXPECT_TRUE(face->has_box());
    // Wrapping the expected nick in std::string compares the characters, not the addresses of two
    // literals.
    EXPECT_EQ(VespMediaAnalysisResultKindNames::nick(Kind::OBJECT_LABEL), std::string("object-label"));
    EXPECT_EQ(VespMediaAnalysisCapabilitiesNames::nick(VespMediaAnalysisCapabilities::SCENE_LABELS),
              std::string("scene-labels"));
}

TEST(AnalysisInterfaces, BoxNeedsAnOriginInsideAndAPositiveSize) {
    struct Row {
        double x, y, w, h;
        bool box;
    };
    // An origin of exactly 0 counts as inside, while a width or height of 0 makes no box. Each
    // failing row breaks one condition only, so a dropped check shows up in its own row.
    for (const Row &row : std::vector<Row>{{0, 0, 0.5, 0.5, true},
                                           {0.2, 0.2, 0, 0.5, false},
                                           {0.2, 0.2, 0.5, 0, false},
                                           {-0.1, 0, 0.5, 0.5, false},
                                           {0, -1, 0.5, 0.5, false}}) {
        EXPECT_EQ(VespMediaAnalysisResult::text_block("t", std::nullopt, 1, row.x, row.y, row.w, row.h)->has_box(),
                  row.box)
            << row.x << " " << row.y << " " << row.w << " " << row.h;
    }
}

TEST(AnalysisInterfaces, ConstructorsCopyTheirVectors) {
    std::vector<double> values = {1, 2, 3};
    auto result = VespMediaAnalysisResult::vector(values, std::string("m"));
    auto embedding = VespMediaAnalysisTextEmbedding::create(values, "m");
    // Changing the caller's vector after both records exist would show 9 as their first element if
    // either still referred to it.
    values[0] = 9;
    EXPECT_EQ(result->get_embedding(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(embedding->get_embedding(), (std::vector<double>{1, 2, 3}));
}

TEST(AnalysisInterfaces, NullArgumentsGiveNullWithACritical) {
    // The capture has to exist before the calls below, because their criticals are looked up in it
    // at the end.
    orvtest::LogCapture log;
    EXPECT_EQ(VespMediaAnalysisResult::text(nullptr, std::nullopt, 1), nullptr);
    EXPECT_EQ(VespMediaAnalysisResult::object_label(nullptr, 1), nullptr);
    EXPECT_EQ(VespMediaAnalysisResult::caption(nullptr, 1), nullptr);
    EXPECT_EQ(VespMediaAnalysisTextEmbedding::create({1}, nullptr), nullptr);
    // The empty braces give a null file, the only argument refused here.
    EXPECT_EQ(VespMediaAnalysisMediaItem::create({}, 1, false, 1, 1, std::nullopt, 1, false), nullptr);
    for (const char *check :
         {"text != NULL", "label != NULL", "caption != NULL", "model_id != NULL", "G_IS_FILE (file)"})
        EXPECT_TRUE(log.contains(check, G_LOG_LEVEL_CRITICAL)) << check << "\n" << log.dump();
}

TEST(AnalysisInterfaces, DescriptorThatLeavesSupportsAloneSupportsNothing) {
    // Overrides nothing, so the calls below reach the base class's own answers.
    class Bare : public VespMediaAnalysisDescriptor {};
    Bare bare;
    // The path need not exist: creating a Gio::File for it does no I/O.
    auto item = VespMediaAnalysisMediaItem::create(Gio::File::create_for_path("/tmp/x.jpg"), 1, false, 1, 1,
                                                   std::nullopt, 1, false);
    EXPECT_FALSE(bare.supports(item));
    EXPECT_EQ(bare.get_capabilities(), VespMediaAnalysisCapabilities::NONE);
    EXPECT_TRUE(bare.analyze(item, nullptr).empty());
}
