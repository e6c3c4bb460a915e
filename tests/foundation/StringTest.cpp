/*
 * Checks the text helpers of util/String.h, from the clean-up of typed text to parsing, conversion
 * and collation. A table of rows drives the clean-up, and a loop over byte limits repeats its
 * cutting rule on characters of one to four bytes. Case mapping and collation are measured against
 * GLib's own results for valid text. Tests that depend on a language set the locale for their own
 * scope and stop if that fails, since their checks would otherwise prove nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "util/String.h"

namespace {

using O = PrepareInputTextOptions;
// DEFAULT is 63, as the registration test below checks, so 62 (63 - 1) leaves out just the option
// with value 1, and 59 (63 - 4) just the one with value 4.
constexpr O NO_EMPTY_IS_NULL = static_cast<O>(62);
constexpr O NO_INVALID_IS_NULL = static_cast<O>(59);

// One call and its outcome. A null and an empty string are different answers here, hence the
// optional fields: with DEFAULT three blanks give null, with NO_EMPTY_IS_NULL they give an empty
// string.
struct PrepareCase {
    const char *name;
    std::optional<std::string> input;
    PrepareInputTextOptions options;
    int limit;
    std::optional<std::string> expected;
};

// "é" is two bytes (C3 A9), "€" three (E2 82 AC).
const PrepareCase prepare_cases[] = {
    {"null stays null", std::nullopt, O::DEFAULT, 1024, std::nullopt},
    {"strip and line breaks", "  Beach\r\nday  ", O::DEFAULT, 1024, "Beach  day"},
    {"blank is null with empty-is-null", "   ", O::DEFAULT, 1024, std::nullopt},
    {"blank is empty without empty-is-null", "   ", NO_EMPTY_IS_NULL, 1024, ""},
    {"invalid is null", "ab\xff\xfe", O::DEFAULT, 1024, std::nullopt},
    {"invalid is empty without invalid-is-null", "ab\xff\xfe", NO_INVALID_IS_NULL, 1024, ""},
    {"invalid passes without validate", "ab\xff", O::NONE, -1, "ab\xff"},
    {"truncated sequence is invalid", "caf\xc3", O::DEFAULT, 1024, std::nullopt},
    {"no options leave the text alone", "  a\nb  ", O::NONE, -1, "  a\nb  "},
    {"strip only", "\t a\nb \n", O::STRIP, -1, "a\nb"},
    {"line breaks only", "a\r\nb\n", O::STRIP_CRLF, -1, "a  b "},
    {"decomposed e acute composed", "cafe\xcc\x81", O::DEFAULT, 1024, "caf\xc3\xa9"},
    {"without normalize stays decomposed", "cafe\xcc\x81", O::VALIDATE, -1, "cafe\xcc\x81"},
    {"cut within the limit", "abcdef", O::DEFAULT, 4, "abcd"},
    {"limit equal to the length", "abcd", O::DEFAULT, 4, "abcd"},
    {"negative limit is no limit", std::string(3000, 'x'), O::DEFAULT, -1, std::string(3000, 'x')},
    {"default limit", std::string(1500, 'x'), O::DEFAULT, 1024, std::string(1024, 'x')},
    {"cut inside a two-byte character", "abc\xc3\xa9", O::DEFAULT, 4, "abc"},
    {"cut after a two-byte character", "abc\xc3\xa9z", O::DEFAULT, 5, "abc\xc3\xa9"},
    {"cut inside a three-byte character", "a\xe2\x82\xac", O::DEFAULT, 3, "a"},
    {"cut after the first byte of three", "a\xe2\x82\xac", O::DEFAULT, 2, "a"},
    {"cut in the only character", "\xe2\x82\xac", O::DEFAULT, 2, ""},
    {"zero limit gives empty, not null", "abc", O::DEFAULT, 0, ""},
    {"the cut comes after stripping", "   abcdef", O::DEFAULT, 3, "abc"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrepareCase; without it a failing row is printed as raw bytes.
void PrintTo(const PrepareCase &c, std::ostream *os) {
    *os << c.name;
}

class PrepareInputText : public ::testing::TestWithParam<PrepareCase> {};

} // namespace

TEST_P(PrepareInputText, Table) {
    const PrepareCase &c = GetParam();
    std::optional<std::string> result = prepare_input_text(c.input, c.options, c.limit);
    EXPECT_EQ(result, c.expected) << c.name;
    // Valid UTF-8 is only expected when VALIDATE is among the options: the row that passes
    // "ab\xff" with NONE gets the bad byte back and must skip this check.
    if (result && prepare_input_text_options::has(c.options, O::VALIDATE)) {
        EXPECT_TRUE(g_utf8_validate(result->data(), static_cast<gssize>(result->size()), nullptr)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(String, PrepareInputText, ::testing::ValuesIn(prepare_cases),
                         [](const ::testing::TestParamInfo<PrepareCase> &info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only ASCII letters, digits and underscores in a
                             // parameter's name and wants each name once. "strip only" becomes
                             // "strip_only"; two rows whose names differ only in punctuation would
                             // collide.
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !g_ascii_isalnum(c); }, '_');
                             return name;
                         });

TEST(String, PrepareInputTextEveryCutIsValidUtf8) {
    // A mix of one- to four-byte characters: every limit gives the longest valid prefix.
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7z";
    // The text has 1 + 2 + 3 + 4 + 1 = 11 bytes, so limits 0 to 11 fall on each boundary and
    // inside each longer character. Limit 5 lies within the three-byte one, which ends at 6, so
    // the cut must be 3 bytes long.
    for (int limit = 0; limit <= static_cast<int>(text.size()); limit++) {
        std::optional<std::string> cut = prepare_input_text(text, NO_EMPTY_IS_NULL, limit);
        ASSERT_TRUE(cut.has_value());
        EXPECT_LE(static_cast<int>(cut->size()), limit);
        EXPECT_TRUE(g_utf8_validate(cut->data(), static_cast<gssize>(cut->size()), nullptr)) << limit;
        EXPECT_EQ(text.compare(0, cut->size(), *cut), 0);
        // Nothing more fits: the next character would pass the limit.
        if (cut->size() < text.size()) {
            // A cut that ends between characters leaves a lead byte here, from which GLib gets the
            // next character's length. A full-length cut is kept out by the condition, as no
            // character follows it.
            const char *next = g_utf8_next_char(text.data() + cut->size());
            EXPECT_GT(next - text.data(), limit);
        }
    }
}

TEST(String, PrepareInputTextOptionsAreRegisteredFlags) {
    GType type = prepare_input_text_options::get_type();
    EXPECT_STREQ(g_type_name(type), "PrepareInputTextOptions");
    // The reference creates the class if need be and keeps its value table alive, so both lookups
    // come before the unref.
    GFlagsClass *klass = static_cast<GFlagsClass *>(g_type_class_ref(type));
    EXPECT_EQ(g_flags_get_value_by_nick(klass, "strip-crlf")->value, 16u);
    EXPECT_EQ(g_flags_get_value_by_nick(klass, "default")->value, 63u);
    g_type_class_unref(klass);
}

// Zeros go where a word begins, at the start of the text or after white space, and a run of them
// goes as a whole. Zeros after another character stay, as in "100" and "2026". A lone "0" gets no
// special treatment and becomes empty.
TEST(String, StripLeadingZeroes) {
    const std::pair<const char *, const char *> cases[] = {
        {"007", "7"},
        {"0.5", ".5"},
        {"100", "100"},
        {"0", ""},
        {"", ""},
        {"Mon Jan 05, 2026", "Mon Jan 5, 2026"},
        {"Jul 04 - 05, 2005", "Jul 4 - 5, 2005"},
        {"a\t00b", "a\tb"},
        {"\xc3\xa9 05", "\xc3\xa9 5"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(string_strip_leading_zeroes(in), out) << in;
}

// Offsets count bytes, and a slice runs from the match, included, to the end of the text. No match
// gives -1 from the offset search and null from the slices.
TEST(String, SearchesAndSlices) {
    EXPECT_EQ(find_last_offset("a.b.c", '.'), 3);
    EXPECT_EQ(find_last_offset("abc", '.'), -1);

    EXPECT_EQ(string_sliced_at_last_char("a/b/c", '/', 0), "/c");
    EXPECT_EQ(string_sliced_at_first_char("a/b/c", '/', 0), "/b/c");
    // The search begins at index 3, so the "c" at 2 is passed over and the one at 5 is found.
    EXPECT_EQ(string_sliced_at_first_str("abcabc", "c", 3), "c");
    EXPECT_EQ(string_sliced_at_first_str("abcabc", "bc", 0), "bcabc");
    EXPECT_EQ(string_sliced_at_last_str("abcabc", "ab", 0), "abc");
    // The last occurrence lies before the start index: nothing at or after it.
    EXPECT_EQ(string_sliced_at_last_str("abcx", "ab", 1), std::nullopt);
    EXPECT_EQ(string_sliced_at_first_str("abc", "z", 0), std::nullopt);
    // A multi-byte character is searched as its UTF-8 bytes.
    EXPECT_EQ(string_sliced_at_first_char("x\xc3\xa9y", 0xE9, 0), "\xc3\xa9y");
    EXPECT_TRUE(string_contains_char("x\xc3\xa9y", 0xE9));
    EXPECT_FALSE(string_contains_char("xy", 0xE9));
    EXPECT_TRUE(string_contains_str("photos", "oto"));
    EXPECT_FALSE(string_contains_str("photos", "xyz"));

    // A start equal to the length is still in range and gives an empty slice; -1 and 4 are outside
    // and give null.
    EXPECT_EQ(string_sliced_at("abc", 1), "bc");
    EXPECT_EQ(string_sliced_at("abc", 3), "");
    EXPECT_EQ(string_sliced_at("abc", -1), std::nullopt);
    // Declared only now, so the capture covers just the call with a start past the end, which must
    // also log a critical message.
    orvtest::LogCapture capture;
    EXPECT_EQ(string_sliced_at("abc", 4), std::nullopt);
    EXPECT_TRUE(capture.contains("assertion", G_LOG_LEVEL_CRITICAL)) << capture.dump();
}

// Leading blanks and a sign are read, then digits of the base up to the first other character. No
// digits give 0, and a number too large for 64 bits stops at the nearest end of the range.
TEST(String, ParseInt64) {
    EXPECT_EQ(parse_int64("  -42abc", 10), -42);
    EXPECT_EQ(parse_int64("+17", 10), 17);
    EXPECT_EQ(parse_int64("ff", 16), 255);
    EXPECT_EQ(parse_int64("abc", 10), 0);
    EXPECT_EQ(parse_int64("", 10), 0);
    EXPECT_EQ(parse_int64("99999999999999999999", 10), G_MAXINT64);
    EXPECT_EQ(parse_int64("-99999999999999999999", 10), G_MININT64);
    // The decimal comma of the user's locale plays no part.
    orvtest::ScopedLocale de("de_DE.UTF-8");
    ASSERT_TRUE(de.ok());
    EXPECT_EQ(parse_int64("1234,5", 10), 1234);
}

TEST(String, MarkupEscapeAndConversions) {
    EXPECT_EQ(guarded_markup_escape_text("a<b"), "a&lt;b");
    EXPECT_EQ(guarded_markup_escape_text("\"R&D\" 'x' >"), "&quot;R&amp;D&quot; &apos;x&apos; &gt;");
    EXPECT_EQ(guarded_markup_escape_text(static_cast<const char *>(nullptr)), "");
    EXPECT_EQ(guarded_markup_escape_text(""), "");
    EXPECT_EQ(guarded_markup_escape_text("a\xff<"), "");
    EXPECT_EQ(guarded_markup_escape_text(std::string("a<b")), "a&lt;b");

    // Two hex digits, an "h" and a blank for each byte, the last one included: "A" is 0x41, the
    // line feed 0x0A.
    EXPECT_EQ(string_to_hex_string("A\n\xff"), "41h 0Ah FFh ");
    // With no length the bytes end at the first zero. A length of 2 takes two of them, and -1 sets
    // no bound.
    EXPECT_EQ(uchar_array_to_string({'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(uchar_array_to_string({'a', 'b', 'c'}, 2), "ab");
    EXPECT_EQ(uchar_array_to_string({'a', 'b', 'c'}, -1), "abc");
    EXPECT_EQ(string_to_uchar_array("ab"), (std::vector<uint8_t>{'a', 'b'}));

    EXPECT_TRUE(is_string_empty(static_cast<const char *>(nullptr)));
    EXPECT_TRUE(is_string_empty(""));
    EXPECT_TRUE(is_string_empty(std::optional<std::string>()));
    EXPECT_FALSE(is_string_empty(" "));

    EXPECT_TRUE(is_in_ci_array("JPEG", {"png", "jpeg"}));
    EXPECT_FALSE(is_in_ci_array("jpeg", {"JPEG"})); // the array is not lowered
}

TEST(String, CollationKeepsDistinctTextsDistinct) {
    // By plain byte order "Banana" would come first, as "B" is 0x42 and "a" 0x61; a language
    // locale is needed to see the other order.
    orvtest::ScopedLocale en("en_US.UTF-8");
    ASSERT_TRUE(en.ok());
    // The locale orders letters before their case and accents matter last.
    EXPECT_LT(utf8_cs_compare("apple", "Banana"), 0);
    EXPECT_LT(string_collated_compare("apple", "Banana"), 0);
    EXPECT_LT(string_collated_compare("cote", "c\xc3\xb4te"), 0);
    EXPECT_EQ(utf8_ci_compare("Photo", "pHOTO"), 0);

    // Texts that differ only in case are never equal, although they may collate alike.
    EXPECT_NE(string_collated_compare("Tag", "tag"), 0);
    EXPECT_EQ(string_collated_compare("Tag", "tag"), -string_collated_compare("tag", "Tag"));
    EXPECT_FALSE(string_collated_equals("Tag", "tag"));
    EXPECT_TRUE(string_collated_equals("tag", "tag"));
    EXPECT_EQ(string_collated_compare("tag", "tag"), 0);
    EXPECT_EQ(string_collated_hash("tag"), string_collated_hash(std::string("tag")));

    gchar *ka = g_utf8_collate_key("Tag", -1);
    gchar *kb = g_utf8_collate_key("tag", -1);
    // The texts go in beside their keys so that they can break a tie when the keys are alike.
    EXPECT_NE(string_precollated_compare("Tag", ka, "tag", kb), 0);
    EXPECT_FALSE(string_precollated_equals("Tag", ka, "tag", kb));
    EXPECT_TRUE(string_precollated_equals("tag", kb, "tag", kb));
    // The hash is taken from the collation key alone, so the variant that is given a key and the
    // one that makes its own must agree for the same text.
    EXPECT_EQ(string_precollated_hash(kb), g_str_hash(kb));
    EXPECT_EQ(string_collated_hash("tag"), g_str_hash(kb));
    g_free(ka);
    g_free(kb);
}

// Texts from files and the catalogue may be any bytes: case mapping and collation
// see them made valid (each byte that begins no character one U+FFFD, up to the
// first zero byte), never reading past their end, and texts that differ stay apart.
TEST(String, CaseMappingAndCollationSeeOnlyValidUtf8) {
    orvtest::ScopedLocale en("en_US.UTF-8");
    ASSERT_TRUE(en.ok());
    // Long enough to live on the heap, where a read past the end shows.
    const std::string stem(40, 'A');
    const struct {
        const char *name;
        std::string text;
        std::string valid;
    } cases[] = {
        {"a lead byte cut off at the end", stem + "\xf0", stem + "\xef\xbf\xbd"},
        {"a lead byte of three at the end", stem + "\xe2\x82", stem + "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a lone continuation byte", stem + "\x80Z", stem + "\xef\xbf\xbdZ"},
        {"Latin-1", stem + "caf\xe9", stem + "caf\xef\xbf\xbd"},
        {"an overlong slash", stem + "\xc0\xaf", stem + "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a zero byte", stem + std::string("\0\xff", 2), stem},
        {"valid", stem + "\xc3\x89t\xc3\xa9", stem + "\xc3\x89t\xc3\xa9"},
    };
    auto glib = [](gchar *text) {
        std::string result(text);
        g_free(text);
        return result;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_make_valid(c.text), c.valid);
        const std::string lower = utf8_strdown(c.text);
        EXPECT_TRUE(g_utf8_validate(lower.c_str(), -1, nullptr));
        // GLib is given the repaired text and not the raw one, since its case mapping expects
        // valid UTF-8.
        EXPECT_EQ(lower, glib(g_utf8_strdown(c.valid.c_str(), -1)));
        EXPECT_EQ(utf8_casefold(c.text), glib(g_utf8_casefold(c.valid.c_str(), -1)));
        EXPECT_EQ(utf8_collate_key(c.text), glib(g_utf8_collate_key(c.valid.c_str(), -1)));
        EXPECT_EQ(utf8_collate_key_for_filename(c.text), glib(g_utf8_collate_key_for_filename(c.valid.c_str(), -1)));
        EXPECT_EQ(utf8_cs_compare(c.text, c.valid), 0);
        EXPECT_EQ(utf8_ci_compare(c.text, c.valid), 0);
        EXPECT_EQ(is_in_ci_array(c.text, {lower}), true);
        EXPECT_EQ(string_collated_hash(c.text), g_str_hash(utf8_collate_key(c.valid).c_str()));
        // Distinct texts that repair alike still order apart, one way round.
        if (std::string(c.text.c_str()) != c.valid) {
            // Reached only by rows that needed repair. c_str() cuts the text at its first zero
            // byte, so the zero-byte row equals its valid form and is skipped, as is the row that
            // was valid from the start.
            EXPECT_NE(string_collated_compare(c.text, c.valid), 0);
            EXPECT_EQ(string_collated_compare(c.text, c.valid), -string_collated_compare(c.valid, c.text));
        }
    }
}
