/*
 * Fixes how KeyValueMap turns typed values into text and back, and how a collection of maps
 * becomes key file text. The map keeps one text per key; each getter converts that text when asked
 * and uses its default when the key is absent. The tests therefore often store raw text with
 * set_string() and read it through a typed getter, or store a typed value and look at its text.
 * The last two write collections out and read them back.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "util/KeyValueMap.h"

#include <glibmm/keyfile.h>

#include <climits>
#include <cstdio>
#include <set>

namespace {

std::shared_ptr<KeyValueMap> map_with(const std::string &key, const std::string &text) {
    auto map = KeyValueMap::create("adjustments");
    map->set_string(key, text);
    return map;
}

} // namespace

TEST(KeyValueMap, NullGroupIsRefused) {
    orvtest::LogCapture capture;
    // The cast makes the null a C string, which a std::string parameter could not take. The
    // refusal is a logged critical message and a null result, so the capture has to be in place
    // before the call.
    EXPECT_EQ(KeyValueMap::create(static_cast<const char *>(nullptr)), nullptr);
    EXPECT_TRUE(capture.contains("group != NULL", G_LOG_LEVEL_CRITICAL)) << capture.dump();
}

TEST(KeyValueMap, AbsentKeysGiveDefaultsPresentTextsAreConverted) {
    auto map = KeyValueMap::create("crop");
    EXPECT_EQ(map->get_group(), "crop");
    EXPECT_EQ(map->get_int("left", 7), 7);
    EXPECT_EQ(map->get_double("left", 2.5), 2.5);
    EXPECT_EQ(map->get_float("left", 1.5f), 1.5f);
    EXPECT_TRUE(map->get_bool("left", true));
    // Without a default the result is an optional, which tells an absent key from an empty text.
    EXPECT_EQ(map->get_string("left"), std::nullopt);
    EXPECT_EQ(map->get_string("left", "fallback"), "fallback");

    // A present but unparsable number reads as zero, not as the default.
    map->set_string("left", "abc");
    EXPECT_EQ(map->get_int("left", 7), 0);
    EXPECT_EQ(map->get_double("left", 2.5), 0.0);
    EXPECT_EQ(map->get_float("left", 1.5f), 0.0f);
    map->set_string("left", "12abc");
    EXPECT_EQ(map->get_int("left", 7), 12);
    EXPECT_EQ(map->get_double("left", 2.5), 12.0);
    map->set_string("left", "  -42");
    EXPECT_EQ(map->get_int("left", 7), -42);
    map->set_string("left", "99999999999");
    EXPECT_EQ(map->get_int("left", 7), INT_MAX);
}

// Numbers read as strtoll reads the leading integer, then saturated to the int
// range, whatever the way the text is read.
TEST(KeyValueMap, IntegersReadTheLeadingNumberSaturated) {
    struct Case {
        const char *text;
        int expected;
    };
    auto map = KeyValueMap::create("crop");
    // The long numbers probe the size limits: 18 and 19 digits still fit 64 bits, 20 nines do not,
    // and leading zeros must not count towards the length. A second sign, as in "-+5", means there
    // is no number, so the result is 0.
    for (const Case &c : {Case{"0", 0},
                          Case{"-0", 0},
                          Case{"007", 7},
                          Case{"-0012x", -12},
                          Case{"123 ", 123},
                          Case{"5-", 5},
                          Case{"", 0},
                          Case{"-", 0},
                          Case{"--5", 0},
                          Case{"-+5", 0},
                          Case{"+5", 5},
                          Case{" 7", 7},
                          Case{"\t-3", -3},
                          Case{"2147483647", INT_MAX},
                          Case{"2147483648", INT_MAX},
                          Case{"-2147483648", INT_MIN},
                          Case{"-2147483649", INT_MIN},
                          Case{"123456789012345678", INT_MAX},
                          Case{"-123456789012345678", INT_MIN},
                          Case{"1234567890123456789", INT_MAX},
                          Case{"99999999999999999999", INT_MAX},
                          Case{"-99999999999999999999", INT_MIN},
                          Case{"000000000000000000000000042", 42},
                          Case{"-00000000000000000000000042", -42}}) {
        map->set_string("left", c.text);
        EXPECT_EQ(map->get_int("left", 7), c.expected) << '"' << c.text << '"';
    }
}

TEST(KeyValueMap, TruthValuesReadTrueOnlyForExactText) {
    auto map = KeyValueMap::create("g");
    map->set_bool("b", false);
    EXPECT_EQ(map->get_string("b"), "false");
    EXPECT_FALSE(map->get_bool("b", true));
    map->set_bool("b", true);
    EXPECT_EQ(map->get_string("b"), "true");
    EXPECT_TRUE(map->get_bool("b", false));
    // The default is true, so a false answer proves that the text was read and refused, and that
    // the default was not used.
    for (const char *text : {"TRUE", "1", "True", "true "}) {
        map->set_string("b", text);
        EXPECT_FALSE(map->get_bool("b", true)) << text;
    }
}

TEST(KeyValueMap, PointTexts) {
    auto map = KeyValueMap::create("redeye");
    GdkPoint def{100, 200};
    map->set_point("p", GdkPoint{-3, 7});
    EXPECT_EQ(map->get_string("p"), "(-3, 7)");
    // Reading needs the opening parenthesis and both numbers, but not the closing one, and takes
    // any blanks after the comma. A failed text gives the whole default: "(-3, x)" yields 100, 200
    // and does not keep the -3.
    struct Case {
        const char *text;
        int x, y;
    } cases[] = {
        {"(-3, 7)", -3, 7},    {"(-3,7)", -3, 7},   {"(-3, 7", -3, 7}, {"(-3,    7)", -3, 7},
        {"(-3, x)", 100, 200}, {"-3, 7", 100, 200}, {"", 100, 200},
    };
    for (const auto &c : cases) {
        map->set_string("p", c.text);
        GdkPoint p = map->get_point("p", def);
        EXPECT_EQ(p.x, c.x) << c.text;
        EXPECT_EQ(p.y, c.y) << c.text;
    }
    GdkPoint absent = map->get_point("q", def);
    EXPECT_EQ(absent.x, 100);
    EXPECT_EQ(absent.y, 200);
}

// The stored text must not depend on the user's locale: a comma-decimal locale
// would otherwise write "0,1" into the catalogue.
TEST(KeyValueMap, NumberFormsIgnoreCommaDecimalLocale) {
    orvtest::ScopedLocale locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is not generated";
    char probe[16];
    // Plain snprintf must show the comma first; otherwise the checks below would pass without
    // testing anything.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale does not use a decimal comma";

    auto map = KeyValueMap::create("adjustments");
    // Floats are written with six significant digits, so 1234567 becomes 1.23457e+06 and loses its
    // last digit.
    map->set_float("f", 0.1f);
    EXPECT_EQ(map->get_string("f"), "0.1");
    map->set_float("f", 1234567.0f);
    EXPECT_EQ(map->get_string("f"), "1.23457e+06");
    map->set_float("f", -16.0f);
    EXPECT_EQ(map->get_string("f"), "-16");
    map->set_float("f", 5.5f);
    EXPECT_EQ(map->get_string("f"), "5.5");
    EXPECT_EQ(map->get_float("f", 0.0f), 5.5f);

    // Doubles are written with 17 significant digits, enough to read back exactly the same value,
    // as -1/3 shows below.
    map->set_double("d", 0.1);
    EXPECT_EQ(map->get_string("d"), "0.10000000000000001");
    EXPECT_EQ(map->get_double("d", 0.0), 0.1);
    map->set_double("d", -1.0 / 3.0);
    EXPECT_EQ(map->get_double("d", 0.0), -1.0 / 3.0);

    // A comma text is read only up to the comma: the parser is the C locale's.
    map->set_string("d", "2,5");
    EXPECT_EQ(map->get_double("d", 9.0), 2.0);

    map->set_int("i", -12);
    EXPECT_EQ(map->get_string("i"), "-12");
    map->set_int("i", 1234567);
    EXPECT_EQ(map->get_string("i"), "1234567");
}

TEST(KeyValueMap, LastSetterWinsAndCopiesAreIndependent) {
    auto map = KeyValueMap::create("crop");
    map->set_int("left", 10);
    // A key has one value whatever the setter's type, so the number 10 is replaced. get_int() then
    // reads "true" as 0, not as the default 5, because the key is present.
    map->set_bool("left", true);
    EXPECT_EQ(map->get_string("left"), "true");
    EXPECT_EQ(map->get_int("left", 5), 0);
    map->set_int("top", 20);

    auto keys = map->get_keys();
    // The keys are compared as a set, so that no order is relied upon.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"left", "top"}));

    auto copy = map->copy();
    // Changing and adding keys in the copy must leave the first map as it was.
    copy->set_int("left", 99);
    copy->set_int("right", 300);
    EXPECT_EQ(copy->get_group(), "crop");
    EXPECT_EQ(map->get_string("left"), "true");
    EXPECT_FALSE(map->has_key("right"));
    EXPECT_TRUE(copy->has_key("top"));

    // The key view is live.
    map->set_int("bottom", 220);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"left", "top", "bottom"}));
}

TEST(KeyValueMap, KeyFileRoundTripKeepsEscapedValues) {
    KeyValueMap::Collection maps;
    auto crop = KeyValueMap::create("crop");
    crop->set_int("left", 10);
    crop->set_int("top", 20);
    crop->set_int("right", 300);
    crop->set_int("bottom", 220);
    maps["crop"] = crop;
    // Line feed, tab, carriage return and backslash are the characters a key file has to escape
    // within a value.
    const std::string tricky = "line one\nline two\ttab\rcr\\back";
    maps["note"] = map_with("text", tricky);
    maps["lead"] = map_with("text", "  leading blanks");
    maps["empty"] = KeyValueMap::create("empty");

    auto text = KeyValueMap::to_key_file_text(maps);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("[crop]"), std::string::npos) << *text;
    EXPECT_NE(text->find("left=10\n"), std::string::npos) << *text;
    // Each value stays on one line of the text.
    EXPECT_NE(text->find("text=line one\\nline two"), std::string::npos) << *text;
    // In the text itself the backslash is doubled, and the first leading blank is written as \s so
    // that reading does not strip it.
    EXPECT_NE(text->find("cr\\\\back\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("text=\\s"), std::string::npos) << *text;
    EXPECT_EQ(text->find("[empty]"), std::string::npos) << *text;

    auto back = KeyValueMap::from_key_file_text(text->c_str());
    ASSERT_TRUE(back.has_value());
    // Four maps went in and three come back: a map without keys writes no group.
    EXPECT_EQ(back->size(), 3u);
    ASSERT_TRUE(back->count("crop"));
    EXPECT_EQ(back->at("crop")->get_group(), "crop");
    EXPECT_EQ(back->at("crop")->get_int("left", 0), 10);
    EXPECT_EQ(back->at("crop")->get_int("bottom", 0), 220);
    EXPECT_EQ(back->at("note")->get_string("text"), tricky);
    EXPECT_EQ(back->at("lead")->get_string("text"), "  leading blanks");
}

TEST(KeyValueMap, NoMapsIsNoTextAndBackAndBadTextThrows) {
    // No maps, a null text and an empty text all stand for "nothing stored" and give no value, not
    // an empty collection.
    EXPECT_EQ(KeyValueMap::to_key_file_text({}), std::nullopt);
    EXPECT_EQ(KeyValueMap::from_key_file_text(nullptr), std::nullopt);
    EXPECT_EQ(KeyValueMap::from_key_file_text(""), std::nullopt);

    // A group without keys is dropped on reading too, so only "adjustments" is left.
    auto groups_only = KeyValueMap::from_key_file_text("[crop]\n[adjustments]\ntint=5\n");
    ASSERT_TRUE(groups_only.has_value());
    EXPECT_EQ(groups_only->size(), 1u);
    EXPECT_EQ(groups_only->at("adjustments")->get_float("tint", 0.0f), 5.0f);

    // Malformed text is the one case that throws, so callers have to be ready for
    // Glib::KeyFileError.
    EXPECT_THROW(KeyValueMap::from_key_file_text("this is not a key file"), Glib::KeyFileError);
}
