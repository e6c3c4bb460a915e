// Text helpers of the general utilities: cleaning user and file input, tests and
// comparisons, slicing, conversions, and the collation family that sorts and
// groups names the way the user's language expects. All texts are UTF-8; a byte
// index is an offset in bytes into that encoding.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How prepare_input_text treats its text.
enum class PrepareInputTextOptions : unsigned {
    NONE = 0,
    EMPTY_IS_NULL = 1,   // an empty result becomes null
    VALIDATE = 2,        // invalid UTF-8 input is rejected
    INVALID_IS_NULL = 4, // a rejected input gives null instead of the empty text
    STRIP = 8,           // leading and trailing white space removed
    STRIP_CRLF = 16,     // every line feed and carriage return replaced by one blank
    NORMALIZE = 32,      // Unicode normalisation to the composed form (NFC)
    DEFAULT = 63,        // all of the above
};

constexpr PrepareInputTextOptions operator|(PrepareInputTextOptions a, PrepareInputTextOptions b) {
    return static_cast<PrepareInputTextOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr PrepareInputTextOptions operator&(PrepareInputTextOptions a, PrepareInputTextOptions b) {
    return static_cast<PrepareInputTextOptions>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr PrepareInputTextOptions operator~(PrepareInputTextOptions a) {
    return static_cast<PrepareInputTextOptions>(~static_cast<unsigned>(a) & 63u);
}
constexpr PrepareInputTextOptions &operator|=(PrepareInputTextOptions &a, PrepareInputTextOptions b) {
    return a = a | b;
}
constexpr PrepareInputTextOptions &operator&=(PrepareInputTextOptions &a, PrepareInputTextOptions b) {
    return a = a & b;
}

namespace prepare_input_text_options {
// True when every flag of `flag` is set in `options`.
constexpr bool has(PrepareInputTextOptions options, PrepareInputTextOptions flag) {
    return (options & flag) == flag;
}
// The flags type registered with GObject as "PrepareInputTextOptions" (nicks
// "empty-is-null", "validate", ..., "default").
GType get_type();
} // namespace prepare_input_text_options

// Cleans a title, tag name, comment or identifier that came from the user or a
// file: validation, normalisation, stripping, and a cut to at most dest_length
// bytes (negative: no limit). The cut never splits a UTF-8 character: it falls
// after the last whole character within the limit. A null text gives null.
std::optional<std::string> prepare_input_text(const char *text, PrepareInputTextOptions options, int dest_length);
std::optional<std::string> prepare_input_text(const std::string &text, PrepareInputTextOptions options,
                                              int dest_length);
std::optional<std::string> prepare_input_text(const std::optional<std::string> &text, PrepareInputTextOptions options,
                                              int dest_length);

// True when the text is null or has no characters.
bool is_string_empty(const char *text);
bool is_string_empty(const std::string &text);
bool is_string_empty(const std::optional<std::string> &text);

// Texts read from files, the catalogue or other programs may hold bytes that are
// not UTF-8. GLib's case mapping and collation walk a text by its lead bytes and
// would read past the end of a truncated sequence, so every such call below sees
// the text made valid first: up to its first zero byte, with each byte that
// begins no character replaced by U+FFFD. A valid text is used as it is.
std::string utf8_make_valid(const std::string &text);
// Unicode lower case (g_utf8_strdown) of the valid text.
std::string utf8_strdown(const std::string &text);
// Unicode case folding (g_utf8_casefold) of the valid text.
std::string utf8_casefold(const std::string &text);
// The collation keys (g_utf8_collate_key, g_utf8_collate_key_for_filename) of the
// valid text.
std::string utf8_collate_key(const std::string &text);
std::string utf8_collate_key_for_filename(const std::string &text);

// The locale's collation order (negative, 0, positive), case-sensitive.
int utf8_cs_compare(const std::string &a, const std::string &b);
// The same after Unicode lower-casing of both texts.
int utf8_ci_compare(const std::string &a, const std::string &b);
// True when the lower-cased text equals one of the (already lower-case) texts.
bool is_in_ci_array(const std::string &text, const std::vector<std::string> &array);
// True when the Unicode character occurs in the text.
bool string_contains_char(const std::string &haystack, gunichar ch);
// True when the needle occurs as a byte sequence.
bool string_contains_str(const std::string &haystack, const std::string &needle);
// Byte index of the last occurrence of the byte, or -1.
int find_last_offset(const std::string &text, char byte);
// The leading integer in the given base, independent of the locale: optional
// blanks and sign, then digits; 0 when there are none; clamped to 64 bits.
int64_t parse_int64(const std::string &text, unsigned base);

// Each returns the text from a byte index to the end, or null when nothing is found.
// From the byte index; null for a negative index or (critical) one past the end.
std::optional<std::string> string_sliced_at(const std::string &text, int index);
// From the first or last occurrence of the needle at or after start_index, which
// the caller keeps within 0 .. byte length.
std::optional<std::string> string_sliced_at_first_str(const std::string &haystack, const std::string &needle,
                                                      int start_index);
std::optional<std::string> string_sliced_at_last_str(const std::string &haystack, const std::string &needle,
                                                     int start_index);
// The same for a Unicode character.
std::optional<std::string> string_sliced_at_first_char(const std::string &haystack, gunichar ch, int start_index);
std::optional<std::string> string_sliced_at_last_char(const std::string &haystack, gunichar ch, int start_index);

// The text made safe for markup (&, <, >, both quotes escaped); the empty text
// for a null, empty or invalid UTF-8 text.
std::string guarded_markup_escape_text(const char *text);
std::string guarded_markup_escape_text(const std::string &text);
// Drops every run of zeros at the start of the text or right after white space:
// "Mon Jan 05, 2026" becomes "Mon Jan 5, 2026", "0.5" becomes ".5".
std::string string_strip_leading_zeroes(const std::string &text);
// The text that printf would write for the format and arguments.
std::string printf_text(const char *format, ...) G_GNUC_PRINTF(1, 2);
// Each byte as two upper-case hexadecimal digits, "h" and a blank (debugging output).
std::string string_to_hex_string(const std::string &text);
// The bytes up to the first zero byte, or up to `length` bytes; a negative length
// means the whole array, a larger one than the array is refused (critical, "").
std::string uchar_array_to_string(const std::vector<uint8_t> &bytes, int length = -1);
// The text's bytes, without a terminator.
std::vector<uint8_t> string_to_uchar_array(const std::string &text);

// Collation for sorted lists, hash maps and sets of names: the locale's order,
// with texts that collate equal ordered by their bytes, so 0 only for identical texts.
int string_collated_compare(const std::string &a, const std::string &b);
bool string_collated_equals(const std::string &a, const std::string &b);
// GLib's text hash of the text's collation key.
unsigned string_collated_hash(const std::string &text);
// For callers that keep each text's collation key beside it: keys bytewise, then texts bytewise.
int string_precollated_compare(const std::string &astr, const std::string &akey, const std::string &bstr,
                               const std::string &bkey);
bool string_precollated_equals(const std::string &astr, const std::string &akey, const std::string &bstr,
                               const std::string &bkey);
unsigned string_precollated_hash(const std::string &key);
