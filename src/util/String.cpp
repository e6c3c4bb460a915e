/*
 * Implements the text helpers on top of GLib, with std::string at the interface and GLib's
 * allocated C strings kept inside. Calls that map case or collate first go through valid_c_text,
 * which lends a valid pointer, and their results come back through take_gchar, which copies and
 * frees them. The overloads of prepare_input_text converge on the std::string one, where the order
 * of the steps affects the result. Comparison, equality and hash functions build on the same
 * collation keys and byte tie-break, so that they agree when used together in one container. The
 * one shared state is the flags type, registered on first use.
 */
#include "util/String.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "Debug.h"

namespace {

bool has(PrepareInputTextOptions options, PrepareInputTextOptions flag) {
    return prepare_input_text_options::has(options, flag);
}

// Takes ownership of a string that GLib allocated: the bytes are copied before g_free, so the
// caller must not use the pointer afterwards. Null gives the empty text.
std::string take_gchar(gchar *text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The text as C code sees it (up to its first zero byte), valid UTF-8.
const char *valid_c_text(const std::string &text, std::string &repaired) {
    // The result points into either text or repaired, so both must outlive its use. repaired is
    // written only when the text is invalid.
    const char *c_text = text.c_str();
    if (g_utf8_validate(c_text, -1, nullptr))
        return c_text;
    repaired = take_gchar(g_utf8_make_valid(c_text, -1));
    return repaired.c_str();
}

std::string unichar_to_utf8(gunichar ch) {
    // g_unichar_to_utf8 writes at most 6 bytes and no terminator, hence the explicit length:
    // U+00E9 gives the 2 bytes C3 A9.
    char buffer[8] = {};
    int length = g_unichar_to_utf8(ch, buffer);
    return std::string(buffer, length);
}

// Length of the longest prefix of `text` that ends on a character boundary and
// holds at most `limit` bytes.
size_t whole_character_prefix(const std::string &text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // With "aé" (61 C3 A9) and limit 2, the byte at 2 is the continuation A9, so cut steps back to
    // 1, finds the lead byte C3 and stops: "a" remains. Reading text[cut] stays in range because
    // the text is longer than the limit here.
    size_t cut = limit;
    // The byte at `cut` begins the first character left out, unless it is a
    // continuation byte: then the character straddles the limit and goes too.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    return cut;
}

} // namespace

GType prepare_input_text_options::get_type() {
    static gsize type = 0;
    // Lets one thread register the type while others wait for g_once_init_leave; registering the
    // same name twice would fail.
    if (g_once_init_enter(&type)) {
        // Static because GObject keeps a pointer to this table instead of copying it. The entry
        // with null names ends it.
        static const GFlagsValue values[] = {
            {1, "PREPARE_INPUT_TEXT_OPTIONS_EMPTY_IS_NULL", "empty-is-null"},
            {2, "PREPARE_INPUT_TEXT_OPTIONS_VALIDATE", "validate"},
            {4, "PREPARE_INPUT_TEXT_OPTIONS_INVALID_IS_NULL", "invalid-is-null"},
            {8, "PREPARE_INPUT_TEXT_OPTIONS_STRIP", "strip"},
            {16, "PREPARE_INPUT_TEXT_OPTIONS_STRIP_CRLF", "strip-crlf"},
            {32, "PREPARE_INPUT_TEXT_OPTIONS_NORMALIZE", "normalize"},
            {63, "PREPARE_INPUT_TEXT_OPTIONS_DEFAULT", "default"},
            {0, nullptr, nullptr},
        };
        GType registered = g_flags_register_static("PrepareInputTextOptions", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

std::optional<std::string> prepare_input_text(const char *text, PrepareInputTextOptions options, int dest_length) {
    if (text == nullptr)
        return std::nullopt;
    // The explicit std::string selects the overload that does the work; passing the pointer on
    // would call this function again.
    return prepare_input_text(std::string(text), options, dest_length);
}

std::optional<std::string> prepare_input_text(const std::optional<std::string> &text, PrepareInputTextOptions options,
                                              int dest_length) {
    if (!text)
        return std::nullopt;
    return prepare_input_text(*text, options, dest_length);
}

std::optional<std::string> prepare_input_text(const std::string &text, PrepareInputTextOptions options,
                                              int dest_length) {
    using O = PrepareInputTextOptions;
    // With the length given, g_utf8_validate also rejects a zero byte inside the text.
    if (has(options, O::VALIDATE) && !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        if (has(options, O::INVALID_IS_NULL))
            return std::nullopt;
        return std::string();
    }

    std::string prepared = text;
    // Plain ASCII (no zero byte) is its own normal form.
    const bool plain_ascii = std::all_of(prepared.begin(), prepared.end(),
                                         [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
    // Composing changes the byte count, so it has to precede the cut to dest_length: "e" with a
    // combining acute accent (65 CC 81) becomes C3 A9, two bytes instead of three.
    if (has(options, O::NORMALIZE) && !plain_ascii) {
        // Normalising needs valid UTF-8; a text that was not validated and is not
        // valid stays as it is rather than being lost.
        gchar *normalized = g_utf8_normalize(prepared.data(), static_cast<gssize>(prepared.size()), G_NORMALIZE_NFC);
        if (normalized)
            prepared = take_gchar(normalized);
    }

    // Only ASCII white space counts, so a no-break space stays. The test last > first stops the
    // second loop on an all-blank text, which becomes empty. For "  ab " first is 2 and last is 4.
    if (has(options, O::STRIP)) {
        size_t first = 0;
        while (first < prepared.size() && g_ascii_isspace(prepared[first]))
            first++;
        size_t last = prepared.size();
        while (last > first && g_ascii_isspace(prepared[last - 1]))
            last--;
        prepared = prepared.substr(first, last - first);
    }

    // Runs after stripping, so that with both options line breaks at the ends vanish instead of
    // turning into blanks. Each byte is replaced singly: "a\r\nb" gets two blanks.
    if (has(options, O::STRIP_CRLF)) {
        for (char &c : prepared) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
    }

    // Tested before the cut: a text that only the cut empties, as with dest_length 0, is returned
    // as an empty text, not as null.
    if (has(options, O::EMPTY_IS_NULL) && prepared.empty())
        return std::nullopt;

    if (dest_length >= 0)
        prepared.resize(whole_character_prefix(prepared, static_cast<size_t>(dest_length)));

    return prepared;
}

bool is_string_empty(const char *text) {
    return text == nullptr || text[0] == '\0';
}

bool is_string_empty(const std::string &text) {
    return text.empty();
}

bool is_string_empty(const std::optional<std::string> &text) {
    return !text || text->empty();
}

std::string utf8_make_valid(const std::string &text) {
    std::string repaired;
    const char *valid = valid_c_text(text, repaired);
    // An unchanged pointer means that no repair was needed, and the length test detects a zero
    // byte inside. Only when both hold is the text returned whole; "ab", a zero byte and "cd" give
    // "ab".
    return valid == text.c_str() && std::strlen(valid) == text.size() ? text : std::string(valid);
}

std::string utf8_strdown(const std::string &text) {
    // Has to live until the GLib call returns, since the pointer handed to it may point into this
    // buffer. The same holds in the functions below.
    std::string repaired;
    return take_gchar(g_utf8_strdown(valid_c_text(text, repaired), -1));
}

std::string utf8_casefold(const std::string &text) {
    std::string repaired;
    return take_gchar(g_utf8_casefold(valid_c_text(text, repaired), -1));
}

std::string utf8_collate_key(const std::string &text) {
    std::string repaired;
    return take_gchar(g_utf8_collate_key(valid_c_text(text, repaired), -1));
}

std::string utf8_collate_key_for_filename(const std::string &text) {
    std::string repaired;
    // Unlike the plain key, this one orders digit runs by their value, so "file2" sorts before
    // "file10".
    return take_gchar(g_utf8_collate_key_for_filename(valid_c_text(text, repaired), -1));
}

int utf8_cs_compare(const std::string &a, const std::string &b) {
    // Two buffers, because both pointers are in use at once and both texts may need repair.
    std::string repaired_a, repaired_b;
    return g_utf8_collate(valid_c_text(a, repaired_a), valid_c_text(b, repaired_b));
}

int utf8_ci_compare(const std::string &a, const std::string &b) {
    return utf8_cs_compare(utf8_strdown(a), utf8_strdown(b));
}

bool is_in_ci_array(const std::string &text, const std::vector<std::string> &array) {
    // Only the text is lower-cased; an entry with an upper-case letter that lower-casing would
    // change can never match.
    std::string lower = utf8_strdown(text);
    for (const std::string &entry : array) {
        if (entry == lower)
            return true;
    }
    return false;
}

bool string_contains_char(const std::string &haystack, gunichar ch) {
    // A byte search is enough: in valid UTF-8 the encoding of one character never begins inside
    // another.
    return haystack.find(unichar_to_utf8(ch)) != std::string::npos;
}

bool string_contains_str(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

int find_last_offset(const std::string &text, char byte) {
    size_t pos = text.rfind(byte);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int64_t parse_int64(const std::string &text, unsigned base) {
    // GLib's ASCII conversion already clamps to the 64-bit range on overflow.
    return g_ascii_strtoll(text.c_str(), nullptr, base);
}

std::optional<std::string> string_sliced_at(const std::string &text, int index) {
    if (index < 0)
        return std::nullopt;
    // An index equal to the size is allowed and gives the empty text. Negative ones were sorted
    // out above, so the cast keeps the value.
    CHECK_OR_RETURN_VAL(static_cast<size_t>(index) <= text.size(), std::nullopt);
    return text.substr(static_cast<size_t>(index));
}

std::optional<std::string> string_sliced_at_first_str(const std::string &haystack, const std::string &needle,
                                                      int start_index) {
    size_t pos = haystack.find(needle, static_cast<size_t>(start_index));
    if (pos == std::string::npos)
        return std::nullopt;
    return haystack.substr(pos);
}

std::optional<std::string> string_sliced_at_last_str(const std::string &haystack, const std::string &needle,
                                                     int start_index) {
    // Looking at the last occurrence alone suffices: if it lies before start_index, so do the
    // others. For "a/b/c" and "/", start 2 gives "/c" (found at 3) and start 4 gives null.
    size_t pos = haystack.rfind(needle);
    if (pos == std::string::npos || pos < static_cast<size_t>(start_index))
        return std::nullopt;
    return haystack.substr(pos);
}

std::optional<std::string> string_sliced_at_first_char(const std::string &haystack, gunichar ch, int start_index) {
    return string_sliced_at_first_str(haystack, unichar_to_utf8(ch), start_index);
}

std::optional<std::string> string_sliced_at_last_char(const std::string &haystack, gunichar ch, int start_index) {
    return string_sliced_at_last_str(haystack, unichar_to_utf8(ch), start_index);
}

std::string guarded_markup_escape_text(const char *text) {
    // The null test must come first, as g_utf8_validate needs a real pointer.
    if (is_string_empty(text) || !g_utf8_validate(text, -1, nullptr))
        return std::string();
    return take_gchar(g_markup_escape_text(text, -1));
}

std::string guarded_markup_escape_text(const std::string &text) {
    // A text with an embedded zero byte is not a valid markup text either.
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string();
    return take_gchar(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

std::string string_strip_leading_zeroes(const std::string &text) {
    std::string stripped;
    stripped.reserve(text.size());
    // True at the outset, so that the start of the text counts like a place after white space.
    bool after_space = true;
    size_t pos = 0;
    while (pos < text.size()) {
        const char *at = text.data() + pos;
        gunichar ch = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - pos));
        if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) {
            // Not a character: copy the byte as it is, it is not white space.
            stripped.push_back(*at);
            after_space = false;
            pos++;
            continue;
        }
        size_t length = static_cast<size_t>(g_utf8_next_char(at) - at);
        // after_space stays true while zeros are skipped, so the whole run goes: "a 007" becomes
        // "a 7". In "10" the 1 has cleared it and the zero stays. A lone "0" leaves nothing.
        if (ch == '0' && after_space) {
            pos += length;
            continue;
        }
        stripped.append(at, length);
        after_space = g_unichar_isspace(ch);
        pos += length;
    }
    return stripped;
}

std::string printf_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = take_gchar(g_strdup_vprintf(format, args));
    va_end(args);
    return result;
}

std::string string_to_hex_string(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 4);
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15. Byte 0x41 becomes "41h "
    // with its blank, four characters, which is what the reserve counts on.
    for (unsigned char byte : text) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
        hex.append("h ");
    }
    return hex;
}

std::string uchar_array_to_string(const std::vector<uint8_t> &bytes, int length) {
    CHECK_OR_RETURN_VAL(length < 0 || static_cast<size_t>(length) <= bytes.size(), std::string());
    size_t end = length < 0 ? bytes.size() : static_cast<size_t>(length);
    std::string text;
    // Stops at whichever comes first: 65, 66, 0, 67 give "AB", and with length 1 just "A".
    for (size_t i = 0; i < end && bytes[i] != 0; i++)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

std::vector<uint8_t> string_to_uchar_array(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

int string_collated_compare(const std::string &a, const std::string &b) {
    int result = utf8_cs_compare(a, b);
    if (result != 0)
        return result;
    // Compares the original bytes, not the repaired ones: the single bytes FE and FF both collate
    // as U+FFFD, yet are told apart here.
    return std::strcmp(a.c_str(), b.c_str());
}

bool string_collated_equals(const std::string &a, const std::string &b) {
    return string_collated_compare(a, b) == 0;
}

unsigned string_collated_hash(const std::string &text) {
    // Texts that string_collated_equals accepts have the same key and so the same hash. Different
    // texts may share a key too; the equality test then separates them.
    return g_str_hash(utf8_collate_key(text).c_str());
}

int string_precollated_compare(const std::string &astr, const std::string &akey, const std::string &bstr,
                               const std::string &bkey) {
    // Collation keys are made for strcmp, which spares collating again at each comparison. Both
    // keys must come from the same key function, or the order means nothing.
    int result = std::strcmp(akey.c_str(), bkey.c_str());
    if (result != 0)
        return result;
    return std::strcmp(astr.c_str(), bstr.c_str());
}

bool string_precollated_equals(const std::string &astr, const std::string &akey, const std::string &bstr,
                               const std::string &bkey) {
    return akey == bkey && astr == bstr;
}

unsigned string_precollated_hash(const std::string &key) {
    // Gives the same value as string_collated_hash when the key was made by utf8_collate_key.
    return g_str_hash(key.c_str());
}
