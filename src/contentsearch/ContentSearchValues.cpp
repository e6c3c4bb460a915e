/*
 * Turns typed text into a query key and maps the sensitivity to its text forms and score limits.
 * The functions keep no state between calls, so equal input gives equal output. Trimming and blank
 * folding recognise the same ASCII white space, and lengths are measured in characters, not bytes.
 */
#include "contentsearch/ContentSearchValues.h"
#include "util/String.h"

#include <glib.h>

namespace content_search {

namespace {

constexpr glong MAX_QUERY_CHARS = 512;

// Only tab to carriage return and the blank count; a no-break space, U+00A0, stays in the key as
// an ordinary character.
bool is_query_space(gunichar c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string trim_ascii(const std::string &text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_ascii_space(text[begin]))
        ++begin;
    while (end > begin && is_ascii_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string sensitivity_to_string(ContentSearchSensitivity sensitivity) {
    switch (sensitivity) {
    case ContentSearchSensitivity::STRICT:
        return "strict";
    case ContentSearchSensitivity::BROAD:
        return "broad";
    default:
        return "balanced";
    }
}

ContentSearchSensitivity sensitivity_from_string(const std::optional<std::string> &text) {
    if (!text)
        return ContentSearchSensitivity::BALANCED;
    const std::string trimmed = trim_ascii(*text);
    const std::string folded = utf8_strdown(trimmed);
    if (folded == "strict")
        return ContentSearchSensitivity::STRICT;
    if (folded == "broad")
        return ContentSearchSensitivity::BROAD;
    return ContentSearchSensitivity::BALANCED;
}

void get_thresholds(ContentSearchSensitivity sensitivity, float *threshold, float *margin) {
    // BALANCED's numbers are the starting point, so an unlisted value keeps them. BROAD loosens
    // both: with a best score of 0.30 its margin reaches down to 0.22, STRICT's only to 0.28.
    float t = 0.255f;
    float m = 0.03f;
    if (sensitivity == ContentSearchSensitivity::STRICT) {
        t = 0.27f;
        m = 0.02f;
    } else if (sensitivity == ContentSearchSensitivity::BROAD) {
        t = 0.21f;
        m = 0.08f;
    }
    if (threshold != nullptr)
        *threshold = t;
    if (margin != nullptr)
        *margin = m;
}

int compare_scores(const ContentSearchSearchScore &a, const ContentSearchSearchScore &b) {
    if (a.score > b.score)
        return -1;
    if (a.score < b.score)
        return 1;
    return 0;
}

std::optional<std::string> normalize_query(const std::optional<std::string> &raw) {
    if (!raw)
        return std::nullopt;
    // The entry hands valid UTF-8; anything else is repaired rather than misread.
    gchar *valid = g_utf8_make_valid(raw->c_str(), static_cast<gssize>(raw->size()));
    std::string result;
    // A blank is only noted here and written before the next visible character, so "  Red   Car "
    // becomes "red car" with nothing at either end.
    bool blank_due = false;
    for (const gchar *p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (is_query_space(c)) {
            blank_due = !result.empty();
            continue;
        }
        if (blank_due)
            result += ' ';
        blank_due = false;
        char buffer[6];
        // The call writes no terminating zero, so the returned length decides how many bytes are
        // appended.
        const gint length = g_unichar_to_utf8(g_unichar_tolower(c), buffer);
        result.append(buffer, static_cast<size_t>(length));
    }
    g_free(valid);

    result = trim_ascii(result);
    const glong length = g_utf8_strlen(result.c_str(), static_cast<gssize>(result.size()));
    if (length < 2)
        return std::nullopt;
    if (length > MAX_QUERY_CHARS) {
        // Cutting at a character offset keeps multi-byte characters whole; the second trim removes
        // a blank left at the cut.
        const gchar *cut = g_utf8_offset_to_pointer(result.c_str(), MAX_QUERY_CHARS);
        result = trim_ascii(result.substr(0, static_cast<size_t>(cut - result.c_str())));
    }
    return result;
}

} // namespace content_search
