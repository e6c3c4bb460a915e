/*
 * Pins down how Indexable's static helpers join and lower-case optional texts, and that an
 * implementer can answer with them through the virtual getter. A table drives the joining helper,
 * while separate tests give the single-text helper absent, empty, badly encoded and plain ASCII
 * input. An absent result means that nothing is left to index.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Indexable.h"

namespace {

using Texts = std::vector<std::optional<std::string>>;

struct KeywordCase {
    const char *label;
    Texts entries;
    std::optional<std::string> expected;
};

class PrepareStrings : public testing::TestWithParam<KeywordCase> {};

TEST_P(PrepareStrings, JoinsLowerCasedEntries) {
    EXPECT_EQ(Indexable::prepare_indexable_strings(GetParam().entries), GetParam().expected);
}

// An absent entry adds neither text nor a blank, but an empty one after earlier text still brings
// its blank, so "Beach", "Sunset", "" ends in one. With no text at all the result is absent, not
// blank.
INSTANTIATE_TEST_SUITE_P(
    Keywords, PrepareStrings,
    testing::Values(KeywordCase{"MissingMiddle", {"Beach", std::nullopt, "Sunset"}, "beach sunset"},
                    KeywordCase{"EmptyLastLeavesTrailingBlank", {"Beach", "Sunset", ""}, "beach sunset "},
                    KeywordCase{"OnlyEmpty", {"", std::nullopt, ""}, std::nullopt},
                    KeywordCase{"NoEntries", {}, std::nullopt}, KeywordCase{"UnicodeUpperCase", {"ÄRGER"}, "ärger"},
                    KeywordCase{"InnerBlanksKept", {"Two Words", "x"}, "two words x"}),
    [](const testing::TestParamInfo<KeywordCase> &info) { return std::string(info.param.label); });

TEST(Indexable, PrepareStringLowerCasesAndKeepsEverythingElse) {
    EXPECT_EQ(Indexable::prepare_indexable_string(std::nullopt), std::nullopt);
    EXPECT_EQ(Indexable::prepare_indexable_string(std::string()), std::nullopt);
    EXPECT_EQ(Indexable::prepare_indexable_string(std::string("  SUMMER Trip, ÉTÉ!  ")),
              std::string("  summer trip, été!  "));
}

TEST(Indexable, TextThatIsNotUtf8IsRepairedBeforeLowerCasing) {
    // A truncated two-byte sequence at the very end of a tag name from a file.
    auto prepared = Indexable::prepare_indexable_string(std::string("ABC\xC3"));
    ASSERT_TRUE(prepared.has_value());
    // What replaces the stray byte is left open; the result merely has to be valid UTF-8.
    EXPECT_EQ(prepared->substr(0, 3), "abc");
    EXPECT_TRUE(g_utf8_validate(prepared->c_str(), -1, nullptr));
}

// Plain ASCII texts (file names above all) are lowered as GLib's Unicode rules of
// the current locale lower them.
TEST(Indexable, AsciiTextsLowerAsUnicodeRulesDo) {
    for (const char *text : {"IMG_0001.JPG", "Harbour At Dawn", "x-Y_z 09 ~!", "I", "already lower"}) {
        // Computed at run time because g_utf8_strdown follows the locale: a Turkish one lowers "I"
        // to a dotless i. The string it returns must be freed here.
        gchar *expected = g_utf8_strdown(text, -1);
        EXPECT_EQ(Indexable::prepare_indexable_string(std::string(text)), std::string(expected)) << text;
        g_free(expected);
    }
}

class Keyworded : public Indexable {
public:
    std::optional<std::string> get_indexable_keywords() const override {
        return prepare_indexable_strings({"Paris", "Louvre"});
    }
};

TEST(Indexable, ImplementersAnswerThroughTheInterface) {
    Keyworded k;
    const Indexable &indexable = k;
    EXPECT_EQ(indexable.get_indexable_keywords(), std::string("paris louvre"));
}

} // namespace
