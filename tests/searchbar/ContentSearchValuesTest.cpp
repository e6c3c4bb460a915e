// The query key of a typed text and the sensitivity's text forms and numbers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contentsearch/ContentSearchValues.h"

using content_search::normalize_query;

// Each row is one call. The result is lower case, stripped at both ends, with every inner run of
// white space turned into one blank. A text that keeps fewer than two characters gives nullopt, so
// a caller can tell "nothing to search" from a key.
TEST(ContentSearchValues, NormalizeQuery) {
    // Lengths around the limit of 512 characters: 600 letters are cut to 512, and 512 letters
    // followed by " more" lose the whole tail.
    const std::string letters600(600, 'x');
    const std::string letters512(512, 'y');
    const std::string letters511(511, 'z');
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> key;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n\r\v\f ", std::nullopt},
        {"a", std::nullopt},
        {"  a  ", std::nullopt},
        {"ab", "ab"},
        {"a b", "a b"},
        {"  Red\t\tCAR \n", "red car"},
        {"\xC3\x84PFEL", "\xC3\xA4pfel"},
        // A no-break space is no white space.
        {"red\xC2\xA0"
         "car",
         "red\xC2\xA0"
         "car"},
        {letters600, std::string(512, 'x')},
        {letters512 + " more", letters512},
        // The 512th character is a blank: the cut leaves 511.
        {letters511 + " more", letters511},
        // A single letter beyond two bytes still counts as one character.
        {"\xC3\x84", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalize_query(c.raw), c.key) << (c.raw ? "\"" + *c.raw + "\"" : "null");
}

TEST(ContentSearchValues, SensitivityTextsAndThresholds) {
    struct Case {
        // An absent text, an empty one and an unknown word all fall back to BALANCED; case and
        // outer white space don't matter.
        std::optional<std::string> text;
        ContentSearchSensitivity value;
    } cases[] = {
        {" STRICT \t", ContentSearchSensitivity::STRICT}, {"Broad", ContentSearchSensitivity::BROAD},
        {"", ContentSearchSensitivity::BALANCED},         {"balanced", ContentSearchSensitivity::BALANCED},
        {"loose", ContentSearchSensitivity::BALANCED},    {std::nullopt, ContentSearchSensitivity::BALANCED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(content_search::sensitivity_from_string(c.text), c.value) << c.text.value_or("null");

    EXPECT_EQ(content_search::sensitivity_to_string(ContentSearchSensitivity::STRICT), "strict");
    EXPECT_EQ(content_search::sensitivity_to_string(ContentSearchSensitivity::BROAD), "broad");
    // A number without a text of its own gives the fallback text.
    EXPECT_EQ(content_search::sensitivity_to_string(static_cast<ContentSearchSensitivity>(7)), "balanced");

    float threshold = 0;
    float margin = 0;
    content_search::get_thresholds(static_cast<ContentSearchSensitivity>(5), &threshold, &margin);
    EXPECT_FLOAT_EQ(threshold, 0.255f);
    EXPECT_FLOAT_EQ(margin, 0.03f);
    // The margin pointer may be null when just the threshold is wanted. The variable still holds
    // 0.255 from the call before, so 0.21 proves it was written.
    content_search::get_thresholds(ContentSearchSensitivity::BROAD, &threshold, nullptr);
    EXPECT_FLOAT_EQ(threshold, 0.21f);

    auto response = ContentSearchSearchResponse::create();
    // Nothing is assigned after create(), so these are the defaults.
    EXPECT_EQ(response->cut_photo_id, -1);
    EXPECT_EQ(response->sensitivity, ContentSearchSensitivity::BALANCED);
}
