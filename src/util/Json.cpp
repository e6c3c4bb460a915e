/*
 * Finds where the first JSON value of a text ends, so that a caller can refuse a text that carries
 * more behind it. The scan only counts brackets and steps over strings; json_data_after_value then
 * checks whether anything but blanks follows the end it found.
 */
#include "util/Json.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skip_blanks(const std::string &text, size_t at) {
    while (at < text.size() && is_blank(text[at]))
        ++at;
    return at;
}

// The offset just past the first JSON value of the text, or npos when the text
// ends inside it. Only brackets and strings are followed; what lies inside is
// the parser's business.
size_t end_of_first_value(const std::string &text) {
    const size_t n = text.size();
    size_t i = skip_blanks(text, 0);
    // A blank text ends at its own size, not at npos; the caller finds nothing behind it and
    // reports no extra data.
    if (i == n)
        return n;
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        bool in_string = false;
        for (; i < n; ++i) {
            const char c = text[i];
            if (in_string) {
                // The escaped character is skipped too, so that \" does not end the string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '{' || c == '[') {
                // Both kinds of bracket share one count, so "[}" passes as a closed value here.
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return std::string::npos;
    }
    if (text[i] == '"') {
        for (++i; i < n; ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                return i + 1;
        }
        return std::string::npos;
    }
    // A bare word or number ends at a blank or a structural character: "12,3" ends at offset 2.
    while (i < n && !is_blank(text[i]) && std::string("{}[],:\"").find(text[i]) == std::string::npos)
        ++i;
    return i;
}

} // namespace

std::optional<size_t> json_data_after_value(const std::string &text) {
    const size_t end = end_of_first_value(text);
    if (end == std::string::npos || skip_blanks(text, end) == text.size())
        return std::nullopt;
    // The offset is the value's end, before any blanks: "{} x" gives 2, not 3.
    return end;
}

std::string json_data_after_value_message(size_t offset) {
    return "Parse error: unexpected data after the JSON value at offset " + std::to_string(offset);
}
